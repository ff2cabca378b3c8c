#!/usr/bin/python3
"""An MPEG encoder card in the program: mpeg_card_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with the simulated MPEG
card plugged in through the device-control channel before the program
starts. What the user saw is read from screenshots, what the program
wrote with ffprobe.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

def near_bar_colours(rows, left, top, width, height, tolerance=24):
    """The bar colours a row a third of the way down comes close to: the
    card's pictures went through MPEG-2, which moves colours a little."""
    y = top + height // 3
    seen = [tuple(rows[y][x]) for x in range(left + 2, left + width - 2, 4)]
    return {bar for bar in vc.BAR_COLOURS if any(max(abs(a - b) for a, b in zip(bar, p)) <= tolerance for p in seen)}


def open_card_preview(s, name):
    """The other-devices mode, once the card's decoded bars show in its panel."""
    wid, geo = vc.main_window(s)

    def bars():
        rows = vc.shot(s, name, geo)
        found = near_bar_colours(rows, *vc.PREVIEW_PANEL)
        return len(found) >= 6, f"on {vc.page_of(rows)}, bar colours in the panel {sorted(found)}"
    vc.open_mode(s, geo, "OD", name, ready=bars, timeout=60)
    return wid, geo


def record_frames(s, run, geo, frames):
    """Start, until the capture file holds `frames` of the card's pictures,
    Stop, until the stamped video is there; that video. A busy machine
    gives the card's pipeline fewer pictures a second, so the recording
    runs until it holds them rather than for a fixed time."""
    vc.click(s, geo, vc.OD_START)

    def enough():
        counted = {os.path.basename(f): vc.recorded_frames(f) for f in vc.files_below(run.folder, (".rec",))}
        return any(n >= frames for n in counted.values()), f"frames in the capture files: {counted}"
    vc.wait_for(f"{frames} frames recorded", enough, timeout=120)
    vc.click(s, geo, vc.OD_START)
    return vc.wait_stamped(run)


def check_mpeg_card_records():
    """The other-devices mode set to the MPEG card (the second device of its
    list): the preview shows the card's bars, decoded from its program
    stream, and Start, forty of the card's pictures, Stop leave a stamped
    video whose forty or more pictures ffprobe decodes at the card's
    720 x 576."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        control = None
        try:
            fifo = os.path.join(run.folder, "control")
            os.mkfifo(fifo)
            vc.main_window(s)
            run.app_env["VORIX_SIM_CONTROL"] = fifo
            # Held open for reading and writing, so the line waits in the
            # channel until the program's reader takes it at its start.
            control = os.open(fifo, os.O_RDWR)
            os.write(control, b"plug mpeg\n")
            vc.restart_with(s, run, {"ODVideoDevice": "1"})
            wid, geo = open_card_preview(s, "mpeg-preview")
            video = record_frames(s, run, geo, 40)
            probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=width,height,nb_read_frames", "-of", "csv=p=0", video],
                                   capture_output=True, text=True)
            fields = probe.stdout.strip().split(",")
            expect(len(fields) == 3 and fields[:2] == ["720", "576"] and int(fields[2]) >= 40,
                   f"{video}: {probe.stdout.strip()!r} {probe.stderr[-300:]}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            if control is not None:
                os.close(control)
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffprobe",)))


if __name__ == "__main__":
    sys.exit(main())
