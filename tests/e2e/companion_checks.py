#!/usr/bin/python3
"""A picture asked for beside a recording: companion_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from the hint and warning windows and from screenshots; what the program
wrote is read from its album folders.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    COMPRESS_WHILE_RECORDING, SETTINGS_BUTTON, SETTINGS_OK_ON_WINDOW, tape_recording, wait_tape_stopped_hint)
from failures_told_checks import warning_text  # noqa: E402

HINT_TITLE = "Hint"


def check_companion_without_frame():
    """DV with the tape stopped, so no frame could reach a recording or the
    picture beside it: Start tells the user so at once (one warning, no
    hint about a picture of nothing), nothing is recorded, no file is left,
    and the program goes on."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            rec.enter_dv(s, geo, "companion-companion")
            # Start is pressed as a user would, once the panel tells the
            # tape is stopped.
            wait_tape_stopped_hint(s, geo, "companion-companion-stopped")
            vc.click(s, geo, rec.DV_START)
            text = warning_text(s, "companion-companion-told", timeout=rec.JOB_TIMEOUT)
            expect("Nothing can be recorded while the tape is stopped" in text, f"the warning: {text!r}")
            time.sleep(2)  # a recording or a hint would have come by now
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{HINT_TITLE}$"], check=False).split(),
                   "a hint followed the warning")
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec", ".jpg"))
            expect(not left, f"files left as if they were a recording and its picture: {left}")
            vc.shot(s, "companion-companion-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def jpeg_size(path):
    """(width, height) djpeg decodes from the file, or None."""
    r = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if r.returncode == 0 and m else None


def check_companion_pictures():
    """Three short recordings one after another, as a user makes them: each
    finished video has its picture beside it, a whole JPEG of the camera's
    640 x 480 picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "road-companion-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            for take in range(3):
                done = set(vc.files_below(album, (".avi",)))
                # Record a clip; the next one starts once the preview is back.
                vc.click(s, geo, vc.OD_START)
                vc.wait_first_frame(run, f"take {take}: the recording under way")
                time.sleep(3)  # the length of the clip: the camera's own clock is what is recorded
                vc.click(s, geo, vc.OD_START)

                def finished():
                    videos = [v for v in vc.files_below(album, (".avi",))
                              if v not in done and vc.STAMPED.match(os.path.basename(v))]
                    return bool(videos) and not vc.files_below(run.folder, (".rec",)), vc.files_below(album, ("",))
                vc.wait_for(f"take {take}: the stamped recording", finished, timeout=120)
                vc.wait_gone(s, r"Waiting\.\.\.", 120)
                vc.wait_for(f"take {take}: the preview back",
                            lambda: (len(vc.bar_colours(vc.shot(s, "road-companion", geo), *vc.PREVIEW_PANEL)) >= 6,
                                     "no bars"), timeout=30)
            videos = [v for v in vc.files_below(album, (".avi",)) if vc.STAMPED.match(os.path.basename(v))]
            expect(len(videos) == 3, f"recordings: {videos}")
            for video in videos:
                picture = video[:-4] + ".jpg"
                expect(os.path.exists(picture), f"no picture beside {video}: {vc.files_below(album, ('',))}")
                expect(jpeg_size(picture) == (640, 480), f"{picture} decodes to {jpeg_size(picture)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def companion_shown(s, run, geo, name, video):
    """The recording's picture beside it, a whole JPEG, and its thumbnail in
    the album's column (no snapshot was taken: the one thumbnail is it)."""
    picture = video[:-4] + ".jpg"
    vc.wait_for(f"{name}: the picture beside {os.path.basename(video)}",
                lambda: (os.path.exists(picture), vc.files_below(os.path.dirname(video), ("",))), timeout=60)
    size = jpeg_size(picture)
    expect(size is not None and size[0] > 0 and size[1] > 0, f"{picture} decodes to {size}")
    cx, cy = vc.viewer_cell(0)
    vc.wait_for(f"{name}: the recording's thumbnail in the column",
                lambda: (vc.colourful(vc.shot(s, name + "-column", geo), cx - 40, cy - 30, 80, 60) > 500,
                         "no thumbnail"), timeout=30)


def check_dv_companion():
    """DV: the tape played and recorded, compressed after recording (the
    default) and, in a second run, compressed while recording: each stamped
    recording has its picture beside it and shows as a thumbnail."""
    for cwr in (False, True):
        name = "roadb-dv-cwr" if cwr else "roadb-dv"
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                wid, geo = vc.main_window(s)
                if cwr:
                    rec.enter_dv(s, geo, name)
                    vc.click(s, geo, SETTINGS_BUTTON)
                    vc.wait_for("the settings dialog",
                                lambda: (any(w.startswith("'Setting' ") for w in vc.visible_windows(s)),
                                         vc.visible_windows(s)), timeout=30)
                    vc.click(s, geo, COMPRESS_WHILE_RECORDING)
                    vc.shot(s, name + "-chosen", geo)
                    vc.click(s, geo, SETTINGS_OK_ON_WINDOW)
                    vc.wait_gone(s, "Setting", 30)
                video = tape_recording(s, run, geo, name)
                companion_shown(s, run, geo, name, video)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "ffmpeg", "ffprobe", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
