"""Start counts the capture file set aside before the first frame, on the
disk the recording goes to:
recording_space_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated camera, its album on a small tmpfs of its
own (mounted for the check, so root is needed). What the user saw is read
from the hint window through the clipboard; what the program wrote from
the storage folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from program_helpers import skip_unless_root, small_disk  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

HINT_TITLE = "Hint"
MIN_FREE = 100         # MB the settings keep free
CAPTURE_FILE = 101     # MB the capture file of a recording compressed after it takes at once


def free_mb(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize // 1048576


def check_start_counts_capture_file():
    """The album the recording goes to lies on a small disk of its own, the
    data root on a roomy one. With more than the minimum free there but less
    than the minimum and the capture file together, Start refuses: the hint
    says "Do not have enough space!", the album and the figures, and no file
    is made (before, the data root's disk was measured, and a recording
    started, to be cut by the full disk). With room for both it records."""
    skip_unless_root()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = os.path.join(run.folder, "OtherDevices", "Default")
        try:
            with small_disk(run, album, MIN_FREE + CAPTURE_FILE - 30) as small_album:
                vc.main_window(s)
                vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
                vc.restart_with(s, run, {"MinFreeSpace": str(MIN_FREE), "CompressionMode": "2"}, prepare=small_album)
                expect(free_mb(run.folder) > 4 * (MIN_FREE + CAPTURE_FILE), "the data root's disk is small itself")
                wid, geo = vc.open_preview(s, "space-before")
                free = free_mb(album)
                vc.click(s, geo, vc.OD_START)
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=30))
                vc.shot(s, "space-hint", (0, 0, 800, 600))
                text = outage.hint_text(s, s.geometry(hint))
                print(f"hint: {text!r}")
                expect(f"Do not have enough space! {album}/ has " in text, f"the hint names not the album: {text!r}")
                said = re.search(r"has (\d+) MB free; (\d+) MB are needed\.", text)
                expect(said, f"the hint gives no figures: {text!r}")
                expect(abs(int(said.group(1)) - free) <= 2, f"free {said.group(1)} MB told, {free} MB found")
                expect(int(said.group(2)) == MIN_FREE + CAPTURE_FILE, f"needed {said.group(2)} MB told")
                expect(f"That is {MIN_FREE} MB kept free and {CAPTURE_FILE} MB set aside" in text,
                       f"the hint does not say what the need is made of: {text!r}")
                made = vc.files_below(run.folder, (".avi", ".asf", ".rec"))
                expect(not made, f"files as if something recorded: {made}")

                # Room for both: the same Start records.
                subprocess.run(["mount", "-o", f"remount,size={MIN_FREE + CAPTURE_FILE + 60}m", album], check=True)
                vc.click(s, geo, vc.OD_START)
                vc.wait_for("a capture file in the album",
                            lambda: (bool(vc.files_below(album, (".rec",))), vc.files_below(album, ("",))[-8:]),
                            timeout=60)
                expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_watch_switches_record_video_off_once():
    """An alarm recording on a disk another program fills below the minimum:
    the free-space watch stops it and switches the alarm's Record Video off,
    and the user is told so once, in one hint with the reason; motion goes
    on without a new recording or a word more, and the setting is kept
    off."""
    skip_unless_root()
    import alarm_recording_checks as arc
    with XSession(800, 600) as s:
        run = vc.Run(s)
        alarms = os.path.join(run.folder, "AlarmVideos")
        ballast = os.path.join(alarms, ".ballast")
        try:
            with small_disk(run, alarms, MIN_FREE + 100) as small_alarms:
                vc.main_window(s)
                vc.wait_for("the alarm video folder", lambda: (os.path.isdir(alarms), "not made yet"), timeout=20)
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                settings = dict(arc.alarm_settings(None), MinFreeSpace=str(MIN_FREE), NoEnoughSpcaeStopRecord="1",
                                CompressionMode="1", NoMotionDetectionDelayStopTime="600")
                vc.restart_with(s, run, settings, prepare=small_alarms)
                wid, geo = vc.main_window(s)
                vc.open_mode(s, geo, "OD", "watch-od", timeout=60)
                vc.wait_for("the alarm recording under way",
                            lambda: (any(os.path.getsize(v) > 200_000 for v in arc.alarm_videos(run)),
                                     f"{arc.alarm_videos(run)}"), timeout=90)
                # Another program takes the disk down to less than the minimum,
                # with room left for the recording to end in.
                subprocess.run(["dd", "if=/dev/zero", f"of={ballast}", "bs=1M",
                                f"count={max(1, free_mb(alarms) - MIN_FREE // 2)}"], capture_output=True)
                expect(free_mb(alarms) < MIN_FREE, f"{free_mb(alarms)} MB still free")
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=60))
                vc.wait_for("the alarm recording stamped",
                            lambda: (any(arc.STAMPED_ALARM.match(os.path.basename(v)) for v in arc.alarm_videos(run)),
                                     f"{arc.alarm_videos(run)}"), timeout=60)
                videos = arc.alarm_videos(run)
                # The box moves on: an alarm that still recorded would have
                # started again by now, a second word would be in the hint.
                time.sleep(5)
                expect(arc.alarm_videos(run) == videos, f"recorded again: {arc.alarm_videos(run)}, before {videos}")
                vc.shot(s, "watch-hint", (0, 0, 800, 600))
                text = outage.hint_text(s, s.geometry(hint))
                print(f"hint: {text!r}")
                expect(text.count("Record Video is off for the alarms") == 1,
                       f"told {text.count('Record Video is off')} times: {text!r}")
                expect(text.count("Do not have enough space!") == 1, f"the hint: {text!r}")
                expect(f"{alarms}/" in text, f"the hint names not the disk that filled: {text!r}")
                # Kept off.
                s.xdotool("windowfocus", hint)
                s.xdotool("key", "Escape")
                vc.wait_gone(s, HINT_TITLE, 15)
                vc.go_home(s, geo, "watch-home")
                ini = vc.close_program(s, run)
                with open(ini) as f:
                    expect("\nbRecordVideo=0" in f.read(), "Record Video is on again in the settings")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "mount"))


if __name__ == "__main__":
    sys.exit(main())
