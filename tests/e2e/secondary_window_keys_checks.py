#!/usr/bin/python3
"""Keys typed in the program's other windows stay there: secondary_window_keys_checks.py <check> <path of vorix>
[screenshot folder].

hint_keeps_its_keys: two pictures selected in the other-devices column,
the Hint window (opened by a Start refused for lack of space) given the
keyboard; Ctrl+C puts the hint's text on the clipboard (read back with
xclip), not the selected files, and Delete there asks nothing and moves
nothing to the trash: Escape, typed after it, closes the hint, which a
question taking the keyboard would have stopped.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import HINT_TITLE, focus, viewable_windows  # noqa: E402


def ctrl_click(s, geo, point):
    s.xdotool("mousemove", geo[0] + point[0], geo[1] + point[1])
    s.xdotool("keydown", "ctrl")
    s.xdotool("click", "1")
    s.xdotool("keyup", "ctrl")


def check_hint_keeps_its_keys():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # More megabytes than any disk holds: Start is refused with a hint.
            vc.restart_with(s, run, {"MinFreeSpace": "2000000000"})
            album = vc.default_album(run)
            pictures = [os.path.join(album, name) for name in ("a-red.jpg", "b-green.jpg")]
            for picture, colour in zip(pictures, ("#e01010", "#10c010")):
                subprocess.run(["convert", "-size", "320x240", f"xc:{colour}", picture], check=True)
            wid, geo = vc.open_preview(s, "hint-keys-preview")

            def thumbnails():
                rows = vc.shot(s, "hint-keys-column", geo)
                counts = [vc.thumbnail_pixels(rows, i) for i in range(2)]
                return all(c > 500 for c in counts), f"coloured pixels {counts}"
            vc.wait_for("both pictures in the column", thumbnails, timeout=30)
            vc.click(s, geo, vc.viewer_cell(0))
            ctrl_click(s, geo, vc.viewer_cell(1))

            vc.click(s, geo, vc.OD_START)
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=30))
            s.xdotool("windowfocus", str(hint))
            vc.wait_for("the hint with the keyboard", lambda: (focus(s) == hint, f"focus on {focus(s)}"), timeout=10)
            vc.shot(s, "hint-keys-hint", s.geometry(hint))

            s.xdotool("key", "ctrl+c")
            vc.wait_for_clipboard(s, "the hint's text on the clipboard", lambda text: "enough space" in text)
            uris = s.get_clipboard("text/uri-list")
            expect("file://" not in uris, f"the files went on the clipboard: {uris!r}")

            # Keys are taken in order: once Escape has closed the hint, the
            # Delete before it was handled.
            s.xdotool("key", "Delete")
            s.xdotool("key", "Escape")
            vc.wait_for("the hint closed by Escape",
                        lambda: (not viewable_windows(s, HINT_TITLE),
                                 f"hint still open; windows titled Delete: {viewable_windows(s, 'Delete')}"),
                        timeout=10)
            vc.shot(s, "hint-keys-after", geo)
            expect(not viewable_windows(s, "Delete"), "Delete in the hint asked about the files")
            expect(all(os.path.exists(p) for p in pictures), "a selected picture left its album")
            trash = os.path.join(run.folder, "home", ".local", "share", "Trash")
            expect(not vc.files_below(trash, ("",)), f"the trash holds {vc.files_below(trash, ('',))}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
