#!/usr/bin/python3
"""Alarm mail that waited out a server gone away arrives:
mail_outage_checks.py <check> <path of vorix> [screenshot folder].

A box moving in front of the simulated camera sets off alarms with Send Mail
on, mailing through a loopback SMTP server (aiosmtpd). The server is stopped
in the middle of the episode: the hint window comes up above the main window
and names the server and the reason. The server starts again on its port, the
user switches Send Mail back on in the motion settings window, and the
pictures that waited arrive, byte for byte the pictures saved in the day's
alarm folder, each once.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import configparser
import email
import email.policy
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

HINT_TITLE = "Hint"
WAITING_TITLE = "Waiting..."
EMAIL_NODE = msc.ACTION_NODES[1]


def mails(folder):
    """The messages the server filed, in order, parsed."""
    names = sorted((n for n in os.listdir(folder) if n.endswith(".eml")), key=lambda n: int(n[3:-4]))
    out = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            out.append(email.message_from_binary_file(f, policy=email.policy.default))
    return out


def attachments(folder):
    """(file name, bytes) of every picture mailed so far, in order."""
    return [(a.get_filename(), a.get_payload(decode=True)) for m in mails(folder) for a in m.iter_attachments()]


def queued(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".jpg")) if os.path.isdir(folder) else []


def hint_text(s, geo, window=None, told=None):
    """The hint window's text, copied out of its memo as a user would. With
    `window`, its place is read again before each try: the window grows with
    its lines and may move. With `told`, a text copied before told(text)
    holds (the hint shows, then fills) is copied again until it does."""
    asked = [None]

    def copied():
        text = s.get_clipboard()
        if text.strip() and (told is None or told(text)):
            return True, text
        # A busy program may take the click before the memo has the focus
        # and miss the keys: the user selects and copies again.
        if asked[0] is None or time.monotonic() - asked[0] > 5:
            asked[0] = time.monotonic()
            if text.strip():
                s.set_clipboard("")
            at = s.geometry(window) if window is not None else geo
            # Its left, half-way down the memo (below the caption, above the
            # horizontal scroll bar): the window fits its lines, so it may be low.
            s.xdotool("mousemove", at[0] + 40, at[1] + 22 + max(4, (at[3] - 42) // 2))
            s.xdotool("click", "1")
            s.xdotool("key", "ctrl+a")
            s.xdotool("key", "ctrl+c")
        return False, text
    return vc.wait_for("the hint's text on the clipboard", copied, timeout=10)


def alarm_mail_settings(port):
    """An alarm on the moving box that saves a picture a second and mails
    three at a time through the loopback SMTP server on `port`."""
    return {
        "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
        "bSavePicture": "1", "bSendEmail": "1", "bFTPUpload": "0",
        "SaveEachPicture": "1", "AlternationSavePicureTime": "1", "AlarmPictureSaveFormat": "1",
        "bDefaultSend": "0", "bCustomSend": "1", "SendPictureOrOnlyHint": "1",
        "SMTPHost": "127.0.0.1", "SMTPPort": str(port), "bSMTPIdentity": "0",
        "SendFromAddress": "camera@example.org", "SendToAddress": "guard@example.org",
        "subject": "Door camera", "EmaiSendsAlternation": "2", "EmailSendPictureNum": "3"}


def mail_until_server_stops(s, run, smtp, mail_dir, name):
    """The moving box sets off alarms that mail through `smtp` until a mail
    came; then the server stops in the middle of the episode. Answers the
    main window's id and geometry and the hint window that tells of it."""
    run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
    vc.restart_with(s, run, alarm_mail_settings(smtp.port))
    wid, geo = vc.open_preview(s, f"{name}-before")
    vc.wait_for("a mail at the SMTP server", lambda: (bool(mails(mail_dir)), "none"), timeout=60)
    smtp.stop()
    return wid, geo, s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))


def send_mail_on_again(s, geo, mail_dir, waiting, name):
    """Ticks Send Mail again on the motion settings window's e-mail page,
    once the failed run's progress window (it stands over the motion
    settings button until the run ends) is gone, and waits until the
    pictures named `waiting` reached the server's folder."""
    vc.wait_gone(s, WAITING_TITLE, 30)
    vc.click(s, geo, msc.MOTION_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window(msc.TITLE, timeout=20))
    dgeo = s.geometry(dlg)
    before = vc.shot(s, f"{name}-settings", dgeo)
    msc.press(s, dgeo, msc.ALARM_MODE_NODE)
    vc.wait_for("the alarm-mode page", lambda: (vc.shot(s, f"{name}-settings", dgeo) != before, ""), timeout=10)
    shown = vc.shot(s, f"{name}-settings", dgeo)
    msc.press(s, dgeo, EMAIL_NODE)
    vc.wait_for("the e-mail page", lambda: (vc.shot(s, f"{name}-email", dgeo) != shown, ""), timeout=10)
    unticked = vc.shot(s, f"{name}-email", dgeo)
    s.xdotool("key", "space")
    vc.wait_for("Send Mail ticked", lambda: (vc.shot(s, f"{name}-email-on", dgeo) != unticked, ""), timeout=10)
    msc.press(s, dgeo, msc.OK_BUTTON)
    vc.wait_gone(s, msc.TITLE, 10)

    def arrived():
        names = [n for n, _ in attachments(mail_dir)]
        missing = [n for n in waiting if n not in names]
        return not missing, f"still missing {missing}"
    vc.wait_for("the waiting pictures at the server", arrived, timeout=120)


def mail_server(prefix):
    """A loopback SMTP server in a fresh folder: the folder, the folder its
    messages land in, and the server."""
    work = tempfile.mkdtemp(prefix=prefix)
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    return work, mail_dir, adc.Server(work, "smtpd", adc.SMTP_SCRIPT, [mail_dir, "0"])


def check_mail_after_outage():
    """The SMTP server stops mid-episode: the hint window shows above the
    main window with the server and the reason, Send Mail goes off and the
    pictures queued so far stay queued, while the alarms of the outage add
    pictures to the day's folder only; with the server back and Send Mail
    switched on again in the motion settings window, the queued pictures
    arrive, each once and byte for byte the saved ones."""
    work, mail_dir, smtp = mail_server("vorix-walk-mail-")
    port = smtp.port
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                wid, geo, hint = mail_until_server_stops(s, run, smtp, mail_dir, "walk-mail")
                hgeo = s.geometry(hint)
                mail_queue = os.path.join(run.folder, "SendMailtempFile")
                rows = vc.shot(s, "walk-mail-hint", (0, 0, 800, 600))
                order = s.stacking()
                expect(hint in order and wid in order and order.index(hint) > order.index(wid),
                       f"the hint window is not above the main window: {order}, hint {hint:#x}, main {wid:#x}")
                # Where the two overlap, the screen shows the hint's grey
                # memo (the window fits its lines and keeps clear of the
                # buttons, so the overlap may be a narrow band).
                x0, y0 = max(hgeo[0], geo[0]), max(hgeo[1], geo[1])
                x1, y1 = min(hgeo[0] + hgeo[2], geo[0] + geo[2]), min(hgeo[1] + hgeo[3], geo[1] + geo[3])
                expect(x1 > x0 and y1 > y0, f"the hint {hgeo} does not overlap the main window {geo}")
                grey = sum(1 for y in range(y0, y1) for x in range(x0, x1) if tuple(rows[y][x][:3]) == (0xE0,) * 3)
                expect(grey > 50, f"the hint's memo does not show where it overlaps the main window: {grey} pixels")
                text = hint_text(s, hgeo)
                print(f"hint: {text!r}")
                expect(f"(SMTP 127.0.0.1:{port}: " in text, f"the hint names no server: {text!r}")
                reason = text.split(f"(SMTP 127.0.0.1:{port}: ", 1)[1].split(")", 1)[0]
                expect(len(reason.strip()) > 3, f"the hint gives no reason: {text!r}")

                # Mail is off: the pictures queued before wait in the queue
                # folder; the alarms of the outage save theirs in the day's
                # folder and queue no copies for the switched-off mail.
                waiting = vc.wait_for("pictures waiting in the mail queue",
                                      lambda: (bool(queued(mail_queue)), queued(mail_queue)), timeout=20)
                print(f"waiting: {waiting}")

                def day_pictures():
                    return {p for p in vc.files_below(run.folder, (".jpg",)) if f"{os.sep}AlarmImags{os.sep}" in p}
                before_outage = day_pictures()

                def outage_alarms():
                    new = day_pictures() - before_outage
                    return len(new) >= 2, sorted(new)
                vc.wait_for("alarms saving pictures during the outage", outage_alarms, timeout=60)
                expect(sorted(queued(mail_queue)) == sorted(waiting),
                       f"the mail queue changed while mail was off: {queued(mail_queue)} after {waiting}")

                # The user closes the hint, the server comes back on its
                # port, and Send Mail is switched on again.
                s.xdotool("mousemove", hgeo[0] + hgeo[2] - 12, hgeo[1] + 12)
                s.xdotool("click", "1")
                vc.wait_gone(s, HINT_TITLE, 10)
                smtp = adc.Server(work, "smtpd2", adc.SMTP_SCRIPT, [mail_dir, str(port)])
                send_mail_on_again(s, geo, mail_dir, waiting, "walk-mail")
                vc.shot(s, "walk-mail-after", geo)
                sent = attachments(mail_dir)
                saved = {os.path.basename(p): p for p in vc.files_below(run.folder, (".jpg",))
                         if f"{os.sep}AlarmImags{os.sep}" in p}
                names = [n for n, _ in sent]
                expect(len(names) == len(set(names)), f"pictures mailed twice: {names}")
                for name, data in sent:
                    expect(name in saved, f"mailed {name} is no picture of the day's folder")
                    expect(data == adc.read(saved[name]), f"mailed {name} differs from the saved one")
                    expect(adc.jpeg_size(data) != "", f"mailed {name} does not decode")
                expect(process_alive(run.app.pid), "vorix ended")

                vc.click(s, geo, vc.CLOSE_BUTTON)
                expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
                ini = configparser.RawConfigParser(strict=False)
                ini.optionxform = str
                ini.read(os.path.join(run.folder, "Capture.ini"), encoding="utf-8")
                expect(ini["Capture"].get("bSendEmail") == "1", f"bSendEmail={ini['Capture'].get('bSendEmail')!r}")
            finally:
                run.close()
    finally:
        smtp.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "identify", "xclip"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
