#!/bin/bash
# Builds the libFuzzer drivers of this folder with clang and the address
# sanitizer in build-fuzz beside the sources (or the folder given), and
# prints how to run them. Extra arguments name the targets to build.
#   tools/fuzz/build.sh                       every driver
#   tools/fuzz/build.sh "" uc_text_fuzz       one driver in build-fuzz
set -e
SRC=$(cd "$(dirname "$0")/../.." && pwd)
B=${1:-$SRC/build-fuzz}
shift || true
targets=("$@")
FLAGS="-fsanitize=address,fuzzer-no-link -fno-omit-frame-pointer -g -O1"
cmake -S "$SRC" -B "$B" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
  -DVORIX_BENCH=OFF -DVORIX_FUZZ=ON > /dev/null
# Every driver that CMakeLists.txt declares (the picture formats' ones come
# from the component's list of formats), unless names are given.
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < "$B/tools/fuzz/drivers.txt"
# One driver that does not build leaves the others to build (ninja's -k 0)
# and is named at the end.
cmake --build "$B" -j"${FUZZ_JOBS:-3}" --target "${targets[@]}" -- -k 0 || true
failed=()
for t in "${targets[@]}"; do
  # Built already, unless it failed: a second try only fails again.
  if ! cmake --build "$B" --target "$t" > /dev/null 2>&1; then
    failed+=("$t")
    continue
  fi
  # The metafile helper's libraries may take the helper's whole CPU limit
  # (40 s) on a file, which the helper's limits end as a failed load: no
  # finding below that.
  timeout=10
  [ "$t" = metafile_helper_fuzz ] && timeout=40
  # A clip of a few KB may make the demuxer allocate no more than a small
  # bound, whatever its headers claim: one allocation past it is a finding.
  limit=""
  [ "$t" = ff_demux_fuzz ] && limit=" -malloc_limit_mb=64"
  echo "run: LSAN_OPTIONS=suppressions=$SRC/tools/fuzz/lsan.supp $B/tools/fuzz/$t -max_total_time=600 -timeout=$timeout$limit <corpus folder> [$SRC/tools/fuzz/seeds/$t]"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed to build: ${failed[*]}" >&2
  exit 1
fi
