"""Drives the AI Assistant settings of the running program as a user would,
reading them as a screen reader does: the status menu's "Settings…" from a
secondary click on the strip's empty part, the "AI Assistant" page and its
headline, "Share meeting context" switched on behind the consent alert
(first declined, then allowed), and Codex moved earlier in the fallback
order on the advanced page. After each step the stored configuration is
read from the preferences file. Prints one line per check; exits non-zero
when one failed.
Usage: assistant-settings-driver.py PLAN_JSON"""

import json
import sys
import time

import pyatspi

from atspi_driving import check, click, failures, find, gone, heard, menu_item_chosen, name, named, role, showing, \
    walk, xdotool

plan = json.loads(sys.argv[1])


def stored():
    """The brief configuration as the program stored it, or {}."""
    try:
        with open(plan["preferences"], encoding="utf-8") as handle:
            return json.load(handle).get(plan["key"], {})
    except Exception:
        return {}


def wait_for(condition, seconds=15):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.3)
    return True


def checked(node):
    try:
        return node.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def menu_point(canvas):
    """Where a secondary click on the timeline opens the status menu: a spot
    no meeting covers, or anywhere on the setup row, which leaves that click
    to the menu."""
    box = extents(canvas)
    covered = []
    for index in range(canvas.childCount):
        try:
            covered.append(extents(canvas.getChildAtIndex(index)))
        except Exception:
            pass
    y = box.y + box.height // 2
    for x in range(box.x + box.width - 12, box.x + 12, -8):
        if not any(c.x <= x < c.x + c.width and c.y <= y < c.y + c.height for c in covered):
            return x, y
    setup = [c for c in range(canvas.childCount) if name(canvas.getChildAtIndex(c)).startswith(("Choose calendar", "Connect calendar"))]
    return (box.x + box.width // 2, y) if setup else None


def switch(title):
    return find(lambda n: name(n) == title and role(n) == "check box" and showing(n), 20)


def alert_answered(answer):
    """Waits for the consent alert, reads it, and presses `answer`."""
    question = find(named("Allow CLI meeting preparation?"), 20)
    if not check("the consent alert asks \"Allow CLI meeting preparation?\"", question is not None, heard()):
        return False
    buttons = [n for n in walk(question.parent.parent) if role(n) == "push button" and showing(n)] if question.parent else []
    button = find(lambda n: name(n) == answer and role(n) == "push button" and showing(n), 10)
    check("the alert offers %r" % answer, button is not None, [name(b) for b in buttons])
    if button is None:
        return False
    click(button)
    return check("the alert closes", gone(named("Allow CLI meeting preparation?"), 20))


# A new version greets the user first.
news = find(lambda n: role(n) == "frame" and name(n).startswith("What’s New") and showing(n), 20)
if news is not None:
    done = find(lambda n: name(n) == "Done" and role(n) == "push button" and showing(n), 10)
    if done is not None:
        click(done)
        gone(lambda n: role(n) == "frame" and name(n).startswith("What’s New") and showing(n), 10)

canvas = find(lambda n: name(n) == "Timeline" and showing(n), 90)
if check("the timeline is on screen", canvas is not None, heard()):
    point = menu_point(canvas)
    if check("the strip has a spot for the status menu", point is not None, heard()):
        xdotool("mousemove", "--sync", point[0], point[1])
        xdotool("click", "3")
        time.sleep(0.6)
        items = menu_item_chosen("Settings…", limit=16)
        check("the status menu offers \"Settings…\"", "Settings…" in items, items)

settings = find(lambda n: role(n) == "frame" and name(n) == "Pellmoor Calendar Settings" and showing(n), 30)
if check("\"Settings…\" opens the settings window", settings is not None, heard()):
    row = find(lambda n: name(n) == "AI Assistant" and role(n) == "push button" and showing(n), 20)
    if check("the sidebar has \"AI Assistant\"", row is not None, heard()):
        click(row)
    check("a screen reader reads the headline: the morning brief needs sharing",
          find(named("Morning brief needs context sharing"), 20) is not None, heard())

    sharing = switch("Share meeting context")
    if check("\"Share meeting context\" is a switch, off", sharing is not None and not checked(sharing), heard()):
        click(sharing)
        if alert_answered("Cancel"):
            sharing = switch("Share meeting context")
            check("declined, the switch stays off", sharing is not None and not checked(sharing))
            check("and nothing was stored", stored().get("allowCLI") is False, stored())
        click(sharing)
        if alert_answered("Allow CLI preparation"):
            sharing = switch("Share meeting context")
            check("allowed, the switch is on", sharing is not None and wait_for(lambda: checked(sharing)))
            check("and sharing is stored", wait_for(lambda: stored().get("allowCLI") is True), stored())
            check("the headline no longer asks for sharing",
                  wait_for(lambda: find(named("Morning brief needs context sharing"), 0) is None), heard())

    advanced = find(lambda n: name(n) == "Advanced settings" and role(n) == "push button" and showing(n), 20)
    if check("the page leads to \"Advanced settings\"", advanced is not None, heard()):
        click(advanced)
        move = find(lambda n: name(n) == "Move Codex earlier in fallback order" and showing(n), 20)
        if check("Codex's row has its up arrow", move is not None, heard()):
            click(move)
            check("Codex is stored first, the automatic order off",
                  wait_for(lambda: stored().get("order", [])[:1] == ["codex"]
                           and stored().get("automaticAssistantPriority") is False), stored())

sys.exit(1 if failures else 0)
