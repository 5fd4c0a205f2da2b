#!/usr/bin/python3
"""Opens the running program's prep panel for the one meeting on the strip,
the way a user does (hover, click, "Meeting prep"), prints every text the
accessibility bridge shows in the program while it is open, saves a
screenshot to PNG, and closes it again with Escape.
Usage: gui-prep.py SCREENSHOT.png   (needs QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
and an accessibility bus in the session)"""
import subprocess
import sys
import time

import pyatspi


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def shown(title):
    return bool(xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split())


def wait_for(title, seconds=6.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if shown(title):
            return True
        time.sleep(0.1)
    return False


def walk(node, depth=0):
    if node is None or depth > 25:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and "pellmoor" in (app.name or "").lower():
            return app
    return None


def find(predicate):
    for node in walk(program()):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def centre(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x + e.width // 2, e.y + e.height // 2, e.width)


def texts():
    seen = []
    for node in walk(program()):
        for value in (node.name, ):
            if value and value not in seen:
                seen.append(value)
        try:
            t = node.queryText()
            value = t.getText(0, t.characterCount)
            if value and value not in seen:
                seen.append(value)
        except Exception:
            pass
    return seen


def click(x, y):
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.4)
    xdotool("click", 1)


if program() is None:
    sys.exit("the program is not on the accessibility bus")
timeline = find(lambda n: n.name == "Timeline")
if timeline is None:
    sys.exit("no timeline")
meetings = [timeline.getChildAtIndex(i) for i in range(timeline.childCount)]
meetings = [m for m in meetings if m.getRoleName() == "push button"]
if not meetings:
    sys.exit("no meeting on the timeline")
x, y, _ = max((centre(m) for m in meetings), key=lambda c: c[2])
xdotool("mousemove", "--sync", x, y)
time.sleep(1.5)
click(x, y)
if not wait_for("Meeting details"):
    sys.exit("the details did not show")
time.sleep(1.5)
button = find(lambda n: n.name == "Meeting prep" and n.getRoleName() == "push button")
if button is None:
    sys.exit("no Meeting prep button")
bx, by, _ = centre(button)
click(bx, by)
if not wait_for("Pellmoor Calendar meeting prep"):
    sys.exit("the prep panel did not show")
time.sleep(3)
for line in texts():
    print(line.replace("\n", " ⏎ ")[:300])
subprocess.run("xwd -root -silent | /usr/bin/convert xwd:- png:%s" % sys.argv[1], shell=True)
xdotool("key", "Escape")
time.sleep(1)
if shown("Meeting details"):
    xdotool("key", "Escape")
xdotool("mousemove", 640, 20)
time.sleep(1)
