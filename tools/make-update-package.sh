#!/usr/bin/env bash
# Makes the signed update package that the service offers and the client
# installs (docs/update.md).
#
#   tools/make-update-package.sh new-key KEY.pem
#       makes an Ed25519 key pair; prints the public key to configure the
#       client with (-DZELTO_UPDATE_PUBLIC_KEY=...). Keep KEY.pem private and
#       out of the repository.
#   tools/make-update-package.sh pack KEY.pem VERSION PROGRAM OUT
#       signs PROGRAM as version VERSION (a.b.c.d, newer than the client's)
#       and compresses the envelope with mscompress into OUT.
set -euo pipefail

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

public_key() {
  # The raw key is the last 32 bytes of the DER public key.
  openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n'
  echo
}

case "${1:-}" in
new-key)
  [ $# -eq 2 ] || usage
  [ ! -e "$2" ] || { echo "make-update-package: $2 exists; not overwritten" >&2; exit 1; }
  # Private: made unreadable to others before a byte is written.
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
  public_key "$2"
  ;;
pack)
  [ $# -eq 5 ] || usage
  KEY=$2 VERSION=$3 PROGRAM=$4 OUT=$5
  [[ "$VERSION" =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,3}$ ]] || { echo "make-update-package: version must read like 1.2.3.4" >&2; exit 1; }
  command -v mscompress >/dev/null || { echo "make-update-package: mscompress is missing (apt-get install mscompress)" >&2; exit 1; }
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
  # What is signed: the head, the version line and the program's bytes.
  { printf 'ZELTO-UPDATE 1\nVERSION=%s\n' "$VERSION"; cat "$PROGRAM"; } > "$WORK/signed"
  openssl pkeyutl -sign -inkey "$KEY" -rawin -in "$WORK/signed" -out "$WORK/sig"
  SIG=$(base64 -w0 "$WORK/sig")
  { printf 'ZELTO-UPDATE 1\nVERSION=%s\nSIGNATURE=%s\n\n' "$VERSION" "$SIG"; cat "$PROGRAM"; } > "$WORK/zelto.pkg"
  (cd "$WORK" && mscompress zelto.pkg >/dev/null)
  mv "$WORK/zelto.pkg_" "$OUT"
  echo "make-update-package: $OUT (version $VERSION)" >&2
  ;;
*)
  usage
  ;;
esac
