#!/usr/bin/python3
"""A recording pushed to a media server's publishing point:
publishing_point_checks.py <check> <path of publishing_point_app> [screenshot folder].

The program has no setting that turns network streaming on, so the check
drives the capture component in a host of its own (publishing_point_app) on
the simulated camera and sound card, with real threads on a virtual X
display. The server is the loopback publishing-point server of the tests
(tests/support/push_point_server.py), which checks the push's requests and
framing and puts the pushed stream back together; ffprobe and ffmpeg read
what it got and the recording's own file.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import contextlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import expect, finish, XSession  # noqa: E402

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "push_point_server.py")


def stream_counts(path):
    """(video frames, sound packets) ffprobe reads from the file."""
    def count(stream, entry):
        out = subprocess.run(["ffprobe", "-v", "error", f"-count_{entry}s", "-select_streams", stream,
                              "-show_entries", f"stream=nb_read_{entry}s", "-of", "csv=p=0", path],
                             capture_output=True, text=True).stdout.strip()
        return int(out) if out.isdigit() else 0
    return count("v:0", "frame"), count("a:0", "packet")


def wait_pushed(got, frames):
    """Waits until the stream the server put back together in `got` holds
    at least `frames` pictures and some sound; answers its path."""
    pushed = os.path.join(got, "live.asf")

    def streamed():
        counts = stream_counts(pushed) if os.path.exists(pushed) else (0, 0)
        return counts[0] >= frames and counts[1] > 0, f"{counts[0]} pictures and {counts[1]} sound packets pushed"
    vc.wait_for("the recording reached the server", streamed, timeout=60)
    return pushed


def stop_pushing(app, server):
    """Stops the recording: the push ends with its end packet, the server
    found no fault; answers the server's report."""
    app.send("stop")
    app.expect_line("STOPPED", timeout=30)
    vc.wait_for("the push ended", lambda: ("end /live" in server.report(), server.report()), timeout=30)
    report = server.report()
    expect("FAULT" not in report, f"the server found faults: {report}")
    expect("end /live reason=0\n" in report, f"the push did not end with its end packet: {report}")
    return report


class Server:
    """The loopback server, stopped on the way out."""
    def __init__(self, folder, *options):
        self.folder = folder
        self.proc = subprocess.Popen([sys.executable, SERVER, folder, *options], stdout=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline().strip() or 0)

    def report(self):
        try:
            with open(os.path.join(self.folder, "report.txt")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.proc.kill()
        self.proc.wait()


@contextlib.contextmanager
def session_and_server(*options):
    """A virtual display, a folder for the recording and the loopback server
    (started with `options`) with a folder of its own: answers (session,
    recording folder, server folder, server); all go on the way out."""
    with tempfile.TemporaryDirectory() as folder, XSession(640, 480) as s:
        videos = os.path.join(folder, "videos")
        got = os.path.join(folder, "server")
        os.makedirs(videos)
        os.makedirs(got)
        with Server(got, *options) as server:
            yield s, videos, got, server


def check_recording_pushed():
    """A recording pushed to a publishing point for a few seconds and then
    stopped: the server saw a clean setup and push, and the stream it put
    back together holds the camera's pictures and the sound card's sound, as
    does the recording's own file."""
    with session_and_server("points=live") as (s, videos, got, server):
        expect(server.port > 0, "the push server did not start")
        point = f"http://127.0.0.1:{server.port}/live"
        app = s.start([vc.PROGRAM, videos, point])
        app.expect_line("READY", timeout=60)
        app.send("record")
        expect(app.expect_line("RECORDING", timeout=60) == "", f"the recording did not start: {app.seen}")
        pushed = wait_pushed(got, 30)
        app.send("pushing")
        expect(app.expect_line("PUSHING", timeout=10) == "1", "the push ended early")
        report = stop_pushing(app, server)
        expect("setup /live autodestroy=1 template=\n" in report, f"no setup with automatic removal: {report}")
        expect(any(f"LOG INFO streaming to \"{point}\"" in line for line in app.seen),
               f"no streaming report: {app.seen}")
        frames, packets = stream_counts(pushed)
        expect(frames >= 30 and packets > 0, f"the pushed stream holds {frames} pictures and {packets} sound")
        # It plays: ffmpeg decodes it whole, and its picture is the camera's.
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", pushed, "-f", "null", "-"],
                                 capture_output=True, text=True)
        expect(decoded.returncode == 0, f"ffmpeg could not play the pushed stream: {decoded.stderr[-400:]}")
        grey = subprocess.run(["ffmpeg", "-v", "error", "-i", pushed, "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "gray", "-"], capture_output=True).stdout
        expect(len(set(grey)) > 8, f"the first pushed picture has {len(set(grey))} shades")
        files = [os.path.join(videos, f) for f in os.listdir(videos)]
        expect(len(files) == 1, f"the recording's own file: {files}")
        own = stream_counts(files[0])
        expect(own[0] >= frames and own[1] > 0, f"the recording's file holds {own}")
        errors_logged = [line for line in app.seen if line.startswith("LOG ERROR")]
        expect(not errors_logged, f"errors: {errors_logged}")
        finish(app)


def check_server_vanishes():
    """The server goes away in the middle of the push: the push ends, the
    log says so once (not once per piece of stream that found no server),
    and the recording beside it goes on into its own file, which holds more
    than the server ever got."""
    with session_and_server("points=live", "vanish=20") as (s, videos, got, server):
        point = f"http://127.0.0.1:{server.port}/live"
        app = s.start([vc.PROGRAM, videos, point])
        app.expect_line("READY", timeout=60)
        app.send("record")
        expect(app.expect_line("RECORDING", timeout=60) == "", f"the recording did not start: {app.seen}")
        vc.wait_for("the server went away", lambda: ("vanish /live" in server.report(), server.report()),
                    timeout=60)

        def ended():
            app.send("pushing")
            return app.expect_line("PUSHING", timeout=10) == "0", "still pushing"
        vc.wait_for("the push ended", ended, timeout=60)
        pushed = stream_counts(os.path.join(got, "live.asf"))
        files = [os.path.join(videos, f) for f in os.listdir(videos)]
        expect(len(files) == 1, f"the recording's own file: {files}")

        def recorded():
            # The recording's file is read once it is finished; until
            # then the check waits for the program to go on recording.
            return os.path.getsize(files[0]) > 200000, f"{os.path.getsize(files[0])} bytes recorded"
        vc.wait_for("the recording went on", recorded, timeout=60)
        app.send("stop")
        app.expect_line("STOPPED", timeout=30)
        expect(any(line.startswith("COMPLETED") and line.endswith(" ok") for line in app.seen) or
               app.expect_line("COMPLETED", timeout=30).endswith(" ok"), f"the recording failed: {app.seen}")
        own = stream_counts(files[0])
        expect(own[0] > pushed[0] and own[1] > 0,
               f"the recording's file holds {own}, the server got {pushed} before it went")
        finish(app)
        # Once, as an error with the server's part in it.
        said = [line for line in app.seen if line.startswith("LOG ") and "ended" in line]
        wanted = f"LOG ERROR the push to publishing point \"{point}\" ended: the server "
        expect(len(said) == 1 and said[0].startswith(wanted),
               f"the push's end was told {len(said)} times: {app.seen}")


def blue_pixels(rows):
    """How many of every fourth pixel of every fourth row are pure blue."""
    return sum(1 for row in rows[::4] for x in range(0, len(row), 4) if row[x] == (0, 0, 255))


def check_silent_point():
    """A publishing point that takes the connection and the setup request
    and never answers. While the start waits for it the window goes on
    taking keys and repainting (Space turns its strip blue before the start
    has ended), and Escape gives the wait up: the recording does not start,
    the log says it was stopped before the server answered (not that the
    server's time ran out), the program hangs up on the server and no file
    is left."""
    with session_and_server("points=live", "silent") as (s, videos, got, server):
        point = f"http://127.0.0.1:{server.port}/live"
        app = s.start([vc.PROGRAM, videos, point])
        xid = app.expect_line("XID", timeout=60)
        app.expect_line("READY", timeout=60)
        s.xdotool("windowfocus", "--sync", xid)
        expect(blue_pixels(s.screenshot()) == 0, "the strip is blue before Space")
        app.send("record")
        vc.wait_for("the server has the setup request",
                    lambda: ("silent /live" in server.report(), server.report()), timeout=60)
        s.xdotool("key", "space")
        expect(app.expect_line("SPACE", timeout=30) == "blue", f"Space did not turn the strip blue: {app.seen}")
        vc.wait_for("the strip shows blue", lambda: (blue_pixels(s.screenshot("silent-point.png")) > 100,
                                                     "no blue on the screen"), timeout=30)
        # Had the window stood still, it would have taken the key only
        # once the start had given up.
        expect(not any(line.startswith("RECORDING") for line in app.seen),
               f"the window answered only after the start had ended: {app.seen}")
        s.xdotool("key", "Escape")
        app.expect_line("ESCAPE", timeout=30)
        expect(app.expect_line("RECORDING", timeout=60) == "FAILED", f"the recording started: {app.seen}")
        wanted = f"LOG ERROR failed to connect to publishing point \"{point}\": stopped before the server answered"
        expect(wanted in app.seen, f"no stop in the log: {app.seen}")
        vc.wait_for("the program hung up", lambda: ("gone /live" in server.report(), server.report()), timeout=30)
        expect(os.listdir(videos) == [], f"left behind: {os.listdir(videos)}")
        app.send("pushing")
        expect(app.expect_line("PUSHING", timeout=10) == "0", "a push goes on")
        finish(app)


def check_refused_point():
    """A publishing point the server does not have: the recording does not
    start, and the log says the point could not be connected to, with the
    server's reason."""
    with session_and_server("points=live") as (s, videos, got, server):
        point = f"http://127.0.0.1:{server.port}/missing"
        app = s.start([vc.PROGRAM, videos, point])
        app.expect_line("READY", timeout=60)
        app.send("record")
        expect(app.expect_line("RECORDING", timeout=60) == "FAILED", f"the recording started: {app.seen}")
        wanted = (f"LOG ERROR failed to connect to publishing point \"{point}\": "
                  "no such publishing point (404 Not Found)")
        expect(wanted in app.seen, f"no refusal in the log: {app.seen}")
        finish(app)


def check_login():
    """A publishing point that asks for a login: with the login in the
    address the recording reaches the server, which saw it log in; with a
    wrong password the recording does not start, and the log gives the
    server's refusal as the reason."""
    with session_and_server("points=live", "login=pusher:s@cret", "auth=digest+basic") as (s, videos, got, server):
        for password, logged_in in (("wrong", False), ("s%40cret", True)):
            point = f"http://pusher:{password}@127.0.0.1:{server.port}/live"
            app = s.start([vc.PROGRAM, videos, point])
            app.expect_line("READY", timeout=60)
            app.send("record")
            started = app.expect_line("RECORDING", timeout=60)
            if not logged_in:
                expect(started == "FAILED", f"the recording started with a wrong login: {app.seen}")
                # The log shows the address with its password held back.
                shown = point.replace(f":{password}@", ":***@")
                wanted = (f"LOG ERROR failed to connect to publishing point \"{shown}\": "
                          "the server refused the login (401 Unauthorized)")
                expect(wanted in app.seen, f"no refusal in the log: {app.seen}")
                expect(f":{password}@" not in str(app.seen), f"the log shows the password: {app.seen}")
                finish(app)
                continue
            expect(started == "", f"the recording did not start: {app.seen}")
            wait_pushed(got, 10)
            report = stop_pushing(app, server)
            expect("login /live Digest\n" in report, f"no Digest login: {report}")
            finish(app)


def main():
    return vc.program_main(globals(), tools=("Xvfb", "ffmpeg", "ffprobe"))


if __name__ == "__main__":
    sys.exit(main())
