#!/usr/bin/python3
"""The skinned system menu and outline drag checks: skinmenu_checks.py <check> <path of skinmenu_app>.

A sizeable skinned main form (the fixture skins of skins/tests: FORMSKIN
loaded, TESTSKIN beside it), skinned popups on, outline sizing. The pointer
comes from xdotool, the windows from xwininfo, the pictures from import.
Screenshots go to skinmenu-screenshots/ beside the program.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing; under CI=true that fails).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XSession, expect, finish, run_check, wait_until  # noqa: E402
from skinform_checks import expect_shape  # noqa: E402

APP = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREEN = (640, 480)


def shots_folder():
    folder = os.path.join(os.path.dirname(APP), "skinmenu-screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


def shot(s, name):
    return s.screenshot(os.path.join(shots_folder(), name + ".png"))


def make_skins(folder):
    """Makes the two skins; answers FORMSKIN's colours, name: (r, g, b)."""
    tests = os.path.join(SOURCE, "skins", "tests")
    made = subprocess.run([sys.executable, os.path.join(tests, "make_form_skin.py"), folder], check=True, timeout=60,
                          capture_output=True, text=True)
    other = os.path.join(folder, "other")
    subprocess.run([sys.executable, os.path.join(tests, "make_test_skin.py"), other], check=True, timeout=60,
                   capture_output=True)
    shutil.move(os.path.join(other, "TESTSKIN"), os.path.join(folder, "TESTSKIN"))
    shutil.rmtree(other)
    colours = {}
    for line in made.stdout.splitlines():
        name, r, g, b = line.split()
        colours[name] = (int(r), int(g), int(b))
    return colours


def numbers(text):
    return tuple(int(v) for v in text.split())


def menu_items(app):
    app.send("menu")
    count = int(app.expect_line("MENU"))
    items = {}
    for _ in range(count):
        caption, *rect = app.expect_line("ITEM").split()
        items[caption.replace("_", " ")] = tuple(int(v) for v in rect)
    return items


def centre(r):
    return ((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)


def start(s, folder):
    app = s.start([APP, folder])
    wid = s.wait_viewable(int(app.expect_line("XID")))
    app.expect_line("READY")
    return app, wid


def open_system_menu(s, app):
    """A click on the title icon, as a user drops the system menu."""
    app.send("icon")
    icon = numbers(app.expect_line("ICON"))
    s.xdotool("mousemove", *centre(icon))
    s.xdotool("click", "1")
    app.expect_line("SYSMENU")


def check_system_menu():
    """A click on the title icon drops the skinned system menu; its skin list picks TESTSKIN, which loads."""
    with tempfile.TemporaryDirectory() as folder, XSession(*SCREEN) as s:
        make_skins(folder)
        app, wid = start(s, folder)
        open_system_menu(s, app)

        def opened():
            items = menu_items(app)
            return "Available skins" in items and "Close" in items, items
        items = wait_until("the system menu with its skin list", opened)
        shot(s, "system-menu")
        for name in ("Restore", "Move", "Size", "Minimize", "Maximize"):
            expect(name in items, f"no {name} in {sorted(items)}")
        s.xdotool("mousemove", *centre(items["Available skins"]))

        def sub_opened():
            sub = menu_items(app)
            return "TESTSKIN" in sub, sub
        sub = wait_until("the skin list open", sub_opened)
        shot(s, "skin-list")
        s.xdotool("mousemove", *centre(sub["TESTSKIN"]))
        s.xdotool("click", "1")

        def loaded():
            app.send("skin")
            name = app.expect_line("SKIN")
            return name == "TESTSKIN", name
        wait_until("the chosen skin loaded", loaded)
        shot(s, "skin-chosen")
        finish(app)


def check_outline_drag():
    """Dragging the right edge shows an override-redirect outline, moves only it, and sizes the form on release,
    never below its minimum width."""
    with tempfile.TemporaryDirectory() as folder, XSession(*SCREEN) as s:
        make_skins(folder)
        app, wid = start(s, folder)
        app.send("state")
        left, top, w, h = numbers(app.expect_line("STATE"))
        edge = (left + w - 2, top + h // 2)
        s.xdotool("mousemove", *edge)
        s.xdotool("mousedown", "1")
        # The first move anchors the drag; the outline follows from there.
        s.xdotool("mousemove", edge[0] - 1, edge[1])
        app.send("outline")
        app.expect_line("OUTLINE")
        s.xdotool("mousemove", edge[0] - 41, edge[1])

        def outline_at(want_right):
            def probe():
                app.send("outline")
                xid, *rect = numbers(app.expect_line("OUTLINE"))
                return xid != 0 and rect[2] == want_right, (xid, rect)
            return probe
        xid, rect = wait_until("the outline following the pointer", outline_at(left + w - 40))
        info = s.tool(["xwininfo", "-all", "-id", str(xid)])
        expect("Override Redirect State: yes" in info, f"the outline is not override-redirect: {info}")
        expect(s.geometry(wid)[2] == w, f"the form was sized during the drag: {s.geometry(wid)}")
        shot(s, "outline")
        # Far past the left edge: the outline stops at the form's minimum width.
        s.xdotool("mousemove", 0, edge[1])
        xid, rect = wait_until("the outline at the minimum width", outline_at(left + 112))
        s.xdotool("mouseup", "1")

        def sized():
            app.send("state")
            got = numbers(app.expect_line("STATE"))
            return got == (left, top, 112, h), got
        wait_until("the form sized to the outline", sized)
        app.send("outline")
        expect(numbers(app.expect_line("OUTLINE"))[0] == 0, "the outline stayed after the release")
        shot(s, "outline-released")
        finish(app)


def check_skinned_popup():
    """The system menu is drawn from the skin's menu sections: a frame from "MAINMENU" on a window cut to the
    skin's round corners (read from the X server), the item under the pointer hot; picking Maximize maximises."""
    with tempfile.TemporaryDirectory() as folder, XSession(*SCREEN) as s:
        colours = make_skins(folder)
        app, wid = start(s, folder)
        open_system_menu(s, app)
        items = wait_until("the system menu open", lambda: ("Maximize" in (i := menu_items(app)), i))
        app.send("menuwin")
        xid, *menu = numbers(app.expect_line("MENUWIN"))
        expect(xid != 0, "no window for the open menu")
        w, h = menu[2] - menu[0], menu[3] - menu[1]
        expect_shape(s, xid, w, h, "popup", shots_folder())
        target = items["Maximize"]
        s.xdotool("mousemove", target[0] + 20, centre(target)[1])

        def painted():
            px = shot(s, "skinned-popup")
            got = {
                "frame": px[menu[1] + h // 2][menu[0] + 1],
                "hot": px[target[1] + 1][target[2] - 3],
                "item": px[items["Move"][1] + 1][items["Move"][2] - 3],
            }
            want = {"frame": colours["MENU_FRAME"], "hot": colours["MENU_ITEM_HOT"], "item": colours["MENU_ITEM"]}
            return got == want, got
        wait_until("the popup painted from the skin, Maximize hot", painted)
        s.xdotool("click", "1")

        def maximised():
            app.send("state")
            got = numbers(app.expect_line("STATE"))
            return got[0] <= 0 and got[2] >= SCREEN[0], got
        wait_until("the form maximised by the chosen item", maximised)
        app.send("menuwin")
        expect(numbers(app.expect_line("MENUWIN"))[0] == 0, "the menu stayed open after the choice")
        shot(s, "skinned-popup-chosen")
        finish(app)


def main():
    global APP
    check, APP = sys.argv[1], os.path.abspath(sys.argv[2])
    return run_check(globals(), check, ("Xvfb", "xdotool", "xwininfo", "import"))


if __name__ == "__main__":
    sys.exit(main())
