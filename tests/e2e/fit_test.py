#!/usr/bin/env python3
"""End-to-end test of calculated times fitted to the official tables, through the real binary.

One month (March 2025) of each made-up authority's table is uploaded for its region; then, for
every other day and the last of each of the other eleven months, the program's clock is moved there (libfaketime reading a
timestamp file that the test rewrites) and /api/status must give that authority's times within
a minute for at least 99 % of them. A table that fits nothing must leave the plain calculation.
The tables come from the authority_table tool, built beside the tests.

    fit_test.py --binary build/dormel --tables build/tests/e2e/authority_table [unittest arguments]
"""

import argparse
import calendar
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402

TABLES = None
YEAR, UPLOADED = 2025, 3
KINDS = {"interval": True, "angles": True, "fajr": True, "shifted": False}  # kind: fitted
FIELDS = ["fajr", "sunrise", "dhuhr", "asr", "maghrib", "isha"]
CLOCK = "09:30:00"  # between sunrise and dhuhr in every region and season: no window begins


def tables(*args):
    return subprocess.run([TABLES, *args], check=True, capture_output=True, text=True).stdout


def minutes(text):
    h, m = text.split(":")
    return int(h) * 60 + int(m)


def month_times(kind, which, month):
    """Day of the month -> {prayer: minutes} for the authority's table or its region's plain calculation."""
    rows = tables(which, kind, str(YEAR), str(month)).splitlines()[1:]
    return {int(r.split(",")[0][-2:]): dict(zip(FIELDS, map(minutes, r.split(",")[1:]))) for r in rows}


def share_within(got, want):
    pairs = [(got[d][f], want[d][f]) for d in want for f in FIELDS]
    return sum(abs(a - b) <= 1 for a, b in pairs) / len(pairs)


class FittedCalculation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        e2e.PULSE_DIR = tempfile.mkdtemp(prefix="dormel-fit-pulse-")
        subprocess.run(["bash", e2e.PULSE_SCRIPT, "start", e2e.PULSE_DIR], check=True)
        cls.tmp = tempfile.TemporaryDirectory(prefix="dormel-fit-")
        cls.clock = os.path.join(cls.tmp.name, "clock")
        cls.set_date(YEAR, UPLOADED, 3)
        cls.app = e2e.Dormel(cls.tmp.name)
        cls.app.start(at=None, LD_PRELOAD=e2e.FAKETIME_LIB, FAKETIME_TIMESTAMP_FILE=cls.clock, FAKETIME_NO_CACHE="1",
                      FAKETIME_DONT_FAKE_MONOTONIC="1",
                      ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")

    @classmethod
    def tearDownClass(cls):
        cls.app.kill()
        cls.tmp.cleanup()
        subprocess.run(["bash", e2e.PULSE_SCRIPT, "stop", e2e.PULSE_DIR], check=False)

    @classmethod
    def set_date(cls, year, month, day):
        with open(cls.clock + ".tmp", "w") as f:
            f.write(f"{year:04d}-{month:02d}-{day:02d} {CLOCK}\n")
        os.replace(cls.clock + ".tmp", cls.clock)

    def status_on(self, month, day):
        self.set_date(YEAR, month, day)
        status = e2e.get_json("/api/status")
        self.assertTrue(status["now"].startswith(f"{YEAR:04d}-{month:02d}-{day:02d}T09:30:00"), status["now"])
        return status

    def test_each_authority_from_one_month(self):
        for kind in KINDS:
            region = tables("region", kind).strip()
            with open(os.path.join(self.tmp.name, f"{kind}.csv"), "w") as f:
                f.write(tables("official", kind, str(YEAR), str(UPLOADED)))
            with open(os.path.join(self.tmp.name, f"{kind}.csv"), "rb") as f:
                body, headers = e2e.multipart([('name="file"; filename="official.csv"', f.read())])
            status, _, answer = e2e.request("POST", f"/api/upload?region={region}", body, headers)
            self.assertEqual(status, 200, answer)

        for kind, fitted in KINDS.items():
            with self.subTest(kind=kind):
                region = tables("region", kind).strip()
                status, _, answer = e2e.request("POST", "/api/settings", e2e.settings_body(regionId=region))
                self.assertEqual(status, 200, answer)
                got, official, plain = {}, {}, {}
                for month in range(1, 13):
                    if month == UPLOADED:
                        continue
                    want, calc = month_times(kind, "official", month), month_times(kind, "plain", month)
                    last = calendar.monthrange(YEAR, month)[1]
                    for day in [*range(1, last, 2), last]:
                        status = self.status_on(month, day)
                        self.assertEqual(status["source"], "calculated")
                        self.assertIn("Running on CALCULATED times", status["warnings"][0])
                        note = status["sourceNote"]
                        got[(month, day)] = status["today"]
                        official[(month, day)], plain[(month, day)] = want[day], calc[day]
                fitted_share, plain_share = share_within(got, official), share_within(plain, official)
                print(f"\n{kind:9s} {region:10s} plain {plain_share:6.1%}  fitted {fitted_share:6.1%}  {note}",
                      file=sys.stderr)
                if fitted:
                    self.assertTrue(note.startswith("astronomical approximation fitted to the official tables of "
                                                    f"{YEAR}-{UPLOADED:02d} ("), note)
                    self.assertGreaterEqual(fitted_share, 0.99)
                else:
                    self.assertTrue(note.startswith("astronomical approximation (not fitted to the official tables of "
                                                    f"{YEAR}-{UPLOADED:02d}: "), note)
                    self.assertEqual(got, plain)


def main():
    global TABLES
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--tables", required=True)
    args, rest = parser.parse_known_args()
    e2e.BINARY = os.path.abspath(args.binary)
    TABLES = os.path.abspath(args.tables)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
