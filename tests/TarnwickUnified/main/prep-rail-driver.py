"""Drives the running program's prep panel into its rail and back as a user
would: "Meeting prep" from a meeting's details, "Minimise meeting prep", the
pointer resting on the rail, a click on the slim bar. Real pointer moves and
clicks through xdotool, everything read over AT-SPI. Prints one "ok"/"FAIL"
line per check; exits 0 only when every check holds.
Usage: prep-rail-driver.py PLAN_JSON (title, timeLabel)"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (check, click, extents, failures, find, gone, heard, name, named, open_meeting_prep, role,
                           showing, text_of, work_area, xdotool)

plan = json.loads(sys.argv[1])
title = plan["title"]
RAIL = "Open meeting preparation for " + title


def description(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def rail_node(seconds=20):
    return find(lambda n: name(n) == RAIL and showing(n) and role(n) == "push button", seconds)


# 1. "Meeting prep" from the meeting's details opens the prepared panel.
document = open_meeting_prep(title)[1]
if document is None:
    sys.exit(1)
# The prepared checklist, once it is there.
deadline = time.time() + 20
while len(text_of(document)) < 40 and time.time() < deadline:
    time.sleep(0.2)

# A passage of the document selected: the reading position to come back to.
text = document.queryText()
start = 20
selected = (start, start + 9)
text.setSelection(0, *selected) if text.getNSelections() else text.addSelection(*selected)
time.sleep(0.3)
check("a passage of the document is selected", text.getSelection(0)[:2] == selected, text.getSelection(0))

# 2. "Minimise meeting prep": the rail, named for the meeting, reads its status.
minimise = find(named("Minimise meeting prep", "push button"), 10)
if not check("the toolbar offers Minimise meeting prep", minimise is not None, heard()):
    sys.exit(1)
click(minimise)
rail = rail_node()
if not check("the rail is a button named for the meeting", rail is not None, heard()):
    sys.exit(1)
expected = plan["timeLabel"] + " \u00b7 Prep ready"
check("the rail reads the meeting's time and Prep ready", description(rail) == expected, (description(rail), expected))
x, y, width, height = extents(rail)
check("the rail is the 8 x 32 line at the screen's edge", (width, height) == (8, 32), (x, y, width, height))

# 3. The pointer resting on the rail widens it into the slim bar.
xdotool("mousemove", "--sync", x + width // 2, y + height // 2)
deadline = time.time() + 10
bar = None
while time.time() < deadline:
    bar = rail_node(1)
    if bar is not None and extents(bar)[2:] != (8, 32):
        break
    time.sleep(0.2)
bx, by, bwidth, bheight = extents(bar) if bar is not None else (0, 0, 0, 0)
# Its exact width is the program's text measure, checked in the window's
# own tests; here: 52 high, wider than the fixed 88 around the texts, at most 247.
check("the slim bar is 52 high and between 89 and 247 wide", bheight == 52 and 88 < bwidth <= 247,
      (bwidth, bheight))
# Its window, the ancestor just below the application, grows to it in 0.16 s.
window = bar
while window is not None and window.parent is not None and role(window.parent) != "application":
    window = window.parent
deadline = time.time() + 5
while window is not None and extents(window) != (bx, by, bwidth, bheight) and time.time() < deadline:
    time.sleep(0.1)
check("the window grows to the slim bar", window is not None and extents(window) == (bx, by, bwidth, bheight),
      (extents(window) if window is not None else None, (bx, by, bwidth, bheight)))
check("the slim bar keeps the rail's bottom-right corner", (bx + bwidth, by + bheight) == (x + width, y + height),
      ((bx, by, bwidth, bheight), (x, y, width, height)))
check("the slim bar reads the time and status", bar is not None and description(bar) == expected,
      description(bar) if bar is not None else None)

# 4. A click restores the panel where it was, at the same passage.
xdotool("mousemove", "--sync", bx + bwidth // 2, by + bheight // 2)
xdotool("click", "1")
document = find(named("Meeting brief document"), 20)
if check("the click restores the panel's document", document is not None, heard()):
    check("the rail is gone", gone(lambda n: name(n) == RAIL and showing(n), 10), heard())
    check("the same passage is still selected", document.queryText().getSelection(0)[:2] == selected,
          document.queryText().getSelection(0))
    # Where it was: against the work area's right edge, as it opened.
    panel = document
    while panel is not None and panel.parent is not None and role(panel.parent) != "application":
        panel = panel.parent
    area = work_area()
    px, py, pwidth, pheight = extents(panel) if panel is not None else (0, 0, 0, 0)
    check("the panel comes back at the work area's right edge", abs(px + pwidth - (area[0] + area[2])) <= 24,
          ((px, py, pwidth, pheight), area))

xdotool("mousemove", 0, 0)
sys.exit(1 if failures else 0)
