#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release preset (and the Windows build for the Wine figures), runs the benchmarks and
# prints one table, also written to bench/RESULTS.md with the machine, the date and the commit.
#
#   scripts/bench.sh            every figure, natively and under Wine (a few minutes)
#   scripts/bench.sh --quick    one short run of every program (CI: the bench must keep working;
#                               the figures of a short run are not checked and not written)
#   scripts/bench.sh --no-wine  the native figures only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
wine=1
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    --no-wine) wine=0 ;;
    *) echo "uso: scripts/bench.sh [--quick] [--no-wine]" >&2; exit 2 ;;
  esac
done

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target tolvex tolvex-emulator tolvex-bench-e2e tolvex-bench-inproc
bin="$root/build/release/bin"
if [ "$wine" -eq 1 ]; then
  source scripts/wine-env.sh
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 -j "$jobs" --target tolvex tolvex-bench-e2e
  winbin="$root/build/win32/bin"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-bench.XXXXXX")
emulator_pid=0
cleanup() {
  [ "$emulator_pid" -gt 0 ] && kill "$emulator_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

declare -A R  # figures: R[flavour.case.name]=value

# run FLAVOUR CASE LOGMODE "EMULATOR ARGS" BENCH ARGS...
run() {
  local flavour=$1 name=$2 mode=$3 emu_args=$4
  shift 4
  local dir="$work/$flavour-$name" link
  mkdir -p "$dir/com" "$dir/lock"
  if [ "$flavour" = native ]; then link="$dir/com/com7"; else link="$WINEPREFIX/dosdevices/com7"; fi
  # shellcheck disable=SC2086
  "$bin/tolvex-emulator" --link "$link" $emu_args >"$dir/emulator.out" 2>&1 &
  emulator_pid=$!
  for _ in $(seq 100); do grep -q ready "$dir/emulator.out" && break; sleep 0.1; done
  local prog=("$bin/tolvex-bench-e2e")
  [ "$flavour" = wine ] && prog=(wine "$winbin/tolvex-bench-e2e.exe")
  (
    cd "$dir"
    export TOLVEX_COM_DIR="$dir/com" TOLVEX_LOCK_DIR="$dir/lock" TOLVEX_BENCH_LIB="$bin/libtolvex.so"
    "${prog[@]}" setup "$mode" && "${prog[@]}" "$@"
  ) >"$dir/out" 2>"$dir/err" || { echo "bench: $flavour $name falhou:"; cat "$dir/err"; exit 1; }
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  emulator_pid=0
  while read -r key value; do R[$flavour.$name.$key]=$value; done <"$dir/out"
}

big=$((10 * 1024 * 1024 - 64))  # a 10 MiB frame that every buffer of the library takes
if [ "$quick" -eq 1 ]; then calls=5; large=1; else calls=200; large=5; fi

(mkdir -p "$work/inproc" && cd "$work/inproc" && "$bin/tolvex-bench-inproc" $([ "$quick" -eq 1 ] && echo --quick)) \
  >"$work/inproc.out"
while read -r key value; do R[inproc.$key]=$value; done <"$work/inproc.out"

flavours=(native)
[ "$wine" -eq 1 ] && flavours+=(wine)
for f in "${flavours[@]}"; do
  run "$f" small 1 "" small "$calls"
  for m in 1 5; do
    run "$f" answer$m "$m" "--answer-size $big" answer "$large"
    run "$f" command$m "$m" "" command "$big" "$large"
  done
  if [ "$quick" -eq 0 ]; then
    run "$f" answer0 0 "--answer-size $big" answer "$large"
    run "$f" wait 1 "--delay-ms 10000" wait
    run "$f" peaksmall 1 "" peak lib small
    run "$f" peaksmallraw 1 "" peak raw small
    run "$f" peakanswer 1 "--answer-size $big" peak lib answer
    run "$f" peakanswerraw 1 "--answer-size $big" peak raw answer
  fi
done

if [ "$quick" -eq 1 ]; then
  echo "bench: short run done (${#R[@]} figures); figures not written"
  exit 0
fi

# ------------------------------------------------------------------ the table
v() { echo "${R[$1]:-nan}"; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
ok() { awk "BEGIN { exit !($1) }" && echo "met" || echo "**missed**"; }

table() {
  local f=$1
  local med=$(v $f.small.lib_median_ms) rmed=$(v $f.small.raw_median_ms)
  local a1=$(v $f.answer1.lib_mbps) ra1=$(v $f.answer1.raw_mbps) a5=$(v $f.answer5.lib_mbps) ra5=$(v $f.answer5.raw_mbps)
  local c1=$(v $f.command1.lib_mbps) rc1=$(v $f.command1.raw_mbps) c5=$(v $f.command5.lib_mbps) rc5=$(v $f.command5.raw_mbps)
  echo "| figure | library | raw baseline | ratio / difference | target | |"
  echo "|---|---|---|---|---|---|"
  echo "| \`ConsultarSAT\` round trip, median of $calls calls (ms) | $(calc $med) | $(calc $rmed) | +$(calc "$med - $rmed") | ≤ raw + 1 | $(ok "$med <= $rmed + 1") |"
  echo "| \`ConsultarSAT\` round trip, 99th percentile (ms) | $(calc $(v $f.small.lib_p99_ms)) | $(calc $(v $f.small.raw_p99_ms)) | +$(calc "$(v $f.small.lib_p99_ms) - $(v $f.small.raw_p99_ms)") | | |"
  echo "| CPU per small call (ms) | $(calc $(v $f.small.lib_cpu_ms) 3) | $(calc $(v $f.small.raw_cpu_ms) 3) | | ≤ 0.3 | $(ok "$(v $f.small.lib_cpu_ms) <= 0.3") |"
  echo "| first call / later calls, median (ms) | $(calc $(v $f.small.lib_first_ms)) / $(calc $(v $f.small.lib_later_median_ms)) | $(calc $(v $f.small.raw_first_ms)) / $(calc $rmed) | +$(calc "$(v $f.small.lib_first_ms) - $(v $f.small.lib_later_median_ms)") | ≤ later + 2 | $(ok "$(v $f.small.lib_first_ms) <= $(v $f.small.lib_later_median_ms) + 2") |"
  echo "| 10 MiB answer, \`LogMode\` 1 (MB/s) | $(calc $a1 1) | $(calc $ra1 1) | $(calc "$a1 / $ra1") × | ≥ 0.95 × | $(ok "$a1 >= 0.95 * $ra1") |"
  local a0=$(v $f.answer0.lib_mbps) ra0=$(v $f.answer0.raw_mbps)
  echo "| 10 MiB answer, \`LogMode\` 0: no trace, no protocol log (MB/s) | $(calc $a0 1) | $(calc $ra0 1) | $(calc "$a0 / $ra0") × | | |"
  echo "| 10 MiB command, \`LogMode\` 1 (MB/s) | $(calc $c1 1) | $(calc $rc1 1) | $(calc "$c1 / $rc1") × | ≥ 0.98 × | $(ok "$c1 >= 0.98 * $rc1") |"
  echo "| 10 MiB answer, \`LogMode\` 5 (MB/s) | $(calc $a5 1) | $(calc $ra5 1) | $(calc "$a5 / $ra5") × | ≥ 0.8 × | $(ok "$a5 >= 0.8 * $ra5") |"
  echo "| 10 MiB command, \`LogMode\` 5 (MB/s) | $(calc $c5 1) | $(calc $rc5 1) | $(calc "$c5 / $rc5") × | ≥ 0.8 × | $(ok "$c5 >= 0.8 * $rc5") |"
  for m in 1 5; do
    for k in answer command; do
      local tr=$(v $f.$k$m.trace_per_byte) pr=$(v $f.$k$m.protocol_per_byte)
      local target="" verdict=""
      [ $m = 5 ] && target="trace ≤ 3" && verdict=$(ok "$tr <= 3")
      echo "| log bytes per frame byte, 10 MiB $k, \`LogMode\` $m: trace / protocol log | $(calc $tr 3) / $(calc $pr 3) | 0 / 0 | | $target | $verdict |"
    done
  done
  echo "| CPU while waiting 10 s for an answer (ms) | $(calc $(v $f.wait.lib_wait_cpu_ms)) | $(calc $(v $f.wait.raw_wait_cpu_ms)) | | ≤ 10 | $(ok "$(v $f.wait.lib_wait_cpu_ms) <= 10") |"
  echo "| peak memory of a process making one small call (MiB) | $(calc "$(v $f.peaksmall.peak_kib) / 1024" 1) (loaded: $(calc "$(v $f.peaksmall.loaded_kib) / 1024" 1)) | $(calc "$(v $f.peaksmallraw.peak_kib) / 1024" 1) | | ≤ 4 | $(ok "$(v $f.peaksmall.peak_kib) <= 4096") |"
  echo "| peak memory with one 10 MiB answer (MiB) | $(calc "$(v $f.peakanswer.peak_kib) / 1024" 1) (loaded: $(calc "$(v $f.peakanswer.loaded_kib) / 1024" 1)) | $(calc "$(v $f.peakanswerraw.peak_kib) / 1024" 1) | | ≤ 25 | $(ok "$(v $f.peakanswer.peak_kib) <= 25600") |"
}

inproc_table() {
  echo "| figure (in process, through the test seam) | ms | target | |"
  echo "|---|---|---|---|"
  echo "| checksum of a 10 MiB frame | $(calc $(v inproc.cks_10mib_ms) 3) | | |"
  echo "| answer walk / command walk of a 10 MiB frame (\`LogMode\` 1) | $(calc $(v inproc.walk_rsp_10mib_ms) 3) / $(calc $(v inproc.walk_cmd_10mib_ms) 3) | | |"
  for m in 0 1 5; do
    for s in 1mib 10mib; do
      local rx=$(v inproc.rx_${s}_logmode${m}_ms) tx=$(v inproc.tx_${s}_logmode${m}_ms) target="" verdict=""
      if [ $m = 0 ] && [ $s = 10mib ]; then target="≤ 10 / ≤ 5"; verdict=$(ok "$rx <= 10 && $tx <= 5"); fi
      echo "| reception / transmission of ${s/mib/ MiB}, \`LogMode\` $m$([ $m = 0 ] && echo ' (logs off)') | $(calc $rx 3) / $(calc $tx 3) | $target | $verdict |"
    done
  done
  echo "| configuration load | $(calc $(v inproc.config_load_ms) 3) | | |"
  echo "| configuration reload after \`SAT.ini\` changed (start-up of a later call) | $(calc $(v inproc.config_reload_ms) 3) | ≤ 1 | $(ok "$(v inproc.config_reload_ms) <= 1") |"
  echo "| start-up of a later call, \`SAT.ini\` unchanged | $(calc $(v inproc.config_unchanged_ms) 4) | | |"
  echo "| one trace record gated away / written (µs) | $(calc $(v inproc.trace_gated_us) 3) / $(calc $(v inproc.trace_written_us) 1) | | |"
  echo "| \`VersaoDllTolvex\` (µs) | $(calc $(v inproc.version_us) 1) | | |"
}

wine_table() {
  local n=$(v native.small.lib_median_ms) w=$(v wine.small.lib_median_ms)
  local w1=$(v wine.answer1.lib_mbps) w5=$(v wine.answer5.lib_mbps)
  echo "| figure (Windows build under Wine against native) | Wine | native | difference / ratio | target | |"
  echo "|---|---|---|---|---|---|"
  echo "| \`ConsultarSAT\` round trip, median (ms) | $(calc $w) | $(calc $n) | +$(calc "$w - $n") | ≤ native + 3 | $(ok "$w <= $n + 3") |"
  echo "| 10 MiB answer, \`LogMode\` 5 against \`LogMode\` 1 under Wine (MB/s) | $(calc $w5 1) | $(calc $w1 1) (Wine, \`LogMode\` 1) | $(calc "$w5 / $w1") × | ≥ 0.7 × | $(ok "$w5 >= 0.7 * $w1") |"
}

commit=$(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src bench || echo "+changes")
{
  echo "# Benchmark results"
  echo
  echo "Written by \`scripts/bench.sh\`: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(uname -srm),"
  echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') ($(nproc) CPUs), $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)."
  echo "The raw baseline is the bench's own client of the same protocol, in the same run against the same"
  echo "emulated device (tolvex-emulator on a pseudo-terminal): the same frames in pieces of 16384 bytes,"
  echo "1 ms after each write, an ACK after each piece, the port opened and closed for each exchange with"
  echo "2 ms at the close; no configuration, no logs, no lock, no port search. 10 MiB frames are"
  echo "$big bytes. Release build."
  echo
  echo "## Native (libtolvex.so)"
  echo
  table native
  echo
  inproc_table
  if [ "$wine" -eq 1 ]; then
    echo
    echo "## TOLVEX.dll under Wine ($(wine --version 2>/dev/null))"
    echo
    table wine
    echo
    wine_table
  fi
  if [ -f bench/NOTES.md ]; then
    echo
    cat bench/NOTES.md
  fi
} >"$work/RESULTS.md"
cp "$work/RESULTS.md" bench/RESULTS.md
cat bench/RESULTS.md
