#!/usr/bin/env bash
# Measures the optimised program as its users run it: on a desktop calendar
# store holding a week of 500 meetings, in a private session with a display,
#   1. its resident memory after 30 s and the CPU time it uses over the
#      following 60 s with no interaction (scripts/measure-idle.sh);
#   2. the same with the screen-reader bridge on (an AT-SPI bus and
#      QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), after which the windows are found
#      through the bridge and opened once (scripts/drive-windows.py);
#   3. without the bridge, its resident memory after 30 s and again once
#      every window (bubble, details, prep panel, status and meeting menus,
#      settings) was opened and closed with the pointer and the program left
#      alone for AFTER_WINDOWS seconds (30);
#   4. the CPU time it uses over 60 s with the prep panel left open on a
#      meeting's preparation, then over 60 s more with the panel minimised
#      to its rail.
# Usage: bash scripts/measure-program.sh (PROGRAM names another build of the
# entry program to measure).
# Prints "rss_mib=<n> cpu_seconds_60s=<n>", then
# "bridge_rss_mib=<n> bridge_cpu_seconds_60s=<n>" and
# "windows_rss_before_mib=<n> windows_rss_mib=<n>", then
# "prep_open_cpu_seconds_60s=<n>" and "prep_docked_cpu_seconds_60s=<n>".
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

if [ "${1:-}" != --inside-session ]; then
  bash scripts/install-deps.sh
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/pellmoor-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" --target pellmoor-calendar pellmoor-calendar-app >/dev/null
  exec bash scripts/with-session.sh bash "$self" --inside-session
fi

program=${PROGRAM:-build/release/bin/pellmoor-calendar}
export QT_QPA_PLATFORM=xcb
/usr/bin/python3 scripts/seed-calendar.py 500 >/dev/null
scratch=$(mktemp -d)
bus=""
cleanup() {
  [ -n "$bus" ] && kill "$bus" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A home of its own for each run: nothing one run stores changes the next.
fresh_home() {
  local home
  home=$(mktemp -d -p "$scratch")
  mkdir -m 700 "$home/runtime"
  export XDG_CONFIG_HOME="$home" XDG_RUNTIME_DIR="$home/runtime"
}

rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true
}

# 1. Idle.
fresh_home
bash scripts/measure-idle.sh "$program"

# 2. Idle with the screen-reader bridge; then the windows' places.
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
for _ in $(seq 1 100); do a11y_bus_up && break; sleep 0.1; done
a11y_bus_up || { echo "no accessibility bus" >&2; exit 1; }
fresh_home
plan=$scratch/windows.json
located=0
figures=$(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 AFTER="/usr/bin/python3 scripts/drive-windows.py locate >'$plan'" \
  bash scripts/measure-idle.sh "$program") || located=$?
echo "$figures" | sed -E 's/(^| )/\1bridge_/g'
[ "$located" -eq 0 ] || { echo "the windows could not be found through the bridge" >&2; exit 1; }
kill "$bus" 2>/dev/null || true
wait "$bus" 2>/dev/null || true
bus=""

# 3. Every window opened and closed once, without the bridge.
fresh_home
"$program" >/dev/null 2>&1 &
pid=$!
sleep "${SETTLE:-30}"
kill -0 "$pid" 2>/dev/null || { echo "the program ended before the windows were opened" >&2; exit 1; }
before=$(rss_mib "$pid")
/usr/bin/python3 scripts/drive-windows.py replay "$plan" >&2
sleep "${AFTER_WINDOWS:-30}"
kill -0 "$pid" 2>/dev/null || { echo "the program ended after the windows were opened" >&2; exit 1; }
echo "windows_rss_before_mib=$before windows_rss_mib=$(rss_mib "$pid")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# 4. The prep panel left open on a preparation: with meeting briefs off,
#    "Meeting prep" prepares the meeting in the panel itself.
fresh_home
"$program" >/dev/null 2>&1 &
pid=$!
sleep 5
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
/usr/bin/python3 - <<'PY'
import glob, json, os
for path in glob.glob(os.environ["XDG_CONFIG_HOME"] + "/*.json"):
    with open(path) as f:
        stored = json.load(f)
    briefs = stored.get("pellmoor.meetingBrief.configuration", {})
    briefs["enabled"] = False
    stored["pellmoor.meetingBrief.configuration"] = briefs
    with open(path, "w") as f:
        json.dump(stored, f)
PY
"$program" >/dev/null 2>&1 &
pid=$!
sleep "${SETTLE:-30}"
kill -0 "$pid" 2>/dev/null || { echo "the program ended before the prep panel was opened" >&2; exit 1; }
/usr/bin/python3 scripts/drive-windows.py prep "$plan" >&2
sleep 5
ticks() { sed -E 's/^[0-9]+ \(.*\) //' "/proc/$pid/stat" | awk '{print $12 + $13}'; }
before=$(ticks)
sleep "${WINDOW:-60}"
kill -0 "$pid" 2>/dev/null || { echo "the program ended with the prep panel open" >&2; exit 1; }
after=$(ticks)
awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "prep_open_cpu_seconds_60s=%.2f\n", d / hz }'
# The same panel minimised to its rail by its toolbar's Minimise button,
# 58 points left of the panel's right edge and 22 below its top.
panel=$(xdotool search --onlyvisible --name '^Pellmoor Calendar meeting prep$' | tail -1)
frame() { xdotool getwindowgeometry --shell "$panel" | awk -F= '$1=="X"{x=$2} $1=="Y"{y=$2} $1=="WIDTH"{w=$2} END {print x, y, w}'; }
read -r panel_x panel_y panel_width < <(frame)
xdotool mousemove --sync $((panel_x + panel_width - 58)) $((panel_y + 22)) click 1
sleep 2
read -r panel_x panel_y panel_width < <(frame)
[ "$panel_width" = 8 ] || { echo "the prep panel did not minimise to its rail" >&2; exit 1; }
xdotool mousemove 0 0
sleep 5
before=$(ticks)
sleep "${WINDOW:-60}"
kill -0 "$pid" 2>/dev/null || { echo "the program ended with the prep panel docked" >&2; exit 1; }
after=$(ticks)
awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "prep_docked_cpu_seconds_60s=%.2f\n", d / hz }'
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
