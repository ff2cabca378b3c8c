#!/usr/bin/python3
"""Characters a typing tool puts on spare keys: remapped_typing_checks.py <check> <path of vorix> [screenshot folder].

xdotool types a character no key of the layout has by mapping a spare key
to it for the moment of its press, then the next one there, and maps the
key back at the end. At xdotool's own speed the program reads each press
after its key was mapped to something else: every character still
arrives, the first one after plain keys included. Typed into the New
folder box, the name is read back from the folder made on disk; once on
the bare display and once under openbox.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_helpers as ph  # noqa: E402
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402

# Plain keys first: the first remapped character follows them. A character
# beyond 16 bits reaches the name box as two halves.
NAMES = ("ab αβγδ éàü ñ", "Ωmega çã ßø 😀𝄞")


def album_named_by_typing_tool(openbox):
    with XSession(800, 600) as s:
        if openbox:
            vc.start_openbox(s)
        s.tool(["setxkbmap", "-layout", "us"])
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "remapped-typing-before")
            root = os.path.join(run.folder, "OtherDevices")
            for index, name in enumerate(NAMES):
                vc.click(s, geo, ph.NEW_ALBUM_BUTTON)
                box = s.wait_viewable(s.find_window("New folder", timeout=20))
                s.xdotool("key", "ctrl+a")
                # xdotool's default delay between keys.
                s.xdotool("type", name)
                s.screenshot(os.path.join(vc.SHOTS, f"vorix-remapped-typing-{index}.png"))
                s.xdotool("key", "Return")
                vc.wait_for(f"the album {name!r}",
                            lambda: (os.path.isdir(os.path.join(root, name)), f"albums: {sorted(os.listdir(root))!r}"),
                            timeout=20)
                vc.wait_for("the question gone", lambda: (not vc.viewable(s, box), "still asking"), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def check_album_named_by_typing_tool():
    album_named_by_typing_tool(openbox=False)


def check_album_named_by_typing_tool_wm():
    album_named_by_typing_tool(openbox=True)


def main():
    return vc.program_main(globals(), ("Xvfb", "xdotool", "xwininfo", "import", "setxkbmap", "openbox"))


if __name__ == "__main__":
    sys.exit(main())
