#!/usr/bin/env python3
"""The server under floods: status latency while many idle connections are held, and the peak
resident memory (VmHWM) of the program while eight maximal bodies arrive at once.

The program binds 127.0.0.1:8091, so run this in a network namespace of its own:

    unshare -n sh -c 'ip link set lo up; python3 bench/server/flood.py build/dormel'
    ... flood.py BINARY [--idle 1200,5000] [--bodies 8] [--quick]

Each scenario starts the program afresh with the soft open-file limit at 1,024 (the common
default of a desktop session) and prints one line of figures. The exit status is 1 when a status
request or a body went unanswered; the figures themselves are not judged.
"""

import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

PORT = 8091
HOST = b"Host: 127.0.0.1:8091\r\nConnection: close\r\n"
MIB = 1 << 20


def common_limit():
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))


class Program:
    def __init__(self, binary):
        self.tmp = tempfile.TemporaryDirectory(prefix="dormel-flood-")
        root = self.tmp.name
        os.makedirs(os.path.join(root, "bin"))
        opener = os.path.join(root, "bin", "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(opener, 0o755)
        env = {**os.environ, "LOCALAPPDATA": os.path.join(root, "local"), "XDG_CONFIG_HOME": os.path.join(root, "config"),
               "HOME": root, "PATH": os.path.join(root, "bin") + os.pathsep + os.environ.get("PATH", "")}
        self.proc = subprocess.Popen([binary], env=env, cwd=root, preexec_fn=common_limit,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while status_latency(2.0) is None:
            if time.monotonic() > deadline:
                raise SystemExit("the program does not answer")
            time.sleep(0.05)

    def peak_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def open_fds(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.tmp.cleanup()


def status_latency(timeout):
    """Seconds for one GET /api/status on a fresh connection; None without a whole answer."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            s.sendall(b"GET /api/status HTTP/1.1\r\n" + HOST + b"\r\n")
            got = b""
            while chunk := s.recv(65536):
                got += chunk
    except OSError:
        return None
    return time.monotonic() - start if got.startswith(b"HTTP/1.1 200 ") else None


def idle_scenario(binary, count, probes):
    prog = Program(binary)
    held = []
    try:
        for i in range(count):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", PORT))
            held.append((s, i % 2))  # half of them will send the start of a head and no more
        time.sleep(0.5)
        for s, partial in held:
            if partial:
                try:
                    s.send(b"GET /api/status HTTP/1.1\r\n")
                except OSError:
                    pass
        took = []
        for _ in range(probes):
            took.append(status_latency(15.0))
            time.sleep(0.1)
        answered = sorted(t for t in took if t is not None)
        worst = f"worst {answered[-1] * 1000:.1f} ms, median {answered[len(answered) // 2] * 1000:.1f} ms" if answered else "none"
        print(f"idle {count:>5}: {len(answered)}/{probes} status answers ({worst}), "
              f"program fds {prog.open_fds()}, peak RSS {prog.peak_kib() / 1024:.1f} MiB", flush=True)
        return len(answered) == probes
    finally:
        for s, _ in held:
            s.close()
        prog.stop()


def maximal(route, size):
    if route == "/api/upload":
        boundary = b"floodBoundary"
        part = (b"--" + boundary + b'\r\nContent-Disposition: form-data; name="file"; filename="big.csv"\r\n'
                b"Content-Type: text/csv\r\n\r\n")
        tail = b"\r\n--" + boundary + b"--\r\n"
        length = size
        head = (b"POST /api/upload HTTP/1.1\r\n" + HOST + b"Content-Type: multipart/form-data; boundary=" +
                boundary + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n")
        # Tiny cells are the importer's dearest input.
        filler = b"1," * (MIB // 2)
        return head, part, length - len(part) - len(tail), filler, tail
    head = (f"POST {route} HTTP/1.1\r\n".encode() + HOST + b"Content-Type: application/json\r\n"
            b"Content-Length: " + str(size).encode() + b"\r\n\r\n")
    return head, b'{"minutes":5,"x":"', size - 18, b"a" * MIB, b""


def body_scenario(binary, route, count, size):
    prog = Program(binary)
    try:
        head, first, fill, filler, tail = maximal(route, size)
        results = [None] * count

        def one(i):
            got = b""
            try:
                with socket.create_connection(("127.0.0.1", PORT), timeout=300) as s:
                    try:
                        s.sendall(head + first)
                        left = fill
                        while left > 0:
                            n = min(len(filler), left)
                            s.sendall(filler[:n])
                            left -= n
                        s.sendall(tail)
                    except OSError:
                        pass  # refused before the whole body was sent: the answer may be there
                    while c := s.recv(65536):
                        got += c
            except OSError as e:
                got = got or f"no answer ({type(e).__name__})".encode()
            status = got.split(b"\r\n", 1)[0].decode()
            results[i] = status + (" " + got.split(b"\r\n\r\n", 1)[-1].decode(errors="replace")[:120].strip()
                                   if not status.endswith(" 200 OK") else "")

        start = time.monotonic()
        threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        worst = 0.0
        while any(t.is_alive() for t in threads):
            took = status_latency(30.0)
            worst = max(worst, took if took is not None else float("inf"))
            time.sleep(0.2)
        for t in threads:
            t.join()
        took = time.monotonic() - start
        answers = sorted(set(results))
        print(f"{count} x {size / MIB:.0f} MiB to {route}: peak RSS {prog.peak_kib() / 1024:.1f} MiB, "
              f"{took:.1f} s, status worst {worst * 1000:.1f} ms, answers {answers}", flush=True)
        return worst != float("inf") and not any(a.startswith("no answer") for a in answers)
    finally:
        prog.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--idle", default="1200,5000", help="counts of idle connections, comma-separated")
    parser.add_argument("--bodies", type=int, default=8, help="maximal requests sent at once")
    parser.add_argument("--routes", default="/api/snooze,/api/settings,/api/upload", help="routes of the body flood")
    parser.add_argument("--quick", action="store_true", help="one idle count and smaller bodies, for the test run")
    args = parser.parse_args()
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    binary = os.path.abspath(args.binary)
    idle = [int(n) for n in args.idle.split(",") if n]
    # Just under the general 64 MiB limit: the JSON routes must refuse it, the upload must take it.
    sizes = {"/api/upload": 64 * MIB}
    size = 60 * MIB
    if args.quick:
        idle, size, sizes = idle[:1], MIB, {}
    ok = True
    for count in idle:
        if count > hard - 100:
            print(f"idle {count:>5}: skipped, the hard open-file limit is {hard}", flush=True)
            continue
        ok &= idle_scenario(binary, count, probes=20)
    for route in [r for r in args.routes.split(",") if r]:
        ok &= body_scenario(binary, route, args.bodies, sizes.get(route, size))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
