#!/usr/bin/python3
"""A recording keeps time on a busy machine: recording_keeps_time_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does. Every core is kept busy while the program
records the simulated camera and sound card, compressed as recorded; the
camera then drops the frames the program could not take in time. The file
must still play its pictures as long as its sound: ffprobe reads where each
stream ends.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from walk_record_checks import record, wait_recording  # noqa: E402

FRAME = 1001 / 30000      # the camera's frame interval
HOG_SECONDS = 300
# libx264's place in the program's list of video compressors (Capture.ini's
# [Codec] VideoCodec): the names with "MPEG-4" come first, libx264 fourth.
# The check reads the recorded codec back, so a list that moved fails it.
X264_INDEX = 3         # the busy loops end by themselves after this, whatever befalls the check


def stream_end(video, stream):
    """Where a stream's last packet ends, in seconds, as ffprobe reads it
    (an AVI file gives its pictures decoding times only)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                            "packet=pts_time,dts_time,duration_time", "-of", "csv=p=0", video],
                           capture_output=True, text=True)
    end = -1.0
    for line in probe.stdout.split():
        fields = line.split(",")
        if len(fields) != 3:
            continue
        at = fields[0] if fields[0] != "N/A" else fields[1]
        try:
            end = max(end, float(at) + float(fields[2]))
        except ValueError:
            continue
    return end, probe.stderr[-200:]


def busy_loops():
    """One busy loop per core, each ending by itself after HOG_SECONDS."""
    return [subprocess.Popen(["timeout", str(HOG_SECONDS), "sh", "-c", "while :; do :; done"])
            for _ in range(os.cpu_count() or 1)]


def stop(hogs):
    """Ends the busy loops: `timeout` passes the signal on to its loop."""
    for h in hogs:
        if h.poll() is None:
            h.terminate()
            h.wait()


def check_record_in_time_under_load():
    """Other devices, compressed as recorded while every core is busy: the pictures end where the sound ends, within one
    frame interval, though the camera dropped frames."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        hogs = []
        try:
            # Compress while recording, with libx264 and the sound compressor the program chose.
            vc.restart_with(s, run, {"CompressionMode": "1", "VideoCodec": str(X264_INDEX),
                                     "MinFreeSpace": "0"})
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "OD", "in-time-preview", timeout=60)
            hogs = busy_loops()
            record(s, geo, vc.OD_START, "in-time", run)
            video = wait_recording(s, run, "in-time")
            stop(hogs)
            codec = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name", "-of", "csv=p=0", video], capture_output=True, text=True)
            expect(codec.stdout.strip() == "h264", f"{video}: video codec {codec.stdout.strip()!r}, not h264")
            pictures, err = stream_end(video, "v:0")
            sound, err2 = stream_end(video, "a:0")
            streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                     "-of", "csv=p=0", video], capture_output=True, text=True).stdout.split()
            expect(sound > 1, f"{video}: no sound ({err2}; streams {streams})")
            expect(abs(pictures - sound) <= FRAME + 0.001,
                   f"{video}: pictures end at {pictures:.3f} s, sound at {sound:.3f} s ({err}{err2})")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            stop(hogs)
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
