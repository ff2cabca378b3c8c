#!/usr/bin/python3
"""The motion-detection settings window in the whole program:
motion_settings_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, here with a box moving in
front of the camera. Screenshots of the window stay in the screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    HINT_TITLE, client_stacking, closed_port, mail_settings, root_rows)

TITLE = "Motion Detection Setting"
MOTION_SETTING_BUTTON = (578, 414)  # the OD panel's fourth button (main window coordinates)
# Places on the window, as client point + the frame (3) and caption (19).
FRAME = (3, 22)

METER = (166, 36, 460, 30)          # the level meter: left, top, width, height
ALARM_MODE_NODE = (70, 52)          # "Alarm Mode" in the left tree
SENSITIVITY_SLIDER = (328, 199)
PICTURE_INTERVAL = (462, 232)       # the picture page's seconds between pictures
OK_BUTTON = (317, 463)
ACTION_NODES = [(230, 35 + 17 * i) for i in range(7)]  # the alarm-mode tree's seven actions
PAGES = ("picture", "email", "sound", "program", "record-video", "ftp", "log")
ALARM_LINE = 500
# The live level's text runs along the meter's bottom edge, a little below it.
LEVEL_BAND = (METER[0] - 4, METER[1] + METER[3] + 4, METER[2] + 10, 14)
# The text inside the interval's edit box, left of the point clicked.
INTERVAL_TEXT = (PICTURE_INTERVAL[0] - 22, PICTURE_INTERVAL[1] - 6, 27, 10)


def at(geo, client):
    return (geo[0] + FRAME[0] + client[0], geo[1] + FRAME[1] + client[1])


def press(s, geo, client):
    x, y = at(geo, client)
    s.xdotool("mousemove", x, y)
    s.xdotool("click", "1")


def client_pixel(rows, client):
    return tuple(rows[FRAME[1] + client[1]][FRAME[0] + client[0]][:3])


def lit_columns(rows):
    """Columns of the meter's middle row that are not white, the marker's
    two columns left out."""
    left, top, width, height = METER
    marker = METER[0] + METER[2] * ALARM_LINE // 1000
    y = top + height // 2
    return sum(1 for x in range(left + 3, left + width - 3)
               if x not in (marker, marker + 1) and client_pixel(rows, (x, y)) != (255, 255, 255))


def dark_span(rows, band):
    """The columns between the first and the last dark pixel of a band
    (left, top, width, height in client coordinates), or 0 when the band
    holds no text."""
    left, top, width, height = band
    dark = [x for x in range(left, left + width) for y in range(top, top + height)
            if sum(client_pixel(rows, (x, y))) < 300]
    return max(dark) - min(dark) + 1 if dark else 0


def meter_painted(rows):
    """The meter and the face around its level's text drawn: no black
    pixel in the meter's middle row (white, or its lit segments) nor in the
    empty row just below the text's band."""
    left, top, width, height = METER
    meter = [client_pixel(rows, (x, top + height // 2)) for x in range(left + 3, left + width - 3)]
    bx, by, bw, bh = LEVEL_BAND
    face = [client_pixel(rows, (x, by + bh + 2)) for x in range(bx, bx + bw)]
    return all(sum(p) > 60 for p in meter + face)


def interval_text(rows):
    """The pixels of the text inside the interval's edit box."""
    left, top, width, height = INTERVAL_TEXT
    return [client_pixel(rows, (x, y)) for y in range(top, top + height) for x in range(left, left + width)]


def level_text_span(rows):
    """The columns the live level's text takes."""
    return dark_span(rows, LEVEL_BAND)


def check_motion_settings():
    """The motion settings button opens the window over the live preview; its
    meter moves with the box in front of the camera and the alarm-line marker
    stands at the stored line; a new sensitivity and picture interval, then
    OK, are what Capture.ini holds once the program closes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, {"AlarmLine": str(ALARM_LINE), "Sensitivity": "9",
                                     "AlternationSavePicureTime": "2", "isMotionDetector": "0"})
            wid, geo = vc.open_preview(s, "motion-settings-preview")
            vc.click(s, geo, MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(TITLE, timeout=20))
            dgeo = s.geometry(dlg)

            # The meter follows the motion: its lit part changes from one
            # picture to the next while the box moves. It reads on the alarm
            # line's scale, where the box's level is a small share of 1000
            # that varies a little as the box turns.
            # The level's text moves and changes with it, leaving no older
            # texts beside it: its band holds one short text at a time.
            # Counted from the window's first paint on: a busy program maps
            # it black, and a black meter band reads as lit columns and a
            # text as wide as the band.
            vc.wait_for("the motion settings window painted",
                        lambda: (meter_painted(vc.shot(s, "motion-settings-meter", dgeo)), "black parts left"),
                        timeout=20)
            counts = []
            spans = []

            def moving():
                rows = vc.shot(s, "motion-settings-meter", dgeo)
                counts.append(lit_columns(rows))
                spans.append(level_text_span(rows))
                return len(set(counts)) >= 2 and max(counts) > 0, f"lit columns seen: {counts[-10:]}"
            vc.wait_for("the meter moving with the motion", moving, timeout=30)
            expect(max(spans) > 0, "the live level's text never showed")
            expect(max(spans) < 70, f"old level texts stay on the screen: dark spans {spans}")
            print(f"level text spans: {spans}")
            rows = vc.shot(s, "motion-settings-sensitivity", dgeo)
            marker = (METER[0] + METER[2] * ALARM_LINE // 1000, METER[1] + METER[3] // 2)
            expect(client_pixel(rows, marker) == (255, 0, 0),
                   f"the alarm-line marker is not at {marker}: {client_pixel(rows, marker)}")
            expect(client_pixel(rows, (marker[0] - 6, marker[1])) != (255, 0, 0), "the marker is wider than 2")

            # Sensitivity 4: the slider's first value and three steps right.
            press(s, dgeo, SENSITIVITY_SLIDER)
            s.xdotool("key", "Home")
            for _ in range(3):
                s.xdotool("key", "Right")

            # The alarm-mode page opens on its picture page: its node
            # selected in the tree and the page drawn to its end, so the
            # interval's box is there to take the click.
            press(s, dgeo, ALARM_MODE_NODE)
            shown_page = [None]

            def alarm_page():
                now = vc.shot(s, "motion-settings-picture-page", dgeo)
                selected = all(client_pixel(now, (x, ALARM_MODE_NODE[1]))[2] > 80 and
                               client_pixel(now, (x, ALARM_MODE_NODE[1]))[0] < 60 for x in (80, 100))
                done, shown_page[0] = selected and now == shown_page[0], now
                return done, "the alarm-mode node not selected" if not selected else "still drawing"
            vc.wait_for("the alarm-mode page", alarm_page, timeout=10)
            old_text = interval_text(shown_page[0])
            press(s, dgeo, PICTURE_INTERVAL)
            s.xdotool("key", "End")
            for _ in range(8):
                s.xdotool("key", "BackSpace")
            s.xdotool("type", "4.5")
            # "4.5" is the only text on the way there (empty, "4", "4.")
            # that takes three glyphs' width; the stored one before it
            # ("2.0") takes as many, and is told by its pixels.
            typed = []

            def painted():
                typed[:] = [vc.shot(s, "motion-settings-picture-interval", dgeo)]
                span = dark_span(typed[0], INTERVAL_TEXT)
                new = interval_text(typed[0]) != old_text
                return new and span >= 11, f"the interval's text takes {span} columns" + ("" if new else ", unchanged")
            vc.wait_for("the typed interval on the screen", painted, timeout=10)
            last = typed[0]
            # Each action's page, photographed.
            for node, name in list(zip(ACTION_NODES, PAGES))[1:]:
                press(s, dgeo, node)

                def shown():
                    now = vc.shot(s, f"motion-settings-page-{name}", dgeo)
                    return now != last, f"the {name} page did not show"
                vc.wait_for(f"the {name} page", shown, timeout=10)
                last = vc.shot(s, f"motion-settings-page-{name}", dgeo)
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, TITLE, 10)
            expect(process_alive(run.app.pid), "vorix ended")

            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            ini = configparser.RawConfigParser(strict=False)
            ini.optionxform = str
            ini.read(os.path.join(run.folder, "Capture.ini"), encoding="utf-8")
            stored = ini["Capture"]
            expect(stored.get("Sensitivity") == "4", f"Sensitivity={stored.get('Sensitivity')!r}")
            expect(stored.get("AlternationSavePicureTime") == "4.5",
                   f"AlternationSavePicureTime={stored.get('AlternationSavePicureTime')!r}")
            expect(stored.get("AlarmLine") == str(ALARM_LINE), f"AlarmLine={stored.get('AlarmLine')!r}")
        finally:
            run.close()


def open_motion_settings(s, geo):
    vc.click(s, geo, MOTION_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window(TITLE, timeout=20))
    return dlg, s.geometry(dlg)


TEST_MAIL_BUTTON = (576, 381)        # the e-mail page's Test Mail button (client coordinates)
EMAIL_NODE = ACTION_NODES[1]


def check_modal_above_owner():
    """Under a window manager, with the motion settings window open, an
    alarm's mail fails and its hint window comes up (owned by the main
    window); the main window is then raised: the settings window stays
    above it, on the screen where the user works."""
    with XSession(800, 600) as s:
        vc.start_openbox(s)
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            # The first mail run comes a while after the alarm, once the
            # settings window is open; nothing listens on the port.
            vc.restart_with(s, run, dict(mail_settings(closed_port(), 15), **{
                "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bSavePicture": "1",
                "bSendEmail": "1", "bFTPUpload": "0", "SaveEachPicture": "1", "AlternationSavePicureTime": "1",
                "AlarmPictureSaveFormat": "1"}))
            wid, geo = vc.open_preview(s, "findings-modal-before")
            dlg, dgeo = open_motion_settings(s, geo)
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
            vc.shot(s, "findings-modal-hint", (0, 0, 800, 600))
            order = client_stacking(s)
            expect(dlg in order and wid in order and order.index(dlg) > order.index(wid),
                   f"the settings window is behind the main window once the hint shows: {order}")
            # The main window comes to the front (as a click on it would);
            # a move of the hint afterwards tells when the manager is done.
            s.xdotool("windowraise", str(wid))
            hgeo = s.geometry(hint)
            s.xdotool("windowmove", str(hint), str(hgeo[0] + 8), str(hgeo[1] + 8))
            vc.wait_for("the hint moved", lambda: (s.geometry(hint)[:2] != hgeo[:2], s.geometry(hint)), timeout=10)
            order = client_stacking(s)
            rows = root_rows(s, "findings-modal-raised")
            expect(order.index(dlg) > order.index(wid),
                   f"the settings window went behind the main window: {order}, dialog {dlg:#x}, main {wid:#x}")
            # Where only the settings window and the main window overlap,
            # the screen shows the settings window: its light grey OK
            # button, not the main window's dark blue.
            ok = at(dgeo, OK_BUTTON)
            expect(min(rows[ok[1]][ok[0]][:3]) > 150,
                   f"the settings window's OK button does not show at {ok}: {rows[ok[1]][ok[0]][:3]}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


ONLY_PICTURE_CHOICE = (323, 277)     # "Just upload a picture alarm" on the FTP page
STOP_RECORDING_CHOICE = (439, 241)   # "Stop Recording" on the record-video page (client coordinates)


def check_motion_lone_choices():
    """Motion detection Setting: the two choices that stand alone ("Stop Recording"
    when the disk is full, "Just upload a picture alarm") are check boxes a
    click clears; the cleared choices reach Capture.ini, and Apply lit up
    for each."""
    import installed_checks as x1
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadd-motion-before")
            vc.click(s, geo, MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(TITLE, timeout=20))
            dgeo = s.geometry(dlg)
            vc.shot(s, "roadd-motion-sensitivity", dgeo)
            press(s, dgeo, ALARM_MODE_NODE)
            apply_at = (OK_BUTTON[0] + 188, OK_BUTTON[1])
            for node, choice, name in ((4, STOP_RECORDING_CHOICE, "record-video"),
                                       (5, ONLY_PICTURE_CHOICE, "ftp")):
                press(s, dgeo, ACTION_NODES[node])
                # The page is drawn once two pictures in a row agree where
                # the choice is: a busy program may still show the last page.
                last = [client_pixel(vc.shot(s, f"roadd-motion-{name}", dgeo), choice)]

                def drawn():
                    now = client_pixel(vc.shot(s, f"roadd-motion-{name}", dgeo), choice)
                    same, last[0] = now == last[0], now
                    return same, "still painting"
                vc.wait_for(f"the {name} page", drawn, timeout=10)
                press(s, dgeo, choice)

                def lit():
                    # An enabled button's caption is black, a disabled one's grey.
                    rows = vc.shot(s, f"roadd-motion-{name}-cleared", dgeo)
                    black = sum(sum(client_pixel(rows, (x, y))) < 100
                                for x in range(apply_at[0] - 20, apply_at[0] + 20)
                                for y in range(apply_at[1] - 6, apply_at[1] + 6))
                    return black > 10, f"{black} black pixels on Apply"
                vc.wait_for(f"{name}: Apply lit after the click", lit, timeout=10)
                press(s, dgeo, apply_at)
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, TITLE, 10)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            stored = x1.read_ini(os.path.join(run.folder, "Capture.ini"))["Capture"]
            expect(stored.get("NoEnoughSpcaeStopRecord") == "0" and stored.get("OnlyUploadPicture") == "0",
                   f"NoEnoughSpcaeStopRecord={stored.get('NoEnoughSpcaeStopRecord')!r}, "
                   f"OnlyUploadPicture={stored.get('OnlyUploadPicture')!r}")
        finally:
            run.close()


# The record-video page's disk information text (client coordinates), as
# wide as its "Disk Information" group.
DISK_INFO_BAND = (314, 203, 300, 17)


def other_file_system(beside):
    """A folder on another file system than `beside`, and how to give it up:
    a small tmpfs mounted for the check (root may), else /dev/shm when it is
    another file system. Skips the check (77) when neither can be had."""
    base = tempfile.mkdtemp(prefix="vxd-")
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", base],
                                            capture_output=True).returncode == 0:
        def release():
            subprocess.run(["umount", "-l", base], capture_output=True)
            os.rmdir(base)
        return base, release
    os.rmdir(base)
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) and \
            os.stat("/dev/shm").st_dev != os.stat(beside).st_dev:
        return "/dev/shm", lambda: None
    print("skipped: no second file system: tmpfs cannot be mounted here and /dev/shm is none", file=sys.stderr)
    raise SystemExit(77)


def free_mb(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize // 1024 // 1024


def check_disk_information():
    """Motion Setting, Record Video: with the alarm videos on a file system of
    their own and the storage root on another, the disk information names
    the videos' mount point and the free space that file system has (as
    statvfs tells it), not the storage root's."""
    import settings_checks as sc
    with XSession(800, 600) as s:
        run = vc.Run(s)
        disk, release = other_file_system(run.folder)
        videos = os.path.join(disk, f"vorix-videos-{os.getpid()}", "AlarmVideos") + os.sep
        try:
            vc.restart_with(s, run, {"AlarmVideoSavePath": videos})
            wid, geo = vc.open_preview(s, "disk-info-before")
            dlg, dgeo = open_motion_settings(s, geo)
            press(s, dgeo, ALARM_MODE_NODE)
            press(s, dgeo, ACTION_NODES[4])
            left, top, width, height = DISK_INFO_BAND
            last = [None]

            def text_columns():
                rows = vc.shot(s, "disk-info-page", dgeo)
                dark = [x for x in range(left, left + width) for y in range(top, top + height)
                        if sum(client_pixel(rows, (x, y))) < 300]
                now = (min(dark), max(dark)) if dark else None
                # Drawn once two pictures in a row agree.
                same, last[0] = now is not None and now == last[0], now
                return same, f"the text's columns {now}"
            vc.wait_for("the disk information on the record-video page", text_columns, timeout=20)
            first, end = last[0]
            shown = end - first + 1
            right = f"{disk}:Free Space  {free_mb(disk)} MB"
            wrong = f"{disk}:Free Space  {free_mb(run.folder)} MB"
            want, other = sc.ink_width(right), sc.ink_width(wrong)
            print(f"the text spans {shown} columns; {right!r} would span {want}, {wrong!r} {other}")
            expect(first <= left + 3, f"the text begins at column {first}, not with the mount point at {left}")
            expect(abs(shown - want) <= 4 and abs(shown - want) < abs(shown - other),
                   f"the disk information spans {shown} columns: {right!r} spans {want}, {wrong!r} {other}")
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, TITLE, 10)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()
            shutil.rmtree(os.path.dirname(os.path.dirname(videos)), ignore_errors=True)
            release()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe", "ffmpeg", "identify", "xprop", "openbox", "xclip"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
