#!/usr/bin/python3
"""The save-parameters dialog on a virtual X display:
views_previews.py <check> <path of views_previews_app> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check  # noqa: E402

APP = None
SHOTS = None

# Format ids and page bits of the component.
TIFF, GIF, JPEG, BMP, PNG = 1, 2, 3, 5, 8
PNG_PAGE, TGA_PAGE = 128, 256
ALL_FULL = ["JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG", "TGA", "JPEG2000"]


def starred(tabs, active):
    return [t + ("*" if t == active else "") for t in tabs]


def check_pages():
    # Each mask and mode shows its pages, with the format's own page active;
    # every state is photographed.
    cases = [
        ("gif-own-full", GIF, 2, 0, starred(["GIF"], "GIF")),
        ("gif-own-simplified", GIF, 2, 1, starred(["GIF"], "GIF")),
        ("all-full-tiff", TIFF, 1, 0, starred(ALL_FULL, "TIFF")),
        ("all-simplified-jpeg", JPEG, 1, 1, starred(ALL_FULL, "JPEG")),
        ("png-tga-full", BMP, PNG_PAGE | TGA_PAGE, 0, starred(["PNG", "TGA"], "PNG")),
    ]
    os.makedirs(SHOTS, exist_ok=True)
    with XSession(width=800, height=600) as x:
        app = x.start([APP])
        app.expect_line("READY")
        for name, ftype, mask, simplified, tabs in cases:
            app.send(f"open {ftype} {mask} {simplified}")
            shown = app.expect_line("SHOWN", timeout=20).split()
            expect(shown == tabs, f"{name}: tabs {shown}, expected {tabs}")
            app.expect_line("OK")
            wid = x.find_window("Parameters preview")
            x.wait_viewable(wid)
            x.screenshot(os.path.join(SHOTS, f"previews-{name}.png"), window=wid)
            app.send("cancel")
            result = app.expect_line("RESULT", timeout=20).split()
            expect(result[0] == "0", f"{name}: cancel answered {result}")
        finish(app)


def type_and_confirm(x, app, saved, box, keys, text, shot):
    """The full JPEG page opened to save `saved`; `keys` then `text` typed
    into the edit the program calls `box`, photographed, and OK clicked:
    what the dialog answered."""
    app.send(f"open {JPEG} 2 0 {saved}")
    app.expect_line("SHOWN", timeout=20)
    places = {}
    for name in ("QUALITY", "SMOOTHING", "OK"):
        places[name] = tuple(int(v) for v in app.expect_line(name).split())
    x.xdotool("mousemove", *places[box])
    x.xdotool("click", 1)
    x.xdotool("key", *keys)
    x.xdotool("type", text)
    x.screenshot(os.path.join(SHOTS, shot), window=x.find_window("Parameters preview"))
    x.xdotool("mousemove", *places["OK"])
    x.xdotool("click", 1)
    return app.expect_line("RESULT", timeout=20).split()


def check_quality_typed():
    # "abc" typed as the JPEG quality counts as 50; OK stores it and the
    # picture saved with it reads back in ImageMagick at quality 50.
    with tempfile.TemporaryDirectory() as folder, XSession(width=800, height=600) as x:
        saved = os.path.join(folder, "chosen.jpg")
        app = x.start([APP])
        app.expect_line("READY")
        result = type_and_confirm(x, app, saved, "QUALITY", ("End", "BackSpace", "BackSpace", "BackSpace"), "abc",
                                  "previews-quality-abc.png")
        expect(result[:3] == ["1", str(JPEG), "50"], f"OK answered {result}")
        expect(app.expect_line("SAVED", timeout=20) == "", "the save failed")
        out = subprocess.run(["identify", "-format", "%m %Q %w %h", saved], capture_output=True, text=True)
        expect(out.stdout.strip() == "JPEG 50 64 48", f"identify says {out.stdout!r} {out.stderr!r}")
        finish(app)


def check_smoothing_typed():
    # A number typed as the smoothing factor stays as typed (the up-down
    # beside it follows the edit and the edit follows the up-down, so the
    # two must settle), OK stores it, and the picture saved with it reads.
    with tempfile.TemporaryDirectory() as folder, XSession(width=800, height=600) as x:
        saved = os.path.join(folder, "smoothed.jpg")
        app = x.start([APP])
        app.expect_line("READY")
        # Selected and typed over: emptied, the box would show 0 again at once.
        result = type_and_confirm(x, app, saved, "SMOOTHING", ("End", "shift+Home"), "35", "previews-smoothing-35.png")
        expect(result[:2] == ["1", str(JPEG)] and result[3:] == ["35"], f"OK answered {result}")
        expect(app.expect_line("SAVED", timeout=20) == "", "the save failed")
        out = subprocess.run(["identify", "-format", "%m %w %h", saved], capture_output=True, text=True)
        expect(out.stdout.strip() == "JPEG 64 48", f"identify says {out.stdout!r} {out.stderr!r}")
        finish(app)


def check_png_background_chosen():
    # The PNG page's background panel of a 24-bit result opens the colour
    # dialog; the red basic colour clicked there, confirmed, is the bKGD
    # chunk of the PNG saved after OK.
    with tempfile.TemporaryDirectory() as folder, XSession(width=800, height=600) as x:
        saved = os.path.join(folder, "background.png")
        app = x.start([APP])
        app.expect_line("READY")
        app.send(f"open {PNG} 2 0 {saved}")
        app.expect_line("SHOWN", timeout=20)
        bx, by = (int(v) for v in app.expect_line("BACKGROUND").split())
        ox, oy = (int(v) for v in app.expect_line("OK").split())
        x.xdotool("mousemove", bx, by)
        x.xdotool("click", 1)
        rx, ry, cx, cy = (int(v) for v in app.expect_line("COLOR", timeout=20).split())
        x.screenshot(os.path.join(SHOTS, "previews-colour-dialog.png"), window=x.find_window("Color"))
        x.xdotool("mousemove", rx, ry)
        x.xdotool("click", 1)
        x.xdotool("mousemove", cx, cy)
        x.xdotool("click", 1)
        x.xdotool("mousemove", ox, oy)
        x.xdotool("click", 1)
        result = app.expect_line("RESULT", timeout=20).split()
        expect(result[:2] == ["1", str(PNG)], f"OK answered {result}")
        expect(app.expect_line("SAVED", timeout=20) == "", "the save failed")
        out = subprocess.run(["pngcheck", "-v", saved], capture_output=True, text=True)
        expect("red = 0x00ff, green = 0x0000, blue = 0x0000" in out.stdout, f"pngcheck says {out.stdout!r}")
        finish(app)


def main():
    global APP, SHOTS
    check, APP, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
    return run_check(globals(), check, ("Xvfb", "xdotool", "import", "identify", "pngcheck"))


if __name__ == "__main__":
    sys.exit(main())
