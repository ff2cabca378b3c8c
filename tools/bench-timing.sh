# Timing helpers of the benchmark scripts; sourced, with $runs set.
#   median            the median of the numbers on standard input
#   wall_ms CMD...    milliseconds of one whole command, by the shell's own
#                     clock (no helper process inside the measured span)
#   tool_ms CMD...    the median of $runs such timings after one warm-up
#   make_bench_pictures DIR [WIDTH HEIGHT]
#                     photo.ppm (smooth noise) and screen.ppm (panels and
#                     text) in DIR, 1024x768 unless a size is given
#   bench_errors CSV  stops the script when a Google Benchmark's CSV holds a
#                     benchmark that failed or was skipped
#   pillow_ms decode|encode FILE FORMAT [SAVE-OPTIONS]
#                     Pillow's median in-process time (bytes in memory,
#                     warmed up, at least 41 calls timed one by one, each
#                     by its thread's CPU time: Pillow's codecs work in the
#                     calling thread, and a call the busy machine preempts
#                     is not charged for the wait);
#                     SAVE-OPTIONS a Python dict of save() keywords

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

wall_ms() {
  local TIMEFORMAT=%3R t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v t="$t" 'BEGIN {printf "%.2f\n", t * 1000}'
}

tool_ms() {
  local i
  for ((i = 0; i < runs + 1; i++)); do wall_ms "$@"; done | tail -n "$runs" | median
}

make_bench_pictures() {  # dir [width height]
  # Photo-like: smooth Perlin noise per channel. Screenshot-like: flat
  # panels, rules and lines of text on a light background, the text in
  # columns a screen's width apart on a wider picture.
  local w=${2:-1024} h=${3:-768} seed y x draw=()
  for seed in 1 2 3; do
    vips perlin "$1/n$seed.v" "$w" "$h" --cell-size 64 --seed $seed
    vips linear "$1/n$seed.v" "$1/b$seed.v" 127 128 --uchar
  done
  vips bandjoin "$1/b1.v $1/b2.v $1/b3.v" "$1/photo.v"
  vips copy "$1/photo.v" "$1/photo.ppm"
  for ((x = 20; x < w - 600; x += 1024)); do
    for ((y = 40; y < h - 8; y += 18)); do
      draw+=(-draw "text $x,$y 'File  Edit  View  Capture  Options  Help   snapshot_$y.jpg   640x480   $((y * 37)) bytes'")
    done
  done
  convert -size "${w}x$h" xc:'#ECE9D8' -fill '#0A246A' -draw "rectangle 0,0 $((w - 1)),22" \
    -fill '#FFFFFF' -draw "rectangle $((w * 600 / 1024)),30 $((w * 1010 / 1024)),$((h * 700 / 768))" \
    -fill '#D4D0C8' -draw "rectangle 0,$((h - 28)) $((w - 1)),$((h - 1))" \
    -fill black -font DejaVu-Sans -pointsize 11 "${draw[@]}" -depth 8 "$1/screen.ppm"
}

bench_errors() {
  local failed
  failed=$(echo "$1" | awk -F, '$(NF - 1) == "true" {print $1 ": " $NF}')
  [ -z "$failed" ] || { echo "our benchmark did not run: $failed" >&2; exit 1; }
}

pillow_ms() {  # decode|encode file format [save options]
  /usr/bin/python3 - "$1" "$2" "$3" "$runs" "${4:-{\}}" <<'PY'
import ast, gc, io, sys, time
from PIL import Image
what, path, fmt, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
options = ast.literal_eval(sys.argv[5])
data = open(path, "rb").read()
src = Image.open(io.BytesIO(data)); src.load()
# Pillow hands a picture's memory back to the system after each use
# unless told to keep some blocks, and our side reuses its heap: without
# this the figure is mostly page faults, not decoding.
Image.core.set_blocks_max(16)
out = io.BytesIO()

def once():
    if what == "decode":
        im = Image.open(io.BytesIO(data)); im.load()
        if im.mode != "RGB":
            im = im.convert("RGB")
    else:
        # Written again from the start: the BytesIO keeps its memory, as
        # our stream does; a fresh one each call would time its growth.
        out.seek(0); src.save(out, format=fmt, **options)

# Warm: the format's plug-in imported, the memory faulted in, then every
# call timed on its own so that a preempted one only moves the median a
# little.
for _ in range(10):
    once()
gc.disable()
times = []
for _ in range(max(runs, 41)):
    t = time.thread_time()
    once()
    times.append((time.thread_time() - t) * 1000)
times.sort()
print("%.2f" % times[len(times) // 2])
PY
}
