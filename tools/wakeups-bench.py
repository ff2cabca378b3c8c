#!/usr/bin/python3
"""How often the program's main thread wakes while a settings dialog opens
and closes on a busy machine:
tools/wakeups-bench.py [--dialog=settings|device|capture|motion] [--traced] <path of vorix> [rounds] [loops] [<other vorix>...]

Starts the program on a virtual X display (simulated devices, a fresh
settings folder, as the whole-program checks start it), brings up the
other-devices preview, and then opens the Settings dialog from the toolbar
and closes it with Escape `rounds` times (--dialog=device, capture or motion
first: the Device Setting dialog, or the panel's Capture Setting or
Motion Detection Setting dialog). Meanwhile `loops` busy loops
(default 16) run pinned to processors 2-7 by taskset; the program and the
display server may run on every processor.

Per open and per close it notes the main thread's voluntary context
switches (/proc/PID/task/PID/status: each is one sleep the thread woke
from) and the wall time from the click or key until the server reports
the dialog's window mapped or unmapped, as the server tells a connection of
our own (the click and the key go through XTest on that connection: a
tool started per event, as xdotool is, takes up to a second on a busy
machine, which the figure would then mostly be made of). Before the
first round, and between opening and closing, the thread's wake-ups per
second are counted over a few seconds with nothing asked of it (the
preview running, the dialog closed or open). Prints each round and the
medians. Programs named after the loops (an earlier build) take their
rounds in turn with the first, under the same load.

--traced (before the program's path) attaches `strace -f` to the program
for the rounds: each system call then stops the thread twice for the
tracer, and each stop counts as a context switch, so a thread that makes
many calls looks as if it woke that often, and on a busy machine each stop
waits for the tracer to get a processor. It shows what a count taken under
a tracer is made of; the figures without it are the program's own.
"""

import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vorix_checks as v  # noqa: E402
from harness import XSession, window_name, x11_library  # noqa: E402

# The dialogs one may open: where to click on the main window, and the
# dialog's title.
DIALOGS = {
    "settings": ((229, 60), "Setting"),               # the toolbar's Settings
    "device": ((317, 60), "Device Setting"),          # the toolbar's Device Setting
    "capture": ((282, 414), "Capture Setting"),       # the OD panel's capture settings
    "motion": ((578, 414), "Motion Detection Setting"),  # the OD panel's motion (alarm) settings
}
SUBSTRUCTURE_NOTIFY = 1 << 19
DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY = 17, 18, 19
ESCAPE_KEYSYM = 0xFF1B
IDLE_SECONDS = 3.0
DEADLINE = 120.0


class WindowEvent(ctypes.Structure):
    # XMapEvent / XUnmapEvent / XDestroyWindowEvent share these first
    # fields; padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("pad", ctypes.c_long * 19)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)


class Display:
    """One connection of our own: the maps and unmaps of top-level windows
    as the server reports them, and input given through XTest."""

    def __init__(self, display):
        x11 = x11_library()
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XConnectionNumber.argtypes = x11.XPending.argtypes = x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(WindowEvent)]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler(ERROR_HANDLER)
        xtst = ctypes.CDLL("libXtst.so.6")
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11, self.xtst = x11, xtst
        self.dpy = x11.XOpenDisplay(display.encode())
        x11.XSelectInput(self.dpy, x11.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY)
        x11.XFlush(self.dpy)
        self.net_wm_name = x11.XInternAtom(self.dpy, b"_NET_WM_NAME", False)
        self.events = []  # (type, window, moment)

    def title(self, window):
        return window_name(self.x11, self.dpy, self.net_wm_name, window)

    def take(self, timeout):
        """Takes what the server reported within timeout seconds."""
        fd = self.x11.XConnectionNumber(self.dpy)
        if not self.x11.XPending(self.dpy):
            select.select([fd], [], [], max(timeout, 0))
        while self.x11.XPending(self.dpy):
            event = WindowEvent()
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY):
                self.events.append((event.type, event.window, time.monotonic()))

    def wait_for(self, what, found):
        """The moment found(type, window) first held for a reported event."""
        deadline = time.monotonic() + DEADLINE
        seen = 0
        while time.monotonic() < deadline:
            self.take(0.05)
            for kind, window, moment in self.events[seen:]:
                if found(kind, window):
                    self.events.clear()
                    return moment
            seen = len(self.events)
        raise SystemExit(f"no {what} within {DEADLINE:.0f} s")

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, True, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, False, 0)
        self.x11.XFlush(self.dpy)

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, True, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, False, 0)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def wakeups(pid):
    """The main thread's voluntary context switches so far."""
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise SystemExit(f"no context switches for {pid}")


def idle_rate(display, pid, seconds):
    """Wake-ups per second over `seconds` with nothing asked of the program
    (the server's news taken meanwhile, so nothing is held up)."""
    start, at = wakeups(pid), time.monotonic()
    end = at + seconds
    while (now := time.monotonic()) < end:
        display.take(end - now)
    return (wakeups(pid) - start) / (time.monotonic() - at)


def attach_tracer(pid):
    """strace -f on the program, once it has attached to the main thread."""
    tracer = subprocess.Popen(["strace", "-f", "-o", "/dev/null", "-p", str(pid)], stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, process_group=0)
    tracer.stderr.readline()  # "strace: Process PID attached"
    return tracer


def one_program(program, rounds, label, dialog_name, traced):
    """Per round: (open s, open wake-ups, close s, close wake-ups, open-idle /s), and the idle /s before."""
    v.PROGRAM = program
    with XSession(800, 600) as s:
        display = Display(s.env["DISPLAY"])
        run = v.Run(s)
        try:
            pid = run.app.pid
            _wid, geo = v.open_preview(s, "wakeups-preview")
            tracer = attach_tracer(pid) if traced else None
            idle = idle_rate(display, pid, IDLE_SECONDS)
            results = []
            dialog = []
            button, title = DIALOGS[dialog_name]
            for r in range(rounds):
                before, at = wakeups(pid), time.monotonic()
                display.click(geo[0] + button[0], geo[1] + button[1])

                def mapped(kind, window):
                    if kind == MAP_NOTIFY and display.title(window) == title:
                        dialog[:] = [window]
                        return True
                    return False
                shown = display.wait_for(title, mapped)
                opened = (shown - at, wakeups(pid) - before)
                open_idle = idle_rate(display, pid, IDLE_SECONDS)
                before, at = wakeups(pid), time.monotonic()
                display.key(ESCAPE_KEYSYM)
                gone = display.wait_for(f"{title} closed",
                                        lambda kind, window: kind in (UNMAP_NOTIFY, DESTROY_NOTIFY)
                                        and window == dialog[0])
                closed = (gone - at, wakeups(pid) - before)
                results.append((*opened, *closed, open_idle))
                print(f"{label}round {r + 1}: open {opened[0]:.3f} s, {opened[1]} wake-ups; close {closed[0]:.3f} s,"
                      f" {closed[1]} wake-ups; {open_idle:.0f}/s with the dialog open", flush=True)
                # The program's own work after the unmap (the dialog's
                # settings taken in) is counted as idle before the next open.
                idle_rate(display, pid, IDLE_SECONDS)
            if tracer:
                tracer.send_signal(signal.SIGINT)
                tracer.wait()
            return results, idle
        finally:
            display.close()
            run.close()


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def busy_loops(count):
    loops = []
    for _ in range(count):
        loops.append(subprocess.Popen(["taskset", "-c", "2-7", "sh", "-c", "while :; do :; done"],
                                      stdin=subprocess.DEVNULL, process_group=0))
    return loops


def main():
    args = sys.argv[1:]
    dialog_name = "settings"
    traced = False
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option.startswith("--dialog="):
            dialog_name = option.split("=", 1)[1]
        elif option == "--traced":
            traced = True
        else:
            print(__doc__)
            return 2
    if not args or dialog_name not in DIALOGS:
        print(__doc__)
        return 2
    programs = [os.path.abspath(args[0])] + [os.path.abspath(p) for p in args[3:]]
    rounds = int(args[1]) if len(args) > 1 else 5
    loop_count = int(args[2]) if len(args) > 2 else 16
    v.SHOTS = tempfile.mkdtemp(prefix="vorix-wakeups-")
    loops = busy_loops(loop_count)
    try:
        print(f"the {DIALOGS[dialog_name][1]} dialog{' (under strace -f)' if traced else ''}; {os.cpu_count()} processors, {loop_count} busy loops on processors 2-7,"
              f" load {os.getloadavg()[0]:.1f}", flush=True)
        results = {p: ([], []) for p in programs}
        # Each program in turn, so each meets the same load.
        for program in programs:
            label = f"{program}: " if len(programs) > 1 else ""
            rows, idle = one_program(program, rounds, label, dialog_name, traced)
            print(f"{label}{idle:.0f} wake-ups/s idle before the first open", flush=True)
            results[program][0].extend(rows)
            results[program][1].append(idle)
        for program in programs:
            rows, idles = results[program]
            if len(programs) > 1:
                print(program)
            print(f"  open:  median {median([r[0] for r in rows]):.3f} s, {median([r[1] for r in rows])} wake-ups")
            print(f"  close: median {median([r[2] for r in rows]):.3f} s, {median([r[3] for r in rows])} wake-ups")
            print(f"  idle:  {median(idles):.0f}/s with the preview, median"
                  f" {median([r[4] for r in rows]):.0f}/s with the dialog open")
        print(f"load after: {os.getloadavg()[0]:.1f}")
    finally:
        for loop in loops:
            os.killpg(loop.pid, signal.SIGTERM)
            loop.wait()
        subprocess.run(["rm", "-rf", v.SHOTS])
    return 0


if __name__ == "__main__":
    sys.exit(main())
