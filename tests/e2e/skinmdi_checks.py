#!/usr/bin/python3
"""The skinned document-frame checks: skinmdi_checks.py <check> <path of skinmdi_app>.

A skinned frame form (the fixture skin FORMSKIN of skins/tests) with a tool
bar, a main menu and two skinned documents. The pointer comes from xdotool,
the window names from xprop, the pictures from import. Screenshots go to
skinmdi-screenshots/ beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402

APP = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = (640, 480)
# Colours of the fixture skin (make_form_skin.py).
WORKSPACE = (0x50, 0x90, 0x60)
CLIENT = (0xF0, 0xE8, 0xD8)
CAPTION_TEXT = (0xFF, 0xFF, 0xFF)
MENU_FRAME = (0x80, 0x20, 0x60)


def shot(s, name):
    folder = os.path.join(os.path.dirname(APP), "skinmdi-screenshots")
    os.makedirs(folder, exist_ok=True)
    return s.screenshot(os.path.join(folder, name + ".png"))


def numbers(text):
    return tuple(int(v) for v in text.split())


def ask(app, command, answer):
    app.send(command)
    return app.expect_line(answer)


def document(app):
    caption, *rest = ask(app, "doc", "DOC").split()
    return caption.replace("_", " "), tuple(int(v) for v in rest[:4]), rest[4] == "1"


def frame_name(s, wid):
    return s.prop(wid, "WM_NAME")


def caption_ink(rows, state):
    """Pixels of the caption text's colour in the frame's title band."""
    left, top, width, _ = state
    return sum(1 for y in range(top + 4, top + 22) for x in range(left + 24, left + width - 70)
               if rows[y][x] == CAPTION_TEXT)


def check_maximise_restore():
    """A double click on a skinned document's caption maximises it over the skinned client: the frame's caption names
    it and its commands head the frame's menu; Restore, clicked in those commands' skinned popup, puts everything
    back."""
    with tempfile.TemporaryDirectory() as folder, XSession(*SCREEN) as s:
        subprocess.run([sys.executable, os.path.join(SOURCE, "skins", "tests", "make_form_skin.py"), folder],
                       check=True, timeout=60, capture_output=True)
        app = s.start([APP, folder])
        wid = s.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        client = numbers(ask(app, "client", "CLIENT"))
        name, before, maximised = document(app)
        expect(name == "Doc B" and not maximised, f"the active document is {name}, maximised {maximised}")

        # The workspace below the documents shows the skin's section, not the system's grey.
        spot = (client[0] + 6, client[3] - 6)

        def workspace_shown():
            rows = shot(s, "frame")
            got = rows[spot[1]][spot[0]]
            return got == WORKSPACE, got
        wait_until("the skinned workspace", workspace_shown)
        state = numbers(ask(app, "state", "STATE"))
        plain_ink = caption_ink(shot(s, "frame"), state)
        expect(plain_ink > 0, "no caption text in the skinned title band")

        caption = ((before[0] + before[2]) // 2, before[1] + 10)
        s.xdotool("mousemove", *caption)
        s.xdotool("click", "--repeat", "2", "--delay", "80", "1")

        def maximised_now():
            name, rect, zoomed = document(app)
            return zoomed and name == "Doc B", (name, rect, zoomed)
        _, rect, _ = wait_until("the document maximised", maximised_now)
        # Its frame lies outside the client; its client area is the client's.
        expect(rect[0] < client[0] and rect[1] < client[1] and rect[2] > client[2] and rect[3] > client[3],
               f"the maximised document {rect} does not cover the client {client}")
        # The commands join the menu once the program has handled the maximise, which a slow one does after the
        # document's placement changed.
        def commands_head():
            got = ask(app, "menu", "MENU")
            return got == "kMDICII", got
        wait_until("the document's commands heading the menu", commands_head)

        def named():
            got = frame_name(s, wid)
            return "vorix-e2e-skinmdi - [Doc B]" in got, got
        wait_until("the frame's caption naming the document", named)

        def covered():
            rows = shot(s, "maximised")
            got = rows[spot[1]][spot[0]]
            # The skinned title band shows the longer name too.
            return got == CLIENT and caption_ink(rows, state) > plain_ink, (got, caption_ink(rows, state), plain_ink)
        wait_until("the document over the whole client and named in the title band", covered)

        # Restore, chosen from the popup the commands' item drops (it stands under the document's icon at the
        # line's head), painted by the skin as every popup is.
        line = items(app, "line", "LINE")
        expect(line[0][0] == "kMDICII", f"the line does not start with the document's commands: {line}")
        head = line[0][1]
        s.xdotool("mousemove", (head[0] + head[2]) // 2, (head[1] + head[3]) // 2)
        s.xdotool("click", "1")

        def commands():
            got = items(app, "popup", "POPUP")
            return [c for c, _ in got] == ["Restore", "Minimize", "-", "Close"], got
        popup = dict(wait_until("the document's commands open", commands))
        target = popup["Restore"]

        def skinned():
            rows = shot(s, "commands-popup")
            got = rows[(target[1] + target[3]) // 2][target[0] - 2]
            return got == MENU_FRAME, got
        wait_until("the commands' popup painted by the skin", skinned)
        s.xdotool("mousemove", target[0] + 10, (target[1] + target[3]) // 2)
        s.xdotool("click", "1")

        def restored():
            name, rect, zoomed = document(app)
            return not zoomed and rect == before, (name, rect, zoomed)
        wait_until("the document back in its place", restored)
        expect(ask(app, "menu", "MENU") == "File", "the document's commands stayed in the menu")

        def unnamed():
            got = frame_name(s, wid)
            return "vorix-e2e-skinmdi\"" in got and "[" not in got, got
        wait_until("the frame's own caption back", unnamed)
        wait_until("the skinned workspace again", lambda: (shot(s, "restored")[spot[1]][spot[0]] == WORKSPACE, None))

        # Without the skin the frame keeps its documents and shows the plain workspace.
        ask(app, "unskin", "UNSKINNED")

        def plain():
            rows = shot(s, "unskinned")
            name, rect, zoomed = document(app)
            return rows[spot[1]][spot[0]] != WORKSPACE and name == "Doc B" and rect == before, (rows[spot[1]][spot[0]],
                                                                                               name, rect)
        wait_until("the plain frame with its documents", plain)
        finish(app)


def items(app, command, head):
    app.send(command)
    count = int(app.expect_line(head))
    out = []
    for _ in range(count):
        caption, *rect = app.expect_line("ITEM").split()
        out.append((caption.replace("_", " "), tuple(int(v) for v in rect)))
    return out


def ink(rows, rect, colour):
    """Pixels of the colour inside the rectangle (screen)."""
    return sum(1 for y in range(rect[1], rect[3]) for x in range(rect[0], rect[2]) if rows[y][x] == colour)


def check_merged_menu():
    """The active document's own menu shows in the frame's skinned menu line: activated by a click on its caption,
    the first document's "Edit" joins the frame's "File"; a click on it drops its popup, painted by the skin, and
    choosing "Mark" reaches the document's item. Activating the other document takes "Edit" away."""
    with tempfile.TemporaryDirectory() as folder, XSession(*SCREEN) as s:
        made = subprocess.run([sys.executable, os.path.join(SOURCE, "skins", "tests", "make_form_skin.py"), folder],
                              check=True, timeout=60, capture_output=True, text=True)
        colours = {name: (int(r), int(g), int(b))
                   for name, r, g, b in (line.split() for line in made.stdout.splitlines() if line.strip())}
        app = s.start([APP, folder])
        s.wait_viewable(int(app.expect_line("XID")))
        app.expect_line("READY")
        client = numbers(ask(app, "client", "CLIENT"))
        expect(document(app)[0] == "Doc B", "the second document is not the active one")
        expect([c for c, _ in items(app, "line", "LINE")] == ["File"], "the frame's line is not its own menu")

        # Doc A's caption stands clear of Doc B: a click there activates it.
        s.xdotool("mousemove", client[0] + 60, client[1] + 16 + 8)
        s.xdotool("click", "1")

        def merged():
            line = items(app, "line", "LINE")
            return [c for c, _ in line] == ["File", "Edit"], line
        line = wait_until("the document's Edit in the frame's line", merged)
        edit = line[1][1]
        expect(edit[0] == line[0][1][2], f"Edit {edit} does not follow File {line[0][1]}")

        def drawn():
            rows = shot(s, "merged-line")
            got = ink(rows, edit, colours["MENU_TEXT"])
            return got > 5, got
        wait_until("Edit drawn on the skinned line", drawn)

        s.xdotool("mousemove", edit[0] + 6, (edit[1] + edit[3]) // 2)
        s.xdotool("click", "1")

        def dropped():
            got = items(app, "popup", "POPUP")
            return [c for c, _ in got] == ["Mark"], got
        popup = wait_until("Edit's popup open", dropped)
        mark = popup[0][1]
        expect(mark[1] >= edit[3], f"the popup {mark} is not under Edit {edit}")

        def skinned():
            rows = shot(s, "merged-popup")
            # Left of the item: the popup's frame, from the skin's menu section.
            got = rows[(mark[1] + mark[3]) // 2][mark[0] - 2]
            return got == colours["MENU_FRAME"], got
        wait_until("the popup painted by the skin", skinned)
        s.xdotool("mousemove", mark[0] + 10, (mark[1] + mark[3]) // 2)
        s.xdotool("click", "1")
        app.expect_line("CLICKED Mark")

        # Doc B again, by its caption's part right of Doc A: the frame's own menu, and Edit's place bare.
        s.xdotool("mousemove", client[0] + 150 + 130, client[1] + 90 + 8)
        s.xdotool("click", "1")
        def own():
            line = items(app, "line", "LINE")
            return [c for c, _ in line] == ["File"], line
        wait_until("the frame's own line back", own)

        def bare():
            rows = shot(s, "own-line")
            got = ink(rows, edit, colours["MENU_TEXT"])
            return got == 0, got
        wait_until("Edit gone from the line", bare)
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], os.path.abspath(sys.argv[2])
    return run_check(globals(), check, ("Xvfb", "xdotool", "xprop", "import"))


if __name__ == "__main__":
    sys.exit(main())
