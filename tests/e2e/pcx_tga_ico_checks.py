#!/usr/bin/python3
"""Icons, PCX, Targa and anymaps in the program: pcx_tga_ico_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from png_gif_checks import wait_thumbnails  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# Each picture's colour (red, green, blue), the ImageMagick coder that
# writes it with its options, and the kind identify must see.
PICTURES = [
    ("a-pcx-picture.jpg", (208, 48, 32), ["PCX:"], "PCX"),
    ("b-tga-picture.bmp", (32, 96, 208), ["-compress", "RLE", "TGA:"], "TGA"),
    ("c-ico-picture.jpg", (40, 160, 60), ["-define", "icon:auto-resize=256,32", "ICO:"], "ICO"),
    ("d-ppm-picture.bmp", (200, 180, 40), ["PPM:"], "PPM"),
]


def check_pcx_tga_ico_ppm_thumbnails():
    """A PCX, a run-length Targa, an icon whose large entry is PNG data and a
    PPM in an album (made by ImageMagick, under the names the browser lists:
    it tells pictures by a .jpg or .bmp ending and reads each by its content)
    show their pictures as thumbnails in the column, not the placeholder."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            paths = []
            for name, colour, coder, _ in PICTURES:
                path = os.path.join(album, name)
                subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % colour] + coder[:-1] +
                               [coder[-1] + path], check=True)
                paths.append(path)
            # Targa has no signature: identify is told the format and must
            # read the file as one.
            kinds = subprocess.run(["identify", "-format", "%m ", paths[0], "TGA:" + paths[1], paths[3]],
                                   check=True, capture_output=True, text=True).stdout.split()
            expect(kinds == ["PCX", "TGA", "PPM"], f"the pictures are {kinds}")
            listing = subprocess.run(["icotool", "-l", paths[2]], check=True, capture_output=True, text=True).stdout
            expect("--width=256" in listing, f"the icon holds {listing}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            # The icon is square, so its thumbnail covers less of the cell.
            wait_thumbnails(s, geo, "pcx-tga-ico-ppm-thumbnails", [p[1] for p in PICTURES], 500,
                            "the four thumbnails in the column")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify",
                                             "icotool"))


if __name__ == "__main__":
    sys.exit(main())
