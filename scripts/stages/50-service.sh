# The network hosts as installed services: builds them, installs each into a folder of its
# own, checks its systemd unit (systemd-analyze verify, and an exposure of at most 1.5 from
# systemd-analyze security) and makes the .deb packages. Needs no running service manager.
# As root it then installs the packages (dpkg -i) and runs each installed host as its unit's
# ExecStart would (a configuration and a secret file, standard input closed) on the networks of
# the IRC and XMPP scenarios (loopback only): a third-party contact browses and fetches, SIGHUP
# moves the share, SIGTERM ends the session and the host; bad configurations are refused.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages libasio-dev libssl-dev libstrophe-dev libcurl4-openssl-dev pkg-config \
  libtomlplusplus-dev help2man systemd dpkg-dev
native_build
packages="$VELMORA_ROOT/build/packages"
"$VELMORA_ROOT/scripts/check-units" "$VELMORA_ROOT/build/native" "$packages"

if [ "$(id -u)" -ne 0 ]; then
  echo "service: not root, so the packages are not installed and not run"
  exit 0
fi
need_packages ngircd python3-irc prosody lua-unbound python3-slixmpp openssl
dpkg -i "$packages"/velmora-irc_*.deb "$packages"/velmora-xmpp_*.deb >/dev/null
dpkg-query -W -f='installed ${Package} ${Version}\n' velmora-irc velmora-xmpp
for host in irc xmpp; do
  VELMORA_SCENARIO_WORK="$VELMORA_ROOT/build/$host-service"
  mkdir -p "$VELMORA_SCENARIO_WORK"
  trap stop_scenario_processes EXIT
  timeout 240 /usr/bin/python3 "$VELMORA_ROOT/hosts/$host/tests/scenarios/run_scenarios.py" \
    --binary "$VELMORA_ROOT/build/native/hosts/$host/velmora-$host" \
    --service-binary "/usr/bin/velmora-$host" --work "$VELMORA_SCENARIO_WORK" --only service
  stop_scenario_processes
done
