#!/usr/bin/env bash
# Times the processing component's resize (Lanczos-3 to 1000x750), quarter
# turn, gray conversion and Gaussian blur (sigma 2) of a 4000x3000 picture
# against the same operations of `vips` and ImageMagick, on this machine, in
# one run, and prints the ratios.
#
#   tools/proc-bench.sh [build-dir] [runs]
#
# Ours: the Google Benchmark ProcBench (median real time of the repetitions,
# the operation alone, on one thread as the routines run on their caller's
# thread). vips and ImageMagick: median wall time of whole processes reading
# the picture from their own uncompressed formats (vips' .v, ImageMagick's
# .mpc pixel cache, both mapped rather than decoded) and writing the result
# the same way, each once limited to one thread and once with its default
# threads. Their start-up, reading and writing are included; the "copy" row
# shows that share (the same processes doing no work), and the net ratios
# take it off. Last, libvips inside one process (tools/bench/vips-proc.c,
# compiled here against libvips-dev): the same operations on the picture
# held in memory, one thread, against ours.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
bench="$build/imaging/views/imaging_views_bench_ProcBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is missing (libvips-tools)" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick is missing" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-proc-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A smooth, colourful picture: three Perlin noise fields as red, green, blue.
for seed in 1 2 3; do
  vips perlin "$work/n$seed.v" 4000 3000 --cell-size 96 --seed $seed
  vips linear "$work/n$seed.v" "$work/b$seed.v" 127 128 --uchar
done
vips bandjoin "$work/b1.v $work/b2.v $work/b3.v" "$work/pic.v"
vips copy "$work/pic.v" "$work/pic.ppm"
convert "$work/pic.ppm" "$work/pic.mpc"

. "$(dirname "$0")/bench-timing.sh"

# Median of `runs` after one warm-up; $1 is the thread limit (1 or default).
peer_ms() {
  local threads=$1 i
  shift
  for ((i = 0; i < runs + 1; i++)); do
    if [ "$threads" = default ]; then
      wall_ms "$@"
    else
      VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 wall_ms "$@"
    fi
  done | tail -n "$runs" | median
}

vips_cmd() {
  case $1 in
    copy) echo "vips copy $work/pic.v $work/out.v" ;;
    resize) echo "vips resize $work/pic.v $work/out.v 0.25 --kernel lanczos3" ;;
    rotate) echo "vips rot $work/pic.v $work/out.v d90" ;;
    gray) echo "vips colourspace $work/pic.v $work/out.v b-w" ;;
    blur) echo "vips gaussblur $work/pic.v $work/out.v 2" ;;
  esac
}
magick_cmd() {
  case $1 in
    copy) echo "convert $work/pic.mpc $work/out.mpc" ;;
    resize) echo "convert $work/pic.mpc -filter Lanczos -resize 1000x750! $work/out.mpc" ;;
    rotate) echo "convert $work/pic.mpc -rotate 90 $work/out.mpc" ;;
    gray) echo "convert $work/pic.mpc -grayscale Rec709Luma $work/out.mpc" ;;
    blur) echo "convert $work/pic.mpc -blur 0x2 $work/out.mpc" ;;
  esac
}

ours=$(VORIX_PROC_PICTURE="$work/pic.ppm" "$bench" --benchmark_repetitions="$runs" \
         --benchmark_report_aggregates_only=true --benchmark_format=csv 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
bench_errors "$ours"
ours_ms() { echo "$ours" | awk -F, -v n="\"BM_Proc$1/real_time_median\"" '$1 == n {printf "%.1f", $3}'; }

declare -A peer
for op in copy resize rotate gray blur; do
  for t in 1 default; do
    # shellcheck disable=SC2046
    peer[vips,$op,$t]=$(peer_ms $t $(vips_cmd $op))
    # shellcheck disable=SC2046
    peer[magick,$op,$t]=$(peer_ms $t $(magick_cmd $op))
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b <= 0) print "-"; else printf "%.2f", a / b}'; }
net() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }

echo "picture: $(vipsheader "$work/pic.v"); $(nproc) processors; $runs runs each (medians, ms)"
printf '%-7s %8s | %9s %9s %9s %9s | %9s %9s %9s %9s\n' op ours "vips 1t" "vips" "/vips1t" "/vips1t-n" \
  "IM 1t" "IM" "/IM1t" "/IM1t-n"
for pair in "resize Resize" "rotate Rotate90" "gray Gray" "blur Blur"; do
  set -- $pair
  o=$(ours_ms "$2")
  v1=${peer[vips,$1,1]} vd=${peer[vips,$1,default]} m1=${peer[magick,$1,1]} md=${peer[magick,$1,default]}
  printf '%-7s %8s | %9s %9s %9s %9s | %9s %9s %9s %9s\n' "$1" "$o" "$v1" "$vd" "$(ratio "$o" "$v1")" \
    "$(ratio "$o" "$(net "$v1" "${peer[vips,copy,1]}")")" "$m1" "$md" "$(ratio "$o" "$m1")" \
    "$(ratio "$o" "$(net "$m1" "${peer[magick,copy,1]}")")"
done
printf '%-7s %8s | %9s %9s %9s %9s | %9s %9s\n' copy - "${peer[vips,copy,1]}" "${peer[vips,copy,default]}" - - \
  "${peer[magick,copy,1]}" "${peer[magick,copy,default]}"
echo "ratios: ours / peer with one thread; -n: the peer's copy row taken off first (its start-up, reading, writing)"

if pkg-config --exists vips; then
  cc -O2 -Wall -Wextra -o "$work/vips-proc" "$(dirname "$0")/bench/vips-proc.c" $(pkg-config --cflags --libs vips)
  echo "libvips in one process, one thread (medians, ms):"
  printf '%-9s %8s %8s %8s\n' op ours vips ratio
  "$work/vips-proc" "$work/pic.v" "$runs" | while read -r op v _; do
    o=$(ours_ms "$op")
    printf '%-9s %8s %8s %8s\n' "$op" "$o" "$v" "$(ratio "$o" "$v")"
  done
fi
