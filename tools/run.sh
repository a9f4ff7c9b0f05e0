#!/usr/bin/env bash
# The project's run command: installs what is missing, builds, makes the demo
# data, starts zelto-service (the local Zelto service) on free loopback ports,
# writes the client's settings for the demo account, and starts the client
# with its own demo folder and settings stores under out/demo, so a try-out
# never touches the user's real settings. The service stops when the client
# exits. While it runs, `build/bin/zelto-service ctl ...` drives the service
# (see docs/service.md; the control socket is printed below).
# Usage: tools/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$(nproc)"

DEMO="$PWD/out/demo"
mkdir -p "$DEMO/home" "$DEMO/registry"
export ZELTO_HOME="$DEMO/home" ZELTO_REGISTRY_DIR="$DEMO/registry"
SERVICE_DATA="$DEMO/service"
SERVICE_LOG="$DEMO/zelto-service.log"
# A Unix socket path has room for about 100 bytes.
CONTROL="$DEMO/zelto-service.sock"
if [ ${#CONTROL} -gt 100 ]; then
  CONTROL="${XDG_RUNTIME_DIR:-/tmp}/zelto-service-$(id -u).sock"
fi

# Demo data: one account, three spoken voice messages (made once).
bash service/demo/make-demo-data.sh build/bin/zelto-service "$SERVICE_DATA"

# The client's SIP port: a free loopback UDP port, which the service's
# gateway calls when the client answers (perl is part of every Debian).
CLIENT_SIP_PORT="$(perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Proto => "udp", LocalAddr => "127.0.0.1")->sockport')"

# The service, on free loopback ports; it prints them in its first lines.
build/bin/zelto-service --data "$SERVICE_DATA" --control "$CONTROL" \
  --client-sip "127.0.0.1:$CLIENT_SIP_PORT" >"$SERVICE_LOG" 2>&1 &
SERVICE_PID=$!
CLIENT_PID=
cleanup() {
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null
  kill "$SERVICE_PID" 2>/dev/null
  wait 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
WEB_PORT=
for _ in $(seq 1 100); do
  WEB_PORT="$(sed -n 's/^zelto-service ready: web=\([0-9]*\) .*/\1/p' "$SERVICE_LOG")"
  [ -n "$WEB_PORT" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$WEB_PORT" ]; then
  echo "run: zelto-service did not start:" >&2
  cat "$SERVICE_LOG" >&2
  exit 1
fi
SERVER="http://127.0.0.1:$WEB_PORT"

# The client's settings for the demo account. The password goes into
# "Channel" as plain bytes, the form of an older installation: the client
# reads it and moves it into the desktop's secret store at its first save.
# It is written on every run (the demo's password is no secret), so a demo
# folder outlives a keyring that no longer holds it.
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
REG=build/bin/zelto-reg
ACCOUNT='HKLM\Software\Zelto\demo'
"$REG" add 'HKCU\Software\Zelto\IPL' /v Primary /t REG_SZ /d demo /f >/dev/null
"$REG" add "$ACCOUNT" /v DID /t REG_BINARY /d "$(hex 2125550147)" /f >/dev/null
"$REG" add "$ACCOUNT" /v Ext /t REG_BINARY /d "$(hex 101)" /f >/dev/null
"$REG" add "$ACCOUNT" /v Server /t REG_SZ /d "$SERVER" /f >/dev/null
# Forwards go to the service's default web address: the local service too.
"$REG" add 'HKLM\Software\Zelto' /v DefaultServer /t REG_SZ /d "$SERVER" /f >/dev/null
# Calls stay on loopback, on the port the gateway knows.
"$REG" add "$ACCOUNT\Gui" /v SipPort /t REG_DWORD /d "$CLIENT_SIP_PORT" /f >/dev/null
"$REG" add "$ACCOUNT\Gui" /v SipInterface /t REG_SZ /d 127.0.0.1 /f >/dev/null
"$REG" add "$ACCOUNT" /v Channel /t REG_BINARY /d "$(hex 246810)" /f >/dev/null

echo "run: zelto-service at $SERVER (log $SERVICE_LOG)"
echo "run: make the phone ring:      build/bin/zelto-service ctl --control '$CONTROL' incoming 6175550123"
echo "run: leave a voice message:    build/bin/zelto-service ctl --control '$CONTROL' message some.wav 6175550123"
echo "run: end a call:               build/bin/zelto-service ctl --control '$CONTROL' hangup"
echo "run: the gateway's calls:      build/bin/zelto-service ctl --control '$CONTROL' calls"
echo "run: calls: $(grep '^zelto-service gateway:' "$SERVICE_LOG" | head -1); answered calls hear a prompt, then themselves"
echo "run: program folder $ZELTO_HOME, settings in $ZELTO_REGISTRY_DIR"
# The client runs as a child the script waits for, so that a signal to the
# script still stops both.
build/bin/zelto &
CLIENT_PID=$!
set +e
wait "$CLIENT_PID"
STATUS=$?
set -e
CLIENT_PID=
exit "$STATUS"
