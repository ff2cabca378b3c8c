// libFuzzer driver for what the program reads of metafiles itself: the
// headers it sizes a picture from (any size a file claims), the checked
// walk over enhanced records, and the helper's answers to a request of any
// size up to the cap. Whatever the bytes, nothing may read or write out of
// bounds, a size read is one a picture may have, and an answer accepted
// for a drawing carries exactly the pixels asked for.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/metafile/MetafileBitmaps.h"
#include "imaging/metafile/MetafileFormat.h"
#include "imaging/metafile/MetafileRecords.h"

using namespace imaging::metafile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  THeaderInfo info;
  if (ReadHeader(bytes.data(), bytes.size(), info)) {
    if (info.Width < 0 || info.Height < 0 || info.Width >= kMaxMeasured || info.Height >= kMaxMeasured) std::abort();
    const std::vector<uint8_t> records = CheckedEnhancedRecords(bytes.data(), bytes.size());
    // Bitmaps come out as plain rows, within their budget; a fill of
    // black or white (at least 80 bytes) grows to four records of 132; a
    // record composing with what is drawn adds two fills of its own.
    if (!records.empty() &&
        (records.size() > 2 * bytes.size() + kMaxPlainBitmapBytes + kMaxCompositions * 256 || records.size() % 4))
      std::abort();
  }
  if (size >= kResponseHeaderSize + 8) {
    TRequest asked;
    asked.Op = data[0] & 1 ? TOp::Measure : data[0] & 2 ? TOp::DrawWithAlpha : TOp::Draw;
    asked.Width = static_cast<int32_t>((data[1] | data[2] << 8) % kMaxSide + 1);
    asked.Height = static_cast<int32_t>((data[3] | data[4] << 8) % kMaxSide + 1);
    TResponse response;
    if (DecodeResponse(bytes.data() + 8, asked, response)) {
      const size_t pixels = PixelBytes(response, asked);
      if (Draws(asked.Op) && response.Status == stOk &&
          pixels != static_cast<size_t>(asked.Width) * static_cast<size_t>(asked.Height) * 4)
        std::abort();
      if (pixels > size_t{kMaxSide} * kMaxSide * 4) std::abort();
    }
    uint8_t header[kRequestHeaderSize];
    TRequest decoded;
    if (size >= kRequestHeaderSize && DecodeRequest(bytes.data(), decoded)) {
      EncodeRequest(decoded, header);
      TRequest again;
      if (!DecodeRequest(header, again) || again.Width != decoded.Width || again.Size != decoded.Size) std::abort();
    }
  }
  return 0;
}
