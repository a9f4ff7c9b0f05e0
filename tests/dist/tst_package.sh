#!/usr/bin/env bash
# Builds the Debian package from the build folder's install rules, checks its
# file list and metadata, unpacks it into a scratch root and runs the
# installed tools; the desktop entry, AppStream file and package pass their
# validators.
# Usage: tst_package.sh BUILD_DIR PROJECT_VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(basename "$deb")" = "zelto-phone_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelto-phone ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version)"
# Dependencies come from the libraries the programs link.
for lib in libc6 libqt6core6 libqt6widgets6 liblinphone10 libpulse0 libsndfile1 libssl3 libqt6keychain1; do
  field Depends | grep -q "\b$lib\b" || fail "Depends lacks $lib: $(field Depends)"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
for f in /usr/bin/zelto /usr/bin/zelto-reg /usr/bin/zelto-service \
         /usr/share/applications/com.zelto.Phone.desktop \
         /usr/share/metainfo/com.zelto.Phone.metainfo.xml \
         /usr/share/man/man1/zelto.1.gz /usr/share/man/man1/zelto-reg.1.gz /usr/share/man/man1/zelto-service.1.gz \
         /usr/share/doc/zelto-phone/copyright /usr/share/doc/zelto-phone/changelog.gz; do
  grep -qx "$f" "$scratch/files" || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/com.zelto.Phone.png" "$scratch/files" ||
    fail "missing ${size}x${size} icon"
done
# Nothing outside /usr, nothing of the build tree.
grep -v '^/usr/' "$scratch/files" | grep -vx '/' && fail "files outside /usr" || true

dpkg -x "$deb" "$scratch/root"
root=$scratch/root
file "$root/usr/share/icons/hicolor/48x48/apps/com.zelto.Phone.png" | grep -q "48 x 48" || fail "icon size"
"$root/usr/bin/zelto-reg" --help | grep -q "zelto-reg query" || fail "zelto-reg --help"
"$root/usr/bin/zelto-service" --help | grep -q "zelto-service ctl" || fail "zelto-service --help"
ldd "$root/usr/bin/zelto" | grep -q "not found" && fail "unresolved libraries" || true

desktop-file-validate "$root/usr/share/applications/com.zelto.Phone.desktop" || fail "desktop-file-validate"
grep -q '^MimeType=.*x-scheme-handler/tel;' "$root/usr/share/applications/com.zelto.Phone.desktop" || fail "tel: handler"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.zelto.Phone.metainfo.xml" || fail "appstreamcli"
lintian_args=(--fail-on error)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" || fail "lintian"
echo "PASS: $(basename "$deb") ($(wc -l <"$scratch/files") entries)"
