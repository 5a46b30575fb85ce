#!/usr/bin/env bash
# Renders dormel.svg into the application icon: dormel.ico holds seven 32-bit RGBA images
# stored as PNG (16, 24, 32, 48, 64, 128 and 256 px, in that order), and png/ keeps the same
# images as loose files. Needs rsvg-convert (librsvg2-bin) and python3; icotool (icoutils)
# lists the result. The generated files are committed; run this again after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")"

sizes=(16 24 32 48 64 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p png
for s in "${sizes[@]}"; do
  rsvg-convert --width "$s" --height "$s" --format png dormel.svg --output "$work/$s.png"
done

# cairo writes an opaque picture as 24-bit RGB; the icon wants RGBA. Re-encode every image with
# an alpha channel (and no ancillary chunks, so that the output depends on the pixels alone),
# then pack them into the ICO.
python3 - "$work" dormel.ico "${sizes[@]}" <<'PY'
import struct, sys, zlib

def chunks(data):
    pos = 8
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

def decode(data):
    """The rows of an 8-bit RGB or RGBA PNG as RGBA bytes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG")
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                sys.exit(f"unexpected PNG format: depth {depth}, colour type {colour}")
        elif kind == b"IDAT":
            idat += body
    bpp = 4 if colour == 6 else 3
    stride = w * bpp
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        start = y * (stride + 1)
        ftype, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]) & 0xFF
        prev = line
        if bpp == 3:
            line = b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3))
        rows.append(bytes(line))
    return w, h, rows

def encode(w, h, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))

work, ico, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = []
for s in sizes:
    w, h, rows = decode(open(f"{work}/{s}.png", "rb").read())
    if (w, h) != (s, s):
        sys.exit(f"{s}.png is {w}x{h}")
    png = encode(w, h, rows)
    open(f"png/dormel-{s}.png", "wb").write(png)
    images.append((s, png))

# ICONDIR, then one ICONDIRENTRY per image (a width or height of 256 is written as 0), then the
# PNG streams in the same order.
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for s, png in images:
    out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
out += b"".join(png for _, png in images)
open(ico, "wb").write(out)
PY

icotool --list dormel.ico
printf 'dormel.ico: %s bytes\n' "$(stat -c %s dormel.ico)"
