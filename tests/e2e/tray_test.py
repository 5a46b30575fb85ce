#!/usr/bin/python3
"""The real dormel binary's tray on a virtual display, driven over D-Bus.

The test plays the desktop's StatusNotifierWatcher on a private session bus: it owns
org.kde.StatusNotifierWatcher, takes the item that dormel registers, reads the item's
properties and its exported menu (com.canonical.dbusmenu), and clicks menu items through the
menu's Event method, as a panel does when the user chooses them. Audio goes to a private
PulseAudio (or PipeWire) server; the helpers of e2e_test.py start and watch the binary.

Run it on a bus and in a network of its own:

    unshare -n sh -c 'ip link set lo up && exec dbus-run-session -- tray_test.py --binary build/dormel'

Needs Debian's python3-gi (GLib's D-Bus) and Xvfb.
"""

import argparse
import atexit
import itertools
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
from e2e_test import Dormel, eventually, get_json, request, set_sink, settings_body, sink  # noqa: E402

TOOLTIP = "Dormel — azaan audio guard"
MENU = ["Open dashboard", None, "Unmute now", "Mute now", "Skip next prayer", None, "Snooze 30 min", "Snooze 2 hours", "Cancel snooze", None,
        "Test mute (8 s)", None, "Quit Dormel"]
WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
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
  </interface>
</node>
"""
# Lines by which GLib, GTK and their kin report a fault: "(dormel:123): Gtk-CRITICAL **: ...".
GLIB_FAULT = re.compile(rb"^\(.*?\): [\w-]+-(CRITICAL|WARNING|ERROR) \*\*", re.MULTILINE)


class Watcher:
    """The session's StatusNotifierWatcher: records every item that registers."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []  # (bus name, object path)
        self.turn_away = 0  # how many registrations to refuse before taking one
        self.lock = threading.Lock()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self.on_call, self.on_property, None)
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (WATCHER, 4)))
        if reply[0] != 1:
            raise RuntimeError(f"cannot own {WATCHER}: {reply}")

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem" and self.turn_away > 0:
            self.turn_away -= 1
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the panel is not ready")
            return
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self.lock:
                self.items.append(item)
            conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
        invocation.return_value(None)

    def on_property(self, conn, sender, path, iface, name):
        with self.lock:
            return {
                "RegisteredStatusNotifierItems": GLib.Variant("as", [a + b for a, b in self.items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0),
            }[name]

    def forget(self):
        with self.lock:
            self.items.clear()
            self.turn_away = 0

    def registered(self):
        with self.lock:
            return list(self.items)

    def call(self, name, path, iface, method, args=None):
        return self.bus.call_sync(name, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def close(self):
        self.loop.quit()
        self.thread.join(5)


def start_xvfb():
    """Xvfb on a display of its own; returns (process, ":N").

    The display is named outright, so that Xvfb takes /tmp/.X<N>-lock: with -displayfd it takes no
    lock, and tests in network namespaces of their own do not see each other's abstract sockets, so
    two of them could pick the same display and one take the other's socket file."""
    first = 200 + os.getpid() % 700
    for number in itertools.chain(range(first, 900), range(200, first)):
        proc = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if x_server_listens(proc, number):
            return proc, f":{number}"
    raise RuntimeError("Xvfb did not start on any display from :200 to :899")


def x_server_listens(proc, number, timeout=30):
    """Whether `proc` came to listen on the display's abstract socket; False once it has ended (the
    display was taken)."""
    def connects():
        with socket.socket(socket.AF_UNIX) as s:
            return s.connect_ex(f"\0/tmp/.X11-unix/X{number}") == 0
    try:
        eventually(lambda: proc.poll() is not None or connects(), timeout=timeout, what=f"Xvfb :{number} to listen")
    except AssertionError:
        proc.kill()
        raise
    return proc.poll() is None


def layout_entries(layout):
    """The root's children as (id, label or None for a separator, visible)."""
    _, props, children = layout
    entries = []
    for child in children:
        cid, cprops, _ = child
        label = None if cprops.get("type") == "separator" else cprops.get("label")
        entries.append((cid, label, cprops.get("visible", True)))
    return entries


def start_accessibility_bus(bus):
    """Starts the accessibility bus and its registry, as a desktop session has them running before
    any program starts. Left to the first GTK program, their start counts against its tray's and
    has taken over a minute on a loaded machine.

    The bus's socket goes in a folder of this test's own: left to the default, it is
    ~/.cache/at-spi/bus, where tray tests running side by side replace each other's."""
    runtime = tempfile.mkdtemp(prefix="dormel-a11y-")
    atexit.register(shutil.rmtree, runtime, True)
    try:
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", GLib.Variant("(a{ss})", ({"XDG_RUNTIME_DIR": runtime},)), None,
                      Gio.DBusCallFlags.NONE, 10000, None)
        address = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                                Gio.DBusCallFlags.NONE, 60000, None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        a11y = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "StartServiceByName", GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)), None,
                       Gio.DBusCallFlags.NONE, 60000, None)
        return a11y
    except GLib.Error as e:  # not installed: GTK then runs without its accessibility bridge
        print(f"no accessibility bus: {e.message}", file=sys.stderr)
        return None


class Tray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = start_xvfb()
        cls.watcher = Watcher()
        cls.a11y = start_accessibility_bus(cls.watcher.bus)

    @classmethod
    def tearDownClass(cls):
        cls.watcher.close()
        cls.xvfb.terminate()
        cls.xvfb.wait(10)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="dormel-tray-")
        self.app = Dormel(self.tmp.name)
        self.watcher.forget()
        set_sink(60, False)

    def tearDown(self):
        self.app.kill()
        self.tmp.cleanup()

    def item(self):
        try:
            return eventually(lambda: self.watcher.registered(), timeout=60, what="dormel to register its tray item")[-1]
        except AssertionError:
            self.fail(f"no tray item after 60 s; stderr so far: {self.stderr_so_far()!r}")

    def stderr_so_far(self):
        """What dormel has written to stderr, without waiting for more (for failure messages)."""
        fd = self.app.proc.stderr.fileno()
        os.set_blocking(fd, False)
        try:
            return os.read(fd, 1 << 16)
        except BlockingIOError:
            return b""

    def item_property(self, name, path, prop):
        return self.watcher.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)))[0]

    def menu(self, name, path):
        def layout():
            return self.watcher.call(name, path, "com.canonical.dbusmenu", "GetLayout",
                                     GLib.Variant("(iias)", (0, -1, [])))[1]
        try:
            return eventually(lambda: len(layout_entries(layout())) >= len(MENU) and layout_entries(layout()),
                              timeout=10, what="the menu's nine entries")
        except AssertionError:
            self.fail(f"exported menu is {layout()!r}; stderr so far: {self.stderr_so_far()!r}")

    def click(self, name, path, item_id):
        self.watcher.call(name, path, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)))

    def test_menu_labels_clicks_and_quit(self):
        self.app.start(DISPLAY=self.display)
        self.assertEqual(request("POST", "/api/settings", settings_body(fadeSeconds=1))[0], 200)
        name, path = self.item()
        props = self.watcher.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)))[0]
        self.assertEqual(props["Title"], TOOLTIP)
        self.assertEqual(props["Status"], "Active")
        eventually(lambda: self.item_property(name, path, "IconName").startswith("dormel-tray-"),
                   what="the tray's picture")

        entries = self.menu(name, props["Menu"])
        self.assertEqual([label for _, label, _ in entries], MENU)
        self.assertTrue(all(visible for _, _, visible in entries), entries)
        ids = {label: cid for cid, label, _ in entries if label}

        # Test mute: the sink fades out and comes back, and the tray's event is logged.
        self.click(name, props["Menu"], ids["Test mute (8 s)"])
        eventually(lambda: sink() == (0, True), what="the sink to be muted")
        log = get_json("/api/log")
        self.assertIn(("test", "test mute cycle started from tray"), [(e["kind"], e["msg"]) for e in log])
        eventually(lambda: sink() == (60, False), timeout=20, what="the sink to be restored")

        # A second test window: Unmute now gives the sound back at once, Mute now takes it again,
        # and the window's end puts it back. Outside any window, Mute now says why not in the log.
        self.click(name, props["Menu"], ids["Test mute (8 s)"])
        eventually(lambda: sink() == (0, True), what="the sink to be muted again")
        self.click(name, props["Menu"], ids["Unmute now"])
        eventually(lambda: sink() == (60, False), timeout=3, what="the sound to be back at once")
        self.click(name, props["Menu"], ids["Mute now"])
        eventually(lambda: sink() == (0, True), what="the sink to be muted by Mute now")
        eventually(lambda: sink() == (60, False), timeout=20, what="the second window's restore")
        eventually(lambda: get_json("/api/status")["active"] is None, what="the second window's end")
        self.click(name, props["Menu"], ids["Mute now"])
        eventually(lambda: ("warn", "Mute now (tray): no prayer window is in force") in self.app.messages(),
                   what="the tray's refusal in the log")
        kinds = [kind for kind, _ in self.app.messages()]
        self.assertIn("override", kinds)

        # Quit during a third test window: the audio comes back and the process ends cleanly.
        self.click(name, props["Menu"], ids["Test mute (8 s)"])
        eventually(lambda: sink() == (0, True), what="the sink to be muted a third time")
        self.click(name, props["Menu"], ids["Quit Dormel"])
        self.assertEqual(self.app.wait(timeout=30), 0)
        self.assertEqual(sink(), (60, False))
        messages = self.app.messages()
        self.assertEqual(messages[-2:], [("stop", "Dormel shutting down"),
                                         ("restore", "app shutting down — restored to 60% (muted=false)")])
        self.assertIsNone(GLIB_FAULT.search(self.app.stderr), self.app.stderr.decode(errors="replace"))
        self.assertEqual(len(self.watcher.registered()), 1, "an item that registered was made again")

    def test_an_item_the_panel_turned_away_is_registered_again(self):
        self.watcher.turn_away = 1
        self.app.start(DISPLAY=self.display)
        name, path = self.item()
        self.assertEqual(self.watcher.turn_away, 0)
        self.assertEqual(len(self.watcher.registered()), 1)
        menu = self.item_property(name, path, "Menu")
        ids = {label: cid for cid, label, _ in self.menu(name, menu) if label}
        self.assertEqual([label for _, label, _ in self.menu(name, menu)], MENU)
        self.assertTrue(self.item_property(name, path, "IconName"))
        self.assertEqual(self.item_property(name, path, "Title"), TOOLTIP)
        self.click(name, menu, ids["Quit Dormel"])
        self.assertEqual(self.app.wait(timeout=30), 0)

    def test_the_picture_is_written_in_a_private_folder_and_removed(self):
        # As the first process of a PID namespace dormel is pid 1, so the name that a
        # predictable scheme would give its picture in /tmp is known before it starts.
        victim = os.path.join(self.tmp.name, "victim")
        with open(victim, "wb") as f:
            f.write(b"precious")
        planted = "/tmp/dormel-tray-1.png"
        if os.path.islink(planted):
            os.remove(planted)
        os.symlink(victim, planted)
        self.addCleanup(os.remove, planted)
        self.app.start(command=["unshare", "--pid", "--fork", "--kill-child", e2e_test.BINARY],
                       DISPLAY=self.display, XDG_RUNTIME_DIR=None)

        def victim_bytes():
            with open(victim, "rb") as f:
                return f.read()
        eventually(lambda: self.watcher.registered() or victim_bytes() != b"precious", timeout=60,
                   what="the tray item or a write through the link")
        self.assertEqual(victim_bytes(), b"precious")
        name, path = self.item()
        folder = eventually(lambda: self.item_property(name, path, "IconThemePath"), what="the picture's folder")
        icon = os.path.join(folder, self.item_property(name, path, "IconName") + ".png")
        self.assertEqual(victim_bytes(), b"precious")
        self.assertTrue(os.path.islink(planted))
        self.assertTrue(folder.startswith("/tmp/dormel-tray-"), folder)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        with open(icon, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        ids = {label: cid for cid, label, _ in self.menu(name, self.item_property(name, path, "Menu")) if label}
        self.click(name, self.item_property(name, path, "Menu"), ids["Quit Dormel"])
        self.assertEqual(self.app.wait(timeout=30), 0)
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(self.app.messages()[0], ("start", "Dormel starting (pid 1)"))


def main(script="tray_test.py"):
    """Runs the tests of the __main__ module against the binary, on the session bus that
    dbus-run-session gives."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit(f"{script}: run it under dbus-run-session")
    e2e_test.BINARY = os.path.abspath(args.binary)
    e2e_test.setUpModule()
    try:
        result = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False).result
    finally:
        e2e_test.tearDownModule()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
