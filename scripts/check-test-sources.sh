#!/usr/bin/env bash
# Compiles test sources one at a time, syntax only, with the flags of a built
# tree: a test that compiles only beside the neighbours of its batch (a
# header they include, a name their "using" brings in) fails here as it would
# in the dev preset, which compiles every source alone.
#
#   bash scripts/check-test-sources.sh BUILD_DIR [--all]
#
# By default it checks the test sources the last 20 commits touched, which is
# where such faults come from and what CI has time for; --all checks every
# one (about 2,000 CPU seconds).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: scripts/check-test-sources.sh BUILD_DIR [--all]}
scope=${2:-recent}

if [ "$scope" = --all ]; then
  mapfile -t sources < <(find tests -name '*.cpp' -path 'tests/Tarnwick*' | sort)
else
  mapfile -t sources < <(git log -20 --name-only --diff-filter=AMR --format= -- 'tests/Tarnwick*/*.cpp' 2>/dev/null |
    sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "check-test-sources: no test source to check"
  exit 0
fi

python3 - "$build" "$(nproc)" "${sources[@]}" <<'EOF'
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

build, jobs, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
root = os.getcwd()
commands = json.load(open(os.path.join(build, "compile_commands.json")))

# One compile command per test program: any of its own sources (a batch or
# a file compiled alone) gives the program's flags and precompiled header.
flags = {}
for entry in commands:
    match = re.search(r"CMakeFiles/(test_[A-Za-z]+_[A-Za-z0-9]+)\.dir/", entry["command"])
    if not match or "_autogen" in entry["file"] or match.group(1) in flags:
        continue
    words = shlex.split(entry["command"])
    start = next(i for i, w in enumerate(words) if not w.endswith("ccache") and "=" not in w and not w.endswith("/env"))
    words = words[start:]
    out = words.index("-o")
    del words[out:out + 2]
    words = [w for w in words if w not in ("-c", entry["file"])]
    flags[match.group(1)] = (entry["directory"], words)

# A source the build compiled alone, outside any batch, has been checked already.
alone = {os.path.realpath(entry["file"]) for entry in commands}
built = [source for source in sources if os.path.realpath(os.path.join(root, source)) in alone]
sources = [source for source in sources if source not in built]

def program(source):
    parts = source.split("/")
    return "test_%s_%s" % (parts[1], parts[2])

def check(source):
    name = program(source)
    if name not in flags:
        return source, 0, "no compile command for %s in %s" % (name, build)
    directory, words = flags[name]
    run = subprocess.run(words + ["-fsyntax-only", os.path.join(root, source)], cwd=directory,
                         capture_output=True, text=True)
    return source, run.returncode, run.stderr

failed = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for source, status, errors in pool.map(check, sources):
        if status != 0 or "no compile command" in errors:
            failed += 1
            print("FAIL %s\n%s" % (source, errors), file=sys.stderr)
print("check-test-sources: %d of %d test sources compile alone (and %d the build compiled alone)"
      % (len(sources) - failed, len(sources), len(built)))
sys.exit(1 if failed else 0)
EOF
