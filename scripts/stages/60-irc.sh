# velmora-irc on a living IRC network: builds the host, runs its own tests, then the scenarios
# on two linked ngircd servers (loopback only): a full session between two hosts on different
# servers, a third-party client (python3-irc) receiving a file by DCC, twenty contacts racing
# for the session, and server restarts in the middle of a session.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages ngircd libasio-dev libssl-dev python3-irc openssl weechat-headless
native_build

ctest --test-dir "$VELMORA_ROOT/build/native" -R '^velmora_irc_tests$' --no-tests=error --output-on-failure

work="$VELMORA_ROOT/build/irc-scenarios"
mkdir -p "$work"
# Whatever the driver started (servers and hosts) is ended by process id, even if the driver
# itself is cut short.
stop_started() {
  [ -f "$work/pids" ] || return 0
  while read -r pid; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done <"$work/pids"
}
trap stop_started EXIT
timeout 240 /usr/bin/python3 "$VELMORA_ROOT/hosts/irc/tests/scenarios/run_scenarios.py" \
  --binary "$VELMORA_ROOT/build/native/hosts/irc/velmora-irc" --work "$work"
