#!/usr/bin/python3
"""The image view on a virtual X display, zoomed and scrolled over a real
picture: views_image.py <check> <path of views_image_app> <screenshot folder>.

What the window shows is compared with ImageMagick's resize of the same
file. Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is
missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, parse_ppm, run_check  # noqa: E402

APP = None
SHOTS = None


def reference(picture, im_filter, extent, crop):
    """ImageMagick's resize of the picture to the view's extent, cut to the
    part the view shows."""
    (ew, eh), (w, h, x, y) = extent, crop
    out = subprocess.run(["convert", picture, "-filter", im_filter, "-resize", f"{ew}x{eh}!",
                          "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True, timeout=60)
    return parse_ppm(out.stdout)


def mean_difference(shot, left, top, ref, dx=0, dy=0):
    """Mean absolute difference per channel between the screen from (left,
    top) and the reference moved by (dx, dy), over the part both cover."""
    total = count = 0
    for y in range(max(0, -dy), min(len(ref), len(ref) - dy)):
        row, srow = ref[y + dy], shot[top + y]
        for x in range(max(0, -dx), min(len(row), len(row) - dx), 2):
            a, b = srow[left + x], row[x + dx]
            total += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
            count += 3
    return total / max(count, 1)


def state(app):
    v = app.expect_line("STATE", timeout=60).split()
    keys = ["cx", "cy", "ox", "oy", "dw", "dh", "ex", "ey", "vx", "vy", "zoom", "cw", "ch"]
    return dict(zip(keys, (float(s) if k == "zoom" else int(s) for k, s in zip(keys, v))))


def compare(x, app_state, picture, im_filter, name, tolerance):
    s = app_state
    shot = x.screenshot(os.path.join(SHOTS, name + ".png"))
    ref = reference(picture, im_filter, (s["ex"], s["ey"]), (s["dw"], s["dh"], s["vx"], s["vy"]))
    left, top = s["cx"] + s["ox"], s["cy"] + s["oy"]
    diff = mean_difference(shot, left, top, ref)
    # The same comparison a little off shows that it tells pictures apart.
    off = mean_difference(shot, left, top, ref, dx=24, dy=16)
    print(f"{name}: zoom {s['zoom']:.2f}, origin {s['vx']},{s['vy']}: difference {diff:.2f}, shifted {off:.2f}")
    expect(diff <= tolerance, f"{name}: mean difference {diff:.2f} above {tolerance}")
    expect(off > 3 * max(diff, 1.0), f"{name}: a shifted picture differs only by {off:.2f}")
    return shot


def check_zoomed():
    with tempfile.TemporaryDirectory() as folder, XSession() as x:
        picture = os.path.join(folder, "plasma.png")
        subprocess.run(["convert", "-size", "800x600", "-seed", "5", "plasma:fractal", "-blur", "0x1", "-depth", "8", picture],
                       check=True, timeout=60, capture_output=True)
        app = x.start([APP, picture], stdin=True)
        start = state(app)
        wid = int(app.expect_line("XID"))
        x.wait_viewable(wid)
        app.expect_line("READY")
        os.makedirs(SHOTS, exist_ok=True)
        expect(start["zoom"] == 100, f"starts at {start['zoom']}")

        # 100 % scrolled: the window shows the picture's own pixels.
        app.send("zoom 100 none 150 120")
        s = state(app)
        expect((s["vx"], s["vy"]) == (150, 120), f"scrolled to {s['vx']},{s['vy']}")
        compare(x, s, picture, "point", "image-100-scrolled", 0.5)

        # 250 % scrolled, each bitmap pixel repeated without a filter.
        app.send("zoom 250 none 100 80")
        s = state(app)
        expect(s["ex"] == 2000 and s["ey"] == 1500, f"extent {s['ex']}x{s['ey']}")
        compare(x, s, picture, "point", "image-250-scrolled", 2.5)

        # Fitted to the window with a triangle filter: the whole picture,
        # centred, as a resize of the file.
        app.send("fit triangle")
        s = state(app)
        expect(s["vx"] == 0 and s["vy"] == 0, f"fitted picture scrolled to {s['vx']},{s['vy']}")
        expect(s["dw"] <= s["cw"] and s["dh"] <= s["ch"], f"fitted picture {s['dw']}x{s['dh']} in {s['cw']}x{s['ch']}")
        shot = compare(x, s, picture, "Triangle", "image-fitted-triangle", 2)
        # The chessboard background shows beside the centred picture.
        if s["ox"] > 2:
            side = [shot[s["cy"] + y][s["cx"] + 1] for y in range(0, s["ch"], 4)]
            expect((255, 255, 255) in side and (0, 0, 0) in side, "no chessboard beside the picture")

        # A wheel notch towards the user zooms in by 8 % about the centre.
        app.send("zoom 100 none 0 0")
        state(app)
        app.send("wheel -120")
        s = state(app)
        expect(abs(s["zoom"] - 108) < 1e-9, f"wheel zoom {s['zoom']}")
        compare(x, s, picture, "point", "image-wheel-108", 4)
        finish(app)


def main():
    global APP, SHOTS
    check, APP, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
    return run_check(globals(), check, ("Xvfb", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
