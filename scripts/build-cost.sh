#!/usr/bin/env bash
# Measures a clean build of the test configuration with ccache off: CPU seconds (user +
# system of every compiler and linker), wall time, lines of C++ source, and CPU seconds per
# 1,000 lines. Builds into build-cost/ (or $ZD_COST_DIR), which it removes first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
DIR="${ZD_COST_DIR:-build-cost}"
rm -rf "$DIR"
export CCACHE_DISABLE=1
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Check >/dev/null
lines=$(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc' | xargs cat | wc -l)
start=$(date +%s.%N)
# The build runs in a child shell whose `times` (written to a file: a pipe would run it in
# a subshell without children) reports the CPU of every process the build started.
bash -c 'cmake --build "$1" >/dev/null 2>"$1/build-cost.err" || { cat "$1/build-cost.err" >&2; exit 1; }
  times >"$1/build-cost.times"' _ "$DIR"
cpu=$(tail -1 "$DIR/build-cost.times")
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
