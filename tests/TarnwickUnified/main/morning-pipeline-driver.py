"""Drives a morning brief refresh in the running program as a user would,
with the stand-in Claude answering: the panel opened from the strip's menu,
"Prepare brief" pressed with the pointer while every candidate is rejected,
the failure and its details read as a screen reader reads them; then, with
the agent's script switched to accepting, the refresh pressed again and the
published brief read: its thesis, "Your priorities", the seeded meeting under
"Worth preparing for" and "Evidence as of …". Prints one line per check;
exits non-zero when one failed.
Usage: morning-pipeline-driver.py PLAN_JSON (title, script, accepting)"""

import json
import os
import shutil
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import check, click, failures, heard, name, role, settled, shown, text_of, xdotool
from settings_driving import open_morning_panel

plan = json.loads(sys.argv[1])
title = plan["title"]


def press(label, seconds=20):
    button = shown(lambda n: role(n) == "push button" and name(n) == label, seconds)
    if not check("the panel offers \"%s\"" % label, button is not None, heard()):
        return False
    settled(button)
    click(button)
    return True


def said(text):
    return lambda n: text in name(n) or text in text_of(n)


if open_morning_panel(title) and press("Prepare brief"):
    # Every candidate rejected: three answers, then the failure.
    failed = shown(lambda n: name(n) == "Couldn’t prepare your brief.", 120)
    check("a screen reader reads \"Couldn’t prepare your brief.\"", failed is not None, heard())
    if press("Details"):
        check("the details read the three-attempt failure",
              shown(said("could not produce a supported brief after three attempts"), 20) is not None, heard())
        xdotool("key", "Escape")
        time.sleep(0.5)

    # The agent now accepts; the user tries again.
    shutil.copyfile(plan["accepting"], plan["script"])
    retry = shown(lambda n: role(n) == "push button" and name(n) in ("Retry", "Prepare brief"), 20)
    if check("the panel offers to try again", retry is not None, heard()):
        settled(retry)
        click(retry)
        thesis = shown(said("The pilot build goes to the internal group on Wednesday."), 120)
        check("a screen reader reads the brief's thesis", thesis is not None, heard())
        check("it reads \"Your priorities\"", shown(lambda n: name(n) == "Your priorities", 10) is not None, heard())
        check("it reads \"Worth preparing for\"", shown(lambda n: name(n) == "Worth preparing for", 10) is not None, heard())
        check("the seeded meeting is worth preparing for", shown(said(title), 10) is not None, heard())
        check("it reads when the evidence is from", shown(lambda n: name(n).startswith("Evidence as of "), 10) is not None, heard())

sys.exit(1 if failures else 0)
