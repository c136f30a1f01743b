#!/usr/bin/env bash
# Fuzzes every decoder of outside input with libFuzzer (clang, address checks), JOBS at a time,
# so that the whole run takes about SECONDS: each entry point gets SECONDS x JOBS / entries
# seconds (at least 30). New inputs go to a scratch corpus per entry; at the end the ones that
# add coverage are merged into the entry's kept corpus under tests/fixtures/, which CI replays
# (the tests named <entry>_replay).
#
# usage: scripts/fuzz.sh [SECONDS] [JOBS]       (defaults: 1800 seconds, nproc - 1 workers)
#   ZD_FUZZ_ENTRIES="a b"   fuzz only these entry points (names as in build-fuzz/fuzz_entries.txt)
#   ZD_FUZZ_RUNS=N          stop an entry point after N executions even if its time is not up
#   ZD_FUZZ_LEAKS=0         do not look for leaks (faster; on by default)
#
# Crash, leak and time-out inputs are left in build-fuzz/findings/<entry>/ (add them to the
# corpus once mended). A summary table (executions, executions per second, slowest input, peak
# memory, corpus size) is printed at the end and kept in build-fuzz/fuzz_summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-1800}"
JOBS="${2:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}"
BUILD_DIR="${ZD_FUZZ_BUILD_DIR:-build-fuzz}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_FUZZ=ON -DZD_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$BUILD_DIR" --target zd_fuzzers -- -j "$JOBS" >"$BUILD_DIR/fuzz_build.log" 2>&1 || {
  tail -n 40 "$BUILD_DIR/fuzz_build.log"
  exit 1
}

declare -A PROGRAM CORPUS DICT MAXLEN
NAMES=()
while IFS=$'\t' read -r name program corpus dict maxlen; do
  [ -n "$name" ] || continue
  PROGRAM[$name]=$program CORPUS[$name]=$corpus DICT[$name]=$dict MAXLEN[$name]=$maxlen
  NAMES+=("$name")
done <"$BUILD_DIR/fuzz_entries.txt"
if [ -n "${ZD_FUZZ_ENTRIES:-}" ]; then
  read -r -a wanted <<<"$ZD_FUZZ_ENTRIES"
  for name in "${wanted[@]}"; do
    [ -n "${PROGRAM[$name]:-}" ] || { echo "no fuzz entry point named $name" >&2; exit 2; }
  done
  NAMES=("${wanted[@]}")
fi
count=${#NAMES[@]}
each=$(( SECONDS_TO_RUN * JOBS / count ))
[ "$each" -ge 30 ] || each=30
echo "fuzzing $count entry points, $JOBS at a time, $each s each"

# Qt reads the platform even in code that draws nothing; the readers must not need a display.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false;*.warning=false'
leaks="${ZD_FUZZ_LEAKS:-1}"
export ASAN_OPTIONS="detect_leaks=$leaks:malloc_context_size=5"

run_one() {
  local name=$1
  local scratch="$BUILD_DIR/fuzz_scratch/$name" findings="$BUILD_DIR/findings/$name"
  local log="$BUILD_DIR/fuzz_logs/$name.log"
  mkdir -p "$scratch" "$findings" "$BUILD_DIR/fuzz_logs" "${CORPUS[$name]}"
  local args=(-max_total_time="$each" -max_len="${MAXLEN[$name]}" -timeout=10 -rss_limit_mb=2560
    -reload=0 -detect_leaks="$leaks" -artifact_prefix="$findings/" -print_final_stats=1)
  [ "${DICT[$name]}" = "-" ] || args+=(-dict="${DICT[$name]}")
  [ -z "${ZD_FUZZ_RUNS:-}" ] || args+=(-runs="$ZD_FUZZ_RUNS")
  local rc=0
  nice -n 5 "${PROGRAM[$name]}" "$scratch" "${CORPUS[$name]}" "${args[@]}" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.rc"
  "${PROGRAM[$name]}" -merge=1 "${CORPUS[$name]}" "$scratch" >"$log.merge" 2>&1 || true
}

running=0
for name in "${NAMES[@]}"; do
  run_one "$name" &
  running=$(( running + 1 ))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$(( running - 1 ))
  fi
done
wait || true

status=0
summary="$BUILD_DIR/fuzz_summary.txt"
printf '%-34s %12s %9s %9s %8s %7s  %s\n' entry executions "exec/s" "slowest" "rss MB" corpus result >"$summary"
for name in "${NAMES[@]}"; do
  log="$BUILD_DIR/fuzz_logs/$name.log"
  rc=$(cat "$log.rc" 2>/dev/null || echo 1)
  stat() { awk -v k="stat::$1:" '$1 == k {print $2}' "$log"; }
  runs=$(stat number_of_executed_units) speed=$(stat average_exec_per_sec)
  slow=$(stat slowest_unit_time_sec) rss=$(stat peak_rss_mb)
  files=$(find "${CORPUS[$name]}" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|ALARM|deadly signal|out-of-memory' "$log" || echo "exit $rc")"
    status=1
  elif [ -n "$slow" ] && [ "$slow" -ge 1 ]; then
    result="slow input (${slow} s)"
  fi
  printf '%-34s %12s %9s %8ss %8s %7s  %s\n' "$name" "${runs:-0}" "${speed:-0}" "${slow:-0}" "${rss:-0}" "$files" "$result" >>"$summary"
done
cat "$summary"
exit $status
