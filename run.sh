#!/usr/bin/env bash
# Installs what is missing, builds the game (release with debug info) and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target kettlewisp
exec ./build/release/apps/kettlewisp "$@"
