#!/usr/bin/python3
"""Faults a new user met on the road: roadb_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with djpeg and from its settings store; what the user saw is read
from screenshots and from the warning's text.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cfix_checks as cfix  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_modes_checks as walk  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from road_checks import jpeg_size  # noqa: E402
from walk_trouble_checks import warning_text  # noqa: E402

EMAIL_BUTTON = (141, 60)               # the toolbar's E-mail (main window coordinates)
HELP_BUTTON = (580, 60)                # the toolbar's Help; its menu opens below it
HELP_TOPICS = (20, 10)                 # the menu's first item, from the menu's top left
DEVICE_SETTING_CANCEL = (549, 438)     # beside the device settings' OK


def companion_shown(s, run, geo, name, video):
    """The recording's picture beside it, a whole JPEG, and its thumbnail in
    the album's column (no snapshot was taken: the one thumbnail is it)."""
    picture = video[:-4] + ".jpg"
    vc.wait_for(f"{name}: the picture beside {os.path.basename(video)}",
                lambda: (os.path.exists(picture), vc.files_below(os.path.dirname(video), ("",))), timeout=60)
    size = jpeg_size(picture)
    expect(size is not None and size[0] > 0 and size[1] > 0, f"{picture} decodes to {size}")
    cx, cy = vc.viewer_cell(0)
    vc.wait_for(f"{name}: the recording's thumbnail in the column",
                lambda: (vc.colourful(vc.shot(s, name + "-column", geo), cx - 40, cy - 30, 80, 60) > 500,
                         "no thumbnail"), timeout=30)


def check_dv_companion():
    """DV: the tape played and recorded, compressed after recording (the
    default) and, in a second run, compressed while recording: each stamped
    recording has its picture beside it and shows as a thumbnail."""
    for cwr in (False, True):
        name = "roadb-dv-cwr" if cwr else "roadb-dv"
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                wid, geo = vc.main_window(s)
                if cwr:
                    cfix.rec.enter_dv(s, geo, name)
                    vc.click(s, geo, cfix.SETTINGS_BUTTON)
                    vc.wait_for("the settings dialog",
                                lambda: (any(w.startswith("'Setting' ") for w in vc.visible_windows(s)),
                                         vc.visible_windows(s)), timeout=30)
                    vc.click(s, geo, cfix.COMPRESS_WHILE_RECORDING)
                    vc.shot(s, name + "-chosen", geo)
                    vc.click(s, geo, cfix.SETTINGS_OK)
                    vc.wait_gone(s, "Setting", 30)
                video = cfix.tape_recording(s, run, geo, name)
                companion_shown(s, run, geo, name, video)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()


def stored_tv_channels(run):
    tv = {k: v for k, v in walk.registry_sections(run).items() if "sim tv" in k.lower()}
    return [int(m, 16) for v in tv.values() for m in re.findall(r"^TVChannel=dword:([0-9a-f]+)$", v, re.M)]


def close_program(s, run, geo, name):
    vc.go_home(s, geo, name)
    vc.click(s, geo, vc.CLOSE_BUTTON)
    expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")


def check_tv_scan_cancel():
    """TV: the channel the card keeps is noted; then Device Setting, TV
    Tuner, Start Scan to its end (on the last channel's static), a found
    channel picked, and Cancel: the picture is the bars of the channel it
    had, and the card keeps that channel when the program closes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "roadb-tv-first")
            cfix.wait_bars(s, geo, "roadb-tv-first-bars")
            close_program(s, run, geo, "roadb-tv-first-home")
            before = stored_tv_channels(run)
            expect(before, "no channel stored for the card")
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "roadb-tv")
            cfix.wait_bars(s, geo, "roadb-tv-bars")
            vc.click(s, geo, cfix.DEVICE_SETTING_BUTTON)
            vc.wait_for("the device settings", lambda: (any(w.startswith("'Device Setting' ")
                                                            for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            first_page = vc.wait_redrawn(s, "roadb-tv-general", geo, None)
            vc.click(s, geo, cfix.TUNER_TAB)
            # Start Scan is there once a slow program has drawn the tuner page.
            vc.wait_redrawn(s, "roadb-tv-tuner", geo, first_page)
            vc.click(s, geo, cfix.START_SCAN)
            started = {}

            def scanning():
                label = cfix.region(vc.shot(s, "roadb-tv-scan", geo), *cfix.SCAN_LABEL)
                if cfix.inked(label) and "range" not in started:
                    started["range"] = label
                return "range" in started, "no scan range shown"
            vc.wait_for("the scan's range", scanning, timeout=30)

            def completed():
                label = cfix.region(vc.shot(s, "roadb-tv-scan", geo), *cfix.SCAN_LABEL)
                return cfix.inked(label) > 0 and label != started["range"], "the scan runs"
            vc.wait_for("the scan's end", completed, timeout=cfix.SCAN_TIMEOUT)
            vc.click(s, geo, cfix.SECOND_CHANNEL_LINE)
            vc.shot(s, "roadb-tv-picked", geo)
            vc.click(s, geo, DEVICE_SETTING_CANCEL)
            vc.wait_gone(s, "Device Setting", 30)
            cfix.wait_bars(s, geo, "roadb-tv-cancelled")
            close_program(s, run, geo, "roadb-tv-home")
            after = stored_tv_channels(run)
            expect(after == before, f"the card's stored channels {after}, before the scan {before}")
        finally:
            run.close()


def check_open_without_program():
    """With a desktop opener that finds no program for anything (it ends
    with status 3), Help's help pages and E-mail each bring a warning that
    names what could not be opened."""
    stubs = tempfile.mkdtemp(prefix="vorix-e2e-bin-")
    opener = os.path.join(stubs, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
    os.chmod(opener, 0o755)
    try:
        with XSession(800, 600) as s:
            s.env["PATH"] = stubs + os.pathsep + s.env.get("PATH", "/usr/bin:/bin")
            run = vc.Run(s)
            try:
                wid, geo = vc.open_preview(s, "roadb-open")
                for button, what, name in ((HELP_BUTTON, "index.html", "roadb-open-help"),
                                           (EMAIL_BUTTON, "mailto:", "roadb-open-email")):
                    vc.click(s, geo, button)
                    if button == HELP_BUTTON:
                        menu = {}

                        def opened():
                            done, found = vc.popup_menu(s, geo)
                            if done:
                                menu["at"] = found
                            return done, found
                        vc.wait_for("the help menu", opened, timeout=20)
                        x, y = menu["at"][0], menu["at"][1]
                        s.xdotool("mousemove", str(x + HELP_TOPICS[0]), str(y + HELP_TOPICS[1]), "click", "1")
                    text = warning_text(s, name, timeout=60)
                    expect(what in text and "could not be opened" in text, f"{name}: the warning says {text!r}")
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        shutil.rmtree(stubs, ignore_errors=True)


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "ffprobe", "xclip", "djpeg")))


if __name__ == "__main__":
    sys.exit(main())
