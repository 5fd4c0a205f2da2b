#!/usr/bin/env bash
# Measures the optimised program as its users run it: on a desktop calendar
# store holding a week of 500 meetings, in a private session with a display,
# its resident memory after 30 s and the CPU time it uses over the following
# 60 s with no interaction (scripts/measure-idle.sh does the measuring).
# Usage: bash scripts/measure-program.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/pellmoor-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target pellmoor-calendar pellmoor-calendar-app >/dev/null

exec bash scripts/with-session.sh bash -c '
  set -euo pipefail
  /usr/bin/python3 scripts/seed-calendar.py 500
  home=$(mktemp -d)
  mkdir -m 700 "$home/runtime"
  export XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb
  bash scripts/measure-idle.sh build/release/bin/pellmoor-calendar
'
