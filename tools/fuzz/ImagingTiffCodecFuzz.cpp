// libFuzzer driver for the TIFF codecs on their own, built twice:
// VORIX_FUZZ_CODEC 1 the CCITT fax decoder (every framing, both fill
// orders), 2 the LZW decoder. The first byte picks the framing, the second
// the row width; the rest is the coded strip. Nothing may read or write out of bounds, loop without
// end, or raise.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/tifccitt.h"
#include "imaging/core/tiflzw.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t op = data[0];
  const int32_t width = 1 + data[1] * 7;
  const std::vector<uint8_t> strip(data + 2, data + size);
  const auto length = static_cast<int64_t>(strip.size());
  try {
    if (VORIX_FUZZ_CODEC == 2) {
      void* state = nullptr;
      TiffLzwSetNextDataLength(length);
      const int32_t rowLength = width;
      for (int i = 0; i < 64 && !strip.empty(); ++i) {
        const uint8_t* row = TiffLzwDecompressRow(strip.data(), rowLength, state);
        if (!row) break;
        volatile uint8_t sink = row[rowLength - 1];
        (void)sink;
      }
      TiffLzwDecompressRow(nullptr, 0, state);
      return 0;
    }
    TCcittDecoder d(strip.data(), length, (op & 8) ? 2 : 1, width);
    std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
    for (int i = 0; i < 256; ++i) {
      bool ok = false;
      switch (op & 3) {
        case 0: ok = d.DecodeMHRow(row.data()); break;
        case 1: ok = d.DecodeG3Row(row.data()); break;
        case 2: ok = d.DecodeG3Row2D(row.data()); break;
        default: ok = d.DecodeG4Row(row.data(), (op & 4) != 0); break;
      }
      if (!ok) break;
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
