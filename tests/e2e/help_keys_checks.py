#!/usr/bin/python3
"""The keys the help page names: help_keys_checks.py <check> <path of vorix> [screenshot folder].

enter_plays_selection: in Browse Files a click on a clip opens it on its first frame, and the
Enter key plays it. A click on one picture shows it in the player's panel,
a Ctrl+click adds a second to the selection; Enter then plays the selection
as a show, and the second picture comes into the panel. The
pictures' colours are those djpeg decodes from the files.

f2_snapshot: with the other devices' preview in its panel, F2 saves a
snapshot into the album, as the Snapshot button does; djpeg reads it.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import browser_opening_checks as opening  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def check_enter_plays_selection():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            first, second = os.path.join(album, "a-first.jpg"), os.path.join(album, "b-second.jpg")
            for path, colours in ((first, ("#f08000", "#2040c0")), (second, ("#10a040", "#c02080"))):
                subprocess.run(["convert", "-size", "160x240", f"xc:{colours[0]}", "-size", "160x240",
                                f"xc:{colours[1]}", "+append", "-quality", "95", path], check=True)
            clip = os.path.join(album, "c-clip.avi")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                            "-c:v", "mpeg4", "-q:v", "4", clip], check=True)
            subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-frames:v", "1", clip[:-4] + ".jpg"], check=True)
            vc.open_mode(s, geo, "BF", "enter-browser")

            def thumbnails():
                rows = vc.shot(s, "enter-thumbnails", geo)
                counts = [vc.thumbnail_pixels(rows, i) for i in range(3)]
                return all(c > 500 for c in counts), f"strongly coloured pixels per thumbnail: {counts}"
            vc.wait_for("the three thumbnails in the browser", thumbnails, timeout=20)

            # A click on the clip opens it, still on its first frame; Enter
            # plays it: Pause lights up.
            opening.click_slot(s, geo, 2)
            vc.wait_for("the clip opened, stopped",
                        lambda: (opening.glyph_lit(vc.shot(s, "enter-clip", geo), vc.BF_PLAY) > 10, "Play grey"), timeout=20)
            s.xdotool("key", "Return")
            vc.wait_for("the clip playing",
                        lambda: (opening.glyph_lit(vc.shot(s, "enter-clip-playing", geo), opening.BF_PAUSE) > 10, "Pause grey"),
                        timeout=20)
            vc.click(s, geo, (vc.BF_PLAY[0] + 80, vc.BF_PLAY[1]))  # Stop
            vc.wait_for("the clip stopped",
                        lambda: (opening.glyph_lit(vc.shot(s, "enter-clip-stopped", geo), opening.BF_PAUSE) == 0, "Pause lit"),
                        timeout=20)

            # A click on the first shows it; a Ctrl+click adds the second
            # to the selection without showing it.
            first_rows, second_rows = opening.decode_jpeg(first), opening.decode_jpeg(second)
            opening.click_slot(s, geo, 0)
            vc.wait_for("the first picture in the panel",
                        lambda: opening.shows_picture(vc.shot(s, "enter-first", geo), first_rows), timeout=20)
            cell = vc.viewer_cell(1)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
            shown, _ = opening.shows_picture(vc.shot(s, "enter-selected", geo), second_rows)
            expect(not shown, "the Ctrl+click alone showed the second picture")

            # Enter plays the selection: the show's second picture comes.
            s.xdotool("key", "Return")
            vc.wait_for("the second picture of the show in the panel",
                        lambda: opening.shows_picture(vc.shot(s, "enter-played", geo), second_rows), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_f2_snapshot():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "f2-preview")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            before = vc.files_below(album, (".jpg",))
            s.xdotool("key", "F2")

            def saved():
                new = [p for p in vc.files_below(album, (".jpg",)) if p not in before]
                return bool(new) and subprocess.run(["djpeg", "-pnm", new[0]], capture_output=True).returncode == 0, \
                    f"pictures: {vc.files_below(album, ('.jpg',))}"
            vc.wait_for("the snapshot F2 took", saved, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "djpeg", "ffmpeg"))


if __name__ == "__main__":
    sys.exit(main())
