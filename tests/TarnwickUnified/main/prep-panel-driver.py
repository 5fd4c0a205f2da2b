"""Drives the running program's prep panel as a user would, with meeting
briefs off so that the meeting is prepared on this computer: real clicks and
keys through xdotool, everything read over AT-SPI, the clipboard through
xclip, the meeting moved in the calendar store by the seeding script.
Prints one "ok"/"FAIL" line per check; exits 0 only when every check holds.
Usage: prep-panel-driver.py PLAN_JSON (title, uid, seeder, moved, time,
movedTime, saveFolder, hostile, hostilePrefix)"""

import json
import os
import subprocess
import sys
import time

import pyatspi

from atspi_driving import (
    check,
    click,
    click_at,
    everything,
    find,
    gone,
    heard,
    key,
    menu_item_chosen,
    name,
    named,
    open_meeting_prep,
    role,
    set_clipboard,
    showing,
    text_of,
    walk,
    xdotool,
    failures,
)

plan = json.loads(sys.argv[1])
title = plan["title"]
CHANGED = "Calendar details changed. Regenerate using the latest event."


def saying(words):
    """A shown node whose name or text holds `words`."""
    return lambda node: showing(node) and (words in name(node) or words in text_of(node))


def clipboard(target=None):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else []),
                          capture_output=True, text=True, timeout=30).stdout


def focused(node):
    try:
        return node.getState().contains(pyatspi.STATE_FOCUSED)
    except Exception:
        return False


def choose_action(wanted, keyboard=False):
    """"Preparation actions" → `wanted`; the items heard on the way. By
    keyboard: Tab from the refresh button, then Return."""
    actions = find(named("Preparation actions"), 10)
    if not check("the toolbar has Preparation actions", actions is not None, heard()):
        return []
    items = []
    if keyboard:
        refresh = find(named("Refresh preparation", "push button"), 10)
        if refresh is not None:
            refresh.queryComponent().grabFocus()
            time.sleep(0.3)
            key("Tab")
        check("Tab from Refresh preparation reaches Preparation actions",
              find(lambda n: named("Preparation actions")(n) and focused(n), 5) is not None,
              [name(n) for n in everything() if focused(n)])
        key("Return")
        items = menu_item_chosen(wanted)
    else:
        # A click that lands while the last menu is still closing opens nothing.
        for attempt in range(3):
            click(actions)
            items = menu_item_chosen(wanted)
            if items:
                break
            print("note: no menu item heard after click %d on Preparation actions" % (attempt + 1), flush=True)
    last = wanted[-1] if isinstance(wanted, list) else wanted
    check("Preparation actions offers " + last, items[-1:] == [last], items)
    return items


def copied_prep(expected_title, keyboard=False):
    """Copy from the actions menu; the plain text copied."""
    set_clipboard("before")
    choose_action("Copy", keyboard)
    deadline = time.time() + 10
    while clipboard() == "before" and time.time() < deadline:
        time.sleep(0.2)
    plain = clipboard()
    check("Copy puts the meeting's Markdown on the clipboard",
          plain.startswith("# Meeting prep: " + expected_title + "\n"), plain[:300])
    markdown = clipboard("text/markdown")
    check("the clipboard offers the same text as Markdown", markdown == plain and plain != "before", markdown[:300])
    check("the panel says Prep copied", find(saying("Prep copied"), 5) is not None, heard())
    return plain


def text_soon(node, words, seconds=10):
    deadline = time.time() + seconds
    while words not in text_of(node) and time.time() < deadline:
        time.sleep(0.2)
    return text_of(node)


# 1. The meeting prepared at once from the topic library.
document = open_meeting_prep(title)[1]
if document is None:
    sys.exit(1)
body = text_soon(document, "Suggested preparation")
check("the panel shows the topic-library preparation at once",
      "Suggested preparation" in body and "Topic library \u00b7 Suggestions to review" in body, body)
check("the panel names the meeting and its time", find(saying(plan["time"]), 5) is not None, (plan["time"], heard()))
check("the toolbar offers Refresh preparation", find(named("Refresh preparation", "push button"), 10) is not None,
      heard())

# 2. Copy, then Save full prep through the save dialog: the same text.
plain = copied_prep(title)
check("the copied Markdown carries the topic-library preparation", "Topic library" in plain, plain[:600])
saved = os.path.join(plan["saveFolder"], "prep-export.md")
choose_action("Save full prep")
save = find(named("Save", "push button"), 10)
if check("Save full prep asks where to save", save is not None, heard()):
    proposed = find(lambda n: showing(n) and role(n) == "text" and text_of(n) == "Meeting prep.md", 3)
    check("the dialog proposes Meeting prep.md", proposed is not None, heard())
    time.sleep(0.5)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", saved)
    key("Return")
    deadline = time.time() + 10
    while not os.path.exists(saved) and time.time() < deadline:
        time.sleep(0.2)
    try:
        with open(saved, encoding="utf-8") as file:
            written = file.read()
        mode = os.stat(saved).st_mode & 0o777
    except OSError as error:
        written, mode = str(error), None
    check("the saved file holds the copied text", written == plain, written[:300])
    check("the saved file is the user's alone", mode == 0o600, oct(mode or 0))
    check("the panel says Prep saved", find(saying("Prep saved"), 5) is not None, heard())
    check("the dialog is gone after saving", gone(named("Save", "push button"), 10), heard())

# A place where nothing can be written, even by root: the panel says so. The
# dialog lists /proc on the way, whose /proc/kmsg blocks any read: the
# program must not read it to tell its type, or it freezes.
choose_action("Save full prep")
if check("Save full prep asks again", find(named("Save", "push button"), 10) is not None, heard()):
    time.sleep(0.5)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", "/proc/pellmoor-prep.md")
    key("Return")
    check("a save that cannot be written asks for a writable place",
          find(saying("Could not save the prep. Choose a writable location."), 10) is not None, heard())
    check("the dialog is gone after the failed save", gone(named("Save", "push button"), 10), heard())

# 3. The meeting moved in the calendar store: the panel keeps its content and
#    asks for a regeneration; Refresh preparation prepares the moved meeting.
moving = subprocess.run(["/usr/bin/python3", plan["seeder"], "--move", plan["uid"], "--at", plan["moved"]],
                        capture_output=True, text=True, timeout=60)
if check("the store moves the meeting", moving.returncode == 0, moving.stderr):
    notice = find(saying(CHANGED), 90)
    check("after the calendar read the panel says the calendar changed", notice is not None, heard())
    check("the panel keeps its preparation meanwhile", "Suggested preparation" in text_of(document), text_of(document))
    refresh = find(named("Refresh preparation", "push button"), 10)
    if check("Refresh preparation is there to press", refresh is not None, heard()):
        click(refresh)
        check("Refresh preparation clears the message", gone(saying(CHANGED), 20), heard())
        moved_body = text_soon(document, plan["movedTime"], 20)
        check("the document shows the moved meeting's time, not the old one",
              plan["movedTime"] in moved_body and plan["time"] not in moved_body, (plan["movedTime"], moved_body))
        check("the moved meeting is prepared again",
              "Suggested preparation" in text_soon(document, "Suggested preparation"), text_of(document))
        # No on-device model here: the refresh says so and keeps the topic library.
        check("the refresh says it shows the topic library", find(saying("Showing the topic library."), 20)
              is not None, heard())

# 4. A meeting type chosen in the menu is what the next refresh prepares.
choose_action(["Meeting type", "Retrospective"])
refresh = find(named("Refresh preparation", "push button"), 10)
if check("Refresh preparation is there after choosing a type", refresh is not None, heard()):
    click(refresh)
    body = text_soon(document, "Look back honestly")
    check("the refresh prepares the chosen meeting type", "Look back honestly" in body, body)

# 5. A title with "&", HTML naming a local file and 2,000 characters: shown
#    and copied as the text it is.
hostile, prefix = plan["hostile"], plan["hostilePrefix"]
xdotool("key", "Escape")
document = open_meeting_prep(prefix)[1]
if document is not None:
    check("the toolbar shows the whole title as text", find(named(hostile), 10) is not None,
          [n for n in heard() if "Q" in n][:10])
    check("the hostile meeting is prepared",
          "Suggested preparation" in text_soon(document, "Suggested preparation"), text_of(document))
    # Markup rendered or "&" taken for a mnemonic would drop characters here.
    marker, padding = prefix.split()[1], "w" * 40
    shown = [name(n) if padding in name(n) else text_of(n) for n in everything()
             if showing(n) and padding in name(n) + text_of(n)]
    check("everything naming the meeting shows its title as text", shown and all(
        "Q&A " + marker in words and "<b>x</b><img src=" in words and "R&D" in words for words in shown),
        [words[:160] for words in shown])
    copied_prep(hostile, keyboard=True)

xdotool("mousemove", 0, 0)
sys.exit(1 if failures else 0)
