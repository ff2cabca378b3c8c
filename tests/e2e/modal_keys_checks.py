#!/usr/bin/python3
"""Keys while a modal window holds the main window: modal_keys_checks.py <check> <path of vorix> [screenshot folder].

f2_under_warning: with the help warning open over the other devices'
preview (a desktop opener that finds no program), F2 typed at the warning,
and F2 typed after the main window was given the keyboard, take no
snapshot; once the warning is closed F2 takes one, and djpeg reads it.
f2_under_warning_wm: the same under openbox, the main window clicked.

f2_full_screen: with the preview full screen, F2 takes a snapshot there
too (the video's window passes its keys to the main window's shortcuts), and Escape
then leaves full screen.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def album_of(run):
    return os.path.join(run.folder, "OtherDevices", "Default")


def wait_snapshot(album, before, what):
    """The pictures saved since `before`, once one is whole (djpeg reads it)."""
    found = []

    def saved():
        found[:] = [p for p in vc.files_below(album, (".jpg",)) if p not in before]
        whole = bool(found) and all(subprocess.run(["djpeg", "-pnm", p], capture_output=True).returncode == 0
                                    for p in found)
        return whole, f"new pictures: {found}"
    vc.wait_for(what, saved, timeout=30)
    return list(found)


def f2_under_warning(openbox):
    with ph.opener_that_fails() as stubs, XSession(800, 600) as s:
        s.env["PATH"] = stubs + os.pathsep + s.env.get("PATH", "/usr/bin:/bin")
        if openbox:
            vc.start_openbox(s)
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "modal-keys-preview")
            album = album_of(run)
            # F1 opens the help, which the opener cannot show: the
            # warning says so and holds the main window.
            s.xdotool("key", "F1")
            warning = s.wait_viewable(s.find_window("Warning", timeout=60))
            before = vc.files_below(album, (".jpg",))
            s.xdotool("key", "F2")
            # The keyboard given to the held main window: by a click on
            # it, which the window manager answers with the focus, or
            # asked for directly.
            if openbox:
                panel = vc.PREVIEW_PANEL
                vc.click(s, geo, (panel[0] + panel[2] // 2, panel[1] + panel[3] // 2))
            else:
                s.xdotool("windowfocus", str(wid))
            s.xdotool("key", "F2")
            vc.shot(s, "modal-keys-warning", s.geometry(warning))
            # The warning closes by its own key: keys typed while it is
            # open are taken in order, so the F2s above are handled.
            s.xdotool("windowfocus", str(warning))
            s.xdotool("key", "Return")
            vc.wait_gone(s, "Warning", 20)
            # F2 once the warning is gone: exactly its own snapshot
            # comes, none of the two typed under the warning.
            s.xdotool("windowfocus", str(wid))
            s.xdotool("key", "F2")
            after = wait_snapshot(album, before, "the snapshot F2 took after the warning")
            expect(len(after) == 1, f"pictures saved from the warning's opening on: {after}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_f2_under_warning():
    f2_under_warning(openbox=False)


def check_f2_under_warning_wm():
    f2_under_warning(openbox=True)


def check_f2_full_screen():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "modal-keys-fs-preview")
            album = album_of(run)
            vc.click(s, geo, vc.FULL_SCREEN_BUTTON)

            def covered():
                rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-modal-keys-full-screen.png"))
                found = vc.bar_colours(rows, 0, 0, 800, 600)
                return len(found) >= 6, f"bar colours across the screen: {sorted(found)}"
            vc.wait_for("the full-screen preview", covered, timeout=20)
            before = vc.files_below(album, (".jpg",))
            s.xdotool("key", "F2")
            wait_snapshot(album, before, "the snapshot F2 took in full screen")
            s.xdotool("key", "Escape")

            def back():
                rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-modal-keys-after-full-screen.png"))
                return tuple(rows[20][20]) not in vc.BAR_COLOURS, f"the screen's corner {tuple(rows[20][20])}"
            vc.wait_for("full screen left", back, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "openbox"))


if __name__ == "__main__":
    sys.exit(main())
