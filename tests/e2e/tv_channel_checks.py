#!/usr/bin/python3
"""TV channels from the device settings: a found channel picked is the one
tuned and kept, and a scan left by Cancel gives the card back its channel: tv_channel_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
from harness import XSession, expect  # noqa: E402
from program_helpers import DEVICE_SETTING_BUTTON, wait_bars  # noqa: E402

START_SCAN = (376, 354)

SECOND_CHANNEL_LINE = (408, 98)       # "3: ..." below the scan's first line, "2..."
# The device settings dialog's TV Tuner page.
TUNER_TAB = (128, 53)
DEVICE_SETTING_OK = (455, 438)


def inked(pixels):
    return sum(1 for p in pixels if max(p) < 80)


SCAN_LABEL = (58, 384, 120, 18)       # the scan's range, then "Scan Completed"
SCAN_TIMEOUT = 90                     # 68 channels a fifth of a second apart, on a busy machine


def region(rows, left, top, width, height):
    return [tuple(p) for r in rows[top:top + height] for p in r[left:left + width]]


def check_tv_pick_channel():
    """TV: Device Setting, TV Tuner, Start Scan; once the scan completed, the
    found channel 3 picked in the list and OK: the tuner shows channel 3's
    picture (the bars, not the static of the last channel scanned), and the
    settings store keeps channel 3 for the card when the program closes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "cfix-tv")
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            vc.wait_for("the device settings", lambda: (any(w.startswith("'Device Setting' ") for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            dgeo = s.geometry(s.wait_viewable(s.find_window("Device Setting", timeout=10)))
            first_page = vc.settled(s, "cfix-tv-first-page", dgeo)
            vc.click(s, geo, TUNER_TAB)
            vc.wait_redrawn(s, "cfix-tv-tuner", dgeo, first_page)
            vc.click(s, geo, START_SCAN)
            started = {}

            def scanning():
                label = region(vc.shot(s, "cfix-tv-scan", geo), *SCAN_LABEL)
                if inked(label) and "range" not in started:
                    started["range"] = label
                return "range" in started, "no scan range shown"
            vc.wait_for("the scan's range", scanning, timeout=30)

            def completed():
                label = region(vc.shot(s, "cfix-tv-scan", geo), *SCAN_LABEL)
                return inked(label) > 0 and label != started["range"], "the scan runs"
            vc.wait_for("the scan's end", completed, timeout=SCAN_TIMEOUT)
            vc.click(s, geo, SECOND_CHANNEL_LINE)
            vc.shot(s, "cfix-tv-picked", geo)
            vc.click(s, geo, DEVICE_SETTING_OK)
            vc.wait_gone(s, "Device Setting", 30)
            wait_bars(s, geo, "cfix-tv-channel")
            vc.go_home(s, geo, "cfix-tv-home")
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            tv = {k: v for k, v in modes.registry_sections(run).items() if "sim tv" in k.lower()}
            channels = [m for v in tv.values() for m in re.findall(r"^TVChannel=dword:([0-9a-f]+)$", v, re.M)]
            expect(channels and all(int(c, 16) == 3 for c in channels), f"the card's stored channels {channels}")
        finally:
            run.close()


def close_program(s, run, geo, name):
    vc.go_home(s, geo, name)
    vc.click(s, geo, vc.CLOSE_BUTTON)
    expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")


def stored_tv_channels(run):
    tv = {k: v for k, v in modes.registry_sections(run).items() if "sim tv" in k.lower()}
    return [int(m, 16) for v in tv.values() for m in re.findall(r"^TVChannel=dword:([0-9a-f]+)$", v, re.M)]


DEVICE_SETTING_CANCEL = (549, 438)     # beside the device settings' OK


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
            wait_bars(s, geo, "roadb-tv-first-bars")
            close_program(s, run, geo, "roadb-tv-first-home")
            before = stored_tv_channels(run)
            expect(before, "no channel stored for the card")
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "roadb-tv")
            wait_bars(s, geo, "roadb-tv-bars")
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            vc.wait_for("the device settings", lambda: (any(w.startswith("'Device Setting' ")
                                                            for w in vc.visible_windows(s)),
                                                        vc.visible_windows(s)), timeout=30)
            first_page = vc.wait_redrawn(s, "roadb-tv-general", geo, None)
            vc.click(s, geo, TUNER_TAB)
            # Start Scan is there once a slow program has drawn the tuner page.
            vc.wait_redrawn(s, "roadb-tv-tuner", geo, first_page)
            vc.click(s, geo, START_SCAN)
            started = {}

            def scanning():
                label = region(vc.shot(s, "roadb-tv-scan", geo), *SCAN_LABEL)
                if inked(label) and "range" not in started:
                    started["range"] = label
                return "range" in started, "no scan range shown"
            vc.wait_for("the scan's range", scanning, timeout=30)

            def completed():
                label = region(vc.shot(s, "roadb-tv-scan", geo), *SCAN_LABEL)
                return inked(label) > 0 and label != started["range"], "the scan runs"
            vc.wait_for("the scan's end", completed, timeout=SCAN_TIMEOUT)
            vc.click(s, geo, SECOND_CHANNEL_LINE)
            vc.shot(s, "roadb-tv-picked", geo)
            vc.click(s, geo, DEVICE_SETTING_CANCEL)
            vc.wait_gone(s, "Device Setting", 30)
            wait_bars(s, geo, "roadb-tv-cancelled")
            close_program(s, run, geo, "roadb-tv-home")
            after = stored_tv_channels(run)
            expect(after == before, f"the card's stored channels {after}, before the scan {before}")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip", "djpeg"))


if __name__ == "__main__":
    sys.exit(main())
