#!/usr/bin/python3
"""The image view's mouse tools on a virtual X display, driven by real
pointer input from xdotool: a rectangle and an ellipse selection and a
layer move. view_tools_checks.py <check> <path of views_tools_app> <screenshot folder>.

What the view selected is written as a PGM mask and measured with
ImageMagick; the screenshots show the dashed outline, its animation and
the grips. Exit status 0 passes, 1 fails, 77 skips (a tool the check needs
is missing; under CI=true that fails).
"""

import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402

APP = None
SHOTS = None
KEYS = ["cx", "cy", "selected", "x1", "y1", "x2", "y2", "lx", "ly", "current", "cursor"]


def state(app):
    app.send("state")
    return dict(zip(KEYS, map(int, app.expect_line("STATE", timeout=60).split())))


def settle(app, what, probe, timeout=30):
    """The state once `probe` accepts it: the pointer's events reach the
    program on their own time."""
    def look():
        s = state(app)
        return probe(s), s

    return wait_until(what, look, timeout=timeout)


def drag(x, origin, points):
    """Presses at the first point, moves through the others and releases at
    the last, in client coordinates of the view."""
    ox, oy = origin
    (px, py), rest = points[0], points[1:]
    x.xdotool("mousemove", "--sync", ox + px, oy + py)
    x.xdotool("mousedown", 1)
    for qx, qy in rest:
        x.xdotool("mousemove", "--sync", ox + qx, oy + qy)
    x.xdotool("mouseup", 1)


def selected_area(app, folder, name):
    """The number of selected pixels, counted by ImageMagick from the mask
    the program writes."""
    path = os.path.join(folder, name + ".pgm")
    app.send(f"mask {path}")
    app.expect_line("STATE", timeout=60)
    out = subprocess.run(["convert", path, "-format", "%[fx:mean*w*h]", "info:"],
                         capture_output=True, text=True, check=True, timeout=60)
    return round(float(out.stdout))


def check_mouse_tools():
    with tempfile.TemporaryDirectory() as folder, XSession() as x:
        picture = os.path.join(folder, "gray.png")
        subprocess.run(["convert", "-size", "400x300", "xc:#808080", "-depth", "8", picture],
                       check=True, timeout=60, capture_output=True)
        app = x.start([APP, picture], stdin=True)
        app.expect_line("STATE", timeout=60)
        wid = int(app.expect_line("XID"))
        x.wait_viewable(wid)
        app.expect_line("READY")
        os.makedirs(SHOTS, exist_ok=True)
        s = state(app)
        origin = (s["cx"], s["cy"])
        cx, cy = origin

        # A rectangle dragged from (50, 40) to (150, 120).
        app.send("tool select")
        app.expect_line("STATE")
        drag(x, origin, [(50, 40), (110, 90), (150, 120)])
        s = settle(app, "the rectangle selection", lambda s: s["selected"] == 1 and s["x2"] == 149)
        expect((s["x1"], s["y1"], s["x2"], s["y2"]) == (50, 40, 149, 119), f"rectangle box {s}")
        area = selected_area(app, folder, "rectangle")
        expect(area == 100 * 80, f"rectangle selects {area} pixels")

        # The outline is dashed black and white along its edge; the grips
        # are white squares framed in black on the corners and sides.
        x.xdotool("mousemove", "--sync", cx + 300, cy + 250)
        shots = []

        def edge():
            shot = x.screenshot(os.path.join(SHOTS, f"view-tools-rectangle-{len(shots)}.png"))
            shots.append(shot)
            return [shot[cy + 40][cx + v] for v in range(60, 140)]

        first = edge()
        expect({(0, 0, 0), (255, 255, 255)} <= set(first), f"no dashes on the edge: {sorted(set(first))[:6]}")
        changes = sum(1 for a, b in zip(first, first[1:]) if a != b)
        expect(changes >= 10, f"the edge changes colour only {changes} times")
        shot = shots[0]
        for gx, gy in ((50, 40), (150, 40), (150, 120), (50, 120), (100, 40), (50, 80)):
            expect(shot[cy + gy - 3][cx + gx - 3] == (255, 255, 255), f"no white grip at ({gx}, {gy})")
            expect(shot[cy + gy - 5][cx + gx - 5] == (0, 0, 0), f"no grip frame at ({gx}, {gy})")
        expect(shot[cy + 200][cx + 300] == (128, 128, 128), "the picture is not where it should be")
        # The dashes move on their own.
        wait_until("the outline's dashes to move", lambda: (lambda e: (e != first, e[:16]))(edge()), timeout=30)

        # An ellipse dragged from its centre (250, 150) to (300, 180).
        app.send("tool circle")
        app.expect_line("STATE")
        drag(x, origin, [(250, 150), (280, 165), (300, 180)])
        s = settle(app, "the ellipse selection", lambda s: s["selected"] == 1 and s["x1"] == 200)
        expect((s["x1"], s["y1"]) == (200, 120), f"ellipse box {s}")
        area = selected_area(app, folder, "ellipse")
        expected = math.pi * 50 * 30
        expect(abs(area - expected) < expected * 0.05, f"ellipse selects {area} pixels, about {expected:.0f} expected")
        x.xdotool("mousemove", "--sync", cx + 20, cy + 250)
        shot = x.screenshot(os.path.join(SHOTS, "view-tools-ellipse.png"))
        ring = [shot[cy + 150][cx + v] for v in range(195, 206)]
        expect((0, 0, 0) in ring or (255, 255, 255) in ring, f"no outline at the ellipse's left end: {ring}")

        # A red layer dragged by 100 to the right and 30 down.
        app.send("layer 60 40 60 200")
        app.expect_line("STATE")
        app.send("tool layers")
        app.expect_line("STATE")
        drag(x, origin, [(90, 220), (140, 235), (190, 250)])
        s = settle(app, "the layer move", lambda s: s["lx"] == 160)
        expect((s["lx"], s["ly"], s["current"]) == (160, 230, 1), f"layer after the drag {s}")
        x.xdotool("mousemove", "--sync", cx + 350, cy + 20)
        shot = x.screenshot(os.path.join(SHOTS, "view-tools-layer-moved.png"))
        red = shot[cy + 250][cx + 190]
        expect(red[0] > 200 and red[1] < 60 and red[2] < 60, f"no red layer at its new place: {red}")
        expect(shot[cy + 210][cx + 70] == (128, 128, 128), "the layer is still at its old place")
        finish(app)


def main():
    global APP, SHOTS
    check, APP, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
    return run_check(globals(), check, ("Xvfb", "xdotool", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
