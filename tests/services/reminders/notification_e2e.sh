#!/usr/bin/env bash
# Runs inside dbus-run-session: Xvfb, dunst as the notification server, dbus-monitor
# recording every Notify, the driver under faketime (the clock 30 days ahead of the machine).
# Checks: a note reminder and a standalone reminder due 3 s ahead give one Notify each, with
# the "strict" texts and no title; a restart fires neither again; a second instance over a
# copy of the vault, its index copied across as sync would, does not fire the note reminder.
set -euo pipefail
DRIVER="$1"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zd-notify-XXXXXX")"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
# The server picks a free display itself (-displayfd), so it never takes another test's.
exec {displayfd}>"$WORK/display"
Xvfb -displayfd "$displayfd" -nolisten tcp >/dev/null 2>&1 &
exec {displayfd}>&-
number=
for _ in $(seq 100); do
  read -r number < "$WORK/display" && [ -n "$number" ] && break
  sleep 0.1
done
[ -n "$number" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$number"
dunst >/dev/null 2>&1 &
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  > "$WORK/monitor.log" 2>&1 &
sleep 0.5
count() { grep -c 'member=Notify' "$WORK/monitor.log" || true; }
fail() { echo "FAIL: $*"; cat "$WORK/monitor.log"; exit 1; }
run() { faketime -f "+30d" "$DRIVER" "$@" > "$WORK/out.log" 2>&1; cat "$WORK/out.log" >> "$WORK/all.log"; }

# The vault with its two reminders, copied for the second instance before anything fired.
run "$WORK/a" create 0
[ "$(count)" = 0 ] || fail "fired before the due time"
cp -r "$WORK/a" "$WORK/b.before"
run "$WORK/a" run 6
sleep 0.5
[ "$(count)" = 2 ] || fail "expected 2 Notify after the first run, got $(count)"
grep -q 'You have a pending reminder' "$WORK/monitor.log" || fail "strict body missing"
! grep -q 'Secret-Title-E2E' "$WORK/monitor.log" || fail "the title reached the bus"
grep -q 'remind_fired .* set' "$WORK/out.log" || fail "no fired mark"
grep -q 'receipts 1' "$WORK/out.log" || fail "no delivery receipt"

run "$WORK/a" run 5
sleep 0.5
[ "$(count)" = 2 ] || fail "a restart fired again: $(count) Notify"

# The second instance: a copy of the vault from before the reminders fired, with the index
# that the first instance wrote copied over it.
mv "$WORK/b.before" "$WORK/b"
for f in "$WORK"/a/*index* "$WORK"/a/.*index*; do
  [ -e "$f" ] && cp -r "$f" "$WORK/b/"
done
run "$WORK/b" run 5
sleep 0.5
grep -q 'Missed notification sent' "$WORK/out.log" && fail "the second instance fired the note reminder again"
grep -q 'remind_fired .* set' "$WORK/out.log" || fail "the copied index lost the fired mark"
echo "Notify calls: $(count)"
echo "OK"
