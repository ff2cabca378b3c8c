#!/usr/bin/python3
"""Windows metafiles (standard and enhanced) in the browser, drawn by the
program's metafile helper process: metafile_thumbnail_checks.py <check>
<vorix> <screenshot folder>.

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
BLUE = (0, 0, 255)  # the placeholder's "?"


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


def claiming_metafile(high=16000):
    """A placeable metafile of a few records whose frame claims 16000 x
    `high` pixels (units at 48 an inch): a red ellipse over most of it."""
    w, h = 8000, high // 2
    records = (record(0x020B, 0, 0) + record(0x020C, h, w)                     # window origin and extent
               + record(0x02FC, 0, 0xFF, 0, 0) + record(0x012D, 0)              # solid red brush
               + record(0x02FA, 5, 0, 0, 0, 0) + record(0x012D, 1)              # null pen
               + record(0x0418, h * 99 // 100, w * 99 // 100, h // 100, w // 100)  # ellipse
               + record(0x0000))
    standard = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 2, 8, 0) + records
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, w, h, 48, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack("<H", head[i:i + 2])[0]
    return head + struct.pack("<H", check) + standard


def emf_record(kind, payload=b""):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def enhanced_metafile(records, width=160, height=120):
    """An enhanced metafile of `width` x `height` pixels at 96 per inch (its
    reference device too) holding `records` and the end-of-file record."""
    frame = (0, 0, round(width * 2540 / 96), round(height * 2540 / 96))
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 16, 20))
    return struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, 0, 0, width - 1, height - 1, *frame, 0x464D4520, 0x10000,
                       88 + len(body), len(records) + 2, 2, 0, 0, 0, 0, 960, 960, 254, 254) + body


def enhanced_ellipse():
    """A red ellipse over most of the picture, with the brush alone."""
    return enhanced_metafile([emf_record(39, struct.pack("<IIII", 1, 0, 0x0000FF, 0)),  # solid red brush
                              emf_record(37, struct.pack("<I", 1)),
                              emf_record(37, struct.pack("<I", 0x80000008)),  # the stock null pen
                              emf_record(42, struct.pack("<4i", 5, 5, 155, 115))])


def enhanced_claim():
    """An enhanced metafile claiming 16000 x 16000 pixels: a red ellipse
    over most of it."""
    return enhanced_metafile([emf_record(39, struct.pack("<IIII", 1, 0, 0x0000FF, 0)),
                              emf_record(37, struct.pack("<I", 1)),
                              emf_record(37, struct.pack("<I", 0x80000008)),
                              emf_record(42, struct.pack("<4i", 100, 100, 15900, 15900))], 16000, 16000)


def enhanced_text_of_no_size():
    """Text in a font some two million pixels high: the SVG renderer stops
    the process it runs in on the size the converter derives from it (the
    helper holds such sizes, and then nothing is drawn)."""
    face = "DejaVu Sans".encode("utf-16-le").ljust(64, b"\0")
    font = struct.pack("<5i8B", -2 ** 31 + 1, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + face
    text = (struct.pack("<4iIff", 0, 0, 100, 100, 1, 1.0, 1.0) + struct.pack("<iiIII4iI", 10, 60, 2, 76, 0, 0, 0, 100,
                                                                              100, 80)
            + "Vx".encode("utf-16-le") + struct.pack("<ii", 20, 20))
    return enhanced_metafile([emf_record(82, struct.pack("<I", 1) + font), emf_record(37, struct.pack("<I", 1)),
                              emf_record(84, text)])


def enhanced_bitmap(bmp):
    """A picture of 160 x 120 pixels covered by the bitmap of the BMP file
    `bmp`, stretched over it by one record holding the file's header,
    colour table and bits as they stand."""
    with open(bmp, "rb") as f:
        data = f.read()
    off_bits = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    info, bits = data[14:off_bits], data[off_bits:]
    info += b"\0" * (-len(info) % 4)
    padded = bits + b"\0" * (-len(bits) % 4)
    fixed = struct.pack("<4i2i4i4I2I2i", 0, 0, 159, 119, 0, 0, 0, 0, width, abs(height), 80, len(info),
                        80 + len(info), len(bits), 0, 0x00CC0020, 160, 120)
    return enhanced_metafile([emf_record(81, fixed + info + padded)])


def bitmap_record(kind, info, bits, dest, rop):
    """A stretched-bitmap record (kind 81) or a block transfer (76) of the
    whole bitmap with header `info` and `bits` over `dest` (x, y, w, h)."""
    x, y, w, h = dest
    info += b"\0" * (-len(info) % 4)
    padded = bits + b"\0" * (-len(bits) % 4)
    width, height = struct.unpack_from("<ii", info, 4)
    if kind == 81:
        fixed = struct.pack("<4i2i4i4I2I2i", x, y, x + w - 1, y + h - 1, x, y, 0, 0, width, abs(height), 80,
                            len(info), 80 + len(info), len(bits), 0, rop, w, h)
    else:
        identity = struct.pack("<6f", 1, 0, 0, 1, 0, 0)
        fixed = (struct.pack("<4i4iI2i", x, y, x + w - 1, y + h - 1, x, y, w, h, rop, 0, 0) + identity
                 + struct.pack("<IIIIII", 0xFFFFFF, 0, 100, len(info), 100 + len(info), len(bits)))
    return emf_record(kind, fixed + info + padded)


def bmp_parts(bmp):
    with open(bmp, "rb") as f:
        data = f.read()
    off_bits = struct.unpack_from("<I", data, 10)[0]
    return data[14:off_bits], data[off_bits:]


def enhanced_png_and_and(folder):
    """A picture of 160 x 120 pixels: a yellow bitmap over all of it, a
    magenta PNG picture stored whole in a record over its left half, and a
    cyan bitmap combined by "and" with the yellow on its right half. Returns
    the metafile and ImageMagick's drawing of the same files (PPM)."""
    under, png, cyan = (os.path.join(folder, n) for n in ("under.bmp", "left.png", "cyan.bmp"))
    subprocess.run(["convert", "-size", "160x120", "xc:yellow", "-type", "truecolor", "BMP3:" + under], check=True)
    subprocess.run(["convert", "-size", "80x120", "xc:magenta", "PNG24:" + png], check=True)
    subprocess.run(["convert", "-size", "80x120", "xc:cyan", "-type", "truecolor", "BMP3:" + cyan], check=True)
    with open(png, "rb") as f:
        picture = f.read()
    png_info = struct.pack("<IiiHHIIiiII", 40, 80, 120, 1, 0, 5, len(picture), 0, 0, 0, 0)
    records = [bitmap_record(81, *bmp_parts(under), (0, 0, 160, 120), 0x00CC0020),
               bitmap_record(81, png_info, picture, (0, 0, 80, 120), 0x00CC0020),
               bitmap_record(76, *bmp_parts(cyan), (80, 0, 80, 120), 0x008800C6)]
    drawn = subprocess.run(["convert", under, png, "-geometry", "+0+0", "-composite", cyan, "-geometry", "+80+0",
                            "-compose", "Multiply", "-composite", "-depth", "8", "ppm:-"], check=True,
                           capture_output=True).stdout
    return enhanced_metafile(records), drawn


def resident_mb(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    return -1


def check_enhanced_metafile_thumbnail():
    """An enhanced metafile named .jpg in an album shows its drawing as a
    thumbnail (the ellipse filled with its brush), and one crafted to end
    the drawing libraries' process shows the "?" placeholder beside it
    while the program goes on."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            drawing = os.path.join(album, "a-drawing.jpg")
            with open(drawing, "wb") as f:
                f.write(enhanced_ellipse())
            with open(os.path.join(album, "b-crafted.jpg"), "wb") as f:
                f.write(enhanced_text_of_no_size())
            svg = subprocess.run(["emf2svg-conv", "-i", drawing, "-o", "/dev/stdout"], capture_output=True,
                                 text=True).stdout
            expect("<ellipse" in svg, f"the converter's own tool reads the drawing as {svg!r}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "enhanced-metafile-thumbnail", geo)
                ellipse, mark = vc.cell_count(rows, 0, RED), vc.cell_count(rows, 1, BLUE)
                return ellipse > 600 and mark > 30, \
                    f"on {vc.page_of(rows)}: ellipse pixels {ellipse}, placeholder marks {mark}"
            vc.wait_for("the ellipse's thumbnail and the placeholder", shown, timeout=60)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_enhanced_metafile_bitmap_thumbnail():
    """An enhanced metafile named .jpg whose picture is a bitmap stored as
    ImageMagick stores an 8-bit palette BMP (run-length encoded rows, which
    the converter refuses with the whole file) shows the bitmap as its
    thumbnail: red over most of it."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            bmp = os.path.join(run.folder, "bitmap.bmp")
            subprocess.run(["convert", "-size", "40x26", "xc:red", "(", "-size", "40x4", "-seed", "3", "plasma:", ")",
                            "-append", "-type", "palette", "BMP3:" + bmp], check=True)
            compression = struct.unpack_from("<I", open(bmp, "rb").read(), 30)[0]
            expect(compression == 1, f"ImageMagick's BMP is stored with compression {compression}, not 8-bit runs")
            with open(os.path.join(album, "a-bitmap.jpg"), "wb") as f:
                f.write(enhanced_bitmap(bmp))
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])
            # The red part is 26 of the bitmap's 30 rows: some 1,200 pixels
            # of the thumbnail the cell shows (the placeholder has none).
            wait_thumbnails(s, geo, "metafile-bitmap-thumbnail", (RED,), 800, "the bitmap in the thumbnail")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_enhanced_metafile_png_and_thumbnail():
    """An enhanced metafile named .jpg whose left half is a PNG picture
    stored whole in a bitmap record and whose right half is a bitmap
    combined by "and" with the one under it shows both as ImageMagick
    composes the same files: the PNG's colour on the left, the product of
    the two bitmaps on the right, and neither the bitmap under them nor the
    combined one copied as it stands."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            metafile, drawn = enhanced_png_and_and(run.folder)
            with open(os.path.join(album, "a-png-and.jpg"), "wb") as f:
                f.write(metafile)
            # ImageMagick's colours of the two halves (a header of three
            # lines, then rows of 160 pixels of three bytes).
            pixels = drawn.split(b"\n", 3)[3]
            left, right = tuple(pixels[0:3]), tuple(pixels[(60 * 160 + 120) * 3:(60 * 160 + 120) * 3 + 3])
            expect(left == (255, 0, 255) and right == (0, 255, 0), f"ImageMagick draws {left} and {right}")
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "enhanced-metafile-png-and", geo)
                counts = tuple(vc.cell_count(rows, 0, c) for c in (left, right, (255, 255, 0), (0, 255, 255)))
                # The thumbnail is drawn inside its cell's box: each half
                # is some 700 pixels, both the same.
                return min(counts[:2]) > 500 and abs(counts[0] - counts[1]) < 100 and max(counts[2:]) == 0, \
                    f"on {vc.page_of(rows)}: pixels of the PNG's, the product's, yellow and cyan: {counts}"
            vc.wait_for("the PNG picture and the product in the thumbnail", shown, timeout=60)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def red_extent(rows, slot):
    """The columns and the rows of a slot's 80 x 60 cell holding red."""
    x, y = vc.viewer_cell(slot)
    red = [(xx, yy) for yy in range(y - 30, y + 30) for xx in range(x - 40, x + 40)
           if all(abs(a - b) <= 6 for a, b in zip(rows[yy][xx], RED))]
    return len({xx for xx, _ in red}), len({yy for _, yy in red})


def check_claiming_metafiles_stay_small():
    """Metafiles of a few hundred bytes claiming 16000 pixels a side (a
    placeable one of 16000 x 16000, an enhanced one of the same and a
    placeable one of 16000 x 8000), named .jpg in an album beside a plain
    drawing, are drawn at their thumbnails' size: each cell shows its red
    ellipse in the claim's shape, none the "?" placeholder, and the
    program's resident memory (from /proc) stays
    within 100 MB of where it was: nothing is drawn or allocated at the
    size claimed."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            # The claims whose shapes are measured in the first row of
            # cells, which the cell's box holds whole.
            claims = (("a-wide.jpg", claiming_metafile(8000), "Windows metafile"),
                      ("b-claim.jpg", claiming_metafile(), "Windows metafile"),
                      ("c-claim.jpg", enhanced_claim(), "Windows Enhanced Metafile"),
                      ("d-drawing.jpg", ellipse_metafile(), "Windows metafile"))
            for name, data, told in claims:
                path = os.path.join(album, name)
                with open(path, "wb") as f:
                    f.write(data)
                expect(os.path.getsize(path) < 300, f"{name} is {os.path.getsize(path)} bytes")
                kind = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
                expect(kind.startswith(told), f"file(1) reads {name} as {kind!r}")
            before = resident_mb(run.app.pid)
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "claiming-metafiles", geo)
                red = tuple(vc.cell_count(rows, i, RED) for i in range(4))
                marks = tuple(vc.cell_count(rows, i, BLUE) for i in range(4))
                (ww, wh), (sw, sh) = red_extent(rows, 0), red_extent(rows, 1)
                # The square claim's ellipse is round, the 16000 x 8000
                # one's twice as wide as high (the rows its flat top and
                # bottom only partly cover are not counted: some 2.4).
                shapes = abs(sw - sh) <= 3 and 1.7 * wh <= ww <= 2.8 * wh
                return min(red) > 300 and max(marks) == 0 and shapes, \
                    f"on {vc.page_of(rows)}: ellipse pixels {red}, placeholder marks {marks}, " \
                    f"ellipses {sw} x {sh} and {ww} x {wh}"
            vc.wait_for("the four ellipses' thumbnails", shown, timeout=60)
            now, peak = resident_mb(run.app.pid), resident_mb(run.app.pid, "VmHWM")
            print(f"resident memory: {before} MB before the browser, {now} MB after, peak {peak} MB")
            expect(now < before + 100, f"the resident memory grew from {before} to {now} MB")
            expect(peak < before + 100, f"the peak resident memory grew from {before} to {peak} MB")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_metafile_thumbnail():
    """A Windows metafile in an album (with a name the browser lists: it
    tells pictures by a .jpg or .bmp ending and reads each by its content)
    shows its drawing as a thumbnail: the ellipse filled with its brush."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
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
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "identify", "emf2svg-conv", "file",
                                                   "convert"))


if __name__ == "__main__":
    sys.exit(main())
