#!/usr/bin/env bash
# Measures a running program the way the widget's idle goals are stated:
# resident memory 30 s after start, then the CPU time it uses over the next
# 60 s without interaction. Run it inside a session, e.g.
#   bash scripts/with-session.sh bash scripts/measure-idle.sh build/release/bin/pellmoor-calendar-app
# Prints "rss_mib=<n> cpu_seconds_60s=<n>"; the program is ended afterwards.
# SETTLE and WINDOW (seconds) shorten the two waits for a quick check; AFTER,
# a shell command, runs once the figures are taken while the program still
# runs (its process id in PROGRAM_PID), its output going to standard error.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 program [arguments...]" >&2; exit 2; }
settle=${SETTLE:-30}
window=${WINDOW:-60}

"$@" >/dev/null 2>&1 &
pid=$!
# Waited for, so that the caller may remove the folders it writes to.
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

# utime + stime of the process, in clock ticks (fields 14 and 15 of stat,
# counted after the command name, which may hold spaces).
cpu_ticks() { sed -E 's/^[0-9]+ \(.*\) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }

sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the program ended before $settle s" >&2; exit 1; }
rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
before=$(cpu_ticks)
sleep "$window"
kill -0 "$pid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
after=$(cpu_ticks)
hz=$(getconf CLK_TCK)
awk -v rss="$rss_kib" -v d=$((after - before)) -v hz="$hz" -v w="$window" \
    'BEGIN { printf "rss_mib=%.1f cpu_seconds_%ds=%.2f\n", rss / 1024, w, d / hz }'
if [ -n "${AFTER:-}" ]; then
  PROGRAM_PID=$pid bash -c "$AFTER" >&2
fi
