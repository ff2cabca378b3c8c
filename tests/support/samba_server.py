#!/usr/bin/python3
"""A real SMB server on loopback for whole-program checks, as
tests/support/SambaServer.h makes one for the unit tests: Debian's smbd
with a configuration, state and shares of its own in a fresh folder, on a
free port of 127.0.0.1 (no NetBIOS, no browsing), its one account being the
user running the check (password "secret"), guests allowed. Shares: "public"
(guests may read and write) and "private" (only the account).

    with SambaServer() as server:
        server.server   # "127.0.0.1:<port>", as the network names it

It is stopped by process id: smbd's own process group, and the group of the
RPC helpers it starts on demand, which their pid file in the server's
folder names. smbd in the foreground leaves when its input ends, and this
process holds that pipe, so a check that dies takes its server along.
"""

import getpass
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SMBD = "/usr/sbin/smbd"
PDBEDIT = "/usr/bin/pdbedit"
PASSWORD = "secret"


def installed():
    return os.access(SMBD, os.X_OK) and os.access(PDBEDIT, os.X_OK)


def write_loopback_client_configuration(home):
    """libsmbclient reads $HOME/.smb/smb.conf in place of the machine's: this
    one keeps the client off NetBIOS, whose name queries and browsing go out
    as broadcasts on every interface, so a check's network stays on loopback."""
    os.makedirs(os.path.join(home, ".smb"), exist_ok=True)
    with open(os.path.join(home, ".smb", "smb.conf"), "w") as f:
        f.write("[global]\n  disable netbios = yes\n  name resolve order = host\n")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _accepts(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class SambaServer:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vorix-smbd-")
        self.user = getpass.getuser()
        self.proc = None
        self.port = 0
        for sub in ("private", "lock", "state", "cache", "pid", "log", "shares/public", "shares/private"):
            os.makedirs(os.path.join(self.folder, sub))
        self.conf = os.path.join(self.folder, "smb.conf")

    @property
    def server(self):
        return f"127.0.0.1:{self.port}"

    def _write_configuration(self):
        d = self.folder
        with open(self.conf, "w") as f:
            f.write(f"""[global]
  workgroup = VORIXTEST
  netbios name = VORIXTEST
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = {self.port}
  disable netbios = yes
  server min protocol = SMB2_02
  private dir = {d}/private
  lock directory = {d}/lock
  state directory = {d}/state
  cache directory = {d}/cache
  pid directory = {d}/pid
  ncalrpc dir = {d}/lock/ncalrpc
  log file = {d}/log/smbd.log
  log level = 1
  passdb backend = tdbsam:{d}/private/passdb.tdb
  guest account = {self.user}
  map to guest = Bad User
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[public]
  path = {d}/shares/public
  guest ok = yes
  read only = no
[private]
  path = {d}/shares/private
  valid users = {self.user}
  guest ok = no
""")

    def start(self, timeout=60):
        # A port taken between the probe and smbd's bind makes smbd leave
        # at once: take another.
        for attempt in range(3):
            self.port = _free_port()
            self._write_configuration()
            if attempt == 0:
                subprocess.run([PDBEDIT, "-s", self.conf, "-a", "-u", self.user, "-t"],
                               input=f"{PASSWORD}\n{PASSWORD}\n", text=True, check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            log = open(os.path.join(self.folder, "log", "smbd.out"), "ab")
            self.proc = subprocess.Popen([SMBD, "-s", self.conf, "--foreground", "--no-process-group",
                                          "--debug-stdout"], stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.PIPE, process_group=0)
            log.close()
            until = time.monotonic() + timeout
            while not _accepts(self.port):
                if self.proc.poll() is not None or time.monotonic() > until:
                    self._kill_group(self.proc.pid)
                    self.proc.stdin.close()
                    self.proc.wait()
                    self.proc = None
                    break
                time.sleep(0.02)
            if self.proc:
                return self
        raise RuntimeError("smbd did not start: " + self.log())

    def log(self):
        try:
            with open(os.path.join(self.folder, "log", "smbd.out"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    @staticmethod
    def _kill_group(pid):
        try:
            os.killpg(pid, signal.SIGKILL)
        except OSError:
            pass

    def _helper_group(self):
        try:
            with open(os.path.join(self.folder, "pid", "samba-dcerpcd.pid")) as f:
                pid = int(f.read().split()[0])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return pid if self.conf.encode() in f.read() else None
        except (OSError, ValueError, IndexError):
            return None

    def stop(self):
        if self.proc:
            helpers = self._helper_group()
            if helpers:
                self._kill_group(helpers)
            self._kill_group(self.proc.pid)
            self.proc.stdin.close()
            self.proc.wait()
            self.proc = None
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
