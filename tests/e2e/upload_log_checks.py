#!/usr/bin/python3
"""What the alarm log and the hint window say of FTP uploads:
upload_log_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated camera with a moving box, and a loopback FTP
server (pyftpdlib) that stores pictures, refuses every one (a full quota) or
refuses the login. The log is read back as bytes and compared with the
server's folder; the hint window's text is copied out as a user would.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing;
under CI=true that fails).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402
from program_helpers import served  # noqa: E402

BEGIN = b"-" * 17 + b"begin"
END = b"-" * 17 + b"End" + b"-" * 65 + b"\r\n"
FAILURE = "Failure to connect to the FTP server"
RESUMED = "The pictures reach the FTP server again."


def start_server(work, servers, how):
    root, log = os.path.join(work, "ftp"), os.path.join(work, "ftp.log")
    os.makedirs(os.path.join(root, "AlarmPicture"))
    servers.append(adc.Server(work, "ftpd", adc.FTP_SCRIPT, [root, log, how]))
    return servers[-1], os.path.join(root, "AlarmPicture"), log


def server_lines(log, kind):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [line for line in f.read().splitlines() if line.startswith(kind)]


def uploads_only(port, **more):
    """Alarms on the moving box that save and upload every picture, with
    the log written; no mail (its port only a valid one, never reached)."""
    settings = dict(adc.delivery_settings(25, port), bSendEmail="0", bWriteLog="1")
    settings.update(more)
    return settings


def whole_blocks(run):
    path = os.path.join(run.folder, "Log", "AlarmLogFile.txt")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read()
    return [BEGIN + b for b in text.split(BEGIN)[1:] if b.endswith(END)]


def upload_lines(blocks):
    return [m.decode() for b in blocks for m in re.findall(rb"\r\nUpload File Path:([^\r]*)\r\n", b)]


def check_upload_log_names_stored_pictures():
    """Uploads to a server that stores them: each upload the log names is
    a file on the server, byte for byte the picture in the day's folder,
    and the log names at least three."""
    with served("vorix-upload-log-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp, remote, log = start_server(work, servers, "store")
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, uploads_only(ftp.port))
            vc.open_preview(s, "upload-log-before")
            vc.wait_for("three uploads named in the alarm log",
                        lambda: (len(upload_lines(whole_blocks(run))) >= 3, server_lines(log, "")), timeout=120)
            named = upload_lines(whole_blocks(run))
            day = {os.path.basename(p): p for p in vc.files_below(run.folder, (".jpg",))
                   if f"{os.sep}AlarmImags{os.sep}" in p}
            for line in named:
                prefix = "FTP://127.0.0.1/AlarmPicture/"
                expect(line.startswith(prefix), f"the upload line names {line!r}")
                name = line[len(prefix):]
                on_server = os.path.join(remote, name)
                expect(os.path.exists(on_server), f"the log names {name}, which is not on the server: "
                                                  f"{sorted(os.listdir(remote))}")
                expect(name in day and adc.read(on_server) == adc.read(day[name]),
                       f"{name} on the server is not the day's picture")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_upload_log_refused_names_none():
    """Uploads to a server that refuses every picture (552, its quota used
    up): the log's blocks keep their FTP Upload section and server line,
    and none of them names an upload. The refusal switches the action off,
    so only the alarms logged before it carry the section: on a quiet
    machine the first upload takes a few alarms' time, on a busy one the
    alarms come slower and the first may be the only one."""
    with served("vorix-upload-log-quota-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp, remote, log = start_server(work, servers, "quota")
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, uploads_only(ftp.port))
            vc.open_preview(s, "upload-log-quota-before")
            vc.wait_for("an alarm block with its FTP Upload section",
                        lambda: (any(b"[FTP Upload]\r\n" in b for b in whole_blocks(run)),
                                 f"{len(whole_blocks(run))} blocks; server {server_lines(log, '')[-5:]}"),
                        timeout=150)
            blocks = whole_blocks(run)
            vc.shot(s, "upload-log-quota", (0, 0, 800, 600))
            expect(not upload_lines(blocks), f"the log names uploads the server refused: {upload_lines(blocks)}")
            server = b"FTP Server Address(IP):      127.0.0.1\r\n"
            expect(all(server in b for b in blocks if b"[FTP Upload]" in b), "a block lost its server line")
            expect(not server_lines(log, "stored"), f"the server stored files: {server_lines(log, 'stored')}")
            expect(not os.listdir(remote), f"files on the server: {os.listdir(remote)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def hint_visible(s):
    return bool(s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Hint$"], check=False).split())


def check_earlier_uploads_untold_at_start():
    """Pictures an earlier run left in the upload queue, and a server that
    refuses the login: at the start the program tries them (the server sees
    the attempt), but no hint comes while the user has not used the alarms.
    Once an alarm of this run uploads and fails, the hint tells it once; the
    left pictures stay queued."""
    with served("vorix-upload-start-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp, remote, log = start_server(work, servers, "store")
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            ini = vc.close_program(s, run)
            with open(ini) as f:
                text = f.read()
            for key, value in uploads_only(ftp.port, FTPPassword="wrong").items():
                text = re.sub(rf"\n{key}=[^\n]*", f"\n{key}={value}", text)
            with open(ini, "w") as f:
                f.write(text)
            queue = os.path.join(run.folder, "UploadTempFile")
            os.makedirs(queue, exist_ok=True)
            left = []
            for i in range(2):
                left.append(os.path.join(queue, f"2026-1-2-3-4-5-{i}.jpg"))
                subprocess.run(["convert", "-size", "64x48", "xc:red", left[-1]], check=True)
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            vc.main_window(s)
            vc.wait_for("the start's try with the earlier pictures",
                        lambda: (bool(server_lines(log, "failed")), server_lines(log, "")), timeout=60)
            # Its progress window goes once the try is over; a hint would
            # come with it.
            vc.wait_gone(s, r"Waiting\.\.\.", 60)
            expect(not hint_visible(s), "a hint came at the start, before any alarm")
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "OD", "upload-start-od", timeout=60)

            def alarm_tried():
                expect(not hint_visible(s) or len(server_lines(log, "failed")) >= 2,
                       "a hint came before any alarm's upload was tried")
                return len(server_lines(log, "failed")) >= 2, server_lines(log, "")
            vc.wait_for("an alarm's upload tried", alarm_tried, timeout=90)
            hint = s.wait_viewable(s.find_window("Hint", timeout=60))
            hgeo = s.geometry(hint)
            vc.shot(s, "upload-start-hint", (0, 0, 800, 600))
            told = outage.hint_text(s, hgeo)
            expect(told.count(FAILURE) == 1, f"the failure is told {told.count(FAILURE)} times: {told!r}")
            for path in left:
                expect(os.path.exists(path), f"{path} left the queue folder though it was never uploaded")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def ftp_upload_on_again(s, geo, name):
    """Ticks FTP Upload again on the motion settings window's FTP page, once
    the failed run's progress window is gone."""
    vc.wait_gone(s, outage.WAITING_TITLE, 60)
    vc.click(s, geo, outage.msc.MOTION_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window(outage.msc.TITLE, timeout=20))
    dgeo = s.geometry(dlg)
    before = vc.shot(s, f"{name}-settings", dgeo)
    outage.msc.press(s, dgeo, outage.msc.ALARM_MODE_NODE)
    vc.wait_for("the alarm-mode page", lambda: (vc.shot(s, f"{name}-settings", dgeo) != before, ""), timeout=10)
    shown = vc.shot(s, f"{name}-settings", dgeo)
    outage.msc.press(s, dgeo, outage.msc.ACTION_NODES[outage.msc.PAGES.index("ftp")])
    vc.wait_for("the FTP page", lambda: (vc.shot(s, f"{name}-ftp", dgeo) != shown, ""), timeout=10)
    unticked = vc.shot(s, f"{name}-ftp", dgeo)
    s.xdotool("key", "space")
    vc.wait_for("FTP Upload ticked", lambda: (vc.shot(s, f"{name}-ftp-on", dgeo) != unticked, ""), timeout=10)
    outage.msc.press(s, dgeo, outage.msc.OK_BUTTON)
    vc.wait_gone(s, outage.msc.TITLE, 10)


def copied_hint(s, hint, told):
    """The hint window's text once told(text) holds, or (False, why)."""
    s.set_clipboard(" ")
    try:
        text = outage.hint_text(s, s.geometry(hint))
    except CheckFailed as missed:
        # Each picture refused meanwhile shows the window anew, which may
        # take the keys from the copy: copied again.
        return False, str(missed)
    return told(text), text


def check_upload_hint_keeps_outage():
    """The FTP server stops while alarms upload: the hint window tells the
    failure. The server comes back on its port and the user ticks FTP
    Upload again: once pictures reach the server, the hint window still
    shows the failure, so a user who was away learns of the outage, and
    says below it that the pictures reach the server again. The server gone
    once more is told below that."""
    with served("vorix-upload-back-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp, remote, log = start_server(work, servers, "store")
            port = ftp.port
            # The box crosses the picture for about a minute only, which a
            # slow machine spends before the server goes the second time;
            # bursts of motion bring alarms, and so uploads, for minutes.
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "bursts"
            vc.restart_with(s, run, uploads_only(ftp.port))
            wid, geo = vc.open_preview(s, "upload-back-before")
            vc.wait_for("a picture at the FTP server",
                        lambda: (bool(server_lines(log, "stored")), server_lines(log, "")), timeout=90)
            ftp.stop()
            hint = s.wait_viewable(s.find_window("Hint", timeout=120))
            vc.shot(s, "upload-back-hint", (0, 0, 800, 600))

            # A server gone in the middle of a session first refuses the
            # picture on its way; the next try finds no server, switches the
            # uploads off and says so. Ticked on before that, they would go
            # off again behind the user's back.
            vc.wait_for("the failure to reach the server told",
                        lambda: copied_hint(s, hint, lambda t: FAILURE in t), timeout=120)

            stored_before = len(server_lines(log, "stored"))
            servers.append(adc.Server(work, "ftpd2", adc.FTP_SCRIPT,
                                      [os.path.dirname(remote), log, "store", str(port)]))
            ftp_upload_on_again(s, geo, "upload-back")
            vc.wait_for("pictures at the server again",
                        lambda: (len(server_lines(log, "stored")) > stored_before, server_lines(log, "")[-5:]),
                        timeout=120)
            text = vc.wait_for("the recovery told in the hint",
                               lambda: copied_hint(s, hint, lambda t: RESUMED in t), timeout=60)
            vc.shot(s, "upload-back-after", (0, 0, 800, 600))
            print(f"hint: {text!r}")
            expect(hint_visible(s), "the hint window went though it tells of the outage")
            expect(FAILURE in text and text.index(FAILURE) < text.index(RESUMED),
                   f"the failure is not kept above the recovery: {text!r}")
            expect(text.count(RESUMED) == 1, f"the recovery is told {text.count(RESUMED)} times: {text!r}")
            expect(f"(FTP 127.0.0.1:{port})" in text[text.index(RESUMED):],
                   f"the recovery names no server: {text!r}")

            servers[-1].stop()
            again = vc.wait_for("the server gone once more told below the recovery",
                                lambda: copied_hint(s, hint, lambda t: RESUMED in t and any(
                                    f in t[t.index(RESUMED):] for f in (FAILURE, "Upload Fail !"))), timeout=120)
            vc.shot(s, "upload-back-again", (0, 0, 800, 600))
            expect(again.startswith(text.rstrip()[:len(text.rstrip()) // 2]), f"earlier lines went: {again!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "convert"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
