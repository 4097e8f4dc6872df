#!/usr/bin/env bash
# Installs what is missing, builds the library and shows a real session in a scratch folder: the
# bundled SAT emulator on a pseudo-terminal, a ConsultarSAT, an EnviarDadosVenda and a
# CancelarUltimaVenda through the library (tolvex-cli loads libtolvex.so), the answers, the
# protocol log and the result files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null

bin="$root/build/native/bin"
demo=$(mktemp -d /tmp/tolvex-demo.XXXXXX)
cd "$demo"
echo "== demo folder: $demo"
mkdir -p com cupons
export TOLVEX_COM_DIR="$demo/com"

# SAT.ini: the library's default text, with the emulator on COM7 and result files switched on.
"$bin/tolvex-cli" "$bin/libtolvex.so" VersaoDllTolvex
sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' \
       -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' \
       -e '/^\[VORBANEXO\]/,/^\[/ s/^Enable=0/Enable=1/' \
       -e "s|^PathLinux=/etc/Vorbanexo/Cupons/New|PathLinux=$demo/cupons|" \
       -e 's/^LogMode=1/LogMode=3/' SAT.ini

"$bin/tolvex-emulator" --link "$demo/com/com7" --record emulator.rec >emulator.out 2>&1 &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q '^ready$' emulator.out 2>/dev/null && break; sleep 0.1; done
echo "== emulator: $(grep '^device' emulator.out) linked as $TOLVEX_COM_DIR/com7"

# The sale's data as one line (a line end would travel inside the command).
printf '%s' '<CFe><infCFe versaoDadosEnt="0.07"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE><indRatISSQN>N</indRatISSQN></emit><dest/><det nItem="1"><prod><cProd>0001</cProd><xProd>Cafe</xProd><NCM>09012100</NCM><CFOP>5102</CFOP><uCom>un</uCom><qCom>1.0000</qCom><vUnCom>10.00</vUnCom><indRegra>A</indRegra></prod><imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISSN><CST>49</CST></PISSN></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS></imposto></det><total/><pgto><MP><cMP>01</cMP><vMP>10.00</vMP></MP></pgto></infCFe></CFe>' >venda.xml

printf '%s' '<CFeCanc><infCFe chCanc="CFe35210311111111111111590000000000100004312345"><ide><CNPJ>16716114000172</CNPJ><signAC>SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT</signAC><numeroCaixa>001</numeroCaixa></ide><emit/><dest/><total/></infCFe></CFeCanc>' >cancelamento.xml

echo "== ConsultarSAT, EnviarDadosVenda and CancelarUltimaVenda through the library:"
"$bin/tolvex-cli" "$bin/libtolvex.so" ConsultarSAT 42 -- EnviarDadosVenda 43 12345678 @file:venda.xml \
  -- CancelarUltimaVenda 44 12345678 CFe35210311111111111111590000000000100004312345 @file:cancelamento.xml | cut -c1-200
kill "$emulator" 2>/dev/null || true
wait "$emulator" 2>/dev/null || true

echo "== protocol log:"
cut -c1-200 Log/*_SAT_ProtocolLog.txt
echo "== trace log (LogMode=3, first lines):"
head -n 14 Log/*_SAT_api.log | cut -c1-160
echo "== result file(s):"
for f in cupons/*; do
  [ -e "$f" ] || { echo "(none)"; break; }
  echo "$f:"
  cut -c1-200 "$f"
  echo
done
echo "== bytes on the wire (emulator's record, first lines):"
head -n 8 emulator.rec | cut -c1-120
