#!/usr/bin/python3
"""Where the program's small windows show, and what the browser's preview
shows after a delete: wfix_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, under openbox where a user
would have a window manager. Screenshots stay in the screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import walk_mail_checks as wmail  # noqa: E402
from walk_findings_checks import SMTP_SCRIPT, start_openbox  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

WAITING_TITLE = "Waiting..."
HINT_TITLE = "Hint"
SCREEN = (1024, 768)
HOME_BUTTON_HALF = 60   # a start-page button reaches this far from its centre


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def waiting_windows(s):
    """Geometries of the visible progress windows."""
    out = s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(WAITING_TITLE)}$"], check=False)
    found = []
    for w in out.split():
        try:
            found.append(s.geometry(int(w)))
        except Exception:  # gone between the search and the look
            pass
    return found


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def covers(geo, point):
    return geo[0] <= point[0] < geo[0] + geo[2] and geo[1] <= point[1] < geo[1] + geo[3]


def dark_columns(rows, x0, y0, x1, y1):
    """The first and last columns between x0 and x1 that hold dark (text)
    pixels in rows y0..y1 of the screen, or None."""
    xs = [x for x in range(x0, x1) for y in range(y0, y1) if sum(rows[y][x][:3]) < 250]
    return (min(xs), max(xs)) if xs else None


def painted(rows, geo):
    """Whether a window's face is drawn: most of its inside is light."""
    inside = [rows[y][x] for y in range(geo[1] + 2, geo[1] + geo[3] - 2) for x in range(geo[0] + 2, geo[0] + geo[2] - 2)]
    return sum(1 for p in inside if sum(p[:3]) > 450) * 2 > len(inside)


def restart_prepared(s, run, values, prepare):
    """Closes the program, puts `values` into its Capture.ini, runs
    prepare() while it is down, and starts it again."""
    wid, geo = vc.main_window(s)
    vc.click(s, geo, vc.CLOSE_BUTTON)
    expect(run.app.proc.wait(20) == 0, "vorix did not end after Close")
    ini = os.path.join(run.folder, "Capture.ini")
    with open(ini) as f:
        text = f.read()
    for key, value in values.items():
        expect(f"\n{key}=" in text, f"Capture.ini has no {key}")
        text = re.sub(rf"\n{key}=[^\n]*", f"\n{key}={value}", text)
    with open(ini, "w") as f:
        f.write(text)
    prepare()
    run.app = s.start([run.program], stdin=False, env=run.app_env)


def check_progress_corner():
    """Alarms that mail and upload at once: both progress windows sit at the
    bottom right of the screen, neither over the other nor over the live
    picture or the mode's buttons, and the upload's speed and time line
    shows whole inside its window."""
    work = tempfile.mkdtemp(prefix="vorix-wfix-corner-")
    mail_dir = os.path.join(work, "mail")
    ftp_root = os.path.join(work, "ftp")
    os.makedirs(mail_dir)
    os.makedirs(ftp_root)
    gate = os.path.join(work, "gate")
    smtp = adc.Server(work, "smtpd", SMTP_SCRIPT, [mail_dir, gate])
    ftp = adc.Server(work, "ftpd", adc.FTP_SCRIPT, [ftp_root])
    try:
        with XSession(*SCREEN) as s:
            start_openbox(s)
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, adc.delivery_settings(smtp.port, ftp.port))
                wid, geo = vc.open_preview(s, "wfix-corner-before")
                middle = (geo[0] + geo[2] // 2, geo[1] + geo[3] // 2)
                seen = []
                speed_line = []

                def look():
                    found = waiting_windows(s)
                    seen.extend(found)
                    # The mail window stays while the server holds its
                    # answer; the upload window comes with every upload.
                    if len(found) >= 2:
                        rows = s.screenshot(os.path.join(vc.SHOTS, "vorix-wfix-corner-both.png"))
                        top = min(found, key=lambda g: g[1])
                        # A window just mapped shows what lay behind it
                        # (dark) until the program has drawn its light face:
                        # measured before that, the line would seem to run
                        # from edge to edge.
                        line = painted(rows, top) and dark_columns(rows, top[0] + 2, top[1] + 30,
                                                                    top[0] + top[2] - 2, top[1] + top[3] - 3)
                        if line:
                            speed_line.append((top, line))
                        return bool(speed_line), found
                    return False, found
                both = vc.wait_for("the mail and upload windows at once, with the speed line", look, timeout=120)
                print(f"progress windows: {both}; all seen: {sorted(set(seen))}")
                # Their rows in the corner, unless a row would cover one of
                # the main window's buttons: then the nearest free place.
                buttons = {name: (geo[0] + x, geo[1] + y) for name, (x, y) in
                           {"Start": vc.OD_START, "Snapshot": vc.OD_SHOT, "Motion": (578, 414)}.items()}
                for g in set(seen):
                    expect(g[0] + g[2] == SCREEN[0], f"the progress window {g} is not at the screen's right edge")
                    expect(SCREEN[1] - 4 * g[3] - 40 <= g[1] and g[1] + g[3] <= SCREEN[1],
                           f"the progress window {g} is not in the screen's bottom corner")
                    expect(not covers(g, middle), f"the progress window {g} covers the live picture's middle {middle}")
                    for name, centre in buttons.items():
                        expect(not covers(g, centre), f"the progress window {g} covers {name} at {centre}")
                expect(not overlap(both[0], both[1]), f"the progress windows overlap: {both}")
                top, line = speed_line[-1]
                expect(line[1] < top[0] + top[2] - 6,
                       f"the speed line {line} runs to the window's right edge {top[0] + top[2]}: cut")

                with open(gate, "w") as f:
                    f.write("go\n")
                vc.wait_for("a mail at the server",
                            lambda: (any(n.endswith(".eml") for n in os.listdir(mail_dir)), "none"), timeout=60)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        smtp.stop()
        ftp.stop()


def check_hint_at_start():
    """A picture left in the upload queue and the FTP server gone: at start
    the hint tells of the failure, and that upload is off until the user
    ticks it again, in the bottom-right corner of the screen,
    clear of the start page's buttons, and the user's first click on a
    button opens its mode."""
    with XSession(*SCREEN) as s:
        start_openbox(s)
        run = vc.Run(s)
        try:
            def queue_picture():
                queue = os.path.join(run.folder, "UploadTempFile")
                os.makedirs(queue, exist_ok=True)
                subprocess.run(["convert", "-size", "64x48", "xc:#e01010", os.path.join(queue, "left-over.jpg")],
                               check=True)
            restart_prepared(s, run, {"bFTPUpload": "1", "FTPHostAddress": "127.0.0.1",
                                      "FTPPort": str(closed_port()), "FTPUserName": "camera",
                                      "FTPPassword": "secret", "FTPFolder": "AlarmPicture"}, queue_picture)
            wid, geo = vc.main_window(s)
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=60))
            hgeo = s.geometry(hint)
            rows = vc.shot(s, "wfix-hint-start", (0, 0) + SCREEN)
            print(f"hint at {hgeo}, main window at {geo}")
            expect(hgeo[0] + hgeo[2] == SCREEN[0] and hgeo[1] + hgeo[3] == SCREEN[1],
                   f"the hint {hgeo} is not in the bottom-right corner of the {SCREEN} screen")
            # It says that upload is now off, and how to have it back.
            text = wmail.hint_text(s, hgeo).strip()
            print(f"hint: {text!r}")
            expect("). FTP Upload is off until the program starts again" in text and "tick FTP Upload" in text,
                   f"the hint does not say that FTP Upload is off and how to switch it on: {text!r}")
            for mode, (x, y) in vc.HOME_BUTTONS.items():
                centre = (geo[0] + x, geo[1] + y)
                expect(not covers(hgeo, centre), f"the hint {hgeo} covers the {mode} button at {centre}")
                expect(vc.is_button_face(rows[centre[1]][centre[0]]),
                       f"the {mode} button does not show at {centre}: {rows[centre[1]][centre[0]]}")
            # One click, as the user gave it: the mode opens.
            vc.click(s, geo, vc.HOME_BUTTONS["OD"])

            # The hint still covers the page's lower right: the mode's
            # toolbar and live picture tell that it opened.
            def od_page():
                shown = vc.shot(s, "wfix-hint-first-click", geo)
                toolbar = vc.is_button_face(vc.pixel(shown, *vc.START_PAGE_BUTTON))
                bars = vc.bar_colours(shown, *vc.PREVIEW_PANEL)
                return toolbar and len(bars) >= 6, f"on {vc.page_of(shown)}, bar colours {sorted(bars)}"
            vc.wait_for("the first click opening the mode", od_page, timeout=60)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


PREVIEW_MIDDLE = (431, 236)   # the middle of the browser's picture panel (window coordinates)


def check_delete_preview():
    """The browser shows a picture; Delete moves it to the trash and the
    preview shows the picture the column selects next; when the last one
    goes, the preview shows none of them."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            os.makedirs(album, exist_ok=True)
            for name, colour in (("a-red.jpg", "#e01010"), ("b-green.jpg", "#10c010")):
                subprocess.run(["convert", "-size", "320x240", f"xc:{colour}", os.path.join(album, name)], check=True)

            def thumbnails():
                rows = vc.shot(s, "wfix-delete-column", geo)
                counts = [vc.colourful(rows, vc.viewer_cell(i)[0] - 40, vc.viewer_cell(i)[1] - 30, 80, 60)
                          for i in range(2)]
                return all(c > 500 for c in counts), f"on {vc.page_of(rows)}: coloured pixels {counts}"
            vc.open_mode(s, geo, "BF", "wfix-delete-column", ready=thumbnails)

            def preview(name, want):
                def probe():
                    rgb = tuple(vc.shot(s, name, geo)[PREVIEW_MIDDLE[1]][PREVIEW_MIDDLE[0]][:3])
                    return want(rgb), rgb
                return probe
            red = lambda p: p[0] > 180 and p[1] < 80 and p[2] < 80
            green = lambda p: p[1] > 150 and p[0] < 80 and p[2] < 80
            cell = vc.viewer_cell(0)
            s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
            s.xdotool("click", "1")
            vc.wait_for("the red picture in the preview", preview("wfix-delete-red", red), timeout=20)

            def delete(shot_name):
                s.xdotool("key", "Delete")
                question = s.wait_viewable(s.find_window("Delete", timeout=20))
                s.xdotool("windowfocus", str(question))
                s.xdotool("key", "y")
                vc.wait_gone(s, "Delete", 20)
                vc.shot(s, shot_name, geo)
            delete("wfix-delete-after-first")
            trash = os.path.join(run.folder, "home", ".local", "share", "Trash", "files")
            vc.wait_for("the red picture in the trash",
                        lambda: (os.path.exists(os.path.join(trash, "a-red.jpg")), vc.files_below(album, ("",))),
                        timeout=20)
            vc.wait_for("the next picture in the preview", preview("wfix-delete-next", green), timeout=20)

            s.xdotool("windowfocus", str(wid))
            delete("wfix-delete-after-last")
            vc.wait_for("the green picture in the trash",
                        lambda: (os.path.exists(os.path.join(trash, "b-green.jpg")), vc.files_below(album, ("",))),
                        timeout=20)
            vc.wait_for("the preview without the deleted pictures",
                        preview("wfix-delete-empty", lambda p: not red(p) and not green(p)), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "openbox", "convert"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
