#!/usr/bin/python3
"""PNG and GIF pictures in the program: png_gif_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# The colours of the two pictures (red, green, blue).
PNG_COLOUR = (208, 48, 32)
GIF_COLOUR = (32, 96, 208)


def wait_thumbnails(s, geo, name, colours, least, what):
    """Waits until the column's slots 0, 1, ... each hold at least `least`
    pixels of their picture's colour (the "?" placeholder has none)."""
    def shown():
        rows = vc.shot(s, name, geo)
        counts = tuple(vc.cell_count(rows, i, c) for i, c in enumerate(colours))
        return min(counts) > least, f"on {vc.page_of(rows)}: pixels of each picture's colour: {counts}"
    vc.wait_for(what, shown, timeout=30)


def check_png_gif_thumbnails():
    """A PNG and a GIF in an album (made by ImageMagick, with the names the
    browser lists: it tells pictures by a .jpg or .bmp ending, and reads
    each by its content) show their pictures as thumbnails in the column,
    not the "?" placeholder."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            png = os.path.join(album, "a-png-picture.jpg")
            gif = os.path.join(album, "b-gif-picture.bmp")
            hexa = lambda c: "#%02X%02X%02X" % c
            # A transparent corner in the PNG and an interlaced GIF: the
            # files take the readers' less common paths too.
            subprocess.run(["convert", "-size", "160x120", f"xc:{hexa(PNG_COLOUR)}", "-alpha", "set", "-region",
                            "20x20+0+0", "-alpha", "transparent", f"png:{png}"], check=True)
            subprocess.run(["convert", "-size", "160x120", f"xc:{hexa(GIF_COLOUR)}", "-interlace", "GIF",
                            f"gif:{gif}"], check=True)
            kinds = subprocess.run(["identify", "-format", "%m ", png, gif], check=True, capture_output=True,
                                   text=True).stdout.split()
            expect(kinds == ["PNG", "GIF"], f"the pictures are {kinds}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            wait_thumbnails(s, geo, "png-gif-thumbnails", (PNG_COLOUR, GIF_COLOUR), 1000,
                            "both thumbnails in the column")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify"))


if __name__ == "__main__":
    sys.exit(main())
