#!/usr/bin/python3
"""DV clips in the media browser and clips streamed to the network:
dv_clips_checks.py <check> <path of vorix, or of clipstream_app for clip_stream> [screenshot folder].

The browser's check runs as vorix_checks.py does: a fresh copy of the
program on a virtual X display against the simulated capture devices. The
program has no setting that turns network streaming on, so the streaming
check drives the capture component in a host of its own (clipstream_app),
with real threads on the same display. What the user saw is read from
screenshots, what was written or sent with djpeg, ffprobe and ffmpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import browser_opening_checks as browse  # noqa: E402
from clip_play_checks import jpeg_size, play_and_snap  # noqa: E402
from harness import PATIENCE, expect, process_alive, XSession  # noqa: E402


SELECT_PATH, SOURCE_ITEM_DV = browse.SELECT_PATH, browse.SOURCE_ITEM_DV


def make_dv_clip(folder, name, seconds):
    """A PAL DV clip of `seconds` with its companion picture, as a DV
    recording leaves them in the DV mode's album."""
    clip = os.path.join(folder, name + ".avi")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size=720x576:rate=25:duration={seconds:g}",
                    "-c:v", "dvvideo", "-pix_fmt", "yuv420p", clip], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", clip, "-frames:v", "1", "-s", "160x120",
                    os.path.join(folder, name + ".jpg")], check=True)
    return clip


def thumbnail_shown(rows, slot):
    cx, cy = vc.viewer_cell(slot)
    return vc.colourful(rows, cx - 40, cy - 30, 80, 60) > 500


def check_dv_clip_snapshot_album():
    """The browser opened on the other devices, switched to the DV albums: a
    snapshot of a DV clip while it plays is written into the DV album (not
    the other devices'), and stays listed after F5."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "dv-clips-od")
            dv_album = os.path.join(run.folder, "DV", "Default")
            vc.wait_for("the DV album", lambda: (os.path.isdir(dv_album), f"files: {vc.files_below(run.folder, ('',))}"),
                        timeout=20)
            # The Snapshot press must land while the clip plays: a clip of
            # 4 s had ended on a busy machine before it came (the check's
            # own looks at the screen between Play and Snapshot took
            # longer), and a stopped clip sends no frame to snap. Its
            # length stretches as every deadline here does.
            clip = make_dv_clip(dv_album, "dvclip", 4 * PATIENCE)
            vc.go_home(s, geo, "dv-clips-home")
            vc.open_mode(s, geo, "BF", "dv-clips-browser")
            vc.click(s, geo, SELECT_PATH)
            vc.wait_for("the source menu", lambda: vc.popup_menu(s, geo), timeout=10)
            vc.click(s, geo, SOURCE_ITEM_DV)
            vc.wait_for("the DV clip's thumbnail in the column",
                        lambda: (thumbnail_shown(vc.shot(s, "dv-clips-dv-list", geo), 0), "no thumbnail"), timeout=20)
            shot = play_and_snap(s, run, geo, 0, "dv-clips-dv")
            expect(os.path.dirname(shot) == dv_album, f"the snapshot went to {shot}, not into {dv_album}")
            # The clip's 4:3 shape, all its lines.
            expect(jpeg_size(shot) == (768, 576), f"snapshot of {jpeg_size(shot)}")

            # F5 reads the album again: the clip and the snapshot, in name order.
            order = sorted([clip, shot], key=os.path.basename)
            s.xdotool("key", "F5")
            rows = [None]

            def listed():
                rows[0] = vc.shot(s, "dv-clips-after-f5", geo)
                return all(thumbnail_shown(rows[0], i) for i in range(2)), "not both thumbnails"
            vc.wait_for("both thumbnails after F5", listed, timeout=20)
            expect(thumbnail_shown(rows[0], order.index(shot)), "the snapshot's slot is empty")
            snap = browse.decode_jpeg(shot)
            expect(vc.colourful(snap, 0, 0, len(snap[0]), len(snap)) > len(snap) * len(snap[0]) // 4,
                   "the snapshot shows no colour bars")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_clip_stream():
    """A clip opened with network streaming on, run, paused and run again:
    ffmpeg, connected to the component's port on 127.0.0.1 before the clip
    ran, decodes the whole clip from the stream, at the rate of the ASF
    profile it streams with (15 frames a second: 60 of the 4-second clip's
    100 frames)."""
    with tempfile.TemporaryDirectory() as folder, XSession(640, 480) as s:
        clip = os.path.join(folder, "clip.avi")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                        "-c:v", "mjpeg", "-q:v", "3", clip], check=True)
        app = s.start([vc.PROGRAM, clip])
        app.expect_line("READY", timeout=60)
        port = int(app.expect_line("PORT", timeout=60))
        frames = os.path.join(folder, "frames.txt")
        client = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-i", f"http://127.0.0.1:{port}/", "-map", "0:v",
                                   "-f", "framecrc", frames], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            def connected():
                app.send("clients")
                return app.expect_line("CLIENTS", timeout=10) == "1", "no client yet"
            vc.wait_for("ffmpeg connected to the stream", connected, timeout=30)
            for command, answer in (("play", "PLAYING"), ("pause", "PAUSED"), ("play", "PLAYING")):
                app.send(command)
                app.expect_line(answer, timeout=10)

            def played():
                app.send("state")
                frame = int(app.expect_line("STATE", timeout=10).split()[2])
                return frame >= 100, f"at frame {frame}"
            vc.wait_for("the clip played to its last frame", played, timeout=60)
            app.send("quit")
            app.expect_line("BYE", timeout=30)
            _, errors = client.communicate(timeout=60 * PATIENCE)
        finally:
            if client.poll() is None:
                client.kill()
                client.wait()
        expect(client.returncode == 0, f"ffmpeg ended with {client.returncode}: {errors.decode(errors='replace')[-400:]}")
        with open(frames) as f:
            decoded = [line for line in f if line.strip() and not line.startswith("#")]
        expect(57 <= len(decoded) <= 61,
               f"{len(decoded)} frames decoded from the stream, not the 60 of 4 s at 15 a second")
        expect(not [line for line in app.seen if line.startswith("LOG ERROR")],
               f"errors: {[line for line in app.seen if line.startswith('LOG ERROR')]}")


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "ffmpeg", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
