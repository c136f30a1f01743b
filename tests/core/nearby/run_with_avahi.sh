#!/bin/sh
# Runs the given program beside an Avahi daemon of its own: a network namespace whose loopback
# carries multicast, a private system bus, and the daemon on it. Nothing reaches the
# machine's own network or bus.
set -eu
# A machine that refuses new namespaces (a container, a chroot whose root is no mount point)
# cannot host the daemon: the run is skipped with the reason, never failed or passed.
if ! why=$(unshare -n -m true 2>&1); then
  echo "skipped: this machine refuses network and mount namespaces ($why)"
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/zd-avahi.XXXXXX")
cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
cat > "$dir/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
CONF
export ZD_AVAHI_DIR="$dir"
status=0
unshare -n -m sh -c '
  set -eu
  ip link set lo up
  ip link set lo multicast on
  mkdir -p /run/avahi-daemon
  mount -t tmpfs tmpfs /run/avahi-daemon
  dbus-daemon --config-file="$ZD_AVAHI_DIR/bus.conf" --fork --print-pid > "$ZD_AVAHI_DIR/bus.pid"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ZD_AVAHI_DIR/bus"
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$ZD_AVAHI_DIR/avahi.conf" > "$ZD_AVAHI_DIR/avahi.log" 2>&1 &
  avahi=$!
  i=0
  until avahi-daemon --check 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 100 ] && { cat "$ZD_AVAHI_DIR/avahi.log"; exit 3; }
    sleep 0.1
  done
  sleep 0.5
  status=0
  "$@" || status=$?
  kill $avahi 2>/dev/null || true
  kill $(cat "$ZD_AVAHI_DIR/bus.pid") 2>/dev/null || true
  exit $status
' sh "$@" || status=$?
rm -rf "$dir"
exit $status
