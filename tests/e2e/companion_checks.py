#!/usr/bin/python3
"""A picture asked for beside a recording: companion_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. What the user saw is read
from the hint and warning windows and from screenshots; what the program
wrote is read from its album folders.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
import walk_findings_checks as wfc  # noqa: E402
import walk_record_checks as rec  # noqa: E402
from harness import XSession, expect, process_alive  # noqa: E402
from walk_trouble_checks import warning_text  # noqa: E402

HINT_TITLE = "Hint"


def check_companion_without_frame():
    """DV with the tape stopped, so no frame could reach a recording or the
    picture beside it: Start tells the user so at once (one warning, no
    hint about a picture of nothing), nothing is recorded, no file is left,
    and the program goes on."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.main_window(s)
            rec.enter_dv(s, geo, "companion-companion")
            # Start is pressed as a user would, once the panel tells the
            # tape is stopped.
            wfc.wait_tape_stopped_hint(s, geo, "companion-companion-stopped")
            vc.click(s, geo, rec.DV_START)
            text = warning_text(s, "companion-companion-told", timeout=rec.JOB_TIMEOUT)
            expect("Nothing can be recorded while the tape is stopped" in text, f"the warning: {text!r}")
            time.sleep(2)  # a recording or a hint would have come by now
            expect(not s.tool(["xdotool", "search", "--onlyvisible", "--name", f"^{HINT_TITLE}$"], check=False).split(),
                   "a hint followed the warning")
            left = vc.files_below(run.folder, (".avi", ".asf", ".wmv", ".rec", ".jpg"))
            expect(not left, f"files left as if they were a recording and its picture: {left}")
            vc.shot(s, "companion-companion-after", geo)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), more_missing=lambda: vc.missing_tools(("xclip",)))


if __name__ == "__main__":
    sys.exit(main())
