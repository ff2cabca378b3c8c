#!/usr/bin/python3
"""An alarm episode from start to end: alarm_episode_checks.py <check> <path of vorix> [screenshot folder].

A box moves in front of the simulated camera with motion detection,
recording on alarm, alarm pictures, the alarm program and the alarm log on,
and an alarm line the box reaches. The camera holds its scene still while a
file exists: the program starts with the file there, the preview is seen
still, and the file's removal starts the motion, so the check knows when
the motion began. Once the episode has run a while the box stops (the file
made again), and the alarm recording must end by itself after the quiet
delay: a stamped video that ffprobe reads. The log and the program's own
record show the actions came once per picture interval, not with every
frame, and under "Alternation Save" the pictures too, none before the
motion has lasted the interval.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402

BEGIN = b"-" * 17 + b"begin" + b"-" * 65
STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")
QUIET_DELAY = 3      # seconds without motion before the alarm recording stops
INTERVAL = 1.0       # the picture interval, seconds
ALARM_DELAY = 0.5    # seconds of motion before an alarm


def block_times(log):
    """The wall-clock times (seconds) of the log's blocks, in order."""
    times = []
    for m in re.finditer(rb"\r\nTime:      (\d+)-(\d+)-(\d+)-(\d+)-(\d+)-(\d+)-(\d+)\r\n", log):
        y, mo, d, h, mi, s, ms = (int(v) for v in m.groups())
        times.append(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)) + ms / 1000.0)
    return times


def gaps(times):
    return [b - a for a, b in zip(times, times[1:])]


def paced(times):
    """Whether readings taken after each paced tick keep the interval. A
    reading late on a busy machine shortens the gap after it though the
    ticks kept their pace, so single gaps get the lateness a loaded 2-core
    machine shows, and the run as a whole must keep the interval."""
    g = gaps(times)
    return min(g) >= INTERVAL * 0.5 and (times[-1] - times[0]) / len(g) >= INTERVAL - 0.05


def alarm_log_reader(run):
    """A function giving the alarm log's bytes as they are now (none before
    the first block)."""
    log = os.path.join(run.folder, "Log", "AlarmLogFile.txt")

    def read_log():
        if not os.path.exists(log):
            return b""
        with open(log, "rb") as f:
            return f.read()
    return read_log


def named_pictures(log):
    """The pictures the log's whole blocks name (the program may be
    appending a block as the log is read), and how many whole blocks
    there are."""
    whole = log[:log.rfind(b"-" * 17 + b"End")]
    return ([os.fsdecode(p) for p in re.findall(rb"\r\nPicture Path:      ([^\r]*)\r\n", whole)],
            whole.count(BEGIN))


def see_still(s, geo, alarms, looks=3, timeout=60):
    """Looks at the preview panel until `looks` looks in a row saw the same
    picture as the one before them: the held scene is shown, and it stays
    still. No alarm may come meanwhile (`alarms()` counts the log's
    blocks)."""
    left, top, width, height = vc.PREVIEW_PANEL

    def look():
        rows = vc.shot(s, "walk-still", geo)
        return [r[left:left + width] for r in rows[top:top + height]]
    before, same = look(), 0
    deadline = time.monotonic() + timeout * PATIENCE
    while same < looks:
        expect(time.monotonic() < deadline, f"the preview did not show the held scene within {timeout * PATIENCE} s")
        rows = look()
        same = same + 1 if rows == before else 0
        before = rows
    expect(alarms() == 0, f"{alarms()} alarms while the scene stood still")


def alarm_pictures(run):
    """The alarm pictures in the day's folder."""
    return [p for p in vc.files_below(run.folder, (".jpg",)) if f"{os.sep}AlarmImags{os.sep}" in p]


def runs_follow_blocks(starts, times):
    """Whether each run of the alarm program came no sooner than the log
    block of the same alarm: the blocks keep the interval (paced), so runs
    that do never bunch. A run is stamped by the started program itself,
    which a busy machine may start a second late, so the gaps between runs
    alone say nothing; a run early for its block does."""
    return all(start >= block - INTERVAL * 0.5 for start, block in zip(starts, times))


def check_alarm_episode():
    """Motion records, alarms run their actions once per picture interval,
    and the recording is finalised after the quiet delay once the motion
    ends."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        runs = os.path.join(run.folder, "runs.txt")
        script = os.path.join(run.folder, "alarm.sh")
        hold = os.path.join(run.folder, "motion-held")
        with open(script, "w") as f:
            # Ends at once: nothing but the pacing keeps it from running
            # with every frame.
            f.write(f"#!/bin/sh\ndate +%s.%N >> '{runs}'\n")
        os.chmod(script, 0o755)
        try:
            # Held from the camera's first frame until the preview is seen.
            with open(hold, "w") as f:
                f.write("still\n")
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            run.app_env["VORIX_SIM_CAMERA_MOTION_HOLD_FILE"] = hold
            vc.restart_with(s, run, {
                "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": str(ALARM_DELAY),
                "bRecordVideo": "1", "MotioningBeginRecord": "1", "NoMotionStopRecording": "1",
                "NoMotionDetectionDelayStopTime": str(QUIET_DELAY), "MinFreeSpace": "0",
                "bSavePicture": "1", "SaveEachPicture": "0", "AlternationSavePicureTime": str(INTERVAL),
                "AlarmPictureSaveFormat": "1", "bWriteLog": "1",
                "bRunProgram": "1", "RunOnce": "0", "RunProgramExeFullFileName": script, "ProgramRunParameter": ""})
            wid, geo = vc.open_preview(s, "walk-before")
            read_log = alarm_log_reader(run)

            see_still(s, geo, lambda: read_log().count(BEGIN))
            # The camera moves the box from the first frame it makes once the
            # file is gone, so the motion began after this moment.
            motion_start = time.time()
            os.remove(hold)

            def alarm_videos():
                return [v for v in vc.files_below(run.folder, ("",))
                        if os.path.basename(v).startswith("AlarmVideoFile")]

            vc.wait_for("the alarm recording and the first log block",
                        lambda: (bool(alarm_videos()) and read_log().count(BEGIN) >= 1,
                                 f"videos {alarm_videos()}, blocks {read_log().count(BEGIN)}"), timeout=60)
            # Let the episode run for a few picture intervals, and until a
            # run of motion has lasted one: the camera's restart for the
            # recording, which a busy machine may delay, breaks the run it
            # meets.
            vc.wait_for("four log blocks and a picture",
                        lambda: (read_log().count(BEGIN) >= 4 and len(named_pictures(read_log())[0]) >= 1,
                                 f"{read_log().count(BEGIN)} blocks, pictures {named_pictures(read_log())[0]}"),
                        timeout=60)
            vc.shot(s, "walk-motion", geo)
            expect(not any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_videos()),
                   f"the recording ended while the box still moved: {alarm_videos()}")

            with open(hold, "w") as f:
                f.write("still\n")
            held = time.monotonic()

            def finalised():
                done = [v for v in alarm_videos() if STAMPED_ALARM.match(os.path.basename(v))]
                return bool(done), f"alarm files {[os.path.basename(v) for v in alarm_videos()]}"
            vc.wait_for("the alarm recording finalised", finalised, timeout=120)
            ended = time.monotonic()
            video = [v for v in alarm_videos() if STAMPED_ALARM.match(os.path.basename(v))][0]
            vc.shot(s, "walk-quiet", geo)
            expect(ended - held >= QUIET_DELAY - 0.5,
                   f"the recording ended {ended - held:.1f} s after the motion, before the quiet delay")
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration",
                                    "-of", "default=nw=1", video], capture_output=True, text=True)
            expect(probe.returncode == 0 and "codec_type=video" in probe.stdout,
                   f"ffprobe on {video}: {probe.stdout} {probe.stderr}")
            duration = re.search(r"duration=([\d.]+)", probe.stdout)
            expect(duration is not None and float(duration.group(1)) > 0, f"no duration: {probe.stdout}")

            text = read_log()
            times = block_times(text)
            expect(len(times) == text.count(BEGIN), f"{len(times)} times for {text.count(BEGIN)} blocks")
            # One block per run of the actions, a picture interval apart
            # (the stamps are wall-clock readings 10 ms after the tick the
            # pacing counts from).
            expect(len(times) >= 4, f"{len(times)} blocks")
            expect(paced(times), f"blocks closer than the interval: {gaps(times)}")
            expect(b"Delay Alarm Time:      0.5(s)\r\n" in text, "the delay is not written as set")
            # "Alternation Save": no picture before the run of motion has
            # lasted the interval; then one per interval, each named by its
            # alarm's block and there on the disk, and no picture that no
            # block names. The first alarm comes 0.5 s into the motion, but
            # its actions run when the program gets to them, and on a busy
            # machine that may be past the interval, when a picture is due:
            # its block's time says when they ran. A block earlier than the
            # interval from the motion's start names none; a later one may
            # (the frame that set it off may still have come before the
            # interval, which its time does not say).
            on_disk = alarm_pictures(run)
            named, whole = named_pictures(text)
            first_named = b"\r\nPicture Path:" in text[:text.find(b"-" * 17 + b"End")]
            into = times[0] - motion_start
            print(f"the first alarm's actions ran at most {into:.2f} s into the motion, "
                  f"{'with' if first_named else 'without'} a picture")
            # The log's times are cut to the millisecond.
            expect(into >= INTERVAL - 0.001 or not first_named,
                   f"the first alarm, {into:.2f} s into the motion, before the interval, names a picture")
            expect(len(named) >= 1, f"{len(named)} pictures named in {whole} whole blocks")
            missing = [p for p in named if not os.path.exists(p)]
            expect(not missing, f"blocks name pictures that are not there: {missing}")
            unnamed = [p for p in on_disk if os.fsencode(p) not in text]
            expect(not unnamed, f"pictures no block names: {unnamed}")
            expect(text.count(b"[Run Program]") == len(times), "a block without the program that ran")
            expect(b"Alarm Mode:     Save Picture.  Run Program.  Record Video.  \r\n" in text,
                   "the alarm mode line")

            with open(runs) as f:
                starts = [float(v) for v in f.read().split()]
            expect(2 <= len(starts) <= len(times) + 1, f"the program ran {len(starts)} times for {len(times)} blocks")
            print(f"runs after their blocks by {[round(s - b, 2) for s, b in zip(starts, times)]} s")
            expect(runs_follow_blocks(starts, times),
                   f"program runs ahead of their alarms' blocks: runs {starts}, blocks {times}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alternation_save_in_bursts():
    """Motion comes in bursts shorter than the picture interval ("Alternation
    Save" every 3 s, the box moving 2 s in every 7): each burst raises an
    alarm whose block is written, but no run of motion lasts the interval,
    so no picture is written and no block names one."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "bursts"
            vc.restart_with(s, run, {
                "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bRecordVideo": "0",
                "bSavePicture": "1", "SaveEachPicture": "0", "AlternationSavePicureTime": "3",
                "AlarmPictureSaveFormat": "1", "bWriteLog": "1", "bSendEmail": "0", "bFTPUpload": "0"})
            wid, geo = vc.open_preview(s, "bursts-before")
            read_log = alarm_log_reader(run)

            vc.wait_for("alarms in three bursts",
                        lambda: (named_pictures(read_log())[1] >= 3, f"{named_pictures(read_log())[1]} whole blocks"),
                        timeout=90)
            vc.shot(s, "bursts-alarms", geo)
            text = read_log()
            named, whole = named_pictures(text)
            expect(not named, f"{len(named)} pictures named in {whole} whole blocks: {named}")
            expect(b"[Save Picture]\r\n" in text, "the blocks do not list the picture action")
            expect(not alarm_pictures(run), f"pictures before the interval: {alarm_pictures(run)}")
            times = block_times(text)
            expect(min(gaps(times)) >= 3 * 0.5, f"blocks closer than the interval: {gaps(times)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
