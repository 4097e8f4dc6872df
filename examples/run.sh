#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one example against tolvex-emulator in a scratch folder and checks its answers:
#
#   examples/run.sh c-dinamico|c-ligado|python|pascal|csharp|java
#                   c-windows|c-windows-cdecl|c-windows64|c-windows-ligado
#
# The native examples load build/release/bin/libtolvex.so (TOLVEX_RELEASE_BIN to change it);
# the Windows ones are built with MinGW and run under Wine against build/win32/bin/TOLVEX.dll
# (build/win32-cdecl, build/win64; c-windows-ligado links the import library of build/win32),
# the emulator linked into the Wine prefix.
set -euo pipefail
example=${1:?usage: examples/run.sh EXAMPLE}
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/examples
bin=${TOLVEX_RELEASE_BIN:-$root/build/release/bin}
lib=$bin/libtolvex.so

# The build an example needs; without it the example is skipped (77: ctest's skip).
case "$example" in
  c-windows | c-windows-ligado) needs=$root/build/win32/bin/TOLVEX.dll preset=win32 ;;
  c-windows-cdecl) needs=$root/build/win32-cdecl/bin/TOLVEX.dll preset=win32-cdecl ;;
  c-windows64) needs=$root/build/win64/bin/TOLVEX.dll preset=win64 ;;
  *) needs=$lib preset=release ;;
esac
if [ ! -e "$needs" ]; then
  echo "run.sh: $example skipped: needs the $preset build ($needs: cmake --preset $preset && cmake --build --preset $preset)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-example.XXXXXX")
emulator=
cleanup() {
  # Wine lets go of the port before the emulator goes (a port vanishing under it makes Wine dump).
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -w 2>/dev/null || true; fi
  if [ -n "$emulator" ]; then kill "$emulator" 2>/dev/null || true; wait "$emulator" 2>/dev/null || true; fi
}
trap cleanup EXIT
cd "$work"
mkdir -p com lock
export TOLVEX_COM_DIR=$work/com TOLVEX_LOCK_DIR=$work/lock

# SAT.ini: the library's default text, with the emulator on COM7.
"$bin/tolvex-cli" "$lib" VersaoDllTolvex >/dev/null
sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' \
       -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' SAT.ini
cp "$src/venda.xml" .

link=$work/com/com7
case "$example" in
  c-windows*)
    source "$root/scripts/wine-env.sh"
    link=$WINEPREFIX/dosdevices/com7
    ;;
esac
"$bin/tolvex-emulator" --link "$link" >emulator.out 2>&1 &
emulator=$!
for _ in $(seq 100); do grep -q '^ready$' emulator.out 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' emulator.out || { cat emulator.out; exit 1; }

run() { "$@" >out.txt 2>&1 || { cat out.txt; echo "run.sh: $example exited with $?"; exit 1; }; }
case "$example" in
  c-dinamico)
    cc -Wall -Wextra -Werror -I "$root/include" "$src/c/exemplo_dinamico.c" -ldl -o exemplo
    run ./exemplo "$lib" venda.xml
    ;;
  c-ligado)
    cc -Wall -Wextra -Werror -I "$root/include" "$src/c/exemplo_ligado.c" -L "$bin" -ltolvex \
       -Wl,-rpath,"$bin" -o exemplo
    run ./exemplo venda.xml
    ;;
  c-windows | c-windows-cdecl | c-windows64)
    cc=i686-w64-mingw32-gcc flags=() dll=$root/build/win32/bin/TOLVEX.dll
    case "$example" in
      c-windows-cdecl) flags=(-DTOLVEX_USE_CDECL) dll=$root/build/win32-cdecl/bin/TOLVEX.dll ;;
      c-windows64) cc=x86_64-w64-mingw32-gcc dll=$root/build/win64/bin/TOLVEX.dll ;;
    esac
    "$cc" -Wall -Wextra -Werror "${flags[@]}" -I "$root/include" "$src/c/exemplo_dinamico.c" -static -o exemplo.exe
    run wine exemplo.exe "$(winepath -w "$dll" 2>/dev/null)" venda.xml
    ;;
  c-windows-ligado)
    # Linked through the MinGW import library, which maps the decorated stdcall names
    # (ConsultarSAT@4) to the DLL's undecorated exports; the DLL beside the program.
    i686-w64-mingw32-gcc -Wall -Wextra -Werror -I "$root/include" "$src/c/exemplo_ligado.c" \
      -L "$root/build/win32" -lTOLVEX -static-libgcc -o exemplo.exe
    cp "$root/build/win32/bin/TOLVEX.dll" .
    run wine exemplo.exe venda.xml
    ;;
  python)
    run python3 "$src/python/exemplo.py" "$lib" venda.xml
    ;;
  pascal)
    mkdir -p units
    fpc -v0 -FUunits -FE. -Fu"$src/pascal" "$src/pascal/exemplo.pas" >fpc.out 2>&1 || { cat fpc.out; exit 1; }
    run ./exemplo "$lib" venda.xml
    ;;
  csharp)
    mcs -nologo -warnaserror -out:Exemplo.exe "$src/csharp/Tolvex.cs" "$src/csharp/Exemplo.cs"
    cp "$src/csharp/Exemplo.exe.config" .
    LD_LIBRARY_PATH=$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} run mono Exemplo.exe venda.xml
    ;;
  java)
    jna=/usr/share/java/jna.jar
    javac -Werror -encoding UTF-8 -cp "$jna" -d classes "$src/java/Tolvex.java" "$src/java/Exemplo.java"
    run java -cp "classes:$jna" Exemplo "$lib" venda.xml
    ;;
  *)
    echo "run.sh: unknown example $example" >&2
    exit 2
    ;;
esac
tr -d '\r' <out.txt >answers.txt  # a Windows program's lines end in CR LF
cat answers.txt

# Every example prints one line per answer: the command, its return code, for a sale its key.
grep -q '^ConsultarSAT codigo=08000 ' answers.txt
grep -q '^EnviarDadosVenda codigo=06000 .* chave=CFe[0-9]\{44\}$' answers.txt
grep -q '^CancelarUltimaVenda codigo=07000 ' answers.txt
echo "run.sh: $example passed"
rm -rf "$work"
