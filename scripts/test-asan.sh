#!/usr/bin/env bash
# Builds the core, both programs and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/asan and runs the whole test suite under them.
# Any report fails the run: undefined behaviour aborts (-fno-sanitize-recover), and so does the
# first memory error.
set -euo pipefail
cd "$(dirname "$0")/.."
VORRELIN_SETUP_EXTRA="ffmpeg" bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build/asan}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh RelWithDebInfo -DVORRELIN_SANITIZE=ON
cd "$BUILD_DIR"
# Qt and its plugins are not instrumented (their memory errors go unseen), but their allocations
# are tracked: the leak check stays on and the suite is clean under it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
