"""Places and helpers that several scripts of program checks share: window
titles and geometry, the window manager's stacking, the settings dialogs'
places, a desktop of a colour of its own, a desktop opener that opens
nothing, loopback mail and FTP servers, a camcorder's tape recorded and its
hint, a small disk over a folder. (Helpers nearly every check needs, from starting the program to
reading its thumbnails, are vorix_checks'.)
"""

import contextlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
import recorded_video_checks as rec  # noqa: E402

WAITING_TITLE = "Waiting..."
HINT_TITLE = "Hint"
SETTINGS_TITLE = "Setting"


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def root_rows(s, name):
    return s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}.png"))


# A desktop colour no part of the program or the camera's picture has.
DESKTOP = (0x7F, 0x3F, 0x1F)


def paint_desktop(s):
    """Gives the root window a solid colour of its own: whatever shows it
    inside the program's window is a hole through the window."""
    picture = os.path.join(tempfile.mkdtemp(prefix="vorix-desktop-"), "desktop.png")
    subprocess.run(["convert", "-size", "800x600", "xc:#%02X%02X%02X" % DESKTOP, picture], check=True)
    # Its status says nothing useful; the screen is what counts.
    s.tool(["display", "-window", "root", picture], check=False)
    vc.wait_for("the desktop's colour", lambda: (tuple(root_rows(s, "desktop")[1][1][:3]) == DESKTOP,
                                                 "the root keeps its old colour"), timeout=10)


def client_stacking(s):
    """The managed windows, bottom to top, as the window manager keeps them."""
    out = s.tool(["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"], check=False)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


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


def mail_settings(port, alternation):
    return {"bDefaultSend": "0", "bCustomSend": "1", "SendPictureOrOnlyHint": "1",
            "SMTPHost": "127.0.0.1", "SMTPPort": str(port), "bSMTPIdentity": "0",
            "SendFromAddress": "camera@example.org", "SendToAddress": "guard@example.org",
            "subject": "Door camera", "EmaiSendsAlternation": str(alternation), "EmailSendPictureNum": "3"}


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


@contextlib.contextmanager
def opener_that_fails():
    """A desktop opener (xdg-open) that finds no program for anything: it
    says so and ends with status 3. Answers the folder holding it, to put
    first on a session's PATH; the folder goes afterwards."""
    stubs = tempfile.mkdtemp(prefix="vorix-e2e-bin-")
    opener = os.path.join(stubs, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
    os.chmod(opener, 0o755)
    try:
        yield stubs
    finally:
        shutil.rmtree(stubs, ignore_errors=True)


def skip_unless_root():
    """Skips the check (status 77) unless it runs as root, which mounting a
    small disk needs."""
    if os.geteuid() != 0:
        print("skipped: a small disk is made with tmpfs, which needs root", file=sys.stderr)
        raise SystemExit(77)


def skip_unless_small_disk():
    """Skips the check (status 77), saying why, unless this process may mount
    a tmpfs: root in a container without the right to mount may not."""
    skip_unless_root()
    probe = tempfile.mkdtemp(prefix="vorix-mount-probe-")
    try:
        tried = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", probe], capture_output=True, text=True)
        if tried.returncode != 0:
            print(f"skipped: a small disk is made with tmpfs, which may not be mounted here: {tried.stderr.strip()}",
                  file=sys.stderr)
            raise SystemExit(77)
        subprocess.run(["umount", probe], capture_output=True)
    finally:
        os.rmdir(probe)


@contextlib.contextmanager
def small_disk(run, folder, size_mb):
    """A tmpfs of `size_mb` MB over `folder`: answers the function that mounts
    it, for vc.restart_with's prepare (the program is down then). On leaving,
    the program, if still running, is killed, and the disk, if mounted,
    unmounted (lazily, as a file may still be open there)."""
    mounted = []

    def mount():
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mb}m", "tmpfs", folder], check=True)
        mounted.append(folder)
    try:
        yield mount
    finally:
        if run.app.proc.poll() is None:
            run.app.proc.kill()
            run.app.proc.wait(20)
        if mounted:
            subprocess.run(["umount", "-l", folder], capture_output=True)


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


def alarm_with_servers(s, run, work, servers, mail=True, motion="box"):
    """The moving box sets off alarms that mail to a loopback SMTP server and
    upload to a loopback FTP server (both put in `servers`); answers the FTP
    server's folder and its log. The simulated camera's `motion`: "box"
    moves for about a minute of frames from the camera's start, "bursts"
    for two seconds in every seven, for ten minutes and more."""
    mail_dir, ftp_root, log = (os.path.join(work, n) for n in ("mail", "ftp", "ftp.log"))
    os.makedirs(mail_dir)
    os.makedirs(ftp_root)
    servers.append(adc.Server(work, "smtpd", adc.SMTP_SCRIPT, [mail_dir]))
    smtp = servers[-1]
    servers.append(adc.Server(work, "ftpd", adc.FTP_SCRIPT, [ftp_root, log]))
    ftp = servers[-1]
    run.app_env["VORIX_SIM_CAMERA_MOTION"] = motion
    settings = adc.delivery_settings(smtp.port, ftp.port)
    settings["bSendEmail"] = "1" if mail else "0"
    vc.restart_with(s, run, settings)
    return ftp_root, log


SETTINGS_BUTTON = (228, 60)        # the toolbar's Settings (main window coordinates)
# On the settings dialog, from its top left (frame and caption included).
FIRST_TAB = (31, 38)

PREFIX_FIELD = (300, 87)           # the Shot Frame page's Prefix
SETTINGS_OK = (284, 401)
OVERLAY_TAB = (137, 38)   # the Settings dialog's third tab (dialog coordinates, as FIRST_TAB)
DEVICE_SETTING_BUTTON = (317, 60)     # the toolbar's Device Setting
# The settings dialog, centred on the main window.
COMPRESS_WHILE_RECORDING = (250, 276)
SETTINGS_OK_ON_WINDOW = (341, 428)


def wait_bars(s, geo, name):
    """Until the picture panel shows the bars of a live picture."""
    def bars():
        found = vc.bar_colours(vc.shot(s, name, geo), *vc.PREVIEW_PANEL)
        return len(found) >= 6, f"bar colours in the panel {sorted(found)}"
    vc.wait_for(f"{name}: the bars", bars, timeout=60)


def tape_recording(s, run, geo, name, frames=None):
    """The camcorder's tape played for a while, then Start, five seconds (or
    until the capture file holds `frames` pictures), Stop: the stamped
    recording once its job ended."""
    rec.enter_dv(s, geo, name)
    modes.play_tape(s, geo, name)
    modes.wait_live(s, geo, name)
    time.sleep(2)  # the user watches the tape for a moment before recording
    rec.record(s, geo, rec.DV_START, name, run, frames=frames)
    return rec.wait_recording(s, run, name)


DV_HINT_BAND = (238, 438, 380, 30)   # below the DV panel's buttons (window coordinates)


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


NEW_ALBUM_BUTTON = (40, 129)  # the album column's first icon-only button (main window coordinates)

# The OD panel's buttons a pop-up must leave free (main window coordinates).
OD_BUTTONS = {"Start": vc.OD_START, "Snapshot": vc.OD_SHOT, "Motion": (578, 414), "Motion Detection": vc.MOTION_BOX}
