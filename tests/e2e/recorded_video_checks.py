#!/usr/bin/python3
"""What a recording made as a user makes it holds:
recorded_video_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with its default settings,
which compress every recording after it is made. What the program wrote is
read with ffmpeg and ffprobe; the re-encoding's "Waiting..." window must be
gone after each recording, whatever it held.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

DV_START = (478, 414)     # the DV panel's Start/Stop button, beside DV Command
WAITING_TITLE = r"Waiting\.\.\."
JOB_TIMEOUT = 120         # a busy machine compresses slowly
# A sanitizer build records fewer of the camera's frames in the same time.
SLOWDOWN = max(1.0, PATIENCE / 3)
CELLS = (8, 4)            # the camera's eight bars across; its grey ramp is the bottom quarter


def cells(args):
    """The picture ffmpeg decodes with `args`, averaged into CELLS (RGB triples, row by row)."""
    w, h = CELLS
    out = subprocess.run(["ffmpeg", "-v", "error", *args, "-frames:v", "1", "-vf", f"scale={w}:{h}:flags=area",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True)
    expect(len(out.stdout) == w * h * 3, f"ffmpeg {args}: {out.stderr.decode(errors='replace')[-300:]}")
    data = out.stdout
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def distance(a, b):
    return sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)) / (len(a) * 3)


def flipped(picture):
    w, h = CELLS
    return [picture[(h - 1 - y) * w + x] for y in range(h) for x in range(w)]


def frames_in(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", video], capture_output=True, text=True)
    return int((probe.stdout.strip() or "0").split(",")[0] or 0), probe.stderr[-200:]


def stamped_videos(folder):
    return [v for v in vc.files_below(folder, (".avi", ".asf", ".wmv")) if vc.STAMPED.match(os.path.basename(v))]


def record(s, geo, button, name, run=None, frames=None):
    """Start, five seconds (more in a sanitizer build), Stop. With the program's `run`, the five seconds
    count from the recording's start, told by its companion picture: a busy
    machine may take seconds to prepare the capture file. With `frames`, the
    recording goes on until its capture file holds that many pictures
    instead: a busy machine gives fewer pictures a second."""
    pictures = set(vc.files_below(run.folder, (".jpg",))) if run else set()
    vc.click(s, geo, button)
    if run:
        vc.wait_for(f"{name}: the recording's companion picture",
                    lambda: (bool(set(vc.files_below(run.folder, (".jpg",))) - pictures),
                             vc.files_below(run.folder, ("",))[-12:]), timeout=JOB_TIMEOUT)
    if run and frames:
        vc.wait_recorded_frames(run.folder, frames, f"{name}: {frames} frames in the capture file", timeout=JOB_TIMEOUT)
    else:
        # The length of the recording under test (the camera's own clock is
        # what is recorded); longer where a sanitizer build drops most frames.
        time.sleep(5 * SLOWDOWN)
    vc.shot(s, f"{name}-recording", geo)
    vc.click(s, geo, button)


def wait_recording(s, run, name):
    """The stamped recording once the re-encoding ended and its window went."""
    vc.wait_for(f"{name}: the stamped recording", lambda: (bool(stamped_videos(run.folder)),
                                                          vc.files_below(run.folder, ("",))[-12:]),
                timeout=JOB_TIMEOUT)
    vc.wait_gone(s, WAITING_TITLE, JOB_TIMEOUT)
    return stamped_videos(run.folder)[0]


def enter_dv(s, geo, name):
    vc.click(s, geo, vc.HOME_BUTTONS["DV"])
    modes.wait_mode(s, geo, "DV", name)


def check_od_record_upright():
    """Other devices, 60 frames recorded and compressed afterwards: the final file
    has them, its picture is upright with the bars in their colours as in
    its companion picture, no capture file is left, the waiting window went."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "record-od-before")
            # Counted in the camera's pictures, not seconds, which a busy
            # machine fills with fewer.
            record(s, geo, vc.OD_START, "record-od", run, frames=60)
            video = wait_recording(s, run, "record-od")
            frames, err = frames_in(video)
            expect(frames >= 60, f"{video}: {frames} frames ({err})")
            companion = video[:-4] + ".jpg"
            expect(os.path.exists(companion), f"no companion picture {companion}")
            picture = cells(["-i", companion])
            frame = cells(["-ss", "1", "-i", video])
            upright, upside_down = distance(frame, picture), distance(flipped(frame), picture)
            expect(upright < 30 and upright < upside_down,
                   f"the recorded frame differs from its companion picture by {upright:.1f} upright and "
                   f"{upside_down:.1f} turned over:\nframe {frame}\npicture {picture}")
            expect(not vc.files_below(run.folder, (".rec",)), "the capture file was left behind")
            vc.shot(s, "record-od-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def sound_streams(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_type",
                            "-of", "csv=p=0", video], capture_output=True, text=True)
    return probe.stdout.split(), probe.stderr[-200:]


def check_dv_record_playing():
    """DV: the tape played, then recorded: the final file has the tape's
    frames and the sound the frames carry, is shown at the tape's 4:3, and
    the waiting window went."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            enter_dv(s, geo, "record-dv")
            modes.play_tape(s, geo, "record-dv")
            modes.wait_live(s, geo, "record-dv")
            record(s, geo, DV_START, "record-dv", run)
            video = wait_recording(s, run, "record-dv")
            frames, err = frames_in(video)
            expect(frames > 25 / SLOWDOWN, f"{video}: {frames} frames ({err})")
            sound, err = sound_streams(video)
            expect(sound == ["audio"], f"{video}: sound streams {sound} ({err})")
            # The camcorder's 720 x 576 is shown 4:3, as its stream says.
            shape = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=width,height,display_aspect_ratio", "-of", "csv=p=0", video],
                                   capture_output=True, text=True)
            expect(shape.stdout.strip() == "720,576,4:3",
                   f"{video}: shape {shape.stdout.strip()!r} ({shape.stderr[-200:]})")
            expect(not vc.files_below(run.folder, (".rec",)), "the capture file was left behind")
            vc.shot(s, "record-dv-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_dv_record_stopped_tape():
    """DV recorded with the tape stopped: the user is told that nothing can
    be (or was) recorded, once and naming no internal file, the waiting
    window goes, and no empty video is left as a recording."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            enter_dv(s, geo, "record-dv-stopped")
            record(s, geo, DV_START, "record-dv-stopped")
            text = warning_text(s, "record-dv-stopped-told", timeout=JOB_TIMEOUT)
            # Refused at Start once the camcorder has told its tape stopped;
            # pressed before it has, the recording ends with nothing in it.
            expect("Nothing can be recorded while the tape is stopped" in text or "Nothing was recorded" in text,
                   f"the warning: {text!r}")
            expect(".rec" not in text, f"the warning names the capture file: {text!r}")
            vc.wait_gone(s, WAITING_TITLE, JOB_TIMEOUT)
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec"))
            expect(not left, f"files left as if they were recordings: {left}")
            vc.shot(s, "record-dv-stopped-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
