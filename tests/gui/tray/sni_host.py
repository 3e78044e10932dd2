#!/usr/bin/python3
"""A small KDE notification area for the tray tests: the StatusNotifierWatcher
that items register with, and a host registered with it, on the session bus of
the environment. Each event is one line in LOG, flushed at once so a test can
poll it:

  host <name>                       the host is registered: items may come
  registered <service> <path>       an item registered
  unregistered <service> <path>     its owner left the bus

  sni_host.py LOG
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"  # where an item lives when it names only its service
BUS = "org.freedesktop.DBus"

INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>""").interfaces[0]


class Watcher:
    def __init__(self, bus, log):
        self.bus = bus
        self.log = log
        self.items = {}  # "service/path" -> service whose leaving unregisters it
        self.hosts = set()

    def note(self, *words):
        self.log.write(" ".join(words) + "\n")
        self.log.flush()

    def emit(self, name, arg=None):
        self.bus.emit_signal(None, WATCHER_PATH, WATCHER, name,
                             GLib.Variant("(s)", (arg,)) if arg is not None else None)

    def has_owner(self, name):
        reply = self.bus.call_sync(BUS, "/org/freedesktop/DBus", BUS, "NameHasOwner",
                                   GLib.Variant("(s)", (name,)), None, 0, -1, None)
        return reply.unpack()[0]

    def on_call(self, _bus, sender, _path, _iface, method, args, invocation):
        (name,) = args.unpack()
        # An item may name its object path alone (then it is the caller's) or
        # its service alone (then its object is at the usual path).
        if name.startswith("/"):
            service, path = sender, name
        else:
            service, path = name, ITEM_PATH
        if not self.has_owner(service):
            # Nothing would ever tell us it left: refuse it, as Plasma does.
            invocation.return_dbus_error("org.freedesktop.DBus.Error.ServiceUnknown",
                                         "no such service: " + service)
            return
        if method == "RegisterStatusNotifierHost":
            if service not in self.hosts:
                self.hosts.add(service)
                self.note("host", service)
                self.emit("StatusNotifierHostRegistered")
        else:
            key = service + path
            if key not in self.items:
                self.items[key] = service
                self.note("registered", service, path)
                self.emit("StatusNotifierItemRegistered", key)
        invocation.return_value(None)

    def on_property(self, _bus, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(self.items))
        if name == "IsStatusNotifierHostRegistered":
            # Qt puts its icon here rather than into an XEmbed tray only when this is true.
            return GLib.Variant("b", bool(self.hosts))
        return GLib.Variant("i", 0)

    def on_owner_changed(self, _bus, _sender, _path, _iface, _signal, args):
        name, _old, new = args.unpack()
        if new:
            return
        for key, service in list(self.items.items()):
            if service == name:
                del self.items[key]
                self.note("unregistered", service, key[len(service):])
                self.emit("StatusNotifierItemUnregistered", key)
        if name in self.hosts:
            self.hosts.discard(name)
            self.emit("StatusNotifierHostUnregistered")


def request_name(bus, name):
    # DO_NOT_QUEUE: a second watcher on the bus is a broken rig, not one to wait behind.
    reply = bus.call_sync(BUS, "/org/freedesktop/DBus", BUS, "RequestName",
                          GLib.Variant("(su)", (name, 4)), None, 0, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit("sni_host: %s is taken" % name)


def main():
    log = open(sys.argv[1], "a", encoding="utf-8")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus, log)
    bus.signal_subscribe(BUS, BUS, "NameOwnerChanged", "/org/freedesktop/DBus", None,
                         Gio.DBusSignalFlags.NONE, watcher.on_owner_changed)
    # The object is there before the name: an item that re-registers the moment
    # the watcher's name appears must find it.
    bus.register_object(WATCHER_PATH, INTERFACE, watcher.on_call, watcher.on_property, None)
    request_name(bus, WATCHER)
    host = "org.kde.StatusNotifierHost-%d" % os.getpid()
    request_name(bus, host)
    # Registered through the bus as any host would, so the watcher's own method is
    # what the test relies on when it waits for the "host" line.
    bus.call(WATCHER, WATCHER_PATH, WATCHER, "RegisterStatusNotifierHost",
             GLib.Variant("(s)", (host,)), None, 0, -1, None, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
