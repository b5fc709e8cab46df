# Servers the tests need, started as a non-root user on private ports.
# Sourced by scripts/test.sh; sets ORVA_PG_* for the tests.
#
# Two private PostgreSQL clusters are started (trust authentication, bound to
# 127.0.0.1, sockets in their own folder):
#   ORVA_PG_HOST, ORVA_PG_PORT, ORVA_PG_DB, ORVA_PG_USER: the cluster every
#     test may use.
#   ORVA_PG_CTL_PORT and ORVA_PG_CTL: a second cluster, same user and database
#     name, for tests that stop and restart the server; "$ORVA_PG_CTL stop -m
#     fast" and "$ORVA_PG_CTL start" control it, so such tests do not disturb
#     the others running at the same time.
# Without PostgreSQL installed nothing is exported and those tests skip.

_orva_pg_bin() {
  { ls -d /usr/lib/postgresql/*/bin 2>/dev/null || true; } | sort -V | tail -1
}

# A port outside the range outgoing connections take, free to bind.
_orva_free_port() {
  bash "$(dirname "${BASH_SOURCE[0]}")/free-port.sh"
}

# Runs a command as the cluster owner.
_orva_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$ORVA_PG_USER" -- "$@"
  else
    "$@"
  fi
}

# _orva_pg_cluster <dir> <port>: initialises and starts one cluster.
_orva_pg_cluster() {
  local dir=$1 port=$2 bin
  bin=$(_orva_pg_bin)
  mkdir -p "$dir/sock"
  if [ "$(id -u)" -eq 0 ]; then chown -R "$ORVA_PG_USER" "$dir"; fi
  _orva_pg_as_owner "$bin/initdb" -D "$dir/data" -A trust -U "$ORVA_PG_USER" -E UTF8 \
    --locale=C --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; return 1; }
  cat >>"$dir/data/postgresql.conf" <<CONF
port = $port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/sock'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
  _orva_pg_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null ||
    { cat "$dir/server.log"; return 1; }
  _orva_pg_as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U "$ORVA_PG_USER" "$ORVA_PG_DB"
}

start_test_servers() {
  local bin
  bin=$(_orva_pg_bin)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "test-servers: PostgreSQL not installed; its tests will skip"
    return 0
  fi
  _orva_start_pg "$bin" || {
    echo "test-servers: PostgreSQL did not start" >&2
    stop_test_servers
    return 1
  }
}

_orva_start_pg() {
  local bin=$1
  export ORVA_PG_USER=orvatest
  if [ "$(id -u)" -eq 0 ]; then
    id "$ORVA_PG_USER" >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$ORVA_PG_USER"
  else
    ORVA_PG_USER=$(id -un)
  fi
  ORVA_PG_ROOT=$(mktemp -d /tmp/orva-pg.XXXXXX)
  chmod 755 "$ORVA_PG_ROOT"
  export ORVA_PG_DB=orva_test
  local port ctl_port
  port=$(_orva_free_port) || return 1
  _orva_pg_cluster "$ORVA_PG_ROOT/main" "$port" || return 1
  ctl_port=$(_orva_free_port) || return 1
  _orva_pg_cluster "$ORVA_PG_ROOT/ctl" "$ctl_port" || return 1
  export ORVA_PG_HOST=127.0.0.1
  export ORVA_PG_PORT=$port
  export ORVA_PG_CTL_PORT=$ctl_port
  local prefix=""
  if [ "$(id -u)" -eq 0 ]; then prefix="runuser -u $ORVA_PG_USER -- "; fi
  export ORVA_PG_CTL="${prefix}$bin/pg_ctl -D $ORVA_PG_ROOT/ctl/data -l $ORVA_PG_ROOT/ctl/server.log -w"
  echo "test-servers: PostgreSQL on 127.0.0.1:$port (restartable one on $ctl_port)"
}

stop_test_servers() {
  local bin d
  bin=$(_orva_pg_bin)
  if [ -n "${ORVA_PG_ROOT:-}" ] && [ -d "$ORVA_PG_ROOT" ]; then
    for d in "$ORVA_PG_ROOT"/main "$ORVA_PG_ROOT"/ctl; do
      if [ -f "$d/data/postmaster.pid" ]; then
        _orva_pg_as_owner "$bin/pg_ctl" -D "$d/data" -m immediate -w stop >/dev/null 2>&1 || true
      fi
    done
    rm -rf "$ORVA_PG_ROOT"
  fi
  unset ORVA_PG_ROOT ORVA_PG_HOST ORVA_PG_PORT ORVA_PG_DB ORVA_PG_USER ORVA_PG_CTL ORVA_PG_CTL_PORT
}
