#!/usr/bin/python3
"""A picture that cannot be read, opened in the browser: unreadable_picture_checks.py <check> <path of vorix>
[screenshot folder].

damaged_picture_told: beside a good picture, a JPEG cut short after its
first bytes shows the "?" placeholder in the column; a click on it shows
the Hint window, whose text (copied out with Ctrl+C and read with xclip)
says the picture cannot be read, naming it. The good picture clicked after
it shows in the panel.

cut_picture_shown: a JPEG cut short in its pictures' data (the first 40 %
of a 320 x 240 plasma) opened in the panel shows what ImageMagick decodes
from the same file: the rows that came, their mean colour close to
ImageMagick's, and grey (128, 128, 128), not green, below. A file of junk
bytes named .jpg beside it still says it cannot be read.

cut_gif_shown: a GIF cut with head -c after 40 % of its bytes (a 320 x 240
plasma, named .jpg as the browser lists pictures) opened in the panel shows
the rows that came, as its thumbnail does: not a black panel, the top
rows' mean colour close to what ImageMagick decodes of the whole file. A
GIF cut inside its colour table (298 bytes) says it cannot be read.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import HINT_TITLE, focus  # noqa: E402

RED = (224, 16, 16)
BLUE = (0, 0, 255)  # the placeholder's "?"
PANEL_MIDDLE = (431, 236)  # the middle of the browser's picture panel (window coordinates)
GREY = (128, 128, 128)     # what the picture reader gives for rows a cut JPEG lacks


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def check_damaged_picture_told():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            good, broken = os.path.join(album, "a-good.jpg"), os.path.join(album, "b-broken.jpg")
            subprocess.run(["convert", "-size", "320x240", "xc:#%02X%02X%02X" % RED, good], check=True)
            with open(good, "rb") as f:
                head = f.read(40)
            with open(broken, "wb") as f:
                f.write(head)
            # The cut file is no picture to ImageMagick either.
            expect(subprocess.run(["identify", broken], capture_output=True).returncode != 0,
                   "identify reads the cut picture")

            def column():
                rows = vc.shot(s, "unreadable-column", geo)
                counts = (vc.cell_count(rows, 0, RED, 24), vc.cell_count(rows, 1, BLUE, 24))
                return counts[0] > 1000 and counts[1] > 30, f"red pixels, placeholder marks {counts}"
            vc.open_mode(s, geo, "BF", "unreadable-column", ready=column, timeout=60)

            vc.click(s, geo, vc.viewer_cell(1))
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=30))
            vc.shot(s, "unreadable-told", geo)
            s.xdotool("windowfocus", str(hint))
            vc.wait_for("the hint with the keyboard", lambda: (focus(s) == hint, f"focus on {focus(s)}"), timeout=10)
            s.xdotool("key", "ctrl+c")
            told = f"The picture {broken} cannot be read."
            vc.wait_for_clipboard(s, "the hint's text on the clipboard", lambda text: told in text)
            s.xdotool("key", "Escape")

            expect_good_picture_shown(s, run, geo, "unreadable-good")
        finally:
            run.close()


def expect_good_picture_shown(s, run, geo, shot):
    """The program still answers: the red picture of the first cell,
    clicked, shows in the panel."""
    vc.click(s, geo, vc.viewer_cell(0))
    vc.wait_for("the good picture in the panel",
                lambda: (near(vc.shot(s, shot, geo)[PANEL_MIDDLE[1]][PANEL_MIDDLE[0]], RED),
                         "the panel's middle is not red"), timeout=30)
    expect(process_alive(run.app.pid), "vorix ended")


def copy_hint(s):
    """The Hint window, once shown, copies its text to the clipboard (Ctrl+C)."""
    hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=30))
    s.xdotool("windowfocus", str(hint))
    vc.wait_for("the hint with the keyboard", lambda: (focus(s) == hint, f"focus on {focus(s)}"), timeout=10)
    s.xdotool("key", "ctrl+c")
    return hint


def expect_second_told_unreadable(s, run, geo, path, shot):
    """The column's second picture, clicked, is told unreadable in the
    Hint window, naming `path`; the program lives on."""
    vc.click(s, geo, vc.viewer_cell(1))
    copy_hint(s)
    told = f"The picture {path} cannot be read."
    vc.wait_for_clipboard(s, "the hint's text on the clipboard", lambda text: told in text)
    vc.shot(s, shot, geo)
    s.xdotool("key", "Escape")
    expect(process_alive(run.app.pid), "vorix ended")


def decoded_rgb(path, width, height):
    """ImageMagick's decode of a picture as top-down rows of (r, g, b)."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    expect(len(raw) == width * height * 3, f"ImageMagick gave {len(raw)} bytes")
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def mean(pixels):
    pixels = list(pixels)
    return tuple(sum(p[c] for p in pixels) / max(len(pixels), 1) for c in range(3))


def picture_box(rows):
    """The bounding box (left, top, width, height) of the panel's non-black pixels."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    xs, ys = [], []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            if max(rows[y][x]) > 24:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def check_cut_picture_shown():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            whole, cut, junk = (os.path.join(album, n) for n in ("whole.jpg", "a-cut.jpg", "b-junk.jpg"))
            subprocess.run(["convert", "-seed", "3", "-size", "320x240", "plasma:", whole], check=True)
            with open(whole, "rb") as f:
                data = f.read()
            os.remove(whole)
            with open(cut, "wb") as f:
                f.write(data[:len(data) * 2 // 5])
            with open(junk, "wb") as f:
                f.write(b"not a picture at all\n" * 100)
            ref = decoded_rgb(cut, 320, 240)
            grey_from = next(y for y in range(240) if all(p == GREY for row in ref[y:] for p in row))
            expect(40 < grey_from < 200, f"ImageMagick decodes {grey_from} rows of the cut picture")
            # The rows that came, a few short of the last (its blocks blend into the grey).
            ref_top = mean(p for row in ref[:grey_from - 8] for p in row)

            def column():
                rows = vc.shot(s, "cut-column", geo)
                return vc.cell_count(rows, 0, GREY, 3) > 400, "no grey in the cut picture's thumbnail"
            vc.open_mode(s, geo, "BF", "cut-column", ready=column, timeout=60)

            vc.click(s, geo, vc.viewer_cell(0))
            seen = {}

            def shown():
                rows = vc.shot(s, "cut-shown", geo)
                box = picture_box(rows)
                if not box or box[2] < 200 or box[3] < 150:
                    return False, f"no picture in the panel (box {box})"
                left, top, width, height = box
                scale = height / 240

                def band(first, last):
                    return [rows[y][x] for y in range(top + int(first * scale), top + int(last * scale))
                            for x in range(left + 2, left + width - 2)]
                decoded, missing = band(0, grey_from - 8), band(grey_from + 8, 238)
                seen["top"], seen["bottom"] = mean(decoded), mean(missing)
                seen["green"] = sum(1 for p in missing if p[1] > 100 and p[0] < 40 and p[2] < 40)
                seen["grey"] = sum(1 for p in missing if all(abs(a - b) <= 4 for a, b in zip(p, GREY)))
                close = all(abs(a - b) <= 12 for a, b in zip(seen["top"], ref_top))
                return (close and seen["green"] == 0 and seen["grey"] >= 0.95 * len(missing),
                        f"box {box}, ImageMagick's top {ref_top}, seen {seen} of {len(missing)} below")
            vc.wait_for("the cut picture's decoded rows and grey below in the panel", shown, timeout=30)

            expect_second_told_unreadable(s, run, geo, junk, "cut-junk-told")
        finally:
            run.close()


def check_cut_gif_shown():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            whole = os.path.join(run.folder, "whole.gif")
            cut, broken = os.path.join(album, "a-cut-gif.jpg"), os.path.join(album, "b-broken-gif.jpg")
            subprocess.run(["convert", "-seed", "3", "-size", "320x240", "plasma:", whole], check=True)
            ref = decoded_rgb(whole, 320, 240)
            size = os.path.getsize(whole)
            with open(cut, "wb") as out:
                subprocess.run(["head", "-c", str(size * 2 // 5), whole], stdout=out, check=True)
            with open(broken, "wb") as out:
                subprocess.run(["head", "-c", "298", whole], stdout=out, check=True)
            os.remove(whole)
            kinds = subprocess.run(["file", "-b", cut, broken], capture_output=True, text=True).stdout
            expect(kinds.count("GIF image data") == 2, f"the cut files are {kinds!r}")
            # The top quarter of the rows came whole in 40 % of the bytes.
            ref_top = mean(p for row in ref[:60] for p in row)

            def column():
                # The plasma's colours in the thumbnail's top, not the
                # placeholder's blue "?".
                rows = vc.shot(s, "cut-gif-column", geo)
                x, y = vc.viewer_cell(0)
                count = sum(1 for yy in range(y - 30, y) for xx in range(x - 40, x + 40)
                            if max(rows[yy][xx]) - min(rows[yy][xx]) > 40 and not near(rows[yy][xx], BLUE))
                return count > 1200, f"{count} pixels of the plasma in the cut GIF's thumbnail"
            vc.open_mode(s, geo, "BF", "cut-gif-column", ready=column, timeout=60)

            vc.click(s, geo, vc.viewer_cell(0))
            seen = {}

            def shown():
                rows = vc.shot(s, "cut-gif-shown", geo)
                box = picture_box(rows)
                if not box or box[2] < 200:
                    return False, f"a black panel (box {box})"
                left, top, width, _ = box
                scale = width / 320
                band = [rows[y][x] for y in range(top, top + int(60 * scale)) for x in range(left + 2, left + width - 2)]
                seen["top"] = mean(band)
                close = all(abs(a - b) <= 12 for a, b in zip(seen["top"], ref_top))
                return close, f"box {box}, ImageMagick's top {ref_top}, seen {seen}"
            vc.wait_for("the cut GIF's rows in the panel", shown, timeout=30)

            expect_second_told_unreadable(s, run, geo, broken, "cut-gif-broken-told")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify", "xclip", "head",
                                               "file"))


if __name__ == "__main__":
    sys.exit(main())
