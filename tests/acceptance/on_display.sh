#!/usr/bin/env bash
# Runs a program on the current X display, or under Xvfb (a 1920x1080 screen) without one.
# The search for a free display starts at a number drawn from the process id, so that test
# runs starting side by side do not race for the same one.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -n $((200 + $$ % 600)) -s "-screen 0 1920x1080x24" "$@"
