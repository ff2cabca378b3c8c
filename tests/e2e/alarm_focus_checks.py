#!/usr/bin/python3
"""Alarm recordings leave the keyboard where it is: alarm_focus_checks.py <check> <path of vorix> [screenshot folder].

The simulated camera's box moves in bursts, so recordings on alarm start
and stop again and again, while text is typed into the settings dialog.
The X focus (and, under a window manager, the active window) stays on the
dialog all the while, and the text arrives whole: the edit's text, copied
to the clipboard, is read back with xclip.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_checks as sc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, XSession, expect, missing_tools, process_alive  # noqa: E402

ALARM_FILE = re.compile(r"^AlarmVideoFile.*\.avi$")
STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")
TEXT = "Hall camera keeps every key 0123456789"


def alarm_videos(run):
    return [v for v in vc.files_below(run.folder, (".avi",)) if ALARM_FILE.match(os.path.basename(v))]


def focus(s):
    return int(s.tool(["xdotool", "getwindowfocus"]).strip() or 0)


def active(s):
    return int(s.tool(["xdotool", "getactivewindow"], check=False).strip() or 0)


def type_through_alarms(s, run, wm):
    vc.restart_with(s, run, {
        "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
        "bRecordVideo": "1", "MotioningBeginRecord": "1", "NoMotionStopRecording": "1",
        "NoMotionDetectionDelayStopTime": "1", "MinFreeSpace": "0"})
    wid, geo = vc.open_preview(s, "alarm-focus-preview")
    vc.wait_for("the first alarm recording", lambda: (bool(alarm_videos(run)), "none yet"), timeout=60)

    # The main window takes no clicks while a recording is re-encoded
    # (the waiting window shows): clicked again until the dialog opens.
    def opened():
        vc.click(s, geo, sc.SETTINGS_BUTTON)
        found = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Setting$"], check=False).split()
        return bool(found), "the dialog did not open"
    vc.wait_for("the settings dialog", opened, timeout=60)
    dlg = s.wait_viewable(s.find_window("Setting", timeout=20))
    dgeo = s.geometry(dlg)
    vc.wait_for("the dialog with the keyboard", lambda: (focus(s) == dlg, f"focus on {focus(s)}"), timeout=10)
    # The shot-frame page; its first control, the file prefix, emptied.
    sc.press(s, dgeo, sc.FIRST_TAB)
    sc.key(s, "Right")
    sc.key(s, "Tab")
    sc.key(s, "End")
    sc.key(s, "shift+Home")
    sc.key(s, "BackSpace")

    # One key at a time, the focus looked at between them, until a recording
    # has started and one has stopped while the keys went in (the keyboard
    # went at the first start; a busy machine re-encoding each recording
    # has time for few more).
    before = set(alarm_videos(run))
    stamped_before = {v for v in before if STAMPED_ALARM.match(os.path.basename(v))}
    typed = ""
    moves = []
    deadline = time.monotonic() + 90 * PATIENCE
    while True:
        videos = set(alarm_videos(run))
        started = len(videos - before)
        stopped = len({v for v in videos if STAMPED_ALARM.match(os.path.basename(v))} - stamped_before)
        if started >= 1 and stopped >= 1 and len(typed) >= len(TEXT):
            break
        expect(time.monotonic() < deadline,
               f"{started} recordings started and {stopped} stopped while typing; focus moves {moves}")
        char = TEXT[len(typed) % len(TEXT)]
        s.xdotool("type", "--delay", "0", char)
        typed += char
        time.sleep(0.2)
        now = focus(s)
        if now != dlg:
            moves.append(("focus", now, started))
        if wm:
            now = active(s)
            if now != dlg:
                moves.append(("active", now, started))
    vc.shot(s, "alarm-focus-typed", dgeo)
    expect(not moves, f"the keyboard left the dialog (window, recordings started by then): {moves[:8]}; "
                      f"dialog {dlg}, main window {wid}")
    expect(process_alive(run.app.pid), "vorix ended")

    # The edit holds every key typed, in order.
    sc.key(s, "End")
    sc.key(s, "shift+Home")
    sc.key(s, "ctrl+Insert")
    vc.wait_for_clipboard(s, f"the typed text {typed!r} on the clipboard", lambda text: text == typed)
    sc.key(s, "Escape")
    vc.wait_gone(s, "Setting", 10)


def check_alarms_leave_dialog_focus():
    """Without a window manager: the program's own activation alone moves
    the X focus."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "bursts"
            type_through_alarms(s, run, wm=False)
        finally:
            run.close()


def check_alarms_leave_dialog_focus_wm():
    """Under openbox, which focuses what the program activates."""
    status = missing_tools(("openbox",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        vc.start_openbox(s)
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "bursts"
            type_through_alarms(s, run, wm=True)
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
