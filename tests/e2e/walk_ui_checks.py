#!/usr/bin/python3
"""What a user meets walking through the program's windows:
walk_ui_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

NEW_ALBUM_BUTTON = (40, 129)        # the album column's first icon-only button (window coordinates)
MOTION_SETTING_BUTTON = (578, 414)  # the OD panel's fourth button
MOTION_TITLE = "Motion Detection Setting"
# A desktop colour no part of the program or the camera's picture has.
DESKTOP = (0x7F, 0x3F, 0x1F)
MAGENTA = (255, 0, 255)


def root_rows(s, name):
    return s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}.png"))


def paint_desktop(s):
    """Gives the root window a solid colour of its own: whatever shows it
    inside the program's window is a hole through the window."""
    picture = os.path.join(tempfile.mkdtemp(prefix="vorix-desktop-"), "desktop.png")
    subprocess.run(["convert", "-size", "800x600", "xc:#%02X%02X%02X" % DESKTOP, picture], check=True)
    # Its status says nothing useful; the screen is what counts.
    s.tool(["display", "-window", "root", picture], check=False)
    vc.wait_for("the desktop's colour", lambda: (tuple(root_rows(s, "desktop")[1][1][:3]) == DESKTOP,
                                                 "the root keeps its old colour"), timeout=10)


def panel_pixels(rows, geo):
    x0, y0, w, h = vc.PREVIEW_PANEL
    return [tuple(rows[geo[1] + y][geo[0] + x][:3]) for y in range(y0 + 4, y0 + h - 4, 2)
            for x in range(x0 + 4, x0 + w - 4, 2)]


def check_tooltip():
    """Resting the pointer on an album button that shows only an icon brings
    up its tooltip: a small window beside the pointer with the button's
    hint, "New Album", on the hint colour."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "tooltip-before")
            x, y = geo[0] + NEW_ALBUM_BUTTON[0], geo[1] + NEW_ALBUM_BUTTON[1]
            # Its place, face and text are waited for.
            tip = vc.Tooltip(s, x, y, "^New Album$")

            def painted():
                found, why = tip.find()
                if not found:
                    return False, why
                tx, ty, tw, th = found
                expect(0 < tw < 200 and 0 < th < 40, f"the tooltip is {tw}x{th}")
                expect(abs(tx - x) < 40 and 0 <= ty - y < 60,
                       f"the tooltip is at {tx},{ty}, the pointer at {x},{y}")
                rows = root_rows(s, "tooltip")
                inside = [tuple(rows[ty + j][tx + i][:3]) for j in range(2, th - 2) for i in range(2, tw - 2)]
                light = sum(1 for p in inside if min(p) >= 200)
                dark = sum(1 for p in inside if max(p) < 100)
                # Only the tooltip has dark text at its place: the column
                # behind it is plain white.
                return light > len(inside) // 2 and dark > 10, \
                    f"{light} light of {len(inside)} pixels, {dark} dark ones (the text)"
            vc.wait_for("the tooltip's light face with its text", painted, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_key_colour_video():
    """The camera's magenta bar (the skin's key colour) shows as magenta on
    the screen, not as the desktop below the window; the window's rounded
    corner still shows the desktop."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            paint_desktop(s)
            wid, geo = vc.open_preview(s, "key-colour-before")

            def magenta_shown():
                pixels = panel_pixels(root_rows(s, "key-colour-video"), geo)
                holes = sum(1 for p in pixels if p == DESKTOP)
                magenta = sum(1 for p in pixels if p[1] < 40 and min(p[0], p[2]) > 200)
                return holes == 0 and magenta > len(pixels) // 20, f"{magenta} magenta, {holes} desktop pixels"
            vc.wait_for("the magenta bar on the screen", magenta_shown, timeout=20)
            rows = root_rows(s, "key-colour-corner")
            expect(tuple(rows[geo[1]][geo[0]][:3]) == DESKTOP, "the window's corner does not show the desktop")
        finally:
            run.close()


def check_modal_owner_paints():
    """With the motion settings window open (modal) and moved aside, the
    main window stays on the screen and its live picture keeps changing."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            paint_desktop(s)
            wid, geo = vc.open_preview(s, "modal-before")
            vc.click(s, geo, MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(MOTION_TITLE, timeout=20))
            # Dragged by its caption off the main window's picture.
            dx, dy, _w, _h = s.geometry(dlg)
            s.xdotool("mousemove", dx + 200, dy + 10)
            s.xdotool("mousedown", "1")
            for step in range(1, 11):
                s.xdotool("mousemove", dx + 200 + 45 * step, dy + 10 + 30 * step)
                time.sleep(0.02)
            s.xdotool("mouseup", "1")
            vc.wait_for("the dialog moved aside", lambda: (s.geometry(dlg)[0] >= geo[0] + vc.PREVIEW_PANEL[0]
                                                           + vc.PREVIEW_PANEL[2] // 2, s.geometry(dlg)), timeout=10)
            expect_owner_live(s, geo, "modal-owner")
            expect(s.geometry(dlg) is not None and process_alive(run.app.pid), "the dialog or vorix went")
        finally:
            run.close()


def expect_owner_live(s, geo, name):
    """Waits until the main window's title band and the left part of its
    picture (left clear by the modal window) show no desktop, the camera's
    bars, and a picture that changes."""
    x0, y0 = vc.PREVIEW_PANEL[0], vc.PREVIEW_PANEL[1]
    seen = []

    def live():
        rows = root_rows(s, name)
        title = [tuple(rows[geo[1] + 17][geo[0] + x][:3]) for x in range(20, 200)]
        window = [tuple(rows[geo[1] + y][geo[0] + x][:3]) for y in range(y0, y0 + 150)
                  for x in range(x0, x0 + 180)]
        holes = sum(1 for p in title + window if p == DESKTOP)
        seen.append(window)
        changed = len(seen) > 1 and seen[-1] != seen[0]
        bars = len(vc.bar_colours([r[geo[0]:] for r in rows[geo[1]:]], x0, y0, 180, 150))
        return holes == 0 and bars >= 3 and changed, f"{holes} desktop pixels, {bars} bars, changed {changed}"
    vc.wait_for("the main window live behind the modal window", live, timeout=20)


def check_modal_owner_after_outside_unmap():
    """A window manager may iconify the main window and map it again at
    once while the motion settings window is open (openbox does so with a
    modal window's group). The main window is drawn again and its picture
    stays live, with no hole showing the desktop; and while the modal
    window is open a click on the main window opens nothing."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            paint_desktop(s)
            wid, geo = vc.open_preview(s, "modal-unmap-before")
            vc.click(s, geo, MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(MOTION_TITLE, timeout=20))
            aside = geo[0] + vc.PREVIEW_PANEL[0] + vc.PREVIEW_PANEL[2] // 2
            s.xdotool("windowmove", dlg, aside, geo[1] + 40)
            vc.wait_for("the dialog moved aside", lambda: (s.geometry(dlg)[0] >= aside, s.geometry(dlg)), timeout=10)
            # Both reach the program before it serves either.
            s.xdotool("windowunmap", "--sync", wid, "windowmap", "--sync", wid)
            expect_owner_live(s, geo, "modal-unmap-owner")
            # The Capture Setting button, left of the dialog: the main window
            # is held by the modal window and takes no click.
            vc.click(s, geo, (280, 414))
            vc.click(s, geo, (280, 414))
            time.sleep(2)  # an absence: a window that would open has had its time
            titles = vc.visible_windows(s)
            # The button's tooltip carries its text too; the dialog is the
            # window of a dialog's size.
            dialogs = [t for t in titles if t.startswith("'Capture Setting'")
                       and int(t.rsplit(" ", 1)[1].split("+")[0].split("x")[1]) > 100]
            expect(not dialogs, f"a click on the held main window opened {titles}")
            expect(process_alive(run.app.pid), "vorix went")
        finally:
            run.close()


def check_delete_key():
    """The main Delete key on a selected thumbnail asks, and Yes moves the
    picture to the desktop's trash."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "delete-key-before")
            vc.click(s, geo, vc.OD_SHOT)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(album, (".jpg",))), "no picture"), timeout=20)
            picture = vc.files_below(album, (".jpg",))[0]
            cell = vc.viewer_cell(0)
            vc.wait_for("the snapshot in the column",
                        lambda: (vc.colourful(vc.shot(s, "delete-key-column", geo), cell[0] - 40, cell[1] - 30,
                                              80, 60) > 500, "no thumbnail"), timeout=20)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            delete_key_into_trash(s, run, picture, "delete-key-question")
        finally:
            run.close()


def delete_key_into_trash(s, run, picture, shot):
    """The main Delete key on the column: the question comes, the picture
    stays until Yes, then it is in the user's trash."""
    s.xdotool("key", "Delete")
    question = s.find_window("Delete", timeout=10)
    s.wait_viewable(question)
    s.screenshot(os.path.join(vc.SHOTS, f"vorix-{shot}.png"))
    expect(os.path.exists(picture), "the picture went before the answer")
    s.xdotool("key", "y")
    trash = os.path.join(run.folder, "home", ".local", "share", "Trash")
    name = os.path.basename(picture)
    vc.wait_for("the picture in the trash",
                lambda: (os.path.exists(os.path.join(trash, "files", name)) and not os.path.exists(picture),
                         f"trash: {vc.files_below(trash, ('',))}"), timeout=10)


def check_wheel_scrolls_list():
    """The mouse wheel over the thumbnail list scrolls it, without a click
    on the list first (the focus is elsewhere, as after a mode switch)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            os.makedirs(album, exist_ok=True)
            for i in range(20):
                subprocess.run(["convert", "-size", "160x120", f"xc:rgb({i * 12},{255 - i * 12},100)",
                                os.path.join(album, f"p{i:02d}.jpg")], check=True)
            left, top, width, height = vc.VIEWER

            def column(rows):
                return [row[left:left + width] for row in rows[top:top + height]]

            def listed():
                rows = vc.shot(s, "wheel-list", geo)
                cell = vc.viewer_cell(0)
                filled = vc.colourful(rows, cell[0] - 30, cell[1] - 20, 60, 40)
                return filled > 500, f"on {vc.page_of(rows)}: {filled} coloured pixels in the first thumbnail"
            vc.open_mode(s, geo, "OD", "wheel-od", ready=listed)
            # The live picture beside it keeps changing: the list alone
            # has to settle (its thumbnails all drawn).
            last = [None]

            def list_settled():
                now = column(vc.shot(s, "wheel-before", geo))
                done, last[0] = now == last[0], now
                return done, "the list still changing"
            vc.wait_for("the list drawn", list_settled, timeout=10)
            before = last[0]
            x, y = vc.viewer_cell(2)
            s.xdotool("mousemove", geo[0] + x, geo[1] + y)
            for _ in range(3):
                s.xdotool("click", "5")  # the wheel turned towards the user
            vc.wait_for("the list scrolled by the wheel",
                        lambda: (column(vc.shot(s, "wheel-after", geo)) != before, "the list did not move"),
                        timeout=10)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "display", "convert"))


if __name__ == "__main__":
    sys.exit(main())
