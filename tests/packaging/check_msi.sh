#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Windows installer under Wine, in a Wine prefix of its own (build/wineprefix-msi):
# the previous build installed quietly, then this build over it (an upgrade in place: the previous
# product is gone, one TOLVEX remains), the installed tolvex-cli.exe info on each DLL, a call
# through the installed DLL against the installed tolvex-emulator.exe on a null-modem pair (two
# pseudo-terminals linked by socat), the uninstall, and the prefix checked for leftovers: only
# what the user made (SAT.ini, Log, the hub's configuration) stays.
#
# Run by scripts/test.sh after build/packages/tolvex-2.0-windows.msi is built. Prints one line per
# check; exit status 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
msi=$root/build/packages/tolvex-2.0-windows.msi
work=$(mktemp -d /tmp/tolvex-msi.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wineserver -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$root/build/wineprefix-msi
source scripts/wine-env.sh || exit 1
export TOLVEX_LOCK_DIR="$work/lock"
mkdir -p "$TOLVEX_LOCK_DIR"
source tests/packaging/checks.sh
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}'; }
windows_path() { winepath -w "$1" 2>/dev/null; }

if [ ! -f "$msi" ]; then
  fail "Windows installer in build/packages"
  exit 1
fi
installed="$WINEPREFIX/drive_c/Program Files (x86)/TOLVEX"
install_win='C:\Program Files (x86)\TOLVEX'
hub_config="$WINEPREFIX/drive_c/ProgramData/TOLVEX/hub.json"
# A prefix used before starts clean of TOLVEX.
wine msiexec /x "$(windows_path "$msi")" /qn >/dev/null 2>&1
rm -rf "$installed" "$WINEPREFIX/drive_c/ProgramData/TOLVEX"

# ---------------------------------------------------------------- install, upgrade
# The previous build: the same files one version below, with a ProductCode of its own.
build=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}' | cut -d. -f3)
check "the previous build's installer" python3 packaging/windows/tolvex_msi.py --build $((build - 1)) \
  --output "$work/previous.msi" --staging "$work/previous"
check "ProductCode differs per version, UpgradeCode the same" bash -c "
  [ '$(product_code "$msi")' != \"\$(msiinfo export '$work/previous.msi' Property | tr -d '\r' | awk -F'\t' '\$1 == \"ProductCode\" {print \$2}')\" ] &&
  [ \"\$(msiinfo export '$msi' Property | grep UpgradeCode)\" = \"\$(msiinfo export '$work/previous.msi' Property | grep UpgradeCode)\" ]"
check "msiexec /i the previous build, quietly" wine msiexec /i "$(windows_path "$work/previous.msi")" /qn
# What the user makes: a SAT.ini and logs where a tool ran, and the hub's configuration.
check "the installed tolvex-cli.exe writes SAT.ini and Log in its folder" bash -c "
  cd '$installed' && wine ./tolvex-cli.exe '$install_win\\TOLVEX.dll' VersaoDllTolvex | tr -d '\r' | grep -qx 'TOLVEX DLL Ver. 02.00' &&
  [ -f SAT.ini ] && [ -d Log ]"
mkdir -p "$(dirname "$hub_config")" && echo '{"porta": 8650}' >"$hub_config"
# With tolvex-hub.exe in it, its optional service feature too.
with_hub=0
msiinfo export "$msi" ServiceInstall 2>/dev/null | grep -q tolvex-hub && with_hub=1
features=()
[ "$with_hub" -eq 1 ] && features=(ADDLOCAL=Principal,Servico)
check "msiexec /i this build over it (upgrade in place)" wine msiexec /i "$(windows_path "$msi")" /qn "${features[@]}"
if [ "$with_hub" -eq 1 ]; then
  check "the service tolvex-hub is registered" bash -c "wine sc query tolvex-hub | tr -d '\r' | grep -q 'SERVICE_NAME: tolvex-hub'"
fi
check "the previous product is gone (its uninstall knows it no more)" bash -c "
  ! wine msiexec /x '$(product_code "$work/previous.msi")' /qn"
check "the installed files are this build's" bash -c "
  cmp '$installed/TOLVEX.dll' '$root/build/msi/top/TOLVEX.dll' && cmp '$installed/x64/TOLVEX.dll' '$root/build/msi/x64/TOLVEX.dll' &&
  cmp '$installed/cdecl/tolvex-cli.exe' '$root/build/msi/cdecl/tolvex-cli.exe'"
check "every file of the installer is in place" bash -c "
  for f in TOLVEX.dll libTOLVEX.dll.a TOLVEX.lib tolvex.h tolvex-cli.exe tolvex-emulator.exe \
           cdecl/TOLVEX.dll cdecl/libTOLVEX.dll.a cdecl/TOLVEX.lib cdecl/tolvex-cli.exe \
           x64/TOLVEX.dll x64/libTOLVEX.dll.a x64/TOLVEX.lib x64/tolvex-cli.exe \
           README.html CHANGELOG.html LICENSE docs/indice.html docs/windows.html docs/SAT.ini \
           examples/pascal/Tolvex.pas examples/csharp/Tolvex.cs examples/python/tolvex.py examples/java/Tolvex.java; do
    [ -f '$installed/'\$f ] || { echo missing \$f; exit 1; }
  done"
zip=$(ls "$root"/build/packages/tolvex-*-windows.zip 2>/dev/null | head -n 1)
if [ -n "$zip" ]; then
  check "every file of the .zip in the same place (its SAT.ini in docs)" bash -c "
    unzip -Z1 '$zip' | grep -v '/\$' | grep -vx SAT.ini | while read -r f; do
      [ -f '$installed/'\$f ] || { echo missing \$f; exit 1; }
    done"
fi
check "the user's SAT.ini survives the upgrade" test -f "$installed/SAT.ini"

# ---------------------------------------------------------------- the installed tools at work
check "installed tolvex-cli.exe info TOLVEX.dll (stdcall)" bash -c "
  wine '$installed/tolvex-cli.exe' info '$install_win\\TOLVEX.dll' | tr -d '\r' | grep -qx 'Convenção:   stdcall'"
check "installed tolvex-cli.exe info cdecl\\TOLVEX.dll" bash -c "
  wine '$installed/cdecl/tolvex-cli.exe' info '$install_win\\cdecl\\TOLVEX.dll' | tr -d '\r' | grep -qx 'Convenção:   cdecl'"
check "installed tolvex-cli.exe info x64\\TOLVEX.dll" bash -c "
  wine '$installed/x64/tolvex-cli.exe' info '$install_win\\x64\\TOLVEX.dll' | tr -d '\r' | grep -qx 'Bits:        64'"

# The installed emulator on one port of a null-modem pair, the installed DLL on the other.
socat pty,raw,echo=0,link="$work/par-com7" pty,raw,echo=0,link="$work/par-com8" &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/par-com7" ] && [ -e "$work/par-com8" ] && break; sleep 0.1; done
ln -sfn "$work/par-com7" "$WINEPREFIX/dosdevices/com7"
ln -sfn "$work/par-com8" "$WINEPREFIX/dosdevices/com8"
mkdir -p "$work/pdv"
(cd "$work/pdv" && exec wine "$installed/tolvex-emulator.exe" --port COM8 >"$work/emulator.txt" 2>&1) &
pids+=($!)
for _ in $(seq 300); do grep -q '^ready' "$work/emulator.txt" 2>/dev/null && break; sleep 0.1; done
check "installed tolvex-emulator.exe ready on COM8" grep -q '^ready' "$work/emulator.txt"
cd "$work/pdv"
wine "$installed/tolvex-cli.exe" "$install_win\\TOLVEX.dll" VersaoDllTolvex >/dev/null 2>&1
sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' SAT.ini
check "a sale through the installed DLL against the installed emulator" bash -c "
  wine '$installed/tolvex-cli.exe' '$install_win\\TOLVEX.dll' ConsultarSAT 42 -- EnviarDadosVenda 43 12345678 @file:'$root/examples/venda.xml' |
    tr -d '\r' >'$work/answers.txt'; cat '$work/answers.txt' | cut -c1-120;
  grep -qx '000042|08000|SAT em operação||' '$work/answers.txt' && grep -q '^000043|06000|0000|' '$work/answers.txt'"
check "the installed tolvex-cli.exe subcommand (its own DLL beside it)" bash -c "
  wine '$installed/tolvex-cli.exe' consultar-sat --raw | tr -d '\r' | grep -q '|08000|SAT em operação||'"
cd "$root"
for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
pids=()
wineserver -w
rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8"

# ---------------------------------------------------------------- uninstall, leftovers
check "msiexec /x, quietly" wine msiexec /x "$(windows_path "$msi")" /qn
check "only the user's SAT.ini and Log stay in the installation folder" bash -c "
  cd '$installed' && [ \"\$(find . -mindepth 1 -maxdepth 1 | sort | tr '\n' ' ')\" = './Log ./SAT.ini ' ]"
check "the hub's configuration stays" test -f "$hub_config"
if [ "$with_hub" -eq 1 ]; then
  check "the service tolvex-hub is gone" bash -c "! wine sc query tolvex-hub | tr -d '\r' | grep -q 'SERVICE_NAME: tolvex-hub'"
fi
check "no TOLVEX product left in the Windows Installer" bash -c "
  ! wine msiexec /x '$(product_code "$msi")' /qn"
check "no uninstall entry left in the registry" bash -c "
  ! wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(product_code "$msi")' /reg:32 &&
  ! wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(product_code "$msi")'"

if [ "$failed" -ne 0 ]; then echo "check_msi.sh: FAILED"; else echo "check_msi.sh: all checks passed"; fi
exit "$failed"
