# Sourced by scripts that sign in through a real Secret Service: starts a
# D-Bus session bus of our own in DIR and a gnome-keyring whose login
# collection is unlocked, exports DBUS_SESSION_BUS_ADDRESS and appends both
# process ids to the caller's `pids` array (the caller kills them on exit).
# Usage: start_private_keyring DIR
start_private_keyring() {
  local dir=$1
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=3 --print-pid=4 \
    3>"$dir/bus" 4>"$dir/bus.pid" </dev/null >/dev/null 2>&1
  pids+=("$(cat "$dir/bus.pid")")
  DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus")
  export DBUS_SESSION_BUS_ADDRESS
  printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/keyring.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && return 0
    sleep 0.05
  done
}
