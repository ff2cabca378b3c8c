#!/usr/bin/python3
"""Typing a folder's name in the folder picker: folder_typing_checks.py <check> <path of vorix> [screenshot folder].

Capture Setting's Browse button opens the folder picker with the keyboard in
its tree; with / opened, "tmp" typed there selects the folder tmp, as a user who types its name expects, and OK puts it
into the dialog's storage path, which is read back through the clipboard.
Once on the bare display and once under openbox, whose activation of the
picker must not lose the typed letters.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_checks as sc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect  # noqa: E402

# Places on Capture Setting, as client points (settings_checks.press adds the frame).
BROWSE_BUTTON = (371, 178)
STORAGE_PATH = (48, 180)


def storage_path_shown(s, dgeo):
    """The storage path the dialog shows, copied to the clipboard."""
    s.set_clipboard("nothing copied")
    sc.press(s, dgeo, STORAGE_PATH)
    s.xdotool("key", "ctrl+a", "ctrl+c")
    shown = [None]

    def copied():
        shown[0] = s.get_clipboard()
        return shown[0] != "nothing copied", shown[0]
    vc.wait_for("the storage path on the clipboard", copied, timeout=10)
    return shown[0]


def type_tmp_in_the_picker(openbox):
    with XSession(800, 600) as s:
        if openbox:
            vc.start_openbox(s)
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "folder-typing-preview")
            vc.click(s, geo, sc.OD_CAPTURE_SETTING)
            dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
            dgeo = s.geometry(dlg)
            before = storage_path_shown(s, dgeo)
            expect(before.startswith(run.folder), f"the storage path at first: {before!r}")
            sc.press(s, dgeo, BROWSE_BUTTON)
            picker = s.wait_viewable(s.find_window("Browse for Folder", timeout=20))
            vc.shot(s, "folder-typing-picker", s.geometry(picker))
            # My Computer opened, down to /, / opened: its folders are
            # the rows typing searches.
            s.xdotool("key", "Right", "Down", "Right")
            s.xdotool("type", "tmp")
            vc.shot(s, "folder-typing-typed", s.geometry(picker))
            s.xdotool("key", "Return")
            vc.wait_gone(s, "Browse for Folder", 10)
            chosen = storage_path_shown(s, dgeo)
            expect(chosen == "/tmp/", f"typing tmp chose {chosen!r}")
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Capture Setting", 10)
        finally:
            run.close()


def check_folder_typing():
    type_tmp_in_the_picker(openbox=False)


def check_folder_typing_wm():
    type_tmp_in_the_picker(openbox=True)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "openbox"))


if __name__ == "__main__":
    sys.exit(main())
