#!/usr/bin/python3
"""What the settings file holds when the program does not end by Close:
confirmed_settings_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. The settings file is read
back with Python's configparser, and compared byte for byte where it must be
kept whole.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import configparser
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mail_messages_checks as mmc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import expect, process_alive  # noqa: E402
from program_helpers import closed_port, mail_settings  # noqa: E402

# The Alarm Line box on the motion window's first page (client coordinates):
# the sensitivity group at (150, 8), its alarm-line group at (16, 90), the
# box at (12, 22) within, 80 wide.
ALARM_LINE_BOX = (218, 130)
EMAIL, FTP, LOG = 1, 5, 6  # the alarm-mode tree's rows
CHOSEN = {"bSendEmail": "1", "bFTPUpload": "1", "bWriteLog": "1", "AlarmLine": "40"}


def read_settings(path):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    with open(path, "rb") as f:
        ini.read_string(f.read().decode("utf-8"))
    return ini


def alarm_choices(path):
    stored = read_settings(path)["Capture"]
    return {key: stored.get(key) for key in CHOSEN}


def kill_hard(run):
    """Ends the program as a crash or a power cut would: no Close, no save."""
    run.app.proc.kill()
    run.app.proc.wait(20)


def check_confirmed_settings_survive_kill():
    """Motion detection Setting: Send Email, FTP Upload and Write Log ticked and Alarm
    Line 40, then OK; the program is killed (SIGKILL) at once. Capture.ini
    holds the four values, with mode 0600 and no temporary file beside it;
    the program started again holds them too (its Close writes what it
    read)."""
    with vc.XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # Addresses the window takes, so ticking Send Email is not
            # refused; nothing listens on the mail port.
            vc.restart_with(s, run, dict(mail_settings(closed_port(), 600), **{
                "bSendEmail": "0", "bFTPUpload": "0", "bWriteLog": "0", "AlarmLine": "500"}))
            ini = os.path.join(run.folder, "Capture.ini")
            before = alarm_choices(ini)
            expect(before == {"bSendEmail": "0", "bFTPUpload": "0", "bWriteLog": "0", "AlarmLine": "500"},
                   f"the run did not start from the actions off: {before}")
            wid, geo = vc.open_preview(s, "confirmed-settings-preview")
            dlg, dgeo = msc.open_motion_settings(s, geo)
            msc.press(s, dgeo, ALARM_LINE_BOX)
            s.xdotool("key", "End")
            for _ in range(6):
                s.xdotool("key", "BackSpace")
            s.xdotool("type", "40")
            msc.press(s, dgeo, msc.ALARM_MODE_NODE)
            for row in (EMAIL, FTP, LOG):
                # The row selected, then ticked by the space bar as a user
                # of the keyboard would.
                msc.press(s, dgeo, msc.ACTION_NODES[row])
                s.xdotool("key", "space")
            vc.shot(s, "confirmed-settings-ticked", dgeo)
            msc.press(s, dgeo, msc.OK_BUTTON)
            vc.wait_gone(s, msc.TITLE, 20)
            # The file is written as OK returns; waited for, not assumed.
            vc.wait_for("the confirmed choices in Capture.ini",
                        lambda: (alarm_choices(ini) == CHOSEN, alarm_choices(ini)), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
            kill_hard(run)
            after = alarm_choices(ini)
            expect(after == CHOSEN, f"after kill -9 Capture.ini holds {after}")
            mode = os.stat(ini).st_mode & 0o777
            expect(mode == 0o600, f"Capture.ini has mode {mode:o}")
            leftovers = [n for n in os.listdir(run.folder) if n.startswith(".Capture.ini")]
            expect(not leftovers, f"temporary files left beside Capture.ini: {leftovers}")

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            vc.close_program(s, run)
            again = alarm_choices(ini)
            expect(again == CHOSEN, f"the restarted program lost the choices: {again}")
        finally:
            run.close()


def motion_box(path):
    return read_settings(path)["Capture"].get("isMotionDetector")


def check_motion_box_survives_kill():
    """The main window's Motion Detection box, unticked and then ticked
    again by a click, each followed by a kill -9: Capture.ini (configparser)
    holds the box as it was clicked each time, mode 0600, with no temporary
    file beside it, and the program started again shows the detection as
    the file says (its Close writes back what it read)."""
    with vc.XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"isMotionDetector": "1"})
            ini = os.path.join(run.folder, "Capture.ini")
            for before, after in (("1", "0"), ("0", "1")):
                expect(motion_box(ini) == before, f"the run did not start from isMotionDetector={before}")
                wid, geo = vc.open_preview(s, f"motion-box-{before}")
                vc.click(s, geo, vc.MOTION_BOX)
                vc.wait_for(f"isMotionDetector={after} in Capture.ini",
                            lambda: (motion_box(ini) == after, motion_box(ini)), timeout=30)
                vc.shot(s, f"motion-box-{after}", geo)
                expect(process_alive(run.app.pid), "vorix ended")
                kill_hard(run)
                stored = motion_box(ini)
                expect(stored == after, f"after kill -9 Capture.ini holds isMotionDetector={stored}")
                mode = os.stat(ini).st_mode & 0o777
                expect(mode == 0o600, f"Capture.ini has mode {mode:o}")
                leftovers = [n for n in os.listdir(run.folder) if n.startswith(".Capture.ini")]
                expect(not leftovers, f"temporary files left beside Capture.ini: {leftovers}")
                run.app = s.start([run.program], stdin=False, env=run.app_env)
            vc.close_program(s, run)
            expect(motion_box(ini) == "1", f"the restarted program lost the box: {motion_box(ini)}")
        finally:
            run.close()


def check_junk_settings_set_aside():
    """A Capture.ini overwritten with random bytes (head -c from
    /dev/urandom) is not silently replaced: the program says so in a
    warning (its text copied with Ctrl+C) naming the file and the copy, keeps the junk byte for byte as Capture.ini.damaged, and its
    Close writes a settings file configparser reads. The next start has
    nothing to tell."""
    with vc.XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ini = vc.close_program(s, run)
            junk = subprocess.run(["head", "-c", "8192", "/dev/urandom"], check=True,
                                  stdout=subprocess.PIPE).stdout
            with open(ini, "wb") as f:
                f.write(junk)
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            s.wait_viewable(s.find_window(vc.MAIN_TITLE, timeout=20))
            warning, text = mmc.box_text(s, "Warning")
            s.screenshot(os.path.join(vc.SHOTS, "confirmed-settings-damaged-warning.png"))
            aside = ini + ".damaged"
            expect(f"{ini} is damaged" in text and f"kept as {aside}" in text,
                   f"the warning names neither the file nor where it is kept: {text!r}")
            expect(os.path.exists(aside), f"no {aside}: {sorted(os.listdir(run.folder))}")
            with open(aside, "rb") as f:
                expect(f.read() == junk, "Capture.ini.damaged does not hold the junk byte for byte")
            # The warning answered, the program closes as the user would.
            s.xdotool("windowfocus", str(warning))
            s.xdotool("key", "Return")
            vc.wait_gone(s, "Warning", 20)
            vc.close_program(s, run)
            stored = read_settings(ini)
            expect("General" in stored and "Capture" in stored, f"the new file has sections {stored.sections()}")
            with open(aside, "rb") as f:
                expect(f.read() == junk, "the Close changed Capture.ini.damaged")
            run.app = s.start([run.program], stdin=False, env=run.app_env)
            vc.main_window(s)
            expect(not os.path.exists(ini + ".damaged-2"), "the good file was set aside too")
            vc.close_program(s, run)
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "head", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
