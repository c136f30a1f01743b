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
#   ZD_FUZZ_GOAL=1          count toward the goal of 10 million executions or 2 hours per entry
#                           point in all: entries that reached it are left out, the others run
#                           only for what they still lack (the totals are kept, run after run,
#                           in build-fuzz/fuzz_history.tsv)
#
# `pkill -INT -f _fuzzer` stops the running fuzzers early: what they did still counts toward the
# goal, and their new inputs are still merged.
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

# Executions and seconds of every earlier run, per entry point.
HISTORY="$BUILD_DIR/fuzz_history.tsv"
touch "$HISTORY"
declare -A RUNS_ALL SECONDS_ALL
while IFS=$'\t' read -r name runs secs; do
  [ -n "$name" ] || continue
  RUNS_ALL[$name]=$(( ${RUNS_ALL[$name]:-0} + runs ))
  SECONDS_ALL[$name]=$(( ${SECONDS_ALL[$name]:-0} + secs ))
done <"$HISTORY"
GOAL_RUNS=10000000 GOAL_SECONDS=7200
if [ "${ZD_FUZZ_GOAL:-0}" = 1 ]; then
  left=()
  for name in "${NAMES[@]}"; do
    if [ "${RUNS_ALL[$name]:-0}" -lt "$GOAL_RUNS" ] && [ "${SECONDS_ALL[$name]:-0}" -lt "$GOAL_SECONDS" ]; then
      left+=("$name")
    fi
  done
  NAMES=("${left[@]}")
  count=${#NAMES[@]}
  [ "$count" -gt 0 ] || { echo "every entry point has reached its goal"; exit 0; }
  each=$(( SECONDS_TO_RUN * JOBS / count ))
  [ "$each" -ge 30 ] || each=30
fi
echo "fuzzing $count entry points, $JOBS at a time, up to $each s each"

# Qt reads the platform even in code that draws nothing; the readers must not need a display.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false;*.warning=false'
leaks="${ZD_FUZZ_LEAKS:-1}"
export ASAN_OPTIONS="detect_leaks=$leaks:malloc_context_size=5"

run_one() {
  local name=$1
  local scratch="$BUILD_DIR/fuzz_scratch/$name" findings="$BUILD_DIR/findings/$name"
  local log="$BUILD_DIR/fuzz_logs/$name.log"
  mkdir -p "$scratch" "$findings" "$BUILD_DIR/fuzz_logs" "${CORPUS[$name]}"
  local seconds=$each runs=${ZD_FUZZ_RUNS:-}
  if [ "${ZD_FUZZ_GOAL:-0}" = 1 ]; then
    local secondsLeft=$(( GOAL_SECONDS - ${SECONDS_ALL[$name]:-0} )) runsLeft=$(( GOAL_RUNS - ${RUNS_ALL[$name]:-0} ))
    [ "$secondsLeft" -ge "$seconds" ] || seconds=$secondsLeft
    if [ -z "$runs" ] || [ "$runsLeft" -lt "$runs" ]; then runs=$runsLeft; fi
  fi
  local args=(-max_total_time="$seconds" -max_len="${MAXLEN[$name]}" -timeout=10 -rss_limit_mb=2560
    -reload=0 -detect_leaks="$leaks" -artifact_prefix="$findings/" -print_final_stats=1)
  [ "${DICT[$name]}" = "-" ] || args+=(-dict="${DICT[$name]}")
  [ -z "$runs" ] || args+=(-runs="$runs")
  local rc=0
  nice -n 5 "${PROGRAM[$name]}" "$scratch" "${CORPUS[$name]}" "${args[@]}" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.rc"
  # "Done N runs in S second(s)": what this run adds to the entry's totals.
  awk -v n="$name" '/^Done [0-9]+ runs in [0-9]+ second/ {print n "\t" $2 "\t" $5}' "$log" >>"$HISTORY"
  # A fuzzer stopped early (SIGINT) prints no "Done" line, only its final counts.
  if ! grep -qE '^Done [0-9]+ runs in' "$log" && grep -q 'run interrupted' "$log"; then
    awk -v n="$name" '$1 == "stat::number_of_executed_units:" {r = $2} $1 == "stat::average_exec_per_sec:" {s = $2}
      END {if (r > 0 && s > 0) printf "%s\t%d\t%d\n", n, r, r / s}' "$log" >>"$HISTORY"
  fi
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
printf '%-34s %12s %9s %9s %8s %7s %13s %9s  %s\n' entry executions "exec/s" "slowest" "rss MB" corpus "runs in all" "h in all" result >"$summary"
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
  read -r runsAll secondsAll < <(awk -F'\t' -v n="$name" '$1 == n {r += $2; s += $3} END {print r + 0, s + 0}' "$HISTORY")
  printf '%-34s %12s %9s %8ss %8s %7s %13s %9.2f  %s\n' "$name" "${runs:-0}" "${speed:-0}" "${slow:-0}" "${rss:-0}" "$files" \
    "$runsAll" "$(awk -v s="$secondsAll" 'BEGIN {print s / 3600}')" "$result" >>"$summary"
done
cat "$summary"
exit $status
