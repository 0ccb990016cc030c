# The network hosts as installed services: builds them, installs each into a folder of its
# own, checks its systemd unit (systemd-analyze verify, and an exposure of at most 1.5 from
# systemd-analyze security) and makes the .deb packages. Needs no running service manager.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages libasio-dev libssl-dev libstrophe-dev libcurl4-openssl-dev pkg-config \
  libtomlplusplus-dev help2man systemd dpkg-dev
native_build
"$VELMORA_ROOT/scripts/check-units" "$VELMORA_ROOT/build/native"
