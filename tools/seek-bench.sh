#!/usr/bin/env bash
# Compares the cost of one paused seek in the clip player (the slider
# while paused, frame stepping, a click in the browser) with ffmpeg's seek
# to the same picture (`ffmpeg -ss T -i F -frames:v 1 -f null -`), on
# clips made here by ffmpeg: a DVD-like MPEG-2 program stream (720x576,
# 40 s and 2 min), 1080p and 4K H.264 with 10 s between key pictures, and
# a 720p MPEG-2 transport stream. Each seek runs in a process of its own
# (mg_bench_FfSeekBench); /usr/bin/time gives the whole process's CPU
# seconds (user + system) and peak resident memory, medians of the runs.
# Ratios are ours / ffmpeg.
#
#   tools/seek-bench.sh [build-dir] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-3}
bench="$build/platform/mg/mg_bench_FfSeekBench"
[ -x "$bench" ] || { echo "no $bench: build with -DVORIX_BENCH=ON first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing" >&2; exit 1; }

tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
work=$(mktemp -d "$tmp/vorix-seek-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_clip() {  # name seconds size rate codec-args...
  local name=$1 d=$2 size=$3 rate=$4
  shift 4
  [ -f "$work/$name" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$d" "$@" "$work/$name"
}

# name | position (s) | how it is made
clips=(
  "dvd-40s.mpg|30|40 720x576 25 -c:v mpeg2video -b:v 6M -bf 2 -g 15 -f vob"
  "dvd-2min.mpg|90|120 720x576 25 -c:v mpeg2video -b:v 6M -bf 2 -g 15 -f vob"
  "h264-1080p.mp4|15|20 1920x1080 25 -c:v libx264 -preset veryfast -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p"
  "h264-4k.mp4|15|20 3840x2160 25 -c:v libx264 -preset ultrafast -g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p"
  "mpeg2-720p.ts|15|20 1280x720 25 -c:v mpeg2video -b:v 8M -bf 2 -g 12"
)

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# "cpu-seconds peak-kB" of one command.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" > /dev/null 2>&1 || true
  awk '{printf "%.3f %d\n", $1 + $2, $3}' "$work/time"
}

printf "%-16s %6s  %9s %9s %6s  %9s %9s %6s\n" clip at ours-cpu ffm-cpu ratio ours-MB ffm-MB ratio
for entry in "${clips[@]}"; do
  IFS='|' read -r name at how <<< "$entry"
  # shellcheck disable=SC2086
  make_clip "$name" $how
  file="$work/$name"
  oc=() om=() fc=() fm=()
  for ((i = 0; i < runs; i++)); do
    read -r c m < <(VORIX_SEEK_CLIP="$file" VORIX_SEEK_SECONDS="$at" measure "$bench")
    oc+=("$c") om+=("$m")
    read -r c m < <(measure ffmpeg -v error -ss "$at" -i "$file" -frames:v 1 -f null -)
    fc+=("$c") fm+=("$m")
  done
  ocpu=$(printf "%s\n" "${oc[@]}" | median) omem=$(printf "%s\n" "${om[@]}" | median)
  fcpu=$(printf "%s\n" "${fc[@]}" | median) fmem=$(printf "%s\n" "${fm[@]}" | median)
  awk -v n="$name" -v at="$at" -v oc="$ocpu" -v fc="$fcpu" -v om="$omem" -v fm="$fmem" 'BEGIN {
    printf "%-16s %5ss  %9.2f %9.2f %6.2f  %9.0f %9.0f %6.2f\n", n, at, oc, fc, oc / fc, om / 1024, fm / 1024, om / fm }'
done
