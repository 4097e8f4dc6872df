#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the library and shows a whole point-of-sale session in a
# scratch folder: the bundled SAT emulator as a new device on a pseudo-terminal, tolvex-cli's
# diagnostico, then activation, the AC's signature, a sale, the query of its session, its
# cancellation and the query of the last fiscal session, each answer as labelled fields (tolvex-cli
# loads libtolvex.so as a point-of-sale program does); then the protocol log, the result files and
# the bytes on the wire. With --installed: the installed package's tools and library, nothing built.
# With --windows: the Windows scene under Wine (scripts/demo-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ "${1:-}" = "--windows" ]; then
  exec scripts/demo-windows.sh
fi

if [ "${1:-}" = "--installed" ]; then
  # The installed package's tools and library (sudo apt install ./tolvex_2.0_amd64.deb).
  bin=$(dirname "$(command -v tolvex-cli)")
  lib=/usr/lib/libtolvex.so.2
  [ -e "$lib" ] || lib=/usr/local/lib/libtolvex.so.2
  "$bin/tolvex-cli" info "$lib" | sed -n 1,6p
else
  scripts/install-deps.sh
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$(nproc)" >/dev/null
  bin="$root/build/native/bin"
  lib="$bin/libtolvex.so"
fi
cli="$bin/tolvex-cli"
export TOLVEX_LIB="$lib"
demo=$(mktemp -d /tmp/tolvex-demo.XXXXXX)
cd "$demo"
echo "== demo folder: $demo"
mkdir -p com cupons
export TOLVEX_COM_DIR="$demo/com"
# The named lock's folder: the package's /run/tolvex when installed, else one of the demo's own
# (the library makes it; /run/tolvex needs root or the package).
[ "${1:-}" = "--installed" ] || export TOLVEX_LOCK_DIR="$demo/lock"
export TOLVEX_CLI_STATE="$demo/sessoes"  # the session numbers tolvex-cli has used
export TOLVEX_CODIGO_ATIVACAO=12345678    # the activation code every command below sends

# SAT.ini: the library's default text, with the emulator on COM7 and result files switched on.
"$cli" "$lib" VersaoDllTolvex
sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' \
       -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' \
       -e '/^\[VORBANEXO\]/,/^\[/ s/^Enable=0/Enable=1/' \
       -e "s|^PathLinux=/etc/Vorbanexo/Cupons/New|PathLinux=$demo/cupons|" \
       -e 's/^LogMode=1/LogMode=3/' SAT.ini

"$bin/tolvex-emulator" --link "$demo/com/com7" --new-device --state sat-estado.txt --record emulator.rec \
  >emulator.out 2>&1 &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q '^ready$' emulator.out 2>/dev/null && break; sleep 0.1; done
echo "== emulator (a new SAT, not activated): $(grep '^device' emulator.out) linked as $TOLVEX_COM_DIR/com7"

# The sale's data: two items, a buyer's CPF.
cat >venda.xml <<'XML'
<CFe><infCFe versaoDadosEnt="0.08"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit><dest><CPF>52998224725</CPF></dest><det nItem="1"><prod><cProd>0001</cProd><xProd>Café</xProd><NCM>09012100</NCM><CFOP>5102</CFOP><uCom>un</uCom><qCom>2.0000</qCom><vUnCom>3.25</vUnCom><indRegra>A</indRegra></prod><imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det><det nItem="2"><prod><cProd>0002</cProd><xProd>Pão de queijo</xProd><NCM>19059090</NCM><CFOP>5102</CFOP><uCom>un</uCom><qCom>1.0000</qCom><vUnCom>3.50</vUnCom><indRegra>A</indRegra></prod><imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det><total/><pgto><MP><cMP>01</cMP><vMP>10.00</vMP></MP></pgto></infCFe></CFe>
XML

step() {
  echo
  echo "== tolvex-cli $*"
  "$cli" "$@"
}
field() { sed -n "s/^$1: *//p"; }

step diagnostico
step ativar-sat --codigo-ativacao "$TOLVEX_CODIGO_ATIVACAO" --cnpj 11111111111111 --uf SP
step associar-assinatura --cnpj 1671611400017211111111111111 \
  --assinatura "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT"
echo
echo "== tolvex-cli enviar-dados-venda --dados @venda.xml"
venda=$("$cli" enviar-dados-venda --dados @venda.xml)
echo "$venda"
chave=$(field chaveConsulta <<<"$venda")
sessao=$(field numeroSessao <<<"$venda")
step consultar-numero-sessao --sessao-consultada "$sessao"
cat >cancelamento.xml <<XML
<CFeCanc><infCFe chCanc="$chave"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>
XML
step cancelar-ultima-venda --chave "$chave" --dados @cancelamento.xml
step consultar-ultima-sessao-fiscal
step consultar-ultima-sessao-fiscal --xml
step consultar-status-operacional
step retorno -1002
kill "$emulator" 2>/dev/null || true
wait "$emulator" 2>/dev/null || true

echo
echo "== protocol log (first lines):"
head -n 6 Log/*_SAT_ProtocolLog.txt | cut -c1-160
echo "== result file(s):"
for f in cupons/*; do
  [ -e "$f" ] || { echo "(none)"; break; }
  echo "$f:"
  cut -c1-160 "$f"
  echo
done
echo "== the emulated SAT's state file (first lines):"
head -n 12 sat-estado.txt | cut -c1-120
echo "== bytes on the wire (emulator's record, first lines):"
head -n 8 emulator.rec | cut -c1-120
"$root/scripts/demo-hub.sh"
