#!/usr/bin/python3
"""Alarm recordings on the user's road: roada_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with a box moving in front
of the simulated camera and motion detection recording video. What the
program wrote is read with ffprobe and ffmpeg; what the user saw from
screenshots.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_record_checks as rec  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from walk_trouble_checks import warning_text  # noqa: E402

STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")
ALARM_SETTINGS = {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bRecordVideo": "1",
                  "MinFreeSpace": "0"}


def alarm_videos(run):
    return [v for v in vc.files_below(run.folder, (".avi",)) if f"{os.sep}AlarmVideos{os.sep}" in v]


def written(run, s, name, known=()):
    """A probe for an alarm video not in `known` that is being written
    (more than 100 KB, no stamped name yet); fails on a warning."""
    def probe():
        if vc.warning_shown(s):
            raise CheckFailed(f"a warning: {warning_text(s, name + '-warning', timeout=10)!r}")
        found = [v for v in alarm_videos(run) if v not in known and not STAMPED_ALARM.match(os.path.basename(v))
                 and os.path.getsize(v) > 100_000]
        return bool(found), f"alarm videos {[(os.path.basename(v), os.path.getsize(v)) for v in alarm_videos(run)]}"
    return probe


def decoded_seconds(video, stream):
    """How long the stream plays when decoded to its end."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-map", f"0:{stream}", "-f", "null", "-",
                          "-progress", "pipe:1"], capture_output=True, text=True)
    times = re.findall(r"^out_time_us=(\d+)$", out.stdout, re.M)
    expect(out.returncode == 0 and times, f"{video}: ffmpeg could not decode {stream}: {out.stderr[-300:]}")
    return int(times[-1]) / 1e6


def check_mode_change_during_alarm():
    """An alarm recording runs; Start Page, then Other Device again while the
    box goes on moving: the recording the mode change ended is kept, and the
    motion records again at once in a new alarm video, with the Start button
    showing the recording."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            # Compressed as it is recorded, as the user had it: a mode change
            # during a re-encoding after recording is another matter.
            vc.restart_with(s, run, dict(ALARM_SETTINGS, CompressionMode="1"))
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "OD", "roada-mode", timeout=60)
            vc.wait_for("the first alarm recording", written(run, s, "roada-mode"), timeout=90)
            first = alarm_videos(run)
            vc.go_home(s, geo, "roada-mode-home")
            vc.wait_for("the first recording finalised",
                        lambda: (any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_videos(run)),
                                 f"alarm videos {alarm_videos(run)}"), timeout=60)
            vc.open_mode(s, geo, "OD", "roada-mode-back", timeout=60)
            # The box moves on for about a minute after the camera restarts;
            # without the mend no recording started before it stood still.
            vc.wait_for("a new alarm recording while the motion goes on",
                        written(run, s, "roada-mode-back", known=first), timeout=45)
            vc.shot(s, "roada-mode-recording", geo)
            kept = [v for v in alarm_videos(run) if STAMPED_ALARM.match(os.path.basename(v))]
            frames, err = rec.frames_in(kept[0])
            expect(frames > 10, f"{kept[0]}: {frames} frames ({err})")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_sound_length():
    """Compress While Recording and an alarm recording that pauses while the
    picture is still (the camera starts still, and the box stops at the
    end): the finished clip's sound, decoded, lasts as long as its
    pictures."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        hold = os.path.join(run.folder, "motion-ends")
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            run.app_env["VORIX_SIM_CAMERA_MOTION_HOLD_FILE"] = hold
            vc.restart_with(s, run, dict(ALARM_SETTINGS, CompressionMode="1", NoMotionStopRecording="1",
                                         NoMotionDetectionDelayStopTime="3"))
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "OD", "roada-sound", timeout=60)
            vc.wait_for("the alarm recording", written(run, s, "roada-sound"), timeout=90)
            video = alarm_videos(run)[0]
            # Some seconds of motion in the clip: its frames as written so far.
            vc.wait_for("eight seconds of pictures", lambda: (rec.frames_in(video)[0] >= 240, rec.frames_in(video)),
                        timeout=90)
            with open(hold, "w") as f:
                f.write("still\n")
            vc.wait_for("the alarm recording finalised",
                        lambda: (any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_videos(run)),
                                 f"alarm videos {alarm_videos(run)}"), timeout=120)
            vc.shot(s, "roada-sound-done", geo)
            clip = [v for v in alarm_videos(run) if STAMPED_ALARM.match(os.path.basename(v))][0]
            pictures, sound = decoded_seconds(clip, "v:0"), decoded_seconds(clip, "a:0")
            expect(pictures >= 8, f"{clip}: {pictures:.2f} s of pictures")
            expect(abs(sound - pictures) < 0.5, f"{clip}: {pictures:.2f} s of pictures but {sound:.2f} s of sound")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
