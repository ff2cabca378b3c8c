#!/usr/bin/env bash
# Times our PNG and GIF decoding and encoding of a 1024x768 photo-like and a
# 1024x768 screenshot-like picture against ImageMagick's convert, libvips'
# vips copy (PNG only: Debian's libvips writes no GIF) and Pillow, on the
# same files, on this machine, in one run, and prints the ratios.
#
#   tools/gif-png-bench.sh [build-dir] [runs]
#
# Ours: the Google Benchmark GifPngBench (median real time; decoded from
# memory into an image buffer, encoded into memory; one thread; our PNG
# writer at its default level 5, GIF at 8 bits). Pillow: median of in-process
# timings (bytes in memory, like ours; its default level 6). convert and
# vips: median wall time of whole processes on memory-backed storage, PNG
# and GIF to a PPM and back (their defaults); their figures include process
# start-up, which the last column takes off (the same tool on a 16x16 file).
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bench="$build/imaging/core/imaging_core_bench_GifPngBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
for tool in convert vips pamtopnm; do
  command -v $tool >/dev/null || { echo "$tool is missing (imagemagick, libvips-tools, netpbm)" >&2; exit 1; }
done
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "Pillow is missing (python3-pil)" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-gifpng-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/bench-timing.sh"
make_bench_pictures "$work"
for p in photo screen; do
  vips copy "$work/$p.ppm" "$work/$p.png"
  convert "$work/$p.ppm" "$work/$p.gif"
done
convert -size 16x16 xc:red "$work/tiny.ppm"
vips copy "$work/tiny.ppm" "$work/tiny.png"
convert "$work/tiny.ppm" "$work/tiny.gif"


ours=$(VORIX_GIFPNG_DIR="$work" "$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
         --benchmark_format=csv 2>/dev/null)
ours_ms() { echo "$ours" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n {printf "%.2f", $3}'; }

echo "pictures: 1024x768 photo-like (PNG $(stat -c %s "$work/photo.png") bytes, GIF $(stat -c %s "$work/photo.gif")), screenshot-like (PNG $(stat -c %s "$work/screen.png") bytes, GIF $(stat -c %s "$work/screen.gif"))"
echo "$(nproc) processors; $runs runs each (medians); ratio = ours / theirs, below 1 is faster"
printf '%-20s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' case "ours ms" "Pillow" ratio "convert" ratio "-start" "vips" ratio "-start"
ratio() { awk -v a="$1" -v b="$2" -v s="${3:-0}" 'BEGIN {printf "%.2f", (b - s > 0) ? a / (b - s) : 0}'; }
row() {  # name ours pillow convert convert-startup vips vips-startup
  printf '%-20s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4" "$(ratio "$2" "$4")" \
    "$(ratio "$2" "$4" "$5")" "${6:--}" "$([ -n "${6:-}" ] && ratio "$2" "$6" || echo -)" \
    "$([ -n "${6:-}" ] && ratio "$2" "$6" "$7" || echo -)"
}
cs_dec_png=$(tool_ms convert "$work/tiny.png" "ppm:/dev/null")
cs_enc_png=$(tool_ms convert "$work/tiny.ppm" "png:$work/out.png")
cs_dec_gif=$(tool_ms convert "$work/tiny.gif" "ppm:/dev/null")
cs_enc_gif=$(tool_ms convert "$work/tiny.ppm" "gif:$work/out.gif")
vs_dec=$(tool_ms vips copy "$work/tiny.png" "$work/out.v")
vs_enc=$(tool_ms vips copy "$work/tiny.ppm" "$work/out.png")
i=0
for p in photo screen; do
  row "PNG decode $p" "$(ours_ms BM_PngDecode/$i)" "$(pillow_ms decode "$work/$p.png" PNG)" \
    "$(tool_ms convert "$work/$p.png" "ppm:/dev/null")" "$cs_dec_png" "$(tool_ms vips copy "$work/$p.png" "$work/out.v")" "$vs_dec"
  row "PNG encode $p" "$(ours_ms BM_PngEncode/$i)" "$(pillow_ms encode "$work/$p.ppm" PNG)" \
    "$(tool_ms convert "$work/$p.ppm" "png:$work/out.png")" "$cs_enc_png" "$(tool_ms vips copy "$work/$p.ppm" "$work/out.png")" "$vs_enc"
  row "GIF decode $p" "$(ours_ms BM_GifDecode/$i)" "$(pillow_ms decode "$work/$p.gif" GIF)" \
    "$(tool_ms convert "$work/$p.gif" "ppm:/dev/null")" "$cs_dec_gif"
  row "GIF encode $p" "$(ours_ms BM_GifEncode/$i)" "$(pillow_ms encode "$work/$p.ppm" GIF)" \
    "$(tool_ms convert "$work/$p.ppm" "gif:$work/out.gif")" "$cs_enc_gif"
  i=$((i + 1))
done
echo "start-up alone (a 16x16 file): convert $cs_dec_png ms (PNG decode), vips $vs_dec ms"
