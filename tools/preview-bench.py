#!/usr/bin/python3
"""Preview cost of the real program:
tools/preview-bench.py <path of vorix> [seconds] [--size WxH] [--rounds N] [--profile FILE]

Starts the program on a virtual X display with the simulated camera giving
WxH YUY2 (default 1280x720) at 30 frames a second, opens the other-devices
mode and lets it preview for 20 s (or the seconds given). Measures the
program's CPU (% of one core, user + system from /proc) and peak RSS over
that time, then the CPU of the colour conversion alone (user + system
over wall time of the whole run): ffmpeg turning the same number of YUY2 frames of that size into
32-bit RGB at the same pace, on one thread. The two run in turn, round
after round, and the ratio is taken pair by pair; with several rounds
the minimum, median and maximum are printed. Goal: RSS <= 120 MB, CPU <=
1.5 x the conversion; the CPU per pixel at 1080p within 1.1 x that of
VGA (run both sizes). --profile records the program with perf during the
first round.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vorix_checks as v  # noqa: E402
from harness import XSession  # noqa: E402

W, H, FPS = 1280, 720, 30
PROFILE = None
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)) / 1024


def measure_program(program, seconds):
    v.PROGRAM = os.path.abspath(program)
    v.SHOTS = tempfile.mkdtemp(prefix="vorix-bench-")
    os.environ["VORIX_SIM_CAMERA_SIZE"] = f"{W}x{H}"
    try:
        return measure_session(seconds)
    finally:
        shutil.rmtree(v.SHOTS, ignore_errors=True)


def measure_session(seconds):
    with XSession(800, 600) as s:
        run = v.Run(s)
        try:
            # The settings' frame rate, then the preview.
            v.restart_with(s, run, {"FrameRate": str(FPS)})
            v.open_preview(s, "bench")
            pid = run.app.pid
            time.sleep(2)  # the graph settles
            perf = None
            if PROFILE:
                perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "499", "-g", "-p",
                                         str(pid), "-o", PROFILE], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            c0, t0 = cpu_seconds(pid), time.monotonic()
            time.sleep(seconds)
            c1, t1 = cpu_seconds(pid), time.monotonic()
            if perf:
                perf.send_signal(2)
                perf.wait()
            return 100 * (c1 - c0) / (t1 - t0), peak_rss_mb(pid)
        finally:
            run.close()


def measure_conversion(seconds):
    with tempfile.TemporaryDirectory() as d:
        clip = os.path.join(d, "frames.yuv")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"smptebars=s={W}x{H}:r={FPS}", "-frames:v",
                        str(FPS), "-pix_fmt", "yuyv422", "-f", "rawvideo", clip], check=True)
        r = subprocess.run(["/usr/bin/time", "-f", "%U %S %e", "ffmpeg", "-v", "error", "-threads", "1", "-re",
                            "-stream_loop", str(seconds - 1), "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                            f"{W}x{H}", "-r", str(FPS), "-i", clip, "-pix_fmt", "bgra", "-f", "null", "-"],
                           capture_output=True, text=True, check=True)
        user, system, elapsed = map(float, r.stderr.strip().splitlines()[-1].split())
        return 100 * (user + system) / elapsed


def spread(values):
    v = sorted(values)
    return f"min {v[0]:.2f} / median {v[len(v) // 2]:.2f} / max {v[-1]:.2f}"


def main():
    global W, H, PROFILE
    args = sys.argv[1:]
    rounds = 1
    if "--size" in args:
        i = args.index("--size")
        W, H = map(int, args[i + 1].split("x"))
        del args[i:i + 2]
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if "--profile" in args:
        i = args.index("--profile")
        PROFILE = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    if not args:
        print(__doc__)
        return 2
    seconds = int(args[1]) if len(args) > 1 else 20
    ratios, cpus, convs, rsss = [], [], [], []
    for r in range(rounds):
        cpu, rss = measure_program(args[0], seconds)
        PROFILE = None
        conversion = measure_conversion(seconds)
        ratios.append(cpu / conversion)
        cpus.append(cpu)
        convs.append(conversion)
        rsss.append(rss)
        print(f"round {r + 1}: program {cpu:.1f} % CPU, peak RSS {rss:.1f} MB; conversion {conversion:.1f} % CPU; "
              f"ratio {cpu / conversion:.2f}", flush=True)
    pixels = W * H * FPS
    print(f"program ({W}x{H} at {FPS} fps, {seconds} s): CPU % {spread(cpus)}; peak RSS MB {spread(rsss)}")
    print(f"colour conversion alone (ffmpeg yuyv422 -> bgra): CPU % {spread(convs)}")
    print(f"program CPU ns per pixel: {spread([c / 100 / pixels * 1e9 for c in cpus])}")
    print(f"ratio program/conversion: {spread(ratios)} (goal <= 1.5); RSS goal <= 120 MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
