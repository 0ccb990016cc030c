# velmora-xmpp on a living XMPP federation: builds the host, runs its own tests, then the
# scenarios on two prosody servers of their own (loopback only, one domain each, linked server
# to server with certificates of a CA made for the run): a whole session between two hosts
# across the federation, refusals, an unasked offer, a server restart mid-session and a
# third-party client (python3-slixmpp) browsing with "!" commands.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
# lua-unbound is only recommended by prosody; the servers resolve through it with a hosts file
# of the run, so no name query leaves the machine.
need_packages prosody lua-unbound libstrophe-dev libcurl4-openssl-dev libssl-dev pkg-config \
  python3-slixmpp openssl
native_build

ctest --test-dir "$VELMORA_ROOT/build/native" -R '^velmora_xmpp_tests$' --no-tests=error --output-on-failure

work="$VELMORA_ROOT/build/xmpp-scenarios"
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
timeout 240 /usr/bin/python3 "$VELMORA_ROOT/hosts/xmpp/tests/scenarios/run_scenarios.py" \
  --binary "$VELMORA_ROOT/build/native/hosts/xmpp/velmora-xmpp" --work "$work"
