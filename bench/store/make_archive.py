#!/usr/bin/env python3
"""Writes a months.json of N stored month tables in the program's own layout.

    make_archive.py DATA_DIR N
"""
import json
import os
import sys

REGIONS = ["ae-dubai", "ae-abudhabi", "ae-sharjah", "sa-riyadh", "sa-jeddah", "qa-doha",
           "kw-kuwait", "bh-manama", "om-muscat", "eg-cairo", "jo-amman", "lb-beirut"]


def table(i):
    region = REGIONS[i % len(REGIONS)]
    year, month = 2000 + (i // 12) % 80, 1 + i % 12
    days = {}
    for d in range(1, 31):
        base = 300 + (i + d) % 40
        days[str(d)] = {"fajr": base, "sunrise": base + 85, "dhuhr": 735, "asr": 950,
                        "maghrib": 1110 + d % 7, "isha": 1200 + d % 5}
    return {"region": region, "year": year, "month": month, "version": 1 + i // 960,
            "source": "official-upload", "sourceNote": f"table-{i:05d}.csv",
            "checksum": f"{i:064x}", "uploadedAt": "2025-03-03T10:00:00+04:00",
            "days": dict(sorted(days.items()))}


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "months.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps([table(i) for i in range(n)], indent=2, ensure_ascii=False))


if __name__ == "__main__":
    main()
