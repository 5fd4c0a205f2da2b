#!/bin/bash
# Run as: bash scripts/with-session.sh scripts/try/terminal-write.sh [build/ci]. A brief written
# from a terminal while the program runs, and the program reading it back.
set -u
B=${1:-build/ci}
P=$B/bin/pellmoor-calendar
export ASAN_OPTIONS=detect_leaks=0 PATH=/usr/bin:/bin
/usr/bin/python3 "$(dirname "$(readlink -f "$0")")"/../seed-calendar.py --meeting "Design review" --start 30 >/dev/null
. "$(dirname "$(readlink -f "$0")")"/first-start.sh
export QT_QPA_PLATFORM=offscreen
$P --brief-next > $HOME/try-next.txt
ID=$(python3 -c "import json;print(json.load(open('$HOME/try-next.txt'))[0]['id'])")
SHA=$(printf %s "$ID" | sha256sum | cut -d' ' -f1)
$P --brief-write "$ID" --writer none > /dev/null; echo "write1 rc=$?"
unset QT_QPA_PLATFORM
$P >$HOME/try-gui.log 2>&1 & GUI=$!; sleep 12
strace -f -p $GUI -e trace=openat,inotify_add_watch -o $HOME/try-strace.txt & ST=$!; sleep 2
export QT_QPA_PLATFORM=offscreen
$P --brief-write "$ID" --writer none > /dev/null; echo "write2 rc=$?"
sleep 4
kill $ST; wait $ST 2>/dev/null
echo "program opened the brief after the terminal's write: $(grep "$SHA.md" $HOME/try-strace.txt | grep -vc ENOENT) times"
grep "$SHA.md" $HOME/try-strace.txt | grep -v ENOENT | head -3 | cut -c1-200
ROOT=$(find $XDG_DATA_HOME -type d -name MeetingBriefs | head -1)
sqlite3 $ROOT/state/runs.sqlite "select json_extract(payload,'$.status'),json_extract(payload,'$.reason'),json_extract(payload,'$.provider') from runs"
kill -TERM $GUI; wait $GUI; echo "gui2 rc=$?"
cat $HOME/try-gui.log | grep -iv "^$" | head -5
