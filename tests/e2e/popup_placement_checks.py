#!/usr/bin/python3
"""Where the pop-ups show and what they leave alone: typing into an open
dialog keeps its letters, pop-ups keep clear of open windows and buttons,
progress windows stack in the screen's corner, the hint at start-up stays
clear of the start page's buttons: popup_placement_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import vorix_checks as vc  # noqa: E402
import mail_outage_checks as outage  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from program_helpers import (  # noqa: E402
    FIRST_TAB, HINT_TITLE, PREFIX_FIELD, SETTINGS_BUTTON, SETTINGS_OK, SETTINGS_TITLE,
    SMTP_SCRIPT, WAITING_TITLE, alarm_with_servers, at, closed_port, covers, focus, ini_value, mail_settings, overlap,
    served, viewable_windows)


def typing_keeps_its_letters(wm):
    """While alarms mail and upload (their progress windows showing,
    changing and going), the user types into a field of the Settings
    dialog: every letter lands in the field, the dialog keeps the keyboard
    throughout, and OK stores what was typed."""
    with served("vorix-roadc-typing-") as (work, servers), XSession(800, 600) as s:
        if wm:
            vc.start_openbox(s)
        run = vc.Run(s)
        try:
            # The box moves in bursts, for ten minutes and more: its minute
            # of steady motion was spent on a busy machine before the
            # middle letter (the check's own waits and typing took longer),
            # and with the motion over, no alarm made a pop-up to wait for.
            alarm_with_servers(s, run, work, servers, motion="bursts")
            wid, geo = vc.open_preview(s, "roadc-typing-before")
            vc.wait_for("the alarm's progress windows", lambda: (bool(viewable_windows(s, WAITING_TITLE)), "none"),
                        timeout=90)
            vc.click(s, geo, SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window("Setting", timeout=20))
            dgeo = s.geometry(dlg)
            s.xdotool("mousemove", *at(dgeo, FIRST_TAB))
            s.xdotool("click", "1")
            # The dialog's upper half: the pop-ups stand in the screen's
            # corner, over its lower part.
            upper = (dgeo[0], dgeo[1], dgeo[2], dgeo[3] // 2)
            first_page = vc.settled(s, "roadc-typing-first-page", upper)
            s.xdotool("key", "Right")
            vc.wait_redrawn(s, "roadc-typing-page", upper, first_page)
            s.xdotool("mousemove", *at(dgeo, PREFIX_FIELD))
            s.xdotool("click", "1")
            for _ in range(8):
                s.xdotool("key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
            typed = "DoorCameraEveryLetterArrivesWhileAlarmsRun"
            seen_popups = set()
            lost = []
            # A letter at a time, as a person types, with the pop-ups
            # coming and going meanwhile (mail runs and uploads after each burst).
            def popup_showing():
                # A pop-up showing now, new or one that stays up across
                # several runs (an upload session keeps its window).
                now = set(viewable_windows(s, WAITING_TITLE)) | set(viewable_windows(s, HINT_TITLE))
                seen_popups.update(now)
                return bool(now), f"pop-ups seen while typing: {sorted(seen_popups)}"

            for i, letter in enumerate(typed):
                # The first letter and the middle one each wait for a pop-up
                # on the screen: on a busy machine under a window manager a
                # short mail run's pop-up may come and go between two
                # letters, and typing that met none would tell nothing.
                if i in (0, len(typed) // 2):
                    vc.wait_for("a pop-up while typing", popup_showing, timeout=60)
                s.xdotool("type", "--delay", "0", letter)
                seen_popups.update(viewable_windows(s, WAITING_TITLE))
                seen_popups.update(viewable_windows(s, HINT_TITLE))
                if focus(s) != dlg:
                    lost.append((i, letter, focus(s)))
                time.sleep(0.15)
                if i == len(typed) // 2:
                    vc.shot(s, "roadc-typing-midway", (0, 0, 800, 600))
            expect(len(seen_popups) >= 2, f"too few pop-ups while typing to tell anything: {seen_popups}")
            expect(not lost, f"the keyboard left the dialog: {lost[:5]}")
            vc.shot(s, "roadc-typing-done", (0, 0, 800, 600))
            s.xdotool("mousemove", *at(dgeo, SETTINGS_OK))
            s.xdotool("click", "1")
            vc.wait_gone(s, "Setting", 20)
            vc.click(s, geo, vc.CLOSE_BUTTON)
            expect(run.app.proc.wait(60) == 0, "vorix did not end after Close")
            stored = ini_value(run, "ShotFrame")
            expect(stored == typed, f"typed {typed!r}, the field kept {stored!r}")
        finally:
            run.close()


def check_popups_keep_typing():
    typing_keeps_its_letters(wm=False)


def check_popups_keep_typing_wm():
    typing_keeps_its_letters(wm=True)


def check_popups_clear_of_windows():
    """While alarms upload (the upload pop-up showing and changing) and a
    failed mail has opened the hint window, the user opens Settings: the
    pop-ups move off the dialog and leave the hint's close button free."""
    with served("vorix-roadf-popups-") as (work, servers), XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            ftp_root, log = (os.path.join(work, n) for n in ("ftp", "ftp.log"))
            os.makedirs(ftp_root)
            servers.append(adc.Server(work, "ftpd", adc.FTP_SCRIPT, [ftp_root, log]))
            run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
            # Mail to a port nothing answers on: the hint window opens.
            vc.restart_with(s, run, adc.delivery_settings(closed_port(), servers[-1].port))
            wid, geo = vc.open_preview(s, "roadf-popups-before")
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=90))
            vc.wait_for("the upload pop-up", lambda: (bool(viewable_windows(s, WAITING_TITLE)), "none"),
                        timeout=90)
            vc.click(s, geo, SETTINGS_BUTTON)
            dlg = s.wait_viewable(s.find_window(SETTINGS_TITLE, timeout=20))
            dgeo = s.geometry(dlg)

            def clear():
                popups = []
                for w in viewable_windows(s, WAITING_TITLE):
                    try:
                        popups.append(s.geometry(w))
                    except Exception:  # gone meanwhile
                        continue
                if not popups:
                    return False, "no pop-up showing"
                hgeo = s.geometry(hint)
                close_button = (hgeo[0] + hgeo[2] - 12, hgeo[1] + 12)
                on_dialog = [p for p in popups if overlap(p, dgeo)]
                on_close = [p for p in popups if covers(p, close_button)]
                return not on_dialog and not on_close, \
                    f"dialog {dgeo}, hint {hgeo}; pop-ups {popups} cover the dialog {on_dialog}, the close button {on_close}"
            vc.wait_for("the pop-ups clear of the dialog and the hint's close button", clear, timeout=60)
            vc.shot(s, "roadf-popups-clear", (0, 0, 800, 600))
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


SCREEN = (1024, 768)


def waiting_windows(s):
    """The visible progress windows: their geometries by window id."""
    out = s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(WAITING_TITLE)}$"], check=False)
    found = {}
    for w in out.split():
        try:
            found[int(w)] = s.geometry(int(w))
        except Exception:  # gone between the search and the look
            pass
    return found


def dark_columns(rows, x0, y0, x1, y1):
    """The first and last columns between x0 and x1 that hold dark (text)
    pixels in rows y0..y1 of the screen, or None."""
    xs = [x for x in range(x0, x1) for y in range(y0, y1) if sum(rows[y][x][:3]) < 250]
    return (min(xs), max(xs)) if xs else None


def painted(rows, geo):
    """Whether a window's face is drawn: most of its inside is light."""
    inside = [rows[y][x] for y in range(geo[1] + 2, geo[1] + geo[3] - 2) for x in range(geo[0] + 2, geo[0] + geo[2] - 2)]
    return sum(1 for p in inside if sum(p[:3]) > 450) * 2 > len(inside)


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
            vc.start_openbox(s)
            run = vc.Run(s)
            try:
                run.app_env["VORIX_SIM_CAMERA_MOTION"] = "box"
                vc.restart_with(s, run, adc.delivery_settings(smtp.port, ftp.port))
                wid, geo = vc.open_preview(s, "wfix-corner-before")
                middle = (geo[0] + geo[2] // 2, geo[1] + geo[3] // 2)
                seen = []
                speed_line = []
                last = {}

                def look():
                    # A move and resize reaches the screen in two steps when
                    # the window manager applies it: its frame at the new
                    # place and size, the program's window inside still at
                    # the old size until the manager's next request. On a
                    # starved server a look fell between the two (the
                    # program's own border cut off where the frame went on),
                    # so only a place that held from one look to the next
                    # counts as where the program put the window.
                    now = waiting_windows(s)
                    found = [g for w, g in now.items() if last.get(w) == g]
                    last.clear()
                    last.update(now)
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
    """A picture left in the mail queue and the SMTP server gone: at start
    the hint tells of the failure, and that mail is off until the user
    ticks it again, at the bottom of the screen,
    clear of the start page's buttons, and the user's first click on a
    button opens its mode."""
    with XSession(*SCREEN) as s:
        vc.start_openbox(s)
        run = vc.Run(s)
        try:
            def queue_picture():
                queue = os.path.join(run.folder, "SendMailtempFile")
                os.makedirs(queue, exist_ok=True)
                subprocess.run(["convert", "-size", "64x48", "xc:#e01010", os.path.join(queue, "left-over.jpg")],
                               check=True)
            # (Pictures an earlier run left for the FTP server are not told
            # of at start: only the first failure of this run's own uploads.)
            vc.restart_with(s, run, {"bSendEmail": "1", **mail_settings(closed_port(), 1)}, queue_picture)
            wid, geo = vc.main_window(s)
            hint = s.wait_viewable(s.find_window(HINT_TITLE, timeout=60))
            hgeo = s.geometry(hint)
            rows = vc.shot(s, "wfix-hint-start", (0, 0) + SCREEN)
            print(f"hint at {hgeo}, main window at {geo}")
            # The corner itself may be held by the mail's progress window
            # (the hint keeps clear of it; progress_corner checks that), so
            # the hint stands on the screen's bottom edge, wholly on it.
            expect(hgeo[1] + hgeo[3] == SCREEN[1] and hgeo[0] >= 0 and hgeo[0] + hgeo[2] <= SCREEN[0],
                   f"the hint {hgeo} is not on the bottom edge of the {SCREEN} screen")
            # It says that mail is now off, and how to have it back.
            text = outage.hint_text(s, hgeo).strip()
            print(f"hint: {text!r}")
            expect("). Send Email is off until the program starts again" in text and "tick Send Email" in text,
                   f"the hint does not say that Send Email is off and how to switch it on: {text!r}")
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


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "xclip", "ffprobe", "openbox", "xprop", "convert"), adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
