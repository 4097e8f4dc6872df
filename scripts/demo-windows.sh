#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows scene, under Wine: builds the three Windows builds and the installer, installs
# tolvex-2.0-windows.msi quietly into a Wine prefix of its own (build/wineprefix-demo), shows what
# it installed, starts the installed tolvex-emulator.exe as a new SAT on one port of a null-modem
# pair (two pseudo-terminals linked by socat: COM7 for the point-of-sale program, COM8 for the
# emulator), and runs a point-of-sale session through the installed TOLVEX.dll with the installed
# tolvex-cli.exe; then uninstalls. Also: scripts/demo.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
export WINEPREFIX=$root/build/wineprefix-demo
source scripts/wine-env.sh
for preset in win32 win32-cdecl win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
python3 packaging/windows/tolvex_msi.py
msi=$root/build/packages/tolvex-2.0-windows.msi

demo=$(mktemp -d /tmp/tolvex-demo-windows.XXXXXX)
pids=()
# The demo prefix's Wine server, quiet, for the whole scene (ended with it).
wineserver -p >/dev/null 2>&1
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8"
}
trap finish EXIT
export TOLVEX_LOCK_DIR="$demo/lock"
mkdir -p "$TOLVEX_LOCK_DIR" "$demo/pdv"
echo "== demo folder: $demo"

echo
echo "== msiexec /i tolvex-2.0-windows.msi /qn"
wine msiexec /x "$(winepath -w "$msi")" /qn >/dev/null 2>&1 || true  # a prefix used before
wine msiexec /i "$(winepath -w "$msi")" /qn
installed="$WINEPREFIX/drive_c/Program Files (x86)/TOLVEX"
(cd "$installed" && find . -type f | sort | sed 's|^\./|  C:\\Program Files (x86)\\TOLVEX\\|; s|/|\\|g')
cli="$installed/tolvex-cli.exe"
dll='C:\Program Files (x86)\TOLVEX\TOLVEX.dll'
echo
echo "== tolvex-cli.exe info \"$dll\""
wine "$cli" info "$dll" | tr -d '\r' | sed -n 1,8p

# The null-modem pair, and the installed emulator as a new SAT on its COM8.
socat pty,raw,echo=0,link="$demo/par-com7" pty,raw,echo=0,link="$demo/par-com8" &
pids+=($!)
for _ in $(seq 100); do [ -e "$demo/par-com7" ] && [ -e "$demo/par-com8" ] && break; sleep 0.1; done
ln -sfn "$demo/par-com7" "$WINEPREFIX/dosdevices/com7"
ln -sfn "$demo/par-com8" "$WINEPREFIX/dosdevices/com8"
cd "$demo/pdv"
wine "$installed/tolvex-emulator.exe" --port COM8 --new-device --state sat-estado.txt --record emulador.rec \
  >emulador.out 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q '^ready' emulador.out 2>/dev/null && break; sleep 0.1; done
echo
echo "== tolvex-emulator.exe (a new SAT, not activated): $(grep '^device' emulador.out | tr -d '\r') of the pair COM7/COM8"

# SAT.ini of the point-of-sale folder: the library's default text, the emulator on COM7.
wine "$cli" "$dll" VersaoDllTolvex >/dev/null
sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' SAT.ini
export TOLVEX_CODIGO_ATIVACAO=12345678
step() {
  echo
  echo "== tolvex-cli.exe $*"
  wine "$cli" "$@" | tr -d '\r'
}
field() { sed -n "s/^$1: *//p"; }
step ativar-sat --codigo-ativacao "$TOLVEX_CODIGO_ATIVACAO" --cnpj 11111111111111 --uf SP
step associar-assinatura --cnpj 1671611400017211111111111111 \
  --assinatura "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"
cp "$root/examples/venda.xml" venda.xml
echo
echo "== tolvex-cli.exe enviar-dados-venda --dados @venda.xml"
venda=$(wine "$cli" enviar-dados-venda --dados @venda.xml | tr -d '\r')
echo "$venda"
chave=$(field chaveConsulta <<<"$venda")
cat >cancelamento.xml <<XML
<CFeCanc><infCFe chCanc="$chave"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>
XML
step cancelar-ultima-venda --chave "$chave" --dados @cancelamento.xml
step consultar-ultima-sessao-fiscal
echo
echo "== bytes on the wire (the emulator's record, first lines):"
head -n 6 emulador.rec | cut -c1-120

for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
pids=()
cd "$root"
echo
echo "== msiexec /x tolvex-2.0-windows.msi /qn: what stays is the user's own"
wine msiexec /x "$(winepath -w "$msi")" /qn
ls -A "$installed" 2>/dev/null | sed 's/^/  /' || echo "  (nothing)"
