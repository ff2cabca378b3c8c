#!/usr/bin/python3
"""Alarm recordings: started again after a mode change, sound as long as the
pictures, finished when the program quits or motion detection goes off,
joined to the column at once and listed among the Other Devices' media: alarm_recording_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from program_helpers import WAITING_TITLE  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")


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


def wait_alarm_frames(alarm_files, frames=30):
    """Until an alarm video holds `frames` pictures: the file is set aside
    at its full size before its graph runs, so neither its size nor the
    time since it appeared says how long the recording is; its frames,
    counted on the camera's clock, do."""
    def counted():
        got = {os.path.basename(f): vc.recorded_frames(f) for f in alarm_files()}
        return any(n >= frames for n in got.values()), f"frames in the alarm videos: {got}"
    vc.wait_for(f"{frames} frames in the alarm recording", counted, timeout=90)


ALARM_SETTINGS = {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bRecordVideo": "1",
                  "MinFreeSpace": "0"}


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


def decoded_seconds(video, stream):
    """How long the stream plays when decoded to its end."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-map", f"0:{stream}", "-f", "null", "-",
                          "-progress", "pipe:1"], capture_output=True, text=True)
    times = re.findall(r"^out_time_us=(\d+)$", out.stdout, re.M)
    expect(out.returncode == 0 and times, f"{video}: ffmpeg could not decode {stream}: {out.stderr[-300:]}")
    return int(times[-1]) / 1e6


def check_alarm_sound_length():
    """On The Fly compression and an alarm recording that pauses while the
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


def alarm_settings(hold):
    """Motion detection with recording on motion, and an alarm line the
    simulated camera's box reaches."""
    return {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bRecordVideo": "1",
            "MotioningBeginRecord": "1", "NoMotionStopRecording": "1", "NoMotionDetectionDelayStopTime": "3",
            "MinFreeSpace": "0", "bSavePicture": "0"}


def check_quit_while_alarm_records():
    """Close while an alarm recording runs: the recording is finished as a
    normal stop finishes it, under its stamped name, and ffprobe plays it;
    nothing is left under the name it started with."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, alarm_settings(None))
            wid, geo = vc.open_preview(s, "roadd-quit-before")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]

            def recording():
                files = alarm_files()
                big = [f for f in files if os.path.getsize(f) > 200_000]
                return bool(big), f"alarm files {[(os.path.basename(f), os.path.getsize(f)) for f in files]}"
            vc.wait_for("the alarm recording under way", recording, timeout=60)
            wait_alarm_frames(alarm_files)
            expect(not any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_files()),
                   f"the recording ended before Close: {alarm_files()}")
            vc.shot(s, "roadd-quit-recording", geo)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            status = run.app.proc.wait(120 * vc.PATIENCE)
            expect(status == 0, f"vorix exited with {status}: {run.app.errors()[-5:]}")
            files = [os.path.basename(v) for v in alarm_files()]
            videos = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))]
            expect(len(videos) == 1 and len(files) == 2 and any(f.endswith(".jpg") for f in files),
                   f"after Close the alarm folder holds {files}")
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration",
                                    "-of", "default=nw=1", videos[0]], capture_output=True, text=True)
            expect(probe.returncode == 0 and "codec_type=video" in probe.stdout,
                   f"ffprobe on {videos[0]}: {probe.stdout} {probe.stderr}")
            duration = re.search(r"duration=([\d.]+)", probe.stdout)
            expect(duration is not None and float(duration.group(1)) > 0.5, f"duration: {probe.stdout}")
        finally:
            run.close()


def check_motion_off_ends_alarm_recording():
    """Motion detection unticked while an alarm recording runs: no frame is
    judged any more, so the alarm ends at once and its recording is
    finished under its stamped name, as a quiet scene finishes it, and
    ffprobe plays it."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            settings = alarm_settings(None)
            settings["NoMotionDetectionDelayStopTime"] = "600"   # a quiet scene would not end it
            vc.restart_with(s, run, settings)
            wid, geo = vc.open_preview(s, "roadd-motionoff-before")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]

            vc.wait_for("the alarm recording under way",
                        lambda: (any(os.path.getsize(f) > 200_000 for f in alarm_files()), f"{alarm_files()}"),
                        timeout=60)
            wait_alarm_frames(alarm_files)
            vc.click(s, geo, vc.MOTION_BOX)

            def finished():
                videos = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))]
                return bool(videos), f"alarm files {[os.path.basename(f) for f in alarm_files()]}"
            vc.wait_for("the alarm recording finished", finished, timeout=60)
            vc.shot(s, "roadd-motionoff-after", geo)
            video = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))][0]
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "default=nw=1", video], capture_output=True, text=True)
            duration = re.search(r"duration=([\d.]+)", probe.stdout)
            expect(probe.returncode == 0 and duration is not None and float(duration.group(1)) > 0.5,
                   f"ffprobe on {video}: {probe.stdout} {probe.stderr}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_recording_joins_column():
    """An alarm recording, once finished, shows in the column at once
    (thumbnail of its companion picture), without F5."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            settings = alarm_settings(None)
            settings["NoMotionDetectionDelayStopTime"] = "600"   # only the switch-off below ends it
            vc.restart_with(s, run, settings)
            wid, geo = vc.open_preview(s, "roadf-join-before")
            expect(vc.thumbnail_pixels(vc.shot(s, "roadf-join-empty", geo), 0) < 50,
                   "the column is not empty before the alarm")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",))
                        if os.path.basename(v).startswith("AlarmVideoFile")]
            vc.wait_for("the alarm recording under way",
                        lambda: (any(os.path.getsize(f) > 200_000 for f in alarm_files()), f"{alarm_files()}"),
                        timeout=60)
            wait_alarm_frames(alarm_files)
            vc.click(s, geo, vc.MOTION_BOX)
            vc.wait_for("the stamped alarm recording",
                        lambda: (any(STAMPED_ALARM.match(os.path.basename(f)) for f in alarm_files()),
                                 f"{alarm_files()}"), timeout=60)
            vc.wait_for("its thumbnail in the column",
                        lambda: (vc.thumbnail_pixels(vc.shot(s, "roadf-join-after", geo), 0) > 500, "no thumbnail"),
                        timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_clips_in_all():
    """An alarm recording, once finalised, shows in the Other Devices'
    "All" view with the other media, also after a restart."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        hold = os.path.join(run.folder, "motion-ends")
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            run.app_env["VORIX_SIM_CAMERA_MOTION_HOLD_FILE"] = hold
            vc.restart_with(s, run, {
                "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
                "bRecordVideo": "1", "MotioningBeginRecord": "1", "NoMotionStopRecording": "1",
                "NoMotionDetectionDelayStopTime": "2", "MinFreeSpace": "0", "bSavePicture": "0",
                "bSendEmail": "0", "bFTPUpload": "0", "OD_PathIndex": "0"})
            wid, geo = vc.open_preview(s, "findings-alarm-before")

            waiting = []

            def finalised():
                # The re-encoding's progress window, whenever it shows.
                for w in s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{WAITING_TITLE}$"],
                                check=False).split():
                    waiting.append(s.geometry(int(w)))
                done = [v for v in vc.files_below(run.folder, (".avi",)) if STAMPED_ALARM.match(os.path.basename(v))]
                return bool(done), vc.files_below(run.folder, (".avi", ".rec", ".jpg"))
            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]
            vc.wait_for("the alarm recording", lambda: (bool(alarm_files()), "none"), timeout=60)
            with open(hold, "w") as f:
                f.write("still\n")
            video = vc.wait_for("the alarm recording finalised", finalised, timeout=180)
            print(f"alarm files: {video}; progress windows at {sorted(set(waiting))}")
            # The re-encoding's progress window sits at the screen's bottom
            # right, as the other progress windows do, off the picture a
            # user watches, and goes with its work.
            vc.wait_gone(s, WAITING_TITLE, 30)
            for wgeo in waiting:
                expect(abs(wgeo[0] + wgeo[2] - 800) <= 2 and wgeo[1] + wgeo[3] > 600 - 3 * wgeo[3],
                       f"the progress window {wgeo} is not at the screen's bottom right")
            clips = [v for v in vc.files_below(run.folder, (".avi",)) if STAMPED_ALARM.match(os.path.basename(v))]
            expect(os.path.exists(clips[0][:-4] + ".jpg"), f"no companion picture beside {clips[0]}")
            expect(not any(f"{os.sep}OtherDevices{os.sep}" in v for v in clips),
                   "the alarm recording is below the album root; this check needs it in the alarm folder")

            # Closed and started again with the motion detector off: the
            # column is built from the folders alone.
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            ini = os.path.join(run.folder, "Capture.ini")
            with open(ini) as f:
                text = f.read()
            expect("\nisMotionDetector=1" in text, "Capture.ini has no isMotionDetector=1")
            with open(ini, "w") as f:
                f.write(text.replace("\nisMotionDetector=1", "\nisMotionDetector=0"))
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.open_preview(s, "findings-alarm-after")
            vc.wait_for("the alarm recording's thumbnail in All",
                        lambda: (vc.thumbnail_pixels(vc.shot(s, "findings-alarm-all", geo), 0) > 500, "no thumbnail"),
                        timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_asf_refusal_then_avi_records():
    """File type ASF with recording on motion: the alarm's start is refused
    with the reason; the user picks AVI in the settings and presses OK, and
    the moving box records at once (not only after a restart). The alarm
    log names a video only for alarms that had one: no block written while
    the start was refused names the video action, the blocks after the
    switch do, and every video in the alarm folder plays to its end."""
    import settings_checks as sc
    import alarm_episode_checks as episode
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # Motion in bursts for as long as the check runs: the refusal,
            # the settings and the recording all meet a moving box.
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "bursts"
            settings = alarm_settings(None)
            # Compressed as it is recorded, so the file being written is the
            # alarm video itself.
            settings.update({"CodecType": "1", "CompressionMode": "1", "bWriteLog": "1",
                             "NoMotionDetectionDelayStopTime": "600"})
            vc.restart_with(s, run, settings)
            wid, geo = vc.main_window(s)

            def live_or_refused():
                if vc.warning_shown(s):
                    return True, "the refusal shows"
                found = vc.bar_colours(vc.shot(s, "roadg-od", geo), *vc.PREVIEW_PANEL)
                return len(found) >= 6, f"bar colours in the panel {sorted(found)}"
            # The refusal may come before the preview's bars are seen.
            vc.open_mode(s, geo, "OD", "roadg-od", ready=live_or_refused, timeout=60)
            read_log = episode.alarm_log_reader(run)
            refusal = warning_text(s, "roadg-asf-refused", timeout=90)
            expect("records AVI files only" in refusal and "Codec" in refusal, f"the refusal says {refusal!r}")
            # Said once: the step the component gave up on adds nothing.
            expect("failed to start" not in refusal, f"the refusal says {refusal!r}")
            vc.wait_for("an alarm logged while the recording is refused",
                        lambda: (read_log().count(episode.BEGIN) >= 1, f"{read_log().count(episode.BEGIN)} blocks"),
                        timeout=60)
            expect(not alarm_videos(run), f"a video while ASF refused recording: {alarm_videos(run)}")
            dlg, dgeo = sc.open_settings(s, geo)
            sc.press(s, dgeo, sc.CODEC_TYPE_AVI)
            vc.shot(s, "roadg-avi-chosen", dgeo)
            sc.press(s, dgeo, sc.OK_BUTTON)
            vc.wait_gone(s, "Setting", 10)
            refused_blocks = read_log().count(episode.BEGIN)
            # Well within the pause a refusal waits out before the alarm
            # tries again by itself.
            vc.wait_for("the alarm recording once AVI is chosen", written(run, s, "roadg-avi"), timeout=40)
            vc.wait_for("two log blocks after the switch",
                        lambda: (read_log()[:read_log().rfind(b"-" * 17 + b"End")].count(episode.BEGIN)
                                 >= refused_blocks + 2, f"{read_log().count(episode.BEGIN)} blocks"), timeout=60)
            vc.shot(s, "roadg-avi-recording", geo)
            vc.click(s, geo, vc.MOTION_BOX)
            vc.wait_for("the alarm recording finished",
                        lambda: (any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_videos(run)),
                                 f"alarm videos {alarm_videos(run)}"), timeout=60)
            log = read_log()
            blocks = log.split(episode.BEGIN)[1:]
            named = [b"[Record Video]" in b for b in blocks]
            expect(not any(named[:refused_blocks - 1]),
                   f"a block written while recording was refused names a video: {named}")
            # The first alarm after the switch records: it does not wait out
            # the pause a refusal keeps before the alarm tries by itself.
            expect(named[refused_blocks], f"the first block after the switch names no video: {named}")
            folders = set(re.findall(rb"\r\nVideo Path:      ([^\r]*)\r\n", log))
            for folder in folders:
                found = [v for v in alarm_videos(run) if v.startswith(os.fsdecode(folder))]
                expect(found, f"the log names {folder!r}, which holds no video")
            for video in alarm_videos(run):
                expect(STAMPED_ALARM.match(os.path.basename(video)), f"{video} is not finished")
                expect(decoded_seconds(video, "v:0") > 0.5, f"{video} plays less than half a second")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip", "djpeg", "convert", "identify", "xprop", "openbox"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
