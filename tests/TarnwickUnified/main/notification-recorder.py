#!/usr/bin/python3
"""Stands in for the desktop's notification service on the session bus:
prints "ready" once it holds the service's name, "asked" whenever a client
asks for its capabilities (as a program does before it posts or plans), and
for every notification posted the Unix time it came, a tab and its summary,
one line each. Exits 1 when another holds the name."""

import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
<arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>"""

posted = 0


def called(connection, sender, path, interface, method, parameters, invocation):
    global posted
    if method == "GetCapabilities":
        print("asked", flush=True)
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    elif method == "Notify":
        posted += 1
        print("%.3f\t%s" % (time.time(), parameters.unpack()[3]), flush=True)
        invocation.return_value(GLib.Variant("(u)", (posted,)))
    elif method == "CloseNotification":
        invocation.return_value(None)
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("recorder", "pellmoor", "1", "1.2")))


def acquired(connection, name):
    print("ready", flush=True)


def lost(connection, name):
    print("the name is taken", file=sys.stderr, flush=True)
    sys.exit(1)


def bus_acquired(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], called, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                 bus_acquired, acquired, lost)
GLib.MainLoop().run()
