#!/usr/bin/python3
"""What a new user met on the main road, fourth round: roadf_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from the
screen, the clipboard and the X server (window places and names); what
the program wrote from its folders and the servers' folders.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import shutil
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import roadc_checks as roadc  # noqa: E402
import roadd_checks as roadd  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_mail_checks as wmail  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

WAITING_TITLE = "Waiting..."
HINT_TITLE = "Hint"
SETTINGS_TITLE = "Setting"
CONNECT_BUTTON = (490, 60)   # the toolbar's Connect/Disconnect (main window coordinates)
MAROON = (0x80, 0, 0)


def closed_port():
    """A loopback port nothing listens on."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def check_popups_clear_of_windows():
    """While alarms upload (the upload pop-up showing and changing) and a
    failed mail has opened the hint window, the user opens Settings: the
    pop-ups move off the dialog and leave the hint's close button free."""
    with roadc.served("vorix-roadf-popups-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp_root, log = (os.path.join(work, n) for n in ("ftp", "ftp.log"))
            os.makedirs(ftp_root)
            servers.append(adc.Server(work, "ftpd", roadc.FTP_SCRIPT, [ftp_root, log]))
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            # Mail to a port nothing answers on: the hint window opens.
            vc.restart_with(s, run, adc.delivery_settings(closed_port(), servers[-1].port))
            wid, geo = vc.open_preview(s, "roadf-popups-before")
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
            vc.wait_for("the upload pop-up", lambda: (bool(roadc.viewable_windows(s, WAITING_TITLE)), "none"),
                        timeout=90)
            vc.click(s, geo, roadc.SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window(SETTINGS_TITLE, timeout=20))
            dgeo = s.geometry(dlg)

            def clear():
                popups = []
                for w in roadc.viewable_windows(s, WAITING_TITLE):
                    try:
                        popups.append(s.geometry(w))
                    except Exception:  # gone meanwhile
                        continue
                if not popups:
                    return False, "no pop-up showing"
                hgeo = s.geometry(hint)
                close_button = (hgeo[0] + hgeo[2] - 12, hgeo[1] + 12)
                on_dialog = [p for p in popups if roadc.overlap(p, dgeo)]
                on_close = [p for p in popups if roadc.covers(p, close_button)]
                return not on_dialog and not on_close, \
                    f"dialog {dgeo}, hint {hgeo}; pop-ups {popups} cover the dialog {on_dialog}, the close button {on_close}"
            vc.wait_for("the pop-ups clear of the dialog and the hint's close button", clear, timeout=60)
            vc.shot(s, "roadf-popups-clear", (0, 0, 800, 600))
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_recording_joins_column():
    """An alarm recording, once finished, shows in the column at once
    (thumbnail of its companion picture), without F5."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            settings = roadd.alarm_settings(None)
            settings["NoMotionDetectionDelayStopTime"] = "600"   # only the switch-off below ends it
            vc.restart_with(s, run, settings)
            wid, geo = vc.open_preview(s, "roadf-join-before")
            cell = vc.viewer_cell(0)
            expect(vc.colourful(vc.shot(s, "roadf-join-empty", geo), cell[0] - 40, cell[1] - 30, 80, 60) < 50,
                   "the column is not empty before the alarm")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",))
                        if os.path.basename(v).startswith("AlarmVideoFile")]
            vc.wait_for("the alarm recording under way",
                        lambda: (any(os.path.getsize(f) > 200_000 for f in alarm_files()), f"{alarm_files()}"),
                        timeout=60)
            time.sleep(2)  # the length of the recording, on its own clock
            vc.click(s, geo, vc.MOTION_BOX)
            vc.wait_for("the stamped alarm recording",
                        lambda: (any(roadd.STAMPED_ALARM.match(os.path.basename(f)) for f in alarm_files()),
                                 f"{alarm_files()}"), timeout=60)
            vc.wait_for("its thumbnail in the column",
                        lambda: (vc.colourful(vc.shot(s, "roadf-join-after", geo), cell[0] - 40, cell[1] - 30, 80, 60)
                                 > 500, "no thumbnail"), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def maroon_pixels(rows):
    return sum(1 for row in rows for p in row if abs(p[0] - MAROON[0]) < 24 and p[1] < 40 and p[2] < 40)


OVERLAY_TAB = (137, 38)   # the Settings dialog's third tab (dialog coordinates, as FIRST_TAB)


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
    overlay, first = tab_top(rows, OVERLAY_TAB), tab_top(rows, roadc.FIRST_TAB)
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
                vc.click(s, geo, roadc.SETTINGS_BUTTON)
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
                    s.xdotool("mousemove", *roadc.at(dgeo, OVERLAY_TAB))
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


def scroll_strip_is_memo(rows, geo):
    """Whether the memo's right edge (where a vertical scroll bar would be)
    shows the memo's own grey."""
    x0, y0 = geo[2] - 24, 30
    strip = [rows[y][x][:3] for y in range(y0, geo[3] - 10) for x in range(x0, geo[2] - 8)]
    grey = sum(1 for p in strip if tuple(p) == (0xE0,) * 3)
    return grey > 0.6 * len(strip), f"{grey} of {len(strip)} memo-grey pixels"


def check_mail_back_told():
    """The SMTP server stops mid-episode: the hint says why, as sentences
    ending with full stops, and shows no scroll bar for its one line. The
    server comes back and the user ticks Send Email again: the waiting
    pictures arrive and the open hint window's last line says the mail
    went through."""
    work = tempfile.mkdtemp(prefix="vorix-roadf-mail-")
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    smtp = adc.Server(work, "smtpd", wmail.SMTP_SCRIPT, [mail_dir, "0"])
    port = smtp.port
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, wmail.alarm_mail_settings(port))
                wid, geo = vc.open_preview(s, "roadf-mail-before")
                vc.wait_for("a mail at the SMTP server", lambda: (bool(wmail.mails(mail_dir)), "none"), timeout=60)
                smtp.stop()
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
                hgeo = s.geometry(hint)
                rows = vc.shot(s, "roadf-mail-hint", hgeo)
                ok, why = scroll_strip_is_memo(rows, hgeo)
                expect(ok, f"the hint shows a scroll bar for one line: {why}")
                text = wmail.hint_text(s, hgeo).strip()
                print(f"hint: {text!r}")
                expect(f"(SMTP 127.0.0.1:{port}: " in text, f"the hint names no server: {text!r}")
                expect("). Send Email is off" in text and text.endswith("."),
                       f"the reason and the note on mail are not sentences of their own: {text!r}")
                mail_queue = os.path.join(run.folder, "SendMailtempFile")
                waiting = vc.wait_for("pictures waiting in the mail queue",
                                      lambda: (bool(wmail.queued(mail_queue)), wmail.queued(mail_queue)), timeout=20)
                print(f"waiting: {waiting}")
                smtp = adc.Server(work, "smtpd2", wmail.SMTP_SCRIPT, [mail_dir, str(port)])
                vc.wait_gone(s, WAITING_TITLE, 30)
                vc.click(s, geo, msc.MOTION_SETTING_BUTTON)
                dlg = s.wait_viewable(s.find_window(msc.TITLE, timeout=20))
                dgeo = s.geometry(dlg)
                before = vc.shot(s, "roadf-mail-settings", dgeo)
                msc.press(s, dgeo, msc.ALARM_MODE_NODE)
                vc.wait_for("the alarm-mode page", lambda: (vc.shot(s, "roadf-mail-settings", dgeo) != before, ""),
                            timeout=10)
                shown = vc.shot(s, "roadf-mail-settings", dgeo)
                msc.press(s, dgeo, wmail.EMAIL_NODE)
                vc.wait_for("the e-mail page", lambda: (vc.shot(s, "roadf-mail-email", dgeo) != shown, ""), timeout=10)
                unticked = vc.shot(s, "roadf-mail-email", dgeo)
                s.xdotool("key", "space")
                vc.wait_for("Send Mail ticked", lambda: (vc.shot(s, "roadf-mail-email-on", dgeo) != unticked, ""),
                            timeout=10)
                msc.press(s, dgeo, msc.OK_BUTTON)
                vc.wait_gone(s, msc.TITLE, 10)

                def arrived():
                    names = [n for n, _ in wmail.attachments(mail_dir)]
                    missing = [n for n in waiting if n not in names]
                    return not missing, f"still missing {missing}"
                vc.wait_for("the waiting pictures at the server", arrived, timeout=120)
                expect(roadc.viewable_windows(s, HINT_TITLE), "the hint window went away by itself")
                moved = s.geometry(hint)
                expect(moved[:2] == hgeo[:2], f"the hint window moved from {hgeo} to {moved}")

                def told_back():
                    s.set_clipboard("")
                    lines = [line for line in wmail.hint_text(s, s.geometry(hint)).splitlines() if line.strip()]
                    return bool(lines) and lines[-1].strip() == "Send success", f"lines {lines}"
                vc.wait_for("the hint's last line saying the mail went", told_back, timeout=30)
                vc.shot(s, "roadf-mail-back", (0, 0, 800, 600))
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        smtp.stop()
        shutil.rmtree(work, ignore_errors=True)


def connect_button(s, geo, name):
    x, y = CONNECT_BUTTON
    rows = vc.shot(s, name, geo)
    return [row[x - 40:x + 40] for row in rows[y - 20:y + 20]]


def check_browser_connect_reads_connect():
    """The browser's greyed Connect button reads the same whether the user
    came from the start page just after starting or from a capture mode
    (where leaving stops the camera: "Connect")."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "roadf-connect-from-home")
            vc.wait_for("the browser", lambda: (not vc.on_start_page(vc.shot(s, "roadf-connect-bf1", geo)), ""),
                        timeout=20)
            from_home = connect_button(s, geo, "roadf-connect-bf1")
            vc.go_home(s, geo, "roadf-connect-home")
            wid, geo = vc.open_preview(s, "roadf-connect-od")
            vc.go_home(s, geo, "roadf-connect-home2")
            vc.open_mode(s, geo, "BF", "roadf-connect-from-od")
            vc.wait_for("the browser again", lambda: (not vc.on_start_page(vc.shot(s, "roadf-connect-bf2", geo)), ""),
                        timeout=20)
            from_mode = connect_button(s, geo, "roadf-connect-bf2")
            expect(from_home == from_mode, "the greyed Connect button reads differently by the way the browser was entered")
        finally:
            run.close()


def check_delete_titled_by_command():
    """A snapshot deleted from the column: the question is titled "Delete"
    (the command), not "Warning"; No keeps the picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadf-delete-before")
            vc.click(s, geo, vc.OD_SHOT)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(album, (".jpg",))), "no picture"), timeout=20)
            picture = vc.files_below(album, (".jpg",))[0]
            cell = vc.viewer_cell(0)
            vc.wait_for("the snapshot in the column",
                        lambda: (vc.colourful(vc.shot(s, "roadf-delete-column", geo), cell[0] - 40, cell[1] - 30, 80, 60)
                                 > 500, "no thumbnail"), timeout=20)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            s.xdotool("key", "Delete")
            question = s.wait_viewable(s.find_window("Delete", timeout=10))
            s.screenshot(os.path.join(vc.SHOTS, "vorix-roadf-delete-question.png"))
            expect(not roadc.viewable_windows(s, "Warning"), "a Warning came with the question")
            s.xdotool("windowfocus", str(question))
            s.xdotool("key", "n")
            vc.wait_gone(s, "Delete", 20)
            expect(os.path.exists(picture), "No deleted the picture")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "ffprobe"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
