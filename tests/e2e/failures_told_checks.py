#!/usr/bin/python3
"""What the program tells when things go wrong: failures_told_checks.py <check> <path of vorix> [screenshot folder].

A damaged Capture.ini, numbers in it out of range, a storage folder that takes no file, storage that
turns read-only while a recording runs, and the camera pulled out while it
previews and records. Each check reads the warning's
text through the clipboard (a message box copies itself on Ctrl+C) and
what the program left on disk with outside tools (configparser, ffprobe).

Exit status 0 passes, 1 fails, 77 skips.
"""

import configparser
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as v  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from vorix_checks import (CLOSE_BUTTON, OD_SHOT, OD_START, Run, click, colourful, files_below,  # noqa: E402
                          main_window, open_preview, shot, viewer_cell, wait_for, wait_gone)


def warning_text(s, name, timeout=30, title="Warning"):
    """The text of the warning (or the message under another `title`) that
    stands over the program, then closed with Return."""
    wid = s.find_window(title, timeout=timeout)
    s.wait_viewable(wid)
    s.screenshot(os.path.join(v.SHOTS, f"vorix-{name}.png"))
    copied = v.copied_box_text(s, wid, f"{name}: the warning's text")
    s.xdotool("key", "Return")
    wait_gone(s, title, 15)
    # Only the message between the caption and the buttons.
    parts = [p.strip() for p in copied.split("---------------------------")]
    return parts[2] if len(parts) > 2 else copied


def read_only(folder):
    """Makes `folder` refuse new files, for root too (a read-only bind mount);
    answers how to undo it."""
    if os.geteuid() == 0:
        ok = subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode == 0 and \
            subprocess.run(["mount", "-o", "remount,ro,bind", folder, folder], capture_output=True).returncode == 0
        if ok:
            return lambda: subprocess.run(["umount", folder], capture_output=True)
        subprocess.run(["umount", folder], capture_output=True)
        raise SystemExit(77)
    os.chmod(folder, 0o555)
    return lambda: os.chmod(folder, 0o755)


def restart(s, run, text):
    """Closes the program, replaces its Capture.ini by `text`, starts it again."""
    wid, geo = main_window(s)
    click(s, geo, CLOSE_BUTTON)
    expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
    with open(os.path.join(run.folder, "Capture.ini"), "w", encoding="utf-8") as f:
        f.write(text)
    run.app = s.start([run.program], stdin=False, env=run.app_env)


def past_startup_notice(s, geo):
    """Returns once the program is past the moment of its start-up notice.
    The notice comes from a half-second timer started as the window shows,
    before its first paint; the Close button's tooltip comes from a timer
    of the same half second started later, when the pointer comes to rest
    there, so it falls due later. Timers fire in the order they fall due:
    once the tooltip shows, the notice has had its turn, and a warning it
    raised shows by then."""
    x, y = geo[0] + CLOSE_BUTTON[0], geo[1] + CLOSE_BUTTON[1]
    s.xdotool("mousemove", x - 30, y + 30)
    s.xdotool("mousemove", x, y)

    def tooltip():
        if v.warning_shown(s):
            return True, "a warning"
        out = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Close$"], check=False)
        return bool(out.split()), "no tooltip over the Close button"
    wait_for("the Close button's tooltip", tooltip, timeout=20)
    s.xdotool("mousemove", x - 200, y + 200)


def check_garbage_settings():
    """A damaged Capture.ini: each value that cannot be read is named once in
    the start-up warning, the storage folders stay below the default root, and
    the file is written back clean at once."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            restart(s, run, "[General]\nStoragePath=%%garbage\nOD_Path=albums/\nLanguage=../../etc/passwd\n"
                            "this line is no setting\n[Device]\nFrameRate=very fast\nTVChannel=seven\nTVChannel=7\n"
                            "[Shot]\nPictrueSize=huge\n[Capture]\nAlarmVideoSavePath=videos\nMinFreeSpace=100\n")
            text = warning_text(s, "garbage-settings-notice")
            names = ["[General] StoragePath", "[General] OD_Path", "[General] Language", "[Device] FrameRate",
                     "[Device] TVChannel", "[Shot] PictrueSize", "[Capture] AlarmVideoSavePath"]
            expect("could not be read and were put back to their defaults" in text, f"the notice: {text!r}")
            for name in names:
                expect(text.count(name) == 1, f"{name} named {text.count(name)} times in {text!r}")
            expect("MinFreeSpace" not in text, f"a good value named: {text!r}")
            ini = configparser.ConfigParser(interpolation=None, strict=True)
            ini.optionxform = str
            ini.read(os.path.join(run.folder, "Capture.ini"), encoding="utf-8")
            root = run.folder + "/"
            got = (ini["General"]["StoragePath"], ini["General"]["OD_Path"], ini["General"]["Language"],
                   ini["Device"]["FrameRate"], ini["Shot"]["PictrueSize"], ini["Capture"]["AlarmVideoSavePath"],
                   ini["Capture"]["MinFreeSpace"])
            want = (root, root + "OtherDevices/Default/", "english.ini", "29.97", "100", root + "AlarmVideos/", "100")
            expect(got == want, f"written back {got}, expected {want}")
            expect(not os.path.exists(os.path.join(os.getcwd(), "%%garbage")), "a storage root in the working folder")
            # Nothing of the damage is left to tell at the next start.
            wid, geo = main_window(s)
            click(s, geo, CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = main_window(s)
            past_startup_notice(s, geo)
            expect(not v.warning_shown(s), "a warning at the second start")
        finally:
            run.close()


def check_out_of_range_settings():
    """Numbers beyond what the settings windows accept (an alarm line of
    -5000, a sensitivity of 12) or the capture takes (a frame rate of -5, a
    sound level of 999999 in either section) are told like unreadable
    values: named once in the start-up warning, put back to their
    defaults, written back so; a number within range is kept and not
    named. No other box comes first: the capture is never handed a sound
    level it refuses."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            restart(s, run, "[Device]\nFrameRate=-5\nAudioLevel=999999\n"
                            "[Capture]\nAlarmLine=-5000\nSensitivity=12\nAlarmDelay=1e300\nSMTPPort=2525\n"
                            "AudioInputLevel=999999\n")
            text = warning_text(s, "out-of-range-settings-notice")
            expect("could not be read and were put back to their defaults" in text, f"the notice: {text!r}")
            # Those the capture refuses as much as those the file check does.
            for name in ["[Device] FrameRate", "[Device] AudioLevel", "[Capture] AlarmLine", "[Capture] Sensitivity",
                         "[Capture] AlarmDelay", "[Capture] AudioInputLevel"]:
                expect(text.count(name) == 1, f"{name} named {text.count(name)} times in {text!r}")
            expect("SMTPPort" not in text, f"a good value named: {text!r}")
            # The capture's own refusal came as a bare box titled "vorix".
            main_window(s)
            bare = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^vorix$"], check=False).split()
            expect(not bare and not v.warning_shown(s), "another box after the notice")
            ini = configparser.ConfigParser(interpolation=None, strict=True)
            ini.optionxform = str
            ini.read(os.path.join(run.folder, "Capture.ini"), encoding="utf-8")
            cap = ini["Capture"]
            got = (cap["AlarmLine"], cap["Sensitivity"], float(cap["AlarmDelay"]), cap["SMTPPort"],
                   cap["AudioInputLevel"])
            expect(got == ("300", "9", 1.0, "2525", "32768"), f"written back {got}")
        finally:
            run.close()


def check_unwritable_storage():
    """The album taken read-only while previewing: Snapshot and Record each
    say which folder refused and why, no thumbnail shows, nothing is written."""
    with XSession(800, 600) as s:
        run = Run(s)
        undo = None
        try:
            wid, geo = open_preview(s, "unwritable-before")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            undo = read_only(album)
            click(s, geo, OD_SHOT)
            text = warning_text(s, "unwritable-snapshot")
            expect(album + "/" in text, f"the snapshot's warning does not name {album}/: {text!r}")
            expect("Read-only file system" in text or "Permission denied" in text, f"no reason: {text!r}")
            cell = viewer_cell(0)
            rows = shot(s, "unwritable-column", geo)
            expect(colourful(rows, cell[0] - 40, cell[1] - 30, 80, 60) < 50, "a thumbnail for the refused snapshot")
            click(s, geo, OD_START)
            text = warning_text(s, "unwritable-record")
            expect(album + "/" in text and "Cannot record" in text, f"the recording's warning: {text!r}")
            # A second snapshot's warning comes only once the program has
            # handled the Start click to its end: a recording begun there
            # would have made its capture file before it.
            click(s, geo, OD_SHOT)
            text = warning_text(s, "unwritable-snapshot-again")
            expect(album + "/" in text, f"the second snapshot's warning does not name {album}/: {text!r}")
            written = files_below(os.path.join(run.folder, "OtherDevices"), (".jpg", ".bmp", ".avi", ".asf", ".rec"))
            expect(not written, f"files written: {written}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            if undo:
                undo()
            run.close()


def check_snapshot_on_full_disk():
    """The album's disk full while previewing: Snapshot says the disk is
    full, naming the folder, and leaves no empty picture in the album to be
    listed as a snapshot; no thumbnail shows."""
    # Here, not at the top: the helpers import this script's own helpers.
    from program_helpers import skip_unless_small_disk
    skip_unless_small_disk()
    with XSession(800, 600) as s:
        run = Run(s)
        album = os.path.join(run.folder, "OtherDevices", "Default")
        mounted = False
        try:
            wid, geo = open_preview(s, "full-snapshot-before")
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", album], check=True)
            mounted = True
            # Filled to its last block.
            with open(os.path.join(album, ".ballast"), "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 4096)
                except OSError:
                    pass
            click(s, geo, OD_SHOT)
            text = warning_text(s, "full-snapshot")
            expect(album + "/" in text, f"the snapshot's warning does not name {album}/: {text!r}")
            expect("the disk is full" in text, f"the full disk is not said: {text!r}")
            left = files_below(album, (".jpg", ".bmp"))
            expect(not left, f"the snapshot left {[(f, os.path.getsize(f)) for f in left]}")
            cell = viewer_cell(0)
            rows = shot(s, "full-snapshot-column", geo)
            expect(colourful(rows, cell[0] - 40, cell[1] - 30, 80, 60) < 50, "a thumbnail for the refused snapshot")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            if mounted:
                subprocess.run(["umount", "-l", album], capture_output=True)
            run.close()


def failing_disk(folder):
    """A small ext4 file system mounted on `folder` that turns itself
    read-only at its first error, as one on a failing disk does: answers
    (fail, undo). fail() raises that error: from then on every write,
    new file and rename there is refused with "Read-only file system",
    to files already open as well."""
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("mkfs.ext4", "losetup", "findmnt")):
        raise SystemExit(77)
    image = folder.rstrip("/") + ".img"
    with open(image, "wb") as f:
        f.truncate(400 << 20)
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True)
    if subprocess.run(["mount", "-o", "loop,errors=remount-ro", image, folder], capture_output=True).returncode != 0:
        os.unlink(image)
        raise SystemExit(77)
    device = subprocess.run(["findmnt", "-n", "-o", "SOURCE", folder], capture_output=True, text=True).stdout.strip()
    trigger = f"/sys/fs/ext4/{os.path.basename(device)}/trigger_fs_error"

    def fail():
        with open(trigger, "w") as f:
            f.write("1")

    def undo():
        subprocess.run(["umount", "-l", folder], capture_output=True)
        os.unlink(image)
    if not os.path.exists(trigger):
        undo()
        raise SystemExit(77)
    return fail, undo


def dismiss_hints(s):
    """Closes the hint windows that show (a companion picture the read-only
    disk refused is told there): each stands over the main window, whose
    page the check reads next."""
    def visible():
        return [int(w) for w in s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Hint$"],
                                       check=False).split()]
    for wid in visible():
        x, y, w, h = s.geometry(wid)
        s.xdotool("mousemove", x + w // 2, y + h // 2)
        s.xdotool("click", "1")
        s.xdotool("key", "Escape")
    wait_for("the hints closed", lambda: (not visible(), f"still shown: {visible()}"), timeout=20)


def check_storage_fails_while_recording():
    """The album's file system turns read-only while a recording runs, in
    each way the program writes a recording: an AVI capture file compressed
    after the recording, an AVI compressed as it is written, an ASF file.
    The recording ends by itself, and its warning gives the system's reason
    (never "?"); the program goes on previewing."""
    modes = (("after", {"CompressionMode": "2"}), ("while", {"CompressionMode": "1"}),
             ("asf", {"CodecType": "1", "CompressionMode": "1"}))
    with XSession(800, 600) as s:
        run = Run(s)
        undo = None
        try:
            disk = os.path.join(run.folder, "disk")
            for name, values in modes:
                if undo:
                    undo()
                fail, undo = failing_disk(disk)
                album = os.path.join(disk, "album")
                os.makedirs(album)
                # The album's small disk has room for these recordings, not
                # for the default 500 MB kept free.
                v.restart_with(s, run, dict(values, OD_Path=album + "/", MinFreeSpace="0"))
                wid, geo = open_preview(s, f"failing-{name}-before")
                click(s, geo, OD_START)
                wait_for(f"{name}: the recording under way",
                         lambda: (any(os.path.getsize(f) > 0 and (not f.endswith(".rec") or v.recorded_frames(f) > 2)
                                      for f in files_below(album, (".rec", ".avi", ".asf"))),
                                  files_below(album, ("",))), timeout=60)
                fail()
                text = warning_text(s, f"failing-{name}", timeout=60)
                expect("Read-only file system" in text, f"{name}: the warning gives no reason: {text!r}")
                expect("?" not in text.replace("No picture?", ""), f"{name}: a reason left as '?': {text!r}")
                expect(process_alive(run.app.pid), f"{name}: vorix ended")
                # Recording no more: the preview's bars are back in the panel.
                wait_for(f"{name}: the preview back", lambda: (
                    len(v.bar_colours(shot(s, f"failing-{name}-after", geo), *v.PREVIEW_PANEL)) >= 6, "no bars"),
                    timeout=60)
                dismiss_hints(s)
                v.go_home(s, geo, f"failing-{name}-home")
        finally:
            if undo:
                undo()
            run.close()


def unplug(fifo, name):
    with open(fifo, "w") as f:
        f.write(f"unplug {name}\n")


def check_camera_removed():
    """The simulated camera pulled out while recording: the warning names it,
    and what was recorded up to then is a video ffprobe reads. Pulled out
    while only previewing (after a new start), the warning comes as well."""
    with XSession(800, 600) as s:
        run = Run(s)
        try:
            fifo = os.path.join(run.folder, "control")
            os.mkfifo(fifo)
            run.app.stop()
            run.app_env["VORIX_SIM_CONTROL"] = fifo
            album = os.path.join(run.folder, "OtherDevices", "Default")
            for round_ in ("record", "preview"):
                run.app = s.start([run.program], stdin=False, env=run.app_env)
                wid, geo = open_preview(s, f"removed-{round_}-before")
                if round_ == "record":
                    click(s, geo, OD_START)
                    # Twice the frames the kept video must show: a slow
                    # build takes seconds from the click to the first
                    # recorded frame, and records fewer of them a second,
                    # so the clip's length is counted in frames.
                    v.wait_recorded_frames(album, 22, "frames in the recording's capture file")
                unplug(fifo, "Sim Camera")
                text = warning_text(s, f"removed-{round_}")
                expect("Sim Camera" in text and "disconnected" in text, f"the warning: {text!r}")
                expect(process_alive(run.app.pid), "vorix ended")
                if round_ == "record":
                    stamped = re.compile(r"-\d{6}_\d{6}\.avi$")
                    wait_for("the kept recording",
                             lambda: (any(stamped.search(f) for f in files_below(album, (".avi",))),
                                      files_below(album, ("",))), timeout=60)
                    video = [f for f in files_below(album, (".avi",)) if stamped.search(f)][0]
                    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video],
                                           capture_output=True, text=True)
                    frames = int(probe.stdout.strip() or 0)
                    expect(frames > 10, f"{video}: {frames} frames ({probe.stderr[-200:]})")
                    # The re-encoding has ended (the video is there): Close saves and ends.
                    geo = s.geometry(s.find_window(v.MAIN_TITLE, timeout=10))
                    click(s, geo, CLOSE_BUTTON)
                    expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
        finally:
            run.close()


def main():
    def no_ffprobe():
        return v.missing_tools(("ffprobe", "xclip"))
    status = v.program_main(globals(), more_missing=no_ffprobe)
    return status


if __name__ == "__main__":
    sys.exit(main())
