#!/usr/bin/python3
"""What a new user met on the program's main road: roadd_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the program wrote is
read with ffprobe, ffmpeg and ImageMagick's identify; what the user saw is
read from screenshots.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_browse_checks as browse  # noqa: E402
import walk_modes_checks as walk  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402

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


STAMPED_ALARM = re.compile(r"^AlarmVideoFile.*-\d{6}_\d{6}\.avi$")


def alarm_settings(hold):
    """Motion detection with recording on motion, and an alarm line the
    simulated camera's box reaches."""
    return {"isMotionDetector": "1", "AlarmLine": "20", "AlarmDelay": "0.5", "bRecordVideo": "1",
            "MotioningBeginRecord": "1", "NoMotionStopRecording": "1", "NoMotionDetectionDelayStopTime": "3",
            "MinFreeSpace": "0", "bSavePicture": "0"}


def check_quit_while_alarm_records():
    """Close while an alarm recording runs: the recording is finished as a
    normal stop finishes it, under its stamped name, and ffprobe plays it;
    nothing is left under the name it started with."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            vc.restart_with(s, run, alarm_settings(None))
            wid, geo = vc.open_preview(s, "roadd-quit-before")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]

            def recording():
                files = alarm_files()
                big = [f for f in files if os.path.getsize(f) > 200_000]
                return bool(big), f"alarm files {[(os.path.basename(f), os.path.getsize(f)) for f in files]}"
            vc.wait_for("the alarm recording under way", recording, timeout=60)
            # The capture file is set aside at its full size when it is
            # made, so its size tells nothing of what it holds: the
            # recording runs this long on its own clock before the Close.
            time.sleep(2)
            expect(not any(STAMPED_ALARM.match(os.path.basename(v)) for v in alarm_files()),
                   f"the recording ended before Close: {alarm_files()}")
            vc.shot(s, "roadd-quit-recording", geo)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            status = run.app.proc.wait(120 * vc.PATIENCE)
            expect(status == 0, f"vorix exited with {status}: {run.app.errors()[-5:]}")
            files = [os.path.basename(v) for v in alarm_files()]
            videos = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))]
            expect(len(videos) == 1 and len(files) == 2 and any(f.endswith(".jpg") for f in files),
                   f"after Close the alarm folder holds {files}")
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type:format=duration",
                                    "-of", "default=nw=1", videos[0]], capture_output=True, text=True)
            expect(probe.returncode == 0 and "codec_type=video" in probe.stdout,
                   f"ffprobe on {videos[0]}: {probe.stdout} {probe.stderr}")
            duration = re.search(r"duration=([\d.]+)", probe.stdout)
            expect(duration is not None and float(duration.group(1)) > 0.5, f"duration: {probe.stdout}")
        finally:
            run.close()


def check_motion_off_ends_alarm_recording():
    """Motion detection unticked while an alarm recording runs: no frame is
    judged any more, so the alarm ends at once and its recording is
    finished under its stamped name, as a quiet scene finishes it, and
    ffprobe plays it."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            settings = alarm_settings(None)
            settings["NoMotionDetectionDelayStopTime"] = "600"   # a quiet scene would not end it
            vc.restart_with(s, run, settings)
            wid, geo = vc.open_preview(s, "roadd-motionoff-before")

            def alarm_files():
                return [v for v in vc.files_below(run.folder, ("",)) if os.path.basename(v).startswith("AlarmVideoFile")]

            vc.wait_for("the alarm recording under way",
                        lambda: (any(os.path.getsize(f) > 200_000 for f in alarm_files()), f"{alarm_files()}"),
                        timeout=60)
            time.sleep(2)  # the length of the recording, on its own clock
            vc.click(s, geo, vc.MOTION_BOX)

            def finished():
                videos = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))]
                return bool(videos), f"alarm files {[os.path.basename(f) for f in alarm_files()]}"
            vc.wait_for("the alarm recording finished", finished, timeout=60)
            vc.shot(s, "roadd-motionoff-after", geo)
            video = [v for v in alarm_files() if STAMPED_ALARM.match(os.path.basename(v))][0]
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "default=nw=1", video], capture_output=True, text=True)
            duration = re.search(r"duration=([\d.]+)", probe.stdout)
            expect(probe.returncode == 0 and duration is not None and float(duration.group(1)) > 0.5,
                   f"ffprobe on {video}: {probe.stdout} {probe.stderr}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


OVERLAY_AT = (4, 120)               # where the check puts the text: on the camera's white bar
OVERLAY_BOX = (0, 100, 90, 60)      # left, top, width, height of the part of the picture searched


def overlay_ink(path):
    """The rows and columns of the overlay's text in a picture: the
    overlay's colour (TColor $FFFF00, cyan) on the camera's white bar, read
    from ImageMagick's own decoding."""
    from harness import parse_ppm
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    rows = parse_ppm(out)
    left, top, width, height = OVERLAY_BOX
    ys, xs = set(), set()
    for y in range(top, top + height):
        for x in range(left, left + width):
            r, g, b = rows[y][x]
            if r < 150 and g > 150 and b > 150:
                ys.add(y)
                xs.add(x)
    return ys, xs


def check_overlay_text_size():
    """The text overlay in a snapshot at 100 % of the camera's 640 x 480:
    the default 8-point font is sized for the component's own 320 x 240
    picture and grows with the frame, so its capitals stand at least 12
    pixels high here (8 at 240 lines), and still about 8 where the preview
    shrinks the frame into its panel."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableOverlay": "1", "OverlayText": "HE1", "TextLeft": str(OVERLAY_AT[0]),
                                     "TextTop": str(OVERLAY_AT[1]), "TextRight": "300"})
            wid, geo = vc.open_preview(s, "roadd-overlay-before")
            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(run.folder, (".jpg",))), "no picture"),
                        timeout=20)
            picture = vc.files_below(run.folder, (".jpg",))[0]
            vc.wait_for("a complete JPEG", lambda: (subprocess.run(["identify", picture], capture_output=True)
                                                    .returncode == 0, "identify fails"), timeout=10)
            ys, xs = overlay_ink(picture)
            print(f"overlay text rows {min(ys) if ys else None}..{max(ys) if ys else None}, "
                  f"columns {min(xs) if xs else None}..{max(xs) if xs else None}")
            expect(ys, "no overlay text in the snapshot")
            height = max(ys) - min(ys) + 1
            expect(height >= 12, f"the overlay's capitals are {height} px high in a 480-line picture")
        finally:
            run.close()


DV_SHOT = (576, 414)   # the DV panel's Snapshot button, right of Start


def identify_size(path):
    out = subprocess.run(["identify", "-format", "%wx%h", path], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else None


def check_dv_snapshot_full_size():
    """DV Capture with the tape playing, Picture Size 100 %: the Snapshot
    button writes the tape's whole 720 x 576 picture (identify), not the
    preview's half size."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            walk.enter(s, geo, "DV", "roadd-dv")
            before = set(vc.files_below(run.folder, (".jpg", ".bmp")))
            vc.click(s, geo, DV_SHOT)

            def written():
                new = [p for p in vc.files_below(run.folder, (".jpg", ".bmp")) if p not in before]
                return bool(new) and identify_size(new[0]) is not None, f"new pictures {new}"
            vc.wait_for("the DV snapshot", written, timeout=30)
            shot = [p for p in vc.files_below(run.folder, (".jpg", ".bmp")) if p not in before][0]
            vc.shot(s, "roadd-dv-snapshot", geo)
            expect(identify_size(shot) == "720x576", f"{os.path.basename(shot)} is {identify_size(shot)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_first_start_is_information():
    """The installed program's first start tells where the user's files go
    in a message titled "Information" with the information icon (blue),
    not a warning (yellow); it names the folders."""
    import installed_checks as x1
    with tempfile.TemporaryDirectory(prefix="vorix-roadd-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        x1.install(prefix)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with XSession(800, 600) as s:
            env = dict(s.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), VORIX_SIM_DEVICES="1")
            env.pop("XDG_STATE_HOME", None)
            env.pop("XDG_DATA_HOME", None)
            app = x1.start(s, os.path.join(prefix, "bin", "vorix"), env)
            notice = s.wait_viewable(s.find_window("Information", timeout=30))
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], check=False).strip(),
                   "a warning stands beside the notice")
            rows = vc.shot(s, "roadd-first-start", s.geometry(notice))
            # The icon stands at the message's top left.
            blue = yellow = 0
            for row in rows[20:80]:
                for r, g, b in row[0:60]:
                    blue += b > 150 and r < 120
                    yellow += r > 180 and g > 160 and b < 90
            expect(blue > 50 and yellow < 10, f"the icon: {blue} blue and {yellow} yellow pixels")
            text = x1.warning_text(s, "roadd-first-start-text", title="Information")
            expect(os.path.join(home, ".config", "vorix") in text, f"the notice: {text!r}")
            expect("cannot be kept" in text and "can not" not in text, f"the notice's wording: {text!r}")
            wid, geo = vc.main_window(s)
            x1.close_and_wait(s, app, geo)


def check_no_sound_device_told_once():
    """With "Enable Audio Rendering" on and no sound device that can be
    opened (ALSA's default names a card that is not there), a recording's
    start brings the hint window, which says so with ALSA's reason; the
    next recording tells nothing new."""
    import walk_mail_checks as mail
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            conf = os.path.join(run.folder, "no-card.conf")
            with open(conf, "w") as f:
                f.write("pcm.!default {\n  type hw\n  card 97\n}\n")
            run.app_env["ALSA_CONFIG_PATH"] = conf
            vc.restart_with(s, run, {"EnableAudioRendering": "1", "MinFreeSpace": "0"})
            wid, geo = vc.open_preview(s, "roadd-sound-before")
            # The Start button's caption while nothing records.
            bx, by = vc.OD_START
            button = lambda rows: [row[bx - 40:bx + 40] for row in rows[by + 10:by + 30]]
            idle = button(vc.shot(s, "roadd-sound-idle", geo))
            vc.click(s, geo, vc.OD_START)
            hint = s.wait_viewable(s.find_window(mail.HINT_TITLE, timeout=60))
            hgeo = s.geometry(hint)
            vc.shot(s, "roadd-sound-hint", (0, 0, 800, 600))
            text = mail.hint_text(s, hgeo)
            print(f"hint: {text!r}")
            expect(text.count("No sound device could be opened") == 1, f"the hint says {text!r}")
            expect('"default"' in text, f"the hint names no device: {text!r}")
            s.xdotool("mousemove", hgeo[0] + hgeo[2] - 12, hgeo[1] + 12)
            s.xdotool("click", "1")
            vc.wait_gone(s, mail.HINT_TITLE, 10)

            def stamped(count):
                return lambda: (len([v for v in vc.files_below(run.folder, (".avi",))
                                     if vc.STAMPED.match(os.path.basename(v))]) == count, "not yet")
            # The first click after the hint closed may only bring the
            # main window forward: Stop is given again while it records on.
            # A slow build may show a Stop it took only after the usual
            # while; the program carries out a press given meanwhile after
            # the stop, as a new start, so the second press waits longer.
            vc.press_until(s, geo, vc.OD_START, "the first recording stamped", stamped(1),
                           again=lambda: button(vc.shot(s, "roadd-sound-stop", geo)) != idle
                           and not s.tool(["xdotool", "search", "--onlyvisible", "--name", r"^Waiting\.\.\.$"],
                                          check=False).strip(),
                           timeout=90, every=10 * max(1.0, PATIENCE / 3))
            vc.wait_gone(s, r"Waiting\.\.\.", 90)
            before = set(vc.files_below(run.folder, (".rec",)))
            vc.click(s, geo, vc.OD_START)
            # Stop once the new capture file holds a frame: pressed while a
            # busy machine still starts the recording, it ends it empty.
            vc.wait_for("the second recording under way",
                        lambda: (any(vc.recorded_frames(f)
                                     for f in set(vc.files_below(run.folder, (".rec",))) - before),
                                 "no frame in a new capture file"), timeout=30)
            vc.click(s, geo, vc.OD_START)
            # Once the second recording is written, its start is long past.
            vc.wait_for("the second recording stamped", stamped(2), timeout=90)
            vc.wait_gone(s, r"Waiting\.\.\.", 90)
            vc.shot(s, "roadd-sound-second", geo)
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{mail.HINT_TITLE}$"],
                              check=False).strip(), "the missing device was told again")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


PEACH = (0xF0, 0xCA, 0xA6)   # the thumbnails' background (TColor $A6CAF0)


def caption_ink(rows, slot):
    """(cell's first column, last column, first ink column, last ink column)
    of a slot's caption, from a picture of the window. The cell's columns
    are where its peach background stands; the caption's ink is the dark
    text in the rows below that, the red selection frame left out."""
    cx, cy = vc.viewer_cell(slot)
    is_peach = lambda x: all(abs(a - b) < 12 for a, b in zip(rows[cy - 28][x], PEACH))
    expect(is_peach(cx - 39), f"slot {slot}: no peach cell at row {cy - 28}")
    # The run of peach around the cell's left part, up to the gap before the
    # next cell or the red selection frame; a dot of the focus rectangle (the
    # list keeps the keyboard) stands between peach on both sides.
    is_red = lambda x: rows[cy - 28][x][0] > 180 and rows[cy - 28][x][1] < 80
    inside = lambda x, step: is_peach(x) or (not is_red(x) and is_peach(x + step))
    left = right = cx - 39
    while inside(left - 1, -1):
        left -= 1
    while inside(right + 1, 1):
        right += 1
    bottom = max(y for y in range(cy - 30, cy + 40)
                 if all(abs(a - b) < 12 for a, b in zip(rows[y][left + 2], PEACH)))
    ink = [x for y in range(bottom + 1, bottom + 18) for x in range(left - 3, right + 4)
           if sum(rows[y][x]) < 360 and not (rows[y][x][0] > 180 and rows[y][x][1] < 80)]
    expect(ink, f"slot {slot}: no caption below row {bottom}")
    return left, right, min(ink), max(ink)


def check_captions_whole():
    """Browse Files with a recording and a snapshot, whose names are longer
    than a thumbnail is wide: each caption is shortened with "..." and all
    of its glyphs stand inside the thumbnail's cell, none cut by its edge or
    by the selection frame."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadd-captions-before")
            browse.record_and_snap(s, run, geo)
            vc.go_home(s, geo, "roadd-captions-home")
            vc.open_mode(s, geo, "BF", "roadd-captions-browser")
            vc.wait_for("the thumbnails in the browser",
                        lambda: (all(vc.colourful(vc.shot(s, "roadd-captions", geo), vc.viewer_cell(i)[0] - 40,
                                                  vc.viewer_cell(i)[1] - 30, 80, 60) > 500 for i in (0, 1)),
                                 "no thumbnails"), timeout=20)
            browse.click_slot(s, geo, 0)
            rows = vc.shot(s, "roadd-captions-selected", geo)
            for slot in (0, 1):
                left, right, first, last = caption_ink(rows, slot)
                expect(left + 1 <= first and last <= right - 1,
                       f"slot {slot}: the caption's ink spans {first}..{last}, the cell {left}..{right}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


STOP_RECORDING_CHOICE = (439, 241)   # "Stop Recording" on the record-video page (client coordinates)
ONLY_PICTURE_CHOICE = (323, 277)     # "Just upload a picture alarm" on the FTP page


def check_motion_lone_choices():
    """Motion Setting: the two choices that stand alone ("Stop Recording"
    when the disk is full, "Just upload a picture alarm") are check boxes a
    click clears; the cleared choices reach Capture.ini, and Apply lit up
    for each."""
    import motion_settings_checks as msc
    import installed_checks as x1
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadd-motion-before")
            vc.click(s, geo, msc.MOTION_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window(msc.TITLE, timeout=20))
            dgeo = s.geometry(dlg)
            vc.shot(s, "roadd-motion-sensitivity", dgeo)
            msc.press(s, dgeo, msc.ALARM_MODE_NODE)
            apply_at = (msc.OK_BUTTON[0] + 188, msc.OK_BUTTON[1])
            for node, choice, name in ((4, STOP_RECORDING_CHOICE, "record-video"),
                                       (5, ONLY_PICTURE_CHOICE, "ftp")):
                msc.press(s, dgeo, msc.ACTION_NODES[node])
                # The page is drawn once two pictures in a row agree where
                # the choice is: a busy program may still show the last page.
                last = [msc.client_pixel(vc.shot(s, f"roadd-motion-{name}", dgeo), choice)]

                def drawn():
                    now = msc.client_pixel(vc.shot(s, f"roadd-motion-{name}", dgeo), choice)
                    same, last[0] = now == last[0], now
                    return same, "still painting"
                vc.wait_for(f"the {name} page", drawn, timeout=10)
                msc.press(s, dgeo, choice)

                def lit():
                    # An enabled button's caption is black, a disabled one's grey.
                    rows = vc.shot(s, f"roadd-motion-{name}-cleared", dgeo)
                    black = sum(sum(msc.client_pixel(rows, (x, y))) < 100
                                for x in range(apply_at[0] - 20, apply_at[0] + 20)
                                for y in range(apply_at[1] - 6, apply_at[1] + 6))
                    return black > 10, f"{black} black pixels on Apply"
                vc.wait_for(f"{name}: Apply lit after the click", lit, timeout=10)
                msc.press(s, dgeo, apply_at)
            msc.press(s, dgeo, msc.OK_BUTTON)
            vc.wait_gone(s, msc.TITLE, 10)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(30) == 0, "vorix did not end after Close")
            stored = x1.read_ini(os.path.join(run.folder, "Capture.ini"))["Capture"]
            expect(stored.get("NoEnoughSpcaeStopRecord") == "0" and stored.get("OnlyUploadPicture") == "0",
                   f"NoEnoughSpcaeStopRecord={stored.get('NoEnoughSpcaeStopRecord')!r}, "
                   f"OnlyUploadPicture={stored.get('OnlyUploadPicture')!r}")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert",
                                             "ffprobe", "ffmpeg", "identify"))


if __name__ == "__main__":
    sys.exit(main())
