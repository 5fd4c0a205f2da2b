"""Drives adaptive sync setup in the running program as a user would,
reading it as a screen reader does: the settings window through the
program's link, the adaptive block on the advanced AI Assistant page, a
purpose saved in "Meeting types" so that a workspace exists, then "Set up
sync…" pressed with the pointer and the WebDAV folder, login, app password
and passphrase typed into its fields (the passphrase twice for a new
workspace, the first computer's workspace UUID for a joining one) until the
dialog closes and the block's sync line says "Ready · awaiting
synchronization" without pausing over what the folder held; then another
purpose saved until the sync line says "Last synced · …". Given a
"zoneFolder", it then moves that workspace folder away on the server, saves
again until the line says the private zone is missing, and moves it back
until what waited goes out. Prints one line per check; exits non-zero when
one failed.
Usage: sync-setup-driver.py PLAN_JSON"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (button, check, failures, find, heard, name, named, on_screen, pointer_click, role, showing,
                           text_of, type_into, walk)
from settings_driving import open_advanced_assistant_page, wait_for

plan = json.loads(sys.argv[1])
EDITOR = "Meeting types"
QUESTION = "Sync templates and rules through your own WebDAV folder?"
JOIN_FIELD = "Workspace ID to join"
WORKSPACE_ID = "Workspace ID: "
SYNCED = "Last synced \u00b7 "
READY = "Ready \u00b7 awaiting synchronization"
MISSING = "Paused \u00b7 private zone missing on the server"


def field(label, seconds=20):
    return find(lambda n: name(n) == label and role(n) in ("text", "password text", "entry") and showing(n), seconds)


def save_a_purpose(text):
    manage = button("Manage\u2026")
    if not check("the adaptive block offers \"Manage\u2026\"", manage is not None, heard()):
        return False
    pointer_click(manage)
    if not check("it opens %r" % EDITOR, wait_for(lambda: on_screen(EDITOR), 30), heard()):
        return False
    purpose = find(lambda n: name(n) == "Recipe purpose" and showing(n), 20)
    if not check("the editor has the purpose field", purpose is not None, heard()):
        return False
    type_into(purpose, text)
    save = button("Save", 10)
    if not check("the editor offers \"Save\"", save is not None, heard()):
        return False
    pointer_click(save)
    return check("\"Save\" closes the editor", wait_for(lambda: not on_screen(EDITOR), 15), heard())


def set_up_sync():
    setup = button("Set up sync\u2026")
    if not check("the block offers \"Set up sync\u2026\"", setup is not None, heard()):
        return False
    pointer_click(setup)
    join = field(JOIN_FIELD, 30)
    if not check("the setup dialog asks %r" % QUESTION, join is not None and find(named(QUESTION), 5) is not None,
                 heard()):
        return False
    # The ID the other computers enter, shown to copy.
    shown = find(lambda n: name(n).startswith(WORKSPACE_ID) and showing(n), 5)
    if check("the setup dialog shows its workspace ID", shown is not None, heard()):
        print("workspace ID shown: " + name(shown)[len(WORKSPACE_ID):])
    if plan.get("partition"):
        type_into(join, plan["partition"])
    for label, value in (("Folder address", plan["address"]), ("Login", plan["login"]),
                         ("App password", plan["password"]), ("Sync passphrase", plan["passphrase"])):
        typed = field(label, 10)
        if not check("the dialog has the field %r" % label, typed is not None, heard()):
            return False
        type_into(typed, value)
    confirm = button("Enable templates sync", 10)
    if not check("the dialog offers \"Enable templates sync\"", confirm is not None, heard()):
        return False
    pointer_click(confirm)
    if not plan.get("partition"):
        repeat = field("Repeat passphrase", 60)
        if not check("a new workspace asks for the passphrase again", repeat is not None, heard()):
            return False
        type_into(repeat, plan["passphrase"])
        pointer_click(confirm)
    closed = wait_for(lambda: field(JOIN_FIELD, 1) is None, 60)
    problem = find(lambda n: name(n) == "Sync setup problem" and showing(n), 1)
    return check("the checked dialog closes", closed, text_of(problem) if problem is not None else heard())


def sync_line(seconds, wanted):
    """The block's sync line once `wanted` holds for its text, or None."""
    def current():
        return find(lambda n: role(n) == "label" and wanted(name(n)) and showing(n), 1)
    line = None
    if wait_for(lambda: current() is not None, seconds):
        line = current()
    return line


def sync_lines():
    return [name(n) for n in walk(find(lambda n: role(n) == "frame" and name(n) == "Pellmoor Calendar Settings", 5))
            if role(n) == "label" and (name(n).startswith(("Ready", "Last", "Paused", "Setup", "Off", "Conflict",
                                                            "Account")))]


synced = None
if open_advanced_assistant_page(plan):
    # Sync needs a workspace, which the first save makes; what was saved
    # before setup stays on this computer.
    if save_a_purpose(plan["purpose"] + " (before sync)") and set_up_sync():
        # A computer joining a folder that holds records merges them at once,
        # and then says when it last synced.
        joining = bool(plan.get("partition"))
        ready = sync_line(30, lambda text: text == READY or (joining and text.startswith(SYNCED)))
        check("the sync line says %r once set up" % (SYNCED if joining else READY), ready is not None, sync_lines())
        # The start fetched what the folder holds: a failed merge would
        # pause it.
        time.sleep(3)
        check("nothing the folder held paused it", sync_line(1, lambda text: text.startswith("Paused")) is None,
              sync_lines())
        if save_a_purpose(plan["purpose"]):
            synced = sync_line(60, lambda text: text.startswith(SYNCED))
            check("the saved recipe goes out and the sync line says %r\u2026" % SYNCED, synced is not None,
                  sync_lines())
        zone = plan.get("zoneFolder")
        if synced is not None and zone:
            # The workspace folder moved away on the server: the next save
            # finds it missing, and nothing makes it again.
            os.rename(zone, zone + ".away")
            if save_a_purpose(plan["purpose"] + " (folder away)"):
                missing = sync_line(60, lambda text: text == MISSING)
                check("a missing workspace folder says %r" % MISSING, missing is not None, sync_lines())
                time.sleep(2)
                check("the missing folder is not made again", not os.path.exists(zone), sync_lines())
            os.rename(zone + ".away", zone)
            # Looked for again after the back-off (30 s at first); what waited goes out.
            back = sync_line(90, lambda text: text.startswith(SYNCED))
            check("once it is back the waiting recipe goes out and the sync line says %r\u2026" % SYNCED,
                  back is not None, sync_lines())

sys.exit(1 if failures else 0)
