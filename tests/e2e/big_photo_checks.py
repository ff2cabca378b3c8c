#!/usr/bin/python3
"""A phone's photo opened in the browser: big_photo_checks.py <check> <path of vorix> [screenshot folder].

big_photo_shown_lean: a 6000 x 4000 JPEG (24 megapixels, made by
ImageMagick, a red square in its middle) lies in the album. A click on its
thumbnail shows it in the panel (the panel's middle turns red in a
screenshot), and the program's peak memory, read by the kernel (VmHWM of
/proc/<pid>/status, its peak started again just before the click), grows
by less than 640 MB. Each copy of the picture's frame is 96 MB; with a copy
kept by every filter of the player's graph the program grew by over 1 GB.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from hostile_clip_checks import status_kb  # noqa: E402
from unreadable_picture_checks import PANEL_MIDDLE, RED, near  # noqa: E402

BOUND_KB = 300 * 1024


def make_photo(path):
    """6000 x 4000, a gradient with a red square of 800 x 800 in the middle."""
    subprocess.run(["convert", "-size", "6000x4000", "gradient:#204880-#c0a040", "-fill", "#%02X%02X%02X" % RED,
                    "-draw", "rectangle 2600,1600 3399,2399", "-quality", "90", path], check=True)
    size = subprocess.run(["identify", "-format", "%wx%h", path], capture_output=True, text=True).stdout.strip()
    expect(size == "6000x4000", f"ImageMagick made a picture of {size!r}")


def check_big_photo_shown_lean():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            make_photo(os.path.join(album, "a-photo.jpg"))

            def column():
                rows = vc.shot(s, "big-photo-column", geo)
                count = vc.cell_count(rows, 0, RED, 24)
                return count > 20, f"{count} red pixels in the thumbnail"
            vc.open_mode(s, geo, "BF", "big-photo-column", ready=column, timeout=120)

            # The kernel's peak of the program starts again from what it uses now.
            pid = run.app.pid
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
            before = status_kb(pid, "VmRSS")
            vc.click(s, geo, vc.viewer_cell(0))
            vc.wait_for("the photo in the panel",
                        lambda: (near(vc.shot(s, "big-photo-shown", geo)[PANEL_MIDDLE[1]][PANEL_MIDDLE[0]], RED),
                                 "the panel's middle is not red"), timeout=120)
            grown = status_kb(pid, "VmHWM") - before
            expect(grown < BOUND_KB, f"the program's peak grew by {grown} KB showing the photo")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify"))


if __name__ == "__main__":
    sys.exit(main())
