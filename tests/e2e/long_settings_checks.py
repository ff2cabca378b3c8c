#!/usr/bin/python3
"""Long settings texts through the whole program: long_settings_checks.py <check> <path of vorix> [screenshot folder].

A mail body of 10,000 characters is put into Capture.ini; the program reads
it at start, mails it with the alarm pictures to a loopback SMTP server
(aiosmtpd), writes it back at Close, and a second start reads and writes it
again. Python's email package reads the mail; Capture.ini is read as text.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import email
import email.policy
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as delivery  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect  # noqa: E402


def long_body():
    """10,000 characters in lines, each line telling where it stands."""
    text = ""
    i = 0
    while len(text) < 10000:
        text += f"Line {i:04d} of the hall camera's alarm text\r\n"
        i += 1
    return text[:9991] + "body ends"


def body_in_file(folder):
    """The body as Capture.ini holds it, its codes undone."""
    with open(os.path.join(folder, "Capture.ini"), encoding="utf-8") as f:
        found = re.search(r"\nbody=([^\n]*)", f.read())
    expect(found is not None, "Capture.ini has no body")
    return re.sub(r"#(\d\d)", lambda m: chr(int(m.group(1))), found.group(1))


def close(s, run):
    # Any page: the close button is on every one.
    geo = s.geometry(s.find_window(vc.MAIN_TITLE, timeout=20))
    vc.click(s, geo, vc.CLOSE_BUTTON)
    expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")


def check_long_mail_body():
    """A mail body of 10,000 characters reaches the SMTP server whole, and
    Capture.ini still holds it whole after two starts and closes."""
    body = long_body()
    expect(len(body) == 10000, "the body is not 10,000 characters long")
    work = tempfile.mkdtemp(prefix="vorix-longbody-")
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    smtp = delivery.Server(work, "smtpd", delivery.SMTP_SCRIPT, [mail_dir])
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, {
                    "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
                    "bSavePicture": "1", "bSendEmail": "1", "AlarmPictureSaveFormat": "1",
                    "SaveEachPicture": "1", "AlternationSavePicureTime": "1",
                    "bDefaultSend": "0", "bCustomSend": "1", "SendPictureOrOnlyHint": "1",
                    "SMTPHost": "127.0.0.1", "SMTPPort": str(smtp.port), "bSMTPIdentity": "0",
                    "SendFromAddress": "camera@example.org", "SendToAddress": "guard@example.org",
                    "subject": "Hall camera", "EmaiSendsAlternation": "2", "EmailSendPictureNum": "3",
                    "body": body.replace("\r\n", "#13#10")})
                wid, geo = vc.open_preview(s, "longbody-running")
                first_mail = os.path.join(mail_dir, "msg1.eml")
                vc.wait_for("a mail at the SMTP server", lambda: (os.path.exists(first_mail), "none"), timeout=90)
                vc.shot(s, "longbody-mailed", geo)
                with open(first_mail, "rb") as f:
                    message = email.message_from_binary_file(f, policy=email.policy.default)
                part = message.get_body(("plain",))
                expect(part is not None, "the mail has no text")
                text = part.get_content().replace("\r\n", "\n")
                expected = body.replace("\r\n", "\n")
                expect(text.startswith(expected),
                       f"the mail's text is not the whole body: {len(text)} characters, "
                       f"ends {text[len(expected) - 60:len(expected)]!r}")
                close(s, run)
                expect(body_in_file(run.folder) == body, "the first Close did not write the whole body")

                # A second start reads what the first wrote, and writes it again.
                run.app = s.start([run.program], stdin=False, env=run.app_env)
                vc.main_window(s)
                close(s, run)
                kept = body_in_file(run.folder)
                expect(kept == body, f"the second Close wrote {len(kept)} characters of the body")
            finally:
                run.close()
    finally:
        smtp.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import"), delivery.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
