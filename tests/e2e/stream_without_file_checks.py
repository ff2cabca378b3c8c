#!/usr/bin/python3
"""A recording streamed to the network without a file:
stream_without_file_checks.py <check> <path of stream_without_file_app> [screenshot folder].

The program has no setting that chooses streaming alone, so the check drives
the capture component in a host of its own (stream_without_file_app) on the
simulated camera and sound card, with real threads on a virtual X display.
curl, an outside client, takes the stream into a file; ffprobe and ffmpeg
read what it got; the folders the recording could have gone to are listed.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, expect, finish, XSession  # noqa: E402


def files_in(folder):
    """Every file below `folder` with its size."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                found[path] = os.path.getsize(path)
            except FileNotFoundError:
                pass
    return found


def stream_counts(path):
    """(video frames, sound packets) ffprobe reads from the file."""
    def count(stream, entry):
        out = subprocess.run(["ffprobe", "-v", "error", f"-count_{entry}s", "-select_streams", stream,
                              "-show_entries", f"stream=nb_read_{entry}s", "-of", "csv=p=0", path],
                             capture_output=True, text=True).stdout.strip()
        return int(out) if out.isdigit() else 0
    return count("v:0", "frame"), count("a:0", "packet")


def check_recording_streamed():
    """A recording by streaming alone, watched by curl for a while and then
    stopped: curl's file holds the camera's pictures and the sound card's
    sound, and neither the folder recordings go to nor the program's
    temporary folder holds a file of the recording, while it streams or
    after the program ended."""
    with tempfile.TemporaryDirectory() as folder, XSession(640, 480) as s:
        videos = os.path.join(folder, "videos")
        temp = os.path.join(folder, "temp")
        os.makedirs(videos)
        os.makedirs(temp)
        app = s.start([vc.PROGRAM, videos], env=dict(s.env, TMPDIR=temp))
        app.expect_line("READY", timeout=60)
        app.send("record")
        port = app.expect_line("RECORDING", timeout=60)
        expect(port.isdigit() and int(port) > 0, f"no port to stream from: {app.seen}")
        got = os.path.join(folder, "got.asf")
        client = subprocess.Popen(["curl", "-s", "-o", got, f"http://127.0.0.1:{port}/"],
                                  stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            def connected():
                app.send("clients")
                return app.expect_line("CLIENTS", timeout=10) == "1", "no client yet"
            vc.wait_for("curl connected to the stream", connected, timeout=30)

            # Two seconds of the profile's 15 pictures a second, read from
            # what curl has so far.
            def streamed():
                frames, packets = stream_counts(got) if os.path.exists(got) else (0, 0)
                return frames >= 30 and packets > 0, f"{frames} pictures and {packets} sound packets streamed"
            vc.wait_for("the recording reached curl", streamed, timeout=60)
            held = {path: size for path, size in {**files_in(videos), **files_in(temp)}.items()
                    if size >= os.path.getsize(got) // 2}
            expect(not held, f"a file holds the recording while it streams: {held}")
            app.send("stop")
            app.expect_line("STOPPED", timeout=30)
            _, errors = client.communicate(timeout=60 * PATIENCE)
        finally:
            if client.poll() is None:
                client.kill()
                client.wait()
        expect(client.returncode == 0, f"curl ended with {client.returncode}: {errors.decode(errors='replace')[-400:]}")
        frames, packets = stream_counts(got)
        expect(frames >= 30 and packets > 0, f"curl's file holds {frames} pictures and {packets} sound packets")
        # The camera's picture, not a blank one: its test card has many
        # shades.
        grey = subprocess.run(["ffmpeg", "-v", "error", "-i", got, "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "gray", "-"], capture_output=True).stdout
        expect(len(set(grey)) > 8, f"the first streamed picture has {len(set(grey))} shades")
        expect(not files_in(videos), f"the recording left files in its folder: {files_in(videos)}")
        errors_logged = [line for line in app.seen if line.startswith("LOG ERROR")]
        expect(not errors_logged, f"errors: {errors_logged}")
        finish(app)
        expect(not files_in(videos), f"files in the recordings' folder after the end: {files_in(videos)}")
        expect(not files_in(temp), f"files in the temporary folder after the end: {files_in(temp)}")


def main():
    return vc.program_main(globals(), tools=("Xvfb", "curl", "ffmpeg", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
