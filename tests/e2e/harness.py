"""A virtual X display for whole-program checks.

XSession starts Xvfb on a display number it claims first (claim_display: a
lock that two drivers at once cannot both hold, and no number another
server uses), optionally a compositor, and the programs under test. Every process it starts runs in its
own process group and is told to die with the driver (PR_SET_PDEATHSIG), so
nothing is left behind even when the driver is killed outright; close()
stops them all by process id, and runs from `with`, atexit and SIGTERM.
"""

import atexit
import ctypes
import fcntl
import os
import queue
import re
import signal
import subprocess
import threading
import time
from collections.abc import Sequence

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setpgid(0, 0)


def _dying_with_parent(args):
    """The same for the short X tools a poll runs many times a second:
    setpriv sets the signal, so Python can start them without copying its
    own address space first (a function to run in the child forces a full
    fork, which was most of the checks' system time)."""
    return ["setpriv", "--pdeathsig", "KILL", *args]


# Deadlines are written for an idle machine; a busy one (parallel checks,
# builds beside them, two cores) gets this many times as long. Waiting
# longer costs time only when a check fails.
PATIENCE = float(os.environ.get("VORIX_E2E_PATIENCE", "3"))


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_until(what, probe, timeout=10, explain=None):
    """Polls probe() -> (done, state) until done, with the patience of this
    build; a failure names the last state, and what explain() adds."""
    deadline = time.monotonic() + timeout * PATIENCE
    while True:
        done, state = probe()
        if done:
            return state
        if time.monotonic() > deadline:
            more = f"; {explain()}" if explain else ""
            raise CheckFailed(f"{what} after {timeout * PATIENCE:g} s: {state}{more}")
        time.sleep(0.1)


def process_alive(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


class _PatientPopen(subprocess.Popen):
    """A program's process whose wait(timeout) has the patience of this
    build, as every other deadline here: a program ending after Close takes
    as much longer as the rest of its work."""

    def wait(self, timeout=None):
        return super().wait(None if timeout is None else timeout * PATIENCE)


class Program:
    """A process whose stdout lines are collected by a reader thread."""

    def __init__(self, args, env, stdin=True, pass_fds=()):
        self.args = args
        self.proc = _PatientPopen(
            args, env=env, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            preexec_fn=_die_with_parent, pass_fds=pass_fds)
        self.pid = self.proc.pid
        self.lines = queue.Queue()
        self.seen = []
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines), daemon=True).start()
        err = queue.Queue()
        threading.Thread(target=self._pump, args=(self.proc.stderr, err), daemon=True).start()
        self._err = err

    @staticmethod
    def _pump(stream, sink):
        for line in stream:
            sink.put(line.rstrip("\n"))
        sink.put(None)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect_line(self, prefix, timeout=10):
        """The next line starting with `prefix`; earlier lines are kept in
        seen. The deadline has the patience of this build."""
        deadline = time.monotonic() + timeout * PATIENCE
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                line = ""
            if line is None or left <= 0:
                raise CheckFailed(f"{self.args[0]}: no line '{prefix}' (saw {self.seen}, stderr {self.errors()})")
            if line == "":
                continue
            self.seen.append(line)
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def lines_until(self, stop, timeout=10):
        """Lines up to (not including) the line equal to `stop`."""
        start = len(self.seen)
        self.expect_line(stop, timeout)
        return self.seen[start:-1]

    def errors(self):
        out = []
        while True:
            try:
                line = self._err.get_nowait()
            except queue.Empty:
                return self.stderr + out
            if line is None:
                return self.stderr + out
            out.append(line)

    def stop(self, grace=3):
        if self.proc.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                # A stop after a failure or at the end keeps its own grace.
                subprocess.Popen.wait(self.proc, grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream:
                try:
                    stream.close()
                except OSError:
                    pass


_live_sessions = []
# Screenshots to be written as PNG files (path: PPM bytes), the last taken
# under each name.
_pending_pngs = {}


def write_screenshots():
    """Writes the screenshots taken so far as PNG files."""
    while _pending_pngs:
        png, data = _pending_pngs.popitem()
        try:
            subprocess.run(["convert", "ppm:-", png], input=data, capture_output=True, timeout=60 * PATIENCE)
        except (OSError, subprocess.SubprocessError):
            pass  # a picture for people to look at; the check's verdict stands


def _close_all(*_):
    for s in list(_live_sessions):
        s.close()
    write_screenshots()


atexit.register(_close_all)


def _on_term(signum, _frame):
    _close_all()
    os._exit(128 + signum)


signal.signal(signal.SIGTERM, _on_term)



# Root-window pictures are read in process (a few milliseconds against
# ImageMagick's start-up), so checks act on a window the moment it is drawn;
# VORIX_E2E_GRAB=0 takes them with ImageMagick instead.
_GRAB_IN_PROCESS = os.environ.get("VORIX_E2E_GRAB", "1") != "0"


def x11_library():
    """libX11 with the prototypes every caller here needs: without them
    ctypes passes a display or window as a 32-bit int."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def window_name(x11, dpy, net_wm_name, window):
    """A window's _NET_WM_NAME (the program sets it as UTF-8, which
    XFetchName does not read), or None while it has none."""
    kind, bits, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    name = None
    if x11.XGetWindowProperty(dpy, window, net_wm_name, 0, 1024, False, 0, ctypes.byref(kind), ctypes.byref(bits),
                              ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) == 0 and data.value:
        if bits.value == 8 and count.value:
            name = ctypes.string_at(data.value, count.value).decode(errors="replace")
        x11.XFree(data)
    return name


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class _RootGrabber:
    """Reads the root window's pixels over one connection of our own: a
    screenshot a poll takes ten times a second costs a round trip instead of
    starting ImageMagick. Answers None where the server's pixel layout is not
    the 32-bit little-endian true colour Xvfb gives, so the caller falls back."""

    def __init__(self, display):
        x11 = x11_library()
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x11 = x11
        self._lock = threading.Lock()
        self._dpy = x11.XOpenDisplay(display.encode())
        expect(self._dpy, f"cannot open {display}")

    def ppm(self):
        with self._lock:
            if not self._dpy:
                return None
            x11, dpy = self._x11, self._dpy
            w, h = x11.XDisplayWidth(dpy, 0), x11.XDisplayHeight(dpy, 0)
            image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), 0, 0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
            if not image:
                return None
            try:
                im = image.contents
                if im.bits_per_pixel != 32 or im.byte_order != 0 or im.red_mask != 0xFF0000 \
                        or im.green_mask != 0xFF00 or im.blue_mask != 0xFF:
                    return None
                raw = ctypes.string_at(im.data, im.bytes_per_line * h)
            finally:
                image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        if im.bytes_per_line != w * 4:
            raw = b"".join(raw[y * im.bytes_per_line:y * im.bytes_per_line + w * 4] for y in range(h))
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return b"P6\n%d %d\n255\n" % (w, h) + bytes(rgb)

    def close(self):
        with self._lock:
            if self._dpy:
                self._x11.XCloseDisplay(self._dpy)
                self._dpy = None


# Displays are claimed from here up, clear of the numbers desktop sessions
# take; each claim is a lock on a file of its own beside the X server's.
# VORIX_E2E_FIRST_DISPLAY moves the start, so that two runs on one machine
# (two checkouts, or another suite's servers) keep to numbers of their own.
FIRST_DISPLAY = 10
_CLAIMS = "/tmp/.vorix-e2e-X{}.claim"


def first_display():
    """The number claims start from: VORIX_E2E_FIRST_DISPLAY when set."""
    value = os.environ.get("VORIX_E2E_FIRST_DISPLAY", "").strip()
    if not value:
        return FIRST_DISPLAY
    expect(value.isdigit() and int(value) < 65536, f"VORIX_E2E_FIRST_DISPLAY={value!r} is no display number")
    return int(value)


def _unix_sockets():
    """The paths (abstract ones with a leading @) of the machine's listening
    Unix sockets: an X server may listen only in the abstract namespace,
    unseen in /tmp."""
    try:
        with open("/proc/net/unix") as f:
            return {ln.split()[-1] for ln in list(f)[1:] if len(ln.split()) >= 8}
    except OSError:
        return set()


def display_in_use(number, sockets=None):
    """Whether another X server holds the display: its lock file names a
    live process, or something listens on its socket. A lock left by a dead
    server is not a use: Xvfb takes such a lock over itself."""
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            pid = int(f.read().strip() or 0)
        if pid > 0:
            try:
                os.kill(pid, 0)
                return True
            except PermissionError:
                return True
            except ProcessLookupError:
                pass
    except (OSError, ValueError):
        pass
    socket = f"/tmp/.X11-unix/X{number}"
    return bool({socket, "@" + socket} & (_unix_sockets() if sockets is None else sockets))


class DisplayClaim:
    """A display number held for one X server of this driver. The number is
    locked (flock) on a file of its own: two drivers at once never hold the
    same one, and the kernel lets the lock go with its holder, however it
    ends, so a dead driver's numbers are free again. Numbers another server
    uses are passed over."""

    def __init__(self, first=None, skip=()):
        start = first_display() if first is None else first
        number = start
        sockets = _unix_sockets()
        while True:
            if number not in skip:
                fd = self._lock(number)
                if fd is not None:
                    if not display_in_use(number, sockets):
                        self.number, self._fd = number, fd
                        return
                    os.close(fd)
            number += 1
            expect(number < start + 1000, "no display number is free")

    @staticmethod
    def _lock(number):
        # Read-only and, where it exists, opened without O_CREAT: a claim
        # file another user made is still lockable (a sticky /tmp refuses
        # O_CREAT on another user's file).
        path = _CLAIMS.format(number)
        try:
            try:
                fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
            except FileNotFoundError:
                fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
        except OSError:
            return None
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except OSError:
            os.close(fd)
            return None

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def claim_display(first=None, skip=()):
    return DisplayClaim(first, skip)


class XSession:
    def __init__(self, width=640, height=480, compositor=False, first_display=None):
        self.programs = []
        self.display = None
        self.claim = None
        self._grabber = None
        self._first_display = first_display
        _live_sessions.append(self)
        try:
            self._start_server(width, height)
            if compositor:
                self.compositor = self.start(["xcompmgr"], stdin=False)
                self._wait_for_compositor()
        except BaseException:
            self.close()
            raise

    def _start_server(self, width, height):
        # A server that is not ours may take the claimed number between the
        # look and the start: that start fails, and the next number is tried.
        failed = []
        while True:
            self.claim = claim_display(self._first_display, skip=failed)
            number = self.claim.number
            read_end, write_end = os.pipe()
            try:
                # -r: no key repeats. A typing tool starved on a busy
                # machine releases its key late, and a repeating server
                # would type the letter again.
                server = Program(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                                  f"{width}x{height}x24", "-nolisten", "tcp", "-br", "-noreset", "-r"],
                                 dict(os.environ), stdin=False, pass_fds=(write_end,))
            except BaseException:
                os.close(read_end)
                os.close(write_end)
                raise
            os.close(write_end)
            with os.fdopen(read_end) as f:
                told = f.readline().strip()  # written once the server accepts clients
            if told == str(number):
                break
            server.stop()
            self.claim.release()
            failed.append(number)
            expect(len(failed) < 20, f"Xvfb did not start on :{number}: {server.errors()}")
        self.server = server
        self.programs.append(server)
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)

    def _wait_for_compositor(self, timeout=10):
        # A compositor owns the _NET_WM_CM_S0 selection while it runs.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.compositor.proc.poll() is not None:
                raise CheckFailed(f"xcompmgr ended: {self.compositor.errors()}")
            if self._selection_owned("_NET_WM_CM_S0"):
                return
            time.sleep(0.05)
        raise CheckFailed("the compositor never took _NET_WM_CM_S0")

    def start_openbox(self, timeout=10):
        """openbox on this display, once it manages windows. It owns WM_S0
        early in its start, before it handles map requests: a window mapped
        in between, which a loaded machine's scheduler can stretch to
        seconds, is never managed and never shown. So a window of our own
        is mapped, asked again at each look (a request the start dropped is
        made anew), until openbox has given it WM_STATE; then it goes."""
        wm = self.start(["openbox", "--sm-disable"], stdin=False)
        x11 = x11_library()
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        x11.XMapWindow.argtypes = x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        dpy = x11.XOpenDisplay(self.display.encode())
        expect(dpy, f"cannot open {self.display}")
        try:
            probe = x11.XCreateSimpleWindow(dpy, x11.XDefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)
            wm_state = x11.XInternAtom(dpy, b"WM_STATE", 0)

            def managed():
                expect(wm.proc.poll() is None, f"openbox ended: {wm.errors()[-3:]}")
                x11.XMapWindow(dpy, probe)
                x11.XSync(dpy, 0)
                kind, size, count, left, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                                 ctypes.c_ulong(), ctypes.c_void_p())
                x11.XGetWindowProperty(dpy, probe, wm_state, 0, 2, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                                       ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
                if data.value:
                    x11.XFree(data)
                return kind.value != 0, f"a window of ours not managed; openbox said {wm.errors()[-3:]}"
            wait_until("openbox managing windows", managed, timeout)
            x11.XDestroyWindow(dpy, probe)
            x11.XSync(dpy, 0)
        finally:
            x11.XCloseDisplay(dpy)
        return wm

    def _selection_owned(self, name):
        x11 = x11_library()
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        dpy = x11.XOpenDisplay(self.display.encode())
        expect(dpy, f"cannot open {self.display}")
        try:
            return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, name.encode(), 0)) != 0
        finally:
            x11.XCloseDisplay(dpy)

    # Processes.

    def start(self, args, stdin=True, env=None):
        """Starts a program on this display; it is stopped by close()."""
        p = Program(args, env or self.env, stdin=stdin)
        self.programs.append(p)
        return p

    def tool(self, args, input=None, check=True, timeout=20):
        """Runs a short X tool to its end and answers its stdout."""
        r = subprocess.run(_dying_with_parent(args), env=self.env, input=input, capture_output=True, text=True,
                           timeout=timeout, process_group=0)
        if check and r.returncode != 0:
            raise CheckFailed(f"{' '.join(args)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def pids(self):
        return [p.pid for p in self.programs]

    def lose_server(self):
        """Kills the display server under its clients, as the end of a
        session or a dropped remote display does. The driver's own
        connection goes first: Xlib would end the driver with the server."""
        if self._grabber:
            self._grabber.close()
            self._grabber = None
        os.kill(self.server.pid, signal.SIGKILL)
        self.server.proc.wait()

    def close(self):
        # Clients first, the server last, so no client sees the server go.
        if self._grabber:
            self._grabber.close()
        for p in reversed(self.programs):
            p.stop()
        self.programs = []
        # The server is gone: its number is free for the next claim.
        if self.claim:
            self.claim.release()
            self.claim = None
        write_screenshots()
        if self in _live_sessions:
            _live_sessions.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # Inspection.

    def find_window(self, title, timeout=10):
        """The id of the mapped window with exactly this title."""
        timeout *= PATIENCE
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"], check=False)
            ids = out.split()
            if ids:
                return int(ids[0])
            time.sleep(0.05)
        raise CheckFailed(f"no window titled {title!r} after {timeout:g} s: "
                          f"{self.tool(['xwininfo', '-root', '-tree'], check=False)}")

    def wait_viewable(self, wid, timeout=10):
        """Waits until the window is mapped and viewable; answers its id."""
        timeout *= PATIENCE
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if "IsViewable" in self.tool(["xwininfo", "-id", str(wid)], check=False):
                return wid
            time.sleep(0.05)
        raise CheckFailed(f"window {wid:#x} not viewable after {timeout:g} s")

    def geometry(self, wid):
        """(x, y, width, height) of the window on the root, from xwininfo."""
        out = self.tool(["xwininfo", "-id", str(wid)])
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def shape_extents(self, wid):
        """The bounding shape's extents (x, y, width, height) relative to the window, None when unshaped."""
        out = self.tool(["xwininfo", "-shape", "-id", str(wid)])
        if "No window shape defined" in out:
            return None
        m = re.search(r"Window shape extents:\s+(\d+)x(\d+)([+-]\d+)([+-]\d+)", out)
        expect(m, f"xwininfo -shape printed no window shape: {out}")
        return (int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2)))

    def stacking(self):
        """Ids of the root's children, bottom to top."""
        out = self.tool(["xwininfo", "-root", "-children"])
        return [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)][::-1]

    def prop(self, wid, name):
        return self.tool(["xprop", "-id", str(wid), name]).strip()

    def screenshot(self, png=None, window="root"):
        """The screen (or one window) as rows of (r, g, b); also saved as PNG when asked."""
        ppm = None
        if window == "root" and _GRAB_IN_PROCESS:
            if self._grabber is None:
                self._grabber = _RootGrabber(self.display)
            ppm = self._grabber.ppm()
        if ppm is None:
            data = subprocess.run(_dying_with_parent(["import", "-window", str(window), "-depth", "8", "ppm:-"]),
                                  env=self.env, capture_output=True, timeout=20, process_group=0)
            expect(data.returncode == 0, f"import failed: {data.stderr.decode(errors='replace')}")
            ppm = data.stdout
        if png:
            # Kept for the end: a poll takes many pictures under one name,
            # of which only the last stays, and making each a PNG at once
            # was a second of a busy machine's time per poll.
            _pending_pngs[png] = ppm
        return parse_ppm(ppm)

    # Input and the clipboard.

    def xdotool(self, *args):
        return self.tool(["xdotool", *map(str, args)])

    def set_clipboard(self, data, target="UTF8_STRING"):
        """xclip keeps serving the selection until another client takes it."""
        p = self.start(["xclip", "-quiet", "-selection", "clipboard", "-target", target, "-i"])
        p.proc.stdin.write(data)
        p.proc.stdin.close()
        p.proc.stdin = None
        # xclip takes the selection some time after it starts; reading it
        # back is the sign that it owns it.
        deadline = time.monotonic() + 10
        while self.get_clipboard(target).splitlines() != data.splitlines():
            expect(time.monotonic() < deadline and p.proc.poll() is None, "xclip never took the clipboard")
            time.sleep(0.02)
        return p

    def get_clipboard(self, target="UTF8_STRING"):
        """The clipboard's text, or "" when its owner has not answered
        xclip within a while that stretches with the machine's slowness
        (callers wait for the text they expect, so they ask again)."""
        try:
            return self.tool(["xclip", "-selection", "clipboard", "-target", target, "-o"], check=False,
                             timeout=10 * PATIENCE / 3)
        except subprocess.TimeoutExpired:
            return ""


def parse_ppm(data):
    """Rows of (r, g, b) tuples from a binary 8-bit PPM."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    expect(fields[0] == b"P6" and fields[3] == b"255", f"not an 8-bit PPM: {fields}")
    w, h = int(fields[1]), int(fields[2])
    px = data[pos:pos + w * h * 3]
    expect(len(px) == w * h * 3, f"the PPM is cut short: {len(px)} of {w * h * 3} bytes")
    return [PixelRow(px, y * w * 3, w) for y in range(h)]


class PixelRow(Sequence):
    """One row of a picture as (r, g, b) tuples, made only when asked for.
    Checks poll with screenshots ten times a second and most look at a few
    pixels or compare whole pictures: making every pixel's tuple up front
    (and the collector walking them) was over half of the whole-program
    checks' processor time."""

    __slots__ = ("_px", "_at", "_w")

    def __init__(self, px, at, w):
        self._px, self._at, self._w = px, at, w

    def __len__(self):
        return self._w

    def _bytes(self, start=0, stop=None):
        stop = self._w if stop is None else stop
        return self._px[self._at + start * 3:self._at + stop * 3]

    def __getitem__(self, x):
        if isinstance(x, slice):
            start, stop, step = x.indices(self._w)
            if step != 1:
                return list(self)[x]
            it = iter(self._bytes(start, max(start, stop)))
            return list(zip(it, it, it))
        if x < 0:
            x += self._w
        if not 0 <= x < self._w:
            raise IndexError("pixel out of the row")
        return tuple(self._bytes(x, x + 1))

    def __iter__(self):
        it = iter(self._bytes())
        return zip(it, it, it)

    def __eq__(self, other):
        if isinstance(other, PixelRow):
            return self._w == other._w and self._bytes() == other._bytes()
        if isinstance(other, (list, tuple)):
            return len(other) == self._w and list(self) == list(other)
        return NotImplemented

    def __ne__(self, other):
        eq = self.__eq__(other)
        return eq if eq is NotImplemented else not eq

    __hash__ = None

    def __repr__(self):
        return f"PixelRow({list(self)!r})"


def read_png(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=20 * PATIENCE)
    return parse_ppm(data.stdout)


def finish(app):
    """A clean end: the program leaves the display and exits with status 0
    (sanitizer builds fail here on leaks and errors at exit)."""
    app.send("quit")
    app.expect_line("BYE")
    status = app.proc.wait(20)
    expect(status == 0, f"{os.path.basename(app.args[0])} exited with {status}: {app.errors()[-5:]}")


SKIP = 77


def missing_tools(tools):
    """None when every one of `tools` is installed, else the exit status of a
    check that cannot run: a skip, but a failure under CI=true, where the
    install step (tools/install-deps.sh) guarantees every tool, so a missing
    one is a broken install rather than a reason to pass quietly."""
    import shutil
    import sys
    missing = [t for t in tools if not shutil.which(t)]
    if not missing:
        return None
    if os.environ.get("CI") == "true":
        print(f"FAILED: {', '.join(missing)} not installed, yet CI=true promises every tool", file=sys.stderr)
        return 1
    print(f"skipped: {', '.join(missing)} not installed", file=sys.stderr)
    return SKIP


# A sanitizer build names a folder of this check's own where its programs
# write their reports (the thread sanitizer's log_path points into it): a
# program that raced fails the check even when it went on and ended well.
_REPORTS = os.environ.get("VORIX_SANITIZER_REPORTS")


def _clear_reports():
    if not _REPORTS:
        return
    import shutil
    shutil.rmtree(_REPORTS, ignore_errors=True)
    os.makedirs(_REPORTS, exist_ok=True)


def _sanitizer_reports():
    """The reports the check's programs left, each cut to its first lines."""
    if not _REPORTS or not os.path.isdir(_REPORTS):
        return []
    reports = []
    for name in sorted(os.listdir(_REPORTS)):
        with open(os.path.join(_REPORTS, name), errors="replace") as f:
            lines = f.read().splitlines()
        reports.append(f"{name}:\n" + "\n".join(lines[:60]))
    return reports


def run_check(namespace, name, tools):
    """Runs check_<name> of a family script: 0 passes, 1 fails, 77 skips when
    one of `tools` is not installed (see missing_tools). A report a sanitizer
    wrote for one of its programs fails it too."""
    import sys
    status = missing_tools(tools)
    if status is not None:
        return status
    check = namespace.get("check_" + name)
    if not check:
        print(f"no check {name}", file=sys.stderr)
        return 2
    _clear_reports()
    failed = False
    try:
        check()
    except CheckFailed as e:
        print(f"FAILED {name}: {e}", file=sys.stderr)
        failed = True
    finally:
        # Every program ends before its reports are read.
        _close_all()
        reports = _sanitizer_reports()
        if reports:
            print(f"FAILED {name}: the sanitizer reported in {_REPORTS}:", file=sys.stderr)
            for r in reports:
                print(r, file=sys.stderr)
    if failed or reports:
        return 1
    print(f"passed {name}")
    return 0
