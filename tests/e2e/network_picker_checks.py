#!/usr/bin/python3
"""The folder picker on the SMB network: network_picker_checks.py <check> <path of vorix> [screenshot folder].

A real SMB server runs on loopback (tests/support/samba_server.py), and the
user's file manager has it bookmarked. Capture Setting's Browse button
opens the folder picker; "Network" typed in its tree and opened lists the
server, opened it lists the server's shares. The server chosen with OK has
no path on this machine (it is not mounted): a warning names it, and the
dialog's storage path, read back through the clipboard, stays as it was;
OK on the dialog makes no folder of the server's name in the program's
working folder (taken as the storage root, the network name did, and
every recording went there).

A server on a slow network (slow_server.py: each answer of the SMB server
held five seconds) lists on a worker: opened in the tree, the picker still
takes keys and goes on Escape before the server's third answer comes. A server
that takes the connection and never answers is told in a warning once the
network timeout passes, and the picker goes on answering.

A share that wants the account asks for a login in the picker; a wrong
password brings the box back saying so, the right one lists the share.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import folder_typing_checks as ft  # noqa: E402
import samba_server  # noqa: E402
import settings_checks as sc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

SLOW_SERVER = os.path.join(HERE, "..", "support", "slow_server.py")


def check_network_server():
    with samba_server.SambaServer() as server, XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # Before the program's first look at the network.
            samba_server.write_loopback_client_configuration(os.path.join(run.folder, "home"))
            # The file manager's bookmarks, read each time the network is listed.
            config = os.path.join(run.folder, "home", ".config", "gtk-3.0")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "bookmarks"), "w") as f:
                f.write(f"smb://{server.server}/ The test server\n")
            wid, geo = vc.open_preview(s, "network-picker-preview")
            vc.click(s, geo, sc.OD_CAPTURE_SETTING)
            dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
            dgeo = s.geometry(dlg)
            before = ft.storage_path_shown(s, dgeo)
            sc.press(s, dgeo, ft.BROWSE_BUTTON)
            picker = s.wait_viewable(s.find_window("Browse for Folder", timeout=20))
            # Network opened lists the bookmarked server; the server opened
            # lists its two shares below it.
            s.xdotool("type", "Network")
            s.xdotool("key", "Right", "Right")
            vc.shot(s, "network-picker-server", s.geometry(picker))
            s.xdotool("key", "Right")
            vc.shot(s, "network-picker-shares", s.geometry(picker))
            s.xdotool("key", "Return")
            vc.wait_gone(s, "Browse for Folder", 20)
            told = warning_text(s, "network-picker-warning")
            expect(f"\\\\{server.server} is not a folder of this computer's file system" in told,
                   f"the warning said {told!r}")
            chosen = ft.storage_path_shown(s, dgeo)
            expect(chosen == before, f"choosing the server changed the storage path from {before!r} to {chosen!r}")
            s.xdotool("key", "Return")
            vc.wait_gone(s, "Capture Setting", 10)
            working = os.readlink(f"/proc/{run.app.pid}/cwd")
            made = [n for n in os.listdir(working) if server.server in n]
            expect(not made, f"folders named after the server in the program's working folder {working}: {made}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def open_picker_on(s, run, server, share=""):
    """Capture Setting's folder picker with `server` bookmarked (and its
    `share`, which the tree lists below Network after the servers), the
    server selected in its tree below Network (opened), not opened itself."""
    samba_server.write_loopback_client_configuration(os.path.join(run.folder, "home"))
    config = os.path.join(run.folder, "home", ".config", "gtk-3.0")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "bookmarks"), "w") as f:
        f.write(f"smb://{server}/ The test server\n")
        if share:
            f.write(f"smb://{server}/{share} The test share\n")
    wid, geo = vc.open_preview(s, "network-picker-preview")
    vc.click(s, geo, sc.OD_CAPTURE_SETTING)
    dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
    sc.press(s, s.geometry(dlg), ft.BROWSE_BUTTON)
    picker = s.wait_viewable(s.find_window("Browse for Folder", timeout=20))
    s.xdotool("type", "Network")
    s.xdotool("key", "Right", "Right")
    return picker


def counts(log):
    try:
        with open(log) as f:
            lines = f.read().split()
    except OSError:
        lines = []
    return lines.count("held"), lines.count("passed")


def check_slow_server():
    with samba_server.SambaServer() as samba, XSession(800, 600) as s:
        log = os.path.join(samba.folder, "slow.log")
        proxy = subprocess.Popen([sys.executable, SLOW_SERVER, str(samba.port), "5", log],
                                 stdout=subprocess.PIPE, text=True)
        run = vc.Run(s)
        try:
            port = int(proxy.stdout.readline())
            picker = open_picker_on(s, run, f"127.0.0.1:{port}")
            # Opened, the server lists on a worker; the first of its answers
            # held back says the listing is under way.
            s.xdotool("key", "Right")
            vc.wait_for("the slow server asked", lambda: (counts(log)[0] > 0, counts(log)), timeout=30)
            vc.shot(s, "network-picker-slow-listing", s.geometry(picker))
            s.xdotool("key", "Down", "Escape")
            vc.wait_gone(s, "Browse for Folder", 20)
            held, passed = counts(log)
            # Listing the shares takes more than five answers (the session,
            # the login, the share list through its pipe), each held five
            # seconds (within the network timeout): the picker went before the
            # listing could end.
            expect(passed < 3, f"the picker went only once the server had answered ({held} held, {passed} passed)")
            expect(process_alive(run.app.pid), "vorix ended")
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Capture Setting", 10)
        finally:
            run.close()
            proxy.kill()
            proxy.wait()


class SilentServer:
    """Takes connections on loopback and never answers."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.held = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            while True:
                self.held.append(self.socket.accept()[0])
        except OSError:
            pass

    def close(self):
        self.socket.close()
        for c in self.held:
            c.close()


def check_silent_server():
    silent = SilentServer()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            picker = open_picker_on(s, run, f"127.0.0.1:{silent.port}")
            s.xdotool("key", "Right")
            vc.wait_for("the silent server reached", lambda: (len(silent.held) > 0, len(silent.held)), timeout=30)
            # Told, after the network timeout, not shown empty.
            told = warning_text(s, "network-picker-silent", timeout=60)
            expect(f"\\\\127.0.0.1:{silent.port} could not be opened" in told and "did not answer" in told,
                   f"the warning said {told!r}")
            # The picker still answers: Escape closes it.
            s.wait_viewable(picker)
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Browse for Folder", 20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()
            silent.close()


def login_box_text(s, name, old=None):
    """The login box asking for `name` (another than the box `old`) and the
    question it asks, copied with Ctrl+C; the box stays."""
    title = "^" + re.escape("Connect to \\\\" + name) + "$"
    found = [0]

    def shown():
        ids = [int(w) for w in s.tool(["xdotool", "search", "--onlyvisible", "--name", title],
                                      check=False).split()]
        found[0] = next((w for w in ids if w != old), 0)
        return found[0] != 0, f"boxes {ids}"
    vc.wait_for("the login box", shown, timeout=60)
    wid = found[0]
    copied = vc.copied_box_text(s, wid, "the login box's text")
    parts = [p.strip() for p in copied.split("---------------------------")]
    return wid, parts[2] if len(parts) > 2 else copied


def check_wrong_password():
    """The share that wants the account, opened in the picker, asks for a
    login; a wrong password brings the box back saying the server did not
    accept it; the right one lists the share, and nothing more is asked or
    told."""
    with samba_server.SambaServer() as samba, XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # The bookmarked share, below the server, opened.
            picker = open_picker_on(s, run, samba.server, "private")
            s.xdotool("key", "Down", "Right")
            first, asked = login_box_text(s, samba.server)
            expect(asked == f"The server \\\\{samba.server} asks for a user name and password.",
                   f"first asked {asked!r}")
            s.xdotool("type", "wrong")
            s.xdotool("key", "Return")
            second, again = login_box_text(s, samba.server, old=first)
            expect(again == f"The server \\\\{samba.server} did not accept that user name and password. "
                   "Type them again.", f"asked again {again!r}")
            s.xdotool("type", samba_server.PASSWORD)
            s.xdotool("key", "Return")
            vc.wait_for("the login box gone",
                        lambda: (not s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Connect to"],
                                            check=False).split(), "still asking"), timeout=30)
            s.wait_viewable(picker)
            vc.shot(s, "network-picker-logged-in", s.geometry(picker))
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Connect to.*)$"],
                           check=False).split()
            expect(not shown, "the right password was not taken")
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Browse for Folder", 20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def missing_samba():
    if not samba_server.installed():
        print("Samba's smbd and pdbedit (samba) are not installed")
        return 77
    return None


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"), missing_samba)


if __name__ == "__main__":
    sys.exit(main())
