#!/usr/bin/python3
"""The layered button and label on X: layeredctl_checks.py <check> <path of layeredctl_app>.

A layered form with a translucent picture button and a text label sits over
a coloured window. The root's screenshot is compared with ImageMagick's
composite of the same pictures, with a compositor (real blending) and
without one (the form's shape cuts its clear pixels away). The label drags
its form. Screenshots stay in layeredctl-screenshots/ beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, XSession, expect, finish, read_png, run_check  # noqa: E402

APP = None
BACKDROP = (0x20, 0x60, 0x80)
TOLERANCE = 3


def make_pictures(folder):
    """The form's picture (a clear margin, an opaque panel, a half-clear
    band) and the button's (translucent blue with round corners)."""
    back = os.path.join(folder, "background.png")
    subprocess.run(["convert", "-size", "320x200", "xc:none", "+antialias",
                    "-fill", "#E8E8F0", "-draw", "rectangle 16,16 239,183",
                    "-fill", "rgba(192,48,48,0.5)", "-draw", "rectangle 240,16 303,183",
                    "PNG32:" + back], check=True, timeout=20)
    button = os.path.join(folder, "button.png")
    subprocess.run(["convert", "-size", "120x60", "xc:none", "-fill", "rgba(20,60,200,0.6)",
                    "-draw", "roundrectangle 0,0 119,59 14,14", "PNG32:" + button], check=True, timeout=20)
    return back, button


def expected(folder, back, button, form, at):
    """ImageMagick's composite of the pictures over the coloured window."""
    out = os.path.join(folder, "expected.png")
    subprocess.run(["convert", "-size", "640x480", "xc:#%02X%02X%02X" % BACKDROP,
                    back, "-geometry", f"+{form[0]}+{form[1]}", "-composite",
                    button, "-geometry", f"+{at[0]}+{at[1]}", "-composite", out], check=True, timeout=20)
    return read_png(out)


def shots_folder():
    folder = os.path.join(os.path.dirname(os.path.abspath(APP)), "layeredctl-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def start(x, folder):
    back, button = make_pictures(folder)
    app = x.start([APP, back, button])
    boxes = {}
    for tag in ("FORM", "BUTTON", "LABEL"):
        boxes[tag] = tuple(int(v) for v in app.expect_line(tag).split())
    lxid = x.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    return app, boxes, lxid, back, button


def differing(shot, want, x0, y0, x1, y1, skip=None):
    """Pixels of the box that differ from the composite by more than the tolerance."""
    bad = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if skip and skip[0] <= x < skip[2] and skip[1] <= y < skip[3]:
                continue
            if any(abs(a - b) > TOLERANCE for a, b in zip(shot[y][x], want[y][x])):
                bad.append((x, y, shot[y][x], want[y][x]))
    return bad


def settled_screenshot(x, png, ready):
    """The root once `ready(rows)` holds (the compositor paints a moment
    after the window shows)."""
    deadline = time.monotonic() + 10 * PATIENCE
    while True:
        rows = x.screenshot(png)
        if ready(rows) or time.monotonic() > deadline:
            return rows
        time.sleep(0.1)


def dark(pixel):
    return sum(pixel) < 200


def blended(compositor):
    with XSession(compositor=compositor) as x, tempfile.TemporaryDirectory() as tmp:
        app, boxes, lxid, back, button = start(x, tmp)
        fx, fy, fw, fh = boxes["FORM"]
        bx, by, bw, bh = boxes["BUTTON"]
        lx, ly, lw, lh = boxes["LABEL"]
        expect(x.geometry(lxid) == (fx, fy, fw, fh), f"the layered form is at {x.geometry(lxid)}")
        want = expected(tmp, back, button, (fx, fy), (bx, by))
        png = os.path.join(shots_folder(), "composited.png" if compositor else "shaped.png")
        # Panel pixel next to the button: the form is on the screen.
        shot = settled_screenshot(x, png, lambda rows: rows[fy + 30][fx + 30] == want[fy + 30][fx + 30])
        print(f"screenshot: {png}")
        # The button's picture blended over the panel, its caption aside.
        caption = (bx + 30, by + 12, bx + bw - 30, by + bh - 12)
        bad = differing(shot, want, bx, by, bx + bw, by + bh, skip=caption)
        expect(not bad, f"{len(bad)} button pixels differ from ImageMagick's composite, first {bad[:4]}")
        expect(any(dark(shot[y][x]) for y in range(caption[1], caption[3]) for x in range(caption[0], caption[2])),
               "no caption on the button")
        expect(any(dark(shot[y][x]) for y in range(ly, ly + lh) for x in range(lx, lx + lw)),
               "no text on the label")
        # The clear margin shows the coloured window in both modes.
        for px, py in ((fx + 4, fy + 4), (fx + fw - 5, fy + fh - 5), (fx + 100, fy + 8)):
            expect(shot[py][px] == BACKDROP, f"clear margin at {(px, py)} shows {shot[py][px]}")
        band = (fx + 250, fy + 30, fx + 300, fy + 170)
        if compositor:
            bad = differing(shot, want, *band)
            expect(not bad, f"{len(bad)} half-clear pixels differ from the composite, first {bad[:4]}")
        else:
            # Kept by the shape, drawn without the window behind.
            expect(shot[band[1]][band[0]] != BACKDROP, "the half-clear band was cut away")
        finish(app)


def check_composited():
    blended(compositor=True)


def check_shaped():
    blended(compositor=False)


def check_label_drags():
    # Pressing on the label and moving drags the whole form, with the left
    # button and with the right one.
    with XSession() as x, tempfile.TemporaryDirectory() as tmp:
        app, boxes, lxid, _, _ = start(x, tmp)
        lx, ly, lw, lh = boxes["LABEL"]
        fx, fy = boxes["FORM"][:2]
        grab = [lx + lw // 2, ly + lh // 2]
        for button, (dx, dy) in ((1, (60, 40)), (3, (-30, 25))):
            x.xdotool("mousemove", *grab, "mousedown", button)
            for step in range(1, 6):
                x.xdotool("mousemove", grab[0] + dx * step // 5, grab[1] + dy * step // 5)
                time.sleep(0.03)
            x.xdotool("mouseup", button)
            fx, fy = fx + dx, fy + dy
            grab = [grab[0] + dx, grab[1] + dy]
            deadline = time.monotonic() + 10 * PATIENCE
            while x.geometry(lxid)[:2] != (fx, fy) and time.monotonic() < deadline:
                time.sleep(0.05)
            expect(x.geometry(lxid)[:2] == (fx, fy), f"button {button}: the form is at {x.geometry(lxid)[:2]}, "
                                                      f"want {(fx, fy)}")
            app.send("where")
            expect(app.expect_line("FORM").split()[:2] == [str(fx), str(fy)], "the program saw another place")
        x.screenshot(os.path.join(shots_folder(), "dragged.png"))
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    tools = ("Xvfb", "xdotool", "xwininfo", "convert", "import")
    if check == "composited":
        tools += ("xcompmgr",)
    return run_check(globals(), check, tools)


if __name__ == "__main__":
    sys.exit(main())
