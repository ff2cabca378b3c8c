#!/usr/bin/python3
"""Times our picture codecs against Pillow, libvips and ImageMagick side by
side on a shared machine: every row runs in rounds, and each round times
ours and every peer one after the other (the order reversed every other
round), so that a burst of load from elsewhere hits both sides alike. All
figures are CPU times, the measure that keeps on a busy machine; each row
prints the medians over the rounds, their spread (lowest-highest) and the
ratio of the medians with the spread of the per-round ratios.

  tools/codec-rounds-bench.py [build-dir] [rounds] [rows]

rows: a regular expression the row names must match ("PNG decode" for
those rows alone); all of them by default.

Ours: the Google Benchmarks GifPngBench and PcxTgaPnmBench, one row each
per round (median CPU time of the benchmark thread over three repetitions;
decoded from memory into an image buffer, encoded into a memory stream).
Pillow: in this process, bytes in memory, the median over 15 calls of the
calling thread's CPU time after warming up (decodes of palette and
16-bit files end in RGB, as ours). libvips: tools/bench/vips-codec.c in
its own process on one thread, bytes in memory, median process CPU time
over 7 runs (only the formats it reads and writes itself: PNG, GIF, TIFF,
PPM; it hands BMP, PCX and Targa to ImageMagick). ImageMagick: the CPU time
(user + system) of a whole convert process to or from PPM, less that of
the same conversion of a 16x16 file in the same round (start-up).
"""
import ast
import gc
import io
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
only = re.compile(sys.argv[3] if len(sys.argv) > 3 else ".")
benches = {name: os.path.join(build, "imaging/core/imaging_core_bench_" + name)
           for name in ("GifPngBench", "PcxTgaPnmBench")}
for path in benches.values():
    if not os.access(path, os.X_OK):
        sys.exit("no %s: build with -DVORIX_BENCH=ON first" % path)
for tool in ("convert", "vips", "tiffcp", "pkg-config", "cc"):
    if not shutil.which(tool):
        sys.exit("%s is missing (imagemagick, libvips-tools, libtiff-tools, libvips-dev)" % tool)

shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
work = tempfile.mkdtemp(prefix="vorix-rounds-", dir=shm)


def sh(command):
    subprocess.run(["bash", "-c", command], check=True, cwd=work)


try:
    sh(". '%s/bench-timing.sh'; make_bench_pictures '%s'" % (HERE, work))
    sh("convert -size 16x16 xc:red tiny.ppm")
    for p in ("photo", "screen", "tiny"):
        sh("vips copy {0}.ppm {0}.png && convert {0}.ppm {0}.gif && convert {0}.ppm -compress none {0}-none.tif &&"
           " tiffcp -c lzw:2 {0}-none.tif {0}-lzw.tif && tiffcp -c packbits {0}-none.tif {0}-packbits.tif &&"
           " convert {0}.ppm {0}.pcx && convert {0}.ppm -compress RLE {0}.tga && convert {0}.ppm BMP3:{0}.bmp"
           .format(p))
    vips_codec = os.path.join(work, "vips-codec")
    sh("cc -O2 -o '%s' '%s/bench/vips-codec.c' $(pkg-config --cflags --libs vips)" % (vips_codec, HERE))

    # name, our benchmark, file suffix, Pillow format and save options,
    # libvips saver (None: libvips has no codec of its own), convert's
    # output prefix and options.
    kinds = [
        ("PNG", "GifPngBench", "BM_Png{op}/{i}", ".png", "PNG", {}, ".png", "png:", []),
        ("GIF", "GifPngBench", "BM_Gif{op}/{i}", ".gif", "GIF", {}, ".gif", "gif:", []),
        ("TIFF none", "GifPngBench", "BM_Tiff{op}/{i}/0", "-none.tif", "TIFF", {"compression": "raw"},
         ".tif[compression=none]", "tif:", ["-compress", "None"]),
        ("TIFF LZW", "GifPngBench", "BM_Tiff{op}/{i}/1", "-lzw.tif", "TIFF", {"compression": "tiff_lzw"},
         ".tif[compression=lzw,predictor=horizontal]", "tif:", ["-compress", "LZW"]),
        # libvips writes no PackBits: it only reads them.
        ("TIFF PackBits", "GifPngBench", "BM_Tiff{op}/{i}/2", "-packbits.tif", "TIFF", {"compression": "packbits"},
         None, "tif:", ["-compress", "RLE"]),
        ("PCX", "PcxTgaPnmBench", "BM_Pcx{op}/{i}", ".pcx", "PCX", {}, None, "pcx:", []),
        ("TGA", "PcxTgaPnmBench", "BM_Tga{op}/{i}", ".tga", "TGA", {"compression": "tga_rle"}, None, "tga:",
         ["-compress", "RLE"]),
        ("PPM", "PcxTgaPnmBench", "BM_Pnm{op}/{i}", ".ppm", "PPM", {}, ".ppm", "ppm:", []),
        ("BMP", "PcxTgaPnmBench", "BM_Bmp{op}/{i}", ".bmp", "BMP", {}, None, "bmp3:", []),
    ]
    env = dict(os.environ, VORIX_GIFPNG_DIR=work, VORIX_PCXTGA_DIR=work)

    def ours(bench, name):
        out = subprocess.run([benches[bench], "--benchmark_filter=^%s/real_time$" % name, "--benchmark_repetitions=3",
                              "--benchmark_min_time=0.05", "--benchmark_report_aggregates_only=true",
                              "--benchmark_format=csv"], env=env, capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            f = line.split(",")
            if f[0] == '"%s/real_time_median"' % name:
                if f[-2] == "true":
                    sys.exit("our %s did not run: %s" % (name, f[-1]))
                return float(f[3])
        sys.exit("our %s gave no figure:\n%s" % (name, out))

    def pillow(op, path, fmt, options):
        data = open(path, "rb").read()
        src = Image.open(io.BytesIO(data))
        src.load()
        Image.core.set_blocks_max(16)

        def once():
            if op == "Decode":
                im = Image.open(io.BytesIO(data))
                im.load()
                if im.mode != "RGB":
                    im = im.convert("RGB")
            else:
                src.save(io.BytesIO(), format=fmt, **options)
        for _ in range(3):
            once()
        gc.disable()
        times = []
        for _ in range(15):
            t = time.thread_time()
            once()
            times.append((time.thread_time() - t) * 1000)
        gc.enable()
        return statistics.median(times)

    def vips(op, path, saver):
        args = [vips_codec, "decode", path, "7"] if op == "Decode" else [vips_codec, "encode", path, saver, "7"]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode == 3:
            return None
        if r.returncode:
            sys.exit("vips-codec %s: %s" % (" ".join(args[1:]), r.stderr))
        return float(r.stdout.split()[1])

    def process_cpu_ms(args):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if status:
            sys.exit("%s failed" % " ".join(args))
        return (usage.ru_utime + usage.ru_stime) * 1000

    def convert(op, picture, suffix, prefix, options):
        def cmd(p):
            if op == "Decode":
                return ["convert", os.path.join(work, p + suffix), "ppm:/dev/null"]
            return ["convert", os.path.join(work, p + ".ppm")] + options + [prefix + os.path.join(work, "out")]
        process_cpu_ms(cmd(picture))  # page cache and the dynamic loader warmed
        return process_cpu_ms(cmd(picture)) - process_cpu_ms(cmd("tiny"))

    def spread(values):
        return "%.2f-%.2f" % (min(values), max(values))

    print("1024x768 photo-like and screenshot-like pictures; %d processors, load %.1f; %d rounds, CPU ms"
          % (os.cpu_count(), os.getloadavg()[0], rounds))
    print("ratio = ours / theirs (median of ours over median of theirs), below 1 is faster; [lowest-highest]")
    header = "%-27s %-20s %-20s %-16s %-20s %-16s %-20s %-16s" % (
        "case", "ours", "Pillow", "ratio", "libvips", "ratio", "convert", "ratio")
    print(header)
    for kind, bench, pattern, suffix, fmt, options, saver, prefix, im_options in kinds:
        for i, picture in enumerate(("photo", "screen")):
            for op in ("Decode", "Encode"):
                name = "%s %s %s" % (kind, op.lower(), picture)
                if not only.search(name):
                    continue
                path = os.path.join(work, picture + (suffix if op == "Decode" else ".ppm"))
                sides = {"ours": lambda: ours(bench, pattern.format(op=op, i=i)),
                         "Pillow": lambda: pillow(op, path, fmt, options),
                         "libvips": lambda: vips(op, path, saver) if op == "Decode" or saver else None,
                         "convert": lambda: convert(op, picture, suffix, prefix, im_options)}
                if op == "Decode" and saver is None and kind != "TIFF PackBits":
                    sides["libvips"] = lambda: None
                figures = {side: [] for side in sides}
                order = list(sides)
                for r in range(rounds):
                    for side in (order if r % 2 == 0 else order[::-1]):
                        figures[side].append(sides[side]())
                cells = ["%-27s" % name]
                mine = figures["ours"]
                cells.append("%-20s" % ("%.2f [%s]" % (statistics.median(mine), spread(mine))))
                for side in ("Pillow", "libvips", "convert"):
                    theirs = figures[side]
                    if None in theirs:
                        cells.append("%-20s %-16s" % ("-", "-"))
                        continue
                    ratios = [a / b for a, b in zip(mine, theirs) if b > 0]
                    med = statistics.median(theirs)
                    cells.append("%-20s %-16s" % ("%.2f [%s]" % (med, spread(theirs)),
                                                  "%.2f [%s]" % (statistics.median(mine) / med if med > 0 else 0,
                                                                 spread(ratios) if ratios else "-")))
                print(" ".join(cells), flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
