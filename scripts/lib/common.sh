# Shared helpers for the stage scripts: package installation and the build folders.
# Sourced, never run.

VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VELMORA_JOBS=${VELMORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
export VELMORA_ROOT VELMORA_JOBS

# need_packages PKG...: installs the Debian packages that are missing (as root, via apt-get);
# as another user it only reports them.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (install them, or run as root): ${missing[*]}" >&2
    return 1
  fi
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    rm -f /var/lib/apt/lists/velmora-updated
  fi
  if [ ! -e /var/lib/apt/lists/velmora-updated ]; then
    apt-get update -qq && touch /var/lib/apt/lists/velmora-updated
  fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The native build, configured and built once per run.
native_build() {
  need_packages cmake ninja-build g++ googletest libgtest-dev libgmock-dev \
    libreadline-dev
  cmake --preset native -S "$VELMORA_ROOT" >/dev/null
  cmake --build "$VELMORA_ROOT/build/native" -j "$VELMORA_JOBS"
}
