#!/usr/bin/python3
"""What a new user met when capturing and playing back: roade_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with ffprobe, djpeg and ImageMagick's identify; what the user saw is
read from screenshots.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import roadd_checks as roadd  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_browse_checks as browse  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def streaks(rows):
    """Pure red pixels of the player's panel outside the camera's red bar
    (the sixth of its eight columns, in the upper three quarters): the
    moving box is orange, and nothing else in the picture is red."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    red_left, red_right = x0 + w * 5 // 8 - 4, x0 + w * 6 // 8 + 4
    found = []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            r, g, b = rows[y][x][:3]
            if r > 180 and g < 70 and b < 70 and not (red_left <= x <= red_right and y < y0 + h * 3 // 4):
                found.append((x, y))
    return found


def check_clip_plays_without_streaks():
    """A clip of the simulated camera's moving box, played in Browse Files:
    no red streaks along the box while it plays nor on the last frame,
    which stays on show at the clip's end."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, {})
            wid, geo = vc.open_preview(s, "roade-streaks-before")
            browse.open_recorded_clip(s, run, geo, "roade-streaks", seconds=4)
            x0, y0, w, h = vc.PREVIEW_PANEL
            vc.click(s, geo, vc.BF_PLAY)
            seen = []

            def played_to_the_end():
                rows = vc.shot(s, f"roade-streaks-playing-{len(seen)}", geo)
                seen.append(streaks(rows))
                lit = roadd.buttons(rows)
                return lit == {"play": True, "pause": False, "stop": False} and len(seen) > 2, f"lit: {lit}"
            vc.wait_for("the clip played to its end", played_to_the_end, timeout=60)
            last = vc.shot(s, "roade-streaks-last-frame", geo)
            expect(vc.colourful(last, x0, y0, w, h) > 5000, "the last frame is not on show at the clip's end")
            bad = [len(found) for found in seen + [streaks(last)]]
            expect(max(bad) <= 3, f"red streak pixels in the panel, picture by picture: {bad}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
