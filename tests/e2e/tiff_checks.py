#!/usr/bin/python3
"""TIFF pictures in the program: tiff_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from png_gif_checks import wait_thumbnails  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# The colours of the two pictures (red, green, blue).
LZW_COLOUR = (40, 176, 72)
FAX_COLOUR = (0, 0, 0)


def check_tiff_thumbnail():
    """Two TIFF files in an album show their pictures as thumbnails in the
    column: an RGB one that libtiff's tiffcp wrote with LZW and the
    horizontal predictor, and a bilevel Group 4 fax page. The browser lists
    pictures by a .jpg or .bmp ending and reads each by its content, so the
    files carry those names."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            lzw = os.path.join(album, "a-tiff-lzw.jpg")
            fax = os.path.join(album, "b-tiff-g4.bmp")
            plain = os.path.join(run.folder, "plain.tif")
            subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % LZW_COLOUR, "-compress", "none",
                            plain], check=True)
            subprocess.run(["tiffcp", "-c", "lzw:2", plain, lzw], check=True)
            # Black with a white frame, so the page is not one colour.
            subprocess.run(["convert", "-size", "160x120", "xc:black", "-fill", "white", "-draw",
                            "rectangle 0,0 159,9", "-type", "bilevel", "-depth", "1", "-compress", "none", plain], check=True)
            subprocess.run(["tiffcp", "-c", "g4", plain, fax], check=True)
            info = subprocess.run(["tiffinfo", lzw, fax], check=True, capture_output=True, text=True).stdout
            expect("LZW" in info and "Group 4" in info, f"the files are not what they should be: {info}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            wait_thumbnails(s, geo, "tiff-thumbnails", (LZW_COLOUR, FAX_COLOUR), 1000,
                            "both TIFF thumbnails in the column")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "tiffcp",
                                             "tiffinfo"))


if __name__ == "__main__":
    sys.exit(main())
