#!/usr/bin/python3
"""The themed frame on a real X server: styframe.py <check> <path of styframe_app> <screenshot folder>.

A borderless form dressed by the themed frame (the Lagoon theme written by
controls/tests/sty_theme_writer.py: round top corners of 11 pixels, round
bottom corners of 10) is moved by its title bar, maximized, restored,
minimized and restored with the pointer, without a window manager (check
"frame") and under openbox (check "frame_wm"). The window's shape comes from
xwininfo -shape and the screen from import.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, missing_tools, run_check, wait_until  # noqa: E402

APP = None
SHOTS = "."
CHECK = ""
HERE = os.path.dirname(os.path.abspath(__file__))
THEME = os.path.join(HERE, "..", "..", "controls", "tests", "data", "themes", "lagoon.thm")
SCREEN = (800, 600)
# Lagoon's colours as (r, g, b).
BORDER = (0x40, 0x30, 0x20)
TITLE_CLIENT = (40, 160, 60)
CAPTION = (255, 255, 0)


def rect(line):
    return tuple(int(v) for v in line.split()[1:])


def state(app):
    app.send("state")
    parts = app.expect_line("STATE").split()
    return parts[0], tuple(int(v) for v in parts[1:])


def buttons(app):
    app.send("buttons")
    found = {}
    for _ in range(4):
        line = app.expect_line("BUTTON")
        found[line.split()[0]] = rect(line)
    return found, tuple(int(v) for v in app.expect_line("BAR").split())


def centre(r):
    return ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def click(s, at):
    s.xdotool("mousemove", *at)
    s.xdotool("click", "1")


def viewable(s, wid):
    return "IsViewable" in s.tool(["xwininfo", "-id", str(wid)], check=False)


def shape_rects(s, wid):
    """The bounding shape's rectangles as xwininfo -shape lists them (window-relative)."""
    out = s.tool(["xwininfo", "-shape", "-id", str(wid)])
    expect("No window shape defined" not in out, "the window has no shape")
    return out


def shot(s, name):
    return s.screenshot(os.path.join(SHOTS, f"{CHECK}-{name}.png"))


def exercise(s, restore):
    app = s.start([APP, THEME])
    wid = s.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    name, bounds = state(app)
    expect(name == "normal", f"started {name}")
    wait_until("the window where the form is", lambda: (s.geometry(wid)[:2] == bounds[:2], (s.geometry(wid), bounds)))
    x, y, w, h = s.geometry(wid)

    # The round corners: the shape leaves the corner pixels out (all but the
    # bottom right, whose curve the region's bounds put one pixel beyond the
    # window) and keeps the middle of every edge; the screen shows what is
    # behind the window there.
    out = shape_rects(s, wid)
    with open(os.path.join(SHOTS, f"{CHECK}-shape.txt"), "w") as f:
        f.write(out)
    extents = s.shape_extents(wid)
    expect(extents == (0, 0, w, h), f"shape extents {extents}, window {w}x{h}: {out}")
    rows = shot(s, "frame")
    behind = rows[SCREEN[1] - 1][SCREEN[0] - 1]
    for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1)):
        expect(rows[y + cy][x + cx] == behind, f"corner ({cx}, {cy}) shows {rows[y + cy][x + cx]}, not the "
                                                f"screen behind {behind}: {out}")
    for px, py in ((w // 2, 0), (0, h // 2), (w - 1, h // 2), (w // 2, h - 1), (11, 3)):
        expect(rows[y + py][x + px] != behind, f"({px}, {py}) is cut away: {out}")

    expect(rows[y + h // 2][x] == BORDER, f"left border {rows[y + h // 2][x]}")
    expect(rows[y + h // 2][x + w - 1] == BORDER, f"right border {rows[y + h // 2][x + w - 1]}")
    found, bar = buttons(app)
    expect(rows[bar[1] + 4][bar[0] + 100] == TITLE_CLIENT, f"title bar {rows[bar[1] + 4][bar[0] + 100]}")
    caption = {rows[yy][xx] for yy in range(bar[1], bar[3]) for xx in range(bar[0] + 20, bar[0] + 160)}
    expect(CAPTION in caption, "no caption in the theme's caption colour")

    # Moved by its title bar.
    grab = (bar[0] + 200, bar[1] + 8)
    s.xdotool("mousemove", *grab)
    s.xdotool("mousedown", "1")
    for step in range(1, 6):
        s.xdotool("mousemove", grab[0] + 10 * step, grab[1] + 6 * step)
        time.sleep(0.05)
    s.xdotool("mouseup", "1")
    want = (x + 50, y + 30)
    geo = wait_until(f"the window moved to {want}", lambda: (s.geometry(wid)[:2] == want, s.geometry(wid)))
    wait_until("the form told of its move", lambda: (state(app)[1][:2] == want, state(app)))
    normal = geo

    # Maximized by its button: beyond the work area by 4 pixels left, top
    # and right, 1 short of the bottom.
    found, bar = buttons(app)
    click(s, centre(found["max"]))
    name, bounds = wait_until("maximized", lambda: (state(app)[0] == "maximized", state(app)))
    wa = work_area(s)
    want = (wa[0] - 4, wa[1] - 4, wa[2] + 8, wa[3] - 1 + 4)
    wait_until(f"the maximized window at {want}", lambda: (s.geometry(wid) == want, s.geometry(wid)))
    shot(s, "maximized")
    # No move while maximized.
    found, bar = buttons(app)
    grab = (bar[0] + 200, bar[1] + 8)
    s.xdotool("mousemove", *grab)
    s.xdotool("mousedown", "1")
    s.xdotool("mousemove", grab[0] + 40, grab[1] + 40)
    s.xdotool("mouseup", "1")
    time.sleep(0.3)
    expect(s.geometry(wid) == want, f"a maximized window moved to {s.geometry(wid)}")

    # Restored by the same button.
    click(s, centre(found["max"]))
    wait_until("restored", lambda: (state(app)[0] == "normal", state(app)))
    wait_until(f"the window back at {normal}", lambda: (s.geometry(wid) == normal, s.geometry(wid)))
    shot(s, "restored")

    # Minimized and restored, twice.
    for round_ in (1, 2):
        found, bar = buttons(app)
        click(s, centre(found["min"]))
        wait_until(f"minimized (round {round_})", lambda: (not viewable(s, wid), "still viewable"))
        restore(wid)
        wait_until(f"shown again (round {round_})", lambda: (viewable(s, wid), "not viewable"))
        wait_until("back in place", lambda: (s.geometry(wid) == normal, s.geometry(wid)))
        wait_until("the form normal again", lambda: (state(app)[0] == "normal", state(app)))

        def painted():
            rows = shot(s, f"after-minimize-{round_}")
            return rows[bar[1] + 4][bar[0] + 100] == TITLE_CLIENT, rows[bar[1] + 4][bar[0] + 100]
        wait_until("the title bar painted again", painted)
    finish(app)


def work_area(s):
    """(x, y, width, height) the program maximizes into: _NET_WORKAREA under a
    window manager, else the screen."""
    out = s.tool(["xprop", "-root", "_NET_WORKAREA"], check=False)
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0) + SCREEN


def second_form(s, app):
    """A second themed form, shown after the main one and overlapping it, is
    the one on top, comes back on top by BringToFront after a click raised
    the main form, and a double click on its control box closes it: all by
    real pointer input."""
    main = s.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    app.send("second")
    second = s.wait_viewable(int(app.expect_line("SECOND").split()[0]))
    found = {}
    for _ in range(4):
        line = app.expect_line("BUTTON")
        found[line.split()[0]] = rect(line)
    app.expect_line("BAR")
    # On the second form's title bar, between its caption and its buttons,
    # over the main form's client area.
    mx, my, mw, mh = s.geometry(main)
    sx, sy, sw, sh = s.geometry(second)
    probe = (sx + 180, sy + 4)
    expect(mx <= probe[0] < mx + mw and my <= probe[1] < my + mh, f"no overlap at {probe}")

    def on_top(what):
        def seen():
            p = shot(s, what)[probe[1]][probe[0]]
            return p == TITLE_CLIENT, f"{p} at {probe}"
        return seen
    wait_until("the second form over the main one", on_top("second-shown"))
    # A click on the main form (off the overlap) brings it to the front.
    click(s, (mx + 40, my + mh - 20))
    wait_until("the main form raised by a click", lambda: (not on_top("main-clicked")()[0], "still red"))
    app.send("front")
    app.expect_line("FRONT")
    wait_until("the second form back on top", on_top("second-front"))
    # Another client (a task bar, a pager) raises the main form; the second
    # one stays the program's active form, and BringToFront puts it back on
    # top all the same.
    s.xdotool("windowraise", main)
    wait_until("the main form raised by another client", lambda: (not on_top("main-raised")()[0], "still on top"))
    app.send("front")
    app.expect_line("FRONT")
    wait_until("the second form on top again", on_top("second-front-again"))

    s.xdotool("mousemove", *centre(found["controlbox"]))
    s.xdotool("click", "--repeat", "2", "--delay", "60", "1")
    wait_until("the second form closed", lambda: (not viewable(s, second), "still viewable"))
    # The release that ends the double click pops no menu of the closed
    # form: where its control-box menu would drop, the main form shows.
    def main_behind():
        rows = shot(s, "second-closed")
        face, where = rows[my + mh - 20][mx + 40], rows[sy + 50][sx + 40]
        return where == face, f"{where} below the closed form's control box, {face} on the main form"
    wait_until("the main form where the closed form was", main_behind)
    app.send("alive")
    expect(app.expect_line("FORMS").split()[0] == "1", "the second form still counts as shown")
    expect(viewable(s, main), "the main form went too")
    finish(app)


def check_second():
    """Without a window manager."""
    with XSession(*SCREEN) as s:
        second_form(s, s.start([APP, THEME]))


def check_second_wm():
    """Under openbox."""
    status = missing_tools(("openbox",))
    if status is not None:
        raise SystemExit(status)
    with XSession(*SCREEN) as s:
        s.start_openbox()
        second_form(s, s.start([APP, THEME]))


def check_frame():
    """Without a window manager another client's map restores the minimized window."""
    with XSession(*SCREEN) as s:
        exercise(s, lambda wid: s.xdotool("windowmap", wid))


def check_frame_wm():
    """Under openbox the manager's activation restores the minimized window."""
    status = missing_tools(("openbox",))
    if status is not None:
        raise SystemExit(status)
    with XSession(*SCREEN) as s:
        s.start_openbox()
        exercise(s, lambda wid: s.xdotool("windowactivate", wid))


def main():
    global APP, SHOTS, CHECK
    check, APP = sys.argv[1], os.path.abspath(sys.argv[2])
    CHECK = check
    SHOTS = sys.argv[3] if len(sys.argv) > 3 else "."
    os.makedirs(SHOTS, exist_ok=True)
    return run_check(globals(), check, ["Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert"])


if __name__ == "__main__":
    sys.exit(main())
