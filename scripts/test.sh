#!/usr/bin/env bash
# Checks the layering, installs what is missing, builds every test with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs them all in a
# private desktop session.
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
exec bash scripts/with-session.sh ctest --preset ci -j "$(nproc)" "$@"
