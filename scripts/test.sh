#!/usr/bin/env bash
# scripts/test.sh [CTEST ARGS...]
#
# Installs what is missing, builds Vantorel and runs every test against
# private PostgreSQL and SQLite servers (scripts/with-servers.sh). Extra
# arguments go to ctest, e.g. `scripts/test.sh -R Servers`. The build folder
# is build/, or $VANTOREL_BUILD_DIR.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${VANTOREL_BUILD_DIR:-build}
CORES=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/install-deps.sh"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VANTOREL_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$CORES"

export LANG=en_US.UTF-8
export LC_ALL=en_US.UTF-8
export QT_QPA_PLATFORM=offscreen

cd "$BUILD_DIR"
"$ROOT/scripts/with-servers.sh" ctest --output-on-failure -j "$CORES" "$@"
