#!/usr/bin/python3
"""Times our picture codecs against Pillow, libvips and ImageMagick side by
side on a shared machine: every row runs in rounds, and each round times
ours and every peer one after the other (the order reversed every other
round), so that a burst of load from elsewhere hits both sides alike. All
figures are CPU times, the measure that keeps on a busy machine; each row
prints the medians over the rounds, their spread (lowest-highest), the
median of the per-round ratios with their spread, and the load.

  tools/codec-rounds-bench.py [build-dir] [rounds] [rows] [sizes] [peers]

rows: a regular expression the row names must match ("PNG decode" for
those rows alone); all of them by default. sizes: the picture sizes, comma
separated, 1024x768,1920x1080,4000x3000 by default (a screen, a video
frame, a camera's photo). peers: the peers to time, comma separated,
Pillow,libvips,convert by default (convert's whole processes take the
longest, and a run for the two libraries can leave it out); only the peers
named are timed and shown. The load printed is the one-minute load average
after each round: its median and spread.

Ours: the Google Benchmarks GifPngBench, PcxTgaPnmBench and JpegBench, one
row each per round (median over three repetitions of the benchmark
thread's CPU time per iteration; decoded from memory into an image buffer,
encoded into a memory stream). Each repetition runs for a time that grows
with the picture, so that even a camera-sized picture is decoded several
times after the warm-up, not timed as one cold call.
Pillow: in this process, bytes in memory, the median of the calling
thread's CPU time over 3 to 15 calls (about a second's worth) after
warming up (decodes of palette and 16-bit files end in RGB, as ours).
libvips: tools/bench/vips-codec.c in its own process on one thread, bytes
in memory, median process CPU time over 7 runs (3 above 1920x1080); only
the formats it reads and writes itself: PNG, GIF, TIFF, PPM, JPEG (it
hands BMP, PCX and Targa to ImageMagick, and vips-codec refuses to time
those). JPEG is encoded at quality 90 with 2x2 chroma subsampling on every
side. ImageMagick: the CPU time (user + system) of a whole convert process
to or from PPM, less that of the same conversion of a 16x16 file in the
same round (start-up).

The libraries write into memory kept from their last call, as a program
saving picture after picture to files does: ours into one stream, Pillow
into one BytesIO written again from its start, libvips into one memory
file; decoded pixels go into the storage a freed picture left (ours),
Pillow's kept blocks, or one buffer (libvips). A fresh 36 MB block per
call would time the kernel's page faults, thousands of them, on one side
only. Each side encodes the same layout: TIFF LZW with the horizontal
predictor (ours always writes it for 8-bit RGB), and every decode row
reads the same file on every side.

Encode rows also print the size of the file each side wrote, in MB: the
sides' default settings differ (ours writes PNG with no row filter at
level 5 unless told otherwise), and a time means little beside a file
three times as large. ImageMagick's file is not measured.
"""
import ast
import gc
import io
import os
import re
import shutil
import signal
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
sizes = [tuple(int(n) for n in size.split("x"))
         for size in (sys.argv[4] if len(sys.argv) > 4 else "1024x768,1920x1080,4000x3000").split(",")]
benches = {name: os.path.join(build, "imaging/core/imaging_core_bench_" + name)
           for name in ("GifPngBench", "PcxTgaPnmBench", "JpegBench")}
for path in benches.values():
    if not os.access(path, os.X_OK):
        sys.exit("no %s: build with -DVORIX_BENCH=ON first" % path)
PEERS = ("Pillow", "libvips", "convert")
# Each peer named once, spelt as in PEERS whatever its case; a name that is
# none of them stops the script rather than leaving a column out unnoticed.
peers = []
for given in (sys.argv[5] if len(sys.argv) > 5 else ",".join(PEERS)).split(","):
    known = [peer for peer in PEERS if peer.lower() == given.strip().lower()]
    if not known:
        sys.exit("no peer %r: the peers are %s" % (given, ", ".join(PEERS)))
    if known[0] not in peers:
        peers.append(known[0])
for tool in ("convert", "vips", "tiffcp", "cjpeg", "pkg-config", "cc"):
    if not shutil.which(tool):
        sys.exit("%s is missing (imagemagick, libvips-tools, libtiff-tools, libjpeg-turbo-progs, libvips-dev)" % tool)

# A run stopped with kill still removes its pictures (hundreds of MB in
# /dev/shm, which is memory).
signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("stopped"))
shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
work = tempfile.mkdtemp(prefix="vorix-rounds-", dir=shm)


def sh(command):
    subprocess.run(["bash", "-c", command], check=True, cwd=work)


try:
    sh("convert -size 16x16 xc:red tiny.ppm")
    for w, h in sizes:
        folder = "%dx%d" % (w, h)
        os.mkdir(os.path.join(work, folder))
        sh(". '%s/bench-timing.sh'; make_bench_pictures '%s/%s' %d %d" % (HERE, work, folder, w, h))
    for p in ["tiny"] + ["%dx%d/%s" % (w, h, p) for w, h in sizes for p in ("photo", "screen")]:
        sh("vips copy {0}.ppm {0}.png && convert {0}.ppm {0}.gif && convert {0}.ppm -compress none {0}-none.tif &&"
           " tiffcp -c lzw:2 {0}-none.tif {0}-lzw.tif && tiffcp -c packbits {0}-none.tif {0}-packbits.tif &&"
           " convert {0}.ppm {0}.pcx && convert {0}.ppm -compress RLE {0}.tga && convert {0}.ppm BMP3:{0}.bmp &&"
           " cjpeg -quality 90 -sample 2x2 -outfile {0}.jpg {0}.ppm"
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
        # 317: Predictor, 2 the horizontal one, as ours and libvips write.
        ("TIFF LZW", "GifPngBench", "BM_Tiff{op}/{i}/1", "-lzw.tif", "TIFF", {"compression": "tiff_lzw",
                                                                              "tiffinfo": {317: 2}},
         ".tif[compression=lzw,predictor=horizontal]", "tif:", ["-compress", "LZW"]),
        # libvips writes no PackBits: it only reads them.
        ("TIFF PackBits", "GifPngBench", "BM_Tiff{op}/{i}/2", "-packbits.tif", "TIFF", {"compression": "packbits"},
         None, "tif:", ["-compress", "RLE"]),
        ("PCX", "PcxTgaPnmBench", "BM_Pcx{op}/{i}", ".pcx", "PCX", {}, None, "pcx:", []),
        ("TGA", "PcxTgaPnmBench", "BM_Tga{op}/{i}", ".tga", "TGA", {"compression": "tga_rle"}, None, "tga:",
         ["-compress", "RLE"]),
        ("PPM", "PcxTgaPnmBench", "BM_Pnm{op}/{i}", ".ppm", "PPM", {}, ".ppm", "ppm:", []),
        ("BMP", "PcxTgaPnmBench", "BM_Bmp{op}/{i}", ".bmp", "BMP", {}, None, "bmp3:", []),
        ("JPEG", "JpegBench", "BM_JpegFile{op}/{i}", ".jpg", "JPEG", {"quality": 90, "subsampling": 2},
         ".jpg[Q=90,subsample-mode=on]", "jpg:", ["-quality", "90", "-sampling-factor", "2x2"]),
    ]

    file_bytes = {}  # side: the size of the file it wrote in the row's last round

    def ours(bench, name, folder, pixels):
        env = dict(os.environ, **{v: os.path.join(work, folder)
                                  for v in ("VORIX_GIFPNG_DIR", "VORIX_PCXTGA_DIR", "VORIX_JPEG_DIR")})
        # About 0.05 s for a screen-sized picture, more for a larger one:
        # Google Benchmark runs a single iteration when the first one
        # outlasts the minimum time.
        min_time = 0.05 * max(1.0, pixels / (1024 * 768))
        out = subprocess.run([benches[bench], "--benchmark_filter=^%s/real_time$" % name, "--benchmark_repetitions=3",
                              "--benchmark_min_time=%.3f" % min_time, "--benchmark_report_aggregates_only=true",
                              "--benchmark_format=csv"], env=env, capture_output=True, text=True, check=True).stdout
        lines = out.splitlines()
        header = next((line.split(",") for line in lines if line.startswith("name,")), [])
        for line in lines:
            f = line.split(",")
            if f[0] == '"%s/real_time_median"' % name:
                column = dict(zip(header, f))
                if column.get("error_occurred") == "true":
                    sys.exit("our %s did not run: %s" % (name, column.get("error_message")))
                if column.get('"file_bytes"'):
                    file_bytes["ours"] = float(column['"file_bytes"'])
                return float(f[3])
        sys.exit("our %s gave no figure:\n%s" % (name, out))

    def pillow(op, path, fmt, options):
        data = open(path, "rb").read()
        src = Image.open(io.BytesIO(data))
        src.load()
        Image.core.set_blocks_max(16)
        out = io.BytesIO()

        def once():
            if op == "Decode":
                im = Image.open(io.BytesIO(data))
                im.load()
                if im.mode != "RGB":
                    im = im.convert("RGB")
            else:
                # Written again from the start: the BytesIO keeps its memory,
                # as our stream does. What the last call left beyond this
                # file's end is never read.
                out.seek(0)
                src.save(out, format=fmt, **options)
                file_bytes["Pillow"] = out.tell()
        # Warmed up, then enough calls for about a second, 3 to 15: a
        # camera-sized PNG takes Pillow seconds to write.
        once()
        t = time.thread_time()
        once()
        calls = max(3, min(15, int(1.0 / max(time.thread_time() - t, 1e-3))))
        gc.disable()
        times = []
        for _ in range(calls):
            t = time.thread_time()
            once()
            times.append((time.thread_time() - t) * 1000)
        gc.enable()
        return statistics.median(times)

    def vips(op, path, saver, pixels):
        runs = "7" if pixels <= 1920 * 1080 else "3"
        args = [vips_codec, "decode", path, runs] if op == "Decode" else [vips_codec, "encode", path, saver, runs]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode == 3:
            return None
        if r.returncode:
            sys.exit("vips-codec %s: %s" % (" ".join(args[1:]), r.stderr))
        figures = r.stdout.split()
        if len(figures) > 2:
            file_bytes["libvips"] = float(figures[2])
        return float(figures[1])

    def process_cpu_ms(args):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if status:
            sys.exit("%s failed" % " ".join(args))
        return (usage.ru_utime + usage.ru_stime) * 1000

    def convert(op, picture, suffix, prefix, options):
        # picture: its folder and name ("4000x3000/photo"), or "tiny".
        def cmd(p):
            if op == "Decode":
                return ["convert", os.path.join(work, p + suffix), "ppm:/dev/null"]
            return ["convert", os.path.join(work, p + ".ppm")] + options + [prefix + os.path.join(work, "out")]
        process_cpu_ms(cmd(picture))  # page cache and the dynamic loader warmed
        return process_cpu_ms(cmd(picture)) - process_cpu_ms(cmd("tiny"))

    def spread(values):
        return "%.2f-%.2f" % (min(values), max(values))

    print("photo-like and screenshot-like pictures of %s; %d processors, load %.1f; %d rounds, CPU ms"
          % (", ".join("%dx%d" % size for size in sizes), os.cpu_count(), os.getloadavg()[0], rounds))
    print("ratio = ours / theirs, the median of the rounds' ratios, below 1 is faster; [lowest-highest]")
    print("case".ljust(37), "ours".ljust(20),
          " ".join("%-20s %-16s" % (peer, "ratio") for peer in peers), "load [lowest-highest]", "file sizes (encode)")
    for (w, h), (kind, bench, pattern, suffix, fmt, options, saver, prefix, im_options) in (
            (size, kind) for size in sizes for kind in kinds):
        folder = "%dx%d" % (w, h)
        for i, name_of in enumerate(("photo", "screen")):
            picture = folder + "/" + name_of
            for op in ("Decode", "Encode"):
                name = "%s %s %s %s" % (kind, op.lower(), name_of, folder)
                if not only.search(name):
                    continue
                path = os.path.join(work, picture + (suffix if op == "Decode" else ".ppm"))
                # Only the peers asked for are timed at all; libvips says
                # itself when it has no codec of its own for the format.
                every = {"ours": lambda: ours(bench, pattern.format(op=op, i=i), folder, w * h),
                         "Pillow": lambda: pillow(op, path, fmt, options),
                         "libvips": lambda: vips(op, path, saver, w * h) if op == "Decode" or saver else None,
                         "convert": lambda: convert(op, picture, suffix, prefix, im_options)}
                sides = {side: every[side] for side in ["ours"] + peers}
                file_bytes.clear()
                figures = {side: [] for side in sides}
                loads = []
                order = list(sides)
                for r in range(rounds):
                    for side in (order if r % 2 == 0 else order[::-1]):
                        figures[side].append(sides[side]())
                    loads.append(os.getloadavg()[0])
                cells = ["%-37s" % name]
                mine = figures["ours"]
                cells.append("%-20s" % ("%.2f [%s]" % (statistics.median(mine), spread(mine))))
                for side in peers:
                    theirs = figures[side]
                    if None in theirs:
                        cells.append("%-20s %-16s" % ("-", "-"))
                        continue
                    ratios = [a / b for a, b in zip(mine, theirs) if b > 0]
                    med = statistics.median(theirs)
                    cells.append("%-20s %-16s" % ("%.2f [%s]" % (med, spread(theirs)),
                                                  "%.2f [%s]" % (statistics.median(ratios), spread(ratios))
                                                  if ratios else "-"))
                cells.append("%.1f [%.1f-%.1f]" % (statistics.median(loads), min(loads), max(loads)))
                if op == "Encode" and file_bytes:
                    cells.append("file MB: " + ", ".join("%s %.1f" % (side, file_bytes[side] / 1e6)
                                                         for side in sides if side in file_bytes))
                print(" ".join(cells), flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
