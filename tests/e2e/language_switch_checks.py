#!/usr/bin/python3
"""Changing the language while the program runs: language_switch_checks.py <check> <path of vorix>
[screenshot folder].

language_left_behind: started in English with two more language files
beside it, a German one that names the recordings "Datei" and an Italian
one that names some captions but not the recordings' prefix. Picked from
the Help button's Language menu in turn, German names the next recording
"Datei…"; Italian after it names the next one "File…", the English text
of the key its file lacks, not the German one left behind. The settings
file names the language picked last.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from missing_language_checks import language_setting, untitled_popups  # noqa: E402
from user_notices_checks import HELP_BUTTON  # noqa: E402

GERMAN = ("[LANGRES]\n"
          "IDS_SETTING_SHOTFRAME_FILEPREFIX=Datei\n"
          "IDS_MAIN_BUTTON_SETTINGS=Einstellungen\n"
          "IDS_MAIN_BUTTON_EMAIL=E-Post\n")
# No prefix of its own: its recordings take the English one.
ITALIAN = ("[LANGRES]\n"
           "IDS_MAIN_BUTTON_EMAIL=Posta\n")
# The language submenu lists the files by name.
LANGUAGES = ("deutsch", "english", "italiano")


def pick_language(s, run, geo, name):
    """Help, Language, then the item of `name` with the keyboard, until the
    settings file names it."""
    vc.click(s, geo, HELP_BUTTON)
    vc.wait_for("the Help menu", lambda: vc.popup_menu(s, geo), timeout=20)
    # Help Topics, then (past a line) Language, whose submenu lists the files.
    s.xdotool("key", "Down", "Down", "Right")
    vc.wait_for("the languages' submenu",
                lambda: (len(untitled_popups(s, geo)) >= 2, f"menus {untitled_popups(s, geo)}"), timeout=20)
    keys = ["Down"] * LANGUAGES.index(name) + ["Return"]
    s.xdotool("key", *keys)
    vc.wait_for(f"{name}.ini chosen", lambda: (language_setting(run) == f"{name}.ini",
                                               f"Language={language_setting(run)}"), timeout=20)


def stamped_videos(run):
    return {v for v in vc.files_below(run.folder, (".avi", ".asf", ".wmv")) if vc.STAMPED.match(os.path.basename(v))}


def record_name(s, run, geo):
    """Start, a moment, Stop in the other-devices mode: the base name of the
    new stamped recording."""
    before = stamped_videos(run)
    vc.click(s, geo, vc.OD_START)
    vc.wait_first_frame(run)
    vc.click(s, geo, vc.OD_START)

    def kept():
        new = stamped_videos(run) - before
        return bool(new), f"files: {vc.files_below(run.folder, ('',))[-12:]}"
    vc.wait_for("the stamped recording", kept, timeout=60)
    (video,) = stamped_videos(run) - before
    return vc.STAMPED.match(os.path.basename(video)).group(1)


def check_language_left_behind():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            def languages():
                for name, text in (("deutsch", GERMAN), ("italiano", ITALIAN)):
                    with open(os.path.join(run.folder, "Lang", f"{name}.ini"), "w", encoding="utf-8") as f:
                        f.write(text)
            vc.restart_with(s, run, {"Language": "english.ini"}, languages)
            wid, geo = vc.open_preview(s, "language-switch-preview")

            pick_language(s, run, geo, "deutsch")
            german = record_name(s, run, geo)
            expect(german.startswith("Datei"), f"the German recording is named {german!r}")

            pick_language(s, run, geo, "italiano")
            vc.shot(s, "language-switch-italian", geo)
            italian = record_name(s, run, geo)
            expect(italian.startswith("File") and not italian.startswith("Datei"),
                   f"after the Italian file, which names no prefix, the recording is named {italian!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import"))


if __name__ == "__main__":
    sys.exit(main())
