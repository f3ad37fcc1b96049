#!/usr/bin/env bash
# Installs what is missing, builds the release build and runs the game in its data folder.
set -euo pipefail
cd "$(dirname "$0")"
source ./tools/deps.sh
velmora_install_deps

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target velmora
data="${VELMORA_DATA:-$PWD/data}"
mkdir -p "$data"
cd "$data"
exec "$OLDPWD/build/release/app/velmora" "$@"
