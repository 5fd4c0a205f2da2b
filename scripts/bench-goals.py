#!/usr/bin/env python3
"""Reads the goals a benchmark source states and judges a run against them.

    bench-goals.py filter SOURCE
        prints the --benchmark_filter that runs the benchmarks SOURCE's goals name
    bench-goals.py table SOURCE JSON LOG [SOURCE JSON LOG...]
        prints one row per goal: benchmark, floor, ours, ratio, goal, within;
        exits 1 when any is not within

A goal line is "// goal: OURS within Nx of FLOOR", "// goal: OURS within N
of FLOOR" (OURS at most N above FLOOR, in OURS's own unit, as for two
readings of memory in MiB) or "// goal: OURS under N" (in OURS's own unit);
a side is a run name, optionally with one of its counters in brackets. A
counter whose name ends in _ns, _us, _ms or _s is a time in that unit, one
ending in _b, _kib, _mib or _gib an amount of memory; two sides of one goal
in different units of one kind are compared in the same one, and sides of
different kinds not at all.
"""
import json
import os
import re
import sys

GOAL = re.compile(
    r"^// goal: (?P<ours>\S+) (?:within (?P<bound>[0-9.]+)(?P<times>x?) of (?P<floor>\S+)|under (?P<limit>[0-9.]+))\s*$")
SIDE = re.compile(r"^(?P<run>[^\[\]]+)(?:\[(?P<counter>[A-Za-z0-9_]+)\])?$")
# What the library appends to a run's name for its settings, which the goals
# leave out: BM_Run/iterations:20/repeats:5/real_time is BM_Run.
SETTINGS = r"(?:/(?:iterations|repeats|min_time|min_warmup_time|threads):[^/]+|/real_time|/manual_time|/process_time)"
NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# A counter's unit, by the end of its name: its kind, and its size in the
# kind's smallest unit.
UNITS = {**{name: ("time", size) for name, size in NANOSECONDS.items()},
         "b": ("memory", 1.0), "kib": ("memory", 1024.0), "mib": ("memory", 1024.0**2), "gib": ("memory", 1024.0**3)}


class GoalError(Exception):
    pass


def side(text, source):
    match = SIDE.match(text)
    if not match:
        raise GoalError(f"{source}: cannot read the side {text!r}")
    return match["run"], match["counter"]


def goals(source):
    found = []
    with open(source, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if not line.startswith("// goal: "):
                continue
            match = GOAL.match(line.rstrip("\n"))
            if not match:
                raise GoalError(f"{source}:{number}: cannot read the goal line {line.strip()!r}")
            ours = side(match["ours"], source)
            if match["floor"] and match["times"]:
                found.append({"ours": ours, "floor": side(match["floor"], source), "ratio": float(match["bound"])})
            elif match["floor"]:
                found.append({"ours": ours, "floor": side(match["floor"], source), "margin": float(match["bound"])})
            else:
                found.append({"ours": ours, "floor": None, "limit": float(match["limit"])})
    if not found:
        raise GoalError(f"{source} states no goal")
    return found


def run_filter(source):
    runs = set()
    for goal in goals(source):
        runs.add(goal["ours"][0])
        if goal["floor"]:
            runs.add(goal["floor"][0])
    # Plain groups: the library's regular expressions may be POSIX ones.
    return "^(" + "|".join(re.escape(run) for run in sorted(runs)) + ")" + SETTINGS.replace("(?:", "(") + "*$"


def medians(path):
    """Run name -> its median entry (or its only entry, for a single run)."""
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return {}
    with open(path, encoding="utf-8") as file:
        report = json.load(file)
    found = {}
    for entry in report.get("benchmarks", []):
        run = re.sub(SETTINGS + "+$", "", entry.get("run_name", entry.get("name")))
        if failure(entry):
            # A repetition that failed fails the figure, whatever the others gave.
            found[run] = entry
        elif failure(found.get(run, {})):
            continue
        elif entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                found[run] = entry
        else:
            found.setdefault(run, entry)
    return found


def failure(entry):
    """Why a run gave no figure (an error, or a skip in newer libraries), or None."""
    if entry.get("error_occurred"):
        return entry.get("error_message") or "error"
    if entry.get("skipped"):
        return entry.get("skip_message") or "skipped"
    return None


def value(entries, which):
    """The side's value in its own unit, that unit (a key of UNITS, or None
    for a plain number), its shown text, and why it has none."""
    run, counter = which
    entry = entries.get(run)
    if entry is None:
        return None, None, "-", "not run"
    if failure(entry):
        return None, None, "-", failure(entry)
    if counter:
        if counter not in entry:
            return None, None, "-", f"no counter {counter}"
        number = float(entry[counter])
        # A counter named for a unit (lookup_ns, plain_us, heap_mib) is an
        # amount in it.
        unit = counter.rsplit("_", 1)[-1].lower() if "_" in counter else None
        if unit in UNITS:
            return number, unit, f"{number:.4g} {unit}", None
        return number, None, f"{number:.4g}", None
    unit = entry.get("time_unit", "ns")
    number = float(entry["real_time"])
    return number, unit, f"{number:.4g} {unit}", None


def in_unit(number, unit, wanted):
    """`number` in `unit` expressed in `wanted`; None when the two are not of one kind."""
    if unit == wanted:
        return number
    if unit is None or wanted is None or UNITS[unit][0] != UNITS[wanted][0]:
        return None
    return number * UNITS[unit][1] / UNITS[wanted][1]


def name(which):
    run, counter = which
    return f"{run}[{counter}]" if counter else run


def table(arguments):
    if len(arguments) % 3:
        raise GoalError("table takes SOURCE JSON LOG triples")
    rows = [("benchmark", "floor", "ours", "ratio", "goal", "within")]
    failed_logs = []
    missed = 0
    for index in range(0, len(arguments), 3):
        source, report, log = arguments[index : index + 3]
        entries = medians(report)
        if not entries:
            failed_logs.append(log)
        for goal in goals(source):
            ours, ours_unit, ours_text, ours_error = value(entries, goal["ours"])
            floor = floor_error = None
            if goal["floor"]:
                floor, floor_unit, floor_text, floor_error = value(entries, goal["floor"])
                if not (ours_error or floor_error):
                    # Both in OURS's unit: the margin is stated in it.
                    floor = in_unit(floor, floor_unit, ours_unit)
                    if floor is None:
                        floor_error = f"{ours_unit or 'no unit'} against {floor_unit or 'no unit'}"
            if goal["floor"] and "margin" in goal:
                goal_text = f"+{goal['margin']:g}" + (f" {ours_unit}" if ours_unit else "")
                error = ours_error or floor_error
                difference = None if error else ours - floor
                ratio_text = f"{difference:+.3g}" if difference is not None else "-"
                within = "error: " + error if error else ("yes" if difference <= goal["margin"] else "no")
                label = f"{name(goal['ours'])} / {name(goal['floor'])}"
            elif goal["floor"]:
                goal_text = f"{goal['ratio']:g}x"
                error = ours_error or floor_error
                ratio = None if error or not floor else ours / floor
                ratio_text = f"{ratio:.2f}x" if ratio is not None else "-"
                within = "error: " + error if error else ("yes" if ratio is not None and ratio <= goal["ratio"] else "no")
                label = f"{name(goal['ours'])} / {name(goal['floor'])}"
            else:
                floor_text, goal_text = "-", f"< {goal['limit']:g}" + (f" {ours_unit}" if ours_unit else "")
                ratio_text = "-"
                within = "error: " + ours_error if ours_error else ("yes" if ours < goal["limit"] else "no")
                label = name(goal["ours"])
            rows.append((f"{os.path.basename(source)[:-4]}: {label}", floor_text, ours_text, ratio_text, goal_text, within))
            missed += within != "yes"
    widths = [max(len(row[column]) for row in rows) for column in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    for log in failed_logs:
        if os.path.exists(log):
            print(f"\n{log} (no results), its end:", file=sys.stderr)
            with open(log, encoding="utf-8", errors="replace") as file:
                sys.stderr.write("".join(file.readlines()[-20:]))
    return missed


def main():
    try:
        if len(sys.argv) == 3 and sys.argv[1] == "filter":
            print(run_filter(sys.argv[2]))
        elif len(sys.argv) >= 5 and sys.argv[1] == "table":
            # 1 when a figure is over its goal or missing, as a check would.
            return 1 if table(sys.argv[2:]) else 0
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except GoalError as error:
        print(f"bench-goals.py: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
