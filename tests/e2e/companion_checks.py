#!/usr/bin/python3
"""A picture asked for beside a recording: companion_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from the hint and warning windows and from screenshots; what the program
wrote is read from its album folders.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import recorded_video_checks as rec  # noqa: E402
import video_placeholder_checks as placeholders  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    COMPRESS_WHILE_RECORDING, SETTINGS_BUTTON, SETTINGS_OK_ON_WINDOW, tape_recording, wait_tape_stopped_hint)
from failures_told_checks import warning_text  # noqa: E402

HINT_TITLE = "Hint"


def check_companion_without_frame():
    """DV with the tape stopped, so no frame could reach a recording or the
    picture beside it: Start tells the user so at once (one warning, no
    hint about a picture of nothing), nothing is recorded, no file is left,
    and the program goes on."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            rec.enter_dv(s, geo, "companion-companion")
            # Start is pressed as a user would, once the panel tells the
            # tape is stopped.
            wait_tape_stopped_hint(s, geo, "companion-companion-stopped")
            vc.click(s, geo, rec.DV_START)
            text = warning_text(s, "companion-companion-told", timeout=rec.JOB_TIMEOUT)
            expect("Nothing can be recorded while the tape is stopped" in text, f"the warning: {text!r}")
            time.sleep(2)  # a recording or a hint would have come by now
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{HINT_TITLE}$"], check=False).split(),
                   "a hint followed the warning")
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec", ".jpg"))
            expect(not left, f"files left as if they were a recording and its picture: {left}")
            vc.shot(s, "companion-companion-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def jpeg_size(path):
    """(width, height) djpeg decodes from the file, or None."""
    r = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if r.returncode == 0 and m else None


def check_companion_pictures():
    """Three short recordings one after another, as a user makes them: each
    finished video has its picture beside it, a whole JPEG of the camera's
    640 x 480 picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "road-companion-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            for take in range(3):
                done = set(vc.files_below(album, (".avi",)))
                # Record a clip; the next one starts once the preview is back.
                vc.click(s, geo, vc.OD_START)
                vc.wait_first_frame(run, f"take {take}: the recording under way")
                time.sleep(3)  # the length of the clip: the camera's own clock is what is recorded
                vc.click(s, geo, vc.OD_START)

                def finished():
                    videos = [v for v in vc.files_below(album, (".avi",))
                              if v not in done and vc.STAMPED.match(os.path.basename(v))]
                    return bool(videos) and not vc.files_below(run.folder, (".rec",)), vc.files_below(album, ("",))
                vc.wait_for(f"take {take}: the stamped recording", finished, timeout=120)
                vc.wait_gone(s, r"Waiting\.\.\.", 120)
                vc.wait_for(f"take {take}: the preview back",
                            lambda: (len(vc.bar_colours(vc.shot(s, "road-companion", geo), *vc.PREVIEW_PANEL)) >= 6,
                                     "no bars"), timeout=30)
            videos = [v for v in vc.files_below(album, (".avi",)) if vc.STAMPED.match(os.path.basename(v))]
            expect(len(videos) == 3, f"recordings: {videos}")
            for video in videos:
                picture = video[:-4] + ".jpg"
                expect(os.path.exists(picture), f"no picture beside {video}: {vc.files_below(album, ('',))}")
                expect(jpeg_size(picture) == (640, 480), f"{picture} decodes to {jpeg_size(picture)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def companion_shown(s, run, geo, name, video):
    """The recording's picture beside it, a whole JPEG, and its thumbnail in
    the album's column (no snapshot was taken: the one thumbnail is it)."""
    picture = video[:-4] + ".jpg"
    vc.wait_for(f"{name}: the picture beside {os.path.basename(video)}",
                lambda: (os.path.exists(picture), vc.files_below(os.path.dirname(video), ("",))), timeout=60)
    size = jpeg_size(picture)
    expect(size is not None and size[0] > 0 and size[1] > 0, f"{picture} decodes to {size}")
    cx, cy = vc.viewer_cell(0)
    vc.wait_for(f"{name}: the recording's thumbnail in the column",
                lambda: (vc.colourful(vc.shot(s, name + "-column", geo), cx - 40, cy - 30, 80, 60) > 500,
                         "no thumbnail"), timeout=30)


def check_dv_companion():
    """DV: the tape played and recorded, compressed after recording (the
    default) and, in a second run, compressed while recording: each stamped
    recording has its picture beside it and shows as a thumbnail."""
    for cwr in (False, True):
        name = "roadb-dv-cwr" if cwr else "roadb-dv"
        with XSession(800, 600) as s:
            run = vc.Run(s)
            try:
                wid, geo = vc.main_window(s)
                if cwr:
                    rec.enter_dv(s, geo, name)
                    vc.click(s, geo, SETTINGS_BUTTON)
                    vc.wait_for("the settings dialog",
                                lambda: (any(w.startswith("'Setting' ") for w in vc.visible_windows(s)),
                                         vc.visible_windows(s)), timeout=30)
                    vc.click(s, geo, COMPRESS_WHILE_RECORDING)
                    vc.shot(s, name + "-chosen", geo)
                    vc.click(s, geo, SETTINGS_OK_ON_WINDOW)
                    vc.wait_gone(s, "Setting", 30)
                video = tape_recording(s, run, geo, name)
                companion_shown(s, run, geo, name, video)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()


SHOW_VIDEOS = (189, 455)   # the browser column's Videos filter button (window coordinates)


def first_frame_distance(picture, video, folder):
    """How far (RMSE, 0 to 1) the picture is from the video's first frame as
    ffmpeg decodes it, and from its twentieth."""
    found = []
    for frame in (0, 20):
        png = os.path.join(folder, f"frame{frame}.png")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-vf", f"select=eq(n\\,{frame})", "-frames:v", "1",
                        png], capture_output=True)
        r = subprocess.run(["compare", "-metric", "RMSE", picture, png, "null:"], capture_output=True, text=True)
        m = re.search(r"\(([\d.e-]+)\)", r.stderr)
        found.append(float(m.group(1)) if m else 1.0)
    return found


def copied_files(s, geo, slot):
    """The files the column's slot stands for, as Ctrl+C puts them on the
    clipboard."""
    cell = vc.viewer_cell(slot)
    s.set_clipboard("(nothing copied yet)")

    def copy():
        s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
        s.xdotool("click", "1")
        s.xdotool("key", "ctrl+c")
        got = s.get_clipboard("text/uri-list").split()
        return bool(got) and all(u.startswith("file://") for u in got), f"clipboard {got}"
    vc.wait_for("the slot's files on the clipboard", copy, timeout=20)
    return [u[len("file://"):] for u in s.get_clipboard("text/uri-list").split()]


def check_recording_without_grabbed_picture():
    """An ASF recording on a machine too busy to grab a frame for the
    picture beside it (staged by VORIX_GRAB_NOTHING): the finished
    recording gets a picture made of its own first frame, nothing is told
    missing, and Browse Files lists it under Videos and after F5. Its
    picture deleted, F5 lists it all the same, under a film strip."""
    status = vc.missing_tools(("compare", "identify"))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_GRAB_NOTHING"] = "1"
            vc.restart_with(s, run, {"CodecType": "1"})
            wid, geo = vc.open_preview(s, "ungrabbed-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            # The switch is in force: a snapshot finds nothing to take.
            vc.click(s, geo, vc.OD_SHOT)
            text = warning_text(s, "ungrabbed-snapshot", timeout=60)
            expect("The snapshot could not be saved" in text, f"the warning: {text!r}")
            expect(not vc.files_below(album, (".jpg", ".bmp")), f"a snapshot: {vc.files_below(album, ('',))}")
            vc.click(s, geo, vc.OD_START)
            begun = []

            def recorded():
                files = vc.files_below(album, (".asf",))
                if files and not begun:
                    begun.append(time.monotonic())
                elapsed = time.monotonic() - begun[0] if begun else 0
                size = os.path.getsize(files[0]) if files else 0
                return elapsed >= 3 and size >= 100_000, f"{files}: {size} bytes after {elapsed:.1f} s"
            vc.wait_for("three seconds of the ASF recording", recorded, timeout=120)
            vc.click(s, geo, vc.OD_START)

            def finished():
                videos = [v for v in vc.files_below(album, (".asf",)) if vc.STAMPED.match(os.path.basename(v))]
                return bool(videos) and os.path.exists(videos[0][:-4] + ".jpg"), vc.files_below(album, ("",))
            vc.wait_for("the stamped recording with a picture beside it", finished, timeout=120)
            vc.wait_for("the preview back",
                        lambda: (len(vc.bar_colours(vc.shot(s, "ungrabbed-preview", geo), *vc.PREVIEW_PANEL)) >= 6,
                                 "no bars"), timeout=30)
            videos = vc.files_below(album, (".asf",))
            expect(len(videos) == 1 and vc.STAMPED.match(os.path.basename(videos[0])), f"the album: {videos}")
            video = videos[0]
            picture = video[:-4] + ".jpg"
            # The picture was not grabbed: none of the camera's frames reached
            # a snapshot while the check ran.
            expect(vc.files_below(album, (".jpg", ".bmp")) == [picture],
                   f"pictures in the album: {vc.files_below(album, ('.jpg', '.bmp'))}")
            probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                                    "-show_entries", "stream=codec_type,width,height,nb_read_frames",
                                    "-of", "default=nw=1", video], capture_output=True, text=True)
            fields = dict(line.split("=", 1) for line in probe.stdout.split() if "=" in line)
            expect(fields.get("codec_type") == "video" and int(fields.get("nb_read_frames", "0")) >= 30,
                   f"ffprobe finds no recording in {video}: {probe.stdout!r} {probe.stderr[-300:]!r}")
            size = (int(fields["width"]), int(fields["height"]))
            expect(jpeg_size(picture) == size, f"{picture} decodes to {jpeg_size(picture)}, the video is {size}")
            kind = subprocess.run(["identify", "-format", "%m %wx%h", picture], capture_output=True, text=True)
            expect(kind.stdout == f"JPEG {size[0]}x{size[1]}", f"identify: {kind.stdout!r} {kind.stderr[-200:]!r}")
            first, later = first_frame_distance(picture, video, run.folder)
            expect(first < 0.1 and first < later, f"the picture is {first:.3f} from the first frame, {later:.3f} "
                   "from the twentieth")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^({HINT_TITLE}|Warning)$"],
                           check=False).split()
            expect(not shown, "a message came though the picture was made")

            # Browse Files, Videos: the recording by its picture, after F5 too.
            vc.go_home(s, geo, "ungrabbed-home")
            vc.open_mode(s, geo, "BF", "ungrabbed-browse", timeout=30)
            vc.click(s, geo, SHOW_VIDEOS)
            for name in ("ungrabbed-videos", "ungrabbed-refreshed"):
                if name == "ungrabbed-refreshed":
                    s.xdotool("key", "F5")
                cx, cy = vc.viewer_cell(0)
                vc.wait_for(f"{name}: the recording's thumbnail",
                            lambda: (vc.colourful(vc.shot(s, name, geo), cx - 40, cy - 30, 80, 60) > 500,
                                     "no thumbnail"), timeout=30)
                files = copied_files(s, geo, 0)
                expect(files == [video, picture], f"{name}: the slot stands for {files}")

            # Without its picture: listed, a film strip in its place.
            os.remove(picture)
            s.xdotool("key", "F5")
            def placeholder():
                rows = vc.shot(s, "ungrabbed-placeholder", geo)
                cell = [rows[y][x] for y in range(cy - 30, cy + 30) for x in range(cx - 40, cx + 40)]
                # The camera's bars have yellow; the film strip has none.
                yellow = sum(1 for r, g, b in cell if r > 180 and g > 180 and b < 100)
                problems = placeholders.film_strip_problems(rows, cx, cy)
                return yellow == 0 and not problems, f"{yellow} yellow pixels in the cell; {problems}"
            vc.wait_for("the film strip in place of the thumbnail", placeholder, timeout=30)
            files = copied_files(s, geo, 0)
            expect(files == [video], f"without its picture the slot stands for {files}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "ffmpeg", "ffprobe", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
