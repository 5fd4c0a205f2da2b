#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time on a copy of its
# seed corpus, all at once. A crash, a sanitizer report, a broken invariant or
# an input slower than the time limit fails the run; the input that did it is
# kept under build/fuzz/findings. Each target runs under a resident-memory
# limit, so that a leak (which the sanitizer's suppressions of GLib's own
# allocations would hide) fails even a short run: ten-minute runs of each
# target stay under two thirds of its limit, and the store messages' harness,
# when it kept a reference of every parsed value, passed its limit within 30 s.
# A smaller quarantine of freed memory keeps the figures close to what the
# target itself holds; it is added to whatever options the caller exports
# (the test command's own lack it, and the default quarantine of 256 MB alone
# passed the limit within 30 s).
#   PELLMOOR_FUZZ_SECONDS  how long each target runs (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${PELLMOOR_FUZZ_SECONDS:-30}
targets=(tool_hook settings_event agent_stream brief_file meeting_context brief_validator morning_reply store_messages)

bash scripts/build.sh fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}:quarantine_size_mb=16
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
mkdir -p "$findings"

# Resident memory allowed, in MB: the brief validator's inputs are the largest.
rssLimit() {
  case $1 in
    brief_validator) echo 640 ;;
    *) echo 320 ;;
  esac
}

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target"/
  limit=$(rssLimit "$target")
  build/fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$limit" -malloc_limit_mb="$limit" \
    -dict=fuzz/json.dict \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') inputs in ${seconds}s, nothing found"
  else
    status=1
    echo "fuzz_$target FAILED; the end of its log:" >&2
    tail -n 60 "$work/$target.log" >&2
    echo "Reproduce with: build/fuzz/bin/fuzz_$target <the input under $findings>" >&2
  fi
done
exit $status
