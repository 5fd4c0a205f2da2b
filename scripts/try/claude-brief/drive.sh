#!/bin/bash
# The success half of the end-to-end brief check, run inside the private
# session: bash scripts/with-session.sh scripts/try/claude-brief/drive.sh BUILD_DIR
# BUILD_DIR holds bin/pellmoor-calendar and bin/pellmoor-fake-agent; the repo
# is two levels above it. Outputs go to $OUT (default /tmp/e2e43c). With
# GUI_LATE=1 the GUI starts after the first write instead of before it.
set -u
B=$(readlink -f "${1:?build dir}")
R=$(readlink -f "$B/../..")
HERE=$(dirname "$(readlink -f "$0")")
OUT=${OUT:-/tmp/e2e43c}
rm -rf "$OUT"; mkdir -p "$OUT"
P=$B/bin/pellmoor-calendar
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
export PATH=/usr/bin:/bin

# 1. The stand-in where a user's install puts it, found through the login shell.
mkdir -p "$HOME/.local/bin"
sed -e "s|@SCRIPTS@|$HERE/scripts|" -e "s|@FAKE@|$B/bin/pellmoor-fake-agent|" -e "s|@LOG@|$OUT/claude|" \
  "$HERE/claude" >"$HOME/.local/bin/claude"
chmod 755 "$HOME/.local/bin/claude"
echo 'PATH="$HOME/.local/bin:$PATH"' >>"$HOME/.profile"
echo "login shell finds: $(env -i HOME="$HOME" PATH=/usr/bin:/bin bash -lc 'command -v claude')"

# 2. One meeting, the calendar roles from a first GUI run, preparation on.
/usr/bin/python3 "$R/scripts/seed-calendar.py" --meeting "Design review" --start 30 >/dev/null
unset QT_QPA_PLATFORM
$P >"$OUT/gui0.log" 2>&1 &
GUI=$!; sleep 10; kill -TERM $GUI; wait $GUI; echo "gui0 rc=$?"
CFG=$XDG_CONFIG_HOME/local.tarnwick.unified.preview.json
python3 - "$CFG" <<'PY'
import json,sys
p=sys.argv[1]
try: d=json.load(open(p))
except Exception as e: print("no cfg",e); d={}
s=d.setdefault("settings",{})
s["assistantEnabled"]=True; s["meetingPrepEnabled"]=True
json.dump(d,open(p,"w"))
PY
export QT_QPA_PLATFORM=offscreen
timeout 30 $P --brief-next >"$OUT/next.txt" 2>"$OUT/next.err"; echo "next rc=$?"
ID=$(python3 -c 'import json,sys;print(json.load(open(sys.argv[1]))[0]["id"])' "$OUT/next.txt")
echo "ID=$ID"

# 3. The GUI, with the screen-reader bridge so its prep panel can be read,
#    and traced: whether it reads the new briefs.
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
BUS=$!
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.1
done
GUI=""
start_gui() {
  QT_QPA_PLATFORM= QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 $P >"$OUT/gui.log" 2>&1 &
  GUI=$!; sleep 15
  strace -f -tt -e trace=openat,inotify_add_watch -o "$OUT/gui-strace.txt" -p $GUI 2>/dev/null &
  TRACE=$!; sleep 1
}
prep() {
  echo "GUI prep panel ($1):"
  QT_QPA_PLATFORM= /usr/bin/python3 "$HERE/gui-prep.py" "$OUT/prep-$1.png" >"$OUT/prep-$1.txt" 2>&1
  echo "  gui-prep rc=$?"; cut -c1-200 "$OUT/prep-$1.txt" | sed 's/^/  /' | tail -3
}
ledger() {
  DB=$(find "$HOME" -name runs.sqlite | head -1)
  sqlite3 "$DB" "select payload from runs" 2>&1 | python3 -c '
import json,sys
for line in sys.stdin:
    r=json.loads(line); print(" ", r["provider"], r["status"], r["reason"], "|", r.get("message",""))'
}
[ -z "${GUI_LATE:-}" ] && start_gui

# 4. Two manual writes of the meeting.
for n in 1 2; do
  timeout 180 $P --brief-write "$ID" >"$OUT/w$n.txt" 2>"$OUT/w$n.err"; echo "write$n rc=$?"
  cat "$OUT/w$n.txt"; echo
  tail -3 "$OUT/w$n.err"
  echo "ledger:"; ledger
  ROOT=$(dirname "$(dirname "$DB")")
  echo "briefs under $ROOT:"; find "$ROOT" -name '*.md' -newer "$OUT/next.txt" | sed "s|$ROOT/||"
  echo "providers.json:"; python3 -m json.tool "$ROOT/state/providers.json" | grep -i -A3 '"claude"' | head -12
  if [ -z "$GUI" ]; then start_gui; continue; fi
  sleep 3
  echo "GUI after write$n: reads of the brief and watches of its folder so far"
  grep -E 'briefs/[0-9-]+' "$OUT/gui-strace.txt" | grep -v ENOENT \
    | sed -E 's/^[0-9]+ +//; s|/tmp/pellmoor-session[^"]*/briefs/|…/briefs/|' | cut -c1-150 | sed 's/^/  /' | tail -6
done
prep after-writes
timeout 90 $P --brief-probe >"$OUT/probe.txt" 2>"$OUT/probe.err"; echo "probe rc=$?"
cat "$OUT/probe.txt"

# 5. The GUI's log.
sleep 5; kill $TRACE 2>/dev/null; wait $TRACE 2>/dev/null
kill -TERM $GUI; wait $GUI; echo "gui rc=$?"
kill $BUS 2>/dev/null; wait $BUS 2>/dev/null
echo "gui log ($(wc -l <"$OUT/gui.log") lines):"; cut -c1-300 "$OUT/gui.log" | tail -40
echo "stand-in calls:"; grep -E '^[0-9:.]+ ' "$OUT/claude/calls.log" | cut -c1-60
# Kept for reading after the session's folders are gone.
cp -r "$ROOT" "$OUT/briefs-root"
