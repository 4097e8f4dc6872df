#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what an integrator gets: `cmake --install` of the release build into a scratch prefix
# (a C program built against it with find_package and with pkg-config, its HTML pages' links),
# the Debian packages (lintian, then their install, upgrade and purge on this machine:
# deb_cycle.sh), and the Windows .zip: its contents, the links of its pages, each DLL's identity
# (tolvex-cli info under Wine), its version resource, its imports, and C programs linked with its
# import libraries.
#
# Run by scripts/test.sh (as root) after the builds and the packages (build/packages); needs Wine
# set up (scripts/wine-env.sh). Prints one line per check; exit status 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
# The number of exports: the functions the public header declares.
exports=$(grep -c "^TOLVEX_API char\* TOLVEX_CALL " include/tolvex.h)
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
    grep -qx "Exportações: $exports de $exports" <<<"$out" && ! grep -q "a mais" <<<"$out" &&
    { [ -z "${SOURCE_DATE_EPOCH:-}" ] || grep -qx "Compilação:  $(expected_stamp)" <<<"$out"; }
}

# ---------------------------------------------------------------- cmake --install, both ways
prefix="$work/prefix"
check "cmake --install build/release" cmake --install build/release --prefix "$prefix"
check "SONAME libtolvex.so.2, links libtolvex.so -> libtolvex.so.2 -> libtolvex.so.2.0" bash -c "
  readelf -d '$prefix/lib/libtolvex.so.2.0' | grep -q 'Library soname: \[libtolvex.so.2\]' &&
  [ \"\$(readlink '$prefix/lib/libtolvex.so')\" = libtolvex.so.2 ] &&
  [ \"\$(readlink '$prefix/lib/libtolvex.so.2')\" = libtolvex.so.2.0 ]"
check "the $exports exports only" bash -c "
  nm -D --defined-only '$prefix/lib/libtolvex.so.2.0' | awk '\$2 == \"T\" {print \$3}' | sort >'$work/so-exports' &&
  [ \$(wc -l <'$work/so-exports') -eq $exports ] && grep -qx VersaoDllTolvex '$work/so-exports'"
check "find_package(tolvex): consumer builds and runs" bash -c "
  cmake -S '$consumer' -B '$work/consumer-cmake' -G Ninja -DCMAKE_PREFIX_PATH='$prefix' &&
  cmake --build '$work/consumer-cmake' && cd '$work/consumer-cmake' && ./consumer"
check "pkg-config tolvex: consumer builds and runs" bash -c "
  export PKG_CONFIG_PATH='$prefix/lib/pkgconfig' &&
  cc '$consumer/consumer.c' \$(pkg-config --cflags --libs tolvex) -o '$work/consumer-pc' &&
  [ \"\$(pkg-config --modversion tolvex)\" = 2.0 ] &&
  cd '$work' && LD_LIBRARY_PATH='$prefix/lib' ./consumer-pc"
check "the installed HTML pages: every link leads somewhere" python3 tests/packaging/check_links.py "$prefix/share/doc/tolvex"
check "the installed manual pages: tolvex-cli, tolvex-emulator, tolvex-hub" bash -c "
  ls '$prefix/share/man/man1/tolvex-cli.1' '$prefix/share/man/man1/tolvex-emulator.1' '$prefix/share/man/man1/tolvex-hub.1'"
check "tolvex-cli info on the installed library" info_ok 64 cdecl "$prefix/bin/tolvex-cli" info "$prefix/lib/libtolvex.so.2"
check "installed tolvex-cli finds the library of its own prefix" bash -c "
  mkdir -p '$work/cli' && cd '$work/cli' && export TOLVEX_COM_DIR='$work/cli' && unset TOLVEX_LIB &&
  out=\$('$prefix/bin/tolvex-cli' consultar-sat); rc=\$?; echo \"\$out\";
  [ \$rc -eq 2 ] && grep -q 'SAT Erro\[-01000\]' <<<\"\$out\""

# ---------------------------------------------------------------- the Debian packages
debs=()
for p in libtolvex2 libtolvex-dev tolvex-tools tolvex-hub; do
  f=$(ls build/packages/${p}_*_amd64.deb 2>/dev/null | head -n 1)
  if [ -n "$f" ]; then debs+=("$f"); else fail "Debian package $p in build/packages"; fi
done
if [ ${#debs[@]} -eq 4 ]; then
  check "lintian: no error, no warning in ${debs[*]##*/}" lintian --fail-on error,warning "${debs[@]}"
  check "dpkg -I: libtolvex2 Recommends libcurl4; libtolvex-dev depends on this very libtolvex2" bash -c "
    dpkg-deb -f '${debs[0]}' Recommends | grep -qx libcurl4 &&
    dpkg-deb -f '${debs[1]}' Depends | grep -q \"libtolvex2 (= \$(dpkg-deb -f '${debs[0]}' Version))\""
  tests/packaging/deb_cycle.sh build/packages || failed=1
fi

# ---------------------------------------------------------------- the Windows .zip
zip=$(ls build/packages/tolvex-*-windows.zip 2>/dev/null | head -n 1)
cat >"$work/zip-expected" <<'LIST'
README.html
CHANGELOG.html
LICENSE
examples/README.html
examples/venda.xml
examples/c/exemplo.h
examples/c/exemplo_dinamico.c
examples/c/exemplo_ligado.c
examples/csharp/Exemplo.cs
examples/csharp/Exemplo.exe.config
examples/csharp/Tolvex.cs
examples/java/Exemplo.java
examples/java/Tolvex.java
examples/pascal/Tolvex.pas
examples/pascal/exemplo.pas
examples/python/exemplo.py
examples/python/tolvex.py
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
for f in docs/*; do case "$f" in *.md) echo "${f%.md}.html" ;; *) echo "$f" ;; esac; done >>"$work/zip-expected"
if [ -z "$zip" ]; then
  fail "Windows .zip in build/packages"
else
  z="$work/zip"
  check "unzip -l $zip: the files it should hold" bash -c "
    unzip -Z1 '$zip' | grep -v '/\$' >'$work/zip-actual' && diff <(sort '$work/zip-expected') <(sort '$work/zip-actual')"
  unzip -q "$zip" -d "$z"
  check "the .zip's pages: every link leads somewhere" python3 tests/packaging/check_links.py "$z"
  check "the .zip's LICENSE is the repository's" cmp LICENSE "$z/LICENSE"
  check "SAT.ini in the .zip is the one the DLL writes" bash -c "
    d=\$(mktemp -d '$work/ini.XXXXXX') && cd \"\$d\" && wine '$z/tolvex-cli.exe' '$z/TOLVEX.dll' VersaoDllTolvex &&
    cmp SAT.ini '$z/SAT.ini'"
  # folder  compiler  C flags  bits  convention  decorated name of ConsultarSAT in the import libraries
  while read -r dir cc cflags bits conv symbol; do
    d="$z/${dir#.}"; d=${d%/}
    [ "$cflags" = - ] && cflags=
    check "$dir: tolvex-cli info under Wine ($bits bits, $conv)" info_ok "$bits" "$conv" wine "$d/tolvex-cli.exe" info "$d/TOLVEX.dll"
    check "$dir: version resource (OriginalFilename, FileDescription, FileVersion, LegalCopyright)" bash -c "
      out=\$(wine '$d/tolvex-cli.exe' info '$d/TOLVEX.dll' | tr -d '\r') &&
      grep -qx 'Nome original: TOLVEX.dll' <<<\"\$out\" &&
      grep -qx 'Descrição:   Biblioteca TOLVEX para SAT-CF-e ($bits bits, $conv)' <<<\"\$out\" &&
      grep -Eqx 'FileVersion: 2\.0 \([0-9a-f]{10,}(-dirty)?\)' <<<\"\$out\" &&
      strings -e l '$d/TOLVEX.dll' | grep -qx 'Copyright (c) 2026 The TOLVEX developers. MIT License'"
    check "$dir: imports system DLLs only" bash -c "
      objdump -p '$d/TOLVEX.dll' | awk '/DLL Name:/ {print toupper(\$3)}' | sort -u >'$work/imports' &&
      ! grep -vxE 'ADVAPI32.DLL|KERNEL32.DLL|MSVCRT.DLL|SETUPAPI.DLL|SHELL32.DLL|USER32.DLL|WINHTTP.DLL|WS2_32.DLL' '$work/imports'"
    check "$dir: C program linked with -lTOLVEX runs under Wine" bash -c "
      $cc $cflags -I'$z' '$consumer/consumer.c' -L'$d' -lTOLVEX -o '$d/consumer-gnu.exe' &&
      d2=\$(mktemp -d '$work/run.XXXXXX') && cd \"\$d2\" && wine '$d/consumer-gnu.exe'"
    check "$dir: C program linked with TOLVEX.lib (MSVC format) runs under Wine" bash -c "
      $cc $cflags -I'$z' '$consumer/consumer.c' '$d/TOLVEX.lib' -o '$d/consumer-msvc.exe' &&
      d2=\$(mktemp -d '$work/run.XXXXXX') && cd \"\$d2\" && wine '$d/consumer-msvc.exe'"
    check "$dir: llvm-nm TOLVEX.lib: $symbol and __imp_$symbol, $exports functions" bash -c "
      llvm-nm '$d/TOLVEX.lib' >'$work/nm' && grep -qx '00000000 T $symbol' '$work/nm' &&
      grep -qx '00000000 T __imp_$symbol' '$work/nm' && [ \$(grep -c ' T __imp_' '$work/nm') -eq $exports ]"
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
