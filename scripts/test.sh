#!/usr/bin/env bash
# Installs what is missing, builds the native and the Windows targets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/wine-env.sh

jobs=$(nproc)
cmake --preset native
cmake --build --preset native -j "$jobs"
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
cmake --preset win32-cdecl
cmake --build --preset win32-cdecl -j "$jobs"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"

status=0
scripts/tidy.sh || status=1
ctest --preset native -j "$jobs" || status=1
ctest --preset win32 -j "$jobs" || status=1
ctest --preset fuzz -j "$jobs" || status=1
if [ "$status" -ne 0 ]; then echo "test.sh: FAILED"; else echo "test.sh: all tests passed"; fi
exit "$status"
