#!/usr/bin/python3
"""The video sizes of Device Setting: the list offers the sizes the camera
gives and no others, and a size the camera refuses, chosen and confirmed,
is told and gives way to the size in use, which the dialog shows when it
opens again: video_size_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, here a camera that lists
three sizes and refuses its largest. The list's texts are read from the
settings store the program caches them in; how many rows the dropped list
holds and which one is chosen, from the screen.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import modes_live_checks as modes  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import DEVICE_SETTING_BUTTON, wait_bars  # noqa: E402
from tv_picture_checks import DIALOG_OK, VIDEO_SIZE_LIST  # noqa: E402

SIZES = ("320x240", "640x480", "1280x720")   # the camera's own
REFUSED = "1280x720"


def store_path(run):
    return os.path.join(run.folder, "home", ".config", "vorix", "HKEY_CURRENT_USER.reg")


def camera_values(run):
    """The text of the camera's section of the settings store."""
    camera = [v for k, v in modes.registry_sections(run).items() if "sim camera" in k.lower() and "FMT000" in v]
    expect(camera, "the store has no size list of the camera")
    return camera[0]


def camera_sizes(run):
    """The camera's size list as the store caches it, entry 0 the Default."""
    found = {int(n): text for n, text in re.findall(r"^FMT(\d{3})=sz:(.*)$", camera_values(run), re.M)}
    return [found[i].strip() for i in sorted(found)]


def is_highlight(rgb):
    # The chosen row's fill, the classic selection blue (10, 36, 106).
    r, g, b = rgb[:3]
    return r < 50 and g < 70 and 80 <= b <= 150


def highlight_top(rows, width):
    """The first row of the dropped list's chosen row, read down a column at
    its right, where no text reaches; None while there is none."""
    x = width - 6
    for y, row in enumerate(rows):
        if is_highlight(row[x]):
            return y
    return None


def open_device_setting(s, geo, name):
    vc.click(s, geo, DEVICE_SETTING_BUTTON)
    dlg = s.wait_viewable(s.find_window("Device Setting", timeout=30))
    dgeo = s.geometry(dlg)
    vc.settled(s, f"{name}-dialog", dgeo)
    return dgeo


def drop_size_list(s, dgeo, name):
    """The Video Input Size list dropped: its geometry and the top of its chosen
    row, once drawn."""
    s.xdotool("mousemove", dgeo[0] + VIDEO_SIZE_LIST[0], dgeo[1] + VIDEO_SIZE_LIST[1])
    s.xdotool("click", "1")
    lgeo = vc.wait_for(f"{name}: the size list dropped", lambda: vc.popup_menu(s, dgeo), timeout=10)
    chosen = [None]

    def drawn():
        chosen[0] = highlight_top(vc.shot(s, name, lgeo), lgeo[2])
        return chosen[0] is not None, "no chosen row drawn"
    vc.wait_for(f"{name}: the chosen size shown", drawn, timeout=10)
    return lgeo, chosen[0]


def moved_highlight(s, name, lgeo, before):
    """The top of the chosen row once it has moved from `before`."""
    now = [None]

    def moved():
        now[0] = highlight_top(vc.shot(s, name, lgeo), lgeo[2])
        return now[0] is not None and now[0] != before, f"the chosen row at {now[0]}"
    vc.wait_for(f"{name}: the chosen row moved", moved, timeout=10)
    return now[0]


def close_list(s, dgeo, key):
    s.xdotool("key", key)
    vc.wait_for("the size list closed", lambda: (not vc.popup_menu(s, dgeo)[0], "the list still shows"), timeout=10)


def check_video_sizes_offered_and_in_use():
    """OD, Device Setting: the Video Input Size list holds Default and the
    camera's three sizes, no more; its largest, which the camera refuses,
    chosen and OK: a warning names it and the size the camera gives; the
    preview runs on; Device Setting again shows that size chosen, not the
    refused one, and the store keeps it when the program closes."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            # The camera of this run lists three sizes; the first start's
            # store cached the usual camera's, so it goes and the camera is
            # asked anew.
            vc.main_window(s)
            run.app_env["VORIX_SIM_CAMERA_SIZES"] = ",".join(SIZES)
            run.app_env["VORIX_SIM_CAMERA_REFUSED_SIZES"] = REFUSED
            vc.restart_with(s, run, {}, prepare=lambda: os.remove(store_path(run)))
            wid, geo = vc.open_preview(s, "vsize-preview")

            dgeo = open_device_setting(s, geo, "vsize-first")
            sizes = camera_sizes(run)
            expect(sizes[1:] == list(SIZES), f"the size list {sizes}")
            lgeo, first = drop_size_list(s, dgeo, "vsize-first-list")
            s.xdotool("key", "Down")
            second = moved_highlight(s, "vsize-first-down", lgeo, first)
            row = second - first
            expect(row > 0, f"the chosen row moved up: {first} to {second}")
            shown = (lgeo[3] - 2) / row
            expect(shown == len(sizes), f"the list shows {shown} rows of {row} pixels, not the {len(sizes)} sizes")
            at = round((second - 1) / row)
            for _ in range(sizes.index(REFUSED) - at):
                s.xdotool("key", "Down")
            close_list(s, dgeo, "Return")
            vc.shot(s, "vsize-refused-chosen", dgeo)
            s.xdotool("mousemove", dgeo[0] + DIALOG_OK[0], dgeo[1] + DIALOG_OK[1])
            s.xdotool("click", "1")
            vc.wait_gone(s, "Device Setting", 30)
            text = warning_text(s, "vsize-told", timeout=60)
            given = re.search(r"(\d+x\d+) pictures", text)
            expect(REFUSED in text and given, f"the warning: {text!r}")
            in_use = given.group(1)
            expect(in_use in SIZES and in_use != REFUSED, f"the warning: {text!r}")
            wait_bars(s, geo, "vsize-bars")

            dgeo = open_device_setting(s, geo, "vsize-again")
            lgeo, top = drop_size_list(s, dgeo, "vsize-again-list")
            chosen = sizes[round((top - 1) / row)]
            expect(chosen == in_use, f"the dialog shows {chosen} chosen, the camera gives {in_use}")
            close_list(s, dgeo, "Escape")
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Device Setting", 30)
            expect(process_alive(run.app.pid), "vorix ended")

            vc.go_home(s, geo, "vsize-home")
            vc.close_program(s, run)
            stored = re.search(r"^VideoSize=dword:([0-9a-f]+)$", camera_values(run), re.M)
            expect(stored and int(stored.group(1), 16) == sizes.index(in_use, 1),
                   f"the store keeps the size {stored.group(0) if stored else None}")
        finally:
            run.close()


def stored_size(run):
    """The camera's VideoSize as the settings store holds it; None when absent."""
    found = re.search(r"^VideoSize=dword:([0-9a-f]+)$", camera_values(run), re.M)
    return int(found.group(1), 16) if found else None


def check_video_size_survives_kill():
    """OD, Device Setting: 320x240 chosen from the Video Input Size list and
    OK; the store holds it as OK returns (read from its file), the program
    is killed (SIGKILL) at once, and the program started again opens Device
    Setting with 320x240 chosen (the dropped list's highlighted row)."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "vkill-preview")
            dgeo = open_device_setting(s, geo, "vkill-first")
            sizes = camera_sizes(run)
            want = sizes.index("320x240", 1)
            expect(stored_size(run) != want, f"the camera starts at 320x240 already: {stored_size(run)}")
            lgeo, top = drop_size_list(s, dgeo, "vkill-first-list")
            row = (lgeo[3] - 2) / len(sizes)
            at = round((top - 1) / row)
            s.xdotool("key", "Down" if want > at else "Up")
            for _ in range(abs(want - at) - 1):
                s.xdotool("key", "Down" if want > at else "Up")
            close_list(s, dgeo, "Return")
            vc.shot(s, "vkill-chosen", dgeo)
            s.xdotool("mousemove", dgeo[0] + DIALOG_OK[0], dgeo[1] + DIALOG_OK[1])
            s.xdotool("click", "1")
            vc.wait_gone(s, "Device Setting", 30)
            vc.wait_for("320x240 in the settings store",
                        lambda: (stored_size(run) == want, f"VideoSize={stored_size(run)}"), timeout=30)
            expect(process_alive(run.app.pid), "vorix ended")
            run.app.proc.kill()
            run.app.proc.wait(20)
            expect(stored_size(run) == want, f"after kill -9 the store holds VideoSize={stored_size(run)}")

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            wid, geo = vc.open_preview(s, "vkill-again-preview")
            dgeo = open_device_setting(s, geo, "vkill-again")
            lgeo, top = drop_size_list(s, dgeo, "vkill-again-list")
            chosen = sizes[round((top - 1) / row)]
            expect(chosen == "320x240", f"the restarted program shows {chosen} chosen")
            close_list(s, dgeo, "Escape")
            s.xdotool("key", "Escape")
            vc.wait_gone(s, "Device Setting", 30)
            vc.go_home(s, geo, "vkill-home")
            vc.close_program(s, run)
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip"))


if __name__ == "__main__":
    sys.exit(main())
