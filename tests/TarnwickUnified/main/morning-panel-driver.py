"""Drives the morning panel of the running program as a user would: the
strip's menu opened with a secondary click, "Morning brief" chosen, the panel
read as a screen reader reads it (its name, the greeting, where the brief
stands, and the seeded meeting's block in the day column), the block clicked
with the pointer, which opens the meeting's preparation, and the panel opened
again and closed by its own button. Prints one line per check; exits non-zero
when one failed.
Usage: morning-panel-driver.py PLAN_JSON (title)"""

import json
import os
import sys

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import check, click, failures, gone, heard, name, role, settled, showing, shown, xdotool
from settings_driving import open_morning_panel

plan = json.loads(sys.argv[1])
title = plan["title"]


def block_of_meeting():
    """The day column's block: the title, " · " and its times."""
    return shown(lambda n: role(n) == "push button" and name(n).startswith(title + " · ") and "\n" not in name(n), 30)


if open_morning_panel(title):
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
    if open_morning_panel(title):
        close = shown(lambda n: name(n) == "Close morning brief" and role(n) == "push button", 20)
        if check("the panel offers \"Close morning brief\"", close is not None, heard()):
            settled(close)
            click(close)
            check("the close button closes the panel",
                  gone(lambda n: name(n) == "Close morning brief" and showing(n), 20), heard())

sys.exit(1 if failures else 0)
