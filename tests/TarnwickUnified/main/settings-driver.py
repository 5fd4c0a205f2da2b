"""Drives the running program as a new user would, reading it as a screen
reader does: the welcome at the first launch, the calendar chosen there, the
settings window opened through the program's link, its sidebar, a calendar
unticked and ticked again on the Calendars page with its meetings leaving
and returning to the timeline, the Google source without an OAuth client,
keyboard focus through the General page, and "Title only" chosen for the
meeting text. The second phase, after a restart, finds no welcome and the
choice kept. Without a calendar store on the session ("nostore"), the welcome says how to
start one, the widget's connection row offers the chooser, and once the
store can be started "Desktop Calendar" connects it. Prints one line per
check; exits non-zero when one failed.
Usage: settings-driver.py PLAN_JSON"""

import json
import os
import shutil
import subprocess
import sys
import time

import pyatspi

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (check, click, everything, failures, find, gone, heard, key, name, named, reveal, role, settled, showing,
                           walk)

plan = json.loads(sys.argv[1])
calendar_box = "Show %s calendar" % plan.get("calendar", "")
sidebar = ["General", "Calendars", "Widget", "AI Assistant", "Meeting prep, AI Assistant subpage",
           "Morning brief, AI Assistant subpage", "Schedule & reminders, AI Assistant subpage",
           "Activity, AI Assistant subpage", "About"]


def state(node, wanted):
    try:
        return node.getState().contains(wanted)
    except Exception:
        return False


def window(title, seconds=30):
    return find(lambda n: role(n) == "frame" and name(n) == title and showing(n), seconds)


def inside(frame, matches):
    return [n for n in walk(frame) if matches(n)]


def meeting_shown():
    return find(lambda n: plan["title"] in name(n) and role(n) != "frame" and showing(n), 0) is not None


def wait_for(condition, seconds=30):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.3)
    return True


def open_settings_link():
    environment = dict(os.environ)
    environment.update(plan["environment"])
    subprocess.run([plan["program"], "pellmoor-calendar://settings/calendars"], env=environment, timeout=60, check=False)
    return window("Pellmoor Calendar Settings")


def labelled_by(node):
    """The names of the labels a screen reader reads for `node`."""
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                return [name(relation.getTarget(i)) for i in range(relation.getNTargets())]
    except Exception:
        pass
    return []


def picker(frame, label):
    """A picker is named by its value here; its label is a relation."""
    combos = inside(frame, lambda n: role(n) == "combo box" and showing(n) and label in labelled_by(n))
    return combos[0] if combos else None


def choose(combo_name, item, frame):
    found = picker(frame, combo_name)
    combos = [found] if found is not None else []
    if not check("the %r picker is there" % combo_name, bool(combos), heard()):
        return False
    # After a calendar far down was ticked from the keyboard, the page has
    # scrolled and the picker lies above its fold.
    reveal(combos[0])
    click(combos[0])
    option = find(lambda n: name(n) == item and role(n) in ("list item", "menu item") and showing(n), 10)
    if not check("the picker offers %r" % item, option is not None, heard()):
        key("Escape")
        return False
    click(option)
    time.sleep(0.8)
    return True


def sidebar_row(frame, wanted):
    rows = inside(frame, lambda n: role(n) == "push button" and name(n) == wanted and showing(n))
    return rows[0] if rows else None


def focused_names(action, seconds):
    """The names of what takes the focus in the seconds after `action`,
    popups included: Qt keeps popups out of the application's tree, so a
    reader meets them through their focus events only."""
    from gi.repository import GLib
    names = []

    def on_event(event):
        try:
            if event.detail1:
                names.append(name(event.source) or role(event.source))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add(200, lambda: action() and False)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:state-changed:focused")
    return names


def toggle(box):
    """Ticks or unticks a calendar from the keyboard: among many calendars
    its row may lie below the page's fold, where a pointer cannot reach it."""
    settled(box)
    box.queryComponent().grabFocus()
    time.sleep(0.3)
    key("space")


def first_phase():
    welcome = window("Welcome to Pellmoor Calendar", 60)
    if not check("the welcome opens at the first launch", welcome is not None, heard()):
        return
    step = find(named("Choose what appears in your timeline"), 30)
    check("the welcome opens on choosing calendars", step is not None, heard())
    box = find(lambda n: name(n) == calendar_box and role(n) == "check box" and showing(n), 30)
    check("the seeded calendar is listed and shown", box is not None and state(box, pyatspi.STATE_CHECKED), heard())
    finish = find(lambda n: name(n) == "Show my calendar" and role(n) == "push button" and showing(n), 10)
    check("\"Show my calendar\" can be pressed",
          finish is not None and wait_for(lambda: state(finish, pyatspi.STATE_ENABLED), 20), heard())
    if finish is None:
        return
    click(finish)
    check("the welcome closes", gone(lambda n: role(n) == "frame" and name(n) == "Welcome to Pellmoor Calendar" and showing(n)))
    check("the meeting is on the timeline", wait_for(meeting_shown, 60), heard())

    settings = open_settings_link()
    if not check("the program's settings link opens the settings window", settings is not None, heard()):
        return
    check("the link shows the Calendars page", find(named("Choose which calendars appear in your timeline."), 10) is not None,
          heard())
    rows = inside(settings, lambda n: role(n) == "push button" and name(n) in sidebar and showing(n))
    rows.sort(key=lambda n: n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
    check("the sidebar reads its nine rows in order", [name(n) for n in rows] == sidebar, [name(n) for n in rows])
    selected = [name(n) for n in rows if state(n, pyatspi.STATE_SELECTED)]
    check("the Calendars row is the selected one", selected == ["Calendars"], selected)

    box = find(lambda n: name(n) == calendar_box and role(n) == "check box" and showing(n), 20)
    if check("the page lists the seeded calendar", box is not None, heard()):
        toggle(box)
        check("unticked, its meeting leaves the timeline", wait_for(lambda: not meeting_shown(), 30))
        box = find(lambda n: name(n) == calendar_box and role(n) == "check box" and showing(n), 20)
        check("it moved to the hidden calendars, unticked", box is not None and not state(box, pyatspi.STATE_CHECKED))
        if box is not None:
            toggle(box)
            check("ticked again, it is checked", wait_for(lambda: state(box, pyatspi.STATE_CHECKED), 10), heard())
        check("ticked again, its meeting returns", wait_for(meeting_shown, 60))

    if choose("Calendar source", "Google Calendar", settings):
        connect = find(lambda n: name(n) == "Connect Google" and role(n) == "push button" and showing(n), 20)
        check("the Google source offers \"Connect Google\"", connect is not None, heard())
        check("without an OAuth client it cannot be pressed", connect is not None and not state(connect, pyatspi.STATE_ENABLED))
        check("and says why", find(named("Google sign-in is unavailable in this build. Please update Pellmoor Calendar."), 10)
              is not None, heard())
        choose("Calendar source", "Desktop Calendar", settings)
        check("back on the desktop store, the calendar is listed again",
              find(lambda n: name(n) == calendar_box and showing(n), 60) is not None, heard())

    general = sidebar_row(settings, "General")
    if check("the General row is there", general is not None):
        click(general)
        time.sleep(0.8)
        focused = focused_names(lambda: [key("Tab") for _ in range(6)], 5)
        for wanted in ("Launch at login", "Enable AI Assistant", "Show cost estimates"):
            check("Tab reaches %r" % wanted, wanted in focused, focused)

    widget = sidebar_row(settings, "Widget")
    if check("the Widget row is there", widget is not None):
        click(widget)
        time.sleep(0.8)
        choose("Meeting text", "Title only", settings)


def second_phase():
    check("no welcome at the next launch",
          window("Welcome to Pellmoor Calendar", 8) is None, heard())
    settings = open_settings_link()
    if not check("the settings window opens again", settings is not None, heard()):
        return
    widget = sidebar_row(settings, "Widget")
    if check("the Widget row is there", widget is not None):
        click(widget)
        time.sleep(0.8)
        meeting_text = picker(settings, "Meeting text")
        check("\"Title only\" is still the meeting text", meeting_text is not None and name(meeting_text) == "Title only",
              name(meeting_text) if meeting_text is not None else heard())


def no_store_phase():
    welcome = window("Welcome to Pellmoor Calendar", 60)
    if not check("the welcome opens at the first launch", welcome is not None, heard()):
        return
    check("it stays on connecting", find(named("Connect your calendars"), 20) is not None, heard())
    check("and says how to start the desktop calendar service",
          find(named("Make sure the desktop calendar service (Evolution Data Server) is installed and running, "
                     "then try again."), 30) is not None, heard())
    later = find(lambda n: name(n) == "Set up later" and role(n) == "push button" and showing(n), 10)
    if not check("\"Set up later\" is there", later is not None, heard()):
        return
    click(later)
    check("the welcome closes", gone(lambda n: role(n) == "frame" and name(n) == "Welcome to Pellmoor Calendar" and showing(n)))

    prefix = "Connect calendar. Your meetings, beside your panel."
    row = find(lambda n: name(n).startswith(prefix) and showing(n), 30)
    if not check("the widget shows the connection row", row is not None, heard()):
        return
    hint = ""
    try:
        hint = row.description or ""
    except Exception:
        pass
    check("its hint offers the two sources", hint == "Choose Google Calendar or Desktop Calendar to connect.", hint)

    names = focused_names(lambda: click(row), 4)
    if not check("the chooser opens with Desktop Calendar to choose", "Desktop Calendar" in names, names):
        key("Escape")
        return
    # The store can be started from now on; the program tries it on its own
    # at its next check, so only now, with the chooser open.
    for service in plan["serviceFiles"]:
        shutil.copy(service, plan["serviceDir"])
    time.sleep(1)
    key("Return")
    check("Desktop Calendar connects: the connection row goes",
          gone(lambda n: name(n).startswith(prefix) and showing(n), 90), heard())


{"first": first_phase, "second": second_phase, "nostore": no_store_phase}[plan["phase"]]()
sys.exit(1 if failures else 0)
