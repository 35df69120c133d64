# Sourced by scripts/test: a Firebird server for the server-mode tests.
# It sets its own SYSDBA password (kept in Debian's SYSDBA.password file, as
# that file asks) and exports HARVOLEN_TEST_FB_HOST and HARVOLEN_TEST_FB_PASSWORD
# for the tests; without them the server-mode suite says so and skips.

HARVOLEN_FB_STARTED=""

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
    # A server already runs: change the password through it.
    local old=""
    [ -r "$pwfile" ] && old=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$pwfile")
    if ! echo "alter user SYSDBA password '$pass' using plugin Srp; commit;" |
        isql-fb -q -user SYSDBA -password "$old" "localhost:$sec" >/dev/null 2>&1; then
      echo "firebird-server: a server runs but its SYSDBA password is unknown: server-mode tests will skip"
      return 1
    fi
  else
    if ! echo "alter user SYSDBA password '$pass' using plugin Srp; commit;" |
        isql-fb -q -user SYSDBA "$sec" >/dev/null 2>&1; then
      echo "firebird-server: cannot set the SYSDBA password: server-mode tests will skip"
      return 1
    fi
    /usr/sbin/firebird >/tmp/harvolen-firebird-server.log 2>&1 &
    HARVOLEN_FB_STARTED=$!
    local i
    for i in $(seq 1 50); do
      if echo "quit;" | isql-fb -q -user SYSDBA -password "$pass" "localhost:$sec" >/dev/null 2>&1; then
        break
      fi
      sleep 0.2
    done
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
    local pid=$HARVOLEN_FB_STARTED deadline=$((${EPOCHREALTIME//[!0-9]/} + 10000000))
    HARVOLEN_FB_STARTED=""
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
  fi
}
