#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Without a display it
# runs under Xvfb and saves a picture of the main window to $ZD_SCREENSHOT
# (default: zodozad-erire-window.png in the current folder), then exits.
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export ZD_BUILD_DIR="${ZD_BUILD_DIR:-build-release}"
ZD_BUILD_TYPE="${ZD_BUILD_TYPE:-Release}" bash scripts/build.sh zodozad-erire zodozad_app
BIN="$(pwd)/${ZD_BUILD_DIR}/bin/zodozad-erire"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export ZD_SCREENSHOT="${ZD_SCREENSHOT:-$here/zodozad-erire-window.png}"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "$@"
fi
exec "$BIN" "$@"
