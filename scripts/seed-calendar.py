#!/usr/bin/python3
"""Fills a new local calendar of the desktop calendar store (Evolution Data
Server) with meetings spread over the coming week, for measuring the program
on a realistic store; or, with --meeting, with one meeting from 10 to 40
minutes from now (or from --start minutes on, or at the Unix time --at, --minutes long), for
tests that look for it on the timeline, optionally with a location, a description, one guest yet to answer and a
recurrence rule
(e.g. FREQ=SECONDLY with --start -600 for a runaway series begun ten hours
ago), and in a calendar named --calendar whose account signs in as --address; its uid is printed as "event UID". With --hours, the counted meetings
fall within that many hours from now; with --guests, each has that many guests drawn
from a team three times as large, as colleagues meet again and again. With --move, an event already in the
store, named by its uid or its exact title, is moved to start at the Unix
time --at, keeping its length.
Usage: seed-calendar.py [count] [--hours HOURS] [--guests GUESTS]
       seed-calendar.py --meeting TITLE [--start MINUTES | --at SECONDS] [--minutes MINUTES] [--location TEXT] [--description TEXT] [--attendee EMAIL]
       [--rrule RULE] [--calendar NAME] [--address EMAIL]
       seed-calendar.py --move UID_OR_TITLE --at SECONDS"""

import random
import sys
import time
import uuid

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, GLib, ICalGLib  # noqa: E402


def add_guest(event, address, reply, name=None):
    """Invites `address` to `event`, with its reply and, if given, its name."""
    guest = ICalGLib.Property.new_attendee("mailto:" + address)
    if name:
        guest.add_parameter(ICalGLib.Parameter.new_cn(name))
    guest.add_parameter(ICalGLib.Parameter.new_partstat(reply))
    event.add_property(guest)


def move_event(wanted, begin):
    """Moves the first event whose uid or title is `wanted` to `begin`."""
    registry = EDataServer.SourceRegistry.new_sync(None)
    utc = ICalGLib.Timezone.get_utc_timezone()
    for source in registry.list_enabled(EDataServer.SOURCE_EXTENSION_CALENDAR):
        # Only the local calendars this script fills; others may wait on a network.
        if source.get_extension(EDataServer.SOURCE_EXTENSION_CALENDAR).get_backend_name() != "local":
            continue
        try:
            # A local calendar never reports itself online: waiting longer only delays.
            client = ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 1, None)
            found, components = client.get_object_list_sync("#t", None)
        except Exception:
            continue
        for event in components if found else []:
            if wanted not in (event.get_uid(), event.get_summary()):
                continue
            length = event.get_dtend().as_timet() - event.get_dtstart().as_timet()
            event.set_dtstart(ICalGLib.Time.new_from_timet_with_zone(begin, 0, utc))
            event.set_dtend(ICalGLib.Time.new_from_timet_with_zone(begin + length, 0, utc))
            client.modify_object_sync(event, ECal.ObjModType.ALL, ECal.OperationFlags.NONE, None)
            print("moved %s to %d" % (event.get_uid(), begin))
            return 0
    print("no event %r" % wanted, file=sys.stderr)
    return 1


if len(sys.argv) == 5 and sys.argv[1] == "--move" and sys.argv[3] == "--at":
    sys.exit(move_event(sys.argv[2], int(sys.argv[4])))

single = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--meeting" else None
extras = dict(zip(sys.argv[3::2], sys.argv[4::2])) if single else {}
counted = dict(zip(sys.argv[2::2], sys.argv[3::2])) if not single else {}
count = 1 if single else int(sys.argv[1]) if len(sys.argv) > 1 else 500
hours = int(counted["--hours"]) if "--hours" in counted else None
guests = int(counted.get("--guests", "0"))
registry = EDataServer.SourceRegistry.new_sync(None)
uid = "pellmoor-measure-" + uuid.uuid4().hex[:8]
scratch = EDataServer.Source.new_with_uid(uid, None)
scratch.set_parent("local-stub")
scratch.set_display_name(extras.get("--calendar", "Measured week"))
scratch.get_extension(EDataServer.SOURCE_EXTENSION_CALENDAR).set_backend_name("local")
if "--address" in extras:
    # An account of its own that signs in with the address, as an online
    # account records it; the calendar belongs to it.
    account = EDataServer.Source.new_with_uid(uid + "-account", None)
    account.set_display_name(extras["--address"])
    account.get_extension(EDataServer.SOURCE_EXTENSION_AUTHENTICATION).set_user(extras["--address"])
    registry.commit_source_sync(account, None)
    scratch.set_parent(uid + "-account")
registry.commit_source_sync(scratch, None)
source = None
for _ in range(100):
    source = registry.ref_source(uid)
    if source:
        break
    time.sleep(0.1)
# The calendar factory learns of a new calendar from the registry a moment
# after this process does; on a loaded machine that moment can be seconds.
for attempt in range(100):
    try:
        client = ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 30, None)
        break
    except GLib.Error as error:
        if attempt == 99 or "No such source" not in error.message:
            raise
        time.sleep(0.1)

rng = random.Random(7)
start_of_hour = int(time.time()) // 3600 * 3600
utc = ICalGLib.Timezone.get_utc_timezone()
components = []
for i in range(count):
    if hours:
        begin = start_of_hour + rng.randrange(hours * 4) * 900
    else:
        begin = start_of_hour - 86400 + rng.randrange(7 * 96) * 900
    end = begin + (1 + rng.randrange(4)) * 900
    if single:
        begin = int(time.time()) + 60 * int(extras.get("--start", "10"))
        if "--at" in extras:
            begin = int(extras["--at"])
        end = begin + 60 * int(extras.get("--minutes", "30"))
    event = ICalGLib.Component.new_vevent()
    event.set_uid("measure-%d-%s" % (i, uid))
    event.set_summary(single or "Meeting %d" % i)
    event.set_dtstart(ICalGLib.Time.new_from_timet_with_zone(begin, 0, utc))
    event.set_dtend(ICalGLib.Time.new_from_timet_with_zone(end, 0, utc))
    if "--location" in extras:
        event.set_location(extras["--location"])
    if "--description" in extras:
        event.set_description(extras["--description"])
    if "--attendee" in extras:
        add_guest(event, extras["--attendee"], ICalGLib.ParameterPartstat.NEEDSACTION)
    for colleague in rng.sample(range(3 * guests), guests) if guests else ():
        add_guest(event, "colleague%d@example.com" % colleague, ICalGLib.ParameterPartstat.ACCEPTED,
                  "Colleague Number %d" % colleague)
    if "--rrule" in extras:
        event.add_property(ICalGLib.Property.new_rrule(ICalGLib.Recurrence.new_from_string(extras["--rrule"])))
    components.append(event)
client.create_objects_sync(components, ECal.OperationFlags.NONE, None)
print("seeded %d events into %s" % (count, uid))
if single:
    print("event " + components[0].get_uid())
