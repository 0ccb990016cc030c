# The portable core and the POSIX platform: build and run the test suite natively.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
native_build
ctest --test-dir "$VELMORA_ROOT/build/native" --output-on-failure -j "$VELMORA_JOBS"
