#!/usr/bin/env bash
# Times our resampling of a 6000x4000 picture to 1224x816 (Lanczos-3 and
# bilinear) against libvips reducing the same picture inside one process
# with the same kernel, in alternating rounds on this machine, and prints
# the ratios' medians and spread.
#
#   tools/resample-bench.sh [build-dir] [rounds]
#
# Ours: the Google Benchmark ResampleBench: the CPU time of the whole
# process (every thread: the resampler runs in bands on a few threads) per
# resampling, and the real time the caller waits for it, after a second of
# untimed resampling of each kind.
# libvips: tools/bench/vips-proc.c, compiled here against libvips-dev:
# vips_reduce of the picture held in memory into a memory image, one
# thread, no box shrink first, Lanczos-3 and linear kernels; the median
# CPU time of three runs after an untimed batch of both kinds. Both sides
# are warmed alike before the first round (a whole untimed run of each,
# as the rounds run them), and each round the side that ran first runs
# second, so neither is always timed on a colder or a busier machine than
# the other. Both sides' CPU time, not the
# wall clock: on a shared machine it is the figure that keeps; our real
# time is printed beside it. Both sides read the same PPM file: from a
# file of its own format libvips would reduce the file's mapping rather
# than a picture it read, and time something other than ours. Goals:
# Lanczos-3 at most 1.5 x libvips, bilinear at most 1.0 x (ours averages
# the source area under each pixel, libvips weighs a linear kernel over
# the same span).
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
bench="$build/imaging/core/imaging_core_bench_ResampleBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is missing (libvips-tools)" >&2; exit 1; }
pkg-config --exists vips || { echo "libvips-dev is missing" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-resample-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A smooth, colourful picture: three Perlin noise fields as red, green, blue.
for seed in 1 2 3; do
  vips perlin "$work/n$seed.v" 6000 4000 --cell-size 96 --seed $seed
  vips linear "$work/n$seed.v" "$work/b$seed.v" 127 128 --uchar
done
vips bandjoin "$work/b1.v $work/b2.v $work/b3.v" "$work/pic.v"
vips copy "$work/pic.v" "$work/pic.ppm"
rm -f "$work"/[nb]?.v "$work/pic.v"
cc -O2 -Wall -Wextra -o "$work/vips-proc" "$(dirname "$0")/bench/vips-proc.c" $(pkg-config --cflags --libs vips)

run_ours() {
  VORIX_RESAMPLE_PICTURE="$work/pic.ppm" "$bench" --benchmark_min_warmup_time=1 --benchmark_format=csv \
    2>"$work/err" || { cat "$work/err" >&2; exit 1; }
}
run_peer() { "$work/vips-proc" "$work/pic.ppm" 3 ResampleLanczos3 ResampleBilinear; }
run_ours >/dev/null
run_peer >/dev/null

declare -A col=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    ours=$(run_ours)
    peer=$(run_peer)
  else
    peer=$(run_peer)
    ours=$(run_ours)
  fi
  for f in Lanczos3 Bilinear; do
    o=$(echo "$ours" | awk -F, -v n="\"BM_Resample$f/process_time/real_time\"" '$1 == n {printf "%.1f", $4}')
    w=$(echo "$ours" | awk -F, -v n="\"BM_Resample$f/process_time/real_time\"" '$1 == n {printf "%.1f", $3}')
    v=$(echo "$peer" | awk -v n="Resample$f" '$1 == n {print $3}')
    [ -n "$o" ] && [ -n "$v" ] || { echo "no figure for $f" >&2; exit 1; }
    col[ours,$f]+="$o " col[vips,$f]+="$v " col[wall,$f]+="$w "
    col[ratio,$f]+="$(awk -v a="$o" -v b="$v" 'BEGIN {printf "%.3f", a / b}') "
  done
done

spread() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR]=$1} END {printf "%s (%s..%s)", (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2, v[1], v[NR]}'; }
echo "picture: $(vipsheader "$work/pic.ppm") -> 1224x816; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$rounds rounds; medians (min..max); CPU milliseconds of the whole process (ours: all its threads; libvips: one thread)"
for f in Lanczos3 Bilinear; do
  echo "$f: ours $(echo "${col[ours,$f]}" | spread), libvips $(echo "${col[vips,$f]}" | spread), ours / libvips $(echo "${col[ratio,$f]}" | spread); ours real time $(echo "${col[wall,$f]}" | spread) ms"
done
