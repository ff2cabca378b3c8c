#!/usr/bin/python3
"""OpenCV's frame difference inside one process, on one thread:
absdiff of two 24-bit frames, threshold, countNonZero, as a motion check
does it. Prints one line per size: WxH and the median CPU microseconds
of one comparison (samples of repeated calls after an untimed batch as
long as all the samples).

    opencv-motion.py SAMPLES WxH [WxH ...]
"""
import sys
import time

import cv2
import numpy as np


def frames(w, h):
    # Random frames, the second changed in a block and in sparse noise, as
    # the benchmark of ours makes them (OpenCV's work does not depend on
    # the values).
    rng = np.random.default_rng(3)
    a = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
    b = a.copy()
    b[h // 4:h // 2, w // 4:w // 2, 1] ^= 0x80
    b.reshape(-1)[::997] ^= 0xFF
    return a, b


def compare(a, b, thr, diff, over):
    # Into buffers made once, as a detector keeps them from frame to frame
    # (fresh ones would time the page faults of their memory).
    cv2.absdiff(a, b, dst=diff)
    cv2.threshold(diff, thr, 255, cv2.THRESH_BINARY, dst=over)
    return cv2.countNonZero(over.reshape(a.shape[0], -1))


def main():
    cv2.setNumThreads(1)
    samples = int(sys.argv[1])
    for size in sys.argv[2:]:
        w, h = map(int, size.split("x"))
        a, b = frames(w, h)
        diff, over = np.empty_like(a), np.empty_like(a)
        thr = 256 - 28 * 5  # sensitivity 5, as the benchmark of ours
        calls = max(1, 20_000_000 // (w * h))
        # A whole untimed batch first, as many calls as the timed samples
        # make together.
        for _ in range(samples * calls):
            compare(a, b, thr, diff, over)
        times = []
        for _ in range(samples):
            t = time.thread_time()
            for _ in range(calls):
                compare(a, b, thr, diff, over)
            times.append((time.thread_time() - t) / calls * 1e6)
        times.sort()
        print(f"{w}x{h} {times[len(times) // 2]:.1f}")


if __name__ == "__main__":
    main()
