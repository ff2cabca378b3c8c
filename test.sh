#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh               normal build in build/
#   VORIX_SANITIZE=1 ./test.sh   address + undefined-behaviour sanitizers in build-asan/
#   VORIX_TSAN=1 ./test.sh       thread sanitizer in build-tsan/
# Extra arguments go to ctest, for example: ./test.sh -L rtl
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

build=build
# Every fuzz driver is built and run on its seeds, so none can rot unseen;
# said here too, since a build folder configured before keeps its own value.
flags=(-DVORIX_WERROR=ON -DVORIX_FUZZ_SEEDS=ON)
if [ "${VORIX_SANITIZE:-0}" = 1 ]; then
  build=build-asan; flags+=(-DVORIX_SANITIZE=ON -DVORIX_BENCH=OFF)
elif [ "${VORIX_TSAN:-0}" = 1 ]; then
  build=build-tsan; flags+=(-DVORIX_TSAN=ON -DVORIX_BENCH=OFF)
fi

# ImageMagick's colour reduction, which many tests use to make their
# palette pictures, clears a 128 MiB table each run: on this kind of virtual
# machine a fault per 4 KiB page made that a sixth of the unit tests' time.
# glibc's malloc asks for transparent huge pages with this tunable.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"

jobs=$(nproc)
# A whole-program check mostly waits (a sixth of a core), so a small machine
# gives each one slot and runs two at once; a large one gives each two, so
# no more than a few displays and programs share it with the unit tests
# (sixteen at once on eight cores missed their deadlines).
e2e_slots=1
[ "$jobs" -ge 8 ] && e2e_slots=2
flags+=(-DVORIX_E2E_PROCESSORS=$e2e_slots)
# On a small machine two checks at once left a third of its processor time
# idle while they waited for the program; one test more fills it.
test_jobs=$jobs
[ "$jobs" -lt 8 ] && test_jobs=$((jobs + 1))
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$test_jobs" "$@"
