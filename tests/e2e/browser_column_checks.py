#!/usr/bin/python3
"""The browser's column under the user's hands: a right-button drag, the
rename window, the mouse wheel:
browser_column_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# The rename window: 334 x 78 pixels of client area in a tool window's
# frame (3 pixels each side) under its small caption (15 pixels).
RENAME_TITLE = "Rename"
RENAME_OUTER = (334 + 2 * 3, 78 + 2 * 3 + 15)


def browse_two_pictures(s, run, name):
    """Two pictures made by ImageMagick in the other-devices Default album,
    shown by the browser; answers the main window's id and geometry."""
    wid, geo = vc.main_window(s)
    album = vc.wait_default_album(run)
    for colour, file in (("red", "a-red.jpg"), ("blue", "b-blue.jpg")):
        subprocess.run(["convert", "-size", "160x120", f"xc:{colour}", os.path.join(album, file)], check=True)
    vc.click(s, geo, vc.HOME_BUTTONS["BF"])
    vc.wait_for("the first picture's thumbnail in the column",
                lambda: (vc.thumbnail_pixels(vc.shot(s, name, geo), 0) > 500, "no thumbnail"), timeout=30)
    return wid, geo, album


def menu_below(rows, x, y):
    """Pixels of a light, grey menu face in the box below and right of (x, y)."""
    return sum(1 for yy in range(y + 4, y + 40) for xx in range(x + 4, x + 60)
               if min(rows[yy][xx]) > 180 and max(rows[yy][xx]) - min(rows[yy][xx]) < 30)


def check_drag_thumbnail():
    """A right-button press on a thumbnail, moved, moves the window with the
    pointer; a right click that does not move still opens the file menu."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo, _ = browse_two_pictures(s, run, "drag-thumb-before")
            cell = vc.viewer_cell(0)
            x, y = geo[0] + cell[0], geo[1] + cell[1]
            s.xdotool("mousemove", x, y)
            s.xdotool("mousedown", "3")
            for step in range(1, 6):
                s.xdotool("mousemove", x + 12 * step, y + 8 * step)
            s.xdotool("mouseup", "3")
            want = (geo[0] + 60, geo[1] + 40)
            geo = vc.wait_for(f"the window at {want}", lambda: (s.geometry(wid)[:2] == want, s.geometry(wid)))
            vc.shot(s, "drag-thumb-moved", geo)

            # A plain right click on the thumbnail opens the file menu.
            x, y = geo[0] + cell[0], geo[1] + cell[1]
            s.xdotool("mousemove", x, y)
            s.xdotool("click", "3")

            def menu():
                rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-drag-thumb-menu.png"))
                return menu_below(rows, x, y) > 1000, f"{menu_below(rows, x, y)} menu-face pixels by the pointer"
            vc.wait_for("the file menu at the pointer", menu, timeout=20)
            s.xdotool("key", "Escape")
            expect(s.geometry(wid)[:2] == want, f"the click moved the window: {s.geometry(wid)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_rename_window():
    """F3 on a selected thumbnail opens the small rename window (334 x 78
    client pixels under a tool window's caption); the name typed there is
    the picture's new name on disk."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo, album = browse_two_pictures(s, run, "rename-before")
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            s.xdotool("key", "F3")
            dialog = s.find_window(RENAME_TITLE, timeout=20)
            s.wait_viewable(dialog)
            outer = s.geometry(dialog)
            s.screenshot(os.path.join(vc.SHOTS, "vorix-rename-window.png"))
            expect(tuple(outer[2:]) == RENAME_OUTER, f"rename window {outer[2]} x {outer[3]}, expected {RENAME_OUTER}")
            s.xdotool("key", "ctrl+a")
            s.xdotool("type", "holiday.jpg")
            s.xdotool("key", "Return")
            renamed = os.path.join(album, "holiday.jpg")
            vc.wait_for("the picture under its new name",
                        lambda: (os.path.exists(renamed) and not os.path.exists(os.path.join(album, "a-red.jpg")),
                                 f"album: {sorted(os.listdir(album))}"), timeout=20)
            kind = subprocess.run(["identify", "-format", "%m %w %h", renamed], capture_output=True, text=True)
            expect(kind.stdout.strip() == "JPEG 160 120", f"identify: {kind.stdout!r} {kind.stderr!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_wheel_scrolls_list():
    """The mouse wheel over the thumbnail list scrolls it, without a click
    on the list first (the focus is elsewhere, as after a mode switch)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            for i in range(20):
                subprocess.run(["convert", "-size", "160x120", f"xc:rgb({i * 12},{255 - i * 12},100)",
                                os.path.join(album, f"p{i:02d}.jpg")], check=True)
            left, top, width, height = vc.VIEWER

            def column(rows):
                return [row[left:left + width] for row in rows[top:top + height]]

            def listed():
                rows = vc.shot(s, "wheel-list", geo)
                cell = vc.viewer_cell(0)
                filled = vc.colourful(rows, cell[0] - 30, cell[1] - 20, 60, 40)
                return filled > 500, f"on {vc.page_of(rows)}: {filled} coloured pixels in the first thumbnail"
            vc.open_mode(s, geo, "OD", "wheel-od", ready=listed)
            # The live picture beside it keeps changing: the list alone
            # has to settle (its thumbnails all drawn).
            last = [None]

            def list_settled():
                now = column(vc.shot(s, "wheel-before", geo))
                done, last[0] = now == last[0], now
                return done, "the list still changing"
            vc.wait_for("the list drawn", list_settled, timeout=10)
            before = last[0]
            x, y = vc.viewer_cell(2)
            s.xdotool("mousemove", geo[0] + x, geo[1] + y)
            for _ in range(3):
                s.xdotool("click", "5")  # the wheel turned towards the user
            vc.wait_for("the list scrolled by the wheel",
                        lambda: (column(vc.shot(s, "wheel-after", geo)) != before, "the list did not move"),
                        timeout=10)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def panel_centre(rows):
    x0, y0, w, h = vc.PREVIEW_PANEL
    return tuple(rows[y0 + h // 2][x0 + w // 2][:3])


def is_red(p):
    return p[0] > 180 and p[1] < 70 and p[2] < 70


def is_blue(p):
    return p[2] > 180 and p[0] < 70 and p[1] < 70


def check_slide_show():
    """Two pictures selected in the column (a click, then a Ctrl+click) and
    Ctrl+P: the show puts the first in the player's panel, and after the
    slide interval the second takes its place."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo, _ = browse_two_pictures(s, run, "slide-show-before")
            red, blue = vc.viewer_cell(0), vc.viewer_cell(1)
            s.xdotool("mousemove", geo[0] + red[0], geo[1] + red[1])
            s.xdotool("click", "1")
            vc.wait_for("the clicked red picture in the panel",
                        lambda: (is_red(panel_centre(vc.shot(s, "slide-show-red", geo))), "not red"), timeout=30)
            s.xdotool("mousemove", geo[0] + blue[0], geo[1] + blue[1])
            s.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
            s.xdotool("key", "ctrl+p")

            def next_picture():
                p = panel_centre(vc.shot(s, "slide-show-next", geo))
                return is_blue(p), f"panel centre {p}"
            vc.wait_for("the second picture of the show in the panel", next_picture, timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify"))


if __name__ == "__main__":
    sys.exit(main())
