#!/usr/bin/env bash
# Checks the layering, installs what is missing, builds every test with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs them all in a private
# desktop session, then runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layering and the mechanical style rules first: a break is found in a
# second, before any build.
bash scripts/check-structure.sh
bash scripts/build.sh ci

# A sanitizer report fails the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
# Tests that move the display's one pointer run alone afterwards: two at once
# would click into each other's windows.
bash scripts/with-session.sh ctest --preset ci -j "$(nproc)" -E OnTheXServer "$@"
bash scripts/with-session.sh ctest --preset ci -j 1 -R OnTheXServer "$@"

# Then every fuzz target for a short fixed time (PELLMOOR_FUZZ_SECONDS, 0 skips).
if [ "${PELLMOOR_FUZZ_SECONDS:-30}" != 0 ]; then
  bash scripts/fuzz.sh
fi
