#!/usr/bin/env python3
"""End-to-end tests of the heads-up before a window and of a window that begins during a call:
the real dormel binary, a real notification server (dunst) on a virtual display and a private
D-Bus session, and a real recording stream on the private PulseAudio server.

dunst runs a script for each notice it shows (its summary and body, and when it came), and its
context menu is answered by a script that picks the line naming the action a test wants, as a
user picking from that menu would.

    unshare -n sh -c 'ip link set lo up && exec dbus-run-session --config-file=tests/e2e/private-bus.conf -- heads_up_test.py --binary build/dormel'

Needs dunst, Xvfb and Debian's python3-gi (for the tray test's helpers).
"""

import datetime
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402
from e2e_test import csv_time, eventually, pactl, request, settings_body, sink  # noqa: E402
import tray_test  # noqa: E402
from tray_test import start_xvfb  # noqa: E402

DASHBOARD = "http://127.0.0.1:8091"


def notification_server_up():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                          "string:org.freedesktop.Notifications"], capture_output=True, text=True)
    return "boolean true" in out.stdout


class Dunst:
    """dunst with a configuration of its own: a script records each notice, another answers its
    context menu with the line that names `want`."""

    def __init__(self, display):
        self.dir = tempfile.mkdtemp(prefix="dormel-dunst-")
        self.shown = os.path.join(self.dir, "shown")
        self.menu = os.path.join(self.dir, "menu")
        self.want = os.path.join(self.dir, "want")
        record = self.script("record.sh", f'printf "%s\\t%s\\t%s\\n" "$(date +%s.%N)" "$2" "$3" >> "{self.shown}"\n')
        pick = self.script("pick.sh", f'cat > "{self.menu}"\ngrep -F -- "$(cat "{self.want}")" "{self.menu}" | head -n 1\n')
        config = os.path.join(self.dir, "dunstrc")
        with open(config, "w") as f:
            f.write(f"[global]\n    dmenu = {pick}\n    always_run_script = true\n\n"
                    f'[dormel]\n    appname = "Dormel"\n    script = {record}\n')
        self.log = open(os.path.join(self.dir, "log"), "w")
        self.proc = subprocess.Popen(["dunst", "-config", config], env={**os.environ, "DISPLAY": display},
                                     stdout=self.log, stderr=subprocess.STDOUT)
        try:
            eventually(notification_server_up, timeout=60, what="dunst to own org.freedesktop.Notifications")
        except AssertionError as e:
            self.stop()
            raise AssertionError(f"{e}; dunst said: {self.said!r}") from None

    def script(self, name, body):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def notices(self):
        """(when, summary, body) of each notice shown, oldest first."""
        if not os.path.exists(self.shown):
            return []
        with open(self.shown) as f:
            return [(float(at), summary, body) for at, summary, body in
                    (line.rstrip("\n").split("\t") for line in f if line.strip())]

    def choose(self, label):
        """Opens the context menu and picks the action with this label."""
        with open(self.want, "w") as f:
            f.write(label)
        subprocess.run(["dunstctl", "context"], check=True)

    def click(self):
        subprocess.run(["dunstctl", "action", "0"], check=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        with open(self.log.name) as f:
            self.said = f.read().strip()
        shutil.rmtree(self.dir, ignore_errors=True)
        eventually(lambda: not notification_server_up(), what="dunst to leave the bus")


class Recording:
    """parecord on a null source of the private server: the microphone in use, as in a call.
    PipeWire's pulse server has no null source; a null sink of a source's media class is one."""

    def __init__(self):
        if os.environ.get("DORMEL_AUDIO_SERVER") == "pipewire":
            load = ("module-null-sink", "sink_name=mic", "media.class=Audio/Source/Virtual")
        else:
            load = ("module-null-source", "source_name=mic")
        self.module = pactl("load-module", *load).split()[0]
        self.proc = subprocess.Popen(["parecord", "--raw", "-d", "mic", "/dev/null"], env=e2e.pulse_env())
        eventually(self.listed, what="the recording stream")

    @staticmethod
    def listed():
        sources = {line.split()[0]: line.split()[1] for line in pactl("list", "short", "sources").splitlines()}
        outputs = pactl("list", "short", "source-outputs").splitlines()
        return any(sources.get(line.split()[1]) == "mic" for line in outputs)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        pactl("unload-module", self.module)


def dhuhr_end(case):
    """"HH:MM" of the end of today's dhuhr window, on the program's clock: three minutes after the
    azaan, or four where the calculated time may be a minute late."""
    end = datetime.datetime.fromtimestamp(case.status()["windows"]["dhuhr"][1], zoneinfo.ZoneInfo(e2e.ZONE))
    return f"{end.hour:02d}:{end.minute:02d}"


def start_before_dhuhr(case, seconds, **settings):
    """Saves the settings, then starts the case's program `seconds` before dhuhr's window begins;
    returns the window's start in minutes of the day and the real time of the start."""
    case.app.start()
    dhuhr = case.status()["today"]["dhuhr"]
    case.assertEqual(request("POST", "/api/settings", settings_body(**settings))[0], 200)
    case.assertEqual(case.app.signal(signal.SIGTERM), 0)
    start = dhuhr - 1
    at = start * 60 - seconds
    started = time.time()
    case.app.start(at=f"2025-03-03 {at // 3600:02d}:{at // 60 % 60:02d}:{at % 60:02d}")
    return start, started


class HeadsUp(e2e.Case):
    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = start_xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(10)

    # A server of its own for each test: dunst opens its context menu once per run.
    def setUp(self):
        super().setUp()
        self.dunst = Dunst(self.display)

    # The program goes first, so that no notice of its own reaches the bus between the two.
    def tearDown(self):
        super().tearDown()
        self.dunst.stop()

    def test_the_heads_up_names_the_prayer_and_its_times_and_skips_that_prayer(self):
        start, started = start_before_dhuhr(self, 63, headsUpMinutes=1)
        eventually(self.dunst.notices, what="the heads-up")
        (at, summary, body), = self.dunst.notices()[-1:]
        late = at - (started + 3)
        print(f"\n  the heads-up came {late:.2f} s after its planned moment", file=sys.stderr)
        self.assertLess(late, 2)
        self.assertEqual(summary, f"Dhuhr azaan at {csv_time(start + 1)}")
        end = dhuhr_end(self)
        self.assertIn(end, (csv_time(start + 4), csv_time(start + 5)))
        self.assertEqual(body, f"The sound fades at {csv_time(start)} and comes back at {end}.")

        self.dunst.choose("Skip this prayer")
        eventually(lambda: (self.status()["skipping"] or {}).get("prayer") == "dhuhr", what="dhuhr to be skipped")
        with open(self.dunst.menu) as f:
            menu = f.read()
        for label in ("Snooze 30 min", "Skip this prayer"):
            self.assertIn(label, menu)
        self.assertIn(("skip", f"dhuhr window at {csv_time(start)} will be skipped — the ones after it mute as usual"),
                      self.app.messages())
        self.assertEqual(len(self.dunst.notices()), 1)

    def test_snooze_from_the_heads_up(self):
        start_before_dhuhr(self, 62, headsUpMinutes=1)
        eventually(self.dunst.notices, what="the heads-up")
        self.dunst.choose("Snooze 30 min")
        eventually(lambda: self.status()["snoozedUntil"], what="the snooze")
        self.assertIn(("snooze", "snoozed for 30m0s (until "),
                      [(kind, msg.split("until ")[0] + "until ") for kind, msg in self.app.messages()])

    def test_a_click_on_the_heads_up_opens_the_dashboard(self):
        start_before_dhuhr(self, 30, headsUpMinutes=1)
        eventually(self.dunst.notices, what="the heads-up")
        opened = len(self.app.opened())
        self.dunst.click()
        eventually(lambda: self.app.opened()[opened:] == [DASHBOARD], what="the dashboard to open")

    def test_a_window_that_begins_in_a_call_leaves_the_sound_and_mute_now_mutes(self):
        call = Recording()
        try:
            start, _ = start_before_dhuhr(self, 3, headsUpMinutes=1)
            end = dhuhr_end(self)
            eventually(lambda: ("call", f"dhuhr window: the microphone is in use — sound left on for the call until "
                                        f"{end}") in self.app.messages(), what="the call event")
            self.assertEqual(self.status()["heldForCall"]["prayer"], "dhuhr")
            time.sleep(1.5)
            self.assertEqual(sink(), (60, False))
            (_, summary, body), = self.dunst.notices()[-1:]  # the call's notice, and no heads-up before it
            self.assertEqual((summary, body), ("Dhuhr: sound left on for your call",
                                               f"The microphone is in use, so Dormel did not mute. Mute now mutes "
                                               f"until {end}."))
            call.stop()
            call = None
            self.dunst.choose("Mute now")
            eventually(lambda: sink() == (0, True), what="the sink to be muted")
            self.assertIsNone(self.status()["heldForCall"])
        finally:
            if call:
                call.stop()

    def test_a_hung_notification_server_never_delays_the_window(self):
        os.kill(self.dunst.proc.pid, signal.SIGSTOP)
        try:
            start, started = start_before_dhuhr(self, 2, headsUpMinutes=1)
            eventually(lambda: sink() == (0, True), timeout=10, what="the sink to be muted")
            self.assertLess(time.time() - started, 2 + 1 + 4)  # the window's start, the 1 s fade, slack
            eventually(lambda: ("warn", "a desktop notification could not be shown: Timeout was reached")
                       in self.app.messages(), what="the failed notice's warning")
        finally:
            os.kill(self.dunst.proc.pid, signal.SIGCONT)


class NoServer(e2e.Case):
    def test_without_a_notification_server_the_program_says_so_once_and_mutes(self):
        self.assertFalse(notification_server_up())
        start_before_dhuhr(self, 2, headsUpMinutes=1)
        eventually(lambda: sink() == (0, True), what="the sink to be muted")
        off = [msg for kind, msg in self.app.messages() if msg.startswith("desktop notifications are off")]
        self.assertEqual(off, ["desktop notifications are off: no notification service is running — no heads-up "
                               "before the prayers"])


if __name__ == "__main__":
    tray_test.main("heads_up_test.py")
