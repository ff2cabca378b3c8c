#!/usr/bin/python3
"""What stepping through big photos costs the real program:
tools/photo-step-bench.py <path of vorix> [--photos N] [--interval S] [--rounds R] [--sizes WxH,...] [--cache DIR]

Starts the program on a virtual X display, puts N JPEGs (default 10, made by
ImageMagick, sizes taken in turn from --sizes, default 4000x3000, 6000x4000
and 8000x6000: 12, 24 and 48 megapixels) into the album, each with a square
of its own colour in its middle, and opens the browser. Then, per round:

  one:  a click on the first photo, until its colour stands in the middle
        of the picture panel and the program has gone quiet (less than 5 %
        of a core over a second): the CPU seconds of the process (user +
        system, from /proc) and the wall time to the picture, per size of
        the photo clicked (each size is clicked once, from a small photo);
  step: from the first photo, N - 1 presses of the Right arrow, one every
        S seconds (default 0.5: ten presses in about 5 s), as a user steps
        through them: the wall time from the last press until the panel
        shows the last photo, the time from the first press until the
        program is quiet again, and the CPU seconds the process spent in
        that time.

A photo's decode of 24 megapixels costs some 0.3 CPU-s here, so decoding
every photo passed on the way costs about N of them; the goal is about one
decode after the last press. The photos are kept in --cache (default
/tmp/vorix-photo-step-bench) for the next run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vorix_checks as vc  # noqa: E402
from harness import XSession  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
PANEL_MIDDLE = (431, 236)  # window coordinates
# Colours far apart from each other and from the gradient behind them.
COLOURS = [(224, 16, 16), (16, 200, 16), (16, 16, 224), (224, 224, 16), (224, 16, 224), (16, 224, 224),
           (255, 128, 0), (128, 0, 255), (0, 128, 64), (255, 255, 255), (0, 0, 0), (128, 64, 0)]


def cell(slot):
    """The middle of a slot's thumbnail (window coordinates): two columns,
    84 pixels apart, rows of a thumbnail and its caption 64 pixels apart."""
    return 54 + (slot % 2) * 84, 175 + (slot // 2) * 64


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def near(a, b, tolerance=40):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


def make_photos(cache, count, sizes):
    os.makedirs(cache, exist_ok=True)
    files = []
    for i in range(count):
        size = sizes[i % len(sizes)]
        w, h = map(int, size.split("x"))
        colour = COLOURS[i % len(COLOURS)]
        name = os.path.join(cache, f"p{i:02d}-{size}.jpg")
        if not os.path.exists(name):
            side = min(w, h) // 5
            subprocess.run(["convert", "-size", size, "gradient:#204880-#c0a040", "-fill", "#%02X%02X%02X" % colour,
                            "-draw", f"rectangle {w // 2 - side},{h // 2 - side} {w // 2 + side},{h // 2 + side}",
                            "-quality", "90", "jpg:" + name + ".part"], check=True)
            os.rename(name + ".part", name)
        files.append((name, colour, size))
    return files


def quiet(pid, below=0.08, window=1.0, timeout=300):
    """Waits until the process spends less than `below` of a core over
    `window` seconds; returns the moment the quiet window began."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        start, cpu = time.monotonic(), cpu_seconds(pid)
        time.sleep(window)
        if cpu_seconds(pid) - cpu < below * (time.monotonic() - start):
            return start
    raise SystemExit("the program never went quiet")


def panel(s, geo):
    return vc.shot(s, "photo-step", geo)[PANEL_MIDDLE[1]][PANEL_MIDDLE[0]]


def wait_panel(s, geo, colour, timeout=300):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if near(panel(s, geo), colour):
            return time.monotonic()
        time.sleep(0.02)
    raise SystemExit(f"the panel never showed {colour}; it shows {panel(s, geo)}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program")
    ap.add_argument("--photos", type=int, default=10)
    ap.add_argument("--interval", type=float, default=0.5)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--sizes", default="4000x3000,6000x4000,8000x6000")
    ap.add_argument("--cache", default="/tmp/vorix-photo-step-bench")
    a = ap.parse_args()
    vc.PROGRAM = os.path.abspath(a.program)
    vc.SHOTS = os.path.join(a.cache, "shots")
    os.makedirs(vc.SHOTS, exist_ok=True)
    sizes = a.sizes.split(",")
    photos = make_photos(a.cache, max(a.photos, 2), sizes)
    small = os.path.join(a.cache, "small.jpg")
    if not os.path.exists(small):
        subprocess.run(["convert", "-size", "64x48", "xc:#808080", small], check=True)
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            for name, _, _ in photos:
                os.link(name, os.path.join(album, os.path.basename(name)))
            # First in the column's order: a picture that costs nothing, to
            # click between rounds. The photos follow it from slot 1.
            shutil.copy(small, os.path.join(album, "a-small.jpg"))
            vc.open_mode(s, geo, "BF", "photo-step-column", timeout=120)
            pid = run.app.pid
            quiet(pid, timeout=600)
            # The column takes the keys from here on.
            vc.click(s, geo, cell(0))
            for r in range(a.rounds):
                for size in sizes:
                    slot = 1 + next(i for i, p in enumerate(photos) if p[2] == size)
                    # The small picture by the Home key: the column may
                    # have scrolled away from its first slot.
                    s.xdotool("key", "Home")
                    wait_panel(s, geo, (128, 128, 128))
                    quiet(pid)
                    cpu0, t0 = cpu_seconds(pid), time.monotonic()
                    vc.click(s, geo, cell(slot))
                    shown = wait_panel(s, geo, photos[slot - 1][1])
                    calm = quiet(pid)
                    print(f"round {r + 1} one  {size:>9}: shown after {shown - t0:6.2f} s, "
                          f"quiet after {calm - t0:6.2f} s, {cpu_seconds(pid) - cpu0:6.2f} CPU-s", flush=True)
                # The stepping, from the first photo shown and the program quiet.
                vc.click(s, geo, cell(1))
                wait_panel(s, geo, photos[0][1])
                quiet(pid)
                cpu0, t0 = cpu_seconds(pid), time.monotonic()
                for i in range(len(photos) - 1):
                    s.xdotool("key", "Right")
                    if i < len(photos) - 2:
                        time.sleep(a.interval)
                last = time.monotonic()
                shown = wait_panel(s, geo, photos[-1][1])
                calm = quiet(pid)
                print(f"round {r + 1} step {len(photos) - 1} presses in {last - t0:5.2f} s: last photo shown "
                      f"{shown - last:6.2f} s after the last press, quiet {calm - t0:6.2f} s after the first, "
                      f"{cpu_seconds(pid) - cpu0:6.2f} CPU-s", flush=True)
        finally:
            run.close()


if __name__ == "__main__":
    main()
