#!/usr/bin/env bash
# Builds the benchmarks that state a goal (release preset), runs each pinned
# to two cores with 5 repetitions inside a private desktop session, and prints
# one table: benchmark, floor, ours, ratio, goal, within or not (exit status 1
# when any is not). Not part of CI: the figures are only worth reading on a
# quiet machine.
#
#   bash scripts/bench.sh [--cores 0,1] [BenchName...]
#
# A goal lives in its benchmark's own source, in lines of the form
#
#   // goal: OURS within 2x of FLOOR
#   // goal: OURS within 1 of FLOOR
#   // goal: OURS under 0.5
#
# where OURS and FLOOR are run names as the program reports them
# (BM_Read/singles700), each optionally with one of its counters in brackets
# (BM_Page[change_us]). A name alone is its median real time; a counter is its
# median value (a counter named for a unit is an amount in it: plain_us a
# time, heap_mib memory). "within 1 of" holds when OURS is at most 1 above
# FLOOR, and "under 0.5" when OURS is below 0.5, in OURS's own unit (two
# readings of memory in MiB, say).
# Without names, every bench/*.cpp that states a goal runs.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=0,1
names=()
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=${2:?--cores needs a list such as 0,1}; shift 2 ;;
    --cores=*) cores=${1#--cores=}; shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) names+=("${1%.cpp}"); shift ;;
  esac
done
if [ "$(tr ',' '\n' <<<"$cores" | grep -c .)" -ne 2 ]; then
  echo "bench.sh: --cores takes two cores, such as 0,1" >&2
  exit 2
fi

if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(grep -l '^// goal: ' bench/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | sort)
fi
for name in "${names[@]}"; do
  if ! grep -q '^// goal: ' "bench/$name.cpp" 2>/dev/null; then
    echo "bench.sh: bench/$name.cpp states no goal" >&2
    exit 2
  fi
done

targets=()
for name in "${names[@]}"; do targets+=("bench_$name"); done
results=$(mktemp -d -t pellmoor-bench.XXXXXX)
trap 'rm -rf "$results"' EXIT

echo "building ${#targets[@]} benchmarks (release)" >&2
if ! nice -n 5 bash scripts/build.sh release all "${targets[@]}" >"$results/build.log" 2>&1; then
  tail -40 "$results/build.log" >&2
  echo "bench.sh: the build failed" >&2
  exit 2
fi

# Runs one program on its own goals' benchmarks and keeps its JSON.
run_one() {
  local name=$1 filter
  filter=$(python3 scripts/bench-goals.py filter "bench/$name.cpp")
  echo "running $name on cores $cores" >&2
  taskset -c "$cores" "build/release/bin/bench_$name" \
    --benchmark_filter="$filter" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json >"$results/$name.log" 2>&1 \
    || echo "bench.sh: bench_$name failed; see its output below" >&2
}

# The store's and the keyring's benchmarks need the private session; one
# session serves every program.
if [ "${PELLMOOR_SESSION_INNER:-}" = 1 ]; then
  for name in "${names[@]}"; do run_one "$name"; done
else
  export -f run_one
  export cores results
  bash scripts/with-session.sh bash -c 'for name in "$@"; do run_one "$name"; done' bash "${names[@]}"
fi

args=()
for name in "${names[@]}"; do args+=("bench/$name.cpp" "$results/$name.json" "$results/$name.log"); done
python3 scripts/bench-goals.py table "${args[@]}"
