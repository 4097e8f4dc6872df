#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and runs the tests, in parts or all of them:
#
#   scripts/test.sh [native|windows|fuzz|docs|packages|bench]...
#
#   native    the native debug build: clang-tidy, the unit tests, the integration scenarios against
#             libtolvex.so and the release build's library under Valgrind
#   windows   the Windows builds (32-bit stdcall and cdecl, 64-bit): their unit tests under Wine and
#             the integration scenarios against each DLL
#   fuzz      the libFuzzer targets (clang build)
#   docs      the release build: the examples of every language and the documentation's checks
#             (the Windows examples and pages with the Windows builds)
#   packages  the Debian packages (scripts/build-debs.sh), the Windows .zip and installer (.msi),
#             and their checks
#   bench     a short run of the benchmarks, so that they keep building and working
#
# Without an argument: every part, as CI runs it (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("$@")
all=(native windows fuzz docs packages bench)
[ ${#parts[@]} -eq 0 ] && parts=("${all[@]}")
for part in "${parts[@]}"; do
  case " ${all[*]} " in
    *" $part "*) ;;
    *) echo "usage: scripts/test.sh [native|windows|fuzz|docs|packages|bench]..." >&2; exit 2 ;;
  esac
done
wants() { case " ${parts[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

scripts/install-deps.sh
source scripts/wine-env.sh
# Builds and packages carry the time of the commit they come from: the same commit gives the same
# build stamp ("BuildDate[...]"), whoever builds it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  export SOURCE_DATE_EPOCH
fi

jobs=${TOLVEX_JOBS:-$(nproc)}
build() { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; }

# What each part needs built. The native build holds the tests of every part but fuzz.
build native
if wants windows || wants docs || wants packages; then
  build win32
  build win32-cdecl
  build win64
fi
if wants fuzz; then build fuzz; fi
# The release build: what the Debian package holds, and the library that the examples and the
# documentation's commands load (the README's blocks build it whole, as a reader does).
if wants native || wants docs || wants packages || wants bench; then build release; fi
if wants packages; then
  scripts/build-debs.sh
  cpack --preset windows-zip
  python3 packaging/windows/tolvex_msi.py
fi

status=0
if wants native; then
  scripts/tidy.sh || status=1
  ctest --preset native -j "$jobs" -LE 'windows|docs' || status=1
fi
if wants windows; then
  ctest --preset native -j "$jobs" -L windows || status=1
  ctest --preset win32 -j "$jobs" || status=1
  ctest --preset win64 -j "$jobs" || status=1
fi
if wants docs; then ctest --preset native -j "$jobs" -L docs || status=1; fi
if wants fuzz; then ctest --preset fuzz -j "$jobs" || status=1; fi
if wants packages; then
  tests/packaging/check.sh || status=1
  tests/packaging/check_msi.sh || status=1
fi
if wants bench; then scripts/bench.sh --quick || status=1; fi
if [ "$status" -ne 0 ]; then echo "test.sh: FAILED"; else echo "test.sh: all tests passed"; fi
exit "$status"
