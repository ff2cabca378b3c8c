// The frame grabber's picture adjustments. Lightness and saturation in HSL
// only scale each pixel's distance from its own lightness, by a factor
// that depends on max + min alone, so they cost a max, a min, one division
// and three multiply-adds per pixel, written as explicit lanes of eight (a
// table look-up per pixel, and the loop vectoriser's treatment of the
// division and the choices, ran one lane at a time and cost several times
// as much). A hue turn adds the pixel's place on the colour hexagon.
#include "capture/VcPictureAdjust.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VC_WIDE_PATH 1
#else
#define VC_WIDE_PATH 0
#endif

#include "capture/VcFrameGrab.h"

namespace capture {

namespace {

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Rec. 601 luma in 16-bit fixed point.
inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint8_t>((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

}  // namespace

void TPictureAdjuster::Prepare(const TGrabberProcessing& s) {
  const Key k{s.Brightness, s.Contrast, s.Saturation, s.Hue, s.GrayScale, s.InvertColors, s.Deinterlace,
              s.FlipHorizontal, s.FlipVertical};
  if (prepared_ && k == key_) return;
  key_ = k;
  prepared_ = true;
  const int32_t hue = k.Hue % 360;
  modulate_ = k.Brightness != 0 || k.Saturation != 0;
  turnHue_ = hue != 0;
  lut_ = k.Contrast != 0 || k.InvertColors;
  idle_ = !modulate_ && !turnHue_ && !lut_ && !k.GrayScale && !k.Deinterlace && !k.FlipHorizontal && !k.FlipVertical;

  lightness_ = static_cast<float>(std::max(0.0, 1.0 + k.Brightness / 128.0));
  saturation_ = static_cast<float>(std::max(0.0, 1.0 + k.Saturation / 64.0));
  hueShift_ = static_cast<float>(hue / 60.0);

  const double kc = std::max(0.0, 1.0 + k.Contrast / 128.0);
  for (int32_t v = 0; v < 256; ++v) {
    const uint8_t stretched = Clamp255(static_cast<int32_t>(std::lround((v - 127.5) * kc + 127.5)));
    before_[v] = stretched;
    after_[v] = static_cast<uint8_t>(k.InvertColors ? 255 - v : v);
  }
  if (!k.GrayScale)
    for (int32_t v = 0; v < 256; ++v) after_[v] = k.InvertColors ? static_cast<uint8_t>(255 - before_[v]) : before_[v];
}

bool TPictureAdjuster::Apply(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  if (!top || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return false;
  if (idle_) return true;
  const bool colour = modulate_ || turnHue_ || lut_ || key_.GrayScale;
  // Colour needs whole bytes per channel; the 16- and 8-bit frames of a
  // converting grabber pair got theirs from the 24-bit grabber in front.
  if (colour && (bpp == 3 || bpp == 4)) {
    if (bpp == 3)
      ApplyColour<3>(top, w, h, stride);
    else
      ApplyColour<4>(top, w, h, stride);
  }
  if (key_.Deinterlace) Deinterlace(top, w, h, stride, bpp);
  if (key_.FlipHorizontal || key_.FlipVertical) Flip(top, w, h, stride, bpp);
  return !colour || bpp >= 3;
}

namespace {

// The kernel works on runs of eight pixels held in plain arrays, a shape
// the compiler turns into vector code; with AVX2 a second copy of it is
// made and picked at run time. Every choice is made at compile time, so
// the inner loops carry no tests they do not need. The thread sanitizer's
// runtime is not up yet when the loader runs the copies' resolvers, so
// that build keeps one copy.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define VC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VC_VECTOR_CLONES
#endif

constexpr int32_t kRun = 8;

// The frame's bytes may alias anything, so the tables are promised apart
// from them; otherwise every byte stored reloads the table pointers.
struct TColourTables {
  float lightness, saturation;
  float shift;
  const uint8_t* __restrict before;
  const uint8_t* __restrict after;
};

// Eight lanes written out as vectors: left to the loop vectoriser, the
// division and the choices below stayed one lane at a time.
typedef int32_t TLanesI __attribute__((vector_size(kRun * sizeof(int32_t))));
typedef float TLanesF __attribute__((vector_size(kRun * sizeof(float))));

// Written as a max then a min, each of which is one instruction; the
// nested choice became compares and blends.
__attribute__((always_inline)) inline void ClampLanes(TLanesF& v, const TLanesF& lo, const TLanesF& hi) {
  v = v > lo ? v : lo;
  v = v < hi ? v : hi;
}

template <bool Modulate, bool TurnHue>
__attribute__((always_inline)) inline void ModulateLanes(TLanesI& R, TLanesI& G, TLanesI& B, const TColourTables& t) {
  if constexpr (!Modulate && !TurnHue) return;
  const TLanesF zero = {}, one = zero + 1.f, full = zero + 255.f;
  // Per pixel, with S = max + min (twice the lightness, 0..510): the new
  // lightness (times 255) is lightness * S / 2, and every channel's
  // distance from the old lightness scales by saturation times the chroma
  // HSL allows at the new lightness over the chroma it allows at the old
  // one (none at black and white).
  TLanesI mx = R > G ? R : G;
  mx = mx > B ? mx : B;
  TLanesI mn = R < G ? R : G;
  mn = mn < B ? mn : B;
  const TLanesF s = __builtin_convertvector(mx + mn, TLanesF);
  const TLanesF sNew = t.lightness * s;
  const TLanesF room = s < 510.f - s ? s : 510.f - s;
  const TLanesF roomNew = sNew < 510.f - sNew ? sNew : 510.f - sNew;
  TLanesF ratio = t.saturation * roomNew / (room > one ? room : one);
  ratio = room > zero ? ratio : zero;
  const TLanesF light = 0.5f * sNew + 0.5f;  // rounded by the truncation below
  if constexpr (TurnHue) {
    // HSL's hue in sixths of the turn, red at 0, turned; each channel of
    // the turned colour is then its lightness minus half the chroma times
    // a ramp of the hue, so no branch picks the sector.
    const TLanesF c = __builtin_convertvector(mx - mn, TLanesF);
    const TLanesF inv = c > zero ? one / (c > one ? c : one) : zero;
    const TLanesF fromR = __builtin_convertvector(G - B, TLanesF) * inv;
    const TLanesF fromG = __builtin_convertvector(B - R, TLanesF) * inv + 2.f;
    const TLanesF fromB = __builtin_convertvector(R - G, TLanesF) * inv + 4.f;
    const TLanesF h = 2.f * ((mx == R ? fromR : mx == G ? fromG : fromB) + t.shift);
    const TLanesF k = 0.5f * ratio * c;
    const float place[3] = {0.f, 8.f, 4.f};
    TLanesI* out[3] = {&R, &G, &B};
    for (int32_t ch = 0; ch < 3; ++ch) {
      TLanesF x = place[ch] + h;
      // x stays well above -1200, so the shifted truncation is a floor.
      x -= 12.f * __builtin_convertvector(__builtin_convertvector(x * (1.f / 12.f) + 100.f, TLanesI) - 100, TLanesF);
      TLanesF ramp = x - 3.f < 9.f - x ? x - 3.f : 9.f - x;
      ClampLanes(ramp, -one, one);
      TLanesF v = light - k * ramp;
      ClampLanes(v, zero, full);
      *out[ch] = __builtin_convertvector(v, TLanesI);
    }
  } else {
    const TLanesF half = 0.5f * s;
    TLanesI* lanes[3] = {&R, &G, &B};
    for (int32_t ch = 0; ch < 3; ++ch) {
      TLanesF v = light + ratio * (__builtin_convertvector(*lanes[ch], TLanesF) - half);
      ClampLanes(v, zero, full);
      *lanes[ch] = __builtin_convertvector(v, TLanesI);
    }
  }
}

template <bool Modulate, bool TurnHue>
inline void ModulateRun(int32_t* __restrict Rp, int32_t* __restrict Gp, int32_t* __restrict Bp, const TColourTables t) {
  if constexpr (!Modulate && !TurnHue) return;
  TLanesI R, G, B;
  std::memcpy(&R, Rp, sizeof R);
  std::memcpy(&G, Gp, sizeof G);
  std::memcpy(&B, Bp, sizeof B);
  ModulateLanes<Modulate, TurnHue>(R, G, B, t);
  std::memcpy(Rp, &R, sizeof R);
  std::memcpy(Gp, &G, sizeof G);
  std::memcpy(Bp, &B, sizeof B);
}

template <int Bpp, bool Modulate, bool TurnHue, bool Grey, bool Lut>
inline void ColourRun(uint8_t* __restrict p, const TColourTables t) {
  int32_t R[kRun], G[kRun], B[kRun];
  for (int32_t i = 0; i < kRun; ++i) {
    B[i] = p[i * Bpp];
    G[i] = p[i * Bpp + 1];
    R[i] = p[i * Bpp + 2];
  }
  ModulateRun<Modulate, TurnHue>(R, G, B, t);
  if constexpr (Grey) {
    for (int32_t i = 0; i < kRun; ++i) {
      const uint8_t y = t.after[Luma(t.before[R[i]], t.before[G[i]], t.before[B[i]])];
      p[i * Bpp] = p[i * Bpp + 1] = p[i * Bpp + 2] = y;
    }
  } else if constexpr (Lut) {
    for (int32_t i = 0; i < kRun; ++i) {
      p[i * Bpp] = t.after[B[i]];
      p[i * Bpp + 1] = t.after[G[i]];
      p[i * Bpp + 2] = t.after[R[i]];
    }
  } else {
    for (int32_t i = 0; i < kRun; ++i) {
      p[i * Bpp] = static_cast<uint8_t>(B[i]);
      p[i * Bpp + 1] = static_cast<uint8_t>(G[i]);
      p[i * Bpp + 2] = static_cast<uint8_t>(R[i]);
    }
  }
}

template <int Bpp, bool Modulate, bool TurnHue, bool Grey, bool Lut>
VC_VECTOR_CLONES void ColourRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourTables t) {
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    int32_t x = 0;
    for (; x + kRun <= w; x += kRun, p += kRun * Bpp) ColourRun<Bpp, Modulate, TurnHue, Grey, Lut>(p, t);
    if (x < w) {
      // The last pixels of a row go through a run of their own.
      uint8_t tail[kRun * Bpp] = {};
      const size_t bytes = static_cast<size_t>(w - x) * Bpp;
      std::memcpy(tail, p, bytes);
      ColourRun<Bpp, Modulate, TurnHue, Grey, Lut>(tail, t);
      std::memcpy(p, tail, bytes);
    }
  }
}

#if VC_WIDE_PATH
// With AVX2, sixteen pixels at a time: 3-byte pixels are spread into
// 4-byte lanes by byte shuffles (three loads of 16 bytes, no byte read or
// written outside the run), a lane's blue, green and red taken out by
// shifts and masks, and packed back the same way.
#define VC_AVX2 __attribute__((target("avx2")))

template <int Bpp>
VC_AVX2 inline void LoadSixteen(const uint8_t* p, TLanesI& lo, TLanesI& hi) {
  if constexpr (Bpp == 4) {
    lo = reinterpret_cast<TLanesI>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    hi = reinterpret_cast<TLanesI>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    lo = reinterpret_cast<TLanesI>(_mm256_shuffle_epi8(_mm256_set_m128i(_mm_alignr_epi8(b, a, 12), a), spread));
    hi = reinterpret_cast<TLanesI>(
        _mm256_shuffle_epi8(_mm256_set_m128i(_mm_srli_si128(c, 4), _mm_alignr_epi8(c, b, 8)), spread));
  }
}

template <int Bpp>
VC_AVX2 inline void StoreSixteen(uint8_t* p, const TLanesI& lo, const TLanesI& hi) {
  if constexpr (Bpp == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), reinterpret_cast<__m256i>(hi));
  } else {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i s0 = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(lo), pack);
    const __m256i s1 = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(hi), pack);
    const __m128i q0 = _mm256_castsi256_si128(s0), q1 = _mm256_extracti128_si256(s0, 1);
    const __m128i q2 = _mm256_castsi256_si128(s1), q3 = _mm256_extracti128_si256(s1, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
  }
}

// Eight pixels held as blue | green << 8 | red << 16 | fourth byte << 24.
template <bool Modulate, bool TurnHue, bool Grey, bool Lut>
VC_AVX2 inline TLanesI ColourLanes(const TLanesI v, const TColourTables& t) {
  TLanesI B = v & 255, G = (v >> 8) & 255, R = (v >> 16) & 255;
  ModulateLanes<Modulate, TurnHue>(R, G, B, t);
  if constexpr (Grey || Lut) {
    int32_t r[kRun], g[kRun], b[kRun];
    std::memcpy(r, &R, sizeof r);
    std::memcpy(g, &G, sizeof g);
    std::memcpy(b, &B, sizeof b);
    for (int32_t i = 0; i < kRun; ++i) {
      if constexpr (Grey) {
        r[i] = g[i] = b[i] = t.after[Luma(t.before[r[i]], t.before[g[i]], t.before[b[i]])];
      } else {
        r[i] = t.after[r[i]];
        g[i] = t.after[g[i]];
        b[i] = t.after[b[i]];
      }
    }
    std::memcpy(&R, r, sizeof r);
    std::memcpy(&G, g, sizeof g);
    std::memcpy(&B, b, sizeof b);
  }
  return (v & static_cast<int32_t>(0xFF000000u)) | (R << 16) | (G << 8) | B;
}

template <int Bpp, bool Modulate, bool TurnHue, bool Grey, bool Lut>
VC_AVX2 void SixteenPixels(uint8_t* p, const TColourTables& t) {
  TLanesI lo, hi;
  LoadSixteen<Bpp>(p, lo, hi);
  lo = ColourLanes<Modulate, TurnHue, Grey, Lut>(lo, t);
  hi = ColourLanes<Modulate, TurnHue, Grey, Lut>(hi, t);
  StoreSixteen<Bpp>(p, lo, hi);
}

template <int Bpp, bool Modulate, bool TurnHue, bool Grey, bool Lut>
VC_AVX2 void WideColourRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourTables t) {
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    int32_t x = 0;
    for (; x + 2 * kRun <= w; x += 2 * kRun, p += 2 * kRun * Bpp) SixteenPixels<Bpp, Modulate, TurnHue, Grey, Lut>(p, t);
    if (x < w) {
      uint8_t tail[2 * kRun * Bpp] = {};
      const size_t bytes = static_cast<size_t>(w - x) * Bpp;
      std::memcpy(tail, p, bytes);
      SixteenPixels<Bpp, Modulate, TurnHue, Grey, Lut>(tail, t);
      std::memcpy(p, tail, bytes);
    }
  }
}
#endif

std::atomic<bool> wideVectorsAllowed{true};

bool WideVectors() {
#if VC_WIDE_PATH
  static const bool present = __builtin_cpu_supports("avx2");
  return present && wideVectorsAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

template <int Bpp, bool Modulate, bool TurnHue, bool Grey, bool Lut>
void ColourRowsBest(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourTables& t) {
#if VC_WIDE_PATH
  // Table look-ups alone gain nothing from the wide lanes.
  if ((Modulate || TurnHue) && WideVectors()) return WideColourRows<Bpp, Modulate, TurnHue, Grey, Lut>(top, w, h, stride, t);
#endif
  ColourRows<Bpp, Modulate, TurnHue, Grey, Lut>(top, w, h, stride, t);
}

template <int Bpp, bool Modulate, bool TurnHue>
void ColourPick(bool grey, bool lut, uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourTables& t) {
  if (grey)
    ColourRowsBest<Bpp, Modulate, TurnHue, true, true>(top, w, h, stride, t);
  else if (lut)
    ColourRowsBest<Bpp, Modulate, TurnHue, false, true>(top, w, h, stride, t);
  else
    ColourRowsBest<Bpp, Modulate, TurnHue, false, false>(top, w, h, stride, t);
}

}  // namespace

void TPictureAdjuster::AllowWideVectors(bool Allow) { wideVectorsAllowed = Allow; }

template <int Bpp>
void TPictureAdjuster::ApplyColour(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride) const {
  const TColourTables t{lightness_, saturation_, hueShift_, before_, after_};
  const bool grey = key_.GrayScale;
  if (turnHue_)
    ColourPick<Bpp, true, true>(grey, lut_, top, w, h, stride, t);
  else if (modulate_)
    ColourPick<Bpp, true, false>(grey, lut_, top, w, h, stride, t);
  else
    ColourPick<Bpp, false, false>(grey, lut_, top, w, h, stride, t);
}

// The first field stays; each line of the second becomes the mean of the
// lines around it, and a last line without one below repeats the line
// above.
namespace {

VC_VECTOR_CLONES void MeanRow(uint8_t* row, const uint8_t* above, const uint8_t* below, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    row[i] = static_cast<uint8_t>((static_cast<uint32_t>(above[i]) + below[i] + 1) >> 1);
}

}  // namespace

void TPictureAdjuster::Deinterlace(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  for (int32_t y = 1; y < h; y += 2) {
    uint8_t* row = top + y * stride;
    if (y + 1 >= h)
      std::memcpy(row, row - stride, bytes);
    else
      MeanRow(row, row - stride, row + stride, bytes);
  }
}

namespace {

template <int Bpp>
VC_VECTOR_CLONES void ReverseRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, uint8_t* spare) {
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = top + y * stride;
    std::memcpy(spare, row, bytes);
    for (int32_t x = 0; x < w; ++x) std::memcpy(row + x * Bpp, spare + (w - 1 - x) * Bpp, Bpp);
  }
}

}  // namespace

void TPictureAdjuster::Flip(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  std::vector<uint8_t> spare(bytes);
  if (key_.FlipVertical)
    for (int32_t y = 0; y < h / 2; ++y) {
      uint8_t* a = top + y * stride;
      uint8_t* b = top + (h - 1 - y) * stride;
      std::memcpy(spare.data(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, spare.data(), bytes);
    }
  if (!key_.FlipHorizontal) return;
  switch (bpp) {
    case 1: ReverseRows<1>(top, w, h, stride, spare.data()); break;
    case 2: ReverseRows<2>(top, w, h, stride, spare.data()); break;
    case 3: ReverseRows<3>(top, w, h, stride, spare.data()); break;
    default: ReverseRows<4>(top, w, h, stride, spare.data()); break;
  }
}

}  // namespace capture
