#!/usr/bin/env bash
# Regenerates the QR images of the dashboard's support dialog (web/donate/*.jpeg) from the
# channel data in web/js/support.js (the JSON object between SUPPORT-DATA-BEGIN and SUPPORT-DATA-END).
# Each image encodes exactly the text its card shows: the channel's address, or, while the
# address is empty, "<SYMBOL> address not configured". Needs qrencode, ImageMagick and python3.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in qrencode convert python3; do
  command -v "$tool" >/dev/null || { echo "make-donate-images: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# One line per image: "<image file>\t<text to encode>". Refuses channels that share an image
# but not an address, so that a card can never show one address and a QR code another.
list=$(python3 - web/js/support.js <<'PY'
import json, re, sys
src = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r"// SUPPORT-DATA-BEGIN\n\s*(?:export )?const SUPPORT = (.*?);\s*\n// SUPPORT-DATA-END", src, re.S)
if not m:
    sys.exit("make-donate-images: no SUPPORT-DATA block in web/js/support.js")
data = json.loads(m.group(1))
images = {}
for ch in data["channels"]:
    text = ch["address"] or ch["symbol"] + " address not configured"
    img = ch["image"]
    if not re.fullmatch(r"c[1-5]\.jpeg", img):
        sys.exit(f"make-donate-images: image {img!r} of {ch['symbol']} is not one of c1.jpeg to c5.jpeg")
    if "\t" in text or "\n" in text:
        sys.exit(f"make-donate-images: the address of {ch['symbol']} holds a tab or line break")
    if images.setdefault(img, text) != text:
        sys.exit(f"make-donate-images: {img} is shared by channels with different addresses")
for img, text in sorted(images.items()):
    print(f"{img}\t{text}")
PY
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
while IFS=$'\t' read -r img text; do
  # Error correction M, 8-pixel modules, the standard 4-module quiet zone; then a JPEG that keeps
  # the modules crisp (no chroma subsampling, high quality, no metadata).
  qrencode -l M -s 8 -m 4 -t PNG -o "$tmp/qr.png" -- "$text"
  convert "$tmp/qr.png" -colorspace Gray -strip -sampling-factor 1x1 -quality 92 "web/donate/$img"
  echo "web/donate/$img: $text"
done <<<"$list"
