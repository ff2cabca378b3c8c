#!/usr/bin/python3
"""A camera photo in the browser: camera_photo_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, parse_ppm, process_alive  # noqa: E402

# The upright photo: four quarters of their own colours, taller than wide.
QUARTERS = {"top-left": "#e01010", "top-right": "#10c010", "bottom-left": "#1030e0", "bottom-right": "#f0e010"}


def make_rotated_photo(folder, path):
    """A portrait photo as a camera held upright stores it: the pixels lie
    on their side and the EXIF orientation 6 says to turn them clockwise."""
    upright = os.path.join(folder, "upright.png")
    subprocess.run(["convert", "-size", "480x720", "xc:white",
                    "-fill", QUARTERS["top-left"], "-draw", "rectangle 0,0 239,359",
                    "-fill", QUARTERS["top-right"], "-draw", "rectangle 240,0 479,359",
                    "-fill", QUARTERS["bottom-left"], "-draw", "rectangle 0,360 239,719",
                    "-fill", QUARTERS["bottom-right"], "-draw", "rectangle 240,360 479,719",
                    upright], check=True)
    subprocess.run(["convert", upright, "-rotate", "-90", "-quality", "92", path], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-Orientation#=6", path], check=True)


def reference_thumbnail(path, width, height):
    """What ImageMagick shows of the photo turned upright, at the size the
    thumbnail has on screen."""
    out = subprocess.run(["convert", path, "-auto-orient", "-resize", f"{width}x{height}!", "ppm:-"],
                         check=True, capture_output=True).stdout
    return parse_ppm(out)


def coloured_box(rows, left, top, width, height):
    """The box of strongly coloured pixels within the rectangle."""
    xs, ys = [], []
    for y in range(top, top + height):
        for x in range(left, left + width):
            p = rows[y][x]
            if max(p[:3]) - min(p[:3]) > 100:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def near(a, b, tolerance=60):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a[:3], b[:3]))


def check_exif_upright():
    """A portrait photo whose EXIF block says to turn it shows upright in the
    browser's thumbnail column, as ImageMagick's -auto-orient shows it."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            photo = os.path.join(album, "portrait.jpg")
            make_rotated_photo(tempfile.mkdtemp(prefix="vorix-camera-photo-", dir=run.folder), photo)
            cell = vc.viewer_cell(0)
            # Inside the cell's selection frame, which is drawn in red too.
            left, top, width, height = cell[0] - 37, cell[1] - 27, 74, 54

            def shown():
                rows = vc.shot(s, "camera-photo-exif-upright", geo)
                box = coloured_box(rows, left, top, width, height)
                return box is not None and box[2] * box[3] > 200, f"on {vc.page_of(rows)}: coloured box {box}"
            vc.open_mode(s, geo, "BF", "camera-photo-exif-upright", ready=shown)
            rows = vc.shot(s, "camera-photo-exif-upright", geo)
            x, y, w, h = coloured_box(rows, left, top, width, height)
            expect(h > w and abs(w / h - 480 / 720) < 0.15,
                   f"the thumbnail is {w} x {h}: the photo does not stand as it was taken")
            # ImageMagick's upright picture at the thumbnail's size, compared
            # in the middle of each quarter and near two corners.
            ref = reference_thumbnail(photo, w, h)
            for fx, fy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75), (0.15, 0.1), (0.85, 0.9)):
                got = rows[y + int(fy * h)][x + int(fx * w)]
                want = ref[int(fy * h)][int(fx * w)]
                expect(near(got, want), f"at {fx},{fy} of the thumbnail: {tuple(got[:3])}, ImageMagick {tuple(want[:3])}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "exiftool"))


if __name__ == "__main__":
    sys.exit(main())
