#!/usr/bin/python3
"""Opens and closes every window of the running program once, the way a
user does with the pointer: hovers a meeting (its preview bubble), clicks it
(the details), presses "Meeting prep" (the prep panel) and closes that with
Escape, then opens and closes the status menu (right click on an empty part
of the strip) and the meeting's menu (control click), and last opens the
settings from the status menu's "Settings…", walks every page of their
sidebar and closes them with Escape, and opens the morning brief from the
status menu and closes it with Escape (its entry is on only while the
morning brief is).

With the accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and an
AT-SPI bus), "locate" finds the meeting, an empty spot of the strip and the
button through the accessibility tree, drives the windows, and prints the
positions it used as one JSON line. Without the bridge, "replay FILE" drives
them with the positions of such a line, checking the bubble to find the
meeting again should the timeline have moved; "prep FILE" stops once the
prep panel shows its meeting's preparation, leaving it open. "rounds N FILE
PID" replays N times and prints the resident memory of the process PID after
each round, as "round <n> rss_kib=<kib> anon_kib=<kib>", once the hidden
windows have had the time to give back what they drop.
Usage: drive-windows.py locate | drive-windows.py replay FILE | drive-windows.py prep FILE
       drive-windows.py rounds N FILE PID"""

import json
import os
import subprocess
import sys
import time


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def window_frame(title):
    """The frame (x, y, width, height) of the shown window with this exact title."""
    ids = xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
    if not ids:
        return None
    out = xdotool("getwindowgeometry", "--shell", ids[-1])
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def wait_for(title, shown=True, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if (window_frame(title) is not None) == shown:
            return True
        time.sleep(0.1)
    return False


def move(x, y):
    xdotool("mousemove", "--sync", x, y)


def click(x, y, button=1, modifier=None):
    move(x, y)
    time.sleep(0.3)
    if modifier:
        xdotool("keydown", modifier)
    xdotool("click", button)
    if modifier:
        xdotool("keyup", modifier)


def key(name):
    xdotool("key", name)


STRIP = "Pellmoor Calendar"
BUBBLE = "Meeting preview"
DETAILS = "Meeting details"
PREP = "Pellmoor Calendar meeting prep"
SETTINGS = "Pellmoor Calendar Settings"
# The rows of the settings' sidebar, each a page or a group of them.
SIDEBAR_ROWS = 9


def hover_meeting(x, y, strip):
    """Hovers (x, y), or the nearest spot of the strip's middle line that
    shows a bubble; returns the spot or None."""
    candidates = [(x, y)] + [(x + d * s, y) for d in range(10, strip[2], 10) for s in (1, -1)]
    for cx, cy in candidates:
        if not strip[0] < cx < strip[0] + strip[2]:
            continue
        move(cx, cy)
        if wait_for(BUBBLE, True, 1.5):
            return (cx, cy)
    return None


def choose_from_status_menu(plan, entry, find_item):
    """Opens the status menu on an empty part of the strip and chooses
    `entry`: found through the bridge by `find_item`, else at the plan's
    offset for it from the spot clicked. Gives that offset, or None."""
    strip = window_frame(STRIP)
    move(strip[0] + strip[2] // 2, strip[1] - 60)
    time.sleep(0.5)
    click(*plan["empty"], button=3)
    time.sleep(1.5)
    if find_item:
        return find_item(entry)
    offset = plan["menuOffsets"][entry]
    click(plan["empty"][0] + offset[0], plan["empty"][1] + offset[1])
    return offset


def drive(plan, find_prep_button=None, find_menu_item=None, find_sidebar_row=None, leave_prep_open=False):
    strip = window_frame(STRIP)
    if strip is None:
        sys.exit("the strip is not shown")
    # 1. Hover a meeting: its bubble.
    meeting = hover_meeting(plan["meeting"][0], plan["meeting"][1], strip)
    if meeting is None:
        sys.exit("no meeting shows a bubble")
    time.sleep(1)
    # 2. Click it: the details.
    click(*meeting)
    if not wait_for(DETAILS, True):
        sys.exit("the details did not show")
    time.sleep(1.5)
    details = window_frame(DETAILS)
    if details is None:
        sys.exit("the details closed before Meeting prep was pressed")
    # 3. Meeting prep, closed with Escape.
    offset = find_prep_button(details) if find_prep_button else plan["prepOffset"]
    if offset is None:
        sys.exit("no Meeting prep button in the details")
    click(details[0] + offset[0], details[1] + offset[1])
    if not wait_for(PREP, True):
        sys.exit("the prep panel did not show")
    time.sleep(2)
    if leave_prep_open:
        # The pointer away, so only the panel's own work is left.
        move(strip[0] + strip[2] // 2, 20)
        return None
    key("Escape")
    wait_for(PREP, False)
    time.sleep(1)
    if window_frame(DETAILS) is not None:
        key("Escape")
        wait_for(DETAILS, False)
    # 4. The status menu from an empty part of the strip.
    move(strip[0] + strip[2] // 2, strip[1] - 60)
    time.sleep(0.5)
    click(*plan["empty"], button=3)
    time.sleep(1.5)
    key("Escape")
    time.sleep(1)
    # 5. The meeting's menu.
    click(*meeting, modifier="ctrl")
    time.sleep(1.5)
    key("Escape")
    time.sleep(1)
    # 6. The settings from the status menu's "Settings…"; every page of its
    #    sidebar in turn, from its first row down with the arrow key; closed
    #    with Escape.
    menu_offsets = {}
    menu_offsets["Settings…"] = choose_from_status_menu(plan, "Settings…", find_menu_item)
    if menu_offsets["Settings…"] is None or not wait_for(SETTINGS, True):
        sys.exit("the settings did not show")
    time.sleep(1.5)
    settings = window_frame(SETTINGS)
    sidebar = find_sidebar_row(settings) if find_sidebar_row else plan["sidebarOffset"]
    if sidebar is None:
        sys.exit("no first row in the settings' sidebar")
    click(settings[0] + sidebar[0], settings[1] + sidebar[1])
    time.sleep(1)
    for _ in range(SIDEBAR_ROWS - 1):
        key("Down")
        time.sleep(0.8)
    key("Escape")
    if not wait_for(SETTINGS, False):
        sys.exit("the settings did not close")
    time.sleep(1)
    # 7. The morning brief from the status menu, in the prep panel, closed
    #    with Escape.
    menu_offsets["Morning brief"] = choose_from_status_menu(plan, "Morning brief", find_menu_item)
    if menu_offsets["Morning brief"] is None or not wait_for(PREP, True):
        sys.exit("the morning brief did not show")
    time.sleep(2)
    key("Escape")
    if not wait_for(PREP, False):
        sys.exit("the morning brief did not close")
    time.sleep(1)
    # 8. The pointer away from the strip, so no bubble stays.
    move(strip[0] + strip[2] // 2, 20)
    time.sleep(1)
    return {"meeting": list(meeting), "empty": list(plan["empty"]), "prepOffset": list(offset),
            "menuOffsets": {entry: list(at) for entry, at in menu_offsets.items()}, "sidebarOffset": list(sidebar)}


def locate():
    # The bridge's reading is the tests' own (their AT-SPI driving module),
    # loaded only here: the replays run without a bridge.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tests", "TestSupport"))
    from atspi_driving import extents, find, name, role

    timeline = find(lambda n: name(n) == "Timeline", 0)
    if timeline is None:
        sys.exit("no timeline on the accessibility bus")
    items = [extents(timeline.getChildAtIndex(i)) for i in range(timeline.childCount)]
    roles = [role(timeline.getChildAtIndex(i)) for i in range(timeline.childCount)]
    box = extents(timeline)
    meetings = [r for r, kind in zip(items, roles) if kind == "push button" and r[2] >= 12 and r[3] >= 12]
    if not meetings:
        sys.exit("no meeting on the timeline")
    # The widest meeting, at its middle.
    m = max(meetings, key=lambda r: r[2])
    meeting = (m[0] + m[2] // 2, m[1] + m[3] // 2)

    def covered(x, y):
        return any(r[0] - 4 <= x <= r[0] + r[2] + 4 and r[1] - 4 <= y <= r[1] + r[3] + 4 for r in items)

    empty = None
    for y in range(box[1] + 6, box[1] + box[3] - 6, 4):
        for x in range(box[0] + 12, box[0] + box[2] - 12, 8):
            if not covered(x, y):
                empty = (x, y)
                break
        if empty:
            break
    if empty is None:
        sys.exit("no empty part of the strip")

    def button_from(label, origin):
        """The centre of the shown push button named `label`, from `origin`."""
        button = find(lambda n: name(n) == label and role(n) == "push button", 0)
        if button is None:
            return None
        b = extents(button)
        return (b[0] + b[2] // 2 - origin[0], b[1] + b[3] // 2 - origin[1])

    def prep_button(details):
        return button_from("Meeting prep", details)

    def menu_item(entry):
        """Walks the open status menu with Down to `entry` and chooses it
        with Return; where the entry was, from the spot clicked. Qt keeps
        popup menus out of the tree: the entry is met through its focus."""
        import pyatspi
        from gi.repository import GLib

        found = []

        def on_event(event):
            try:
                if "menu item" in role(event.source) and event.detail1 and name(event.source) == entry:
                    found.append(extents(event.source))
            except Exception:
                pass

        presses = [0]

        def step():
            if found or presses[0] >= 20:
                key("Return" if found else "Escape")
                pyatspi.Registry.stop()
                return False
            presses[0] += 1
            key("Down")
            return True

        pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "object:state-changed:selected")
        GLib.timeout_add(400, step)
        pyatspi.Registry.start()
        pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:focused", "object:state-changed:selected")
        if not found:
            return None
        r = found[0]
        return (r[0] + r[2] // 2 - empty[0], r[1] + r[3] // 2 - empty[1])

    def sidebar_row(settings):
        return button_from("General", settings)

    used = drive({"meeting": meeting, "empty": empty}, prep_button, menu_item, sidebar_row)
    print(json.dumps(used))


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    sys.exit("no process %d" % pid)


def rounds(count, plan, pid):
    for number in range(1, count + 1):
        drive(plan)
        # Past the delay after which a hidden window gives back its native
        # window and backing store.
        time.sleep(3)
        # The anonymous part is the heap's, which files paged out under
        # another program's pressure leave alone.
        print("round %d rss_kib=%d anon_kib=%d" % (number, status_kib(pid, "VmRSS"), status_kib(pid, "RssAnon")), flush=True)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "locate":
        locate()
    elif len(sys.argv) == 3 and sys.argv[1] in ("replay", "prep"):
        with open(sys.argv[2]) as f:
            drive(json.load(f), leave_prep_open=sys.argv[1] == "prep")
    elif len(sys.argv) == 5 and sys.argv[1] == "rounds":
        with open(sys.argv[3]) as f:
            rounds(int(sys.argv[2]), json.load(f), int(sys.argv[4]))
    else:
        sys.exit(__doc__)


main()
