#!/usr/bin/python3
"""What the program tells about mail: the test mail's own words, why a mail
failed and that mail is off, and when mail goes through again: mail_messages_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    HINT_TITLE, OD_BUTTONS, SMTP_SCRIPT, WAITING_TITLE, at, closed_port, covers, ini_value, mail_settings,
    overlap, root_rows, viewable_windows)


# The OD panel's row of buttons, Capture Setting to Motion detection Setting (window
# coordinates: x, y, width, height).
OD_BUTTON_ROW = (234, 392, 394, 44)


def box_text(s, title):
    """The message box's text, copied with Ctrl+C as a user would."""
    box = s.wait_viewable(s.find_window(title, timeout=60))
    s.set_clipboard("-")

    # Pressed again until it copies: a slow program shows the box before
    # it has put the focus in it, and a key then goes to the window below.
    def copied():
        s.xdotool("windowfocus", str(box))
        s.xdotool("key", "ctrl+c")
        now = s.get_clipboard()
        return now.strip() not in ("", "-"), now
    return box, vc.wait_for(f"the {title} box's text on the clipboard", copied, timeout=10)


def text_columns(rows, geo):
    """The first and last columns of the window that hold the status text
    (dark pixels on the sky-blue panel), inside its two-pixel frame."""
    x0, y0, w, h = geo
    dark = [x for x in range(x0 + 2, x0 + w - 2) for y in range(y0 + 4, y0 + h - 4) if sum(rows[y][x][:3]) < 250]
    return (min(dark), max(dark)) if dark else None


def check_test_mail():
    """Test Mail in the motion settings window: the progress window shows
    over the settings window with its whole text and goes when the mail
    went; the message then says to whom and through which server. With the
    server gone, the message names the server and the reason."""
    work = tempfile.mkdtemp(prefix="vorix-findings-mail-")
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    gate = os.path.join(work, "gate")
    smtp = adc.Server(work, "smtpd", SMTP_SCRIPT, [mail_dir, gate])
    port = smtp.port
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                vc.restart_with(s, run, mail_settings(port, 60))
                wid, geo = vc.open_preview(s, "findings-mail-before")
                dlg, dgeo = msc.open_motion_settings(s, geo)
                before = vc.shot(s, "findings-mail-settings", dgeo)
                msc.press(s, dgeo, msc.ALARM_MODE_NODE)
                vc.wait_for("the alarm-mode page",
                            lambda: (vc.shot(s, "findings-mail-settings", dgeo) != before, ""), timeout=10)
                shown = vc.shot(s, "findings-mail-settings", dgeo)
                msc.press(s, dgeo, msc.EMAIL_NODE)
                vc.wait_for("the e-mail page",
                            lambda: (vc.shot(s, "findings-mail-page", dgeo) != shown, ""), timeout=10)

                msc.press(s, dgeo, msc.TEST_MAIL_BUTTON)
                waiting = s.wait_viewable(s.find_window(WAITING_TITLE, timeout=30))
                wgeo = s.geometry(waiting)
                rows = root_rows(s, "findings-mail-waiting")
                centre = (dgeo[0] + dgeo[2] // 2, dgeo[1] + dgeo[3] // 2)
                expect(abs(wgeo[0] + wgeo[2] // 2 - centre[0]) <= 2 and abs(wgeo[1] + wgeo[3] // 2 - centre[1]) <= 2,
                       f"the progress window {wgeo} is not centred over the settings window {dgeo}")
                span = text_columns(rows, wgeo)
                expect(span is not None, "the progress window shows no text")
                expect(span[0] > wgeo[0] + 6 and span[1] < wgeo[0] + wgeo[2] - 6,
                       f"the progress window's text {span} runs to its edges {wgeo}: cut")

                with open(gate, "w") as f:
                    f.write("go\n")
                vc.wait_gone(s, WAITING_TITLE, 30)
                box, text = box_text(s, "Information")
                vc.shot(s, "findings-mail-sent", (0, 0, 800, 600))
                print(f"sent: {text!r}")
                expect(f"sent to guard@example.org through SMTP 127.0.0.1:{port}" in text,
                       f"the message does not say where the mail went: {text!r}")
                expect(len([n for n in os.listdir(mail_dir) if n.endswith(".eml")]) == 1, "no mail at the server")
                s.xdotool("key", "Return")
                vc.wait_gone(s, "Information", 10)

                smtp.stop()
                msc.press(s, dgeo, msc.TEST_MAIL_BUTTON)
                box, text = box_text(s, "Warning")
                vc.shot(s, "findings-mail-failed", (0, 0, 800, 600))
                print(f"failed: {text!r}")
                head = f"(SMTP 127.0.0.1:{port}: "
                expect(head in text, f"the message names no server: {text!r}")
                reason = text.split(head, 1)[1].rsplit(")", 1)[0]
                expect(len(reason.strip()) > 5, f"the message gives no reason: {text!r}")
                s.xdotool("key", "Return")
                vc.wait_gone(s, "Warning", 10)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        smtp.stop()


def mail_failure_told(server_script, expected, name):
    """A mail run fails against the SMTP server `server_script` starts (None:
    a port where nothing listens): the hint says which server and `expected`
    in plain words, that Send Email is off and how to have it back; the
    hint window is small, covers none of the mode's buttons, and the mail
    progress window does not cover it."""
    work = tempfile.mkdtemp(prefix="vorix-roadc-mail-")
    server = None
    try:
        if server_script:
            server = adc.Server(work, "smtpd", server_script, [])
            port = server.port
        else:
            port = closed_port()
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, dict(mail_settings(port, 2), **{
                    "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bSavePicture": "1",
                    "bSendEmail": "1", "bFTPUpload": "0", "SaveEachPicture": "1", "AlternationSavePicureTime": "1",
                    "AlarmPictureSaveFormat": "1", "bSMTPIdentity": "1" if server_script else "0",
                    "UserName": "camera", "Pasword": "secret"}))
                wid, geo = vc.open_preview(s, f"roadc-{name}-before")
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
                hgeo = s.geometry(hint)
                rows = vc.shot(s, f"roadc-{name}-hint", (0, 0, 800, 600))
                print(f"hint at {hgeo}, main window at {geo}")
                expect(hgeo[2] < 575 or hgeo[3] < 336, f"the hint {hgeo} is at its full size for one line")
                expect(hgeo[3] < 200, f"the hint {hgeo} is far taller than its line")
                for button, point in OD_BUTTONS.items():
                    centre = at(geo, point)
                    expect(not covers(hgeo, centre), f"the hint {hgeo} covers {button} at {centre}")
                for popup in viewable_windows(s, WAITING_TITLE):
                    # The mail run's progress window may close between the
                    # listing and the question: one that went covers nothing.
                    try:
                        pgeo = s.geometry(popup)
                    except CheckFailed:
                        continue
                    expect(not overlap(pgeo, hgeo), f"a progress window {pgeo} covers the hint {hgeo}")
                grey = sum(1 for y in range(hgeo[1], min(600, hgeo[1] + hgeo[3]))
                           for x in range(hgeo[0], min(800, hgeo[0] + hgeo[2])) if tuple(rows[y][x][:3]) == (0xE0,) * 3)
                expect(grey > hgeo[2] * hgeo[3] // 4, f"the hint's memo does not show: {grey} grey pixels")
                text = outage.hint_text(s, hgeo)
                print(f"hint: {text!r}")
                expect(f"(SMTP 127.0.0.1:{port}: {expected}" in text, f"the hint does not say {expected!r}: {text!r}")
                expect("errno" not in text, f"the hint speaks libcurl: {text!r}")
                expect("Send Email is off until the program starts again" in text and "tick Send Email" in text,
                       f"the hint does not say mail is off and how to have it back: {text!r}")
                expect(process_alive(run.app.pid), "vorix ended")
                # Off for this run only: the settings file keeps the user's choice.
                vc.click(s, geo, vc.CLOSE_BUTTON)
                expect(run.app.proc.wait(60) == 0, "vorix did not end after Close")
                expect(ini_value(run, "bSendEmail") == "1", "the switch-off was stored")
            finally:
                run.close()
    finally:
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


def check_mail_refused_connection():
    mail_failure_told(None, "connection refused", "mail-refused")


def check_mail_handoff_refused():
    """Alarm times go by the user's own mail system, and its sendmail
    refuses the mail: the hint keeps the program's failure text and adds
    what the mail system said, then that Send Email is off."""
    work = tempfile.mkdtemp(prefix="vorix-handoff-")
    try:
        sendmail = os.path.join(work, "sendmail")
        with open(sendmail, "w") as f:
            f.write("#!/bin/sh\ncat >/dev/null\necho 'relay host unknown' >&2\nexit 75\n")
        os.chmod(sendmail, 0o755)
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                run.app_env["VORIX_SENDMAIL"] = sendmail
                vc.restart_with(s, run, dict(mail_settings(closed_port(), 2), **{
                    "bDefaultSend": "1", "bCustomSend": "0", "SendPictureOrOnlyHint": "0",
                    "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bSavePicture": "1",
                    "bSendEmail": "1", "bFTPUpload": "0", "SaveEachPicture": "1", "AlternationSavePicureTime": "1",
                    "AlarmPictureSaveFormat": "1"}))
                vc.open_preview(s, "handoff-before")
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
                text = outage.hint_text(s, s.geometry(hint))
                print(f"hint: {text!r}")
                expect("Connecting mail server, please check mail settings! (sendmail: " in text,
                       f"the hint does not name the mail system: {text!r}")
                expect("relay host unknown" in text, f"the hint does not say what the mail system said: {text!r}")
                expect("Send Email is off until the program starts again" in text,
                       f"the hint does not say mail is off: {text!r}")
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


# aiosmtpd that wants a login and offers it without TLS.
SMTP_AUTH_SCRIPT = r"""
import asyncio, socket
from aiosmtpd.smtp import SMTP, AuthResult

def refuse(server, session, envelope, mechanism, auth_data):
    return AuthResult(success=False, handled=False)

class Handler:
    async def handle_DATA(self, server, session, envelope):
        return '250 OK'

async def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(('127.0.0.1', 0))
    sock.listen(8)
    factory = lambda: SMTP(Handler(), hostname='localhost', authenticator=refuse, auth_required=True,
                           auth_require_tls=False)
    await asyncio.get_running_loop().create_server(factory, sock=sock)
    print(sock.getsockname()[1], flush=True)
    await asyncio.Event().wait()

asyncio.run(main())
"""


def check_mail_login_in_clear():
    mail_failure_told(SMTP_AUTH_SCRIPT, "TLS refused", "mail-login")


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
    work, mail_dir, smtp = outage.mail_server("vorix-roadf-mail-")
    port = smtp.port
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                wid, geo, hint = outage.mail_until_server_stops(s, run, smtp, mail_dir, "roadf-mail")
                hgeo = s.geometry(hint)
                rows = vc.shot(s, "roadf-mail-hint", hgeo)
                ok, why = scroll_strip_is_memo(rows, hgeo)
                expect(ok, f"the hint shows a scroll bar for one line: {why}")
                text = outage.hint_text(s, hgeo).strip()
                print(f"hint: {text!r}")
                expect(f"(SMTP 127.0.0.1:{port}: " in text, f"the hint names no server: {text!r}")
                expect("). Send Email is off" in text and text.endswith("."),
                       f"the reason and the note on mail are not sentences of their own: {text!r}")
                mail_queue = os.path.join(run.folder, "SendMailtempFile")
                waiting = vc.wait_for("pictures waiting in the mail queue",
                                      lambda: (bool(outage.queued(mail_queue)), outage.queued(mail_queue)), timeout=20)
                print(f"waiting: {waiting}")
                smtp = adc.Server(work, "smtpd2", adc.SMTP_SCRIPT, [mail_dir, str(port)])
                outage.send_mail_on_again(s, geo, mail_dir, waiting, "roadf-mail")
                expect(viewable_windows(s, HINT_TITLE), "the hint window went away by itself")

                def told_back():
                    s.set_clipboard("")
                    lines = [line for line in outage.hint_text(s, s.geometry(hint)).splitlines() if line.strip()]
                    return bool(lines) and lines[-1].strip() == "Send success", f"lines {lines}"
                vc.wait_for("the hint's last line saying the mail went", told_back, timeout=30)
                # Grown by the line, it stays where it stood, or grows upwards
                # where growing down would reach over the buttons below it.
                grown = s.geometry(hint)
                expect(grown[0] == hgeo[0] and (grown[1] == hgeo[1] or grown[1] + grown[3] == hgeo[1] + hgeo[3]),
                       f"the hint window moved from {hgeo} to {grown}")
                row = (geo[0] + OD_BUTTON_ROW[0], geo[1] + OD_BUTTON_ROW[1]) + OD_BUTTON_ROW[2:]
                expect(not overlap(grown, row), f"the hint {grown} reaches over the panel's buttons {row}")
                vc.shot(s, "roadf-mail-back", (0, 0, 800, 600))
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        smtp.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "ffprobe", "openbox", "xprop"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
