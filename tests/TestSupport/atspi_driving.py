"""What the process-test drivers share to act as a user and read as a
screen reader: checks with their "ok"/"FAIL" lines, xdotool clicks and
keys, the AT-SPI tree walked and searched, the clipboard through xclip,
and the X windows a program has mapped, read with xdotool and xwininfo."""

import re
import subprocess
import time

import pyatspi

failures = []


def check(what, holds, detail=""):
    print(("ok   " if holds else "FAIL ") + what + ("" if holds else "  -- " + str(detail)[:2000]), flush=True)
    if not holds:
        failures.append(what)
    return holds


def xdotool(*arguments):
    subprocess.run(["xdotool"] + [str(a) for a in arguments], check=False, timeout=30)


def key(name):
    xdotool("key", "--clearmodifiers", name)
    time.sleep(0.4)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def everything():
    for app in pyatspi.Registry.getDesktop(0):
        yield from walk(app)


def find(matches, seconds=20):
    deadline = time.time() + seconds
    while True:
        for node in everything():
            if matches(node):
                return node
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def shown(matches, seconds=20):
    """The first node on screen that `matches`."""
    return find(lambda n: showing(n) and matches(n), seconds)


def gone(matches, seconds=20):
    deadline = time.time() + seconds
    while find(matches, 0) is not None:
        if time.time() > deadline:
            return False
        time.sleep(0.2)
    return True


def named(wanted, wanted_role=None):
    return lambda node: name(node) == wanted and showing(node) and (wanted_role is None or role(node) == wanted_role)


def click_at(x, y):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", "1")


def settled(node, seconds=10):
    """Waits until the node stops moving: a row that just changed groups may
    still be laid out, and a click on its old place would miss it."""
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return False
        now = (box.x, box.y, box.width, box.height)
        if now == last:
            return True
        last = now
        time.sleep(0.4)
    return False


def reveal(node):
    """Scrolls the scroll area that holds `node` until the node shows: a
    screen reader still lists what lies past the fold, where a pointer cannot
    reach it. The area is the nearest ancestor with a vertical scroll bar
    (in a container of its own, beside the viewport), which spans the area's
    visible height."""
    def vertical_bar(holder):
        for i in range(holder.childCount):
            child = holder.getChildAtIndex(i)
            candidates = [child] + [child.getChildAtIndex(j) for j in range(child.childCount)]
            for bar in candidates:
                if role(bar) == "scroll bar":
                    box = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    if box.height > box.width:
                        return bar, box
        return None

    try:
        holder = node.parent
        found = None
        while holder is not None and found is None:
            found = vertical_bar(holder)
            holder = holder.parent
        if found is None:
            return
        bar, view = found
        value = bar.queryValue()
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return
    if box.y < view.y:
        value.currentValue = max(value.minimumValue, value.currentValue - (view.y - box.y) - 8)
    elif box.y + box.height > view.y + view.height:
        value.currentValue = min(value.maximumValue, value.currentValue + (box.y + box.height - view.y - view.height) + 8)
    else:
        return
    settled(node)


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    click_at(box.x + box.width // 2, box.y + box.height // 2)


def set_clipboard(text):
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True, timeout=30)


def heard():
    """What a screen reader finds shown now: the role and name of every named node."""
    return sorted({"%s:%s" % (role(n), name(n)[:120]) for n in everything() if name(n) and showing(n)})


def open_meeting_prep(title):
    """A click on the meeting whose name holds `title`, then "Meeting prep" in
    its details. Returns the meeting's name, read before the click (opening
    the panel may make its tile anew), and the panel's document; the document
    is None when a step failed, its check printed."""
    meeting = find(lambda n: title in name(n) and role(n) != "frame" and showing(n), 60)
    if not check("the meeting %r is on the timeline" % title[:40], meeting is not None, heard()):
        return "", None
    # The tile may be made anew between finding and reading it.
    meeting_name = name(meeting)
    for _ in range(3):
        if title in meeting_name:
            break
        meeting = find(lambda n: title in name(n) and role(n) != "frame" and showing(n), 10)
        meeting_name = name(meeting) if meeting is not None else ""
    # A click that lands while the strip is still laid out or moved opens
    # nothing, and a tile made anew meanwhile can no longer be read: the tile
    # is found anew and clicked again.
    prep = None
    for _ in range(3):
        if meeting is not None:
            try:
                click(meeting)
            except Exception:
                meeting = None
        if meeting is not None:
            prep = find(named("Meeting prep"), 15)
            if prep is not None:
                break
        meeting = find(lambda n: title in name(n) and role(n) != "frame" and showing(n), 10)
    if not check("the details offer Meeting prep", prep is not None, heard()):
        return meeting_name, None
    click(prep)
    document = find(named("Meeting brief document"), 30)
    check("Meeting prep opens the panel's document", document is not None, heard())
    return meeting_name, document


def menu_item_chosen(wanted, limit=12):
    """Walks the open menu with Down until `wanted` has the focus, then Return;
    `wanted` may be a list, the submenus to open with Right on the way.
    Qt keeps popup menus out of the application's tree: a reader meets the
    menu through the focus events of its items."""
    from gi.repository import GLib
    path = wanted if isinstance(wanted, list) else [wanted]
    heard_items = []

    def on_event(event):
        try:
            if "menu item" in role(event.source) and event.detail1:
                heard_items.append(name(event.source))
        except Exception:
            pass

    presses = [0]
    level = [0]

    def step():
        if heard_items and heard_items[-1] == path[level[0]]:
            if level[0] + 1 == len(path):
                xdotool("key", "--clearmodifiers", "Return")
                pyatspi.Registry.stop()
                return False
            level[0] += 1
            xdotool("key", "--clearmodifiers", "Right")
            return True
        if presses[0] >= limit:
            if heard_items:
                xdotool("key", "--clearmodifiers", "Escape")
            pyatspi.Registry.stop()
            return False
        presses[0] += 1
        xdotool("key", "--clearmodifiers", "Down")
        return True

    events = ("object:state-changed:focused", "object:state-changed:selected")
    pyatspi.Registry.registerEventListener(on_event, *events)
    GLib.timeout_add(600, step)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *events)
    return heard_items


def button(title, seconds=20):
    return find(lambda n: name(n) == title and role(n) == "push button" and showing(n), seconds)


def on_screen(title):
    """Whether the X server shows a window titled `title`: the reader's tree
    may keep a closed window a while."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True, timeout=30)
    return bool(found.stdout.strip())


def pointer_click(node):
    """A click where the node is, once scrolled into view and laid out."""
    reveal(node)
    settled(node)
    click(node)


def type_into(node, text):
    """Replaces the field's text by typing, as a user does."""
    pointer_click(node)
    key("ctrl+a")
    xdotool("type", "--delay", "15", text)
    time.sleep(0.4)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def work_area():
    """The screen's work area (x, y, width, height) as the window manager sets it."""
    out = subprocess.run(["xprop", "-root", "-notype", "_NET_WORKAREA"], capture_output=True, text=True,
                         timeout=30).stdout
    numbers = [int(n) for n in re.findall(r"\d+", out.partition("=")[2])]
    return tuple(numbers[:4]) if len(numbers) >= 4 else None


def mapped_windows(pid):
    """The windows of process `pid` the X server shows (viewable, named by
    _NET_WM_PID), each as its title and its (x, y, width, height) at its
    place on the screen, whatever frame a window manager put around it."""
    # A window destroyed while xdotool walks the tree ends its search with an
    # X error and no output, which would read as nothing shown: walk again.
    for _ in range(10):
        search = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                                text=True, timeout=30)
        if "X Error" not in search.stderr:
            break
    found = search.stdout.split()
    windows = []
    for window in found:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
        fields = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", info,
                                 re.MULTILINE))
        title = re.search(r'Window id: \S+ "(.*)"$', info, re.MULTILINE)
        if len(fields) == 4:
            windows.append((title.group(1) if title else "", (int(fields["Absolute upper-left X"]),
                            int(fields["Absolute upper-left Y"]), int(fields["Width"]), int(fields["Height"]))))
    return windows


def within(inner, outer):
    x, y, width, height = inner
    ox, oy, owidth, oheight = outer
    return ox <= x and oy <= y and x + width <= ox + owidth and y + height <= oy + oheight
