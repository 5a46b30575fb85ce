#!/usr/bin/env python3
"""End-to-end tests of the real dormel binary.

Each test starts the binary with its own LOCALAPPDATA, XDG_CONFIG_HOME and HOME, a fake xdg-open
first on PATH that records its arguments, and a private PulseAudio server whose null sink is the
default output. The wall clock is set with libfaketime, so that no real prayer window can begin
while a test runs. The tests talk HTTP to 127.0.0.1:8091, so they run one at a time.

The audio server is PulseAudio, or PipeWire with its PulseAudio server when --audio-server
(or the environment variable DORMEL_AUDIO_SERVER) says "pipewire".

    e2e_test.py --binary build/dormel [--audio-server pulseaudio|pipewire] [unittest arguments]
"""

import argparse
import contextlib
import datetime
import gzip
import http.client
import itertools
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zoneinfo

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PULSE_SCRIPT = os.path.join(ROOT, "tests", "support", "pulse-server.sh")
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
URL = "http://127.0.0.1:8091"
PORT = 8091
ZONE = "Asia/Dubai"
QUIET_TIME = "2025-03-03 10:00:00"  # a Monday morning between sunrise and dhuhr in Dubai

BINARY = None
PULSE_DIR = None

OK = b'{"ok":true}\n'
with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as _f:
    VERSION = re.search(r"project\(Dormel VERSION (\S+)", _f.read()).group(1)
PLAIN_404 = b"404 page not found\n"
DEFAULT_SETTINGS = (
    b'{"rev":2,"regionId":"ae-dubai","leadMinutes":1,"fadeSeconds":5,'
    b'"durations":{"asr":3,"dhuhr":3,"fajr":3,"isha":3,"maghrib":3},"jumuahMinutes":30,'
    b'"fallbackCalc":true,"theme":"night","autostart":true,"headsUpMinutes":1,"calls":"leaveAlone",'
    b'"placeId":"","place":null,"placeConfirmed":true,'
    b'"adjustMinutes":{"asr":0,"dhuhr":0,"fajr":0,"isha":0,"maghrib":0},"hijriAdjustDays":0}\n'
)
# A first start on Dubai's clock: the defaults, with Dubai proposed until the user confirms it.
FIRST_START_SETTINGS = DEFAULT_SETTINGS.replace(
    b'"placeId":"","place":null,"placeConfirmed":true', b'"placeId":"ae-dubai","place":null,"placeConfirmed":false')
NOTHING_TO_VERIFY = (
    '{"available":false,"note":"No official table uploaded for this month — nothing to verify against."}\n'
).encode()


def setUpModule():
    global PULSE_DIR
    PULSE_DIR = tempfile.mkdtemp(prefix="dormel-e2e-pulse-")
    subprocess.run(["bash", PULSE_SCRIPT, "start", PULSE_DIR], check=True)


def tearDownModule():
    subprocess.run(["bash", PULSE_SCRIPT, "stop", PULSE_DIR], check=False)


def pulse_env():
    return {**os.environ, "PULSE_SERVER": f"unix:{PULSE_DIR}/native"}


def pactl(*args):
    return subprocess.run(["pactl", *args], env=pulse_env(), check=True, capture_output=True, text=True).stdout


def set_sink(volume, muted):
    pactl("set-sink-volume", "dormel_test", f"{volume}%")
    pactl("set-sink-mute", "dormel_test", "1" if muted else "0")


def sink():
    """The null sink's volume in whole percent and its mute flag."""
    volume = int(re.search(r"/\s*(\d+)%", pactl("get-sink-volume", "dormel_test")).group(1))
    muted = pactl("get-sink-mute", "dormel_test").strip() == "Mute: yes"
    return volume, muted


def eventually(check, timeout=15.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def children_of(pid):
    return subprocess.run(["ps", "-o", "pid=,stat=", "--ppid", str(pid)], capture_output=True, text=True).stdout


def port_free():
    """Nobody listens on the port (connections of earlier runs may linger in TIME_WAIT)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", PORT))
            return True
        except OSError:
            return False


def request(method, path, body=None, headers=None, timeout=30):
    """One request on a fresh connection: (status, headers, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        res = conn.getresponse()
        return res.status, {k.lower(): v for k, v in res.getheaders()}, res.read()
    finally:
        conn.close()


def get_json(path):
    status, _, body = request("GET", path)
    assert status == 200, (path, status, body)
    return json.loads(body)


def raw(data, wait=2.0):
    """Sends raw bytes and reads until the server closes or `wait` seconds pass."""
    with socket.create_connection(("127.0.0.1", PORT)) as s:
        s.sendall(data)
        s.settimeout(wait)
        got = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        except socket.timeout:
            pass
        return got


def multipart(parts, boundary="e2eBoundary7MA4YWxk"):
    body = b""
    for disposition, content in parts:
        body += f"--{boundary}\r\nContent-Disposition: form-data; {disposition}\r\n\r\n".encode() + content + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def settings_body(**changes):
    s = {
        "regionId": "ae-dubai", "leadMinutes": 1, "fadeSeconds": 1,
        "durations": {"fajr": 3, "dhuhr": 3, "asr": 3, "maghrib": 3, "isha": 3},
        "jumuahMinutes": 30, "fallbackCalc": True, "theme": "night", "autostart": False,
    }
    s.update(changes)
    return json.dumps(s)


class Dormel:
    """The binary with a home of its own: data, config, a fake xdg-open."""

    def __init__(self, root):
        self.root = root
        self.local = os.path.join(root, "local")
        self.config = os.path.join(root, "config")
        self.home = os.path.join(root, "home")
        self.bin = os.path.join(root, "bin")
        self.opened_log = os.path.join(root, "opened")
        for d in (self.local, self.config, self.home, self.bin):
            os.makedirs(d, exist_ok=True)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
        os.chmod(opener, 0o755)
        self.proc = None
        self.stderr = b""
        self.procs = []

    @property
    def data(self):
        return os.path.join(self.local, "Dormel")

    def env(self, at=QUIET_TIME, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("USERPROFILE", "XDG_DATA_HOME", "LD_PRELOAD")}
        env.update({
            "LOCALAPPDATA": self.local, "XDG_CONFIG_HOME": self.config, "HOME": self.home,
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", ""), "TZ": ZONE,
            "PULSE_SERVER": f"unix:{PULSE_DIR}/native",
        })
        if at:
            env.update({"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "@" + at, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                        "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
        for name, value in extra.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, wait=True, command=None, preexec=None, **env):
        """Starts the binary (or `command`, which runs it); an env value of None unsets it."""
        self.proc = subprocess.Popen(command or [BINARY], env=self.env(**env), cwd=self.root, preexec_fn=preexec,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.procs.append(self.proc)
        if wait:
            eventually(self.answers, what="the server to answer")
        return self.proc

    def answers(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"dormel ended with {self.proc.returncode}: {self.proc.stderr.read()!r}")
        try:
            return request("GET", "/api/status")[0] == 200
        except OSError:
            return False

    def signal(self, sig, timeout=30):
        self.proc.send_signal(sig)
        return self.wait(timeout)

    def wait(self, timeout=30):
        _, self.stderr = self.proc.communicate(timeout=timeout)
        return self.proc.returncode

    def kill(self):
        """Ends every process this instance started, so that none left by a failed check holds
        the port for the tests after it."""
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
            # The program ends without exit handlers, so a preloaded libfaketime never removes the
            # shared memory it made in /dev/shm for each of its processes.
            for name in (f"faketime_shm_{proc.pid}", f"sem.faketime_sem_{proc.pid}"):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(os.path.join("/dev/shm", name))
        self.procs.clear()

    def events(self):
        path = os.path.join(self.data, "events.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def messages(self):
        return [(e["kind"], e["msg"]) for e in self.events()]

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().splitlines()


class Case(unittest.TestCase):
    def setUp(self):
        eventually(port_free, timeout=120, what="port 8091 to be free")
        self.tmp = tempfile.TemporaryDirectory(prefix="dormel-e2e-")
        self.app = Dormel(self.tmp.name)
        set_sink(60, False)

    def tearDown(self):
        self.app.kill()
        self.tmp.cleanup()

    def status(self):
        return get_json("/api/status")


class StartAndStop(Case):
    def test_start_opens_the_dashboard_and_a_signal_ends_the_run(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.app.kill()
                for leftover in (self.app.opened_log, os.path.join(self.app.data, "events.log")):
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(leftover)
                self.app.start()
                pid = self.app.proc.pid
                eventually(lambda: self.app.opened(), what="the browser to open")
                # The opener's log can be written before the program has reaped the child that
                # started it; what matters is that no child of it stays.
                eventually(lambda: children_of(pid) == "", timeout=10, what="the opener to be reaped")
                self.assertEqual(self.app.signal(sig), 0)
                messages = self.app.messages()
                self.assertEqual(messages[0], ("start", f"Dormel starting (pid {pid})"))
                self.assertEqual(messages[-1], ("stop", "Dormel shutting down"))
                self.assertEqual(sum(m == ("stop", "Dormel shutting down") for m in messages), 1)
                self.assertEqual(self.app.opened(), [URL])
                self.assertEqual(self.app.stderr, b"")

    def test_second_start_hands_over_and_leaves_the_data_alone(self):
        self.app.start()
        other = Dormel(os.path.join(self.tmp.name, "second"))
        other.start(wait=False)
        self.assertEqual(other.wait(timeout=15), 0)
        self.assertEqual(other.opened(), [URL])
        self.assertEqual(other.stderr, b"")
        self.assertFalse(os.path.exists(other.data))
        self.assertEqual(sum(kind == "start" and msg.startswith("Dormel starting") for kind, msg in self.app.messages()), 1)
        other.kill()

    def test_any_program_on_the_port_counts_as_the_running_instance(self):
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", PORT))
            holder.listen()
            self.app.start(wait=False)
            self.assertEqual(self.app.wait(timeout=15), 0)
        self.assertEqual(self.app.opened(), [URL])
        self.assertFalse(os.path.exists(self.app.data))
        self.assertEqual(self.app.stderr, b"")

    def test_unusable_data_directory_is_fatal(self):
        blocker = os.path.join(self.tmp.name, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        self.app.start(wait=False, LOCALAPPDATA=blocker)
        self.assertEqual(self.app.wait(timeout=15), 1)
        lines = self.app.stderr.decode().splitlines(keepends=True)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("dormel: cannot open data dir: "), lines)
        self.assertTrue(lines[0].endswith("\n"))
        self.assertEqual(self.app.opened(), [])

    def test_session_entry_follows_the_setting(self):
        entry = os.path.join(self.app.config, "autostart", "dormel.desktop")
        created = ("start", "start-at-login entry created in the autostart folder")
        self.app.start()
        eventually(lambda: created in self.app.messages(), what="the entry event")
        with open(entry) as f:
            text = f.read()
        self.assertIn(f'Exec="{os.path.realpath(BINARY)}"\n', text)
        self.assertIn("Comment=Dormel — azaan audio guard\n", text)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)

        self.app.start()  # present already: rewritten without an event
        time.sleep(0.5)
        self.assertEqual(self.app.messages().count(created), 1)
        self.assertTrue(os.path.exists(entry))
        status, _, _ = request("POST", "/api/settings", settings_body(autostart=False))
        self.assertEqual(status, 200)
        self.assertFalse(os.path.exists(entry))
        self.assertIn(("settings", "start-at-login disabled (entry removed)"), self.app.messages())
        status, _, _ = request("POST", "/api/settings", settings_body(autostart=True))
        self.assertTrue(os.path.exists(entry))
        self.assertEqual(self.app.messages()[-2:], [
            ("settings", "start-at-login enabled (entry created in the autostart folder)"),
            ("settings", "settings updated (region=ae-dubai)")])

    def test_entry_names_the_binary_that_replaced_the_running_one(self):
        exe = os.path.join(self.tmp.name, "opt", "dormel")
        os.makedirs(os.path.dirname(exe))
        shutil.copy2(BINARY, exe)
        self.app.start(command=[exe])
        # An upgrade in place: the new file is renamed over the running one.
        shutil.copy2(BINARY, exe + ".new")
        os.replace(exe + ".new", exe)
        self.assertEqual(request("POST", "/api/settings", settings_body(autostart=True))[0], 200)
        with open(os.path.join(self.app.config, "autostart", "dormel.desktop")) as f:
            text = f.read()
        self.assertIn(f'Exec="{exe}"\n', text)
        self.assertIn(f"Path={os.path.dirname(exe)}\n", text)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)


class Routes(Case):
    def test_answers_byte_for_byte(self):
        self.app.start()
        with open(os.path.join(ROOT, "web", "index.html"), "rb") as f:
            page = f.read()
        with open(os.path.join(ROOT, "web", "js", "main.js"), "rb") as f:
            script = f.read()
        with open(os.path.join(ROOT, "web", "legal.json"), "rb") as f:
            legal = f.read()
        json_type, text_type = "application/json", "text/plain; charset=utf-8"
        cases = [
            ("GET", "/api/settings", None, 200, json_type, FIRST_START_SETTINGS),
            ("GET", "/api/settings/defaults", None, 200, json_type, DEFAULT_SETTINGS),
            ("GET", "/api/months", None, 200, json_type, b"null\n"),
            ("GET", "/api/version", None, 200, json_type, b'{"version":"%s"}\n' % VERSION.encode()),
            ("GET", "/api/verify", None, 200, json_type, NOTHING_TO_VERIFY),
            ("POST", "/api/snooze/cancel", b"anything", 200, json_type, OK),
            ("POST", "/api/snooze", b'{"minutes":0}', 400, json_type, '{"error":"minutes must be 1–1440"}\n'.encode()),
            ("POST", "/api/snooze", b"", 400, json_type, '{"error":"minutes must be 1–1440"}\n'.encode()),
            ("POST", "/api/snooze", b'{"Minutes":1440}', 200, json_type, OK),
            ("POST", "/api/settings", b"{}", 400, json_type, b'{"error":"unknown region \\"\\""}\n'),
            ("POST", "/api/upload", b"x", 400, json_type,
             b'{"error":"invalid upload: request Content-Type isn\'t multipart/form-data"}\n'),
            ("GET", "/api/upload", None, 404, text_type, PLAIN_404),
            ("DELETE", "/api/settings", None, 404, text_type, PLAIN_404),
            ("GET", "/api/nothing", None, 404, text_type, PLAIN_404),
            ("GET", "/api/status/", None, 404, text_type, PLAIN_404),
            ("HEAD", "/api/status", None, 200, json_type, b""),
            ("GET", "/", None, 200, "text/html; charset=utf-8", page),
            ("GET", "/js/main.js", None, 200, "text/javascript; charset=utf-8", script),
            ("GET", "/legal.json", None, 200, json_type, legal),
            ("GET", "/donate/c9.jpeg", None, 404, text_type, PLAIN_404),
        ]
        for method, path, body, status, ctype, want in cases:
            with self.subTest(method=method, path=path, body=body):
                got_status, headers, got = request(method, path, body)
                self.assertEqual(got_status, status)
                self.assertEqual(headers.get("content-type"), ctype)
                self.assertEqual(got, want)

    def test_files_compressed_for_clients_that_take_gzip(self):
        self.app.start()
        files = ("index.html", "js/main.js", "js/texts.js", "app.css", "legal.json")
        for name in files:
            path = "/" if name == "index.html" else "/" + name
            with open(os.path.join(ROOT, "web", name), "rb") as f:
                written = f.read()
            with self.subTest(path=path):
                status, headers, body = request("GET", path, headers={"Accept-Encoding": "gzip, deflate"})
                self.assertEqual(status, 200)
                self.assertEqual(headers.get("content-encoding"), "gzip")
                self.assertEqual(headers.get("vary"), "Accept-Encoding")
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertLess(len(body), len(written))
                self.assertEqual(gzip.decompress(body), written)
                status, headers, body = request("GET", path, headers={"Accept-Encoding": "gzip;q=0"})
                self.assertEqual((status, headers.get("content-encoding"), body), (200, None, written))

    def test_status_regions_and_log(self):
        self.app.start()
        status = self.status()
        self.assertTrue(status["now"].startswith("2025-03-03T10:00:"), status["now"])
        self.assertTrue(status["now"].endswith("+04:00"), status["now"])
        self.assertEqual((status["region"], status["source"], status["isFriday"]), ("ae-dubai", "calculated", False))
        self.assertEqual(status["next"]["prayer"], "dhuhr")
        self.assertEqual(sorted(status["windows"]), ["asr", "dhuhr", "fajr", "isha", "maghrib"])
        _, headers, body = request("HEAD", "/api/status")
        self.assertEqual(body, b"")
        self.assertGreater(int(headers["content-length"]), 100)

        regions = get_json("/api/regions")
        self.assertEqual([r["id"] for r in regions][0::11], ["ae-dubai", "lb-beirut"])
        kuwait = next(r for r in regions if r["name"] == "Kuwait City")
        self.assertEqual((kuwait["fajrAngle"], kuwait["ishaAngle"]), (18, 17.5))

        status, _, _ = request("POST", "/api/settings", settings_body(regionId="kw-kuwait"))
        _, _, body = request("GET", "/api/log")
        self.assertTrue(body.endswith(b"\n"))
        log = json.loads(body)
        self.assertEqual((log[0]["kind"], log[0]["msg"]), ("settings", "settings updated (region=kw-kuwait)"))
        self.assertEqual(log[-1]["msg"], f"Dormel starting (pid {self.app.proc.pid})")

    def test_settings_bounds(self):
        self.app.start()
        cases = [
            (settings_body(leadMinutes=15, fadeSeconds=30), 200, None),
            (settings_body(leadMinutes=-1), 400, "lead minutes must be 0–15"),
            (settings_body(leadMinutes=16), 400, "lead minutes must be 0–15"),
            (settings_body(fadeSeconds=31), 400, "fade seconds must be 0–30"),
            (settings_body(jumuahMinutes=121), 400, "Jumu'ah duration must be 1–120 minutes"),
            (settings_body(durations={"fajr": 0}), 400, "fajr duration must be 1–60 minutes"),
            (settings_body(theme="Night"), 400, 'unknown theme "Night"'),
            (settings_body(regionId="AE-DUBAI"), 400, 'unknown region "AE-DUBAI"'),
            (settings_body(leadMinutes="5"), 400, "invalid settings payload: "),
            (settings_body(durations={"sunrise": 3}), 400, 'unknown prayer "sunrise" in durations'),
            (settings_body(durations={f"p{i}": 3 for i in range(300)}), 400, 'unknown prayer "p'),
        ]
        for body, status, message in cases:
            with self.subTest(body=body):
                got_status, _, got = request("POST", "/api/settings", body)
                self.assertEqual(got_status, status, got)
                if message:
                    self.assertTrue(json.loads(got)["error"].startswith(message), got)
        # Only the first save went through; a fresh read fills in the rest.
        saved = get_json("/api/settings")
        self.assertEqual((saved["leadMinutes"], saved["fadeSeconds"], saved["rev"]), (15, 30, 2))
        body = json.dumps({"regionId": "qa-doha", "jumuahMinutes": 30, "durations": {"fajr": 5}, "rev": 7})
        _, _, answer = request("POST", "/api/settings", body)
        self.assertEqual(json.loads(answer)["durations"], {"fajr": 5})
        self.assertEqual(json.loads(answer)["rev"], 2)
        self.assertEqual(get_json("/api/settings")["durations"], {"asr": 3, "dhuhr": 3, "fajr": 5, "isha": 3, "maghrib": 3})


class Guards(Case):
    def test_foreign_pages_are_refused_before_anything_happens(self):
        self.app.start()
        cases = [
            ("GET", "/api/log", {"Host": "attacker.example:8091"}, 403, '{"error":"host \\"attacker.example:8091\\" not allowed"}\n'),
            ("GET", "/", {"Host": "127.0.0.1"}, 403, '{"error":"host \\"127.0.0.1\\" not allowed"}\n'),
            ("POST", "/api/test-mute", {"Origin": "http://attacker.example"}, 403,
             '{"error":"origin \\"http://attacker.example\\" not allowed"}\n'),
            ("POST", "/api/settings", {"Origin": "null"}, 403, '{"error":"origin \\"null\\" not allowed"}\n'),
            ("POST", "/api/snooze", {"Origin": "http://localhost:8091", "Host": "localhost:8091"}, 200, OK.decode()),
            ("GET", "/api/settings", {"Host": "LOCALHOST:8091", "Origin": "http://attacker.example"}, 200, FIRST_START_SETTINGS.decode()),
        ]
        for method, path, headers, status, want in cases:
            with self.subTest(method=method, path=path, headers=headers):
                body = b'{"minutes":5}' if method == "POST" else None
                got_status, got_headers, got = request(method, path, body, headers)
                self.assertEqual(got_status, status)
                self.assertEqual(got_headers["content-type"], "application/json")
                self.assertEqual(got.decode(), want)
        kinds = [kind for kind, _ in self.app.messages()]
        self.assertNotIn("test", kinds)
        self.assertNotIn("settings", kinds)
        self.assertEqual(kinds.count("snooze"), 1)

    def test_oversized_bodies_are_refused_unread(self):
        self.app.start()
        head = (b"POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:8091\r\n"
                b"Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 67108865\r\n\r\n")
        got = raw(head)  # the body never comes: the answer must not wait for it
        self.assertTrue(got.startswith(b"HTTP/1.1 413 "), got)
        self.assertTrue(got.endswith(b'\r\n\r\n{"error":"request body larger than 64 MiB"}\n'), got)
        self.assertEqual(self.status()["region"], "ae-dubai")

    def test_requests_are_served_side_by_side(self):
        self.app.start()
        with socket.create_connection(("127.0.0.1", PORT)) as slow:
            slow.sendall(b"POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:8091\r\n"
                         b"Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 1000\r\n\r\n--x\r\n")
            start = time.monotonic()
            self.assertEqual(self.status()["region"], "ae-dubai")
            self.assertLess(time.monotonic() - start, 5)


def common_file_limit():
    """The soft open-file limit of many desktop sessions, 1,024, below a higher hard limit."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))


def closed(sock):
    """True once the server has closed the connection (nothing sent before the close)."""
    try:
        return sock.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True


class Connections(Case):
    HEAD_TIMEOUT = 10  # seconds for a request head, the program's fixed time-out
    MAX_CONNECTIONS = 128  # the program's cap on connections held at once

    def test_a_stalled_head_is_closed_while_a_slow_body_goes_on(self):
        self.app.start()
        silent = socket.create_connection(("127.0.0.1", PORT))
        slow_head = socket.create_connection(("127.0.0.1", PORT))
        slow_head.sendall(b"GET /api/status HTTP/1.1\r\n")
        body = b'{"minutes":5}'
        slow_body = socket.create_connection(("127.0.0.1", PORT))
        slow_body.sendall(b"POST /api/snooze HTTP/1.1\r\nHost: 127.0.0.1:8091\r\nConnection: close\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(body))
        start = time.monotonic()
        ended = {}
        # One byte of the body and one of a header a second: the head never completes, the body
        # takes longer than the head's time-out and never pauses for long.
        for i, byte in enumerate(body):
            time.sleep(1)
            slow_body.sendall(bytes([byte]))
            try:
                slow_head.sendall(b"x" if i else b"Host: 127.0.0.1:8091\r\nX-Slow: ")
            except OSError:
                pass
            for name, sock in (("silent", silent), ("slow head", slow_head)):
                if name not in ended and closed(sock):
                    ended[name] = time.monotonic() - start
        slow_body.settimeout(5)
        answer = slow_body.recv(65536)
        for sock in (silent, slow_head, slow_body):
            sock.close()
        self.assertGreater(time.monotonic() - start, self.HEAD_TIMEOUT)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
        self.assertTrue(answer.endswith(b"\r\n\r\n" + OK), answer)
        self.assertEqual(sorted(ended), ["silent", "slow head"], ended)
        for name, after in ended.items():
            self.assertTrue(self.HEAD_TIMEOUT - 1 <= after <= self.HEAD_TIMEOUT + 2.5, (name, after))

    def test_many_idle_connections_leave_the_dashboard_answering(self):
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 3000:
            self.skipTest(f"hard open-file limit {hard} is too low for this test")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.app.start(preexec=common_file_limit)
        with open(f"/proc/{self.app.proc.pid}/limits") as f:
            files = next(line.split()[3:5] for line in f if line.startswith("Max open files"))
        self.assertEqual(files, [str(hard), str(hard)], "the soft limit is raised to the hard one")
        idle = []
        try:
            for i in range(1200):
                sock = socket.socket()
                sock.setblocking(False)
                sock.connect_ex(("127.0.0.1", PORT))
                idle.append(sock)
            time.sleep(0.5)
            for sock in idle[::2]:
                try:
                    sock.send(b"GET /api/status HTTP/1.1\r\n")  # half of them begin a head
                except OSError:
                    pass
            for _ in range(5):
                self.assertEqual(request("GET", "/api/status", headers={"Connection": "close"})[0], 200)
            self.assertLess(len(os.listdir(f"/proc/{self.app.proc.pid}/fd")), self.MAX_CONNECTIONS + 100)
        finally:
            for sock in idle:
                sock.close()

    def test_when_every_connection_is_busy_a_new_one_is_503(self):
        self.app.start()
        def mid_body():
            sock = socket.create_connection(("127.0.0.1", PORT))
            sock.sendall(b"POST /api/snooze HTTP/1.1\r\nHost: 127.0.0.1:8091\r\nContent-Length: 13\r\n\r\n{")
            return sock

        def gave_way(sock):
            """Answered (a 503 for giving way) or closed."""
            sock.setblocking(False)
            try:
                sock.recv(1)
                return True
            except BlockingIOError:
                return False
            except ConnectionResetError:
                return True
            finally:
                sock.setblocking(True)

        busy = []
        try:
            busy = [mid_body() for _ in range(self.MAX_CONNECTIONS)]
            # A probe that comes before the program has read every head takes the place of one whose
            # head it has not read yet (a slow build reads them slowly): open that one again and retry.
            deadline = time.monotonic() + 60
            while True:
                time.sleep(0.5)
                got = raw(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8091\r\n\r\n")
                if got.startswith(b"HTTP/1.1 503 ") or time.monotonic() > deadline:
                    break
                busy = [mid_body() if gave_way(sock) else sock for sock in busy]
            self.assertTrue(got.startswith(b"HTTP/1.1 503 Service Unavailable\r\n"), got)
            self.assertIn(b"\r\nContent-Type: application/json\r\n", got)
            self.assertTrue(got.endswith(b'\r\n\r\n{"error":"too many connections"}\n'), got)
        finally:
            for sock in busy:
                sock.close()
        eventually(lambda: request("GET", "/api/status")[0] == 200, what="the status once the slots are free")

    def test_connections_over_the_cap_are_503_and_none_is_closed_empty(self):
        self.app.start()
        over = 48
        socks = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(self.MAX_CONNECTIONS + over)]
        try:
            # All of them come before any sends its request, as from a page that opens many at once.
            for sock in socks:
                sock.sendall(b"POST /api/snooze HTTP/1.1\r\nHost: 127.0.0.1:8091\r\nConnection: close\r\n"
                             b"Content-Length: 13\r\n\r\n{")
            answers = [None] * len(socks)  # None: no answer yet, so waiting for the rest of its body

            def collect():
                for i, sock in enumerate(socks):
                    if answers[i] is None:
                        try:
                            answers[i] = sock.recv(65536, socket.MSG_DONTWAIT)
                        except BlockingIOError:
                            pass
                        except ConnectionResetError:
                            answers[i] = b"<reset>"
                return sum(got is not None for got in answers) >= over

            # A sanitizer build accepts slowly: wait until the program has met every connection.
            eventually(collect, timeout=120, what=f"{over} connections answered")
            time.sleep(1)
            collect()
            served = [sock for sock, got in zip(socks, answers) if got is None]
            refused = [got for got in answers if got is not None and got.startswith(b"HTTP/1.1 503 ")]
            self.assertEqual(len(served), self.MAX_CONNECTIONS, [got for got in answers if got is not None][:3])
            self.assertEqual(len(refused), over, [got for got in answers if got is not None][:3])
            for got in refused:
                self.assertTrue(got.endswith(b'\r\n\r\n{"error":"too many connections"}\n'), got)
            for sock in served:
                sock.settimeout(10)
                sock.sendall(b'"minutes":5}')
                got = b""
                while chunk := sock.recv(65536):
                    got += chunk
                self.assertTrue(got.startswith(b"HTTP/1.1 200 OK\r\n") and got.endswith(OK), got)
        finally:
            for sock in socks:
                sock.close()

    def test_json_routes_take_at_most_64_kib(self):
        self.app.start()
        limit = 64 << 10
        too_large = '{"error":"request body larger than 64 KiB"}\n'.encode()
        padded = b'{"minutes":5}' + b" " * (limit - 13)
        first, more = b'{"minutes":5}' + b" " * 40000, b" " * 40000
        chunked = b"%x\r\n%s\r\n%x\r\n%s\r\n0\r\n\r\n" % (len(first), first, len(more), more)
        cases = [
            ("/api/snooze", b"Content-Length: %d\r\n" % (limit + 1), b"", 413, too_large),  # refused unread
            ("/api/settings", b"Content-Length: %d\r\n" % (60 << 20), b"", 413, too_large),
            ("/api/snooze", b"Transfer-Encoding: chunked\r\n", chunked, 413, too_large),
            ("/api/snooze", b"Content-Length: %d\r\n" % limit, padded, 200, OK),
        ]
        for path, header, body, status, want in cases:
            with self.subTest(path=path, header=header):
                got = raw(b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1:8091\r\nConnection: close\r\n" +
                          header + b"\r\n" + body)
                self.assertTrue(got.startswith(b"HTTP/1.1 %d " % status), got[:200])
                self.assertTrue(got.endswith(b"\r\n\r\n" + want), got[-200:])
        self.assertEqual(self.status()["region"], "ae-dubai")


def csv_time(minutes):
    return f"{minutes // 60:02d}:{minutes % 60:02d}"


class Timetables(Case):
    def month_csv(self, today, days, fajr_shift):
        rows = ["Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha"]
        for day in days:
            t = today
            rows.append(f"2025-03-{day:02d},{csv_time(t['fajr'] + fajr_shift)},{csv_time(t['sunrise'])},"
                        f"{csv_time(t['dhuhr'])},{csv_time(t['asr'])},{csv_time(t['maghrib'])},{csv_time(t['isha'])}")
        return ("\n".join(rows) + "\n").encode()

    def test_upload_months_and_verify(self):
        self.app.start()
        today = self.status()["today"]  # the calculation's times for 3 March
        csv = self.month_csv(today, [1, 2, 3], 4)
        body, headers = multipart([('name="file"; filename="march.csv"', csv)])
        answers = [json.loads(request("POST", "/api/upload", body, headers)[2]) for _ in range(2)]
        self.assertEqual([a["version"] for a in answers], [1, 2])
        self.assertEqual(answers[0]["checksum"], answers[1]["checksum"])
        self.assertEqual((answers[1]["days"], answers[1]["month"], answers[1]["year"]), (3, 3, 2025))
        self.assertEqual(list(answers[0]), ["checksum", "days", "month", "version", "year", "missingDays"])

        months = get_json("/api/months")
        self.assertEqual([(m["version"], m["sourceNote"], m["dayCount"]) for m in months], [(2, "march.csv", 3), (1, "march.csv", 3)])
        self.assertTrue(months[0]["uploadedAt"].startswith("2025-03-03T10:00:"))

        verify = get_json("/api/verify")
        self.assertEqual((verify["available"], verify["version"]), (True, 2))
        self.assertEqual(verify["days"][2], {"day": 3, "deltas": {"asr": 0, "dhuhr": 0, "fajr": 4, "isha": 0, "maghrib": 0}})
        self.assertEqual([d["day"] for d in verify["days"]], [1, 2, 3])
        status = self.status()
        self.assertEqual((status["source"], status["sourceNote"], status["today"]["fajr"]),
                         ("official-upload", "march.csv", today["fajr"] + 4))
        self.assertIn(("upload", f"official table 2025-03 v2 for ae-dubai (3 days, march.csv, sha {answers[1]['checksum']})"),
                      self.app.messages())

        # Into another region by the form field, refused before parsing for an unknown one.
        body, headers = multipart([('name="region"', b"qa-doha"), ('name="file"; filename="march.csv"', csv)])
        self.assertEqual(json.loads(request("POST", "/api/upload", body, headers)[2])["version"], 1)
        self.assertEqual(get_json("/api/months")[0]["region"], "qa-doha")
        body, headers = multipart([('name="region"', b"xx-none"), ('name="file"; filename="notes.txt"', b"x")])
        self.assertEqual(request("POST", "/api/upload", body, headers)[:3:2], (400, b'{"error":"unknown region \\"xx-none\\""}\n'))

        # On the first of April only March is stored: nothing to verify.
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        self.app.start(at="2025-04-01 09:00:00")
        self.assertEqual(request("GET", "/api/verify")[2], NOTHING_TO_VERIFY)

    def test_refusals(self):
        self.app.start()
        cases = [
            ([('name="file"; filename="C:\\fakepath\\notes.txt"', b"x")], 422,
             'unsupported file type "notes.txt" (use .csv or .xlsx)'),
            ([('name="file"; filename="Table.PDF"', b"%PDF")], 422,
             "PDF tables vary too much to parse reliably — export or convert the official PDF to CSV or Excel first, "
             "so every value can be verified"),
            ([('name="file"', b"date,fajr")], 400, "no file in upload"),
            ([('name="file"; filename="empty.csv"', b"Date,Fajr,Dhuhr,Asr,Maghrib,Isha\n")], 422, "no data rows found"),
        ]
        for parts, status, message in cases:
            with self.subTest(parts=parts):
                body, headers = multipart(parts)
                got_status, _, got = request("POST", "/api/upload", body, headers)
                self.assertEqual((got_status, json.loads(got)["error"]), (status, message))
                if status == 422:
                    self.assertIn(json.loads(got)["reason"]["code"], ("fileType", "pdfFile", "noDataRows"))
        errors = [msg for kind, msg in self.app.messages() if kind == "error"]
        self.assertEqual(errors[0], 'upload "notes.txt" rejected: unsupported file type "notes.txt" (use .csv or .xlsx)')
        self.assertEqual(len(errors), 3)
        self.assertEqual(request("GET", "/api/months")[2], b"null\n")

    def test_a_20_mib_file_is_read_to_its_first_16_mib(self):
        self.app.start()
        today = self.status()["today"]
        head = self.month_csv(today, [1, 2], 0)
        limit = 16 << 20
        # A broken row beyond the limit: it would refuse the file if it were read.
        csv = head + b"\n" * (limit - len(head)) + b"2025-04-01,1,2,3\n" + b"\n" * ((20 << 20) - limit - 17)
        self.assertEqual(len(csv), 20 << 20)
        body, headers = multipart([('name="file"; filename="padded.csv"', csv)])
        # A sanitizer build on a busy machine takes well over the usual 30 s to read 20 MiB.
        status, _, got = request("POST", "/api/upload", body, headers, timeout=180)
        self.assertEqual(status, 200, got)
        self.assertEqual(json.loads(got)["days"], 2)


class PartialTables(Case):
    """Tables that lack days, the refusals' hints and the sample table, on 20 December 2026."""

    AT = "2026-12-20 10:00:00"
    SAMPLE_MARK = "Sample: calculated by Dormel — not official"

    def sample(self):
        status, headers, body = request("GET", "/api/sample.csv")
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["content-type"], "text/csv; charset=utf-8")
        self.assertEqual(headers["content-disposition"], 'attachment; filename="dormel-sample-ae-dubai-2026-12.csv"')
        return body.decode()

    def upload(self, name, content):
        body, headers = multipart([(f'name="file"; filename="{name}"', content)])
        status, _, got = request("POST", "/api/upload", body, headers)
        return status, json.loads(got)

    def test_a_table_without_today_says_so_everywhere(self):
        self.app.start(at=self.AT)
        sample = self.sample()
        lines = sample.splitlines()
        self.assertEqual(len(lines), 32)
        self.assertTrue(lines[1].startswith("2026-12-01,"), lines[1])

        # The sample as it came is refused; without its mark it is an ordinary table.
        status, answer = self.upload("dormel-sample-ae-dubai-2026-12.csv", sample.encode())
        self.assertEqual(status, 422)
        self.assertEqual(answer, {"error": "this is a sample table of calculated times, not an official one — upload "
                                           "the table published by your local religious-affairs authority",
                                  "reason": {"code": "sampleTable", "values": []}})
        without_20 = [lines[0].replace(self.SAMPLE_MARK, "note")] + [l for l in lines[1:] if not l.startswith("2026-12-20,")]
        status, answer = self.upload("december.csv", ("\n".join(without_20) + "\n").encode())
        self.assertEqual(status, 200, answer)
        self.assertEqual(list(answer), ["checksum", "days", "month", "version", "year", "missingDays"])
        self.assertEqual((answer["days"], answer["missingDays"]), (30, [20]))
        self.assertEqual(get_json("/api/months")[0]["missingDays"], [20])

        verify = get_json("/api/verify")
        self.assertEqual(verify["missingDays"], [20])
        self.assertEqual([d["day"] for d in verify["days"]], [d for d in range(1, 32) if d != 20])

        # Today is the missing day: calculated times, and the warning says why.
        status = self.status()
        self.assertEqual(status["source"], "calculated")
        codes = status["warningCodes"]
        self.assertIn({"code": "todayMissing", "values": ["20", "12"]}, codes)
        self.assertNotIn("calculated", [c["code"] for c in codes])
        self.assertIn("Today (20 Dec) is missing from this month's official table — running on CALCULATED times "
                      "(unofficial). Upload the table again with every day.", status["warnings"])

        # The next day is in the table.
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        self.app.start(at="2026-12-21 10:00:00")
        status = self.status()
        self.assertEqual((status["source"], status["sourceNote"]), ("official-upload", "december.csv"))
        self.assertNotIn("todayMissing", [c["code"] for c in status.get("warningCodes") or []])

    def test_refused_files_come_with_what_to_do(self):
        self.app.start(at=self.AT)
        missing_date = 'missing column "date" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha'
        table = "\n".join(self.sample().splitlines()[:3]).replace(self.SAMPLE_MARK, "note") + "\n"
        cases = [
            ("report.csv", b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n", missing_date,
             {"code": "notATable", "values": []}, "date"),
            ("december.csv", ("Prayer times for December 2026\n" + table).encode(), missing_date,
             {"code": "titleRowAboveHeader", "values": ["2"]}, "date"),
            ("december.csv", table.replace("asr,", "").encode(),
             'missing column "asr" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha',
             {"code": "missingColumn", "values": ["asr"]}, "asr"),
        ]
        for name, content, error, hint, column in cases:
            with self.subTest(hint=hint["code"]):
                status, answer = self.upload(name, content)
                reason = {"code": "missingColumn", "values": [column]}
                self.assertEqual((status, answer), (422, {"error": error, "hint": hint, "reason": reason}))
        self.assertEqual(request("GET", "/api/months")[2], b"null\n")


class MuteWindows(Case):
    def begin_test_window(self):
        self.assertEqual(request("POST", "/api/settings", settings_body(fadeSeconds=1))[0], 200)
        self.assertEqual(request("POST", "/api/test-mute", b"")[2], OK)
        eventually(lambda: (self.status()["active"] or {}).get("prayer") == "test", what="the test window")
        eventually(lambda: sink() == (0, True), what="the sink to be muted")

    def test_sigterm_during_a_window_restores_the_audio(self):
        self.app.start()
        self.begin_test_window()
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        self.assertEqual(sink(), (60, False))
        messages = self.app.messages()
        stop = messages.index(("stop", "Dormel shutting down"))
        self.assertIn(("restore", "app shutting down — restored to 60% (muted=false)"), messages[stop:])
        with open(os.path.join(self.app.data, "state.json")) as f:
            self.assertFalse(json.load(f)["active"])

    def test_a_killed_run_is_repaired_at_the_next_start(self):
        self.app.start()
        self.begin_test_window()
        self.app.proc.kill()
        self.app.wait()
        self.assertEqual(sink(), (0, True))
        with open(os.path.join(self.app.data, "state.json")) as f:
            self.assertTrue(json.load(f)["active"])
        os.remove(os.path.join(self.app.data, "events.log"))

        self.app.start()
        self.assertEqual(sink(), (60, False))
        messages = self.app.messages()
        self.assertEqual(messages[0][0], "start")
        self.assertEqual(messages[1][0], "warn")
        self.assertTrue(messages[1][1].startswith("found orphaned mute from previous run (window ended "), messages)
        self.assertEqual(messages[2], ("restore", "audio restored after unclean shutdown (volume 60%, muted=false)"))
        self.assertIsNone(self.status()["active"])

    def test_a_prayer_window_mutes_and_restores(self):
        self.app.start()
        dhuhr = self.status()["today"]["dhuhr"]
        self.assertEqual(request("POST", "/api/settings", settings_body(
            fadeSeconds=0, durations={"fajr": 3, "dhuhr": 1, "asr": 3, "maghrib": 3, "isha": 3}))[0], 200)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        # 25 seconds after the azaan: the window (dhuhr-1m to dhuhr+1m) may still begin.
        self.app.start(at=f"2025-03-03 {csv_time(dhuhr)}:25")
        eventually(lambda: (self.status()["active"] or {}).get("prayer") == "dhuhr", what="the dhuhr window")
        eventually(lambda: sink() == (0, True), what="the sink to be muted")
        # A calculated time near the next minute keeps its window a minute longer.
        eventually(lambda: self.status()["active"] is None, timeout=130, what="the window's end")
        eventually(lambda: sink() == (60, False), what="the sink to be restored")
        eventually(lambda: self.app.messages()[-1][0] == "restore", what="the restore event")
        messages = self.app.messages()
        self.assertTrue(any(kind == "mute" and msg.startswith("dhuhr: fading out on ") for kind, msg in messages), messages)
        self.assertEqual(messages[-1], ("restore", "dhuhr window complete — restored to 60% (muted=false)"))


class UsersActions(Case):
    def test_mute_now_after_a_late_start_then_unmute_now_and_skip_next(self):
        self.app.start()
        dhuhr = self.status()["today"]["dhuhr"]
        self.assertEqual(request("POST", "/api/settings", settings_body(fadeSeconds=1))[0], 200)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        # 40 seconds after the azaan: too late for the window to begin by itself.
        self.app.start(at=f"2025-03-03 {csv_time(dhuhr)}:40")
        time.sleep(2)
        status = self.status()
        self.assertIsNone(status["active"])
        self.assertEqual(status["unmutedWindow"]["prayer"], "dhuhr")
        self.assertEqual(sink(), (60, False))

        self.assertEqual(request("POST", "/api/mute-now", b"")[:3:2], (200, OK))
        eventually(lambda: sink() == (0, True), what="the sink to be muted")
        self.assertEqual(request("POST", "/api/mute-now", b"")[:3:2], (409, b'{"error":"already muted"}\n'))
        self.assertEqual(self.status()["active"]["prayer"], "dhuhr")

        self.assertEqual(request("POST", "/api/unmute-now", b"")[:3:2], (200, OK))
        self.assertEqual(sink(), (60, False))  # at once, not faded
        self.assertTrue(self.status()["overridden"])
        self.assertEqual(request("POST", "/api/unmute-now", b"")[:3:2], (409, b'{"error":"nothing is muted"}\n'))
        time.sleep(1.5)
        self.assertEqual(sink(), (60, False))  # the window stands down

        status, _, body = request("POST", "/api/skip-next", b"")
        self.assertEqual((status, json.loads(body)["skipping"]["prayer"]), (200, "asr"))
        self.assertEqual(self.status()["skipping"]["prayer"], "asr")
        self.assertEqual(request("POST", "/api/skip-next/cancel", b"")[:3:2], (200, OK))
        self.assertIsNone(self.status()["skipping"])
        kinds = [(kind, msg.split(" —")[0]) for kind, msg in self.app.messages()]
        for event in [("mute", "user chose Mute now during dhuhr window"),
                      ("override", "user chose Unmute now during dhuhr window"),
                      ("skip", "asr window at " + csv_time(self.status()["today"]["asr"] - 1) + " will be skipped"),
                      ("skip", "skip of asr window cancelled")]:
            self.assertIn(event, kinds)


class ClockJumps(Case):
    """The wall clock set back or forward during a window: the window ends on time by the elapsed
    time, and a window that ran out does not begin again when the clock comes back into it."""

    def status_time(self):
        return datetime.datetime.fromisoformat(self.status()["now"])

    def start_in_dhuhr(self):
        """Starts the program 25 seconds after dhuhr's azaan on a wall clock that the test moves:
        libfaketime reads its offset from a file at every call. Returns (the offset, a function
        that moves the clock by some seconds)."""
        self.app.start()
        dhuhr = self.status()["today"]["dhuhr"]
        self.assertEqual(request("POST", "/api/settings", settings_body(
            fadeSeconds=0, durations={"fajr": 3, "dhuhr": 1, "asr": 3, "maghrib": 3, "isha": 3}))[0], 200)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        zone = zoneinfo.ZoneInfo(ZONE)
        at = datetime.datetime(2025, 3, 3, dhuhr // 60, dhuhr % 60, 25, tzinfo=zone)
        offset = [int((at - datetime.datetime.now(zone)).total_seconds())]
        offset_file = os.path.join(self.app.root, "faketime")

        def move(seconds):
            offset[0] += seconds
            with open(offset_file + ".new", "w") as f:
                f.write(f"{offset[0]:+d}\n")
            os.replace(offset_file + ".new", offset_file)

        move(0)
        self.app.start(at=None, LD_PRELOAD=FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=offset_file, FAKETIME_NO_CACHE="1",
                       FAKETIME_DONT_FAKE_MONOTONIC="1",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        eventually(lambda: (self.status()["active"] or {}).get("prayer") == "dhuhr", what="the dhuhr window")
        eventually(lambda: sink() == (0, True), what="the sink to be muted")
        return at, move

    def test_a_clock_set_back_an_hour_ends_the_window_on_time_and_never_begins_it_twice(self):
        at, move = self.start_in_dhuhr()
        began = time.monotonic()
        # 35 seconds were left of the window when it began (95 where the calculated time may be a
        # minute late); an hour more on the wall clock.
        left = (datetime.datetime.fromisoformat(self.status()["active"]["end"]) - at).total_seconds()
        self.assertIn(round(left), (35, 95))
        move(-3600)
        eventually(lambda: sink() == (60, False), timeout=left + 25, what="the sink to be restored")
        self.assertLess(time.monotonic() - began, left + 10)
        eventually(lambda: self.app.messages()[-1][0] == "restore", what="the restore event")
        self.assertEqual(self.app.messages()[-1], ("restore", "dhuhr window complete — restored to 60% (muted=false)"))
        # Back into the window that ran out: it does not begin again.
        target = at - datetime.timedelta(seconds=20)
        now = datetime.datetime.fromisoformat(self.status()["now"])
        move(round((target - now).total_seconds()))
        eventually(lambda: self.status_time() >= target - datetime.timedelta(seconds=5), what="the clock to move")
        self.assertLess(self.status_time(), at + datetime.timedelta(seconds=25))
        time.sleep(4)
        self.assertIsNone(self.status()["active"])
        self.assertEqual(sink(), (60, False))
        self.assertEqual([kind for kind, _ in self.app.messages()].count("mute"), 1)

    def test_a_clock_set_forward_an_hour_ends_the_window_at_once(self):
        _, move = self.start_in_dhuhr()
        moved = time.monotonic()
        move(3600)
        eventually(lambda: sink() == (60, False), timeout=20, what="the sink to be restored")
        self.assertLess(time.monotonic() - moved, 10)
        eventually(lambda: self.app.messages()[-1][0] == "restore", what="the restore event")
        self.assertEqual(self.app.messages()[-1], ("restore", "dhuhr window complete — restored to 60% (muted=false)"))


class ArchiveCrashes(Case):
    UPLOADS = 150  # across all the runs; each run is killed at a random moment of its uploads
    PADDING = 16000  # characters of the file name, which the archive keeps: each table spans pages

    def archive_notes(self):
        """The file name of every table the archive on disk holds; it must read as a whole list."""
        path = os.path.join(self.app.data, "months.json")
        if not os.path.exists(path):
            return set()
        with open(path, encoding="utf-8") as f:
            tables = json.load(f)
        self.assertIsInstance(tables, list)
        return {t["sourceNote"] for t in tables}

    def test_kills_during_uploads_leave_a_whole_archive_with_every_answered_upload(self):
        rng = random.Random(23)
        self.app.start()
        csv = Timetables.month_csv(self, self.status()["today"], range(1, 32), 0)
        answered, changed, counter, exhausted = set(), threading.Condition(), itertools.count(), threading.Event()

        def uploads(stop):
            while not stop.is_set():
                n = next(counter)
                if n >= self.UPLOADS:
                    with changed:
                        exhausted.set()
                        changed.notify_all()
                    return
                name = f"u{n:03d}-{'x' * self.PADDING}.csv"
                body, headers = multipart([(f'name="file"; filename="{name}"', csv)])
                try:
                    status = request("POST", "/api/upload", body, headers)[0]
                except (OSError, http.client.HTTPException):
                    return
                if status == 200:
                    with changed:
                        answered.add(name)
                        changed.notify_all()

        kills = 0
        while True:
            stop = threading.Event()
            workers = [threading.Thread(target=uploads, args=(stop,)) for _ in range(2)]
            wanted = len(answered) + rng.randint(1, 5)
            for w in workers:
                w.start()
            # A few uploads in, at a random moment of the next ones.
            with changed:
                changed.wait_for(lambda: len(answered) >= wanted or exhausted.is_set(), timeout=30)
            time.sleep(rng.uniform(0, 0.01))
            done = all(not w.is_alive() for w in workers)
            self.app.kill()
            stop.set()
            for w in workers:
                w.join()
            kills += not done

            self.app.start()
            with self.subTest(kill=kills):
                self.assertEqual(set_aside(self.app.data, "months.json"), [])
                on_disk = self.archive_notes()
                self.assertLessEqual(answered, on_disk, "an answered upload is missing from months.json")
                listed = {m["sourceNote"] for m in get_json("/api/months") or []}
                self.assertEqual(listed, on_disk)
            if done:
                break
        self.assertGreaterEqual(len(answered), self.UPLOADS // 2)
        self.assertGreaterEqual(kills, 15)


def set_aside(directory, name):
    return sorted(f for f in os.listdir(directory) if f.startswith(name + ".unreadable-"))


class DamagedFiles(Case):
    def test_an_unreadable_archive_is_set_aside_and_its_whole_tables_kept(self):
        self.app.start()
        today = self.status()["today"]
        csv = Timetables.month_csv(self, today, [1, 2, 3], 0)
        body, headers = multipart([('name="file"; filename="march.csv"', csv)])
        for _ in range(3):
            self.assertEqual(request("POST", "/api/upload", body, headers)[0], 200)
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        archive = os.path.join(self.app.data, "months.json")
        with open(archive, "rb") as f:
            whole = f.read()
        cut = whole[: len(whole) // 2]
        with open(archive, "wb") as f:
            f.write(cut)

        self.app.start()
        aside = set_aside(self.app.data, "months.json")
        self.assertEqual(len(aside), 1)
        with open(os.path.join(self.app.data, aside[0]), "rb") as f:
            self.assertEqual(f.read(), cut)
        self.assertTrue(any(kind == "error" and msg.startswith(f"months.json could not be read — kept as {aside[0]} (")
                            for kind, msg in self.app.messages()), self.app.messages())
        warning = (f"months.json could not be read and is kept as {aside[0]} — the uploaded tables that could not be "
                   "read from it are not in use; move or delete that file once you have dealt with it.")
        self.assertEqual(self.status()["warnings"][0], warning)
        self.assertEqual([m["version"] for m in get_json("/api/months")], [1])

        self.assertEqual(json.loads(request("POST", "/api/upload", body, headers)[2])["version"], 2)
        with open(archive, encoding="utf-8") as f:
            self.assertEqual([t["version"] for t in json.load(f)], [1, 2])
        with open(os.path.join(self.app.data, aside[0]), "rb") as f:
            self.assertEqual(f.read(), cut)
        self.assertIn(warning, self.status()["warnings"])
        os.remove(os.path.join(self.app.data, aside[0]))
        self.assertNotIn(warning, self.status()["warnings"] or [])

    def test_data_files_that_are_not_files_are_reported_and_set_aside(self):
        os.makedirs(os.path.join(self.app.data, "settings.json", "inside"))
        os.symlink(os.path.join(self.tmp.name, "gone", "months.json"), os.path.join(self.app.data, "months.json"))
        self.app.start()
        months_aside = set_aside(self.app.data, "months.json")
        self.assertEqual(len(months_aside), 1)
        self.assertTrue(os.path.islink(os.path.join(self.app.data, months_aside[0])))
        warnings = self.status()["warnings"]
        self.assertIn(f"months.json could not be read and is kept as {months_aside[0]} — the uploaded tables that "
                      "could not be read from it are not in use; move or delete that file once you have dealt with it.",
                      warnings)
        self.assertIn("settings.json could not be read — the default settings are in use until you save yours, and "
                      "start-up leaves the start-with-the-system choice as it was; it will be kept beside the new file "
                      "when one is written.", warnings)
        errors = [msg for kind, msg in self.app.messages() if kind == "error"]
        self.assertIn(f"settings.json could not be read (read {self.app.data}/settings.json: Is a directory); it will "
                      "be kept beside the new file when one is written", errors)
        self.assertTrue(any(msg.startswith(f"months.json could not be read — kept as {months_aside[0]} (open ")
                            for msg in errors), errors)

        self.assertEqual(request("POST", "/api/settings", settings_body(leadMinutes=7))[0], 200)
        self.assertEqual(get_json("/api/settings")["leadMinutes"], 7)
        settings_aside = set_aside(self.app.data, "settings.json")
        self.assertEqual(len(settings_aside), 1)
        self.assertTrue(os.path.isdir(os.path.join(self.app.data, settings_aside[0], "inside")))
        body, headers = multipart([('name="file"; filename="march.csv"',
                                    Timetables.month_csv(self, self.status()["today"], [1, 2, 3], 0))])
        self.assertEqual(request("POST", "/api/upload", body, headers)[0], 200)
        for name in ("settings.json", "months.json"):
            self.assertTrue(os.path.isfile(os.path.join(self.app.data, name)) and
                            not os.path.islink(os.path.join(self.app.data, name)), name)
        self.assertEqual([f for f in os.listdir(self.app.data) if f.endswith(".tmp")], [])

        # An event log that cannot be written is said once, however many events are lost.
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        os.remove(os.path.join(self.app.data, "events.log"))
        os.mkdir(os.path.join(self.app.data, "events.log"))
        self.app.start()
        self.assertEqual(request("POST", "/api/settings", settings_body(leadMinutes=8))[0], 200)
        log_warnings = [w for w in self.status()["warnings"] if w.startswith("events.log ")]
        self.assertEqual(log_warnings, [f"events.log cannot be written (open {self.app.data}/events.log: Is a "
                                        "directory) — events are not being recorded until it can be."])

    def test_a_line_cut_short_by_a_crash_does_not_swallow_the_next_event(self):
        os.makedirs(self.app.data)
        cut = b'{"at":"2025-03-03T09:59:00+04:00","kind":"stop","msg":"Dormel shut'
        with open(os.path.join(self.app.data, "events.log"), "wb") as f:
            f.write(b'{"at":"2025-03-03T09:58:00+04:00","kind":"start","msg":"before"}\n' + cut)
        self.app.start()
        log = get_json("/api/log")
        self.assertEqual([e["msg"] for e in log][-2:], [f"Dormel starting (pid {self.app.proc.pid})", "before"])
        with open(os.path.join(self.app.data, "events.log"), "rb") as f:
            self.assertIn(cut + b'\n{"at":', f.read())

    def test_unreadable_settings_leave_the_session_entry_alone_until_saved(self):
        entry = os.path.join(self.app.config, "autostart", "dormel.desktop")
        self.app.start()
        self.assertEqual(request("POST", "/api/settings", settings_body(autostart=False))[0], 200)
        self.assertFalse(os.path.exists(entry))
        self.assertEqual(self.app.signal(signal.SIGTERM), 0)
        settings = os.path.join(self.app.data, "settings.json")
        with open(settings, "rb") as f:
            cut = f.read()[:60]
        with open(settings, "wb") as f:
            f.write(cut)

        self.app.start()
        time.sleep(1)
        self.assertFalse(os.path.exists(entry))
        warning = ("settings.json could not be read — the default settings are in use until you save yours, and "
                   "start-up leaves the start-with-the-system choice as it was; it will be kept beside the new file "
                   "when one is written.")
        self.assertIn(warning, self.status()["warnings"])
        with open(settings, "rb") as f:
            self.assertEqual(f.read(), cut)

        self.assertEqual(request("POST", "/api/settings", settings_body(autostart=False))[0], 200)
        aside = set_aside(self.app.data, "settings.json")
        self.assertEqual(len(aside), 1)
        with open(os.path.join(self.app.data, aside[0]), "rb") as f:
            self.assertEqual(f.read(), cut)
        self.assertIn(("error", f"settings.json could not be read — kept as {aside[0]} ("),
                      [(kind, msg[: msg.find("(") + 1]) for kind, msg in self.app.messages()])
        self.assertNotIn(warning, self.status()["warnings"] or [])


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--audio-server", choices=["pulseaudio", "pipewire"],
                        default=os.environ.get("DORMEL_AUDIO_SERVER", "pulseaudio"))
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    os.environ["DORMEL_AUDIO_SERVER"] = args.audio_server  # read by pulse-server.sh
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
