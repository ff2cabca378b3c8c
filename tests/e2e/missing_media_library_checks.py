#!/usr/bin/python3
"""A media library that cannot be loaded: missing_media_library_checks.py <check> <path of vorix> [screenshot folder].

The program loads FFmpeg's libraries (and libcurl) behind its splash, not
before it starts. Made unloadable (a broken file of the library's name
first on the library path), the splash still shows, then a message box
names the library and the reason, and the program ends with status 1
without having written its settings. Checked with xev's record of the
root's windows and the program's exit status and standard error.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import ctypes.util
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import CheckFailed, XSession, expect  # noqa: E402

BOX_TITLE = "Vorix"
SPLASH_SIZE = (496, 193)


def check_missing_ffmpeg_said_after_splash():
    """A broken libavformat: the splash was made and shown first, then the
    box names the library; answered, the program ends with status 1."""
    name = ctypes.util.find_library("avformat")
    if not name:
        raise CheckFailed("FFmpeg's libavformat is not installed")
    broken = tempfile.mkdtemp(prefix="vorix-broken-lib-")
    try:
        with open(os.path.join(broken, name), "wb") as f:
            f.write(b"not a shared library\n")
        with XSession(800, 600) as s:
            listener = s.start(["xev", "-root", "-event", "substructure"], stdin=False)
            vc.wait_for("xev listening", lambda: (vc.heard(s, listener, "CreateNotify"), "nothing heard"), timeout=10)
            # Only the program is given the broken folder; the X tools are not.
            plain = s.env
            s.env = dict(plain, LD_LIBRARY_PATH=broken)
            try:
                run = vc.Run(s)
            finally:
                s.env = plain
            try:
                box = s.find_window(BOX_TITLE, timeout=30)
                s.wait_viewable(box)
                s.screenshot(os.path.join(vc.SHOTS, "vorix-missing-media-library.png"))
                events = vc.root_events(listener)
                splash = [w for w, kind, size in events if kind == "CreateNotify" and size == SPLASH_SIZE]
                expect(len(splash) == 1, f"splash windows made: {splash} (events {events[-20:]})")
                expect("MapNotify" in [kind for w, kind, size in events if w == splash[0]],
                       f"the splash was never shown: {events[-20:]}")
                s.xdotool("windowfocus", "--sync", box)
                s.xdotool("key", "Return")
                status = run.app.proc.wait(30 * vc.PATIENCE)
                expect(status == 1, f"the program ended with status {status}")
                told = "\n".join(run.app.errors())
                expect(f"cannot load the library {name}" in told, f"standard error said: {told!r}")
                expect(not os.path.exists(os.path.join(run.folder, "Capture.ini")), "the settings were written")
            finally:
                run.close()
    finally:
        shutil.rmtree(broken, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "xev")))
