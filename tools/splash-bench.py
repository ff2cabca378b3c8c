#!/usr/bin/python3
"""Start-up times of the real program: tools/splash-bench.py <path of vorix> [rounds]

Starts the program on a virtual X display (simulated devices, a fresh
settings folder, as the whole-program checks start it) and notes, from the
moment it is started, when its splash window is on the screen and when its
main window is, polling the display every few milliseconds. Goal: the
splash within 0.2 s; the main window follows the splash's fixed 1.5 s
moment. Prints each round and the minimum, median and maximum.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vorix_checks as v  # noqa: E402
from harness import XSession  # noqa: E402


def visible(session, title):
    out = session.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"], check=False)
    return bool(out.split())


def one_round():
    with XSession(800, 600) as s:
        run = v.Run(s)
        try:
            splash = main = None
            deadline = run.started + 60
            while time.monotonic() < deadline and main is None:
                now = time.monotonic()
                if splash is None and visible(s, v.SPLASH_TITLE):
                    splash = now - run.started
                if visible(s, v.MAIN_TITLE):
                    main = now - run.started
            return splash, main
        finally:
            run.close()


def spread(values):
    values = sorted(x for x in values if x is not None)
    if not values:
        return "none"
    return f"min {values[0]:.3f} / median {values[len(values) // 2]:.3f} / max {values[-1]:.3f} s"


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    v.PROGRAM = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    splashes, mains = [], []
    for r in range(rounds):
        splash, main_window = one_round()
        splashes.append(splash)
        mains.append(main_window)
        print(f"round {r + 1}: splash {splash} s, main window {main_window} s", flush=True)
    print(f"splash on the screen: {spread(splashes)} (goal <= 0.2 s)")
    print(f"main window on the screen: {spread(mains)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
