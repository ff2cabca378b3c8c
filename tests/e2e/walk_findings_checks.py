#!/usr/bin/python3
"""What a new user met on a walk through the program:
walk_findings_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_modes_checks as wmc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

HINT_TITLE = "Hint"
WAITING_TITLE = "Waiting..."
EMAIL_NODE = msc.ACTION_NODES[1]
TEST_MAIL_BUTTON = (576, 381)        # the e-mail page's Test Mail button (client coordinates)
DV_HINT_BAND = (238, 438, 380, 30)   # below the DV panel's buttons (window coordinates)
STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")

# aiosmtpd on a free port that files each message, but holds its answer to
# the message while the gate file is missing: the program's progress window
# stays up until the check has looked at it.
SMTP_SCRIPT = r"""
import asyncio, os, sys
from aiosmtpd.smtp import SMTP

outdir, gate = sys.argv[1], sys.argv[2]

class Handler:
    async def handle_DATA(self, server, session, envelope):
        while not os.path.exists(gate):
            await asyncio.sleep(0.05)
        n = len([f for f in os.listdir(outdir) if f.endswith('.eml')]) + 1
        with open(os.path.join(outdir, 'msg%d.eml' % n), 'wb') as f:
            f.write(envelope.original_content)
        return '250 OK'

async def main():
    server = await asyncio.get_running_loop().create_server(lambda: SMTP(Handler(), hostname='localhost'),
                                                            '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()

asyncio.run(main())
"""


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def root_rows(s, name):
    return s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}.png"))


def start_openbox(s):
    wm = s.start(["openbox", "--sm-disable"], stdin=False)
    vc.wait_for("openbox managing the screen", lambda: (s._selection_owned("WM_S0"), wm.errors()[-3:]))
    return wm


def client_stacking(s):
    """The managed windows, bottom to top, as the window manager keeps them."""
    out = s.tool(["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"], check=False)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def mail_settings(port, alternation):
    return {"bDefaultSend": "0", "bCustomSend": "1", "SendPictureOrOnlyHint": "1",
            "SMTPHost": "127.0.0.1", "SMTPPort": str(port), "bSMTPIdentity": "0",
            "SendFromAddress": "camera@example.org", "SendToAddress": "guard@example.org",
            "subject": "Door camera", "EmaiSendsAlternation": str(alternation), "EmailSendPictureNum": "3"}


def open_motion_settings(s, geo):
    vc.click(s, geo, msc.MOTION_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window(msc.TITLE, timeout=20))
    return dlg, s.geometry(dlg)


def check_modal_above_owner():
    """Under a window manager, with the motion settings window open, an
    alarm's mail fails and its hint window comes up (owned by the main
    window); the main window is then raised: the settings window stays
    above it, on the screen where the user works."""
    with XSession(800, 600) as s:
        start_openbox(s)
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
            ok = msc.at(dgeo, msc.OK_BUTTON)
            expect(min(rows[ok[1]][ok[0]][:3]) > 150,
                   f"the settings window's OK button does not show at {ok}: {rows[ok[1]][ok[0]][:3]}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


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
                dlg, dgeo = open_motion_settings(s, geo)
                before = vc.shot(s, "findings-mail-settings", dgeo)
                msc.press(s, dgeo, msc.ALARM_MODE_NODE)
                vc.wait_for("the alarm-mode page",
                            lambda: (vc.shot(s, "findings-mail-settings", dgeo) != before, ""), timeout=10)
                shown = vc.shot(s, "findings-mail-settings", dgeo)
                msc.press(s, dgeo, EMAIL_NODE)
                vc.wait_for("the e-mail page",
                            lambda: (vc.shot(s, "findings-mail-page", dgeo) != shown, ""), timeout=10)

                msc.press(s, dgeo, TEST_MAIL_BUTTON)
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
                msc.press(s, dgeo, TEST_MAIL_BUTTON)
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


def hint_pixels(rows):
    """Light pixels in the DV panel's hint band: its text once shown."""
    x0, y0, w, h = DV_HINT_BAND
    return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w) if min(rows[y][x][:3]) > 170)


def wait_tape_stopped_hint(s, geo, name):
    """Returns once the DV panel tells the tape is stopped: the camcorder
    has said so, and a Start now meets a stopped tape."""
    def shown():
        lit = hint_pixels(vc.shot(s, name, geo))
        return lit > 150, f"{lit} light pixels in the hint's band"
    vc.wait_for("the tape-stopped hint below the DV buttons", shown, timeout=60)


def check_dv_play_hint():
    """DV mode with the camcorder's tape stopped: the panel tells the user
    to play the tape; after DV Command, Play the picture comes and the hint
    goes, also once DV is left and entered again."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.HOME_BUTTONS["DV"])
            wait_tape_stopped_hint(s, geo, "findings-dv-stopped")
            wmc.play_tape(s, geo, "findings-dv")

            def playing():
                rows = vc.shot(s, "findings-dv-playing", geo)
                picture = vc.colourful(rows, *vc.PREVIEW_PANEL)
                return picture > 5000 and hint_pixels(rows) < 20, f"{picture} coloured, {hint_pixels(rows)} hint pixels"
            vc.wait_for("the tape's picture without the hint", playing, timeout=60)
            # Left and entered again with the tape still playing: the
            # picture comes back, and the hint stays away (the camcorder
            # has nothing new to tell).
            vc.go_home(s, geo, "findings-dv-home")
            vc.open_mode(s, geo, "DV", "findings-dv-again")
            wmc.wait_live(s, geo, "findings-dv-again")
            rows = vc.shot(s, "findings-dv-again-live", geo)
            expect(hint_pixels(rows) < 20, f"the hint shows under a live picture ({hint_pixels(rows)} hint pixels)")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_clips_in_all():
    """An alarm recording, once finalised, shows in the Other Devices'
    "All" view with the other media, also after a restart."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        hold = os.path.join(run.folder, "motion-ends")
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            run.app_env["VORIX_SIM_CAMERA_MOTION_HOLD_FILE"] = hold
            vc.restart_with(s, run, {
                "isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
                "bRecordVideo": "1", "MotioningBeginRecord": "1", "NoMotionStopRecording": "1",
                "NoMotionDetectionDelayStopTime": "2", "MinFreeSpace": "0", "bSavePicture": "0",
                "bSendEmail": "0", "bFTPUpload": "0", "OD_PathIndex": "0"})
            wid, geo = vc.open_preview(s, "findings-alarm-before")

            waiting = []

            def finalised():
                # The re-encoding's progress window, whenever it shows.
                for w in s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{WAITING_TITLE}$"],
                                check=False).split():
                    waiting.append(s.geometry(int(w)))
                done = [v for v in vc.files_below(run.folder, (".avi",)) if STAMPED_ALARM.match(os.path.basename(v))]
                return bool(done), vc.files_below(run.folder, (".avi", ".rec", ".jpg"))
            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]
            vc.wait_for("the alarm recording", lambda: (bool(alarm_files()), "none"), timeout=60)
            with open(hold, "w") as f:
                f.write("still\n")
            video = vc.wait_for("the alarm recording finalised", finalised, timeout=180)
            print(f"alarm files: {video}; progress windows at {sorted(set(waiting))}")
            # The re-encoding's progress window sits at the screen's bottom
            # right, as the other progress windows do, off the picture a
            # user watches, and goes with its work.
            vc.wait_gone(s, WAITING_TITLE, 30)
            for wgeo in waiting:
                expect(abs(wgeo[0] + wgeo[2] - 800) <= 2 and wgeo[1] + wgeo[3] > 600 - 3 * wgeo[3],
                       f"the progress window {wgeo} is not at the screen's bottom right")
            clips = [v for v in vc.files_below(run.folder, (".avi",)) if STAMPED_ALARM.match(os.path.basename(v))]
            expect(os.path.exists(clips[0][:-4] + ".jpg"), f"no companion picture beside {clips[0]}")
            expect(not any(f"{os.sep}OtherDevices{os.sep}" in v for v in clips),
                   "the alarm recording is below the album root; this check needs it in the alarm folder")

            # Closed and started again with the motion detector off: the
            # column is built from the folders alone.
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            ini = os.path.join(run.folder, "Capture.ini")
            with open(ini) as f:
                text = f.read()
            expect("\nisMotionDetector=1" in text, "Capture.ini has no isMotionDetector=1")
            with open(ini, "w") as f:
                f.write(text.replace("\nisMotionDetector=1", "\nisMotionDetector=0"))
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.open_preview(s, "findings-alarm-after")
            cell = vc.viewer_cell(0)
            vc.wait_for("the alarm recording's thumbnail in All",
                        lambda: (vc.colourful(vc.shot(s, "findings-alarm-all", geo), cell[0] - 40, cell[1] - 30,
                                              80, 60) > 500, "no thumbnail"), timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "openbox", "xclip"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
