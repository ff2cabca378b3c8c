#include "imaging/core/imgkitprocResample.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"

namespace imaging {

namespace {

// ---- kernels ----

double Sinc(double x) {
  if (x == 0) return 1;
  x *= M_PI;
  return std::sin(x) / x;
}
double TriangleK(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}
double HermiteK(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}
double BellK(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}
double BSplineK(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
double Lanczos3K(double x) {
  const double a = std::fabs(x);
  return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
}
double MitchellK(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6;
  if (a < 2) return (-7.0 / 3 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6;
  return 0;
}
double NearestK(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }
double LinearK(double x) {
  if (x >= -1 && x < 0) return x + 1;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

void Report(TIKProgressProc callback, void* data, forms::TObject* sender, double n, double factor) {
  if (callback) callback(data, sender, static_cast<int32_t>(n * factor));
}

const uint8_t* Row(TIKBitmap* b, int32_t y) { return static_cast<const uint8_t*>(b->ScanLine(y)); }
uint8_t* DestRow(TIKBitmap* b, int32_t y) { return static_cast<uint8_t*>(b->ScanLine(y)); }

// A 1-bit row as one byte per pixel, 0 or 255.
void ExpandRow(const uint8_t* bits, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x) out[x] = GetBit(bits, static_cast<uint32_t>(x)) ? 255 : 0;
}

// ---- two-pass kernel resampling ----

// Every destination index's source pairs, flattened: pairs first[i] ..
// first[i + 1] - 1 belong to destination index i.
struct TContributions {
  std::vector<int32_t> index;
  std::vector<int32_t> weight;
  std::vector<int32_t> first;
  std::vector<int32_t> sum;
};

TContributions BuildContributions(int32_t src, int32_t dst, const TResampleKernel& k) {
  const double scale = src > 1 && dst > 1 ? static_cast<double>(dst - 1) / (src - 1) : static_cast<double>(dst) / src;
  TContributions c;
  c.first.reserve(static_cast<size_t>(dst) + 1);
  c.sum.reserve(static_cast<size_t>(dst));
  const double width = scale >= 1 ? k.Support : k.Support / scale;
  c.index.reserve(static_cast<size_t>(dst) * static_cast<size_t>(2 * width + 1));
  for (int32_t i = 0; i < dst; ++i) {
    c.first.push_back(static_cast<int32_t>(c.index.size()));
    const double center = i / scale;
    int32_t total = 0;
    for (int32_t j = IntFloor(center - width); j <= IntCeiling(center + width); ++j) {
      const double w = scale >= 1 ? k.Kernel(center - j) * 256 : k.Kernel((center - j) * scale) * 256 * scale;
      const auto weight = static_cast<int32_t>(std::nearbyint(w));
      if (weight == 0) continue;
      int32_t n = j;
      if (n < 0) n = -n;
      if (n >= src) n = 2 * src - 1 - n;
      c.index.push_back(std::clamp(n, 0, src - 1));
      c.weight.push_back(weight);
      total += weight;
    }
    c.sum.push_back(total);
  }
  c.first.push_back(static_cast<int32_t>(c.index.size()));
  return c;
}

// The contributions again, as one contiguous window of source indices per
// destination index (zero weights fill its gaps and pad it to an even
// length, which adds nothing to a sum; the edges are mirrored into the
// source already), so that a window is read without indirection; and the
// divisor of each index, 256 when its weights cancel out.
struct TWindows {
  int32_t taps = 0;             // the longest window, even
  std::vector<int32_t> first;   // padded index of each window's first entry
  std::vector<int32_t> count;   // its length, even
  std::vector<int16_t> weight;  // `taps` per destination index
  std::vector<float> divisor;
  // The weights again as the four-tap steps across a 3-byte row take them,
  // `taps` / 4 steps per destination index, each eight 32-bit lanes: the
  // pair of taps k, k + 1 four times, then k + 2, k + 3 four times. Made
  // once per table, where each step of each row would otherwise spread
  // the same weights again.
  std::vector<int32_t> quads;
  // When a reduction to a quarter or less keeps the weights within
  // -64..64 (all but the windows the mirrored edges fold over): the
  // weights as bytes for two destination indices at once, `byteSteps`
  // steps of four taps per pair of indices, 32 bytes a step: the first
  // index's taps k .. k + 3 three times and four zeros, then the second's
  // the same way. A weight times a pixel byte, two such products summed,
  // stays within 16 bits (2 x 255 x 64 < 32768), so the sums are exact.
  // `bytePairs` tells per pair whether both its windows fit. Empty where
  // no window does.
  int32_t byteSteps = 0;
  std::vector<int8_t> byteQuads;
  std::vector<uint8_t> bytePairs;
};

TWindows BuildWindows(const TContributions& c, int32_t src) {
  const auto dst = static_cast<int32_t>(c.sum.size());
  TWindows t;
  // Window ends in unpadded source indices, before mirroring.
  std::vector<int32_t> lo(static_cast<size_t>(dst)), hi(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    int32_t a = INT32_MAX, b = INT32_MIN;
    for (int32_t p = c.first[i]; p < c.first[i + 1]; ++p) {
      a = std::min(a, c.index[p]);
      b = std::max(b, c.index[p]);
    }
    if (a > b) a = b = 0;
    lo[static_cast<size_t>(i)] = a;
    hi[static_cast<size_t>(i)] = b;
    t.taps = std::max(t.taps, (b - a + 2) & ~1);
  }
  t.first.resize(static_cast<size_t>(dst));
  t.count.resize(static_cast<size_t>(dst));
  t.weight.assign(static_cast<size_t>(dst) * t.taps, 0);
  t.divisor.resize(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    // An even window, moved back to end inside the source where it can;
    // a source of one pixel reads a zero-weighted one past its end.
    int32_t a = lo[static_cast<size_t>(i)];
    const int32_t n = (hi[static_cast<size_t>(i)] - a + 2) & ~1;
    if (a + n > src) a = std::max(0, src - n);
    t.first[static_cast<size_t>(i)] = a;
    t.count[static_cast<size_t>(i)] = n;
    int16_t* w = &t.weight[static_cast<size_t>(i) * t.taps];
    for (int32_t p = c.first[i]; p < c.first[i + 1]; ++p)
      w[c.index[p] - a] = static_cast<int16_t>(w[c.index[p] - a] + c.weight[p]);
    t.divisor[static_cast<size_t>(i)] = static_cast<float>(c.sum[i] != 0 ? c.sum[i] : 256);
  }
  const auto taps = static_cast<size_t>(t.taps);
  const size_t pairs = static_cast<size_t>(dst) / 2;
  t.bytePairs.resize(pairs);
  bool anyPair = false;
  for (size_t p = 0; p < pairs; ++p) {
    const auto from = t.weight.begin() + static_cast<ptrdiff_t>(p * 2 * taps);
    t.bytePairs[p] =
        std::all_of(from, from + static_cast<ptrdiff_t>(2 * taps), [](int16_t v) { return v >= -64 && v <= 64; });
    anyPair = anyPair || t.bytePairs[p];
  }
  if (anyPair) {
    t.byteSteps = (t.taps + 3) / 4;
    const auto steps = static_cast<size_t>(t.byteSteps);
    t.byteQuads.assign(pairs * steps * 32, 0);
    for (size_t i = 0; i < pairs * 2; ++i)
      for (size_t k = 0; k < taps && t.bytePairs[i / 2]; ++k)
        for (size_t c = 0; c < 3; ++c)
          t.byteQuads[((i / 2) * steps + k / 4) * 32 + (i % 2) * 16 + c * 4 + k % 4] =
              static_cast<int8_t>(t.weight[i * taps + k]);
  } else {
    t.bytePairs.clear();
  }
  const size_t steps = taps / 4;
  t.quads.resize(static_cast<size_t>(dst) * steps * 8);
  for (size_t i = 0; i < static_cast<size_t>(dst); ++i)
    for (size_t k = 0; k < steps; ++k) {
      int32_t pair[2];
      std::memcpy(pair, &t.weight[i * taps + k * 4], 8);
      int32_t* lanes = &t.quads[(i * steps + k) * 8];
      std::fill_n(lanes, 4, pair[0]);
      std::fill_n(lanes + 4, 4, pair[1]);
    }
  return t;
}

// sum / divisor truncated toward zero, as integer division gives it: the
// sums stay far below 2^24 (each weight is at most 256 and their absolute
// total a few hundred), so the float quotient never crosses an integer
// the exact one does not reach.
inline int32_t Quotient(int32_t sum, float divisor) { return static_cast<int32_t>(static_cast<float>(sum) / divisor); }

#if defined(__SSE2__)
inline __m128i Quotient4(__m128i sums, __m128 divisor) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sums), divisor));
}
#endif

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Quotient4 on eight lanes.
__attribute__((target("avx2"))) inline __m256i Quotient8(__m256i sums, __m256 divisor) {
  return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sums), divisor));
}

// One destination pixel of a 3-byte row across, four taps a step (the
// step reads up to four bytes past the window). The low 128-bit lane takes
// taps k and k + 1, the high one k + 2 and k + 3, each as the
// (b0 b1 g0 g1 r0 r1) words the SSE2 loop makes, so the integer sums and
// their quotients are the same.
__attribute__((target("avx2"))) inline void OneRgbAvx2(const uint8_t* in, uint8_t* out, const TWindows& t, int32_t i) {
  const __m256i spread = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1,  //
                                          6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const __m128i spreadTwo = _mm256_castsi256_si128(spread);
  const size_t steps = static_cast<size_t>(t.taps / 4);
  const int32_t n = t.count[static_cast<size_t>(i)];
  const uint8_t* px = in + static_cast<size_t>(t.first[static_cast<size_t>(i)]) * 3;
  const int16_t* wt = &t.weight[static_cast<size_t>(i) * t.taps];
  const int32_t* quad = t.quads.data() + static_cast<size_t>(i) * steps * 8;  // empty below four taps
  __m256i acc = _mm256_setzero_si256();
  int32_t k = 0;
  for (; k + 4 <= n; k += 4, px += 12, quad += 8) {
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)));
    const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, spread), weights));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  if (k < n) {
    int64_t two;
    std::memcpy(&two, px, 8);
    int32_t pair;
    std::memcpy(&pair, wt + k, 4);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_shuffle_epi8(_mm_cvtsi64_si128(two), spreadTwo), _mm_set1_epi32(pair)));
  }
  const __m128i q = Quotient4(sum, _mm_set1_ps(t.divisor[static_cast<size_t>(i)]));
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128()));
  std::memcpy(out + static_cast<size_t>(i) * 3, &bytes, 4);
}

// A 3-byte row across, one pixel at a time, from the first destination
// pixel up to the first whose window ends within four bytes of the row's
// end; returns how many it made.
__attribute__((target("avx2"))) int32_t AcrossRgbAvx2(const uint8_t* in, int32_t w, uint8_t* out, const TWindows& t,
                                                      int32_t W) {
  int32_t i = 0;
  for (; i < W; ++i) {
    if ((w - t.first[static_cast<size_t>(i)] - t.count[static_cast<size_t>(i)]) * 3 < 4) break;
    OneRgbAvx2(in, out, t, i);
  }
  return i;
}

// Two destination pixels at a time across a 3-byte row, where the pair's
// weights are bytes (`byteQuads`, `bytePairs`; other pairs go one pixel at
// a time): the low 128-bit lane takes the first pixel's window, the high
// lane the second's, four taps a step, each lane as (b0 b1 b2 b3 g0 .. g3
// r0 .. r3 0 0 0 0) bytes against the weights; the integer sums, and the
// float quotients made of them, are those of the one-pixel loops. Stops at
// the first pair whose steps would read within four bytes of the row's
// end (the windows padded to whole steps read past their own end);
// returns how many pixels it made. `Steps` is the table's `byteSteps` when
// known at compile time, else 0.
template <int Steps>
__attribute__((target("avx2"))) int32_t AcrossRgbPairsAvx2(const uint8_t* in, int32_t w, uint8_t* out,
                                                           const TWindows& t, int32_t W) {
  const __m256i gather = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1,  //
                                          0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i halves = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const int32_t steps = Steps > 0 ? Steps : t.byteSteps;
  const int32_t* first = t.first.data();
  const float* divisor = t.divisor.data();
  const int8_t* weights = t.byteQuads.data();
  const int32_t reach = steps * 4;
  int32_t i = 0;
  for (; i + 1 < W; i += 2, weights += static_cast<size_t>(steps) * 32) {
    const int32_t a = first[i], b = first[i + 1];
    if ((w - std::max(a, b) - reach) * 3 < 4) break;
    if (!t.bytePairs[static_cast<size_t>(i) / 2]) {
      OneRgbAvx2(in, out, t, i);
      OneRgbAvx2(in, out, t, i + 1);
      continue;
    }
    const uint8_t* pa = in + static_cast<size_t>(a) * 3;
    const uint8_t* pb = in + static_cast<size_t>(b) * 3;
    __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int32_t k = 0; k < steps; ++k) {
      const __m256i bytes = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 12 * k))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 12 * k)), 1);
      const __m256i wk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 32 * k));
      const __m256i pairs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, gather), wk);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, ones));
    }
    const __m256 d = _mm256_permutevar8x32_ps(
        _mm256_castps128_ps256(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(divisor + i)))),
        halves);
    const __m256i q = Quotient8(acc, d);
    const __m256i bytesOut = _mm256_packus_epi16(_mm256_packs_epi32(q, q), _mm256_setzero_si256());
    const int32_t low = _mm256_cvtsi256_si32(bytesOut);
    const int32_t high = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytesOut, 1));
    std::memcpy(out + static_cast<size_t>(i) * 3, &low, 4);
    std::memcpy(out + static_cast<size_t>(i) * 3 + 3, &high, 4);
  }
  return i;
}

__attribute__((target("avx2"))) int32_t AcrossRgbBytesAvx2(const uint8_t* in, int32_t w, uint8_t* out,
                                                           const TWindows& t, int32_t W) {
  switch (t.byteSteps) {
    case 1: return AcrossRgbPairsAvx2<1>(in, w, out, t, W);
    case 2: return AcrossRgbPairsAvx2<2>(in, w, out, t, W);
    case 3: return AcrossRgbPairsAvx2<3>(in, w, out, t, W);
    case 4: return AcrossRgbPairsAvx2<4>(in, w, out, t, W);
    default: return AcrossRgbPairsAvx2<0>(in, w, out, t, W);
  }
}
#endif

// One row across: `in` is the source row (w x C bytes, read where it lies
// and never past its end), `out` takes W x C bytes (writable 4 past its
// end).
template <int C>
void ResampleAcross(const uint8_t* in, int32_t w, uint8_t* out, const TWindows& t, int32_t W) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (C == 3 && HasAvx2())
    i = t.byteQuads.empty() ? AcrossRgbAvx2(in, w, out, t, W) : AcrossRgbBytesAvx2(in, w, out, t, W);
#endif
  for (; i < W; ++i) {
    const int32_t first = t.first[static_cast<size_t>(i)];
    const uint8_t* px = in + static_cast<size_t>(first) * C;
    const int16_t* wt = &t.weight[static_cast<size_t>(i) * t.taps];
    const int32_t n = t.count[static_cast<size_t>(i)];
    const float divisor = t.divisor[static_cast<size_t>(i)];
#if defined(__SSE2__)
    // The vector steps read a few bytes past their window; the windows at
    // the row's end are summed by the plain loop, which gives the same.
    if constexpr (C == 3) {
      if ((w - first - n) * C >= 1) {
        // Two taps at a time: their pixels' bytes interleaved as 16-bit
        // pairs (b0 b1 g0 g1 r0 r1 x x) against (w0 w1 ...).
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        for (int32_t k = 0; k < n; k += 2, px += 6) {
          int32_t a, b;
          std::memcpy(&a, px, 4);
          std::memcpy(&b, px + 3, 4);
          const __m128i pa = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), zero);
          const __m128i pb = _mm_unpacklo_epi8(_mm_cvtsi32_si128(b), zero);
          int32_t pair;
          std::memcpy(&pair, wt + k, 4);
          acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(pa, pb), _mm_set1_epi32(pair)));
        }
        const __m128i q = Quotient4(acc, _mm_set1_ps(divisor));
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128()));
        std::memcpy(out + static_cast<size_t>(i) * 3, &bytes, 4);
        continue;
      }
    }
#endif
    int32_t s[C] = {};
    for (int32_t k = 0; k < n; ++k)
      for (int c = 0; c < C; ++c) s[c] += wt[k] * px[k * C + c];
    for (int c = 0; c < C; ++c) out[static_cast<size_t>(i) * C + c] = ClampByte(Quotient(s[c], divisor));
  }
}

#if defined(__x86_64__)
// ResampleDown's loop 32 bytes at a time: the lanes hold columns 0..15 and
// 16..31 apart, and the packs put them back in order.
__attribute__((target("avx2"))) void DownAvx2(const uint8_t* const* rows, const int16_t* w, int32_t n, float divisor,
                                              size_t bytes, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 d = _mm256_set1_ps(divisor);
  for (size_t x = 0; x < bytes; x += 32) {
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int32_t k = 0; k < n; k += 2) {
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
      int32_t pair;
      std::memcpy(&pair, w + k, 4);
      const __m256i wp = _mm256_set1_epi32(pair);
      const __m256i lo = _mm256_unpacklo_epi8(r0, r1), hi = _mm256_unpackhi_epi8(r0, r1);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wp));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wp));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wp));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wp));
    }
    const __m256i v01 = _mm256_packs_epi32(Quotient8(a0, d), Quotient8(a1, d));
    const __m256i v23 = _mm256_packs_epi32(Quotient8(a2, d), Quotient8(a3, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(v01, v23));
  }
}
#endif

// One destination row down: `rows[k]` are the window's work rows (n of
// them, n even), each `bytes` long and readable up to the next 32, as
// `out` is writable.
void ResampleDown(const uint8_t* const* rows, const int16_t* w, int32_t n, float divisor, size_t bytes, uint8_t* out) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    DownAvx2(rows, w, n, divisor, bytes, out);
    return;
  }
#endif
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128 d = _mm_set1_ps(divisor);
  for (; x < bytes; x += 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int32_t k = 0; k < n; k += 2) {
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
      int32_t pair;
      std::memcpy(&pair, w + k, 4);
      const __m128i wp = _mm_set1_epi32(pair);
      const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
    }
    const __m128i v01 = _mm_packs_epi32(Quotient4(a0, d), Quotient4(a1, d));
    const __m128i v23 = _mm_packs_epi32(Quotient4(a2, d), Quotient4(a3, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v01, v23));
  }
#endif
  for (; x < bytes; ++x) {
    int32_t s = 0;
    for (int32_t k = 0; k < n; ++k) s += w[k] * rows[k][x];
    out[x] = ClampByte(Quotient(s, divisor));
  }
}

// The threads that make a resample's bands past the first. They stay a few
// seconds after one, so the repaints of a view showing a camera's picture
// do not start and end three threads each (several per cent of such a
// repaint's CPU went to the kernel making them and their stacks).
class TBandHelpers {
public:
  // Never destroyed: idle helpers wait on it while the process ends.
  static TBandHelpers& Get() {
    static TBandHelpers* helpers = new TBandHelpers;
    return *helpers;
  }

  // make(i) for i in 0 .. count - 1, at once on the helpers and the
  // caller's thread, which makes band 0 and then any band no helper has
  // taken yet; returns when all are made.
  void Run(int32_t count, const std::function<void(int32_t)>& make) {
    Batch batch(make, count);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&batch);
      for (int32_t i = idle_; i < count - 1; ++i) {
        ++idle_;
        std::thread([this] { Loop(); }).detach();
      }
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
      make(0);
      batch.MakeRest();
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // No helper joins it once it is off the queue; those in it finish.
    Drop(&batch);
    batch.finished.wait(lock, [&batch] { return batch.inside == 0; });
    if (failure) std::rethrow_exception(failure);
  }

private:
  struct Batch {
    Batch(const std::function<void(int32_t)>& m, int32_t n) : make(m), count(n) {}
    const std::function<void(int32_t)>& make;
    int32_t count;
    std::atomic<int32_t> next{1};
    int32_t inside = 0;  // helpers in it, under the lock
    std::condition_variable finished;
    void MakeRest() {
      for (int32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) make(i);
    }
  };

  static constexpr std::chrono::seconds kIdleEnd{5};

  void Drop(Batch* batch) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
      if (*it == batch) {
        queue_.erase(it);
        return;
      }
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!wake_.wait_for(lock, kIdleEnd, [this] { return !queue_.empty(); })) break;
      Batch* batch = queue_.front();
      ++batch->inside;
      --idle_;
      lock.unlock();
      batch->MakeRest();
      lock.lock();
      ++idle_;
      Drop(batch);
      if (--batch->inside == 0) batch->finished.notify_all();
    }
    --idle_;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch*> queue_;
  int32_t idle_ = 0;  // helpers started and not inside a batch
};

// `channels` bytes per pixel in and out. fetch(y, buffer) hands out source
// row y (w x channels bytes); store(y, row) takes destination row y.
//
// Each row is resampled across into an 8-bit work row, then the work rows
// down, as two separate passes would give. The work rows are made when a
// destination row first needs them and kept in a ring as deep as the
// tallest window, so they stay in cache and no picture-sized buffer is
// made; both passes read their windows without indirection and keep their
// sums in registers.
//
// `bands` > 1 splits the destination rows into that many bands made at
// once on helper threads and the caller's (TBandHelpers): each
// band makes the work rows its windows need, a few at the seams twice, so
// every destination row is the same to the bit as one pass makes it.
// fetch and store must then be safe to call from several threads for
// different rows, and there is no progress to report.
template <int C, class Fetch, class Store>
void KernelResample(int32_t w, int32_t h, int32_t W, int32_t H, const TResampleKernel& k, Fetch fetch, Store store,
                    TIKProgressProc callback, void* data, forms::TObject* sender, int32_t bands = 1) {
  const double factor = 100 / (h + W + 0.5);
  const TWindows across = BuildWindows(BuildContributions(w, W, k), w);
  const TWindows down = BuildWindows(BuildContributions(h, H, k), h);
  const size_t rowBytes = static_cast<size_t>(W) * C;
  const size_t stride = (rowBytes + 4 + 31) / 32 * 32;
  const auto depth = static_cast<size_t>(std::max(down.taps, 2));
  struct Work {
    std::vector<uint8_t> ring;
    std::vector<int32_t> held;  // the source row each ring slot holds
    std::vector<uint8_t> line;
    std::vector<uint8_t> result;
    std::vector<const uint8_t*> rows;
  };
  // Every band's buffers are taken here, before any thread starts.
  bands = std::clamp(bands, 1, H);
  std::vector<Work> work(static_cast<size_t>(bands));
  for (Work& b : work) {
    b.ring.resize(depth * stride + 32);
    b.held.assign(depth, -1);
    b.line.resize(static_cast<size_t>(w) * C + 16);
    b.result.resize(stride + 32);
    b.rows.resize(depth);
  }
  const bool reporting = callback && bands == 1;
  // Progress: one step per source row made across and per destination row.
  int32_t made = 0, done = 0;
  auto report = [&] { Report(callback, data, sender, made + static_cast<double>(done) * W / H, factor); };
  auto band = [&](Work& b, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
      const int32_t first = down.first[static_cast<size_t>(j)], n = down.count[static_cast<size_t>(j)];
      for (int32_t r = 0; r < n; ++r) {
        const int32_t y = std::min(first + r, h - 1);
        const size_t slot = static_cast<size_t>(y) % depth;
        uint8_t* row = b.ring.data() + slot * stride;
        if (b.held[slot] != y) {
          ResampleAcross<C>(fetch(y, b.line.data()), w, row, across, W);
          b.held[slot] = y;
          if (reporting && y >= made) {
            // Rows a window skips (zero weights all round) count as made too.
            while (made <= y) {
              ++made;
              report();
            }
          }
        }
        b.rows[static_cast<size_t>(r)] = row;
      }
      ResampleDown(b.rows.data(), &down.weight[static_cast<size_t>(j) * down.taps], n,
                   down.divisor[static_cast<size_t>(j)], rowBytes, b.result.data());
      if (reporting && j == H - 1)
        while (made < h) {
          ++made;
          report();
        }
      store(j, b.result.data());
      if (reporting) {
        ++done;
        report();
      }
    }
  };
  if (bands == 1) {
    band(work[0], 0, H);
    return;
  }
  auto bandStart = [&](int32_t i) { return static_cast<int32_t>(static_cast<int64_t>(H) * i / bands); };
  TBandHelpers::Get().Run(bands,
                          [&](int32_t i) { band(work[static_cast<size_t>(i)], bandStart(i), bandStart(i + 1)); });
}

bool KernelSizesUsable(int32_t w, int32_t h, int32_t W, int32_t H) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return false;
  return !(w < 2 && h < 2);
}

// ---- fast linear ----

struct TFastColumn {
  int32_t q;
  int32_t p;
  int32_t r;
};

std::vector<TFastColumn> FastColumns(int32_t W, double dx) {
  std::vector<TFastColumn> cols(static_cast<size_t>(W));
  for (int32_t i = 0; i < W; ++i) {
    const double t = i / dx;
    cols[static_cast<size_t>(i)] = {static_cast<int32_t>(t), static_cast<int32_t>((t - std::trunc(t)) * 131072),
                                    static_cast<int32_t>(std::min(i + 1, W - 1) / dx + 1e-10)};
  }
  return cols;
}

// The mean of n bytes from their sum: a multiply by the reciprocal rounded
// up gives the exact quotient while 255 n² stays below 2^32 (the error it
// adds stays under 1/n), so the reduction of a camera picture to a
// thumbnail pays no division per pixel; larger spans divide.
class TByteMeanDivisor {
public:
  explicit TByteMeanDivisor(int32_t n) : n_(n), m_(n > 0 && n < 4096 ? (uint64_t{1} << 32) / n + 1 : 0) {}
  int32_t operator()(int32_t sum) const {
    return m_ ? static_cast<int32_t>((static_cast<uint64_t>(sum) * m_) >> 32) : sum / n_;
  }

private:
  int32_t n_;
  uint64_t m_;
};

// The fast linear passes on C bytes per pixel. `meanWhenReducing` false
// interpolates in both directions with the fraction applied by an
// arithmetic shift (the 1-bit path).
template <int C, class Fetch, class Store>
void FastLinearPasses(int32_t w, int32_t h, int32_t W, int32_t H, bool meanWhenReducing, Fetch fetch, Store store,
                      TIKProgressProc callback, void* data, forms::TObject* sender) {
  const double dx = static_cast<double>(W) / w, dy = static_cast<double>(H) / h;
  const double factor = 100 / (h + H + 0.5);
  const std::vector<TFastColumn> cols = FastColumns(W, dx);
  auto lerp = [meanWhenReducing](int32_t a, int32_t b, int32_t p) {
    return meanWhenReducing ? a + (b - a) * p / 131072 : a + ((b - a) * p >> 17);
  };
  std::vector<uint8_t> work(static_cast<size_t>(W) * h * C);
  std::vector<uint8_t> line(static_cast<size_t>(w) * C);
  const bool interpolateX = dx > 1 || !meanWhenReducing;
  std::vector<TByteMeanDivisor> means;
  if (!interpolateX) {
    means.reserve(cols.size());
    for (const TFastColumn& col : cols) means.emplace_back(col.r - col.q + 1);
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = fetch(y, line.data());
    uint8_t* out = work.data() + static_cast<size_t>(y) * W * C;
    for (int32_t i = 0; i < W; ++i) {
      const TFastColumn& col = cols[static_cast<size_t>(i)];
      if (interpolateX) {
        const uint8_t* a = in + static_cast<size_t>(col.q) * C;
        const uint8_t* b = in + static_cast<size_t>(std::min(col.q + 1, w - 1)) * C;
        for (int c = 0; c < C; ++c) out[i * C + c] = static_cast<uint8_t>(lerp(a[c], b[c], col.p));
      } else {
        const TByteMeanDivisor& mean = means[static_cast<size_t>(i)];
        const uint8_t* p = in + static_cast<size_t>(col.q) * C;
        const uint8_t* end = in + static_cast<size_t>(col.r + 1) * C;
        if constexpr (C == 3) {
          // Sums held in registers: kept in an array, each add went
          // through memory, and this loop is the whole reduction of a
          // camera picture's decode to its thumbnail.
          int32_t s0 = 0, s1 = 0, s2 = 0;
          for (; p < end; p += 3) {
            s0 += p[0];
            s1 += p[1];
            s2 += p[2];
          }
          out[i * 3] = static_cast<uint8_t>(mean(s0));
          out[i * 3 + 1] = static_cast<uint8_t>(mean(s1));
          out[i * 3 + 2] = static_cast<uint8_t>(mean(s2));
        } else {
          int32_t s[C] = {};
          for (; p < end; p += C)
            for (int c = 0; c < C; ++c) s[c] += p[c];
          for (int c = 0; c < C; ++c) out[i * C + c] = static_cast<uint8_t>(mean(s[c]));
        }
      }
    }
    Report(callback, data, sender, y, factor);
  }
  const bool interpolateY = dy > 1 || !meanWhenReducing;
  const size_t rowBytes = static_cast<size_t>(W) * C;
  std::vector<uint8_t> result(rowBytes);
  std::vector<int32_t> acc(rowBytes);
  for (int32_t j = 0; j < H; ++j) {
    const double t = j / dy;
    const auto r0 = static_cast<int32_t>(t);
    if (interpolateY) {
      const auto p = static_cast<int32_t>((t - std::trunc(t)) * 131072);
      const uint8_t* a = work.data() + static_cast<size_t>(r0) * rowBytes;
      const uint8_t* b = work.data() + static_cast<size_t>(std::min(r0 + 1, h - 1)) * rowBytes;
      for (size_t n = 0; n < rowBytes; ++n) result[n] = static_cast<uint8_t>(lerp(a[n], b[n], p));
    } else {
      const auto r1 = static_cast<int32_t>(std::min(j + 1, H - 1) / dy);
      std::fill(acc.begin(), acc.end(), 0);
      for (int32_t r = r0; r <= r1; ++r) {
        const uint8_t* a = work.data() + static_cast<size_t>(r) * rowBytes;
        for (size_t n = 0; n < rowBytes; ++n) acc[n] += a[n];
      }
      const TByteMeanDivisor mean(r1 - r0 + 1);
      for (size_t n = 0; n < rowBytes; ++n) result[n] = static_cast<uint8_t>(mean(acc[n]));
    }
    store(j, result.data());
    Report(callback, data, sender, h + j, factor);
  }
}

// Row helpers for the passes.
auto FetchBytes(TIKBitmap* source, int32_t bytes) {
  return [source, bytes](int32_t y, uint8_t* buffer) {
    std::memcpy(buffer, Row(source, y), static_cast<size_t>(bytes));
    return static_cast<const uint8_t*>(buffer);
  };
}
// The row where it lies, for a pass that reads it at once and only within
// its bytes.
auto FetchInPlace(TIKBitmap* source) {
  return [source](int32_t y, uint8_t*) { return Row(source, y); };
}
auto FetchBits(TIKBitmap* source) {
  return [source](int32_t y, uint8_t* buffer) {
    ExpandRow(Row(source, y), source->Width(), buffer);
    return static_cast<const uint8_t*>(buffer);
  };
}
auto StoreBytes(TIKBitmap* dest, int32_t bytes) {
  return
      [dest, bytes](int32_t y, const uint8_t* row) { std::memcpy(DestRow(dest, y), row, static_cast<size_t>(bytes)); };
}
// One gray byte per pixel into a 24-bit row.
auto StoreGrayAs24(TIKBitmap* dest) {
  return [dest](int32_t y, const uint8_t* row) {
    uint8_t* out = DestRow(dest, y);
    for (int32_t x = 0; x < dest->Width(); ++x) std::memset(out + 3 * x, row[x], 3);
  };
}

bool BothEmptyOr(TIKBitmap* source, TIKBitmap* dest) {
  return source->Width() <= 0 || source->Height() <= 0 || dest->Width() <= 0 || dest->Height() <= 0;
}

}  // namespace

TResampleKernel ResampleKernelOf(TResampleFilter filter) {
  switch (filter) {
    case rfTriangle: return {TriangleK, 1.0};
    case rfHermite: return {HermiteK, 1.0};
    case rfBell: return {BellK, 1.5};
    case rfBSpline: return {BSplineK, 2.0};
    case rfLanczos3: return {Lanczos3K, 3.0};
    case rfMitchell: return {MitchellK, 2.0};
    case rfNearest: return {NearestK, 1.0};
    case rfLinear: return {LinearK, 1.0};
    default: return {nullptr, 0};
  }
}

// ---- fast linear ----

void FastLinear24(TIKBitmap* source, TIKBitmap* dest, forms::TObject* sender, TIKProgressProc callback, void* data) {
  if (BothEmptyOr(source, dest) || source->PixelFormat() != ikRGB24 || dest->PixelFormat() != ikRGB24) return;
  TIKAccessScope scope(source, dest);
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (w == W && h == H) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(DestRow(dest, y), Row(source, y), static_cast<size_t>(w) * 3);
    return;
  }
  FastLinearPasses<3>(w, h, W, H, true, FetchInPlace(source), StoreBytes(dest, W * 3), callback, data, sender);
}

void FastLinear8(TIKBitmap* source, TIKBitmap* dest) {
  if (BothEmptyOr(source, dest) || source->BitCount() != 8 || dest->BitCount() != 8) return;
  TIKAccessScope scope(source, dest);
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (w == W && h == H) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(DestRow(dest, y), Row(source, y), static_cast<size_t>(w));
    return;
  }
  FastLinearPasses<1>(w, h, W, H, true, FetchBytes(source, w), StoreBytes(dest, W), nullptr, nullptr, nullptr);
}

namespace {

void Linear1BitToGray24(TIKBitmap* source, TIKBitmap* dest) {
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (w == W && h == H) {
    TIKAccessScope scope(source, dest);
    std::vector<uint8_t> line(static_cast<size_t>(w));
    auto store = StoreGrayAs24(dest);
    for (int32_t y = 0; y < h; ++y) {
      ExpandRow(Row(source, y), w, line.data());
      store(y, line.data());
    }
    return;
  }
  if (W >= w || H >= h) {
    TIKAccessScope scope(source, dest);
    FastLinearPasses<1>(w, h, W, H, false, FetchBits(source), StoreGrayAs24(dest), nullptr, nullptr, nullptr);
    return;
  }
  Stretch1BitRect(source, 0, 0, dest, h - 1, w - 1);
}

}  // namespace

// ---- projections ----

namespace {

template <class Test>
void Project(TIKBitmap* source, TIKBitmap* dest, bool keepBright, Test hit, forms::TObject* sender,
             TIKProgressProc callback, void* data) {
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (dest->PixelFormat() != ikMono1) dest->Allocate(W, H, ikMono1);
  TIKAccessScope scope(source, dest);
  std::vector<int32_t> xs(static_cast<size_t>(W));
  for (int32_t i = 0; i < W; ++i) xs[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<double>(w) / W * i);
  const double f = static_cast<double>(h) / H;
  const double factor = 100 / (H + 0.5);
  std::vector<uint8_t> out(static_cast<size_t>(dest->RowLength()));
  std::vector<uint8_t> rowCopy(static_cast<size_t>(source->RowLength()));
  for (int32_t j = 0; j < H; ++j) {
    std::fill(out.begin(), out.end(), keepBright ? 0 : 0xFF);
    const int32_t y0 = j == 0 ? 0 : static_cast<int32_t>(f * (j - 1));
    // The last row and column reach the source's end: a reduction must not
    // drop the pixels beyond trunc(f x (H - 1)), the very ones it keeps.
    const int32_t y1 = j == H - 1 ? h - 1 : std::min(j == 0 ? 0 : static_cast<int32_t>(f * j), h - 1);
    for (int32_t y = y0; y <= y1; ++y) {
      std::memcpy(rowCopy.data(), Row(source, y), rowCopy.size());
      for (int32_t i = 0; i < W; ++i) {
        const int32_t x0 = i == 0 ? 0 : xs[static_cast<size_t>(i - 1)];
        const int32_t x1 = i == W - 1 ? w - 1 : std::min(xs[static_cast<size_t>(i)], w - 1);
        for (int32_t x = x0; x <= x1; ++x) {
          if (hit(rowCopy.data(), x)) {
            SetBit(out.data(), static_cast<uint32_t>(i), keepBright);
            break;
          }
        }
      }
    }
    std::memcpy(DestRow(dest, j), out.data(), out.size());
    Report(callback, data, sender, j, factor);
  }
}

}  // namespace

void Project1Bit(TIKBitmap* source, TIKBitmap* dest, bool keepBright) {
  if (BothEmptyOr(source, dest) || source->PixelFormat() != ikMono1) return;
  Project(
      source, dest, keepBright,
      [keepBright](const uint8_t* row, int32_t x) {
        return (GetBit(row, static_cast<uint32_t>(x)) != 0) == keepBright;
      },
      nullptr, nullptr, nullptr);
}

void Project24To1Bit(TIKBitmap* source, TIKBitmap* dest, bool keepBright, forms::TObject* sender,
                     TIKProgressProc callback, void* data) {
  if (BothEmptyOr(source, dest) || source->PixelFormat() != ikRGB24) return;
  Project(
      source, dest, keepBright,
      [keepBright](const uint8_t* row, int32_t x) {
        const uint8_t* p = row + 3 * x;
        return keepBright ? p[0] > 128 && p[1] > 128 && p[2] > 128 : p[0] < 128 && p[1] < 128 && p[2] < 128;
      },
      sender, callback, data);
}

// ---- area resampling ----

namespace {

// One piece of a destination pixel's footprint along one axis: the source
// pixel it lies in, its length, and where it ends inside that pixel.
struct TPiece {
  int32_t index;
  double length;
  double end;
};

std::vector<std::vector<TPiece>> Footprints(int32_t src, int32_t dst) {
  const double g = static_cast<double>(src) / dst;
  std::vector<std::vector<TPiece>> all(static_cast<size_t>(dst));
  for (int32_t i = 0; i < dst; ++i) {
    const double a = i * g, b = std::min((i + 1) * g, static_cast<double>(src));
    double pos = a;
    while (pos < b - 1e-12) {
      const auto cell = std::min(static_cast<int32_t>(pos), src - 1);
      const double next = std::min(static_cast<double>(cell + 1), b);
      const double end = next - cell;
      all[static_cast<size_t>(i)].push_back({cell, next - pos, end >= 1 - 1e-12 ? 1.0 : end});
      pos = next;
    }
  }
  return all;
}

inline double CubicWeight(double t) {
  t = std::fabs(t);
  if (t < 1) return t * t * t - 2 * t * t + 1;
  if (t < 2) return -t * t * t + 5 * t * t - 8 * t + 4;
  return 0;
}

}  // namespace

namespace {

#if defined(__x86_64__)
bool HasAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}

// The sums across of one source row, the three channels of a pixel in one
// register: each lane takes the same products in the same order as the
// plain loop, so the sums are the same to the last bit (no fused
// multiply-add here, which would round once instead of twice).
__attribute__((target("avx"))) void AreaAcrossAvx(const uint8_t* in, const int32_t* start, const int32_t* at,
                                                  const double* length, int32_t W, double* across) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t i = 0; i < W; ++i) {
    __m256d s = _mm256_setzero_pd();
    for (int32_t q = start[i]; q < start[i + 1]; ++q) {
      int32_t bytes;
      std::memcpy(&bytes, in + at[q], 4);
      const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
      s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(length[q]), _mm256_cvtepi32_pd(v)));
    }
    _mm256_storeu_pd(across + 3 * static_cast<size_t>(i), s);
  }
}
#endif

}  // namespace

void AreaResample24(TIKBitmap* source, TIKBitmap* dest, bool cubic, forms::TObject* sender, TIKProgressProc callback,
                    void* data) {
  if (BothEmptyOr(source, dest) || source->PixelFormat() != ikRGB24 || dest->PixelFormat() != ikRGB24) return;
  TIKAccessScope scope(source, dest);
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  const double gx = static_cast<double>(w) / W, gy = static_cast<double>(h) / H;
  const double area = gx * gy;
  const auto fx = Footprints(w, W), fy = Footprints(h, H);
  // Trunc of a sum of areas: a uniform picture must not lose a level to
  // the last bit of the floating-point sum.
  constexpr double kEpsilon = 1e-6;
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  std::vector<uint8_t> out(rowBytes);
  if (W < w && H < h) {
    // Reducing both ways: each piece is the source pixel under it, so the
    // pixel is a separable area average, one source row at a time. A
    // source row's sums across are made once, in the pieces' order, and
    // kept for the next destination row when that starts on the same row;
    // the pieces across are laid out flat.
    std::vector<int32_t> pieceStart(static_cast<size_t>(W) + 1), pieceAt;
    std::vector<double> pieceLength;
    for (int32_t i = 0; i < W; ++i) {
      pieceStart[static_cast<size_t>(i)] = static_cast<int32_t>(pieceAt.size());
      for (const TPiece& px : fx[static_cast<size_t>(i)]) {
        pieceAt.push_back(px.index * 3);
        pieceLength.push_back(px.length);
      }
    }
    pieceStart[static_cast<size_t>(W)] = static_cast<int32_t>(pieceAt.size());
    // One spare entry: the wide path stores four values a pixel; the line
    // copy of a source row lets it read four bytes a pixel.
    std::vector<double> across(rowBytes + 1), acc(rowBytes);
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3 + 1);
    int32_t acrossRow = -1;
    for (int32_t j = 0; j < H; ++j) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (const TPiece& py : fy[static_cast<size_t>(j)]) {
        if (py.index != acrossRow) {
          const uint8_t* in = Row(source, py.index);
#if defined(__x86_64__)
          if (HasAvx()) {
            std::memcpy(line.data(), in, static_cast<size_t>(w) * 3);
            AreaAcrossAvx(line.data(), pieceStart.data(), pieceAt.data(), pieceLength.data(), W, across.data());
            acrossRow = py.index;
          }
#endif
          for (int32_t i = 0; i < W && py.index != acrossRow; ++i) {
            double s0 = 0, s1 = 0, s2 = 0;
            for (int32_t q = pieceStart[static_cast<size_t>(i)]; q < pieceStart[static_cast<size_t>(i) + 1]; ++q) {
              const uint8_t* p = in + pieceAt[static_cast<size_t>(q)];
              const double length = pieceLength[static_cast<size_t>(q)];
              s0 += length * p[0];
              s1 += length * p[1];
              s2 += length * p[2];
            }
            across[3 * static_cast<size_t>(i)] = s0;
            across[3 * static_cast<size_t>(i) + 1] = s1;
            across[3 * static_cast<size_t>(i) + 2] = s2;
          }
          acrossRow = py.index;
        }
        const double length = py.length;
        for (size_t n = 0; n < rowBytes; ++n) acc[n] += length * across[n];
      }
      for (size_t n = 0; n < rowBytes; ++n) out[n] = ClampByte(static_cast<int32_t>(acc[n] / area + kEpsilon));
      std::memcpy(DestRow(dest, j), out.data(), rowBytes);
      if (callback) callback(data, sender, static_cast<int32_t>(static_cast<double>(j + 1) / H * 100));
    }
    return;
  }
  // Enlarging in at least one direction: every piece is interpolated at its
  // far edge inside its source pixel.
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
  auto sourceRow = [&](int32_t y) -> const uint8_t* {
    y = std::clamp(y, 0, h - 1);
    auto& r = rows[static_cast<size_t>(y)];
    if (r.empty()) {
      r.resize(static_cast<size_t>(w) * 3);
      std::memcpy(r.data(), Row(source, y), r.size());
    }
    return r.data();
  };
  auto pixel = [&](int32_t x, int32_t y, int c) {
    return static_cast<double>(sourceRow(y)[static_cast<size_t>(std::clamp(x, 0, w - 1)) * 3 + c]);
  };
  auto along = [&](int32_t x, int32_t y, double t, int c) {
    if (!cubic) return pixel(x, y, c) + (pixel(x + 1, y, c) - pixel(x, y, c)) * t;
    double v = 0;
    for (int k = -1; k <= 2; ++k) v += CubicWeight(t - k) * pixel(x + k, y, c);
    return std::trunc(std::clamp(v + kEpsilon, 0.0, 255.0));
  };
  for (int32_t j = 0; j < H; ++j) {
    for (int32_t i = 0; i < W; ++i) {
      double s[3] = {0, 0, 0};
      for (const TPiece& py : fy[static_cast<size_t>(j)]) {
        for (const TPiece& px : fx[static_cast<size_t>(i)]) {
          const double a = px.length * py.length;
          for (int c = 0; c < 3; ++c) {
            double v;
            if (!cubic) {
              const double top = along(px.index, py.index, px.end, c);
              const double bottom = along(px.index, py.index + 1, px.end, c);
              v = top + (bottom - top) * py.end;
            } else {
              double col = 0;
              for (int k = -1; k <= 2; ++k) col += CubicWeight(py.end - k) * along(px.index, py.index + k, px.end, c);
              v = std::trunc(std::clamp(col + kEpsilon, 0.0, 255.0));
            }
            s[c] += a * v;
          }
        }
      }
      for (int c = 0; c < 3; ++c)
        out[static_cast<size_t>(i) * 3 + c] = ClampByte(static_cast<int32_t>(s[c] / area + kEpsilon));
    }
    std::memcpy(DestRow(dest, j), out.data(), rowBytes);
    if (callback) callback(data, sender, static_cast<int32_t>(static_cast<double>(j + 1) / H * 100));
  }
}

// ---- 1-bit area average ----

void Stretch1BitRect(TIKBitmap* source, int32_t x1, int32_t y1, TIKBitmap* dest, int32_t y2, int32_t x2) {
  if (BothEmptyOr(source, dest) || source->PixelFormat() != ikMono1 || dest->PixelFormat() != ikRGB24) return;
  TIKAccessScope scope(source, dest);
  const int32_t sw = source->Width(), sh = source->Height(), W = dest->Width(), H = dest->Height();
  const double fx = static_cast<double>(x2 - x1 + 1) / W, fy = static_cast<double>(y2 - y1 + 1) / H;
  // The block bounds are clamped again after the rectangle's corner is
  // added: a rectangle reaching past the source must not read past it.
  auto bound = [](double v, int32_t size, int32_t origin) {
    return std::clamp(origin + std::clamp(static_cast<int32_t>(v), 0, size - 1), 0, size - 1);
  };
  std::vector<int32_t> cx0(static_cast<size_t>(W)), cx1(static_cast<size_t>(W));
  for (int32_t i = 0; i < W; ++i) {
    cx0[static_cast<size_t>(i)] = bound(fx * i - fx / 2, sw, x1);
    cx1[static_cast<size_t>(i)] = bound(fx / 2 + fx * i, sw, x1);
  }
  std::vector<int64_t> counts(static_cast<size_t>(W));
  std::vector<uint8_t> out(static_cast<size_t>(W) * 3);
  std::vector<uint8_t> line(static_cast<size_t>(sw));
  for (int32_t j = 0; j < H; ++j) {
    const int32_t r0 = bound(fy * j - fy / 2, sh, y1);
    const int32_t r1 = bound(std::trunc(fy) / 2 + fy * j, sh, y1);
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t y = r0; y <= r1; ++y) {
      ExpandRow(Row(source, y), sw, line.data());
      for (int32_t i = 0; i < W; ++i)
        for (int32_t x = cx0[static_cast<size_t>(i)]; x <= cx1[static_cast<size_t>(i)]; ++x)
          counts[static_cast<size_t>(i)] += line[static_cast<size_t>(x)] != 0;
    }
    const int32_t rows = std::max(0, r1 - r0 + 1);
    for (int32_t i = 0; i < W; ++i) {
      const int64_t pixels =
          static_cast<int64_t>(rows) * std::max(0, cx1[static_cast<size_t>(i)] - cx0[static_cast<size_t>(i)] + 1);
      const auto v = static_cast<uint8_t>(pixels > 0 ? 255 * counts[static_cast<size_t>(i)] / pixels : 0);
      std::memset(out.data() + 3 * i, v, 3);
    }
    std::memcpy(DestRow(dest, j), out.data(), out.size());
  }
}

// ---- dispatch by source kind ----

namespace {

std::atomic<int32_t> resampleCores{0};  // 0: the machine's

// How many bands a kernel resample of a picture may be split into: a
// camera's picture reduced for the view is a few tens of milliseconds on
// one core, the whole of a repaint. The rows of a picture in memory or in
// a platform bitmap stay where they are while it is read, so their
// addresses, taken first, serve every thread; the rows of a file-backed
// picture are mapped one at a time, and a caller that follows the
// progress hears it from one thread, so both take one band.
int32_t ResampleBands(TIKBitmap* source, TIKBitmap* dest, TIKProgressProc callback) {
  constexpr int64_t kPixelsPerBand = 1'000'000;  // source pixels worth a thread
  if (callback || source->Location() == ikFile || dest->Location() == ikFile) return 1;
  const int64_t pixels = static_cast<int64_t>(source->Width()) * source->Height();
  const int32_t set = resampleCores.load(std::memory_order_relaxed);
  const auto cores = set > 0 ? int64_t{set} : static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int32_t>(std::clamp<int64_t>(pixels / kPixelsPerBand, 1, std::min<int64_t>(cores, 4)));
}

}  // namespace

void SetResampleCores(int32_t cores) { resampleCores.store(std::max(0, cores), std::memory_order_relaxed); }

void Resample24(TIKBitmap* source, TIKBitmap* dest, TResampleFilter filter, forms::TObject* sender,
                TIKProgressProc callback, void* data) {
  if (source->PixelFormat() != ikRGB24) return;
  switch (filter) {
    case rfNone: return;
    case rfFastLinear: FastLinear24(source, dest, sender, callback, data); return;
    case rfBilinear: AreaResample24(source, dest, false, sender, callback, data); return;
    case rfBicubic: AreaResample24(source, dest, true, sender, callback, data); return;
    case rfProjectBW: Project24To1Bit(source, dest, false, sender, callback, data); return;
    case rfProjectWB: Project24To1Bit(source, dest, true, sender, callback, data); return;
    default: break;
  }
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (!KernelSizesUsable(w, h, W, H) || dest->PixelFormat() != ikRGB24) return;
  TIKAccessScope scope(source, dest);
  const int32_t bands = ResampleBands(source, dest, callback);
  if (bands == 1) {
    KernelResample<3>(w, h, W, H, ResampleKernelOf(filter), FetchInPlace(source), StoreBytes(dest, W * 3), callback,
                      data, sender);
    return;
  }
  std::vector<const uint8_t*> from(static_cast<size_t>(h));
  std::vector<uint8_t*> to(static_cast<size_t>(H));
  for (int32_t y = 0; y < h; ++y) from[static_cast<size_t>(y)] = Row(source, y);
  for (int32_t y = 0; y < H; ++y) to[static_cast<size_t>(y)] = DestRow(dest, y);
  const auto bytes = static_cast<size_t>(W) * 3;
  KernelResample<3>(
      w, h, W, H, ResampleKernelOf(filter), [&from](int32_t y, uint8_t*) { return from[static_cast<size_t>(y)]; },
      [&to, bytes](int32_t y, const uint8_t* row) { std::memcpy(to[static_cast<size_t>(y)], row, bytes); }, nullptr,
      nullptr, nullptr, bands);
}

void Resample1Bit(TIKBitmap* source, TIKBitmap* dest, TResampleFilter filter) {
  if (source->PixelFormat() != ikMono1) return;
  switch (filter) {
    case rfNone: return;
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic:
      if (BothEmptyOr(source, dest) || dest->PixelFormat() != ikRGB24) return;
      Linear1BitToGray24(source, dest);
      return;
    case rfProjectBW: Project1Bit(source, dest, false); return;
    case rfProjectWB: Project1Bit(source, dest, true); return;
    default: break;
  }
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (!KernelSizesUsable(w, h, W, H) || dest->PixelFormat() != ikRGB24) return;
  TIKAccessScope scope(source, dest);
  KernelResample<1>(w, h, W, H, ResampleKernelOf(filter), FetchBits(source), StoreGrayAs24(dest), nullptr, nullptr,
                    nullptr);
}

void ResampleGray8(TIKBitmap* source, TIKBitmap* dest, TResampleFilter filter) {
  if (source->BitCount() != 8 || dest->BitCount() != 8) return;
  switch (filter) {
    case rfNone: return;
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic:
    case rfProjectBW:
    case rfProjectWB: FastLinear8(source, dest); return;
    default: break;
  }
  const int32_t w = source->Width(), h = source->Height(), W = dest->Width(), H = dest->Height();
  if (!KernelSizesUsable(w, h, W, H)) return;
  TIKAccessScope scope(source, dest);
  KernelResample<1>(w, h, W, H, ResampleKernelOf(filter), FetchInPlace(source), StoreBytes(dest, W), nullptr, nullptr,
                    nullptr);
}

}  // namespace imaging
