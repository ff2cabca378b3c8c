#!/usr/bin/python3
"""Writes a small file laid out as an older camera's CIFF heap (the
"HEAPCCDR" structure) with no sensor data: what a metadata reader needs.
The root heap holds a sub-heap holding the maker and model, the
software, the picture's size, two arrays of 16-bit values and a sub-heap of
its own with an array; then three embedded JPEG pictures (64 x 48 red, 24 x 16 blue,
40 x 30 green; the blue one is the smallest), one damaged JPEG, a
description kept in the entry itself.
Usage: make-crw.py out.crw [II|MM]"""
import io
import struct
import sys

from PIL import Image

ORDER = sys.argv[2] if len(sys.argv) > 2 else "II"
E = "<" if ORDER == "II" else ">"
HEADER_LENGTH = 26  # the byte order, the heap offset, "HEAPCCDR", version, reserved


def jpeg(w, h, colour):
    out = io.BytesIO()
    Image.new("RGB", (w, h), colour).save(out, "JPEG", quality=95)
    return out.getvalue()


def heap(records):
    """records: (type, bytes) for data in the heap, or (type, 8 bytes, True)
    for data in the entry itself. Returns the heap's bytes: the data, the
    table (count, entries of type, size and offset) and the table's offset
    as the last four bytes."""
    data = b""
    entries = b""
    for rec in records:
        typ, payload = rec[0], rec[1]
        if len(rec) > 2:
            entries += struct.pack(E + "H", typ) + payload
            continue
        entries += struct.pack(E + "HII", typ, len(payload), len(data))
        data += payload
        if len(data) % 2:
            data += b"\0"
    table_offset = len(data)
    return data + struct.pack(E + "H", len(records)) + entries + struct.pack(E + "I", table_offset)


def shorts(values):
    return b"".join(struct.pack(E + "H", v) for v in values)


exif_heap = heap([(0x1029, shorts([10, 20, 30]))])
props = heap([
    (0x080A, b"Vorix\0Test CIFF Camera\0"),
    (0x080B, b"make-crw.py\0"),
    # The picture's size, then its aspect and rotation, as the camera writes them.
    (0x1810, struct.pack(E + "IIfi", 640, 480, 1.0, 0)),
    (0x102A, shorts([100, 200, 300, 400])),
    (0x102D, shorts([7])),
    (0x300B, exif_heap),
])
root = heap([
    # First: data that no picture-format probe takes for its own (a JPEG
    # picture right after the header would make the file pass for a JPEG).
    (0x300A, props),
    (0x2007, jpeg(64, 48, (220, 30, 30))),
    (0x2008, jpeg(24, 16, (30, 30, 220))),
    (0x2007, jpeg(40, 30, (30, 200, 30))),
    # Not a picture: measured, found wanting, passed over.
    (0x2007, b"\xff\xd8\xff\xe0not a picture at all"),
    (0x4805, b"A cat\0\0\0", True),
])
header = ORDER.encode() + struct.pack(E + "I", HEADER_LENGTH) + b"HEAPCCDR" + struct.pack(E + "HH", 1, 2) + bytes(8)
assert len(header) == HEADER_LENGTH
open(sys.argv[1], "wb").write(header + root)
