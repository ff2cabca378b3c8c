#!/usr/bin/python3
"""Transitions of the image view on a virtual X display: one effect of each
kind (a cross fade computed on rows, a wipe with its line drawn on the
canvas, an expansion by picture copies, a circular region, a pan-and-zoom)
between two pictures made by ImageMagick. The program runs on its own
clock, moved on by the check: each transition is looked at half way in a
screenshot and must end on the new picture.
transitions_checks.py <check> <path of views_transitions_app> <screenshot folder>.
Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing;
under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402

APP = None
SHOTS = None
KEYS = ["cx", "cy", "running", "ended", "frames"]
W, H = 320, 240
MAGENTA = (255, 0, 255)
QUARTERS = {(0, 0, 255): "blue", (0, 255, 0): "green", (255, 255, 0): "yellow", (0, 255, 255): "cyan"}
RED = (255, 0, 0)


def state(app):
    app.send("state")
    return dict(zip(KEYS, map(int, app.expect_line("STATE", timeout=60).split())))


def shares(shot, origin):
    """The view's pixels by kind: the plain picture, the quartered one,
    the wipe's red line, anything else (blends); shares of the whole."""
    cx, cy = origin
    counts = {"plain": 0, "quarters": 0, "red": 0, "other": 0}
    for y in range(cy, cy + H, 2):
        row = shot[y]
        for x in range(cx, cx + W, 2):
            p = row[x]
            kind = "plain" if p == MAGENTA else "quarters" if p in QUARTERS else "red" if p == RED else "other"
            counts[kind] += 1
    total = sum(counts.values())
    return {k: v / total for k, v in counts.items()}


def shows_quarters(shot, origin):
    cx, cy = origin
    return all(shot[cy + y][cx + x] == c for (x, y), c in
               (((80, 60), (0, 0, 255)), ((240, 60), (0, 255, 0)), ((80, 180), (255, 255, 0)), ((240, 180), (0, 255, 255))))


def shows_plain(shot, origin):
    cx, cy = origin
    return all(shot[cy + y][cx + x] == MAGENTA for x, y in ((5, 5), (160, 120), (314, 234)))


def check_transitions():
    with tempfile.TemporaryDirectory() as folder, XSession() as x:
        plain = os.path.join(folder, "plain.png")
        quarters = os.path.join(folder, "quarters.png")
        subprocess.run(["convert", "-size", f"{W}x{H}", "xc:#ff00ff", "-depth", "8", plain],
                       check=True, timeout=60, capture_output=True)
        subprocess.run(["convert", "-size", "160x120", "xc:#0000ff", "xc:#00ff00", "+append",
                        "(", "-size", "160x120", "xc:#ffff00", "xc:#00ffff", "+append", ")", "-append",
                        "-depth", "8", quarters], check=True, timeout=60, capture_output=True)
        app = x.start([APP, plain], stdin=True)
        app.expect_line("STATE", timeout=60)
        wid = int(app.expect_line("XID"))
        x.wait_viewable(wid)
        app.expect_line("READY")
        os.makedirs(SHOTS, exist_ok=True)
        s = state(app)
        origin = (s["cx"], s["cy"])
        expect(shows_plain(x.screenshot(), origin), "the first picture is not shown")

        # effect, its name, the picture it goes to, what half way must show
        runs = [
            (1, "cross-fade", quarters, lambda f, at: f["other"] > 0.9),
            (6, "wipe-with-line", plain, lambda f, at: f["red"] > 0.002 and f["plain"] > 0.05 and f["quarters"] > 0.05),
            (31, "expand-from-left", quarters, lambda f, at: f["plain"] > 0.05 and f["quarters"] > 0.05),
            (115, "circular-wipe", plain, lambda f, at: f["plain"] > 0.05 and f["quarters"] > 0.05),
            # Half way the source is the top-left 240 x 180: its blue quarter
            # reaches (200, 100) on the screen, where the whole picture is green.
            (164, "pan-and-zoom", quarters,
             lambda f, at: f["plain"] == 0 and at(200, 100) == (0, 0, 255) and at(300, 220) == (0, 255, 255)),
        ]
        ended = s["ended"]
        for effect, name, target, halfway in runs:
            if effect == 164:
                # From the top-left quarter of the new picture out to all of it.
                app.send("panzoom 0 0 160 120 0 0 320 240")
                app.expect_line("STATE")
            app.send(f"run {effect} 2000 {target}")
            s = dict(zip(KEYS, map(int, app.expect_line("STATE", timeout=60).split())))
            expect(s["running"] == 1, f"{name} did not start: {s}")
            app.send("advance 1000")
            s = dict(zip(KEYS, map(int, app.expect_line("STATE", timeout=60).split())))
            expect(s["running"] == 1 and s["frames"] >= 2, f"{name} half way: {s}")

            def halfway_shown():
                shot = x.screenshot(os.path.join(SHOTS, f"transition-{name}-halfway.png"))
                f = shares(shot, origin)
                ok = halfway(f, lambda px, py: shot[origin[1] + py][origin[0] + px]) and not shows_plain(shot, origin)
                ok = ok and (effect == 164 or not shows_quarters(shot, origin))
                return ok, {k: round(v, 3) for k, v in f.items()}

            wait_until(f"{name} half way on the screen", halfway_shown, timeout=20)
            app.send("advance 1000")
            s = dict(zip(KEYS, map(int, app.expect_line("STATE", timeout=60).split())))
            expect(s["running"] == 0, f"{name} did not end: {s}")
            expect(s["ended"] == ended + 1, f"{name} ended {s['ended'] - ended} times")
            ended = s["ended"]
            shows = shows_quarters if target == quarters else shows_plain
            wait_until(f"{name}'s new picture", lambda: (lambda shot: (shows(shot, origin), None))(
                x.screenshot(os.path.join(SHOTS, f"transition-{name}-end.png"))), timeout=20)
        finish(app)


def main():
    global APP, SHOTS
    check, APP, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
    return run_check(globals(), check, ("Xvfb", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
