#!/usr/bin/python3
"""Stepping through big photos in the browser:
photo_stepping_checks.py <check> <path of vorix> [screenshot folder].

photo_stepping_decodes_the_last: five 6000 x 4000 JPEGs (24 megapixels,
made by ImageMagick, each with a square of its own colour in its middle)
lie in the album beside a small grey picture, which comes first. A click
on the first photo shows it; the CPU the program spends on that, until it
is quiet again, is what one photo costs. Then the Right arrow is pressed
four times in quick succession, as a user steps through the photos (sent
while the program is held, so that it finds them together): the
panel shows the last photo (its colour in the panel's middle), and the
program spends less than two and a half photos' worth of CPU on the four
presses (each photo passed decoded and shown in turn cost four; the photo
stepped to costs one, and those passed on the way are given up).

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from unreadable_picture_checks import PANEL_MIDDLE  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
COLOURS = [(224, 16, 16), (16, 200, 16), (16, 16, 224), (224, 224, 16), (224, 16, 224)]
GREY = (128, 128, 128)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def near(a, b, tolerance=40):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


def make_photo(path, colour):
    subprocess.run(["convert", "-size", "6000x4000", "gradient:#204880-#c0a040", "-fill", "#%02X%02X%02X" % colour,
                    "-draw", "rectangle 2200,1200 3799,2799", "-quality", "90", path], check=True)


def cell(slot):
    """The middle of a slot's thumbnail (window coordinates): two columns,
    84 pixels apart, rows of a thumbnail and its caption 64 pixels apart."""
    return 54 + (slot % 2) * 84, 175 + (slot // 2) * 64


def colour_count(rows, slot, colour):
    x, y = cell(slot)
    return sum(1 for yy in range(y - 15, y + 15) for xx in range(x - 20, x + 20) if near(rows[yy][xx], colour))


def wait_quiet(pid, what):
    """Until the program spends less than a tenth of a core over a second."""
    def calm():
        start, cpu = time.monotonic(), cpu_seconds(pid)
        time.sleep(1)
        used = cpu_seconds(pid) - cpu
        return used < 0.1 * (time.monotonic() - start), f"{used:.2f} CPU-s in the last second"
    vc.wait_for(what, calm, timeout=120)


def check_photo_stepping_decodes_the_last():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            subprocess.run(["convert", "-size", "64x48", "xc:#808080", os.path.join(album, "a-small.jpg")], check=True)
            for i, colour in enumerate(COLOURS):
                make_photo(os.path.join(album, f"p{i}.jpg"), colour)

            def shows(colour, name):
                return lambda: (near(vc.shot(s, name, geo)[PANEL_MIDDLE[1]][PANEL_MIDDLE[0]], colour),
                                "the panel's middle shows another colour")

            def column():
                rows = vc.shot(s, "photo-stepping-column", geo)
                count = colour_count(rows, 5, COLOURS[-1])
                return count > 20, f"{count} pixels of the last photo's colour in its thumbnail"
            vc.open_mode(s, geo, "BF", "photo-stepping-column", ready=column, timeout=120)
            pid = run.app.pid
            vc.click(s, geo, cell(0))
            vc.wait_for("the small picture in the panel", shows(GREY, "photo-stepping-small"), timeout=60)
            wait_quiet(pid, "the program quiet after the column filled")

            cpu = cpu_seconds(pid)
            vc.click(s, geo, cell(1))
            vc.wait_for("the first photo in the panel", shows(COLOURS[0], "photo-stepping-first"), timeout=120)
            wait_quiet(pid, "the program quiet after the first photo")
            one = cpu_seconds(pid) - cpu

            cpu = cpu_seconds(pid)
            # The four presses reach the program together: sent while it
            # runs, each got as far into its photo as the machine's speed
            # let it before the next came, which on a quiet machine was
            # most of a decode.
            os.kill(pid, signal.SIGSTOP)
            try:
                s.xdotool("key", "--delay", "0", "Right", "Right", "Right", "Right")
            finally:
                os.kill(pid, signal.SIGCONT)
            vc.wait_for("the last photo in the panel", shows(COLOURS[-1], "photo-stepping-last"),
                        timeout=120 * PATIENCE)
            wait_quiet(pid, "the program quiet after the stepping")
            stepping = cpu_seconds(pid) - cpu
            print(f"one photo {one:.2f} CPU-s, four presses {stepping:.2f} CPU-s")
            expect(stepping < 2.5 * one,
                   f"four presses cost {stepping:.2f} CPU-s, {stepping / one:.1f} times one photo's {one:.2f}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
