#!/usr/bin/env python3
"""Makes the fixture skin the form-frame tests load.

A skin folder "FORMSKIN" whose "Options.dat" gives a form frame with round
corners (three key-coloured pixels in each 4 x 4 corner part), a title band
with a frame of its own, and the caption-button pictures of "GLOBALINFO"
(close, maximise, minimise, restore, help and the extra title button), each
in three states (normal, hot, pressed) of their own colours, a menu line,
and the workspace section "MDIAREA" behind a frame form's documents. For
menus: "MAINMENU" with a 3-pixel frame whose corners are cut like the
form's, "MENUITEM" in the menu line's colour with a colour of its own when
hot, "EXTRALINE", and a two-state "CHECK" mark in "GLOBALINFO". The master
bitmap is written as a PPM here and turned into a 24-bit BMP by ImageMagick.

Usage: make_form_skin.py <output folder>   makes <output folder>/FORMSKIN/...
Printed on stdout: the colours the checks look for, as NAME r g b lines.
"""
import os
import subprocess
import sys

SKIN = "FORMSKIN"
W, H = 200, 60
KEY = (255, 0, 255)

# (r, g, b)
COLOURS = {
    "FRAME_ACTIVE": (0x20, 0x30, 0x80),
    "FRAME_INACTIVE": (0x70, 0x70, 0x70),
    "TITLE_FRAME_ACTIVE": (0x10, 0x20, 0x60),
    "TITLE_FRAME_INACTIVE": (0x60, 0x60, 0x60),
    "TITLE_ACTIVE": (0x40, 0x80, 0xC0),
    "TITLE_INACTIVE": (0xA0, 0xA0, 0xA0),
    "CLIENT": (0xF0, 0xE8, 0xD8),
    # The workspace behind a frame form's documents.
    "MDIAREA": (0x50, 0x90, 0x60),
    "CAPTION_TEXT": (0xFF, 0xFF, 0xFF),
    # Caption buttons: normal, hot, pressed.
    "BUTTON_NORMAL": (0x30, 0xA0, 0x30),
    "BUTTON_HOT": (0xE0, 0xC0, 0x20),
    "BUTTON_PRESSED": (0xC0, 0x20, 0x20),
    "MARK": (0x00, 0x00, 0x00),
    # The menu line; its items have the line's colour until hot.
    "MENULINE_ACTIVE": (0x30, 0x70, 0x50),
    "MENULINE_INACTIVE": (0x90, 0x90, 0x80),
    "MENUITEM_HOT": (0xF0, 0xA0, 0x40),
    "MENU_HOT_TEXT": (0x10, 0x10, 0x10),
    # Popup menus: their items are the menu line's.
    "MENU_FRAME": (0x80, 0x20, 0x60),
    "MENU_BACK": (0xE0, 0xF0, 0xD0),
    "MENU_ITEM": (0x30, 0x70, 0x50),
    "MENU_ITEM_HOT": (0xF0, 0xA0, 0x40),
    "MENU_TEXT": (0xFF, 0xFF, 0xF0),
    "MENU_TEXT_HOT": (0xFF, 0xFF, 0x00),
    "EXTRA_LINE": (0x20, 0x80, 0x40),
    "EXTRA_TEXT": (0xFF, 0xFF, 0xFF),
    "CHECK_NORMAL": (0x10, 0x10, 0x10),
    "CHECK_HOT": (0xF0, 0x40, 0x40),
}
MAINMENU = (60, 0)  # a 9 x 9 nine-part border of 3 x 3 parts
CHECK = (100, 0)    # 2 states of 8 x 8
STATES = ("BUTTON_NORMAL", "BUTTON_HOT", "BUTTON_PRESSED")

# Button pictures: 3 states of 18 x 17, each with its own mark.
GLYPHS = {"BICONCLOSE": (0, 20), "BICONMAX": (60, 20), "BICONMIN": (120, 20),
          "BICONNORM": (0, 40), "BICONHELP": (60, 40)}
TITLEBUTTON = (120, 40)  # 3 states of 16 x 17
BW, BH, TW = 18, 17, 16


def bgr(rgb):
    r, g, b = rgb
    return "$00%02X%02X%02X" % (b, g, r)


def options():
    def piece(x, y, w, h):
        return "%04d %04d %04d %04d" % (x, y, x + w, y + h)
    lines = ["[GLOBALINFO]", "VERSION=4.71", "AUTHOR=Vorix tests", "DESCRIPTION=Fixture skin of the form frame",
             "MASTERBITMAP=MASTER.BMP", "COLOR=" + bgr(COLOURS["CLIENT"]), "FONTCOLOR=$00000000"]
    for name, (x, y) in GLYPHS.items():
        lines.append("%s=@%s 3 0" % (name, piece(x, y, 3 * BW, BH)))
    lines.append("TITLEBUTTON=@%s 3 0" % piece(TITLEBUTTON[0], TITLEBUTTON[1], 3 * TW, BH))
    lines.append("CHECK=@%s 2 0" % piece(CHECK[0], CHECK[1], 16, 8))
    lines += ["", "[FORM]", "COLOR=" + bgr(COLOURS["CLIENT"]), "HOTCOLOR=" + bgr(COLOURS["CLIENT"]),
              "FONTCOLOR=$00000000",
              "BORDERSMASK=^%s 0004 0004 0004 0004 2 0 0 0" % piece(0, 0, 24, 12),
              "", "[FORMTITLE]", "COLOR=" + bgr(COLOURS["TITLE_INACTIVE"]),
              "HOTCOLOR=" + bgr(COLOURS["TITLE_ACTIVE"]),
              "FONTCOLOR=" + bgr(COLOURS["CAPTION_TEXT"]), "HOTFONTCOLOR=" + bgr(COLOURS["CAPTION_TEXT"]),
              "BORDERSMASK=^%s 0004 0004 0004 0004 2 0 0 0" % piece(30, 0, 24, 12),
              "", "[MENULINE]", "COLOR=" + bgr(COLOURS["MENULINE_INACTIVE"]),
              "HOTCOLOR=" + bgr(COLOURS["MENULINE_ACTIVE"]),
              "FONTCOLOR=" + bgr(COLOURS["MENU_TEXT"]), "HOTFONTCOLOR=" + bgr(COLOURS["MENU_HOT_TEXT"]),
              "", "[MDIAREA]", "COLOR=" + bgr(COLOURS["MDIAREA"]), "HOTCOLOR=" + bgr(COLOURS["MDIAREA"]), "",
              "[MAINMENU]", "COLOR=" + bgr(COLOURS["MENU_BACK"]), "HOTCOLOR=" + bgr(COLOURS["MENU_BACK"]),
              "FONTCOLOR=" + bgr(COLOURS["MENU_TEXT"]),
              "BORDERSMASK=^%s 0003 0003 0003 0003 1 0 0 3" % piece(MAINMENU[0], MAINMENU[1], 9, 9), "",
              "[MENUITEM]", "COLOR=" + bgr(COLOURS["MENU_ITEM"]), "HOTCOLOR=" + bgr(COLOURS["MENU_ITEM_HOT"]),
              "FONTCOLOR=" + bgr(COLOURS["MENU_TEXT"]), "HOTFONTCOLOR=" + bgr(COLOURS["MENU_TEXT_HOT"]), "",
              "[EXTRALINE]", "COLOR=" + bgr(COLOURS["EXTRA_LINE"]), "HOTCOLOR=" + bgr(COLOURS["EXTRA_LINE"]),
              "FONTCOLOR=" + bgr(COLOURS["EXTRA_TEXT"]), ""]
    return "\n".join(lines)


def master():
    px = [[(0xC8, 0xC8, 0xC8)] * W for _ in range(H)]

    def fill(x0, y0, w, h, c):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                px[y][x] = c

    # Nine-part borders of 4 x 4 parts, state 0 (inactive) then state 1
    # (active); the corner parts lose their outer three pixels.
    def border(x0, inactive, active):
        for state, colour in ((0, inactive), (1, active)):
            left = x0 + state * 12
            fill(left, 0, 12, 12, colour)
            # The centre part is all key: the section's own colour shows there.
            fill(left + 4, 4, 4, 4, KEY)
            for cx, cy, dx, dy in ((0, 0, 1, 1), (8, 0, -1, 1), (0, 8, 1, -1), (8, 8, -1, -1)):
                ox = left + cx + (3 if dx < 0 else 0)
                oy = cy + (3 if dy < 0 else 0)
                for ex, ey in ((0, 0), (1, 0), (0, 1)):
                    px[oy + dy * ey][ox + dx * ex] = KEY
    border(0, COLOURS["FRAME_INACTIVE"], COLOURS["FRAME_ACTIVE"])
    border(30, COLOURS["TITLE_FRAME_INACTIVE"], COLOURS["TITLE_FRAME_ACTIVE"])
    # The popup frame: one state, the centre key, three key pixels in each
    # corner part.
    x0, y0 = MAINMENU
    fill(x0, y0, 9, 9, COLOURS["MENU_FRAME"])
    fill(x0 + 3, y0 + 3, 3, 3, KEY)
    for cx, cy, dx, dy in ((0, 0, 1, 1), (6, 0, -1, 1), (0, 6, 1, -1), (6, 6, -1, -1)):
        ox = x0 + cx + (2 if dx < 0 else 0)
        oy = y0 + cy + (2 if dy < 0 else 0)
        for ex, ey in ((0, 0), (1, 0), (0, 1)):
            px[oy + dy * ey][ox + dx * ex] = KEY
    fill(CHECK[0], CHECK[1], 8, 8, COLOURS["CHECK_NORMAL"])
    fill(CHECK[0] + 8, CHECK[1], 8, 8, COLOURS["CHECK_HOT"])

    def button(x0, y0, w, mark):
        for s, state in enumerate(STATES):
            left = x0 + s * w
            fill(left, y0, w, BH, COLOURS[state])
            mark(left, y0)
    m = COLOURS["MARK"]
    marks = {
        "BICONCLOSE": lambda l, t: [px[t + 4 + i].__setitem__(l + 5 + i, m) or px[t + 4 + i].__setitem__(l + 12 - i, m)
                                    for i in range(8)],
        "BICONMAX": lambda l, t: (fill(l + 4, t + 4, 10, 2, m), fill(l + 4, t + 12, 10, 1, m),
                                  fill(l + 4, t + 4, 1, 9, m), fill(l + 13, t + 4, 1, 9, m)),
        "BICONMIN": lambda l, t: fill(l + 4, t + 11, 8, 2, m),
        "BICONNORM": lambda l, t: (fill(l + 6, t + 3, 8, 2, m), fill(l + 3, t + 7, 8, 6, m)),
        "BICONHELP": lambda l, t: (fill(l + 7, t + 3, 4, 2, m), fill(l + 8, t + 8, 2, 3, m), fill(l + 8, t + 12, 2, 2, m)),
    }
    for name, (x, y) in GLYPHS.items():
        button(x, y, BW, marks[name])
    button(TITLEBUTTON[0], TITLEBUTTON[1], TW, lambda l, t: None)
    return px


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    skin = os.path.join(sys.argv[1], SKIN)
    os.makedirs(skin, exist_ok=True)
    ppm = os.path.join(skin, "master.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        f.write(bytes(v for row in master() for p in row for v in p))
    subprocess.run(["convert", ppm, "-type", "truecolor", "BMP3:" + os.path.join(skin, "master.bmp")], check=True)
    os.remove(ppm)
    with open(os.path.join(skin, "Options.dat"), "w", newline="\r\n") as f:
        f.write(options())
    for name, rgb in COLOURS.items():
        print(name, *rgb)


if __name__ == "__main__":
    main()
