#!/usr/bin/env python3
"""The options of the real dormel binary: --version and --help answer, anything else is refused
with a usage line and status 2; none of them starts the program, opens the browser or writes a
file. Each case runs with an empty HOME, a fake xdg-open that records being called, and the port
both free and held by another program (which would make a starting Dormel open the browser).

Binds 127.0.0.1:8091: run it in a network namespace of its own.

    command_line_test.py --binary build/dormel --version 1.0.0 [unittest arguments]
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

BINARY = None
VERSION = None


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, n), root) for d, dirs, names in os.walk(root) for n in dirs + names)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dormel-cli-test-")
        self.home = os.path.join(self.root, "home")
        bindir = os.path.join(self.root, "bin")
        os.makedirs(self.home)
        os.makedirs(bindir)
        self.opened = os.path.join(self.root, "opened")
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened}"\n')
        os.chmod(opener, 0o755)
        keep = {"LANG", "TZ"}
        self.env = {k: v for k, v in os.environ.items() if k in keep}
        self.env.update(HOME=self.home, PATH=bindir + os.pathsep + "/usr/bin:/bin")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_binary(self, args, hold_port):
        holder = None
        if hold_port:
            holder = socket.socket()
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", 8091))
            holder.listen(8)
        try:
            run = subprocess.run([BINARY, *args], env=self.env, capture_output=True, timeout=20)
            if holder:
                holder.setblocking(False)
                with self.assertRaises(BlockingIOError, msg="it connected to the running instance"):
                    holder.accept()
            return run
        finally:
            if holder:
                holder.close()

    def test_options(self):
        usage = b"usage: dormel [--version | --help]\n"
        cases = [
            (["--version"], 0, f"Dormel {VERSION}\n".encode(), b""),
            (["--help"], 0, None, b""),
            (["-h"], 0, None, b""),
            (["--bogus"], 2, b"", usage),
            (["-v"], 2, b"", usage),
            (["--version", "--help"], 2, b"", usage),
            ([""], 2, b"", usage),
        ]
        for args, code, out, err in cases:
            for hold_port in (False, True):
                with self.subTest(args=args, hold_port=hold_port):
                    run = self.run_binary(args, hold_port)
                    self.assertEqual(run.returncode, code, run.stderr)
                    if out is None:
                        self.assertTrue(run.stdout.startswith(usage), run.stdout)
                        self.assertIn(b"--version", run.stdout)
                    else:
                        self.assertEqual(run.stdout, out)
                    self.assertEqual(run.stderr, err)
                    self.assertEqual(files_under(self.home), [], "it wrote under HOME")
                    self.assertFalse(os.path.exists(self.opened), "it opened the browser")
                    if not hold_port:
                        with self.assertRaises(OSError, msg="something is left listening"):
                            socket.create_connection(("127.0.0.1", 8091), timeout=1).close()


def main():
    global BINARY, VERSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    BINARY, VERSION = os.path.abspath(args.binary), args.version
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
