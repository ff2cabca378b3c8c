#pragma once
// The decoding loop the codec benchmarks share: the same bytes read from
// memory into a buffer that stays in memory, once per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitioParams.h"

namespace imaging::bench {

// A few untimed runs before the timed ones, as the peers' timings have:
// the first runs of a process fault in the heap that later ones reuse, and
// a comparison that runs only a handful of iterations per round would
// otherwise time the kernel's page faults.
template <typename Once>
void WarmUp(Once once) {
  for (int i = 0; i < 3; ++i) once();
}

// `read(in, bitmap, params, progress)` decodes one picture; `missing` says
// which variable names the pictures when there are no bytes.
template <typename Read>
void DecodeBytes(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* missing, Read read) {
  if (bytes.empty()) {
    state.SkipWithError(missing);
    return;
  }
  const auto once = [&] {
    TIKMemStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIKBitmap b;
    b.SetLocation(ikMemory);
    b.SetMemoryThreshold(INT64_MAX);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    read(in, b, params, progress);
    benchmark::DoNotOptimize(b.ScanLine(0));
    return !abort && !b.IsEmpty();
  };
  WarmUp(once);
  for (auto _ : state)
    if (!once()) state.SkipWithError("decoding failed");
}

}  // namespace imaging::bench
