#!/usr/bin/python3
"""The message dialogs in a right-to-left language: rtl_dialogs_checks.py <check> <path of rtl_dialogs_app>.

Each dialog (the wide one, the skinned one) shows the same text twice: in
English, then after a language file of Hebrew texts (data/hebrew.ini beside
this script) is loaded. The Hebrew dialog's screenshot is the English one's
layout mirrored: the icon at the right, as far from the right edge as it
stood from the left; the text ending where the English one began, counted
from the other side; the row of buttons as it was (Yes first at the left:
a click there answers Yes). The Hebrew text reads as HarfBuzz's own
renderer (hb-view, right to left, same face and size) draws it: the same
words, of the same widths, in the same order.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import CheckFailed, XSession, expect, finish, parse_ppm, run_check, wait_until  # noqa: E402

APP = None
HERE = os.path.dirname(os.path.abspath(__file__))
HEBREW = os.path.join(HERE, "data", "hebrew.ini")
KEY = "MSG_MAIN_CREATEPATHFAILED"
# The icon stands a margin from its side; glyphs' side bearings and an
# icon picture not centred in its square leave the mirrored places a few
# pixels apart.
SLACK = 3


def language_text(path, key):
    """The value of `key` in section LANGRES of a language file."""
    section = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line.strip("[]").upper()
            elif section == "LANGRES" and "=" in line:
                name, value = line.split("=", 1)
                if name.strip().upper() == key:
                    return value.strip()
    raise CheckFailed(f"no {key} in {path}")


def crop(rows, x, y, w, h):
    return [list(row[x:x + w]) for row in rows[y:y + h]]


def saturated(p):
    return max(p) - min(p) > 60


def analyse(client, buttons_top):
    """The icon's box (by its coloured pixels) and the columns of the text's
    ink (half covered or more, against the dialog's face) above the
    buttons."""
    face = client[2][2][1]
    icon = [(x, y) for y in range(buttons_top) for x, p in enumerate(client[y]) if saturated(p)]
    expect(icon, "no icon in the dialog")
    ix0, ix1 = min(x for x, _ in icon), max(x for x, _ in icon)
    iy0, iy1 = min(y for _, y in icon), max(y for _, y in icon)
    ink = {}
    for y in range(buttons_top):
        for x, p in enumerate(client[y]):
            if ix0 - 4 <= x <= ix1 + 4 or saturated(p):
                continue
            if (face - p[1]) * 2 > face:
                ink[x] = ink.get(x, 0) + 1
    expect(ink, "no text in the dialog")
    return {"icon": (ix0, iy0, ix1, iy1), "ink": ink}


def words(ink, count):
    """The stretches of the text's ink between its count - 1 widest gaps:
    each word's (left, right) from the first inked column."""
    first, last = min(ink), max(ink)
    runs = []
    for x in range(first, last + 1):
        if not ink.get(x):
            continue
        if runs and runs[-1][1] == x:
            runs[-1][1] = x + 1
        else:
            runs.append([x, x + 1])
    gaps = sorted(range(len(runs) - 1), key=lambda i: runs[i + 1][0] - runs[i][1], reverse=True)[:count - 1]
    cuts = sorted(i + 1 for i in gaps)
    out, start = [], 0
    for cut in cuts + [len(runs)]:
        out.append((runs[start][0] - first, runs[cut - 1][1] - first))
        start = cut
    return out


# The face the message font maps to, which has the Hebrew letters
# (fonts-dejavu-core).
MESSAGE_FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def hb_view_ink(text, px):
    """Ink per column of hb-view's drawing of the text right to left in the
    message font's face, at its pixel size."""
    expect(os.path.exists(MESSAGE_FACE), f"no {MESSAGE_FACE}")
    png = subprocess.run(["hb-view", f"--font-file={MESSAGE_FACE}", f"--font-size={px}", "--margin=0", "--direction=rtl",
                          "-O", "png", "--", text], capture_output=True, check=True).stdout
    rows = parse_ppm(subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                                    capture_output=True, check=True).stdout)
    ink = {}
    for row in rows:
        for x, p in enumerate(row):
            if p[1] < 128:
                ink[x] = ink.get(x, 0) + 1
    return ink


def show(s, app, kind, name):
    """Shows the dialog with the text of KEY; (client area, buttons' top,
    font px, Yes's centre) once its painting holds still."""
    app.send(f"{kind} {KEY}")
    cl, ct, cw, ch, buttons_top, px = (int(v) for v in app.expect_line("SHOWN").split())
    yes = tuple(int(v) for v in app.expect_line("YES").split())
    wid = s.wait_viewable(s.find_window("Warning"))
    gx, gy, _, _ = s.geometry(wid)
    last = [None]

    def painted():
        client = crop(s.screenshot(f"rtl-dialogs-{kind}-{name}.png"), gx + cl, gy + ct, cw, ch)
        try:
            found = analyse(client, buttons_top)
        except CheckFailed as e:  # not painted yet
            return False, str(e)
        steady = client == last[0]
        last[0] = client
        return steady, found
    found = wait_until(f"the {name} {kind} dialog painted", painted)
    return last[0], found, buttons_top, px, yes, gx + cl


def mirrored_dialog(kind):
    hebrew = language_text(HEBREW, KEY)
    with XSession(640, 480) as s:
        app = s.start([APP])
        s.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")

        english_client, english, buttons_top, _, yes, _ = show(s, app, kind, "english")
        s.xdotool("key", "Escape")
        expect(app.expect_line("RESULT") == "2", f"{kind}: Escape did not answer Cancel")

        app.send(f"language {HEBREW}")
        expect(app.expect_line("MODE") == "1", "the Hebrew file did not turn the program right to left")
        hebrew_client, rtl, rtl_buttons_top, px, rtl_yes, left = show(s, app, kind, "hebrew")
        w = len(hebrew_client[0])
        print(f"{kind}: english icon {english['icon']} ink {min(english['ink'])}..{max(english['ink'])}; "
              f"hebrew icon {rtl['icon']} ink {min(rtl['ink'])}..{max(rtl['ink'])}; width {w}")
        expect(len(english_client[0]) == w and rtl_buttons_top == buttons_top,
               f"{kind}: the dialogs differ in size; the buttons' width was to set both")

        # The icon: the same picture, at the right, mirrored.
        ix0, iy0, ix1, iy1 = english["icon"]
        jx0, jy0, jx1, jy1 = rtl["icon"]
        expect((jy0, jy1, jx1 - jx0) == (iy0, iy1, ix1 - ix0), f"{kind}: another icon {rtl['icon']}")
        expect(abs((jx0 + jx1) - (w - 1 - ix0 + w - 1 - ix1)) <= 2 * SLACK,
               f"{kind}: the icon at {jx0}..{jx1} is not the mirror of {ix0}..{ix1} in {w}")
        expect(all(english_client[iy0 + y][ix0:ix1 + 1] == hebrew_client[jy0 + y][jx0:jx1 + 1]
                   for y in range(iy1 - iy0 + 1)), f"{kind}: the icon's picture changed")

        # The text: ending as far from the right as the English began from
        # the left, and left of the icon.
        start, end = min(english["ink"]), max(rtl["ink"])
        expect(abs((w - 1 - end) - start) <= SLACK,
               f"{kind}: the Hebrew text ends {w - 1 - end} from the right, the English began {start} from the left")
        expect(end < jx0, f"{kind}: the Hebrew text reaches the icon")

        # The buttons: as they were, Yes at the left.
        expect(english_client[buttons_top:] == hebrew_client[buttons_top:], f"{kind}: the buttons changed")
        expect(rtl_yes[0] - left < w // 4, f"{kind}: Yes is not the first button at the left: {rtl_yes}")

        # The words: hb-view's, in its order.
        count = len(hebrew.split())
        shown, drawn = words(rtl["ink"], count), words(hb_view_ink(hebrew, px), count)
        print(f"{kind}: dialog words {shown}\n{kind}: hb-view words {drawn}")
        widths = [b - a for a, b in shown]
        expected = [b - a for a, b in drawn]
        expect(len(widths) == len(expected) and all(abs(a - b) <= 2 for a, b in zip(widths, expected)),
               f"{kind}: word widths {widths}, hb-view's {expected}")
        expect(all(abs(a[0] - b[0]) <= 2 + i for i, (a, b) in enumerate(zip(shown, drawn))),
               f"{kind}: word places {shown}, hb-view's {drawn}")

        s.xdotool("mousemove", *rtl_yes)
        s.xdotool("click", "1")
        expect(app.expect_line("RESULT") == "6", f"{kind}: the first button did not answer Yes")
        finish(app)


def check_wide_dialog_mirrored():
    mirrored_dialog("wide")


def check_skinned_dialog_mirrored():
    mirrored_dialog("skinned")


def main():
    global APP
    check, APP = sys.argv[1], os.path.abspath(sys.argv[2])
    return run_check(globals(), check, ("Xvfb", "xdotool", "hb-view", "convert"))


if __name__ == "__main__":
    sys.exit(main())
