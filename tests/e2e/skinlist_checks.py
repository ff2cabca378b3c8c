#!/usr/bin/python3
"""The skinned list's checks: skinlist_checks.py <check> <path of skinlist_app>.

Real pointer and keyboard input (xdotool) on a form of the skin engine's
list box and read-only combo box: typed letters choosing a row, the current
row kept highlighted without the focus, the read-only box refusing keys and
the drop-down, and, with a skin that has scroll-bar sections, the list's own
skinned bar dragged and clicked. Screenshots go to skinlist-screenshots/
beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402

APP = None

# The selection colour of the classic look, as the screen holds it.
HIGHLIGHT = (0x0A, 0x24, 0x6A)

# A skin of plain colours with every section the list and its bar paint.
SKIN_OPTIONS = """\
[GLOBALINFO]
VERSION=4.71
AUTHOR=Vorix checks
MASTERBITMAP=MASTER.BMP
COLOR=$00E0E0E0
FONTCOLOR=$00000000

[EDIT]
COLOR=$00FFFFFF
FONTCOLOR=$00000000

[COMBOBOX]
COLOR=$00FFFFFF
FONTCOLOR=$00000000

[SCROLLBAR1V]
COLOR=$00E8D8C8
HOTCOLOR=$00F0E4D8

[SCROLLBAR2V]
COLOR=$00D0B8A0
HOTCOLOR=$00E0C8B0

[SCROLLBTNTOP]
COLOR=$00806040
HOTCOLOR=$00A08060

[SCROLLBTNBOTTOM]
COLOR=$00806040
HOTCOLOR=$00A08060

[SCROLLSLIDERV]
COLOR=$00402010
HOTCOLOR=$00604020
"""


def make_skin(root):
    folder = os.path.join(root, "PLAINSKIN")
    os.makedirs(folder)
    with open(os.path.join(folder, "Options.dat"), "w", newline="\r\n") as f:
        f.write(SKIN_OPTIONS)
    subprocess.run(["convert", "-size", "8x8", "xc:#c0c0c0", "-type", "truecolor",
                    "BMP3:" + os.path.join(folder, "master.bmp")], check=True, timeout=60)
    return root


def shots_folder():
    folder = os.path.join(os.path.dirname(APP), "skinlist-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def start(x, skin_root=None):
    app = x.start([APP] + ([skin_root, "PLAINSKIN"] if skin_root else []))
    points = {}
    for tag in ("LIST", "COMBO", "OTHER"):
        points[tag] = tuple(int(v) for v in app.expect_line(tag).split())
    x.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    return app, points


def state(app):
    app.send("state")
    fields = app.expect_line("STATE").split()
    return [int(v) for v in fields[:4]] + [fields[4]]


def wait_state(app, what, want):
    def probe():
        now = state(app)
        return want(now), now
    return wait_until(what, probe)


def region(rows, box):
    x0, y0, w, h = box
    return [px for row in rows[y0:y0 + h] for px in row[x0:x0 + w]]


def type_into_list(x, app, at):
    # A click on the top row in view focuses the list and chooses it.
    x.xdotool("mousemove", *at["LIST"], "click", 1)
    wait_state(app, "the list focused", lambda s: s[0] == s[1] and s[4] == "lstProfile")
    # Two quick letters: "l" finds "LAN (1 Mbps)", "lo" then "Local playback".
    x.xdotool("type", "--delay", "40", "lo")
    wait_state(app, "typing chose the row", lambda s: s[0] == 13)
    expect("CLICK 11" in app.seen and "CLICK 13" in app.seen, f"each letter chose its row: {app.seen}")
    # Backspace until nothing is typed goes back to the first row.
    x.xdotool("key", "--delay", "40", "BackSpace", "BackSpace")
    wait_state(app, "backspace to nothing chose the first row", lambda s: s[0] == 0)


def check_typing():
    with XSession() as x:
        app, at = start(x)
        wid = x.find_window("vorix-e2e-skinlist")
        type_into_list(x, app, at)
        x.xdotool("type", "--delay", "40", "vid")
        wait_state(app, "typing chose the video row", lambda s: s[0] == 25)
        # The focus elsewhere, the current row still shows as chosen.
        x.xdotool("mousemove", *at["OTHER"], "click", 1)
        wait_state(app, "the button focused", lambda s: s[4] == "btnOther")
        geo = x.geometry(wid)
        lx, ly = at["LIST"]

        def highlighted():
            shot = x.screenshot(os.path.join(shots_folder(), "unfocused.png"), window=wid)
            # Row 25 of rows 16 high is in view at the bottom of the list.
            pixels = region(shot, (lx - geo[0] - 50, ly - geo[1], 200, 150))
            return pixels.count(HIGHLIGHT) > 300, pixels.count(HIGHLIGHT)
        wait_until("the unfocused current row highlighted", highlighted)
        # The read-only combo box: focused by a click, but never dropped
        # and never changed by the keys.
        x.xdotool("mousemove", *at["COMBO"], "click", 1)
        wait_state(app, "the combo box focused", lambda s: s[4] == "cmbDeinterlace")
        x.xdotool("key", "--delay", "40", "Down", "F4", "End", "d")
        x.xdotool("mousemove", *at["COMBO"], "click", 1)
        now = wait_state(app, "the combo box unchanged", lambda s: s[2] == 0 and s[3] == 0)
        expect(now[2] == 0 and now[3] == 0, f"the read-only box moved: {now}")
        x.screenshot(os.path.join(shots_folder(), "combo.png"), window=wid)
        expect("COMBO-CHANGE" not in app.seen, f"the read-only box changed: {app.seen}")
        finish(app)


def bar(app):
    app.send("bar")
    line = app.expect_line("BAR")
    expect(line != "none", "the skinned list has no bar of its own")
    return [int(v) for v in line.split()]


def check_skinned_bar():
    with XSession() as x, tempfile.TemporaryDirectory() as tmp:
        app, at = start(x, make_skin(tmp))
        wid = x.find_window("vorix-e2e-skinlist")
        bx, by, arrow_y, pos = bar(app)
        expect(pos == 0, f"the bar starts at the top: {pos}")
        x.screenshot(os.path.join(shots_folder(), "skinned.png"), window=wid)
        # The slider dragged down by 60 pixels in small steps.
        x.xdotool("mousemove", bx, by, "mousedown", 1)
        for dy in range(10, 70, 10):
            x.xdotool("mousemove", bx, by + dy)
        x.xdotool("mouseup", 1)

        def moved():
            s = state(app)
            b = bar(app)
            return s[1] > 5 and b[3] == s[1], (s, b)
        top = wait_until("the dragged bar moved the list", moved)[0][1]
        x.screenshot(os.path.join(shots_folder(), "skinned-dragged.png"), window=wid)
        # A click on the second arrow moves one row.
        x.xdotool("mousemove", bx, arrow_y, "click", 1)
        wait_state(app, "the arrow moved the list a row", lambda s: s[1] == top + 1)
        # The list itself still takes typing.
        type_into_list(x, app, at)
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    return run_check(globals(), check, ("Xvfb", "xdotool", "xwininfo", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
