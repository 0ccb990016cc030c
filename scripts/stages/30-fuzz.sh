# Fuzzing with clang's libFuzzer, under AddressSanitizer and UndefinedBehaviorSanitizer. Each
# target first runs its committed corpus once (the seeds and every input kept as a regression
# case), then fuzzes for a bounded time (VELMORA_FUZZ_SECONDS, 45 by default; the targets side
# by side) into a scratch folder, reading the committed corpus but never adding to it. A crash,
# a leak or a failed check fails the stage; the input that did it is left in
# build/fuzz-artifacts/, to be fixed and kept in fuzz/corpus/<target>/ as regression-<what>.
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
targets=(NotifySequence ParseCommand SettingsFile)

# fuzz_one TARGET: the corpus once, then fuzzing for the time allowed; its status is the run's.
fuzz_one() {
  local target=$1
  local binary="$build/fuzz/velmora_fuzz_$target"
  local corpus="$VELMORA_ROOT/fuzz/corpus/$target"
  local log="$artifacts/$target.log"
  local options=(-max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-")
  mkdir -p "$scratch/$target"
  "$binary" "${options[@]}" -runs=0 "$corpus" >"$log" 2>&1 &&
    "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$scratch/$target" "$corpus" >>"$log" 2>&1
}

# The targets fuzz side by side: each is bounded by time, so together they take one target's
# time rather than three.
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
passed=0
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$artifacts/$target.log"
  if wait "${pids[$i]}"; then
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
