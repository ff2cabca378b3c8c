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
SLIVER_COLOUR = (224, 16, 16)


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


def colour_count(rows, left, top, width, height, colour, tolerance=24):
    return sum(1 for y in range(top, top + height) for x in range(left, left + width)
               if all(abs(a - b) <= tolerance for a, b in zip(rows[y][x], colour)))


def check_sliver_gif_shown():
    """A GIF one pixel wide and 65524 high (made by netpbm, named as the
    browser lists pictures) fits the thumbnail box and the panel at less
    than a pixel across; it still shows a line of its colour in its cell
    and, clicked, in the panel: not an empty cell and a black panel."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            gif = os.path.join(album, "a-sliver-gif.bmp")
            with open(gif, "wb") as out:
                ppm = subprocess.run(["ppmmake", "#%02X%02X%02X" % SLIVER_COLOUR, "1", "65524"], check=True,
                                     capture_output=True).stdout
                subprocess.run(["pamtogif", "-quiet"], input=ppm, stdout=out, check=True)
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def cell():
                rows = vc.shot(s, "sliver-gif-cell", geo)
                x, y = vc.viewer_cell(0)
                count = colour_count(rows, x - 40, y - 30, 80, 60, SLIVER_COLOUR)
                return count >= 30, f"on {vc.page_of(rows)}: {count} pixels of the sliver's colour in its cell"
            vc.wait_for("the sliver's line in its cell", cell, timeout=30)

            vc.click(s, geo, vc.viewer_cell(0))

            def panel():
                rows = vc.shot(s, "sliver-gif-panel", geo)
                count = colour_count(rows, *vc.PREVIEW_PANEL, SLIVER_COLOUR)
                return count >= 150, f"{count} pixels of the sliver's colour in the panel"
            vc.wait_for("the sliver's line in the panel", panel, timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify",
                                             "ppmmake", "pamtogif"))


if __name__ == "__main__":
    sys.exit(main())
