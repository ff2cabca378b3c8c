#!/usr/bin/python3
"""Video in the skin's key colour shows on the screen, not the desktop
through it: key_colour_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, over a desktop of a colour of
its own, so a hole through the window shows. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect  # noqa: E402


def panel_pixels(rows, geo):
    x0, y0, w, h = vc.PREVIEW_PANEL
    return [tuple(rows[geo[1] + y][geo[0] + x][:3]) for y in range(y0 + 4, y0 + h - 4, 2)
            for x in range(x0 + 4, x0 + w - 4, 2)]


def check_key_colour_video():
    """The camera's magenta bar (the skin's key colour) shows as magenta on
    the screen, not as the desktop below the window; the window's rounded
    corner still shows the desktop."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ph.paint_desktop(s)
            wid, geo = vc.open_preview(s, "key-colour-before")

            def magenta_shown():
                pixels = panel_pixels(ph.root_rows(s, "key-colour-video"), geo)
                holes = sum(1 for p in pixels if p == ph.DESKTOP)
                magenta = sum(1 for p in pixels if p[1] < 40 and min(p[0], p[2]) > 200)
                return holes == 0 and magenta > len(pixels) // 20, f"{magenta} magenta, {holes} desktop pixels"
            vc.wait_for("the magenta bar on the screen", magenta_shown, timeout=20)
            rows = ph.root_rows(s, "key-colour-corner")
            expect(tuple(rows[geo[1]][geo[0]][:3]) == ph.DESKTOP, "the window's corner does not show the desktop")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "display", "convert"))


if __name__ == "__main__":
    sys.exit(main())
