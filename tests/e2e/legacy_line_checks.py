"""Whole-program check of a settings file with one line in Windows-1252
among UTF-8 ones: the program reads the UTF-8 values as they are and its
Close writes them back with the same bytes.

    legacy_line_checks.py utf8_values_kept <vorix> [screenshot-dir]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import expect  # noqa: E402
from harness import XSession  # noqa: E402

OVERLAY = "äöü €".encode("utf-8")
BODY = "Bewegung erkannt — Tür".encode("utf-8")


def check_utf8_values_kept():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ini = vc.close_program(s, run)
            with open(ini, "rb") as f:
                data = f.read()
            expect(b"\nOverlayText=" in data and b"\nbody=" in data, "Capture.ini lacks OverlayText or body")
            # A comment a legacy editor saved in 1252 ("für", 0xFC), and
            # UTF-8 values in two sections.
            data = b"; Kamera f\xfcr den Flur\n" + data
            data = re.sub(rb"\nOverlayText=[^\n]*", b"\nOverlayText=" + OVERLAY, data)
            data = re.sub(rb"\nbody=[^\n]*", b"\nbody=" + BODY, data)
            with open(ini, "wb") as f:
                f.write(data)
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.main_window(s)
            vc.shot(s, "legacy-line-started", geo)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after the second Close")
            with open(ini, "rb") as f:
                saved = f.read()
            overlay = re.search(rb"\nOverlayText=([^\n]*)\n", saved)
            body = re.search(rb"\nbody=([^\n]*)\n", saved)
            expect(overlay is not None and overlay.group(1) == OVERLAY,
                   f"OverlayText written back as {overlay.group(1) if overlay else None!r}, not {OVERLAY!r}")
            expect(body is not None and body.group(1) == BODY,
                   f"body written back as {body.group(1) if body else None!r}, not {BODY!r}")
            expect(b"; Kamera f\xc3\xbcr den Flur\n" in saved, "the 1252 comment is not kept (as UTF-8)")
            saved.decode("utf-8")  # the whole file is UTF-8 now
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
