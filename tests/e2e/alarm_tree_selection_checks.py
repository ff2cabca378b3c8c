#!/usr/bin/python3
"""The alarm-mode tree of the motion-detection settings window selects
several action pages: alarm_tree_selection_checks.py <check> <path of vorix>
[screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. The selection is read back
from the screen: a selected row is lit in the highlight colour behind its
text, the others show the window's white.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# The rows' labels: from just right of each action's check box (x 201 in
# client coordinates) over the start of its text.
LABEL_COLUMNS = range(203, 240)


def lit(rgb):
    """The highlight's blue behind a focused selection."""
    r, g, b = rgb
    return b > 100 and b > r + 60 and b > g + 20


def lit_rows(rows):
    """The indexes of the action rows whose label is lit: most of the two
    lines just above and below the text in the highlight colour."""
    found = []
    for i, (_, y) in enumerate(msc.ACTION_NODES):
        band = [msc.client_pixel(rows, (x, y + dy)) for x in LABEL_COLUMNS for dy in (-6, 6)]
        if sum(lit(p) for p in band) > len(band) * 2 // 3:
            found.append(i)
    return found


# Right of the tree, inside the option pages (client coordinates).
PAGE_AREA = (380, 40, 220, 340)


def page_pixels(rows):
    """The option page's pixels, every fourth in each direction."""
    x0, y0, w, h = PAGE_AREA
    return [msc.client_pixel(rows, (x, y)) for y in range(y0, y0 + h, 4) for x in range(x0, x0 + w, 4)]


def ctrl_press(s, geo, client):
    x, y = msc.at(geo, client)
    s.xdotool("mousemove", x, y)
    s.xdotool("keydown", "ctrl")
    s.xdotool("click", "1")
    s.xdotool("keyup", "ctrl")


def check_alarm_tree_ctrl_selection():
    """On the alarm-mode page, a click on "Send Email" then Ctrl+clicks on
    "Record Video" and "FTP Upload" leave those three rows lit, the page of
    the last one shown; a Ctrl+click on "Record Video" again takes it out of
    the selection, the FTP page staying; a Ctrl+click on "FTP Upload" takes
    the shown row out, and the e-mail page of the row left shows; a plain
    click on "Play Sound" leaves that row alone lit."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "alarm-tree-before")
            vc.click(s, geo, msc.MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(msc.TITLE, timeout=20))
            dgeo = s.geometry(dlg)
            msc.press(s, dgeo, msc.ALARM_MODE_NODE)

            def selection(name, want):
                seen = [None]

                def probe():
                    rows = vc.shot(s, name, dgeo)
                    seen[0] = lit_rows(rows)
                    return seen[0] == want, f"lit rows {seen[0]}"
                vc.wait_for(f"{name}: rows {want} lit", probe, timeout=10)

            def page(name, want, what):
                vc.wait_for(f"{name}: the {what} page",
                            lambda: (page_pixels(vc.shot(s, name, dgeo)) == want, "another page shows"), timeout=10)

            msc.press(s, dgeo, msc.ACTION_NODES[1])
            selection("alarm-tree-one", [1])
            email_page = page_pixels(vc.shot(s, "alarm-tree-one", dgeo))
            ctrl_press(s, dgeo, msc.ACTION_NODES[4])
            selection("alarm-tree-two", [1, 4])
            ctrl_press(s, dgeo, msc.ACTION_NODES[5])
            selection("alarm-tree-three", [1, 4, 5])
            # The page of the last node clicked (FTP) is the one shown, until
            # a plain click shows another.
            ftp_page = page_pixels(vc.shot(s, "alarm-tree-three", dgeo))
            expect(ftp_page != email_page, "the FTP page did not replace the e-mail page")
            ctrl_press(s, dgeo, msc.ACTION_NODES[4])
            selection("alarm-tree-deselected", [1, 5])
            page("alarm-tree-deselected", ftp_page, "FTP")
            # The shown row taken out of the selection: the page follows it
            # to the row left selected.
            ctrl_press(s, dgeo, msc.ACTION_NODES[5])
            selection("alarm-tree-shown-deselected", [1])
            page("alarm-tree-shown-deselected", email_page, "e-mail")
            msc.press(s, dgeo, msc.ACTION_NODES[2])
            selection("alarm-tree-plain", [2])
            expect(page_pixels(vc.shot(s, "alarm-tree-plain", dgeo)) != ftp_page,
                   "the sound page did not replace the FTP page")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe",
                                       "ffmpeg", "identify", "xprop", "openbox", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
