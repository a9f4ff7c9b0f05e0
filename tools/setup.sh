#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: when everything is already installed it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-httpserver-dev qt6-websockets-dev qt6-multimedia-dev
  libqt6svg6
  qtkeychain-qt6-dev libsndfile1-dev libpulse-dev libssl-dev libmspack-dev
  liblinphone-dev
  libmediastreamer-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the format check in tools/test.sh; pinned, since another version formats
  # a few constructs differently
  clang-format-14
  # the fuzz build: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-dev
  # fonts: Liberation Sans stands in for Arial
  fonts-liberation2
  # time zones and their daylight rules (message times; tests set TZ)
  tzdata
  # desktop services for running and testing
  xvfb x11-utils xdotool imagemagick trayer
  pulseaudio pulseaudio-utils sox espeak-ng
  gnome-keyring dbus dbus-x11 libsecret-tools
  sip-tester nginx-light curl openssl mscompress
  # a SIP peer not written here (tests/call/tst_baresip), and ALSA's pulse
  # plug-in that takes its sound to the sound server (bench_voicepath)
  baresip-core libasound2-plugins
  # packaging and its validators
  dpkg-dev file desktop-file-utils appstream lintian
  # the Wayland test: a headless compositor and Qt's Wayland platform
  weston qt6-wayland
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "setup: installing ${#missing[@]} packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
APT=(-o DPkg::Lock::Timeout=600 -y -q)
$SUDO apt-get "${APT[@]}" update >/dev/null
$SUDO apt-get "${APT[@]}" install --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done" >&2
