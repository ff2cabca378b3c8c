#!/usr/bin/python3
"""JPEG 2000 and camera RAW pictures in the program: jp2_raw_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# The JP2 picture's colour (red, green, blue); lossless, so it shows as is.
JP2_COLOUR = (200, 64, 160)
# The DNG's sensor colour, as fractions of its white: a strong green.
DNG_SENSOR = ("0.15", "0.9", "0.2")
MAKE_DNG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "imaging", "core", "tests", "data",
                        "j2kraw", "make-dng.py")


def green_count(rows, slot):
    """Pixels of a slot's 80 x 60 thumbnail that are clearly green (the "?"
    placeholder has none): the decoder's colours and curve are its own, so
    the DNG's thumbnail is told by its hue, not an exact colour."""
    x, y = vc.viewer_cell(slot)
    return sum(1 for yy in range(y - 30, y + 30) for xx in range(x - 40, x + 40)
               if rows[yy][xx][1] > rows[yy][xx][0] + 80 and rows[yy][xx][1] > rows[yy][xx][2] + 80)


def check_jp2_dng_thumbnails():
    """A JP2 file that OpenJPEG's opj_compress wrote and a DNG that our
    script wrote (LibRaw's raw-identify recognizes it) in an album show
    their pictures as thumbnails in the column, not the placeholder. The
    browser lists pictures by a .jpg or .bmp ending and reads each by its
    content, so the files carry those names."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            jp2 = os.path.join(album, "a-jp2-picture.jpg")
            dng = os.path.join(album, "b-dng-picture.bmp")
            ppm = os.path.join(run.folder, "plain.ppm")
            subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % JP2_COLOUR, ppm], check=True)
            made = os.path.join(run.folder, "made.jp2")
            subprocess.run(["opj_compress", "-i", ppm, "-o", made], check=True, capture_output=True)
            os.rename(made, jp2)
            subprocess.run(["/usr/bin/python3", MAKE_DNG, dng, "160", "120"] + list(DNG_SENSOR), check=True)
            dump = subprocess.run(["opj_dump", "-i", jp2], capture_output=True, text=True).stdout
            expect("x1=160, y1=120" in dump, f"the JP2 file is not what it should be: {dump[:300]}")
            ident = subprocess.run(["raw-identify", dng], check=True, capture_output=True, text=True).stdout
            expect("is a Vorix Test Camera image" in ident, f"raw-identify says {ident}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "jp2-dng-thumbnails", geo)
                counts = (vc.cell_count(rows, 0, JP2_COLOUR), green_count(rows, 1))
                return min(counts) > 1000, f"on {vc.page_of(rows)}: pixels of each picture's colour: {counts}"
            vc.wait_for("both thumbnails in the column", shown, timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_damaged_camera_file_left_out():
    """A camera file damaged so that the decoder's own parser reads outside
    its memory, beside a good DNG: the damaged one keeps the placeholder,
    the DNG shows its picture, and the program runs on."""
    damaged_source = os.path.join(os.path.dirname(MAKE_DNG), "fuzz-tiff-ifd.bin")
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            with open(damaged_source, "rb") as f:
                damaged = f.read()[1:]  # the fuzzer's first byte is its own
            # Bare, the TIFF reader claims the damaged directory first; in a
            # camera maker's container nothing claims it before the decoder,
            # whose parser follows the container's offset to it.
            container = bytearray(256)
            container[0:8] = b"FUJIFILM"
            struct.pack_into(">I", container, 100, len(container))
            with open(os.path.join(album, "a-damaged-picture.bmp"), "wb") as f:
                f.write(bytes(container) + damaged)
            dng = os.path.join(album, "b-dng-picture.bmp")
            subprocess.run(["/usr/bin/python3", MAKE_DNG, dng, "160", "120"] + list(DNG_SENSOR), check=True)
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                expect(process_alive(run.app.pid), "vorix ended")
                rows = vc.shot(s, "damaged-camera-file", geo)
                counts = (green_count(rows, 0), green_count(rows, 1))
                return counts[0] == 0 and counts[1] > 1000, f"on {vc.page_of(rows)}: green pixels per slot: {counts}"
            vc.wait_for("the DNG's thumbnail beside the damaged file's placeholder", shown, timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_missing_raw_decoder_told_at_first_camera_file():
    """The RAW decoder library broken (a file of its name that is no
    library): the program starts and runs as usual, says nothing of it
    until a camera file is met, then names the library once on its
    standard error; the DNG's slot keeps the placeholder while the JP2
    beside it shows, and the program runs on."""
    with XSession(800, 600) as s:
        run = vc.Run(s, beside=(vc.HELPER,))
        try:
            with open(os.path.join(run.folder, vc.RAW_DECODER), "w") as f:
                f.write("not a shared library\n")
            wid, geo = vc.main_window(s)
            told = "Camera RAW pictures cannot be read: cannot load the library"
            heard = []  # errors() hands each line once

            def lines():
                heard.extend(run.app.errors())
                return [line for line in heard if told in line]
            expect(not lines(), f"told before any camera file: {heard}")
            album = vc.wait_default_album(run)
            ppm = os.path.join(run.folder, "plain.ppm")
            subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % JP2_COLOUR, ppm], check=True)
            made = os.path.join(run.folder, "made.jp2")
            subprocess.run(["opj_compress", "-i", ppm, "-o", made], check=True, capture_output=True)
            os.rename(made, os.path.join(album, "a-jp2-picture.jpg"))
            dng = os.path.join(album, "b-dng-picture.bmp")
            subprocess.run(["/usr/bin/python3", MAKE_DNG, dng, "160", "120"] + list(DNG_SENSOR), check=True)
            ident = subprocess.run(["raw-identify", dng], check=True, capture_output=True, text=True).stdout
            expect("is a Vorix Test Camera image" in ident, f"raw-identify says {ident}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            vc.wait_for("the decoder named on standard error", lambda: (lines(), f"standard error: {heard[-5:]}"),
                        timeout=30)

            def shown():
                rows = vc.shot(s, "missing-raw-decoder", geo)
                counts = (vc.cell_count(rows, 0, JP2_COLOUR), green_count(rows, 1))
                return counts[0] > 1000, f"on {vc.page_of(rows)}: pixels of each picture's colour: {counts}"
            vc.wait_for("the JP2 thumbnail in the column", shown, timeout=30)
            rows = vc.shot(s, "missing-raw-decoder", geo)
            expect(green_count(rows, 1) == 0, "the DNG's slot shows a picture without its decoder")
            said = lines()
            expect(len(said) == 1 and os.path.join(run.folder, vc.RAW_DECODER) in said[0],
                   f"told {len(said)} times: {said}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "opj_compress",
                                             "opj_dump", "raw-identify"))


if __name__ == "__main__":
    sys.exit(main())
