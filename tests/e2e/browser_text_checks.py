#!/usr/bin/python3
"""The browser's texts read whole: thumbnail captions, and the greyed Connect
button however it was entered: browser_text_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import browser_opening_checks as browse  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

PEACH = (0xF0, 0xCA, 0xA6)   # the thumbnails' background (TColor $A6CAF0)


def caption_ink(rows, slot):
    """(cell's first column, last column, first ink column, last ink column)
    of a slot's caption, from a picture of the window. The cell's columns
    are where its peach background stands; the caption's ink is the dark
    text in the rows below that, the red selection frame left out."""
    cx, cy = vc.viewer_cell(slot)
    is_peach = lambda x: all(abs(a - b) < 12 for a, b in zip(rows[cy - 28][x], PEACH))
    expect(is_peach(cx - 39), f"slot {slot}: no peach cell at row {cy - 28}")
    # The run of peach around the cell's left part, up to the gap before the
    # next cell or the red selection frame; a dot of the focus rectangle (the
    # list keeps the keyboard) stands between peach on both sides.
    is_red = lambda x: rows[cy - 28][x][0] > 180 and rows[cy - 28][x][1] < 80
    inside = lambda x, step: is_peach(x) or (not is_red(x) and is_peach(x + step))
    left = right = cx - 39
    while inside(left - 1, -1):
        left -= 1
    while inside(right + 1, 1):
        right += 1
    bottom = max(y for y in range(cy - 30, cy + 40)
                 if all(abs(a - b) < 12 for a, b in zip(rows[y][left + 2], PEACH)))
    ink = [x for y in range(bottom + 1, bottom + 18) for x in range(left - 3, right + 4)
           if sum(rows[y][x]) < 360 and not (rows[y][x][0] > 180 and rows[y][x][1] < 80)]
    expect(ink, f"slot {slot}: no caption below row {bottom}")
    return left, right, min(ink), max(ink)


def check_captions_whole():
    """Browse Files with a recording and a snapshot, whose names are longer
    than a thumbnail is wide: each caption is shortened with "..." and all
    of its glyphs stand inside the thumbnail's cell, none cut by its edge or
    by the selection frame."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadd-captions-before")
            browse.record_and_snap(s, run, geo)
            vc.go_home(s, geo, "roadd-captions-home")
            vc.open_mode(s, geo, "BF", "roadd-captions-browser")
            vc.wait_for("the thumbnails in the browser",
                        lambda: (all(vc.colourful(vc.shot(s, "roadd-captions", geo), vc.viewer_cell(i)[0] - 40,
                                                  vc.viewer_cell(i)[1] - 30, 80, 60) > 500 for i in (0, 1)),
                                 "no thumbnails"), timeout=20)
            browse.click_slot(s, geo, 0)
            rows = vc.shot(s, "roadd-captions-selected", geo)
            for slot in (0, 1):
                left, right, first, last = caption_ink(rows, slot)
                expect(left + 1 <= first and last <= right - 1,
                       f"slot {slot}: the caption's ink spans {first}..{last}, the cell {left}..{right}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


CONNECT_BUTTON = (490, 60)   # the toolbar's Connect/Disconnect (main window coordinates)


def connect_button(s, geo, name):
    x, y = CONNECT_BUTTON
    rows = vc.shot(s, name, geo)
    return [row[x - 40:x + 40] for row in rows[y - 20:y + 20]]


def check_browser_connect_reads_connect():
    """The browser's greyed Connect button reads the same whether the user
    came from the start page just after starting or from a capture mode
    (where leaving stops the camera: "Connect")."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "roadf-connect-from-home")
            vc.wait_for("the browser", lambda: (not vc.on_start_page(vc.shot(s, "roadf-connect-bf1", geo)), ""),
                        timeout=20)
            from_home = connect_button(s, geo, "roadf-connect-bf1")
            vc.go_home(s, geo, "roadf-connect-home")
            wid, geo = vc.open_preview(s, "roadf-connect-od")
            vc.go_home(s, geo, "roadf-connect-home2")
            vc.open_mode(s, geo, "BF", "roadf-connect-from-od")
            vc.wait_for("the browser again", lambda: (not vc.on_start_page(vc.shot(s, "roadf-connect-bf2", geo)), ""),
                        timeout=20)
            from_mode = connect_button(s, geo, "roadf-connect-bf2")
            expect(from_home == from_mode, "the greyed Connect button reads differently by the way the browser was entered")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe", "ffmpeg", "identify", "xclip"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
