#!/usr/bin/python3
"""Compression while recording, chosen in the settings: the chosen codec in
the recording, also in an alarm's recording on motion: recording_compression_checks.py <check> <path of vorix> [screenshot folder].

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
import vorix_checks as vc  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
from recording_keeps_time_checks import sync_problem  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from program_helpers import COMPRESS_WHILE_RECORDING, SETTINGS_BUTTON, SETTINGS_OK_ON_WINDOW, wait_bars  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402


def check_compress_while_recording():
    """Settings, Codec, On The Fly, OK; then Start, 5 s, Stop in
    the other-devices mode: the video is compressed by the codec chosen on
    that page (MPEG-4 Part 2 out of the box), with its sound ending where the pictures end, and readable."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "cfix-cwr")
            vc.click(s, geo, SETTINGS_BUTTON)
            vc.wait_for("the settings dialog", lambda: (any(w.startswith("'Setting' ") for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            vc.click(s, geo, COMPRESS_WHILE_RECORDING)
            vc.shot(s, "cfix-cwr-chosen", geo)
            vc.click(s, geo, SETTINGS_OK_ON_WINDOW)
            vc.wait_gone(s, "Setting", 30)
            wait_bars(s, geo, "cfix-cwr-back")
            vc.click(s, geo, vc.OD_START)

            def under_way():
                if vc.warning_shown(s):
                    raise CheckFailed(f"a warning: {warning_text(s, 'cfix-cwr-warning', timeout=10)!r}")
                return bool(vc.files_below(run.folder, (".avi",))), "no video file is written"
            vc.wait_for("the recording under way", under_way, timeout=30)
            time.sleep(5)  # the length of the recording under test
            vc.click(s, geo, vc.OD_START)
            vc.wait_for("the stamped recording", lambda: (bool(rec.stamped_videos(run.folder)),
                                                          vc.files_below(run.folder, (".avi",))), timeout=60)
            video = rec.stamped_videos(run.folder)[0]
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                    "-of", "csv=p=0", video], capture_output=True, text=True)
            streams = probe.stdout.split()
            expect("mpeg4,video" in streams and any(x.endswith(",audio") for x in streams),
                   f"{video}: streams {streams} {probe.stderr[-200:]}")
            frames, err = rec.frames_in(video)
            expect(frames > 50 / rec.SLOWDOWN, f"{video}: {frames} frames ({err})")
            # Sound and pictures end together, within a frame interval.
            problem = sync_problem(video)
            expect(problem is None, problem)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_compress_while_recording():
    """Motion detection recording video, with On The Fly compression: the
    alarm's recording (one that can pause while the picture is still) is
    written compressed with the chosen codec, and no warning comes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
                                     "bRecordVideo": "1", "CompressionMode": "1"})
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "OD", "cfix-alarm", timeout=60)

            def alarm_video():
                if vc.warning_shown(s):
                    raise CheckFailed(f"a warning: {warning_text(s, 'cfix-alarm-warning', timeout=10)!r}")
                videos = [v for v in vc.files_below(run.folder, (".avi",)) if f"{os.sep}AlarmVideos{os.sep}" in v]
                return any(os.path.getsize(v) > 100_000 for v in videos), f"alarm videos {videos}"
            vc.wait_for("an alarm video being written", alarm_video, timeout=90)
            video = [v for v in vc.files_below(run.folder, (".avi",)) if f"{os.sep}AlarmVideos{os.sep}" in v][0]
            # The video is read as it is: a file being written has its
            # frames, even before its index is there.
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                                    "-of", "csv=p=0", video], capture_output=True, text=True)
            expect("mpeg4" in probe.stdout.split(), f"{video}: codecs {probe.stdout.split()} {probe.stderr[-200:]}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
