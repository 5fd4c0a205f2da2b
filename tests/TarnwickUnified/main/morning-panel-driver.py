"""Drives the morning panel of the running program as a user would: the
strip's menu opened with a secondary click, "Morning brief" chosen, the day
summary read as a screen reader reads it (the panel's name, the greeting, a
takeaway and the seeded meeting's row), the row's title clicked with the
pointer, which opens the meeting, and the panel opened again and closed by
its own button. Prints one line per check; exits non-zero when one failed.
Usage: morning-panel-driver.py PLAN_JSON (title)"""

import json
import subprocess
import sys
import time

from atspi_driving import check, click, click_at, failures, find, gone, heard, menu_item_chosen, name, role, settled, showing, xdotool
from settings_driving import extents, free_spot

plan = json.loads(sys.argv[1])
title = plan["title"]
TAKEAWAYS = ("Your first meeting starts at ", "No meetings scheduled today.", "One interview", "Your calendar isn’t ready yet")


def shown(matches, seconds=20):
    return find(lambda n: showing(n) and matches(n), seconds)


def open_morning_panel():
    canvas = find(lambda n: name(n) == "Timeline" and showing(n), 90)
    if not check("the timeline is on screen", canvas is not None, heard()):
        return False
    # The seeded meeting is on the strip before the panel can list it.
    check("the seeded meeting is on the strip", shown(lambda n: title in name(n), 60) is not None, heard())
    point = free_spot(canvas)
    if not check("the strip has a spot for its menu", point is not None, heard()):
        return False
    xdotool("mousemove", "--sync", point[0], point[1])
    xdotool("click", "3")
    time.sleep(0.6)
    items = menu_item_chosen("Morning brief", limit=16)
    return check("the strip's menu offers \"Morning brief\"", "Morning brief" in items, items)


def row_of_meeting():
    return shown(lambda n: role(n) == "push button" and name(n) == title, 30)


if open_morning_panel():
    heading = shown(lambda n: name(n) == "Morning brief" and role(n) in ("label", "static", "heading"), 30)
    check("a screen reader reads \"Morning brief\"", heading is not None, heard())
    greeting = shown(lambda n: name(n).startswith("Good morning"), 10)
    check("it reads the greeting", greeting is not None, heard())
    takeaway = shown(lambda n: name(n).startswith(TAKEAWAYS), 10)
    check("it reads a takeaway", takeaway is not None, heard())
    row = row_of_meeting()
    if check("it reads the seeded meeting's row", row is not None, heard()):
        settled(row)
        click(row)
        # The meeting opens: its preparation in the panel, or its details.
        opened = shown(lambda n: title in name(n) and role(n) != "push button" and n is not row, 30)
        check("pressing the row opens the meeting", opened is not None, heard())

    # Closed by its own button once it is shown again.
    xdotool("key", "Escape")
    time.sleep(0.5)
    if open_morning_panel():
        close = shown(lambda n: name(n) == "Close morning brief" and role(n) == "push button", 20)
        if check("the panel offers \"Close morning brief\"", close is not None, heard()):
            settled(close)
            click(close)
            check("the close button closes the panel",
                  gone(lambda n: name(n) == "Close morning brief" and showing(n), 20), heard())

sys.exit(1 if failures else 0)
