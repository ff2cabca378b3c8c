#!/usr/bin/python3
"""The user's road through capture and the column: road_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with djpeg; screenshots stay in the screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_ui_checks as wui  # noqa: E402
from harness import PATIENCE, CheckFailed, XSession, expect, process_alive  # noqa: E402

COMBO_TEXT = (20, 102)   # inside the album list's text, left of the column (window coordinates)


def jpeg_size(path):
    """(width, height) djpeg decodes from the file, or None."""
    r = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if r.returncode == 0 and m else None


def check_companion_pictures():
    """Three short recordings one after another, as a user makes them: each
    finished video has its picture beside it, a whole JPEG of the camera's
    640 x 480 picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "road-companion-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            for take in range(3):
                done = set(vc.files_below(album, (".avi",)))
                # Record a clip; the next one starts once the preview is back.
                vc.click(s, geo, vc.OD_START)
                vc.wait_first_frame(run, f"take {take}: the recording under way")
                time.sleep(3)  # the length of the clip: the camera's own clock is what is recorded
                vc.click(s, geo, vc.OD_START)

                def finished():
                    videos = [v for v in vc.files_below(album, (".avi",))
                              if v not in done and vc.STAMPED.match(os.path.basename(v))]
                    return bool(videos) and not vc.files_below(run.folder, (".rec",)), vc.files_below(album, ("",))
                vc.wait_for(f"take {take}: the stamped recording", finished, timeout=120)
                vc.wait_gone(s, r"Waiting\.\.\.", 120)
                vc.wait_for(f"take {take}: the preview back",
                            lambda: (len(vc.bar_colours(vc.shot(s, "road-companion", geo), *vc.PREVIEW_PANEL)) >= 6,
                                     "no bars"), timeout=30)
            videos = [v for v in vc.files_below(album, (".avi",)) if vc.STAMPED.match(os.path.basename(v))]
            expect(len(videos) == 3, f"recordings: {videos}")
            for video in videos:
                picture = video[:-4] + ".jpg"
                expect(os.path.exists(picture), f"no picture beside {video}: {vc.files_below(album, ('',))}")
                expect(jpeg_size(picture) == (640, 480), f"{picture} decodes to {jpeg_size(picture)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def cell_rows(rows, geo, slot):
    """The pixels of a slot's 80 x 60 cell (rows of the whole screen)."""
    cx, cy = vc.viewer_cell(slot)
    # The column's client area starts inside its 1-pixel border.
    x0, y0 = geo[0] + cx - 40 + 1, geo[1] + cy - 30 + 1
    return [row[x0:x0 + 80] for row in rows[y0:y0 + 60]]


def focus_dots(plain, now):
    """How many of the cell's inner edge pixels show the dotted focus
    rectangle: every other pixel inverted against the unfocused picture,
    the ones between untouched."""
    inverted = kept = total = 0
    edge = [(x, 1) for x in range(1, 79)] + [(1, y) for y in range(2, 58)]
    for x, y in edge:
        a, b = plain[y][x][:3], now[y][x][:3]
        if (x + y) % 2 == 0:
            total += 1
            inverted += all(abs((255 - p) - q) <= 2 for p, q in zip(a, b))
        else:
            kept += a == b
    return inverted, kept, total


def check_tab_focus():
    """Tab walks to the column: the current thumbnail shows the dotted focus
    rectangle; the main Delete key then asks, and Yes moves the picture to
    the desktop's trash, without a click on the column."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "road-tab-before")
            vc.click(s, geo, vc.OD_SHOT)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(album, (".jpg",))), "no picture"), timeout=20)
            picture = vc.files_below(album, (".jpg",))[0]
            cx, cy = vc.viewer_cell(0)
            vc.wait_for("the snapshot in the column",
                        lambda: (vc.colourful(vc.shot(s, "road-tab-column", geo), cx - 40, cy - 30, 80, 60) > 500,
                                 "no thumbnail"), timeout=20)
            plain = cell_rows(s.screenshot(), geo, 0)
            # The window's tab stops come round in turn; the column is one.
            # Each Tab is given once the last one's place shows: the column's
            # mark, the album list's highlighted text, or (a stop that shows
            # nothing) neither. A place is taken as shown once it differs
            # from the one before the Tab (neighbouring stops look unlike),
            # or after a while: a slow program may not have taken the Tab
            # yet, and the last stop's mark still on view is not the new one.
            def place(rows):
                dots = focus_dots(plain, cell_rows(rows, geo, 0))
                combo = rows[geo[1] + COMBO_TEXT[1]][geo[0] + COMBO_TEXT[0]][:3]
                return dots, (dots[0] == dots[2], combo[2] > 80 and combo[0] < 40)

            seen = []
            before = place(s.screenshot())[1]
            for press in range(8):
                s.xdotool("key", "Tab")
                deadline = time.monotonic() + 2 * PATIENCE
                while True:
                    dots, shown = place(s.screenshot(os.path.join(vc.SHOTS, "vorix-road-tab.png")))
                    if shown != before or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                seen.append(dots)
                before = shown
                if dots[0] == dots[2]:
                    break
            inverted, kept, total = seen[-1]
            expect(inverted == total and kept == 134 - total,
                   f"no dotted focus rectangle on the thumbnail after {len(seen)} Tabs (inverted, kept, of): {seen}")
            wui.delete_key_into_trash(s, run, picture, "road-tab-question")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("djpeg",)))


if __name__ == "__main__":
    sys.exit(main())
