#!/usr/bin/python3
"""A camcorder's tape as the user meets it: recorded in the default mode after it
played a while, the play hint, Start with the tape stopped, and snapshots at
the tape's size: camcorder_tape_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    HINT_TITLE, hint_pixels, tape_recording, viewable_windows, wait_tape_stopped_hint)
from failures_told_checks import warning_text  # noqa: E402


def check_dv_default_mode():
    """DV in the default mode (compressed after recording): the file holds
    what played, about five seconds of the tape, and the tape keeps playing
    after the recording (the panel is live again)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            # Counted in pictures the camcorder gave, not seconds: a busy
            # machine gives fewer pictures a second.
            video = tape_recording(s, run, geo, "cfix-dv", frames=80)
            frames, err = rec.frames_in(video)
            expect(frames >= 80, f"{video}: {frames} frames ({err})")
            modes.wait_live(s, geo, "cfix-dv-after")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_dv_play_hint():
    """DV mode with the camcorder's tape stopped: the panel tells the user
    to play the tape; after DV Command, Play the picture comes and the hint
    goes, also once DV is left and entered again."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.HOME_BUTTONS["DV"])
            wait_tape_stopped_hint(s, geo, "findings-dv-stopped")
            modes.play_tape(s, geo, "findings-dv")

            def playing():
                rows = vc.shot(s, "findings-dv-playing", geo)
                picture = vc.colourful(rows, *vc.PREVIEW_PANEL)
                return picture > 5000 and hint_pixels(rows) < 20, f"{picture} coloured, {hint_pixels(rows)} hint pixels"
            vc.wait_for("the tape's picture without the hint", playing, timeout=60)
            # Left and entered again with the tape still playing: the
            # picture comes back, and the hint stays away (the camcorder
            # has nothing new to tell).
            vc.go_home(s, geo, "findings-dv-home")
            vc.open_mode(s, geo, "DV", "findings-dv-again")
            modes.wait_live(s, geo, "findings-dv-again")
            rows = vc.shot(s, "findings-dv-again-live", geo)
            expect(hint_pixels(rows) < 20, f"the hint shows under a live picture ({hint_pixels(rows)} hint pixels)")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_dv_tape_stopped():
    """DV mode with the tape stopped: Start says at once that nothing can be
    recorded while the tape is stopped, names no file, records nothing and
    leaves the button on Start; Snapshot says no snapshot can be taken and
    leaves none to be taken later; with the tape playing, Start and Stop
    give a recording and no message."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            rec.enter_dv(s, geo, "roadc-dv")
            wait_tape_stopped_hint(s, geo, "roadc-dv-stopped")
            vc.click(s, geo, rec.DV_START)
            text = warning_text(s, "roadc-dv-start-told", timeout=20)
            print(f"told: {text!r}")
            expect("Nothing can be recorded while the tape is stopped" in text, f"the warning: {text!r}")
            expect(".rec" not in text and "/" not in text, f"the warning names a file: {text!r}")
            time.sleep(2)  # a recording started in spite of it would have its file by now
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec"))
            expect(not left, f"files as if something recorded: {left}")
            rows = vc.shot(s, "roadc-dv-after-start", geo)
            expect(not viewable_windows(s, "Warning") and not viewable_windows(s, HINT_TITLE),
                   "a second message followed")
            # Snapshot meets the stopped tape as Start does: told at once,
            # and no picture left waiting to be taken when the tape plays.
            vc.click(s, geo, DV_SHOT)
            text = warning_text(s, "roadc-dv-shot-told", timeout=20)
            print(f"told: {text!r}")
            expect("No snapshot can be taken while the tape is stopped" in text, f"the snapshot's warning: {text!r}")

            modes.play_tape(s, geo, "roadc-dv")
            time.sleep(2)  # the user watches the tape for a moment
            rec.record(s, geo, rec.DV_START, "roadc-dv", run)
            video = rec.wait_recording(s, run, "roadc-dv")
            frames, err = rec.frames_in(video)
            expect(frames > 25 / rec.SLOWDOWN, f"{video}: {frames} frames ({err})")
            expect(not viewable_windows(s, "Warning") and not viewable_windows(s, HINT_TITLE),
                   "a message came with a recording that worked")
            vc.shot(s, "roadc-dv-recorded", geo)
            stem = os.path.splitext(video)[0]
            unasked = [p for p in vc.files_below(os.path.dirname(video), (".jpg", ".bmp"))
                       if os.path.splitext(p)[0] != stem]
            expect(not unasked, f"pictures taken while the tape played, which nobody asked for: {unasked}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def identify_size(path):
    out = subprocess.run(["identify", "-format", "%wx%h", path], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else None


DV_SHOT = (576, 414)   # the DV panel's Snapshot button, right of Start


def expect_dv_snapshot(s, run, geo, name, size):
    """Presses Snapshot in DV Capture and checks the new picture is `size`
    ("W x H" as identify says it) once it is whole."""
    before = set(vc.files_below(run.folder, (".jpg", ".bmp")))
    vc.click(s, geo, DV_SHOT)

    def written():
        new = [p for p in vc.files_below(run.folder, (".jpg", ".bmp")) if p not in before]
        return bool(new) and identify_size(new[0]) is not None, f"new pictures {new}"
    vc.wait_for("the DV snapshot", written, timeout=30)
    shot = [p for p in vc.files_below(run.folder, (".jpg", ".bmp")) if p not in before][0]
    vc.shot(s, name, geo)
    expect(identify_size(shot) == size, f"{os.path.basename(shot)} is {identify_size(shot)}")


def check_dv_snapshot_full_size():
    """DV Capture with the tape playing, Picture Size 100 %: the Snapshot
    button writes the tape's whole picture (identify), not the preview's
    half size: all its 576 lines, in the 4:3 shape the tape is shown in
    (768 x 576; its 720 x 576 pixels written as they are show 5:4)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            modes.enter(s, geo, "DV", "roadd-dv")
            expect_dv_snapshot(s, run, geo, "roadd-dv-snapshot", "768x576")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_dv_snapshot_chosen_size():
    """DV Capture, Device Setting: "quarter" chosen in Video Input Size and
    OK; the Snapshot button then writes the tape's picture at a quarter of
    its 720 x 576 (180 x 144), in its 4:3 shape: 192 x 144 (identify)."""
    import video_size_checks as vsc
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            modes.enter(s, geo, "DV", "dvq")
            dgeo = vsc.open_device_setting(s, geo, "dvq")
            lgeo, first = vsc.drop_size_list(s, dgeo, "dvq-list")
            s.xdotool("key", "Down")
            second = vsc.moved_highlight(s, "dvq-down", lgeo, first)
            s.xdotool("key", "Down")
            vsc.moved_highlight(s, "dvq-down2", lgeo, second)
            vsc.close_list(s, dgeo, "Return")
            vc.shot(s, "dvq-chosen", dgeo)
            s.xdotool("mousemove", dgeo[0] + vsc.DIALOG_OK[0], dgeo[1] + vsc.DIALOG_OK[1])
            s.xdotool("click", "1")
            vc.wait_gone(s, "Device Setting", 30)
            expect_dv_snapshot(s, run, geo, "dvq-snapshot", "192x144")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip", "openbox", "djpeg", "convert", "identify", "xprop"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
