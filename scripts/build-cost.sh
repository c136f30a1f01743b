#!/usr/bin/env bash
# Measures a clean build of the test configuration with ccache off: CPU seconds (user +
# system of every compiler and linker), wall time, lines of C++ source, and CPU seconds per
# 1,000 lines. Builds into build-cost/ (or $ZD_COST_DIR), which it removes first, with
# $ZD_COST_JOBS parallel jobs (default: ninja's own). Extra arguments go to CMake's
# configure step (for example -DZD_UNITY_BATCH_SIZE=16 to compare batch sizes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
DIR="${ZD_COST_DIR:-build-cost}"
rm -rf "$DIR"
export CCACHE_DISABLE=1
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Check "$@" >/dev/null
jobs=()
if [ -n "${ZD_COST_JOBS:-}" ]; then jobs=(-j "$ZD_COST_JOBS"); fi
lines=$(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc' | xargs cat | wc -l)
start=$(date +%s.%N)
# The build runs in a child shell so that `times` there reports the CPU of its children;
# `times` must not run inside a pipeline, whose subshell has no children of its own.
cpu=$(bash -c 'dir=$1; shift
  cmake --build "$dir" -- "$@" >"$dir/build-cost.log" 2>&1 || { grep -B2 -A8 -E "FAILED|error" "$dir/build-cost.log" | head -60 >&2; exit 1; }
  times' _ "$DIR" "${jobs[@]}" | tail -1)
end=$(date +%s.%N)
user=$(echo "$cpu" | awk '{print $1}'); sys=$(echo "$cpu" | awk '{print $2}')
to_s() { echo "$1" | awk -F'[ms]' '{print $1*60 + $2}'; }
cpu_s=$(awk -v u="$(to_s "$user")" -v s="$(to_s "$sys")" 'BEGIN{printf "%.0f", u+s}')
wall_s=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.0f", b-a}')
per_k=$(awk -v c="$cpu_s" -v l="$lines" 'BEGIN{printf "%.1f", c*1000/l}')
echo "cpu_seconds: $cpu_s"
echo "wall_seconds: $wall_s"
echo "source_lines: $lines"
echo "cpu_seconds_per_1000_lines: $per_k"
