# Fuzzing with clang's libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer. Each
# target first runs its committed corpus once (the seeds and every input kept as a regression
# case), then fuzzes for a bounded time (VELMORA_FUZZ_SECONDS, 45 by default) into a scratch
# folder, reading the committed corpus but never adding to it. A crash, a leak or a failed
# check fails the stage; the input that did it is left in build/fuzz-artifacts/, to be fixed
# and kept in fuzz/corpus/<target>/ as regression-<what>.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
need_packages cmake ninja-build clang libclang-rt-14-dev
seconds=${VELMORA_FUZZ_SECONDS:-45}
build="$VELMORA_ROOT/build/fuzz"
artifacts="$VELMORA_ROOT/build/fuzz-artifacts"
scratch="$VELMORA_ROOT/build/fuzz-scratch"

preset_build fuzz

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rm -rf "$artifacts" "$scratch"
mkdir -p "$artifacts"
passed=0
failed=0
for target in NotifySequence ParseCommand SettingsFile; do
  binary="$build/fuzz/velmora_fuzz_$target"
  corpus="$VELMORA_ROOT/fuzz/corpus/$target"
  log="$artifacts/$target.log"
  mkdir -p "$scratch/$target"
  options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-")
  if "$binary" "${options[@]}" -runs=0 "$corpus" >"$log" 2>&1 &&
     "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       "$scratch/$target" "$corpus" >>"$log" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in ${seconds} s, no failure"
  else
    failed=$((failed + 1))
    echo "fuzz $target FAILED; the last of its log ($log):"
    tail -n 40 "$log"
  fi
done
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
