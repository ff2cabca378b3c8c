#!/usr/bin/python3
"""The program's whole runs: vorix_checks.py <check> <path of vorix> [screenshot folder].

Each check copies the program with its data folders into a fresh folder (the
program writes Capture.ini beside itself), gives it a home of its own, and
starts it on a virtual X display against the simulated capture devices.
Screenshots go to the screenshot folder (default: the current one).

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import ctypes
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (PATIENCE, CheckFailed, XSession, expect, missing_tools, process_alive, run_check,  # noqa: E402
                     wait_until, x11_library)

MAIN_TITLE = "Vorix Video Capture"
SPLASH_TITLE = "Vorix Video Capture is starting"
PROGRAM = None
HELPER = "vorix-metafile-render"
# The camera RAW decoder, a library the program opens beside itself.
RAW_DECODER = "libvorix-raw.so"
# The helper through which the program asks the SMB network.
SMB_HELPER = "vorix-smb-list"
SHOTS = "."
# The display of the program started last: a failing wait tells what it shows.
_watched = []

# Places on the main window (window coordinates).
HOME_BUTTONS = {"DV": (94, 224), "TV": (242, 224), "OD": (390, 224), "BF": (538, 224)}
START_PAGE_BUTTON = (53, 60)
CLOSE_BUTTON = (619, 17)
MINIMISE_BUTTON = (587, 17)
FOURTH_COMMAND = (560, 420)   # the DV panel's fourth button beside its icon; empty on the TV panel
MOTION_BOX = (420, 462)       # the motion-detection check box of the OD panel
TRACK_BAR = (432, 404)        # the browser's position bar


class Run:
    """The program copied into a folder of its own and started on a display."""

    # The data folders copied beside the program.
    FOLDERS = ("skin", "Lang", "AlarmSound", "help")

    def __init__(self, session, beside=(HELPER, RAW_DECODER, SMB_HELPER)):
        self.folder = tempfile.mkdtemp(prefix="vorix-e2e-")
        source = os.path.dirname(os.path.abspath(PROGRAM))
        for sub in self.FOLDERS:
            if os.path.isdir(os.path.join(source, sub)):
                shutil.copytree(os.path.join(source, sub), os.path.join(self.folder, sub))
        self.program = os.path.join(self.folder, "vorix")
        # The metafile and SMB helpers and the RAW decoder sit beside the
        # program, as they do in build/bin (a check may leave them out).
        for name, target in [(PROGRAM, self.program)] + [(os.path.join(source, f), os.path.join(self.folder, f))
                                                          for f in beside]:
            if not os.path.exists(name):
                continue
            try:
                os.link(name, target)
            except OSError:
                shutil.copy2(name, target)
        home = os.path.join(self.folder, "home")
        os.makedirs(home)
        env = dict(session.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), VORIX_SIM_DEVICES="1")
        if "ALSA_CONFIG_PATH" not in env:
            # A desktop has a sound device; on a machine without one the
            # program says so once, in a hint over its window. The checks
            # get one that plays to nothing (a check may give its own).
            conf = os.path.join(self.folder, "asound-null.conf")
            with open(conf, "w") as f:
                f.write("pcm.!default {\n  type null\n}\n")
            env["ALSA_CONFIG_PATH"] = conf
        # The program's account of its start: a check may wait for a moment
        # of it that shows nowhere on the screen.
        self.start_record = os.path.join(self.folder, "start-record")
        env["VORIX_START_RECORD"] = self.start_record
        self.started = time.monotonic()
        self.app_env = env
        _watched[:] = [(session, self)]
        self.app = session.start([self.program], stdin=False, env=env)

    def wait_start_moment(self, moment, timeout=20):
        """Waits until the program notes `moment` in its start record."""
        def noted():
            try:
                with open(self.start_record) as f:
                    return any(line.startswith(moment + " ") for line in f), "not yet"
            except FileNotFoundError:
                return False, "no start record yet"
        wait_for(f"the start moment '{moment}'", noted, timeout=timeout)

    def close(self):
        # The program writes its settings as it ends: stopped first, it
        # cannot put a settings folder back into a folder already removed.
        self.app.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def pixel(rows, x, y):
    return rows[y][x]


def is_button_face(rgb):
    # The buttons' glass blue against the darker window behind them.
    r, g, b = rgb
    return b >= 80 and b > r + 20


def wait_gone(session, title, timeout):
    deadline = time.monotonic() + timeout * PATIENCE
    while time.monotonic() < deadline:
        out = session.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
        if not out.split():
            return time.monotonic()
        time.sleep(0.05)
    raise CheckFailed(f"window {title!r} still there after {timeout * PATIENCE:g} s; {seen_now()}")


def wait_for(what, probe, timeout=10):
    """Polls probe() -> (done, state) until done; the last state explains a
    failure, with what the screen showed then (see seen_now)."""
    return wait_until(what, probe, timeout, explain=seen_now)


def wait_for_clipboard(s, what, done, timeout=10):
    """Polls the clipboard's text until done(text); the text judged is the
    one a failure shows. Each look reads it once: a read may wait long for
    a busy owner."""
    def probe():
        text = s.get_clipboard()
        return done(text), f"clipboard {text[:300]!r}"
    return wait_for(what, probe, timeout)


def copied_box_text(s, wid, what):
    """The framed text a message box (or the login box) copies with Ctrl+C.
    The clipboard may still hold an earlier box's copy, caption and rules
    alike: a busy program takes this Ctrl+C later than the first look reads
    the clipboard, which then answered the old text."""
    s.set_clipboard("(this box not copied yet)")
    copied = [""]

    def copy():
        s.xdotool("windowfocus", wid)
        s.xdotool("key", "ctrl+c")
        copied[0] = s.get_clipboard()
        return "---" in copied[0], f"clipboard {copied[0]!r}"
    wait_for(f"{what} on the clipboard", copy, timeout=15)
    return copied[0]


class Tooltip:
    """Rests the pointer on (x, y) and finds the tooltip whose title matches
    `title`. A tooltip is mapped before it paints and goes again after a
    while: one that went before a busy machine let the check look is called
    up anew, as a user would, by pointing at the place again (not sooner
    than its pause and its showing, since every move starts the pause
    again)."""

    def __init__(self, session, x, y, title):
        self.session, self.x, self.y, self.title = session, x, y, title
        self.point()

    def point(self):
        self.session.xdotool("mousemove", self.x - 30, self.y)
        self.session.xdotool("mousemove", self.x, self.y)
        self.pointed = time.monotonic()

    def find(self):
        """(geometry, "") while the tooltip shows, else (None, why not)."""
        ids = self.session.tool(["xdotool", "search", "--onlyvisible", "--name", self.title], check=False).split()
        try:
            geometry = self.session.geometry(int(ids[0])) if ids else None
        except CheckFailed:
            geometry = None
        if geometry is not None:
            return geometry, ""
        if time.monotonic() - self.pointed > 4 * PATIENCE:
            self.point()
            return None, "the tooltip went before the check saw it; pointed at the place again"
        return None, "no tooltip yet"


def settled(session, name, geo):
    """A picture of `geo` once two pictures in a row agree: the window has
    drawn what it was last asked to."""
    last = [None]

    def same():
        rows = shot(session, name, geo)
        done, last[0] = rows == last[0], rows
        return done, "still changing"
    wait_for(f"{name}: the window's drawing settled", same, timeout=10)
    return last[0]


def wait_redrawn(session, name, geo, before, timeout=10):
    """A picture of `geo` once the window has drawn something other than
    `before` (a settled picture taken before the input that changes it) and
    that drawing has settled."""
    last = [None]

    def changed():
        rows = shot(session, name, geo)
        done, last[0] = rows != before and rows == last[0], rows
        return done, "the same picture as before" if rows == before else "still changing"
    wait_for(f"{name}: the window redrawn", changed, timeout=timeout)
    return last[0]


def visible_windows(session):
    """The mapped top-level windows as 'title' WxH+X+Y, bottom to top."""
    ids = set(session.tool(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                           check=False).split())
    found = []
    for wid in session.stacking():
        if str(wid) not in ids:
            continue
        title = session.tool(["xdotool", "getwindowname", str(wid)], check=False).strip()
        try:
            x, y, w, h = session.geometry(wid)
        except (CheckFailed, AttributeError):
            continue  # gone meanwhile
        found.append(f"{title!r} {w}x{h}+{x}+{y}")
    return found


def page_of(rows):
    """Which page of the main window a picture of it shows."""
    if on_start_page(rows):
        return "the start page"
    modes = [m for m in HOME_BUTTONS if not mode_problems(m, rows)]
    return f"the {'/'.join(modes)} page" if modes else "no page it knows (covered, or still painting)"


def seen_now():
    """What the last started program shows: its windows on the screen, top
    last, the main window's page, and whether it still runs. The screen is
    kept as vorix-failed.png."""
    if not _watched:
        return "no program started"
    session, run = _watched[0]
    try:
        parts = [f"windows {visible_windows(session)}"]
        ids = session.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(MAIN_TITLE)}$"],
                           check=False).split()
        if ids:
            geo = session.geometry(int(ids[0]))
            parts.append(f"main window on {page_of(shot(session, 'failed', geo))}")
        alive = process_alive(run.app.pid)
        parts.append("vorix runs" if alive else f"vorix ended: {run.app.errors()[-5:]}")
        return ", ".join(parts)
    except Exception as e:  # the description must never hide the failure itself
        return f"(the screen could not be described: {e})"


def on_start_page(rows):
    return (all(is_button_face(pixel(rows, *at)) for at in HOME_BUTTONS.values())
            and not is_button_face(pixel(rows, *START_PAGE_BUTTON)))


def main_window(session):
    """The main window once it takes input: mapped, in front and painted
    (the start page's buttons show at their places on the screen), and the
    splash gone. The main window maps while the splash still runs its modal
    moment, and a click then is dropped by the disabled window."""
    wid = session.find_window(MAIN_TITLE, timeout=20)
    session.wait_viewable(wid)
    wait_gone(session, SPLASH_TITLE, 20)
    geo = session.geometry(wid)

    def start_page():
        rows = shot(session, "first-paint", geo)
        faces = [m for m, at in HOME_BUTTONS.items() if not is_button_face(pixel(rows, *at))]
        return not faces, f"start-page buttons not painted: {faces}"
    wait_for("the main window's first paint", start_page, timeout=20)
    return wid, geo


def click(session, geo, at):
    session.xdotool("mousemove", geo[0] + at[0], geo[1] + at[1])
    session.xdotool("click", "1")


def press_until(session, geo, at, what, reached, again=None, timeout=20, every=10):
    """Clicks `at` and waits for reached() -> (done, state). Only where
    again() says the click was not taken (the screen still shows the page
    it was given on, where one more click does the same) is it given once
    more, `every` s after the last: a busy program may take a click late,
    and a second one then must change nothing."""
    last = [time.monotonic()]
    click(session, geo, at)

    def probe():
        done, state = reached()
        if not done and again and time.monotonic() - last[0] >= every and again():
            click(session, geo, at)
            last[0] = time.monotonic()
        return done, state
    return wait_for(what, probe, timeout)


def go_home(session, geo, name):
    """The toolbar's Start Page button, until the start page shows."""
    def home():
        rows = shot(session, name, geo)
        return on_start_page(rows), f"on {page_of(rows)}"
    press_until(session, geo, START_PAGE_BUTTON, "the start page", home,
                again=lambda: is_button_face(pixel(shot(session, name, geo), *START_PAGE_BUTTON)))


def open_mode(session, geo, mode, name, ready=None, timeout=20):
    """A start-page button, until `ready` (default: the mode's page shows).
    The button is given again while the start page still shows."""
    def page():
        rows = shot(session, name, geo)
        problems = mode_problems(mode, rows)
        return not problems, f"on {page_of(rows)}: {problems}"
    return press_until(session, geo, HOME_BUTTONS[mode], f"{mode}: its page", ready or page,
                       again=lambda: on_start_page(shot(session, name, geo)), timeout=timeout)


def shot(session, name, geo):
    path = os.path.join(SHOTS, f"vorix-{name}.png")
    rows = session.screenshot(path)
    return [row[geo[0]:geo[0] + geo[2]] for row in rows[geo[1]:geo[1] + geo[3]]]


def check_start():
    """The splash (496 x 193) shows, then goes; the shaped 640 x 480 main
    window is there after it. How long the splash stays is the program's
    own timer's matter (a unit test runs it on the test clock); here a busy
    machine may stretch it at will."""
    status = missing_tools(("xev",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        listener = s.start(["xev", "-root", "-event", "substructure"], stdin=False)
        # xev only speaks on events: a window it must report shows it listens.
        wait_for("xev listening", lambda: (heard(s, listener, "CreateNotify"), "nothing heard"), timeout=10)
        run = Run(s)
        try:
            wid, geo = main_window(s)
            expect(geo[2:] == (640, 480), f"the main window is {geo[2]}x{geo[3]}")
            # The root's events, in order: the splash made at its size,
            # mapped, then unmapped, while the main window stays.
            events = root_events(listener)
            splash = [w for w, kind, size in events if kind == "CreateNotify" and size == (496, 193)]
            expect(len(splash) == 1, f"splash windows made: {splash} (events {events[-20:]})")
            kinds = [kind for w, kind, size in events if w == splash[0]]
            expect(kinds[:3] == ["CreateNotify", "MapNotify", "UnmapNotify"],
                   f"the splash was {kinds}")
            expect(not any(w == wid and kind in ("UnmapNotify", "DestroyNotify") for w, kind, size in events),
                   f"the main window went away: {events}")
            expect(s.shape_extents(wid) is not None, "the main window has no shape")
            rows = shot(s, "start-page", geo)
            # The rounded outline: the corner belongs to the desktop, the
            # title band to the window.
            root_rows = s.screenshot()
            corner = root_rows[geo[1]][geo[0]]
            expect(corner != (255, 0, 255), "the fuchsia key shows at the corner")
            expect(is_button_face(pixel(rows, *HOME_BUTTONS["OD"])), "the start page's buttons are missing")
            expect(not is_button_face(pixel(rows, *START_PAGE_BUTTON)), "the toolbar shows on the start page")
        finally:
            run.close()


def heard(session, listener, kind):
    """Makes and unmakes a window of our own until the listener reports it."""
    try:
        subprocess.run(["python3", "-c", _ONE_WINDOW], env=session.env, timeout=20 * PATIENCE, capture_output=True)
    except subprocess.TimeoutExpired:
        pass  # a starved machine: the window may come yet, or the next call makes another
    return any(kind in line for line in root_event_lines(listener))


# Opens and closes one unmapped window: a CreateNotify on the root.
_ONE_WINDOW = (
    "import ctypes;x=ctypes.CDLL('libX11.so.6');x.XOpenDisplay.restype=ctypes.c_void_p;"
    "x.XOpenDisplay.argtypes=[ctypes.c_char_p];d=x.XOpenDisplay(None);"
    "x.XDefaultRootWindow.restype=ctypes.c_ulong;x.XDefaultRootWindow.argtypes=[ctypes.c_void_p];"
    "x.XCreateSimpleWindow.restype=ctypes.c_ulong;"
    "x.XCreateSimpleWindow.argtypes=[ctypes.c_void_p,ctypes.c_ulong]+[ctypes.c_int]*4+[ctypes.c_uint,"
    "ctypes.c_ulong,ctypes.c_ulong];"
    "w=x.XCreateSimpleWindow(d,x.XDefaultRootWindow(d),0,0,1,1,0,0,0);"
    "x.XDestroyWindow.argtypes=[ctypes.c_void_p,ctypes.c_ulong];x.XDestroyWindow(d,w);"
    "x.XSync.argtypes=[ctypes.c_void_p,ctypes.c_int];x.XSync(d,0)")


def root_event_lines(listener):
    while not listener.lines.empty():
        line = listener.lines.get()
        if line is not None:
            listener.seen.append(line)
    return listener.seen


def root_events(listener):
    """(window, kind, (width, height) or None) of every event xev printed."""
    events = []
    text = "\n".join(root_event_lines(listener))
    for block in re.split(r"\n(?=\w+Notify event)", text):
        m = re.match(r"(\w+Notify) event", block)
        if not m:
            continue
        windows = re.findall(r"\bwindow (0x[0-9a-f]+)", block)
        size = re.search(r"width (\d+), height (\d+)", block)
        events.append((int(windows[-1], 16), m.group(1), size and (int(size.group(1)), int(size.group(2)))))
    return events


def check_starts():
    """A dozen starts at once, each in a folder and home of its own, all show
    a window: a start whose GUI thread falls asleep while X work waits shows
    nothing and fails here."""
    starts, limit = 12, 60
    with XSession(800, 600) as s:
        runs = []
        try:
            for _ in range(starts):
                runs.append(Run(s))
            waiting = {run.app.pid: run for run in runs}
            deadline = time.monotonic() + limit
            while waiting:
                for pid, run in list(waiting.items()):
                    if s.tool(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False).split():
                        del waiting[pid]
                    elif not process_alive(pid):
                        raise CheckFailed(f"start {pid} ended: {run.app.errors()[-5:]}")
                expect(time.monotonic() < deadline,
                       f"{len(waiting)} of {starts} starts showed no window in {limit} s (pids {sorted(waiting)})")
                time.sleep(0.1)
        finally:
            for run in runs:
                run.app.stop()
                run.close()


def check_no_display():
    """Started where no X server answers (none named, or one that is not
    up yet), the program says so and ends with a failure status instead of
    running on unseen."""
    folder = tempfile.mkdtemp(prefix="vorix-e2e-")
    try:
        program = os.path.join(folder, "vorix")
        shutil.copy2(PROGRAM, program)
        for display in (None, ":65000"):
            env = dict(os.environ, HOME=folder, VORIX_SIM_DEVICES="1")
            env.pop("DISPLAY", None)
            if display:
                env["DISPLAY"] = display
            try:
                r = subprocess.run([program], env=env, capture_output=True, text=True, timeout=20 * PATIENCE)
            except subprocess.TimeoutExpired:
                raise CheckFailed(f"DISPLAY={display}: still running after {20 * PATIENCE:g} s")
            expect(r.returncode != 0, f"DISPLAY={display}: exited with {r.returncode}")
            expect("cannot open display" in r.stderr, f"DISPLAY={display}: said {r.stderr!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def warning_shown(session):
    return bool(session.tool(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], check=False).split())


def mode_problems(mode, rows):
    """What is wrong with the picture of `mode`'s page; empty when it is right."""
    problems = []
    if not is_button_face(pixel(rows, *START_PAGE_BUTTON)):
        problems.append("no toolbar")
    fourth = is_button_face(pixel(rows, *FOURTH_COMMAND))
    if mode == "DV" and not fourth:
        problems.append("no DV command button")
    elif mode == "TV" and fourth:
        problems.append("a fourth command button")
    elif mode == "OD":
        if not fourth:
            problems.append("no motion settings button")
        if max(pixel(rows, *MOTION_BOX)) >= 80:
            problems.append(f"the motion box area is {pixel(rows, *MOTION_BOX)}")
    elif mode == "BF" and min(pixel(rows, *TRACK_BAR)) <= 150:
        problems.append(f"no position bar ({pixel(rows, *TRACK_BAR)})")
    return problems


def check_modes():
    """The start page's four buttons each open their mode and its panels:
    the simulated DV camcorder and TV card give the DV and TV modes their
    device, so no mode warns of a missing one."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = main_window(s)
            for mode in ("DV", "TV", "OD", "BF"):
                def shown():
                    rows = shot(s, f"mode-{mode}", geo)
                    problems = mode_problems(mode, rows)
                    if warning_shown(s):
                        problems.append("refused with a warning")
                    return not problems, f"on {page_of(rows)}: {problems}"
                open_mode(s, geo, mode, f"mode-{mode}", ready=shown)
                go_home(s, geo, f"after-{mode}")
        finally:
            run.close()


def check_drag():
    """Pressing on the window's background and moving the pointer moves the borderless window."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = main_window(s)
            for at in ((450, 15), (330, 440)):  # the title band, the start page's panel
                x, y = geo[0] + at[0], geo[1] + at[1]
                s.xdotool("mousemove", x, y)
                s.xdotool("mousedown", "1")
                for step in range(1, 6):
                    s.xdotool("mousemove", x + 12 * step, y + 8 * step)
                    time.sleep(0.05)
                s.xdotool("mouseup", "1")
                want = (geo[0] + 60, geo[1] + 40)
                geo = wait_for(f"pressed at {at}: the window at {want}",
                               lambda: (s.geometry(wid)[:2] == want, s.geometry(wid)))
        finally:
            run.close()


def check_close():
    """The Close button writes Capture.ini (mode 0600) and the program ends with 0."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            ini = os.path.join(run.folder, "Capture.ini")
            wid, geo = main_window(s)
            os.remove(ini)  # written at start-up from the defaults; the close writes it again
            click(s, geo, CLOSE_BUTTON)
            status = run.app.proc.wait(20)
            expect(status == 0, f"vorix exited with {status}: {run.app.errors()[-5:]}")
            expect(os.path.exists(ini), "no Capture.ini after Close")
            expect(stat.S_IMODE(os.stat(ini).st_mode) == 0o600, "Capture.ini is readable by others")
            with open(ini) as f:
                text = f.read()
            expect("[General]" in text and "[Device]" in text, "Capture.ini lacks its sections")
            expect(not process_alive(run.app.pid), "vorix still runs")
        finally:
            run.close()


def viewable(session, wid):
    return "IsViewable" in session.tool(["xwininfo", "-id", str(wid)], check=False)


def minimise_and_restore(session, run, restore):
    """The program's own minimise button hides the window; restore(wid)
    brings it back, in its place and size, painted, and the button works
    again."""
    wid, geo = main_window(session)
    for round_ in (1, 2):
        if round_ == 1:
            # Half a second after it shows, the program restores its main
            # window once, as it starts: a minimise before that is undone at
            # once, too quickly for a poll to see. Only then is the button
            # given again.
            press_until(session, geo, MINIMISE_BUTTON, "minimised (round 1)",
                        lambda: (not viewable(session, wid), "still viewable"), again=lambda: viewable(session, wid))
            # A quick machine minimises before that restore, and the clicks
            # below, each one alone, would come while it is still due: one
            # of them would be undone as if dropped. The rounds that follow
            # wait for the start to end, as a user's clicks do, who cannot
            # see the window, aim and click three times within its first
            # half second.
            run.wait_start_moment("start restored")
        else:
            # One click, however soon after the restore: a click the
            # program drops is a fault this check is here to see.
            click(session, geo, MINIMISE_BUTTON)
            wait_for(f"minimised (round {round_})", lambda: (not viewable(session, wid), "still viewable"))
        restore(wid)
        wait_for(f"restored (round {round_})", lambda: (viewable(session, wid), "not viewable"))
        now = session.geometry(wid)
        expect(now == geo, f"restored at {now}, was {geo}")

        def painted():
            rows = shot(session, f"restored-{round_}", geo)
            faces = [m for m, at in HOME_BUTTONS.items() if not is_button_face(pixel(rows, *at))]
            return not faces, f"start-page buttons not painted: {faces}"
        wait_for("the restored window's paint", painted)
    return wid, geo


def map_and_click(session, wid, x, y):
    """Maps the window and clicks at (x, y) through XTest in one flush, as
    a task bar's restore and a quick user's click come: the program reads
    the map and the click together. (xdotool would send a click that
    follows a window command as an event of its own making.)"""
    x11 = x11_library()
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(session.display.encode())
    expect(dpy, f"cannot open {session.display}")
    try:
        x11.XMapWindow(dpy, wid)
        xtst.XTestFakeMotionEvent(dpy, 0, x, y, 0)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def check_minimise():
    """Without a window manager another client's map restores the window;
    a click that comes right with the map is taken by the restored window."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = minimise_and_restore(s, run, lambda wid: s.xdotool("windowmap", wid))
            # The user clicks the moment the window is back: the map and a
            # click on the minimise button reach the program together. The
            # server maps before it clicks, so the window is there to take
            # the click, and only the program can lose it.
            click(s, geo, MINIMISE_BUTTON)
            wait_for("minimised (round 3)", lambda: (not viewable(s, wid), "still viewable"))
            map_and_click(s, wid, geo[0] + MINIMISE_BUTTON[0], geo[1] + MINIMISE_BUTTON[1])
            wait_for("minimised by the click that came with the map", lambda: (not viewable(s, wid), "still viewable"))
        finally:
            run.close()


def check_minimise_wm():
    """Under a window manager (openbox) the manager's restore brings the window back."""
    status = missing_tools(("openbox",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        start_openbox(s)
        run = Run(s)
        try:
            minimise_and_restore(s, run, lambda wid: s.xdotool("windowactivate", wid))
        finally:
            run.close()


def program_main(namespace, tools=("Xvfb", "xdotool", "xwininfo", "import"), more_missing=None):
    """The command line of a script of program checks: the check's name, the
    program, the screenshot folder. `more_missing` says (77) when something
    else the checks need is not installed."""
    global PROGRAM, SHOTS
    if len(sys.argv) < 3:
        print(namespace.get("__doc__"))
        return 2
    PROGRAM = os.path.abspath(sys.argv[2])
    SHOTS = sys.argv[3] if len(sys.argv) > 3 else "."
    os.makedirs(SHOTS, exist_ok=True)
    status = missing_tools(tools)
    if status is None and more_missing:
        status = more_missing()
    if status is not None:
        return status
    return run_check(namespace, sys.argv[1], ())


def main():
    return program_main(globals())


# ---- what the user is told at start-up --------------------------------------

def check_notices():
    """Settings that cannot be written are told in a warning over the window."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = main_window(s)
            # Close and start again with "Capture.ini" taken by a folder: no
            # save can replace it, whoever runs the program.
            click(s, geo, CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            ini = os.path.join(run.folder, "Capture.ini")
            os.remove(ini)
            os.mkdir(ini)
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            # Only mapped: the warning may already stand over the start page's
            # buttons, so their first paint is not waited for here.
            s.wait_viewable(s.find_window(MAIN_TITLE, timeout=20))
            warning = s.find_window("Warning", timeout=20)
            s.wait_viewable(warning)
            wx, wy, ww, wh = s.geometry(warning)
            s.screenshot(os.path.join(SHOTS, "vorix-settings-warning.png"))
            expect(ww > 0 and wh > 0, "the warning has no size")
            expect(process_alive(run.app.pid), "vorix ended instead of running on")
        finally:
            run.close()


# ---- the capture preview's display ----------------------------------------------

PREVIEW_PANEL = (232, 86, 398, 300)   # the OD/DV/TV modes' picture panel (window coordinates)
FULL_SCREEN_BUTTON = (405, 60)        # the toolbar's full-screen button
BAR_COLOURS = {(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255)}


def bar_colours(rows, left, top, width, height):
    """The simulated camera's bar colours found along a row a third of the way down."""
    y = top + height // 3
    return {tuple(rows[y][x]) for x in range(left + 2, left + width - 2, 4)} & BAR_COLOURS


def check_preview_in_panel():
    """The other-device mode previews the simulated camera inside the program's
    picture panel: its colour bars fill the panel, and nothing else opens."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "preview-opened")

            def bars():
                found = bar_colours(shot(s, "preview-panel", geo), *PREVIEW_PANEL)
                return len(found) >= 6, f"bar colours in the panel: {sorted(found)}"
            wait_for("the preview in the panel", bars, timeout=20)
            # The screen's top-level windows: only the main window is large.
            tree = s.tool(["xwininfo", "-root", "-children"], check=False)
            sizes = re.findall(r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+-?\d+\+-?\d+", tree, re.M)
            big = [w for w, width, height in sizes if int(width) >= 300 and int(w, 16) != int(wid)]
            expect(not big, f"the preview opened windows of its own: {big}")
        finally:
            run.close()


def check_full_screen():
    """The toolbar's full-screen button shows the preview over the whole screen;
    Escape leaves full screen and the preview is back in its panel."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "preview-opened")
            wait_for("the preview in the panel",
                     lambda: (len(bar_colours(shot(s, "fs-before", geo), *PREVIEW_PANEL)) >= 6, "no bars"), timeout=20)
            # The start ends by bringing the main window forward, half a
            # second after it shows, which a busy machine may delay past
            # the preview: then it would take the keyboard from the
            # full-screen window, and Escape would reach the main window.
            run.wait_start_moment("start restored")
            click(s, geo, FULL_SCREEN_BUTTON)

            def covered():
                rows = s.screenshot(os.path.join(SHOTS, "vorix-full-screen.png"))
                corners = [bar_colours(rows, 0, 0, 800, 600), bar_colours(rows, 0, 150, 800, 450)]
                return all(len(c) >= 6 for c in corners), f"bar colours across the screen: {corners}"
            wait_for("the full-screen preview", covered, timeout=10)
            s.xdotool("key", "Escape")

            def back():
                rows = s.screenshot(os.path.join(SHOTS, "vorix-after-full-screen.png"))
                outside = tuple(rows[20][20])
                inside = bar_colours([r[geo[0]:geo[0] + geo[2]] for r in rows[geo[1]:geo[1] + geo[3]]], *PREVIEW_PANEL)
                return outside not in BAR_COLOURS and len(inside) >= 6, f"outside {outside}, panel {sorted(inside)}"
            wait_for("the preview back in its panel", back, timeout=10)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_full_screen_with_nothing_playing():
    """Full Screen pressed in the media browser with nothing playing is not
    kept for later: the capture mode opened next shows its preview in the
    panel, not over the whole screen."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = main_window(s)
            open_mode(s, geo, "BF", "fs-nothing-browser")
            click(s, geo, FULL_SCREEN_BUTTON)
            go_home(s, geo, "fs-nothing-home")
            open_mode(s, geo, "OD", "fs-nothing-preview",
                      ready=lambda: (len(bar_colours(shot(s, "fs-nothing-preview", geo), *PREVIEW_PANEL)) >= 6,
                                     "no bars in the panel"), timeout=60)
            rows = s.screenshot(os.path.join(SHOTS, "vorix-fs-nothing-screen.png"))
            outside = tuple(rows[20][20])
            expect(outside not in BAR_COLOURS, f"the screen outside the window shows {outside}: the preview is full screen")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_full_screen_double_click():
    """A double click on the preview goes full screen; one on the full-screen
    picture comes back: the clicks pass through the video to the program."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "preview-opened")
            wait_for("the preview in the panel",
                     lambda: (len(bar_colours(shot(s, "dbl-before", geo), *PREVIEW_PANEL)) >= 6, "no bars"), timeout=20)
            # As in the button's check: the start's last step must not take
            # the keyboard and the front from the full-screen window.
            run.wait_start_moment("start restored")

            def full_screen_now():
                rows = s.screenshot(os.path.join(SHOTS, "vorix-dbl-full-screen.png"))
                return tuple(rows[5][5]) in BAR_COLOURS, f"top-left pixel {tuple(rows[5][5])}"

            # Every double click toggles full screen, so one given again
            # while the program is still busy with the first would take it
            # back out. Given once the preview shows, it is taken; it is
            # given again only after a wait that no busy machine has come
            # near, in case the panel was between two pictures.
            last = [0.0]

            def full_screen():
                on, state = full_screen_now()
                if not on and time.monotonic() - last[0] >= 10 * PATIENCE / 3:
                    s.xdotool("mousemove", geo[0] + PREVIEW_PANEL[0] + 70, geo[1] + PREVIEW_PANEL[1] + 150)
                    s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
                    last[0] = time.monotonic()
                return on, state
            wait_for("full screen after a double click", full_screen, timeout=20)
            s.xdotool("mousemove", 400, 300)
            s.xdotool("click", "--repeat", "2", "--delay", "80", "1")

            def back():
                on, state = full_screen_now()
                return not on, state
            wait_for("back from full screen after a double click", back)
        finally:
            run.close()



# ---- recording and snapshots in the other-devices mode ----------------------------

OD_START = (380, 414)   # the OD panel's Start/Stop button
OD_SHOT = (478, 414)    # the OD panel's snapshot button
STAMPED = re.compile(r"^(.*)-\d{6}_\d{6}\.(avi|asf|wmv)$")


def open_preview(s, name):
    """The other-devices mode from the start page, once its preview's bars
    show in the panel."""
    wid, geo = main_window(s)

    def bars():
        rows = shot(s, name, geo)
        found = bar_colours(rows, *PREVIEW_PANEL)
        return len(found) >= 6, f"on {page_of(rows)}, bar colours in the panel {sorted(found)}"
    open_mode(s, geo, "OD", name, ready=bars, timeout=60)
    return wid, geo


def files_below(folder, suffixes):
    found = []
    for top, _dirs, names in os.walk(folder):
        found += [os.path.join(top, n) for n in names if n.lower().endswith(suffixes)]
    return sorted(found)


def recorded_frames(path):
    """The pictures an AVI capture file holds so far. The file is set aside
    at its full size before the recording, so its size tells nothing:
    the chunks of its movie list are walked until the first that is not
    written yet (zeros, or past the end)."""
    try:
        with open(path, "rb") as f:
            head = f.read(1 << 16)
            if head[:4] != b"RIFF" or head[8:12] != b"AVI ":
                return 0
            at = head.find(b"movi")
            if at < 0:
                return 0
            at += 4
            frames = 0
            while True:
                f.seek(at)
                chunk = f.read(8)
                if len(chunk) < 8 or chunk[:4] == b"\0\0\0\0":
                    return frames
                size = int.from_bytes(chunk[4:], "little")
                if chunk[2:4] in (b"dc", b"db") and size:
                    # A frame counts once its last byte is in the file. An
                    # empty chunk holds no picture: it keeps the timing in
                    # place of a frame the camera did not deliver (a busy
                    # machine starves it), so it is not counted.
                    f.seek(at + 8 + size - 1)
                    if f.read(1) == b"":
                        return frames
                    frames += 1
                at += 8 + size + (size & 1)
    except OSError:
        return 0


def is_avi(path):
    """Whether the file starts as an AVI does; a file not written yet (too
    short, or its first bytes zeros) is taken for one."""
    try:
        with open(path, "rb") as f:
            head = f.read(12)
    except OSError:
        return True
    return len(head) < 12 or (head[:4] in (b"RIFF", b"\0\0\0\0") and head[8:12] in (b"AVI ", b"\0\0\0\0"))


def wait_recorded_frames(folder, frames, what, timeout=60):
    """Returns once a capture file (.rec) below `folder` holds `frames`
    video frames: the length of a recording counted on the camera's clock,
    which a busy machine cannot shorten."""
    def counted():
        got = {os.path.basename(f): recorded_frames(f) for f in files_below(folder, (".rec",))}
        return any(n >= frames for n in got.values()), f"frames in the capture files: {got}"
    wait_for(what, counted, timeout)


def close_program(s, run):
    """Closes the program by its Close button and answers the path of the
    Capture.ini its close wrote."""
    wid, geo = main_window(s)
    click(s, geo, CLOSE_BUTTON)
    expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
    return os.path.join(run.folder, "Capture.ini")


def start_openbox(s):
    """openbox on the session's display, once it manages windows."""
    return s.start_openbox()


def restart_with(s, run, values, prepare=None):
    """Closes the program, puts `values` (key: value) into the Capture.ini
    its close wrote, runs prepare() (when given) while it is down, and starts
    it again."""
    ini = close_program(s, run)
    with open(ini) as f:
        text = f.read()
    for key, value in values.items():
        expect(f"\n{key}=" in text, f"Capture.ini has no {key}")
        text = re.sub(rf"\n{key}=[^\n]*", f"\n{key}={value}", text)
    with open(ini, "w") as f:
        f.write(text)
    if prepare:
        prepare()
    run.app = s.start([run.program], stdin=False, env=run.app_env)


def check_preview_live():
    """The other-devices mode shows the simulated camera live: a later
    picture of the panel differs from the first, and both show the colour
    bars."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "live-0")
            first = shot(s, "live-1", geo)
            x0, y0, w, h = PREVIEW_PANEL
            panel = lambda rows: [tuple(p) for r in rows[y0:y0 + h] for p in r[x0:x0 + w]]
            later = []

            def changed():
                later[:] = [shot(s, "live-2", geo)]
                count = sum(a != b for a, b in zip(panel(first), panel(later[0])))
                return count > 0, f"{count} pixels of the panel changed"
            wait_for("the preview changing", changed, timeout=10)
            expect(len(bar_colours(first, *PREVIEW_PANEL)) >= 6 and len(bar_colours(later[0], *PREVIEW_PANEL)) >= 6,
                   "the bars are missing from a picture")
        finally:
            run.close()


def wait_first_frame(run, what="the recording's first frame", timeout=30):
    """Until a capture file holds a frame. The capture file is made (and may
    be preallocated) before the recording's graph runs: a Stop pressed
    before the first frame ends a recording that has nothing in it. A
    capture file that is no AVI (an encoder card's stream) tells only that
    it is there."""
    def begun_recording():
        files = files_below(run.folder, (".rec",))
        counted = {os.path.basename(f): recorded_frames(f) for f in files}
        other = [f for f in files if not is_avi(f)]
        return any(counted.values()) or bool(other), f"frames in the capture files: {counted}"
    wait_for(what, begun_recording, timeout=timeout)


def record_clip(s, run, geo, length):
    """Start, `length` s, Stop in the other-devices mode, until the stamped
    video is there. Start/Stop is one toggle, so each click is given once,
    the Stop only after the capture file shows the recording under way. A
    busy machine may take either click late: the answer is the (shortest,
    longest) length the recording can have from what was seen."""
    clicked = time.monotonic()
    click(s, geo, OD_START)
    wait_first_frame(run)
    begun = time.monotonic()
    time.sleep(length)  # the length of the recording under test, not a wait for a state
    stopped = time.monotonic()
    click(s, geo, OD_START)
    wait_stamped(run)
    return stopped - begun, time.monotonic() - clicked


def wait_stamped(run, kinds=(".avi", ".asf", ".wmv")):
    """Until a recording is kept under its stamped name; that video."""
    def stamped():
        videos = [v for v in files_below(run.folder, kinds) if STAMPED.match(os.path.basename(v))]
        return bool(videos), f"files: {files_below(run.folder, ('',))[-12:]}"
    wait_for("the stamped recording", stamped, timeout=60)
    return [v for v in files_below(run.folder, kinds) if STAMPED.match(os.path.basename(v))][0]


def check_record():
    """Start, 5 s, Stop: a stamped video with video and audio as long as the
    recording ran, in the mode's album, with its companion picture."""
    status = missing_tools(("ffprobe", "djpeg"))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "record-before")
            span = record_clip(s, run, geo, 5)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            video = [v for v in files_below(run.folder, (".avi", ".asf", ".wmv"))
                     if STAMPED.match(os.path.basename(v))][0]
            expect(os.path.dirname(video) == album, f"the video is in {os.path.dirname(video)}, not {album}")
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration",
                                    "-of", "default=nw=1", video], capture_output=True, text=True)
            kinds = re.findall(r"codec_type=(\w+)", probe.stdout)
            duration = float(re.search(r"duration=([\d.]+)", probe.stdout).group(1))
            expect("video" in kinds and "audio" in kinds, f"streams {kinds}: {probe.stderr}")
            expect(span[0] - 0.5 <= duration <= span[1] + 0.5,
                   f"the recording lasts {duration} s, not {span[0]:.2f}-{span[1]:.2f} s")
            companion = video[:-4] + ".jpg"
            expect(os.path.exists(companion), f"no companion picture {companion}")
            decoded = subprocess.run(["djpeg", "-pnm", companion], capture_output=True)
            expect(decoded.returncode == 0 and re.match(rb"P6\s+640\s+480\s", decoded.stdout) is not None,
                   f"the companion picture is no whole 640 x 480 JPEG: {decoded.stderr[-200:]!r}")
            expect(not files_below(run.folder, (".rec",)), "the capture file was left behind")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_snapshot():
    """The snapshot button writes a JPEG that djpeg decodes at the size the
    settings give: the camera's own 640 x 480 at 150 %."""
    status = missing_tools(("djpeg",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            restart_with(s, run, {"PictrueSize": "150"})
            wid, geo = open_preview(s, "snapshot-before")
            click(s, geo, OD_SHOT)
            wait_for("the snapshot", lambda: (bool(files_below(run.folder, (".jpg",))), "no picture"), timeout=20)
            picture = files_below(run.folder, (".jpg",))[0]
            size = None

            def decoded():
                nonlocal size
                r = subprocess.run(["djpeg", "-pnm", picture], capture_output=True)
                m = re.match(rb"P[56]\s+(\d+)\s+(\d+)", r.stdout)
                size = m and (int(m.group(1)), int(m.group(2)))
                return r.returncode == 0 and bool(size), f"djpeg said {r.returncode} {r.stderr[-200:]}"
            wait_for("a complete JPEG", decoded, timeout=10)
            expect(size == (960, 720), f"the snapshot is {size}")
        finally:
            run.close()


def check_no_space():
    """With less free space than the minimum, Start shows the hint and nothing records."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            # More megabytes than any disk holds.
            restart_with(s, run, {"MinFreeSpace": "2000000000"})
            wid, geo = open_preview(s, "no-space-before")
            click(s, geo, OD_START)
            hint = s.find_window("Hint", timeout=10)
            s.wait_viewable(hint)
            s.screenshot(os.path.join(SHOTS, "vorix-no-space-hint.png"))
            # The hint sits in the screen's corner, over the Snapshot
            # button on this small screen: it is moved aside, as a user
            # would drag it.
            s.xdotool("windowmove", str(hint), "0", "0")
            wait_for("the hint moved aside", lambda: (s.geometry(hint)[:2] == (0, 0), s.geometry(hint)), timeout=10)
            # A snapshot asked for after Start is written only once the
            # program has handled the Start click to its end: a recording
            # begun there would have made its capture file before it.
            click(s, geo, OD_SHOT)
            wait_for("the snapshot after Start",
                     lambda: (bool(files_below(run.folder, (".jpg",))), f"files: {files_below(run.folder, ('',))[-12:]}"),
                     timeout=20)
            expect(not files_below(run.folder, (".avi", ".asf", ".rec")), "something was recorded")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()



# ---- the media browser --------------------------------------------------------------

VIEWER = (10, 146, 216, 288)   # the thumbnail column (window coordinates)
BF_PLAY = (372, 441)           # the browser's Play button, under the player's panel


def viewer_cell(slot):
    """The centre of a slot's thumbnail (window coordinates): two columns of
    80 x 60 thumbnails, 84 pixels apart, from 4 pixels in."""
    col, row = slot % 2, slot // 2
    return VIEWER[0] + 4 + col * 84 + 40, VIEWER[1] + 4 + row * 80 + 30


def colourful(rows, left, top, width, height):
    """Pixels of strong colour (the camera's bars) in the rectangle."""
    return sum(1 for y in range(top, top + height) for x in range(left, left + width)
               if max(rows[y][x]) - min(rows[y][x]) > 100)


def thumbnail_pixels(rows, slot):
    """Pixels of strong colour in the 80 x 60 cell of a slot: hundreds where
    a coloured thumbnail shows, next to none in an empty cell."""
    x, y = viewer_cell(slot)
    return colourful(rows, x - 40, y - 30, 80, 60)


def cell_count(rows, slot, colour, tolerance=6):
    """Pixels of `colour` (within `tolerance` in each channel) in the 80 x 60
    cell of a slot."""
    x, y = viewer_cell(slot)
    return sum(1 for yy in range(y - 30, y + 30) for xx in range(x - 40, x + 40)
               if all(abs(a - b) <= tolerance for a, b in zip(rows[yy][xx], colour)))


def default_album(run):
    """The other-devices mode's Default album of the run, made if missing."""
    album = os.path.join(run.folder, "OtherDevices", "Default")
    os.makedirs(album, exist_ok=True)
    return album


def wait_default_album(run):
    """The other-devices mode's Default album of the run, once the program
    has made it."""
    album = os.path.join(run.folder, "OtherDevices", "Default")
    wait_for("the album folder", lambda: (os.path.isdir(album), "missing"), timeout=30)
    return album


def check_browse():
    """After a recording and a snapshot in the other-devices mode, Browse Files
    shows both thumbnails; Ctrl+C puts them on the clipboard as file URIs in
    the order selected (the video with its companion picture); a double
    click plays the clip in the player."""
    status = missing_tools(("xclip",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "browse-before")
            record_clip(s, run, geo, 3)
            album = os.path.join(run.folder, "OtherDevices", "Default")

            def recorded():
                videos = [v for v in files_below(album, (".avi", ".asf", ".wmv")) if STAMPED.match(os.path.basename(v))]
                return bool(videos) and os.path.exists(videos[0][:-4] + ".jpg"), f"files: {files_below(album, ('',))}"
            wait_for("the stamped recording and its picture", recorded, timeout=60)
            wait_for("the preview back",
                     lambda: (len(bar_colours(shot(s, "browse-preview", geo), *PREVIEW_PANEL)) >= 6, "no bars"),
                     timeout=20)
            video = [v for v in files_below(album, (".avi", ".asf", ".wmv")) if STAMPED.match(os.path.basename(v))][0]
            companion = video[:-4] + ".jpg"
            click(s, geo, OD_SHOT)

            def snapped():
                pictures = [p for p in files_below(album, (".jpg",)) if p != companion]
                return bool(pictures), f"pictures: {files_below(album, ('.jpg',))}"
            wait_for("the snapshot", snapped, timeout=20)
            snapshot = [p for p in files_below(album, (".jpg",)) if p != companion][0]

            go_home(s, geo, "browse-home")
            # The column lists the album by name; the video shows through its
            # companion picture.
            order = sorted([video, snapshot], key=os.path.basename)

            def thumbnails():
                rows = shot(s, "browse-thumbnails", geo)
                counts = [thumbnail_pixels(rows, i) for i in range(2)]
                return all(c > 500 for c in counts), f"on {page_of(rows)}: strongly coloured pixels per thumbnail: {counts}"
            open_mode(s, geo, "BF", "browse-thumbnails", ready=thumbnails)

            # Ctrl+click both, the second first: the clipboard keeps that order.
            second, first = viewer_cell(1), viewer_cell(0)
            s.xdotool("mousemove", geo[0] + second[0], geo[1] + second[1])
            s.xdotool("click", "1")
            s.xdotool("mousemove", geo[0] + first[0], geo[1] + first[1])
            s.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
            s.xdotool("key", "ctrl+c")
            expected = []
            for f in [order[1], order[0]]:
                expected += [f, f[:-4] + ".jpg"] if f == video else [f]
            uris = ["file://" + f for f in expected]

            def copied():
                got = s.get_clipboard("text/uri-list").split()
                return got == uris, f"clipboard {got}, expected {uris}"
            wait_for("the file URIs on the clipboard", copied, timeout=10)
            pasted = s.get_clipboard("x-special/gnome-copied-files").split("\n")
            expect(pasted == ["copy"] + uris, f"for file managers: {pasted}")

            # A double click on the video plays it: the panel shows the clip's
            # frames changing.
            cell = viewer_cell(order.index(video))
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            x0, y0, w, h = PREVIEW_PANEL
            panel = lambda rows: [tuple(p) for r in rows[y0:y0 + h:4] for p in r[x0:x0 + w:4]]
            previous = [panel(shot(s, "browse-play-0", geo))]

            def playing():
                rows = shot(s, "browse-playing", geo)
                now = panel(rows)
                changed = sum(a != b for a, b in zip(previous[0], now))
                previous[0] = now
                strong = colourful(rows, x0, y0, w, h)
                return changed > 50 and strong > 5000, f"{changed} samples changed, {strong} coloured pixels"
            wait_for("the clip playing in the panel", playing, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def popup_menu(session, geo):
    """(done, geometry): a mapped window without a title near the main
    window's middle, where the column's right-click menu opens."""
    ids = session.tool(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""], check=False).split()
    for wid in ids:
        if session.tool(["xdotool", "getwindowname", wid], check=False).strip():
            continue
        try:
            x, y, w, h = session.geometry(int(wid))
        except (CheckFailed, AttributeError):
            continue  # gone meanwhile
        if w < geo[2] and h < geo[3] and geo[0] <= x < geo[0] + geo[2] and geo[1] <= y < geo[1] + geo[3]:
            return True, (x, y, w, h)
    return False, f"windows {visible_windows(session)}"


def snapshot_in_column(s, run, geo, shot_name):
    """Takes a snapshot with the other-devices mode's button and waits for
    its file and for its thumbnail in the column's first cell; answers the
    picture's path and the cell."""
    click(s, geo, OD_SHOT)
    album = os.path.join(run.folder, "OtherDevices", "Default")
    wait_for("the snapshot", lambda: (bool(files_below(album, (".jpg",))), "no picture"), timeout=20)
    picture = files_below(album, (".jpg",))[0]
    cell = viewer_cell(0)
    wait_for("the snapshot in the column",
             lambda: (thumbnail_pixels(shot(s, shot_name, geo), 0) > 500, "no thumbnail"), timeout=20)
    return picture, cell


def delete_answered_into_trash(s, run, picture, shot_name):
    """The delete question the program has been asked for comes, the picture
    stays until Yes, then it is in the user's trash; answers the trash."""
    question = s.find_window("Delete", timeout=10)
    s.wait_viewable(question)
    s.screenshot(os.path.join(SHOTS, f"vorix-{shot_name}.png"))
    expect(os.path.exists(picture), "the picture went before the answer")
    s.xdotool("key", "y")
    trash = os.path.join(run.folder, "home", ".local", "share", "Trash")
    name = os.path.basename(picture)
    wait_for("the picture in the trash",
             lambda: (os.path.exists(os.path.join(trash, "files", name)) and not os.path.exists(picture),
                      f"trash: {files_below(trash, ('',))}"), timeout=10)
    return trash


def check_delete_to_trash():
    """A snapshot joins the other-devices mode's column at once; Delete from
    the column's right-click menu asks, and Yes moves the picture to the
    desktop's trash with its .trashinfo file."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            wid, geo = open_preview(s, "trash-before")
            picture, cell = snapshot_in_column(s, run, geo, "trash-column")
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            s.xdotool("click", "3")
            menu = wait_for("the column's menu", lambda: popup_menu(s, geo), timeout=10)
            s.screenshot(os.path.join(SHOTS, "vorix-trash-menu.png"))
            expect(menu[2] > 40 and menu[3] > 40, f"the menu is {menu[2]}x{menu[3]}")
            # Open, Copy, then Delete (the hidden Cut is skipped).
            s.xdotool("key", "Down", "Down", "Down", "Return")
            trash = delete_answered_into_trash(s, run, picture, "trash-question")
            with open(os.path.join(trash, "info", os.path.basename(picture) + ".trashinfo")) as f:
                info = f.read()
            expect(f"\nPath={picture}\n" in info and "\nDeletionDate=" in info, f"trash info: {info!r}")
            wait_for("the column without the picture",
                     lambda: (thumbnail_pixels(shot(s, "trash-after", geo), 0) < 50,
                              "the thumbnail is still there"), timeout=10)
        finally:
            run.close()

def check_alarm():
    """Motion detection on and a box moving in front of the simulated camera:
    alarm pictures appear in the day's alarm folder, one with every alarm
    ("save each picture"), more than one per picture interval, and in both
    queue folders; the alarm log grows, and the alarm program starts once
    although alarms repeat while it still runs."""
    with XSession(800, 600) as s:
        run = Run(s)
        runs = os.path.join(run.folder, "runs.txt")
        script = os.path.join(run.folder, "alarm.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\necho \"$$ $1\" >> '{runs}'\nexec sleep 60\n")
        os.chmod(script, 0o755)
        started = []
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            restart_with(s, run, {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5",
                                  "bSavePicture": "1", "bSendEmail": "1", "bFTPUpload": "1", "bWriteLog": "1",
                                  "bRunProgram": "1", "RunOnce": "0", "RunProgramExeFullFileName": script,
                                  "ProgramRunParameter": "motion", "SaveEachPicture": "1",
                                  "AlternationSavePicureTime": "1", "AlarmPictureSaveFormat": "1"})
            # No mail or FTP server is set, so the first alarms open the
            # hint window with their failures over the panel, maybe before a
            # busy machine lets the check look at the preview: the mode's
            # page is waited for here, and the alarm pictures below show
            # that frames flow.
            wid, geo = main_window(s)
            open_mode(s, geo, "OD", "alarm-before", timeout=60)
            day = lambda: [p for p in files_below(run.folder, (".jpg",)) if f"{os.sep}AlarmImags{os.sep}" in p]
            queued = lambda sub: files_below(os.path.join(run.folder, sub), (".jpg",))
            wait_for("alarm pictures in the day's folder and both queues",
                     lambda: (bool(day()) and bool(queued("SendMailtempFile")) and bool(queued("UploadTempFile")),
                              f"day {len(day())}, mail {len(queued('SendMailtempFile'))}, "
                              f"upload {len(queued('UploadTempFile'))}"), timeout=40)
            log = os.path.join(run.folder, "Log", "AlarmLogFile.txt")
            wait_for("the alarm log", lambda: (os.path.exists(log) and os.path.getsize(log) > 0, "no log"), timeout=10)
            first_size = os.path.getsize(log)
            wait_for("the log growing", lambda: (os.path.getsize(log) > first_size, "the log stays"), timeout=20)
            with open(log, "rb") as f:
                text = f.read()
            expect(text.startswith(b"-" * 17 + b"begin" + b"-" * 65 + b"\r\n"), f"log starts {text[:100]!r}")
            expect(b"Alarm Mode:     Save Picture.  Send Email.  Run Program.  FTP Upload.  \r\n" in text,
                   "the log's alarm mode line")
            picture = day()[0]
            name = os.path.basename(picture)
            expect(re.match(r"^\d{4}-\d{1,2}-\d{1,2}(-\d{1,3}){4}\.jpg$", name) is not None, f"picture name {name}")
            with open(picture, "rb") as f:
                expect(f.read(3) == b"\xff\xd8\xff", f"{picture} is no JPEG")
            # "Save each picture": the alarms repeat with every frame and each
            # writes its picture, so a few seconds of motion leave more
            # pictures than picture intervals (1 s) went by, while the log
            # and the program keep to one alarm per interval.
            def spread():
                times = sorted(os.path.getmtime(p) for p in day())
                return times[-1] - times[0] if times else 0.0
            wait_for("three seconds of alarm pictures", lambda: (spread() >= 3, f"{spread():.1f} s"), timeout=60)
            pictures, seconds = len(day()), spread()
            expect(pictures > int(seconds) + 1, f"{pictures} pictures in {seconds:.1f} s of alarms")
            with open(log, "rb") as f:
                text = f.read()
            blocks = text.count(b"-" * 17 + b"begin")
            expect(pictures > blocks, f"{pictures} pictures for {blocks} log blocks")
            # Under "save each picture" every alarm takes its picture, and
            # its block names the file it left (whole blocks only: the
            # program may be appending one as the log is read).
            whole = text[:text.rfind(b"-" * 17 + b"End")]
            named = re.findall(rb"\r\nPicture Path:      ([^\r]*)\r\n", whole)
            expect(len(named) == whole.count(b"-" * 17 + b"begin"),
                   f"{len(named)} pictures named in {whole.count(b'-' * 17 + b'begin')} whole blocks")
            missing = [p for p in named if not os.path.exists(os.fsdecode(p))]
            expect(not missing, f"blocks name pictures that are not there: {missing}")
            # Each block's time is the stamp its picture is named after.
            times = re.findall(rb"\r\nTime:      ([^\r]*)\r\n", whole)
            apart = [(t, p) for t, p in zip(times, named)
                     if os.path.splitext(os.path.basename(os.fsdecode(p)))[0] != os.fsdecode(t)]
            expect(len(times) == len(named) and not apart, f"log times apart from their pictures: {apart[:3]}")
            wait_for("the alarm program", lambda: (os.path.exists(runs), "it did not run"), timeout=10)
            with open(runs) as f:
                started = f.read().split("\n")[:-1]
            expect(len(started) == 1 and started[0].endswith(" motion"), f"the program ran as {started}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            if os.path.exists(runs):
                with open(runs) as f:
                    for line in f.read().split("\n")[:-1]:
                        try:
                            os.kill(int(line.split()[0]), 15)
                        except (OSError, ValueError):
                            pass
            run.close()


if __name__ == "__main__":
    sys.exit(main())
