#!/usr/bin/python3
"""What the program tells the user: the first start's notice as information,
a missing sound device told once, and Help and E-mail saying what could not
be opened when no program takes it: user_notices_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices, with loopback SMTP and FTP
servers where a check needs them. What the user saw is read from
screenshots and the X server; what the program wrote with outside tools.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, XSession, expect, process_alive  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402


def check_first_start_is_information():
    """The installed program's first start tells where the user's files go
    in a message titled "Information" with the information icon (blue),
    not a warning (yellow); it names the folders."""
    import installed_checks as x1
    with tempfile.TemporaryDirectory(prefix="vorix-roadd-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        x1.install(prefix)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with XSession(800, 600) as s:
            env = dict(s.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), VORIX_SIM_DEVICES="1")
            env.pop("XDG_STATE_HOME", None)
            env.pop("XDG_DATA_HOME", None)
            app = x1.start(s, os.path.join(prefix, "bin", "vorix"), env)
            notice = s.wait_viewable(s.find_window("Information", timeout=30))
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", "^Warning$"], check=False).strip(),
                   "a warning stands beside the notice")
            rows = vc.shot(s, "roadd-first-start", s.geometry(notice))
            # The icon stands at the message's top left.
            blue = yellow = 0
            for row in rows[20:80]:
                for r, g, b in row[0:60]:
                    blue += b > 150 and r < 120
                    yellow += r > 180 and g > 160 and b < 90
            expect(blue > 50 and yellow < 10, f"the icon: {blue} blue and {yellow} yellow pixels")
            text = x1.warning_text(s, "roadd-first-start-text", title="Information")
            expect(os.path.join(home, ".config", "vorix") in text, f"the notice: {text!r}")
            expect("cannot be kept" in text and "can not" not in text, f"the notice's wording: {text!r}")
            wid, geo = vc.main_window(s)
            x1.close_and_wait(s, app, geo)


def check_no_sound_device_told_once():
    """With "Enable Audio Rendering" on and no sound device that can be
    opened (ALSA's default names a card that is not there), a recording's
    start brings the hint window, which says so with ALSA's reason; the
    next recording tells nothing new."""
    import mail_outage_checks as mail
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            conf = os.path.join(run.folder, "no-card.conf")
            with open(conf, "w") as f:
                f.write("pcm.!default {\n  type hw\n  card 97\n}\n")
            run.app_env["ALSA_CONFIG_PATH"] = conf
            vc.restart_with(s, run, {"EnableAudioRendering": "1", "MinFreeSpace": "0"})
            wid, geo = vc.open_preview(s, "roadd-sound-before")
            # The Start button's caption while nothing records.
            bx, by = vc.OD_START
            button = lambda rows: [row[bx - 40:bx + 40] for row in rows[by + 10:by + 30]]
            idle = button(vc.shot(s, "roadd-sound-idle", geo))
            vc.click(s, geo, vc.OD_START)
            hint = s.wait_viewable(s.find_window(mail.HINT_TITLE, timeout=60))
            hgeo = s.geometry(hint)
            vc.shot(s, "roadd-sound-hint", (0, 0, 800, 600))
            text = mail.hint_text(s, hgeo)
            print(f"hint: {text!r}")
            expect(text.count("No sound device could be opened") == 1, f"the hint says {text!r}")
            expect('"default"' in text, f"the hint names no device: {text!r}")
            s.xdotool("mousemove", hgeo[0] + hgeo[2] - 12, hgeo[1] + 12)
            s.xdotool("click", "1")
            vc.wait_gone(s, mail.HINT_TITLE, 10)

            def stamped(count):
                return lambda: (len([v for v in vc.files_below(run.folder, (".avi",))
                                     if vc.STAMPED.match(os.path.basename(v))]) == count, "not yet")
            # The first click after the hint closed may only bring the
            # main window forward: Stop is given again while it records on.
            # A slow build may show a Stop it took only after the usual
            # while; the program carries out a press given meanwhile after
            # the stop, as a new start, so the second press waits longer.
            # A recording the Stop reached gains no frame, whatever its
            # button still shows while it is finished: a press is given
            # again only while frames still come.
            frames = lambda: sum(vc.recorded_frames(f) for f in vc.files_below(run.folder, (".rec",)))
            seen = []

            def first_stamped():
                seen.append((time.monotonic(), frames()))
                return stamped(1)()

            def not_taken():
                now = time.monotonic()
                earlier = [n for t, n in seen if now - t >= 3 * PATIENCE]
                return (bool(earlier) and seen[-1][1] > earlier[-1]
                        and button(vc.shot(s, "roadd-sound-stop", geo)) != idle
                        and not s.tool(["xdotool", "search", "--onlyvisible", "--name", r"^Waiting\.\.\.$"],
                                       check=False).strip())
            vc.press_until(s, geo, vc.OD_START, "the first recording stamped", first_stamped, again=not_taken,
                           timeout=90, every=10 * max(1.0, PATIENCE / 3))
            vc.wait_gone(s, r"Waiting\.\.\.", 90)
            before = set(vc.files_below(run.folder, (".rec",)))
            vc.click(s, geo, vc.OD_START)
            # Stop once the new capture file holds a frame: pressed while a
            # busy machine still starts the recording, it ends it empty.
            vc.wait_for("the second recording under way",
                        lambda: (any(vc.recorded_frames(f)
                                     for f in set(vc.files_below(run.folder, (".rec",))) - before),
                                 "no frame in a new capture file"), timeout=30)
            vc.click(s, geo, vc.OD_START)
            # Once the second recording is written, its start is long past.
            vc.wait_for("the second recording stamped", stamped(2), timeout=90)
            vc.wait_gone(s, r"Waiting\.\.\.", 90)
            vc.shot(s, "roadd-sound-second", geo)
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{mail.HINT_TITLE}$"],
                              check=False).strip(), "the missing device was told again")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


EMAIL_BUTTON = (141, 60)               # the toolbar's E-mail (main window coordinates)

HELP_TOPICS = (20, 10)                 # the menu's first item, from the menu's top left
HELP_BUTTON = (580, 60)                # the toolbar's Help; its menu opens below it


def check_open_without_program():
    """With a desktop opener that finds no program for anything (it ends
    with status 3), Help's help pages and E-mail each bring a warning that
    names what could not be opened."""
    with ph.opener_that_fails() as stubs, XSession(800, 600) as s:
        s.env["PATH"] = stubs + os.pathsep + s.env.get("PATH", "/usr/bin:/bin")
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "roadb-open")
            for button, what, name in ((HELP_BUTTON, "index.html", "roadb-open-help"),
                                       (EMAIL_BUTTON, "mailto:", "roadb-open-email")):
                vc.click(s, geo, button)
                if button == HELP_BUTTON:
                    menu = {}

                    def opened():
                        done, found = vc.popup_menu(s, geo)
                        if done:
                            menu["at"] = found
                        return done, found
                    vc.wait_for("the help menu", opened, timeout=20)
                    x, y = menu["at"][0], menu["at"][1]
                    s.xdotool("mousemove", str(x + HELP_TOPICS[0]), str(y + HELP_TOPICS[1]), "click", "1")
                text = warning_text(s, name, timeout=60)
                expect(what in text and "could not be opened" in text, f"{name}: the warning says {text!r}")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "xclip", "djpeg", "convert", "identify"))


if __name__ == "__main__":
    sys.exit(main())
