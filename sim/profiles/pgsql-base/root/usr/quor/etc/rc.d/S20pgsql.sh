#!/bin/sh
# The unit's database server: the host's PostgreSQL 15 as the unit's "admin" account, on a
# data directory in the unit's state, reachable only through its socket in /var/run/postgresql
# (parallel units never meet on a port). The first start makes the cluster and loads the
# profile's databases; the unit's teardown stops the server with everything else it runs.
PATH=/usr/quor/pgsql/bin:/usr/bin:/bin:/usr/sbin:/sbin
export PATH
PGHOME=/var/pgsql
PGDATA=$PGHOME/data
SOCKETS=/var/run/postgresql
OLD=/usr/quor/pgsql/old-databases
LOG=/var/log/pgsql.log

# Every argument goes through su as its own word: nothing here is parsed twice.
as_admin() {
    su admin -s /bin/sh -c 'exec "$0" "$@"' -- "$@"
}

running() {
    [ -f "$PGDATA/postmaster.pid" ] && as_admin pg_ctl -D "$PGDATA" status >/dev/null 2>&1
}

init_cluster() {
    mkdir -p "$PGHOME" && chown admin:users "$PGHOME" && chmod 0700 "$PGHOME" || return 1
    as_admin initdb -D "$PGDATA.new" -U admin --auth=trust -E UTF8 --locale=C --no-sync >>"$LOG" 2>&1 || return 1
    # The unit's own settings: no TCP, segments in files (the unit's /dev/shm is small), and
    # no flushing to disk that a throw-away unit state does not need.
    cat >>"$PGDATA.new/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$SOCKETS'
dynamic_shared_memory_type = mmap
shared_buffers = 16MB
max_connections = 20
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    mv "$PGDATA.new" "$PGDATA"
}

load_old_databases() {
    for f in "$OLD"/*.sql; do
        [ -f "$f" ] || continue
        as_admin psql -X -q -v ON_ERROR_STOP=1 -U admin -d postgres -f "$f" >>"$LOG" 2>&1 || return 1
    done
}

start() {
    running && return 0
    touch "$LOG" && chown admin:users "$LOG"
    mkdir -p "$SOCKETS" && chown admin:users "$SOCKETS" && chmod 0775 "$SOCKETS" || return 1
    fresh=no
    if [ ! -f "$PGDATA/PG_VERSION" ]; then
        rm -rf "$PGDATA.new"
        init_cluster || return 1
        fresh=yes
    fi
    as_admin pg_ctl -D "$PGDATA" -l "$LOG" -w -t 60 start >/dev/null 2>&1 || return 1
    if [ $fresh = yes ] && ! load_old_databases; then
        stop
        rm -rf "$PGDATA"
        return 1
    fi
    return 0
}

stop() {
    [ -f "$PGDATA/postmaster.pid" ] || return 0
    as_admin pg_ctl -D "$PGDATA" -m fast -w -t 60 stop >/dev/null 2>&1
}

case "$1" in
start) start ;;
stop) stop ;;
restart) stop && start ;;
status) running ;;
*)
    echo "usage: $0 start|stop|restart|status" >&2
    exit 2
    ;;
esac
