"""Drives the Activity page of the running program as a user would, reading
it as a screen reader does: the status menu's "Settings…", the "Activity"
page with the calls the usage record holds, "Pause all AI" pressed with the
pointer until it reads "Resume AI" and the paused sentence is heard, the
guard file recording the pause, "Resume AI" pressed back, and "Usage
limits…" opening the limits page. Prints one line per check; exits non-zero
when one failed.
Usage: agent-settings-driver.py PLAN_JSON"""

import json
import os
import sys

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import check, click, failures, find, heard, name, role, showing
from settings_driving import open_settings, page, press, wait_for

plan = json.loads(sys.argv[1])
PAUSED = "All AI calls are paused. See AI Assistant \u2192 Activity in Settings. Saved briefs remain available."


def paused_on_file():
    """The pause as the guard file records it, or None when unreadable."""
    def search(value):
        if isinstance(value, dict):
            if isinstance(value.get("paused"), bool):
                return value["paused"]
            for inner in value.values():
                found = search(inner)
                if found is not None:
                    return found
        return None
    try:
        with open(plan["guard"], encoding="utf-8") as handle:
            return search(json.load(handle))
    except Exception:
        return None


def button(title, seconds=20):
    return find(lambda n: name(n) == title and role(n) == "push button" and showing(n), seconds)


def shown(text, seconds=20):
    return find(lambda n: name(n) == text and showing(n), seconds)


if open_settings() is not None and page("Activity, AI Assistant subpage"):
    check("the page opens with the safeguards' \"Preparation activity\"", shown("Preparation activity") is not None, heard())
    check("the usage record's calls are counted on a card", shown("Preparation calls") is not None, heard())
    check("the recent calls are listed", shown("Recent activity") is not None, heard())

    pause = button("Pause all AI")
    if check("the safeguards offer \"Pause all AI\"", pause is not None, heard()):
        click(pause)
        check("pressed with the pointer, it turns into \"Resume AI\"", button("Resume AI") is not None, heard())
        check("a screen reader hears the paused sentence", shown(PAUSED) is not None, heard())
        check("the guard file records the pause", wait_for(lambda: paused_on_file() is True), paused_on_file())
        resume = button("Resume AI", 5)
        if resume is not None:
            click(resume)
            check("\"Resume AI\" resumes", button("Pause all AI") is not None, heard())
            check("and the file records it", wait_for(lambda: paused_on_file() is False), paused_on_file())

    limits = button("Usage limits…")
    if check("the page offers \"Usage limits…\"", limits is not None, heard()):
        press(limits)
        check("it opens the limits page with its run limits",
              button("Save limits") is not None and shown("AI safeguards") is not None, heard())
        check("which leads back to the Activity page", button("Back to Activity") is not None, heard())

sys.exit(1 if failures else 0)
