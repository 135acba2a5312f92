#!/usr/bin/env bash
# scripts/run.sh [DOCUMENT...]
#
# Installs what is missing, builds Vantorel, creates (once) the demo data
# source and starts the program. The demo is an SQLite database registered
# as the user data source VantorelDemo in a file of its own
# (~/.local/share/vantorel/odbc.ini, named by ODBCINI for the program only;
# nothing in /etc or your ODBC files is touched). Log in to it with any
# user id and password. Documents named here open in editor windows.
# The build folder is build/, or $VANTOREL_BUILD_DIR.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${VANTOREL_BUILD_DIR:-$ROOT/build}
CORES=$(nproc 2>/dev/null || echo 2)
DATA_DIR=${XDG_DATA_HOME:-$HOME/.local/share}/vantorel
DEMO_DB=$DATA_DIR/demo.db
DEMO_INI=$DATA_DIR/odbc.ini
SQLITE_DRIVER=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so

"$ROOT/scripts/install-deps.sh"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target vantorel -j "$CORES"

mkdir -p "$DATA_DIR"
if [[ ! -s $DEMO_DB ]]; then
  echo "run.sh: creating the demo database $DEMO_DB"
  "$ROOT/scripts/make-demo-db.sh" "$DEMO_DB"
fi
if [[ ! -s $DEMO_INI ]] || ! grep -q '^\[VantorelDemo\]' "$DEMO_INI"; then
  cat >"$DEMO_INI" <<INI
[VantorelDemo]
Description=Vantorel demo database (SQLite)
Driver=$SQLITE_DRIVER
Database=$DEMO_DB
Timeout=2000
INI
fi

export ODBCINI=$DEMO_INI
exec "$BUILD_DIR/vantorel" "$@"
