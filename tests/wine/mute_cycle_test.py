#!/usr/bin/env python3
"""The mute cycle of Dormel.exe under Wine, on a virtual audio endpoint.

The endpoint is tests/wine/endpoint built as mmdevapi.dll: it is copied over the prefix's own
C:\\windows\\system32\\mmdevapi.dll and chosen with WINEDLLOVERRIDES=mmdevapi=n, so that
CoCreateInstance of the device enumerator, whose class stays registered for mmdevapi.dll, loads it
instead of Wine's built-in one (which answers E_NOTIMPL to every volume change). Its state is
C:\\dormel-endpoint\\state.txt in the prefix and every call is written to journal.txt beside it;
this script reads and writes both from the Linux side.

Windows open at known moments without faking the clock: an uploaded month table puts one of
today's prayers at the current or the next minute, and the settings shorten the fades.

Runs in the WINEPREFIX of the environment, on a virtual display, in a network namespace of its
own (the program binds 127.0.0.1:8091):

    tests/support/netns.sh xvfb-run -a tests/wine/mute_cycle_test.py --exe build-win/Dormel.exe
"""

import argparse
import datetime
import glob
import http.client
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

EXE = None
TOOLS = None  # the folder of tray_message.exe, endpoint_probe.exe and mmdevapi.dll
URL = "http://127.0.0.1:8091"
DEVICE_ID = "{0.0.0.00000000}.{6d6f7264-0000-4000-8000-000000000001}"
DEVICE_NAME = "Speakers (Dormel Test Endpoint)"
OTHER_ID = "{0.0.0.00000000}.{6d6f7264-0000-4000-8000-000000000002}"
OTHER_NAME = "Headphones (Dormel Test Endpoint)"
E_FAIL = 0x80004005
E_NOTFOUND = 0x80070490
E_ACCESSDENIED = 0x80070005
DEVICE_INVALIDATED = 0x88890004

# The tray menu's item numbers: items and separators are counted together, from 1.
MENU = {"open": 1, "unmute": 3, "mute": 4, "skip": 5, "snooze30": 7, "snooze2h": 8, "cancel": 9, "test": 11,
        "quit": 13}


def f32(x):
    """x as the 32-bit float that the endpoint stores."""
    return struct.unpack("f", struct.pack("f", x))[0]


def eventually(check, timeout=30, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def request(method, path, body=None, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", 8091, timeout=30)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def api(method, path, body=None, headers=None):
    code, answer = request(method, path, body, headers)
    assert code == 200, (method, path, code, answer)
    return json.loads(answer)


def answers():
    try:
        return request("GET", "/api/status")[0] == 200
    except OSError:
        return False


def settings(fade, **changes):
    """Posts the settings. The calculated fallback is off, so that the region's real prayer times
    (read on this machine's clock) cannot open a window in the middle of a test."""
    s = {"regionId": "ae-dubai", "leadMinutes": 1, "fadeSeconds": fade,
         "durations": {"fajr": 1, "dhuhr": 1, "asr": 1, "maghrib": 1, "isha": 1},
         "jumuahMinutes": 1, "fallbackCalc": False, "theme": "night", "autostart": False}
    s.update(changes)
    api("POST", "/api/settings", json.dumps(s))


def prefix_path(*parts):
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *parts)


class Endpoint:
    """The virtual endpoint's state file and journal."""

    def __init__(self):
        self.dir = prefix_path("dormel-endpoint")

    def reset(self, **fields):
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.write(**{"id": DEVICE_ID, "name": DEVICE_NAME, "level": "0.62", "balance": "1 0.5", "muted": "0", **fields})

    def write(self, **fields):
        """Changes the given fields (fail_get stands for fail.get), as a user or a device would."""
        state = self.read() if os.path.exists(self.file) else {}
        state.update({k.replace("_", "."): str(v) for k, v in fields.items()})
        with open(self.file + ".new", "w", encoding="utf-8") as f:
            f.write("".join(f"{k}={v}\n" for k, v in state.items()))
        os.replace(self.file + ".new", self.file)

    @property
    def file(self):
        return os.path.join(self.dir, "state.txt")

    def read(self):
        with open(self.file, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def audio(self, output=1):
        """(level, balance, muted) as the endpoint holds them for its first output, or another."""
        s = self.read()
        k = "" if output == 1 else f".{output}"
        return (f32(float(s["level" + k])), tuple(f32(float(b)) for b in s["balance" + k].split()),
                s["muted" + k] == "1")

    def journal(self):
        """One (seconds, call, argument, hresult, live objects) per call made."""
        path = os.path.join(self.dir, "journal.txt")
        if not os.path.exists(path):
            return []
        out = []
        with open(path) as f:
            for line in f:
                ms, call, arg, hr, _level, _muted, live = line.split()
                out.append((int(ms) / 1000, call, arg, int(hr, 16), int(live.split("=")[1])))
        return out

    def calls(self, name):
        return [(t, arg, hr) for t, call, arg, hr, _ in self.journal() if call == name]


ENDPOINT = Endpoint()
EXACT = (f32(0.62), (1.0, 0.5), False)


class Dormel:
    """Dormel.exe in the prefix, with a fake xdg-open recording what it opened."""

    def __init__(self, root):
        self.root = root
        self.opened_log = os.path.join(root, "opened")
        bindir = os.path.join(root, "bin")
        os.makedirs(bindir)
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        os.chmod(opener, 0o755)
        overrides = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES", ""), "mmdevapi=n"]))
        self.env = {**os.environ, "PATH": bindir + os.pathsep + os.environ["PATH"], "WINEDLLOVERRIDES": overrides}
        users = [u for u in glob.glob(prefix_path("users", "*", "AppData", "Local")) if "/Public/" not in u]
        self.data = os.path.join(users[0], "Dormel")
        shutil.rmtree(self.data, ignore_errors=True)
        self.proc = None

    def start(self):
        eventually(lambda: not answers(), what="port 8091 to be free")
        # Output goes to a file: the wineserver that wine may start would hold a pipe open.
        with open(os.path.join(self.root, "stderr"), "ab") as err:
            self.proc = subprocess.Popen(["wine", EXE], env=self.env, stdout=subprocess.DEVNULL, stderr=err)
        eventually(lambda: self.proc.poll() is not None or answers(), timeout=60, what="Dormel.exe to answer")
        assert self.proc.poll() is None, f"Dormel.exe ended with {self.proc.returncode}"

    def wine(self, *args):
        run = subprocess.run(["wine", *args], env=self.env, capture_output=True, timeout=120)
        return run.returncode, run.stdout.decode(errors="replace").replace("\r", "")

    def tray(self, *steps):
        """tray_message.exe with the steps; its printed lines."""
        code, out = self.wine(os.path.join(TOOLS, "tray_message.exe"), *steps)
        assert code == 0, (steps, code, out)
        return out.splitlines()

    def wait(self, timeout=60):
        code = self.proc.wait(timeout=timeout)
        self.proc = None
        return code

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.wine("taskkill", "/f", "/im", os.path.basename(EXE))
            self.proc.wait(timeout=60)
        self.proc = None

    def events(self):
        path = os.path.join(self.data, "events.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [(e["kind"], e["msg"]) for e in map(json.loads, filter(str.strip, f))]

    def has(self, event):
        return event in self.events()

    def mute_record(self):
        with open(os.path.join(self.data, "state.json"), encoding="utf-8") as f:
            return json.load(f)

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return [u.rstrip("/") for u in f.read().split()]


def csv_time(minutes):
    return f"{minutes // 60:02d}:{minutes % 60:02d}"


def upload_today(now, minute):
    """Uploads a table for today with a prayer at `minute` and the others ten minutes and more
    away from it. Returns the prayer's name."""
    names = ["fajr", "dhuhr", "asr", "maghrib", "isha"]
    k = 0 if minute < 30 else 4 if minute > 1400 else 2
    times = [minute + 10 * (i - k) for i in range(5)]
    row = [now.strftime("%Y-%m-%d"), csv_time(times[0]), "", *map(csv_time, times[1:])]
    csv = "Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha\n" + ",".join(row) + "\n"
    boundary = "wineBoundary4f2a"
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"today.csv\"\r\n\r\n"
            f"{csv}\r\n--{boundary}--\r\n").encode()
    api("POST", "/api/upload", body, {"Content-Type": f"multipart/form-data; boundary={boundary}"})
    return names[k]


def status_now():
    return datetime.datetime.fromisoformat(api("GET", "/api/status")["now"])


def upload_prayer_now():
    """Uploads a table for today that opens a window at once: one prayer at the current minute
    (while at most 20 seconds of it have passed) or at the next one. Returns (prayer, the
    window's end)."""
    now = status_now()
    if now.hour == 23 and now.minute >= 56:  # a window must not run past midnight
        time.sleep((60 - now.minute) * 60 - now.second + 2)
        now = status_now()
    minute = now.hour * 60 + now.minute + (0 if now.second <= 20 else 1)
    prayer = upload_today(now, minute)
    end = now.replace(hour=0, minute=0, second=0, microsecond=0) + datetime.timedelta(minutes=minute + 1)
    return prayer, end


def upload_prayer_later():
    """A newer table whose prayers are all an hour and more away: no window begins with it."""
    now = status_now()
    minute = now.hour * 60 + now.minute
    upload_today(now, minute + 60 if minute < 1300 else minute - 60)


class Case(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dormel-wine-cycle-")
        ENDPOINT.reset()
        self.app = Dormel(self.root)

    def tearDown(self):
        self.app.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def begin_test_window(self, fade=1):
        settings(fade)
        self.assertEqual(api("POST", "/api/test-mute"), {"ok": True})
        self.wait_muted()

    def begin_prayer_window(self, fade=1):
        settings(fade)
        upload_prayer_now()
        self.wait_muted()

    def wait_muted(self):
        eventually(lambda: ENDPOINT.audio()[::2] == (0.0, True), what="the endpoint to be muted")

    def assert_fade(self, levels, start, stop):
        """Twenty steps in one direction from start to stop."""
        self.assertEqual(len(levels), 20, levels)
        self.assertEqual(levels[-1], f32(stop))
        step = (stop - start) / 20
        for i, level in enumerate(levels, 1):
            self.assertAlmostEqual(level, start + step * i, places=5)

    def assert_released(self):
        """Every operation opened the endpoint with nothing held from the one before."""
        leftovers = [live for _, call, _, _, live in ENDPOINT.journal() if call == "CreateInstance"]
        self.assertTrue(leftovers)
        self.assertEqual(set(leftovers), {0})


def sets_after(t0):
    return [(t, f32(float(arg))) for t, arg, hr in ENDPOINT.calls("SetMasterVolumeLevelScalar") if t >= t0 and hr == 0]


def mutes_after(t0):
    return [(t, arg) for t, arg, hr in ENDPOINT.calls("SetMute") if t >= t0 and hr in (0, 1)]


# --- The mute cycle: one row per scenario, each on a fresh start of Dormel.exe. ---------------

def prayer_window(t, app):
    """A window fades down in twenty steps, mutes, and at its end puts back level, balance and
    mute flag exactly, fading up again."""
    app.start()
    settings(2)
    began = time.time()
    prayer, end = upload_prayer_now()
    t.wait_muted()
    down = sets_after(began)
    t.assert_fade([level for _, level in down], 0.62, 0)
    t.assertGreater(down[-1][0] - down[0][0], 1.5)  # twenty steps over the two seconds
    t.assertEqual([arg for _, arg in mutes_after(began)], ["1"])
    t.assertTrue(app.mute_record()["active"])
    t.assertEqual(api("GET", "/api/status")["active"]["prayer"], prayer)
    restored = f"{prayer} window complete — restored to 62% (muted=false)"
    eventually(lambda: app.has(("restore", restored)), timeout=110, what="the window's end")
    eventually(lambda: ENDPOINT.audio() == EXACT, what="the level to be back")
    ended = [t_ for t_, arg in mutes_after(began) if arg == "0"][0]
    up = [level for t_, level in sets_after(ended)]
    t.assertEqual(up[0], 0.0)  # unmuted at silence, then faded up
    t.assert_fade(up[1:], 0, 0.62)
    t.assertGreaterEqual(ended, end.timestamp())
    t.assertIn(("mute", f'{prayer}: fading out on "{DEVICE_NAME}" (was 62%, muted=false), '
                        f'restoring at {end:%H:%M:%S}'), app.events())
    t.assertFalse(app.mute_record()["active"])
    t.assert_released()


def muted_before(t, app):
    """An endpoint muted at 80 %: it fades down muted, and ends muted with 80 % back."""
    ENDPOINT.write(level="0.8", muted="1")
    app.start()
    began = time.time()
    t.begin_test_window()
    eventually(lambda: app.has(("restore", "test window complete — restored to 80% (muted=true)")), timeout=20,
               what="the test window's end")
    t.assertEqual(ENDPOINT.audio(), (f32(0.8), (1.0, 0.5), True))
    t.assertIn(("mute", f'test: fading out on "{DEVICE_NAME}" (was 80%, muted=true), restoring at '), [
        (k, m[:m.rindex(" ") + 1]) for k, m in app.events()])
    # Muted throughout: no fade up, the level set at once, and the flag never cleared for a moment.
    t.assertEqual([level for _, level in sets_after(began)][-2:], [0.0, f32(0.8)])
    t.assertNotIn("0", [arg for _, arg in mutes_after(began)])


def hand_unmute(t, app):
    """Unmuting by hand after the fade stands the window down; the user's level stays."""
    app.start()
    t.begin_test_window()
    time.sleep(1.5)  # past the fade-out's final mute
    ENDPOINT.write(muted="0", level="0.3")
    override = ("override", "user unmuted during test window — standing down, their choice wins")
    eventually(lambda: app.has(override), what="the override")
    t.assertFalse(app.mute_record()["active"])
    eventually(lambda: app.has(("restore", "test window ended (user had overridden; nothing to restore)")),
               timeout=20, what="the window's end")
    # The fade went through silence, which loses the ratio on Windows: the user's own level
    # starts from even channels.
    t.assertEqual(ENDPOINT.audio(), (f32(0.3), (1.0, 1.0), False))
    t.assertEqual([k for k, _ in app.events()].count("override"), 1)


def killed_then_started(t, app):
    """taskkill /f during a window leaves the mute; the next start repairs it from state.json."""
    app.start()
    t.begin_prayer_window()
    upload_prayer_later()  # so that the next start does not begin the window again
    app.wine("taskkill", "/f", "/im", os.path.basename(EXE))
    app.wait()
    t.assertEqual(ENDPOINT.audio(), (0.0, (1.0, 1.0), True))  # silence has lost the balance
    t.assertTrue(app.mute_record()["active"])
    os.remove(os.path.join(app.data, "events.log"))
    app.start()
    t.assertEqual(ENDPOINT.audio(), EXACT)
    events = app.events()
    t.assertEqual(events[0][0], "start")
    t.assertTrue(events[1][1].startswith("found orphaned mute from previous run (window ended "), events)
    t.assertEqual(events[2], ("restore", "audio restored after unclean shutdown (volume 62%, muted=false)"))
    t.assertFalse(app.mute_record()["active"])
    t.assertIsNone(api("GET", "/api/status")["active"])


def device_gone(t, app):
    """A record whose device is gone by the next start waits for the device: the output the user
    has meanwhile is left as it is, and the level and flag go back when the device returns."""
    app.start()
    t.begin_prayer_window()
    upload_prayer_later()
    app.wine("taskkill", "/f", "/im", os.path.basename(EXE))
    app.wait()
    rec = app.mute_record()
    t.assertEqual((rec["device"], rec["deviceId"]), (DEVICE_NAME, DEVICE_ID))
    # Another device is the default now, at a level of its own.
    ENDPOINT.write(id=OTHER_ID, name="Headphones (Dormel Test Endpoint)", level="0.4", balance="0.5 1", muted="1")
    os.remove(os.path.join(app.data, "events.log"))
    app.start()
    waiting = f'output device "{DEVICE_NAME}" is not there — its sound is put back when it returns'
    eventually(lambda: app.has(("warn", waiting)), timeout=30, what="the restore to wait for the device")
    t.assertEqual([(o["device"], o["waiting"]) for o in api("GET", "/api/status")["owedRestores"]],
                  [(DEVICE_NAME, True)])
    t.assertEqual(ENDPOINT.audio(), (f32(0.4), (0.5, 1.0), True))
    t.assertEqual([w["deviceId"] for w in app.mute_record()["waiting"]], [DEVICE_ID])
    t.assertIn(("GetDevice", DEVICE_ID, E_NOTFOUND), [(c, a, hr) for _, c, a, hr, _ in ENDPOINT.journal()])

    ENDPOINT.write(id=DEVICE_ID, name=DEVICE_NAME, level="0", balance="1 1", muted="1")  # back as it was left
    eventually(lambda: "restore" in [kind for kind, _ in app.events()], timeout=30, what="the restore")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    events = app.events()
    t.assertTrue(events[1][1].startswith("found orphaned mute from previous run (window ended "), events)
    t.assertEqual([e for e in events[2:] if e[0] in ("warn", "restore")], [
        ("warn", waiting), ("restore", "audio restored after unclean shutdown (volume 62%, muted=false)")])
    t.assertFalse(app.mute_record()["active"])
    t.assertEqual(app.mute_record()["waiting"], [])


def killed_in_fade_up(t, app):
    """A kill while the level fades up: the next start puts level, balance and flag back."""
    app.start()
    began = time.time()
    t.begin_test_window(fade=5)
    eventually(lambda: "0" in [arg for _, arg in mutes_after(began)], timeout=20, what="the fade-up")
    app.kill()
    t.assertLess(ENDPOINT.audio()[0], f32(0.62))
    t.assertTrue(app.mute_record()["active"])
    app.start()
    eventually(lambda: app.has(("restore", "audio restored after unclean shutdown (volume 62%, muted=false)")),
               what="the repair")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    t.assertTrue(all(level <= f32(0.62) for level in [lv for _, lv in sets_after(began)]))


def unbalanced(t, app):
    """A 30/100 balance comes back through the silence, which loses it on Windows."""
    ENDPOINT.write(level="1", balance="0.3 1")
    app.start()
    t.begin_test_window()
    eventually(lambda: app.has(("restore", "test window complete — restored to 100% (muted=false)")), timeout=20,
               what="the test window's end")
    t.assertEqual(ENDPOINT.audio(), (1.0, (f32(0.3), 1.0), False))


def default_switched(t, app):
    """The default output switched to another during a window is no hand unmute: the window's
    output gets its sound back exactly, and the new default is left as the user has it."""
    ENDPOINT.write(id_2=OTHER_ID, name_2=OTHER_NAME, level_2="0.4", balance_2="0.5 1", muted_2="0")
    app.start()
    t.begin_test_window()
    ENDPOINT.write(default=OTHER_ID)
    eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=20,
               what="the test window's end")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    t.assertEqual(ENDPOINT.audio(2), (f32(0.4), (0.5, 1.0), False))
    t.assertNotIn("override", [k for k, _ in app.events()])


def unplugged_and_back(away):
    def scenario(t, app):
        """The muted output unplugged across the window's end: the restore waits, touching
        nothing, and puts everything back when the output is plugged in again."""
        app.start()
        t.begin_test_window()
        ENDPOINT.write(state="unplugged")
        waiting = f'output device "{DEVICE_NAME}" is not there — its sound is put back when it returns'
        eventually(lambda: app.has(("warn", waiting)), timeout=20, what="the restore to wait for the output")
        t.assertEqual([(o["device"], o["waiting"]) for o in api("GET", "/api/status")["owedRestores"]],
                      [(DEVICE_NAME, True)])
        unplugged = time.time()
        time.sleep(away)
        t.assertEqual([call for at, call, _, _, _ in ENDPOINT.journal() if at >= unplugged and call.startswith("Set")],
                      [])
        t.assertTrue(app.mute_record()["waiting"])
        ENDPOINT.write(state="active")
        eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=30,
                   what="the restore once the output is back")
        t.assertEqual(ENDPOINT.audio(), EXACT)
        t.assertEqual(app.mute_record()["waiting"], [])
    return scenario


def partial_restore(t, app):
    """The flag taken and the level refused at the end: the restore is retried until the level
    is in place, and the output is never louder than the user had it."""
    app.start()
    began = time.time()
    t.begin_test_window()
    ENDPOINT.write(fail_SetMasterVolumeLevelScalar=hex(E_FAIL), fail_SetMasterVolumeLevelScalar_count=30)
    eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=40,
               what="the restore once the level is taken")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    refused = [hr for _, _, hr in ENDPOINT.calls("SetMasterVolumeLevelScalar") if hr == E_FAIL]
    t.assertEqual(len(refused), 30)
    t.assertTrue(all(level <= f32(0.62) for _, level in sets_after(began)))
    warned = [m for k, m in app.events() if k == "warn" and m.startswith("audio not restored yet (test window complete)")]
    t.assertEqual(len(warned), 1, app.events())


def polite_close(t, app):
    """A close request (taskkill without /f) during a window restores before the process ends."""
    app.start()
    t.begin_prayer_window()
    code, _ = app.wine("taskkill", "/im", os.path.basename(EXE))
    t.assertEqual(code, 0)
    t.assertEqual(app.wait(), 0)
    t.assertEqual(ENDPOINT.audio(), EXACT)
    events = app.events()
    stop = events.index(("stop", "Dormel shutting down"))
    t.assertEqual(events[stop + 1:], [("restore", "app shutting down — restored to 62% (muted=false)")])
    t.assertFalse(app.mute_record()["active"])


def service_stalled(t, app):
    """A hung audio service holds up the restore, never the status: one warning, and the sound
    comes back once the service answers. A quit while it hangs still ends the program, and the
    next start puts the sound back."""
    app.start()
    t.begin_test_window()
    ENDPOINT.write(stall=1)
    hung = ("warn", "audio not restored yet (test window complete): the Windows audio service gave no answer "
            "within 5s — retrying")
    while not app.has(hung):
        began = time.monotonic()
        t.assertIsNotNone(api("GET", "/api/status")["now"])
        t.assertLess(time.monotonic() - began, 1.0)
        time.sleep(0.2)
        t.assertLess(len(app.events()), 100)
    time.sleep(6)  # the retries while it hangs say nothing more
    t.assertEqual(app.events().count(hung), 1)
    t.assertEqual(ENDPOINT.audio()[::2], (0.0, True))
    ENDPOINT.write(stall=0)
    eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=30,
               what="the restore once the service answers")
    t.assertEqual(ENDPOINT.audio(), EXACT)

    t.begin_test_window()
    ENDPOINT.write(stall=1)
    quit_at = time.monotonic()
    t.assertEqual(app.tray(f"command={MENU['quit']}"), ["command posted"])
    t.assertEqual(app.wait(timeout=30), 0)
    print(f"\n  quit on a hung audio service: {time.monotonic() - quit_at:.1f} s", file=sys.stderr)
    t.assertIn(("warn", "exiting with the audio not restored — the next start puts it back"), app.events())
    t.assertTrue(app.mute_record()["active"])
    ENDPOINT.write(stall=0)
    app.start()
    eventually(lambda: app.has(("restore", "audio restored after unclean shutdown (volume 62%, muted=false)")),
               what="the repair at the next start")
    t.assertEqual(ENDPOINT.audio(), EXACT)


def test_mute(t, app):
    """The test mute: silent and muted after the fade, restored after eight seconds."""
    app.start()
    settings(1)
    began = time.time()
    api("POST", "/api/test-mute")
    eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=20,
               what="the test window's end")
    eventually(lambda: ENDPOINT.audio() == EXACT, what="the level to be back")
    down = sets_after(began)[:20]
    (muted, _), (unmuted, _) = mutes_after(began)
    t.assertGreaterEqual(muted - down[0][0], 0.9)  # after the second's fade
    t.assertGreater(muted, down[-1][0])
    t.assertGreaterEqual(unmuted - began, 8)
    t.assertLess(unmuted - began, 11)
    t.assertEqual(app.events().count(("test", "test mute cycle started from dashboard")), 1)


def snooze_in_window(t, app):
    """A snooze during a prayer window gives the audio back at once and ends the window."""
    app.start()
    settings(1)
    upload_prayer_now()
    t.wait_muted()
    at = time.time()
    api("POST", "/api/snooze", json.dumps({"minutes": 30}))
    restored = ("restore", "snoozed during active window — restored to 62% (muted=false)")
    eventually(lambda: app.has(restored), timeout=5, what="the restore")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    t.assertLess(sets_after(at)[-1][0] - at, 3)
    events = [e for e in app.events() if e[0] != "start"]  # the shortcut's may come late
    t.assertTrue(events[-2][1].startswith("snoozed for 30m0s (until "), events)
    t.assertEqual(events[-1], restored)
    status = api("GET", "/api/status")
    t.assertIsNone(status["active"])
    t.assertIsNotNone(status["snoozedUntil"])
    t.assertFalse(app.mute_record()["active"])


# The endpoint failing at one step: (state fields, the events that a test mute gives). The texts
# are Wine's message table's for the HRESULTs; an HRESULT the table lacks is named by number.
FAILURES = [
    ({"fail_create": hex(E_FAIL)}, ["cannot read audio state, skipping test window: Call failed."]),
    ({"fail_default": hex(E_NOTFOUND)}, ["cannot read audio state, skipping test window: Element not found."]),
    ({"id": ""}, ["cannot read audio state, skipping test window: Element not found."]),
    ({"fail_activate": hex(E_ACCESSDENIED)}, ["cannot read audio state, skipping test window: Access denied."]),
    ({"fail_get": hex(DEVICE_INVALIDATED)},
     ["cannot read audio state, skipping test window: unknown error 0x88890004"]),
]


def endpoint_failing(t, app):
    """Every failing step gives its error event and no mute; the program runs on."""
    app.start()
    settings(1)
    for fields, errors in FAILURES:
        with t.subTest(fields=fields):
            ENDPOINT.reset(**fields)
            before = len(app.events())
            api("POST", "/api/test-mute")
            later = lambda: [e for e in app.events()[before:] if e[0] != "start"]  # the shortcut's may come late
            eventually(lambda: len(later()) >= 2, timeout=10, what=f"the events of {fields}")
            time.sleep(1.5)  # no retry, no mute
            t.assertEqual(later(), [("test", "test mute cycle started from dashboard")] + [("error", e) for e in errors])
            t.assertEqual(mutes_after(0), [])
            t.assertIsNone(api("GET", "/api/status")["active"])
    # Changes failing: the fade's steps and the mute are lost. The endpoint left unmuted is not
    # taken for the user's choice: the mute is tried again, and at the end the restore is owed and
    # retried until the endpoint takes it.
    ENDPOINT.reset(fail_set=hex(E_FAIL))
    before = len(app.events())
    api("POST", "/api/test-mute")
    eventually(lambda: any(k == "warn" and m.startswith("audio not restored yet (test window complete)")
                           for k, m in app.events()[before:]), timeout=20, what="the window's end")
    t.assertEqual([k for k, _ in app.events()[before:]][:2], ["test", "mute"])
    t.assertNotIn("override", [k for k, _ in app.events()[before:]])
    t.assertTrue(all(hr == E_FAIL for _, _, hr in ENDPOINT.calls("SetMasterVolumeLevelScalar")))
    t.assertGreater(len(ENDPOINT.calls("SetMute")), 1)  # the closing mute, tried again
    t.assertEqual(ENDPOINT.audio(), EXACT)
    ENDPOINT.reset()
    eventually(lambda: app.has(("restore", "test window complete — restored to 62% (muted=false)")), timeout=20,
               what="the owed restore")
    t.assertEqual(ENDPOINT.audio(), EXACT)
    # A name that cannot be read is "default output"; the cycle runs as ever.
    ENDPOINT.reset(fail_props=hex(E_FAIL))
    before = len(app.events())
    api("POST", "/api/test-mute")
    eventually(lambda: ("restore", "test window complete — restored to 62% (muted=false)") in app.events()[before:],
               timeout=20, what="the window's end")
    t.assertTrue(app.events()[before + 1][1].startswith('test: fading out on "default output" (was 62%'))
    t.assertEqual(app.proc.poll(), None)
    t.assert_released()


# name, the scenario, the Linux test it mirrors
SCENARIOS = [
    ("prayer_window", prayer_window,
     "e2e MuteWindows.test_a_prayer_window_mutes_and_restores; PulseCycleTest.MutesAndRestoresTheLevelAndBalanceExactly"),
    ("muted_before", muted_before, "CycleTest.EndpointMutedBeforeStaysMutedWithItsLevelBack"),
    ("hand_unmute", hand_unmute, "PulseCycleTest.UnmutingByHandWinsForTheRestOfTheWindow"),
    ("killed_then_started", killed_then_started,
     "e2e MuteWindows.test_a_killed_run_is_repaired_at_the_next_start; PulseCycleTest.NextStartUndoesTheMuteOfAProcessThatDied"),
    ("device_gone", device_gone,
     "CycleTest.MutedOutputMissingAtTheEndIsRestoredWhenItReturns, RecoveryActsOnTheRecordedDevice; "
     "e2e AudioFaults.test_an_output_unplugged_at_the_end_is_restored_when_it_returns"),
    ("polite_close", polite_close, "e2e MuteWindows.test_sigterm_during_a_window_restores_the_audio"),
    ("test_mute", test_mute, "web 'test mute: the pill and the centre follow the eight-second cycle'; UserTest.TestCycleRunsAnEightSecondWindow"),
    ("snooze_in_window", snooze_in_window, "UserTest.SnoozeDuringAWindowRestoresAtOnce"),
    ("endpoint_failing", endpoint_failing,
     "UserTest.TestCycleWithUnreadableAudioOnlyLogsTheError; CycleTest.AClosingMuteThatFailsIsRetriedNotTakenForTheUser"),
    ("killed_in_fade_up", killed_in_fade_up, "e2e AudioFaults.test_a_kill_during_the_fade_up_is_repaired_at_the_next_start"),
    ("unbalanced", unbalanced, "CycleTest.TheBalanceComesBackThroughSilenceAndACrash; PulseController.ChannelsReadBySnapshotAreSetBackExactly"),
    ("default_switched", default_switched,
     "e2e AudioFaults.test_switching_the_default_output_during_a_window_is_no_hand_unmute"),
    ("unplugged_5s", unplugged_and_back(5),
     "e2e AudioFaults.test_an_output_unplugged_at_the_end_is_restored_when_it_returns"),
    ("unplugged_60s", unplugged_and_back(60), "CycleTest.MutedOutputMissingAtTheEndIsRestoredWhenItReturns"),
    ("partial_restore", partial_restore, "CycleTest.AClosingMuteThatFailsIsRetriedNotTakenForTheUser"),
    ("service_stalled", service_stalled,
     "e2e AudioFaults.test_a_hung_audio_server_across_the_end_delays_the_restore_and_never_the_status; "
     "JobQueueLimit.AHeldUpJobCostsOneWaitAndTheQueueRecovers"),
]


class MuteCycle(Case):
    pass


for _name, _body, _mirrors in SCENARIOS:
    setattr(MuteCycle, f"test_{_name}", lambda self, body=_body: body(self, self.app))


class VirtualEndpoint(Case):
    def test_answers_like_a_real_endpoint(self):
        ENDPOINT.write(level="0.5")
        code, out = self.app.wine(os.path.join(TOOLS, "endpoint_probe.exe"))
        self.assertEqual(code, 0, out)
        self.assertEqual(out.splitlines(), [
            "default-null 0x80004003",          # E_POINTER
            "default-bad-role 0x80070057",      # E_INVALIDARG
            "default-capture 0x80070490",       # E_NOTFOUND: no input device
            "default 0x00000000",
            "activate-other 0x80004002",        # E_NOINTERFACE
            "activate 0x00000000",
            "set-above-one 0x80070057",
            "set-below-zero 0x80070057",
            "get-null 0x80004003",
            "mute-null 0x80004003",
            "channel-out-of-range 0x80070057",
            "mute-unchanged 0x00000001",        # S_FALSE
            "mute-changed 0x00000000",
            "channels 0.800 0.800",             # silence lost the balance, as on Windows
            "release-one-of-two 1",
            "release-last 0",
            "release-device 0",
            "release-enumerator 0",
            "can-unload 0x00000000",
        ])
        self.assertEqual(ENDPOINT.audio(), (f32(0.8), (1.0, 1.0), False))


# --- The heads-up and calls: the icon's notice, the capture device's sessions. ---------------

MIC_ID = "{0.0.1.00000000}.{dormel-virtual-microphone}"


class Notices(Case):
    def test_a_window_that_begins_in_a_call_leaves_the_sound_and_its_notice_opens_the_dashboard(self):
        ENDPOINT.write(mic=MIC_ID, mic_sessions="inactive active expired")
        self.app.start()
        eventually(lambda: self.app.opened() == [URL], what="the dashboard to open at start")
        settings(1)
        prayer, end = upload_prayer_now()
        eventually(lambda: (api("GET", "/api/status")["heldForCall"] or {}).get("prayer") == prayer,
                   what="the window left alone for the call")
        self.assertTrue(self.app.has(("call", f"{prayer} window: the microphone is in use — sound left on for the "
                                              f"call until {end:%H:%M}")))
        time.sleep(1.5)
        self.assertEqual(ENDPOINT.audio(), EXACT)
        # The notice was shown from the icon: a click on it opens the dashboard.
        self.assertEqual(self.app.tray("balloon-click"), ["balloon clicked"])
        eventually(lambda: self.app.opened() == [URL, URL], what="the dashboard to open from the notice")
        self.assertEqual(api("POST", "/api/mute-now"), {"ok": True})
        self.wait_muted()

    def test_mute_anyway_mutes_in_a_call_and_an_ended_session_is_no_call(self):
        for calls, sessions in (("muteAnyway", "active"), ("leaveAlone", "inactive expired")):
            with self.subTest(calls=calls, sessions=sessions):
                ENDPOINT.reset(mic=MIC_ID, mic_sessions=sessions)
                self.app.start()
                settings(1, calls=calls)
                upload_prayer_now()
                self.wait_muted()
                self.assertIsNone(api("GET", "/api/status")["heldForCall"])
                self.app.kill()

    def test_the_heads_up_is_shown_from_the_icon(self):
        self.app.start()
        eventually(lambda: self.app.opened() == [URL], what="the dashboard to open at start")
        settings(1, headsUpMinutes=10)
        now = status_now()
        if now.hour * 60 + now.minute >= 1425:  # the prayer must fall on today
            time.sleep((1440 - now.hour * 60 - now.minute) * 60 - now.second + 2)
            now = status_now()
        prayer = upload_today(now, now.hour * 60 + now.minute + 5)
        time.sleep(2)
        self.assertEqual(self.app.tray("balloon-click"), ["balloon clicked"])
        eventually(lambda: self.app.opened() == [URL, URL], what="the dashboard to open from the heads-up")
        self.assertEqual(api("GET", "/api/status")["next"]["prayer"], prayer)


# --- The end of the log-on, the tray's commands, the taskbar. -------------------------------

class Session(Case):
    def test_a_cancelled_log_off_keeps_everything_running(self):
        self.app.start()
        self.begin_prayer_window()
        self.assertEqual(self.app.tray("query", "end=0")[:2], ["query answered 1", "end answered"])
        self.assertNotIn(("stop", "Dormel shutting down"), self.app.events())
        self.assertEqual(ENDPOINT.audio()[::2], (0.0, True))
        # The scheduler and the audio still work: a snooze gives the audio back.
        api("POST", "/api/snooze", json.dumps({"minutes": 5}))
        eventually(lambda: self.app.has(("restore", "snoozed during active window — restored to 62% (muted=false)")),
                   what="the restore")
        self.assertEqual(ENDPOINT.audio(), EXACT)
        self.assertIsNone(self.app.proc.poll())

    def test_the_end_of_the_log_on_restores_at_once_before_it_is_answered(self):
        self.app.start()
        self.begin_prayer_window()
        settings(30)  # a fade-up far longer than Windows waits at the end of a session
        self.assertEqual(self.app.tray("query"), ["query answered 1"])
        self.assertNotIn(("stop", "Dormel shutting down"), self.app.events())
        self.assertEqual(ENDPOINT.audio()[::2], (0.0, True))
        mark = len(ENDPOINT.journal())
        answer = self.app.tray("end=1")
        self.assertEqual(answer[0], "end answered")
        # Answered: the audio is back and the stop written, before Windows would end the process.
        self.assertEqual(ENDPOINT.audio(), EXACT)
        sets = [(at, call) for at, call, _, hr, _ in ENDPOINT.journal()[mark:] if call.startswith("Set")]
        self.assertEqual([call for _, call in sets if call.startswith("SetMaster")], ["SetMasterVolumeLevelScalar"])
        took = sets[-1][0] - sets[0][0]
        answered = int(answer[1].split()[1])
        print(f"\n  restore at the end of the session: {took * 1000:.0f} ms, answered after {answered} ms",
              file=sys.stderr)
        self.assertLess(took, 1.0)
        self.assertLess(answered, 1000)
        events = self.app.events()
        self.assertEqual(events[-2:], [("stop", "Dormel shutting down"),
                                       ("restore", "app shutting down — restored to 62% (muted=false)")])
        self.assertEqual(self.app.wait(), 0)

    def test_a_hung_audio_service_at_the_end_of_the_log_on_holds_the_answer_half_a_second(self):
        self.app.start()
        self.begin_prayer_window()
        settings(30)
        ENDPOINT.write(stall=1)
        answer = self.app.tray("end=1")
        took = int(answer[1].split()[1])
        print(f"\n  end of the session on a hung audio service: answered after {took} ms", file=sys.stderr)
        self.assertEqual(answer[0], "end answered")
        self.assertLess(took, 1500)  # Windows waits 5 s
        self.assertEqual(self.app.wait(), 0)
        self.assertIn(("warn", "exiting with the audio not restored — the next start puts it back"), self.app.events())
        self.assertTrue(self.app.mute_record()["active"])
        # The service answers again: the next log-on puts the sound back.
        ENDPOINT.write(stall=0)
        self.app.start()
        eventually(lambda: self.app.has(("restore", "audio restored after unclean shutdown (volume 62%, muted=false)")),
                   what="the repair")
        self.assertEqual(ENDPOINT.audio(), EXACT)


class Tray(Case):
    def test_menu_commands(self):
        self.app.start()
        eventually(lambda: self.app.opened() == [URL], what="the dashboard to open at start")
        settings(1)
        before = len(self.app.events())
        cases = [
            ("open", lambda: self.app.opened() == [URL, URL], None),
            ("snooze30", lambda: api("GET", "/api/status")["snoozedUntil"], "snoozed for 30m0s (until "),
            ("snooze2h", lambda: self.snoozed_minutes() > 100, "snoozed for 2h0m0s (until "),
            ("cancel", lambda: api("GET", "/api/status")["snoozedUntil"] is None, "snooze cancelled"),
            ("test", lambda: ENDPOINT.audio()[::2] == (0.0, True), "test mute cycle started from tray"),
            ("unmute", lambda: ENDPOINT.audio() == EXACT, "user chose Unmute now during test window"),
            ("mute", lambda: ENDPOINT.audio()[::2] == (0.0, True), "user chose Mute now during test window"),
            ("skip", lambda: True, "Skip next prayer (tray): no prayer times are known for today or tomorrow"),
        ]
        for item, done, event in cases:
            with self.subTest(item=item):
                self.assertEqual(self.app.tray(f"command={MENU[item]}"), ["command posted"])
                eventually(done, what=f"{item} to take effect")
                if event:
                    eventually(lambda: any(m.startswith(event) for _, m in self.app.events()[before:]),
                               what=f"the event of {item}")
                    before = len(self.app.events())
        eventually(lambda: ENDPOINT.audio() == EXACT, timeout=20, what="the test window's end")
        # Quit during a window: the audio comes back, the process ends.
        upload_prayer_now()
        self.wait_muted()
        self.app.tray(f"command={MENU['quit']}")
        self.assertEqual(self.app.wait(), 0)
        self.assertEqual(ENDPOINT.audio(), EXACT)
        self.assertEqual(self.app.events()[-2:], [("stop", "Dormel shutting down"),
                                                  ("restore", "app shutting down — restored to 62% (muted=false)")])

    def snoozed_minutes(self):
        status = api("GET", "/api/status")
        if not status["snoozedUntil"]:
            return 0
        until = datetime.datetime.fromisoformat(status["snoozedUntil"])
        return (until - datetime.datetime.fromisoformat(status["now"])).total_seconds() / 60

    def test_a_new_taskbar_gets_the_icon_back(self):
        self.app.start()
        eventually(lambda: self.app.tray("icon") == ["icon 1"], what="the icon")
        # Explorer restarted: the icons it held are gone until the programs add them again.
        self.assertEqual(self.app.tray("remove-icon", "icon", "taskbar-created", "icon"),
                         ["icon removed 1", "icon 0", "taskbar created", "icon 1"])


def main():
    global EXE, TOOLS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tools", help="folder of tray_message.exe, endpoint_probe.exe and mmdevapi.dll "
                        "(default: tests/ beside the exe)")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    TOOLS = os.path.abspath(args.tools or os.path.join(os.path.dirname(EXE), "tests"))
    # A wineserver from before this display came up would give the program a desktop without a
    # notification area.
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    system_dll = prefix_path("windows", "system32", "mmdevapi.dll")
    saved = system_dll + ".wine"
    if not os.path.exists(saved):
        shutil.copy2(system_dll, saved)
    shutil.copy2(os.path.join(TOOLS, "mmdevapi.dll"), system_dll)
    try:
        result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    finally:
        subprocess.run(["wineserver", "-k"], check=False)
        subprocess.run(["wineserver", "-w"], check=False)
        shutil.copy2(saved, system_dll)
        os.remove(saved)
        shutil.rmtree(ENDPOINT.dir, ignore_errors=True)
    print("\nscenarios and the Linux tests they mirror:", file=sys.stderr)
    for name, _, mirrors in SCENARIOS:
        print(f"  {name:22} {mirrors}", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
