#!/usr/bin/python3
"""The settings dialogs in the whole program: settings_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots of every page of
the dialogs stay in the screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import configparser
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
from harness import XSession, expect, missing_tools, process_alive  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402

SETTINGS_BUTTON = (229, 60)        # the toolbar's Settings button (main window coordinates)
# Places on the settings dialog, as client point + the frame (3) and caption (19).
FRAME = (3, 22)
FIRST_TAB = (28, 16)
VIDEO_CODEC = (238, 118)
CODEC_TYPE_AVI = (48, 64)
CODEC_TYPE_ASF = (168, 64)
ASF_BUTTON = (340, 62)
BROWSE_BUTTON = (78, 314)
OK_BUTTON = (282, 380)
# The first video compressors the program lists, by the name ffprobe gives
# their streams; the first is the one a new settings file chooses.
VIDEO_CODECS = ("mpeg4", "msmpeg4v2", "msmpeg4v3")
PAGES = ("codec", "shot-frame", "overlay", "video-effect")


def at(geo, client):
    return (geo[0] + FRAME[0] + client[0], geo[1] + FRAME[1] + client[1])


def open_settings(s, geo):
    """The toolbar's Settings button: the dialog's window and geometry."""
    vc.click(s, geo, SETTINGS_BUTTON)
    dlg = s.wait_viewable(s.find_window("Setting", timeout=20))
    return dlg, s.geometry(dlg)


def press(s, geo, client):
    x, y = at(geo, client)
    s.xdotool("mousemove", x, y)
    s.xdotool("click", "1")


def key(s, name):
    s.xdotool("key", name)


def changed_shot(s, name, geo, before):
    """The dialog's picture once it differs from `before` and has settled:
    a slow program paints a page over some time, and a picture taken
    half-way differs from the one before as well."""
    return vc.wait_redrawn(s, name, geo, before, timeout=10)


def codec_of(video):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name", "-of", "default=nw=1:nk=1", video], capture_output=True, text=True)
    return probe.stdout.strip()


# The ASF dialog's profile list, in client coordinates: left, top, width,
# height.
ASF_PROFILE_LIST = (282, 51, 214, 110)


def restart_with_long_caption(s, run, key, caption):
    """Restarts the program with a language file that gives `key` the long `caption`."""
    def language():
        with open(os.path.join(run.folder, "Lang", "long.ini"), "w", encoding="utf-8") as f:
            f.write(f"[LANGRES]\n{key}={caption}\n")
    vc.restart_with(s, run, {"Language": "long.ini"}, language)


def check_asf_profiles_scroll():
    """The ASF dialog's profile list: the names are wider than the list, so
    a horizontal scroll bar shows along its bottom, and a click on the bar's
    track moves the names sideways to show the rest."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "asf-scroll-preview")
            dlg, dgeo = open_settings(s, geo)
            press(s, dgeo, FIRST_TAB)
            last = vc.settled(s, "asf-scroll-settings", dgeo)
            press(s, dgeo, CODEC_TYPE_ASF)
            changed_shot(s, "asf-scroll-codec", dgeo, last)
            press(s, dgeo, ASF_BUTTON)
            asf = s.wait_viewable(s.find_window("ASF Setting", timeout=10))
            agem = s.geometry(asf)
            left, top, width, height = ASF_PROFILE_LIST
            x0, y0 = at(agem, (left, top))
            rows = vc.settled(s, "asf-scroll-list", (x0, y0, width, height))
            # Along the list's bottom, left of the vertical bar: a scroll
            # bar, not white rows of names.
            band = [p for row in rows[height - 14:height - 4] for p in row[20:width - 60]]
            white = sum(1 for p in band if tuple(p[:3]) == (255, 255, 255))
            expect(white < len(band) // 4, f"no horizontal scroll bar along the list's bottom: {white} of "
                                           f"{len(band)} pixels white")
            # The first row's start, before and after a click on the bar's
            # track right of its thumb (a page to the right).
            strip = (x0 + 3, y0 + 3, 80, 11)
            first = vc.shot(s, "asf-scroll-row", strip)
            press(s, agem, (left + width - 50, top + height - 9))
            vc.wait_for("the names moved sideways",
                        lambda: (vc.shot(s, "asf-scroll-row", strip) != first, "the first row did not move"),
                        timeout=10)
            vc.shot(s, "asf-scroll-scrolled", agem)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


# The codec page's "Enable Audio Compression" check box: its right edge as
# laid out for English, and the room beside it to the group's edge, as a
# band on its row, in window coordinates (frame included).
AUDIO_COMPRESSION_BAND = (446, 195, 50, 11)
LONG_AUDIO_COMPRESSION = "Enable Audio Compression whenever anything is recorded"


def dark_count(rows):
    return sum(1 for row in rows for p in row if max(p[:3]) < 80)


def check_long_captions_show():
    """A language file whose check box caption runs longer than the English
    one: on the settings dialog's codec page the caption goes on past where
    the English layout ended, into the room its group has beside it, rather
    than being cut at the old width."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            restart_with_long_caption(s, run, "IDS_SETTING_CODEC_CHECK_ENABLEAUDIOCOMPRESSION", LONG_AUDIO_COMPRESSION)
            wid, geo = vc.open_preview(s, "long-captions-preview")
            dlg, dgeo = open_settings(s, geo)
            press(s, dgeo, FIRST_TAB)
            vc.settled(s, "long-captions-settings", dgeo)
            x, y, w, h = AUDIO_COMPRESSION_BAND
            band = vc.shot(s, "long-captions-band", (dgeo[0] + x, dgeo[1] + y, w, h))
            expect(dark_count(band) > 15, f"the long caption does not go on past the English width: "
                                          f"{dark_count(band)} dark pixels beside the check box")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


# The Shot Frame page's auto-shot interval and the Overlay page's text box,
# and the Overlay tab, in client coordinates (as FIRST_TAB).
INTERVAL_FIELD = (347, 151)
OVERLAY_TAB = (134, 16)
OVERLAY_TEXT = (127, 95)
OVERLAY_WORDS = "Gate 3"


def stored(run):
    """The overlay's text and the auto-shot interval as Capture.ini holds them."""
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    with open(os.path.join(run.folder, "Capture.ini"), "rb") as f:
        ini.read_string(f.read().decode("utf-8"))
    return ini.get("Overlay", "OverlayText", fallback=None), ini.get("Shot", "AutoShotFrameInterval", fallback=None)


def check_settings_interval_told():
    """Settings: the Shot Frame page's auto-shot interval emptied with
    Backspace, the Overlay page's text changed, OK: a warning names the
    interval and the dialog stays open, with the typing going into the
    interval again; "45" typed there and OK close the dialog, and
    Capture.ini (configparser) holds the new text and the interval while
    the program runs on."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "interval-told-preview")
            before = stored(run)
            expect(before[0] != OVERLAY_WORDS and before[1] != "45", f"the run started from {before}")
            dlg, dgeo = open_settings(s, geo)
            press(s, dgeo, FIRST_TAB)
            last = vc.settled(s, "interval-told-codec", dgeo)
            key(s, "Right")
            last = changed_shot(s, "interval-told-shot-frame", dgeo, last)
            press(s, dgeo, INTERVAL_FIELD)
            key(s, "End")
            for _ in range(6):
                key(s, "BackSpace")
            last = changed_shot(s, "interval-told-emptied", dgeo, last)
            press(s, dgeo, OVERLAY_TAB)
            last = changed_shot(s, "interval-told-overlay", dgeo, last)
            press(s, dgeo, OVERLAY_TEXT)
            key(s, "ctrl+a")
            s.xdotool("type", OVERLAY_WORDS)
            changed_shot(s, "interval-told-text", dgeo, last)
            press(s, dgeo, OK_BUTTON)
            told = warning_text(s, "interval-told-warning")
            expect("Auto shot frame interval" in told and "whole number" in told, f"the warning says {told!r}")
            expect(s.find_window("Setting", timeout=5) == dlg, "the settings dialog did not stay open")
            vc.settled(s, "interval-told-after-warning", dgeo)
            expect(stored(run) == before, f"Capture.ini changed before the second OK: {stored(run)}")
            s.xdotool("type", "45")
            vc.settled(s, "interval-told-typed", dgeo)
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, "Setting", 20)
            vc.wait_for("the overlay's text and the interval in Capture.ini",
                        lambda: (stored(run) == (OVERLAY_WORDS, "45"), stored(run)), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_auto_shot_interval_takes_over():
    """Timed snapshots on at 600 s (Capture.ini): no picture while the
    preview runs; Settings, Shot Frame, the interval set to 3 and OK, and
    pictures come at once on the new interval, not after 600 s or a
    restart: two JPEGs (djpeg decodes them) within a deadline far below the
    old interval."""
    status = missing_tools(("djpeg",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"EnableAutoShotFrame": "1", "AutoShotFrameInterval": "600"})
            wid, geo = vc.open_preview(s, "auto-shot-preview")
            expect(not vc.files_below(run.folder, (".jpg",)), "a picture before the interval changed")
            dlg, dgeo = open_settings(s, geo)
            first = vc.settled(s, "auto-shot-settings", dgeo)
            press(s, dgeo, SHOT_FRAME_TAB)
            last = changed_shot(s, "auto-shot-shot-frame", dgeo, first)
            press(s, dgeo, INTERVAL_FIELD)
            key(s, "End")
            for _ in range(6):
                key(s, "BackSpace")
            s.xdotool("type", "3")
            changed_shot(s, "auto-shot-typed", dgeo, last)
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, "Setting", 20)
            vc.wait_for("the new interval in Capture.ini", lambda: (stored(run)[1] == "3", stored(run)), timeout=20)
            pictures = []

            def taken():
                pictures[:] = [p for p in vc.files_below(run.folder, (".jpg",)) if jpeg_size(p)]
                return len(pictures) >= 2, f"{len(pictures)} complete JPEGs"
            # Two ticks of 3 s, with room for a slow machine; the old
            # interval would give none for ten minutes.
            vc.wait_for("two timed snapshots", taken, timeout=60)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


# The Video Effect page's "Flip Horizontal" box: the room right of where its
# English width ends, on its row, in window coordinates (frame included).
FLIP_HORIZONTAL_BAND = (130, 302, 70, 11)
LONG_FLIP_HORIZONTAL = "Horizontal spiegeln (links und rechts tauschen)"


def check_long_effect_captions_show():
    """A language file whose "Flip Horizontal" caption runs long: on the
    Video Effect page, not the first to show, the caption goes on past the
    English width into the room beside the box."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            restart_with_long_caption(s, run, "IDS_SETTING_VIDEOEFFECT_CHECK_FLIPHORIZONTAL", LONG_FLIP_HORIZONTAL)
            wid, geo = vc.open_preview(s, "long-effects-preview")
            dlg, dgeo = open_settings(s, geo)
            press(s, dgeo, FIRST_TAB)
            last = vc.settled(s, "long-effects-codec", dgeo)
            for page in PAGES[1:]:
                key(s, "Right")
                last = changed_shot(s, f"long-effects-{page}", dgeo, last)
            x, y, w, h = FLIP_HORIZONTAL_BAND
            band = vc.shot(s, "long-effects-band", (dgeo[0] + x, dgeo[1] + y, w, h))
            expect(dark_count(band) > 15, f"the long caption does not go on past the English width: "
                                          f"{dark_count(band)} dark pixels beside the check box")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


# The Compression Mode group's row of radio buttons on the codec page, in
# window coordinates (frame included): the rows it takes and the columns
# inside the group's frame. The dialog's font: the class library's default
# face at 11 pixels.
COMPRESSION_ROW = (241, 258)
COMPRESSION_COLUMNS = (34, 488)
COMPRESSION_CAPTIONS = ("No", "On The Fly", "After Capture")
DIALOG_FONT_PX = 11
MARK_AND_GAP = 13 + 4   # a radio button's circle and the gap before its text


def ink_width(text):
    """How many columns hb-view's drawing of `text` in the dialog's face
    spans, from its first inked column to its last."""
    from harness import parse_ppm
    face = subprocess.run(["fc-match", "Liberation Sans", "file"], capture_output=True, text=True,
                          check=True).stdout.strip().split("=", 1)[1]
    png = subprocess.run(["hb-view", f"--font-file={face}", f"--font-size={DIALOG_FONT_PX}", "--margin=0",
                          "-O", "png", "--", text], capture_output=True, check=True).stdout
    rows = parse_ppm(subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png,
                                    capture_output=True, check=True).stdout)
    inked = [x for x in range(len(rows[0])) if any(row[x][0] < 128 for row in rows)]
    return inked[-1] - inked[0] + 1


def radio_buttons_by_caption(rows, captions):
    """The left column of each radio button on the compression row, found by
    its caption: the row's ink falls into one cluster per button (its circle,
    then its text), and a cluster whose text spans as many columns as
    hb-view's drawing of a caption is that caption's button."""
    top, bottom = COMPRESSION_ROW
    left, right = COMPRESSION_COLUMNS
    inked = [x for x in range(left, right) if any(max(rows[y][x][:3]) < 110 for y in range(top, bottom))]
    clusters = []
    for x in inked:
        if clusters and x - clusters[-1][1] <= 10:
            clusters[-1][1] = x
        else:
            clusters.append([x, x])
    texts = [(c[0], c[1] - (c[0] + MARK_AND_GAP) + 1) for c in clusters]
    found = {}
    for caption in captions:
        want = ink_width(caption)
        near = [at for at, wide in texts if abs(wide - want) <= 3]
        expect(len(near) == 1, f"the button captioned {caption!r} ({want} columns of text): "
                               f"buttons at {texts} (left column, text columns)")
        found[caption] = near[0]
    return found


def radio_checked(rows, at):
    """Whether the radio button whose circle starts at column `at` shows its
    dot: the circle's centre is dark."""
    y = sum(COMPRESSION_ROW) // 2
    return max(rows[y][at + 6][:3]) < 80


def check_settings_codec():
    """The Settings button opens the dialog over the preview; every page and
    the ASF dialog are photographed; the compression modes are found by
    their captions and each takes the click given to it; another video
    compressor chosen there and OK make the next recording a video of that
    codec."""
    status = missing_tools(("ffprobe", "hb-view", "fc-match", "convert"))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "settings-preview")
            dlg, dgeo = open_settings(s, geo)
            last = vc.shot(s, "settings-opened", dgeo)

            # The pages, one after another from the first tab.
            press(s, dgeo, FIRST_TAB)
            last = vc.settled(s, f"settings-{PAGES[0]}", dgeo)
            for name in PAGES[1:]:
                key(s, "Right")
                last = changed_shot(s, f"settings-{name}", dgeo, last)
                if name == "overlay":
                    # The picture's file dialog opens above the dialog that
                    # stays on top; Escape leaves it without a picture.
                    press(s, dgeo, BROWSE_BUTTON)
                    opened = s.wait_viewable(s.find_window("Open image file", timeout=10))
                    order = s.stacking()
                    expect(order.index(opened) > order.index(dlg), "the file dialog shows behind the settings")
                    vc.shot(s, "settings-overlay-browse", dgeo)
                    key(s, "Escape")
                    vc.wait_gone(s, "Open image file", 10)
            press(s, dgeo, FIRST_TAB)
            last = changed_shot(s, "settings-codec-again", dgeo, last)

            # The ASF dialog opens from its button once ASF is the codec type
            # and the button shows enabled.
            press(s, dgeo, CODEC_TYPE_ASF)
            last = changed_shot(s, "settings-codec-asf", dgeo, last)
            press(s, dgeo, ASF_BUTTON)
            asf = s.wait_viewable(s.find_window("ASF Setting", timeout=10))
            agem = s.geometry(asf)
            vc.shot(s, "settings-asf", agem)
            order = s.stacking()
            expect(asf in order and order.index(asf) > order.index(dlg), "the ASF dialog shows behind the settings")
            key(s, "Escape")
            vc.wait_gone(s, "ASF Setting", 10)
            # The compressor lists belong to AVI: chosen once they show it.
            last = vc.settled(s, "settings-codec-asf-closed", dgeo)
            press(s, dgeo, CODEC_TYPE_AVI)
            last = changed_shot(s, "settings-codec-avi", dgeo, last)

            # The compression modes by their captions: each click checks
            # the button it was given to and that one only; the mode a new
            # settings file holds (After Capture) is clicked last.
            buttons = radio_buttons_by_caption(last, COMPRESSION_CAPTIONS)
            for caption in COMPRESSION_CAPTIONS:
                x = buttons[caption] + 6
                press(s, dgeo, (x - FRAME[0], sum(COMPRESSION_ROW) // 2 - FRAME[1]))

                def checked(caption=caption):
                    rows = vc.shot(s, f"settings-compression-{caption.lower().replace(' ', '-')}", dgeo)
                    marks = {c: radio_checked(rows, at) for c, at in buttons.items()}
                    return marks == {c: c == caption for c in buttons}, f"the dots: {marks}"
                vc.wait_for(f"{caption} checked", checked, timeout=10)
            last = vc.settled(s, "settings-compression-chosen", dgeo)

            # Another compressor of the list, chosen with the keyboard in
            # the dropped list; OK once the list has closed: a click given
            # while it still shows goes to the list's combo, which holds
            # the mouse until then.
            press(s, dgeo, VIDEO_CODEC)
            vc.wait_for("the compressor list dropped", lambda: vc.popup_menu(s, dgeo), timeout=10)
            key(s, "Down")
            key(s, "Return")
            vc.wait_for("the compressor list closed",
                        lambda: (not vc.popup_menu(s, dgeo)[0], "the list still shows"), timeout=10)
            vc.shot(s, "settings-codec-chosen", dgeo)
            press(s, dgeo, OK_BUTTON)
            vc.wait_gone(s, "Setting", 10)

            vc.click(s, geo, vc.OD_START)
            vc.wait_first_frame(run)
            time.sleep(3)  # the length of the recording under test
            vc.click(s, geo, vc.OD_START)
            video = vc.wait_stamped(run)
            codec = codec_of(video)
            expect(process_alive(run.app.pid), "vorix ended")
            # The compressor the dialog left chosen, as Close stores it.
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            with open(os.path.join(run.folder, "Capture.ini")) as f:
                ini = f.read()
            chosen = int(re.search(r"\nVideoCodec=(\d+)", ini).group(1))
            expect(re.search(r"\nCompressionMode=2\b", ini),
                   "the click on After Capture, the last given, left another compression mode stored")
            expect(chosen != 0, "the dialog left the first compressor chosen")
            expect(chosen < len(VIDEO_CODECS), f"compressor {chosen} is not one of the first of the list")
            expect(codec == VIDEO_CODECS[chosen],
                   f"the recording's video is {codec!r}, not {VIDEO_CODECS[chosen]!r} (compressor {chosen})")
        finally:
            run.close()


CANCEL_BUTTON = (376, 380)
APPLY_BUTTON = (470, 380)


def apply_button(rows, dgeo):
    """The Apply button's face as pixel rows: it shows greyed while nothing
    is left to apply."""
    x, y = FRAME[0] + APPLY_BUTTON[0], FRAME[1] + APPLY_BUTTON[1]
    return [tuple(tuple(p[:3]) for p in row[x - 30:x + 30]) for row in rows[y - 8:y + 8]]


def check_codec_choice_acts_at_once():
    """Another video compressor chosen in its list: Apply stays greyed, as
    there is nothing left for it to write; a change of the page's own
    (ASF chosen) lights it. Cancel then: the compressor chosen stays, as
    Close stores it in the settings file, while the cancelled ASF choice
    does not."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "codec-choice-preview")
            dlg, dgeo = open_settings(s, geo)
            press(s, dgeo, FIRST_TAB)
            unchanged = apply_button(vc.settled(s, "codec-choice-opened", dgeo), dgeo)
            press(s, dgeo, VIDEO_CODEC)
            vc.wait_for("the compressor list dropped", lambda: vc.popup_menu(s, dgeo), timeout=10)
            key(s, "Down")
            key(s, "Return")
            vc.wait_for("the compressor list closed",
                        lambda: (not vc.popup_menu(s, dgeo)[0], "the list still shows"), timeout=10)
            chosen = vc.settled(s, "codec-choice-chosen", dgeo)
            expect(apply_button(chosen, dgeo) == unchanged, "Apply lit up for the compressor chosen")
            press(s, dgeo, CODEC_TYPE_ASF)
            vc.wait_for("Apply lit by ASF chosen",
                        lambda: (apply_button(vc.shot(s, "codec-choice-asf", dgeo), dgeo) != unchanged,
                                 "Apply still greyed"), timeout=10)
            press(s, dgeo, CANCEL_BUTTON)
            vc.wait_gone(s, "Setting", 10)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            with open(os.path.join(run.folder, "Capture.ini")) as f:
                ini = f.read()
            codec = re.search(r"\nVideoCodec=(\d+)", ini)
            expect(codec and int(codec.group(1)) == 1,
                   f"Cancel did not keep the second compressor: {codec.group(0) if codec else 'no VideoCodec'}")
            expect(re.search(r"\nCodecType=0\b", ini), "the cancelled ASF choice was stored")
        finally:
            run.close()


# The capture modes' dialogs (window coordinates of the main window).
DEVICE_SETTING_BUTTON = (317, 60)   # the toolbar's Device Setting button
OD_CAPTURE_SETTING = (282, 414)     # the OD panel's capture-settings button
TV_CAPTURE_SETTING = (282, 414)     # the TV panel's, at the same place
# Places on the capture settings dialog (client coordinates).
CAPTURE_AUTO_SHOT = (35, 232)
CAPTURE_AUDIO_RECORDING = (35, 282)
CAPTURE_VOLUME_RESET = (377, 64)
# Places on the device settings dialog (client coordinates).
DEVICE_TUNER_TAB = (92, 16)
DEVICE_CAMERA_BUTTON = (342, 320)
DEVICE_VIDEO_BUTTON = (470, 320)
DEVICE_STREAM_BUTTON = (214, 320)
DEVICE_SCAN_BUTTON = (337, 316)
DEVICE_CHANNEL_LIST = (284, 42, 258, 250)   # left, top, width, height
# The output-size list of the capture pin's Stream Format page (client
# coordinates): its second setting.
STREAM_OUTPUT_SIZE = (270, 80)
# The camera's own format in the program, and its smallest size.
CAMERA_SIZE = (640, 480)
SMALLEST_SIZE = (160, 120)
# The brightness slider's thumb at the middle of its travel, on the video
# quality dialog (client coordinates), and how far below it to drag.
BRIGHTNESS_THUMB = (42, 119)
QUALITY_AUTO = (18, 242)


def ini_values(run):
    with open(os.path.join(run.folder, "Capture.ini")) as f:
        text = f.read()
    return dict(re.findall(r"^([^=\n]+)=(.*)$", text, re.M))


def panel_luma(rows):
    left, top, width, height = vc.PREVIEW_PANEL
    total, n = 0.0, 0
    for y in range(top + 4, top + height - 4, 6):
        for x in range(left + 4, left + width - 4, 6):
            r, g, b = rows[y][x]
            total += 0.299 * r + 0.587 * g + 0.114 * b
            n += 1
    return total / n


def dark_pixels(rows, client_rect):
    left, top, width, height = client_rect
    x0, y0 = left + FRAME[0], top + FRAME[1]
    return sum(1 for y in range(y0, y0 + height) for x in range(x0, x0 + width) if sum(rows[y][x]) < 200)


def check_dropped_list_scrolls():
    """The compressor list, dropped: a click on its scroll bar's lower arrow
    and a turn of the wheel scroll its rows and leave it open; Escape closes
    it with the compressor it had."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "droplist-preview")
            _, dgeo = open_settings(s, geo)
            combo = (dgeo[0] + FRAME[0] + 134, dgeo[1] + FRAME[1] + VIDEO_CODEC[1] - 7, 150, 14)
            before = vc.settled(s, "droplist-closed", combo)
            press(s, dgeo, VIDEO_CODEC)
            lx, ly, lw, lh = vc.wait_for("the compressor list dropped", lambda: vc.popup_menu(s, dgeo), timeout=10)
            rows_area = (lx + 2, ly + 2, lw - 24, lh - 4)
            top = vc.settled(s, "droplist-top", rows_area)

            s.xdotool("mousemove", lx + lw - 10, ly + lh - 10)
            s.xdotool("click", "1")
            arrowed = vc.wait_redrawn(s, "droplist-arrow", rows_area, top, timeout=10)
            expect(vc.popup_menu(s, dgeo)[0], "a click on the list's scroll bar closed the list")

            s.xdotool("mousemove", lx + lw // 3, ly + lh // 2)
            s.xdotool("click", "5")  # the wheel turned towards the user
            vc.wait_redrawn(s, "droplist-wheel", rows_area, arrowed, timeout=10)
            expect(vc.popup_menu(s, dgeo)[0], "the wheel closed the list")

            key(s, "Escape")
            vc.wait_for("the compressor list closed",
                        lambda: (not vc.popup_menu(s, dgeo)[0], "the list still shows"), timeout=10)
            # With the focus moved on, the field looks as it did.
            key(s, "Tab")
            vc.wait_for("the compressor shown as before",
                        lambda: (vc.shot(s, "droplist-after", combo) == before, "the field differs"), timeout=10)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_capture_settings():
    """The OD panel's capture-settings button opens the dialog centred over
    the preview's window; Reset, the switches and OK reach the settings file that Close
    writes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "capture-settings-preview")
            vc.click(s, geo, OD_CAPTURE_SETTING)
            dlg = s.wait_viewable(s.find_window("Capture Setting", timeout=20))
            dgeo = s.geometry(dlg)
            vc.shot(s, "capture-settings-opened", dgeo)
            # Centred on the main window, as Settings opens.
            expect(abs(dgeo[0] + dgeo[2] // 2 - (geo[0] + geo[2] // 2)) <= 2 and
                   abs(dgeo[1] + dgeo[3] // 2 - (geo[1] + geo[3] // 2)) <= 2,
                   f"Capture Setting {dgeo} is not centred on the main window {geo}")
            press(s, dgeo, CAPTURE_VOLUME_RESET)
            press(s, dgeo, CAPTURE_AUTO_SHOT)
            press(s, dgeo, CAPTURE_AUDIO_RECORDING)
            vc.shot(s, "capture-settings-changed", dgeo)
            key(s, "Return")
            vc.wait_gone(s, "Capture Setting", 10)
            expect(process_alive(run.app.pid), "vorix ended")
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
            values = ini_values(run)
            expect(values.get("EnableAutoShotFrame") == "1", f"timed snapshots not switched on: {values.get('EnableAutoShotFrame')}")
            expect(values.get("EnableAudioRecording") == "0", f"audio recording not switched off: {values.get('EnableAudioRecording')}")
            expect(values.get("AudioInputLevel") == "32768", f"the volume's reset did not stay: {values.get('AudioInputLevel')}")
        finally:
            run.close()


def check_device_settings():
    """The toolbar's Device Setting button opens the dialog over the OD
    preview; its video-quality dialog changes the camera's picture as the
    brightness slider moves, and Default puts it back. In the TV mode the
    tuner page's scan fills the channel list."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "device-settings-preview")
            base = panel_luma(vc.shot(s, "device-settings-base", geo))
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window("Device Setting", timeout=20))
            dgeo = s.geometry(dlg)
            vc.shot(s, "device-settings-general", dgeo)

            press(s, dgeo, DEVICE_CAMERA_BUTTON)
            cam = s.wait_viewable(s.find_window("Camera Setting", timeout=10))
            vc.shot(s, "device-settings-camera", s.geometry(cam))
            key(s, "Escape")
            vc.wait_gone(s, "Camera Setting", 10)

            # The quality dialog's changes stay with the device whatever
            # closes the dialogs; the picture is looked at with them closed.
            def quality_dialog():
                press(s, dgeo, DEVICE_VIDEO_BUTTON)
                vq = s.wait_viewable(s.find_window("Video Quality", timeout=10))
                return s.geometry(vq)

            def close_dialogs():
                key(s, "Escape")
                vc.wait_gone(s, "Video Quality", 10)
                key(s, "Escape")
                vc.wait_gone(s, "Device Setting", 10)

            qgeo = quality_dialog()
            vc.shot(s, "device-settings-quality", qgeo)
            press(s, qgeo, QUALITY_AUTO)
            x, y = at(qgeo, BRIGHTNESS_THUMB)
            s.xdotool("mousemove", x, y)
            s.xdotool("mousedown", "1")
            for step in range(1, 9):
                s.xdotool("mousemove", x, y + step * 8)
            s.xdotool("mouseup", "1")
            vc.shot(s, "device-settings-quality-moved", qgeo)
            close_dialogs()

            def changed():
                now = panel_luma(vc.shot(s, "device-settings-moved", geo))
                return abs(now - base) > 8, f"panel luma {now:.1f} against {base:.1f}"
            vc.wait_for("the picture after the brightness slider", changed, timeout=10)

            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window("Device Setting", timeout=20))
            dgeo = s.geometry(dlg)
            qgeo = quality_dialog()
            key(s, "Return")  # Default
            vc.shot(s, "device-settings-quality-default", qgeo)
            close_dialogs()

            def back():
                now = panel_luma(vc.shot(s, "device-settings-default", geo))
                return abs(now - base) < 3, f"panel luma {now:.1f} against {base:.1f}"
            vc.wait_for("the picture after Default", back, timeout=10)

            # The TV mode: the tuner page and a scan.
            modes.enter(s, geo, "TV", "device-settings-tv")
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window("Device Setting", timeout=20))
            dgeo = s.geometry(dlg)
            general = vc.wait_redrawn(s, "device-settings-tv-general", dgeo, None)
            press(s, dgeo, DEVICE_TUNER_TAB)
            # The list before the scan is the tuner page's, not the general
            # page a slow program still shows after the press.
            empty = vc.wait_redrawn(s, "device-settings-tuner", dgeo, general)
            press(s, dgeo, DEVICE_SCAN_BUTTON)
            lines = []

            def listed():
                lines[:] = [dark_pixels(vc.shot(s, "device-settings-scan", dgeo), DEVICE_CHANNEL_LIST)]
                return lines[0] > dark_pixels(empty, DEVICE_CHANNEL_LIST) + 600, f"{lines[0]} dark pixels in the list, {dark_pixels(empty, DEVICE_CHANNEL_LIST)} before"
            vc.wait_for("the scanned channels in the list", listed, timeout=20)
            key(s, "Escape")
            vc.wait_gone(s, "Device Setting", 10)
            expect(process_alive(run.app.pid), "vorix ended")
            expect(empty is not None, "no tuner page")
        finally:
            run.close()


# The Shot Frame page (client coordinates of the settings dialog).
SHOT_FRAME_TAB = (86, 16)
PICTURE_TYPE_BMP = (48, 212)
# The Bitmap Format buttons by caption: three to a row, the format each
# selects named by its caption.
BITMAP_FORMAT = {"Default": (196, 212), "RGB32": (288, 212), "RGB24": (380, 212),
                 "RGB565": (196, 238), "RGB555": (288, 238), "RGB8": (380, 238)}


def choose_bitmap_format(s, geo, caption, name):
    """Settings, Shot Frame: BMP and the Bitmap Format button of `caption`,
    OK."""
    _, dgeo = open_settings(s, geo)
    # A new dialog opens on its first page: the tab's click is seen taken
    # once the window shows another page.
    first = vc.settled(s, f"{name}-settings", dgeo)
    press(s, dgeo, SHOT_FRAME_TAB)
    vc.wait_redrawn(s, f"{name}-shot-frame", dgeo, first)
    press(s, dgeo, PICTURE_TYPE_BMP)
    press(s, dgeo, BITMAP_FORMAT[caption])
    vc.settled(s, f"{name}-chosen", dgeo)
    press(s, dgeo, OK_BUTTON)
    vc.wait_gone(s, "Setting", 10)


def bmp_header(path):
    """Bits per pixel, compression, the colour table or masks (as 32-bit
    numbers), where the rows start and the picture's size, read from the
    file's headers."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:2] == b"BM" and len(data) >= 54, f"{path} is no BMP")
    num = lambda at, n: int.from_bytes(data[at:at + n], "little")
    info = num(14, 4)
    offset, bits, compression, used = num(10, 4), num(28, 2), num(30, 4), num(46, 4)
    table = [num(at, 4) for at in range(14 + info, offset, 4)]
    # A negative height marks rows stored top down.
    height = abs(int.from_bytes(data[22:26], "little", signed=True))
    return {"bits": bits, "compression": compression, "used": used, "table": table, "offset": offset,
            "dimensions": (num(18, 4), height)}


def magick_mean(path):
    out = subprocess.run(["convert", path, "-format", "%[fx:mean]", "info:"], capture_output=True, text=True)
    expect(out.returncode == 0, f"convert on {path}: {out.stderr}")
    return float(out.stdout)


def rmse(path, reference):
    """ImageMagick's normalised root mean square difference of two pictures."""
    out = subprocess.run(["compare", "-metric", "RMSE", path, reference, "null:"], capture_output=True, text=True)
    m = re.search(r"\(([\d.eE+-]+)\)", out.stderr)
    expect(out.returncode in (0, 1) and m, f"compare {path} {reference}: {out.stderr}")
    return float(m.group(1))


# The camera's bars as 3-3-2 pixels read back at full depth: red and green
# reach 7 x 36, blue 3 x 85.
RGB8_BARS = {(252, 252, 255), (252, 252, 0), (0, 252, 255), (0, 252, 0), (252, 0, 255), (252, 0, 0), (0, 0, 255)}


def check_bitmap_formats():
    """Settings, Shot Frame: BMP with an 8-bit ("RGB8") and then a 16-bit
    ("RGB565") bitmap format, motion detection off. The preview stays live
    and bright after OK (8-bit: in 3-3-2 colours); Snapshot writes a BMP
    at that depth (8-bit with its 256-colour table, 16-bit with 5-6-5
    masks) that ImageMagick reads as the camera's picture, near a 24-bit
    snapshot taken with "RGB24"."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "bmpfmt-preview")
            # The grabber is given the chosen format only without motion
            # detection and colour changes: the settings a new user has.
            values = ini_values(run)
            expect(values.get("isMotionDetector") == "0", f"motion detection is {values.get('isMotionDetector')}")
            album = os.path.join(run.folder, "OtherDevices", "Default")
            taken = {}
            for caption in ("RGB8", "RGB565", "RGB24"):
                name = f"bmpfmt-{caption.lower()}"
                choose_bitmap_format(s, geo, caption, name)
                x0, y0, w, h = vc.PREVIEW_PANEL
                panel = lambda rows: [tuple(p) for r in rows[y0:y0 + h:3] for p in r[x0:x0 + w:3]]
                previous = [None]

                def live():
                    rows = vc.shot(s, f"{name}-preview", geo)
                    now = panel(rows)
                    changed = previous[0] is not None and now != previous[0]
                    previous[0] = now
                    luma = panel_luma(rows)
                    state = f"panel luma {luma:.1f}, {'changing' if changed else 'still'}"
                    bars = vc.bar_colours(rows, *vc.PREVIEW_PANEL)
                    if caption == "RGB8":
                        # The preview is drawn from the grabber's 3-3-2
                        # frames: the bars in those colours, not in the
                        # camera's own.
                        y = y0 + h // 3
                        bars = {tuple(rows[y][x]) for x in range(x0 + 2, x0 + w - 2, 4)} & RGB8_BARS
                    state += f", bar colours {sorted(bars)}"
                    return changed and luma > 60 and len(bars) >= 6, state
                vc.wait_for(f"{caption}: the live preview", live, timeout=30)

                before = set(vc.files_below(album, (".bmp",)))
                vc.click(s, geo, vc.OD_SHOT)

                def written():
                    new = sorted(set(vc.files_below(album, (".bmp",))) - before)
                    done = bool(new) and subprocess.run(["identify", new[0]], capture_output=True).returncode == 0
                    return done, f"pictures: {vc.files_below(run.folder, ('.bmp', '.jpg'))[-6:]}"
                vc.wait_for(f"{caption}: the BMP snapshot", written, timeout=30)
                picture = sorted(set(vc.files_below(album, (".bmp",))) - before)[0]
                taken[caption] = picture
                head = bmp_header(picture)
                # ImageMagick's reading: width, height, bits per channel and
                # class (a picture of a colour table is PseudoClass).
                identified = subprocess.run(["identify", "-format", "%w %h %z %r", picture],
                                            capture_output=True, text=True).stdout.split()
                print(f"{caption}: {os.path.basename(picture)} {head['bits']} bits, compression "
                      f"{head['compression']}, {len(head['table'])} table entries; identify: {identified}")
                expect(magick_mean(picture) > 0.25, f"{caption}: the snapshot {picture} is dark")
                if caption == "RGB8":
                    expect(head["bits"] == 8 and head["compression"] == 0, f"{caption}: {picture} is {head}")
                    expect(len(head["table"]) == 256 and head["used"] in (0, 256),
                           f"{caption}: {len(head['table'])} colours in the table, {head['used']} used")
                    expect(head["table"][0] == 0 and head["table"][255] == 0xFCFCFF,
                           f"{caption}: the table runs {head['table'][0]:06x} .. {head['table'][255]:06x}")
                    expect(identified[3:4] == ["PseudoClass"], f"{caption}: ImageMagick reads {identified}")
                    # The camera's grey bars stay grey down to the last row:
                    # no dither error collecting there as colour.
                    width, height = head["dimensions"]
                    bar = width // 8
                    for i in range(1, 7):
                        def means(top):
                            out = subprocess.run(["convert", picture, "-crop", f"{bar - 20}x8+{i * bar + 10}+{top}",
                                                  "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"],
                                                 capture_output=True, text=True).stdout.split()
                            return [float(v) for v in out]
                        last, above = means(height - 8), means(height - 40)
                        expect(len(last) == 3 and len(above) == 3 and
                               max(abs(a - b) for a, b in zip(last, above)) < 0.08,
                               f"{caption}: grey bar {i} is {above} above and {last} in the last rows")
                elif caption == "RGB565":
                    expect(head["bits"] == 16 and head["compression"] == 3 and head["table"] == [0xF800, 0x07E0, 0x001F],
                           f"{caption}: {picture} is {head}")
                    expect(identified[3:4] == ["DirectClass"], f"{caption}: ImageMagick reads {identified}")
                else:
                    expect(head["bits"] == 24, f"{caption}: {picture} is {head}")
                expect(identified[:2] == [str(v) for v in head["dimensions"]],
                       f"{caption}: ImageMagick reads {identified}, the header says {head['dimensions']}")
            for caption, most in (("RGB8", 0.15), ("RGB565", 0.06)):
                difference = rmse(taken[caption], taken["RGB24"])
                print(f"{caption} against RGB24: RMSE {difference:.4f}")
                expect(difference <= most, f"{caption}: the snapshot differs from the 24-bit one by {difference:.4f}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def jpeg_size(picture):
    r = subprocess.run(["djpeg", "-pnm", picture], capture_output=True)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if r.returncode == 0 and m else None


def check_stream_format():
    """Device Setting's Stream Format button shows the camera's stream
    format page, opened on the size the program records at; the smallest
    size chosen there and OK, the device dialog cancelled, the next
    snapshot is that small (djpeg reads it)."""
    status = missing_tools(("djpeg",))
    if status is not None:
        raise SystemExit(status)
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"PictrueSize": "100"})
            wid, geo = vc.open_preview(s, "stream-format-preview")
            vc.click(s, geo, DEVICE_SETTING_BUTTON)
            dlg = s.wait_viewable(s.find_window("Device Setting", timeout=20))
            dgeo = s.geometry(dlg)
            vc.wait_redrawn(s, "stream-format-device", dgeo, None)
            press(s, dgeo, DEVICE_STREAM_BUTTON)
            page = s.wait_viewable(s.find_window("Stream Format", timeout=20))
            pgeo = s.geometry(page)
            shown = vc.wait_redrawn(s, "stream-format-page", pgeo, None)
            # The list drops at the press; the first size is the smallest.
            press(s, pgeo, STREAM_OUTPUT_SIZE)
            key(s, "Home")
            key(s, "Return")
            changed_shot(s, "stream-format-smallest", pgeo, shown)
            key(s, "Return")
            vc.wait_gone(s, "Stream Format", 20)
            # Cancel keeps what the device's own pages did.
            key(s, "Escape")
            vc.wait_gone(s, "Device Setting", 20)
            expect(process_alive(run.app.pid), "vorix ended")

            vc.click(s, geo, vc.OD_SHOT)
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(run.folder, (".jpg",))), "no picture"),
                        timeout=30)
            picture = vc.files_below(run.folder, (".jpg",))[0]
            size = None

            def decoded():
                nonlocal size
                size = jpeg_size(picture)
                return size is not None, "not a complete JPEG yet"
            vc.wait_for("a complete JPEG", decoded, timeout=10)
            expect(size == SMALLEST_SIZE, f"the snapshot is {size}, not {SMALLEST_SIZE}")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
