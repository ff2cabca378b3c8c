#!/usr/bin/python3
"""Every capture mode live as the user switches between them and after a
restart: modes_live_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. At every step of the walk the
picture panel must show the mode's device live: neither black nor frozen.
Screenshots of each step stay in the screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import CheckFailed, XSession, expect  # noqa: E402

CONNECT_BUTTON = (493, 60)   # the toolbar's Disconnect/Connect button (main window coordinates)
DV_COMMAND = (332, 392)      # the DV panel's DV Command button (top left); its menu opens there
LIVE_TIMEOUT = 30            # a slow, busy machine may take long to build a graph


def panel(rows):
    x0, y0, w, h = vc.PREVIEW_PANEL
    return [tuple(p) for r in rows[y0:y0 + h] for p in r[x0:x0 + w]]


def dark_share(pixels):
    return sum(1 for p in pixels if max(p) < 24) / max(len(pixels), 1)


def wait_live(s, geo, name):
    """Waits until the picture panel shows a live picture: mostly not black,
    and changed between two screenshots (a frozen last frame fails)."""
    state = {"previous": None, "step": 0}

    def probe():
        state["step"] += 1
        rows = vc.shot(s, f"walk-{name}", geo)
        if vc.warning_shown(s):
            raise CheckFailed(f"{name}: a warning was shown")
        pixels = panel(rows)
        dark = dark_share(pixels)
        previous, state["previous"] = state["previous"], pixels
        if dark > 0.6:
            return False, f"the panel is {dark:.0%} black"
        if previous is None:
            return False, "one picture so far"
        changed = sum(a != b for a, b in zip(previous, pixels))
        return changed > 50, f"{changed} pixels changed between two pictures ({dark:.0%} black)"
    vc.wait_for(f"{name}: a live picture", probe, timeout=LIVE_TIMEOUT)


def wait_stopped(s, geo, name):
    """Waits until the panel no longer changes (the preview is stopped)."""
    state = {"previous": None}

    def probe():
        pixels = panel(vc.shot(s, f"walk-{name}", geo))
        previous, state["previous"] = state["previous"], pixels
        return previous is not None and previous == pixels, "the panel still changes"
    vc.wait_for(f"{name}: the preview stopped", probe, timeout=LIVE_TIMEOUT)


def play_tape(s, geo, name):
    """A camcorder's deck sends pictures while it plays: DV Command, Play."""
    # Given again while no menu shows: a press a busy program takes just
    # after a dialog of it closed has been seen to open none.
    vc.press_until(s, geo, (DV_COMMAND[0] + 48, DV_COMMAND[1] + 22), f"{name}: the DV command menu",
                   lambda: vc.popup_menu(s, geo), again=lambda: not vc.popup_menu(s, geo)[0],
                   timeout=LIVE_TIMEOUT, every=30)
    # The menu opens below the button or, without room there, above it; its
    # first item, Play, is chosen with the keys.
    s.xdotool("key", "Down")
    s.xdotool("key", "Return")


def enter(s, geo, mode, name):
    """From any mode, through the start page, into `mode`; then its live
    picture (the camcorder's once its tape plays). Each button is given
    again while its page has not gone: a busy program drops a click that
    comes while it is still changing pages."""
    vc.go_home(s, geo, f"walk-{name}-home")
    vc.open_mode(s, geo, mode, f"walk-{name}", ready=lambda: page_shown(s, geo, mode, name), timeout=LIVE_TIMEOUT)
    if mode == "DV":
        play_tape(s, geo, name)
    wait_live(s, geo, name)


# The DV panel's record button, third of its row (main window coordinates):
# its red dot tells the DV page from the other devices' page, whose row has
# a fourth button as well, and from a page still being changed, which shows
# the old panel over the start page.
DV_RECORD_DOT = (430, 395, 96, 25)


def dv_record_dot(rows):
    x0, y0, w, h = DV_RECORD_DOT
    return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w)
               if rows[y][x][0] > 180 and rows[y][x][1] < 90 and rows[y][x][2] < 90)


def page_shown(s, geo, mode, name):
    rows = vc.shot(s, f"walk-{name}", geo)
    problems = vc.mode_problems(mode, rows)
    if mode == "DV" and dv_record_dot(rows) < 20:
        problems.append("no record button third in the panel")
    return not problems, f"on {vc.page_of(rows)}: {problems}"


def wait_mode(s, geo, mode, name):
    vc.wait_for(f"{name}: the {mode} page", lambda: page_shown(s, geo, mode, name), timeout=LIVE_TIMEOUT)


def reconnect(s, geo, name):
    vc.click(s, geo, CONNECT_BUTTON)
    wait_stopped(s, geo, f"{name}-disconnected")
    vc.click(s, geo, CONNECT_BUTTON)
    wait_live(s, geo, f"{name}-connected")


def registry_sections(run):
    """The settings store's sections (key path: text of its values)."""
    path = os.path.join(run.folder, "home", ".config", "vorix", "HKEY_CURRENT_USER.reg")
    expect(os.path.exists(path), f"no settings store at {path}")
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    sections, name = {}, None
    for line in text.splitlines():
        m = re.match(r"^\[(.*)\]\s*$", line)
        if m:
            name = m.group(1)
            sections[name] = ""
        elif name is not None:
            sections[name] += line + "\n"
    return sections


def check_store(run, when):
    sections = registry_sections(run)
    camera = {k: v for k, v in sections.items() if "sim camera" in k.lower()}
    dv = {k: v for k, v in sections.items() if "sim dv" in k.lower()}
    expect(camera, f"{when}: the store has no section of the camera (sections: {sorted(sections)[:20]})")
    for key, values in camera.items():
        flag = re.search(r'"?_IsDigitalVideoIn"?\s*=\s*(\S+)', values)
        expect(flag is None or flag.group(1).strip('"') in ("0", "dword:00000000", "false", "False"),
               f"{when}: the camera's section {key} says {flag.group(0) if flag else ''}")
    for key, values in dv.items():
        flag = re.search(r'"?_IsDigitalVideoIn"?\s*=\s*(\S+)', values)
        expect(flag is not None and flag.group(1).strip('"') not in ("0", "dword:00000000", "false", "False"),
               f"{when}: the camcorder's section {key} lost its DV flag")


def close(s, run):
    geo = s.geometry(s.find_window(vc.MAIN_TITLE, timeout=20))
    vc.click(s, geo, vc.CLOSE_BUTTON)
    expect(run.app.proc.wait(60) == 0, "vorix did not end after Close")


def check_modes_stay_live():
    """Other devices, the start page, DV, the start page, other devices again
    (the camera still live), TV entered for the first time, Disconnect and
    Connect; closed and started again, every mode live once more, and the
    camera's section of the settings store never marked as DV."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.HOME_BUTTONS["OD"])
            wait_live(s, geo, "od-first")
            enter(s, geo, "DV", "dv")
            enter(s, geo, "OD", "od-after-dv")
            enter(s, geo, "TV", "tv-first")
            reconnect(s, geo, "tv")
            enter(s, geo, "OD", "od-after-tv")
            reconnect(s, geo, "od")
            close(s, run)
            check_store(run, "after the first run")

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.HOME_BUTTONS["OD"])
            wait_live(s, geo, "restart-od")
            enter(s, geo, "TV", "restart-tv")
            enter(s, geo, "DV", "restart-dv")
            enter(s, geo, "OD", "restart-od-after-dv")
            close(s, run)
            check_store(run, "after the second run")
        finally:
            run.close()


if __name__ == "__main__":
    sys.exit(vc.program_main(globals()))
