#!/usr/bin/python3
"""Recording as a new user met it: cfix_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with ffprobe; what the user saw is read from screenshots.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_modes_checks as walk  # noqa: E402
import walk_record_checks as rec  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def tape_recording(s, run, geo, name, length=5):
    """The camcorder's tape played for a while, then Start, `length` s, Stop:
    the stamped recording once its job ended."""
    rec.enter_dv(s, geo, name)
    walk.play_tape(s, geo, name)
    walk.wait_live(s, geo, name)
    time.sleep(2)  # the user watches the tape for a moment before recording
    rec.record(s, geo, rec.DV_START, name)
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
            expect(frames > 75, f"{video}: {frames} frames ({err})")
            walk.wait_live(s, geo, "cfix-dv-after")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
