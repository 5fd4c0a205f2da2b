#!/usr/bin/env bash
# Idle CPU as the number of meetings grows: for each count given (default
# 500 and 5000), a private session with that many meetings in the next ten
# hours, and the optimised program's figures from scripts/measure-idle.sh.
# Usage: bash scripts/measure-idle-load.sh [count...] (PROGRAM names another
# build of the entry program). Prints "meetings=<n> rss_mib=<n> cpu_seconds_60s=<n>"
# for each count.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

if [ "${1:-}" = --inside-session ]; then
  count=$2
  export QT_QPA_PLATFORM=xcb
  /usr/bin/python3 scripts/seed-calendar.py "$count" --hours 10 >/dev/null
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/runtime"
  export XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/runtime"
  echo "meetings=$count $(bash scripts/measure-idle.sh "${PROGRAM:-build/release/bin/pellmoor-calendar}")"
  exit 0
fi

[ $# -gt 0 ] || set -- 500 5000
for count in "$@"; do
  bash scripts/with-session.sh bash "$self" --inside-session "$count"
done
