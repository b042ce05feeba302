#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/release) with the given build type.
# Usage: scripts/build.sh [Release|RelWithDebInfo|Debug] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
type=${1:-Release}
shift || true
dir=${BUILD_DIR:-build/$(echo "$type" | tr '[:upper:]' '[:lower:]')}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
