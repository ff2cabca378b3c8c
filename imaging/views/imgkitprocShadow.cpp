#include "imaging/views/imgkitprocShadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"

namespace imaging {

void BuildGaussianKernel(TGaussianKernel& kernel, double sigma) {
  double sum = 0;
  for (int d = -100; d <= 100; ++d) {
    const double w = std::exp(-(d / sigma) * (d / sigma) / 2);
    kernel.Weights[static_cast<size_t>(d + 100)] = w;
    sum += w;
  }
  for (size_t i = 0; i < kernel.Weights.size(); ++i)
    kernel.IntWeights[i] = static_cast<int32_t>(std::nearbyint(kernel.Weights[i] * 65536 / sum));
  int radius = 100;
  while (radius > 1 && kernel.IntWeights[static_cast<size_t>(100 + radius)] == 0 &&
         kernel.IntWeights[static_cast<size_t>(100 - radius)] == 0)
    --radius;
  kernel.Radius = static_cast<uint8_t>(radius);
}

namespace {

// The kernel's taps -r..r as 16.16 weights. Their sum is about 65536, so a
// sum of byte samples stays far inside 32 bits.
std::vector<int32_t> KernelTaps(const TGaussianKernel& k) {
  std::vector<int32_t> taps;
  for (int32_t d = -k.Radius; d <= k.Radius; ++d) taps.push_back(k.IntWeights[static_cast<size_t>(d + 100)]);
  return taps;
}

// One output line: sample j is the weighted sum of sample j of the 2r + 1
// input lines `lines` (line r is the centre). The kernel is symmetric, so
// the two lines at the same distance share one multiplication; the work
// goes in short blocks whose sums stay in the first-level cache. The
// loops are written for the compiler to vectorize, and built twice where
// the processor may have wider vectors (picked at load time). The thread
// sanitizer's runtime is not up yet when the loader picks, so that build
// keeps one copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VORIX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VORIX_WIDE_VECTORS
#endif
template <size_t Block>
inline void BlurBlock(const uint8_t* const* lines, const int32_t* taps, int32_t r, size_t j0, uint8_t* out) {
  int32_t acc[Block];
  const uint8_t* c = lines[r] + j0;
  for (size_t k = 0; k < Block; ++k) acc[k] = taps[r] * c[k];
  for (int32_t d = 1; d <= r; ++d) {
    const uint8_t* a = lines[r - d] + j0;
    const uint8_t* b = lines[r + d] + j0;
    const int32_t w = taps[r + d];
    for (size_t k = 0; k < Block; ++k) acc[k] += w * (a[k] + b[k]);
  }
  for (size_t k = 0; k < Block; ++k) {
    const int32_t v = (acc[k] + 32768) >> 16;
    out[j0 + k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

VORIX_WIDE_VECTORS void BlurLine(const uint8_t* const* lines, const int32_t* taps, int32_t r, uint8_t* out, size_t n) {
  constexpr size_t kBlock = 64;
  size_t j0 = 0;
  for (; j0 + kBlock <= n; j0 += kBlock) BlurBlock<kBlock>(lines, taps, r, j0, out);
  for (; j0 < n; ++j0) BlurBlock<1>(lines, taps, r, j0, out);
}

// One row of `n` pixels of `channels` interleaved samples; samples past
// either end repeat the edge pixel. `padded` and `lines` are scratch.
void BlurRow(const uint8_t* in, uint8_t* out, int32_t n, int32_t channels, const std::vector<int32_t>& taps,
             std::vector<uint8_t>& padded, std::vector<const uint8_t*>& lines) {
  const int32_t r = static_cast<int32_t>(taps.size() / 2);
  const size_t rowBytes = static_cast<size_t>(n) * channels;
  const size_t edge = static_cast<size_t>(r) * channels;
  padded.resize(rowBytes + 2 * edge);
  for (int32_t i = 0; i < r; ++i) {
    std::memcpy(&padded[static_cast<size_t>(i) * channels], in, static_cast<size_t>(channels));
    std::memcpy(&padded[edge + rowBytes + static_cast<size_t>(i) * channels], in + rowBytes - channels,
                static_cast<size_t>(channels));
  }
  std::memcpy(&padded[edge], in, rowBytes);
  lines.resize(taps.size());
  for (size_t t = 0; t < taps.size(); ++t) lines[t] = &padded[t * static_cast<size_t>(channels)];
  BlurLine(lines.data(), taps.data(), r, out, rowBytes);
}

}  // namespace

void GaussianBlur(TIKBitmap* bitmap, forms::TObject* sender, TIKProgressProc callback, void* data, double sigma) {
  const TIKPixelFormat format = bitmap->PixelFormat();
  if (sigma <= 0 || (format != ikGray8 && format != ikRGB24) || bitmap->IsEmpty()) return;
  TGaussianKernel kernel;
  BuildGaussianKernel(kernel, sigma);
  const std::vector<int32_t> taps = KernelTaps(kernel);
  const int32_t r = kernel.Radius;
  const int32_t channels = format == ikRGB24 ? 3 : 1;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const double total = height;
  // Rows are blurred as they are needed into a ring of the last 2r + 1
  // blurred rows, and each output row is then the weighted sum of whole
  // rows of the ring: memory is read in order, never down columns, and
  // nothing of the picture's size is allocated. Every source row is read
  // before the output row of the same index is written.
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  const int32_t ringRows = 2 * r + 1;
  std::vector<uint8_t> ring(rowBytes * static_cast<size_t>(ringRows));
  const auto slot = [&](int32_t row) { return &ring[static_cast<size_t>(row % ringRows) * rowBytes]; };
  std::vector<uint8_t> padded;
  std::vector<const uint8_t*> lines(taps.size()), rowLines;
  int32_t blurred = 0;  // rows 0 .. blurred - 1 went through the row pass
  for (int32_t y = 0; y < height; ++y) {
    for (const int32_t last = std::min(y + r, height - 1); blurred <= last; ++blurred)
      BlurRow(static_cast<const uint8_t*>(bitmap->ScanLine(blurred)), slot(blurred), width, channels, taps, padded,
              rowLines);
    for (int32_t d = -r; d <= r; ++d) lines[static_cast<size_t>(d + r)] = slot(std::clamp(y + d, 0, height - 1));
    BlurLine(lines.data(), taps.data(), r, static_cast<uint8_t*>(bitmap->ScanLine(y)), rowBytes);
    if (callback) callback(data, sender, static_cast<int32_t>(y * 100 / total));
  }
}

void AddSoftShadow(TIKBitmap* bitmap, int32_t offsetX, int32_t offsetY, forms::TObject* sender,
                   TIKProgressProc callback, void* data, uint32_t shadowColor, bool enlarge, double radius) {
  if (bitmap->IsEmpty()) return;
  TIKBitmap* alpha = bitmap->GetAlphaChannel();
  if (!alpha) return;
  alpha->SetFull(false);
  if (enlarge) {
    const int32_t m = std::max(std::abs(offsetX), std::abs(offsetY));
    const int32_t grow = std::max(2 * m + static_cast<int32_t>(radius * 5), 1);
    bitmap->ResizeCanvas(bitmap->Width() + grow, bitmap->Height() + grow, 0, 0, 1, 1);
    alpha = bitmap->GetAlphaChannel();
  }
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  std::vector<uint8_t> kept(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(kept.data() + static_cast<size_t>(y) * width, alpha->ScanLine(y), static_cast<size_t>(width));
  GaussianBlur(alpha, sender, callback, data, radius);
  if (offsetX != 0 || offsetY != 0) alpha->MoveRect(0, 0, width - 1, height - 1, offsetX, offsetY, 0);
  const TIKPixelFormat format = bitmap->PixelFormat();
  const TRGB shadow = CreateRGB(static_cast<uint8_t>(shadowColor >> 16), static_cast<uint8_t>(shadowColor >> 8),
                                static_cast<uint8_t>(shadowColor));
  std::vector<uint8_t> a(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(a.data(), alpha->ScanLine(y), a.size());
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    const uint8_t* s = kept.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      if (s[x] != 0 || s[x] == a[static_cast<size_t>(x)]) {
        a[static_cast<size_t>(x)] = s[x];
      } else if (format == ikRGB24) {
        std::memcpy(row + 3 * x, &shadow, 3);
      } else if (format == ikMono1) {
        SetBit(row, static_cast<uint32_t>(x), false);
      }
    }
    std::memcpy(alpha->ScanLine(y), a.data(), a.size());
  }
}

bool RoundCorners(TIKBitmap* bitmap, int32_t rx, int32_t ry) {
  if (bitmap->IsEmpty() || rx == 0 || ry == 0) return false;
  TIKBitmap* alpha = bitmap->GetAlphaChannel();
  if (!alpha) return false;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  std::vector<TIKPoint> points;
  BezierPoints({0, ry}, {0, 0}, {rx, 0}, {rx, 0}, rx + ry, points);
  // For each row from the edge, how many pixels from each side go.
  std::vector<int32_t> cut(static_cast<size_t>(height), 0);
  for (const TIKPoint& p : points) {
    const int32_t columns = std::min(std::max(p.x, 0) + 1, width);
    for (int32_t y = 0; y <= std::min(p.y, height - 1); ++y)
      cut[static_cast<size_t>(y)] = std::max(cut[static_cast<size_t>(y)], columns);
  }
  bool allZero = true;
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(alpha->ScanLine(y));
    const int32_t fromTop = cut[static_cast<size_t>(y)], fromBottom = cut[static_cast<size_t>(height - 1 - y)];
    const int32_t n = std::max(fromTop, fromBottom);
    for (int32_t x = 0; x < n; ++x) {
      row[x] = 0;
      row[width - 1 - x] = 0;
    }
    for (int32_t x = 0; x < width && allZero; ++x) allZero = row[x] == 0;
  }
  alpha->SetFull(false);
  return allZero;
}

}  // namespace imaging
