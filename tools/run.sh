#!/usr/bin/env bash
# The project's run command: installs what is missing, builds, and starts
# the client with its own demo folder and settings stores under out/demo, so
# a try-out never touches the user's real settings.
# Usage: tools/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$(nproc)"

DEMO="$PWD/out/demo"
mkdir -p "$DEMO/home" "$DEMO/registry"
export ZELTO_HOME="$DEMO/home" ZELTO_REGISTRY_DIR="$DEMO/registry"

echo "run: program folder $ZELTO_HOME, settings in $ZELTO_REGISTRY_DIR"
exec build/bin/zelto
