#!/usr/bin/python3
"""The layered splash and glyph check box checks: fc_checks.py <check> <path of fc_app>.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import ctypes
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, x11_library  # noqa: E402

APP = None

ROOT = (30, 140, 70)          # the root window's colour
OPAQUE = (200, 40, 40)        # left third of the picture
HALF = (40, 40, 200)          # middle third, at alpha 128
SPLASH = (60, 50, 496, 193)   # where the program puts the splash


def make_picture(folder):
    """600 x 300: opaque red-ish, half-transparent blue, clear, in thirds."""
    path = os.path.join(folder, "splash.png")
    subprocess.run(["convert", "-size", "600x300", "xc:none",
                    "-fill", "rgb(%d,%d,%d)" % OPAQUE, "-draw", "rectangle 0,0 199,299",
                    "-fill", "rgba(%d,%d,%d,0.5)" % HALF, "-draw", "rectangle 200,0 399,299",
                    "PNG32:" + path], check=True, timeout=20)
    return path


def colour_root(display, rgb):
    """Gives the root window a plain colour, also as the pixmap a compositor paints."""
    x11 = x11_library()
    x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCreatePixmap.restype = ctypes.c_ulong
    x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    x11.XCreateGC.restype = ctypes.c_void_p
    x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
    x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint]
    x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(display.encode())
    expect(dpy, f"cannot open {display}")
    root = x11.XDefaultRootWindow(dpy)
    pixmap = x11.XCreatePixmap(dpy, root, 8, 8, x11.XDefaultDepth(dpy, 0))
    gc = x11.XCreateGC(dpy, pixmap, 0, None)
    x11.XSetForeground(dpy, gc, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
    x11.XFillRectangle(dpy, pixmap, gc, 0, 0, 8, 8)
    x11.XFreeGC(dpy, gc)
    value = ctypes.c_ulong(pixmap)
    xa_pixmap = 20
    for name in (b"_XROOTPMAP_ID", b"_XSETROOT_ID"):
        x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, name, 0), xa_pixmap, 32, 0, ctypes.byref(value), 1)
    x11.XSetWindowBackgroundPixmap(dpy, root, pixmap)
    x11.XClearWindow(dpy, root)
    x11.XSetCloseDownMode(dpy, 1)  # RetainPermanent: the pixmap outlives this connection
    x11.XCloseDisplay(dpy)




def splash_session(compositor):
    """Shows the splash; answers the pixels at the middle of each third, the root's, and the shape."""
    with XSession(compositor=compositor) as x, tempfile.TemporaryDirectory() as tmp:
        colour_root(x.display, ROOT)
        app = x.start([APP, "splash", make_picture(tmp)])
        wid = x.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        geometry = x.geometry(wid)
        expect(geometry == SPLASH, f"splash at {geometry}")
        gx, gy, gw, gh = geometry
        rows = x.screenshot()
        extents = x.shape_extents(wid)
        finish(app)
        thirds = [rows[gy + gh // 2][gx + cx] for cx in (80, 248, 413)]
        return thirds, rows[5][5], extents


def near(got, want, tolerance=3):
    return all(abs(g - w) <= tolerance for g, w in zip(got, want))


def check_splash_composited():
    # Blended by the compositor over the root: the opaque third as drawn, the
    # half third halfway to the root, the clear third the root itself.
    (opaque, half, clear), back, _ = splash_session(compositor=True)
    expect(near(back, ROOT), f"the root shows {back}, not {ROOT}")
    expect(near(opaque, OPAQUE), f"opaque part shows {opaque}")
    alpha = 128 / 255
    want = tuple(round(c * alpha + b * (1 - alpha)) for c, b in zip(HALF, ROOT))
    expect(near(half, want), f"half-transparent part shows {half}, want {want}")
    expect(near(clear, ROOT), f"clear part shows {clear} over {ROOT}")


def check_splash_shaped():
    # Without a compositor the splash takes the shape of its visible pixels:
    # the clear third is cut away and shows the root.
    (opaque, half, clear), back, extents = splash_session(compositor=False)
    expect(extents is not None, "the splash has no shape")
    ex, ey, ew, eh = extents
    # Two thirds of 496, give or take the scaled edge.
    expect((ex, ey, eh) == (0, 0, 193) and 328 <= ew <= 334, f"shape extents {extents}")
    expect(near(clear, back) and near(back, ROOT), f"the clear part shows {clear} over the root {back}")
    expect(near(opaque, OPAQUE), f"the opaque part shows {opaque}")
    expect(half[2] > half[1], f"the half part shows {half}")


def check_checkbox_clicks():
    # Real clicks on the glyph check box toggle it, one OnClick each.
    with XSession() as x:
        app = x.start([APP, "checkbox"])
        bx, by = (int(v) for v in app.expect_line("BOX").split())
        x.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        x.xdotool("mousemove", bx, by, "click", 1)
        expect(app.expect_line("CLICK") == "1", f"first click: {app.seen}")
        x.xdotool("click", 1)
        expect(app.expect_line("CLICK") == "0", f"second click: {app.seen}")
        x.xdotool("key", "space")
        expect(app.expect_line("CLICK") == "1", f"space: {app.seen}")
        expect(sum(ln.startswith("CLICK") for ln in app.seen) == 3, f"OnClick count: {app.seen}")
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], sys.argv[2]
    return run_check(globals(), check, ("Xvfb", "xdotool", "xwininfo", "xcompmgr", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
