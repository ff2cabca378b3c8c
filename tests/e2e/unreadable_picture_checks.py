#!/usr/bin/python3
"""A picture that cannot be read, opened in the browser: unreadable_picture_checks.py <check> <path of vorix>
[screenshot folder].

damaged_picture_told: beside a good picture, a JPEG cut short after its
first bytes shows the "?" placeholder in the column; a click on it shows
the Hint window, whose text (copied out with Ctrl+C and read with xclip)
says the picture cannot be read, naming it. The good picture clicked after
it shows in the panel.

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
            vc.wait_for("the hint's text on the clipboard",
                        lambda: (told in s.get_clipboard(), f"clipboard {s.get_clipboard()[:300]!r}"), timeout=10)
            s.xdotool("key", "Escape")

            # The good picture still shows when clicked.
            vc.click(s, geo, vc.viewer_cell(0))
            vc.wait_for("the good picture in the panel",
                        lambda: (near(vc.shot(s, "unreadable-good", geo)[PANEL_MIDDLE[1]][PANEL_MIDDLE[0]], RED),
                                 "the panel's middle is not red"), timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
