#!/usr/bin/python3
"""An alarm sound that is not heard: alarm_sound_checks.py <check> <path of vorix> [screenshot folder].

A box moves in front of the simulated camera with motion detection, the
alarm sound and the alarm log on, and a short picture interval, so the
alarms come one after another. The sound chosen is a WAVE file whose
header claims far more than the file holds, or a valid one on a machine
whose sound device cannot be opened: either is told once in the hint
window, and each alarm's log block says the sound was not played and why.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import alarm_episode_checks as episode  # noqa: E402
import alarm_program_checks as program  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

REASON = "it cannot be read as a sound file"


def lying_wave(path):
    """2 KB of a WAVE file whose LIST chunk claims 512 MB."""
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"LIST" + struct.pack("<I", 512 << 20) + b"INFO"
    data = b"RIFF" + struct.pack("<I", 2040) + body
    with open(path, "wb") as f:
        f.write(data + b"x" * (2048 - len(data)))


def check_unplayable_alarm_sound_told_once():
    """The alarm sound cannot be played: the user is told once in the hint
    window, with the reason, however many alarms follow, and every block
    says the sound was not played and why."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        sound = os.path.join(run.folder, "lying.wav")
        lying_wave(sound)
        try:
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            values = program.settings("")
            values.update({"bRunProgram": "0", "bPlaySound": "1", "PlaySoundFullFileName": sound})
            vc.restart_with(s, run, values)
            wid, geo = vc.open_preview(s, "sound-before")
            read_log = episode.alarm_log_reader(run)
            blocks = lambda: program.whole_blocks(read_log())  # noqa: E731
            vc.wait_for("five alarms", lambda: (blocks() >= 5, f"{blocks()} blocks"), timeout=90)
            hint = s.wait_viewable(s.find_window(program.HINT_TITLE, timeout=30))
            vc.shot(s, "sound-hint", (0, 0, 800, 600))
            text = outage.hint_text(s, s.geometry(hint))
            print(f"hint: {text!r}")
            lines = [line for line in text.splitlines() if sound in line]
            expect(len(lines) == 1, f"the sound told {len(lines)} times: {text!r}")
            expect("could not be played" in lines[0] and REASON in lines[0],
                   f"the hint does not say what failed: {lines[0]!r}")
            log = read_log()
            whole = log[:log.rfind(b"-" * 17 + b"End")]
            said = whole.split(episode.BEGIN)[1:]
            failed = f"Sound Path:      {sound}\r\nNot played:      {REASON}\r\n".encode()
            unsaid = [i for i, b in enumerate(said) if failed not in b]
            expect(not unsaid, f"blocks {unsaid} of {len(said)} do not say the sound was not played")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_sound_without_a_sound_device():
    """A valid alarm sound on a machine whose sound device cannot be opened
    (ALSA's default names a card that is not there): the hint window says
    once that no sound device could be opened, and every alarm's log block
    says the sound was not played and why, naming the device."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        sound = os.path.join(run.folder, "valid.wav")
        shutil.copyfile(os.path.join(run.folder, "AlarmSound", "AlarmSound.wav"), sound)
        try:
            conf = os.path.join(run.folder, "no-card.conf")
            with open(conf, "w") as f:
                f.write("pcm.!default {\n  type hw\n  card 97\n}\n")
            run.app_env["ALSA_CONFIG_PATH"] = conf
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            values = program.settings("")
            values.update({"bRunProgram": "0", "bPlaySound": "1", "PlaySoundFullFileName": sound})
            vc.restart_with(s, run, values)
            wid, geo = vc.open_preview(s, "no-device-before")
            read_log = episode.alarm_log_reader(run)
            blocks = lambda: program.whole_blocks(read_log())  # noqa: E731
            vc.wait_for("three alarms", lambda: (blocks() >= 3, f"{blocks()} blocks"), timeout=90)
            hint = s.wait_viewable(s.find_window(program.HINT_TITLE, timeout=30))
            vc.shot(s, "no-device-hint", (0, 0, 800, 600))
            text = outage.hint_text(s, s.geometry(hint))
            print(f"hint: {text!r}")
            expect(text.count("No sound device could be opened") == 1, f"the hint says {text!r}")
            expect(sound not in text, f"the sound file told as if it could not be played: {text!r}")
            log = read_log()
            whole = log[:log.rfind(b"-" * 17 + b"End")]
            said = whole.split(episode.BEGIN)[1:]
            failed = (f"Sound Path:      {sound}\r\nNot played:      no sound device could be opened "
                      f"(ALSA playback device \"default\": ").encode()
            unsaid = [i for i, b in enumerate(said) if failed not in b]
            expect(said and not unsaid, f"blocks {unsaid} of {len(said)} do not say the sound was not played")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
