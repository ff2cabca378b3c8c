#!/usr/bin/python3
"""Start-up times of the real program: tools/splash-bench.py <path of vorix> [rounds] [<other vorix>...]

Starts the program on a virtual X display (simulated devices, a fresh
settings folder, as the whole-program checks start it) and notes, from the
moment it is started, when its splash window is mapped on the screen and
when its main window is, as the server reports each map to a connection of
our own (a tool started per look, as xdotool is, takes up to a second on a
busy machine, which the figure would then mostly be made of). The CPU time
its main thread had used when it put the splash on the screen, and at the
moments of its start before that, come from the program's own record
(VORIX_START_RECORD): on a busy machine the wall time is mostly waiting for
a core, and the CPU time is the work done before the splash. Goals: the
splash within 0.2 s and after at most 0.05 s of main-thread CPU; the main
window follows the splash's fixed 1.5 s moment. Prints each round, the
minimum, median and maximum, and those of the CPU of each stretch of the
start ("main": loading the program, up to its first line). Programs named
after the rounds (an earlier build) take their rounds in turn with the
first, under the same load.
"""

import ctypes
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vorix_checks as v  # noqa: E402
from harness import XSession, window_name, x11_library  # noqa: E402

SUBSTRUCTURE_NOTIFY = 1 << 19
MAP_NOTIFY = 19


def read_record(path):
    """(moment, thread CPU s, monotonic s, process CPU s) per line of the program's record
    (an earlier build notes no process CPU: None)."""
    moments = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ")
                if len(parts) >= 4 and all(p.replace(".", "", 1).isdigit() for p in parts[-3:]):
                    moments.append((" ".join(parts[:-3]), float(parts[-3]), float(parts[-2]), float(parts[-1])))
                elif len(parts) >= 3:
                    moments.append((" ".join(parts[:-2]), float(parts[-2]), float(parts[-1]), None))
    except (OSError, ValueError):
        pass
    return moments


class MapEvent(ctypes.Structure):
    # XMapEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int), ("pad", ctypes.c_long * 18)]


# A window gone before its name is asked for is no error of ours.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)


class MapWatcher:
    """The top-level windows mapped on a display, with when each was seen."""

    def __init__(self, display):
        x11 = x11_library()
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XConnectionNumber.argtypes = x11.XPending.argtypes = x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(MapEvent)]
        x11.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSetErrorHandler.argtypes = [ERROR_HANDLER.__class__]
        x11.XSetErrorHandler(ERROR_HANDLER)
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        x11.XSelectInput(self.dpy, x11.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY)
        x11.XFlush(self.dpy)
        self.net_wm_name = x11.XInternAtom(self.dpy, b"_NET_WM_NAME", False)
        self.mapped = []  # (window, moment)
        self.titles = {}

    def title(self, window):
        """The window's name (the program sets it as UTF-8, which XFetchName does not read)."""
        if window not in self.titles:
            name = window_name(self.x11, self.dpy, self.net_wm_name, window)
            if name is None:
                return None  # asked again on the next look
            self.titles[window] = name
        return self.titles[window]

    def wait(self, timeout):
        """Takes the maps the server reported within timeout seconds."""
        fd = self.x11.XConnectionNumber(self.dpy)
        if not self.x11.XPending(self.dpy):
            select.select([fd], [], [], timeout)
        while self.x11.XPending(self.dpy):
            event = MapEvent()
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == MAP_NOTIFY:
                self.mapped.append((event.window, time.monotonic()))
                self.title(event.window)  # while the window is there

    def seen(self, title):
        """When a window of this title was mapped, or None."""
        for window, moment in self.mapped:
            if self.title(window) == title:
                return moment
        return None

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class Spawned:
    """The program started as a desktop starts one (posix_spawn, vfork).
    The harness's own start runs a Python function in a full copy of this
    process before the program's first instruction, which on a busy
    machine adds some 40 ms to the CPU the program's thread is charged
    with; here the program's thread starts at its exec. It ends with its
    display server should this bench be killed."""

    def __init__(self, args, env):
        self.proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, process_group=0)
        self.pid = self.proc.pid

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class SpawningSession:
    """The display session, starting the program by Spawned."""

    def __init__(self, session):
        self.env = session.env

    def start(self, args, stdin=False, env=None):
        return Spawned(args, env if env is not None else self.env)


def one_round():
    """(splash seen s, main window seen s, the record's moments up to the splash's map)."""
    with XSession(800, 600) as s:
        watcher = MapWatcher(s.env["DISPLAY"])
        # The run names the program's start record, in its own folder.
        run = v.Run(SpawningSession(s))
        record = run.start_record
        try:
            os.setpriority(os.PRIO_PROCESS, run.app.pid, 0)
        except OSError:
            pass
        try:
            splash = main = None
            deadline = run.started + 60
            while time.monotonic() < deadline and main is None:
                watcher.wait(0.05)
                if splash is None and (moment := watcher.seen(v.SPLASH_TITLE)) is not None:
                    splash = moment - run.started
                if (moment := watcher.seen(v.MAIN_TITLE)) is not None:
                    main = moment - run.started
            moments = []
            for name, cpu, clock, process_cpu in read_record(record):
                moments.append((name, cpu, clock - run.started, process_cpu))
                if name == "map " + v.SPLASH_TITLE:
                    break
            else:
                moments = []
            return splash, main, moments
        finally:
            watcher.close()
            run.close()


def spread(values):
    values = sorted(x for x in values if x is not None)
    if not values:
        return "none"
    return f"min {values[0]:.3f} / median {values[len(values) // 2]:.3f} / max {values[-1]:.3f} s"


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    programs = [os.path.abspath(sys.argv[1])] + [os.path.abspath(p) for p in sys.argv[3:]]
    # With the program's icons, as it starts from its build or installed.
    v.Run.FOLDERS = v.Run.FOLDERS + ("icons",)
    # The watcher waits for the server's news, ahead of the others where
    # it may be, with the display server it starts; the program is put
    # back to the usual priority.
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    # Per program: splash moments, main-thread CPU, process CPU, main window
    # moments, and the CPU of each stretch ending at a moment.
    results = {p: ([], [], [], [], {}) for p in programs}
    print(f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}")
    for r in range(rounds):
        # Several programs take their rounds in turn, so each meets the
        # same load.
        for program in programs:
            v.PROGRAM = program
            splashes, cpus, process_cpus, mains, stretches = results[program]
            splash, main_window, moments = one_round()
            cpu = moments[-1][1] if moments else None
            splashes.append(splash)
            cpus.append(cpu)
            process_cpus.append(moments[-1][3] if moments else None)
            mains.append(main_window)
            before = 0.0
            for name, at, _, _ in moments:
                stretches.setdefault(name, []).append(at - before)
                before = at
            steps = ", ".join(f"{name} {at:.3f}" for name, at, _, _ in moments)
            label = f"{program}: " if len(programs) > 1 else ""
            print(f"{label}round {r + 1}: splash {splash} s after {cpu} s of main-thread CPU, main window"
                  f" {main_window} s [CPU at: {steps}]", flush=True)
    for program in programs:
        splashes, cpus, process_cpus, mains, stretches = results[program]
        if len(programs) > 1:
            print(program)
        print(f"splash on the screen: {spread(splashes)} (goal <= 0.2 s)")
        print(f"main-thread CPU before the splash: {spread(cpus)} (goal <= 0.05 s)")
        for name, values in stretches.items():
            print(f"  up to {name}: {spread(values)}")
        print(f"all threads' CPU before the splash: {spread(process_cpus)}")
        print(f"main window on the screen: {spread(mains)}")
    print(f"load after: {os.getloadavg()[0]:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
