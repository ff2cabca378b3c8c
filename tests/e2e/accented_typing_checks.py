#!/usr/bin/python3
"""Typed characters outside ASCII in the program's edits: accented_typing_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
import browser_column_checks as column  # noqa: E402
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
            wid, geo, album = column.browse_two_pictures(s, run, "rename-accented")
            for index, name in enumerate(("café.jpg", "кухня.jpg")):
                cell = vc.viewer_cell(index)
                s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
                s.xdotool("click", "1")
                s.xdotool("key", "F3")
                dialog = s.find_window(column.RENAME_TITLE, timeout=20)
                s.wait_viewable(dialog)
                s.xdotool("key", "ctrl+a")
                s.xdotool("type", "--delay", "50", name)
                s.screenshot(os.path.join(vc.SHOTS, f"vorix-rename-accented-{index}.png"))
                s.xdotool("key", "Return")
                renamed = os.path.join(album, name)
                vc.wait_for(f"the picture named {name}",
                            lambda: (os.path.exists(renamed), f"album: {sorted(os.listdir(album))!r}"), timeout=20)
                vc.wait_gone(s, column.RENAME_TITLE, 20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


# Words as users of other layouts type them, key by key: letters of other
# scripts, and letters a dead key composes with the next key. Each key is
# named by its keysym on the layout that has it, so xdotool presses the
# layout's own key and maps no spare one.
LAYOUT_WORDS = (
    ("gr", "", ("Greek_alpha", "Greek_beta", "Greek_gamma", "Greek_OMEGA"), "αβγΩ"),
    ("il", "", ("hebrew_shin", "hebrew_lamed", "hebrew_waw", "hebrew_finalmem"), "שלום"),
    ("ua", "", ("Ukrainian_yi", "Ukrainian_i", "Ukrainian_ie", "Ukrainian_ghe_with_upturn", "Cyrillic_a"), "їієґа"),
    ("fr", "", ("f", "dead_circumflex", "e", "t", "e"), "fête"),
    ("us", "intl", ("a", "dead_tilde", "n", "o", "dead_acute", "e"), "añoé"),
)


def layout(s, name, variant=""):
    s.tool(["setxkbmap", "-layout", name, "-variant", variant])


def type_word(s, name, variant, keys):
    """The word's keys on its layout; the US layout back after it."""
    layout(s, name, variant)
    s.xdotool("key", "--delay", "50", *keys)
    layout(s, "us")


def album_names_typed(openbox):
    """A new album named in another script or with a dead key's letter is a
    folder of that name on disk, spelt as typed."""
    with XSession(800, 600) as s:
        if openbox:
            vc.start_openbox(s)
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "album-names-before")
            root = os.path.join(run.folder, "OtherDevices")
            for name, variant, keys, word in LAYOUT_WORDS:
                layout(s, "us")
                vc.click(s, geo, ph.NEW_ALBUM_BUTTON)
                box = s.wait_viewable(s.find_window("New folder", timeout=20))
                s.xdotool("key", "ctrl+a")
                type_word(s, name, variant, keys)
                s.screenshot(os.path.join(vc.SHOTS, f"vorix-album-name-{name}.png"))
                s.xdotool("key", "Return")
                vc.wait_for(f"the album {word} ({name})",
                            lambda: (os.path.isdir(os.path.join(root, word)), f"albums: {sorted(os.listdir(root))!r}"),
                            timeout=20)
                vc.wait_for("the question gone", lambda: (not vc.viewable(s, box), "still asking"), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_refused_album_name_kept():
    """A new album's name refused for what it holds ("../Escape") comes back
    in the question as typed, all of it selected (a copy takes it whole);
    the user mends it there, and the album is made under that name, with no
    "New2" proposed in between and nothing made outside the albums' root."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "refused-album-before")
            root = os.path.join(run.folder, "OtherDevices")
            layout(s, "us")
            vc.click(s, geo, ph.NEW_ALBUM_BUTTON)
            box = s.wait_viewable(s.find_window("New folder", timeout=20))
            s.xdotool("key", "ctrl+a")
            s.xdotool("type", "--delay", "50", "../Escape")
            s.xdotool("key", "Return")
            vc.wait_for("the question gone", lambda: (not vc.viewable(s, box), "still asking"), timeout=20)

            def told():
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Vorix Video Capture$"],
                               check=False).split()
                return len(shown) >= 2, f"{len(shown)} windows of the program's title"
            vc.wait_for("the name refused in a message", told, timeout=20)
            s.screenshot(os.path.join(vc.SHOTS, "vorix-refused-album-told.png"))
            s.xdotool("key", "Return")
            again = s.wait_viewable(s.find_window("New folder", timeout=20))
            s.set_clipboard(" ")

            def copied():
                s.xdotool("key", "ctrl+c")
                text = s.get_clipboard()
                return text.strip() != "", text
            proposed = vc.wait_for("the proposal copied", copied, timeout=10)
            s.screenshot(os.path.join(vc.SHOTS, "vorix-refused-album-again.png"))
            expect(proposed == "../Escape", f"the question proposes {proposed!r}, not the name typed")
            s.xdotool("key", "Home", "Delete", "Delete", "Delete")
            s.xdotool("key", "Return")
            vc.wait_for("the mended album",
                        lambda: (os.path.isdir(os.path.join(root, "Escape")), f"albums: {sorted(os.listdir(root))!r}"),
                        timeout=20)
            vc.wait_for("the question gone", lambda: (not vc.viewable(s, again), "still asking"), timeout=20)
            expect(not os.path.exists(os.path.join(run.folder, "Escape")), "an album was made outside the root")
            expect(not any(n.startswith("New") for n in os.listdir(root)), f"albums: {sorted(os.listdir(root))!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


OVERLAY_TEXT_FIELD = (120, 110)   # the Overlay page's text (settings dialog coordinates, as its tabs)


def overlay_text_typed(openbox):
    """The overlay text typed word by word on five layouts (other scripts,
    dead keys) is stored whole."""
    with XSession(800, 600) as s:
        if openbox:
            vc.start_openbox(s)
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "overlay-typed-before")
            vc.click(s, geo, ph.SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window(ph.SETTINGS_TITLE, timeout=20))
            dgeo = s.geometry(dlg)
            first = vc.settled(s, "overlay-typed-codec", dgeo)

            def overlay_page():
                if vc.shot(s, "overlay-typed-page", dgeo) != first:
                    return True, ""
                s.xdotool("mousemove", *ph.at(dgeo, ph.OVERLAY_TAB))
                s.xdotool("click", "1")
                return False, "the first page still on view"
            vc.wait_for("the Overlay page", overlay_page, timeout=10)
            # A slow program may still be laying the page out: its field is
            # clicked once the page is drawn.
            vc.settled(s, "overlay-typed-page", dgeo)
            s.xdotool("mousemove", *ph.at(dgeo, OVERLAY_TEXT_FIELD))
            s.xdotool("click", "1")
            for i, (name, variant, keys, _word) in enumerate(LAYOUT_WORDS):
                if i:
                    s.xdotool("key", "space")
                type_word(s, name, variant, keys)
            left, top = dgeo[0] + OVERLAY_TEXT_FIELD[0] - 90, dgeo[1] + OVERLAY_TEXT_FIELD[1] - 35

            def text_shown():
                rows = vc.shot(s, "overlay-typed-text", (0, 0, 800, 600))
                ink = sum(1 for y in range(top, top + 20) for x in range(left, left + 180) if max(rows[y][x]) < 90)
                return ink > 40, f"{ink} dark pixels in the field's first line"
            vc.wait_for("the typed text in the field", text_shown, timeout=20)
            s.xdotool("mousemove", *ph.at(dgeo, ph.SETTINGS_OK))
            s.xdotool("click", "1")
            vc.wait_gone(s, ph.SETTINGS_TITLE, 20)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(60) == 0, "vorix did not end after Close")
            with open(os.path.join(run.folder, "Capture.ini"), encoding="utf-8") as f:
                stored = next((line.split("=", 1)[1].rstrip("\n") for line in f if line.startswith("OverlayText=")),
                              None)
            typed = " ".join(word for *_, word in LAYOUT_WORDS)
            expect(stored == typed, f"typed {typed!r}, stored {stored!r}")
        finally:
            run.close()


# The same typing once on the bare display and once under a window manager,
# whose focus handling stands between the keys and the program's input context.
def check_album_names_typed():
    album_names_typed(openbox=False)


def check_album_names_typed_wm():
    album_names_typed(openbox=True)


def check_overlay_text_typed():
    overlay_text_typed(openbox=False)


def check_overlay_text_typed_wm():
    overlay_text_typed(openbox=True)


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "setxkbmap", "openbox",
                                                     "xclip"))


if __name__ == "__main__":
    sys.exit(main())
