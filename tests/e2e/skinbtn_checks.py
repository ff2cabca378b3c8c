#!/usr/bin/python3
"""The skinned buttons' checks: skinbtn_checks.py <check> <path of skinbtn_app>.

Real pointer and keyboard input (xdotool) on a form of the skin engine's
group box, push button, check boxes and bitmap button, once as the program
has them (no skin) and once with the fixture skin loaded. Screenshots go to
skinbtn-screenshots/ beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402

APP = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shots_folder():
    folder = os.path.join(os.path.dirname(APP), "skinbtn-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def start(x, skin_root=None):
    app = x.start([APP] + ([skin_root] if skin_root else []))
    points = {}
    for tag in ("BUTTON", "CHECK", "LOCKED", "BITBTN", "AWAY"):
        points[tag] = tuple(int(v) for v in app.expect_line(tag).split())
    x.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    return app, points


def state(app):
    app.send("state")
    return app.expect_line("STATE").split()


def drive(x, app, at):
    """The same input on either form; the events it must and must not give."""
    # A click, then the space bar on the button the click focused.
    x.xdotool("mousemove", *at["BUTTON"], "click", 1)
    app.expect_line("CLICK")
    x.xdotool("key", "space")
    app.expect_line("CLICK")
    # A press on the button released away from it: no click. The check
    # box's click after it is the mark that the release was handled.
    x.xdotool("mousemove", *at["BUTTON"], "mousedown", 1)
    x.xdotool("mousemove", *at["AWAY"], "mouseup", 1)
    x.xdotool("mousemove", *at["CHECK"], "click", 1)
    expect(app.expect_line("CHECK") == "1", f"the check box after a click: {app.seen}")
    expect(app.seen.count("CLICK") == 2, f"a press released outside clicked: {app.seen}")
    x.xdotool("key", "space")
    expect(app.expect_line("CHECK") == "0", f"the check box after space: {app.seen}")
    # The read-only box takes the focus by the keyboard but nothing else.
    x.xdotool("key", "Tab")
    x.xdotool("mousemove", *at["LOCKED"], "click", 1)
    x.xdotool("click", "--repeat", 2, "--delay", 40, 1)
    x.xdotool("key", "space")
    def focused():
        now = state(app)
        return now[2] == "locked", now
    wait_until("the read-only box focused", focused)
    x.xdotool("mousemove", *at["BITBTN"], "click", 1)
    app.expect_line("BITCLICK")
    expect(state(app)[:2] == ["0", "0"], f"check boxes: {app.seen}")
    expect("LOCKED-CLICK" not in app.seen, f"the read-only box fired a click: {app.seen}")


def region(rows, geo, box):
    x0, y0, w, h = box
    return [row[x0 - geo[0]:x0 - geo[0] + w] for row in rows[y0 - geo[1]:y0 - geo[1] + h]]


def check_unskinned():
    # As the program has them: standard controls.
    with XSession() as x:
        app, at = start(x)
        wid = x.find_window("vorix-e2e-skinbtn")
        x.screenshot(os.path.join(shots_folder(), "unskinned.png"), window=wid)
        drive(x, app, at)
        app.send("hot")
        expect(app.expect_line("HOT") == "0", "no hot look without a skin")
        finish(app)


def check_skinned():
    # The fixture skin loaded: the controls paint themselves and show the
    # hot look under the pointer.
    with XSession() as x, tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(SOURCE, "skins", "tests", "make_test_skin.py"), tmp],
                       check=True, timeout=60)
        app, at = start(x, tmp)
        wid = x.find_window("vorix-e2e-skinbtn")
        geo = x.geometry(wid)
        bx, by = at["BUTTON"]
        box = (bx - 50, by - 10, 100, 20)
        x.xdotool("mousemove", *at["AWAY"])
        normal = region(x.screenshot(os.path.join(shots_folder(), "skinned.png")), (0, 0), box)
        x.xdotool("mousemove", bx, by)

        def hot():
            app.send("hot")
            now = app.expect_line("HOT")
            return now == "1", now
        wait_until("the button hot under the pointer", hot)
        shot = x.screenshot(os.path.join(shots_folder(), "skinned-hot.png"))
        expect(region(shot, (0, 0), box) != normal, "the hot look is not painted")
        expect(geo[2] > 0, "the form has a size")
        drive(x, app, at)
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    return run_check(globals(), check, ("Xvfb", "xdotool", "xwininfo", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
