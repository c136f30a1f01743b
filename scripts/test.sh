#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
start=$(date +%s)
ZD_BUILD_TYPE="${ZD_BUILD_TYPE:-Check}" bash scripts/build.sh
echo "build took $(( $(date +%s) - start )) s"
BUILD_DIR="${ZD_BUILD_DIR:-build}"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 900
