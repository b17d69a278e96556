#!/usr/bin/env bash
# Installs what is missing, builds the game (release with debug info) and runs it with the given arguments.
# The game runs in the caller's folder: relative --store and --assets paths and the default settings file
# are where the caller typed them.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
(
    cd "$root"
    ./scripts/install-deps.sh
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/release --target kettlewisp
)
exec "$root/build/release/apps/kettlewisp" "$@"
