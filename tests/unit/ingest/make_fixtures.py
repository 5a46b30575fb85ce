#!/usr/bin/env python3
"""Writes the XLSX fixtures of the importer's tests into the folder given as the first argument.

Workbooks are written by openpyxl, as a spreadsheet program writes them; a few are then altered
at the ZIP or XML level to show one fault each. With more arguments, only the named fixtures are
written.
"""
import datetime
import io
import os
import re
import struct
import sys
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

HEADER = ["Date", "Fajr", "Shurooq", "Dhuhr", "Asr", "Maghrib", "Isha"]
ARABIC_HEADER = ["تاريخ", "الفجر", "الشروق", "الظهر", "العصر", "المغرب", "العشاء"]


def day_minutes(day):
    """Fajr, sunrise, dhuhr, asr, maghrib and isha of a day in March 2025, in minutes."""
    d = day - 1
    return [328 - d, 401 - d, 753 - d // 4, 953 - d // 10, 1101 + d // 3, 1175 + d // 3]


def twelve_hour(minutes):
    h, m = divmod(minutes, 60)
    return f"{(h - 1) % 12 + 1}:{m:02d}"


def save(wb):
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def english():
    """Text cells as an authority's export holds them: day-first dates, 12-hour times."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "March 2025"
    ws.append(HEADER)
    for day in range(1, 32):
        ws.append([f"{day:02d}/03/2025"] + [twelve_hour(m) for m in day_minutes(day)])
    return save(wb)


def titled():
    """An authority's export with the table's title above the column headers."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "March 2025"
    ws.append(["Prayer timetable — Dubai — March 2025"])
    ws.append(HEADER)
    for day in range(1, 32):
        ws.append([f"{day:02d}/03/2025"] + [twelve_hour(m) for m in day_minutes(day)])
    return save(wb)


DATE_FORMATS = ["yyyy-mm-dd", "dd/mm/yyyy", "mm-dd-yy", "d-mmm-yy", "[$-409]dddd, mmmm d, yyyy"]
TIME_FORMATS = ["h:mm", "h:mm AM/PM", "hh:mm:ss", "[h]:mm", "h:mm;@"]


def typed(epoch=None):
    """Real date and time cells in a mix of built-in and custom number formats."""
    wb = openpyxl.Workbook()
    if epoch:
        wb.epoch = epoch
    ws = wb.active
    ws.title = "Times"
    ws.append(HEADER)
    for day in range(1, 32):
        row = [datetime.date(2025, 3, day)]
        for m in day_minutes(day):
            # A few seconds past the minute, as a converted table may carry.
            row.append(datetime.time(m // 60, m % 60, 45 if day % 2 else 0))
        ws.append(row)
        r = ws.max_row
        ws.cell(r, 1).number_format = DATE_FORMATS[day % len(DATE_FORMATS)]
        for col in range(2, 8):
            ws.cell(r, col).number_format = TIME_FORMATS[(day + col) % len(TIME_FORMATS)]
    return save(wb)


def rewrite(data, change):
    """The archive with each entry's content passed through change(name, bytes)."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            dst.writestr(info, change(info.filename, src.read(info.filename)))
    return out.getvalue()


def arabic():
    """Arabic headers on a sheet that comes first in workbook order but is stored second."""
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = "Notes"
    notes.append(["This sheet is not the timetable"])
    ws = wb.create_sheet("مواقيت")
    ws.append(ARABIC_HEADER)
    for day in range(1, 32):
        ws.append([f"{day}/3/2025"] + [f"{m // 60:02d}:{m % 60:02d}" for m in day_minutes(day)])

    def swap_order(name, content):
        if name != "xl/workbook.xml":
            return content
        text = content.decode()
        first = text.index("<sheet ")
        second = text.index("<sheet ", first + 1)
        end = text.index("/>", second) + 2
        return (text[:first] + text[second:end] + text[first:second] + text[end:]).encode()

    return rewrite(save(wb), swap_order)


def shared():
    """The English table with its texts in a shared-string table, as Excel writes them; one
    header is split into rich-text runs and carries a phonetic guide."""
    strings = []

    def to_shared(match):
        strings.append(match.group(2))
        return f'<c r="{match.group(1)}" t="s"><v>{len(strings) - 1}</v></c>'

    def change(name, content):
        if name == "xl/worksheets/sheet1.xml":
            pattern = r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>([^<]*)</t></is></c>'
            return re.sub(pattern, to_shared, content.decode()).encode()
        if name == "xl/_rels/workbook.xml.rels":
            rel = ('<Relationship Id="rIdStrings" Target="/xl/sharedStrings.xml" Type="http://'
                   'schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"/>')
            return content.replace(b"</Relationships>", rel.encode() + b"</Relationships>")
        if name == "[Content_Types].xml":
            override = ('<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
            return content.replace(b"</Types>", override.encode() + b"</Types>")
        return content

    data = rewrite(english(), change)
    items = []
    for text in strings:
        if text == "Shurooq":
            items.append('<si><r><t>Shu</t></r><r><rPr><b/></rPr><t xml:space="preserve">rooq'
                         '</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si>')
        else:
            items.append(f"<si><t>{text}</t></si>")
    sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           f'count="{len(items)}" uniqueCount="{len(items)}">{"".join(items)}</sst>')
    out = io.BytesIO(data)
    with zipfile.ZipFile(out, "a", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/sharedStrings.xml", sst)
    return out.getvalue()


def no_sheets():
    def drop_sheets(name, content):
        if name != "xl/workbook.xml":
            return content
        text = content.decode()
        start = text.index("<sheets>")
        end = text.index("</sheets>") + len("</sheets>")
        return (text[:start] + text[end:]).encode()

    return rewrite(english(), drop_sheets)


def not_xml():
    def spoil(name, content):
        return b"Date,Fajr\n01/03/2025,5:28\n" if name == "xl/worksheets/sheet1.xml" else content

    return rewrite(english(), spoil)


def stored():
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(english())) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            dst.writestr(info.filename, src.read(info.filename), zipfile.ZIP_STORED)
    return out.getvalue()


def bomb():
    """A valid workbook holding one more entry that inflates to 200 MiB of zeros."""
    out = io.BytesIO(english())
    with zipfile.ZipFile(out, "a", zipfile.ZIP_DEFLATED) as z:
        with z.open("xl/media/image1.bin", "w") as f:
            chunk = bytes(1 << 20)
            for _ in range(200):
                f.write(chunk)
    return out.getvalue()


def patch_entry(data, name, change):
    """The archive with change(bytearray, local_offset, directory_offset) applied to one entry."""
    raw = bytearray(data)
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(name)
    directory = raw.index(b"PK\x01\x02")
    while raw[directory + 46:directory + 46 + len(name)] != name.encode():
        directory = raw.index(b"PK\x01\x02", directory + 4)
    change(raw, info.header_offset, directory, info)
    return bytes(raw)


def liar():
    """The sheet entry declares 64 bytes but inflates to far more."""
    def shrink(raw, local, directory, info):
        struct.pack_into("<I", raw, local + 22, 64)
        struct.pack_into("<I", raw, directory + 24, 64)

    return patch_entry(english(), "xl/worksheets/sheet1.xml", shrink)


def corrupt():
    """Bytes in the middle of the sheet's compressed data are overwritten."""
    def smash(raw, local, directory, info):
        name_len, extra_len = struct.unpack_from("<HH", raw, local + 26)
        start = local + 30 + name_len + extra_len
        middle = start + info.compress_size // 2
        raw[middle:middle + 16] = b"\xff" * 16

    return patch_entry(english(), "xl/worksheets/sheet1.xml", smash)


FIXTURES = {
    "english": english,
    "typed": typed,
    "typed1904": lambda: typed(CALENDAR_MAC_1904),
    "arabic": arabic,
    "shared": shared,
    "nosheets": no_sheets,
    "notxml": not_xml,
    "stored": stored,
    "bomb": bomb,
    "liar": liar,
    "corrupt": corrupt,
    "titled": titled,
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in sys.argv[2:] or FIXTURES:
        with open(os.path.join(folder, name + ".xlsx"), "wb") as f:
            f.write(FIXTURES[name]())


if __name__ == "__main__":
    main()
