#!/usr/bin/env bash
# Times our PNG, GIF and TIFF (uncompressed, LZW with the predictor,
# PackBits) decoding and encoding of a 1024x768 photo-like and a 1024x768
# screenshot-like picture against ImageMagick's convert, libvips' vips copy
# (PNG and TIFF: Debian's libvips writes no GIF) and Pillow, on the same
# files, on this machine, in one run, and prints the ratios.
#
#   tools/gif-png-bench.sh [build-dir] [runs]
#
# Ours: the Google Benchmark GifPngBench (median real time; decoded from
# memory into an image buffer, encoded into a memory stream that keeps its
# memory from run to run; one thread; our PNG writer at its default level 5,
# GIF at 8 bits; median real time and median CPU time of the benchmark
# thread). Pillow: median of in-process timings by its calling thread's
# CPU time (bytes in memory, like ours; its default level 6), held against
# our CPU time: the same measure on both sides. convert and
# vips: median wall time of whole processes on memory-backed storage, PNG
# and GIF to a PPM and back (their defaults); their figures include process
# start-up, which the last column takes off (the same tool on a 16x16 file).
# Start-up dwarfs a decode of a few milliseconds, so PNG decoding is also
# timed against libvips inside one process: tools/bench/vips-codec.c,
# compiled here against libvips-dev, decodes the same bytes from memory into
# memory on one thread with libvips' cache off (median of the runs after a
# first one); the lines after the table compare its wall and CPU times with
# ours, for PNG and for the three TIFF kinds.
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bench="$build/imaging/core/imaging_core_bench_GifPngBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
for tool in convert vips pamtopnm tiffcp; do
  command -v $tool >/dev/null || { echo "$tool is missing (imagemagick, libvips-tools, netpbm, libtiff-tools)" >&2; exit 1; }
done
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "Pillow is missing (python3-pil)" >&2; exit 1; }
pkg-config --exists vips || { echo "libvips' headers are missing (libvips-dev)" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-gifpng-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/bench-timing.sh"
make_bench_pictures "$work"
for p in photo screen; do
  vips copy "$work/$p.ppm" "$work/$p.png"
  convert "$work/$p.ppm" "$work/$p.gif"
  convert "$work/$p.ppm" -compress none "$work/$p-none.tif"
  tiffcp -c lzw:2 "$work/$p-none.tif" "$work/$p-lzw.tif"
  tiffcp -c packbits "$work/$p-none.tif" "$work/$p-packbits.tif"
done
convert -size 16x16 xc:red "$work/tiny.ppm"
vips copy "$work/tiny.ppm" "$work/tiny.png"
convert "$work/tiny.ppm" "$work/tiny.gif"
convert "$work/tiny.ppm" -compress none "$work/tiny.tif"

cc -O2 -Wall -Wextra -o "$work/vips-codec" "$(dirname "$0")/bench/vips-codec.c" $(pkg-config --cflags --libs vips)


ours=$(VORIX_GIFPNG_DIR="$work" "$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
         --benchmark_format=csv 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
bench_errors "$ours"
ours_ms() { echo "$ours" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n {printf "%.2f", $3}'; }
ours_cpu_ms() { echo "$ours" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n {printf "%.2f", $4}'; }

echo "pictures: 1024x768 photo-like (PNG $(stat -c %s "$work/photo.png") bytes, GIF $(stat -c %s "$work/photo.gif")), screenshot-like (PNG $(stat -c %s "$work/screen.png") bytes, GIF $(stat -c %s "$work/screen.gif"))"
echo "$(nproc) processors; $runs runs each (medians); ratio = ours / theirs, below 1 is faster"
echo "the Pillow columns are CPU times on both sides (Pillow's calling thread, our benchmark thread); the"
echo "convert and vips columns are wall times of whole processes against our wall time"
printf '%-20s %8s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' case "ours ms" "CPU ms" "Pillow" ratio "convert" ratio "-start" \
  "vips" ratio "-start"
ratio() { awk -v a="$1" -v b="$2" -v s="${3:-0}" 'BEGIN {printf "%.2f", (b - s > 0) ? a / (b - s) : 0}'; }
row() {  # name benchmark pillow convert convert-startup vips vips-startup
  local wall cpu
  wall=$(ours_ms "$2")
  cpu=$(ours_cpu_ms "$2")
  printf '%-20s %8s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' "$1" "$wall" "$cpu" "$3" "$(ratio "$cpu" "$3")" "$4" \
    "$(ratio "$wall" "$4")" "$(ratio "$wall" "$4" "$5")" "${6:--}" "$([ -n "${6:-}" ] && ratio "$wall" "$6" || echo -)" \
    "$([ -n "${6:-}" ] && ratio "$wall" "$6" "$7" || echo -)"
}
cs_dec_png=$(tool_ms convert "$work/tiny.png" "ppm:/dev/null")
cs_enc_png=$(tool_ms convert "$work/tiny.ppm" "png:$work/out.png")
cs_dec_gif=$(tool_ms convert "$work/tiny.gif" "ppm:/dev/null")
cs_enc_gif=$(tool_ms convert "$work/tiny.ppm" "gif:$work/out.gif")
vs_dec=$(tool_ms vips copy "$work/tiny.png" "$work/out.v")
vs_enc=$(tool_ms vips copy "$work/tiny.ppm" "$work/out.png")
i=0
for p in photo screen; do
  row "PNG decode $p" "BM_PngDecode/$i" "$(pillow_ms decode "$work/$p.png" PNG)" \
    "$(tool_ms convert "$work/$p.png" "ppm:/dev/null")" "$cs_dec_png" "$(tool_ms vips copy "$work/$p.png" "$work/out.v")" "$vs_dec"
  row "PNG encode $p" "BM_PngEncode/$i" "$(pillow_ms encode "$work/$p.ppm" PNG)" \
    "$(tool_ms convert "$work/$p.ppm" "png:$work/out.png")" "$cs_enc_png" "$(tool_ms vips copy "$work/$p.ppm" "$work/out.png")" "$vs_enc"
  row "GIF decode $p" "BM_GifDecode/$i" "$(pillow_ms decode "$work/$p.gif" GIF)" \
    "$(tool_ms convert "$work/$p.gif" "ppm:/dev/null")" "$cs_dec_gif"
  row "GIF encode $p" "BM_GifEncode/$i" "$(pillow_ms encode "$work/$p.ppm" GIF)" \
    "$(tool_ms convert "$work/$p.ppm" "gif:$work/out.gif")" "$cs_enc_gif"
  i=$((i + 1))
done
cs_dec_tif=$(tool_ms convert "$work/tiny.tif" "ppm:/dev/null")
cs_enc_tif=$(tool_ms convert "$work/tiny.ppm" "tif:$work/out.tif")
vs_dec_tif=$(tool_ms vips copy "$work/tiny.tif" "$work/out.v")
vs_enc_tif=$(tool_ms vips copy "$work/tiny.ppm" "$work/out.tif")
i=0
for p in photo screen; do
  k=0
  # Kind, Pillow's name, ImageMagick's -compress, vips' compression.
  for spec in "none:raw:None:none" "lzw:tiff_lzw:LZW:lzw" "packbits:packbits:RLE:none"; do
    IFS=: read -r kind pil im vc <<< "$spec"
    # vips writes no PackBits: its PackBits columns are its uncompressed
    # figures, marked with an asterisk.
    mark=""; [ "$kind" = packbits ] && mark="*"
    row "TIFF $kind decode $p" "BM_TiffDecode/$i/$k" "$(pillow_ms decode "$work/$p-$kind.tif" TIFF)" \
      "$(tool_ms convert "$work/$p-$kind.tif" "ppm:/dev/null")" "$cs_dec_tif" \
      "$(tool_ms vips copy "$work/$p-$kind.tif" "$work/out.v")$mark" "$vs_dec_tif"
    # LZW with the horizontal predictor (tag 317), as ours and vips write it.
    pil_options="{'compression': '$pil'}"
    [ "$kind" = lzw ] && pil_options="{'compression': '$pil', 'tiffinfo': {317: 2}}"
    row "TIFF $kind encode $p" "BM_TiffEncode/$i/$k" "$(pillow_ms encode "$work/$p.ppm" TIFF "$pil_options")" \
      "$(tool_ms convert "$work/$p.ppm" -compress "$im" "tif:$work/out.tif")" "$cs_enc_tif" \
      "$(tool_ms vips copy "$work/$p.ppm" "$work/out.tif[compression=$vc,predictor=horizontal]")$mark" "$vs_enc_tif"
    k=$((k + 1))
  done
  i=$((i + 1))
done
echo "start-up alone (a 16x16 file): convert $cs_dec_png ms (PNG decode), vips $vs_dec ms"
# In one process each, both on one thread: the decode alone.
# Wall time and CPU time (the steadier one on a busy machine) each.
i=0
for p in photo screen; do
  a=$(ours_ms BM_PngDecode/$i)
  ac=$(ours_cpu_ms BM_PngDecode/$i)
  read -r b bc < <("$work/vips-codec" decode "$work/$p.png" $((runs * 3)))
  echo "PNG decode $p in-process: ours $a ms (CPU $ac), libvips $b ms (CPU $bc), ratio $(ratio "$a" "$b") (CPU $(ratio "$ac" "$bc"))"
  i=$((i + 1))
done
# The same for TIFF: libvips reads TIFF from memory through the same call.
i=0
for p in photo screen; do
  k=0
  for kind in none lzw packbits; do
    a=$(ours_ms BM_TiffDecode/$i/$k)
    ac=$(ours_cpu_ms BM_TiffDecode/$i/$k)
    read -r b bc < <("$work/vips-codec" decode "$work/$p-$kind.tif" $((runs * 3)))
    echo "TIFF $kind decode $p in-process: ours $a ms (CPU $ac), libvips $b ms (CPU $bc), ratio $(ratio "$a" "$b") (CPU $(ratio "$ac" "$bc"))"
    k=$((k + 1))
  done
  i=$((i + 1))
done
