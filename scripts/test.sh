#!/usr/bin/env bash
# Checks the layering, installs what is missing, builds every test with
# AddressSanitizer (and the libraries with UndefinedBehaviorSanitizer too),
# runs them all in a private desktop session, then runs the fuzz targets
# briefly. Prints the time of each stage at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_lines=()
started=$SECONDS
stage() {
  local name=$1 t0=$SECONDS status=0
  shift
  "$@" || status=$?
  stage_lines+=("$(printf '%-22s %5d s%s' "$name" $((SECONDS - t0)) "$([ $status = 0 ] || echo ' (failed)')")")
  return $status
}
report_stages() {
  local status=$?
  printf '\nStage times:\n'
  printf '  %s\n' "${stage_lines[@]}"
  printf '  %-22s %5d s\n' "whole run" $((SECONDS - started))
  command -v ccache >/dev/null && CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/pellmoor-ccache} ccache --show-stats 2>/dev/null |
    grep -E '^ *(Hits|Misses):' | sed 's/^ */  ccache /' || true
  return $status
}
trap report_stages EXIT

# The layering and the mechanical style rules first: a break is found in a
# second, before any build.
stage "layering check" bash scripts/check-structure.sh
stage "install" bash scripts/install-deps.sh
export PELLMOOR_DEPS_READY=1
stage "configure" bash scripts/build.sh ci configure
stage "build" bash scripts/build.sh ci compile
# The dev preset compiles each source alone; the batches above would hide a
# recently changed test that compiles only beside its neighbours.
stage "test sources alone" bash scripts/check-test-sources.sh build/ci

# A sanitizer report fails the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
# Every core runs a suite at a time; the tests that move the pointer run
# beside them, each on a display of its own, since two on one display would
# click into each other's windows.
stage "tests" bash scripts/with-session.sh ctest --preset ci -j "$(($(nproc) + 3))" "$@"

# Then every fuzz target for a short fixed time (PELLMOOR_FUZZ_SECONDS, 0 skips).
if [ "${PELLMOOR_FUZZ_SECONDS:-30}" != 0 ]; then
  stage "fuzzing" bash scripts/fuzz.sh
fi
