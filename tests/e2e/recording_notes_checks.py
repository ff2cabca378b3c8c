#!/usr/bin/python3
"""The note of recordings under way as a start finds it: recording_notes_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display. A note that names files the program did not record (one that
outlived its files, or came with a copy of the settings) costs the user
nothing: the files stay byte for byte as they were and the user is told
once. A file under the note's name that is no note (far too large, a pipe,
a link to a device) neither holds the start up nor is read: the main
window comes up, the file is set aside and the user is told.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

NOTES = "RecordingsUnderWay.txt"


def cut_avi(data, fraction):
    """An AVI's bytes as a muxer killed while writing leaves them: cut part
    of the way through its movie list, the sizes still open."""
    movie = data.find(b"movi")
    cut = bytearray(data[:movie + int((len(data) - movie) * fraction)])
    cut[4:8] = b"\xff\xff\xff\xff"
    cut[movie - 4:movie] = b"\xff\xff\xff\xff"
    return bytes(cut)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "3",
                    *args], check=True)


def snapshot(folder):
    """Every file below `folder` with its bytes."""
    found = {}
    for top, _dirs, names in os.walk(folder):
        for n in names:
            path = os.path.join(top, n)
            with open(path, "rb") as f:
                found[path] = f.read()
    return found


def check_stale_notes_untouched():
    """A note naming files outside every album (a cut AVI with its capture
    file beside it, a whole WMV, a whole AVI named .rec) written as an
    earlier version wrote it, and one naming them with another file's
    identity: the files stay byte for byte, no picture is made, the start
    tells once that they were left alone, and the next start says
    nothing."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            mine = os.path.join(os.path.dirname(run.folder), os.path.basename(run.folder) + "-mine")
            os.makedirs(mine)
            try:
                raw, compressed = os.path.join(mine, "raw.avi"), os.path.join(mine, "compressed.avi")
                ffmpeg("-c:v", "rawvideo", "-pix_fmt", "bgr24", raw)
                ffmpeg("-c:v", "mjpeg", compressed)
                ffmpeg("-c:v", "wmv2", "-f", "asf", os.path.join(mine, "whole.wmv"))
                with open(raw, "rb") as f:
                    raw_bytes = f.read()
                with open(compressed, "rb") as f:
                    compressed_bytes = f.read()
                files = {
                    "mine.avi": cut_avi(compressed_bytes, 0.5),
                    "mine.rec": cut_avi(raw_bytes, 0.5),
                    "File000001.rec": raw_bytes,
                }
                for name, data in files.items():
                    with open(os.path.join(mine, name), "wb") as f:
                        f.write(data)
                os.remove(raw)
                os.remove(compressed)
                named = [os.path.join(mine, n) for n in ("mine.avi", "mine.rec", "whole.wmv", "File000001.rec")]
                before = snapshot(mine)

                def stale_note():
                    # An earlier version's lines, and the same names with
                    # the identity of files that are not these.
                    st = os.stat(run.folder)
                    lines = [f"{p}\n" for p in named]
                    lines += [f"@{st.st_dev} {st.st_ino + 1} 0 {st.st_dev} {st.st_ino} 1 {p}\n" for p in named]
                    with open(os.path.join(run.folder, NOTES), "w") as f:
                        f.write("".join(lines))
                vc.restart_with(s, run, {}, stale_note)
                text = warning_text(s, "stale-notes-told", timeout=60)
                expect("left as they are" in text and all(p in text for p in named), f"the message: {text!r}")
                expect(text.count("left as they are") == 1, f"told more than once: {text!r}")
                wid, geo = vc.main_window(s)
                expect(snapshot(mine) == before, f"files below {mine} changed: {sorted(snapshot(mine))}")
                expect(not os.path.exists(os.path.join(run.folder, NOTES)), "the note is still there")

                # Told once: the next start says nothing.
                vc.restart_with(s, run, {})
                vc.open_preview(s, "stale-notes-second-start")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Information|Warning)$"],
                               check=False).split()
                expect(not shown, "a message came at the next start")
                expect(snapshot(mine) == before, f"files below {mine} changed at the next start")
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                subprocess.run(["rm", "-rf", mine])
        finally:
            run.close()


def check_phone_videos_untouched():
    """A phone's videos copied into an album, cut short or whole, named by a
    note an earlier version wrote (the path alone) and by a line of the new
    form that knows neither the file nor when it was noted: they stay byte
    for byte, get no picture and no stamp, and no start tells them as
    recordings it finished; the start names them once as left alone."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            os.makedirs(album, exist_ok=True)
            source = os.path.join(run.folder, "phone.avi")
            ffmpeg("-c:v", "mjpeg", source)
            with open(source, "rb") as f:
                whole = f.read()
            os.remove(source)
            phone = {
                "VID_20240101_123456.avi": cut_avi(whole, 0.6),
                "VID_20240101_130000.avi": whole,
                "VID_20240102_080000.avi": cut_avi(whole, 0.5),
            }
            named = [os.path.join(album, n) for n in phone]

            def old_note():
                for name, data in phone.items():
                    with open(os.path.join(album, name), "wb") as f:
                        f.write(data)
                st = os.stat(album)
                lines = [f"{p}\n" for p in named[:2]]
                lines.append(f"@0 0 0 {st.st_dev} {st.st_ino} 0 {named[2]}\n")
                with open(os.path.join(run.folder, NOTES), "w") as f:
                    f.write("".join(lines))
            vc.restart_with(s, run, {}, old_note)
            before = {p: phone[os.path.basename(p)] for p in named}
            text = warning_text(s, "phone-videos-told", timeout=60)
            expect("left as they are" in text and all(p in text for p in named),
                   f"the message: {text!r}")
            wid, geo = vc.main_window(s)
            vc.open_preview(s, "phone-videos-preview")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Information|Warning)$"],
                           check=False).split()
            expect(not shown, "another message came: a recording announced")
            expect(snapshot(album) == before, f"the album changed: {sorted(snapshot(album))}")
            expect(not os.path.exists(os.path.join(run.folder, NOTES)), "the note is still there")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def not_a_note(name, make, suffix, told):
    """The note's name taken by `make(path)`: the main window comes up within
    the deadline, the thing is set aside whole under the note's name plus
    `suffix`, and the start says `told`."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            notes = os.path.join(run.folder, NOTES)
            vc.restart_with(s, run, {}, lambda: make(notes))
            text = warning_text(s, f"{name}-told", timeout=60)
            wid, geo = vc.main_window(s)
            expect(told in text and notes + suffix in text, f"the message: {text!r}")
            expect(os.path.lexists(notes + suffix), f"not set aside: {os.listdir(run.folder)}")
            expect(not os.path.lexists(notes), "still under the note's name")
            vc.open_preview(s, f"{name}-preview")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_huge_notes_set_aside():
    def make(path):
        line = os.path.join(os.path.dirname(path), "OtherDevices", "Default", "File000001.avi") + "\n"
        with open(path, "w") as f:
            f.write(line * (10 * 1024 * 1024 // len(line) + 1))
    not_a_note("huge-notes", make, ".too-large", "far larger than any note")


def check_fifo_notes_set_aside():
    not_a_note("fifo-notes", os.mkfifo, ".not-a-file", "is not the program's note")


def check_zero_link_notes_set_aside():
    not_a_note("zero-notes", lambda path: os.symlink("/dev/zero", path), ".not-a-file", "is not the program's note")


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffmpeg", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
