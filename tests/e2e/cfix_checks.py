#!/usr/bin/python3
"""Recording as a new user met it: cfix_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with ffprobe; what the user saw is read from screenshots.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_modes_checks as walk  # noqa: E402
import walk_record_checks as rec  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from walk_trouble_checks import warning_text  # noqa: E402

# The main window's places (window coordinates).
SETTINGS_BUTTON = (228, 60)           # the toolbar's Settings
DEVICE_SETTING_BUTTON = (317, 60)     # the toolbar's Device Setting
# The settings dialog, centred on the main window.
COMPRESS_WHILE_RECORDING = (250, 276)
SETTINGS_OK = (341, 428)
# The device settings dialog's TV Tuner page.
TUNER_TAB = (128, 53)
START_SCAN = (376, 354)
SECOND_CHANNEL_LINE = (408, 98)       # "3: ..." below the scan's first line, "2..."
SCAN_LABEL = (58, 384, 120, 18)       # the scan's range, then "Scan Completed"
DEVICE_SETTING_OK = (455, 438)
SCAN_TIMEOUT = 90                     # 68 channels a fifth of a second apart, on a busy machine


def region(rows, left, top, width, height):
    return [tuple(p) for r in rows[top:top + height] for p in r[left:left + width]]


def inked(pixels):
    return sum(1 for p in pixels if max(p) < 80)


def tape_recording(s, run, geo, name, length=5):
    """The camcorder's tape played for a while, then Start, `length` s, Stop:
    the stamped recording once its job ended."""
    rec.enter_dv(s, geo, name)
    walk.play_tape(s, geo, name)
    walk.wait_live(s, geo, name)
    time.sleep(2)  # the user watches the tape for a moment before recording
    rec.record(s, geo, rec.DV_START, name, run)
    return rec.wait_recording(s, run, name)


def check_dv_default_mode():
    """DV in the default mode (compressed after recording): the file holds
    what played, about five seconds of the tape, and the tape keeps playing
    after the recording (the panel is live again)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            video = tape_recording(s, run, geo, "cfix-dv")
            frames, err = rec.frames_in(video)
            expect(frames > 75 / rec.SLOWDOWN, f"{video}: {frames} frames ({err})")
            walk.wait_live(s, geo, "cfix-dv-after")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def wait_bars(s, geo, name):
    """Until the picture panel shows the bars of a live picture."""
    def bars():
        found = vc.bar_colours(vc.shot(s, name, geo), *vc.PREVIEW_PANEL)
        return len(found) >= 6, f"bar colours in the panel {sorted(found)}"
    vc.wait_for(f"{name}: the bars", bars, timeout=60)


def check_compress_while_recording():
    """Settings, Codec, Compress While Recording, OK; then Start, 5 s, Stop in
    the other-devices mode: the video is compressed by the codec chosen on
    that page (MPEG-4 Part 2 out of the box), with its sound, and readable."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "cfix-cwr")
            vc.click(s, geo, SETTINGS_BUTTON)
            vc.wait_for("the settings dialog", lambda: (any(w.startswith("'Setting' ") for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            vc.click(s, geo, COMPRESS_WHILE_RECORDING)
            vc.shot(s, "cfix-cwr-chosen", geo)
            vc.click(s, geo, SETTINGS_OK)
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
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_compress_while_recording():
    """Motion detection recording video, with Compress While Recording: the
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


def check_tv_pick_channel():
    """TV: Device Setting, TV Tuner, Start Scan; once the scan completed, the
    found channel 3 picked in the list and OK: the tuner shows channel 3's
    picture (the bars, not the static of the last channel scanned), and the
    settings store keeps channel 3 for the card when the program closes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "cfix-tv")
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            vc.wait_for("the device settings", lambda: (any(w.startswith("'Device Setting' ") for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            dgeo = s.geometry(s.wait_viewable(s.find_window("Device Setting", timeout=10)))
            first_page = vc.settled(s, "cfix-tv-first-page", dgeo)
            vc.click(s, geo, TUNER_TAB)
            vc.wait_redrawn(s, "cfix-tv-tuner", dgeo, first_page)
            vc.click(s, geo, START_SCAN)
            started = {}

            def scanning():
                label = region(vc.shot(s, "cfix-tv-scan", geo), *SCAN_LABEL)
                if inked(label) and "range" not in started:
                    started["range"] = label
                return "range" in started, "no scan range shown"
            vc.wait_for("the scan's range", scanning, timeout=30)

            def completed():
                label = region(vc.shot(s, "cfix-tv-scan", geo), *SCAN_LABEL)
                return inked(label) > 0 and label != started["range"], "the scan runs"
            vc.wait_for("the scan's end", completed, timeout=SCAN_TIMEOUT)
            vc.click(s, geo, SECOND_CHANNEL_LINE)
            vc.shot(s, "cfix-tv-picked", geo)
            vc.click(s, geo, DEVICE_SETTING_OK)
            vc.wait_gone(s, "Device Setting", 30)
            wait_bars(s, geo, "cfix-tv-channel")
            vc.go_home(s, geo, "cfix-tv-home")
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            tv = {k: v for k, v in walk.registry_sections(run).items() if "sim tv" in k.lower()}
            channels = [m for v in tv.values() for m in re.findall(r"^TVChannel=dword:([0-9a-f]+)$", v, re.M)]
            expect(channels and all(int(c, 16) == 3 for c in channels), f"the card's stored channels {channels}")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
