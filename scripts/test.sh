#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
VORRELIN_SETUP_EXTRA="ffmpeg" bash scripts/setup.sh
BUILD_DIR=build/test bash scripts/build.sh RelWithDebInfo
cd build/test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
