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

// `read(in, bitmap, params, progress)` decodes one picture; `missing` says
// which variable names the pictures when there are no bytes.
template <typename Read>
void DecodeBytes(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* missing, Read read) {
  if (bytes.empty()) {
    state.SkipWithError(missing);
    return;
  }
  for (auto _ : state) {
    TIKMemStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIKBitmap b;
    b.SetLocation(ikMemory);
    b.SetMemoryThreshold(INT64_MAX);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    read(in, b, params, progress);
    if (abort || b.IsEmpty()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

}  // namespace imaging::bench
