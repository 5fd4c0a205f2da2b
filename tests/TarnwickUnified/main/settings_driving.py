"""What the settings drivers share: opening the settings window from the
status menu as a user does, moving between its pages, and reading its
controls as a screen reader does."""

import os
import subprocess
import time

import pyatspi

from atspi_driving import (button, check, click, find, gone, heard, menu_item_chosen, name, reveal, role, settled, showing,
                           shown, xdotool)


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


def free_spot(canvas, seconds=60):
    """menu_point once the strip has one: while the meetings load, the
    loading row covers the whole strip."""
    deadline = time.time() + seconds
    while True:
        try:
            point = menu_point(canvas)
        except Exception:
            point = None
        if point is not None or time.time() > deadline:
            return point
        time.sleep(0.3)


def press(node):
    """Presses a button as a screen reader does, wherever the page has
    scrolled it: its first action, else a click on it."""
    try:
        node.queryAction().doAction(0)
    except Exception:
        click(node)


def labelled_by(node):
    """The names of the labels a screen reader reads for `node`."""
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return [name(relation.getTarget(i)) for i in range(relation.getNTargets())]
    except Exception:
        pass
    return []


def picker(label):
    """A picker is named by its value here; its label is a relation."""
    return find(lambda n: role(n) == "combo box" and showing(n) and label in labelled_by(n), 20)


def page(title):
    row = find(lambda n: name(n) == title and role(n) == "push button" and showing(n), 20)
    if check("the sidebar has %r" % title, row is not None, heard()):
        click(row)
        time.sleep(0.8)
    return row is not None


def open_settings():
    """Settings… from the status menu; the window, or None."""
    # A new version greets the user first.
    news = find(lambda n: role(n) == "frame" and name(n).startswith("What’s New") and showing(n), 20)
    if news is not None:
        done = find(lambda n: name(n) == "Done" and role(n) == "push button" and showing(n), 10)
        if done is not None:
            click(done)
            gone(lambda n: role(n) == "frame" and name(n).startswith("What’s New") and showing(n), 10)
    canvas = find(lambda n: name(n) == "Timeline" and showing(n), 90)
    if check("the timeline is on screen", canvas is not None, heard()):
        point = free_spot(canvas)
        if check("the strip has a spot for the status menu", point is not None, heard()):
            xdotool("mousemove", "--sync", point[0], point[1])
            # A busy machine opens the menu late; a menu that said nothing
            # is asked for again, given longer to open.
            for pause in (0.6, 2.0, 4.0):
                xdotool("click", "3")
                time.sleep(pause)
                items = menu_item_chosen("Settings…", limit=16)
                if items:
                    break
                xdotool("key", "--clearmodifiers", "Escape")
            check("the status menu offers \"Settings…\"", "Settings…" in items, items)
    settings = find(lambda n: role(n) == "frame" and name(n) == "Pellmoor Calendar Settings" and showing(n), 30)
    check("\"Settings…\" opens the settings window", settings is not None, heard())
    return settings


def open_settings_link(plan):
    """The settings window through the program's link, run with the plan's
    "program" in its "environment"; the window, or None."""
    # A new version greets the user first.
    news = find(lambda n: role(n) == "frame" and name(n).startswith("What\u2019s New") and showing(n), 5)
    if news is not None:
        done = button("Done", 10)
        if done is not None:
            click(done)
            gone(lambda n: role(n) == "frame" and name(n).startswith("What\u2019s New") and showing(n), 10)
    environment = dict(os.environ)
    environment.update(plan["environment"])
    subprocess.run([plan["program"], "pellmoor-calendar://settings/calendars"], env=environment, timeout=60, check=False)
    window = find(lambda n: role(n) == "frame" and name(n) == "Pellmoor Calendar Settings" and showing(n), 30)
    check("the program's link opens the settings window", window is not None, heard())
    return window


def open_advanced_assistant_page(plan):
    """Once the plan's meeting is on the strip, the settings window through
    the link, then AI Assistant's "Advanced settings"; whether it opened."""
    meeting = find(lambda n: plan["title"] in name(n) and role(n) != "frame" and showing(n), 90)
    check("the seeded meeting is on the timeline", meeting is not None, heard())
    if meeting is None or open_settings_link(plan) is None or not page("AI Assistant"):
        return False
    advanced = button("Advanced settings")
    if not check("the page leads to \"Advanced settings\"", advanced is not None, heard()):
        return False
    reveal(advanced)
    settled(advanced)
    click(advanced)
    return True


def open_morning_panel(title):
    """"Morning brief" from the strip's menu, once the meeting named `title`
    is on the strip."""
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
