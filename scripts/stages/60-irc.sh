# velmora-irc on a living IRC network: builds the host, runs its own tests, then the scenarios
# on two linked ngircd servers (loopback only): a full session between two hosts on different
# servers, a third-party client (python3-irc) receiving a file by DCC, weechat and irssi resuming
# cut files, a 5 GiB file cut and resumed, twenty contacts racing for the session, and server restarts in the middle of a
# session; then on inspircd with atheme-services: SASL PLAIN and EXTERNAL, sessions owned by
# services account, and a squatter on the serving nick removed through services.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages ngircd libasio-dev libssl-dev libtomlplusplus-dev python3-irc openssl weechat-headless \
  irssi inspircd atheme-services
native_build

run_host_scenarios irc 420
