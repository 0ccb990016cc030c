# Shared helpers for the stage scripts: package installation, the build folders and the network
# hosts' scenarios.
# Sourced, never run.

VELMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VELMORA_JOBS=${VELMORA_JOBS:-$(nproc 2>/dev/null || echo 2)}
export VELMORA_ROOT VELMORA_JOBS
# A server of a scenario that crashes on its way out must not leave a core file in the clone.
ulimit -c 0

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

# preset_build NAME [BUILD ARGS...]: configures and builds the CMake preset NAME (see
# CMakePresets.json) into build/NAME.
preset_build() {
  local preset=$1
  shift
  (cd "$VELMORA_ROOT" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$VELMORA_JOBS" "$@")
}

# preset_test NAME [CTEST ARGS...]: runs the tests of the CMake preset NAME.
preset_test() {
  local preset=$1
  shift
  (cd "$VELMORA_ROOT" && ctest --preset "$preset" "$@")
}

# The native build, configured and built once per run; native_build --target NAME builds only
# that target.
native_build() {
  need_packages cmake ninja-build g++ googletest libgtest-dev libgmock-dev \
    libreadline-dev
  preset_build native "$@"
}

# run_host_scenarios HOST SECONDS: a network host's own tests, then its scenario driver
# (hosts/HOST/tests/scenarios/run_scenarios.py) on velmora-HOST for at most SECONDS. Whatever
# the driver started (servers and hosts, listed in its pids file) is ended by process id, even
# if the driver itself is cut short.
run_host_scenarios() {
  local host=$1 seconds=$2
  preset_test native -R "^velmora_${host}_tests\\." -j "$VELMORA_JOBS"
  VELMORA_SCENARIO_WORK="$VELMORA_ROOT/build/$host-scenarios"
  mkdir -p "$VELMORA_SCENARIO_WORK"
  trap stop_scenario_processes EXIT
  timeout "$seconds" /usr/bin/python3 "$VELMORA_ROOT/hosts/$host/tests/scenarios/run_scenarios.py" \
    --binary "$VELMORA_ROOT/build/native/hosts/$host/velmora-$host" --work "$VELMORA_SCENARIO_WORK"
}

stop_scenario_processes() {
  local pids="$VELMORA_SCENARIO_WORK/pids" pid
  [ -f "$pids" ] || return 0
  while read -r pid; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done <"$pids"
}
