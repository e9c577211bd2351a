#!/usr/bin/env bash
# A private PostgreSQL 15 for one test run, never the system's cluster: a
# fresh folder (in /dev/shm when there is one) holds the data, the log and the
# server's Unix socket; no TCP; trust on the socket; superuser `torvelka`.
#   eval "$(tools/pgserver.sh start)"   start one, print its export lines
#   tools/pgserver.sh env               the export lines of the running one
#   tools/pgserver.sh stop              stop it and remove its folder
#   tools/pgserver.sh pause|resume      stop the server and start it again,
#                                       keeping its folder and data (a server
#                                       restart under a running program)
# `env` and `stop` find the server by TORVELKA_TEST_PGDIR (or a folder given
# after the command). `start` when that server runs already only prints its
# lines again; `stop` when none runs does nothing.
# PostgreSQL refuses to run as root; as root the server runs as the `postgres`
# account that the postgresql-15 package makes (or, without it, a system
# account `torvelka-test` made here), owning the folder.
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
command="${1:-}"
folder="${2:-${TORVELKA_TEST_PGDIR:-}}"

fail() {
    echo "pgserver: $*" >&2
    if [ -n "${folder:-}" ] && [ -f "$folder/server.log" ]; then
        echo "--- the server's log (end) ---" >&2
        tail -n 20 "$folder/server.log" >&2
    fi
    exit 1
}

server_account() {
    if [ "$(id -u)" -ne 0 ]; then
        return
    fi
    if id postgres >/dev/null 2>&1; then
        echo postgres
        return
    fi
    id torvelka-test >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin torvelka-test ||
        fail "cannot create the system user torvelka-test"
    echo torvelka-test
}

# Runs a PostgreSQL program as the server's account (from inside the folder,
# which that account can enter whatever the caller's folder is).
as_server() {
    local account
    account="$(server_account)"
    if [ -n "$account" ]; then
        (cd "$folder" && runuser -u "$account" -- "$@")
    else
        (cd "$folder" && "$@")
    fi
}

running() {
    [ -n "$folder" ] && [ -f "$folder/data/postmaster.pid" ] && [ -f "$folder/port" ] &&
        as_server "$bin/pg_ctl" status -D "$folder/data" >/dev/null 2>&1
}

print_env() {
    local port
    port="$(cat "$folder/port")"
    printf "export TORVELKA_TEST_SERVER='host=%s port=%s user=torvelka dbname=postgres'\n" "$folder" "$port"
    printf "export TORVELKA_TEST_PGDIR='%s'\n" "$folder"
}

# A port of its own: only the socket's file name carries it, but two servers
# on one port would also share the System V key of their shared memory.
free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((40000 + RANDOM % 20000))
        if ! compgen -G "/dev/shm/*/.s.PGSQL.$port" >/dev/null &&
            ! compgen -G "/tmp/*/.s.PGSQL.$port" >/dev/null &&
            [ ! -e "/run/postgresql/.s.PGSQL.$port" ]; then
            echo "$port"
            return
        fi
    done
    echo 54329
}

start() {
    if running; then
        print_env
        return
    fi
    [ -x "$bin/initdb" ] || fail "PostgreSQL 15 is not installed ($bin/initdb missing; tools/setup.sh installs it)"
    local parent=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
    folder="$(mktemp -d "$parent/torvelka-pg.XXXXXX")" || fail "cannot make a folder in $parent"
    local account
    account="$(server_account)"
    if [ -n "$account" ]; then
        chown "$account" "$folder" || fail "cannot give $folder to $account"
    fi
    local port
    port="$(free_port)"
    echo "$port" >"$folder/port"

    as_server "$bin/initdb" -D "$folder/data" -U torvelka -E UTF8 --locale=C.UTF-8 \
        --auth=trust --no-sync >"$folder/initdb.log" 2>&1 ||
        start_failed "initdb failed"
    cat >>"$folder/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$folder'
port = $port
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 60
EOF
    # Trust on the Unix socket and nothing else.
    echo "local all all trust" >"$folder/data/pg_hba.conf"
    # The log is the server's own file (root's would be closed to it).
    as_server touch "$folder/server.log"
    as_server "$bin/pg_ctl" start -D "$folder/data" -l "$folder/server.log" -w -t 60 >>"$folder/initdb.log" 2>&1 ||
        start_failed "the server did not start"
    print_env
}

# After a failed start: the server's log tail is told, the folder removed.
start_failed() {
    as_server "$bin/pg_ctl" stop -D "$folder/data" -m immediate >/dev/null 2>&1 || true
    local log
    log="$(tail -q -n 20 "$folder/initdb.log" "$folder/server.log" 2>/dev/null || true)"
    rm -rf "$folder"
    echo "pgserver: $1" >&2
    [ -z "$log" ] || printf -- "--- the server's log (end) ---\n%s\n" "$log" >&2
    exit 1
}

stop() {
    [ -n "$folder" ] && [ -d "$folder" ] || return 0
    # Only a folder this script made: it holds the port file and the data.
    [ -f "$folder/port" ] || fail "$folder is not a test server's folder"
    if running; then
        as_server "$bin/pg_ctl" stop -D "$folder/data" -m immediate >/dev/null 2>&1 || fail "the server did not stop"
    fi
    rm -rf "$folder"
}

# The server stopped as an administrator stops it (the connections are told
# and closed), its folder kept; and started again on the same data.
pause() {
    running || fail "no test server runs${folder:+ in $folder}"
    as_server "$bin/pg_ctl" stop -D "$folder/data" -m fast -w >/dev/null 2>&1 || fail "the server did not stop"
}

resume() {
    [ -n "$folder" ] && [ -f "$folder/port" ] && [ -d "$folder/data" ] || fail "no test server's folder${folder:+ $folder}"
    running && return 0
    as_server "$bin/pg_ctl" start -D "$folder/data" -l "$folder/server.log" -w -t 60 >/dev/null 2>&1 ||
        fail "the server did not start"
}

case "$command" in
start) start ;;
stop) stop ;;
pause) pause ;;
resume) resume ;;
env)
    running || fail "no test server runs${folder:+ in $folder}"
    print_env
    ;;
*)
    echo "usage: $0 start|stop|env|pause|resume [folder]" >&2
    exit 2
    ;;
esac
