"""Closes the running program's morning panel as a user would, under a window
manager and compositor, while a meeting with a saved brief is on: "Morning
brief" from the strip's menu, then the panel's own close button. The panel's
window then shows the meeting's rail alone, and the X server must agree:
every window the program has mapped lies in the work area, the panel's at
the rail's size, and no other is mapped but the strip's. A panel window left
larger than its rail is invisible where it is transparent and still takes
the clicks there. Prints one line per check; exits non-zero when one failed.
Usage: morning-close-driver.py PLAN_JSON (title)"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (check, click, extents, failures, gone, heard, mapped_windows, name, role, settled, showing,
                           shown, within, work_area, xdotool)
from settings_driving import open_morning_panel

plan = json.loads(sys.argv[1])
title = plan["title"]
RAIL = "Open meeting preparation for " + title
PANEL = "Pellmoor Calendar meeting prep"  # the panel's window title

if not open_morning_panel(title):
    sys.exit(1)
check("the morning panel shows", shown(lambda n: name(n) == "Morning brief" and role(n) == "label", 30) is not None,
      heard())
close = shown(lambda n: name(n) == "Close morning brief" and role(n) == "push button", 20)
if not check("the panel offers \"Close morning brief\"", close is not None, heard()):
    sys.exit(1)
settled(close)
click(close)
check("the close button closes the panel", gone(lambda n: name(n) == "Close morning brief" and showing(n), 20), heard())
# The pointer away from the rail, which would widen under it.
xdotool("mousemove", "--sync", 0, 0)

rail = shown(lambda n: name(n) == RAIL and role(n) == "push button", 20)
if not check("the meeting's rail shows in the panel's place", rail is not None, heard()):
    sys.exit(1)
strip = shown(lambda n: name(n) == "Timeline", 10)
if not check("the strip shows", strip is not None, heard()):
    sys.exit(1)
pid = rail.get_application().get_process_id()


def rail_sized(box):
    """The rail, 8 x 32, or the slim bar it widens into under the pointer:
    52 high and at most 247 wide."""
    return box[2:] == (8, 32) or (box[3] == 52 and box[2] <= 247)


# The window manager sizes and places a window after the program asks: the
# windows are read again until they hold, for a few seconds.
deadline = time.time() + 6
while True:
    area = work_area()
    windows = mapped_windows(pid)
    outside = [w for w in windows if area is None or not within(w[1], area)]
    panels = [box for title, box in windows if title == PANEL]
    others = [w for w in windows if w[0] != PANEL and not within(extents(strip), w[1])]
    if (not outside and len(panels) == 1 and rail_sized(panels[0]) and not others) or time.time() > deadline:
        break
    time.sleep(0.3)

seen = {"windows": windows, "workArea": area, "strip": extents(strip)}
check("every window of the program lies in the work area", not outside, seen)
check("the panel's window is the rail's size, 8 x 32 (52 high under the pointer)",
      len(panels) == 1 and rail_sized(panels[0]), seen)
check("no window but the strip's and the panel's is mapped", not others, seen)
# What a screen reader finds is what shows: the rail, or the bar, fills the window.
shown_rail = shown(lambda n: name(n) == RAIL and role(n) == "push button", 5)
check("the rail a screen reader finds fills the panel's window",
      shown_rail is not None and len(panels) == 1 and extents(shown_rail) == panels[0],
      (extents(shown_rail) if shown_rail is not None else None, panels))


# A click on the rail opens the meeting's prep beside the strip, at the work
# area's right edge, where the rail is.
if shown_rail is not None:
    click(shown_rail)
    deadline = time.time() + 10
    while True:
        area = work_area()
        panels = [box for title, box in mapped_windows(pid) if title == PANEL]
        opened = [box for box in panels if not rail_sized(box)]
        if opened or time.time() > deadline:
            break
        time.sleep(0.3)
    time.sleep(1)  # the restore's motion ends
    panels = [box for title, box in mapped_windows(pid) if title == PANEL]
    opened = [box for box in panels if not rail_sized(box)]
    check("a click on the rail opens the panel at the work area's right edge",
          len(opened) == 1 and area is not None and abs(opened[0][0] + opened[0][2] - (area[0] + area[2])) <= 24,
          {"panels": panels, "workArea": area})
sys.exit(1 if failures else 0)
