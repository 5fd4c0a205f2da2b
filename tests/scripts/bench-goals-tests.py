#!/usr/bin/env python3
"""The benchmark table's judgement on small reports: each case states one goal
line and the medians of a run, and the verdict the table must give.

    python3 tests/scripts/bench-goals-tests.py [scripts/bench-goals.py]
"""
import json
import os
import subprocess
import sys
import tempfile

script = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "bench-goals.py"))


def median(name, real_time=1.0, time_unit="ns", **counters):
    return {"name": name + "_median", "run_name": name, "run_type": "aggregate", "aggregate_name": "median",
            "real_time": real_time, "time_unit": time_unit, **counters}


# goal line, median entries, verdict (the table's last column)
CASES = [
    # A margin is read in OURS's unit, not in nanoseconds.
    ("BM_A[after_ms] within 1 of BM_A[before_ms]", [median("BM_A", after_ms=10.5, before_ms=10.0)], "yes"),
    ("BM_A[after_ms] within 1 of BM_A[before_ms]", [median("BM_A", after_ms=11.5, before_ms=10.0)], "no"),
    ("BM_A[round10_anon_kib] within 256 of BM_A[round2_anon_kib]",
     [median("BM_A", round10_anon_kib=20000, round2_anon_kib=19800)], "yes"),
    ("BM_A[round10_anon_kib] within 256 of BM_A[round2_anon_kib]",
     [median("BM_A", round10_anon_kib=20300, round2_anon_kib=19800)], "no"),
    # Two units of one kind compare as one: 0.5 MiB is 512 KiB.
    ("BM_A[heap_kib] within 256 of BM_A[floor_mib]", [median("BM_A", heap_kib=600, floor_mib=0.5)], "yes"),
    ("BM_A[heap_kib] within 1.1x of BM_A[floor_mib]", [median("BM_A", heap_kib=600, floor_mib=0.5)], "no"),
    # A limit too is in OURS's unit.
    ("BM_A[wait_ms] under 5", [median("BM_A", wait_ms=4)], "yes"),
    ("BM_A[wait_ms] under 5", [median("BM_A", wait_ms=6)], "no"),
    # A run's own time against a counter of another time unit.
    ("BM_A within 1.5x of BM_A[plain_us]", [median("BM_A", real_time=1400, time_unit="ns", plain_us=1.0)], "yes"),
    ("BM_A within 1.5x of BM_A[plain_us]", [median("BM_A", real_time=1600, time_unit="ns", plain_us=1.0)], "no"),
    # Plain counters, and ratios across two runs.
    ("BM_A/5000[anon_30_mib] within 2x of BM_A/500[anon_30_mib]",
     [median("BM_A/5000", anon_30_mib=15.0), median("BM_A/500", anon_30_mib=8.0)], "yes"),
    ("BM_A[over] under 1.05", [median("BM_A", over=1.1)], "no"),
    # Time against memory is no figure.
    ("BM_A[heap_mib] within 2x of BM_A[plain_ms]", [median("BM_A", heap_mib=1, plain_ms=1)], "error: mib against ms"),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for number, (goal, entries, verdict) in enumerate(CASES, 1):
        source = os.path.join(work, f"Case{number}.cpp")
        report = os.path.join(work, f"case{number}.json")
        with open(source, "w") as file:
            file.write(f"// goal: {goal}\n")
        with open(report, "w") as file:
            json.dump({"benchmarks": entries}, file)
        table = subprocess.run([sys.executable, script, "table", source, report, report + ".log"],
                               capture_output=True, text=True)
        rows = table.stdout.splitlines()
        found = rows[1].split("  ")[-1].strip() if len(rows) == 2 else table.stdout + table.stderr
        expected_status = 0 if verdict == "yes" else 1
        if found != verdict or table.returncode != expected_status:
            failures += 1
            print(f"FAIL {goal}: wanted {verdict!r} (status {expected_status}), got {found!r} (status {table.returncode})")
print(f"{len(CASES) - failures} of {len(CASES)} cases pass")
sys.exit(1 if failures else 0)
