"""A message box that the window manager activates after it painted keeps
its text: Test Mail's answer under openbox shows the text a user reads."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import alarm_delivery_checks as adc  # noqa: E402
import motion_settings_checks as msc  # noqa: E402
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402


def dark_pixels(rows, geo):
    """Dark (text or icon) pixels inside the box, below its caption."""
    x0, y0, w, h = geo
    return sum(1 for y in range(y0 + 24, y0 + h - 40) for x in range(x0 + 4, x0 + w - 4)
               if sum(rows[y][x][:3]) < 200)


def check_test_mail_box_text():
    work = tempfile.mkdtemp(prefix="vorix-boxpaint-")
    mail_dir = os.path.join(work, "mail")
    os.makedirs(mail_dir)
    gate = os.path.join(work, "gate")
    with open(gate, "w") as f:
        f.write("go\n")
    smtp = adc.Server(work, "smtpd", ph.SMTP_SCRIPT, [mail_dir, gate])
    try:
        with XSession(800, 600) as s:
            vc.start_openbox(s)
            run = vc.Run(s)
            try:
                vc.restart_with(s, run, ph.mail_settings(smtp.port, 60))
                wid, geo = vc.open_preview(s, "boxpaint-before")
                dlg, dgeo = msc.open_motion_settings(s, geo)
                before = vc.shot(s, "boxpaint-settings", dgeo)
                msc.press(s, dgeo, msc.ALARM_MODE_NODE)
                vc.wait_for("the alarm-mode page",
                            lambda: (vc.shot(s, "boxpaint-settings", dgeo) != before, ""), timeout=10)
                shown = vc.shot(s, "boxpaint-settings", dgeo)
                msc.press(s, dgeo, msc.EMAIL_NODE)
                vc.wait_for("the e-mail page",
                            lambda: (vc.shot(s, "boxpaint-page", dgeo) != shown, ""), timeout=10)
                msc.press(s, dgeo, msc.TEST_MAIL_BUTTON)
                box = s.wait_viewable(s.find_window("Information", timeout=60))
                # The manager activates the box once it is up; its text must
                # show then, and stay.
                bgeo = s.geometry(box)
                vc.wait_for("the box's text on the screen",
                            lambda: (dark_pixels(ph.root_rows(s, "boxpaint-box"), bgeo) > 100, bgeo), timeout=30)
                s.xdotool("windowactivate", "--sync", str(box))
                rows = ph.root_rows(s, "boxpaint-box-active")
                expect(dark_pixels(rows, s.geometry(box)) > 100, "the box's text went when it was activated")
                s.xdotool("key", "Return")
                vc.wait_gone(s, "Information", 10)
                expect(process_alive(run.app.pid), "vorix ended")
            finally:
                run.close()
    finally:
        smtp.stop()


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "xprop", "import", "openbox", "xclip"),
                           adc.servers_missing)


if __name__ == "__main__":
    sys.exit(main())
