#!/usr/bin/python3
"""The start page in a language whose button names run longer than the
buttons are wide: start_page_caption_checks.py <check> <path of vorix> [screenshot folder].

long_start_captions_wrap: with a language file naming the DV button
"DV-Aufnahme über Firewire-Kamera" and the browser's button with one word
wider than the button, the start page shows each name on more than one
line, and the DV name's letters stop short of its label's sides, where a
name cut off on both sides would leave them.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

DV_NAME = "DV-Aufnahme über Firewire-Kamera"
BF_NAME = "Mediendateienverwaltungsprogrammoberfläche"
LANGUAGE = ("[LANGRES]\n"
            f"IDS_MAIN_BUTTON_DVCAPTURE={DV_NAME}\n"
            "IDS_MAIN_BUTTON_TVTUNERCAPTURE=Aufnahme von einer Fernsehkarte mit Tuner, Sender und Eingang nach Wahl\n"
            "IDS_MAIN_BUTTON_OTHERDEVICECAPTURE=Aufnahme von anderen Geräten\n"
            f"IDS_MAIN_BUTTON_FILEBROWSE={BF_NAME}\n")

# The names' labels in window coordinates: the start page starts 38 rows
# down, its names 258 rows into it, each under its button (132 wide, one
# every 148 columns from column 28). The DV name's words fit the button's
# width, so its label keeps it; the status line ("Ready!") is centred on
# the page and stays clear of the first and last columns.
NAMES_TOP = 38 + 258
DV_LABEL = (28, 132)
BF_BUTTON = (28 + 3 * 148, 132)
ROWS = 120   # far enough down for several lines, above the page's frame


def is_ink(rgb):
    # The names are white on the page's dark blue.
    return min(rgb[:3]) >= 140


def ink_rows(rows, left, width):
    return [y for y in range(NAMES_TOP, NAMES_TOP + ROWS) if any(is_ink(rows[y][x]) for x in range(left, left + width))]


def lines_of(ys):
    """Runs of inked rows, each a line of text."""
    count, last = 0, None
    for y in ys:
        if last is None or y > last + 1:
            count += 1
        last = y
    return count


def check_long_start_captions_wrap():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            def language():
                with open(os.path.join(run.folder, "Lang", "lang.ini"), "w", encoding="utf-8") as f:
                    f.write(LANGUAGE)
            vc.restart_with(s, run, {"Language": "lang.ini"}, language)
            wid, geo = vc.main_window(s)

            # The first paint may show the buttons before the names: wait
            # for the DV name's ink, then for the drawing to settle.
            def named():
                rows = vc.shot(s, "start-captions", geo)
                return bool(ink_rows(rows, *DV_LABEL)), "no name under the DV button"
            vc.wait_for("the DV button's name", named, timeout=20)
            rows = vc.settled(s, "start-captions", geo)
            expect(vc.on_start_page(rows), f"on {vc.page_of(rows)}")

            dv = ink_rows(rows, *DV_LABEL)
            expect(lines_of(dv) > 1, f"{DV_NAME!r} shows on {lines_of(dv)} line(s)")
            left, width = DV_LABEL
            for edge in (left, left + width - 1):
                touching = [y for y in range(NAMES_TOP, NAMES_TOP + ROWS) if is_ink(rows[y][edge])]
                expect(not touching, f"{DV_NAME!r} is inked up to its label's side at column {edge}, "
                                     f"rows {touching}: cut off there")
            # A word wider than its button is broken onto lines of its own
            # in the room beside the button, not shown as one cut line.
            bf_left, bf_width = BF_BUTTON
            bf = ink_rows(rows, bf_left - 6, bf_width + 12)
            expect(lines_of(bf) > 1, f"{BF_NAME!r} shows on {lines_of(bf)} line(s)")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
