#!/usr/bin/python3
"""Opening what was captured in the media browser:
browser_opening_checks.py <check> <path of vorix> [screenshot folder].

Runs as vorix_checks.py does: a fresh copy of the program on a virtual X
display against the simulated capture devices. Screenshots stay in the
screenshot folder.

Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorix_checks as vc  # noqa: E402
from harness import PATIENCE, XSession, expect, parse_ppm, process_alive  # noqa: E402

# The two colours of a picture no camera frame shows: its left half and its right half.
POSTER = ((255, 128, 0), (96, 0, 160))
# A sanitizer build records fewer of the camera's frames in the same time,
# and its screenshots come slower, while a clip still plays in real time.
SLOWDOWN = max(1.0, PATIENCE / 3)


def near(a, b, tolerance=48):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


def decode_jpeg(path):
    """The picture's rows of (r, g, b), decoded by djpeg."""
    out = subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True).stdout
    return parse_ppm(out)


def panel_samples(rows):
    """Pixels of the player's panel at the centres of an 8 x 3 grid."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    return [tuple(rows[y0 + h * (2 * j + 1) // 6][x0 + w * (2 * i + 1) // 16][:3]) for j in range(3) for i in range(8)]


def picture_samples(picture):
    """The same grid on the picture itself."""
    h, w = len(picture), len(picture[0])
    return [tuple(picture[h * (2 * j + 1) // 6][w * (2 * i + 1) // 16][:3]) for j in range(3) for i in range(8)]


def shows_picture(rows, picture):
    """The panel shows the picture: nearly every grid point has the picture's colour there."""
    got, want = panel_samples(rows), picture_samples(picture)
    matched = sum(near(a, b) for a, b in zip(got, want))
    return matched >= len(want) - 2, f"{matched}/{len(want)} grid points match: panel {got[:8]}, picture {want[:8]}"


def clip_frames(video):
    """(name, picture) of some frames of a clip, scaled to the player's
    panel: the first, the second, the one at 1 s and one near the end."""
    _, _, w, h = vc.PREVIEW_PANEL
    scale = f"scale={w}:{h}"

    def decode(before, vf):
        out = subprocess.run(["ffmpeg", "-v", "error"] + before + ["-i", video, "-vf", vf, "-fps_mode", "passthrough",
                              "-f", "image2pipe", "-c:v", "ppm", "-"], capture_output=True, check=True).stdout
        pictures = []
        while out:
            # Each picture is a whole PPM: header, then w * h * 3 bytes.
            header = out.index(b"\n", out.index(b"\n", out.index(b"\n") + 1) + 1) + 1
            pictures.append(parse_ppm(out[:header + w * h * 3]))
            out = out[header + w * h * 3:]
        return pictures
    # A short clip (a slow machine records few frames) may have no frame
    # at 1 s.
    first = list(zip(("first", "second", "at 1 s"), decode([], "select='eq(n,0)+eq(n,1)+eq(n,25)'," + scale)))
    return first + [("near the end", p) for p in decode(["-sseof", "-0.3"], scale)[:1]]


def frame_in_panel(rows, frames):
    """(name of the frame whose number the panel shows, distances): the
    camera stamps each frame's number at its top left, the rest of its
    picture is the same bars in every frame. The panel draws the picture a
    few pixels off the frame's own scaling, so each frame is compared at
    the shift that fits it best."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    width, height, reach = w // 8, h // 8, 4

    def grey(p):
        return p[0] * 3 + p[1] * 6 + p[2]
    panel = [[grey(rows[y0 + y][x0 + x]) for x in range(width + 2 * reach)] for y in range(height + 2 * reach)]

    def distance(picture):
        frame = [[grey(picture[y][x]) for x in range(reach, reach + width)] for y in range(reach, reach + height)]
        return min(sum(abs(a - b) for y in range(height) for a, b in zip(frame[y], panel[y + dy][dx:dx + width]))
                   for dy in range(2 * reach + 1) for dx in range(2 * reach + 1)) // (width * height)
    distances = {name: distance(picture) for name, picture in frames}
    best = min(distances, key=distances.get)
    # Only a clear match names a frame: a picture of another number (the
    # snapshot shown before) is near none of them.
    if any(2 * distances[best] >= d for name, d in distances.items() if name != best):
        best = None
    return best, distances


BF_PAUSE = (vc.BF_PLAY[0] + 40, vc.BF_PLAY[1])   # the Pause button beside Play


def glyph_lit(rows, at):
    """White pixels of a player button's glyph: an enabled button draws it
    white, a disabled one grey."""
    x, y = at
    return sum(1 for j in range(y - 7, y + 8) for i in range(x - 7, x + 8) if min(rows[j][i][:3]) > 220)


def dark(rows):
    return all(max(p) < 40 for p in panel_samples(rows))


def click_slot(s, geo, slot, double=False):
    cell = vc.viewer_cell(slot)
    s.xdotool("mousemove", geo[0] + cell[0], geo[1] + cell[1])
    if double:
        s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    else:
        s.xdotool("click", "1")


def record_and_snap(s, run, geo, seconds=3):
    """A clip of about `seconds` and a snapshot in the other-devices mode;
    returns the clip, the snapshot and the album."""
    # Stop is pressed once the recording is under way: pressed while a busy
    # machine still starts it, it ends the recording before its first frame.
    vc.record_clip(s, run, geo, seconds)
    album = os.path.join(run.folder, "OtherDevices", "Default")

    def stamped():
        return [v for v in vc.files_below(album, (".avi", ".asf", ".wmv")) if vc.STAMPED.match(os.path.basename(v))]
    vc.wait_for("the stamped recording and its picture",
                lambda: (bool(stamped()) and os.path.exists(stamped()[0][:-4] + ".jpg"),
                         f"files: {vc.files_below(album, ('',))}"), timeout=60)
    video = stamped()[0]
    vc.wait_for("the preview back",
                lambda: (len(vc.bar_colours(vc.shot(s, "walk-browse-preview", geo), *vc.PREVIEW_PANEL)) >= 6,
                         "no bars"), timeout=20)
    companion = video[:-4] + ".jpg"
    vc.click(s, geo, vc.OD_SHOT)

    def snapshots():
        return [p for p in vc.files_below(album, (".jpg",)) if p != companion]
    vc.wait_for("the snapshot", lambda: (bool(snapshots()), f"pictures: {vc.files_below(album, ('.jpg',))}"),
                timeout=20)
    snapshot = snapshots()[0]
    # Complete once djpeg reads all of it.
    vc.wait_for("a complete snapshot", lambda: (subprocess.run(["djpeg", "-pnm", snapshot], capture_output=True)
                                                .returncode == 0, "djpeg fails"), timeout=10)
    return video, snapshot, album


def open_recorded_clip(s, run, geo, name, seconds=3):
    """A clip of about `seconds` and a snapshot recorded in the other-devices
    mode, then Browse Files and a single click on the clip, until its first
    frame shows in the player's panel; returns the clip."""
    video, snapshot, album = record_and_snap(s, run, geo, seconds)
    # Each press once the page it is on shows: a busy program takes a
    # press on a page still being built for nothing.
    vc.go_home(s, geo, f"{name}-home")
    vc.open_mode(s, geo, "BF", f"{name}-browser")
    order = sorted([video, snapshot], key=os.path.basename)
    vc.wait_for("the thumbnails in the browser",
                lambda: (vc.colourful(vc.shot(s, f"{name}-thumbnails", geo), vc.viewer_cell(0)[0] - 40,
                                      vc.viewer_cell(0)[1] - 30, 80, 60) > 500, "no thumbnail"), timeout=20)
    click_slot(s, geo, order.index(video))
    x0, y0, w, h = vc.PREVIEW_PANEL
    vc.wait_for("the clip's first frame in the panel", lambda: clip_opened(vc.shot(s, f"{name}-clip-first", geo)),
                timeout=20)
    return video


def clip_opened(rows):
    """(the player's panel shows a picture under its row of buttons, what
    is missing): the preview's last picture stays in the panel while the
    browser's page is built, without the player's buttons."""
    x0, y0, w, h = vc.PREVIEW_PANEL
    colour, play = vc.colourful(rows, x0, y0, w, h), glyph_lit(rows, vc.BF_PLAY)
    return colour > 5000 and play > 10, f"{colour} coloured pixels in the panel, Play lit {play}"


def check_open_in_browser():
    """In Browse Files: a single click on a snapshot shows that picture in the
    player's panel (its colours are those djpeg decodes from the file); a
    single click on a clip shows its first frame, and Play runs it on; a
    double click on a picture shows it in the show."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "walk-browse-before")
            # Long enough to be seen playing: a clip that ended before the
            # first picture after Play shows the Play button lit again.
            video, snapshot, album = record_and_snap(s, run, geo, seconds=3 * SLOWDOWN)
            # A picture of two colours no camera frame has, to tell it from
            # whatever the panel showed before.
            poster = os.path.join(album, "zz-poster.jpg")
            subprocess.run(["convert", "-size", "160x240", "xc:rgb%s" % (POSTER[0],),
                            "-size", "160x240", "xc:rgb%s" % (POSTER[1],), "+append", "-quality", "95", poster],
                           check=True)
            vc.go_home(s, geo, "walk-browse-home")
            vc.open_mode(s, geo, "BF", "walk-browse-browser")
            order = sorted([video, snapshot, poster], key=os.path.basename)

            def thumbnails():
                rows = vc.shot(s, "walk-browse-thumbnails", geo)
                counts = [vc.thumbnail_pixels(rows, i) for i in range(3)]
                return all(c > 500 for c in counts), f"strongly coloured pixels per thumbnail: {counts}"
            vc.wait_for("the three thumbnails in the browser", thumbnails, timeout=20)

            # A single click on the snapshot: the panel shows that picture.
            picture = decode_jpeg(snapshot)
            click_slot(s, geo, order.index(snapshot))
            vc.wait_for("the snapshot in the player's panel",
                        lambda: shows_picture(vc.shot(s, "walk-browse-picture", geo), picture), timeout=20)

            # A single click on the clip: its first frame, still; then Play
            # runs it on.
            frames = clip_frames(video)
            click_slot(s, geo, order.index(video))
            x0, y0, w, h = vc.PREVIEW_PANEL

            def first_frame():
                # The player's buttons and the frame's number too: the
                # snapshot before is coloured bars as well, and stays while
                # a busy program opens the clip.
                rows = vc.shot(s, "walk-browse-clip-first", geo)
                opened, state = clip_opened(rows)
                shown, distances = frame_in_panel(rows, frames) if opened else (None, {})
                return not dark(rows) and opened and shown == "first", \
                    f"{state}; the panel shows the clip's {shown} frame ({distances})"
            vc.wait_for("the clip's first frame in the panel", first_frame, timeout=20)
            still = [vc.shot(s, "walk-browse-clip-still", geo)]

            def settled():
                rows = vc.shot(s, "walk-browse-clip-still", geo)
                same = panel_samples(rows) == panel_samples(still[0]) and rows[y0 + 10][x0:x0 + w] == still[0][y0 + 10][x0:x0 + w]
                still[0] = rows
                return same, "the panel still changes before Play"
            vc.wait_for("the clip stopped on its frame", settled, timeout=10)
            shown, distances = frame_in_panel(still[0], frames)
            expect(shown == "first", f"the clip stopped on its {shown} frame, not its first: distances {distances}")
            before = [tuple(p) for r in still[0][y0:y0 + h:4] for p in r[x0:x0 + w:4]]
            expect(glyph_lit(still[0], vc.BF_PLAY) > 10 and glyph_lit(still[0], BF_PAUSE) == 0,
                   f"before Play: Play lit {glyph_lit(still[0], vc.BF_PLAY)}, Pause lit {glyph_lit(still[0], BF_PAUSE)}")
            vc.click(s, geo, vc.BF_PLAY)

            def playing():
                rows = vc.shot(s, "walk-browse-clip-playing", geo)
                now = [tuple(p) for r in rows[y0:y0 + h:4] for p in r[x0:x0 + w:4]]
                changed = sum(a != b for a, b in zip(before, now))
                # The buttons change places: Play greys, Pause lights up.
                play, pause = glyph_lit(rows, vc.BF_PLAY), glyph_lit(rows, BF_PAUSE)
                if changed > 50 and not dark(rows) and play == 0 and pause > 10:
                    return True, "playing"
                # A machine so busy that the clip played to its end before
                # the first picture after Play: Play is lit again over a
                # frame that is no longer the first.
                shown, distances = frame_in_panel(rows, frames)
                ended = changed > 0 and not dark(rows) and play > 10 and pause == 0 and shown != "first"
                return ended, f"{changed} samples changed since frame 0, Play lit {play}, Pause lit {pause}, " \
                              f"the panel shows the clip's {shown} frame ({distances})"
            vc.wait_for("the clip playing on from its first frame", playing, timeout=20)

            # A double click on the poster: the show opens it in the panel.
            poster_rows = decode_jpeg(poster)
            click_slot(s, geo, order.index(poster), double=True)
            vc.wait_for("the double-clicked picture in the panel",
                        lambda: shows_picture(vc.shot(s, "walk-browse-double-click", geo), poster_rows), timeout=20)
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


SELECT_PATH = (40, 129)     # the browser's source button, left of the album buttons
SOURCE_ITEM_DV = (60, 152)  # the first item of the menu it opens: the DV camcorder's albums


def player_lit(rows):
    """The player's buttons whose glyph is lit: Play, Pause and Stop."""
    return {name: glyph_lit(rows, at) > 10
            for name, at in (("play", vc.BF_PLAY), ("pause", BF_PAUSE), ("stop", (vc.BF_PLAY[0] + 80, vc.BF_PLAY[1])))}


def check_source_switch_empties_panel():
    """A clip played to its end in Browse Files, then the folder button's
    "DV Capture Files": the column lists the DV albums, which do not hold
    the clip, so the panel goes dark and the player's buttons grey, as
    with nothing chosen."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "walk-switch-before")
            open_recorded_clip(s, run, geo, "walk-switch")
            vc.click(s, geo, vc.BF_PLAY)
            vc.wait_for("the clip playing",
                        lambda: (player_lit(vc.shot(s, "walk-switch-playing", geo))["pause"], "Pause grey"), timeout=20)
            # About 3 s; at its end the buttons are as after Stop, the last
            # frame stays in the panel.
            def ended():
                lit = player_lit(vc.shot(s, "walk-switch-ended", geo))
                return lit == {"play": True, "pause": False, "stop": False}, f"lit: {lit}"
            vc.wait_for("the clip's end", ended, timeout=30)
            expect(not dark(vc.shot(s, "walk-switch-ended", geo)), "the panel is dark at the clip's end")
            vc.click(s, geo, SELECT_PATH)
            vc.wait_for("the source menu", lambda: vc.popup_menu(s, geo), timeout=10)
            vc.click(s, geo, SOURCE_ITEM_DV)
            wait_panel_empty(s, geo, "walk-switch-dv")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def wait_panel_empty(s, geo, shot):
    """Waits for the panel dark and the player's buttons grey, as with
    nothing chosen."""
    def empty():
        rows = vc.shot(s, shot, geo)
        lit = player_lit(rows)
        return dark(rows) and not any(lit.values()), f"panel {panel_samples(rows)[:8]}, lit: {lit}"
    vc.wait_for("the panel dark and the player's buttons grey", empty, timeout=20)


DELETE_ALBUM = (144, 129)   # the album buttons' last: Delete Album


def check_album_delete_empties_panel():
    """A clip of the album "trip" shown in Browse Files, then Delete Album
    and Yes: the album goes to the trash with the clip, and the panel goes
    dark with the player's buttons grey, as with nothing chosen."""
    with XSession(800, 600) as s:
        run = vc.Run(s)
        try:
            wid, geo = vc.open_preview(s, "walk-album-before")
            video, snapshot, album = record_and_snap(s, run, geo, seconds=3)
            trip = os.path.join(run.folder, "OtherDevices", "trip")
            os.makedirs(trip)
            for f in (video, video[:-4] + ".jpg"):
                os.rename(f, os.path.join(trip, os.path.basename(f)))
            # The other devices' album is "trip" from the next start on, and
            # the browser opened from the start page shows it.
            vc.go_home(s, geo, "walk-album-home")
            vc.restart_with(s, run, {"OD_Path": trip + "/", "OD_PathIndex": "2"})
            wid, geo = vc.main_window(s)
            vc.open_mode(s, geo, "BF", "walk-album-browser")
            vc.wait_for("the clip's thumbnail in the column",
                        lambda: (vc.colourful(vc.shot(s, "walk-album-thumbnails", geo), vc.viewer_cell(0)[0] - 40,
                                              vc.viewer_cell(0)[1] - 30, 80, 60) > 500, "no thumbnail"), timeout=20)
            click_slot(s, geo, 0)
            vc.wait_for("the clip in the panel", lambda: clip_opened(vc.shot(s, "walk-album-clip", geo)), timeout=20)
            vc.click(s, geo, DELETE_ALBUM)
            question = s.find_window("Delete Album", timeout=10)
            s.wait_viewable(question)
            s.screenshot(os.path.join(vc.SHOTS, "vorix-walk-album-question.png"))
            s.xdotool("key", "y")
            vc.wait_for("the album gone", lambda: (not os.path.exists(trip), "the album is still there"), timeout=20)
            wait_panel_empty(s, geo, "walk-album-deleted")
            expect(process_alive(run.app.pid), "vorix ended")
        finally:
            run.close()


def main():
    return vc.program_main(globals(), tools=("Xvfb", "xdotool", "xwininfo", "import", "djpeg", "convert"))


if __name__ == "__main__":
    sys.exit(main())
