#!/usr/bin/env python3
"""End-to-end test of calculated times fitted to the official tables, through the real binary.

One month (April 2025, after Ramadan) of each made-up authority's table is uploaded for its region; then, for
every other day and the last of each of the other eleven months, the program's clock is moved there (libfaketime reading a
timestamp file that the test rewrites) and /api/status must give that authority's times within
a minute for at least 99 % of them. A table that fits nothing must leave the region's practice.
The tables come from the authority_table tool, built beside the tests.

Then the days the clock changes in Cairo and Beirut: each window stands at the table's clock time
of its civil date, uploaded or calculated, and the status's Hijri date is ICU's.

    fit_test.py --binary build/dormel --tables build/tests/e2e/authority_table \
        --hijri build/tests/support/umalqura_icu [unittest arguments]
"""

import argparse
import calendar
import os
import subprocess
import sys
import tempfile
import unittest
from datetime import datetime
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test as e2e  # noqa: E402

TABLES = None
HIJRI = None
YEAR, UPLOADED = 2025, 4
KINDS = {"interval": True, "angles": True, "fajr": True, "shifted": False}  # kind: fitted
FIELDS = ["fajr", "sunrise", "dhuhr", "asr", "maghrib", "isha"]
PRACTICE = r"^astronomical approximation(, [^(]+ practice)?"  # the region's practice, named where it has an authority
CLOCK = "09:30:00"  # between sunrise and dhuhr in every region and season: no window begins


def tables(*args):
    return subprocess.run([TABLES, *args], check=True, capture_output=True, text=True).stdout


def minutes(text):
    h, m = text.split(":")
    return int(h) * 60 + int(m)


def month_times(kind, which, month):
    """Day of the month -> {prayer: minutes} for the authority's table or its region's own practice."""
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
                    want, calc = month_times(kind, "official", month), month_times(kind, "practice", month)
                    last = calendar.monthrange(YEAR, month)[1]
                    for day in [*range(1, last, 2), last]:
                        status = self.status_on(month, day)
                        self.assertEqual(status["source"], "calculated")
                        self.assertIn("Running on CALCULATED times", status["warnings"][0])
                        note = status["sourceNote"]
                        got[(month, day)] = status["today"]
                        official[(month, day)], plain[(month, day)] = want[day], calc[day]
                fitted_share, plain_share = share_within(got, official), share_within(plain, official)
                print(f"\n{kind:9s} {region:10s} practice {plain_share:6.1%}  fitted {fitted_share:6.1%}  {note}",
                      file=sys.stderr)
                if fitted:
                    self.assertRegex(note, PRACTICE + f" fitted to the official tables of {YEAR}-{UPLOADED:02d} \\(")
                    self.assertGreaterEqual(fitted_share, 0.99)
                else:
                    self.assertRegex(note, PRACTICE + f" \\(not fitted to the official tables of {YEAR}-{UPLOADED:02d}: ")
                    self.assertEqual(got, plain)


class ClockChanges(unittest.TestCase):
    """The days the clock goes forward or back at midnight, on the zone's own rules."""

    DAYS = [("Africa/Cairo", "eg-cairo", "2026-04-24"),   # forward, the last Friday of April
            ("Asia/Beirut", "lb-beirut", "2026-03-29"),   # forward, the last Sunday of March
            ("Asia/Beirut", "lb-beirut", "2026-10-25")]   # back, the last Sunday of October
    TABLE = {"fajr": 250, "sunrise": 340, "dhuhr": 720, "asr": 930, "maghrib": 1125, "isha": 1210}

    def setUp(self):
        e2e.PULSE_DIR = tempfile.mkdtemp(prefix="dormel-clock-pulse-")
        subprocess.run(["bash", e2e.PULSE_SCRIPT, "start", e2e.PULSE_DIR], check=True)

    def tearDown(self):
        subprocess.run(["bash", e2e.PULSE_SCRIPT, "stop", e2e.PULSE_DIR], check=False)

    def windows_on_the_clock(self, status, zone):
        """Prayer -> minutes after midnight on the zone's clock of each window's start, on that date."""
        out = {}
        for prayer, (start, _) in status["windows"].items():
            local = datetime.fromtimestamp(start, ZoneInfo(zone))
            self.assertEqual(local.date().isoformat(), status["now"][:10], prayer)
            out[prayer] = local.hour * 60 + local.minute
        return out

    def test_windows_keep_the_civil_clock(self):
        for zone, region, date in self.DAYS:
            with self.subTest(zone=zone, date=date), tempfile.TemporaryDirectory(prefix="dormel-clock-") as tmp:
                app = e2e.Dormel(tmp)
                app.start(at=f"{date} 03:00:00", TZ=zone)
                try:
                    status, _, answer = e2e.request("POST", "/api/settings", e2e.settings_body(regionId=region))
                    self.assertEqual(status, 200, answer)
                    st = e2e.get_json("/api/status")
                    self.assertEqual(st["source"], "calculated")
                    lead = 1
                    want = {p: st["today"][p] - lead for p in st["windows"]}
                    self.assertEqual(self.windows_on_the_clock(st, zone), want)
                    hijri = subprocess.run([HIJRI, "dates", date, date], check=True, capture_output=True,
                                           text=True).stdout.split()
                    self.assertEqual(st["hijri"], {"year": int(hijri[1]), "month": int(hijri[2]), "day": int(hijri[3])})

                    row = ",".join([date] + [f"{m // 60:02d}:{m % 60:02d}" for m in self.TABLE.values()])
                    body, headers = e2e.multipart([('name="file"; filename="month.csv"',
                                                    f"Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha\n{row}\n".encode())])
                    status, _, answer = e2e.request("POST", "/api/upload", body, headers)
                    self.assertEqual(status, 200, answer)
                    st = e2e.get_json("/api/status")
                    self.assertEqual(st["source"], "official-upload")
                    want = {p: self.TABLE[p] - lead for p in ("fajr", "dhuhr", "asr", "maghrib", "isha")}
                    self.assertEqual(self.windows_on_the_clock(st, zone), want)
                finally:
                    app.kill()


def main():
    global TABLES, HIJRI
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--hijri", required=True)
    args, rest = parser.parse_known_args()
    e2e.BINARY = os.path.abspath(args.binary)
    TABLES = os.path.abspath(args.tables)
    HIJRI = os.path.abspath(args.hijri)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
