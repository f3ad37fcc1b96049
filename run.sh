#!/usr/bin/env bash
# Installs what is missing, builds the release build with its data folder (made from content/) and
# runs the game in it: build/release/data, or the folder VELMORA_DATA names. In a window; with
# SDL_VIDEODRIVER=offscreen headless, and VELMORA_FRAMES=N ends it after N frames.
set -euo pipefail
cd "$(dirname "$0")"
source ./tools/deps.sh
velmora_install_deps

data="${VELMORA_DATA:-$PWD/build/release/data}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF \
  -DVELMORA_DATA_DIR="$data" >/dev/null
cmake --build build/release -j "${VELMORA_JOBS:-$(nproc)}" --target velmora
cd "$data"
exec "$OLDPWD/build/release/app/velmora" "$@"
