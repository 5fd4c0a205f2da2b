"""Reads where the running program's windows stand on sway's XWayland (the
DISPLAY it is given) while a user hovers a meeting, clicks it, opens its
preparation and minimises it to the rail: real pointer moves and clicks
through xdotool, the windows read with xdotool and xwininfo. Prints one
"ok"/"FAIL" line per check; exits 0 only when every check holds.
Usage: sway-placement-driver.py PLAN_JSON (title, pid, usable: the output's
area less the bar, as sway's IPC gives it)"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

import pyatspi  # noqa: E402

from atspi_driving import (check, click, click_at, extents, failures, mapped_windows, name, named, role, showing,
                           walk, within, xdotool)

plan = json.loads(sys.argv[1])
title = plan["title"]
pid = plan["pid"]
usable = tuple(plan["usable"])
STRIP = "Pellmoor Calendar"
PANEL = "Pellmoor Calendar meeting prep"
# Started with the program: a failure says when it looked, against the program's marks.
started = time.time()


def own_application():
    """The program's own application on the accessibility bus; None when it is not there."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find(matches, seconds=20):
    """The first node of this program's own that matches: the programs of
    the tests beside this one share the accessibility bus."""
    deadline = time.time() + seconds
    while True:
        for node in walk(own_application()):
            if matches(node):
                return node
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def heard_from_program():
    """What a screen reader finds shown in this program alone, and which
    applications the bus lists (name and pid): the other tests' programs
    share the bus, and their nodes say nothing of this one."""
    app = own_application()
    shown = sorted({"%s:%s" % (role(n), name(n)[:120]) for n in walk(app) if name(n) and showing(n)}) if app else None
    listed = []
    for other in pyatspi.Registry.getDesktop(0):
        try:
            listed.append("%s (pid %d)" % (name(other), other.get_process_id()))
        except Exception:
            listed.append("%s (no pid)" % name(other))
    return {"program pid": pid, "seconds since its start": round(time.time() - started, 1), "its nodes": shown,
            "applications": listed}


def window(titled, accept=lambda box: True, seconds=20):
    """The box of the program's mapped window with this title, once it is
    mapped and holds still; None when it does not show."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        boxes = [box for t, box in mapped_windows(pid) if t == titled and accept(box)]
        if boxes and boxes[0] == last:
            return last
        last = boxes[0] if boxes else None
        time.sleep(0.4)
    return last


def apart(a, b):
    """Whether two boxes share no pixel."""
    return a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1]


def just_above(box, tile):
    """Whether a window opens just above the tile, over its columns: its
    middle above the tile's top, its bottom edge within its shadow margin
    of it."""
    x, y, width, height = box
    return (y + height / 2 < tile[1] and tile[1] - 40 <= y + height <= tile[1] + 40 and x < tile[0] + tile[2]
            and tile[0] < x + width)


# 1. The strip: at the bottom right of the output, 8 px above the bar, 16 px from the edge.
strip = window(STRIP, lambda box: box[3] < 200)
if not check("the strip is mapped", strip is not None, mapped_windows(pid)):
    sys.exit(1)
seen = {"strip": strip, "usable": usable}
check("the strip stands 8 px above the bar", strip[1] + strip[3] == usable[1] + usable[3] - 8, seen)
check("the strip keeps 16 px from the output's right edge", strip[0] + strip[2] == usable[0] + usable[2] - 16, seen)

# 2. The hover bubble over the meeting, beside the strip.
def tile(node):
    return title in name(node) and role(node) != "frame" and showing(node)


meeting = find(tile, 60)
if not check("the meeting is on the timeline", meeting is not None, heard_from_program()):
    sys.exit(1)
x, y, width, height = extents(meeting)
# Into the tile from below, as a pointer comes: the bubble opens on a rest.
xdotool("mousemove", "--sync", x + width // 2, y + height + 30)
time.sleep(0.3)
xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
bubble = window("Meeting preview", seconds=10)
if check("hovering the meeting opens its bubble", bubble is not None, mapped_windows(pid)):
    seen = {"strip": strip, "tile": (x, y, width, height), "bubble": bubble}
    check("the bubble opens just above the meeting, not on the strip", just_above(bubble, (x, y, width, height)), seen)
    check("the bubble lies on the output above the bar", within(bubble, usable), seen)

# 3. A click opens the details beside the strip, on the tile as it stands
# now: the timeline makes all its tiles anew whenever what one of them says
# changes, and the one found before can then no longer be read.
try:
    x, y, width, height = extents(find(tile, 10) or meeting)
except Exception:
    pass
click_at(x + width // 2, y + height // 2)
details = window("Meeting details", seconds=15)
if check("a click opens the meeting's details", details is not None, mapped_windows(pid)):
    seen = {"strip": strip, "details": details}
    check("the details open beside the strip, not on it", apart(details, strip), seen)
    check("the details lie on the output above the bar", within(details, usable), seen)

# 4. Its preparation, then the rail it minimises to.
prep = find(named("Meeting prep"), 15)
if check("the details offer Meeting prep", prep is not None, heard_from_program()):
    click(prep)
    panel = window(PANEL, lambda box: box[2] > 100, seconds=30)
    if check("Meeting prep opens the panel", panel is not None, mapped_windows(pid)):
        seen = {"strip": strip, "panel": panel}
        check("the panel opens beside the strip, not on it", apart(panel, strip), seen)
        check("the panel lies on the output above the bar", within(panel, usable), seen)
    minimise = find(named("Minimise meeting prep", "push button"), 15)
    if check("the panel offers Minimise meeting prep", minimise is not None, heard_from_program()):
        click(minimise)
        # Away from the rail, which widens to its bar under the pointer.
        xdotool("mousemove", "--sync", usable[0] + 20, usable[1] + 20)
        rail = window(PANEL, lambda box: box[2] <= 100, seconds=15)
        if check("the panel minimises to its rail", rail is not None, mapped_windows(pid)):
            seen = {"strip": strip, "rail": rail}
            check("the rail stands beside the strip, not on it", apart(rail, strip), seen)
            check("the rail lies on the output above the bar", within(rail, usable), seen)

sys.exit(1 if failures else 0)
