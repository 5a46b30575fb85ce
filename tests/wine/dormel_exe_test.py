#!/usr/bin/env python3
"""End-to-end tests of Dormel.exe under Wine, on a virtual X display.

Runs in the WINEPREFIX of the environment (made by the caller with wineboot), with a fake
xdg-open first on PATH: Wine hands URLs that Windows programs open to it, so the opener records
what the program opened through rundll32. Talks HTTP to 127.0.0.1:8091 from the Linux side.

    xvfb-run -a dormel_exe_test.py --exe build-win/Dormel.exe [unittest arguments]
"""

import argparse
import glob
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as _f:
    VERSION = re.search(r"project\(Dormel VERSION (\S+)", _f.read()).group(1)

EXE = None
TOOLS = None  # the folder of tray_message.exe and decoy.exe
URL = "http://127.0.0.1:8091"


def eventually(check, timeout=60, what="the condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def status():
    conn = http.client.HTTPConnection("127.0.0.1", 8091, timeout=5)
    try:
        conn.request("GET", "/api/status")
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def answers():
    try:
        return status()[0] == 200
    except OSError:
        return False


def wine(*args, **kw):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run(["wine", *args], stdout=out, stderr=err, timeout=120, **kw)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(run.args, run.returncode, out.read(), err.read())


def prefix_local_appdata():
    users = glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Local"))
    users = [u for u in users if "/Public/" not in u]
    assert len(users) == 1, users
    return users[0]


def events(data):
    path = os.path.join(data, "events.log")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


# The libraries Windows itself provides; anything else would have to ship beside the program.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll",
}


class ExecutableTest(unittest.TestCase):
    def test_a_windowed_program_that_needs_only_system_libraries(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], capture_output=True, text=True, check=True).stdout
        self.assertRegex(dump, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        imported = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertIn("kernel32.dll", imported)
        self.assertEqual(imported - SYSTEM_DLLS, set())


    def test_version_resource_as_windows_reads_it(self):
        run = wine(os.path.join(TOOLS, "exe_probe.exe"), "version", EXE)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout.decode().replace("\r", "").splitlines(), [
            f"fixed {VERSION}.0 {VERSION}.0",
            "CompanyName=Dormel",
            "FileDescription=Dormel — azaan audio guard",
            f"FileVersion={VERSION}",
            "InternalName=Dormel",
            "LegalCopyright=© 2026 the Dormel project, MIT licence",
            "OriginalFilename=Dormel.exe",
            "ProductName=Dormel",
            f"ProductVersion={VERSION}",
        ])


class DormelExeTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dormel-wine-test-")
        self.opened = os.path.join(self.root, "opened")
        bindir = os.path.join(self.root, "bin")
        os.makedirs(bindir)
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened}"\n')
        os.chmod(opener, 0o755)
        self.env = {**os.environ, "PATH": bindir + os.pathsep + os.environ["PATH"]}
        self.data = os.path.join(prefix_local_appdata(), "Dormel")
        subprocess.run(["rm", "-rf", self.data], check=True)
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            wine("taskkill", "/f", "/im", self.image, env=self.env)
            self.proc.wait(timeout=60)
        if self.proc:
            self.stderr.close()
        subprocess.run(["rm", "-rf", self.root], check=False)

    def opened_urls(self):
        # Wine's browser bridge writes the URL in its canonical form, with a slash for the path.
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return [u.rstrip("/") for u in f.read().split()]

    def start(self, exe=None):
        began = time.monotonic()
        self.assertFalse(answers(), "something already answers on port 8091")
        # Output goes to a file: the wineserver that wine may start would hold a pipe open.
        self.stderr = open(os.path.join(self.root, "stderr"), "w+b")
        self.image = os.path.basename(exe or EXE)
        self.proc = subprocess.Popen(["wine", exe or EXE], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        eventually(lambda: self.proc.poll() is not None or answers(), what="Dormel.exe to answer")
        if self.proc.poll() is not None:
            self.stderr.seek(0)
            self.fail(f"Dormel.exe ended with {self.proc.returncode}: {self.stderr.read()!r}")
        return time.monotonic() - began

    def test_serves_hands_over_and_shuts_down_politely(self):
        took = self.start()
        print(f"\nstart to first answer under Wine: {took:.2f}s", file=sys.stderr)
        code, body = status()
        self.assertEqual(code, 200)
        self.assertIn("windows", json.loads(body))

        # Its data lives in the prefix's local application-data folder.
        ev = events(self.data)
        self.assertEqual(ev[0]["kind"], "start")
        self.assertRegex(ev[0]["msg"], r"^Dormel starting \(pid \d+\)$")
        # The tray's ready handler opened the dashboard through rundll32.
        eventually(lambda: self.opened_urls() == [URL], what="the dashboard to be opened")

        # A second start opens the running instance's dashboard and ends at once.
        second = wine(EXE, env=self.env)
        self.assertEqual(second.returncode, 0, second.stderr)
        eventually(lambda: self.opened_urls() == [URL, URL], what="the second start to open the dashboard")
        self.assertEqual([e["kind"] for e in events(self.data)].count("start"), 1)

        # A close request without /f reaches the hidden window; the exit handler runs.
        wine("taskkill", "/im", self.image, env=self.env)
        self.assertEqual(self.proc.wait(timeout=60), 0)
        last = events(self.data)[-1]
        self.assertEqual((last["kind"], last["msg"]), ("stop", "Dormel shutting down"))

    def test_end_of_log_on_stops_before_answering(self):
        self.start()
        # The end of the log-on is answered only after the exit handler has run.
        run = wine(os.path.join(TOOLS, "tray_message.exe"), "query", "end=1", env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.replace(b"\r", b"").splitlines()[:2], [b"query answered 1", b"end answered"])
        stops = [e for e in events(self.data) if e["kind"] == "stop"]
        self.assertEqual([e["msg"] for e in stops], ["Dormel shutting down"])
        self.assertEqual(self.proc.wait(timeout=60), 0)

    def test_the_browser_opens_through_the_system_folders_rundll32(self):
        # A rundll32.exe beside the program is never the one started.
        folder = os.path.join(self.root, "program")
        os.makedirs(folder)
        exe = os.path.join(folder, "Dormel.exe")
        subprocess.run(["cp", EXE, exe], check=True)
        subprocess.run(["cp", os.path.join(TOOLS, "decoy.exe"), os.path.join(folder, "rundll32.exe")], check=True)
        self.start(exe)
        eventually(lambda: self.opened_urls() == [URL], what="the dashboard to be opened")
        self.assertFalse(os.path.exists(os.path.join(folder, "decoy-ran.txt")))

    def test_options_show_a_message_box_and_start_nothing(self):
        usage = "usage: dormel [--version | --help]"
        cases = [
            ("--version", 0, f"Dormel {VERSION}"),
            ("--help", 0, usage + "\\n"),
            ("--bogus", 2, usage),
        ]
        for arg, code, shown in cases:
            with self.subTest(arg=arg):
                proc = subprocess.Popen(["wine", EXE, arg], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                try:
                    box = wine(os.path.join(TOOLS, "exe_probe.exe"), "msgbox", env=self.env)
                    self.assertEqual(box.returncode, 0, box.stdout)
                    text = box.stdout.decode().strip()
                    if shown.endswith("\\n"):
                        self.assertTrue(text.startswith(shown), text)
                    else:
                        self.assertEqual(text, shown)
                    self.assertEqual(proc.wait(timeout=60), code)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertFalse(answers())
                self.assertFalse(os.path.exists(self.data), "it made its data folder")
                self.assertEqual(self.opened_urls(), [])

    def test_unusable_data_dir_is_fatal(self):
        blocker = os.path.join(self.root, "file")
        with open(blocker, "w") as f:
            f.write("x")
        # Wine sets LOCALAPPDATA from the prefix for every program it starts, so the variable
        # is set inside the Windows side.
        windows_path = lambda p: "Z:" + p.replace("/", "\\")
        run = wine("cmd", "/c", f"set LOCALAPPDATA={windows_path(blocker)}&& {windows_path(EXE)}", env=self.env)
        self.assertEqual(run.returncode, 1)
        self.assertTrue(run.stderr.decode(errors="replace").startswith("dormel: cannot open data dir: "), run.stderr)
        self.assertFalse(answers())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tools", help="folder of tray_message.exe and decoy.exe (default: tests/ beside the exe)")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    TOOLS = os.path.abspath(args.tools or os.path.join(os.path.dirname(EXE), "tests"))
    # A wineserver left from before this display came up (wineboot, the unit tests) would give
    # the program a desktop without X and so without a notification area.
    subprocess.run(["wineserver", "-k"], check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    unittest.main(argv=[sys.argv[0], *rest])
