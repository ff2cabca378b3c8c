#!/usr/bin/python3
"""The overlay text: its size in the picture, and the Overlay page saying
where the overlay is switched on: overlay_text_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect  # noqa: E402
from program_helpers import FIRST_TAB, OVERLAY_TAB, SETTINGS_BUTTON, SETTINGS_OK, SETTINGS_TITLE, at  # noqa: E402

OVERLAY_BOX = (0, 100, 90, 60)      # left, top, width, height of the part of the picture searched


def overlay_ink(path, box=OVERLAY_BOX):
    """The rows and columns of the overlay's text in a picture: the
    overlay's colour (TColor $FFFF00, cyan) on the camera's white bar, read
    from ImageMagick's own decoding."""
    from harness import parse_ppm
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    rows = parse_ppm(out)
    left, top, width, height = box
    ys, xs = set(), set()
    for y in range(top, top + height):
        for x in range(left, left + width):
            r, g, b = rows[y][x]
            if r < 150 and g > 150 and b > 150:
                ys.add(y)
                xs.add(x)
    return ys, xs


OVERLAY_AT = (4, 120)               # where the check puts the text: on the camera's white bar


def check_overlay_text_size():
    """The text overlay in a snapshot at 100 % of the camera's 640 x 480:
    the default 8-point font is sized for the component's own 320 x 240
    picture and grows with the frame, so its capitals stand at least 12
    pixels high here (8 at 240 lines), and still about 8 where the preview
    shrinks the frame into its panel."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "HE1", "TextLeft": str(OVERLAY_AT[0]),
                                     "TextTop": str(OVERLAY_AT[1]), "TextRight": "300"})
            wid, geo = vc.open_preview(s, "roadd-overlay-before")
            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(run.folder, (".jpg",))), "no picture"),
                        timeout=20)
            picture = vc.files_below(run.folder, (".jpg",))[0]
            vc.wait_for("a complete JPEG", lambda: (subprocess.run(["identify", picture], capture_output=True)
                                                    .returncode == 0, "identify fails"), timeout=10)
            ys, xs = overlay_ink(picture)
            print(f"overlay text rows {min(ys) if ys else None}..{max(ys) if ys else None}, "
                  f"columns {min(xs) if xs else None}..{max(xs) if xs else None}")
            expect(ys, "no overlay text in the snapshot")
            height = max(ys) - min(ys) + 1
            expect(height >= 12, f"the overlay's capitals are {height} px high in a 480-line picture")
        finally:
            run.close()


def check_overlay_half_snapshot_wraps():
    """A snapshot at half of the camera's 640 x 480, with motion detection
    on (the frames kept clean for the detector): the overlay text wraps as
    on the preview, a word a line in the frame's own font, and shows
    shrunk with the picture. Read from djpeg's decoding of the JPEG: the
    text's cyan ink in the white bar starts half-way to its place in the
    frame and runs over four lines of that font."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_SIZE"] = "640x480"
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "alpha beta gamma delta",
                                     "TextLeft": "4", "TextTop": "80", "TextRight": "74", "PictrueSize": "50",
                                     "isMotionDetector": "1"})
            wid, geo = vc.open_preview(s, "overlay-half-before")
            vc.shot(s, "overlay-half-preview", geo)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(album, (".jpg",))), "no picture"), timeout=20)
            picture = vc.files_below(album, (".jpg",))[0]

            def decoded():
                out = subprocess.run(["djpeg", "-pnm", picture], capture_output=True)
                return out.returncode == 0 and out.stdout[:2] == b"P6", out.stderr[-200:]
            vc.wait_for("a complete JPEG", decoded, timeout=10)
            from harness import parse_ppm
            rows = parse_ppm(subprocess.run(["djpeg", "-pnm", picture], capture_output=True, check=True).stdout)
            expect((len(rows[0]), len(rows)) == (320, 240), f"the snapshot is {len(rows[0])} x {len(rows)}")
            # The white bar, below the camera's frame counter.
            ink = [y for y in range(30, 240) if any(r < 150 and g > 150 and b > 150 for r, g, b in rows[y][:40])]
            print(f"overlay ink rows {ink[:1]}..{ink[-1:]}")
            expect(ink, "no overlay text in the snapshot")
            expect(abs(ink[0] - 40) <= 3, f"the text starts at row {ink[0]}, not half-way to its row 80 of the frame")
            expect(ink[-1] - ink[0] >= 40, f"the text spans rows {ink[0]}..{ink[-1]}: not a word a line in the "
                                           "frame's font")
        finally:
            run.close()


OVERLAY_FIELD = (120, 110)   # the Overlay page's text (settings dialog coordinates, as its tabs)
OVERLAY_PX = 22              # the default 8-point font in a 480-line picture
# Hebrew typed first, so the line reads right to left: the Arabic word shows
# at its left end. Each word is keyed on its own layout.
RTL_WORDS = (("il", ("hebrew_shin", "hebrew_lamed", "hebrew_waw", "hebrew_finalmem"), "שלום"),
             ("ara", ("Arabic_meem", "Arabic_ra", "Arabic_hah", "Arabic_beh", "Arabic_alef"), "مرحبا"))


def profile(counts):
    """Ink per column from the first inked one."""
    if not counts:
        return []
    first, last = min(counts), max(counts)
    return [counts.get(x, 0) for x in range(first, last + 1)]


def words(columns):
    """Stretches of inked columns (a one-column gap, where anti-aliasing or
    JPEG's blur thins a stroke, does not part them), grouped into the two
    words either side of the widest gap."""
    runs = []
    for x, n in enumerate(columns):
        if not n:
            continue
        if runs and x <= runs[-1][1] + 1:
            runs[-1][1] = x + 1
        else:
            runs.append([x, x + 1])
    if len(runs) < 2:
        return [runs]
    gaps = [runs[i + 1][0] - runs[i][1] for i in range(len(runs) - 1)]
    cut = gaps.index(max(gaps)) + 1
    return [runs[:cut], runs[cut:]]


def hb_view_profile(pieces):
    """Ink per column of hb-view's drawing of each (text, font file) piece,
    side by side in the order given."""
    from harness import parse_ppm
    counts, x0 = {}, 0
    for text, font in pieces:
        png = subprocess.run(["hb-view", f"--font-file={font}", f"--font-size={OVERLAY_PX}", "--margin=0",
                              "-O", "png", "--", text], capture_output=True, check=True).stdout
        rows = parse_ppm(subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                                        capture_output=True, check=True).stdout)
        for row in rows:
            for x, p in enumerate(row):
                if p[0] < 128:
                    counts[x0 + x] = counts.get(x0 + x, 0) + 1
        x0 += len(rows[0])
    return profile(counts)


def cyan_columns(path, box):
    """Pixels of the overlay's cyan per column, anti-aliased edges and
    strokes whose colour JPEG's halved chroma thinned included."""
    from harness import parse_ppm
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    rows = parse_ppm(out)
    left, top, width, height = box
    counts = {}
    for y in range(top, top + height):
        for x in range(left, left + width):
            r, g, b = rows[y][x]
            if r < 200 and min(g, b) - r > 50:
                counts[x] = counts.get(x, 0) + 1
    return counts


def font_for(char):
    out = subprocess.run(["fc-match", f"Liberation Sans:charset={ord(char):x}", "file"], capture_output=True,
                         text=True, check=True).stdout.strip()
    return out.split("=", 1)[1]


def check_overlay_rtl_words():
    """Hebrew and Arabic typed into the overlay text from the keyboard read
    right to left in a snapshot, each word shaped (the Arabic letters
    joined): the columns of the overlay's ink in the JPEG are those of
    HarfBuzz's own renderer drawing the words in display order, within a
    pixel of placement and one of JPEG and anti-aliasing blur."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "x", "TextLeft": str(OVERLAY_AT[0]),
                                     "TextTop": str(OVERLAY_AT[1]), "TextRight": "600"})
            wid, geo = vc.open_preview(s, "overlay-rtl-before")
            vc.click(s, geo, SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window(SETTINGS_TITLE, timeout=20))
            dgeo = s.geometry(dlg)

            def overlay_page():
                if overlay_tab_selected(vc.shot(s, "overlay-rtl-page", dgeo)):
                    return True, ""
                s.xdotool("mousemove", *at(dgeo, OVERLAY_TAB))
                s.xdotool("click", "1")
                return False, "the Overlay tab not selected"
            vc.wait_for("the Overlay page", overlay_page, timeout=10)
            vc.settled(s, "overlay-rtl-page", dgeo)
            s.xdotool("mousemove", *at(dgeo, OVERLAY_FIELD))
            s.xdotool("click", "1")
            s.xdotool("key", "ctrl+a")
            for i, (layout, keys, _word) in enumerate(RTL_WORDS):
                s.tool(["setxkbmap", "-layout", layout])
                if i:
                    s.xdotool("key", "space")
                s.xdotool("key", "--delay", "50", *keys)
            s.tool(["setxkbmap", "-layout", "us"])
            s.xdotool("mousemove", *at(dgeo, SETTINGS_OK))
            s.xdotool("click", "1")
            vc.wait_gone(s, SETTINGS_TITLE, 20)
            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(run.folder, (".jpg",))), "no picture"),
                        timeout=20)
            picture = vc.files_below(run.folder, (".jpg",))[0]
            vc.wait_for("a complete JPEG", lambda: (subprocess.run(["identify", picture], capture_output=True)
                                                    .returncode == 0, "identify fails"), timeout=10)
            hebrew, arabic = RTL_WORDS[0][2], RTL_WORDS[1][2]
            he, ar = font_for(hebrew[0]), font_for(arabic[0])
            shown = words(hb_view_profile(((arabic, ar), (" ", he), (hebrew, he))))
            # Only the line's own width from its first ink: the camera's
            # picture beyond it has cyan of its own.
            counts = cyan_columns(picture, (0, 100, 640, 60))
            if counts:
                counts = {x: n for x, n in counts.items() if x < min(counts) + shown[-1][-1][1] + 8}
            got = words(profile(counts))
            print(f"snapshot {got}\nhb-view  {shown}")
            expect(len(got) == 2, f"not two words: {got}")
            for (name, mine, theirs) in zip(("left", "right"), got, shown):
                wide, hb_wide = mine[-1][1] - mine[0][0], theirs[-1][1] - theirs[0][0]
                expect(abs(wide - hb_wide) <= 3, f"the {name} word is {wide} columns wide, hb-view's {hb_wide}")
            # Display order: the Arabic word, its letters joined, at the
            # left; the Hebrew word's separate letters at the right.
            expect(len(got[0]) <= 2, f"the left word is not the joined Arabic one: {got[0]}")
            expect(len(got[1]) >= 3, f"the right word is not the Hebrew one: {got[1]}")
        finally:
            run.close()


OVERFLOW_BOX = (20, 60)             # TextLeft, TextRight: narrower than the word
OVERFLOW_WORD = "שלוםעולם"          # read from its right end


def check_overlay_rtl_overflow():
    """A Hebrew word wider than the overlay's rectangle keeps its start, at
    its right end, at the rectangle's right side in a snapshot; it runs out
    past the left side, where the picture's edge cuts its end."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            left, right = OVERFLOW_BOX
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": OVERFLOW_WORD, "TextLeft": str(left),
                                     "TextTop": str(OVERLAY_AT[1]), "TextRight": str(right)})
            wid, geo = vc.open_preview(s, "overlay-overflow-before")
            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(run.folder, (".jpg",))), "no picture"),
                        timeout=20)
            picture = vc.files_below(run.folder, (".jpg",))[0]
            vc.wait_for("a complete JPEG", lambda: (subprocess.run(["identify", picture], capture_output=True)
                                                    .returncode == 0, "identify fails"), timeout=10)
            # The white and yellow bars: the camera's cyan bar starts at 160.
            ys, xs = overlay_ink(picture, (0, 100, 156, 60))
            print(f"overlay word columns {min(xs) if xs else None}..{max(xs) if xs else None}, "
                  f"rectangle {left}..{right}")
            expect(xs, "no overlay text in the snapshot")
            expect(abs(max(xs) + 1 - right) <= 3, f"the word's start stands at {max(xs) + 1}, not at the "
                                                  f"rectangle's right side {right}")
            expect(min(xs) <= 2, f"the word starts at column {min(xs)}, inside the rectangle: it did not run out "
                                 "past the left side")
        finally:
            run.close()


MAROON = (0x80, 0, 0)


def maroon_pixels(rows):
    return sum(1 for row in rows for p in row if abs(p[0] - MAROON[0]) < 24 and p[1] < 40 and p[2] < 40)


def tab_top(rows, tab):
    """The row of a tab's top edge (its first highlight-white pixel above
    `tab`), or None while the tab row is not drawn."""
    for y in range(tab[1] - 20, tab[1]):
        if tuple(rows[y][tab[0]][:3]) == (255, 255, 255):
            return y
    return None


def overlay_tab_selected(rows):
    """Whether the Overlay tab is drawn as the selected one: the selected tab
    stands higher than the others."""
    overlay, first = tab_top(rows, OVERLAY_TAB), tab_top(rows, FIRST_TAB)
    return overlay is not None and first is not None and overlay < first


def check_overlay_off_told():
    """With the overlay switched off (as it is at first), the Settings
    dialog's Overlay page says which switch turns it on; with it on, that
    line is gone."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            counts = {}
            for on in ("0", "1"):
                vc.restart_with(s, run, {"EnableOverlay": on})
                wid, geo = vc.open_preview(s, f"roadf-overlay-{on}-before")
                vc.click(s, geo, SETTINGS_BUTTON)
                dlg = s.wait_viewable(s.find_window(SETTINGS_TITLE, timeout=20))
                dgeo = s.geometry(dlg)

                # The Overlay tab is clicked, again while it is not drawn as
                # the selected one: keys typed before a slow dialog had the
                # focus were lost. The page is judged by its tab, not by the
                # picture changing: the dialog may still be drawing its
                # first page, or the focus rectangle coming to its tab.
                def overlay_page():
                    if overlay_tab_selected(vc.shot(s, f"roadf-overlay-{on}", dgeo)):
                        return True, ""
                    s.xdotool("mousemove", *at(dgeo, OVERLAY_TAB))
                    s.xdotool("click", "1")
                    return False, "the Overlay tab not selected"
                vc.wait_for("the Overlay page", overlay_page, timeout=10)
                counts[on] = maroon_pixels(vc.settled(s, f"roadf-overlay-{on}", dgeo))
                s.xdotool("key", "Escape")
                vc.wait_gone(s, SETTINGS_TITLE, 20)
                vc.go_home(s, geo, f"roadf-overlay-{on}-home")
            expect(counts["0"] > 100, f"the Overlay page says nothing of the switched-off overlay: {counts}")
            expect(counts["1"] < 10, f"the line shows with the overlay on: {counts}")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe", "ffmpeg", "identify", "xclip",
                                        "setxkbmap", "hb-view", "fc-match"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
