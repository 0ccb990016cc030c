# velmora-xmpp on a living XMPP federation: builds the host, runs its own tests, then the
# scenarios on two prosody servers of their own (loopback only, one domain each, linked server
# to server with certificates of a CA made for the run): a whole session between two hosts
# across the federation, refusals, an unasked offer, a server restart mid-session, a
# third-party client (python3-slixmpp) browsing with "!" commands, downloads from a small
# HTTPS server of the test that dribbles, redirects, fails, cuts short or sends too much, and is
# held while the host quits, and files over the servers' upload limit sent by Jingle: to the
# requesting host and to Libervia (libervia-backend on a session D-Bus of its own, accepting
# with libervia-cli), through the server's SOCKS5 proxy, directly and in band, and Jingle
# offers that break the rules refused.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
# lua-unbound is only recommended by prosody; the servers resolve through it with a hosts file
# of the run, so no name query leaves the machine.
need_packages prosody lua-unbound libstrophe-dev libcurl4-openssl-dev libssl-dev pkg-config \
  libtomlplusplus-dev python3-slixmpp openssl libervia-backend libervia-cli dbus
native_build

run_host_scenarios xmpp 360
