/*
 * Reduces the colour depth of whole bitmaps and of single pixel rows. The two black-and-white
 * conversions build a separate 1-bit image while they read the 24-bit one, then assign it back to
 * the caller's bitmap. Palette reduction instead overwrites each pixel where it lies, since its
 * layout does not change. These three leave a null bitmap or one of another format untouched. The
 * last two functions serve callers that need another layout: one makes a converted copy, the other
 * works on raw row memory and knows nothing of bitmaps.
 */
#include "imaging/core/imgkitprocReduce.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocThreshold.h"

namespace imaging {

void ConvertToBWOrdered(TIKBitmap* bitmap, TProgressRec& progress) {
  if (!bitmap || bitmap->PixelFormat() != ikRGB24) return;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  // The extra half row keeps the last report below 100: with h = 100 it is 99.5, cut to 99. It
  // also avoids a division by zero for an empty image.
  const double step = 100.0 / (h + 0.5);
  TIKBitmap mono;
  mono.Allocate(w, h, ikMono1);
  for (int32_t y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(bitmap->ScanLine(y));
    auto* out = static_cast<uint8_t*>(mono.ScanLine(y));
    // Only white pixels are written below, by OR, so the row has to start all black.
    std::memset(out, 0, static_cast<size_t>(mono.RowLength()));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
      const int32_t level = r >= 251 && g >= 251 && b >= 251 ? 64 : GrayLevel(r, g, b) >> 2;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (level > BayerMatrix[x & 7][y & 7]) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (progress.Callback)
      progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(step * (y + 1)));
  }
  bitmap->AssignImage(&mono);
}

void ConvertToBWThreshold(TIKBitmap* bitmap, int32_t threshold, TProgressRec& progress) {
  if (!bitmap || bitmap->PixelFormat() != ikRGB24) return;
  TIKBitmap mono;
  mono.Allocate(bitmap->Width(), bitmap->Height(), ikMono1);
  ThresholdToBW(bitmap, &mono, threshold, progress);
  bitmap->AssignImage(&mono);
}

void QuantizeInPlace(TIKBitmap* bitmap, int32_t colorCount, TRGB* palette, const TIKProgressEvent& progress,
                     forms::TObject* sender) {
  if (!bitmap || bitmap->PixelFormat() != ikRGB24) return;
  // A count of 0 or less still means one colour, so a caller's palette needs room for at least one
  // entry even then.
  const int32_t n = std::clamp(colorCount, 1, 256);
  std::vector<TRGB> own;
  if (!palette) {
    own.resize(static_cast<size_t>(n));
    palette = own.data();
  }
  // The quantizer may answer one past an exact palette (a colour it has
  // not seen); the table it fills is read through a bounded copy.
  std::vector<TRGB> table(256);
  TIKQuantizer quantizer(bitmap, n, table.data());
  std::copy(table.begin(), table.begin() + n, palette);
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const double step = 100.0 / (h + 0.5);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      TRGB c;
      std::memcpy(&c, row + 3 * x, 3);
      // With n = 16, an answer of 16 becomes 15, so the pixel takes a colour that is also in the
      // palette handed back.
      const int32_t i = std::clamp(quantizer.ColorIndex(c), 0, n - 1);
      std::memcpy(row + 3 * x, &table[static_cast<size_t>(i)], 3);
    }
    if (progress) progress(sender, static_cast<int32_t>(step * (y + 1)));
  }
}

std::unique_ptr<TIKBitmap> ConvertedCopy(TIKBitmap* bitmap, TIKPixelFormat format) {
  if (format == ikMono1) {
    TRGB darker{}, lighter{};
    // A null result means the two-colour route did not apply, and the general conversion below
    // takes over. The two colours found are dropped here.
    if (auto two = ConvertTwoColorsTo1Bit(bitmap, darker, lighter)) return two;
  }
  auto copy = std::make_unique<TIKBitmap>();
  copy->Assign(bitmap);
  copy->SetPixelFormat(format);
  return copy;
}

// Works by one case per pair of depths, and the return value comes from the destination depth
// alone. A missing palette returns 0 before anything is written.
int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, int32_t destBits, int32_t count,
                           const TRGB* palette, const TIKQuantizer* quantizer) {
  if (!source || !dest || count <= 0) return 0;
  const int32_t n = count;
  auto bit = [&](int32_t i) { return (source[i >> 3] >> (7 - (i & 7))) & 1; };
  // Even pixels sit in the high half of a byte, odd ones in the low half.
  auto nibble = [&](int32_t i) { return i % 2 == 0 ? source[i / 2] >> 4 : source[i / 2] & 15; };
  auto putColor = [&](int32_t i, int32_t index) { std::memcpy(dest + 3 * i, &palette[index], 3); };
  auto indexOf = [&](int32_t i) {
    TRGB c;
    std::memcpy(&c, source + 3 * i, 3);
    // Without a quantizer every pixel becomes index 0 rather than the call failing.
    return quantizer ? std::clamp(quantizer->ColorIndex(c), 0, 255) : 0;
  };
  // Both depths in one number: 24 to 8 bits gives 2408.
  const int32_t pair = sourceBits * 100 + destBits;
  switch (pair) {
    // Whole bytes are copied, so the unused bits of the last one come along: 10 pixels take 2
    // bytes.
    case 101: std::memcpy(dest, source, static_cast<size_t>((n + 7) / 8)); break;
    case 104:
      for (int32_t i = 0; i < n; ++i) dest[i / 2] |= static_cast<uint8_t>(bit(i) << (i % 2 == 0 ? 4 : 0));
      break;
    case 108:
      for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(bit(i));
      break;
    case 124:
      if (!palette) return 0;
      for (int32_t i = 0; i < n; ++i) putColor(i, bit(i));
      break;
    case 404: std::memcpy(dest, source, static_cast<size_t>((n + 1) / 2)); break;
    case 408:
      for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(nibble(i));
      break;
    case 424:
      if (!palette) return 0;
      for (int32_t i = 0; i < n; ++i) putColor(i, nibble(i));
      break;
    case 801:
      std::memset(dest, 0, static_cast<size_t>((n + 7) / 8));
      // Only the lowest bit of an index counts: 3 gives a set bit, 2 a clear one.
      for (int32_t i = 0; i < n; ++i) dest[i >> 3] |= static_cast<uint8_t>((source[i] & 1) << (7 - (i & 7)));
      break;
    case 808: std::memcpy(dest, source, static_cast<size_t>(n)); break;
    case 824:
      if (!palette) return 0;
      for (int32_t i = 0; i < n; ++i) putColor(i, source[i]);
      break;
    case 2404:
      // An index above 15 wraps instead of saturating: 17 is stored as 1.
      for (int32_t i = 0; i < n; ++i) dest[i / 2] |= static_cast<uint8_t>((indexOf(i) & 15) << (i % 2 == 0 ? 4 : 0));
      break;
    case 2408:
      for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(indexOf(i));
      break;
    case 2424: std::memcpy(dest, source, static_cast<size_t>(n) * 3); break;
    case 3224:
      // The fourth byte of each source pixel is dropped.
      for (int32_t i = 0; i < n; ++i) std::memcpy(dest + 3 * i, source + 4 * i, 3);
      break;
    default: return 0;
  }
  // Partly filled bytes count as whole: 11 pixels give 2, 6, 11 or 33 bytes at 1, 4, 8 or 24 bits,
  // with no row padding included.
  switch (destBits) {
    case 1: return (n + 7) / 8;
    case 4: return (n + 1) / 2;
    case 8: return n;
    case 24: return 3 * n;
    default: return 0;
  }
}

}  // namespace imaging
