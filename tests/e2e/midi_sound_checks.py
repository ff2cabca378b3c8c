#!/usr/bin/python3
"""MIDI alarm sounds: midi_sound_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. The sound chosen is a
Standard MIDI File written here: a second's rest, then an organ's middle C
for a second. ALSA's default playback device is a file plugin over a null
sink (as in hearing_checks.py), so what the program played is read back
and its samples counted: a MIDI sound is heard through the same output as
a WAVE file, once, as long as the file's notes and their release.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_episode_checks as episode  # noqa: E402
import alarm_program_checks as program  # noqa: E402
import hearing_checks as hc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import SKIP, XSession, expect, process_alive  # noqa: E402

SOUND_NODE = msc.ACTION_NODES[2]
# The sound page's Test Sound button (client coordinates): the page's
# origin, as the e-mail page's Test Mail button places it, plus the file
# group's and the button's own.
TEST_SOUND_BUTTON = (346 + 8 + 8 + 50, 37 + 16 + 50 + 11)
SECOND = 44100 * 2 * 2       # what fluidsynth renders: 44.1 kHz, 16-bit stereo
# A second's rest and a second's note; after it the release and the reverb
# fade, the renderer stopping at silence or after three seconds.
SHORTEST, LONGEST = 2 * SECOND, 5.2 * SECOND


def midi_file(path):
    """Format 1: the tempo (240 a minute) in a track of its own, the rest
    and the note in the next; 96 ticks a quarter note."""
    def chunk(kind, body):
        return kind + struct.pack(">I", len(body)) + body
    tempo = b"\x00\xff\x51\x03" + (250000).to_bytes(3, "big") + b"\x00\xff\x2f\x00"
    notes = b"\x00\xc0\x13" + b"\x83\x00\x90\x3c\x7f" + b"\x83\x00\x80\x3c\x00" + b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(chunk(b"MThd", struct.pack(">HHH", 1, 2, 96)) + chunk(b"MTrk", tempo) + chunk(b"MTrk", notes))


def sound_font_installed():
    for folder in ("/usr/share/sounds/sf2", "/usr/local/share/sounds/sf2"):
        if os.path.isdir(folder) and any(n.lower().endswith(".sf2") for n in os.listdir(folder)):
            return True
    return False


def played_once(played, what):
    """Waits for the first opening's sound to end and returns its bytes.
    Ended: a later opening began, or, past the sound's shortest length, the
    file has not grown for two seconds (a stall that long on a busy machine
    can only end the wait past that length, never make the sound longer)."""
    state = {"size": -1, "since": time.monotonic()}

    def ended():
        files = hc.played_files(played)
        size = files.get(os.path.basename(played), 0)
        if size != state["size"]:
            state["size"], state["since"] = size, time.monotonic()
        still = time.monotonic() - state["since"]
        return (size >= SHORTEST and (len(files) > 1 or still >= 2.0),
                f"{size} bytes in {sorted(files)}, unchanged for {still:.1f} s")
    vc.wait_for(what, ended, timeout=90)
    with open(played, "rb") as f:
        return f.read()


def judge(data):
    expect(SHORTEST <= len(data) <= LONGEST,
           f"{len(data) / SECOND:.2f} s of sound played, not the file's 2 s and its release")
    loud = hc.loud_samples(data)
    expect(loud > 44100 / 4, f"{loud} loud samples: the note is not heard")
    # Nothing loud in the first second's rest; the note after it.
    rest = hc.loud_samples(data[:int(0.9 * SECOND) & ~3])
    expect(rest == 0, f"{rest} loud samples in the file's opening rest")


def check_test_sound_plays_midi():
    """The motion settings window's Test Sound with a MIDI file chosen: the
    file's notes are heard once, to their end, through ALSA's default
    device."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            conf, played = hc.played_to(run.folder)
            run.app_env["ALSA_CONFIG_PATH"] = conf
            sound = os.path.join(run.folder, "tune.mid")
            midi_file(sound)
            vc.restart_with(s, run, {"PlaySoundFullFileName": sound})
            wid, geo = vc.open_preview(s, "midi-preview")
            dlg, dgeo = msc.open_motion_settings(s, geo)
            before = vc.shot(s, "midi-settings", dgeo)
            msc.press(s, dgeo, msc.ALARM_MODE_NODE)
            vc.wait_for("the alarm-mode page", lambda: (vc.shot(s, "midi-settings", dgeo) != before, ""), timeout=10)
            shown = vc.shot(s, "midi-settings", dgeo)
            msc.press(s, dgeo, SOUND_NODE)
            vc.wait_for("the sound page", lambda: (vc.shot(s, "midi-sound-page", dgeo) != shown, ""), timeout=10)
            expect(not hc.played_files(played), "sound played before Test Sound")
            msc.press(s, dgeo, TEST_SOUND_BUTTON)
            judge(played_once(played, "the MIDI sound played to its end"))
            expect(len(hc.played_files(played)) == 1, f"played more than once: {hc.played_files(played)}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_alarm_plays_midi():
    """Alarms on the moving box with a MIDI alarm sound: the first alarm's
    sound is heard whole, not restarted by the alarms that follow while it
    plays, and no log block says it was not played."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            conf, played = hc.played_to(run.folder)
            run.app_env["ALSA_CONFIG_PATH"] = conf
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            sound = os.path.join(run.folder, "tune.mid")
            midi_file(sound)
            values = program.settings("")
            values.update({"bRunProgram": "0", "bPlaySound": "1", "PlaySoundFullFileName": sound})
            vc.restart_with(s, run, values)
            wid, geo = vc.open_preview(s, "midi-alarm-before")
            read_log = episode.alarm_log_reader(run)
            judge(played_once(played, "the first alarm's MIDI sound played to its end"))
            blocks = program.whole_blocks(read_log())
            expect(blocks >= 2, f"{blocks} alarm blocks while the sound played")
            expect(b"Not played:" not in read_log(), "a block says the MIDI sound was not played")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def sound_font_missing():
    """None with a General MIDI sound font installed, else the status of a
    check that cannot run (a skip; a failure under CI=true)."""
    if sound_font_installed():
        return None
    if os.environ.get("CI") == "true":
        print("FAILED: no sound font in sounds/sf2, yet CI=true promises every tool", file=sys.stderr)
        return 1
    print("skipped: no General MIDI sound font installed (timgm6mb-soundfont)", file=sys.stderr)
    return SKIP


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import"), more_missing=sound_font_missing)


if __name__ == "__main__":
    sys.exit(main())
