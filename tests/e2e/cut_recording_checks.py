#!/usr/bin/python3
"""Recordings cut off by the program's end or a full disk: cut_recording_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, recording in the
other-devices mode. What the program wrote is read with ffprobe and ffmpeg;
what the user is told, from the program's message windows; what the album
lists, from the browser's thumbnails.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import ctypes
import os
import re
import select
import signal
import stat
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from program_helpers import skip_unless_root, skip_unless_small_disk, small_disk  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

FRAMES = 10   # what a recording holds before it is cut
# What a recording holds before its Stop when its compression is to be
# caught under way: enough that compressing it takes a while.
COMPRESSED_FRAMES = 100


def album_of(run):
    return os.path.join(run.folder, "OtherDevices", "Default")


def stamped_videos(folder):
    return [v for v in vc.files_below(folder, (".avi", ".asf", ".wmv")) if vc.STAMPED.match(os.path.basename(v))]


def record_until_cut(s, run, name):
    """Start in the other-devices mode, until the capture file holds FRAMES
    frames and the picture beside the recording is there: a recording under
    way as a crash or a signal finds it."""
    wid, geo = vc.open_preview(s, f"{name}-before")
    album = album_of(run)
    vc.click(s, geo, vc.OD_START)
    vc.wait_recorded_frames(album, FRAMES, f"{FRAMES} frames in the capture file")
    vc.wait_for("the picture beside the recording",
                lambda: (bool(vc.files_below(album, (".jpg",))), f"files: {vc.files_below(album, ('',))}"), timeout=30)
    return geo


def expect_whole_video(video, frames):
    """The video ffprobe reads to its end: at least `frames` pictures and its
    sound, with nothing it finds wrong while decoding all of it; the RIFF's
    size is the file's. Counting the frames decodes every one of them, so
    one pass serves both: a second decode of a recording of a hundred and
    more megabytes cost a minute on a machine loaded far past its cores."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_type,nb_read_frames", "-of", "default=nw=1", video],
                           capture_output=True, text=True)
    kinds = re.findall(r"codec_type=(\w+)", probe.stdout)
    counted = [int(n) for n in re.findall(r"nb_read_frames=(\d+)", probe.stdout)]
    expect("video" in kinds and "audio" in kinds, f"streams {kinds}: {probe.stderr[-300:]}")
    read = counted[kinds.index("video")] if len(counted) == len(kinds) else 0
    expect(read >= frames, f"ffprobe read {read} pictures of {video}, not at least {frames}: {probe.stderr[-300:]}")
    expect(probe.returncode == 0 and not probe.stderr.strip(), f"ffprobe while decoding: {probe.stderr[-300:]!r}")
    with open(video, "rb") as f:
        head = f.read(12)
    size = int.from_bytes(head[4:8], "little")
    expect(head[:4] == b"RIFF" and size == os.path.getsize(video) - 8,
           f"the RIFF size {size:#x} of a file of {os.path.getsize(video)} bytes")
    companion = video[:-4] + ".jpg"
    expect(os.path.exists(companion), f"no picture beside {video}")


def header_seconds(video):
    """The length in seconds the video's header gives (0 when ffprobe reads
    none), and ffprobe's run, for a message."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", video],
                           capture_output=True, text=True)
    try:
        return float(probe.stdout.strip()), probe
    except ValueError:
        return 0.0, probe


def expect_decoded_quietly(video):
    """ffmpeg decodes the whole video without a word of error."""
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"], capture_output=True, text=True)
    expect(decoded.returncode == 0 and not decoded.stderr.strip(), f"ffmpeg while decoding: {decoded.stderr[-300:]!r}")


def codecs_of(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                            "-of", "csv=p=0", video], capture_output=True, text=True)
    return {kind: name for name, kind in (line.split(",")[:2] for line in probe.stdout.split())}


def codecs_of_a_stop(s, run, name):
    """The codecs a recording stopped under the program's settings is
    compressed into; the recording is then deleted."""
    wid, geo = vc.open_preview(s, f"{name}-stop")
    vc.record_clip(s, run, geo, 1)
    album = album_of(run)

    def compressed():
        left = vc.files_below(run.folder, (".rec",))
        return not left and len(stamped_videos(album)) == 1, f"files: {vc.files_below(album, ('',))}"
    vc.wait_for("the stopped recording compressed", compressed, timeout=120)
    video = stamped_videos(album)[0]
    found = codecs_of(video)
    expect(found.get("video") not in (None, "rawvideo"), f"a stop kept {found}: the settings compress no more")
    os.remove(video)
    os.remove(video[:-4] + ".jpg")
    vc.go_home(s, geo, f"{name}-stop-home")
    return found


def expect_listed(s, geo, name):
    """The browser shows the album's one video by its picture."""
    def thumbnail():
        rows = vc.shot(s, name, geo)
        at = vc.viewer_cell(0)
        count = vc.colourful(rows, at[0] - 40, at[1] - 30, 80, 60)
        return count > 500, f"on {vc.page_of(rows)}: {count} strongly coloured pixels in the first thumbnail"
    vc.go_home(s, geo, f"{name}-home")
    vc.open_mode(s, geo, "BF", name, ready=thumbnail, timeout=30)


def recovered_after_kill(name, picture_taken):
    """A recording whose program was killed (as a crash or a power loss ends
    it): the next start finishes its capture file as a stop would have,
    with every frame written, under a stamped name with its picture (made
    from its first frame when the program died before taking it), says so
    once, and the browser lists it; the start after that says nothing."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # The settings compress after a stop: so is the recovered
            # recording, with the same compressors.
            stopped = codecs_of_a_stop(s, run, name)
            record_until_cut(s, run, name)
            os.kill(run.app.pid, signal.SIGKILL)
            run.app.proc.wait(20)
            album = album_of(run)
            captures = vc.files_below(album, (".rec",))
            expect(len(captures) == 1, f"the killed recording left {captures}")
            frames = vc.recorded_frames(captures[0])
            expect(frames >= FRAMES, f"the capture file holds {frames} frames")
            if not picture_taken:
                for picture in vc.files_below(album, (".jpg",)):
                    os.remove(picture)

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            text = warning_text(s, f"{name}-told", timeout=60, title="Information")

            # Compressed in the background; the capture file goes once the
            # compressed recording is whole.
            def compressed():
                videos = stamped_videos(album)
                left = vc.files_below(run.folder, (".rec",))
                return len(videos) == 1 and not left, f"files: {vc.files_below(album, ('',))}"
            vc.wait_for("the compressed recording in place of its capture file", compressed, timeout=120)
            videos = stamped_videos(album)
            expect("ended during a recording" in text and os.path.basename(videos[0]) in text,
                   f"the message: {text!r}")
            expect_whole_video(videos[0], frames)
            found = codecs_of(videos[0])
            expect(found == stopped, f"{videos[0]} holds {found}, a stop writes {stopped}")
            # The length its header gives a player is that of its pictures.
            probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                    "stream=nb_frames,r_frame_rate:format=duration", "-of", "default=nw=1",
                                    videos[0]], capture_output=True, text=True)
            fields = dict(line.split("=", 1) for line in probe.stdout.split())
            try:
                num, den = (int(x) for x in fields["r_frame_rate"].split("/"))
                shown, pictures = float(fields["duration"]), int(fields["nb_frames"]) * den / num
            except (KeyError, ValueError, ZeroDivisionError):
                shown, pictures = 0.0, -1.0
            expect(pictures >= 0 and abs(shown - pictures) <= 0.5,
                   f"{videos[0]} lasts {shown} s with {pictures:.2f} s of pictures: {probe.stdout!r}")
            wid, geo = vc.main_window(s)
            expect_listed(s, geo, f"{name}-listed")
            vc.go_home(s, geo, f"{name}-listed-back")

            # Told once: the next start tells only the setting it could not
            # read, and the window takes input after that message.
            vc.restart_with(s, run, {"TVChannel": "seven"})
            text = warning_text(s, f"{name}-second-start", timeout=60)
            expect("ended during a recording" not in text, f"told again: {text!r}")
            vc.open_preview(s, f"{name}-second-start-preview")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Information$"], check=False).split()
            expect(not shown, "a message about the recording came again")
            expect(stamped_videos(album) == videos, f"the album now: {vc.files_below(album, ('',))}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_recovered_after_kill():
    recovered_after_kill("killed", True)


def check_recovered_without_picture():
    recovered_after_kill("killed-unpictured", False)


def written_under_own_name_after_kill(name, settings, suffix):
    """A recording written straight under its own name (compressed while it
    is recorded, or ASF) whose program was killed: the next start finishes
    it (its length in its header), gives it the stamp a stopped recording
    gets, says so once, and the browser lists it."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, settings)
            wid, geo = vc.open_preview(s, f"{name}-before")
            album = album_of(run)
            vc.click(s, geo, vc.OD_START)
            begun = []

            def recorded():
                files = vc.files_below(album, (suffix, ".rec"))
                if files and not begun:
                    begun.append(time.monotonic())
                elapsed = time.monotonic() - begun[0] if begun else 0
                size = os.path.getsize(files[0]) if files else 0
                # Seconds of recording, and enough of it past the writer's
                # buffer to be on disk.
                return elapsed >= 6 and size >= 200_000, f"{files}: {size} bytes after {elapsed:.1f} s"
            vc.wait_for(f"six seconds of the recording in its {suffix} file", recorded, timeout=120)
            os.kill(run.app.pid, signal.SIGKILL)
            recorded_for = time.monotonic() - begun[0]
            run.app.proc.wait(20)
            expect(not stamped_videos(album), f"stamped before the restart: {vc.files_below(album, ('',))}")

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            text = warning_text(s, f"{name}-told", timeout=60, title="Information")
            videos = stamped_videos(album)
            expect(len(videos) == 1 and videos[0].endswith(suffix), f"kept: {vc.files_below(album, ('',))}")
            video = videos[0]
            expect("ended during a recording" in text and os.path.basename(video) in text, f"the message: {text!r}")
            expect(not vc.files_below(album, (".rec",)), "a capture file is still there")
            unstamped = [v for v in vc.files_below(album, (suffix,)) if v != video]
            expect(not unstamped, f"left unstamped: {unstamped}")
            # The length the header gives, which a player's position bar
            # shows: near the time recorded (a busy machine may not have
            # written its last frames when it was killed).
            seconds, probe = header_seconds(video)
            expect(1.0 <= seconds <= recorded_for + 1.5 and seconds >= recorded_for * 0.3,
                   f"{video} lasts {probe.stdout.strip()!r} s after {recorded_for:.1f} s recorded: {probe.stderr[-300:]}")
            expect_decoded_quietly(video)
            expect(os.path.exists(video[:-4] + ".jpg"), f"no picture beside {video}")
            wid, geo = vc.main_window(s)
            expect_listed(s, geo, f"{name}-listed")
            vc.go_home(s, geo, f"{name}-listed-back")

            # Told once.
            vc.restart_with(s, run, {"TVChannel": "seven"})
            text = warning_text(s, f"{name}-second-start", timeout=60)
            expect("ended during a recording" not in text, f"told again: {text!r}")
            expect(stamped_videos(album) == videos, f"the album now: {vc.files_below(album, ('',))}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_compressed_while_recording_after_kill():
    written_under_own_name_after_kill("killed-compressing", {"CompressionMode": "1"}, ".avi")


def check_asf_after_kill():
    written_under_own_name_after_kill("killed-asf", {"CodecType": "1"}, ".asf")


def ended_as_close(name, end, expected_code):
    """Records, ends the program by `end(session, run)` during the recording
    and checks it ended as its Close command does: status `expected_code`,
    the recording finished, stamped and readable with its picture, the
    settings saved. Gives back what the program wrote on stderr."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            record_until_cut(s, run, name)
            ini = os.path.join(run.folder, "Capture.ini")
            # Written at start; only a save at the end makes it again.
            os.remove(ini)
            end(s, run)
            code = run.app.proc.wait(120)
            errors = run.app.errors()
            expect(code == expected_code, f"vorix ended with {code}: {errors[-5:]}")
            album = album_of(run)
            videos = stamped_videos(album)
            expect(len(videos) == 1, f"after the end ({name}): {vc.files_below(album, ('',))}")
            expect_whole_video(videos[0], FRAMES)
            expect(not vc.files_below(run.folder, (".rec",)), "the capture file was left behind")
            expect(os.path.exists(ini), "the settings were not saved")
            with open(ini) as f:
                expect("[General]" in f.read(), "the settings file holds no settings")
            return s.display, errors
        finally:
            run.close()


def check_finished_on_sigterm():
    """SIGTERM during a recording (a logout, a shutdown, kill) ends the
    program as its Close command does: the recording finished, stamped and
    readable with its picture, the settings saved."""
    ended_as_close("sigterm", lambda s, run: os.kill(run.app.pid, signal.SIGTERM), 0)


def check_finished_on_lost_display():
    """The display server gone during a recording (a session that ends, a
    remote display dropped) ends the program as SIGTERM does: the recording
    finished, stamped and readable with its picture, the settings saved,
    one line telling why, and status 1; not Xlib's end of the process from
    inside its call, which then destroyed the program's objects twice."""
    display, errors = ended_as_close("lost-display", lambda s, run: s.lose_server(), 1)
    told = [ln for ln in errors if "display" in ln.lower() or "X connection" in ln]
    expect(len(told) == 1 and display in told[0], f"the loss was told as {told}")
    crashed = [ln for ln in errors if re.search(r"double free|corruption|Abort|terminate called", ln)]
    expect(not crashed, f"the end crashed: {crashed}")


def check_full_disk():
    """A disk that fills during a recording: what was written is kept as a
    whole video (sizes and index written, read to its end by ffprobe),
    stamped with its picture beside it before the user answers the warning,
    the user told once, and the browser lists it. Captured to be compressed
    after it, it is kept as captured, and the next start with room on the
    disk compresses it in its place: the same name, whole, listed."""
    skip_unless_root()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = album_of(run)
        try:
            # Room for the capture file the recording sets aside first (101
            # MB), for the 24 MB the start asks to stay free after it (no
            # minimum of the user's), and little more: the recording fills
            # it within seconds, the free-space watch told not to stop it.
            with small_disk(run, album, 150) as small_album:
                vc.main_window(s)
                vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
                vc.restart_with(s, run, {"MinFreeSpace": "0", "NoEnoughSpcaeStopRecord": "0"}, prepare=small_album)
                wid, geo = vc.open_preview(s, "full-before")
                vc.click(s, geo, vc.OD_START)
                # The recording is finished, stamped and its picture beside it
                # while the user has not yet read why.
                s.find_window("Warning", timeout=120)

                def kept():
                    videos = stamped_videos(album)
                    whole = bool(videos) and os.path.exists(videos[0][:-4] + ".jpg")
                    return whole, f"files: {vc.files_below(album, ('',))}"
                vc.wait_for("the recording kept with its picture before the warning is answered", kept, timeout=60)
                # One message: the disk full, that it stopped the recording,
                # and where the recording is kept.
                text = warning_text(s, "full-told", timeout=30)
                expect("is full: the recording was stopped." in text and "kept in" in text, f"the message: {text!r}")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint)$"],
                               check=False).split()
                expect(not shown, "a second message came")
                videos = stamped_videos(album)
                expect(len(videos) == 1, f"kept: {vc.files_below(album, ('',))}")
                expect(os.path.basename(videos[0]) in text, f"the kept video is not named in {text!r}")
                expect_whole_video(videos[0], FRAMES)
                expect(not vc.files_below(album, (".rec",)), "the capture file is still there")
                expect_listed(s, geo, "full-listed")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint)$"],
                               check=False).split()
                expect(not shown, "another message came while the browser opened")
                expect(process_alive(run.app.pid), "vorix ended")

                # Kept as it was captured, and so told, until a start finds room.
                video = videos[0]
                raw = codecs_of(video)
                expect(raw.get("video") == "rawvideo", f"the kept recording holds {raw}")
                raw_size = os.path.getsize(video)
                expect("uncompressed" in text and "compressed at the next start" in text, f"the message: {text!r}")
                subprocess.run(["mount", "-o", "remount,size=600m", album], check=True)
                vc.go_home(s, geo, "full-listed-back")
                vc.restart_with(s, run, {})
                vc.main_window(s)

                def compressed_in_place():
                    found = codecs_of(video) if os.path.exists(video) else {}
                    waiting = [f for f in vc.files_below(album, ("",)) if f.endswith((".uncompressed", ".compressing"))]
                    return (found.get("video") not in (None, "rawvideo") and not waiting,
                            f"{found}; files: {vc.files_below(album, ('',))}")
                vc.wait_for("the kept recording compressed in its place", compressed_in_place, timeout=180)
                expect(stamped_videos(album) == [video], f"the album now: {vc.files_below(album, ('',))}")
                expect(os.path.getsize(video) < raw_size, f"{os.path.getsize(video)} bytes, as captured {raw_size}")
                expect_whole_video(video, FRAMES)
                wid, geo = vc.main_window(s)
                expect_listed(s, geo, "full-compressed-listed")
                expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def full_disk_under_own_name(name, settings, suffix):
    """A recording written under its own name (ASF, or AVI compressed while
    it is recorded) whose disk another program fills while it runs: the
    recording is kept stamped at once, playable to its end, its picture
    beside it; the user is told once, with the name it has; after a clean
    Close the next start says nothing of a crash and renames nothing."""
    skip_unless_root()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = album_of(run)
        ballast = os.path.join(album, ".ballast")
        try:
            # The free-space watch is told not to stop the recording: the
            # writer meets the full disk itself.
            with small_disk(run, album, 200) as small_album:
                vc.main_window(s)
                vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
                vc.restart_with(s, run, dict(settings, MinFreeSpace="0", NoEnoughSpcaeStopRecord="0"),
                                prepare=small_album)
                wid, geo = vc.open_preview(s, f"{name}-before")
                vc.click(s, geo, vc.OD_START)
                begun = []

                def recorded():
                    files = vc.files_below(album, (suffix,))
                    if files and not begun:
                        begun.append(time.monotonic())
                    elapsed = time.monotonic() - begun[0] if begun else 0
                    size = os.path.getsize(files[0]) if files else 0
                    return elapsed >= 4 and size >= 200_000 and bool(vc.files_below(album, (".jpg",))), \
                        f"{vc.files_below(album, ('',))}: {size} bytes after {elapsed:.1f} s"
                vc.wait_for(f"four seconds of the recording in its {suffix} file, its picture beside it", recorded,
                            timeout=120)
                # Another program fills the disk.
                subprocess.run(["dd", "if=/dev/zero", f"of={ballast}", "bs=1M"], capture_output=True)
                text = warning_text(s, f"{name}-told", timeout=120)
                videos = stamped_videos(album)
                expect(len(videos) == 1 and videos[0].endswith(suffix), f"kept: {vc.files_below(album, ('',))}")
                video = videos[0]
                expect("full" in text and f"kept in {video}." in text, f"the message: {text!r}")
                unstamped = [v for v in vc.files_below(album, (suffix,)) if v != video]
                expect(not unstamped, f"left unstamped: {unstamped}")
                expect(os.path.exists(video[:-4] + ".jpg"), f"no picture beside {video}")
                seconds, probe = header_seconds(video)
                expect(seconds >= 1.0, f"{video} lasts {probe.stdout.strip()!r} s: {probe.stderr[-300:]}")
                expect_decoded_quietly(video)
                # Told once: nothing more by the time the preview is back.
                vc.wait_for("the preview back",
                            lambda: (len(vc.bar_colours(vc.shot(s, f"{name}-after", geo), *vc.PREVIEW_PANEL)) >= 6,
                                     "no bars"), timeout=60)
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint|Information)$"],
                               check=False).split()
                expect(not shown, "a second message came")


                # A clean Close (from the start page, where the next start
                # opens), room made, and the next start.
                vc.go_home(s, geo, f"{name}-home")
                os.remove(ballast)
                album_files = vc.files_below(album, ("",))
                kept_as = os.stat(video)
                vc.restart_with(s, run, {})
                wid, geo = vc.open_preview(s, f"{name}-next-start")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint|Information)$"],
                               check=False).split()
                expect(not shown, "the next start told something")
                expect(vc.files_below(album, ("",)) == album_files,
                       f"the album was {album_files}, after the next start {vc.files_below(album, ('',))}")
                now = os.stat(video)
                expect((now.st_size, now.st_mtime_ns) == (kept_as.st_size, kept_as.st_mtime_ns),
                       f"{video} was mended again at the next start")
                expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_asf_full_disk():
    full_disk_under_own_name("full-asf", {"CodecType": "1"}, ".asf")


def check_compressed_while_recording_full_disk():
    full_disk_under_own_name("full-compressing", {"CompressionMode": "1"}, ".avi")


def check_uncompressed_full_disk():
    full_disk_under_own_name("full-uncompressed", {"CompressionMode": "0"}, ".avi")


class FilesMade:
    """Tells, through inotify, the names of files made in a folder as soon
    as they are made: a compression that lasts a tenth of a second is
    caught under way, where polling the folder would miss it."""

    IN_CREATE = 0x100

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        expect(self.fd >= 0, f"inotify: errno {ctypes.get_errno()}")
        expect(libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE) >= 0,
               f"inotify on {folder}: errno {ctypes.get_errno()}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)

    def wait(self, wanted, what, timeout):
        """The first name made that `wanted` takes."""
        deadline = time.monotonic() + timeout * PATIENCE
        seen = []
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            data = os.read(self.fd, 4096)
            at = 0
            while at < len(data):
                _wd, _mask, _cookie, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                at += 16 + length
                seen.append(name)
                if wanted(name):
                    return name
        expect(False, f"{what} was not made; made: {seen}")


def is_compression_output(name):
    """The file a compression after Stop writes: the recording's own name,
    not yet stamped."""
    return name.endswith(".avi") and not vc.STAMPED.match(name)


def stop_and_catch_compression(s, run, geo, album, name, sig):
    """Stop, and `sig` to the program as soon as the compression after it
    has made its file; answers that file. Fails when the compression was
    over by then: nothing was caught under way."""
    with FilesMade(album) as made:
        vc.click(s, geo, vc.OD_START)
        output = made.wait(is_compression_output, "the compressed recording's file", 60)
        os.kill(run.app.pid, sig)
    output = os.path.join(album, output)
    expect(not stamped_videos(album) and vc.files_below(album, (".rec",)),
           f"{name}: the compression was over before it could be caught: {vc.files_below(album, ('',))}")
    return output


def recording_to_compress(s, run, name):
    """Start in the other-devices mode, until the capture file holds
    COMPRESSED_FRAMES frames and the picture beside the recording is whole;
    answers the window's geometry and the picture's bytes."""
    wid, geo = vc.open_preview(s, f"{name}-before")
    album = album_of(run)
    vc.click(s, geo, vc.OD_START)
    vc.wait_recorded_frames(album, COMPRESSED_FRAMES, f"{COMPRESSED_FRAMES} frames in the capture file", timeout=120)

    def pictured():
        pictures = vc.files_below(album, (".jpg",))
        data = open(pictures[0], "rb").read() if pictures else b""
        return data[-2:] == b"\xff\xd9", f"files: {vc.files_below(album, ('',))}"
    vc.wait_for("the picture beside the recording", pictured, timeout=30)
    return geo, open(vc.files_below(album, (".jpg",))[0], "rb").read()


def expect_picture(video, taken):
    """The picture beside `video` is the one taken as it recorded, and
    djpeg reads it."""
    picture = video[:-4] + ".jpg"
    expect(os.path.exists(picture), f"no picture beside {video}")
    with open(picture, "rb") as f:
        expect(f.read() == taken, f"{picture} is not the picture taken as it recorded")
    decoded = subprocess.run(["djpeg", "-pnm", picture], capture_output=True)
    expect(decoded.returncode == 0 and decoded.stdout.startswith(b"P6") and not decoded.stderr,
           f"djpeg on {picture}: {decoded.stderr[-300:]!r}")


def only_files(album):
    """The album's files, the disk's ballast left out."""
    return [f for f in vc.files_below(album, ("",)) if not f.endswith(".ballast")]


def expect_compressed_at_next_start(s, run, geo, name, album, video, frames, taken):
    """Room made, the next start compresses the recording kept raw in its
    place: the one recording of the album, smaller, whole, its picture kept."""
    raw_size = os.path.getsize(video)
    vc.go_home(s, geo, name)
    vc.restart_with(s, run, {})
    vc.main_window(s)

    def compressed_in_place():
        found = codecs_of(video) if os.path.exists(video) else {}
        waiting = [f for f in only_files(album) if f.endswith((".uncompressed", ".compressing"))]
        return (found.get("video") not in (None, "rawvideo") and not waiting,
                f"{found}; files: {only_files(album)}")
    vc.wait_for("the kept recording compressed in its place", compressed_in_place, timeout=180)
    expect(vc.files_below(album, (".avi", ".asf", ".wmv", ".rec")) == [video],
           f"the album now: {only_files(album)}")
    expect(os.path.getsize(video) < raw_size, f"{os.path.getsize(video)} bytes, as captured {raw_size}")
    expect_whole_video(video, frames)
    expect_picture(video, taken)


def recording_on_small_disk(s, run, album, small_album, name):
    """A recording to compress after its stop, made on the small disk with
    no minimum free: where it is shown, its picture and its frames."""
    vc.main_window(s)
    vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
    vc.restart_with(s, run, {"MinFreeSpace": "0", "NoEnoughSpcaeStopRecord": "0"}, prepare=small_album)
    geo, taken = recording_to_compress(s, run, name)
    return geo, taken, vc.recorded_frames(vc.files_below(album, (".rec",))[0])


def check_full_disk_while_compressing():
    """The disk fills while a stopped recording is compressed: the capture
    file is kept whole as the one recording, stamped, with the picture taken
    as it recorded, marked to be compressed; what the compression wrote goes.
    The user is told once. A start with room compresses it in its place."""
    skip_unless_small_disk()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = album_of(run)
        ballast = os.path.join(album, ".ballast")
        try:
            with small_disk(run, album, 400) as small_album:
                geo, taken, frames = recording_on_small_disk(s, run, album, small_album, "full-compressing")
                stop_and_catch_compression(s, run, geo, album, "full-compressing", signal.SIGSTOP)
                try:
                    # Another program fills the disk while the compression
                    # waits, all but 32 KB, which the compression fills: it
                    # is caught as soon as its file is made, often before it
                    # wrote a byte, and a disk left without a free byte
                    # takes not even the mark's line (then the message
                    # rightly promises no compression at the next start).
                    subprocess.run(["dd", "if=/dev/zero", f"of={ballast}", "bs=1M"], capture_output=True)
                    os.truncate(ballast, max(0, os.path.getsize(ballast) - 32 * 1024))
                finally:
                    os.kill(run.app.pid, signal.SIGCONT)
                text = warning_text(s, "full-compressing-told", timeout=120)
                videos = [v for v in vc.files_below(album, (".avi", ".asf", ".wmv", ".rec"))]
                expect(len(videos) == 1 and vc.STAMPED.match(os.path.basename(videos[0])),
                       f"one stamped recording, not {only_files(album)}")
                video = videos[0]
                # The user's Stop ended the recording, not the disk, and none
                # of it was lost.
                expect("full while the stopped recording was compressed" in text and
                       f"The whole recording is kept in {video}." in text and "uncompressed" in text and
                       "compressed at the next start" in text and "!." not in text, f"the message: {text!r}")
                expect("the recording was stopped" not in text, f"told as stopped by the disk: {text!r}")
                expect(codecs_of(video).get("video") == "rawvideo", f"{video} holds {codecs_of(video)}")
                expect_whole_video(video, frames)
                expect_picture(video, taken)
                expect(os.path.exists(video[:-4] + ".uncompressed"), f"not marked: {only_files(album)}")
                # Told once: nothing more by the time the preview is back.
                vc.wait_for("the preview back",
                            lambda: (len(vc.bar_colours(vc.shot(s, "full-compressing-after", geo),
                                                        *vc.PREVIEW_PANEL)) >= 6, "no bars"), timeout=60)
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint|Information)$"],
                               check=False).split()
                expect(not shown, "a second message came")
                expect_listed(s, geo, "full-compressing-listed")

                # Room made, and the next start compresses it in its place.
                os.remove(ballast)
                expect_compressed_at_next_start(s, run, geo, "full-compressing-back", album, video, frames, taken)
                expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_killed_while_compressing():
    """kill -9 while a stopped recording is compressed: the next start keeps
    it whole, once, compressed and stamped, with the picture taken as it
    recorded."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = album_of(run)
        try:
            geo, taken = recording_to_compress(s, run, "killed-compressing-stop")
            frames = vc.recorded_frames(vc.files_below(album, (".rec",))[0])
            stop_and_catch_compression(s, run, geo, album, "killed-compressing-stop", signal.SIGKILL)
            run.app.proc.wait(20)

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            text = warning_text(s, "killed-compressing-stop-told", timeout=60, title="Information")

            # The compression at start may still be writing the stamped
            # file when it is first seen: judged once ffprobe reads it.
            def compressed():
                videos = vc.files_below(album, (".avi", ".asf", ".wmv", ".rec"))
                once = len(videos) == 1 and vc.STAMPED.match(os.path.basename(videos[0]))
                held = codecs_of(videos[0]) if once else {}
                return (once and held.get("video") not in (None, "rawvideo"),
                        f"files: {only_files(album)}, the stamped one holds {held}")
            vc.wait_for("the recording compressed, once", compressed, timeout=120)
            video = stamped_videos(album)[0]
            expect("ended during a recording" in text and os.path.basename(video) in text, f"the message: {text!r}")
            expect_whole_video(video, frames)
            expect_picture(video, taken)
            expect(vc.files_below(album, (".jpg",)) == [video[:-4] + ".jpg"], f"files: {only_files(album)}")
            wid, geo = vc.main_window(s)
            expect_listed(s, geo, "killed-compressing-stop-listed")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def next_message(s, name, timeout):
    """The title and text of the next warning or information box that
    stands over the program, closed after it is read."""
    found = [""]

    def shown():
        ids = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Information)$"], check=False).split()
        if ids:
            found[0] = s.tool(["xdotool", "getwindowname", ids[0]], check=False).strip()
        return bool(ids) and found[0] in ("Warning", "Information"), "no message"
    vc.wait_for(f"{name}: a message", shown, timeout=timeout)
    return found[0], warning_text(s, name, title=found[0])


def check_killed_while_compressing_full_disk():
    """kill -9 while a stopped recording is compressed, and the next start
    finds its disk nearly full: the compression at start cannot be
    written. The capture is kept as the one recording, stamped, with the
    picture taken as it recorded, marked with the room it waits for; the
    user is told once that the disk is full and that figure. A start with
    that room compresses it in its place and says nothing."""
    skip_unless_small_disk()
    with XSession(800, 600) as s:
        run = vc.Run(s)
        album = album_of(run)
        ballast = os.path.join(album, ".ballast")
        try:
            with small_disk(run, album, 400) as small_album:
                geo, taken, frames = recording_on_small_disk(s, run, album, small_album, "killed-full")
                stop_and_catch_compression(s, run, geo, album, "killed-full", signal.SIGKILL)
                run.app.proc.wait(20)
                # The disk filled by another program, all but 32 KB: less than
                # the compressed recording takes (the simulated camera's
                # pictures compress to some 2 KB each, so 256 KB would hold
                # these 100 of them), as a day's capture would not fit.
                subprocess.run(["dd", "if=/dev/zero", f"of={ballast}", "bs=1M"], capture_output=True)
                os.truncate(ballast, max(0, os.path.getsize(ballast) - 32 * 1024))
                # The minimum a recording keeps free, which the compression
                # waits for at least.
                ini = os.path.join(run.folder, "Capture.ini")
                with open(ini) as f:
                    text = f.read()
                with open(ini, "w") as f:
                    f.write(re.sub(r"\nMinFreeSpace=[^\n]*", "\nMinFreeSpace=50", text))
                run.app = s.start([run.program], stdin=False, env=run.app_env)

                title, warning = next_message(s, "killed-full-told", 180)
                expect(title == "Warning", f"first told: {title}: {warning!r}")
                videos = vc.files_below(album, (".avi", ".asf", ".wmv", ".rec"))
                expect(len(videos) == 1 and vc.STAMPED.match(os.path.basename(videos[0])),
                       f"one stamped recording, not {only_files(album)}")
                video = videos[0]
                expect("became full" in warning and f"The whole recording is kept in {video}." in warning and
                       "uncompressed" in warning and "once its disk has 50 MB free" in warning,
                       f"the message: {warning!r}")
                expect("was not written to its end" not in warning, f"told as a failed write: {warning!r}")
                expect(codecs_of(video).get("video") == "rawvideo", f"{video} holds {codecs_of(video)}")
                expect_whole_video(video, frames)
                expect_picture(video, taken)
                expect(os.path.exists(video[:-4] + ".uncompressed"), f"not marked: {only_files(album)}")
                # Told once: nothing more by the time the preview shows; it
                # is not announced as a recording finished either.
                wid, geo = vc.open_preview(s, "killed-full-preview")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Hint|Information)$"],
                               check=False).split()
                expect(not shown, "a second message came")
                expect_listed(s, geo, "killed-full-listed")

                # 100 MB made free: the next start compresses it in its place.
                os.truncate(ballast, max(0, os.path.getsize(ballast) - 100 * 1024 * 1024))
                expect_compressed_at_next_start(s, run, geo, "killed-full-back", album, video, frames, taken)
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Information)$"],
                               check=False).split()
                expect(not shown, "the start with room said something")
                expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_unnoted_videos_untouched():
    """Videos the program was not recording when it last ended, unstamped in
    the albums and cut short, are the user's: a clip of the user's own cut to
    60 % and a copy of one of the program's recordings cut in half, both
    there across a Close and a new start, are neither renamed, nor changed,
    nor given a picture, and no start says a recording was cut."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "unnoted-before")
            vc.record_clip(s, run, geo, 1)
            album = album_of(run)
            recorded = stamped_videos(album)[0]
            garden = os.path.join(run.folder, "OtherDevices", "Garden")
            os.makedirs(garden, exist_ok=True)
            own = os.path.join(album, "Holiday.avi")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "4",
                            "-c:v", "mjpeg", own], check=True)
            with open(own, "rb") as f:
                bytes_ = f.read()
            with open(own, "wb") as f:
                f.write(bytes_[:len(bytes_) * 6 // 10])
            with open(recorded, "rb") as f:
                bytes_ = f.read()
            copy = os.path.join(garden, "File000099.avi")
            with open(copy, "wb") as f:
                f.write(bytes_[:len(bytes_) // 2])
            before = {}
            for path in (own, copy):
                with open(path, "rb") as f:
                    before[path] = f.read()
            vc.go_home(s, geo, "unnoted-home")
            for start in ("first", "second"):
                vc.restart_with(s, run, {})
                wid, geo = vc.main_window(s)
                vc.open_preview(s, f"unnoted-{start}-start")
                shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Information|Warning)$"],
                               check=False).split()
                expect(not shown, f"{start} start: a message came")
                for path, bytes_ in before.items():
                    expect(os.path.exists(path), f"{start} start: {path} gone: {vc.files_below(run.folder, ('',))}")
                    with open(path, "rb") as f:
                        expect(f.read() == bytes_, f"{start} start: {path} changed")
                    expect(not os.path.exists(path[:-4] + ".jpg"), f"{start} start: a picture made for {path}")
                stamped = [v for v in vc.files_below(run.folder, (".avi",)) if v != recorded and
                           vc.STAMPED.match(os.path.basename(v))]
                expect(not stamped, f"{start} start: renamed into {stamped}")
                vc.go_home(s, geo, f"unnoted-{start}-home")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def mark_naming(video):
    """A mark's text as the program writes it beside `video`: the megabytes
    it waits for, then the file's device, inode and time of making."""
    st = os.stat(video)
    made = subprocess.run(["stat", "-c", "%.9W", video], capture_output=True, text=True, check=True).stdout.strip()
    seconds, _, fraction = made.partition(".")
    made_ns = int(seconds) * 1_000_000_000 + int((fraction or "0").ljust(9, "0")[:9])
    return f"1 {(os.major(st.st_dev) << 32) | os.minor(st.st_dev)} {st.st_ino} {made_ns}\n"


def check_marks_beside_users_files():
    """Marks of the program's kind, empty, beside files it never made: a
    user's raw Holiday.avi and a pipe Pipe.avi in the album. A start that
    compresses a recording of the program's own (a mark naming it, in
    another album listed after them) leaves both as they are, the user's
    video byte for byte; Close then ends at once."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = album_of(run)
            vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
            zoo = os.path.join(run.folder, "OtherDevices", "Zoo")
            holiday, pipe = os.path.join(album, "Holiday.avi"), os.path.join(album, "Pipe.avi")
            ours = os.path.join(zoo, "File000001-240308_140509.avi")
            before = {}

            def marks():
                os.makedirs(zoo, exist_ok=True)
                for video in (holiday, ours):
                    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                    "-t", "3", "-c:v", "rawvideo", "-pix_fmt", "bgr24", video], check=True)
                os.mkfifo(pipe)
                for video in (holiday, pipe):
                    open(video[:-4] + ".uncompressed", "w").close()
                with open(ours[:-4] + ".uncompressed", "w") as f:
                    f.write(mark_naming(ours))
                before["holiday"] = subprocess.run(["sha256sum", holiday], capture_output=True, text=True,
                                                   check=True).stdout.split()[0]
            vc.restart_with(s, run, {}, prepare=marks)
            vc.main_window(s)

            def compressed():
                found = codecs_of(ours) if os.path.exists(ours) else {}
                marked = os.path.exists(ours[:-4] + ".uncompressed")
                return (found.get("video") not in (None, "rawvideo") and not marked,
                        f"{found}; files: {vc.files_below(run.folder, ('.avi', '.uncompressed', '.compressing'))}")
            vc.wait_for("the program's recording compressed in its place", compressed, timeout=120)
            wid, geo = vc.main_window(s)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            try:
                code = run.app.proc.wait(20 * PATIENCE)
            except subprocess.TimeoutExpired:
                code = None
            expect(code == 0, f"Close: vorix ended with {code}")
            after = subprocess.run(["sha256sum", holiday], capture_output=True, text=True, check=True).stdout.split()[0]
            expect(after == before["holiday"], f"{holiday} changed: {vc.files_below(album, ('',))}")
            expect(stat.S_ISFIFO(os.lstat(pipe).st_mode), f"{pipe} is no longer the pipe")
            for video in (holiday, pipe):
                expect(os.path.exists(video[:-4] + ".uncompressed"), f"the user's file beside {video} went")
        finally:
            run.close()


def swap_beside(name, outside, stop, deadline, swaps):
    """Until `stop` or `deadline`: whenever `name` is gone or holds a
    regular file (the one the program made), puts a link to `outside` and a
    pipe in turn under it, each made under a name of its own and renamed
    over it in one step; counts the swaps in swaps[0]."""
    folder = os.path.dirname(name)
    link, pipe = os.path.join(folder, ".swap-link"), os.path.join(folder, ".swap-pipe")
    while not stop.is_set() and time.monotonic() < deadline:
        try:
            if not stat.S_ISREG(os.lstat(name).st_mode):
                continue
        except FileNotFoundError:
            pass
        try:
            if swaps[0] % 2:
                os.mkfifo(pipe)
                os.rename(pipe, name)
            else:
                os.symlink(outside, link)
                os.rename(link, name)
            swaps[0] += 1
        except OSError:
            for left in (link, pipe):
                if os.path.lexists(left):
                    os.remove(left)


def check_compressing_name_swapped():
    """While a start compresses a recording a full disk left marked, a loop
    puts a link to a file outside the album and a pipe in turn under the
    name its compressed file takes beside it, whenever that name is free or
    holds the file the program made. The file outside the album
    keeps every byte, and the recording stays a file of its own that ffprobe
    reads: compressed in its place with its mark gone, or, when what the
    compression wrote was not the file under that name, kept as it was
    with its mark and the failure told."""
    import threading
    with XSession(800, 600) as s:
        run = vc.Run(s)
        stop = threading.Event()
        loop = None
        try:
            vc.main_window(s)
            album = album_of(run)
            vc.wait_for("the album folder", lambda: (os.path.isdir(album), "not made yet"), timeout=20)
            elsewhere = os.path.join(run.folder, "elsewhere")
            os.makedirs(elsewhere, exist_ok=True)
            outside = os.path.join(elsewhere, "notes.bin")
            ours = os.path.join(album, "File000001-240308_140509.avi")
            name = ours[:-4] + ".compressing"
            swaps = [0]
            before = {}

            def digest(path):
                return subprocess.run(["sha256sum", path], capture_output=True, text=True,
                                      check=True).stdout.split()[0]

            def marked():
                nonlocal loop
                with open(outside, "wb") as f:
                    f.write(os.urandom(6000))
                subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                "-t", "4", "-c:v", "rawvideo", "-pix_fmt", "bgr24", ours], check=True)
                with open(ours[:-4] + ".uncompressed", "w") as f:
                    f.write(mark_naming(ours))
                before["outside"], before["ours"] = digest(outside), digest(ours)
                # Running before the program starts, so the start meets it.
                loop = threading.Thread(target=swap_beside,
                                        args=(name, outside, stop, time.monotonic() + 180 * PATIENCE, swaps))
                loop.start()
                vc.wait_for("the first swap", lambda: (swaps[0] > 0, f"{swaps[0]} swaps"), timeout=20)
            vc.restart_with(s, run, {}, prepare=marked)
            # A failure is told as soon as it is known, which may be before
            # the main window shows.
            told = [None]

            def ended():
                if os.path.lexists(ours) and not stat.S_ISREG(os.lstat(ours).st_mode):
                    return True, "no longer a file of its own"
                found = codecs_of(ours) if os.path.isfile(ours) and not os.path.islink(ours) else {}
                compressed = found.get("video") not in (None, "rawvideo") and not os.path.exists(ours[:-4] +
                                                                                                 ".uncompressed")
                if not compressed:
                    ids = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^(Warning|Information)$"],
                                 check=False).split()
                    title = s.tool(["xdotool", "getwindowname", ids[0]], check=False).strip() if ids else ""
                    if title in ("Warning", "Information"):
                        told[0] = warning_text(s, "compressing-swapped", title=title)
                return compressed or told[0] is not None, f"{found}; {swaps[0]} swaps; files: {only_files(album)}"
            vc.wait_for("the compression at start ended", ended, timeout=180)
            vc.main_window(s)
            stop.set()
            loop.join(30)
            expect(not loop.is_alive(), "the swapping loop did not stop")
            # One before the start, one at least once the start removed it.
            expect(swaps[0] >= 2, f"only {swaps[0]} swaps")
            expect(os.path.isfile(outside) and not os.path.islink(outside), f"{outside} is no longer a file")
            expect(digest(outside) == before["outside"], f"{outside} changed")
            mode = os.lstat(ours).st_mode
            expect(stat.S_ISREG(mode), f"{ours} is no longer a file of its own: {oct(mode)}")
            found = codecs_of(ours)
            expect("video" in found, f"ffprobe reads no video in {ours}: {found}")
            marked_still = os.path.exists(ours[:-4] + ".uncompressed")
            if told[0] is not None:
                expect(marked_still, "the recording kept uncompressed lost its mark")
                expect(digest(ours) == before["ours"], f"{ours} changed, yet kept as it was")
                expect(os.path.basename(ours) in told[0], f"the message: {told[0]!r}")
            else:
                expect(not marked_still, "compressed, yet still marked")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            stop.set()
            if loop is not None:
                loop.join(30)
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffprobe", "ffmpeg", "xclip", "djpeg")))


if __name__ == "__main__":
    sys.exit(main())
