#!/usr/bin/python3
"""Writes a tiny uncompressed DNG (little-endian TIFF with the DNG tags):
an RGGB Bayer mosaic, 16 bits a sample, so that a decoder can identify
and demosaic it. By default 32 x 24 pixels of four coloured quadrants
(red, green, blue and white); with a size and a colour (fractions of the
sensor's white), that one colour all over. With --thumbnail the main
directory links to a 16 x 12 JPEG preview of dark ramps; with
--raw-thumbnail the same preview is stored uncompressed, as many cameras
keep theirs. --make NAME writes another maker; --dots N puts N
near-white colour-filter cells on the diagonal.
Usage: make-dng.py out.dng [width height red green blue] [--thumbnail | --raw-thumbnail] [--make NAME] [--dots N]"""
import io
import struct
import sys

THUMBNAIL = "--thumbnail" in sys.argv
if THUMBNAIL:
    sys.argv.remove("--thumbnail")
RAW_THUMBNAIL = "--raw-thumbnail" in sys.argv
if RAW_THUMBNAIL:
    sys.argv.remove("--raw-thumbnail")
DOTS = 0
if "--dots" in sys.argv:
    at = sys.argv.index("--dots")
    DOTS = int(sys.argv[at + 1])
    del sys.argv[at:at + 2]
MAKE = "Vorix"
if "--make" in sys.argv:
    at = sys.argv.index("--make")
    MAKE = sys.argv[at + 1]
    del sys.argv[at:at + 2]

W, H = 32, 24
WHITE = 4095
QUAD = [(1.0, 0.1, 0.1), (0.1, 1.0, 0.1), (0.1, 0.1, 1.0), (0.9, 0.9, 0.9)]
if len(sys.argv) == 7:
    W, H = int(sys.argv[2]), int(sys.argv[3])
    QUAD = [tuple(float(v) for v in sys.argv[4:7])] * 4


def sample(x, y):
    r, g, b = QUAD[(x >= W // 2) + 2 * (y >= H // 2)]
    # Near-white colour-filter cells along the diagonal, apart.
    if (x // 2) == (y // 2) and (x // 2) % 4 == 2 and (x // 2) // 4 < DOTS:
        r = g = b = 0.95
    # RGGB: red on even rows and columns, blue on odd ones, green between.
    c = r if (y % 2 == 0 and x % 2 == 0) else b if (y % 2 == 1 and x % 2 == 1) else g
    return int(c * WHITE * 0.8)


pixels = b"".join(struct.pack("<H", sample(x, y)) for y in range(H) for x in range(W))

SHORT, LONG, RATIONAL, SRATIONAL, BYTE, ASCII = 3, 4, 5, 10, 1, 2
entries = []  # (tag, type, count, payload bytes)


def add(tag, typ, values):
    if typ == ASCII:
        data = values.encode() + b"\0"
        entries.append((tag, typ, len(data), data))
        return
    fmt = {SHORT: "<H", LONG: "<I", BYTE: "<B"}.get(typ)
    if fmt:
        data = b"".join(struct.pack(fmt, v) for v in values)
    elif typ == RATIONAL:
        data = b"".join(struct.pack("<II", n, d) for n, d in values)
    else:
        data = b"".join(struct.pack("<ii", n, d) for n, d in values)
    entries.append((tag, typ, len(values), data))


add(254, LONG, [0])
add(256, LONG, [W])
add(257, LONG, [H])
add(258, SHORT, [16])
add(259, SHORT, [1])
add(262, SHORT, [32803])
add(271, ASCII, MAKE)
add(272, ASCII, "Test Camera")
add(273, LONG, [0])  # patched below
add(274, SHORT, [1])
add(277, SHORT, [1])
add(278, LONG, [H])
add(279, LONG, [len(pixels)])
add(282, RATIONAL, [(72, 1)])
add(283, RATIONAL, [(72, 1)])
add(284, SHORT, [1])
add(296, SHORT, [2])
add(305, ASCII, "make-dng.py")
add(33421, SHORT, [2, 2])
add(33422, BYTE, [0, 1, 1, 2])
add(50706, BYTE, [1, 4, 0, 0])
add(50707, BYTE, [1, 1, 0, 0])
add(50708, ASCII, MAKE + " Test Camera")
add(50714, LONG, [0])
add(50717, LONG, [WHITE])
add(50721, SRATIONAL, [(10000, 10000), (0, 10000), (0, 10000),
                       (0, 10000), (10000, 10000), (0, 10000),
                       (0, 10000), (0, 10000), (10000, 10000)])
add(50728, RATIONAL, [(1, 1), (1, 1), (1, 1)])
add(50778, SHORT, [21])
entries.sort()

ifd_offset = 8
ifd_size = 2 + 12 * len(entries) + 4
extra_offset = ifd_offset + ifd_size
extra = b""
strip_offset_field = None
body = b""
for tag, typ, count, data in entries:
    if len(data) <= 4:
        value = data.ljust(4, b"\0")
    else:
        value = struct.pack("<I", extra_offset + len(extra))
        extra += data
        if len(extra) % 2:
            extra += b"\0"
    if tag == 273:
        strip_offset_field = len(body) + 8
    body += struct.pack("<HHI", tag, typ, count) + value
pixel_offset = extra_offset + len(extra)
out = bytearray(b"II*\0" + struct.pack("<I", ifd_offset) + struct.pack("<H", len(entries)) + body +
                struct.pack("<I", 0) + extra + pixels)
struct.pack_into("<I", out, ifd_offset + 2 + strip_offset_field, pixel_offset)
if RAW_THUMBNAIL:
    # The preview's 8-bit RGB samples in a second directory.
    rgb = bytes(v for y in range(12) for x in range(16) for v in (20 + 5 * x, 30 + 6 * y, 10 + 4 * x + 4 * y))
    if len(out) % 2:
        out += b"\0"
    ifd1 = len(out)
    struct.pack_into("<I", out, ifd_offset + 2 + 12 * len(entries), ifd1)
    thumb = [(254, SHORT, 1, 1), (256, SHORT, 1, 16), (257, SHORT, 1, 12), (258, SHORT, 3, None), (259, SHORT, 1, 1),
             (262, SHORT, 1, 2), (273, LONG, 1, None), (277, SHORT, 1, 3), (278, SHORT, 1, 12), (279, LONG, 1, len(rgb))]
    bps_at = ifd1 + 2 + 12 * len(thumb) + 4
    data_at = bps_at + 6
    out += struct.pack("<H", len(thumb))
    for tag, typ, count, value in thumb:
        if tag == 258:
            value = bps_at
        if tag == 273:
            value = data_at
        field = struct.pack("<HH", value, 0) if typ == SHORT and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, typ, count) + field
    out += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + rgb
if THUMBNAIL:
    # The preview in a second directory, as cameras keep it.
    from PIL import Image
    preview = Image.new("RGB", (16, 12))
    for y in range(12):
        for x in range(16):
            preview.putpixel((x, y), (20 + 5 * x, 30 + 6 * y, 10 + 4 * x + 4 * y))
    jpeg = io.BytesIO()
    preview.save(jpeg, "JPEG", quality=95)
    jpeg = jpeg.getvalue()
    if len(out) % 2:
        out += b"\0"
    ifd1 = len(out)
    struct.pack_into("<I", out, ifd_offset + 2 + 12 * len(entries), ifd1)
    thumb = [(254, LONG, 1), (256, LONG, 16), (257, LONG, 12), (259, SHORT, 6),
             (513, LONG, ifd1 + 2 + 12 * 6 + 4), (514, LONG, len(jpeg))]
    out += struct.pack("<H", len(thumb))
    for tag, typ, value in thumb:
        out += struct.pack("<HHI", tag, typ, 1) + struct.pack("<I" if typ == LONG else "<HH", *((value,) if typ == LONG else (value, 0)))
    out += struct.pack("<I", 0) + jpeg
open(sys.argv[1], "wb").write(out)
