"""Drives the running program's prep panel as a user would, with meeting
briefs off and adaptive preparation on, so that the meeting is prepared on
this computer: real clicks and keys through xdotool, everything read over
AT-SPI, the clipboard through xclip, the meeting moved in the calendar store
by the seeding script. Prints one "ok"/"FAIL" line per check; exits 0 only
when every check holds.
Usage: prep-panel-driver.py PLAN_JSON (title, uid, seeder, moved, time,
movedTime, saveFolder, hostile, hostilePrefix, oneToOne)"""

import json
import os
import subprocess
import sys
import time

import pyatspi

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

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
    reveal,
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
# The adaptive checklist's document always ends with where it came from.
PREPARED = "Preparation context"
SAVED = "Saved locally \u00b7 expires in 7 days"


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


def copied_prep(keyboard=False):
    """Copy from the actions menu; the plain text copied."""
    set_clipboard("before")
    choose_action("Copy", keyboard)
    deadline = time.time() + 10
    while clipboard() == "before" and time.time() < deadline:
        time.sleep(0.2)
    plain = clipboard()
    check("Copy puts the checklist's Markdown on the clipboard",
          plain.startswith("# ") and "\n## Suggested questions" in plain, plain[:300])
    markdown = clipboard("text/markdown")
    check("the clipboard offers the same text as Markdown", markdown == plain and plain != "before", markdown[:300])
    check("the panel says Prep copied", find(saying("Prep copied"), 5) is not None, heard())
    return plain


def text_soon(node, words, seconds=10):
    deadline = time.time() + seconds
    while words not in text_of(node) and time.time() < deadline:
        time.sleep(0.2)
    return text_of(node)


def text_soon_of(matches, words, seconds=10):
    """The text of what `matches` once it holds `words`, read again until then."""
    deadline = time.time() + seconds
    node = find(matches, seconds)
    while node is not None and words not in name(node) + text_of(node) and time.time() < deadline:
        time.sleep(0.2)
    return "" if node is None else name(node) + text_of(node)


def reach(wanted, wanted_role=None, seconds=10):
    """The control named `wanted`, scrolled into view: in a sheet's scroll
    area it may lie past the fold, where a reader hears it but a pointer
    cannot reach it."""
    def visible(node):
        try:
            return node.getState().contains(pyatspi.STATE_VISIBLE)
        except Exception:
            return False

    node = find(lambda n: name(n) == wanted and (wanted_role is None or role(n) == wanted_role) and visible(n),
                seconds)
    if node is not None:
        reveal(node)
    return node


def adaptive_controls():
    """"Notes and preparation actions": the checklist, a private follow-up
    saved, marked done in the history, and the effective prompt copied."""
    choose_action("Notes and preparation actions")
    sheet = find(named("Preparation actions", "dialog"), 10)
    if not check("the notes and actions open in a sheet", sheet is not None, heard()):
        return
    check("the sheet reads Suggested questions", find(saying("Suggested questions"), 10) is not None, heard())
    note_button = reach("Add private note or follow-up\u2026", "push button")
    if not check("the sheet offers a private note", note_button is not None, heard()):
        return
    click(note_button)
    editor = find(named("Private outcome or follow-up note"), 10)
    if not check("the note editor opens into view", editor is not None, heard()):
        return
    click(editor)
    note = "Send the revised budget %d" % os.getpid()
    xdotool("type", "--delay", "20", note)
    follow_up = reach("Save as a follow-up (status unknown until confirmed)")
    if check("the editor offers a follow-up", follow_up is not None, heard()):
        click(follow_up)
    save = reach("Save note", "push button")
    if check("Save note is there", save is not None, heard()):
        click(save)
    check("the note is saved for seven days", find(saying(SAVED), 20) is not None, heard())
    check("the saved editor closes", gone(named("Private outcome or follow-up note"), 10), heard())

    history = reach("History", "push button")
    if check("the sheet offers History", history is not None, heard()):
        click(history)
        check("the history sheet opens", find(named("Preparation history"), 10) is not None, heard())
        check("the history lists the note", find(saying(note), 10) is not None, heard())
        done = find(named("Mark done", "push button"), 10)
        if check("the follow-up can be marked done", done is not None, heard()):
            click(done)
            check("the follow-up reads done", find(saying("Status: done"), 20) is not None, heard())
        key("Escape")
        check("Escape closes the history", gone(named("Preparation history"), 10), heard())

    instructions = reach("Instructions", "push button")
    if check("the sheet offers Instructions", instructions is not None, heard()):
        click(instructions)
        check("the instructions sheet opens",
              find(saying("Effective preparation instructions"), 10) is not None, heard())
        copy = find(named("Copy preparation prompt", "push button"), 10)
        if check("the prompt can be copied", copy is not None, heard()):
            set_clipboard("before")
            click(copy)
            deadline = time.time() + 10
            while clipboard() == "before" and time.time() < deadline:
                time.sleep(0.2)
            prompt = clipboard()
            check("the clipboard holds the meeting's prompt", prompt != "before" and title in prompt, prompt[:300])
        key("Escape")
        check("Escape closes the instructions",
              gone(saying("Effective preparation instructions"), 10), heard())
    done = next((n for n in walk(sheet) if name(n) == "Done" and role(n) == "push button"), None)
    if check("the notes and actions sheet has Done", done is not None, heard()):
        click(done)
    check("Done closes the notes and actions", gone(named("Preparation actions", "dialog"), 10), heard())


# 1. The meeting prepared at once as a local checklist.
document = open_meeting_prep(title)[1]
if document is None:
    sys.exit(1)
body = text_soon(document, PREPARED)
check("the panel shows the local checklist",
      PREPARED in body and "Local checklist \u00b7 external updates not checked." in body, body)
check("the panel names the meeting and its time", find(saying(plan["time"]), 5) is not None, (plan["time"], heard()))
check("the toolbar offers Refresh preparation", find(named("Refresh preparation", "push button"), 10) is not None,
      heard())

# 2. Copy, then Save full prep through the save dialog: the same text.
plain = copied_prep()
check("the copied Markdown is the local checklist", "local_checklist" in plain, plain[:600])
saved = os.path.join(plan["saveFolder"], "prep-export.md")
choose_action("Save full prep")
save = find(named("Save", "push button"), 10)
if check("Save full prep asks where to save", save is not None, heard()):
    proposed = find(lambda n: showing(n) and role(n) == "text" and text_of(n) == "Meeting preparation.md", 3)
    check("the dialog proposes Meeting preparation.md", proposed is not None, heard())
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
    check("the panel keeps its preparation meanwhile", PREPARED in text_of(document), text_of(document))
    refresh = find(named("Refresh preparation", "push button"), 10)
    if check("Refresh preparation is there to press", refresh is not None, heard()):
        click(refresh)
        check("Refresh preparation clears the message", gone(saying(CHANGED), 20), heard())
        moved_body = text_soon(document, plan["movedTime"], 20)
        check("the document shows the moved meeting's time, not the old one",
              plan["movedTime"] in moved_body and plan["time"] not in moved_body, (plan["movedTime"], moved_body))
        check("the moved meeting is prepared again", PREPARED in text_soon(document, PREPARED), text_of(document))

# 4. The adaptive notes, history and instructions of the meeting.
adaptive_controls()

# 5. A title with "&", HTML naming a local file and 2,000 characters: shown
#    and copied as the text it is.
hostile, prefix = plan["hostile"], plan["hostilePrefix"]
xdotool("key", "Escape")
document = open_meeting_prep(prefix)[1]
if document is not None:
    check("the toolbar shows the whole title as text", find(named(hostile), 10) is not None,
          [n for n in heard() if "Q" in n][:10])
    check("the hostile meeting is prepared", PREPARED in text_soon(document, PREPARED), text_of(document))
    # Markup rendered or "&" taken for a mnemonic would drop characters here.
    marker, padding = prefix.split()[1], "w" * 40
    shown = [name(n) if padding in name(n) else text_of(n) for n in everything()
             if showing(n) and padding in name(n) + text_of(n)]
    check("everything naming the meeting shows its title as text", shown and all(
        "Q&A " + marker in words and "<b>x</b><img src=" in words and "R&D" in words for words in shown),
        [words[:160] for words in shown])
    copied_prep(keyboard=True)

# 6. A one-to-one meeting has its own panel, whose actions add a private note.
xdotool("key", "Escape")
document = open_meeting_prep(plan["oneToOne"])[1]
if document is not None:
    choose_action("Add a note")
    sheet = find(named("Add a private note"), 20)
    if check("Add a note opens the private note", sheet is not None, heard()):
        check("the note stays local for seven days",
              find(saying("Saved locally without sharing with your assistant. Expires after 7 days."), 5)
              is not None, heard())
        editor = find(named("Private meeting note"), 10)
        if check("the note sheet has its editor", editor is not None, heard()):
            click(editor)
            xdotool("type", "--delay", "20", "Ask about the offsite")
        save = find(named("Save note", "push button"), 10)
        if check("the note sheet offers Save note", save is not None, heard()):
            click(save)
        check("the one-to-one note is saved", find(saying(SAVED), 20) is not None, heard())
        check("the note sheet closes", gone(named("Add a private note"), 10), heard())

xdotool("mousemove", 0, 0)
sys.exit(1 if failures else 0)
