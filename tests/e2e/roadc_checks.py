#!/usr/bin/python3
"""What a user meets while alarms mail and upload, and in DV mode with the
tape stopped: roadc_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from the
screen, the clipboard and the X server (focus, window places); what the
program wrote from its settings file and the servers' folders and logs.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import contextlib
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_findings_checks as wfc  # noqa: E402
import walk_mail_checks as wmail  # noqa: E402
import walk_modes_checks as walk  # noqa: E402
import walk_record_checks as rec  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from walk_trouble_checks import warning_text  # noqa: E402

SETTINGS_BUTTON = (228, 60)        # the toolbar's Settings (main window coordinates)
# On the settings dialog, from its top left (frame and caption included).
FIRST_TAB = (31, 38)
PREFIX_FIELD = (300, 87)           # the Snapshot page's File Prefix
SETTINGS_OK = (284, 401)
WAITING_TITLE = "Waiting..."
HINT_TITLE = "Hint"
# The OD panel's buttons a pop-up must leave free (main window coordinates).
OD_BUTTONS = {"Start": vc.OD_START, "Snapshot": vc.OD_SHOT, "Motion": (578, 414), "Motion Detection": vc.MOTION_BOX}

# pyftpdlib, noting each login and each file it received, one a line.
FTP_SCRIPT = r"""
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, log = sys.argv[1], sys.argv[2]
auth = DummyAuthorizer()
auth.add_user('camera', 'secret', root, perm='elradfmwMT')

def note(line):
    with open(log, 'a') as f:
        f.write(line + '\n')

class Handler(FTPHandler):
    authorizer = auth
    def on_login(self, username):
        note('login ' + username)
    def on_file_received(self, file):
        note('stored ' + file)

server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
"""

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


def at(geo, point):
    return (geo[0] + point[0], geo[1] + point[1])


def covers(rect, point):
    x, y, w, h = rect
    return x <= point[0] < x + w and y <= point[1] < y + h


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def viewable_windows(s, title):
    """The ids of the program's viewable windows named `title`."""
    out = s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"], check=False)
    return [int(w) for w in out.split()]


def focus(s):
    return int(s.tool(["xdotool", "getwindowfocus"]).strip() or 0)


def ini_value(run, key):
    with open(os.path.join(run.folder, "Capture.ini")) as f:
        found = re.search(rf"^{key}=(.*)$", f.read(), re.M)
    return found.group(1) if found else None


@contextlib.contextmanager
def served(prefix):
    """A scratch folder and the servers started in it, stopped and removed after."""
    work = tempfile.mkdtemp(prefix=prefix)
    servers = []
    try:
        yield work, servers
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


def alarm_with_servers(s, run, work, servers, mail=True):
    """The moving box sets off alarms that mail to a loopback SMTP server and
    upload to a loopback FTP server (both put in `servers`); answers the FTP
    server's folder and its log."""
    mail_dir, ftp_root, log = (os.path.join(work, n) for n in ("mail", "ftp", "ftp.log"))
    os.makedirs(mail_dir)
    os.makedirs(ftp_root)
    servers.append(adc.Server(work, "smtpd", adc.SMTP_SCRIPT, [mail_dir]))
    smtp = servers[-1]
    servers.append(adc.Server(work, "ftpd", FTP_SCRIPT, [ftp_root, log]))
    ftp = servers[-1]
    run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
    settings = adc.delivery_settings(smtp.port, ftp.port)
    settings["bSendEmail"] = "1" if mail else "0"
    vc.restart_with(s, run, settings)
    return ftp_root, log


def typing_keeps_its_letters(wm):
    """While alarms mail and upload (their progress windows showing,
    changing and going), the user types into a field of the Settings
    dialog: every letter lands in the field, the dialog keeps the keyboard
    throughout, and OK stores what was typed."""
    with served("vorix-roadc-typing-") as (work, servers), XSession(800, 600) as s:
        if wm:
            wfc.start_openbox(s)
        run = vc.Run(s)
        try:
            alarm_with_servers(s, run, work, servers)
            wid, geo = vc.open_preview(s, "roadc-typing-before")
            vc.wait_for("the alarm's progress windows", lambda: (bool(viewable_windows(s, WAITING_TITLE)), "none"),
                        timeout=90)
            vc.click(s, geo, SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window("Setting", timeout=20))
            dgeo = s.geometry(dlg)
            s.xdotool("mousemove", *at(dgeo, FIRST_TAB))
            s.xdotool("click", "1")
            # The dialog's upper half: the pop-ups stand in the screen's
            # corner, over its lower part.
            upper = (dgeo[0], dgeo[1], dgeo[2], dgeo[3] // 2)
            first_page = vc.settled(s, "roadc-typing-first-page", upper)
            s.xdotool("key", "Right")
            vc.wait_redrawn(s, "roadc-typing-page", upper, first_page)
            s.xdotool("mousemove", *at(dgeo, PREFIX_FIELD))
            s.xdotool("click", "1")
            for _ in range(8):
                s.xdotool("key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
            typed = "DoorCameraEveryLetterArrivesWhileAlarmsRun"
            seen_popups = set()
            lost = []
            # A letter at a time, as a person types, with the pop-ups
            # coming and going meanwhile (a mail run every 2 s).
            def popup_showing():
                # A pop-up showing now, new or one that stays up across
                # several runs (an upload session keeps its window).
                now = set(viewable_windows(s, WAITING_TITLE)) | set(viewable_windows(s, HINT_TITLE))
                seen_popups.update(now)
                return bool(now), f"pop-ups seen while typing: {sorted(seen_popups)}"

            for i, letter in enumerate(typed):
                # The first letter and the middle one each wait for a pop-up
                # on the screen: on a busy machine under a window manager a
                # short mail run's pop-up may come and go between two
                # letters, and typing that met none would tell nothing.
                if i in (0, len(typed) // 2):
                    vc.wait_for("a pop-up while typing", popup_showing, timeout=60)
                s.xdotool("type", "--delay", "0", letter)
                seen_popups.update(viewable_windows(s, WAITING_TITLE))
                seen_popups.update(viewable_windows(s, HINT_TITLE))
                if focus(s) != dlg:
                    lost.append((i, letter, focus(s)))
                time.sleep(0.15)
                if i == len(typed) // 2:
                    vc.shot(s, "roadc-typing-midway", (0, 0, 800, 600))
            expect(len(seen_popups) >= 2, f"too few pop-ups while typing to tell anything: {seen_popups}")
            expect(not lost, f"the keyboard left the dialog: {lost[:5]}")
            vc.shot(s, "roadc-typing-done", (0, 0, 800, 600))
            s.xdotool("mousemove", *at(dgeo, SETTINGS_OK))
            s.xdotool("click", "1")
            vc.wait_gone(s, "Setting", 20)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(60) == 0, "vorix did not end after Close")
            stored = ini_value(run, "ShotFrame")
            expect(stored == typed, f"typed {typed!r}, the field kept {stored!r}")
        finally:
            run.close()


def check_popups_keep_typing():
    typing_keeps_its_letters(wm=False)


def check_popups_keep_typing_wm():
    typing_keeps_its_letters(wm=True)


def check_ftp_one_session():
    """An alarm saving a picture a second uploads them over one FTP login:
    the server logs one login for many pictures, each picture arrives byte
    for byte the saved one, and the upload queue does not fall behind."""
    with served("vorix-roadc-ftp-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp_root, log = alarm_with_servers(s, run, work, servers, mail=False)
            wid, geo = vc.open_preview(s, "roadc-ftp-before")
            remote = os.path.join(ftp_root, "AlarmPicture")
            queue = os.path.join(run.folder, "UploadTempFile")

            def lines(kind):
                if not os.path.exists(log):
                    return []
                with open(log) as f:
                    return [line for line in f.read().splitlines() if line.startswith(kind)]
            vc.wait_for("eight pictures on the FTP server", lambda: (len(lines("stored")) >= 8, lines("")),
                        timeout=120)
            vc.shot(s, "roadc-ftp-uploading", (0, 0, 800, 600))
            logins = lines("login")
            expect(len(logins) == 1, f"{len(logins)} logins for {len(lines('stored'))} pictures: {lines('')}")
            saved = {os.path.basename(p): p for p in vc.files_below(run.folder, (".jpg",))
                     if f"{os.sep}AlarmImags{os.sep}" in p}
            for name in os.listdir(remote):
                if name.endswith(".jpg"):
                    expect(name in saved, f"uploaded {name} is no picture of the day's folder")
                    expect(adc.read(os.path.join(remote, name)) == adc.read(saved[name]),
                           f"uploaded {name} differs from the saved one")
            waiting = wmail.queued(queue)
            expect(len(waiting) <= 3, f"the uploads fall behind: {len(waiting)} pictures wait: {waiting}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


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
            port = wfc.closed_port()
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, dict(wfc.mail_settings(port, 2), **{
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
                text = wmail.hint_text(s, hgeo)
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


def check_mail_login_in_clear():
    mail_failure_told(SMTP_AUTH_SCRIPT, "TLS refused", "mail-login")


def check_dv_tape_stopped():
    """DV mode with the tape stopped: Start says at once that nothing can be
    recorded while the tape is stopped, names no file, records nothing and
    leaves the button on Start; with the tape playing, Start and Stop give
    a recording and no message."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            rec.enter_dv(s, geo, "roadc-dv")
            wfc.wait_tape_stopped_hint(s, geo, "roadc-dv-stopped")
            vc.click(s, geo, rec.DV_START)
            text = warning_text(s, "roadc-dv-start-told", timeout=20)
            print(f"told: {text!r}")
            expect("Nothing can be recorded while the tape is stopped" in text, f"the warning: {text!r}")
            expect(".rec" not in text and "/" not in text, f"the warning names a file: {text!r}")
            time.sleep(2)  # a recording started in spite of it would have its file by now
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec"))
            expect(not left, f"files as if something recorded: {left}")
            rows = vc.shot(s, "roadc-dv-after-start", geo)
            expect(not viewable_windows(s, "Warning") and not viewable_windows(s, HINT_TITLE),
                   "a second message followed")

            walk.play_tape(s, geo, "roadc-dv")
            time.sleep(2)  # the user watches the tape for a moment
            rec.record(s, geo, rec.DV_START, "roadc-dv", run)
            video = rec.wait_recording(s, run, "roadc-dv")
            frames, err = rec.frames_in(video)
            expect(frames > 25 / rec.SLOWDOWN, f"{video}: {frames} frames ({err})")
            expect(not viewable_windows(s, "Warning") and not viewable_windows(s, HINT_TITLE),
                   "a message came with a recording that worked")
            vc.shot(s, "roadc-dv-recorded", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "ffprobe", "openbox"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
