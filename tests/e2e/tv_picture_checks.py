#!/usr/bin/python3
"""The TV card's picture at the size chosen in Device Setting: shown and
recorded 4:3 whatever its pixel count, and a size the card cannot give
with its standard told, not silently replaced; the broadcast sizes the
card gives on its standard offered, and those it refuses not:
tv_picture_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from screenshots and the message boxes; what the program wrote with
ffprobe and djpeg.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import DEVICE_SETTING_BUTTON, wait_bars  # noqa: E402
from recorded_video_checks import record, wait_recording  # noqa: E402

TV_START = vc.OD_START                # the TV panel's Start/Stop, where the other devices' is
VIDEO_SIZE_LIST = (208, 198)          # the Device Setting dialog's Video Input Size list (dialog coordinates)
DIALOG_OK = (418, 421)


def tv_sizes(run):
    """The TV card's size list as its store caches it, entry 0 the Default."""
    tv = [v for k, v in modes.registry_sections(run).items() if "sim tv" in k.lower()]
    for values in tv:
        found = {int(n): text for n, text in re.findall(r"^FMT(\d{3})=sz:(.*)$", values, re.M)}
        if found:
            return [found[i].strip() for i in sorted(found)]
    return []


def choose_size(s, run, geo, size, name):
    """Device Setting in the TV mode: `size` in the Video Input Size list, OK."""
    vc.click(s, geo, DEVICE_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window("Device Setting", timeout=30))
    dgeo = s.geometry(dlg)
    sizes = tv_sizes(run)
    expect(size in sizes[1:], f"{size} is not among the card's sizes {sizes}")
    vc.settled(s, f"{name}-dialog", dgeo)
    s.xdotool("mousemove", dgeo[0] + VIDEO_SIZE_LIST[0], dgeo[1] + VIDEO_SIZE_LIST[1])
    s.xdotool("click", "1")
    for _ in range(sizes.index(size)):
        s.xdotool("key", "Down")
    s.xdotool("key", "Return")
    vc.shot(s, f"{name}-chosen", dgeo)
    s.xdotool("mousemove", dgeo[0] + DIALOG_OK[0], dgeo[1] + DIALOG_OK[1])
    s.xdotool("click", "1")
    vc.wait_gone(s, "Device Setting", 30)


def picture_rows(rows):
    """How many rows of the picture panel the picture covers, counted down
    the camera's yellow bar (the second of eight): the letterbox is black."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    x = x0 + w * 3 // 16
    return sum(1 for y in range(y0, y0 + h) if rows[y][x][0] > 150 and rows[y][x][1] > 150)


def probe_shape(video):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,display_aspect_ratio", "-of", "csv=p=0", video],
                         capture_output=True, text=True)
    return out.stdout.strip(), out.stderr[-200:]


def shown_four_three(s, geo, name):
    """The panel shows the picture 4:3: it covers the panel's height (a 3:2
    letterbox leaves bands above and below)."""
    x0, y0, w, h = vc.PREVIEW_PANEL

    def filled():
        covered = picture_rows(vc.shot(s, name, geo))
        # The panel (less its border) is 4:3 itself; a 3:2 picture in it
        # covers some 88 % of its height.
        return covered >= (w * 3 // 4) - 8, f"the picture covers {covered} of the panel's {h} rows"
    vc.wait_for(f"{name}: the picture 4:3 in its panel", filled, timeout=30)


def snapshot(s, run, geo, name):
    """Snapshot in the TV panel: the new picture's path, once djpeg reads it."""
    before = set(vc.files_below(run.folder, (".jpg",)))
    vc.click(s, geo, vc.OD_SHOT)

    def snapped():
        new = [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before]
        return bool(new) and jpeg_size(new[0]) is not None, f"new pictures {new}"
    vc.wait_for(f"{name}: the snapshot", snapped, timeout=30)
    return [p for p in vc.files_below(run.folder, (".jpg",)) if p not in before][0]


def check_tv_shown_and_recorded_four_three():
    """TV, Device Setting: Video Input Size 720x480 with NTSC M, OK: no message,
    the panel shows the picture 4:3 (not letterboxed as 3:2), a snapshot
    and the recording's companion picture are 640x480 (a picture file
    written 720x480 shows 3:2, squeezed, in every viewer and in the
    browser's thumbnails), and a recording, AVI and then ASF, is 4:3 by
    ffprobe's display aspect."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "shape-tv")
            wait_bars(s, geo, "shape-tv-bars")
            choose_size(s, run, geo, "720x480", "shape-720x480")
            wait_bars(s, geo, "shape-720x480-bars")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], check=False).split()
            expect(not shown, "a warning came for a size the card gives")
            shown_four_three(s, geo, "shape-720x480-panel")
            shot = snapshot(s, run, geo, "shape-snapshot")
            expect(jpeg_size(shot) == (640, 480), f"{shot}: {jpeg_size(shot)}")
            record(s, geo, TV_START, "shape-avi", run)
            video = wait_recording(s, run, "shape-avi")
            shape, err = probe_shape(video)
            expect(video.endswith(".avi") and shape == "720,480,4:3", f"{video}: {shape!r} ({err})")
            companion = os.path.splitext(video)[0] + ".jpg"
            vc.wait_for("the recording's companion picture",
                        lambda: (jpeg_size(companion) is not None, vc.files_below(run.folder, (".jpg",))), timeout=30)
            expect(jpeg_size(companion) == (640, 480), f"{companion}: {jpeg_size(companion)}")

            # The same card into ASF: the writer's own frame size, still 4:3.
            vc.go_home(s, geo, "shape-home")
            vc.restart_with(s, run, {"CodecType": "1"})
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "shape-asf-tv")
            wait_bars(s, geo, "shape-asf-bars")
            shown_four_three(s, geo, "shape-asf-panel")
            record(s, geo, TV_START, "shape-asf", run)

            def stamped_asf():
                return [v for v in vc.files_below(run.folder, (".asf", ".wmv"))
                        if vc.STAMPED.match(os.path.basename(v))]
            vc.wait_for("the stamped ASF recording",
                        lambda: (bool(stamped_asf()), vc.files_below(run.folder, ("",))[-12:]), timeout=120)
            asf = stamped_asf()[0]
            shape, err = probe_shape(asf)
            expect(shape.endswith(",4:3"), f"{asf}: {shape!r} ({err})")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def jpeg_size(path):
    out = subprocess.run(["djpeg", "-pnm", path], capture_output=True)
    if out.returncode != 0:
        return None
    fields = out.stdout.split(maxsplit=3)
    return int(fields[1]), int(fields[2])


def check_tv_size_not_in_standard_told():
    """TV, Device Setting: Video Input Size 720x576 with NTSC M, whose 480 lines
    the card cannot stretch to it, and OK: a warning names the size, the
    standard and the size the card gives instead, and a snapshot is that
    picture in its 4:3 shape, its height kept (djpeg)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "cif-tv")
            wait_bars(s, geo, "cif-tv-bars")
            choose_size(s, run, geo, "720x576", "cif-720x576")
            text = warning_text(s, "cif-told", timeout=60)
            m = re.search(r"(\d+)x(\d+) pictures", text)
            expect("720x576" in text and "NTSC M" in text and m, f"the warning: {text!r}")
            given = (int(m.group(1)), int(m.group(2)))
            expect(given != (720, 576), f"the warning: {text!r}")
            wait_bars(s, geo, "cif-bars")
            shot = snapshot(s, run, geo, "cif-snapshot")
            shaped = ((given[1] * 4 + 1) // 3, given[1])
            expect(jpeg_size(shot) == shaped, f"{shot}: {jpeg_size(shot)}, the warning said {given}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_tv_broadcast_sizes_offered():
    """TV on NTSC M: Device Setting offers the broadcast sizes the card's
    scaler gives on NTSC (352x240 among them) and none of the 576-line ones
    it refuses there but does not list itself (704x574); 352x240, OK: no
    warning, and the recording is 352x240 by ffprobe."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "TV", "ntsc-tv")
            wait_bars(s, geo, "ntsc-tv-bars")
            sizes = tv_sizes(run)
            for size in ("176x144", "352x240", "352x288", "480x480", "704x480"):
                expect(size in sizes[1:], f"{size} is not among the card's sizes {sizes}")
            expect("704x574" not in sizes, f"a size the card refuses on NTSC is offered: {sizes}")
            choose_size(s, run, geo, "352x240", "ntsc-352x240")
            wait_bars(s, geo, "ntsc-352x240-bars")
            shown = s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], check=False).split()
            expect(not shown, "a warning came for a size the card gives")
            record(s, geo, TV_START, "ntsc-avi", run)
            video = wait_recording(s, run, "ntsc-avi")
            shape, err = probe_shape(video)
            expect(shape.startswith("352,240,"), f"{video}: {shape!r} ({err})")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "djpeg", "ffprobe",
                                       "ffmpeg"))


if __name__ == "__main__":
    sys.exit(main())
