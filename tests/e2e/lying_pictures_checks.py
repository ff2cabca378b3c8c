#!/usr/bin/python3
"""Pictures whose headers claim far more than their bytes hold, in the
program: lying_pictures_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

REAL_COLOUR = (208, 48, 32)
BLUE = (0, 0, 255)  # the placeholder's "?"


def gif_screen():
    """Three 1 x 1 frames, the last two restoring what lay under them, on a
    logical screen of 30000 x 30000 pixels."""
    out = b"GIF89a" + struct.pack("<HH", 30000, 30000) + bytes([0x80, 0, 0, 0, 0, 0, 255, 255, 255])
    for _ in range(3):
        out += bytes([0x21, 0xF9, 4, 3 << 2, 0, 0, 0, 0]) + b"," + struct.pack("<HHHH", 0, 0, 1, 1)
        out += bytes([0, 2, 2, 0x4C, 0x01, 0])
    return out + b";"


def gif_frames():
    """Sixty frames, each claiming 2000 x 2000 pixels with 2 bytes of data."""
    out = b"GIF89a" + struct.pack("<HH", 2000, 2000) + bytes([0x80, 0, 0, 0, 0, 0, 255, 255, 255])
    for _ in range(60):
        out += b"," + struct.pack("<HHHH", 0, 0, 2000, 2000) + bytes([0, 2, 2, 0x4C, 0x01, 0])
    return out + b";"


def tiff_page():
    """A 20000 x 20000 RGB page in under 4 KB."""
    entries = [(256, 4, 20000), (257, 4, 20000), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 8),
               (277, 3, 3), (278, 4, 20000), (279, 4, 64)]
    out = b"II*\0" + struct.pack("<IH", 8, len(entries))
    for tag, typ, value in entries:
        out += struct.pack("<HHI", tag, typ, 1) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
    return out + struct.pack("<I", 0) + bytes([0x55]) * 3700


def peak_resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return -1


def check_lying_pictures_stay_small():
    """Files of a few kilobytes whose headers claim gigapixels (a GIF screen,
    GIF frames, a TIFF page), named .jpg in an album, show the "?"
    placeholder beside a real picture's thumbnail, and the program's peak
    resident memory (from /proc) stays small: nothing is allocated for the
    claims."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            real = os.path.join(album, "a-real-picture.jpg")
            subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % REAL_COLOUR, f"png:{real}"], check=True)
            liars = {"b-gif-screen.jpg": gif_screen(), "c-gif-frames.jpg": gif_frames(), "d-tiff-page.jpg": tiff_page()}
            for name, data in liars.items():
                with open(os.path.join(album, name), "wb") as f:
                    f.write(data)
            # The claims as ImageMagick and libtiff read them.
            sizes = subprocess.run(["identify", "-format", "%W %H ", os.path.join(album, "b-gif-screen.jpg") + "[0]"],
                                   capture_output=True, text=True).stdout
            expect(sizes.split() == ["30000", "30000"], f"the claimed screen is {sizes}")
            info = subprocess.run(["tiffinfo", os.path.join(album, "d-tiff-page.jpg")], capture_output=True,
                                  text=True).stdout
            expect("Image Width: 20000 Image Length: 20000" in info, f"tiffinfo reads {info}")
            before = peak_resident_mb(run.app.pid)
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "lying-pictures", geo)
                real_pixels = vc.cell_count(rows, 0, REAL_COLOUR)
                marks = tuple(vc.cell_count(rows, i, BLUE) for i in range(1, 4))
                return real_pixels > 1000 and min(marks) > 30, \
                    f"on {vc.page_of(rows)}: real picture pixels {real_pixels}, placeholder marks {marks}"
            vc.wait_for("the real thumbnail and three placeholders", shown, timeout=60)
            peak = peak_resident_mb(run.app.pid)
            print(f"peak resident memory: {before} MB before the browser, {peak} MB after")
            expect(peak < before + 300, f"the peak resident memory grew from {before} to {peak} MB")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify", "tiffinfo"))


if __name__ == "__main__":
    sys.exit(main())
