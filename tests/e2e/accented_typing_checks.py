#!/usr/bin/python3
"""Typed characters outside ASCII in the program's edits: accented_typing_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_app_checks as wa  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def check_rename_accented():
    """A name typed with an accented or a Cyrillic letter in the rename
    window is the picture's new name on disk, spelt as typed (UTF-8).
    Every letter comes from a key of the layout, as a user's would: the é
    from AltGr+e of the US international layout, the Cyrillic letters from
    a Russian layout beside it. For a letter no key has, xdotool maps a
    spare key to it and maps it back at once; the X server keeps no older
    mapping, so any client that reads that key after the mapping went back
    (a sanitizer build, a busy machine) sees no letter there."""
    with XSession(800, 600) as s:
        s.tool(["setxkbmap", "-layout", "us,ru", "-variant", "altgr-intl,"])
        run = vc.Run(s)
        try:
            wid, geo, album = wa.browse_two_pictures(s, run, "rename-accented")
            for index, name in enumerate(("café.jpg", "кухня.jpg")):
                cell = vc.viewer_cell(index)
                s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
                s.xdotool("click", "1")
                s.xdotool("key", "F3")
                dialog = s.find_window(wa.RENAME_TITLE, timeout=20)
                s.wait_viewable(dialog)
                s.xdotool("key", "ctrl+a")
                s.xdotool("type", "--delay", "50", name)
                s.screenshot(os.path.join(vc.SHOTS, f"vorix-rename-accented-{index}.png"))
                s.xdotool("key", "Return")
                renamed = os.path.join(album, name)
                vc.wait_for(f"the picture named {name}",
                            lambda: (os.path.exists(renamed), f"album: {sorted(os.listdir(album))!r}"), timeout=20)
                vc.wait_gone(s, wa.RENAME_TITLE, 20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "setxkbmap"))


if __name__ == "__main__":
    sys.exit(main())
