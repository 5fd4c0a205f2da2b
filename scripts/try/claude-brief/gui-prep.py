#!/usr/bin/python3
"""Opens the running program's prep panel for the one meeting on the strip,
the way a user does (hover, click, "Meeting prep"), prints every text the
accessibility bridge shows in the program while it is open, saves a
screenshot to PNG, and closes it again with Escape.
Usage: gui-prep.py SCREENSHOT.png   (needs QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
and an accessibility bus in the session)"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "..", "tests", "TestSupport"))
from atspi_driving import click_at, extents, name, on_screen, role, text_of, walk, xdotool


def wait_for(title, seconds=6.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if on_screen(title):
            return True
        time.sleep(0.1)
    return False


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and "pellmoor" in name(app).lower():
            return app
    return None


def find(predicate):
    for node in walk(program()):
        if predicate(node):
            return node
    return None


def centre(node):
    x, y, width, height = extents(node)
    return (x + width // 2, y + height // 2, width)


def texts():
    seen = []
    for node in walk(program()):
        for value in (name(node), text_of(node)):
            if value and value not in seen:
                seen.append(value)
    return seen


def click(x, y):
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.4)
    click_at(x, y)


if program() is None:
    sys.exit("the program is not on the accessibility bus")
timeline = find(lambda n: name(n) == "Timeline")
if timeline is None:
    sys.exit("no timeline")
meetings = [timeline.getChildAtIndex(i) for i in range(timeline.childCount)]
meetings = [m for m in meetings if role(m) == "push button"]
if not meetings:
    sys.exit("no meeting on the timeline")
x, y, _ = max((centre(m) for m in meetings), key=lambda c: c[2])
xdotool("mousemove", "--sync", x, y)
time.sleep(1.5)
click(x, y)
if not wait_for("Meeting details"):
    sys.exit("the details did not show")
time.sleep(1.5)
button = find(lambda n: name(n) == "Meeting prep" and role(n) == "push button")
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
if on_screen("Meeting details"):
    xdotool("key", "Escape")
xdotool("mousemove", 640, 20)
time.sleep(1)
