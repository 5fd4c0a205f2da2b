"""Drives the morning brief's settings pages of the running program as a user
would, reading them as a screen reader does: the "Morning brief" page with
its weekday time, "Customize brief…" where two instructions are typed and
saved in turn until the saved sentence is heard, "Previous versions" whose
first entry brings back the newer one, "Saved briefs…" where the saved-briefs
sheet opens and "Done" closes it, and "Export history…" through Qt's own file
dialog, with the path typed into its name field, until the exported sentence
is heard. Prints one line per check; exits non-zero when one failed.
Usage: morning-settings-driver.py PLAN_JSON"""

import json
import os
import subprocess
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import check, click, failures, find, heard, key, menu_item_chosen, name, role, showing, text_of, xdotool
from settings_driving import open_settings, page, press, wait_for

plan = json.loads(sys.argv[1])
SAVED = "Prompt saved. It applies to the next refresh."
EXPORTED = "Private history exported. Keep this file to recover after local data is removed."
EDITOR = "Morning brief editorial instructions"


def button(title, seconds=20):
    return find(lambda n: name(n) == title and role(n) == "push button" and showing(n), seconds)


def shown(text, seconds=20):
    return find(lambda n: name(n) == text and showing(n), seconds)


def editor():
    return find(lambda n: name(n) == EDITOR and showing(n), 20)


def sheet_on_screen():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Saved morning briefs$"],
                           capture_output=True, text=True, timeout=30)
    return bool(found.stdout.strip())


def type_into(node, text):
    """Replaces the field's text by typing, as a user does."""
    click(node)
    key("ctrl+a")
    xdotool("type", "--delay", "15", text)
    time.sleep(0.4)


def instructions_saved(text):
    field = editor()
    if not check("the editor is named %r" % EDITOR, field is not None, heard()):
        return False
    type_into(field, text)
    check("the typed instructions %r are in the editor" % text, wait_for(lambda: text_of(field) == text, 5), text_of(field))
    save = button("Save instructions")
    if not check("the page offers \"Save instructions\"", save is not None, heard()):
        return False
    press(save)
    return True


if open_settings() is not None and page("Morning brief, AI Assistant subpage"):
    schedule = find(lambda n: name(n).startswith("Prepared on weekdays at ") and showing(n), 20)
    if check("the overview reads \"Prepared on weekdays at …\"", schedule is not None, heard()):
        check("at the configured 7:15", "7:15" in name(schedule), name(schedule))

    customize = button("Customize brief…")
    if check("the overview offers \"Customize brief…\"", customize is not None, heard()):
        press(customize)
        if instructions_saved("Lead with decisions."):
            check("saving is confirmed with %r" % SAVED, shown(SAVED) is not None, heard())
        # The second save leaves the same sentence: the versions tell it apart.
        instructions_saved("Lead with risks.")
        time.sleep(2)
        field = editor()
        if field is not None:
            type_into(field, "Not saved")
        versions = find(lambda n: name(n) == "Previous versions" and showing(n), 20)
        if check("the page offers \"Previous versions\"", versions is not None, heard()):
            click(versions)
            time.sleep(0.6)
            listed = menu_item_chosen("no such version", limit=5)
            check("it lists the saved versions", len(set(listed)) >= 2, listed)
            click(versions)
            time.sleep(0.6)
            key("Down")
            key("Return")
            check("its first entry is the newest version",
                  field is not None and wait_for(lambda: text_of(field) == "Lead with risks.", 5), text_of(field) if field else None)

        back = button("Back to Morning brief")
        if check("the page leads back to the overview", back is not None, heard()):
            press(back)
    saved = button("Saved briefs…")
    if check("the overview offers \"Saved briefs…\"", saved is not None, heard()):
        press(saved)
        view = button("View saved briefs…")
        if check("the history page offers \"View saved briefs…\"", view is not None, heard()):
            press(view)
            sheet = find(lambda n: name(n) == "Saved morning briefs" and role(n) in ("dialog", "frame", "window") and showing(n), 20)
            check("the saved-briefs sheet opens", sheet is not None, heard())
            done = button("Done")
            if check("the sheet offers \"Done\"", done is not None, heard()):
                press(done)
                # The reader's tree may keep the closed window a while; the X server knows.
                check("\"Done\" closes the sheet", wait_for(lambda: not sheet_on_screen(), 10), heard())

        export = button("Export history…")
        if check("the history page offers \"Export history…\"", export is not None, heard()):
            # The dialog runs inside the press: a pointer click, not a reader's action, which would wait for it.
            click(export)
            accept = button("Export", 20)
            if check("Qt's file dialog opens with \"Export\"", accept is not None, heard()):
                time.sleep(0.5)
                key("ctrl+a")
                xdotool("type", "--delay", "15", plan["export"])
                time.sleep(0.3)
                key("Return")
                check("the sentence %r is heard" % EXPORTED, shown(EXPORTED, 30) is not None, heard())
                exists = wait_for(lambda: os.path.exists(plan["export"]), 10)
                check("the history is written where the path was typed", exists, plan["export"])
                if exists:
                    mode = os.stat(plan["export"]).st_mode & 0o7777
                    check("only the user may read it", mode == 0o600, oct(mode))

sys.exit(1 if failures else 0)
