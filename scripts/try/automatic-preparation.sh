#!/bin/bash
# Run as: bash scripts/with-session.sh scripts/try/automatic-preparation.sh [build/ci]. Three
# meetings seeded; the program prepares the due ones on its own and keeps running.
set -u
B=${1:-build/ci}
P=$B/bin/pellmoor-calendar
export ASAN_OPTIONS=detect_leaks=0 PATH=/usr/bin:/bin
for s in 10 40 70; do /usr/bin/python3 "$(dirname "$(readlink -f "$0")")"/../seed-calendar.py --meeting "Sync $s" --start $s >/dev/null; done
. "$(dirname "$(readlink -f "$0")")"/first-start.sh
date +%T
$P >$HOME/try-gui.log 2>&1 & GUI=$!
ROOT=$XDG_DATA_HOME/local.tarnwick.unified.preview/MeetingBriefs
for t in $(seq 1 30); do
  sleep 5
  n=$(sqlite3 $ROOT/state/runs.sqlite "select count(*) from runs" 2>/dev/null || echo 0)
  if [ "${n:-0}" -gt 0 ]; then echo "after ~$((t*5)) s: $n ledger rows"; break; fi
done
sleep 10
date +%T
sqlite3 $ROOT/state/runs.sqlite "select finished, substr(json_extract(payload,'$.eventID'),-12),json_extract(payload,'$.status'),json_extract(payload,'$.reason'),json_extract(payload,'$.provider'),substr(json_extract(payload,'$.message'),1,90) from runs order by finished" 2>&1
find $ROOT -name "*.md" -path "*briefs*" | sed "s|$ROOT/||"
kill -0 $GUI && echo "program still running"
kill -TERM $GUI; wait $GUI; echo "quit rc=$?"
grep -v "^$" $HOME/try-gui.log | head -8
