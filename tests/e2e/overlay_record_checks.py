#!/usr/bin/python3
"""The text overlay in what the user keeps: overlay_record_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated camera. A recorded frame is decoded by
ffmpeg and the BMP snapshot read by ImageMagick, each laid on white as a
viewer shows it, so text drawn see-through shows as missing.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, parse_ppm  # noqa: E402

TEXT_AT = (4, 120)          # the text's left and top: on the camera's white bar
SEARCHED = (0, 100, 90, 60)  # left, top, width, height of the part of the picture searched


def cyan_on_white(path):
    """How many pixels of the overlay's colour (TColor $FFFF00, cyan) the
    searched part of a picture holds, once the picture is laid on white."""
    out = subprocess.run(["convert", path, "-background", "white", "-flatten", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    rows = parse_ppm(out)
    left, top, width, height = SEARCHED
    return sum(1 for y in range(top, top + height) for x in range(left, left + width)
               if rows[y][x][0] < 150 and rows[y][x][1] > 150 and rows[y][x][2] > 150)


def check_overlay_recorded_and_shot():
    """As a new user sets it up in the other-devices mode: the overlay on,
    snapshots as BMP, the stored settings otherwise (native format on,
    compression after the recording; the grabber takes 32-bit frames). A
    BMP snapshot and a frame of a short recording both show the text in
    cyan."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "HE1", "TextLeft": str(TEXT_AT[0]),
                                     "TextTop": str(TEXT_AT[1]), "TextRight": "300", "ShotImageType": "0"})
            wid, geo = vc.open_preview(s, "ovl-before")
            # The program's own folder holds BMP pictures too (its skin).
            before = set(vc.files_below(run.folder, (".bmp",)))
            vc.click(s, geo, vc.OD_SHOT)

            def shot_written():
                found = sorted(set(vc.files_below(run.folder, (".bmp",))) - before)
                done = bool(found) and subprocess.run(["identify", found[0]], capture_output=True).returncode == 0
                return done, f"pictures: {found}"
            vc.wait_for("the BMP snapshot", shot_written, timeout=20)
            picture = sorted(set(vc.files_below(run.folder, (".bmp",))) - before)[0]
            shot_ink = cyan_on_white(picture)
            print(f"cyan pixels in the snapshot: {shot_ink}")
            expect(shot_ink > 20, f"no cyan overlay text in the snapshot {picture}")

            vc.record_clip(s, run, geo, 2)
            video = [v for v in vc.files_below(run.folder, (".avi", ".asf", ".wmv"))
                     if vc.STAMPED.match(os.path.basename(v))][0]
            with tempfile.TemporaryDirectory() as tmp:
                frame = os.path.join(tmp, "frame.png")
                decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-vf", "select=eq(n\\,5)",
                                          "-frames:v", "1", "-pix_fmt", "rgba", frame], capture_output=True, text=True)
                expect(decoded.returncode == 0 and os.path.exists(frame), f"ffmpeg on {video}: {decoded.stderr}")
                clip_ink = cyan_on_white(frame)
            print(f"cyan pixels in the recorded frame: {clip_ink}")
            expect(clip_ink > 20, f"no cyan overlay text in the recording {video}")
        finally:
            run.close()


def check_recording_played_without_todays_overlay():
    """A recording played in the browser shows its own frames: with the
    overlay switched on, the text of today's settings is not drawn over a
    white recording's first frame (its pixels read from the screen)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "HE1 HE1 HE1", "TextLeft": str(TEXT_AT[0]),
                                     "TextTop": str(TEXT_AT[1]), "TextRight": "300"})
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            video = os.path.join(album, "older.avi")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=white:size=320x240:rate=10",
                            "-t", "3", "-c:v", "mjpeg", "-q:v", "2", video], check=True)
            subprocess.run(["convert", "-size", "160x120", "xc:#2040c0", video[:-4] + ".jpg"], check=True)

            def listed():
                rows = vc.shot(s, "ovl-play-column", geo)
                count = vc.thumbnail_pixels(rows, 0)
                return count > 500, f"on {vc.page_of(rows)}: coloured pixels {count}"
            vc.open_mode(s, geo, "BF", "ovl-play-bf", ready=listed)
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            x0, y0, w, h = vc.PREVIEW_PANEL
            shown = []

            def white_frame():
                rows = vc.shot(s, "ovl-play-shown", geo)
                panel = [row[x0:x0 + w] for row in rows[y0:y0 + h]]
                white = sum(1 for row in panel for p in row if min(p[:3]) > 230)
                shown[:] = [panel]
                return white > w * h // 2, f"{white} white pixels in the panel"
            vc.wait_for("the white recording's first frame in the panel", white_frame, timeout=30)
            cyan = sum(1 for row in shown[0] for p in row if p[0] < 150 and p[1] > 150 and p[2] > 150)
            print(f"cyan pixels over the played recording: {cyan}")
            expect(cyan == 0, f"today's overlay text ({cyan} cyan pixels) lies over the recording")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify",
                                             "ffmpeg"))


if __name__ == "__main__":
    sys.exit(main())
