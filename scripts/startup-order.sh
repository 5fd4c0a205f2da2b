#!/usr/bin/env bash
# Writes cmake/startup-order.txt: the functions of the application program
# that run while it starts on a seeded week and shows the strip, one linker
# symbol a line. The optimised build places them side by side, so that the
# few pages holding them are all a start pages in, instead of most of the
# program's code. Regenerate it after larger changes to what runs at start
# (a stale list only places less well; names that went are skipped).
# Usage: bash scripts/startup-order.sh (takes about thirteen minutes).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

if [ "${1:-}" != --inside-session ]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 --target pellmoor-calendar-app >/dev/null
  exec bash scripts/with-session.sh bash "$self" --inside-session
fi

program=build/release/bin/pellmoor-calendar-app
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$scratch XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/bin/python3 scripts/seed-calendar.py 500 >/dev/null
# Under the profiler the program runs some fifty times slower: six minutes
# cover its first work on the week (strip, welcome window, briefs), which
# goes on well after the strip first shows. Once the welcome has been seen a
# start runs more (the briefs of the coming meetings, their run ledger): a
# second profile covers such a start, its functions placed after the first's.
profile() {
  valgrind --tool=callgrind --callgrind-out-file="$1" --dump-line=no \
    --compress-strings=no --compress-pos=no "$program" >/dev/null 2>&1 &
  local pid=$!
  sleep "${SETTLE:-360}"
  # Written while the program still runs: its quit under the profiler may hang.
  callgrind_control --dump "$pid" >/dev/null
  for signal in TERM KILL; do
    kill -"$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$pid" 2>/dev/null || break
  done
  wait "$pid" 2>/dev/null || true
  local written=("$1"*)
  [ -s "${written[0]}" ] || { echo "the profiler wrote no profile" >&2; exit 1; }
}
profile "$scratch/first"
preferences=$XDG_CONFIG_HOME/local.tarnwick.unified.preview.json
/usr/bin/python3 - "$preferences" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    stored = json.load(f)
stored["settings"]["onboardingSeen"] = True
with open(sys.argv[1], "w") as f:
    json.dump(stored, f, indent=2)
PY
profile "$scratch/later"

# The profile names functions as the demangler writes them; the symbol
# table pairs each such name with the symbols the linker orders.
/usr/bin/python3 - "$program" "$scratch" >"$scratch/order" <<'PY'
import glob, subprocess, sys
program, scratch = sys.argv[1], sys.argv[2]
def table(*flags):
    out = subprocess.run(["nm", "--defined-only", *flags, program], check=True, capture_output=True, text=True).stdout
    return [line.split(" ", 2) for line in out.splitlines()]
symbols = {}
for mangled, shown in zip(table(), table("-C")):
    if mangled[1] in "tTwW":
        symbols.setdefault(shown[2], []).append(mangled[2])
def ran(profiles):
    names, obj = set(), None
    for profile in profiles:
        with open(profile, errors="replace") as f:
            for line in f:
                if line.startswith("ob="):
                    obj = line[3:].strip()
                elif line.startswith("fn=") and obj and obj.endswith("/pellmoor-calendar-app"):
                    names.add(line[3:].strip().split("'")[0])
    return names
listed = set()
for phase in ("first", "later"):
    for name in sorted(ran(glob.glob(f"{scratch}/{phase}*"))):
        for symbol in symbols.get(name, []):
            if symbol not in listed:
                listed.add(symbol)
                print(symbol)
PY
mv "$scratch/order" cmake/startup-order.txt
echo "$(wc -l <cmake/startup-order.txt) functions in cmake/startup-order.txt"
