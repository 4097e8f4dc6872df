#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy over the core (the checks of .clang-tidy), with the native build's compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/native/compile_commands.json ] || cmake --preset native >/dev/null
ls src/api/*.cpp src/state/*.cpp src/log/*.cpp src/link/*.cpp src/config/*.cpp src/discovery/*.cpp src/results/*.cpp src/kvl_utils/*.cpp src/kvl_sat_utils/*.cpp src/platform/*.cpp src/platform/posix/*.cpp |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build/native --quiet 2>/dev/null
echo "tidy.sh: clean"
