#!/usr/bin/python3
"""A clip whose headers claim far more than it holds, opened in the browser:
hostile_clip_checks.py <check> <path of vorix> [screenshot folder].

hostile_clip_told: a 2 KB sound named .avi, whose tag in a LIST INFO claims
512 MB, lies in the album beside a good picture. A click on its film strip
tells it as unreadable in the Hint window (copied out with Ctrl+C and read
with xclip); the program's peak memory, read by the kernel (VmHWM of
/proc/<pid>/status, its peak started again just before the click), grows
by less than 64 MB; the good picture clicked after it shows in the panel.

no_track_clip_told: a movie (MP4) with no track, 140 bytes made here, named
.avi, lies in the album beside a good picture, with an empty .uncompressed
mark beside it, as a compression that failed leaves. The program starts with
it there and shows its main window; a click on its film strip tells it as
unreadable in the Hint window, and the program runs on: the good picture
clicked after it shows in the panel. (What start-up tells of the mark, in a
warning, is answered and not judged here.)

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import HINT_TITLE  # noqa: E402
from unreadable_picture_checks import RED, copy_hint, expect_good_picture_shown  # noqa: E402

FILM = (235, 235, 235)  # the sprocket holes of a video's placeholder
CLAIM = 512 << 20
BOUND_KB = 64 * 1024


def hostile_sound():
    """RIFF WAVE, 8 kHz mono 16-bit, 2 KB of samples, then a LIST INFO
    whose one tag claims 512 MB and holds eight bytes."""
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    samples = bytes((i * 7) & 0xFF for i in range(2048))
    info = b"INFO" + b"INAM" + struct.pack("<I", CLAIM) + b"x" * 8
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) +
            samples + b"LIST" + struct.pack("<I", CLAIM + 12) + info)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def trackless_movie():
    """An MP4 file: its type, and a movie header with no track after it."""
    def box(kind, body):
        return struct.pack(">I", 8 + len(body)) + kind + body
    mvhd = (bytes(4) + struct.pack(">5I", 0, 0, 1000, 0, 0x10000) + bytes([1, 0]) + bytes(10) +
            struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + bytes(24) + struct.pack(">I", 1))
    return box(b"ftyp", b"isom" + struct.pack(">I", 0x200) + b"isomisom") + box(b"moov", box(b"mvhd", mvhd))


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for process {pid}")


def check_hostile_clip_told():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            good, hostile = os.path.join(album, "a-good.jpg"), os.path.join(album, "b-hostile.avi")
            subprocess.run(["convert", "-size", "320x240", "xc:#%02X%02X%02X" % RED, good], check=True)
            with open(hostile, "wb") as f:
                f.write(hostile_sound())
            # ffprobe reads the same bytes as a sound, by their content.
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                    hostile], capture_output=True, text=True)
            expect(probe.stdout.strip() == "wav", f"ffprobe reads the clip as {probe.stdout.strip()!r}")

            def column():
                rows = vc.shot(s, "hostile-column", geo)
                counts = (vc.cell_count(rows, 0, RED, 24), vc.cell_count(rows, 1, FILM, 12))
                return counts[0] > 1000 and counts[1] > 20, f"red pixels, film strip holes {counts}"
            vc.open_mode(s, geo, "BF", "hostile-column", ready=column, timeout=60)

            # The kernel's peak of the program starts again from what it uses now.
            pid = run.app.pid
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
            before = status_kb(pid, "VmRSS")
            vc.click(s, geo, vc.viewer_cell(1))

            def told_within_bound():
                grown = status_kb(pid, "VmHWM") - before
                expect(grown < BOUND_KB, f"the program's peak grew by {grown} KB opening the clip")
                hints = s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{HINT_TITLE}$"], check=False)
                return bool(hints.split()), f"no Hint window yet, the peak grown by {grown} KB"
            vc.wait_for("the clip told as unreadable", told_within_bound, timeout=30)
            copy_hint(s)
            told = f"The video {hostile} cannot be read."
            vc.wait_for_clipboard(s, "the hint's text on the clipboard", lambda text: told in text, timeout=30)
            grown = status_kb(pid, "VmHWM") - before
            vc.shot(s, "hostile-told", geo)
            expect(grown < BOUND_KB, f"the program's peak grew by {grown} KB opening the clip")
            s.xdotool("key", "Escape")

            expect_good_picture_shown(s, run, geo, "hostile-good")
        finally:
            run.close()


def check_no_track_clip_told():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = vc.default_album(run)
            good, movie = os.path.join(album, "a-good.jpg"), os.path.join(album, "b-no-track.avi")

            def prepare():
                subprocess.run(["convert", "-size", "320x240", "xc:#%02X%02X%02X" % RED, good], check=True)
                with open(movie, "wb") as f:
                    f.write(trackless_movie())
                open(os.path.join(album, "b-no-track.uncompressed"), "w").close()
            vc.restart_with(s, run, {}, prepare)
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=nb_streams", "-of", "csv=p=0",
                                    movie], capture_output=True, text=True)
            expect(probe.stdout.strip() == "0", f"ffprobe reads {probe.stdout.strip()!r} streams in the movie")
            # The mark names no recording of the program's: start-up leaves
            # it and the movie as they are, and says nothing of them.
            wid, geo = vc.main_window(s)
            expect(process_alive(run.app.pid), "vorix ended at its start")

            def column():
                rows = vc.shot(s, "no-track-column", geo)
                counts = (vc.cell_count(rows, 0, RED, 24), vc.cell_count(rows, 1, FILM, 12))
                return counts[0] > 1000 and counts[1] > 20, f"red pixels, film strip holes {counts}"
            vc.open_mode(s, geo, "BF", "no-track-column", ready=column, timeout=60)
            vc.click(s, geo, vc.viewer_cell(1))
            copy_hint(s)
            told = f"The video {movie} cannot be read."
            vc.wait_for_clipboard(s, "the hint's text on the clipboard", lambda text: told in text, timeout=30)
            vc.shot(s, "no-track-told", geo)
            s.xdotool("key", "Escape")
            expect(process_alive(run.app.pid), "vorix ended opening the movie")
            expect_good_picture_shown(s, run, geo, "no-track-good")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Information)$"],
                           check=False).split()
            expect(not shown, "start-up told of the mark beside the movie")
            with open(movie, "rb") as f:
                expect(f.read() == trackless_movie(), "the movie was changed")
            expect(os.path.exists(os.path.join(album, "b-no-track.uncompressed")), "the mark was removed")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "convert", "xclip", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
