#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the window, passing the arguments
# on (the first one is the video folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=build/release bash scripts/build.sh Release
exec build/release/app/vorrelin "$@"
