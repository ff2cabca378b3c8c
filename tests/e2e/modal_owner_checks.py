#!/usr/bin/python3
"""The main window stays drawn and live behind a modal window, and takes no
click while it is held: modal_owner_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, over a desktop of a colour of
its own, so a hole through the main window shows. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

MOTION_SETTING_BUTTON = ph.OD_BUTTONS["Motion"]
MOTION_TITLE = "Motion Detection Setting"


def check_modal_owner_paints():
    """With the motion settings window open (modal) and moved aside, the
    main window stays on the screen and its live picture keeps changing."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ph.paint_desktop(s)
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
        rows = ph.root_rows(s, name)
        title = [tuple(rows[geo[1] + 17][geo[0] + x][:3]) for x in range(20, 200)]
        window = [tuple(rows[geo[1] + y][geo[0] + x][:3]) for y in range(y0, y0 + 150)
                  for x in range(x0, x0 + 180)]
        holes = sum(1 for p in title + window if p == ph.DESKTOP)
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
            ph.paint_desktop(s)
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


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "display", "convert"))


if __name__ == "__main__":
    sys.exit(main())
