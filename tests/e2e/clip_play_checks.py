#!/usr/bin/python3
"""Clips played in the media browser: clip_play_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from screenshots, what the program wrote with djpeg, ffprobe and ffmpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_browse_checks as browse  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


BF_SNAPSHOT = (590, 441)   # the browser's Snapshot button, at the right of the player's row


def clip_size(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", video], capture_output=True, text=True)
    return tuple(int(v) for v in probe.stdout.strip().split(",")[:2])


def jpeg_size(path):
    out = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    if out.returncode != 0:
        return None
    fields = out.stdout.split(maxsplit=3)
    return int(fields[1]), int(fields[2])


def play_and_snap(s, run, geo, slot, name):
    """Opens the clip of the browser's `slot`, plays it and presses the
    player's Snapshot; returns the new picture once djpeg reads it whole."""
    browse.click_slot(s, geo, slot)
    vc.wait_for("the clip's first frame in the panel",
                lambda: browse.clip_opened(vc.shot(s, f"{name}-clip-first", geo)), timeout=20)
    vc.click(s, geo, vc.BF_PLAY)
    vc.wait_for("the clip playing",
                lambda: (browse.glyph_lit(vc.shot(s, f"{name}-clip-playing", geo), browse.BF_PAUSE) > 10,
                         "Pause not lit"), timeout=20)
    before = set(vc.files_below(run.folder, (".jpg",)))
    vc.click(s, geo, BF_SNAPSHOT)

    def taken():
        new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
        return bool(new) and jpeg_size(new[0]) is not None, f"new pictures: {new}"
    vc.wait_for("the snapshot of the playing clip", taken, timeout=30)
    return [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before][0]


def check_snapshot_while_playing():
    """A clip recorded in the other-devices mode, played in Browse Files:
    the player's Snapshot button while it plays writes a picture of the clip,
    at the clip's size, with the camera's colour bars."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "clip-play-before")
            # Long enough that a busy machine cannot reach the clip's end
            # between Play lighting up and the Snapshot press.
            video, snapshot, album = browse.record_and_snap(s, run, geo, seconds=12)
            # Each press once the page it is on shows: a busy program takes a
            # press on a page still being built for nothing.
            vc.go_home(s, geo, "clip-play-home")
            vc.open_mode(s, geo, "BF", "clip-play-browser")
            order = sorted([video, snapshot], key=os.path.basename)
            vc.wait_for("the thumbnails in the browser",
                        lambda: (vc.colourful(vc.shot(s, "clip-play-thumbnails", geo), vc.viewer_cell(0)[0] - 40,
                                              vc.viewer_cell(0)[1] - 30, 80, 60) > 500, "no thumbnail"), timeout=20)
            # The browser's snapshots go to its own folder, not the clip's album.
            shot = play_and_snap(s, run, geo, order.index(video), "clip-play")
            expect(jpeg_size(shot) == clip_size(video),
                   f"snapshot {jpeg_size(shot)}, clip {clip_size(video)}")
            rows = browse.decode_jpeg(shot)
            bars = vc.colourful(rows, 0, 0, len(rows[0]), len(rows))
            expect(bars > len(rows) * len(rows[0]) // 4, f"only {bars} strongly coloured pixels in the snapshot")
            vc.shot(s, "clip-play-after-snapshot", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert",
                                             "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
