#!/usr/bin/env bash
# Runs a program on the current X display, or under Xvfb (a 1920x1080 screen) without one.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
