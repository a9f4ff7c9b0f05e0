#!/usr/bin/env bash
# Makes the demo data folder of zelto-service: one account and three voice
# messages with spoken content (espeak-ng speaks, sox brings the sound to
# 8000 Hz mono, zelto-service encodes GSM 6.10 WAV with libsndfile), and the
# gateway's sounds: the prompt answered calls hear and the voice message a
# call sent to voice mail leaves.
# The result is the same on every run. Leaves existing files alone.
# Usage: make-demo-data.sh ZELTO_SERVICE_BINARY DATA_DIR
set -euo pipefail

BIN="$1"
DIR="$2"
if [ -f "$DIR/accounts.json" ] && [ -f "$DIR/gateway/prompt.wav" ] && [ -f "$DIR/gateway/voicemail.wav" ]; then
  exit 0
fi
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make-demo-data: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

say() { # name text: 8000 Hz mono 16-bit speech in $WORK/name.8k.wav
  espeak-ng -v en-us -s 150 -w "$WORK/$1.raw.wav" "$2"
  sox "$WORK/$1.raw.wav" -D -r 8000 -c 1 -b 16 "$WORK/$1.8k.wav"
}

if [ ! -f "$DIR/gateway/prompt.wav" ] || [ ! -f "$DIR/gateway/voicemail.wav" ]; then
  mkdir -p "$WORK/gateway"
  say prompt "You have reached the Zelto test line. From now on, everything you say comes back to you."
  # The prompt stays plain 16-bit PCM: the far end plays it as it is.
  cp "$WORK/prompt.8k.wav" "$WORK/gateway/prompt.wav"
  say voicemail "Hello, this is a caller on the Zelto test line. Sorry I missed you. Please call me back."
  "$BIN" encode "$WORK/voicemail.8k.wav" "$WORK/gateway/voicemail.wav" gsm
  mkdir -p "$DIR/gateway"
  for f in prompt.wav voicemail.wav; do
    cp "$WORK/gateway/$f" "$DIR/gateway/$f.partial"
    mv "$DIR/gateway/$f.partial" "$DIR/gateway/$f"
  done
fi
if [ -f "$DIR/accounts.json" ]; then
  exit 0
fi

STAGE="$WORK/data"
mkdir -p "$STAGE/messages/1001"

speak() { # id text
  say "$1" "$2"
  "$BIN" encode "$WORK/$1.8k.wav" "$STAGE/messages/1001/$1.wav" gsm
}

speak 1 "Hi, this is Anna from the dental office. I am calling to confirm your appointment tomorrow at ten in the morning. If you need to change it, please call us back. Thank you, and have a nice day."
speak 2 "Hello, it's Mark. Quick note: the project meeting has moved to three o'clock this afternoon. See you there."
speak 3 "Welcome to Zelto. Your Internet phone number is ready, and this is your voice mail. New messages appear on your phone as soon as they arrive."

cat > "$STAGE/accounts.json" <<'JSON'
{
  "accounts": [
    {
      "didExtId": "1001",
      "did": "2125550147",
      "ext": "101",
      "password": "246810",
      "firstName": "Dana",
      "lastName": "Demo"
    }
  ]
}
JSON

cat > "$STAGE/messages/1001/messages.json" <<'JSON'
{
  "messages": [
    { "id": 1, "callerId": "2125550188", "date": "12/14/2026", "time": "14:12:05", "file": "1.wav", "fetched": false },
    { "id": 2, "callerId": "6175550123", "date": "12/14/2026", "time": "18:47:30", "file": "2.wav", "fetched": false },
    { "id": 3, "callerId": "8005550100", "date": "12/15/2026", "time": "13:05:12", "file": "3.wav", "fetched": false }
  ]
}
JSON

mkdir -p "$(dirname "$DIR")"
rm -rf "$DIR.partial"
mv "$STAGE" "$DIR.partial"
# The gateway's sounds may already be there.
if [ -d "$DIR/gateway" ]; then
  mv "$DIR/gateway" "$DIR.partial/gateway"
  rmdir "$DIR" 2>/dev/null || true
fi
mv "$DIR.partial" "$DIR"
echo "make-demo-data: demo account 2125550147 ext 101 (password 246810) with 3 messages in $DIR" >&2
