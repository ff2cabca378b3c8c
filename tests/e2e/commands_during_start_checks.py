#!/usr/bin/python3
"""Commands asked for while a recording starts: commands_during_start_checks.py <check> <path of vorix> [screenshot folder].

A recording's start writes its capture file in steps and handles the
messages that came meanwhile. A command asked for then waits until the
start has ended: a box it opened inside the start would hold the start,
with nothing recorded, until the user closed it.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, missing_tools, process_alive  # noqa: E402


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


def snapshots(album):
    """The pictures in the album that are no recording's companion: a
    companion takes its recording's name (its capture file's while the
    recording runs, the stamped video's after)."""
    videos = [os.path.splitext(os.path.basename(v))[0]
              for v in vc.files_below(album, (".rec", ".avi", ".asf", ".wmv"))]
    return [p for p in vc.files_below(album, (".jpg",))
            if not any(v.startswith(os.path.splitext(os.path.basename(p))[0]) for v in videos)]


def check_snapshot_keys_during_start():
    """F2 (the snapshot action's key) and F3 (the window's) pressed while a
    recording starts each take their snapshot once the start has ended: a
    whole JPEG in the album beside the recording's companion, one per start,
    with none lost to the companion asked for at the same moment."""
    status = missing_tools(("djpeg",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        s.env["VORIX_SIM_CAMERA_MOTION"] = "box"
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "start-keys-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            start = (geo[0] + vc.OD_START[0], geo[1] + vc.OD_START[1])
            for turn, key in enumerate(("F2", "F3")):
                s.xdotool("windowfocus", str(wid))
                before = snapshots(album)
                # Held, the program finds the key among the messages its
                # start handles.
                os.kill(run.app.pid, signal.SIGSTOP)
                try:
                    s.xdotool("mousemove", *start, "click", "1", "key", key)
                finally:
                    os.kill(run.app.pid, signal.SIGCONT)
                vc.wait_first_frame(run, f"the recording started with {key}")

                def taken():
                    new = [p for p in snapshots(album) if p not in before]
                    return bool(new), f"pictures: {vc.files_below(album, ('',))}"
                vc.wait_for(f"the snapshot {key} asked for during the start", taken, timeout=60)
                vc.click(s, geo, vc.OD_START)

                def stamped():
                    videos = [v for v in vc.files_below(album, (".avi",)) if vc.STAMPED.match(os.path.basename(v))]
                    return len(videos) == turn + 1, f"files: {vc.files_below(album, ('',))}"
                vc.wait_for("the recording kept", stamped, timeout=60)
                new = [p for p in snapshots(album) if p not in before]
                expect(len(new) == 1, f"{key} during the start left {new}")
                decoded = subprocess.run(["djpeg", "-pnm", new[0]], capture_output=True)
                expect(decoded.returncode == 0 and re.match(rb"P6\s+\d+\s+\d+\s", decoded.stdout) is not None,
                       f"{new[0]} is no whole JPEG: {decoded.stderr[-200:]!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
