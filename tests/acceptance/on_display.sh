#!/usr/bin/env bash
# Runs a program on an X display: on the current one when DISPLAY is set (unless
# ZD_ACCEPT_OWN_DISPLAY=1 asks for a server of its own), otherwise on a virtual X server (Xvfb,
# one 1920x1080 screen, or ZD_XVFB_SCREEN) that lives exactly as long as the program.
#
# The server picks a free display number itself and writes it to a file descriptor once it
# accepts clients (-displayfd), so runs that start side by side never race for a number. It
# listens on no TCP port, and without -auth it accepts every local client: no xauth is needed.
# The program's exit code is this script's; the server ends however the program ends.
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && [ "${ZD_ACCEPT_OWN_DISPLAY:-0}" != 1 ]; then
  exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "on_display.sh: no DISPLAY and no Xvfb (Debian package xvfb)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zd-xvfb-XXXXXX")
server=
program=
stop_all() {
  local pid
  for pid in $program $server; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT
# A signal ends the script through its EXIT trap, which ends the program and the server.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 "${ZD_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
exec {displayfd}>&-

number=
for _ in $(seq 300); do
  if read -r number <"$work/display" && [[ $number =~ ^[0-9]+$ ]]; then
    break
  fi
  number=
  if ! kill -0 "$server" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "on_display.sh: Xvfb did not come up within 30 s:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# The program runs in the background so that a signal reaches the traps at once, not only
# after the program has ended.
"$@" &
program=$!
status=0
wait "$program" || status=$?
program=
exit "$status"
