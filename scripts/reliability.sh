#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Corridas de confiabilidade, com os números que vão para tests/RELIABILITY.md:
#   scripts/reliability.sh          corridas curtas (30 s de fuzzing por alvo, carga e limpeza de
#                                   8 x 20 chamadas)
#   scripts/reliability.sh --long   corridas longas (5 min de fuzzing por alvo, carga e limpeza de
#                                   8 x 100 chamadas, 200 chamadas por fase sob o Valgrind, 60 s de
#                                   chamadas ao hub ao lado de 300 conexões lentas, e o soak: a
#                                   limpeza de 8 x 100 chamadas repetida por 5 min em cada build)
# Depois da opção, as partes a rodar (todas quando nenhuma é dada):
#   fuzz faults load sweep valgrind soak hub
# TOLVEX_SOAK_SECONDS muda a duração do soak (por build). Requer as builds native, win32, release e
# fuzz (scripts/test.sh as faz). Os resultados ficam em build/reliability/: um arquivo por corrida e
# summary.txt com o commit de que vieram.
set -uo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=30 load_calls=20 leak_calls=80 hub_slow_seconds=0 soak_seconds=0
if [ "${1:-}" = "--long" ]; then
  fuzz_seconds=300 load_calls=100 leak_calls=200 hub_slow_seconds=60 soak_seconds=${TOLVEX_SOAK_SECONDS:-300}
  shift
fi
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(fuzz faults load sweep valgrind soak hub)
for p in "${parts[@]}"; do
  case "$p" in
    fuzz | faults | load | sweep | valgrind | soak | hub) ;;
    *)
      echo "uso: scripts/reliability.sh [--long] [fuzz|faults|load|sweep|valgrind|soak|hub ...]" >&2
      exit 2
      ;;
  esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }

source scripts/wine-env.sh
builds=(native win32)
wanted fuzz && builds+=(fuzz)
{ wanted valgrind || wanted hub; } && builds+=(release)
for b in "${builds[@]}"; do
  [ -d "build/$b" ] || { echo "reliability.sh: falta a build $b (rode scripts/test.sh antes)" >&2; exit 2; }
done

out=build/reliability
mkdir -p "$out"
commit=$(git rev-parse --short HEAD)
status=0

echo "commit $commit, partes: ${parts[*]}" >"$out/summary.txt"

# Fuzzing: every target at once (one process each), each from its seeds in a fresh folder.
if wanted fuzz; then
  echo "reliability.sh: fuzzing, ${fuzz_seconds} s por alvo"
  pids=()
  for bin in build/fuzz/bin/fuzz_*; do
    name=$(basename "$bin")
    module=${name#fuzz_}
    work=build/fuzz/testwork/long_$module
    rm -rf "$work" && mkdir -p "$work/found"
    (cd "$work" && "../../bin/$name" -max_total_time="$fuzz_seconds" -len_control=0 -max_len=70000 \
        -rss_limit_mb=4096 -timeout=60 -print_final_stats=1 found "../../../../fuzz/corpus/$module" \
        >"../../../../$out/fuzz_$module.txt" 2>&1) &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  {
    echo "fuzzing ${fuzz_seconds} s por alvo"
    for f in "$out"/fuzz_*.txt; do
      module=$(basename "$f" .txt)
      module=${module#fuzz_}
      last=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$f" | tail -1)
      execs=$(grep -E 'stat::number_of_executed_units' "$f" | awk '{print $2}')
      rate=$(grep -E 'stat::average_exec_per_sec' "$f" | awk '{print $2}')
      crash=$(grep -cE 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error|SUMMARY:' "$f")
      cov=$(echo "$last" | grep -oE 'cov: [0-9]+' | awk '{print $2}')
      ft=$(echo "$last" | grep -oE 'ft: [0-9]+' | awk '{print $2}')
      corp=$(echo "$last" | grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' | awk '{print $2}')
      echo "fuzz $module: execucoes $execs, por segundo $rate, cov $cov, ft $ft, corpus $corp, falhas $crash"
      [ "$crash" -eq 0 ] || status=1
    done
  } >>"$out/summary.txt"
fi

# The scenarios with their figures: fault rows, load, the sweep and Valgrind, natively and under
# Wine.
run_it() {  # flavour filter file [env...]
  local flavour=$1 filter=$2 file=$3
  shift 3
  echo "reliability.sh: $filter ($flavour)"
  env TOLVEX_IT_FLAVOUR="$flavour" WINEDEBUG=-all "$@" build/native/bin/integration_tests \
      --gtest_filter="$filter" >"$out/$file" 2>&1 || status=1
  grep -E '^\[ (row|load|sweep|valgrind) +\]|^\[  (PASSED|FAILED) ' "$out/$file" | sed "s/^/$flavour: /" >>"$out/summary.txt"
}

# The soak: the sweep scenario again and again until its time is up (a round that has begun runs
# to its end), with the sums of its figures.
soak() {  # flavour
  local flavour=$1 file="$out/soak_$1.txt" end=$((SECONDS + soak_seconds)) rounds=0 failed=0
  echo "reliability.sh: soak de ${soak_seconds} s ($flavour)"
  : >"$file"
  while [ "$SECONDS" -lt "$end" ]; do
    env TOLVEX_IT_FLAVOUR="$flavour" WINEDEBUG=-all TOLVEX_LOAD_CALLS="$load_calls" build/native/bin/integration_tests \
        --gtest_filter='Sweep.NoFrameIsWrittenIntoASweptLog' >>"$file" 2>&1 || failed=$((failed + 1))
    rounds=$((rounds + 1))
  done
  [ "$failed" -eq 0 ] || status=1
  local calls=0 logs=0 swept=0 frames=0 lost=0 re
  re='([0-9]+) processes x ([0-9]+) calls.*: ([0-9]+) protocol logs \(([0-9]+) swept\), ([0-9]+) frame lines, frames lost to the sweep: ([0-9]+)'
  while IFS= read -r line; do
    [[ "$line" =~ $re ]] || continue
    calls=$((calls + BASH_REMATCH[1] * BASH_REMATCH[2])) logs=$((logs + BASH_REMATCH[3]))
    swept=$((swept + BASH_REMATCH[4])) frames=$((frames + BASH_REMATCH[5])) lost=$((lost + BASH_REMATCH[6]))
  done < <(grep -E '^\[ sweep +\]' "$file")
  echo "$flavour: [ soak     ] $rounds rounds in $soak_seconds s: $calls calls, $logs protocol logs ($swept swept)," \
    "$frames frame lines, frames lost to the sweep: $lost, failed rounds: $failed" >>"$out/summary.txt"
}

for flavour in native wine; do
  wanted faults && run_it "$flavour" 'Faults.*' "faults_$flavour.txt"
  wanted load && run_it "$flavour" 'Load.*' "load_$flavour.txt" TOLVEX_LOAD_CALLS="$load_calls"
  wanted sweep && run_it "$flavour" 'Sweep.*:Spine.Lock*' "sweep_$flavour.txt" TOLVEX_LOAD_CALLS="$load_calls"
  if wanted soak && [ "$soak_seconds" -gt 0 ]; then soak "$flavour"; fi
done
if wanted valgrind; then
  run_it native 'Leaks.*' valgrind.txt TOLVEX_IT_RELEASE_BIN="$PWD/build/release/bin" TOLVEX_LEAK_CALLS="$leak_calls"
fi

# The hub under attack, with its peak memory and the latency beside slow connections: the release
# build's tolvex-hub, and tolvex-hub.exe under Wine.
if wanted hub; then
  echo "reliability.sh: HubLimits.* (tolvex-hub da build release, tolvex-hub.exe no Wine)"
  cmake --build build/release --target integration_tests tolvex-hub tolvex-cli tolvex-emulator tolvex >/dev/null || status=1
  for hub in native exe; do
    flavour=native
    [ "$hub" = exe ] && flavour=wine
    env TOLVEX_IT_FLAVOUR="$flavour" TOLVEX_IT_HUB="$hub" TOLVEX_HUB_SLOW_SECONDS="$hub_slow_seconds" WINEDEBUG=-all \
        build/release/bin/integration_tests \
        --gtest_filter='HubLimits.*' >"$out/hub_$hub.txt" 2>&1 || status=1
    grep -E '^\[hub (memória|latência)\]|^\[  (PASSED|FAILED) ' "$out/hub_$hub.txt" | sed "s/^/hub $hub: /" >>"$out/summary.txt"
  done
fi

cat "$out/summary.txt"
if [ "$status" -ne 0 ]; then echo "reliability.sh: FALHOU"; else echo "reliability.sh: tudo certo"; fi
exit "$status"
