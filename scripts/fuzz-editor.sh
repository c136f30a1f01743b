#!/usr/bin/env bash
# Fuzzes the editor's block and Markdown readers and the table formula evaluator with libFuzzer
# (clang), all at once, each on one thread, for SECONDS (default 1200); with ZD_FUZZ_SEQUENTIAL=1
# one after the other, at a lower priority (nice 10). ZD_FUZZ_KINDS names the ones to fuzz (default
# all three). New inputs
# go to a scratch corpus; at the end the ones that add coverage are merged into
# tests/fixtures/editor/fuzz_corpus/, which CI replays. Each reader's inputs per CPU-second
# (inputs run / user+system seconds of its process) are printed with its final statistics.
# Crash inputs are left in build-fuzz/findings/ (copy them into the corpus once fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-1200}"
BUILD_DIR=build-fuzz
read -r -a KINDS <<<"${ZD_FUZZ_KINDS:-block_reader markdown_reader table_formula}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_FUZZ=ON -DZD_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
ZD_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -j2 editor_block_reader_fuzzer editor_markdown_reader_fuzzer \
  editor_table_formula_fuzzer
# Entropic scheduling spends most of the time updating feature counts on this corpus. The
# readers allocate a lot: filling each new block with a pattern costs more than it finds here.
# Leaks are not looked for (libFuzzer's own leak check would rerun inputs for nothing).
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:malloc_context_size=0:max_malloc_fill_size=0
# Each input costs about in proportion to its length (block JSON ~3 us a byte, Markdown ~10 us
# a byte under the sanitizer), and libFuzzer lets the length grow up to -max_len over a long
# run. The limits keep nearly all the coverage of the kept corpus when it is loaded (block
# JSON: 8,020 of 8,161 edges at 2 KB, Markdown: 6,248 of 6,291 at 256 bytes) for 1.5 and 1.25
# times the inputs a second. The merge at the end reads whole files, so longer kept inputs stay.
max_len_of() {
  case $1 in
    block_reader) echo 2048 ;;
    markdown_reader) echo 256 ;;
    table_formula) echo 512 ;;
  esac
}
run() {
  local kind=$1
  local scratch="$BUILD_DIR/fuzz_scratch/$kind"
  mkdir -p "$scratch" "$BUILD_DIR/findings/$kind"
  # -reload=0: one process per corpus, so rereading the folder every few seconds finds nothing.
  local timer=()
  rm -f "$BUILD_DIR/fuzz_$kind.cpu"
  if [ -x /usr/bin/time ]; then timer=(/usr/bin/time -f "%U %S" -o "$BUILD_DIR/fuzz_$kind.cpu"); fi
  "${timer[@]}" $PREFIX "$BUILD_DIR/tests/core/editor/editor_${kind}_fuzzer" "$scratch" "tests/fixtures/editor/fuzz_corpus/$kind" \
    -dict="tests/core/editor/fuzz/$kind.dict" -max_total_time="$SECONDS_TO_RUN" -max_len="$(max_len_of "$kind")" \
    -timeout=10 -entropic=0 -reload=0 -detect_leaks=0 -artifact_prefix="$BUILD_DIR/findings/$kind/" \
    -print_final_stats=1 >"$BUILD_DIR/fuzz_$kind.log" 2>&1
}
status=0
PREFIX=
if [ "${ZD_FUZZ_SEQUENTIAL:-0}" = 1 ]; then
  PREFIX="nice -n 10"
  for kind in "${KINDS[@]}"; do run "$kind" || status=1; done
else
  pids=()
  for kind in "${KINDS[@]}"; do
    run "$kind" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
fi
for kind in "${KINDS[@]}"; do
  tail -n 12 "$BUILD_DIR/fuzz_$kind.log"
  inputs=$(awk '/stat::number_of_executed_units:/ {print $2}' "$BUILD_DIR/fuzz_$kind.log")
  user=0 sys=0
  # The last line: a failed run's first line says how it ended.
  [ -f "$BUILD_DIR/fuzz_$kind.cpu" ] && read -r user sys < <(tail -n 1 "$BUILD_DIR/fuzz_$kind.cpu")
  awk -v k="$kind" -v n="${inputs:-0}" -v u="${user:-0}" -v s="${sys:-0}" \
    'BEGIN { c = u + s; printf "%s: %d inputs in %.1f CPU-seconds: %.0f inputs per CPU-second\n", k, n, c, (c > 0 ? n / c : 0) }'
  "$BUILD_DIR/tests/core/editor/editor_${kind}_fuzzer" -merge=1 "tests/fixtures/editor/fuzz_corpus/$kind" \
    "$BUILD_DIR/fuzz_scratch/$kind" >/dev/null 2>&1
done
exit $status
