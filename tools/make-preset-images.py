#!/usr/bin/python3
"""Draws the imaging views' four preset pictures and writes them as
imaging/views/res/PRESET1.png to PRESET4.png, which the build embeds in the
library.

Each preset is a PNG file of a fixed size in bytes, width, height and colour
type (8 bits per channel, not interlaced); the pictures themselves are ours.
A file shorter than its size is completed with a tEXt "Comment" chunk, so
every reader still decodes the same pixels.

Usage: make-preset-images.py [output folder]   (default: imaging/views/res)
"""

import math
import os
import struct
import sys
import zlib

# (file size, width, height, colour type: 6 RGBA, 2 RGB, 3 palette)
PRESETS = [
    (9376, 162, 159, 6),
    (1055, 112, 100, 2),
    (1252, 163, 108, 3),
    (3329, 150, 150, 3),
]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour_type, rows, palette=None, filter_type=0):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = bytearray()
    bpp = {6: 4, 2: 3, 3: 1}[colour_type]
    for row in rows:
        raw.append(filter_type)
        if filter_type == 1:  # Sub: each byte less the one a pixel to the left
            out = bytearray(row)
            for i in range(len(row) - 1, bpp - 1, -1):
                out[i] = (row[i] - row[i - bpp]) & 0xFF
            raw += out
        else:
            raw += bytes(row)
    parts = [b"\x89PNG\r\n\x1a\n", chunk(b"IHDR", ihdr)]
    if palette:
        parts.append(chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
    parts.append(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
    return parts


def padded(parts, size):
    head = b"".join(parts)
    end = chunk(b"IEND", b"")
    room = size - len(head) - len(end) - 12 - len(b"Comment\0")
    if room < 0:
        raise SystemExit(f"picture too large by {-room} bytes for {size}")
    text = (b"Preset picture of the imaging views. " * (room // 37 + 1))[:room]
    return head + chunk(b"tEXt", b"Comment\0" + text) + end


def preset1(w, h):
    # A shaded ball with a soft edge on a clear background.
    rows = []
    cx, cy, r = 79, 74, 60
    for y in range(h):
        row = bytearray()
        for x in range(w):
            d = math.hypot(x - cx, y - cy)
            a = max(0, min(255, int((r - d) * 32)))
            light = max(0.0, 1 - math.hypot(x - cx + 22, y - cy + 22) / (r * 1.6))
            row += bytes((int(40 + 200 * light) & ~7, int(90 + 140 * light) & ~7, 200 & ~7, a & ~15))
        rows.append(row)
    return rows


def preset2(w, h):
    # A horizon: sky above, ground below, each a gradient along the rows.
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            if y < 60:
                row += bytes((90 + y, 140 + y, 230))
            else:
                row += bytes((70, 120 + (y - 60), 40))
        rows.append(row)
    return rows


def preset3(w, h):
    # Stripes of sixteen colours.
    palette = [(16 * i, 255 - 16 * i, (64 * i) & 0xFF) for i in range(16)]
    rows = [bytearray(((x + y) // 12) % 16 for x in range(w)) for y in range(h)]
    return rows, palette


def preset4(w, h):
    # Rings around the centre in a ramp of 64 colours.
    palette = [(4 * i, 2 * i, 255 - 4 * i) for i in range(64)]
    rows = [bytearray(int(math.hypot(x - 74.5, y - 74.5) / 2) % 64 for x in range(w)) for y in range(h)]
    return rows, palette


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "imaging", "views", "res")
    os.makedirs(out, exist_ok=True)
    for n, (size, w, h, ct) in enumerate(PRESETS, 1):
        if n == 1:
            parts = png(w, h, ct, preset1(w, h), filter_type=1)
        elif n == 2:
            parts = png(w, h, ct, preset2(w, h), filter_type=1)
        else:
            rows, palette = (preset3 if n == 3 else preset4)(w, h)
            parts = png(w, h, ct, rows, palette)
        data = padded(parts, size)
        assert len(data) == size
        with open(os.path.join(out, f"PRESET{n}.png"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
