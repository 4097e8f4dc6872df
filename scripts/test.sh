#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the native and the Windows targets (32-bit stdcall and cdecl,
# 64-bit), builds the Debian package and the Windows .zip, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/wine-env.sh
# Builds and packages carry the time of the commit they come from: the same commit gives the same
# build stamp ("BuildDate[...]"), whoever builds it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  export SOURCE_DATE_EPOCH
fi

jobs=${TOLVEX_JOBS:-$(nproc)}
cmake --preset native
cmake --build --preset native -j "$jobs"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
cmake --preset win32-cdecl
cmake --build --preset win32-cdecl -j "$jobs"
cmake --preset win64
cmake --build --preset win64 -j "$jobs"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
# The release build: what the Debian package holds, and the library that the examples and the
# documentation's commands load (the README's blocks build it whole, as a reader does).
cmake --preset release
cmake --build --preset release -j "$jobs"
scripts/build-debs.sh
cpack --preset windows-zip

status=0
scripts/tidy.sh || status=1
ctest --preset native -j "$jobs" || status=1
ctest --preset win32 -j "$jobs" || status=1
ctest --preset win64 -j "$jobs" || status=1
ctest --preset fuzz -j "$jobs" || status=1
tests/packaging/check.sh || status=1
# A short run of the benchmarks, so that they keep building and working (no figure is checked).
scripts/bench.sh --quick || status=1
if [ "$status" -ne 0 ]; then echo "test.sh: FAILED"; else echo "test.sh: all tests passed"; fi
exit "$status"
