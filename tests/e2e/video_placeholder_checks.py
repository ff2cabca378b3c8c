#!/usr/bin/python3
"""The thumbnail of a recording whose picture is missing, in the program:
video_placeholder_checks.py <check> <vorix> <screenshot folder>.

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display; the album's files are made by ffmpeg and by hand, and what the
browser shows is read from screenshots.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


BODY = (40, 40, 40)       # the film strip's body
FRAME = (70, 90, 130)     # the picture frame in its middle


def film_strip_problems(rows, cx, cy):
    """Why the 80 x 60 cell centred at (cx, cy) does not show a film strip
    (its dark body and blue-grey frame, a row of small light sprocket holes
    near its top and one near its bottom, no blue question mark); empty when
    it does. The view draws the picture fitted inside the cell."""
    cell = [[rows[y][x] for x in range(cx - 40, cx + 40)] for y in range(cy - 30, cy + 30)]

    def near(p, colour):
        return all(abs(a - b) <= 12 for a, b in zip(p, colour))
    body = sum(1 for line in cell for p in line if near(p, BODY))
    frame = sum(1 for line in cell for p in line if near(p, FRAME))
    blue = sum(1 for line in cell for r, g, b in line if b > 180 and r < 100 and g < 100)

    def holes(line):
        """Short light runs between stretches of the body."""
        runs, start = 0, None
        for x, p in enumerate(line):
            if min(p) > 200:
                start = x if start is None else start
                continue
            if start is not None and near(p, BODY) and start > 0 and near(line[start - 1], BODY) \
                    and x - start <= 8:
                runs += 1
            start = None
        return runs
    rows_with_holes = [y for y, line in enumerate(cell) if holes(line) >= 4]
    problems = []
    if body < 150:
        problems.append(f"{body} pixels of the strip's body")
    if frame < 200:
        problems.append(f"{frame} pixels of its frame")
    if not rows_with_holes or max(rows_with_holes) - min(rows_with_holes) < 15:
        problems.append(f"sprocket holes on rows {rows_with_holes} of the cell, not near its top and bottom")
    if blue:
        problems.append(f"{blue} blue pixels (a question mark)")
    return problems


def question_mark_count(rows, cx, cy):
    """Blue pixels of the "?" placeholder in the cell centred at (cx, cy)."""
    return sum(1 for y in range(cy - 30, cy + 30) for x in range(cx - 40, cx + 40)
               if rows[y][x][2] > 180 and rows[y][x][0] < 100 and rows[y][x][1] < 100)


def check_lone_recording_placeholder():
    """A recording (a real AVI made by ffmpeg) whose picture is missing is
    listed in Browse Files under a film strip; beside it, a .jpg that is no
    picture keeps the "?" placeholder."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            video = os.path.join(album, "a-recording.avi")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                            "-t", "1", "-c:v", "mjpeg", video], check=True)
            with open(os.path.join(album, "b-broken.jpg"), "wb") as f:
                f.write(b"not a picture at all" * 10)
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])
            (vx, vy), (bx, by) = vc.viewer_cell(0), vc.viewer_cell(1)

            def shown():
                rows = vc.shot(s, "video-placeholder", geo)
                problems = film_strip_problems(rows, vx, vy)
                marks = question_mark_count(rows, bx, by)
                return not problems and marks > 30, \
                    f"on {vc.page_of(rows)}: the recording's cell: {problems}; {marks} blue pixels in the broken one"
            vc.wait_for("a film strip for the recording and the question mark for the broken picture", shown,
                        timeout=60)
            expect(not os.path.exists(video[:-4] + ".jpg"), "a picture was made for the recording")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert", "ffmpeg"))


if __name__ == "__main__":
    sys.exit(main())
