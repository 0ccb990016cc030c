# The portable core and the POSIX platform: check that every include keeps to its floor, then
# build and run the test suite natively.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
"$VELMORA_ROOT/scripts/check-floors"
native_build
preset_test native -j "$VELMORA_JOBS"
