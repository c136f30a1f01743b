#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
python3 scripts/check-texts.py
start=$(date +%s)
ZD_BUILD_TYPE="${ZD_BUILD_TYPE:-Check}" bash scripts/build.sh
echo "build took $(( $(date +%s) - start )) s"
BUILD_DIR="${ZD_BUILD_DIR:-build}"
cd "$BUILD_DIR"
status=0
# Every entry has a time-out of its own; 300 s is for one that was given none.
# Most entries spend half their time waiting (on an X server, a D-Bus daemon, a local
# server, a child program): pinned to 2 cores the run kept them 45 % busy with one entry per
# core and took 996 s, with two per core 600 s. ZD_TEST_JOBS sets another number.
jobs="${ZD_TEST_JOBS:-$(( $(nproc) * 2 ))}"
ctest --output-on-failure -j "$jobs" --timeout 300 || status=$?
# CTest shows nothing of an entry it counts as skipped: print the reason each one gave.
if [ -f Testing/Temporary/LastTest.log ]; then
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^skipped: /{print "skipped " name ": " substr($0, 10)}' \
    Testing/Temporary/LastTest.log
fi
exit $status
