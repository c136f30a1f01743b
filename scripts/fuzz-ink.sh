#!/usr/bin/env bash
# Fuzzes the ink stroke blob reader with libFuzzer (clang) for SECONDS (default 600). New
# inputs go to a scratch corpus; at the end the ones that add coverage are merged into
# tests/fixtures/ink/fuzz_corpus/blob_reader/, which CI replays (ink_blob_reader_replay).
# Crash inputs are left in build-fuzz/findings/ink_blob_reader/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-600}"
BUILD_DIR=build-fuzz
CORPUS=tests/fixtures/ink/fuzz_corpus/blob_reader
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_FUZZ=ON -DZD_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
ZD_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -j2 ink_blob_reader_fuzzer
export ASAN_OPTIONS=detect_leaks=0
scratch="$BUILD_DIR/fuzz_scratch/ink_blob_reader"
mkdir -p "$scratch" "$BUILD_DIR/findings/ink_blob_reader"
fuzzer="$BUILD_DIR/tests/core/ink/ink_blob_reader_fuzzer"
status=0
"$fuzzer" "$scratch" "$CORPUS" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -reload=0 \
  -detect_leaks=0 -artifact_prefix="$BUILD_DIR/findings/ink_blob_reader/" -print_final_stats=1 || status=1
"$fuzzer" -merge=1 "$CORPUS" "$scratch" >/dev/null 2>&1
exit $status
