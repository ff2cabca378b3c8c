#!/usr/bin/python3
"""Tooltips come up beside the pointer and show their text whole:
tooltip_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

MARGIN = 2  # the free pixels between the tooltip's border and its text


def ink_rows(rows, x, y, w, h):
    """The rows (0 = the first row inside the border) of a tooltip at x, y
    sized w x h on the screen that hold text: pixels well apart from the
    tooltip's face, the colour most of its inside has."""
    inside = [[tuple(rows[y + j][x + i][:3]) for i in range(1, w - 1)] for j in range(1, h - 1)]
    counts = {}
    for line in inside:
        for p in line:
            counts[p] = counts.get(p, 0) + 1
    face = max(counts, key=counts.get)
    return [j for j, line in enumerate(inside) if any(max(abs(a - b) for a, b in zip(p, face)) > 60 for p in line)]


def check_snapshot_tooltip():
    """Resting the pointer on the snapshot button of the other-devices mode
    brings up "Snapshot (F2)" whole: below the lowest pixel of its text (the
    descender of "p", the brackets) the tooltip keeps as many free rows
    inside its border as above the text, none cut off."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "snapshot-tooltip-before")
            x, y = geo[0] + vc.OD_SHOT[0], geo[1] + vc.OD_SHOT[1]
            tip = vc.Tooltip(s, x, y, r"^Snapshot \(F2\)$")
            seen = {}

            def shown():
                found, why = tip.find()
                if not found:
                    return False, why
                tx, ty, tw, th = found
                rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-snapshot-tooltip.png"))
                ink = ink_rows(rows, tx, ty, tw, th)
                if not ink:
                    return False, f"the {tw}x{th} tooltip shows no text yet"
                seen.update(height=th - 2, top=ink[0], bottom=ink[-1])
                return True, ""
            vc.wait_for("the snapshot button's tooltip with its text", shown, timeout=20)
            above, below = seen["top"], seen["height"] - 1 - seen["bottom"]
            expect(above >= MARGIN and below >= MARGIN,
                   f"inside its border the tooltip is {seen['height']} rows high, its text on rows "
                   f"{seen['top']} to {seen['bottom']}: {above} free above, {below} below")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_tooltip():
    """Resting the pointer on an album button that shows only an icon brings
    up its tooltip: a small window beside the pointer with the button's
    hint, "New Album", on the hint colour."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "tooltip-before")
            x, y = geo[0] + ph.NEW_ALBUM_BUTTON[0], geo[1] + ph.NEW_ALBUM_BUTTON[1]
            # Its place, face and text are waited for.
            tip = vc.Tooltip(s, x, y, "^New Album$")

            def painted():
                found, why = tip.find()
                if not found:
                    return False, why
                tx, ty, tw, th = found
                expect(0 < tw < 200 and 0 < th < 40, f"the tooltip is {tw}x{th}")
                expect(abs(tx - x) < 40 and 0 <= ty - y < 60,
                       f"the tooltip is at {tx},{ty}, the pointer at {x},{y}")
                rows = ph.root_rows(s, "tooltip")
                inside = [tuple(rows[ty + j][tx + i][:3]) for j in range(2, th - 2) for i in range(2, tw - 2)]
                light = sum(1 for p in inside if min(p) >= 200)
                dark = sum(1 for p in inside if max(p) < 100)
                # Only the tooltip has dark text at its place: the column
                # behind it is plain white.
                return light > len(inside) // 2 and dark > 10, \
                    f"{light} light of {len(inside)} pixels, {dark} dark ones (the text)"
            vc.wait_for("the tooltip's light face with its text", painted, timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
