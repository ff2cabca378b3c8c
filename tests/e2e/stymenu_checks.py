#!/usr/bin/python3
"""The themed menus' whole-program checks: stymenu_checks.py <check> <path of stymenu_app>.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
Screenshots stay in stymenu-screenshots/ beside the program.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check  # noqa: E402

APP = None
HERE = os.path.dirname(os.path.abspath(__file__))
# Written by controls/tests/sty_theme_writer.py; its menu colours as (r, g, b).
THEME = os.path.join(HERE, "..", "..", "controls", "tests", "data", "themes", "harbour.thm")
BAR = (0x60, 0xC0, 0x80)
BACKGROUND = (0xF0, 0xF8, 0xE0)
SELECTED = (0xF0, 0xA0, 0x30)
SELECTED_BORDER = (0x80, 0x20, 0x10)
SEPARATOR = (0x84, 0x82, 0x84)
GREEN = (0, 0xC0, 0)
BLACK = (0, 0, 0)
GREY = (0x80, 0x80, 0x80)


def shots():
    folder = os.path.join(os.path.dirname(os.path.abspath(APP)), "stymenu-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def rect(line):
    return tuple(int(v) for v in line.split())


def check_themed_popup():
    # The open popup on a real X server: the item under the pointer in the
    # theme's selection colours, the side bar and background elsewhere, a
    # separator line, the check-mark bitmap, a checked item's image in its
    # framed box, and grey text on the disabled item.
    with XSession() as x:
        app = x.start([APP, THEME])
        x.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        app.send("popup")
        menu = rect(app.expect_line("MENU"))
        items = [rect(app.expect_line("ITEM")) for _ in range(5)]
        expect(app.expect_line("SELECTED") == "-1", f"selection at opening: {app.seen}")
        opened, sep, checked, with_image, disabled = items
        x.xdotool("mousemove", (opened[0] + opened[2]) // 2, (opened[1] + opened[3]) // 2)
        expect(app.expect_line("SELECTED") == "0", f"selection under the pointer: {app.seen}")
        screen = x.screenshot(os.path.join(shots(), "themed-popup.png"))

        def px(px_, py_):
            return screen[py_][px_]

        l, t, r, b = opened
        expect(px(l, t) == SELECTED_BORDER, f"selection frame {px(l, t)}")
        expect(px(l + 2, t + 2) == SELECTED, f"selection fill {px(l + 2, t + 2)}")
        l, t, r, b = sep
        expect(px(l + 3, t + 2) == BAR, f"separator bar {px(l + 3, t + 2)}")
        expect(px(l + 40, t + 2) == SEPARATOR, f"separator line {px(l + 40, t + 2)}")
        expect(px(l + 40, t + 3) == BACKGROUND, f"below the separator line {px(l + 40, t + 3)}")
        l, t, r, b = checked
        cx, cy = l + 4, t + 3
        expect(px(cx + 3, cy + 7) == BLACK and px(cx + 12, cy + 4) == BLACK, "no check mark")
        expect(px(cx + 1, cy + 1) == BAR, f"check mark's see-through corner {px(cx + 1, cy + 1)}")
        expect(px(r - 3, b - 2) == BACKGROUND, f"item background {px(r - 3, b - 2)}")
        l, t, r, b = with_image
        cx = l + 4
        expect(px(cx - 2, t + 1) == BLACK, f"image box frame {px(cx - 2, t + 1)}")
        expect(px(cx - 1, t + 10) == SELECTED, f"image box fill {px(cx - 1, t + 10)}")
        expect(px(cx + 8, t + 11) == GREEN, f"image {px(cx + 8, t + 11)}")
        l, t, r, b = disabled
        text = {px(xx, yy) for yy in range(t + 4, b) for xx in range(l + 30, min(r, l + 90))}
        expect(GREY in text, "no grey text on the disabled item")
        expect(SELECTED not in text, "the disabled item looks selected")
        expect(menu[0] <= opened[0] and opened[2] <= menu[2], f"items {opened} outside the menu {menu}")

        x.xdotool("key", "Escape")
        app.expect_line("CLOSED")
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    return run_check(globals(), check, ["Xvfb", "xdotool", "import", "convert"])


if __name__ == "__main__":
    sys.exit(main())
