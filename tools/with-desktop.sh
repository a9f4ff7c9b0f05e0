#!/usr/bin/env bash
# Runs a command inside the services of a desktop session, made up for it
# and torn down afterwards whatever happens:
#   - an X server (Xvfb) with a tray host (trayer), DISPLAY exported;
#   - a PulseAudio server with a null sink "null" and a null source "mic";
#   - a D-Bus session bus with an unlocked gnome-keyring (Secret Service).
# Everything lives in a private temporary folder (HOME, XDG_* folders), so
# nothing touches the user's own settings, keyring or sound.
# Usage: tools/with-desktop.sh COMMAND [ARGS...]
set -uo pipefail

RIG=$(mktemp -d /tmp/zelto-rig.XXXXXX)
export HOME="$RIG/home" XDG_RUNTIME_DIR="$RIG/runtime" XDG_CONFIG_HOME="$RIG/home/.config" \
       XDG_DATA_HOME="$RIG/home/.local/share" XDG_CACHE_HOME="$RIG/home/.cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

PIDS=()
cleanup() {
  set +e
  pulseaudio --kill >/dev/null 2>&1
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.2
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$RIG"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

# X server on the first free display number.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { DISPLAY_NUM=$n; break; }
done
export DISPLAY=":$DISPLAY_NUM"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$RIG/xvfb.log" 2>&1 &
PIDS+=($!)
if ! wait_for 15 xdpyinfo -display "$DISPLAY"; then
  echo "with-desktop: Xvfb did not start" >&2; cat "$RIG/xvfb.log" >&2; exit 1
fi
trayer --edge bottom --align right --widthtype pixel --width 150 --height 28 \
       --transparent false --SetDockType true >"$RIG/trayer.log" 2>&1 &
PIDS+=($!)

# Sound server with a null sink and source, kept warm by one open stream so
# the first real stream does not stall.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
if pulseaudio -D --exit-idle-time=-1 -n --log-target=file:"$RIG/pulse.log" \
     --load="module-null-sink sink_name=null" --load="module-null-source source_name=mic" \
     --load="module-native-protocol-unix" >/dev/null 2>&1 && wait_for 10 pactl info; then
  pactl set-default-sink null >/dev/null 2>&1
  pactl set-default-source mic >/dev/null 2>&1
  pacat --raw --format=s16le --rate=8000 --channels=1 --latency-msec=20 /dev/zero >/dev/null 2>&1 &
  PIDS+=($!)
else
  echo "with-desktop: PulseAudio did not start; sound tests will skip" >&2
fi

export ZELTO_RIG=1
# The session bus with an unlocked keyring; the command runs inside it.
dbus-run-session -- bash -c '
  echo -n zelto-test-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$0/keyring.log" 2>&1 &
  KEYRING=$!
  end=$((SECONDS + 15))
  until dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
          /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets \
          >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then echo "with-desktop: no secret service" >&2; break; fi
    sleep 0.1
  done
  shift
  "$@"
  rc=$?
  kill $KEYRING 2>/dev/null
  exit $rc
' "$RIG" placeholder "$@"
