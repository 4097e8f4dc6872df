#!/usr/bin/env bash
# Installs what is missing, builds the library and shows it at work in a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null

demo=$(mktemp -d /tmp/tolvex-demo.XXXXXX)
cd "$demo"
echo "== demo folder: $demo"
if [ -x "$root/build/native/bin/tolvex-cli" ]; then
  "$root/build/native/bin/tolvex-cli" "$root/build/native/bin/libtolvex.so" VersaoDllTolvex
  "$root/build/native/bin/tolvex-cli" "$root/build/native/bin/libtolvex.so" ConsultarSAT 42
  echo "== SAT.ini written by the library:"
  cat SAT.ini
else
  echo "tolvex-cli is not built yet"
fi
