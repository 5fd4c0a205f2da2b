"""Drives the running program's meeting prep as a user and a screen reader
would: real clicks and keys through xdotool, everything read over AT-SPI.
Prints one "ok"/"FAIL" line per check; exits 0 only when every check holds.
Usage: brief-document-driver.py TITLE"""

import os
import re
import subprocess
import sys
import time

import pyatspi

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (
    check,
    click,
    failures,
    find,
    heard,
    key,
    name,
    named,
    open_meeting_prep,
    role,
    showing,
    text_of,
    walk,
    xdotool,
)

title = sys.argv[1]


def has(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def selected_text(node):
    try:
        text = node.queryText()
        if text.getNSelections() < 1:
            return ""
        start, end = text.getSelection(0)
        return text.getText(start, end)
    except Exception:
        return ""


def panel_window():
    """The prep panel's X window and its geometry, or (None, {})."""
    found = subprocess.run(["xdotool", "search", "--name", "Pellmoor Calendar meeting prep"], capture_output=True,
                           text=True, timeout=30).stdout.split()
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                                  timeout=30).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if values and int(values["WIDTH"]) > 1:
            return window, {k: int(v) for k, v in values.items() if v.isdigit()}
    return None, {}


# 1. The meeting on the timeline, its details, and "Meeting prep" there.
meeting_name, document = open_meeting_prep(title)
if document is None:
    sys.exit(1)
deadline = time.time() + 20
while "My participation" not in text_of(document) and time.time() < deadline:
    time.sleep(0.2)
body = text_of(document)
check("the document holds My participation", "My participation" in body, body)
# For a look by hand: the screen as the panel first shows the brief.
if os.environ.get("PELLMOOR_SAVE_RENDERS"):
    subprocess.run(["import", "-window", "root", os.path.join(os.environ["PELLMOOR_SAVE_RENDERS"], "brief-panel.png")],
                   check=False)
# The start time as the timeline names it, e.g. "Tue, Dec 15, 23:28–…".
start = re.search(r"\d{1,2}:\d{2}", meeting_name)
check("the document's first line names the meeting's start", start is not None and start.group(0) in body.split("\n")[0],
      (meeting_name, body))
check("the toolbar shows the meeting's title", find(named(title), 5) is not None, heard())
minimise = find(named("Minimise meeting prep"), 5)
check("the toolbar has Minimise meeting prep", minimise is not None, heard())
check("the toolbar has Close meeting prep", find(named("Close meeting prep"), 5) is not None, heard())
# The reading panel's header: the preparation button, named for what it does now, and the actions.
refresh = find(lambda n: name(n) in ("Generate preparation", "Refresh preparation", "Retry preparation") and showing(n), 10)
check("the toolbar has the preparation button", refresh is not None, heard())
check("the toolbar has Saved brief actions", find(named("Saved brief actions"), 5) is not None, heard())
footer = find(lambda n: name(n).endswith(". Show invitation details") and showing(n), 10)
check("the attendance footer sums up the guest", footer is not None and name(footer).startswith("1 pending"), heard())

# 2. Tab from the document's start reaches the role link.
window, _ = panel_window()
if window:
    xdotool("windowfocus", "--sync", window)
document.queryComponent().grabFocus()
time.sleep(0.4)
linked = ""
for _ in range(12):
    key("Tab")
    linked = selected_text(document)
    if "Choose role" in linked:
        break
check("Tab selects the role link", "Choose role" in linked, linked)


# Qt keeps popup menus out of the application's tree: a reader meets the
# menu through the focus events of its items.
def menu_heard_after(keys):
    from gi.repository import GLib
    heard_menus = []

    def on_event(event):
        try:
            if "menu item" in role(event.source) and event.detail1:
                heard_menus.append(event.source.parent)
        except Exception:
            pass

    def press():
        for k in keys:
            key(k)
        return False

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "object:state-changed:selected")
    GLib.timeout_add(300, press)
    GLib.timeout_add(300 + 600 * len(keys) + 1500, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:focused", "object:state-changed:selected")
    return heard_menus[-1] if heard_menus else None


def menu_window_shown():
    return bool(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "My participation"],
                               capture_output=True, text=True, timeout=30).stdout.split())


menu = menu_heard_after(["Return", "Down"])
entries = []
if menu is not None:
    entries = [(name(n), has(n, pyatspi.STATE_CHECKED)) for n in walk(menu) if "menu item" in role(n)]
check("Return opens the four role items", [e[0] for e in entries] == ["Choose role…", "Listener", "Contributor", "Owner"],
      entries)
check("one role is checked", sum(1 for e in entries if e[1]) == 1, entries)
key("Escape")
check("Escape closes the menu", not menu_window_shown())

# 3. The footer: Space opens the invitation details, Escape closes them.
footer = find(lambda n: name(n).endswith(". Show invitation details") and showing(n), 10)
if footer is not None:
    footer.queryComponent().grabFocus()
    time.sleep(0.4)
    check("the footer takes focus", has(footer, pyatspi.STATE_FOCUSED))
    key("space")
    details = find(named("Invitation details"), 10)
    check("Space opens the invitation details", details is not None, heard())
    if details is not None:
        read = [name(n) for n in walk(details) if name(n)]
        check("the details read the pending guest",
              "Attendance still uncertain" in read and "ada@example.com hasn\u2019t replied." in read, read)
    key("Escape")
    check("Escape closes the details", find(named("Invitation details"), 1) is None)
    check("focus is back on the footer", has(footer, pyatspi.STATE_FOCUSED))

# 4. Minimise with the pointer leaves the rail; a click on it restores.
if minimise is not None:
    click(minimise)
    gone = time.time() + 10
    while find(named("Meeting brief document"), 0) is not None and time.time() < gone:
        time.sleep(0.2)
    check("Minimise hides the document", find(named("Meeting brief document"), 0) is None)
    window, values = panel_window()
    docked = time.time() + 10
    while (not values or values["WIDTH"] > 16) and time.time() < docked:
        time.sleep(0.2)
        window, values = panel_window()
    is_rail = values and int(values["WIDTH"]) <= 16
    check("the panel is a rail", bool(is_rail), values)
    if is_rail:
        xdotool("mousemove", "--sync", int(values["X"]) + int(values["WIDTH"]) // 2,
                int(values["Y"]) + int(values["HEIGHT"]) // 2)
        xdotool("click", "1")
        check("a click on the rail restores the document", find(named("Meeting brief document"), 10) is not None,
              heard())

xdotool("mousemove", 0, 0)
sys.exit(1 if failures else 0)
