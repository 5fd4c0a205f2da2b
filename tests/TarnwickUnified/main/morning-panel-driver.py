"""Drives the morning panel of the running program as a user would: the
strip's menu opened with a secondary click, "Morning brief" chosen, the panel
read as a screen reader reads it (its name, the greeting, where the brief
stands, and the seeded meeting's block in the day column), the block clicked
with the pointer, which opens the meeting's preparation, and the panel opened
again and closed by its own button. Prints one line per check; exits non-zero
when one failed.
Usage: morning-panel-driver.py PLAN_JSON (title)"""

import json
import sys
import time

from atspi_driving import check, click, failures, find, gone, heard, menu_item_chosen, name, role, settled, showing, xdotool
from settings_driving import free_spot

plan = json.loads(sys.argv[1])
title = plan["title"]


def shown(matches, seconds=20):
    return find(lambda n: showing(n) and matches(n), seconds)


def open_morning_panel():
    canvas = find(lambda n: name(n) == "Timeline" and showing(n), 90)
    if not check("the timeline is on screen", canvas is not None, heard()):
        return False
    check("the seeded meeting is on the strip", shown(lambda n: title in name(n), 60) is not None, heard())
    point = free_spot(canvas)
    if not check("the strip has a spot for its menu", point is not None, heard()):
        return False
    xdotool("mousemove", "--sync", point[0], point[1])
    xdotool("click", "3")
    time.sleep(0.6)
    items = menu_item_chosen("Morning brief", limit=16)
    return check("the strip's menu offers \"Morning brief\"", "Morning brief" in items, items)


def block_of_meeting():
    """The day column's block: the title, " · " and its times."""
    return shown(lambda n: role(n) == "push button" and name(n).startswith(title + " · ") and "\n" not in name(n), 30)


if open_morning_panel():
    check("a screen reader reads \"Morning brief\"", shown(lambda n: name(n) == "Morning brief" and role(n) == "label", 30) is not None,
          heard())
    check("it reads the greeting", shown(lambda n: name(n).startswith("Good morning"), 10) is not None, heard())
    # Nothing has run yet, so nothing is reported as failed.
    check("it reads that the brief is not ready yet",
          shown(lambda n: name(n) == "Your morning brief is not ready yet.", 10) is not None, heard())
    check("it offers to prepare the brief", shown(lambda n: name(n) == "Prepare brief" and role(n) == "push button", 10) is not None,
          heard())
    block = block_of_meeting()
    if check("it reads the seeded meeting's block in the day column", block is not None, heard()):
        settled(block)
        click(block)
        opened = shown(lambda n: name(n) == "Close meeting prep" and role(n) == "push button", 30)
        check("clicking the block opens the meeting's preparation", opened is not None, heard())
        check("which names the meeting", shown(lambda n: name(n) == title and role(n) == "label", 10) is not None, heard())

    # Opened again from the menu, and closed by its own button.
    if open_morning_panel():
        close = shown(lambda n: name(n) == "Close morning brief" and role(n) == "push button", 20)
        if check("the panel offers \"Close morning brief\"", close is not None, heard()):
            settled(close)
            click(close)
            check("the close button closes the panel",
                  gone(lambda n: name(n) == "Close morning brief" and showing(n), 20), heard())

sys.exit(1 if failures else 0)
