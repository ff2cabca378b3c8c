#!/usr/bin/env bash
# Times our motion detector on 640x480 and 1920x1080 frames against
# OpenCV's absdiff + threshold + countNonZero of the same size (in one
# Python process, one thread), and against the floor of copying both
# frames, in alternating rounds on this machine, and prints each ratio's
# median and spread.
#
#   tools/motion-bench.sh [build-dir] [rounds]
#
# Ours: the Google Benchmark VcMotionBench (median CPU time of three
# repetitions after half a second of untimed comparisons: on a shared
# machine the thread's own time, not the wall clock). OpenCV:
# tools/bench/opencv-motion.py, the median CPU time of samples of repeated
# calls into buffers made once, after as many untimed calls. Both sides
# are warmed alike before the first round (a whole untimed run of each, as
# the rounds run them), and each round the side that ran first runs second.
# Goals: ours / OpenCV
# at most 1.0, ours / copy at most 2, and the time per pixel at 1080p
# within 1.1 x that at 640x480.
set -euo pipefail

build=${1:-build}
rounds=${2:-5}
bench="$build/capture/capture_bench_VcMotionBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
/usr/bin/python3 -c "import cv2" 2>/dev/null || {
  echo "OpenCV for Python is missing: apt-get install python3-opencv" >&2
  exit 1
}
here=$(dirname "$0")
err=$(mktemp)
trap 'rm -f "$err"' EXIT

run_ours() {
  "$bench" --benchmark_min_warmup_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>"$err" || { cat "$err" >&2; exit 1; }
}
run_peer() { /usr/bin/python3 "$here/bench/opencv-motion.py" 5 640x480 1920x1080; }
cpu() { echo "$ours" | awk -F, -v n="\"$1_median\"" '$1 == n {print $4}'; }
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
  for size in 640/480 1920/1080; do
    d=$(cpu "BM_Detect/$size") c=$(cpu "BM_CopyBothFrames/$size")
    [ -n "$d" ] && [ -n "$c" ] || { echo "no figure of ours for $size" >&2; exit 1; }
    o=$(echo "$peer" | awk -v s="${size/\//x}" '$1 == s {print $2}')
    col[ours,$size]+="$d "
    col[opencv,$size]+="$o "
    col[copy,$size]+="$c "
    col[vs_opencv,$size]+="$(awk -v a="$d" -v b="$o" 'BEGIN {printf "%.3f", a / b}') "
    col[vs_copy,$size]+="$(awk -v a="$d" -v b="$c" 'BEGIN {printf "%.3f", a / b}') "
  done
  a=$(echo "${col[ours,640/480]}" | awk '{print $NF}')
  b=$(echo "${col[ours,1920/1080]}" | awk '{print $NF}')
  col[per_pixel]+="$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", (b / (1920 * 1080)) / (a / (640 * 480))}') "
done

spread() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR]=$1} END {printf "%s (%s..%s)", (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2, v[1], v[NR]}'; }
echo "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds; medians (min..max), microseconds of CPU"
for size in 640/480 1920/1080; do
  echo "${size/\//x}: ours $(echo "${col[ours,$size]}" | spread), OpenCV $(echo "${col[opencv,$size]}" | spread), copy of both $(echo "${col[copy,$size]}" | spread)"
  echo "  ours / OpenCV $(echo "${col[vs_opencv,$size]}" | spread) (goal <= 1.0); ours / copy $(echo "${col[vs_copy,$size]}" | spread) (goal <= 2)"
done
echo "time per pixel, 1080p / 640x480: $(echo "${col[per_pixel]}" | spread) (goal <= 1.1)"
