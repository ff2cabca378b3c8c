#!/usr/bin/python3
"""What the user hears in the program: hearing_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. ALSA's default playback
device is a file plugin over a null sink, so what the program played is
read back from that file and its samples counted.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import settings_checks as sc  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402

HALF_WIDTH = 199                  # the dialog's groups are 404 wide, in two halves
# The capture settings dialog's "Enable Audio Rendering" (client
# coordinates), right of "Enable Audio Recording".
AUDIO_RENDERING = (sc.CAPTURE_AUDIO_RECORDING[0] + HALF_WIDTH, sc.CAPTURE_AUDIO_RECORDING[1])


def played_to(folder):
    """An ALSA configuration whose default playback writes raw samples to
    files and plays them to nothing. Each opening of the device (every
    graph opens it afresh) starts a new file beside the first, played.raw,
    played.raw.0001, ..., so nothing played is overwritten."""
    played = os.path.join(folder, "played.raw")
    conf = os.path.join(folder, "asound.conf")
    with open(conf, "w") as f:
        f.write("pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                f"  file \"{played}\"\n  format \"raw\"\n  truncate false\n}}\n")
    return conf, played


def played_files(played):
    """The files played so far and their sizes."""
    folder, name = os.path.split(played)
    return {n: os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder) if n.startswith(name)}


def played_since(played, before):
    """The bytes played since `before` (a played_files answer)."""
    folder = os.path.dirname(played)
    data = b""
    for n, size in sorted(played_files(played).items()):
        with open(os.path.join(folder, n), "rb") as f:
            f.seek(before.get(n, 0))
            data += f.read()
    return data


def loud_samples(data):
    """How many 16-bit samples are clearly not silence."""
    n = len(data) // 2
    return sum(1 for v in struct.unpack(f"<{n}h", data[:2 * n]) if abs(v) > 500)


def check_audio_rendering():
    """Capture settings, tick "Enable Audio Rendering", OK; Start: while
    the recording runs, the simulated sound card's tone reaches the
    speakers (ALSA's default device), a second of it and more, and not
    silence; Stop: the recording is written as ever, with its sound."""
    folder = tempfile.mkdtemp(prefix="vorix-hearing-")
    conf, played = played_to(folder)
    with XSession(800, 600) as s:
        s.env["ALSA_CONFIG_PATH"] = conf
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "hearing-preview")
            expect(not played_since(played, {}), "sound played before rendering was asked for")
            vc.click(s, geo, sc.OD_CAPTURE_SETTING)
            dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
            dgeo = s.geometry(dlg)
            sc.press(s, dgeo, AUDIO_RENDERING)
            vc.shot(s, "hearing-rendering-ticked", dgeo)
            sc.key(s, "Return")
            vc.wait_gone(s, "Capture Setting", 10)

            vc.click(s, geo, vc.OD_START)
            vc.wait_for("the recording under way",
                        lambda: (bool(vc.files_below(run.folder, (".rec",))), vc.files_below(run.folder, (".rec",))),
                        timeout=30)
            at_start = played_files(played)
            second = 44100 * 2 * 2   # the card's 44.1 kHz 16-bit stereo
            vc.wait_for("a second of sound played while recording",
                        lambda: (len(played_since(played, at_start)) >= second,
                                 f"{len(played_since(played, at_start))} bytes"), timeout=30)
            heard = loud_samples(played_since(played, at_start))
            vc.click(s, geo, vc.OD_START)
            expect(heard > 44100, f"{heard} loud samples of the recording's sound were played")
            video = vc.wait_stamped(run, (".avi",))
            streams = s.tool(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", video])
            expect("audio" in streams.split(), f"{video}: streams {streams.split()}, no sound kept")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffprobe",)))


if __name__ == "__main__":
    sys.exit(main())
