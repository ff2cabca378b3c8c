#!/usr/bin/python3
"""The volume the settings file holds, at a start that finds the file:
settings_volume_checks.py <check> <path of vorix> [screenshot folder].

volume_kept_from_settings: a settings file with AudioLevel=13107 and
AudioInputLevel=13107 (20 % of the range) is started with; Capture Setting
shows the volume slider's thumb a fifth of the way along its travel (the
balance slider below it, at its middle, and the two sliders' end ticks
measure it); Cancel, and Close writes both keys back as 13107, read with
Python's configparser.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import configparser
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from settings_checks import OD_CAPTURE_SETTING, at, key  # noqa: E402

LEVEL = 13107   # 20 % of 0..65535
# The volume slider on the capture settings dialog (client coordinates):
# its columns, left of its percentage label, and its rows, those of its
# thumb and those of its ticks below them; and how far below it the
# balance slider stands, the same slider at the balance's middle (0, as the
# file holds it), with ticks of its own spacing.
SLIDER_COLUMNS = (28, 292)
THUMB_ROWS = (55, 73)
TICK_ROWS = (73, 81)
BALANCE_BELOW = 58
BLACK = (0, 0, 0)


def part(rows, dgeo, slider_rows, below=0):
    """The given rows of the volume slider (or of the one `below` rows under
    it) in a shot of the dialog."""
    (left, right), (top, bottom) = SLIDER_COLUMNS, slider_rows
    x0, y0 = at(dgeo, (left, top + below))
    x1, y1 = at(dgeo, (right, bottom + below))
    return [row[x0 - dgeo[0]:x1 - dgeo[0]] for row in rows[y0 - dgeo[1]:y1 - dgeo[1]]]


def travel(band):
    """The columns of the slider's two end ticks, at its minimum and its
    maximum: the only ticks that reach their lowest rows."""
    for row in reversed(band):
        black = [x for x, p in enumerate(row) if tuple(p[:3]) == BLACK]
        if len(black) == 2 and black[1] - black[0] > len(row) // 2:
            return black
        if len(black) > 2:
            break
    raise AssertionError("no row of the slider holds only its two end ticks")


def thumb_centres(a, b):
    """The middles of the runs of columns (gaps of up to three joined) where
    two sliders differ: their thumbs, left to right."""
    columns = [x for x in range(len(a[0])) if any(ra[x] != rb[x] for ra, rb in zip(a, b))]
    runs = []
    for x in columns:
        if runs and x - runs[-1][1] <= 4:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return [(first + last) / 2 for first, last in runs]


def check_volume_kept_from_settings():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"AudioLevel": str(LEVEL), "AudioInputLevel": str(LEVEL)})
            wid, geo = vc.open_preview(s, "volume-preview")
            vc.click(s, geo, OD_CAPTURE_SETTING)
            dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
            dgeo = s.geometry(dlg)
            rows = vc.settled(s, "volume-opened", dgeo)
            low, high = travel(part(rows, dgeo, TICK_ROWS))
            expect(travel(part(rows, dgeo, TICK_ROWS, BALANCE_BELOW)) == [low, high],
                   "the two sliders' travels differ")
            # The same slider twice: they differ only where their thumbs stand.
            volume, balance = part(rows, dgeo, THUMB_ROWS), part(rows, dgeo, THUMB_ROWS, BALANCE_BELOW)
            places = [(c - low) / (high - low) for c in thumb_centres(volume, balance)]
            expect(len(places) in (0, 2), f"the sliders differ at {places} of their travel")
            # The balance's is the one at the middle; none: both are there.
            middle = min(places, key=lambda p: abs(p - 0.5), default=0.5)
            shown = ([p for p in places if p != middle] or [middle])[0]
            expect(abs(middle - 0.5) <= 0.03, f"the balance's thumb stands at {middle:.0%}, not its middle")
            expect(abs(shown - 0.2) <= 0.03,
                   f"the volume slider opened at {shown:.0%} of its travel, not the file's 20 %")

            # Cancel: the level the file holds stays the component's.
            key(s, "Escape")
            vc.wait_gone(s, "Capture Setting", 10)
            expect(process_alive(run.app.pid), "vorix ended")
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            ini = os.path.join(run.folder, "Capture.ini")
            parser = configparser.ConfigParser(interpolation=None, strict=False)
            parser.optionxform = str
            parser.read(ini, encoding="utf-8")
            for section, name in (("Device", "AudioLevel"), ("Capture", "AudioInputLevel")):
                kept = parser.get(section, name, fallback=None)
                expect(kept == str(LEVEL), f"[{section}] {name} written back as {kept}, not {LEVEL}")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
