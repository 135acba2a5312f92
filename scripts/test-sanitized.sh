#!/usr/bin/env bash
# scripts/test-sanitized.sh [CTEST ARGS...]
#
# Builds the core and window tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ (or $VANTOREL_SANITIZE_DIR)
# and runs them against the private servers. Any sanitizer report fails its
# test; the drivers' own leaks are suppressed by tests/lsan.supp.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${VANTOREL_SANITIZE_DIR:-build-sanitize}
CORES=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/install-deps.sh"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_SANITIZE=address,undefined \
  -DVANTOREL_BENCH=OFF ${VANTOREL_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$CORES"

export LANG=en_US.UTF-8
export LC_ALL=en_US.UTF-8
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cd "$BUILD_DIR"
exec "$ROOT/scripts/with-servers.sh" ctest --output-on-failure -j "$CORES" "$@"
