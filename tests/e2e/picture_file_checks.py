#!/usr/bin/python3
"""Damaged picture files named in the settings, in the whole program:
picture_file_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import configparser
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def bmp(width, height, bit_count, compression, colours, bits):
    """A BMP file made by hand: the header fields given, grey palette
    entries and the bits as they stand."""
    offset = 14 + 40 + 4 * colours
    head = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bit_count, compression, 0, 0, 0, colours, 0)
    return head + info + b"".join(bytes((i, i, i, 0)) for i in range(colours)) + bits


# RLE8 files whose headers promise what their bytes cannot give: the first
# has one absolute run without its bytes (the program used to take the
# compressed bytes as rows and crash before any window showed), the others
# claim pictures of 2.7 and 6.4 GB.
DAMAGED = {
    "cut-run.bmp": bmp(64, 64, 8, 1, 256, b"\x00\xff"),
    "huge-505.bmp": bmp(52000, 52000, 8, 1, 2, b"\xff\x01" * 221 + b"\x00"),
    "huge-5k.bmp": bmp(80000, 80000, 8, 1, 256, b"\xff\x01" * 2000),
}


def settings(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_string(f.read())
    return parser


def check_damaged_overlay_bitmap():
    """Each damaged BMP named as the overlay picture: the program starts,
    shows its main window and keeps the file's name in Capture.ini when it
    closes, where it used to crash at every start."""
    expect(len(DAMAGED["cut-run.bmp"]) == 1080 and len(DAMAGED["huge-505.bmp"]) == 505, "fixture sizes")
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ini = os.path.join(run.folder, "Capture.ini")
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            for name, data in DAMAGED.items():
                picture = os.path.join(run.folder, name)
                with open(picture, "wb") as f:
                    f.write(data)
                with open(ini, encoding="utf-8") as f:
                    lines = f.read().split("\n")
                lines = [f"BitmapFileName={picture}" if line.startswith("BitmapFileName=") else line for line in lines]
                with open(ini, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                expect(settings(ini)["Overlay"]["BitmapFileName"] == picture, "the overlay picture was not set")
                run.app = s.start([run.program], stdin=False, env=run.app_env)
                wid, geo = vc.main_window(s)
                vc.shot(s, f"overlay-{os.path.splitext(name)[0]}", geo)
                expect(process_alive(run.app.pid), f"vorix ended with {name} as its overlay picture")
                vc.click(s, geo, vc.CLOSE_BUTTON)
                status = run.app.proc.wait(20)
                expect(status == 0, f"vorix exited with {status} ({name}): {run.app.errors()[-5:]}")
                expect(settings(ini)["Overlay"]["BitmapFileName"] == picture,
                       f"Capture.ini lost the overlay picture's name ({name})")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
