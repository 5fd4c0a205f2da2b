"""Drives the meeting recipe editor of the running program as a user would,
reading it as a screen reader does: the settings window through the
program's link, the adaptive block on the advanced AI Assistant page,
"Manage…" pressed with the pointer until "Meeting types" opens, a purpose
typed and saved until the editor closes, the editor opened again with the
purpose kept and a "user · User edited recipe" revision listed, a phrase
rule added until its row is heard, a recipe file imported through Qt's own
file dialog until the imported sentence is heard, and Escape closing the
editor with nothing of the draft saved. Prints one line per check; exits
non-zero when one failed.
Usage: recipe-editor-driver.py PLAN_JSON"""

import json
import os
import sys
import time

# The AT-SPI driving module every driver shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "TestSupport"))

from atspi_driving import (button, check, failures, find, heard, key, menu_item_chosen, name, named, on_screen,
                           pointer_click, role, showing, text_of, type_into, walk, xdotool)
from settings_driving import open_advanced_assistant_page, press, wait_for

plan = json.loads(sys.argv[1])
EDITOR = "Meeting types"
IMPORTED = "Imported inactive draft. Save only after reviewing."
REVISION = "user \u00b7 User edited recipe"
RULE = " \u00b7 priority 10"


def editor_on_screen():
    return on_screen(EDITOR)


def editor_window(seconds=30):
    return find(lambda n: name(n) == EDITOR and role(n) in ("dialog", "frame", "window") and showing(n), seconds)


def inside(window, matches):
    return [n for n in walk(window) if showing(n) and matches(n)]


def manage_pressed():
    """"Manage…" clicked with the pointer; the editor's window, or None."""
    manage = button("Manage\u2026")
    if not check("the adaptive block offers \"Manage\u2026\"", manage is not None, heard()):
        return None
    pointer_click(manage)
    window = editor_window()
    check("\"Manage\u2026\" opens the %r editor" % EDITOR, window is not None and editor_on_screen(), heard())
    return window


def disclosed(window, title):
    """Opens the editor's group titled `title`; whether it was there."""
    toggle = next(iter(inside(window, lambda n: name(n) == title and role(n) != "label")), None)
    if not check("the editor has the group %r" % title, toggle is not None, heard()):
        return False
    pointer_click(toggle)
    time.sleep(0.5)
    return True


def rows_named(window, text):
    return inside(window, lambda n: name(n) == text and role(n) == "label")


def first_visit(window):
    """The purpose typed and saved."""
    purpose = find(lambda n: name(n) == "Recipe purpose" and showing(n), 20)
    if not check("the editor has the %r field" % "Recipe purpose", purpose is not None, heard()):
        return False
    type_into(purpose, plan["purpose"])
    check("the typed purpose is in the field", wait_for(lambda: text_of(purpose) == plan["purpose"], 5), text_of(purpose))
    save = next(iter(inside(window, lambda n: name(n) == "Save" and role(n) == "push button")), None)
    if not check("the editor offers \"Save\"", save is not None, heard()):
        return False
    pointer_click(save)
    return check("\"Save\" closes the editor", wait_for(lambda: not editor_on_screen(), 15), heard())


def second_visit(window):
    """The saved purpose and its revision; a rule; a file imported; Escape."""
    purpose = find(lambda n: name(n) == "Recipe purpose" and showing(n), 20)
    check("the saved purpose is shown again", purpose is not None and wait_for(lambda: text_of(purpose) == plan["purpose"], 5),
          text_of(purpose) if purpose is not None else heard())

    if disclosed(window, "Revision history\u2026"):
        check("the revisions list %r" % REVISION, wait_for(lambda: len(rows_named(window, REVISION)) == 1, 10),
              [name(n) for n in inside(window, lambda n: role(n) == "label")])
        check("with its \"Restore\"", len(inside(window, lambda n: name(n) == "Restore" and role(n) == "push button")) == 1,
              heard())

    if disclosed(window, "Apply automatically when\u2026"):
        field = find(lambda n: name(n) == "Phrase or exact identity" and showing(n), 10)
        if check("the rules offer the %r field" % "Phrase or exact identity", field is not None, heard()):
            type_into(field, plan["phrase"])
            add = button("Add rule for this recipe", 10)
            if check("and \"Add rule for this recipe\"", add is not None, heard()):
                press(add)
                rule = find(lambda n: role(n) == "label" and name(n).startswith("Use ") and name(n).endswith(RULE)
                            and showing(n), 15)
                check("a rule row \"Use \u2026%s\" is heard" % RULE, rule is not None, heard())
                check("the phrase field is emptied once the rule is saved", wait_for(lambda: text_of(field) == "", 5),
                      text_of(field))

    menu = next(iter(inside(window, lambda n: name(n) == "Import / export")), None)
    if check("the editor offers \"Import / export\"", menu is not None, heard()):
        pointer_click(menu)
        time.sleep(0.6)
        items = menu_item_chosen("Import recipe draft\u2026", limit=6)
        if check("its menu offers \"Import recipe draft\u2026\"", "Import recipe draft\u2026" in items, items):
            accept = button("Open", 20)
            if check("Qt's file dialog opens with \"Open\"", accept is not None, heard()):
                time.sleep(0.5)
                key("ctrl+a")
                xdotool("type", "--delay", "15", plan["recipeFile"])
                time.sleep(0.3)
                key("Return")
                check("the sentence %r is heard" % IMPORTED, find(named(IMPORTED), 20) is not None, heard())
                field = next(iter(inside(window, lambda n: name(n) == "Name" and role(n) == "text")), None)
                check("the draft takes the file's name", field is not None and wait_for(
                    lambda: text_of(field) == plan["importedName"], 5), text_of(field) if field is not None else heard())

    # Escape goes to the editor's window, where the pointer last was.
    key("Escape")
    return check("Escape closes the editor", wait_for(lambda: not editor_on_screen(), 15), heard())


def third_visit(window):
    """Nothing of the imported draft was saved; the rule and revision were."""
    listed = [name(n) for n in inside(window, lambda n: role(n) in ("list item", "table cell"))]
    check("the recipes list no %r" % plan["importedName"], listed and plan["importedName"] not in listed, listed)
    if disclosed(window, "Revision history\u2026"):
        check("the revisions still list one %r" % REVISION, wait_for(lambda: len(rows_named(window, REVISION)) == 1, 10),
              [name(n) for n in inside(window, lambda n: role(n) == "label")])
    if disclosed(window, "Apply automatically when\u2026"):
        rows = inside(window, lambda n: role(n) == "label" and name(n).startswith("Use ") and name(n).endswith(RULE))
        check("the rule is still listed once", len(rows) == 1, [name(n) for n in rows])
    cancel = next(iter(inside(window, lambda n: name(n) == "Cancel" and role(n) == "push button")), None)
    if check("the editor offers \"Cancel\"", cancel is not None, heard()):
        pointer_click(cancel)
        check("\"Cancel\" closes the editor", wait_for(lambda: not editor_on_screen(), 15), heard())


if open_advanced_assistant_page(plan):
    adaptive = find(lambda n: name(n) == "Adaptive recipes and local preparation" and role(n) == "check box"
                    and showing(n), 20)
    check("the adaptive block shows its switch while next-three briefs are off", adaptive is not None, heard())
    check("and counts \"9 built-in\" meeting types", find(named("9 built-in"), 5) is not None, heard())
    window = manage_pressed()
    if window is not None and first_visit(window):
        window = manage_pressed()
        if window is not None and second_visit(window):
            window = manage_pressed()
            if window is not None:
                third_visit(window)

sys.exit(1 if failures else 0)
