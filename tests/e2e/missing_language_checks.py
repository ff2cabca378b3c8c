#!/usr/bin/python3
"""A language file the settings name but that is missing: missing_language_checks.py <check> <path of vorix>
[screenshot folder].

missing_language_told_with_its_menu: started with Language=klingon.ini,
the program warns that the file is not there and says where another
language is chosen, over a start page already painted. Done as told (a page opened from the start page, its
Help button, Language, with the keyboard), English is picked: the
settings file names english.ini at once.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from user_notices_checks import HELP_BUTTON  # noqa: E402


def language_setting(run):
    with open(os.path.join(run.folder, "Capture.ini"), encoding="utf-8") as f:
        found = re.search(r"^Language=(.*)$", f.read(), re.M)
    return found.group(1) if found else None


def check_missing_language_told_with_its_menu():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"Language": "klingon.ini"})
            # The warning stands over the start page's buttons: the main
            # window's paint is judged around it, as the user sees it.
            wid = s.find_window(vc.MAIN_TITLE, timeout=20)
            s.wait_viewable(wid)
            warning = s.find_window("Warning", timeout=60)
            s.wait_viewable(warning)
            unpainted = buttons_unpainted_around(s, s.geometry(wid), s.geometry(warning))
            expect(not unpainted, f"the warning stood over a start page not painted yet: {unpainted} without their face")
            text = warning_text(s, "language-missing", timeout=60)
            wid, geo = vc.main_window(s)
            expect("klingon.ini is not there" in text, f"the warning says {text!r}")
            expect("open a page from the start page and use Help → Language" in text, f"the warning says {text!r}")

            # As told: a page from the start page, then Help, then Language.
            vc.open_mode(s, geo, "BF", "language-browser")
            vc.click(s, geo, HELP_BUTTON)
            vc.wait_for("the Help menu", lambda: vc.popup_menu(s, geo), timeout=20)
            # Its items: Help Topics, then (past a line) Language, whose
            # submenu lists the language files; English is the only one.
            s.xdotool("key", "Down", "Down", "Right")
            vc.wait_for("the languages' submenu",
                        lambda: (len(untitled_popups(s, geo)) >= 2, f"menus {untitled_popups(s, geo)}"), timeout=20)
            vc.shot(s, "language-menu", geo)
            s.xdotool("key", "Return")
            vc.wait_for("english.ini chosen", lambda: (language_setting(run) == "english.ini",
                                                       f"Language={language_setting(run)}"), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def buttons_unpainted_around(s, geo, over):
    """The start-page buttons whose face shows nowhere down their middle
    where the window `over` (x, y, width, height on the screen) leaves them
    in view: one shot, taken once that window is up."""
    rows = vc.shot(s, "language-warning-over", geo)
    ox, oy, ow, oh = over
    unpainted = []
    for mode, (x, y) in vc.HOME_BUTTONS.items():
        seen = [rows[row][x] for row in range(y - 60, y + 61, 4)
                if not (ox <= geo[0] + x < ox + ow and oy <= geo[1] + row < oy + oh)]
        if not any(vc.is_button_face(p) for p in seen):
            unpainted.append(mode)
    return unpainted


def untitled_popups(s, geo):
    """The mapped windows without a title near the main window: its menus."""
    found = []
    for wid in s.tool(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""], check=False).split():
        if s.tool(["xdotool", "getwindowname", wid], check=False).strip():
            continue
        try:
            x, y, w, h = s.geometry(int(wid))
        except Exception:  # gone meanwhile
            continue
        if w < geo[2] and h < geo[3] and geo[0] - w <= x < geo[0] + geo[2] + w and geo[1] <= y < geo[1] + geo[3]:
            found.append((x, y, w, h))
    return found


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
