#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (libtolvex2, libtolvex-dev, tolvex-tools, tolvex-hub) into
# build/packages/ with debhelper: the checkout's files are copied to build/debian/, with
# packaging/debian as its debian/ folder, and dpkg-buildpackage builds them there.
#   scripts/build-debs.sh            (TOLVEX_JOBS=N: parallel jobs, default all processors)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
work="$root/build/debian"
src="$work/tolvex-$version"

rm -rf "$work" && mkdir -p "$src" "$root/build/packages"
# The files of the checkout (tracked and new ones, not the ignored build folders); outside git,
# everything but build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$src"
fi
cp -r packaging/debian "$src/debian"

cd "$src"
DEB_BUILD_OPTIONS="noautodbgsym parallel=${TOLVEX_JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc
cd "$work"
rm -f "$root"/build/packages/*.deb
mv ./*.deb ./*.buildinfo ./*.changes "$root/build/packages/"
ls -1 "$root"/build/packages/*.deb
