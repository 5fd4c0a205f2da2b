#!/bin/bash
# Run as: bash scripts/with-session.sh scripts/try/brief-reminder.sh [build/ci]. A meeting three
# minutes ahead, reminders on with a lead of two minutes and dunst as the notification server:
# the program prepares the meeting on its own and the reminder appears on time.
set -u
B=${1:-build/ci}
P=$B/bin/pellmoor-calendar
export ASAN_OPTIONS=detect_leaks=0 PATH=/usr/bin:/bin
dunst >$HOME/dunst.log 2>&1 & DUNST=$!
/usr/bin/python3 "$(dirname "$(readlink -f "$0")")"/../seed-calendar.py --meeting "Budget review" --start 3 >/dev/null
. "$(dirname "$(readlink -f "$0")")"/first-start.sh
ROOT=$XDG_DATA_HOME/local.tarnwick.unified.preview/MeetingBriefs
mkdir -p "$ROOT" && chmod 700 "$ROOT"
echo '{"notifications": true, "notificationLeadMinutes": 2}' >"$ROOT/config.json"
echo "started $(date +%T)"
$P >$HOME/try-gui.log 2>&1 & GUI=$!
for t in $(seq 1 40); do
  sleep 5
  if dunstctl history 2>/dev/null | grep -q "Budget review"; then echo "reminder shown at $(date +%T) (after ~$((t*5)) s)"; break; fi
  n=$(dunstctl count displayed 2>/dev/null || echo 0)
  [ "${n:-0}" -gt 0 ] && { echo "reminder displayed at $(date +%T) (after ~$((t*5)) s)"; break; }
done
echo "pages:"; find $XDG_RUNTIME_DIR $XDG_CACHE_HOME -name "*.pdf" -exec ls -l {} \; 2>/dev/null
echo "shared temporary directory:"; find /tmp -maxdepth 2 -name "*brief-notifications*" -not -path "$HOME/*" 2>/dev/null
dunstctl close-all; sleep 1
dunstctl history 2>/dev/null | python3 -c '
import json,sys
try: d=json.load(sys.stdin)
except Exception: sys.exit(0)
for n in d.get("data",[[]])[0]: print({k: n[k]["data"] for k in ("appname","summary","body","urgency","urls") if k in n})'
echo "pages after the notification closed:"; find $XDG_RUNTIME_DIR $XDG_CACHE_HOME -name "*.pdf" 2>/dev/null
kill -0 $GUI && echo "program still running"
kill -TERM $GUI; wait $GUI; echo "quit rc=$?"
kill $DUNST 2>/dev/null
grep -v "^$" $HOME/try-gui.log | head -8
