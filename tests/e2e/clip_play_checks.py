#!/usr/bin/python3
"""Clips played in the media browser: clip_play_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from screenshots, what the program wrote with djpeg, ffprobe and ffmpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import browser_opening_checks as browse  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import XSession, expect, parse_ppm, process_alive  # noqa: E402

BF_SNAPSHOT = (590, 441)   # the browser's Snapshot button, at the right of the player's row
BF_SNAPSHOT_ICON = (569, 441)   # its camera, drawn white when the button is enabled, grey when not


def clip_size(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", video], capture_output=True, text=True)
    return tuple(int(v) for v in probe.stdout.strip().split(",")[:2])


def jpeg_size(path):
    out = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    if out.returncode != 0:
        return None
    fields = out.stdout.split(maxsplit=3)
    return int(fields[1]), int(fields[2])


def play_and_snap(s, run, geo, slot, name):
    """Opens the clip of the browser's `slot`, plays it and presses the
    player's Snapshot; returns the new picture once djpeg reads it whole."""
    browse.click_slot(s, geo, slot)
    vc.wait_for("the clip's first frame in the panel",
                lambda: browse.clip_opened(vc.shot(s, f"{name}-clip-first", geo)), timeout=20)
    vc.click(s, geo, vc.BF_PLAY)
    vc.wait_for("the clip playing",
                lambda: (browse.glyph_lit(vc.shot(s, f"{name}-clip-playing", geo), browse.BF_PAUSE) > 10,
                         "Pause not lit"), timeout=20)
    before = set(vc.files_below(run.folder, (".jpg",)))
    vc.click(s, geo, BF_SNAPSHOT)

    def taken():
        new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
        return bool(new) and jpeg_size(new[0]) is not None, f"new pictures: {new}"
    vc.wait_for("the snapshot of the playing clip", taken, timeout=30)
    return [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before][0]


def check_snapshot_while_playing():
    """A clip recorded in the other-devices mode, played in Browse Files:
    the player's Snapshot button while it plays writes a picture of the clip,
    at the clip's size, with the camera's colour bars."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "clip-play-before")
            # Long enough that a busy machine cannot reach the clip's end
            # between Play lighting up and the Snapshot press.
            video, snapshot, album = browse.record_and_snap(s, run, geo, seconds=12)
            # Each press once the page it is on shows: a busy program takes a
            # press on a page still being built for nothing.
            vc.go_home(s, geo, "clip-play-home")
            vc.open_mode(s, geo, "BF", "clip-play-browser")
            order = sorted([video, snapshot], key=os.path.basename)
            vc.wait_for("the thumbnails in the browser",
                        lambda: (vc.colourful(vc.shot(s, "clip-play-thumbnails", geo), vc.viewer_cell(0)[0] - 40,
                                              vc.viewer_cell(0)[1] - 30, 80, 60) > 500, "no thumbnail"), timeout=20)
            # The browser's snapshots go to its own folder, not the clip's album.
            shot = play_and_snap(s, run, geo, order.index(video), "clip-play")
            expect(jpeg_size(shot) == clip_size(video),
                   f"snapshot {jpeg_size(shot)}, clip {clip_size(video)}")
            rows = browse.decode_jpeg(shot)
            bars = vc.colourful(rows, 0, 0, len(rows[0]), len(rows))
            expect(bars > len(rows) * len(rows[0]) // 4, f"only {bars} strongly coloured pixels in the snapshot")
            vc.shot(s, "clip-play-after-snapshot", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


BF_STOP = (vc.BF_PLAY[0] + 80, vc.BF_PLAY[1])   # Stop, right of Pause


def buttons(rows):
    """Which of Play, Pause and Stop are lit (enabled) in a picture of the window."""
    return {name: browse.glyph_lit(rows, at) > 10
            for name, at in (("play", vc.BF_PLAY), ("pause", browse.BF_PAUSE), ("stop", BF_STOP))}


def check_clip_end_buttons():
    """A clip played to its end in Browse Files: the player's buttons are as
    after Stop (Play lit, Pause and Stop grey), and Play plays it again."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadd-end-before")
            browse.open_recorded_clip(s, run, geo, "roadd-end")

            def stopped_look(name):
                def probe():
                    lit = buttons(vc.shot(s, name, geo))
                    return lit == {"play": True, "pause": False, "stop": False}, f"lit: {lit}"
                return probe

            for run_no in (1, 2):
                vc.click(s, geo, vc.BF_PLAY)

                def playing():
                    lit = buttons(vc.shot(s, f"roadd-end-playing-{run_no}", geo))
                    return lit == {"play": False, "pause": True, "stop": True}, f"lit: {lit}"
                vc.wait_for(f"run {run_no}: the clip playing", playing, timeout=20)
                # The clip lasts about 3 s; at its end the buttons are as after Stop.
                vc.wait_for(f"run {run_no}: the buttons at the clip's end", stopped_look(f"roadd-end-at-end-{run_no}"),
                            timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def streaks(rows):
    """Pure red pixels of the player's panel outside the camera's red bar
    (the sixth of its eight columns, in the upper three quarters): the
    moving box is orange, and nothing else in the picture is red.

    A shrink that ANDs the pixels it leaves out turns the box's orange
    beside a green of 127 into red with green and blue near 0. The clip
    itself comes near red where the box meets the magenta bar, since the
    recording keeps colour at half the rows and columns: ffmpeg's own
    decoding of the program's recordings, shrunk to the panel by five of its
    scalers, shows such pixels with green or blue at 51 or more, and 70
    screenshots of the panel at 63 or more. A busy machine's recording that
    ended there put 30-45 of them on its last frame, so only a far purer
    red counts."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    red_left, red_right = x0 + w * 5 // 8 - 4, x0 + w * 6 // 8 + 4
    found = []
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            r, g, b = rows[y][x][:3]
            if r > 180 and g < 40 and b < 40 and not (red_left <= x <= red_right and y < y0 + h * 3 // 4):
                found.append((x, y))
    return found


def check_clip_plays_without_streaks():
    """A clip of the simulated camera's moving box, played in Browse Files:
    no red streaks along the box while it plays nor on the last frame,
    which stays on show at the clip's end."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, {})
            wid, geo = vc.open_preview(s, "roade-streaks-before")
            browse.open_recorded_clip(s, run, geo, "roade-streaks", seconds=4)
            x0, y0, w, h = vc.PREVIEW_PANEL
            vc.click(s, geo, vc.BF_PLAY)
            seen = []

            def played_to_the_end():
                rows = vc.shot(s, f"roade-streaks-playing-{len(seen)}", geo)
                seen.append(streaks(rows))
                lit = buttons(rows)
                return lit == {"play": True, "pause": False, "stop": False} and len(seen) > 2, f"lit: {lit}"
            vc.wait_for("the clip played to its end", played_to_the_end, timeout=60)
            last = vc.shot(s, "roade-streaks-last-frame", geo)
            expect(vc.colourful(last, x0, y0, w, h) > 5000, "the last frame is not on show at the clip's end")
            bad = [len(found) for found in seen + [streaks(last)]]
            expect(max(bad) <= 3, f"red streak pixels in the panel, picture by picture: {bad}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def flat_grey(rows, left, top, width, height):
    """The share of the rectangle in one mid grey (a decoder that starts
    between key pictures shows a clip of still content as a flat grey near
    130, 130, 130)."""
    grey = sum(1 for y in range(top, top + height) for x in range(left, left + width)
               if max(abs(c - 130) for c in rows[y][x][:3]) < 12)
    return grey / (width * height)


def keyed_once(clip):
    """A clip of MPEG-4 (as the program records it) with one key picture for
    all of its 20 s, so a decode that restarts without it shows flat grey."""
    made = subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=20:r=25:s=320x240",
                           "-c:v", "mpeg4", "-vtag", "FMP4", "-q:v", "4", "-g", "600", clip],
                          capture_output=True, text=True)
    expect(made.returncode == 0, f"ffmpeg: {made.stderr[-300:]}")


def cut_as_a_crash_leaves(clip):
    """The clip as a recording the program was killed in leaves it, under its
    unstamped name: its chunks, the sizes still open, no index."""
    with open(clip, "rb") as f:
        data = bytearray(f.read())
    movie = data.find(b"movi") - 8
    del data[data.find(b"idx1", movie):]
    # Our muxer writes no OpenDML super index, which players would read
    # instead of the index the program writes.
    at = data.find(b"indx")
    while 0 <= at < movie:
        data[at:at + 4] = b"JUNK"
        at = data.find(b"indx", at + 4)
    data[4:8] = b"\xff\xff\xff\xff"
    data[movie + 4:movie + 8] = b"\xff\xff\xff\xff"
    with open(clip, "wb") as f:
        f.write(data)


def check_full_screen_clip():
    """Browse Files, a clip (MPEG-4, one key picture for all of its 20 s,
    so a decode that restarts without it shows flat grey) played, then Full
    Screen: the screen shows the clip's picture, not flat grey; Escape: the
    player's panel shows it again, not grey."""
    full_screen_clip("fsclip", recovered=False)


def check_full_screen_recovered_clip():
    """The same with a recording a killed program left, which the next start
    finished (its index written): Full Screen seeks it to where it plays,
    and the picture there is the clip's, not flat grey."""
    full_screen_clip("fsrecovered", recovered=True)


def full_screen_clip(name, recovered):
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = vc.default_album(run)
            if recovered:
                clip = os.path.join(album, "File261214_101010_000.avi")
                keyed_once(clip)
                cut_as_a_crash_leaves(clip)

                def noted():
                    # A start finishes only what the program noted as under
                    # way when it died, beside its settings.
                    with open(os.path.join(run.folder, "RecordingsUnderWay.txt"), "w") as f:
                        f.write(clip + "\n")
                vc.restart_with(s, run, {}, noted)
                warning_text(s, f"{name}-recovered", timeout=60, title="Information")
                wid, geo = vc.main_window(s)
                kept = [v for v in vc.files_below(album, (".avi",)) if vc.STAMPED.match(os.path.basename(v))]
                expect(len(kept) == 1, f"the album after the restart: {vc.files_below(album, ('',))}")
                clip = kept[0]
            else:
                clip = os.path.join(album, "keyed-once.avi")
                keyed_once(clip)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", clip, "-frames:v", "1", "-s", "160x120",
                                clip[:-4] + ".jpg"], check=True)
            vc.open_mode(s, geo, "BF", f"{name}-browser")
            vc.wait_for("the clip's thumbnail", lambda: (vc.thumbnail_pixels(vc.shot(s, f"{name}-thumbnails", geo), 0)
                                                         > 500, "no thumbnail"), timeout=20)
            browse.click_slot(s, geo, 0)
            vc.wait_for("the clip's first frame in the panel",
                        lambda: browse.clip_opened(vc.shot(s, f"{name}-first", geo)), timeout=20)
            vc.click(s, geo, vc.BF_PLAY)
            vc.wait_for("the clip playing", lambda: (buttons(vc.shot(s, f"{name}-playing", geo))["pause"],
                                                     "Pause not lit"), timeout=20)
            vc.click(s, geo, vc.FULL_SCREEN_BUTTON)

            def full_screen():
                rows = s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}-full.png"))
                colour, grey = vc.colourful(rows, 0, 0, 800, 600), flat_grey(rows, 0, 0, 800, 600)
                return colour > 800 * 600 // 3 and grey < 0.3, f"{colour} coloured pixels, {grey:.0%} flat grey"
            vc.wait_for("the clip over the whole screen", full_screen, timeout=20)
            s.xdotool("key", "Escape")
            x0, y0, w, h = vc.PREVIEW_PANEL

            def back():
                screen = s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}-back-screen.png"))
                # The full-screen window gone: the desktop beside the main window is bare.
                beside = vc.colourful(screen, 0, 0, geo[0], 600)
                rows = [r[geo[0]:geo[0] + geo[2]] for r in screen[geo[1]:geo[1] + geo[3]]]
                colour, grey = vc.colourful(rows, x0, y0, w, h), flat_grey(rows, x0, y0, w, h)
                return beside == 0 and colour > w * h // 3 and grey < 0.3, \
                    f"{beside} coloured pixels beside the window; in the panel {colour} coloured, {grey:.0%} flat grey"
            vc.wait_for("the clip back in the player's panel", back, timeout=20)
            # It plays on to its end, its last picture staying in the panel.
            vc.wait_for("the clip's end", lambda: (buttons(vc.shot(s, f"{name}-end", geo))["play"], "Play not lit"),
                        timeout=60)
            rows = vc.shot(s, f"{name}-last", geo)
            expect(flat_grey(rows, x0, y0, w, h) < 0.3 and vc.colourful(rows, x0, y0, w, h) > w * h // 3,
                   "the panel is grey at the clip's end")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()



def held_back_clips(album):
    """Clips whose decoders give their first picture only after later ones
    come: MPEG-2 with B-pictures in a program stream (as the MPEG encoder
    card records) and in an AVI, and H.264 with B-pictures in an AVI. Each
    is 320 x 240 of ffmpeg's test pattern for 2 s."""
    clips = {"a-mpeg2.mpg": ["-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "vob"],
             "b-mpeg2.avi": ["-c:v", "mpeg2video", "-bf", "2", "-g", "12"],
             "c-h264.avi": ["-c:v", "libx264", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"]}
    made = []
    for name, args in clips.items():
        clip = os.path.join(album, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"] +
                       args + [clip], check=True)
        made.append(clip)
    return made


def own_frames(video, folder):
    """PPM files, decoded by ffmpeg at the clip's own size, of its first
    picture and of the one at 1 s."""
    made = []
    for name, n in (("first", 0), ("at-1s", 25)):
        path = os.path.join(folder, f"{os.path.basename(video)}-{name}.ppm")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-vf", f"select=eq(n\\,{n})", "-frames:v", "1",
                        path], check=True)
        made.append(path)
    return made


def rmse(a, b):
    """ImageMagick's normalised root mean square difference of two pictures."""
    out = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True, text=True).stderr
    return float(out.split("(")[1].split(")")[0])


def snap_paused(s, run, geo, name):
    """Presses the player's Snapshot on the paused clip; the new picture
    once djpeg reads it whole."""
    before = set(vc.files_below(run.folder, (".jpg",)))
    vc.click(s, geo, BF_SNAPSHOT)

    def taken():
        new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
        return bool(new) and jpeg_size(new[0]) is not None, f"new pictures: {new}"
    vc.wait_for(f"the snapshot of {name} paused", taken, timeout=30)
    new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
    expect(len(new) == 1, f"one press on {name} saved {new}")
    return new[0]


def check_first_picture_of_held_back_clips():
    """One click on each such clip in Browse Files shows its first picture in
    the player's panel before Play (a picture of two colours clicked before
    each, so the panel shows something else first), paused there, with
    Snapshot offered: pressed, it saves that first picture at the clip's
    size (djpeg, identify and compare read it), and the clip stays paused."""
    with XSession(800, 600) as s, tempfile.TemporaryDirectory() as refs:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = vc.default_album(run)
            poster = os.path.join(album, "z-poster.jpg")
            clips = []

            def prepare():
                subprocess.run(["convert", "-size", "160x240", "xc:rgb%s" % (browse.POSTER[0],), "-size", "160x240",
                                "xc:rgb%s" % (browse.POSTER[1],), "+append", "-quality", "95", poster], check=True)
                clips.extend(held_back_clips(album))
            vc.restart_with(s, run, {}, prepare)
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "held-back-browser")
            order = sorted(clips + [poster], key=os.path.basename)
            vc.wait_for("the poster's thumbnail in the browser",
                        lambda: (vc.thumbnail_pixels(vc.shot(s, "held-back-thumbnails", geo), order.index(poster)) > 500,
                                 "no thumbnail of the poster"), timeout=30)
            poster_rows = browse.decode_jpeg(poster)
            # Each snapshot joins the column at its end: the slots clicked
            # keep their places.
            for clip in clips:
                name = os.path.basename(clip)
                browse.click_slot(s, geo, order.index(poster))
                vc.wait_for("the poster in the panel",
                            lambda: browse.shows_picture(vc.shot(s, f"held-back-poster-{name}", geo), poster_rows),
                            timeout=20)
                first = browse.clip_frames(clip)[0][1]
                browse.click_slot(s, geo, order.index(clip))
                vc.wait_for(f"the first picture of {name} in the panel",
                            lambda: browse.shows_picture(vc.shot(s, f"held-back-first-{name}", geo), first),
                            timeout=20)
                rows = vc.shot(s, f"held-back-paused-{name}", geo)
                expect(browse.glyph_lit(rows, vc.BF_PLAY) > 10 and browse.glyph_lit(rows, browse.BF_PAUSE) == 0,
                       f"{name} is not paused on its first picture")
                expect(browse.glyph_lit(rows, BF_SNAPSHOT_ICON) > 10, f"Snapshot is greyed on the first picture of {name}")
                shot = snap_paused(s, run, geo, name)
                size = subprocess.run(["identify", "-format", "%wx%h", shot], capture_output=True, text=True).stdout
                expect(size == "320x240", f"the snapshot of {name} is {size}, the clip 320x240")
                saved = browse.decode_jpeg(shot)
                first_own, later_own = own_frames(clip, refs)
                with open(first_own, "rb") as f:
                    want = browse.picture_samples(parse_ppm(f.read()))
                got = browse.picture_samples(saved)
                matched = sum(browse.near(a, b) for a, b in zip(got, want))
                expect(matched >= len(want) - 2, f"the snapshot of {name} is not its first picture: {matched}/"
                       f"{len(want)} grid points match: snapshot {got[:8]}, picture {want[:8]}")
                same, later = rmse(shot, first_own), rmse(shot, later_own)
                expect(same < 0.08 and same < later,
                       f"the snapshot of {name} is {same:.3f} from the first picture, {later:.3f} from the one at 1 s")
                rows = vc.shot(s, f"held-back-snapped-{name}", geo)
                expect(browse.shows_picture(rows, first)[0] and browse.glyph_lit(rows, browse.BF_PAUSE) == 0,
                       f"{name} left its first picture after the snapshot")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()

def sounds_named_as_clips(album):
    """Sounds the browser lists as clips, each 8 s of a tone with the red
    companion picture it is listed through: WMA in a .wmv, an MP3 and a
    WAVE named .avi."""
    sounds = {"s-wma.wmv": ["-c:a", "wmav2", "-f", "asf"], "t-mp3.avi": ["-c:a", "libmp3lame", "-f", "mp3"],
              "u-wav.avi": ["-c:a", "pcm_s16le", "-f", "wav"]}
    made = []
    for name, args in sounds.items():
        sound = os.path.join(album, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=8"] + args +
                       [sound], check=True)
        subprocess.run(["convert", "-size", "80x60", "xc:#e01010", os.path.splitext(sound)[0] + ".jpg"], check=True)
        made.append(sound)
    return made


def check_no_snapshot_of_a_sound():
    """Sounds named as clips, clicked in Browse Files: Snapshot is greyed on
    each, stopped and playing, and pressed all the same it saves nothing.
    The other-devices mode opened after them, with the camera's picture
    on, one press of its Snapshot saves one picture: no snapshot asked of a
    sound is served by the camera into that mode's album."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = vc.default_album(run)
            sounds = []
            vc.restart_with(s, run, {}, lambda: sounds.extend(sounds_named_as_clips(album)))
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "sound-browser")
            slots = sorted(os.path.splitext(p)[0] + ".jpg" for p in sounds)
            vc.wait_for("the sounds' thumbnails in the browser",
                        lambda: (vc.thumbnail_pixels(vc.shot(s, "sound-thumbnails", geo), len(slots) - 1) > 500,
                                 "no thumbnail of the last"), timeout=30)
            before = set(vc.files_below(run.folder, (".jpg",)))
            for slot, sound in enumerate(sorted(sounds)):
                name = os.path.basename(sound)
                browse.click_slot(s, geo, slot)

                def stopped():
                    lit = buttons(vc.shot(s, f"sound-stopped-{name}", geo))
                    return lit == {"play": True, "pause": False, "stop": False}, f"lit: {lit}"
                vc.wait_for(f"{name} opened, stopped", stopped, timeout=30)
                rows = vc.shot(s, f"sound-stopped-{name}", geo)
                expect(browse.glyph_lit(rows, BF_SNAPSHOT_ICON) <= 10, f"Snapshot is offered on {name}, stopped")
                vc.click(s, geo, BF_SNAPSHOT)
                vc.click(s, geo, vc.BF_PLAY)

                def playing():
                    lit = buttons(vc.shot(s, f"sound-playing-{name}", geo))
                    return lit == {"play": False, "pause": True, "stop": True}, f"lit: {lit}"
                vc.wait_for(f"{name} playing", playing, timeout=30)
                rows = vc.shot(s, f"sound-playing-{name}", geo)
                expect(browse.glyph_lit(rows, BF_SNAPSHOT_ICON) <= 10, f"Snapshot is offered on {name}, playing")
                vc.click(s, geo, BF_SNAPSHOT)
            vc.go_home(s, geo, "sound-home")

            def bars():
                rows = vc.shot(s, "sound-camera", geo)
                found = vc.bar_colours(rows, *vc.PREVIEW_PANEL)
                return len(found) >= 6, f"bar colours in the panel {sorted(found)}"
            vc.open_mode(s, geo, "OD", "sound-camera", ready=bars, timeout=60)
            # The camera's picture is on: a snapshot left armed has been
            # served by now. One press saves one picture.
            vc.click(s, geo, vc.OD_SHOT)

            def taken():
                new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
                return bool(new) and all(jpeg_size(p) is not None for p in new), f"new pictures: {new}"
            vc.wait_for("the camera's snapshot", taken, timeout=30)
            new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
            expect(len(new) == 1, f"one press saved {new}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


PANEL_CLIP_COLOUR = (30, 200, 90)   # a clip of one bright green, which nothing else in the window shows


def clip_colour_share(rows):
    """The share of the player's panel in the green clip's colour."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    hits = sum(1 for y in range(y0, y0 + h, 3) for x in range(x0, x0 + w, 3)
               if browse.near(rows[y][x][:3], PANEL_CLIP_COLOUR, 40))
    return hits / (len(range(y0, y0 + h, 3)) * len(range(x0, x0 + w, 3)))


def check_sound_after_clip_clears_panel():
    """Browse Files, a green clip and a sound (WMA in a .wmv) chosen and
    played one after the other: while the sound plays the panel shows what
    it shows with nothing played, not the clip's last picture."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.main_window(s)
            album = vc.default_album(run)
            clip, sound = os.path.join(album, "a-green.avi"), os.path.join(album, "b-tone.wmv")

            def prepare():
                colour = "0x%02x%02x%02x" % PANEL_CLIP_COLOUR
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                f"color=c={colour}:size=320x240:rate=25:duration=3", "-c:v", "mpeg4", "-vtag", "FMP4",
                                "-q:v", "2", clip], check=True)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                "-c:a", "wmav2", "-f", "asf", sound], check=True)
            vc.restart_with(s, run, {}, prepare)
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "sound-after-clip-browser")

            def listed():
                # Neither has a picture beside it: each shows the column's
                # placeholder, which covers most of its cell.
                rows = vc.shot(s, "sound-after-clip-thumbnails", geo)
                blank = [vc.cell_count(rows, slot, (255, 255, 255)) for slot in (0, 1)]
                return max(blank) < 80 * 60 // 2, f"white pixels in the two cells: {blank}"
            vc.wait_for("both files in the browser's column", listed, timeout=30)
            rows = vc.shot(s, "sound-after-clip-empty", geo)
            empty = browse.panel_samples(rows)
            expect(clip_colour_share(rows) < 0.01, "the panel shows the clip's colour before the clip is chosen")
            # Both chosen and played as a show: the clip, and at its end the
            # sound, opened and played at once with no stop between.
            browse.click_slot(s, geo, 0)
            cell = vc.viewer_cell(1)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("keydown", "shift", "click", "1", "keyup", "shift")
            s.xdotool("key", "Return")

            def clip_shown():
                rows = vc.shot(s, "sound-after-clip-playing", geo)
                share, lit = clip_colour_share(rows), buttons(rows)
                return lit["pause"] and share > 0.9, f"{share:.0%} of the panel green, lit: {lit}"
            vc.wait_for("the green clip playing in the panel", clip_shown, timeout=30)

            green_under_sound = []

            def sound_plays_in_an_empty_panel():
                rows = vc.shot(s, "sound-after-clip-sound-playing", geo)
                share, lit = clip_colour_share(rows), buttons(rows)
                # Snapshot greys on a sound: it tells the sound playing from
                # the clip before its first picture.
                sound = lit["pause"] and browse.glyph_lit(rows, BF_SNAPSHOT_ICON) <= 10
                now = browse.panel_samples(rows)
                same = sum(browse.near(a, b, 12) for a, b in zip(now, empty))
                if sound:
                    green_under_sound.append(f"{share:.0%}")
                return sound and share < 0.01 and same >= len(empty) - 2, \
                    f"{share:.0%} of the panel green, {same}/{len(empty)} grid points as with nothing chosen, " \
                    f"panel {now[:8]}, lit: {lit}, the sound playing: {sound}; green while the sound played: " \
                    f"{green_under_sound[:3]}..{green_under_sound[-3:]}"
            vc.wait_for("the sound playing, the panel as with nothing played", sound_plays_in_an_empty_panel,
                        timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert", "ffprobe", "ffmpeg",
                                       "identify", "compare"))


if __name__ == "__main__":
    sys.exit(main())
