#!/usr/bin/python3
"""The picture turned and adjusted in the program: picture_adjust_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from screenshots, what the program wrote with ffprobe and ffmpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from settings_checks import choose_bitmap_format  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

SETTINGS_BUTTON = (228, 60)      # the toolbar's Settings (main window coordinates)
SETTINGS_OK = (341, 428)         # the settings dialog, centred on the main window
VIDEO_EFFECT_TAB = (255, 66)     # its fourth page, "Video Effect"
ROTATION_90 = (93, 137)          # the page's "90" rotation
ROTATION_180 = (93, 161)         # its "180" rotation
GREY_COLOR = (83, 357)           # "Grey Color", third in the column of boxes
INVERT_COLOR = (83, 379)         # "Invert Color", below it


def coloured(rows, left, top, width, height):
    """How many sampled pixels of the panel carry colour (channels apart)."""
    return sum(1 for y in range(top + 2, top + height - 2, 6) for x in range(left + 2, left + width - 2, 6)
               if max(rows[y][x]) - min(rows[y][x]) > 24)


def first_frame(video):
    """Width, height and the RGB bytes of the file's first frame."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", video], capture_output=True, text=True)
    w, h = (int(v) for v in probe.stdout.strip().split(",")[:2])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True).stdout
    return w, h, raw


def choose_effects(s, geo, name, boxes):
    """Settings, Video Effect: clicks `boxes` (window coordinates), OK."""
    vc.click(s, geo, SETTINGS_BUTTON)
    dlg = s.wait_viewable(s.find_window("Setting", timeout=30))
    dgeo = s.geometry(dlg)
    first_page = vc.settled(s, f"{name}-first-page", dgeo)
    vc.click(s, geo, VIDEO_EFFECT_TAB)
    vc.wait_redrawn(s, f"{name}-effect-page", dgeo, first_page)
    for box in boxes:
        vc.click(s, geo, box)
    vc.shot(s, f"{name}-effect-chosen", geo)
    vc.click(s, geo, SETTINGS_OK)
    vc.wait_gone(s, "Setting", 30)


def wait_grey_preview(s, geo, name):
    """Waits for the preview panel to be lit and without colour."""
    def grey_preview():
        rows = vc.shot(s, f"{name}-grey-preview", geo)
        left, top, width, height = vc.PREVIEW_PANEL
        lit = sum(1 for y in range(top + 2, top + height - 2, 6)
                  for x in range(left + 2, left + width - 2, 6) if max(rows[y][x]) > 40)
        n = coloured(rows, *vc.PREVIEW_PANEL)
        return n == 0 and lit > 100, f"{n} coloured, {lit} lit samples in the panel"
    vc.wait_for("the grey preview", grey_preview, timeout=60)


def check_rotation_and_effects():
    """Settings, Video Effect: rotation 90, Grey Color, Invert Color, OK. The
    preview turns grey at once; a recording (Start, 4 s, Stop) in the
    program's default mode (the device's own stream, compressed after
    recording) is the camera's landscape picture turned to portrait: its
    colour bars lie across the picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "picture-adjust-plain")
            choose_effects(s, geo, "picture-adjust", (ROTATION_90, GREY_COLOR, INVERT_COLOR))
            wait_grey_preview(s, geo, "picture-adjust")

            vc.click(s, geo, vc.OD_START)

            def under_way():
                if vc.warning_shown(s):
                    raise CheckFailed(f"a warning: {warning_text(s, 'picture-adjust-warning', timeout=10)!r}")
                return bool(vc.files_below(run.folder, (".avi", ".rec"))), "no video file is written"
            vc.wait_for("the recording under way", under_way, timeout=30)
            time.sleep(4)  # the length of the recording under test
            vc.click(s, geo, vc.OD_START)
            vc.wait_for("the stamped recording", lambda: (bool(rec.stamped_videos(run.folder)),
                                                          vc.files_below(run.folder, (".avi", ".rec"))), timeout=90)
            video = rec.stamped_videos(run.folder)[0]
            w, h, raw = first_frame(video)
            expect(h > w, f"{video}: {w}x{h}, not turned to portrait")
            expect(len(raw) == w * h * 3, f"{video}: a first frame of {len(raw)} bytes for {w}x{h}")

            def shades(points):
                return len({tuple(v // 32 for v in raw[3 * (y * w + x):3 * (y * w + x) + 3]) for x, y in points})
            # The camera's upright bars lie across the turned picture: down
            # its middle the colours change, along its middle row they stay.
            down = shades([(w // 2, y) for y in range(0, h, 2)])
            across = shades([(x, h // 3) for x in range(0, w, 2)])
            expect(down >= 6 and across <= 2, f"{video}: {down} shades down the middle, {across} across")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_half_turn_with_grey():
    """Settings, Shot Frame: BMP in RGB565, OK; then Settings, Video Effect:
    rotation 180 and Grey Color chosen together, OK. The dialog's turn
    rebuilds the preview before the grey is written; the 16-bit frames must
    still come out grey at once, not after some later rebuild."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "half-turn-plain")
            choose_bitmap_format(s, geo, "RGB565", "half-turn-rgb565")
            choose_effects(s, geo, "half-turn", (ROTATION_180, GREY_COLOR))
            wait_grey_preview(s, geo, "half-turn")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe")))


if __name__ == "__main__":
    sys.exit(main())
