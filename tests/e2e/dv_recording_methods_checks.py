#!/usr/bin/python3
"""A camcorder's tape recorded by the recording methods that do not keep its
own stream as it is: dv_recording_methods_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated camcorder. What the program wrote is read
back with ffprobe and decoded to its end with ffmpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import HINT_TITLE, tape_recording, viewable_windows  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402


def probe(video, stream, entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", f"stream={entries}",
                          "-of", "csv=p=0", video], capture_output=True, text=True)
    return out.stdout.strip()


def decodes_whole(video):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"], capture_output=True, text=True)
    expect(out.returncode == 0 and not out.stderr.strip(), f"{video} does not decode: {out.stderr[-300:]}")


def check_dv_asf_recording():
    """File type ASF in the DV mode, the Record in native format choice left
    on: the tape records (no "could not start"), into an ASF file whose
    picture ffprobe reads as WMV shown 4:3, with its sound, that decodes to
    its end."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"CodecType": "1"})
            wid, geo = vc.main_window(s)
            video = tape_recording(s, run, geo, "dvasf")
            if viewable_windows(s, "Warning"):
                expect(False, f"a warning: {warning_text(s, 'dvasf-warning', timeout=10)!r}")
            expect(video.endswith(".asf"), f"the recording is {video}")
            expect(probe(video, "v:0", "codec_name,display_aspect_ratio") == "wmv2,4:3",
                   f"{video}: video {probe(video, 'v:0', 'codec_name,display_aspect_ratio')!r}")
            expect(probe(video, "a:0", "codec_name") == "wmav2", f"{video}: sound {probe(video, 'a:0', 'codec_name')!r}")
            decodes_whole(video)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_dv_native_compress_while_recording_told():
    """On The Fly compression with Record in native format on: the file
    keeps the camcorder's DV stream, which decodes to its end, and the
    hint tells once why it is DV."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"CompressionMode": "1"})
            wid, geo = vc.main_window(s)
            video = tape_recording(s, run, geo, "dvnative")
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=60))
            text = outage.hint_text(s, s.geometry(hint))
            expect(text.count("Record in native format is ticked") == 1, f"the hint says {text!r}")
            expect(probe(video, "v:0", "codec_name") == "dvvideo", f"{video}: {probe(video, 'v:0', 'codec_name')!r}")
            decodes_whole(video)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
