#!/usr/bin/env python3
"""Writes the theme files the sty controls' tests read.

A writer of its own, made from the file layout alone, so the tests compare
the C++ reader with a second implementation rather than with itself:

  header, 24 bytes at 0:  signature "StyPack_TB" padded with NULs to 12
                          bytes; int32 header length (24); 4 unused bytes;
                          int32 offset of the first entry record
  entry record, 77 bytes: 64-byte name ending at the first NUL; type byte
                          (0 picture, 1 integer, 2 flag, 3 text); int32
                          data offset; int32 data size; int32 offset of the
                          next record, 0 on the last one, which ends the
                          chain and is not an entry itself

All integers are little-endian and signed. Beside every file that loads, a
".expect" file lists what the reader must answer, one entry a line, in
chain order:  I <name> <value> | B <name> <byte> | P <name> <size> <fnv1a32>
| T <name> <text>. Run from anywhere; the results in data/themes are
committed.

Usage: sty_theme_writer.py [output folder]   (default: data/themes beside this file)
"""
import os
import struct
import sys

PICTURE, INTEGER, FLAG, TEXT = 0, 1, 2, 3
RECORD = 77

# The 48 element names, in element order, with their kinds
# (b: picture, i: integer, c: colour, f: flag).
ELEMENTS = [
    ("ButtonImage", "b"), ("ButtonTransparentBool", "f"), ("CheckBoxImage", "b"),
    ("RadioButtonImage", "b"), ("TitleBarButtonImage", "b"), ("TitleBarButtonTransparentBool", "f"),
    ("TitleBarButtonLeftOffsetInt", "i"), ("TitleBarButtonRightOffsetInt", "i"), ("TitleBarButtonTopInt", "i"),
    ("TitleBarLeftImage", "b"), ("TitleBarClientImage", "b"), ("TitleBarRightImage", "b"),
    ("FormMinWidthInt", "i"), ("FormRoundCornerInt", "i"), ("FormBackgroundColor", "c"),
    ("FormBorderColor", "c"), ("FormBorderWidthInt", "i"), ("MenuSelectedBorderColor", "c"),
    ("MenuSelectedBackgroundColor", "c"), ("MenuSelectedFontColor", "c"), ("MenuBackgroundColor", "c"),
    ("MenuFontColor", "c"), ("MenuBarColor", "c"), ("ProgressBarImage", "b"),
    ("ControlBorderColor", "c"), ("ControlBackgroundColor", "c"), ("ControlFontColor", "c"),
    ("TrackBarBarImage", "b"), ("TrackBarSliderImage", "b"), ("TrackBarSliderVImage", "b"),
    ("ScrollBarBackgroundColor", "c"), ("ScrollBarButtonImage", "b"), ("ScrollBarSliderImage", "b"),
    ("CheckListBoxImage", "b"), ("ToolBarButtonBorderColor", "c"), ("ToolBarButtonBackgroundColor", "c"),
    ("ToolBarButtonDownBackgroundColor", "c"), ("ScrollButtonImage", "b"), ("TabControlTabImage", "b"),
    ("TabControlBarImage", "b"), ("SideChannelHandleImage", "b"), ("SideChannelBarImage", "b"),
    ("TitleBarMinimizedImage", "b"), ("TitleBarFontColor", "c"), ("FormLeftBorderImage", "b"),
    ("FormBottomBorderImage", "b"), ("FormBottomRoundCornerInt", "i"), ("MenuMenuBarColor", "c"),
]


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def bmp(width, height, pixel):
    """A bottom-up 24-bit Windows bitmap file; pixel(x, y) gives (r, g, b), y = 0 on top."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((b, g, r))
        rows += b"\0" * (stride - width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + bytes(rows)


def integer(v):
    return (INTEGER, struct.pack("<i", v))


def flag(v):
    return (FLAG, bytes((v,)))


def picture(data):
    return (PICTURE, data)


def text(s):
    return (TEXT, s.encode("latin-1"))


def record(name, kind, offset, size, next_offset):
    raw = name.encode("latin-1") if isinstance(name, str) else name
    assert len(raw) <= 64
    return raw.ljust(64, b"\0") + struct.pack("<Biii", kind, offset, size, next_offset)


def theme(entries, signature=b"StyPack_TB", header_length=24, record_order="reversed", terminator=("", PICTURE)):
    """The bytes of a theme: header, then every entry's data, then the
    records. The records are placed in the file in `record_order`
    ("reversed" or "chain") while the chain visits them in entry order, so
    a reader that walks the file instead of the chain is caught."""
    out = bytearray(signature.ljust(12, b"\0")[:12])
    out += struct.pack("<iii", header_length, 0, 0)
    data_offsets = []
    for _, (kind, data) in entries:
        data_offsets.append(len(out))
        out += data
    n = len(entries) + 1  # the terminator ends the chain
    base = len(out)
    slots = list(range(n))
    if record_order == "reversed":
        slots = list(reversed(slots))
    positions = [base + slot * RECORD for slot in slots]
    records = [b""] * n
    for i, (name, (kind, data)) in enumerate(entries):
        records[slots[i]] = record(name, kind, data_offsets[i], len(data), positions[i + 1])
    records[slots[n - 1]] = record(terminator[0], terminator[1], 0, 0, 0)
    for r in records:
        out += r
    struct.pack_into("<i", out, 20, positions[0])
    return bytes(out)


def expectations(entries):
    lines = []
    for name, (kind, data) in entries:
        if kind == INTEGER:
            lines.append("I %s %d" % (name, struct.unpack("<i", data)[0]))
        elif kind == FLAG:
            lines.append("B %s %d" % (name, data[0]))
        elif kind == PICTURE:
            lines.append("P %s %d %d" % (name, len(data), fnv1a32(data)))
        elif kind == TEXT:
            lines.append("T %s %s" % (name, data.decode("latin-1")))
    return "\n".join(lines) + "\n"


def record_offsets(data):
    """The chain's record offsets, for files patched by hand below."""
    offsets = []
    off = struct.unpack_from("<i", data, 20)[0]
    while True:
        offsets.append(off)
        nxt = struct.unpack_from("<i", data, off + 73)[0]
        if nxt == 0:
            return offsets
        off = nxt


def strip(colours, w, h):
    """Slices of w x h side by side, each of one colour."""
    return bmp(w * len(colours), h, lambda x, y: colours[x // w])


# The colours of the "Harbour" theme: none of them is a built-in style's.
HARBOUR = {
    "FormBackgroundColor": 0x00D8E4EC,
    "FormBorderColor": 0x00503010,
    "MenuSelectedBorderColor": 0x00102080,
    "MenuSelectedBackgroundColor": 0x0030A0F0,
    "MenuSelectedFontColor": 0x00000060,
    "MenuBackgroundColor": 0x00E0F8F0,
    "MenuFontColor": 0x00604020,
    "MenuBarColor": 0x0080C060,
    "ControlBorderColor": 0x000000FF,
    "ControlBackgroundColor": 0x00F0F0F0,
    "ControlFontColor": 0x00202020,
    "ScrollBarBackgroundColor": 0x00F4F4F4,
    "ToolBarButtonBorderColor": 0x00474747,
    "ToolBarButtonBackgroundColor": 0x00EFEFEF,
    "ToolBarButtonDownBackgroundColor": 0x00D8D8D8,
    "TitleBarFontColor": 0x00FFFFFF,
    "MenuMenuBarColor": 0x00C8D8E0,
}
HARBOUR_INTS = {
    "TitleBarButtonLeftOffsetInt": 1, "TitleBarButtonRightOffsetInt": -1, "TitleBarButtonTopInt": 3,
    "FormMinWidthInt": 140, "FormRoundCornerInt": 5, "FormBorderWidthInt": 2, "FormBottomRoundCornerInt": 0,
}


def harbour_entries():
    entries = []
    for name, kind in ELEMENTS:
        if kind == "c":
            entries.append((name, integer(HARBOUR[name])))
        elif kind == "i":
            entries.append((name, integer(HARBOUR_INTS[name])))
        elif kind == "f":
            entries.append((name, flag(1 if name == "ButtonTransparentBool" else 0)))
        elif name == "TitleBarButtonImage":
            # Three slices told apart by colour (red, green, blue).
            entries.append((name, picture(strip([(255, 0, 0), (0, 255, 0), (0, 0, 255)], 16, 16))))
        elif name in ("TitleBarMinimizedImage", "FormLeftBorderImage", "FormBottomBorderImage"):
            continue  # the elements no look needs a picture for
        else:
            seed = sum(name.encode()) % 200
            entries.append((name, picture(bmp(24, 21, lambda x, y, s=seed: (s, (x * 10) % 256, (y * 12) % 256)))))
    return entries


# The "Lagoon" frame theme: a title-button strip of 18 slices each of its
# own colour, title-bar pictures of three colours, a one-pixel border with
# round top (11) and bottom (10) corners. "Reef" adds border pictures, a
# three-pixel left edge and a bottom edge four pixels high.
LAGOON = {
    "FormBackgroundColor": 0x00E0D0C0, "FormBorderColor": 0x00203040, "TitleBarFontColor": 0x0000FFFF,
    "MenuMenuBarColor": 0x0040A0A0, "MenuSelectedBorderColor": 0x00102080, "MenuSelectedBackgroundColor": 0x0030A0F0,
    "MenuSelectedFontColor": 0x00000060, "MenuFontColor": 0x00604020,
}
LAGOON_INTS = {
    "TitleBarButtonLeftOffsetInt": 2, "TitleBarButtonRightOffsetInt": -2, "TitleBarButtonTopInt": 5,
    "FormMinWidthInt": 160, "FormRoundCornerInt": 11, "FormBorderWidthInt": 1, "FormBottomRoundCornerInt": 10,
}
LAGOON_TITLE = {"TitleBarLeftImage": (200, 40, 40), "TitleBarClientImage": (40, 160, 60),
                "TitleBarRightImage": (40, 60, 200)}


def title_button_colour(slice_index):
    """The colour of slice 1..18 of the Lagoon title-button strip."""
    return (slice_index * 13, 250 - slice_index * 11, 40 + slice_index * 7)


def lagoon_entries(border_pictures=False):
    entries = [("TitleBarButtonImage", picture(strip([title_button_colour(k) for k in range(1, 19)], 16, 16))),
               ("TitleBarButtonTransparentBool", flag(0))]
    for name, rgb in LAGOON_TITLE.items():
        entries.append((name, picture(bmp(8, 26, lambda x, y, c=rgb: c))))
    for name, v in LAGOON.items():
        entries.append((name, integer(v)))
    for name, v in LAGOON_INTS.items():
        entries.append((name, integer(v)))
    if border_pictures:
        entries.append(("FormLeftBorderImage", picture(bmp(3, 20, lambda x, y: (x * 80, 90, 160)))))
        # Three 4 x 4 slices; the bottom-left pixel is the see-through key.
        edge = [(200, 120, 30), (90, 20, 120), (20, 120, 90)]
        entries.append(("FormBottomBorderImage", picture(bmp(
            12, 4, lambda x, y: (255, 0, 255) if (x, y) == (0, 3) else edge[x // 4]))))
    return entries


def write(folder, name, data, entries=None):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    if entries is not None:
        with open(os.path.join(folder, name + ".expect"), "w") as f:
            f.write(expectations(entries))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "data",
                                                                 "themes")
    os.makedirs(folder, exist_ok=True)

    harbour = harbour_entries()
    write(folder, "harbour.thm", theme(harbour), harbour)
    write(folder, "harbour-chain-order.thm", theme(harbour, record_order="chain"), harbour)
    lagoon = lagoon_entries()
    write(folder, "lagoon.thm", theme(lagoon), lagoon)
    reef = lagoon_entries(border_pictures=True)
    write(folder, "reef.thm", theme(reef), reef)

    # Only the terminator: a named record, even with data, that ends the
    # chain and so is no entry.
    write(folder, "terminator-only.thm", theme([], terminator=("MenuBarColor", INTEGER)), [])

    # Names twice (the first counts), a flag byte of 2, a text, a type the
    # reader does not know, and an empty picture.
    mixed = [
        ("ButtonImage", picture(bmp(2, 2, lambda x, y: (255, 0, 0)))),
        ("MenuBarColor", integer(0x00112233)),
        ("buttonimage", picture(bmp(3, 3, lambda x, y: (0, 0, 255)))),
        ("MenuBarColor", integer(0x00445566)),
        ("ButtonTransparentBool", flag(2)),
        ("TitleBarButtonTransparentBool", flag(0)),
        ("Author", text("Harbour Works")),
        ("FormMinWidthInt", integer(-1)),
        ("EmptyImage", picture(b"")),
    ]
    unknown = theme(mixed)
    write(folder, "mixed.thm", unknown, mixed)
    # The same with an entry of type 7 put in the chain after the flag of 2.
    mixed7 = list(mixed)
    mixed7.insert(5, ("Future", (7, b"\x01\x02\x03")))
    data = theme(mixed7)
    write(folder, "mixed-unknown-type.thm", data, [e for e in mixed7 if e[1][0] in (0, 1, 2, 3)])

    # Signature cases: the signature followed by two NULs loads; an
    # eleventh letter, lower case and a short file do not.
    small = [("MenuBarColor", integer(7))]
    write(folder, "sig-two-nuls.thm", theme(small, signature=b"StyPack_TB\0\0"), small)
    write(folder, "sig-eleventh-letter.thm", theme(small, signature=b"StyPack_TBX\0"))
    write(folder, "sig-lower-case.thm", theme(small, signature=b"stypack_tb\0\0"))
    write(folder, "sig-twelve-letters.thm", theme(small, signature=b"StyPack_TBXY"))
    write(folder, "sig-short.thm", b"StyPack_TB")

    # Damaged files, each of which the reader must refuse.
    three = [("MenuBarColor", integer(1)), ("MenuFontColor", integer(2)), ("MenuBarColor", integer(3))]
    good = theme(three)
    offs = record_offsets(good)
    cyclic = bytearray(good)
    struct.pack_into("<i", cyclic, offs[2] + 73, offs[0])  # the third points back at the first
    write(folder, "bad-cyclic.thm", bytes(cyclic))
    self_loop = bytearray(good)
    struct.pack_into("<i", self_loop, offs[0] + 73, offs[0])
    write(folder, "bad-self-loop.thm", bytes(self_loop))
    write(folder, "bad-truncated-record.thm", good[: max(offs) + 40])
    past = bytearray(good)
    struct.pack_into("<i", past, offs[1] + 73, len(good) + 1000)
    write(folder, "bad-next-past-end.thm", bytes(past))
    big = theme([("ButtonImage", picture(bmp(4, 4, lambda x, y: (1, 2, 3))))])
    boffs = record_offsets(big)
    huge = bytearray(big)
    struct.pack_into("<i", huge, boffs[0] + 69, 0x7FFFFFFF)  # a picture "of" 2 GB
    write(folder, "bad-huge-size.thm", bytes(huge))
    negative = bytearray(big)
    struct.pack_into("<i", negative, boffs[0] + 69, -5)
    write(folder, "bad-negative-size.thm", bytes(negative))
    write(folder, "bad-truncated-data.thm", big[:60])
    write(folder, "bad-header-length.thm", theme(small, header_length=16))
    wide = theme([("MenuBarColor", (INTEGER, struct.pack("<q", 5)))])
    write(folder, "bad-integer-size.thm", wide)
    write(folder, "bad-header-only.thm", theme(small)[:20])


if __name__ == "__main__":
    main()
