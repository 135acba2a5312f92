#!/usr/bin/env bash
# with-servers.sh CMD [ARGS...]
#
# Runs CMD against private test servers: a throw-away PostgreSQL 15 cluster on
# a free loopback port and a fresh SQLite database file, both registered as
# ODBC data sources in a private folder (nothing in /etc or $HOME is touched).
# Everything is stopped and removed when CMD ends, fails or is interrupted;
# the script exits with CMD's status. Several runs at once do not collide:
# each has its own folder, port and password.
#
# CMD sees:
#   ODBCINI=$VANTOREL_ODBC_DIR/odbc.ini    the DSNs below, as user DSNs
#   ODBCSYSINI=$VANTOREL_ODBC_DIR/sys      odbcinst.ini with the drivers PSQL and
#                                  SQLITE3, and no system DSNs
#   VANTOREL_ODBC_DIR              the private folder
#   VANTOREL_PG_DSN=pg             PostgreSQL through psqlODBC
#   VANTOREL_PG_UID, VANTOREL_PG_PWD   its login (the password is new each run)
#   VANTOREL_PG_PORT, VANTOREL_PG_DB   its port on 127.0.0.1 and database
#   VANTOREL_PG_SOCKET_DIR         the unix socket folder; the superuser
#                                  `postgres` logs in there without password:
#                                  psql -h "$VANTOREL_PG_SOCKET_DIR" -p "$VANTOREL_PG_PORT" -U postgres
#   VANTOREL_LITE_DSN=lite         SQLite through the SQLite ODBC driver
#   VANTOREL_LITE_DB               the SQLite database file
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 2
fi

PG_BIN=${VANTOREL_PG_BIN:-/usr/lib/postgresql/15/bin}
ODBC_LIB=/usr/lib/x86_64-linux-gnu/odbc
PSQL_DRIVER=$ODBC_LIB/psqlodbca.so
SQLITE_DRIVER=$ODBC_LIB/libsqlite3odbc.so
PG_ROLE=VTUSER
PG_DB=vantorel

for f in "$PG_BIN/initdb" "$PG_BIN/pg_ctl" "$PG_BIN/psql" "$PSQL_DRIVER" "$SQLITE_DRIVER"; do
  if [[ ! -e $f ]]; then
    echo "with-servers.sh: $f is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

# PostgreSQL refuses to run as root: as root the cluster belongs to `postgres`.
if [[ $(id -u) -eq 0 ]]; then
  as_pg() { (cd "$DIR" && runuser -u postgres -- "$@"); }
else
  as_pg() { (cd "$DIR" && "$@"); }
fi

DIR=$(mktemp -d "${VANTOREL_SERVERS_TMP:-/tmp}/vantorel-srv.XXXXXXXX")
PGDATA_DIR=$DIR/pgdata
PG_LOG=$DIR/postgres.log
PG_STARTED=

cleanup() {
  local rc=$?
  trap - EXIT INT TERM HUP
  if [[ -n $PG_STARTED ]]; then
    if ! as_pg "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m fast -w -t 30 stop >/dev/null 2>&1; then
      # A stuck server: stop it hard by the pid it recorded.
      local pid
      pid=$(head -n 1 "$PGDATA_DIR/postmaster.pid" 2>/dev/null || true)
      if [[ $pid =~ ^[0-9]+$ ]]; then
        kill -QUIT "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
      fi
    fi
  fi
  rm -rf "$DIR"
  return $rc
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [[ $(id -u) -eq 0 ]]; then
  chown postgres: "$DIR"
fi
chmod 700 "$DIR"

fail_with_log() {
  echo "with-servers.sh: $1" >&2
  [[ -f $PG_LOG ]] && tail -n 30 "$PG_LOG" >&2
  exit 1
}

# --- PostgreSQL -------------------------------------------------------------
as_pg "$PG_BIN/initdb" -D "$PGDATA_DIR" -U postgres \
  --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
  >"$DIR/initdb.log" 2>&1 || { cat "$DIR/initdb.log" >&2; fail_with_log "initdb failed"; }

# Throw-away cluster: durability is not needed, speed is.
cat >>"$PGDATA_DIR/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$DIR'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
EOF

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A free port below the ephemeral range; if another run takes it between the
# check and the start, the start fails and another port is tried.
PG_PORT=
for _ in $(seq 20); do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
  port_in_use "$port" && continue
  rm -f "$PG_LOG"
  if as_pg "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -l "$PG_LOG" -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
    PG_STARTED=1
    PG_PORT=$port
    break
  fi
  # pg_ctl may give up while the server still starts; make sure it is down.
  if [[ -f $PGDATA_DIR/postmaster.pid ]]; then
    PG_STARTED=1
    as_pg "$PG_BIN/pg_ctl" -D "$PGDATA_DIR" -m immediate -w stop >/dev/null 2>&1 || true
    PG_STARTED=
  fi
  grep -q "could not bind\|Address already in use" "$PG_LOG" || fail_with_log "PostgreSQL did not start"
done
[[ -n $PG_PORT ]] || fail_with_log "no free port found for PostgreSQL"

# A new upper-case password for each run; it goes to psql through a pipe
# (never on a command line) and is not written to any file.
PG_PWD=
while ((${#PG_PWD} < 24)); do
  PG_PWD+=$(head -c 64 /dev/urandom | LC_ALL=C tr -dc 'A-Z')
done
PG_PWD=${PG_PWD:0:24}

printf '%s\n' \
  "SET log_min_error_statement = panic;" \
  "CREATE ROLE \"$PG_ROLE\" LOGIN CREATEDB PASSWORD '$PG_PWD';" \
  "CREATE DATABASE $PG_DB OWNER \"$PG_ROLE\" ENCODING 'UTF8' TEMPLATE template0;" |
  as_pg "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$DIR" -p "$PG_PORT" -U postgres -d postgres \
    >/dev/null || fail_with_log "could not create the test role and database"

# --- SQLite -----------------------------------------------------------------
LITE_DB=$DIR/lite.db
: >"$LITE_DB"      # an empty file is an empty SQLite database

# --- ODBC registration --------------------------------------------------------
# The data sources are user DSNs in $DIR/odbc.ini (ODBCINI). The drivers are
# registered in $DIR/sys/odbcinst.ini (ODBCSYSINI), beside an empty system
# odbc.ini: the system DSN file must not be the user file, or every data source
# would be both, and unixODBC keeps the ODBCSYSINI of its first use for the
# life of the process, so a test that points ODBCINI elsewhere would still see
# them as system DSNs.
mkdir "$DIR/sys"
# DontDLClose keeps a driver loaded until the process ends, so that the
# sanitizers of a sanitized build can name the driver behind a report.
cat >"$DIR/sys/odbcinst.ini" <<EOF
[PSQL]
Description=PostgreSQL ODBC driver (psqlODBC)
Driver=$PSQL_DRIVER
DontDLClose=1

[SQLITE3]
Description=SQLite3 ODBC driver
Driver=$SQLITE_DRIVER
DontDLClose=1
EOF
: >"$DIR/sys/odbc.ini"

cat >"$DIR/odbc.ini" <<EOF
[pg]
Description=Vantorel test PostgreSQL
Driver=PSQL
Servername=127.0.0.1
Port=$PG_PORT
Database=$PG_DB
SSLmode=disable
UseDeclareFetch=1
Fetch=1000
Protocol=7.4-2
BatchSize=100

[lite]
Description=Vantorel test SQLite
Driver=SQLITE3
Database=$LITE_DB
Timeout=2000
EOF

export ODBCSYSINI=$DIR/sys
export ODBCINI=$DIR/odbc.ini
export VANTOREL_ODBC_DIR=$DIR
export VANTOREL_PG_DSN=pg
export VANTOREL_PG_UID=$PG_ROLE
export VANTOREL_PG_PWD=$PG_PWD
export VANTOREL_PG_PORT=$PG_PORT
export VANTOREL_PG_DB=$PG_DB
export VANTOREL_PG_SOCKET_DIR=$DIR
export VANTOREL_LITE_DSN=lite
export VANTOREL_LITE_DB=$LITE_DB

echo "with-servers.sh: PostgreSQL on 127.0.0.1:$PG_PORT, ODBC data sources in $DIR" >&2

status=0
"$@" || status=$?
exit "$status"
