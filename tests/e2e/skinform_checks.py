#!/usr/bin/python3
"""The skinned form's checks: skinform_checks.py <check> <path of skinform_app>.

A sizeable main form carrying the skin engine's form skin provider, with the
fixture skin of skins/tests/make_form_skin.py (round corners of three
pixels, a title band, caption buttons whose normal, hot and pressed
pictures have colours of their own) or with no skin at all. What the window
shows comes from import, its shape from xwininfo -shape, the pointer from
xdotool; the minimised main form comes back by another client's map (no
window manager) or by openbox's activation. Screenshots go to
skinform-screenshots/ beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import ctypes
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, missing_tools, run_check, wait_until  # noqa: E402

APP = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = (640, 480)
CAPTION = "vorix-e2e-skinform: a caption long enough to be cut before the buttons"


def shots_folder():
    folder = os.path.join(os.path.dirname(APP), "skinform-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def make_skin(folder):
    out = subprocess.run([sys.executable, os.path.join(SOURCE, "skins", "tests", "make_form_skin.py"), folder],
                         check=True, timeout=60, capture_output=True, text=True).stdout
    return {name: tuple(int(v) for v in rgb) for name, *rgb in (line.split() for line in out.splitlines())}


def start(s, skin_root=None, extra=()):
    app = s.start([APP] + ([skin_root] if skin_root else []) + list(extra))
    wid = s.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    return app, wid


def state(app):
    app.send("state")
    parts = app.expect_line("STATE").split()
    return parts[0], tuple(int(v) for v in parts[1:])


def buttons(app):
    app.send("buttons")
    found = {}
    for _ in range(5):
        parts = app.expect_line("BUTTON").split()
        found[parts[0]] = tuple(int(v) for v in parts[1:])
    band = int(app.expect_line("BAND"))
    return found, band


def hot(app):
    app.send("hot")
    return tuple(int(v) for v in app.expect_line("HOT").split())


def icons(app):
    app.send("icons")
    return app.expect_line("ICONS"), app.expect_line("COLOR")


def centre(r):
    return ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def viewable(s, wid):
    return "IsViewable" in s.tool(["xwininfo", "-id", str(wid)], check=False)


class _XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


def shape_rects(s, wid):
    """The window's bounding shape as the X server holds it: its rectangles (width, height, x, y) from
    XShapeGetRectangles, or None when xwininfo -shape says the window has no shape; and xwininfo's text."""
    out = s.tool(["xwininfo", "-shape", "-id", str(wid)])
    if "No window shape defined" in out:
        return None, out
    x11 = ctypes.CDLL("libX11.so.6")
    xext = ctypes.CDLL("libXext.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xext.XShapeGetRectangles.restype = ctypes.POINTER(_XRectangle)
    xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    dpy = x11.XOpenDisplay(s.env["DISPLAY"].encode())
    expect(dpy, "cannot open the display to read the shape")
    try:
        count, ordering = ctypes.c_int(), ctypes.c_int()
        got = xext.XShapeGetRectangles(dpy, wid, 0, ctypes.byref(count), ctypes.byref(ordering))
        rects = [(got[i].width, got[i].height, got[i].x, got[i].y) for i in range(count.value)]
        if got:
            x11.XFree(got)
    finally:
        x11.XCloseDisplay(dpy)
    return rects, out + "\nrectangles: " + repr(rects)


def pixels_of(rects):
    pixels = set()
    for w, h, x, y in rects:
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                pixels.add((xx, yy))
    return pixels


def cut_corners(w, h):
    """The fixture skin's corners: three key pixels in each corner of the frame."""
    cut = set()
    for x0, dx in ((0, 1), (w - 1, -1)):
        for y0, dy in ((0, 1), (h - 1, -1)):
            cut |= {(x0, y0), (x0 + dx, y0), (x0, y0 + dy)}
    return cut


def expect_shape(s, wid, w, h, what, folder=None):
    """The window's shape as the X server holds it: the rectangle less three
    pixels in each corner; what xwininfo printed goes into `folder`."""
    def shaped():
        rects, out = shape_rects(s, wid)
        if rects is None:
            return False, out
        want = {(x, y) for x in range(w) for y in range(h)} - cut_corners(w, h)
        return pixels_of(rects) == want, out
    out = wait_until(f"the {what} window's shape", shaped)
    with open(os.path.join(folder or shots_folder(), f"shape-{what}.txt"), "w") as f:
        f.write(out)


def shot(s, name):
    return s.screenshot(os.path.join(shots_folder(), name + ".png"))


def expect_skinned_frame(s, app, wid, colours, name):
    """The frame, title band, caption and buttons of the fixture skin, as the screen shows them."""
    geo = s.geometry(wid)
    x, y, w, h = geo
    found, band = buttons(app)

    def painted():
        rows = shot(s, name)
        title = rows[y + band // 2][x + w // 2 - 40]
        return title == colours["TITLE_ACTIVE"], rows
    rows = wait_until("the skin's title band on the screen", painted)
    expect(rows[y + h // 2][x + 1] == colours["FRAME_ACTIVE"], f"left frame {rows[y + h // 2][x + 1]}")
    expect(rows[y + h - 2][x + w // 2] == colours["FRAME_ACTIVE"], f"bottom frame {rows[y + h - 2][x + w // 2]}")
    expect(rows[y + h // 2][x + w // 2] == colours["CLIENT"], f"client {rows[y + h // 2][x + w // 2]}")
    for key in ("close", "max", "min"):
        r = found[key]
        expect(rows[r[1] + 1][r[0] + 1] == colours["BUTTON_NORMAL"], f"{key} button {rows[r[1] + 1][r[0] + 1]}")
    expect(found["close"][0] > found["max"][0] > found["min"][0] > found["extra"][0], f"button order {found}")
    # The caption's white text lies between the icon and the buttons, and
    # stops short of them (cut with an ellipsis).
    text = [xx for yy in range(y + 2, y + band) for xx in range(found["icon"][2], x + w)
            if rows[yy][xx] == colours["CAPTION_TEXT"]]
    expect(text, "no caption text in the title band")
    expect(max(text) < found["extra"][0] - 4,
           f"caption from {min(text)} to {max(text)}, buttons start {found['extra'][0]}")
    return found, band, rows


def check_unskinned():
    """No manager: the window system's own frame and no shape, as without a provider."""
    with XSession(*SCREEN) as s:
        app, wid = start(s)
        shapes, out = shape_rects(s, wid)
        expect(shapes is None, f"an unskinned form has a shape: {out}")
        rows = shot(s, "unskinned")
        x, y, w, h = s.geometry(wid)
        expect(rows[y + 10][x + w // 2] != (0x40, 0x80, 0xC0), "the skin's title without a skin")
        ic, colour = icons(app)
        expect(ic == "1 1 1", f"the form lost its border icons: {ic}")
        expect(colour == "%02x%02x%02x" % rows[y + h // 2][x + w // 2], f"the form's colour {colour} is not what it shows")
        finish(app)


def exercise(s, colours, restore, tag):
    app, wid = start(s, SKIN_ROOT)
    _, (left, top, w, h) = state(app)
    wait_until("the window where the form is", lambda: (s.geometry(wid)[:2] == (left, top), s.geometry(wid)))
    expect_shape(s, wid, w, h, tag)
    found, band, rows = expect_skinned_frame(s, app, wid, colours, f"{tag}-skinned")
    ic, colour = icons(app)
    expect(ic == "0 0 0", f"the form's own border icons while skinned: {ic}")
    expect(colour == "%02x%02x%02x" % colours["CLIENT"], f"the form's colour {colour}")

    # Hot and pressed looks come from the kept background and the skin's
    # pictures; the extra title button reports screen points.
    s.xdotool("mousemove", *centre(found["close"]))
    wait_until("Close hot", lambda: (hot(app)[:2] == (20, 1), hot(app)))
    r = found["close"]
    wait_until("Close painted hot", lambda: (shot(s, f"{tag}-close-hot")[r[1] + 1][r[0] + 1] == colours["BUTTON_HOT"],
                                             "not yet"))
    s.xdotool("mousemove", *centre(found["extra"]))
    wait_until("the extra button hot", lambda: (hot(app)[::4] == (1000, 1), hot(app)))
    s.xdotool("mousedown", "1")
    down = app.expect_line("TITLE-DOWN").split()
    expect((int(down[0]), int(down[1])) == centre(found["extra"]), f"title button down at {down}")
    r = found["extra"]
    wait_until("the extra button painted pressed",
               lambda: (shot(s, f"{tag}-extra-pressed")[r[1] + 1][r[0] + 1] == colours["BUTTON_PRESSED"], "not yet"))
    s.xdotool("mouseup", "1")
    app.expect_line("TITLE-UP")

    # A caption change keeps the whole title band (and the shape) in place.
    app.send("caption Short")
    app.expect_line("CAPTION")
    expect_shape(s, wid, w, h, tag + "-caption")

    def title_back():
        rows = shot(s, f"{tag}-caption")
        return rows[top + band // 2][left + w // 2] == colours["TITLE_ACTIVE"], rows[top + band // 2][left + w // 2]
    wait_until("the title band after the caption change", title_back)

    # Minimize on the main form minimises the application.
    s.xdotool("mousemove", *centre(found["min"]))
    wait_until("Minimize hot", lambda: (hot(app)[0] == 8, hot(app)))
    s.xdotool("click", "1")
    app.expect_line("APP-MINIMIZE")
    wait_until("minimized", lambda: (not viewable(s, wid), "still viewable"))
    restore(wid)
    wait_until("shown again", lambda: (viewable(s, wid), "not viewable"))
    wait_until("the form normal again", lambda: (state(app)[0] == "normal", state(app)))
    wait_until("back in place", lambda: (s.geometry(wid)[2:] == (w, h), s.geometry(wid)))
    expect_shape(s, wid, w, h, tag + "-restored")
    expect_skinned_frame(s, app, wid, colours, f"{tag}-restored")

    # Without the skin the form has its icons, colour and rectangle back.
    app.send("remove")
    app.expect_line("REMOVED")
    ic, colour = icons(app)
    expect(ic == "1 1 1", f"border icons after the skin went: {ic}")
    expect(colour != "%02x%02x%02x" % colours["CLIENT"], f"the skin's colour stayed: {colour}")
    # The form's window is made again with its icons (the window style
    # carries them): it has no shape and the window system's frame.
    wid = s.find_window("Short")
    wait_until("no shape without the skin", lambda: (shape_rects(s, wid)[0] is None, shape_rects(s, wid)[1]))
    x, y, w, h = s.geometry(wid)
    rows = shot(s, f"{tag}-removed")
    expect(rows[y + band // 2][x + w // 2] != colours["TITLE_ACTIVE"], "the skin's title band stayed")
    finish(app)


SKIN_ROOT = None


def with_skin(body):
    global SKIN_ROOT
    with tempfile.TemporaryDirectory() as tmp:
        colours = make_skin(tmp)
        SKIN_ROOT = tmp
        body(colours)


def check_skinned():
    """The fixture skin without a window manager: another client's map restores the form."""
    def body(colours):
        with XSession(*SCREEN) as s:
            exercise(s, colours, lambda wid: s.xdotool("windowmap", wid), "nowm")
    with_skin(body)


def check_skinned_wm():
    """The fixture skin under openbox: the manager's activation restores the form."""
    status = missing_tools(("openbox",))
    if status is not None:
        raise SystemExit(status)

    def body(colours):
        with XSession(*SCREEN) as s:
            s.start_openbox()
            exercise(s, colours, lambda wid: s.xdotool("windowactivate", wid), "wm")
    with_skin(body)


def menu_items(app):
    app.send("items")
    found = {}
    while True:
        line = app.expect_line("ITEM")
        if line == "S":  # the closing ITEMS line
            return found
        name, *rect = line.split()
        found[name] = tuple(int(v) for v in rect)


def popup(app):
    app.send("popup")
    return app.expect_line("POPUP").split()


def check_menuline():
    """A skinned form with a main menu: the menu line painted from the skin under the title, a hot item
    under the pointer, and a click on an item that drops its popup, whose item runs its command."""
    def body(colours):
        with XSession(*SCREEN) as s:
            app, wid = start(s, SKIN_ROOT, ["menu"])
            app.send("menu")
            rows_count = int(app.expect_line("MENU"))
            expect(rows_count == 1, f"menu rows {rows_count}")
            items = menu_items(app)
            expect(list(items) == ["File", "Edit", "Help"], f"bar items {items}")
            x, y, w, h = s.geometry(wid)
            edit = items["Edit"]
            line_y = (edit[1] + edit[3]) // 2

            def painted():
                rows = shot(s, "menuline")
                return rows[line_y][x + w - 20] == colours["MENULINE_ACTIVE"], rows[line_y][x + w - 20]
            wait_until("the skin's menu line under the title", painted)
            rows = shot(s, "menuline")
            text = [(xx, yy) for yy in range(edit[1], edit[3]) for xx in range(edit[0], edit[2])
                    if rows[yy][xx] == colours["MENU_TEXT"]]
            expect(len(text) > 5, "no menu text on the Edit item")
            expect(rows[y + 8][x + w // 2] == colours["TITLE_ACTIVE"], f"title {rows[y + 8][x + w // 2]}")
            expect(rows[edit[3] + 10][x + w // 2] == colours["CLIENT"], f"client {rows[edit[3] + 10][x + w // 2]}")

            def hot_count(name):
                rows = shot(s, name)
                return sum(rows[yy][xx] == colours["MENUITEM_HOT"]
                           for yy in range(edit[1], edit[3]) for xx in range(edit[0], edit[2]))
            area = (edit[2] - edit[0]) * (edit[3] - edit[1])
            s.xdotool("mousemove", *centre(edit))
            wait_until("Edit hot under the pointer", lambda: (hot_count("menuline-hot") > area // 2, "not yet"))
            s.xdotool("mousemove", x + w // 2, y + h - 30)
            wait_until("Edit plain again", lambda: (hot_count("menuline-left") == 0, "still hot"))

            s.xdotool("mousemove", *centre(edit))
            s.xdotool("click", "1")
            got = wait_until("Edit's popup dropped", lambda: (lambda p: (p[0] != "none", p))(popup(app)))
            expect(got[2:] == ["Copy"], f"popup items {got}")
            expect((int(got[0]), int(got[1])) == (edit[0], edit[3]), f"popup at {got[:2]}, item {edit}")

            def dropped():
                rows = shot(s, "menuline-dropped")
                below = rows[edit[3] + 6][edit[0] + 20]
                return below != colours["CLIENT"] and hot_count("menuline-dropped") > area // 2, below
            wait_until("the popup under the pressed item on the screen", dropped)
            s.xdotool("mousemove", edit[0] + 20, edit[3] + 8)
            s.xdotool("click", "1")
            app.expect_line("MENU-CLICK")
            wait_until("the popup gone", lambda: (popup(app)[0] == "none", "still open"))
            finish(app)
    with_skin(body)


def main():
    global APP
    check, APP = sys.argv[1], os.path.abspath(sys.argv[2])
    return run_check(globals(), check, ("Xvfb", "xdotool", "xwininfo", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
