#!/usr/bin/python3
"""The program's messages in a right-to-left language: rtl_messages_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does. A recording is cut by kill -9 and the next
start tells so, naming the recording: once in English, once with a language
file of Hebrew texts (written into the program's Lang folder). The two
screenshots of the message are read alike: the icon (its coloured pixels)
is there, at the left in English and at the right in Hebrew, clear of the
text; the text's ink keeps a margin from the box's edges, so no line is cut;
the text copied from the box names the recording whole.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import cut_recording_checks as cut  # noqa: E402
from failures_told_checks import warning_text  # noqa: E402
from harness import CheckFailed, XSession, expect, process_alive  # noqa: E402

LANGUAGE = "hebrew-messages.ini"
INFORMATION = "מידע"
# The texts of the message, its box and its button, and two more, so the
# file reads right to left as a whole.
HEBREW = {
    "MSG_APPLICATION_INFORMATION": INFORMATION,
    "MSG_APPLICATION_WARNING": "אזהרה",
    "IDS_SETTING_BUTTON_OK": "אישור",
    "MSG_MAIN_RECORDINGSRECOVERED": "התוכנית הסתיימה באמצע הקלטה בפעם הקודמת, לפני שיכלה לסיים אותה."
                                    "#13מה שהוקלט הושלם ונשמר בשם:#13%s",
    "MSG_MAIN_TAPESTOPPED": "לא ניתן להקליט כשהקלטת עצורה: המצלמה אינה שולחת תמונה. הפעילו את הקלטת תחילה, "
                            "ואז לחצו על התחל.",
}
# Pixels of the box's own frame, left alone when reading its inside.
FRAME = 4


def write_language(run):
    with open(os.path.join(run.folder, "Lang", LANGUAGE), "w", encoding="utf-8") as f:
        f.write("[LANGRES]\n" + "".join(f"{k}={v}\n" for k, v in HEBREW.items()))


def choose_language(run, name):
    """Names the language file in the Capture.ini the last close wrote."""
    ini = os.path.join(run.folder, "Capture.ini")
    with open(ini, encoding="utf-8") as f:
        text = f.read()
    expect(re.search(r"\nLanguage=", text), "Capture.ini names no language")
    with open(ini, "w", encoding="utf-8") as f:
        f.write(re.sub(r"\nLanguage=[^\n]*", f"\nLanguage={name}", text))


def saturated(p):
    return max(p) - min(p) > 60


def read_box(rows, geo):
    """The icon's box (by its coloured pixels) and the columns the text's
    ink spans, inside the box between its caption bar and its button row,
    in the window's own coordinates; and the window's width."""
    x0, y0, w, h = geo
    box = [row[x0:x0 + w] for row in rows[y0:y0 + h]]
    # The caption bar: the first coloured rows, read at the middle.
    top = 0
    while top < h // 2 and not saturated(box[top][w // 2]):
        top += 1
    while top < h and saturated(box[top][w // 2]):
        top += 1
    face = box[h // 2][FRAME][1]

    def dark(p):
        return not saturated(p) and (face - p[1]) * 2 > face
    inked = [any(dark(p) for p in box[y][FRAME:w - FRAME]) for y in range(h - FRAME)]
    # The button row: the last stretch of inked rows; the message is above it.
    bottom = len(inked) - 1
    while bottom > top and not inked[bottom]:
        bottom -= 1
    while bottom > top and inked[bottom]:
        bottom -= 1
    icon = [(x, y) for y in range(top, bottom) for x in range(FRAME, w - FRAME) if saturated(box[y][x])]
    expect(len(icon) > 50, f"no icon in the box ({len(icon)} coloured pixels)")
    ix0, ix1 = min(x for x, _ in icon), max(x for x, _ in icon)
    text = [x for y in range(top, bottom) for x in range(FRAME, w - FRAME)
            if not ix0 - 2 <= x <= ix1 + 2 and dark(box[y][x])]
    expect(text, "no text in the box")
    return {"icon": (ix0, ix1), "text": (min(text), max(text)), "width": w}


def what_the_start_left(run):
    """For a message that never came: whether the program still runs, how
    far its start got, and the files beside it (the recordings, their notes,
    the settings), with their sizes."""
    try:
        with open(run.start_record) as f:
            moments = f.read().splitlines()[-12:]
    except OSError as e:
        moments = [str(e)]
    files = []
    for top, dirs, names in os.walk(run.folder):
        if top == run.folder:
            dirs[:] = [d for d in dirs if d not in vc.Run.FOLDERS]
        for n in names:
            path = os.path.join(top, n)
            try:
                files.append(f"{os.path.relpath(path, run.folder)} {os.path.getsize(path)}")
            except OSError:
                pass
    return (f"program running: {process_alive(run.app.pid)}; its start: {moments}; "
            f"its files: {sorted(files)[:40]}")


def told_after_kill(s, run, name, title):
    """Records until cut, kills the program, starts it again and reads the
    message it tells: (its text, what its screenshot shows)."""
    cut.record_until_cut(s, run, name)
    os.kill(run.app.pid, signal.SIGKILL)
    run.app.proc.wait(20)
    if title == INFORMATION:
        choose_language(run, LANGUAGE)
    run.app = s.start([run.program], stdin=False, env=run.app_env)
    try:
        wid = s.find_window(title, timeout=60)
    except CheckFailed as e:
        raise CheckFailed(f"{e}\n{what_the_start_left(run)}") from None
    s.wait_viewable(wid)
    geo = s.geometry(wid)
    last = [None]

    def painted():
        rows = s.screenshot(os.path.join(vc.SHOTS, f"vorix-{name}-message.png"))
        try:
            found = read_box(rows, geo)
        except CheckFailed as e:  # not painted yet
            return False, str(e)
        steady = found == last[0]
        last[0] = found
        return steady, found
    found = vc.wait_for(f"{name}: the message painted", painted, timeout=30)
    text = warning_text(s, f"{name}-told", timeout=30, title=title)
    return text, found


def expect_within(found, name):
    """The text keeps a margin from both sides of the box."""
    t0, t1 = found["text"]
    expect(t0 >= 2 * FRAME and t1 < found["width"] - 2 * FRAME,
           f"{name}: the text's ink spans {t0}..{t1} of {found['width']}: it touches the box's edge")


def check_cut_recording_told_right_to_left():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            write_language(run)
            vc.main_window(s)
            english_text, english = told_after_kill(s, run, "rtl-english", "Information")
            print(f"english: {english}")
            vc.close_program(s, run)

            run.app = s.start([run.program], stdin=False, env=run.app_env)
            vc.main_window(s)
            hebrew_text, hebrew = told_after_kill(s, run, "rtl-hebrew", INFORMATION)
            print(f"hebrew: {hebrew}\nhebrew text: {hebrew_text!r}")

            # English: icon at the left, the text right of it.
            (i0, i1), (t0, t1) = english["icon"], english["text"]
            expect(i1 < english["width"] // 2 and t0 > i1, f"english: icon {i0}..{i1}, text {t0}..{t1}")
            expect_within(english, "english")
            # Hebrew: icon at the right, as far from it as the English from
            # the left; the text left of it.
            (j0, j1), (u0, u1) = hebrew["icon"], hebrew["text"]
            w = hebrew["width"]
            expect(j0 > w // 2 and u1 < j0, f"hebrew: icon {j0}..{j1}, text {u0}..{u1} in {w}")
            expect(abs((w - 1 - j1) - i0) <= 3, f"hebrew: the icon stands {w - 1 - j1} from the right, "
                                                f"the English one {i0} from the left")
            expect_within(hebrew, "hebrew")

            # The recording named whole, its path in its own order.
            videos = cut.stamped_videos(cut.album_of(run))
            expect(videos, "no recording kept")
            expect(any(v in hebrew_text for v in videos), f"no whole path of {videos} in {hebrew_text!r}")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("ffprobe", "ffmpeg", "xclip")))


if __name__ == "__main__":
    sys.exit(main())
