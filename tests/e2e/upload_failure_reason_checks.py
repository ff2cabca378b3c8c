"""An alarm upload the FTP server refuses says why: upload_failure_reason_checks.py
<check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated camera, with a loopback FTP server that
refuses each stored file as a server does when the account's quota is used
up, or cuts it off when its disk fills. What the user saw is read from the
hint window through the clipboard; what the program wrote from the upload
queue folder and the server's folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

HINT_TITLE = "Hint"


def upload_refused(how, reasons, switched_off=False):
    """Alarms upload to a server that fails each picture as `how` says: the
    hint names the picture with "Upload Fail !", then the server and one of
    `reasons`; the picture stays in the upload queue folder and nothing of
    it stands on the server. With `switched_off` (a server with no room for
    any picture) the hint also says FTP Upload is off, and while the alarms
    go on no further login reaches the server and no further failure is
    told."""
    work = tempfile.mkdtemp(prefix=f"vorix-upload-{how}-")
    ftp_root = os.path.join(work, "ftp")
    os.makedirs(os.path.join(ftp_root, "AlarmPicture"))
    log = os.path.join(work, "ftpd.log")
    ftp = adc.Server(work, "ftpd", adc.FTP_SCRIPT, [ftp_root, log, how])
    try:
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                # Pictures large enough to pass the server's 64 KiB: BMP.
                settings = dict(adc.delivery_settings(25, ftp.port), bSendEmail="0", AlarmPictureSaveFormat="0")
                vc.restart_with(s, run, settings)
                vc.open_preview(s, f"upload-{how}-before")
                hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=120))
                hgeo = s.geometry(hint)
                vc.shot(s, f"upload-{how}-hint", (0, 0, 800, 600))
                # Each refused picture may add to the hint after it shows.
                text = outage.hint_text(s, hgeo, window=hint, told=lambda t: told_failure(t, switched_off))
                print(f"hint: {text!r}")
                queue = os.path.join(run.folder, "UploadTempFile")
                line = next((ln for ln in text.splitlines() if "Upload Fail !" in ln), "")
                expect(line, f"no upload failure in the hint: {text!r}")
                picture = line.split(":Upload Fail !")[0]
                expect(os.path.dirname(picture) == queue, f"the hint names no queued picture: {line!r}")
                lead = f":Upload Fail ! (FTP 127.0.0.1:{ftp.port}: "
                end = "). FTP Upload is off" if switched_off else ")"
                expect(lead in line and (end in line if switched_off else line.rstrip().endswith(end)),
                       f"the hint gives no server and reason: {line!r}")
                expect(any(r in line for r in reasons), f"the hint gives none of {reasons}: {line!r}")
                expect(os.path.exists(picture), f"{picture} left the queue folder although it never arrived")
                stored = os.listdir(os.path.join(ftp_root, "AlarmPicture"))
                print(f"on the server: {stored}")
                name = os.path.basename(picture)
                expect(name not in stored and name + ".part" not in stored,
                       f"{name} stands on the server: {stored}")
                # The alarms go on: a later picture may be on its way, under its
                # temporary name, as the folder is read. None arrived whole.
                whole = [n for n in stored if not n.endswith(".part")]
                expect(not whole, f"files on the server: {whole}")
                if switched_off:
                    stays_off(s, run, hint, log, picture)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        ftp.stop()
        shutil.rmtree(work, ignore_errors=True)


def told_failure(text, switched_off):
    """Whether the hint's text has its upload failure line, with the switch
    off when `switched_off`."""
    return any("Upload Fail !" in ln and (not switched_off or "FTP Upload is off" in ln) for ln in text.splitlines())


def logins(log):
    return adc.read(log).count(b"login ") if os.path.exists(log) else 0


def stays_off(s, run, hint, log, picture):
    """Once the hint has told the upload is off: while the alarms save six
    more pictures (several times the pace at which a retried upload would
    log in again), the server sees no further login, the hint keeps its one
    failure line, and the picture told waits in the queue folder."""
    told = logins(log)
    expect(told >= 1, "the server saw no login")

    def saved():
        return [p for p in vc.files_below(run.folder, (".bmp",)) if f"{os.sep}AlarmImags{os.sep}" in p]
    before = len(saved())
    vc.wait_for("six more alarm pictures saved", lambda: (len(saved()) >= before + 6, f"{len(saved())} saved"),
                timeout=120)
    expect(logins(log) == told, f"{logins(log) - told} more logins after FTP Upload went off")
    s.set_clipboard("")
    text = outage.hint_text(s, s.geometry(hint), window=hint)
    failures = [ln for ln in text.splitlines() if "Upload Fail !" in ln]
    expect(len(failures) == 1, f"the hint tells {len(failures)} upload failures: {text!r}")
    expect(os.path.exists(picture), f"{picture} left the queue folder")
    vc.shot(s, "upload-quota-off", (0, 0, 800, 600))


def check_upload_quota_reason():
    """A 552 to the store: its text is the reason. A full quota takes no
    picture, so FTP Upload goes off, told once, rather than log in again
    and again."""
    upload_refused("quota", ["552 Disk quota exceeded."], switched_off=True)


def check_upload_disk_full_reason():
    """A 426 mid-transfer: the server's reply, or the failed send libcurl met
    when the data connection closed under it."""
    upload_refused("full", ["426 No space left on device", "Failed sending data to the peer"])


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
