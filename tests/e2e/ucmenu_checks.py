#!/usr/bin/python3
"""The wide owner-drawn menu on X: ucmenu_checks.py <check> <path of ucmenu_app>.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check  # noqa: E402

APP = None


def ink_width(text, font):
    """The width ImageMagick's rendering of `text` covers in the menu's font
    (Liberation Sans at 11 pixels, what the menus' MS Sans Serif stands on)."""
    out = subprocess.run(["convert", "-font", font, "-pointsize", "11", "-density", "72", "label:" + text,
                          "-trim", "-format", "%w", "info:"], capture_output=True, check=True, timeout=20)
    return int(out.stdout)


def check_owner_drawn_wide_caption():
    # An owner-drawn popup shows the wide caption itself, not the 8-bit
    # "?????" the menu's text holds, and a click on it runs the item.
    font = subprocess.run(["fc-match", "-f", "%{file}", "Liberation Sans"], capture_output=True, text=True,
                          check=True, timeout=20).stdout
    want, question = ink_width("\u0416" * 5, font), ink_width("?????", font)
    expect(abs(want - question) > 10, f"the reference widths do not tell apart: {want}, {question}")
    with XSession() as x:
        app = x.start([APP])
        x.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        app.send("menu")
        ix, iy, iw, ih = (int(v) for v in app.expect_line("ITEM").split())
        shot = os.path.join(os.path.dirname(os.path.abspath(APP)), "ucmenu-screenshots")
        os.makedirs(shot, exist_ok=True)
        png = os.path.join(shot, "owner_drawn_menu.png")
        rows = x.screenshot(png)
        print(f"screenshot: {png}")
        background = rows[iy + 1][ix + 1]
        # The caption in the left part of the item, the shortcut at its right.
        inked = [xx for yy in range(iy, iy + ih) for xx in range(ix, ix + iw * 2 // 3)
                 if rows[yy][xx] != background]
        expect(inked, "no caption drawn on the item")
        got = max(inked) - min(inked) + 1
        expect(abs(got - want) <= 3, f"the caption covers {got} pixels; the wide text takes {want}, "
                                     f"the 8-bit one {question}")
        keys = [xx for yy in range(iy, iy + ih) for xx in range(ix + iw * 2 // 3, ix + iw)
                if rows[yy][xx] != background]
        expect(keys and abs(max(keys) - (ix + iw - 11)) <= 1, f"the shortcut text ends at {max(keys, default=None)}")
        x.xdotool("mousemove", ix + 10, iy + ih // 2, "click", 1)
        app.expect_line("CLICK")
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    return run_check(globals(), check, ("Xvfb", "xdotool", "convert", "import", "fc-match"))


if __name__ == "__main__":
    sys.exit(main())
