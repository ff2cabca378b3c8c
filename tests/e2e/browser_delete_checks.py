#!/usr/bin/python3
"""Deleting in the browser: the Delete key on a clicked thumbnail, Tab
reaches the column and the Delete key works there, the preview after a
delete, a video's companion picture going with it, and the question titled
by its command: browser_delete_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import browser_opening_checks as opening  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from program_helpers import HINT_TITLE, viewable_windows  # noqa: E402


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


COMBO_TEXT = (20, 102)   # inside the album list's text, left of the column (window coordinates)


def check_tab_focus():
    """Tab walks to the column: the current thumbnail shows the dotted focus
    rectangle; the main Delete key then asks, and Yes moves the picture to
    the desktop's trash, without a click on the column."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "road-tab-before")
            picture, _ = vc.snapshot_in_column(s, run, geo, "road-tab-column")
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
            delete_key_into_trash(s, run, picture, "road-tab-question")
        finally:
            run.close()


PREVIEW_MIDDLE = (431, 236)   # the middle of the browser's picture panel (window coordinates)


def check_delete_preview():
    """The browser shows a picture; Delete moves it to the trash and the
    preview shows the picture the column selects next; when the last one
    goes, the preview shows none of them."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            for name, colour in (("a-red.jpg", "#e01010"), ("b-green.jpg", "#10c010")):
                subprocess.run(["convert", "-size", "320x240", f"xc:{colour}", os.path.join(album, name)], check=True)

            def thumbnails():
                rows = vc.shot(s, "wfix-delete-column", geo)
                counts = [vc.thumbnail_pixels(rows, i) for i in range(2)]
                return all(c > 500 for c in counts), f"on {vc.page_of(rows)}: coloured pixels {counts}"
            vc.open_mode(s, geo, "BF", "wfix-delete-column", ready=thumbnails)

            def preview(name, want):
                def probe():
                    rgb = tuple(vc.shot(s, name, geo)[PREVIEW_MIDDLE[1]][PREVIEW_MIDDLE[0]][:3])
                    return want(rgb), rgb
                return probe
            red = lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80
            green = lambda p: p[1] > 150 and p[0] < 80 and p[2] < 80
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            vc.wait_for("the red picture in the preview", preview("wfix-delete-red", red), timeout=20)

            def delete(shot_name):
                s.xdotool("key", "Delete")
                question = s.wait_viewable(s.find_window("Delete", timeout=20))
                s.xdotool("windowfocus", str(question))
                s.xdotool("key", "y")
                vc.wait_gone(s, "Delete", 20)
                vc.shot(s, shot_name, geo)
            delete("wfix-delete-after-first")
            trash = os.path.join(run.folder, "home", ".local", "share", "Trash", "files")
            vc.wait_for("the red picture in the trash",
                        lambda: (os.path.exists(os.path.join(trash, "a-red.jpg")), vc.files_below(album, ("",))),
                        timeout=20)
            vc.wait_for("the next picture in the preview", preview("wfix-delete-next", green), timeout=20)

            s.xdotool("windowfocus", str(wid))
            delete("wfix-delete-after-last")
            vc.wait_for("the green picture in the trash",
                        lambda: (os.path.exists(os.path.join(trash, "b-green.jpg")), vc.files_below(album, ("",))),
                        timeout=20)
            vc.wait_for("the preview without the deleted pictures",
                        preview("wfix-delete-empty", lambda p: not red(p) and not green(p)), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def delete_video_preview(name, playing):
    """The browser shows a video's first frame beside a picture; Delete
    moves the video to the trash, and the preview lets it go: it shows the
    picture the column selects next, or nothing (the panel dark), never the
    deleted video; the column lists the picture alone, not the video's
    companion. With `playing` the video runs in a show (a double click)
    when it is deleted."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            video = os.path.join(album, "a-blue.avi")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x1030e0:size=320x240:rate=10",
                            "-t", "20", "-c:v", "mjpeg", "-q:v", "2", video], check=True)
            subprocess.run(["convert", "-size", "160x120", "xc:#1030e0", video[:-4] + ".jpg"], check=True)
            subprocess.run(["convert", "-size", "320x240", "xc:#10c010", os.path.join(album, "b-green.jpg")],
                           check=True)

            def cells(name):
                rows = vc.shot(s, name, geo)
                return [vc.thumbnail_pixels(rows, i) for i in range(2)], rows
            vc.open_mode(s, geo, "BF", f"{name}-bf",
                         ready=lambda: (all(c > 500 for c in cells(f"{name}-column")[0]),
                                        f"coloured pixels {cells('delvideo-preview-column')[0]}"))

            def preview(name, want):
                def probe():
                    rgb = tuple(vc.shot(s, name, geo)[PREVIEW_MIDDLE[1]][PREVIEW_MIDDLE[0]][:3])
                    return want(rgb), rgb
                return probe
            blue = lambda p: p[2] > 170 and p[0] < 70 and p[1] < 100
            green = lambda p: p[1] > 150 and p[0] < 80 and p[2] < 80
            dark = lambda p: max(p) < 40
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            vc.wait_for("the video's first frame in the preview", preview(f"{name}-shown", blue), timeout=30)
            if playing:
                # A double click plays the chosen files as a show.
                s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
                vc.wait_for("the video playing", lambda: (opening.glyph_lit(vc.shot(s, f"{name}-playing", geo), opening.BF_PAUSE) > 10,
                                                          "Pause grey"), timeout=20)
                s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("key", "Delete")
            question = s.wait_viewable(s.find_window("Delete", timeout=20))
            s.xdotool("windowfocus", str(question))
            s.xdotool("key", "y")
            vc.wait_gone(s, "Delete", 20)
            trash = os.path.join(run.folder, "home", ".local", "share", "Trash", "files")
            vc.wait_for("the video and its picture in the trash",
                        lambda: (all(os.path.exists(os.path.join(trash, f)) for f in ("a-blue.avi", "a-blue.jpg")),
                                 vc.files_below(album, ("",))), timeout=20)
            vc.wait_for("the next picture or nothing in place of the deleted video",
                        preview(f"{name}-gone", lambda p: green(p) or dark(p)), timeout=20)

            def one_left():
                counts, rows = cells(f"{name}-after")
                middle = tuple(rows[PREVIEW_MIDDLE[1]][PREVIEW_MIDDLE[0]][:3])
                return counts[0] > 500 and counts[1] < 50 and not blue(middle), \
                    f"coloured pixels {counts}, panel {middle}"
            vc.wait_for("the picture alone in the column", one_left, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_delete_video_preview():
    delete_video_preview("delvideo-shown", False)


def check_delete_playing_video():
    delete_video_preview("delvideo-playing", True)


def check_delete_titled_by_command():
    """A snapshot deleted from the column: the question is titled "Delete"
    (the command), not "Warning"; No keeps the picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadf-delete-before")
            picture, cell = vc.snapshot_in_column(s, run, geo, "roadf-delete-column")
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            s.xdotool("key", "Delete")
            question = s.wait_viewable(s.find_window("Delete", timeout=10))
            s.screenshot(os.path.join(vc.SHOTS, "vorix-roadf-delete-question.png"))
            expect(not viewable_windows(s, "Warning"), "a Warning came with the question")
            s.xdotool("windowfocus", str(question))
            s.xdotool("key", "n")
            vc.wait_gone(s, "Delete", 20)
            expect(os.path.exists(picture), "No deleted the picture")
        finally:
            run.close()


def check_delete_video_takes_companion():
    """A video listed with its companion picture: Delete on its thumbnail
    moves both to the trash, and the other picture stays."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            video, companion = os.path.join(album, "a-clip.avi"), os.path.join(album, "a-clip.jpg")
            other = os.path.join(album, "b-other.jpg")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                            "-t", "1", "-c:v", "mjpeg", video], check=True)
            subprocess.run(["convert", "-size", "160x120", "xc:#d02020", companion], check=True)
            subprocess.run(["convert", "-size", "160x120", "xc:#20b020", other], check=True)

            def listed():
                rows = vc.shot(s, "delvideo-column", geo)
                counts = [vc.thumbnail_pixels(rows, i) for i in range(2)]
                return all(c > 500 for c in counts), f"on {vc.page_of(rows)}: coloured pixels {counts}"
            vc.open_mode(s, geo, "OD", "delvideo-od", ready=listed)
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            delete_key_into_trash(s, run, video, "delvideo-question")
            files = os.path.join(run.folder, "home", ".local", "share", "Trash", "files")
            vc.wait_for("the companion picture in the trash beside its video",
                        lambda: (os.path.exists(os.path.join(files, "a-clip.jpg")) and not os.path.exists(companion),
                                 f"album: {vc.files_below(album, ('',))}, trash: {vc.files_below(files, ('',))}"),
                        timeout=20)
            expect(os.path.exists(other), "the other picture went too")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_delete_key():
    """The main Delete key on a selected thumbnail asks, and Yes moves the
    picture to the desktop's trash."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "delete-key-before")
            picture, cell = vc.snapshot_in_column(s, run, geo, "delete-key-column")
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            delete_key_into_trash(s, run, picture, "delete-key-question")
        finally:
            run.close()


def check_delete_after_full_screen():
    """A picture of the browser shown full screen while the hint window is
    up; Escape brings the main window back, and it has the keyboard at once,
    not the hint: the main Delete key, with no click first, asks, and Yes
    moves the picture to the trash."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # More megabytes than any disk holds: Start is refused with a hint.
            vc.restart_with(s, run, {"MinFreeSpace": "2000000000"})
            album = vc.default_album(run)
            picture = os.path.join(album, "a-red.jpg")
            subprocess.run(["convert", "-size", "320x240", "xc:#e01010", picture], check=True)
            wid, geo = vc.open_preview(s, "fsdelete-preview")
            vc.click(s, geo, vc.OD_START)
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=30))
            # Below the main window, clear of the start page's buttons.
            s.xdotool("windowmove", str(hint), "0", str(geo[1] + geo[3] + 5))
            vc.click(s, geo, vc.START_PAGE_BUTTON)
            vc.wait_for("the start page", lambda: (vc.on_start_page(vc.shot(s, "fsdelete-home", geo)), "not shown"),
                        timeout=20)
            vc.open_mode(s, geo, "BF", "fsdelete-column",
                         ready=lambda: (vc.thumbnail_pixels(vc.shot(s, "fsdelete-column", geo), 0) > 500,
                                        "no thumbnail"))
            expect(viewable_windows(s, HINT_TITLE), "the hint went before full screen")
            red = lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            vc.wait_for("the picture in the preview",
                        lambda: (red(tuple(vc.shot(s, "fsdelete-preview", geo)[PREVIEW_MIDDLE[1]][PREVIEW_MIDDLE[0]][:3])),
                                 "not red"), timeout=20)
            vc.click(s, geo, vc.FULL_SCREEN_BUTTON)

            def screen_corner():
                # The top left of the screen: the desktop unless the picture covers it.
                rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-fsdelete-screen.png"))
                return tuple(rows[5][5][:3])
            vc.wait_for("the picture over the whole screen", lambda: (red(screen_corner()), screen_corner()),
                        timeout=20)
            s.xdotool("key", "Escape")
            vc.wait_for("the full-screen window gone", lambda: (not red(screen_corner()), screen_corner()),
                        timeout=20)
            delete_key_into_trash(s, run, picture, "fsdelete-question")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def delete_key_into_trash(s, run, picture, shot):
    """The main Delete key on the column: the question comes, the picture
    stays until Yes, then it is in the user's trash."""
    s.xdotool("key", "Delete")
    vc.delete_answered_into_trash(s, run, picture, shot)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "xclip", "ffprobe", "xprop", "openbox", "convert"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
