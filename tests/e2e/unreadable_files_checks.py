#!/usr/bin/python3
"""Files named as pictures that are no pictures' files, in the program:
unreadable_files_checks.py <check> <vorix> <screenshot folder>.

Exit status 0 passes, 1 fails, 77 skips.
"""

import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

REAL_COLOUR = (208, 48, 32)
BLUE = (0, 0, 255)  # the placeholder's "?"
SPARSE_SIZE = 2 << 30


def state_of(path):
    """What tells whether a file was touched: its kind, size, blocks taken
    and times, not following a link."""
    st = os.lstat(path)
    return (stat.S_IFMT(st.st_mode), st.st_size, st.st_blocks, st.st_mtime_ns, st.st_ctime_ns)


def check_pipes_devices_and_sparse_files_in_album():
    """A named pipe, a link to /dev/zero and a 2 GB sparse file of zeros,
    each named .jpg, beside a real picture in an album: the browser shows
    the real thumbnail and the "?" placeholder for each of the others, the
    program ends within its usual time after Close (no reader is held by a
    pipe without a writer or spins on an endless device), and the files are
    as they were: nothing written to the pipe or the sparse file."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        reader = None
        try:
            wid, geo = vc.main_window(s)
            album = vc.wait_default_album(run)
            real = os.path.join(album, "a-real-picture.jpg")
            subprocess.run(["convert", "-size", "160x120", "xc:#%02X%02X%02X" % REAL_COLOUR, f"jpg:{real}"],
                           check=True)
            fifo, zero, sparse = (os.path.join(album, n) for n in ("b-pipe.jpg", "c-zero.jpg", "d-sparse.jpg"))
            os.mkfifo(fifo)
            os.symlink("/dev/zero", zero)
            with open(sparse, "wb") as f:
                f.truncate(SPARSE_SIZE)
            # A reader of our own, which never blocks: whatever the program
            # would write into the pipe stays there to be seen.
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            before = {p: state_of(p) for p in (fifo, zero, sparse)}
            vc.click(s, geo, vc.HOME_BUTTONS["BF"])

            def shown():
                rows = vc.shot(s, "unreadable-files", geo)
                real_pixels = vc.cell_count(rows, 0, REAL_COLOUR, tolerance=16)
                marks = tuple(vc.cell_count(rows, i, BLUE) for i in range(1, 4))
                return real_pixels > 1000 and min(marks) > 30, \
                    f"on {vc.page_of(rows)}: real picture pixels {real_pixels}, placeholder marks {marks}"
            vc.wait_for("the real thumbnail and three placeholders", shown, timeout=60)
            expect(process_alive(run.app.pid), "vorix ended")
            # Close from the browser's page, as the user would; a reader held
            # by a file would hold the program's end with it.
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            after = {p: state_of(p) for p in (fifo, zero, sparse)}
            expect(after == before, f"the files changed: {before} -> {after}")
            expect(os.readlink(zero) == "/dev/zero", "the link changed")
            try:
                written = os.read(reader, 4096)
            except BlockingIOError:
                written = b""
            expect(written == b"", f"{len(written)} bytes were written into the pipe")
        finally:
            if reader is not None:
                os.close(reader)
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "convert"))


if __name__ == "__main__":
    sys.exit(main())
