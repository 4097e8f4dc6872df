#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what an integrator gets: `cmake --install` of the release build into a scratch prefix
# (a C program built against it with find_package and with pkg-config), the Debian package's
# contents and its files at work, and the Windows .zip: its contents, each DLL's identity
# (tolvex-cli info under Wine), its imports, and C programs linked with its import libraries.
#
# Run by scripts/test.sh after the builds and the packages (build/packages); needs Wine set up
# (scripts/wine-env.sh). Prints one line per check; exit status 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
consumer="$root/tests/packaging/consumer"
work=$(mktemp -d /tmp/tolvex-packaging.XXXXXX)
trap 'rm -rf "$work"' EXIT
export TOLVEX_LOCK_DIR="$work/lock"
mkdir -p "$TOLVEX_LOCK_DIR"
source tests/packaging/checks.sh
# The build stamp SOURCE_DATE_EPOCH gives, in the compiler's format ("Jan  4 2021-14:03:22").
expected_stamp() { LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%b %e %Y-%H:%M:%S'; }

# info_ok BITS CONVENTION COMMAND...: tolvex-cli info says what the library is.
info_ok() {
  local bits=$1 conv=$2; shift 2
  local out; out=$("$@" 2>&1 | tr -d '\r') || { echo "$out"; return 1; }
  echo "$out"
  grep -qx "Versão:      TOLVEX DLL Ver. 02.00 - 23-JUL-2020" <<<"$out" &&
    grep -qx "Bits:        $bits" <<<"$out" && grep -qx "Convenção:   $conv" <<<"$out" &&
    grep -qx "Exportações: 17 de 17" <<<"$out" && ! grep -q "a mais" <<<"$out" &&
    { [ -z "${SOURCE_DATE_EPOCH:-}" ] || grep -qx "Compilação:  $(expected_stamp)" <<<"$out"; }
}

# ---------------------------------------------------------------- cmake --install, both ways
prefix="$work/prefix"
check "cmake --install build/release" cmake --install build/release --prefix "$prefix"
check "SONAME libtolvex.so.2, links libtolvex.so -> libtolvex.so.2 -> libtolvex.so.2.0" bash -c "
  readelf -d '$prefix/lib/libtolvex.so.2.0' | grep -q 'Library soname: \[libtolvex.so.2\]' &&
  [ \"\$(readlink '$prefix/lib/libtolvex.so')\" = libtolvex.so.2 ] &&
  [ \"\$(readlink '$prefix/lib/libtolvex.so.2')\" = libtolvex.so.2.0 ]"
check "the seventeen exports only" bash -c "
  nm -D --defined-only '$prefix/lib/libtolvex.so.2.0' | awk '\$2 == \"T\" {print \$3}' | sort >'$work/so-exports' &&
  [ \$(wc -l <'$work/so-exports') -eq 17 ] && grep -qx VersaoDllTolvex '$work/so-exports'"
check "find_package(tolvex): consumer builds and runs" bash -c "
  cmake -S '$consumer' -B '$work/consumer-cmake' -G Ninja -DCMAKE_PREFIX_PATH='$prefix' &&
  cmake --build '$work/consumer-cmake' && cd '$work/consumer-cmake' && ./consumer"
check "pkg-config tolvex: consumer builds and runs" bash -c "
  export PKG_CONFIG_PATH='$prefix/lib/pkgconfig' &&
  cc '$consumer/consumer.c' \$(pkg-config --cflags --libs tolvex) -o '$work/consumer-pc' &&
  [ \"\$(pkg-config --modversion tolvex)\" = 2.0 ] &&
  cd '$work' && LD_LIBRARY_PATH='$prefix/lib' ./consumer-pc"
check "tolvex-cli info on the installed library" info_ok 64 cdecl "$prefix/bin/tolvex-cli" info "$prefix/lib/libtolvex.so.2"
check "installed tolvex-cli finds the library of its own prefix" bash -c "
  mkdir -p '$work/cli' && cd '$work/cli' && export TOLVEX_COM_DIR='$work/cli' && unset TOLVEX_LIB &&
  out=\$('$prefix/bin/tolvex-cli' consultar-sat); rc=\$?; echo \"\$out\";
  [ \$rc -eq 2 ] && grep -q 'SAT Erro\[-01000\]' <<<\"\$out\""

# ---------------------------------------------------------------- the Debian package
deb=$(ls build/packages/tolvex_*_amd64.deb 2>/dev/null | head -n 1)
cat >"$work/deb-expected" <<'LIST'
./usr/bin/tolvex-cli
./usr/bin/tolvex-emulator
./usr/bin/tolvex-hub
./usr/include/tolvex.h
./usr/lib/cmake/tolvex/tolvexConfig.cmake
./usr/lib/cmake/tolvex/tolvexConfigVersion.cmake
./usr/lib/cmake/tolvex/tolvexTargets-release.cmake
./usr/lib/cmake/tolvex/tolvexTargets.cmake
./usr/lib/libtolvex.so
./usr/lib/libtolvex.so.2
./usr/lib/libtolvex.so.2.0
./usr/lib/pkgconfig/tolvex.pc
./usr/lib/systemd/system/tolvex-hub.service
./usr/lib/tmpfiles.d/tolvex.conf
./usr/lib/udev/rules.d/99-tolvex.rules
./usr/share/doc/tolvex/README.md
./usr/share/doc/tolvex/hub.json.example
./usr/share/tolvex/SAT.ini
LIST
for f in docs/*; do [ -f "$f" ] && echo "./usr/share/doc/tolvex/${f#docs/}" >>"$work/deb-expected"; done
if [ -z "$deb" ]; then
  fail "Debian package in build/packages"
else
  check "dpkg -c $deb: the files it should hold" bash -c "
    dpkg -c '$deb' | awk '\$1 !~ /^d/ {print \$6}' >'$work/deb-actual' && diff <(sort '$work/deb-expected') <(sort '$work/deb-actual')"
  check "dpkg -I: package tolvex, its dependencies, postinst" bash -c "
    dpkg-deb -f '$deb' Package | grep -qx tolvex && dpkg-deb -f '$deb' Depends | grep -q libc6 &&
    dpkg-deb -I '$deb' postinst | grep -q 'systemd-tmpfiles --create tolvex.conf'"
  check "udev rule and lock folder in the package" bash -c "
    dpkg-deb -x '$deb' '$work/deb' &&
    grep -q 'ENV{ID_MM_DEVICE_IGNORE}=\"1\"' '$work/deb/usr/lib/udev/rules.d/99-tolvex.rules' &&
    grep -qx 'd /run/tolvex 2770 root dialout -' '$work/deb/usr/lib/tmpfiles.d/tolvex.conf'"
  check "packaged tolvex-cli info on the packaged library" info_ok 64 cdecl "$work/deb/usr/bin/tolvex-cli" info "$work/deb/usr/lib/libtolvex.so.2"
  check "packaged pkg-config file (relocated): consumer builds and runs" bash -c "
    export PKG_CONFIG_PATH='$work/deb/usr/lib/pkgconfig' &&
    cc '$consumer/consumer.c' \$(pkg-config --cflags --libs tolvex) -o '$work/consumer-deb' &&
    cd '$work' && LD_LIBRARY_PATH='$work/deb/usr/lib' ./consumer-deb"
fi

# ---------------------------------------------------------------- the Windows .zip
zip=$(ls build/packages/tolvex-*-windows.zip 2>/dev/null | head -n 1)
cat >"$work/zip-expected" <<'LIST'
README.md
SAT.ini
TOLVEX.dll
TOLVEX.lib
libTOLVEX.dll.a
tolvex-cli.exe
tolvex.h
cdecl/TOLVEX.dll
cdecl/TOLVEX.lib
cdecl/libTOLVEX.dll.a
cdecl/tolvex-cli.exe
x64/TOLVEX.dll
x64/TOLVEX.lib
x64/libTOLVEX.dll.a
x64/tolvex-cli.exe
LIST
for f in docs/*; do [ -f "$f" ] && echo "${f#docs/}" >>"$work/zip-expected"; done
if [ -z "$zip" ]; then
  fail "Windows .zip in build/packages"
else
  z="$work/zip"
  check "unzip -l $zip: the files it should hold" bash -c "
    unzip -Z1 '$zip' | grep -v '/\$' >'$work/zip-actual' && diff <(sort '$work/zip-expected') <(sort '$work/zip-actual')"
  unzip -q "$zip" -d "$z"
  check "SAT.ini in the .zip is the one the DLL writes" bash -c "
    d=\$(mktemp -d '$work/ini.XXXXXX') && cd \"\$d\" && wine '$z/tolvex-cli.exe' '$z/TOLVEX.dll' VersaoDllTolvex &&
    cmp SAT.ini '$z/SAT.ini'"
  # folder  compiler  C flags  bits  convention  decorated name of ConsultarSAT in the import libraries
  while read -r dir cc cflags bits conv symbol; do
    d="$z/${dir#.}"; d=${d%/}
    [ "$cflags" = - ] && cflags=
    check "$dir: tolvex-cli info under Wine ($bits bits, $conv)" info_ok "$bits" "$conv" wine "$d/tolvex-cli.exe" info "$d/TOLVEX.dll"
    check "$dir: version resource (OriginalFilename, FileDescription, FileVersion)" bash -c "
      out=\$(wine '$d/tolvex-cli.exe' info '$d/TOLVEX.dll' | tr -d '\r') &&
      grep -qx 'Nome original: TOLVEX.dll' <<<\"\$out\" &&
      grep -qx 'Descrição:   Biblioteca TOLVEX para SAT-CF-e ($bits bits, $conv)' <<<\"\$out\" &&
      grep -Eqx 'FileVersion: 2\.0 \([0-9a-f]{10,}(-dirty)?\)' <<<\"\$out\""
    check "$dir: imports system DLLs only" bash -c "
      objdump -p '$d/TOLVEX.dll' | awk '/DLL Name:/ {print toupper(\$3)}' | sort -u >'$work/imports' &&
      ! grep -vxE 'ADVAPI32.DLL|KERNEL32.DLL|MSVCRT.DLL|SETUPAPI.DLL|SHELL32.DLL|USER32.DLL|WINHTTP.DLL|WS2_32.DLL' '$work/imports'"
    check "$dir: C program linked with -lTOLVEX runs under Wine" bash -c "
      $cc $cflags -I'$z' '$consumer/consumer.c' -L'$d' -lTOLVEX -o '$d/consumer-gnu.exe' &&
      d2=\$(mktemp -d '$work/run.XXXXXX') && cd \"\$d2\" && wine '$d/consumer-gnu.exe'"
    check "$dir: C program linked with TOLVEX.lib (MSVC format) runs under Wine" bash -c "
      $cc $cflags -I'$z' '$consumer/consumer.c' '$d/TOLVEX.lib' -o '$d/consumer-msvc.exe' &&
      d2=\$(mktemp -d '$work/run.XXXXXX') && cd \"\$d2\" && wine '$d/consumer-msvc.exe'"
    check "$dir: llvm-nm TOLVEX.lib: $symbol and __imp_$symbol, 17 functions" bash -c "
      llvm-nm '$d/TOLVEX.lib' >'$work/nm' && grep -qx '00000000 T $symbol' '$work/nm' &&
      grep -qx '00000000 T __imp_$symbol' '$work/nm' && [ \$(grep -c ' T __imp_' '$work/nm') -eq 17 ]"
  done <<LIST
. i686-w64-mingw32-gcc-posix - 32 stdcall _ConsultarSAT@4
cdecl i686-w64-mingw32-gcc-posix -DTOLVEX_USE_CDECL 32 cdecl _ConsultarSAT
x64 x86_64-w64-mingw32-gcc-posix - 64 x64 ConsultarSAT
LIST
  check "a stdcall caller is warned about the cdecl DLL" bash -c "
    wine '$z/tolvex-cli.exe' info '$z/cdecl/TOLVEX.dll' >/dev/null 2>'$work/warn'; [ \$? -eq 3 ] &&
    grep -q 'AVISO: a DLL usa a convenção cdecl, mas o chamador usa stdcall' '$work/warn'"
  check "a cdecl caller is warned about the stdcall DLL" bash -c "
    wine '$z/cdecl/tolvex-cli.exe' info '$z/TOLVEX.dll' >/dev/null 2>'$work/warn'; [ \$? -eq 3 ] &&
    grep -q 'AVISO: a DLL usa a convenção stdcall, mas o chamador usa cdecl' '$work/warn'"
  check "a 32-bit caller is warned about the 64-bit DLL" bash -c "
    wine '$z/tolvex-cli.exe' info '$z/x64/TOLVEX.dll' >/dev/null 2>'$work/warn'; [ \$? -eq 3 ] &&
    grep -q 'AVISO: um programa de 32 bits não carrega esta DLL de 64 bits' '$work/warn'"
fi

if [ "$failed" -ne 0 ]; then echo "packaging checks: FAILED"; else echo "packaging checks: all passed"; fi
exit "$failed"
