"""Drives the running program's brief reading panel as a user would: real
clicks and keys through xdotool, everything read over AT-SPI, the clipboard
through xclip. The stand-in Claude's script is rewritten between runs.
Prints one "ok"/"FAIL" line per check; exits 0 only when every check holds.
Usage: brief-reading-driver.py TITLE AGENT_SCRIPT SIGNED_OUT_RECORDING"""

import json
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
    click_at,
    everything,
    find,
    gone,
    heard,
    key,
    menu_item_chosen,
    name,
    named,
    open_meeting_prep,
    role,
    set_clipboard,
    showing,
    text_of,
    walk,
    xdotool,
    failures,
)

title, agent_script, signed_out = sys.argv[1], sys.argv[2], sys.argv[3]
NBSP = "\u00a0"


def links_of(node):
    # The link targets a screen reader is offered in the text; none where the
    # bridge offers no hypertext.
    try:
        hypertext = node.queryHypertext()
    except Exception:
        return []
    targets = []
    for index in range(hypertext.getNLinks()):
        try:
            targets.append(hypertext.getLink(index).getURI(0))
        except Exception:
            pass
    return targets


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=30).stdout


def agent_runs(directives):
    """The stand-in's script: the probe's answers, then `directives` for a run."""
    with open(agent_script, "w") as script:
        script.write("when --version\nout 2.1.0 (Claude Code)\n"
                     + "".join("when %s\nout {\"loggedIn\":true,\"authMethod\":\"claude.ai\"}\n" % line
                               for line in ("auth status", "--max-turns 1 auth status"))
                     + "when mcp list\nout claude.ai Slack: https://mcp.slack.com/mcp (HTTP) - \\xe2\\x9c\\x93 Connected\n"
                     "when *\n" + directives)


def recorded_pid(path, seconds=20, fact="pid"):
    """The pid the stand-in's "record" directive left at `path`."""
    deadline = time.time() + seconds
    while True:
        try:
            with open(path) as facts:
                for line in facts:
                    if line.startswith(fact + " "):
                        return int(line.split()[1])
        except OSError:
            pass
        if time.time() > deadline:
            return None
        time.sleep(0.2)


def process_ended(pid, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    return True
        except OSError:
            return True
        time.sleep(0.2)
    return False


def process_gone(pid, seconds):
    """Ended and collected: no zombie left in /proc."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        if not os.path.exists("/proc/%d" % pid):
            return True
        time.sleep(0.2)
    return False


def refresh_button():
    return find(lambda n: name(n) in ("Refresh preparation", "Retry preparation", "Generate preparation")
                and role(n) == "push button" and showing(n), 20)


# 1. The meeting's details, "Meeting prep", and the saved brief in the panel.
document = open_meeting_prep(title)[1]
if document is None:
    sys.exit(1)
deadline = time.time() + 20
while "Settle the launch budget" not in text_of(document) and time.time() < deadline:
    time.sleep(0.2)
body = text_of(document)
check("the document reads the saved brief", "Settle the launch budget" in body and "Walk through the roadmap" in body,
      body)
check("the attacker's line shows as text", "Notes for the team" in body and "<img" in body and "javascript:" not in
      " ".join(links_of(document)), body)
check("the toolbar offers Refresh preparation", refresh_button() is not None and
      name(refresh_button()) == "Refresh preparation", heard())

# 2. The pointer on the first citation badge shows its card.
badge = body.find(NBSP + "1" + NBSP)
if check("the saved brief's sources show as citation badges", badge >= 0 and (NBSP + "2" + NBSP) in body, repr(body)):
    extents = document.queryText().getCharacterExtents(badge + 1, pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", "--sync", extents[0] + max(extents[2], 2) // 2, extents[1] + max(extents[3], 2) // 2)
    card = find(named("Slack, Mar 3"), 10)
    check("the pointer on the citation shows its card", card is not None, heard())
    xdotool("mousemove", 0, 0)
    check("the card closes when the pointer leaves", gone(named("Slack, Mar 3"), 10))

# 2b. The look-alike host's card names it by its ASCII form, never as Slack.
lookalike = body.find(NBSP + "3" + NBSP)
if check("the look-alike citation shows as a badge", lookalike >= 0, repr(body)):
    extents = document.queryText().getCharacterExtents(lookalike + 1, pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", "--sync", extents[0] + max(extents[2], 2) // 2, extents[1] + max(extents[3], 2) // 2)
    card = find(named("Slack, Mar 5"), 10)
    if check("the pointer on the look-alike citation shows its card", card is not None, heard()):
        ascii_host = "app.sl\u0430ck.com".encode("idna").decode()
        opener = [name(n) for n in walk(card) if role(n) == "push button"]
        check("the card names the look-alike host by its ASCII form",
              card.description.startswith(ascii_host + " \u00b7 ") and opener == ["Open in " + ascii_host],
              (card.description, opener))
    xdotool("mousemove", 0, 0)
    check("the look-alike card closes when the pointer leaves", gone(named("Slack, Mar 5"), 10))

# 3. "Copy as markdown" from the saved brief actions.
actions = find(named("Saved brief actions"), 10)
if check("the toolbar has Saved brief actions", actions is not None, heard()):
    set_clipboard("before")
    click(actions)
    items = menu_item_chosen("Copy as markdown", limit=10)
    check("the actions menu offers Copy as markdown", items and items[-1] == "Copy as markdown", items)
    time.sleep(1)
    copied = clipboard()
    check("Copy as markdown puts the brief on the clipboard",
          "## Why this meeting" in copied and "Settle the launch budget" in copied
          and "https://www.notion.so/example/roadmap" in copied, copied)

# 4. Refresh runs the stand-in, which leaves a daemon behind (a double fork
#    whose middle process ends at once); its row opens the activity sheet,
#    whose own running row cancels the run.
record = os.path.join(os.path.dirname(agent_script), "claude.record")
agent_runs("session-daemon 120000\nrecord %s\n"
           "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"reading\",\"tools\":[]}\n"
           "sleep 120000\n" % record)
refresh = refresh_button()
if check("Refresh preparation is there to press", refresh is not None, heard()):
    click(refresh)
    running = find(named("Updating\u2026"), 20)
    check("a running refresh shows Updating\u2026", running is not None, heard())
    if running is not None:
        click(running)
        sheet = find(named("Preparation activity"), 10)
        check("a click on Updating\u2026 opens the activity sheet", sheet is not None, heard())
        cancel = find(lambda n: name(n) == "Cancel" and role(n) == "push button" and showing(n), 10)
        check("the activity sheet's running row has Cancel", cancel is not None, heard())
        if cancel is not None:
            agent = recorded_pid(record)
            daemon = recorded_pid(record, 0, "grandchild")
            check("the running refresh started the stand-in agent and its daemon", agent is not None and daemon is not None)
            click(cancel)
            check("Cancel ends the run", gone(named("Updating\u2026"), 20), heard())
            check("Cancel stops the agent's process", agent is not None and process_ended(agent, 15), agent)
            check("Cancel ends the daemon it left, and nothing stays a zombie",
                  daemon is not None and process_gone(daemon, 15), daemon)
        done = find(named("Done", "push button"), 5)
        if done is not None:
            click(done)
        check("Done closes the activity sheet", gone(named("Preparation activity"), 10), heard())

# 5. A signed-out Claude fails the run: the notice, its buttons, and the
#    redacted details on the clipboard.
failed_record = os.path.join(os.path.dirname(agent_script), "claude-failed.record")
with open(signed_out) as recording:
    agent_runs("record %s\n" % failed_record + recording.read())
refresh = refresh_button()
if check("the refresh button is back after the cancel", refresh is not None, heard()):
    click(refresh)
    notice = find(named("Meeting preparation failed"), 90)
    check("a failed run shows Meeting preparation failed", notice is not None, heard())
    check("the notice offers Retry", find(named("Retry", "push button"), 5) is not None, heard())
    details = find(named("Details", "push button"), 5)
    check("the notice offers Details", details is not None, heard())
    check("the toolbar now offers Retry preparation",
          find(named("Retry preparation", "push button"), 10) is not None, heard())
    if details is not None:
        shown = [name(n) for n in walk(notice) if name(n)] + [text_of(n) for n in walk(notice) if text_of(n)]
        click(details)
        copy = find(named("Copy redacted diagnostics"), 10)
        if check("Details opens the sheet with Copy redacted diagnostics", copy is not None, heard()):
            set_clipboard("before")
            click(copy)
            time.sleep(1)
            copied = clipboard()
            lines = [line for line in copied.split("\n") if line]
            check("the copied diagnostics are the run's code and counts",
                  lines[:1] == ["[AUTH_REQUIRED \u00b7 login]"]
                  and all(line.startswith("[") or re.fullmatch(r"(\w+=\S+)(, \w+=\S+)*", line) for line in lines),
                  (copied, shown))
            check("the notice shows the summary that is never copied",
                  any("Sign in by running" in text for text in shown) and "Sign in" not in copied
                  and title not in copied, (copied, shown))
            done = find(named("Done", "push button"), 5)
            if done is not None:
                click(done)
            check("Done closes the details", gone(named("Copy redacted diagnostics"), 10), heard())
    check("the failed run keeps the saved brief", "Settle the launch budget" in text_of(document), text_of(document))

# 6. Retry in the notice runs the agent again, which fails the same way.
first = recorded_pid(failed_record, 0)
retry = find(named("Retry", "push button"), 5)
if check("the notice still offers Retry", retry is not None and first is not None, (heard(), first)):
    os.remove(failed_record)
    click(retry)
    again = recorded_pid(failed_record, 30)
    check("Retry runs the agent again", again is not None and again != first, (first, again))
    check("the retried run ends with the failure notice shown", find(named("Meeting preparation failed"), 30) is not None,
          heard())

# 7. The failed attempts, listed in the activity sheet and exported through
#    the save dialog, without the meeting's title.
actions = find(named("Saved brief actions"), 10)
if actions is not None:
    click(actions)
    items = menu_item_chosen("Activity", limit=10)
    sheet = find(named("Preparation activity"), 10)
    if check("Activity opens the activity sheet", sheet is not None, (items, heard())):
        # The attempts' diagnostics, exported through the save dialog.
        exported = os.path.join(os.path.dirname(agent_script), "exported-diagnostics.json")
        disclosure = find(named("Previous attempts \u00b7 diagnostics"), 5)
        export = find(lambda n: name(n) == "Export meeting diagnostics\u2026" and showing(n), 2)
        if export is None and disclosure is not None:
            click(disclosure)
            export = find(lambda n: name(n) == "Export meeting diagnostics\u2026" and showing(n), 5)
        if check("the activity sheet offers Export meeting diagnostics", export is not None, heard()):
            # Below the sheet's fold with several attempts listed: reached by keyboard.
            export.queryComponent().grabFocus()
            time.sleep(0.3)
            key("space")
            save = find(named("Save", "push button"), 10)
            if save is None and os.environ.get("PELLMOOR_SAVE_RENDERS"):
                subprocess.run(["import", "-window", "root",
                                os.path.join(os.environ["PELLMOOR_SAVE_RENDERS"], "export-dialog.png")], check=False)
            if check("the export asks where to save", save is not None, heard()):
                time.sleep(0.5)
                xdotool("key", "ctrl+a")
                xdotool("type", "--delay", "20", exported)
                key("Return")
                deadline = time.time() + 10
                while not os.path.exists(exported) and time.time() < deadline:
                    time.sleep(0.2)
                try:
                    with open(exported, encoding="utf-8") as file:
                        records = json.load(file)
                except (OSError, ValueError):
                    records = None
                check("the diagnostics file lists the attempt without the meeting", isinstance(records, list) and
                      len(records) >= 1 and all(len(record) == 8 for record in records) and
                      title not in open(exported, encoding="utf-8").read(), records)
        done = find(named("Done", "push button"), 5)
        if done is not None:
            click(done)
        check("Done closes the activity sheet again", gone(named("Preparation activity"), 10), heard())

xdotool("mousemove", 0, 0)
sys.exit(1 if failures else 0)
