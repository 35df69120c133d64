# Sourced by scripts/test: a Firebird server for the server-mode tests.
# It sets its own SYSDBA password (kept in Debian's SYSDBA.password file, as
# that file asks) and exports HARVOLEN_TEST_FB_HOST and HARVOLEN_TEST_FB_PASSWORD
# for the tests; without them the server-mode suite says so and skips.
# A server it started itself can also be restarted by a test: it exports
# HARVOLEN_TEST_FB_RESTART, a command that kills the server with SIGKILL and
# starts it again ("... restart SECONDS" keeps it down that long first).
# The pid of the server running now is kept in a file, so that the stop
# below finds a server a test has restarted.

HARVOLEN_FB_STARTED=""
HARVOLEN_FB_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
HARVOLEN_FB_LOG=/tmp/harvolen-firebird-server.log

# Starts the server, records its pid and waits until it takes attachments.
# It keeps none of the caller's files open (a test restarting it must not
# lend it its sockets) and none of its Firebird environment.
launch_test_firebird_server() {
  local pidfile=$1 pass=$2 i
  (
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      if ((fd > 2)); then eval "exec $fd>&-" 2>/dev/null; fi
    done
    # A test's own FIREBIRD folder (the program's configuration for its
    # embedded engine) is not the server's: a server started with it took
    # its locks elsewhere and opened files an embedded attachment held.
    exec env -u FIREBIRD /usr/sbin/firebird
  ) </dev/null >>"$HARVOLEN_FB_LOG" 2>&1 &
  echo $! >"$pidfile"
  # Its end by a test's SIGKILL is no job failure of the caller to report.
  disown $!
  # The service manager answers once the server takes attachments (the
  # security database itself refuses remote ones).
  for i in $(seq 1 100); do
    if fbsvcmgr localhost:service_mgr -user SYSDBA -password "$pass" -info_server_version \
        >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "firebird-server: the server does not answer 10 s after its start" >&2
  return 1
}

start_test_firebird_server() {
  local sec=/var/lib/firebird/3.0/system/security3.fdb
  local pwfile=/etc/firebird/3.0/SYSDBA.password
  local pass
  pass=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/sbin/firebird ]; then
    echo "firebird-server: not root or no server binary: server-mode tests will skip"
    return 1
  fi
  if pgrep -x firebird >/dev/null; then
    # A server already runs: change the password through its service
    # manager (it refuses remote attachments to the security database).
    local old=""
    [ -r "$pwfile" ] && old=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$pwfile")
    if ! fbsvcmgr localhost:service_mgr -user SYSDBA -password "$old" \
        -action_modify_user -sec_username SYSDBA -sec_password "$pass" >/dev/null 2>&1; then
      echo "firebird-server: a server runs but its SYSDBA password is unknown: server-mode tests will skip"
      return 1
    fi
  else
    if ! echo "alter user SYSDBA password '$pass' using plugin Srp; commit;" |
        isql-fb -q -user SYSDBA "$sec" >/dev/null 2>&1; then
      echo "firebird-server: cannot set the SYSDBA password: server-mode tests will skip"
      return 1
    fi
    HARVOLEN_FB_STARTED=$(mktemp /tmp/harvolen-firebird-server.XXXXXX.pid)
    : >"$HARVOLEN_FB_LOG"
    launch_test_firebird_server "$HARVOLEN_FB_STARTED" "$pass" || true
    export HARVOLEN_TEST_FB_RESTART="bash $HARVOLEN_FB_SCRIPT restart $HARVOLEN_FB_STARTED"
  fi
  if [ -w "$pwfile" ]; then
    sed -i "s/^ISC_PASSWORD=.*/ISC_PASSWORD=\"$pass\"/" "$pwfile"
  fi
  export HARVOLEN_TEST_FB_HOST=localhost
  export HARVOLEN_TEST_FB_PASSWORD="$pass"
  echo "firebird-server: server-mode tests use the Firebird server on localhost"
}

# True while the process runs (an ended child not yet waited for is a zombie,
# which still answers kill -0).
firebird_server_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ ${stat##*) } != Z* ]]
}

stop_test_firebird_server() {
  if [ -n "$HARVOLEN_FB_STARTED" ]; then
    local pid deadline=$((${EPOCHREALTIME//[!0-9]/} + 10000000))
    pid=$(cat "$HARVOLEN_FB_STARTED" 2>/dev/null)
    rm -f "$HARVOLEN_FB_STARTED"
    HARVOLEN_FB_STARTED=""
    unset HARVOLEN_TEST_FB_RESTART
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    # After some runs the server ignores SIGTERM: ten seconds, then SIGKILL.
    while firebird_server_running "$pid" && ((${EPOCHREALTIME//[!0-9]/} < deadline)); do
      sleep 0.1
    done
    if firebird_server_running "$pid"; then
      echo "firebird-server: still running 10 s after SIGTERM; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    # A server a test restarted is no child of this shell: its end is
    # collected by init, a moment later.
    while [ -e "/proc/$pid" ] && ((${EPOCHREALTIME//[!0-9]/} < deadline + 5000000)); do
      sleep 0.1
    done
  fi
}

# The restart a test asks for: bash firebird-server.sh restart PIDFILE [SECONDS]
restart_test_firebird_server() {
  local pidfile=$1 down=${2:-0} pid
  pid=$(cat "$pidfile" 2>/dev/null) || { echo "firebird-server: no pid file $pidfile" >&2; return 1; }
  kill -KILL "$pid" 2>/dev/null || true
  while firebird_server_running "$pid"; do
    sleep 0.05
  done
  sleep "$down"
  launch_test_firebird_server "$pidfile" "$HARVOLEN_TEST_FB_PASSWORD"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = restart ]; then
  shift
  restart_test_firebird_server "$@"
fi
