# Timing helpers of the benchmark scripts; sourced, with $runs set.
#   median            the median of the numbers on standard input
#   wall_ms CMD...    milliseconds of one whole command, by the shell's own
#                     clock (no helper process inside the measured span)
#   tool_ms CMD...    the median of $runs such timings after one warm-up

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
