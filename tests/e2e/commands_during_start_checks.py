#!/usr/bin/python3
"""Commands asked for while a recording starts: commands_during_start_checks.py <check> <path of vorix> [screenshot folder].

A recording's start writes its capture file in steps and handles the
messages that came meanwhile. A command asked for then waits until the
start has ended: a box it opened inside the start would hold the start,
with nothing recorded, until the user closed it.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def check_new_album_asked_during_start():
    """Start, and New album clicked at once after it, while the start still
    writes its capture file: the New folder box opens, and while it is open
    the recording runs (frames reach the capture file). Cancelled, no album
    is made; Stop keeps the recording."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "start-new-album-before")
            root = os.path.join(run.folder, "OtherDevices")
            albums = sorted(os.listdir(root))
            # The start takes a fraction of a second: both clicks are made
            # while the program is held, so that it finds the second among
            # the messages its start handles.
            start = (geo[0] + vc.OD_START[0], geo[1] + vc.OD_START[1])
            new = (geo[0] + ph.NEW_ALBUM_BUTTON[0], geo[1] + ph.NEW_ALBUM_BUTTON[1])
            os.kill(run.app.pid, signal.SIGSTOP)
            try:
                s.xdotool("mousemove", *start, "click", "1", "mousemove", *new, "click", "1")
            finally:
                os.kill(run.app.pid, signal.SIGCONT)
            box = s.wait_viewable(s.find_window("New folder", timeout=30))
            vc.wait_first_frame(run, "frames recorded while the New folder box is open")
            expect(vc.viewable(s, box), "the New folder box closed by itself")
            s.screenshot(os.path.join(vc.SHOTS, "vorix-new-album-after-start.png"))
            s.xdotool("key", "Escape")
            vc.wait_for("the New folder box gone", lambda: (not vc.viewable(s, box), "still asking"), timeout=20)
            expect(sorted(os.listdir(root)) == albums, f"albums {sorted(os.listdir(root))!r}, not {albums!r}")
            vc.click(s, geo, vc.OD_START)
            vc.wait_stamped(run)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
