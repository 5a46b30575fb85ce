#!/usr/bin/env python3
"""End-to-end tests of the real dormel binary when the audio goes wrong under it: a kill during
the restore's fade-up, an audio server that hangs or is not up yet, a muted output listed late,
a level above 100 %, and the default output switched during a window. The harness is e2e_test's; this file runs on a
PulseAudio server of its own, so it can run beside the other end-to-end files when each has a
network namespace of its own (tests/support/netns.sh).

    audio_faults_test.py --binary build/dormel [unittest arguments]
"""

import json
import os
import random
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402
from e2e_test import OK, eventually, pactl, request, settings_body, sink, set_sink  # noqa: E402


def setUpModule():
    e2e.setUpModule()


def tearDownModule():
    e2e.tearDownModule()


def pulse_pid():
    with open(os.path.join(e2e.PULSE_DIR, "runtime", "pid")) as f:
        return int(f.read().strip())


def pulse(command):
    subprocess.run(["bash", e2e.PULSE_SCRIPT, command, e2e.PULSE_DIR], check=True)


def volumes(name):
    """Every channel's volume of a sink, in whole percent."""
    text = pactl("get-sink-volume", name)
    return [int(p) for p in re.findall(r"/\s*(\d+)%", text.split("balance")[0])]


class Faults(e2e.Case):
    """A window's audio going wrong: the helpers that the cases share."""

    def setUp(self):
        super().setUp()
        self.paused = False
        self.modules = []

    def tearDown(self):
        if self.paused:
            os.kill(pulse_pid(), signal.SIGCONT)
        super().tearDown()
        for module in self.modules:
            pactl("unload-module", module)
        if "dormel_test" not in pactl("list", "short", "sinks"):  # a test that unplugged it failed
            self.plug_back()
        pactl("set-default-sink", "dormel_test")

    def record(self):
        with open(os.path.join(self.app.data, "state.json")) as f:
            return json.load(f)

    def begin_test_window(self, fade=1):
        self.assertEqual(request("POST", "/api/settings", settings_body(fadeSeconds=fade))[0], 200)
        self.assertEqual(request("POST", "/api/test-mute", b"")[2], OK)
        eventually(lambda: sink()[1], what="the sink to be muted")

    def restores(self):
        return [msg for kind, msg in self.app.messages() if kind == "restore"]

    def pause_pulse(self):
        os.kill(pulse_pid(), signal.SIGSTOP)
        self.paused = True

    def resume_pulse(self):
        os.kill(pulse_pid(), signal.SIGCONT)
        self.paused = False

    def unplug(self):
        module = next(line.split()[0] for line in pactl("list", "short", "modules").splitlines()
                      if "sink_name=dormel_test" in line)
        pactl("unload-module", module)

    def plug_back(self):
        """The test output is listed again as it was left: muted at silence. A running program is
        held still meanwhile, so that the first state it sees is that one, not the new sink's."""
        running = self.app.proc is not None and self.app.proc.poll() is None
        if running:
            self.app.proc.send_signal(signal.SIGSTOP)
        try:
            pactl("load-module", "module-null-sink", "sink_name=dormel_test",
                  "sink_properties=device.description=Dormel-Test")
            pactl("set-sink-volume", "dormel_test", "0%")
            pactl("set-sink-mute", "dormel_test", "1")
        finally:
            if running:
                self.app.proc.send_signal(signal.SIGCONT)

    def killed_in_a_window(self):
        self.app.start()
        self.begin_test_window()
        self.app.proc.kill()
        self.app.wait()

    def start_without_the_output(self, bring_back):
        """Starts the program while its muted output cannot be reached: for three seconds the record
        stays and nothing is restored. Then `bring_back` makes the output reachable again."""
        try:
            self.app.start()
            time.sleep(3)
            rec = self.record()
            self.assertTrue(rec["active"] or rec["waiting"], rec)  # still owed
            self.assertEqual(self.restores(), [])
        finally:
            bring_back()


class AudioFaults(Faults):
    def test_a_kill_during_the_fade_up_is_repaired_at_the_next_start(self):
        self.app.start()
        self.begin_test_window(fade=3)
        # The eight-second window ends; the fade-up takes three seconds.
        eventually(lambda: 0 < sink()[0] < 60 and not sink()[1], timeout=20, what="the fade-up")
        self.app.proc.kill()
        self.app.wait()
        level = sink()[0]
        self.assertLess(level, 60)
        rec = self.record()
        self.assertTrue(rec["active"])
        self.assertAlmostEqual(rec["prevVolume"], 0.6, places=2)
        self.assertEqual(self.restores(), [])

        self.app.start()
        self.assertEqual(sink(), (60, False))
        self.assertFalse(self.record()["active"])
        self.assertIn("audio restored after unclean shutdown (volume 60%, muted=false)", self.restores())

    def test_an_unbalanced_output_killed_while_muted_gets_each_channel_back(self):
        pactl("set-sink-volume", "dormel_test", "30%", "90%")
        self.app.start()
        self.begin_test_window()
        self.assertEqual([round(c, 2) for c in self.record()["prevChannels"]], [0.3, 0.9])
        self.app.proc.kill()
        self.app.wait()
        self.assertEqual(volumes("dormel_test"), [0, 0])
        self.app.start()
        eventually(self.restores, what="the repair")
        self.assertEqual(volumes("dormel_test"), [30, 90])
        self.assertFalse(sink()[1])

    def test_kills_at_random_moments_of_a_window_give_each_channel_and_the_flag_back(self):
        """Killed while fading down, while muted or while fading up, with an unbalanced output
        that was or was not muted: the next start puts every channel and the flag back."""
        rng = random.Random(41)
        # From the test mute: two seconds of fade, silence until the eighth, two seconds of fade.
        phases = [("fading down", 0.1, 1.9), ("muted", 2.5, 7.5), ("fading up", 8.2, 9.8)]
        for phase, earliest, latest in phases:
            for muted_before in (False, True):
                at = round(rng.uniform(earliest, latest), 2)
                with self.subTest(phase=phase, at=at, muted_before=muted_before):
                    pactl("set-sink-volume", "dormel_test", "30%", "90%")
                    pactl("set-sink-mute", "dormel_test", "1" if muted_before else "0")
                    self.app.start()
                    self.assertEqual(request("POST", "/api/settings", settings_body(fadeSeconds=2))[0], 200)
                    began = time.monotonic()
                    self.assertEqual(request("POST", "/api/test-mute", b"")[2], OK)
                    time.sleep(max(0.0, began + at - time.monotonic()))
                    self.app.proc.kill()
                    self.app.wait()
                    self.app.start()
                    expected = ([30, 90], muted_before)
                    eventually(lambda: (volumes("dormel_test"), sink()[1]) == expected, timeout=20,
                               what=f"the output as it was after a kill {phase}")
                    eventually(lambda: not self.record()["active"], what="the record to be emptied")
                    self.assertEqual(self.app.signal(signal.SIGTERM), 0)
                    self.assertEqual((volumes("dormel_test"), sink()[1]), expected)

    def test_a_hung_audio_server_across_the_end_delays_the_restore_and_never_the_status(self):
        self.app.start()
        self.begin_test_window()
        self.pause_pulse()
        worst = 0.0
        deadline = time.monotonic() + 16  # the window's end, a failed restore and its retries
        while time.monotonic() < deadline:
            started = time.monotonic()
            self.assertIsNotNone(self.status()["now"])
            worst = max(worst, time.monotonic() - started)
            time.sleep(0.2)
        print(f"\n  worst /api/status latency while the audio server hung: {worst * 1000:.1f} ms", file=sys.stderr)
        self.assertLess(worst, 1.0)
        self.assertTrue(self.record()["active"])
        self.assertEqual(self.restores(), [])
        warnings = [msg for kind, msg in self.app.messages() if kind == "warn"]
        self.assertEqual(warnings, ["audio not restored yet (test window complete): PulseAudio gave no answer within 5s"
                                    " — retrying"])

        self.resume_pulse()
        eventually(lambda: sink() == (60, False), timeout=20, what="the restore once the server answers")
        eventually(lambda: not self.record()["active"], what="the record to be emptied")
        # The record is emptied first and the event written after it.
        eventually(self.restores, what="the restore event")
        self.assertEqual(self.restores(), ["test window complete — restored to 60% (muted=false)"])
        self.assertFalse(any("tick gap" in msg for _, msg in self.app.messages()), self.app.messages())

    def test_sigterm_with_a_hung_audio_server_ends_after_one_time_out(self):
        self.app.start()
        self.begin_test_window()
        self.pause_pulse()
        started = time.monotonic()
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        took = time.monotonic() - started
        print(f"\n  SIGTERM to exit with the audio server hung: {took:.1f} s", file=sys.stderr)
        self.assertLess(took, 12)
        self.assertTrue(self.record()["active"])
        self.assertEqual(self.app.messages()[-1],
                         ("warn", "exiting with the audio not restored — the next start puts it back"))
        self.resume_pulse()
        self.app.start()
        self.assertEqual(sink(), (60, False))

    def test_the_repair_waits_for_an_audio_server_that_starts_late(self):
        self.killed_in_a_window()
        pulse("stop")
        self.start_without_the_output(lambda: pulse("start"))  # a new server, its sink at 100 %
        eventually(lambda: sink() == (60, False), timeout=15, what="the repair on the new server")
        eventually(lambda: self.restores(), what="the restore event")
        self.assertEqual(self.restores(), ["audio restored after unclean shutdown (volume 60%, muted=false)"])
        self.assertFalse(self.record()["active"])

    def test_a_muted_output_listed_late_is_waited_for_and_the_default_left_alone(self):
        # At log-in the audio server answers before it has listed the devices; meanwhile its
        # default is another output.
        self.modules.append(pactl("load-module", "module-null-sink", "sink_name=stand_in").split()[0])
        pactl("set-sink-volume", "stand_in", "35%")
        self.killed_in_a_window()
        self.unplug()
        self.start_without_the_output(self.plug_back)
        eventually(lambda: sink() == (60, False), timeout=15, what="the repair on the output once listed")
        self.assertEqual(volumes("stand_in"), [35, 35])
        eventually(self.restores, what="the restore event")
        self.assertEqual(self.restores(), ["audio restored after unclean shutdown (volume 60%, muted=false)"])
        self.assertNotIn("gone", " ".join(msg for _, msg in self.app.messages()))

    def test_a_level_above_full_comes_back_exactly(self):
        pactl("set-sink-volume", "dormel_test", "150%", "120%")
        self.app.start()
        self.begin_test_window()
        self.assertAlmostEqual(self.record()["prevVolume"], 1.5, places=3)
        eventually(lambda: self.restores(), timeout=20, what="the restore")
        self.assertEqual(volumes("dormel_test"), [150, 120])
        self.assertEqual(self.restores(), ["test window complete — restored to 150% (muted=false)"])
        mutes = [msg for kind, msg in self.app.messages() if kind == "mute"]
        self.assertIn("(was 150%, muted=false)", mutes[0])

    def test_switching_the_default_output_during_a_window_is_no_hand_unmute(self):
        second = pactl("load-module", "module-null-sink", "sink_name=headset").split()[0]
        self.modules.append(second)
        pactl("set-sink-volume", "headset", "35%")
        self.app.start()
        self.begin_test_window()
        self.assertEqual((self.record()["device"], self.record()["deviceId"]), ("Dormel-Test", "dormel_test"))
        time.sleep(1.5)  # the fade-out has muted
        pactl("set-default-sink", "headset")
        eventually(lambda: self.restores(), timeout=20, what="the restore")
        self.assertEqual(sink(), (60, False))
        self.assertEqual(volumes("headset"), [35, 35])
        self.assertNotIn("override", [kind for kind, _ in self.app.messages()])

    def test_an_output_that_returns_during_the_window_is_muted_again_not_taken_for_the_user(self):
        # The test window lasts eight seconds, and the return must fall well inside it even on a
        # slow build: the output goes as soon as it is muted, and comes back after two ticks.
        self.app.start()
        began = time.monotonic()
        self.begin_test_window()
        self.unplug()
        time.sleep(2.2)  # ticks have missed it
        # Back unmuted at full level, as a server that kept nothing of it lists it. The program is
        # held still meanwhile, so that no tick falls between the output's return and its state.
        self.app.proc.send_signal(signal.SIGSTOP)
        try:
            pactl("load-module", "module-null-sink", "sink_name=dormel_test",
                  "sink_properties=device.description=Dormel-Test")
            set_sink(100, False)
        finally:
            self.app.proc.send_signal(signal.SIGCONT)
        back = time.monotonic() - began
        eventually(lambda: sink() == (0, True), timeout=5,
                   what=f"the returned output to be muted again (back {back:.1f} s into the window)")
        self.assertIn(("mute", 'test: output device "Dormel-Test" is back — muted again until '),
                      [(kind, msg.split("until ")[0] + "until ") for kind, msg in self.app.messages()])
        eventually(self.restores, timeout=20, what="the restore")
        self.assertEqual(sink(), (60, False))
        self.assertNotIn("override", [kind for kind, _ in self.app.messages()])


# The longest case, a ctest entry of its own so that it runs beside the others.
class UnpluggedAtTheEnd(Faults):
    def test_an_output_unplugged_at_the_end_is_restored_when_it_returns(self):
        """Plugged back 5 s or a minute after the window's end, or while the program is stopped: the
        level and the flag go back to it alone, and the output the user has meanwhile is left as it
        is."""
        for away in (5, 60, "a restart"):
            across_a_restart = away == "a restart"
            with self.subTest(away=away):
                self.modules.append(pactl("load-module", "module-null-sink", "sink_name=stand_in").split()[0])
                pactl("set-sink-volume", "stand_in", "35%")
                self.app.start()
                self.begin_test_window()
                self.unplug()
                waiting = 'output device "Dormel-Test" is not there — its sound is put back when it returns'
                eventually(lambda: ("warn", waiting) in self.app.messages(), timeout=20, what="the restore to wait")
                rec = self.record()
                self.assertFalse(rec["active"])
                self.assertEqual([(w["device"], w["deviceId"], round(w["volume"], 3)) for w in rec["waiting"]],
                                 [("Dormel-Test", "dormel_test", 0.6)])
                owed = self.status()["owedRestores"]
                self.assertEqual([(o["device"], round(o["volume"], 3), o["muted"], o["waiting"]) for o in owed],
                                 [("Dormel-Test", 0.6, False, True)])
                if across_a_restart:
                    self.assertEqual(self.app.signal(signal.SIGTERM), 0)
                else:
                    time.sleep(away)
                self.plug_back()
                if across_a_restart:
                    self.app.start()
                eventually(lambda: sink() == (60, False), timeout=15, what="the restore on the returned output")
                eventually(self.restores, what="the restore event")
                self.assertEqual(self.restores(), ["test window complete — restored to 60% (muted=false)"])
                self.assertEqual(volumes("stand_in"), [35, 35])
                self.assertEqual(self.record()["waiting"], [])
                self.assertEqual(self.status()["owedRestores"], [])
                self.assertEqual(self.app.signal(signal.SIGTERM), 0)
                pactl("unload-module", self.modules.pop())
                pactl("set-default-sink", "dormel_test")
                os.remove(os.path.join(self.app.data, "events.log"))


if __name__ == "__main__":
    e2e.main()
