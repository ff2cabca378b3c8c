#!/usr/bin/env bash
# Times our PCX, Targa, PPM and BMP decoding and encoding of the 1024x768
# photo-like and screenshot-like pictures of gif-png-bench.sh against
# ImageMagick's convert, netpbm and Pillow, on the same files, on this
# machine, in one run, and prints the ratios.
#
#   tools/pcx-tga-pnm-bench.sh [build-dir] [runs] [rows]
#
# rows: an extended regular expression the printed cases must match
# ("TGA decode" for those two rows alone); all of them by default.
#
# Ours: the Google Benchmark PcxTgaPnmBench (median CPU time; decoded
# from memory into an image buffer, encoded into a memory stream that keeps
# its memory from run to run; one thread; PCX
# 24-bit in three run-length planes, Targa 24-bit run-length encoded, P6,
# BMP 24-bit).
# Pillow: median of in-process CPU timings (bytes in memory; Targa written
# run-length encoded, as ours). convert and
# netpbm: median wall time of whole processes on memory-backed storage,
# to and from PPM; the "-start" columns take off the same tool's time on a
# 16x16 file.
set -euo pipefail

build=${1:-build}
runs=${2:-7}
only=${3:-.}
bench="$build/imaging/core/imaging_core_bench_PcxTgaPnmBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
for tool in convert vips pamtopnm ppmtopcx pcxtoppm ppmtotga tgatoppm ppmtobmp bmptoppm; do
  command -v $tool >/dev/null || { echo "$tool is missing (imagemagick, libvips-tools, netpbm)" >&2; exit 1; }
done
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "Pillow is missing (python3-pil)" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-pcxtga-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/bench-timing.sh"
make_bench_pictures "$work"
convert -size 16x16 xc:red "$work/tiny.ppm"
for p in photo screen tiny; do
  convert "$work/$p.ppm" "$work/$p.pcx"
  convert "$work/$p.ppm" -compress RLE "$work/$p.tga"
  convert "$work/$p.ppm" "BMP3:$work/$p.bmp"
done

ours=$(VORIX_PCXTGA_DIR="$work" "$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
         --benchmark_format=csv 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
bench_errors "$ours"
# CPU time, as Pillow's: one thread each, and on a shared machine the
# figure that keeps.
ours_ms() { echo "$ours" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n {printf "%.2f", $4}'; }

echo "pictures: 1024x768 photo-like and screenshot-like; $(nproc) processors; $runs runs each (medians)"
echo "ratio = ours / theirs, below 1 is faster"
printf '%-20s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' case "ours ms" "Pillow" ratio "convert" ratio "-start" "netpbm" ratio "-start"
ratio() { awk -v a="$1" -v b="$2" -v s="${3:-0}" 'BEGIN {printf "%.2f", (b - s > 0) ? a / (b - s) : 0}'; }
row() {  # name ours pillow convert convert-startup netpbm netpbm-startup
  printf '%-20s %8s %9s %6s %9s %6s %6s %9s %6s %6s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4" "$(ratio "$2" "$4")" \
    "$(ratio "$2" "$4" "$5")" "$6" "$(ratio "$2" "$6")" "$(ratio "$2" "$6" "$7")"
}
want() { [[ $1 =~ $only ]]; }
t=$work/tiny
i=0
for p in photo screen; do
  f=$work/$p
  want "PCX decode $p" && row "PCX decode $p" "$(ours_ms BM_PcxDecode/$i)" "$(pillow_ms decode "$f.pcx" PCX)" \
    "$(tool_ms convert "$f.pcx" ppm:/dev/null)" "$(tool_ms convert "$t.pcx" ppm:/dev/null)" \
    "$(tool_ms sh -c "pcxtoppm $f.pcx > /dev/null")" "$(tool_ms sh -c "pcxtoppm $t.pcx > /dev/null")"
  want "PCX encode $p" && row "PCX encode $p" "$(ours_ms BM_PcxEncode/$i)" "$(pillow_ms encode "$f.ppm" PCX)" \
    "$(tool_ms convert "$f.ppm" "pcx:$work/out.pcx")" "$(tool_ms convert "$t.ppm" "pcx:$work/out.pcx")" \
    "$(tool_ms sh -c "ppmtopcx -24bit $f.ppm > /dev/null")" "$(tool_ms sh -c "ppmtopcx -24bit $t.ppm > /dev/null")"
  want "TGA decode $p" && row "TGA decode $p" "$(ours_ms BM_TgaDecode/$i)" "$(pillow_ms decode "$f.tga" TGA)" \
    "$(tool_ms convert "$f.tga" ppm:/dev/null)" "$(tool_ms convert "$t.tga" ppm:/dev/null)" \
    "$(tool_ms sh -c "tgatoppm $f.tga > /dev/null")" "$(tool_ms sh -c "tgatoppm $t.tga > /dev/null")"
  want "TGA encode $p" && row "TGA encode $p" "$(ours_ms BM_TgaEncode/$i)" "$(pillow_ms encode "$f.ppm" TGA "{'compression': 'tga_rle'}")" \
    "$(tool_ms convert "$f.ppm" -compress RLE "tga:$work/out.tga")" "$(tool_ms convert "$t.ppm" -compress RLE "tga:$work/out.tga")" \
    "$(tool_ms sh -c "ppmtotga -rgb $f.ppm > /dev/null")" "$(tool_ms sh -c "ppmtotga -rgb $t.ppm > /dev/null")"
  want "PPM decode $p" && row "PPM decode $p" "$(ours_ms BM_PnmDecode/$i)" "$(pillow_ms decode "$f.ppm" PPM)" \
    "$(tool_ms convert "$f.ppm" ppm:/dev/null)" "$(tool_ms convert "$t.ppm" ppm:/dev/null)" \
    "$(tool_ms sh -c "ppmtoppm < $f.ppm > /dev/null")" "$(tool_ms sh -c "ppmtoppm < $t.ppm > /dev/null")"
  want "PPM encode $p" && row "PPM encode $p" "$(ours_ms BM_PnmEncode/$i)" "$(pillow_ms encode "$f.ppm" PPM)" \
    "$(tool_ms convert "$f.ppm" "ppm:$work/out.ppm")" "$(tool_ms convert "$t.ppm" "ppm:$work/out.ppm")" \
    "$(tool_ms sh -c "pnmtopnm < $f.ppm > /dev/null")" "$(tool_ms sh -c "pnmtopnm < $t.ppm > /dev/null")"
  want "BMP decode $p" && row "BMP decode $p" "$(ours_ms BM_BmpDecode/$i)" "$(pillow_ms decode "$f.bmp" BMP)" \
    "$(tool_ms convert "$f.bmp" ppm:/dev/null)" "$(tool_ms convert "$t.bmp" ppm:/dev/null)" \
    "$(tool_ms sh -c "bmptoppm $f.bmp > /dev/null")" "$(tool_ms sh -c "bmptoppm $t.bmp > /dev/null")"
  want "BMP encode $p" && row "BMP encode $p" "$(ours_ms BM_BmpEncode/$i)" "$(pillow_ms encode "$f.ppm" BMP)" \
    "$(tool_ms convert "$f.ppm" "bmp3:$work/out.bmp")" "$(tool_ms convert "$t.ppm" "bmp3:$work/out.bmp")" \
    "$(tool_ms sh -c "ppmtobmp $f.ppm > /dev/null")" "$(tool_ms sh -c "ppmtobmp $t.ppm > /dev/null")"
  i=$((i + 1))
done
