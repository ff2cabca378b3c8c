"""Whole-program check of the snapshot prefix: the one the settings file
keeps names the snapshots after a restart (the language's prefix is only the
default).

    prefix_checks.py snapshot_prefix_kept <vorix> [screenshot-dir]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import XSession, expect  # noqa: E402


def check_snapshot_prefix_kept():
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            vc.restart_with(s, run, {"ShotFrame": "Snap"})
            wid, geo = vc.open_preview(s, "prefix-before")
            vc.click(s, geo, vc.OD_SHOT)
            album = os.path.join(run.folder, "OtherDevices", "Default")
            vc.wait_for("the snapshot", lambda: (bool(vc.files_below(album, (".jpg",))),
                                                 f"pictures: {vc.files_below(run.folder, ('.jpg',))}"), timeout=30)
            names = [os.path.basename(p) for p in vc.files_below(album, (".jpg",))]
            expect(all(n.startswith("Snap") for n in names), f"snapshots named {names}")
        finally:
            run.close()


def main():
    return vc.program_main(globals())


if __name__ == "__main__":
    sys.exit(main())
