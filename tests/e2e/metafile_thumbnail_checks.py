#!/usr/bin/python3
"""Windows metafiles in the browser: metafile_thumbnail_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from png_gif_checks import wait_thumbnails  # noqa: E402

RED = (255, 0, 0)


def record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + b"".join(struct.pack("<h", w) for w in words)


def ellipse_metafile():
    """A placeable metafile of 200 x 150 units: a red ellipse over most of
    it, drawn with the brush alone (a null pen), on nothing."""
    records = (record(0x020B, 0, 0) + record(0x020C, 150, 200)   # window origin and extent
               + record(0x02FC, 0, 0xFF, 0, 0) + record(0x012D, 0)  # solid red brush
               + record(0x02FA, 5, 0, 0, 0, 0) + record(0x012D, 1)  # null pen
               + record(0x0418, 145, 195, 5, 5)                      # ellipse (bottom, right, top, left)
               + record(0x0000))
    standard = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 2, 8, 0) + records
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 200, 150, 96, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack("<H", head[i:i + 2])[0]
    return head + struct.pack("<H", check) + standard


def check_metafile_thumbnail():
    """A Windows metafile in an album (with a name the browser lists: it
    tells pictures by a .jpg or .bmp ending and reads each by its content)
    shows its drawing as a thumbnail: the ellipse filled with its brush."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.wait_for("the album folder", lambda: (os.path.isdir(album), "missing"), timeout=30)
            drawing = os.path.join(album, "a-drawing.jpg")
            with open(drawing, "wb") as f:
                f.write(ellipse_metafile())
            kind = subprocess.run(["identify", "-format", "%m", drawing], capture_output=True, text=True).stdout
            expect(kind == "WMF", f"ImageMagick reads the drawing as {kind!r}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])
            # An outline alone, with no pen, draws nothing: the filled
            # ellipse is most of its thumbnail (some 1,000 pixels).
            wait_thumbnails(s, geo, "metafile-thumbnail", (RED,), 600, "the ellipse filled in the thumbnail")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "identify"))


if __name__ == "__main__":
    sys.exit(main())
