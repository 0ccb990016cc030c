# The whole test suite and the soak, built by clang with AddressSanitizer (LeakSanitizer
# included) and UndefinedBehaviorSanitizer. Any report ends the test that made it, and so
# fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages cmake ninja-build clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
preset_build sanitize
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
preset_test sanitize -j "$VELMORA_JOBS"
