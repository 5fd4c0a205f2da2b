"""Drives the AI Assistant settings of the running program as a user would,
reading them as a screen reader does. First phase: the status menu's
"Settings…" from a secondary click on the strip, the "AI Assistant" page and
its headline, "Share meeting context" switched on behind the consent alert
(first declined, then allowed), Codex preferred, Codex moved later and back
first with its arrows on the advanced page, the morning time moved to 08:15,
and the prompt overrides folder opened. After each step the stored
configuration is read from the preferences file. Second phase, after a
restart: the choices are shown as they were left. Prints one line per check;
exits non-zero when one failed.
Usage: assistant-settings-driver.py PLAN_JSON"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import check, click, failures, find, gone, heard, key, name, named, role, showing, text_of, walk, \
    xdotool
from settings_driving import checked, extents, open_settings, page, picker, press, wait_for

plan = json.loads(sys.argv[1])


def stored():
    """The brief configuration as the program stored it, or {}."""
    try:
        with open(plan["preferences"], encoding="utf-8") as handle:
            return json.load(handle).get(plan["key"], {})
    except Exception:
        return {}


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


def choose(label, item):
    combo = picker(label)
    if not check("the %r picker is there" % label, combo is not None, heard()):
        return False
    click(combo)
    option = find(lambda n: name(n) == item and role(n) in ("list item", "menu item") and showing(n), 10)
    if not check("the picker offers %r" % item, option is not None, heard()):
        key("Escape")
        return False
    click(option)
    time.sleep(0.8)
    return True


def first_phase():
    if open_settings() is None:
        return
    if not page("AI Assistant"):
        return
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

    if choose("Preferred assistant", "Codex"):
        check("Codex preferred is stored first, the automatic order off",
              wait_for(lambda: stored().get("order", [])[:1] == ["codex"]
                       and stored().get("automaticAssistantPriority") is False), stored())

    advanced = find(lambda n: name(n) == "Advanced settings" and role(n) == "push button" and showing(n), 20)
    if check("the page leads to \"Advanced settings\"", advanced is not None, heard()):
        click(advanced)
        later = find(lambda n: name(n) == "Move Codex later in fallback order" and showing(n), 20)
        if check("Codex's row has its down arrow", later is not None, heard()):
            click(later)
            check("Codex moves second", wait_for(lambda: stored().get("order", [])[:2] == ["claude", "codex"]), stored())
        move = find(lambda n: name(n) == "Move Codex earlier in fallback order" and showing(n), 20)
        if check("Codex's row has its up arrow", move is not None, heard()):
            click(move)
            check("its up arrow puts it first again, as stored",
                  wait_for(lambda: stored().get("order", [])[:1] == ["codex"]), stored())
        prompts = find(lambda n: name(n) == "Open user prompts" and role(n) == "push button" and showing(n), 20)
        if check("the advanced page offers \"Open user prompts\"", prompts is not None, heard()):
            press(prompts)
            check("the folder opens in the file browser",
                  wait_for(lambda: os.path.exists(plan["opened"]), 20), heard())

    if page("Schedule & reminders, AI Assistant subpage"):
        automatic = switch("Prepare automatically")
        if check("\"Prepare automatically\" is a switch, off", automatic is not None and not checked(automatic), heard()):
            click(automatic)
            check("switched on, it is stored", wait_for(lambda: stored().get("automatic") is True), stored())
        morning = find(lambda n: name(n) == "Morning brief · weekdays" and showing(n), 20)
        if check("with it the morning time picker shows", morning is not None, heard()):
            # A click on the hours, then one step up.
            box = extents(morning)
            xdotool("mousemove", "--sync", box.x + 8, box.y + box.height // 2)
            xdotool("click", "1")
            time.sleep(0.3)
            key("Up")
            check("08:15 is stored as 495 minutes", wait_for(lambda: stored().get("morningMinutes") == 495), stored())


def second_phase():
    if open_settings() is None:
        return
    if not page("AI Assistant"):
        return
    sharing = switch("Share meeting context")
    check("sharing is still on", sharing is not None and checked(sharing), heard())
    combo = picker("Preferred assistant")
    check("Codex is still preferred", combo is not None and name(combo) == "Codex",
          name(combo) if combo is not None else heard())
    if page("Schedule & reminders, AI Assistant subpage"):
        morning = find(lambda n: name(n) == "Morning brief · weekdays" and showing(n), 20)
        check("the morning time reads 08:15", morning is not None and "08:15" in text_of(morning),
              text_of(morning) if morning is not None else heard())


{"first": first_phase, "second": second_phase}[plan["phase"]]()
sys.exit(1 if failures else 0)
