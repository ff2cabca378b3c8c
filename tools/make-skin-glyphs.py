#!/usr/bin/python3
"""Draws the skin engine's glyph sets into skins/res/.

Edit-button glyphs: "SF" (a folder with a curved arrow), "SR" (an open
folder with papers), "SD" (a calendar page showing 15), "SE" (a button face
with three dots) and "SC" (a calculator). Each is a 24-bit BMP 34 pixels
high: three frames side by side in the upper 17 rows (normal, hot and
disabled), and below each frame its mask, the shape in black on white.
Frame widths: SF and SR 20, SD 16, SE 18, SC 19.

Font-type marks: "PS", "TTF", "RASTER" and "UNKNOWN", 16 x 16, 24-bit.

Usage: make-skin-glyphs.py [output folder]   (default: skins/res)
"""

import os
import struct
import sys

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
UNTOUCHED = (1, 2, 3)


def bmp(width, height, pixels):
    """pixels[y][x] = (r, g, b), y = 0 at the top; 24 bits, bottom-up."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 14 + 40) + header + data


def canvas(w, h, fill):
    return [[fill] * w for _ in range(h)]


def rect(px, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = colour


def frame(px, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        px[y0][x] = px[y1][x] = colour
    for y in range(y0, y1 + 1):
        px[y][x0] = px[y][x1] = colour


# Each drawing fills a w x 17 cell; `ink` is the outline, `fill` the face.
def draw_folder(px, w, ink, fill, accent):
    rect(px, 2, 5, w - 3, 14, fill)
    frame(px, 2, 5, w - 3, 14, ink)
    rect(px, 2, 3, 8, 4, ink)
    # the curved arrow over the folder
    for x, y in ((10, 4), (11, 3), (12, 2), (13, 2), (14, 3), (15, 4), (15, 5), (14, 5), (16, 5)):
        if x < w:
            px[y][x] = accent


def draw_open_folder(px, w, ink, fill, accent):
    rect(px, 5, 2, w - 6, 9, WHITE)
    frame(px, 5, 2, w - 6, 9, accent)
    for y in (4, 6, 8):
        for x in range(7, w - 7):
            px[y][x] = accent
    rect(px, 2, 8, w - 3, 14, fill)
    frame(px, 2, 8, w - 3, 14, ink)


DIGITS = {
    "1": ["010", "110", "010", "010", "111"],
    "5": ["111", "100", "110", "001", "110"],
}


def draw_calendar(px, w, ink, fill, accent):
    rect(px, 1, 2, w - 2, 15, WHITE)
    frame(px, 1, 2, w - 2, 15, ink)
    rect(px, 1, 2, w - 2, 4, accent)
    for i, ch in enumerate("15"):
        for y, line in enumerate(DIGITS[ch]):
            for x, bit in enumerate(line):
                if bit == "1":
                    px[8 + y][4 + i * 4 + x] = ink


def draw_dots(px, w, ink, fill, accent):
    rect(px, 1, 1, w - 2, 15, fill)
    frame(px, 1, 1, w - 2, 15, ink)
    for cx in (w // 2 - 4, w // 2, w // 2 + 4):
        rect(px, cx, 10, cx + 1, 11, ink)


def draw_calculator(px, w, ink, fill, accent):
    rect(px, 3, 1, w - 4, 15, fill)
    frame(px, 3, 1, w - 4, 15, ink)
    rect(px, 5, 3, w - 6, 5, accent)
    for row in range(3):
        for col in range(3):
            x = 5 + col * 3
            y = 8 + row * 2
            px[y][x] = px[y][x + 1] = ink


GLYPHS = [
    ("SF", 20, draw_folder),
    ("SR", 20, draw_open_folder),
    ("SD", 16, draw_calendar),
    ("SE", 18, draw_dots),
    ("SC", 19, draw_calculator),
]

STATES = [
    # ink, fill, accent: normal, hot, disabled
    ((0, 0, 0), (255, 224, 128), (0, 96, 192)),
    ((0, 0, 128), (255, 240, 176), (0, 128, 255)),
    ((128, 128, 128), (212, 208, 200), (160, 160, 160)),
]


def glyph_set(width, draw):
    px = canvas(width * 3, 34, WHITE)
    for i, (ink, fill, accent) in enumerate(STATES):
        # Drawn over a colour no drawing uses, so that white paper inside a
        # shape still belongs to the shape's mask.
        cell = canvas(width, 17, UNTOUCHED)
        draw(cell, width, ink, fill, accent)
        for y in range(17):
            for x in range(width):
                inside = cell[y][x] != UNTOUCHED
                px[y][i * width + x] = cell[y][x] if inside else WHITE
                px[17 + y][i * width + x] = BLACK if inside else WHITE
    return px


LETTERS = {
    "P": ["110", "101", "110", "100", "100"],
    "S": ["011", "100", "010", "001", "110"],
    "T": ["111", "010", "010", "010", "010"],
    "F": ["111", "100", "110", "100", "100"],
    "R": ["110", "101", "110", "101", "101"],
    "?": ["111", "001", "010", "000", "010"],
}


def font_mark(text, colour):
    px = canvas(16, 16, WHITE)
    frame(px, 0, 0, 15, 15, colour)
    x = (16 - (len(text) * 4 - 1)) // 2
    for ch in text:
        for y, line in enumerate(LETTERS[ch]):
            for dx, bit in enumerate(line):
                if bit == "1":
                    px[5 + y][x + dx] = colour
        x += 4
    return px


MARKS = [
    ("PS", "PS", (192, 0, 0)),
    ("TTF", "TT", (0, 0, 160)),
    ("RASTER", "R", (0, 128, 0)),
    ("UNKNOWN", "?", (96, 96, 96)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "skins", "res")
    os.makedirs(out, exist_ok=True)
    for name, width, draw in GLYPHS:
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(bmp(width * 3, 34, glyph_set(width, draw)))
    for name, text, colour in MARKS:
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(bmp(16, 16, font_mark(text, colour)))


if __name__ == "__main__":
    main()
