// The frame grabber's picture adjustments. Lightness and saturation in HSL
// only scale each pixel's distance from its own lightness, by a factor
// that depends on max + min alone; a hue turn keeps max and min and moves
// the pixel round the colour hexagon. Worked in whole numbers scaled by
// the chroma, the turn needs no division: each channel is its lightness
// less a ramp of the angle between the turned hue and the channel's own
// hue. Contrast, grey and invert are arithmetic too, so the kernel is one
// pass of vector operations over the packed pixels with no table look-up
// per byte (that, or a gather per lane, cost more than the whole kernel);
// only the SSE4.1 path, whose float lanes are four to a register, looks
// up the lightness and factor that max + min give, once per pixel.
//
// The kernel is written once, on plain numbers or on GCC vector types of
// eight or sixteen lanes, and every path runs the same float operations in
// the same order: float results match bit for bit because the file is
// built without contracting multiply-adds (CMakeLists.txt). The AVX2 and
// SSE4.1 paths count the hue turn in 16-bit lanes, by whole-number steps
// that give the same numbers as the reference's (below), sixteen or eight
// pixels to a register; the SSE4.1 path keeps contrast there too. With
// deinterlacing, only the lines it keeps are coloured.
#include "capture/VcPictureAdjust.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VC_X86_PATHS 1
#else
#define VC_X86_PATHS 0
#endif

#include "capture/VcGrabbers.h"

namespace capture {

namespace {

// What one frame's colour change needs, worked out once per settings.
struct TColourPlan {
  float lightness, saturation;
  int32_t turn;
  // The same turn as whole sixty-degree sectors plus one, and the degrees
  // left over (0..59), for the kernel that works in 16-bit lanes.
  int32_t turnSectors, turnRest;
  int32_t gain2, gainBase;
  int32_t invert;  // xor over the packed pixel
  // Factors the kernel multiplies by, held here rather than written as
  // constants: the compiler turns a constant factor into a chain of shifts
  // and adds that costs more than the one multiplication.
  int32_t sixty, fifteen, by60, lumaR, lumaG, lumaB;
  // The lightness and ratio for every max + min, worked out by the
  // reference's own steps: where lanes cannot be had eight at a time the
  // two look-ups a pixel cost less than the float steps.
  const float (*modulation)[2];
};

// The value, hidden from the optimiser so that it stays a run-time factor.
inline int32_t Opaque(int32_t v) {
#if defined(__GNUC__)
  asm("" : "+r"(v));
#endif
  return v;
}

enum TColourKind { kNoColour, kModulate, kTurn, kModulateTurn };

// A channel is 60 times its value after the turn; (x * 17477) >> 20 is x / 60
// rounded down for every x the rounding below can meet (max 255 * 60 + 30).
constexpr int32_t kBy60 = 17477;
// True when (x * by) >> shift is x / 60 rounded down for every x in 0..top.
constexpr bool DividesBy60(int32_t by, int shift, int32_t top) {
  for (int32_t x = 0; x <= top; ++x)
    if (((x * by) >> shift) != x / 60) return false;
  return true;
}
static_assert(DividesBy60(kBy60, 20, 255 * 60 + 30));

typedef int32_t TLanes8 __attribute__((vector_size(8 * sizeof(int32_t))));
typedef uint32_t TLanes8U __attribute__((vector_size(8 * sizeof(int32_t))));
typedef float TLanes8F __attribute__((vector_size(8 * sizeof(float))));
typedef int32_t TLanes16 __attribute__((vector_size(16 * sizeof(int32_t))));
typedef uint32_t TLanes16U __attribute__((vector_size(16 * sizeof(int32_t))));
typedef float TLanes16F __attribute__((vector_size(16 * sizeof(float))));

template <class I>
struct TLaneTypes;
template <>
struct TLaneTypes<int32_t> {
  using F = float;
  using U = uint32_t;
  static constexpr int32_t kCount = 1;
};
typedef int32_t TLanes4 __attribute__((vector_size(4 * sizeof(int32_t))));
typedef uint32_t TLanes4U __attribute__((vector_size(4 * sizeof(int32_t))));
typedef float TLanes4F __attribute__((vector_size(4 * sizeof(float))));
template <>
struct TLaneTypes<TLanes4> {
  using F = TLanes4F;
  using U = TLanes4U;
  static constexpr int32_t kCount = 4;
};
template <>
struct TLaneTypes<TLanes8> {
  using F = TLanes8F;
  using U = TLanes8U;
  static constexpr int32_t kCount = 8;
};
template <>
struct TLaneTypes<TLanes16> {
  using F = TLanes16F;
  using U = TLanes16U;
};
typedef int16_t TWords16 __attribute__((vector_size(16 * sizeof(int16_t))));
typedef uint16_t TWords16U __attribute__((vector_size(16 * sizeof(int16_t))));
template <>
struct TLaneTypes<TWords16> {
  using U = TWords16U;
};
typedef int16_t TWords8 __attribute__((vector_size(8 * sizeof(int16_t))));
typedef uint16_t TWords8U __attribute__((vector_size(8 * sizeof(int16_t))));
template <>
struct TLaneTypes<TWords8> {
  using U = TWords8U;
};

#define VC_LANE_INLINE __attribute__((always_inline)) inline

template <class T>
VC_LANE_INLINE T Splat(int32_t v) {
  return T{} + v;
}

template <class I>
VC_LANE_INLINE I Min(I a, I b) {
  return a < b ? a : b;
}
template <class I>
VC_LANE_INLINE I Max(I a, I b) {
  return a > b ? a : b;
}
// Unsigned minimum: a value that went below zero counts as larger.
template <class I>
VC_LANE_INLINE I MinU(I a, I b) {
  using U = typename TLaneTypes<I>::U;
  const U ua = (U)a, ub = (U)b;  // a choice between the compared values is one instruction
  return (I)(ua < ub ? ua : ub);
}
template <class I>
VC_LANE_INLINE typename TLaneTypes<I>::F ToF(I a) {
  if constexpr (std::is_scalar_v<I>)
    return static_cast<float>(a);
  else
    return __builtin_convertvector(a, typename TLaneTypes<I>::F);
}
// Truncates towards zero; every value met is far inside the int range.
template <class I>
VC_LANE_INLINE I ToI(typename TLaneTypes<I>::F a) {
  if constexpr (std::is_scalar_v<I>)
    return static_cast<I>(a);
  else
    return __builtin_convertvector(a, I);
}

// Per pixel: the new lightness (times 255) is lightness * sum / 2, and
// every channel's distance from the old lightness scales by saturation
// times the chroma HSL allows at the new lightness over the chroma it
// allows at the old one (none at black and white). Sum is max + min.
// Sum and the room as floats, the room at least 1: the ratio unmasked.
template <class F>
VC_LANE_INLINE void ModulationOfSum(const F sum, const F roomAtLeastOne, const TColourPlan& plan, F& light, F& ratio) {
  const F sNew = plan.lightness * sum;
  const F roomNew = sNew < 510.f - sNew ? sNew : 510.f - sNew;
  ratio = plan.saturation * roomNew / roomAtLeastOne;
  light = 0.5f * sNew + 0.5f;  // rounded by the truncation below
}
template <class I>
VC_LANE_INLINE void ModulationOf(const I sum, const TColourPlan& plan, typename TLaneTypes<I>::F& light,
                                 typename TLaneTypes<I>::F& ratio) {
  using F = typename TLaneTypes<I>::F;
  const I room = Min(sum, 510 - sum);
  ModulationOfSum(ToF(sum), ToF(Max(room, Splat<I>(1))), plan, light, ratio);
  ratio = room > 0 ? ratio : F{};
}

// A channel FromLightness away from the lightness, modulated; clamped when
// more arithmetic follows.
template <class I, bool Clamp>
VC_LANE_INLINE I Modulated(const typename TLaneTypes<I>::F light, const typename TLaneTypes<I>::F ratio,
                           const typename TLaneTypes<I>::F fromLightness) {
  const I v = ToI<I>(light + ratio * fromLightness);
  if constexpr (Clamp)
    return Min(Max(v, Splat<I>(0)), Splat<I>(255));
  else
    return v;
}

// The channels given as their distances from the lightness, times 60,
// modulated: the reference's steps after its turn.
template <class I, bool Clamp>
VC_LANE_INLINE void ModulateDistances(const I& sum, I& R, I& G, I& B, const TColourPlan& plan) {
  typename TLaneTypes<I>::F light, ratio;
  ModulationOf(sum, plan, light, ratio);
  R = Modulated<I, Clamp>(light, ratio, ToF(R) * (1.f / 60.f));
  G = Modulated<I, Clamp>(light, ratio, ToF(G) * (1.f / 60.f));
  B = Modulated<I, Clamp>(light, ratio, ToF(B) * (1.f / 60.f));
}

// Adjusts one pixel's channels per lane. Values may leave 0..255 only when
// nothing follows the brightness and saturation step; the packing that
// puts them back clamps them (a saturating pack on the vector paths).
template <class I, int Kind, bool Contrast, bool Grey>
VC_LANE_INLINE void AdjustChannels(I& R, I& G, I& B, const TColourPlan& plan) {
  using F = typename TLaneTypes<I>::F;
  if constexpr (Kind != kNoColour) {
    const I mx = Max(Max(R, G), B), mn = Min(Min(R, G), B);
    const I sum = mx + mn;  // twice the lightness, 0..510
    F light{}, ratio{};
    if constexpr (Kind == kModulate || Kind == kModulateTurn) ModulationOf(sum, plan, light, ratio);
    auto modulated = [&](F fromLightness) { return Modulated < I, Contrast || Grey > (light, ratio, fromLightness); };
    if constexpr (Kind == kModulate) {
      const F half = 0.5f * ToF(sum);
      R = modulated(ToF(R) - half);
      G = modulated(ToF(G) - half);
      B = modulated(ToF(B) - half);
    } else {
      // c times the hue in degrees (red 0, green 120, blue 240), from
      // -60c to 300c, c being the chroma; ties between channels give
      // the same value whichever is taken.
      const I c = mx - mn;
      const I c60 = c * plan.sixty, c120 = c60 + c60, c240 = c120 + c120, c360 = c240 + c120;
      const I isR = mx == R, isG = mx == G;
      const I fromMax = isR ? G - B : isG ? B - R : R - G;
      const I hue = fromMax * plan.sixty + (isR ? I{} : isG ? c120 : c240);
      // 60 times the channel at full, less the ramp below, is 60 times
      // the channel (plus 30 to round); with brightness or saturation,
      // 60 times its distance from the lightness.
      const I top = Kind == kTurn ? (mx + c) * plan.sixty + 30 : c60 + (c60 >> 1);
      // The angle from the turned hue to red, times c: from 300c..1020c
      // into 0..360c; each next channel's own hue is 120 degrees on.
      I d = hue + c * plan.turn;
      d = MinU(d, d - c360);
      d = MinU(d, d - c360);
      I* out[3] = {&R, &G, &B};
      for (int32_t ch = 0; ch < 3; ++ch) {
        if (ch > 0) {
          d += c240;
          d = MinU(d, d - c360);
        }
        // Folded to 0..180c; the channel is full within 60 degrees,
        // least beyond 120, on a line between.
        const I angle = Min(d, c360 - d);
        const I v60 = top - Min(Max(angle, c60), c120);
        if constexpr (Kind == kTurn)
          *out[ch] = (v60 * plan.by60) >> 20;
        else
          *out[ch] = modulated(ToF(v60) * (1.f / 60.f));
      }
    }
  }
  if constexpr (Contrast) {
    R = Min(Max(R * plan.gain2 + plan.gainBase, Splat<I>(128)) >> 8, Splat<I>(255));
    G = Min(Max(G * plan.gain2 + plan.gainBase, Splat<I>(128)) >> 8, Splat<I>(255));
    B = Min(Max(B * plan.gain2 + plan.gainBase, Splat<I>(128)) >> 8, Splat<I>(255));
  }
  if constexpr (Grey) {
    // Rec. 601 luma in 16-bit fixed point.
    R = G = B = (R * plan.lumaR + G * plan.lumaG + B * plan.lumaB + 32768) >> 16;
  }
}

// The whole pixel: channels taken out of the packed lanes, adjusted,
// clamped and put back, the fourth byte kept and the invert applied.
template <class I, int Bpp, int Kind, bool Contrast, bool Grey>
VC_LANE_INLINE void AdjustPacked(I& px, const TColourPlan& plan) {
  if constexpr (Kind == kNoColour && !Contrast && !Grey) {
    px ^= plan.invert;
  } else {
    I R = Bpp == 4 ? (px >> 16) & 255 : px >> 16, G = (px >> 8) & 255, B = px & 255;
    AdjustChannels<I, Kind, Contrast, Grey>(R, G, B, plan);
    const I lo = Splat<I>(0), hi = Splat<I>(255);
    const I packed = (Min(Max(R, lo), hi) << 16) | (Min(Max(G, lo), hi) << 8) | Min(Max(B, lo), hi);
    if constexpr (Bpp == 4)
      px = ((px & static_cast<int32_t>(0xFF000000u)) | packed) ^ plan.invert;
    else
      px = packed ^ plan.invert;
  }
}

// One pixel or eight at a time in portable code: the pixels are gathered
// from their bytes into lanes and put back, the run at a row's end shorter.
// A second copy for SSE4.2, which nearly every x86 processor without AVX2
// has, gets the 32-bit minimum, maximum and multiplication the lanes need.
// The thread sanitizer's runtime is not up yet when the loader runs the
// copies' resolvers, so that build keeps one copy.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VC_PORTABLE_CLONES __attribute__((target_clones("sse4.2", "default")))
#else
#define VC_PORTABLE_CLONES
#endif
typedef uint8_t TBytes16 __attribute__((vector_size(16)));
typedef uint64_t TQuads2 __attribute__((vector_size(16)));
typedef uint32_t TWords4 __attribute__((vector_size(16)));

// A whole run of pixels to lanes and back with byte shuffles (one
// instruction each where the processor has them) rather than a byte at a
// time; 4-byte pixels are the lanes already. The fourth byte goes back as
// it came (the adjustment keeps it).
template <class I, int Bpp>
VC_LANE_INLINE I LoadRun(const uint8_t* p) {
  I lanes;
  if constexpr (Bpp == 4) {
    std::memcpy(&lanes, p, sizeof lanes);
  } else {
    constexpr int32_t quads = sizeof(I) / 16;  // four pixels each
    const TBytes16 zero{};
    for (int32_t k = 0; k < quads; ++k) {
      // Built from two scalar reads: a copy through memory would stall
      // on the narrower stores it reads back.
      uint64_t lo;
      uint32_t hi;
      std::memcpy(&lo, p + 12 * k, 8);
      std::memcpy(&hi, p + 12 * k + 8, 4);
      const TBytes16 bytes = (TBytes16)TQuads2{lo, hi};
      // Constant lanes: GCC and clang both compile the one shuffle to pshufb.
      const TBytes16 quad = __builtin_shufflevector(bytes, zero, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16);
      std::memcpy(reinterpret_cast<uint8_t*>(&lanes) + 16 * k, &quad, 16);
    }
  }
  return lanes;
}

template <class I, int Bpp>
VC_LANE_INLINE void StoreRun(uint8_t* p, const I& lanes) {
  if constexpr (Bpp == 4) {
    std::memcpy(p, &lanes, sizeof lanes);
  } else {
    constexpr int32_t quads = sizeof(I) / 16;
    for (int32_t k = 0; k < quads; ++k) {
      TBytes16 quad;
      std::memcpy(&quad, reinterpret_cast<const uint8_t*>(&lanes) + 16 * k, 16);
      const TBytes16 bytes =
          __builtin_shufflevector(quad, quad, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
      const uint64_t lo = ((TQuads2)bytes)[0];
      const uint32_t hi = ((TWords4)bytes)[2];
      std::memcpy(p + 12 * k, &lo, 8);
      std::memcpy(p + 12 * k + 8, &hi, 4);
    }
  }
}

template <class I, int Bpp, int Kind, bool Contrast, bool Grey>
VC_PORTABLE_CLONES void PortableRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan plan) {
  constexpr int32_t n = TLaneTypes<I>::kCount;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    for (int32_t x = 0; x < w; x += n, p += n * Bpp) {
      const int32_t count = std::min(n, w - x);
      if constexpr (n > 1) {
        if (count == n) {
          I lanes = LoadRun<I, Bpp>(p);
          AdjustPacked<I, Bpp, Kind, Contrast, Grey>(lanes, plan);
          StoreRun<I, Bpp>(p, lanes);
          continue;
        }
      }
      uint32_t packed[n] = {};
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* q = p + i * Bpp;
        packed[i] = q[0] | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | (Bpp == 4 ? uint32_t{q[3]} << 24 : 0u);
      }
      I lanes;
      std::memcpy(&lanes, packed, sizeof lanes);
      AdjustPacked<I, Bpp, Kind, Contrast, Grey>(lanes, plan);
      std::memcpy(packed, &lanes, sizeof lanes);
      for (int32_t i = 0; i < count; ++i) {
        uint8_t* q = p + i * Bpp;
        q[0] = static_cast<uint8_t>(packed[i]);
        q[1] = static_cast<uint8_t>(packed[i] >> 8);
        q[2] = static_cast<uint8_t>(packed[i] >> 16);
      }
    }
  }
}

#if VC_X86_PATHS
// Sixteen pixels a step. 3-byte pixels are spread into 4-byte lanes and
// packed back with byte shuffles, from and to the run's own bytes; the
// last pixels of a row go through a run of their own.
#define VC_AVX2 __attribute__((target("avx2")))
#define VC_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define VC_SSE41 __attribute__((target("sse4.1")))

// Pixels 0-3 and 4-7 (Half 0) or 8-11 and 12-15 (Half 1) of a run of
// sixteen 3-byte pixels at the start of the two 128-bit lanes, from 32
// bytes read within the run's 48.
template <int Half>
VC_AVX2 inline __m256i FourAndFour(const uint8_t* p) {
  if constexpr (Half == 0)
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                                       _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  else
    return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)),
                                       _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7));
}

template <int Bpp>
VC_AVX2 inline void LoadSixteen(const uint8_t* p, TLanes8& lo, TLanes8& hi) {
  if constexpr (Bpp == 4) {
    lo = reinterpret_cast<TLanes8>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    hi = reinterpret_cast<TLanes8>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  } else {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    lo = reinterpret_cast<TLanes8>(_mm256_shuffle_epi8(FourAndFour<0>(p), spread));
    hi = reinterpret_cast<TLanes8>(_mm256_shuffle_epi8(FourAndFour<1>(p), spread));
  }
}

// Sixteen 3-byte pixels, their twelve bytes at the start of each 128-bit
// lane of S0 (pixels 0-7) and S1 (8-15), stored as 48 bytes.
VC_AVX2 inline void StoreFortyEight(uint8_t* p, const __m256i s0, const __m256i s1) {
  // Bytes 0-23 from S0 and 24-31 from S1's first eight, then S1's rest.
  const __m256i first =
      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s0, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)),
                         _mm256_permutevar8x32_epi32(s1, _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1)), 0xC0);
  const __m256i rest = _mm256_permutevar8x32_epi32(s1, _mm256_setr_epi32(2, 4, 5, 6, 6, 6, 6, 6));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm256_castsi256_si128(rest));
}

template <int Bpp>
VC_AVX2 inline void StoreSixteen(uint8_t* p, const TLanes8& lo, const TLanes8& hi) {
  if constexpr (Bpp == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(lo));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), reinterpret_cast<__m256i>(hi));
  } else {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    StoreFortyEight(p, _mm256_shuffle_epi8(reinterpret_cast<__m256i>(lo), pack),
                    _mm256_shuffle_epi8(reinterpret_cast<__m256i>(hi), pack));
  }
}

// A hue turn alone needs no number past 16 bits when it is counted in
// sectors of the colour hexagon, one sector being the chroma c: sixteen
// pixels then take one AVX2 register per channel. The turned hue's
// place, counted from a channel's own hue, is w sectors and the turn's
// leftover degrees r (0..59) on, and the reference's channel,
// max + (30 - clamp(angle, 60c, 120c)) / 60 rounded down, works out as
//   clamp(max(max + 2c - F1 - w, max - 6c + F2 + w), min, max),
// F1 = floor((rc + 29) / 60) and F2 = floor((rc + 30) / 60), for w in
// 0..6c: the same bytes (checked over every colour and every whole turn).
// y / 60 rounded down is (y * 34953) >> 21 for every y the turn meets.
constexpr int32_t kBy60Words = 34953;
static_assert(DividesBy60(kBy60Words, 21, 59 * 255 + 30));

// y / 60 for sixteen or eight 16-bit lanes: the high half of the product,
// shifted. The kernels below are written once for either width; the
// compiler gives their comparisons, minima and maxima one instruction
// each for the target of the function they are inlined into.
// These helpers carry their target, while the kernels that call them do
// not: a 256-bit vector passed or returned by value between the two would
// change the calling convention, so the lanes go by reference both ways.
VC_AVX2 inline void WordsBy60(const TWords16& y, TWords16& out) {
  const __m256i by60 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(kBy60Words)));
  const __m256i high = _mm256_mulhi_epu16(reinterpret_cast<__m256i>(y), by60);
  out = reinterpret_cast<TWords16>(_mm256_srli_epi16(high, 5));
}
VC_SSE41 inline void WordsBy60(const TWords8& y, TWords8& out) {
  const __m128i by60 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(kBy60Words)));
  const __m128i high = _mm_mulhi_epu16(reinterpret_cast<__m128i>(y), by60);
  out = reinterpret_cast<TWords8>(_mm_srli_epi16(high, 5));
}

template <class W>
VC_LANE_INLINE void TurnWords(W& R, W& G, W& B, const int16_t sectors, const int16_t rest) {
  const W mx = Max(Max(R, G), B), mn = Min(Min(R, G), B);
  const W c = mx - mn, c2 = c + c, c4 = c2 + c2, c6 = c4 + c2;
  // The hue in sectors from red (-c..5c; ties as the reference takes
  // them), turned by whole sectors plus one and brought into 0..6c.
  const W hue = mx == R ? G - B : mx == G ? B - R + c2 : R - G + c4;
  W w = hue + c * sectors;
  w = MinU(w, w - c6);
  const W rc = c * rest;
  W below, above;
  WordsBy60(rc + 29, below);
  WordsBy60(rc + 30, above);
  const W rising = mx + c2 - below, falling = mx - c6 + above;
  // Green's own hue is two sectors on from red's, blue's four.
  W wG = w + c4, wB = w + c2;
  wG = MinU(wG, wG - c6);
  wB = MinU(wB, wB - c6);
  R = Min(Max(Max(rising - w, falling + w), mn), mx);
  G = Min(Max(Max(rising - wG, falling + wG), mn), mx);
  B = Min(Max(Max(rising - wB, falling + wB), mn), mx);
}

// Saturating sums, magnitudes and unsigned saturating differences of
// 16-bit lanes, which the vector types do not spell.
VC_AVX2 inline void AddsWords(const TWords16& a, const TWords16& b, TWords16& out) {
  out = reinterpret_cast<TWords16>(_mm256_adds_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
VC_SSE41 inline void AddsWords(const TWords8& a, const TWords8& b, TWords8& out) {
  out = reinterpret_cast<TWords8>(_mm_adds_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}
VC_AVX2 inline void AbsWords(const TWords16& a, TWords16& out) {
  out = reinterpret_cast<TWords16>(_mm256_abs_epi16(reinterpret_cast<__m256i>(a)));
}
VC_SSE41 inline void AbsWords(const TWords8& a, TWords8& out) {
  out = reinterpret_cast<TWords8>(_mm_abs_epi16(reinterpret_cast<__m128i>(a)));
}
VC_AVX2 inline void SubusWords(const TWords16& a, const TWords16& b, TWords16& out) {
  out = reinterpret_cast<TWords16>(_mm256_subs_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
VC_SSE41 inline void SubusWords(const TWords8& a, const TWords8& b, TWords8& out) {
  out = reinterpret_cast<TWords8>(_mm_subs_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}

// With brightness or saturation the turn hands on each channel's distance
// from the lightness, times 60: the reference's 90c - clamp(angle, 60c,
// 120c). In the terms of TurnWords, with the channel's place at = w, w +
// 4c or w + 2c brought into 0..6c, that is 30c - clamp(min(rising,
// falling), 0, 60c) for the rising edge 60(at - 2c) + rc and the falling
// 60(6c - at) - rc, so 30c - clamp(120c - |p|, 0, 60c) with p = 60(at - 4c)
// + rc, the place from the channel's peak. Past |p| = 120c the channel is
// at its least, and p can pass 16 bits there; it is summed as 2s + rc +
// 2s, s = 15(at - 4c), where only the last sum can overflow and saturates,
// which keeps every |p| of at least 120c (at most 30600) at least that.
// The places are kept as 15 at (0..90c) so that the three channels' come
// from one product; brought into that range unsigned, where 15 at + 60c
// still fits. Sum is max + min.
template <class W>
VC_LANE_INLINE void TurnedDistances(const W& R, const W& G, const W& B, const TColourPlan& plan, W& sum,
                                    W distance[3]) {
  using U = typename TLaneTypes<W>::U;
  const int16_t sixty = static_cast<int16_t>(plan.sixty);
  const W mx = Max(Max(R, G), B), mn = Min(Min(R, G), B);
  sum = mx + mn;
  const W c = mx - mn, c2 = c + c, c4 = c2 + c2, c6 = c4 + c2, c60 = c * sixty, c30 = c60 >> 1, c120 = c60 + c60;
  const W hue = mx == R ? G - B : mx == G ? B - R + c2 : R - G + c4;
  W w = hue + c * static_cast<int16_t>(plan.turnSectors);
  w = MinU(w, w - c6);
  const W rc = c * static_cast<int16_t>(plan.turnRest);
  const W a = w * static_cast<int16_t>(plan.fifteen);
  auto fold = [](const U up, const U down) { return (W)(up < down ? up : down); };
  const W at[3] = {a, fold((U)a + (U)c60, (U)a - (U)c30), fold((U)a + (U)c30, (U)a - (U)c60)};
  for (int32_t ch = 0; ch < 3; ++ch) {
    const W s = at[ch] - c60, twice = s + s;
    W p, magnitude, room;
    AddsWords(twice + rc, twice, p);
    AbsWords(p, magnitude);
    SubusWords(c120, magnitude, room);
    distance[ch] = c30 - Min(room, c60);
  }
}

// Sixteen pixels' channels as 16-bit lanes, Ra keeping the red-fourth
// words. Each channel's register holds pixels 0-3 and 8-11 in its low
// 128-bit lane and 4-7 and 12-15 in the high one; the lanes' order does
// not matter to the arithmetic, and the interleave back undoes it.
template <int Bpp>
VC_AVX2 inline void LoadWords(const uint8_t* p, TWords16& R, TWords16& G, TWords16& B, TWords16& ra) {
  __m256i x, y, split;
  if constexpr (Bpp == 4) {
    x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // Per lane: the four pixels' blue-green words, then red-fourth words.
    split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                             0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  } else {
    x = FourAndFour<0>(p);
    y = FourAndFour<1>(p);
    split = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1,  //
                             0, 1, 3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1);
  }
  x = _mm256_shuffle_epi8(x, split);
  y = _mm256_shuffle_epi8(y, split);
  const TWords16 bg = reinterpret_cast<TWords16>(_mm256_unpacklo_epi64(x, y));
  ra = reinterpret_cast<TWords16>(_mm256_unpackhi_epi64(x, y));
  const TWords16 low = TWords16{} + int16_t{255};
  R = ra & low;
  G = reinterpret_cast<TWords16>(reinterpret_cast<TWords16U>(bg) >> 8);
  B = bg & low;
}

// Sixteen pixels turned and handed back as packed pixels in two registers
// of eight (pixels 0-7 and 8-15, a fourth byte kept).
template <int Bpp>
VC_AVX2 inline void TurnSixteen(const uint8_t* p, const TColourPlan& plan, TLanes8& lo, TLanes8& hi) {
  TWords16 R, G, B, ra;
  LoadWords<Bpp>(p, R, G, B, ra);
  TurnWords(R, G, B, static_cast<int16_t>(plan.turnSectors), static_cast<int16_t>(plan.turnRest));
  const __m256i bgOut = reinterpret_cast<__m256i>(B | (G << 8));
  const __m256i raOut = reinterpret_cast<__m256i>(Bpp == 4 ? R | (ra & ~(TWords16{} + int16_t{255})) : R);
  lo = reinterpret_cast<TLanes8>(_mm256_unpacklo_epi16(bgOut, raOut));
  hi = reinterpret_cast<TLanes8>(_mm256_unpackhi_epi16(bgOut, raOut));
}

// Eight packed pixels adjusted and brought to bytes by saturating packs,
// which clamp as they go: each 128-bit lane ends as four blue, four green,
// four red and four fourth bytes, the invert applied.
VC_AVX2 inline __m256i ChannelsToBytes(const TLanes8 R, const TLanes8 G, const TLanes8 B, const __m256i fourth,
                                       const __m256i invert) {
  const __m256i bg = _mm256_packs_epi32(reinterpret_cast<__m256i>(B), reinterpret_cast<__m256i>(G));
  const __m256i ra = _mm256_packs_epi32(reinterpret_cast<__m256i>(R), fourth);
  return _mm256_xor_si256(_mm256_packus_epi16(bg, ra), invert);
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX2 inline __m256i EightToBytes(const TLanes8 px, const TColourPlan& plan, const __m256i invert) {
  TLanes8 R = Bpp == 4 ? (px >> 16) & 255 : px >> 16, G = (px >> 8) & 255, B = px & 255;
  AdjustChannels<TLanes8, Kind, Contrast, Grey>(R, G, B, plan);
  const __m256i fourth =
      Bpp == 4 ? reinterpret_cast<__m256i>(reinterpret_cast<TLanes8U>(px) >> 24) : _mm256_setzero_si256();
  return ChannelsToBytes(R, G, B, fourth, invert);
}

// Words of pixels 0-7 (Half 0) or 8-15 as 32-bit lanes, High giving
// their upper halves (zero, or the sign).
VC_AVX2 inline TLanes8 WidenHalf(const int32_t half, const __m256i x, const __m256i high) {
  return reinterpret_cast<TLanes8>(half == 0 ? _mm256_unpacklo_epi16(x, high) : _mm256_unpackhi_epi16(x, high));
}

// Sixteen pixels turned in 16-bit lanes, then brightness and saturation
// (and what follows) in 32-bit lanes with the reference's float steps;
// Bytes as EightToBytes gives them for pixels 0-7 and 8-15.
template <int Bpp, bool Contrast, bool Grey>
VC_AVX2 inline void ModulateTurnedSixteen(const uint8_t* p, const TColourPlan& plan, const __m256i invert,
                                          __m256i bytes[2]) {
  TWords16 R, G, B, ra, sum, distance[3];
  LoadWords<Bpp>(p, R, G, B, ra);
  TurnedDistances(R, G, B, plan, sum, distance);
  const __m256i fourthWords =
      Bpp == 4 ? reinterpret_cast<__m256i>(reinterpret_cast<TWords16U>(ra) >> 8) : _mm256_setzero_si256();
  const __m256i zero = _mm256_setzero_si256();
  for (int32_t half = 0; half < 2; ++half) {
    const TLanes8 sum8 = WidenHalf(half, reinterpret_cast<__m256i>(sum), zero);
    TLanes8 ch[3];
    for (int32_t k = 0; k < 3; ++k) {
      const __m256i sign = reinterpret_cast<__m256i>(distance[k] >> 15);
      ch[k] = WidenHalf(half, reinterpret_cast<__m256i>(distance[k]), sign);
    }
    ModulateDistances<TLanes8, Contrast || Grey>(sum8, ch[0], ch[1], ch[2], plan);
    AdjustChannels<TLanes8, kNoColour, Contrast, Grey>(ch[0], ch[1], ch[2], plan);
    bytes[half] =
        ChannelsToBytes(ch[0], ch[1], ch[2], reinterpret_cast<__m256i>(WidenHalf(half, fourthWords, zero)), invert);
  }
}

// Sixteen pixels' bytes from two registers of eight in the packs' layout.
template <int Bpp>
VC_AVX2 inline void StoreBytes(uint8_t* p, const __m256i a, const __m256i b) {
  if constexpr (Bpp == 4) {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                                0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(a, interleave));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_shuffle_epi8(b, interleave));
  } else {
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                                0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    StoreFortyEight(p, _mm256_shuffle_epi8(a, interleave), _mm256_shuffle_epi8(b, interleave));
  }
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX2 inline void SixteenAvx2(uint8_t* p, const TColourPlan& plan, const __m256i invert) {
  TLanes8 lo, hi;
  if constexpr (Kind == kTurn) {
    // The turn in 16-bit lanes; contrast, grey and invert follow on the
    // packed pixels as they would after no colour change.
    TurnSixteen<Bpp>(p, plan, lo, hi);
    AdjustPacked<TLanes8, Bpp, kNoColour, Contrast, Grey>(lo, plan);
    AdjustPacked<TLanes8, Bpp, kNoColour, Contrast, Grey>(hi, plan);
    StoreSixteen<Bpp>(p, lo, hi);
  } else if constexpr (Kind == kModulateTurn) {
    __m256i bytes[2];
    ModulateTurnedSixteen<Bpp, Contrast, Grey>(p, plan, invert, bytes);
    StoreBytes<Bpp>(p, bytes[0], bytes[1]);
  } else if constexpr (Kind == kNoColour && !Contrast && !Grey) {
    LoadSixteen<Bpp>(p, lo, hi);
    AdjustPacked<TLanes8, Bpp, Kind, Contrast, Grey>(lo, plan);
    AdjustPacked<TLanes8, Bpp, Kind, Contrast, Grey>(hi, plan);
    StoreSixteen<Bpp>(p, lo, hi);
  } else {
    LoadSixteen<Bpp>(p, lo, hi);
    StoreBytes<Bpp>(p, EightToBytes<Bpp, Kind, Contrast, Grey>(lo, plan, invert),
                    EightToBytes<Bpp, Kind, Contrast, Grey>(hi, plan, invert));
  }
}

// The invert as a byte mask over the packs' layout: blue, green and red,
// not the fourth bytes.
VC_AVX2 inline __m256i InvertMask(const TColourPlan& plan) {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(plan.invert & 255) * 0x01010101u);
  return _mm256_set_epi32(0, v, v, v, 0, v, v, v);
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX2 void Avx2Rows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan plan) {
  const __m256i invert = InvertMask(plan);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    int32_t x = 0;
    for (; x + 16 <= w; x += 16, p += 16 * Bpp) SixteenAvx2<Bpp, Kind, Contrast, Grey>(p, plan, invert);
    if (x < w) {
      uint8_t tail[16 * Bpp] = {};
      const size_t bytes = static_cast<size_t>(w - x) * Bpp;
      std::memcpy(tail, p, bytes);
      SixteenAvx2<Bpp, Kind, Contrast, Grey>(tail, plan, invert);
      std::memcpy(p, tail, bytes);
    }
  }
}

// Without AVX2, eight pixels a step in 16-bit lanes for the hue turn,
// with the same arithmetic as the AVX2 path, in one SSE register per
// channel; the changes without a turn take the portable path's 32-bit
// lanes. 3-byte pixels are read as the run's first and last sixteen of
// its twenty-four bytes, so nothing past the run is touched.
template <int Bpp>
VC_SSE41 inline void LoadWordsSse(const uint8_t* p, TWords8& R, TWords8& G, TWords8& B, TWords8& ra) {
  __m128i x, y;
  if constexpr (Bpp == 4) {
    // The four pixels' blue-green words, then red-fourth words.
    const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), split);
    y = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), split);
  } else {
    x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1));
    y = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                         _mm_setr_epi8(4, 5, 7, 8, 10, 11, 13, 14, 6, -1, 9, -1, 12, -1, 15, -1));
  }
  const TWords8 bg = reinterpret_cast<TWords8>(_mm_unpacklo_epi64(x, y));
  ra = reinterpret_cast<TWords8>(_mm_unpackhi_epi64(x, y));
  const TWords8 low = TWords8{} + int16_t{255};
  R = Bpp == 4 ? ra & low : ra;  // the shuffle zeroed the high bytes
  G = reinterpret_cast<TWords8>(reinterpret_cast<TWords8U>(bg) >> 8);
  B = bg & low;
}

// Eight 3-byte pixels, their twelve bytes at the start of A (pixels 0-3)
// and B (4-7), stored as 24 bytes.
VC_SSE41 inline void StoreTwentyFour(uint8_t* p, const __m128i a, const __m128i b) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
}

// Eight pixels' bytes from two registers in the packs' layout (four blue,
// four green, four red and four fourth bytes each).
template <int Bpp>
VC_SSE41 inline void StoreBytesSse(uint8_t* p, const __m128i a, const __m128i b) {
  if constexpr (Bpp == 4) {
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(a, interleave));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(b, interleave));
  } else {
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    StoreTwentyFour(p, _mm_shuffle_epi8(a, interleave), _mm_shuffle_epi8(b, interleave));
  }
}

// Contrast in 16-bit lanes. With gainBase = 32768 - 255 gain the
// kernel's min(max(v * gain2 + gainBase, 128) >> 8, 255) on a channel v in
// 0..255 is clamp(floor((2v - 255) gain / 256), -128, 127) + 128, and the
// floor is the high half of the product of 256v - 32640 = 128(2v - 255),
// within +-32640, and 2gain, which fits a signed 16-bit factor for every
// gain up to 16383 (a contrast of 16255, far past the settings' range):
// the high half is then within +-16320. The clamp is left to the signed
// saturating pack that makes the bytes, and the 128 to the invert's xor.
constexpr int32_t kMostWordGain2 = 32767;

// 256v - 32640 for channels V in 0..255.
VC_SSE41 inline TWords8 CentredWords(const TWords8 v) {
  return reinterpret_cast<TWords8>(
      _mm_sub_epi16(_mm_slli_epi16(reinterpret_cast<__m128i>(v), 8), _mm_set1_epi16(32640)));
}

VC_SSE41 inline TWords8 ContrastWords(const TWords8 centred, const __m128i gain2) {
  return reinterpret_cast<TWords8>(_mm_mulhi_epi16(reinterpret_cast<__m128i>(centred), gain2));
}

// Eight pixels from 16-bit lanes of their blue, green, red and fourth
// bytes, the invert applied. The channels are clamped to 0..255 by the
// packs, or with Centred, when contrast left them less 128, to -128..127
// and brought back by the xor.
template <int Bpp, bool Centred>
VC_SSE41 inline void StoreWordsSse(uint8_t* p, const TWords8 R, const TWords8 G, const TWords8 B, __m128i fourth,
                                   const int32_t invert) {
  auto pack = [](const TWords8 a, const __m128i b) {
    return Centred ? _mm_packs_epi16(reinterpret_cast<__m128i>(a), b)
                   : _mm_packus_epi16(reinterpret_cast<__m128i>(a), b);
  };
  const int32_t flip = invert ^ (Centred ? 0x00808080 : 0);
  if constexpr (Bpp == 4) {
    // Centred, the fourth byte goes through the same shift by 128.
    if constexpr (Centred) fourth = _mm_sub_epi16(fourth, _mm_set1_epi16(128));
    const __m128i br = pack(B, reinterpret_cast<__m128i>(R)), ga = pack(G, fourth);
    const __m128i bg = _mm_unpacklo_epi8(br, ga), ra = _mm_unpackhi_epi8(br, ga);
    const __m128i xorMask = _mm_set1_epi32(Centred ? flip | static_cast<int32_t>(0x80000000u) : flip);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(_mm_unpacklo_epi16(bg, ra), xorMask));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_xor_si128(_mm_unpackhi_epi16(bg, ra), xorMask));
  } else {
    // Blue bytes then red ones, and green ones twice, to 24 bytes with one
    // shuffle of each (0x80 gives a zero).
    const __m128i xorMask = _mm_set1_epi8(static_cast<char>(flip & 255));
    const __m128i br = _mm_xor_si128(pack(B, reinterpret_cast<__m128i>(R)), xorMask);
    const __m128i gg = _mm_xor_si128(pack(G, reinterpret_cast<__m128i>(G)), xorMask);
    constexpr char z = static_cast<char>(0x80);
    const __m128i first =
        _mm_or_si128(_mm_shuffle_epi8(br, _mm_setr_epi8(0, z, 8, 1, z, 9, 2, z, 10, 3, z, 11, 4, z, 12, 5)),
                     _mm_shuffle_epi8(gg, _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z)));
    const __m128i rest =
        _mm_or_si128(_mm_shuffle_epi8(br, _mm_setr_epi8(z, 13, 6, z, 14, 7, z, 15, z, z, z, z, z, z, z, z)),
                     _mm_shuffle_epi8(gg, _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, z, z, z, z, z, z, z)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), rest);
  }
}

// Words of pixels 0-3 (Half 0) or 4-7 as 32-bit lanes, zero- or
// sign-extended.
template <bool Signed>
VC_SSE41 inline TLanes4 WidenSse(const int32_t half, const TWords8 x) {
  const __m128i v = half == 0 ? reinterpret_cast<__m128i>(x)
                              : _mm_unpackhi_epi64(reinterpret_cast<__m128i>(x), reinterpret_cast<__m128i>(x));
  return reinterpret_cast<TLanes4>(Signed ? _mm_cvtepi16_epi32(v) : _mm_cvtepu16_epi32(v));
}

// Turned in 16-bit lanes, then brightness and saturation four pixels at a
// time in 32-bit lanes with the reference's float steps, the lightness
// and ratio looked up, and back to 16-bit lanes: with Centre, for the
// contrast that follows, clamped to 0..255 and as CentredWords gives them
// (otherwise only the byte packs clamp them).
template <bool Centre>
VC_SSE41 inline void ModulateTurnedSse(TWords8& R, TWords8& G, TWords8& B, const TColourPlan& plan) {
  TWords8 sum, distance[3];
  TurnedDistances(R, G, B, plan, sum, distance);
  const __m128i sums = reinterpret_cast<__m128i>(sum);
  const int32_t at[8] = {_mm_extract_epi16(sums, 0), _mm_extract_epi16(sums, 1), _mm_extract_epi16(sums, 2),
                         _mm_extract_epi16(sums, 3), _mm_extract_epi16(sums, 4), _mm_extract_epi16(sums, 5),
                         _mm_extract_epi16(sums, 6), _mm_extract_epi16(sums, 7)};
  TLanes4 v[3][2];
  for (int32_t half = 0; half < 2; ++half) {
    // Light and ratio of pixels 0 and 1, then 2 and 3, of the four.
    auto pairs = [&plan, &at, half](const int32_t first) {
      const float* a = plan.modulation[at[4 * half + 2 * first]];
      const float* b = plan.modulation[at[4 * half + 2 * first + 1]];
      const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
      return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(b));
    };
    const __m128 first = pairs(0), second = pairs(1);
    const TLanes4F light = reinterpret_cast<TLanes4F>(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const TLanes4F ratio = reinterpret_cast<TLanes4F>(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    for (int32_t k = 0; k < 3; ++k)
      v[k][half] = Modulated<TLanes4, false>(light, ratio, ToF(WidenSse<true>(half, distance[k])) * (1.f / 60.f));
  }
  __m128i words[3];
  for (int32_t k = 0; k < 3; ++k)
    words[k] = _mm_packs_epi32(reinterpret_cast<__m128i>(v[k][0]), reinterpret_cast<__m128i>(v[k][1]));
  if constexpr (Centre) {
    // Clamped to 0..255 as bytes, less 128 (the xor), and spread back to
    // words as the high bytes under a low 128: 256v - 32640.
    const __m128i half = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i rg = _mm_xor_si128(_mm_packus_epi16(words[0], words[1]), half);
    const __m128i bb = _mm_xor_si128(_mm_packus_epi16(words[2], words[2]), half);
    words[0] = _mm_unpacklo_epi8(half, rg);
    words[1] = _mm_unpackhi_epi8(half, rg);
    words[2] = _mm_unpacklo_epi8(half, bb);
  }
  R = reinterpret_cast<TWords8>(words[0]);
  G = reinterpret_cast<TWords8>(words[1]);
  B = reinterpret_cast<TWords8>(words[2]);
}

// Eight pixels a step. Without grey, and with a contrast whose factor
// fits 16 bits, every step after the turn stays in 16-bit lanes but the
// float ones; otherwise contrast and grey take the 32-bit lanes.
template <int Bpp, int Kind, bool Contrast, bool Grey, bool WordContrast>
VC_SSE41 inline void EightSse41(uint8_t* p, const TColourPlan& plan, const __m128i invert) {
  TWords8 R, G, B, ra;
  LoadWordsSse<Bpp>(p, R, G, B, ra);
  const __m128i zero = _mm_setzero_si128();
  const __m128i fourth = Bpp == 4 ? reinterpret_cast<__m128i>(reinterpret_cast<TWords8U>(ra) >> 8) : zero;
  if constexpr (!Grey && (!Contrast || WordContrast)) {
    if constexpr (Kind == kTurn) {
      TurnWords(R, G, B, static_cast<int16_t>(plan.turnSectors), static_cast<int16_t>(plan.turnRest));
      if constexpr (Contrast) R = CentredWords(R), G = CentredWords(G), B = CentredWords(B);
    } else {
      ModulateTurnedSse<Contrast>(R, G, B, plan);
    }
    if constexpr (Contrast) {
      const __m128i gain2 = _mm_set1_epi16(static_cast<int16_t>(plan.gain2));
      R = ContrastWords(R, gain2);
      G = ContrastWords(G, gain2);
      B = ContrastWords(B, gain2);
    }
    StoreWordsSse<Bpp, Contrast>(p, R, G, B, fourth, plan.invert);
  } else if constexpr (Kind == kTurn) {
    // Contrast, grey and invert follow on the packed pixels as they would
    // after no colour change.
    TurnWords(R, G, B, static_cast<int16_t>(plan.turnSectors), static_cast<int16_t>(plan.turnRest));
    const __m128i bgOut = reinterpret_cast<__m128i>(B | (G << 8));
    const __m128i raOut = reinterpret_cast<__m128i>(Bpp == 4 ? R | (ra & ~(TWords8{} + int16_t{255})) : R);
    TLanes4 lo = reinterpret_cast<TLanes4>(_mm_unpacklo_epi16(bgOut, raOut));
    TLanes4 hi = reinterpret_cast<TLanes4>(_mm_unpackhi_epi16(bgOut, raOut));
    AdjustPacked<TLanes4, Bpp, kNoColour, Contrast, Grey>(lo, plan);
    AdjustPacked<TLanes4, Bpp, kNoColour, Contrast, Grey>(hi, plan);
    if constexpr (Bpp == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), reinterpret_cast<__m128i>(lo));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), reinterpret_cast<__m128i>(hi));
    } else {
      const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
      StoreTwentyFour(p, _mm_shuffle_epi8(reinterpret_cast<__m128i>(lo), pack),
                      _mm_shuffle_epi8(reinterpret_cast<__m128i>(hi), pack));
    }
  } else {
    // Turned in 16-bit lanes, then brightness and saturation (and what
    // follows) four pixels at a time in 32-bit lanes with the reference's
    // float steps.
    TWords8 sum, distance[3];
    TurnedDistances(R, G, B, plan, sum, distance);
    __m128i bytes[2];
    for (int32_t half = 0; half < 2; ++half) {
      const TLanes4 sum4 = WidenSse<false>(half, sum);
      TLanes4 ch[3];
      for (int32_t k = 0; k < 3; ++k) ch[k] = WidenSse<true>(half, distance[k]);
      ModulateDistances<TLanes4, Contrast || Grey>(sum4, ch[0], ch[1], ch[2], plan);
      AdjustChannels<TLanes4, kNoColour, Contrast, Grey>(ch[0], ch[1], ch[2], plan);
      const __m128i bgBytes = _mm_packs_epi32(reinterpret_cast<__m128i>(ch[2]), reinterpret_cast<__m128i>(ch[1]));
      const __m128i raBytes = _mm_packs_epi32(reinterpret_cast<__m128i>(ch[0]),
                                              reinterpret_cast<__m128i>(WidenSse<false>(half, TWords8(fourth))));
      bytes[half] = _mm_xor_si128(_mm_packus_epi16(bgBytes, raBytes), invert);
    }
    StoreBytesSse<Bpp>(p, bytes[0], bytes[1]);
  }
}

template <int Bpp, int Kind, bool Contrast, bool Grey, bool WordContrast>
VC_SSE41 void Sse41RowsOf(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan plan) {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(plan.invert & 255) * 0x01010101u);
  const __m128i invert = _mm_set_epi32(0, v, v, v);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8, p += 8 * Bpp) EightSse41<Bpp, Kind, Contrast, Grey, WordContrast>(p, plan, invert);
    if (x < w) {
      uint8_t tail[8 * Bpp] = {};
      const size_t bytes = static_cast<size_t>(w - x) * Bpp;
      std::memcpy(tail, p, bytes);
      EightSse41<Bpp, Kind, Contrast, Grey, WordContrast>(tail, plan, invert);
      std::memcpy(p, tail, bytes);
    }
  }
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
void Sse41Rows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan& plan) {
  if constexpr (Contrast && !Grey)
    if (plan.gain2 > kMostWordGain2) return Sse41RowsOf<Bpp, Kind, Contrast, Grey, false>(top, w, h, stride, plan);
  Sse41RowsOf<Bpp, Kind, Contrast, Grey, true>(top, w, h, stride, plan);
}

// With AVX-512, sixty-four pixels a step: 3-byte pixels come in as three
// 64-byte loads and go out as three stores, spread into and packed from
// four registers of sixteen 4-byte lanes by byte permutations across
// register pairs (masked byte stores, the other way to keep to the run,
// are slow on some processors).
struct TPermutations {
  alignas(64) uint8_t spread[4][64];
  alignas(64) uint8_t pack[3][64];
};
constexpr TPermutations MakePermutations() {
  TPermutations t{};
  // Quarter k holds bytes 48k..48k+47 of the run; its register pair starts
  // at byte 0, 0, 64 and 128.
  constexpr int32_t first[4] = {0, 0, 64, 128};
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 16; ++j) {
      for (int32_t b = 0; b < 3; ++b) t.spread[k][4 * j + b] = static_cast<uint8_t>(48 * k + 3 * j + b - first[k]);
      t.spread[k][4 * j + 3] = 0;  // zeroed by the mask
    }
  // Output register m holds bytes 64m..64m+63, from quarters m and m + 1,
  // whose 128-bit lanes hold four blue, four green and four red bytes.
  for (int32_t m = 0; m < 3; ++m)
    for (int32_t i = 0; i < 64; ++i) {
      const int32_t g = 64 * m + i, quarter = g / 48, pixel = g % 48 / 3, b = g % 3;
      t.pack[m][i] = static_cast<uint8_t>((quarter == m ? 0 : 64) + 16 * (pixel / 4) + 4 * b + pixel % 4);
    }
  return t;
}
constexpr TPermutations kPermutations = MakePermutations();

// As EightToBytes, sixteen pixels.
template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX512 inline __m512i SixteenToBytes(const TLanes16 px, const TColourPlan& plan, const __m512i invert) {
  TLanes16 R = Bpp == 4 ? (px >> 16) & 255 : px >> 16, G = (px >> 8) & 255, B = px & 255;
  AdjustChannels<TLanes16, Kind, Contrast, Grey>(R, G, B, plan);
  const __m512i fourth =
      Bpp == 4 ? reinterpret_cast<__m512i>(reinterpret_cast<TLanes16U>(px) >> 24) : _mm512_setzero_si512();
  const __m512i bg = _mm512_packs_epi32(reinterpret_cast<__m512i>(B), reinterpret_cast<__m512i>(G));
  const __m512i ra = _mm512_packs_epi32(reinterpret_cast<__m512i>(R), fourth);
  return _mm512_xor_si512(_mm512_packus_epi16(bg, ra), invert);
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX512 inline void SixtyFourAvx512(uint8_t* p, const TColourPlan& plan, const __m512i invert) {
  constexpr bool kInvertOnly = Kind == kNoColour && !Contrast && !Grey;
  if constexpr (Bpp == 4) {
    const __m512i interleave = _mm512_set4_epi32(0x0F0B0703, 0x0E0A0602, 0x0D090501, 0x0C080400);
    for (int32_t k = 0; k < 4; ++k) {
      TLanes16 px = reinterpret_cast<TLanes16>(_mm512_loadu_si512(p + 64 * k));
      if constexpr (kInvertOnly) {
        AdjustPacked<TLanes16, Bpp, Kind, Contrast, Grey>(px, plan);
        _mm512_storeu_si512(p + 64 * k, reinterpret_cast<__m512i>(px));
      } else {
        _mm512_storeu_si512(
            p + 64 * k, _mm512_shuffle_epi8(SixteenToBytes<Bpp, Kind, Contrast, Grey>(px, plan, invert), interleave));
      }
    }
  } else {
    const __m512i in[4] = {_mm512_loadu_si512(p), _mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 128),
                           _mm512_setzero_si512()};
    constexpr int32_t pair[4] = {0, 0, 1, 2};
    __m512i quarter[4];
    for (int32_t k = 0; k < 4; ++k) {
      TLanes16 px = reinterpret_cast<TLanes16>(_mm512_maskz_permutex2var_epi8(
          0x7777777777777777ull, in[pair[k]], _mm512_load_si512(kPermutations.spread[k]), in[pair[k] + 1]));
      quarter[k] = SixteenToBytes<Bpp, Kind, Contrast, Grey>(px, plan, invert);
    }
    for (int32_t m = 0; m < 3; ++m)
      _mm512_storeu_si512(
          p + 64 * m, _mm512_permutex2var_epi8(quarter[m], _mm512_load_si512(kPermutations.pack[m]), quarter[m + 1]));
  }
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
VC_AVX512 void Avx512Rows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan plan) {
  const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(plan.invert & 255) * 0x01010101u);
  const __m512i invert = _mm512_set4_epi32(0, v, v, v);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = top + y * stride;
    int32_t x = 0;
    for (; x + 64 <= w; x += 64, p += 64 * Bpp) SixtyFourAvx512<Bpp, Kind, Contrast, Grey>(p, plan, invert);
    if (x < w) {
      alignas(64) uint8_t tail[64 * Bpp] = {};
      const size_t bytes = static_cast<size_t>(w - x) * Bpp;
      std::memcpy(tail, p, bytes);
      SixtyFourAvx512<Bpp, Kind, Contrast, Grey>(tail, plan, invert);
      std::memcpy(p, tail, bytes);
    }
  }
}
#endif

using TPath = TPictureAdjuster::TPath;

bool PathPresent(TPath path) {
  switch (path) {
    case TPath::Reference:
    case TPath::Portable:
    case TPath::Best: return true;
#if VC_X86_PATHS
    case TPath::Sse41: {
      static const bool present = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
      return present;
    }
    case TPath::Avx2: {
      static const bool present = __builtin_cpu_supports("avx2");
      return present;
    }
    case TPath::Avx512: {
      static const bool present = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi");
      return present;
    }
#endif
    default: return false;
  }
}

std::atomic<TPath> chosenPath{TPath::Best};

TPath PathInUse() {
  const TPath path = chosenPath.load(std::memory_order_relaxed);
  if (path != TPath::Best) return path;
  if (PathPresent(TPath::Avx512)) return TPath::Avx512;
  if (PathPresent(TPath::Avx2)) return TPath::Avx2;
  if (PathPresent(TPath::Sse41)) return TPath::Sse41;
  return TPath::Portable;
}

template <int Bpp, int Kind, bool Contrast, bool Grey>
void ColourRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourPlan& plan) {
  switch (PathInUse()) {
    case TPath::Reference: return PortableRows<int32_t, Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
#if VC_X86_PATHS
    case TPath::Sse41:
      if constexpr (Kind == kTurn || Kind == kModulateTurn)
        return Sse41Rows<Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
      return PortableRows<TLanes4, Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
    case TPath::Avx2: return Avx2Rows<Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
    case TPath::Avx512: return Avx512Rows<Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
#endif
    // Four lanes fill one SSE register: eight spilled to memory.
    default: return PortableRows<TLanes4, Bpp, Kind, Contrast, Grey>(top, w, h, stride, plan);
  }
}

template <int Bpp, int Kind>
void ColourPick(bool contrast, bool grey, uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride,
                const TColourPlan& plan) {
  if (grey) {
    if (contrast)
      ColourRows<Bpp, Kind, true, true>(top, w, h, stride, plan);
    else
      ColourRows<Bpp, Kind, false, true>(top, w, h, stride, plan);
  } else if (contrast) {
    ColourRows<Bpp, Kind, true, false>(top, w, h, stride, plan);
  } else {
    ColourRows<Bpp, Kind, false, false>(top, w, h, stride, plan);
  }
}

}  // namespace

bool TPictureAdjuster::UsePath(TPath Path) {
  if (!PathPresent(Path)) return false;
  chosenPath = Path;
  return true;
}

void TPictureAdjuster::Prepare(const TGrabberProcessing& s) {
  const Key k{s.Brightness,   s.Contrast,    s.Saturation,     s.Hue,         s.GrayScale,
              s.InvertColors, s.Deinterlace, s.FlipHorizontal, s.FlipVertical};
  if (prepared_ && k == key_) return;
  key_ = k;
  prepared_ = true;
  const int32_t hue = (k.Hue % 360 + 360) % 360;
  modulate_ = k.Brightness != 0 || k.Saturation != 0;
  turnHue_ = hue != 0;
  contrast_ = k.Contrast != 0;
  idle_ = !modulate_ && !turnHue_ && !contrast_ && !k.GrayScale && !k.InvertColors && !k.Deinterlace &&
          !k.FlipHorizontal && !k.FlipVertical;

  // The factors are held to 1024 (a brightness or saturation hundreds of
  // times the settings' range) so that no channel value met before the
  // final clamp can leave the int range.
  lightness_ = static_cast<float>(std::clamp(1.0 + k.Brightness / 128.0, 0.0, 1024.0));
  saturation_ = static_cast<float>(std::clamp(1.0 + k.Saturation / 64.0, 0.0, 1024.0));
  if (modulate_) {
    TColourPlan plan{};
    plan.lightness = lightness_;
    plan.saturation = saturation_;
    for (int32_t sum = 0; sum <= 510; ++sum) ModulationOf(sum, plan, modulation_[sum][0], modulation_[sum][1]);
  }
  turn_ = hue + 360;

  // The contrast line through mid grey, (v - 127.5) * gain / 128 + 127.5,
  // rounded half away from zero: in 256ths it is the whole number
  // (2v - 255) * gain + 32640, so no rounding error can creep in. Gains
  // past 65536 give the same bytes as 65536 (every channel is then 0 or
  // 255) and would overflow.
  const int64_t gain = std::clamp<int64_t>(int64_t{128} + k.Contrast, 0, 65536);
  gain2_ = static_cast<int32_t>(2 * gain);
  gainBase_ = static_cast<int32_t>(32640 + 128 - 255 * gain);
}

bool TPictureAdjuster::Apply(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  if (!top || w <= 0 || h <= 0 || bpp < 1 || bpp > 4) return false;
  if (idle_) return true;
  const bool colour = modulate_ || turnHue_ || contrast_ || key_.GrayScale || key_.InvertColors;
  // Colour needs whole bytes per channel; the 16- and 8-bit frames of a
  // converting grabber pair got theirs from the 24-bit grabber in front.
  if (colour && (bpp == 3 || bpp == 4)) {
    // Deinterlacing replaces every line of the second field whole, from
    // the lines of the first around it, so only the first field's colour
    // is worked out.
    const int32_t rows = key_.Deinterlace ? (h + 1) / 2 : h;
    const ptrdiff_t step = key_.Deinterlace ? 2 * stride : stride;
    if (bpp == 3)
      ApplyColour<3>(top, w, rows, step);
    else
      ApplyColour<4>(top, w, rows, step);
  }
  if (key_.Deinterlace) Deinterlace(top, w, h, stride, bpp);
  if (key_.FlipHorizontal || key_.FlipVertical) Flip(top, w, h, stride, bpp);
  return !colour || bpp >= 3;
}

template <int Bpp>
void TPictureAdjuster::ApplyColour(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride) const {
  const int32_t degrees = turn_ - 360;
  const TColourPlan plan{lightness_,    saturation_,  turn_,         degrees / 60 + 1,
                         degrees % 60,  gain2_,       gainBase_,     key_.InvertColors ? 0x00FFFFFF : 0,
                         Opaque(60),    Opaque(15),   Opaque(kBy60), Opaque(19595),
                         Opaque(38470), Opaque(7471), modulation_};
  if (turnHue_ && modulate_)
    ColourPick<Bpp, kModulateTurn>(contrast_, key_.GrayScale, top, w, h, stride, plan);
  else if (turnHue_)
    ColourPick<Bpp, kTurn>(contrast_, key_.GrayScale, top, w, h, stride, plan);
  else if (modulate_)
    ColourPick<Bpp, kModulate>(contrast_, key_.GrayScale, top, w, h, stride, plan);
  else
    ColourPick<Bpp, kNoColour>(contrast_, key_.GrayScale, top, w, h, stride, plan);
}

// Deinterlacing and the flips move whole pixels. Their loops are built
// twice, plainly and for AVX2 (the compiler makes the vectors), and the
// rows are turned round by hand-written blocks with SSSE3 or AVX2; each
// is taken only with the colour path of the same instructions, so that a
// path chosen for a test or a benchmark runs what a processor with no
// more than that path would.
namespace {

#if VC_X86_PATHS
#define VC_SSSE3 __attribute__((target("ssse3")))
#endif

bool WideVectors() {
#if VC_X86_PATHS
  const TPath path = PathInUse();
  return (path == TPath::Avx2 || path == TPath::Avx512) && PathPresent(TPath::Avx2);
#else
  return false;
#endif
}

// The first field stays; each line of the second becomes the mean of the
// lines around it, and a last line without one below repeats the line
// above.
VC_LANE_INLINE void MeanBytes(uint8_t* row, const uint8_t* above, const uint8_t* below, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i)
    row[i] = static_cast<uint8_t>((static_cast<uint32_t>(above[i]) + below[i] + 1) >> 1);
}
void MeanRow(uint8_t* row, const uint8_t* above, const uint8_t* below, size_t bytes) {
  MeanBytes(row, above, below, bytes);
}
#if VC_X86_PATHS
VC_AVX2 void MeanRowAvx2(uint8_t* row, const uint8_t* above, const uint8_t* below, size_t bytes) {
  MeanBytes(row, above, below, bytes);
}
#endif

}  // namespace

void TPictureAdjuster::Deinterlace(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  void (*mean)(uint8_t*, const uint8_t*, const uint8_t*, size_t) = MeanRow;
#if VC_X86_PATHS
  if (WideVectors()) mean = MeanRowAvx2;
#endif
  for (int32_t y = 1; y < h; y += 2) {
    uint8_t* row = top + y * stride;
    if (y + 1 >= h)
      std::memcpy(row, row - stride, bytes);
    else
      mean(row, row - stride, row + stride, bytes);
  }
}

namespace {

template <int Bpp>
VC_LANE_INLINE void ReversePixels(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, uint8_t* spare) {
  const size_t bytes = static_cast<size_t>(w) * Bpp;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = top + y * stride;
    std::memcpy(spare, row, bytes);
    for (int32_t x = 0; x < w; ++x) std::memcpy(row + x * Bpp, spare + (w - 1 - x) * Bpp, Bpp);
  }
}
template <int Bpp>
void ReverseRows(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, uint8_t* spare) {
  ReversePixels<Bpp>(top, w, h, stride, spare);
}

// Row Src turned round into Dst; the two do not overlap.
template <int Bpp>
VC_LANE_INLINE void ReversePixelsInto(uint8_t* dst, const uint8_t* src, int32_t w) {
  for (int32_t x = 0; x < w; ++x) std::memcpy(dst + x * Bpp, src + (w - 1 - x) * Bpp, Bpp);
}
template <int Bpp>
void ReverseInto(uint8_t* dst, const uint8_t* src, int32_t w) {
  ReversePixelsInto<Bpp>(dst, src, w);
}

#if VC_X86_PATHS
template <int Bpp>
VC_AVX2 void ReverseRowsWide(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, uint8_t* spare) {
  ReversePixels<Bpp>(top, w, h, stride, spare);
}
template <int Bpp>
VC_AVX2 void ReverseIntoWide(uint8_t* dst, const uint8_t* src, int32_t w) {
  ReversePixelsInto<Bpp>(dst, src, w);
}

// Turning a row round in place, a block of pixels at a time from both
// ends: each block is reversed in registers and stored at the other end;
// the middle, shorter than two blocks, pixel by pixel. Copying pixel by
// pixel through a spare row cost more than all the colour changes
// together. A block is sixteen 3-byte pixels (three SSE registers), or
// four 4-byte pixels with SSE and eight with AVX2.
struct TReverse48 {
  // Byte shuffles of the three input registers whose or is output register
  // k of the reversed block; 0x80 gives a zero.
  alignas(16) uint8_t index[3][3][16];
};
constexpr TReverse48 MakeReverse48() {
  TReverse48 t{};
  for (int32_t k = 0; k < 3; ++k)
    for (int32_t j = 0; j < 16; ++j) {
      const int32_t out = 16 * k + j, from = 3 * (15 - out / 3) + out % 3;
      for (int32_t s = 0; s < 3; ++s) t.index[k][s][j] = static_cast<uint8_t>(from / 16 == s ? from % 16 : 0x80);
    }
  return t;
}
constexpr TReverse48 kReverse48 = MakeReverse48();

struct TBlock48 {
  static constexpr int32_t kPixels = 16;
  struct Regs {
    __m128i r[3];
  };
  VC_SSSE3 static inline void Load(const uint8_t* from, Regs& out) {
    const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32))};
    for (int32_t k = 0; k < 3; ++k) {
      __m128i v = _mm_setzero_si128();
      for (int32_t s = 0; s < 3; ++s)
        v = _mm_or_si128(
            v, _mm_shuffle_epi8(in[s], _mm_load_si128(reinterpret_cast<const __m128i*>(kReverse48.index[k][s]))));
      out.r[k] = v;
    }
  }
  VC_SSSE3 static inline void Store(uint8_t* to, const Regs& v) {
    for (int32_t k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), v.r[k]);
  }
};

struct TBlock16 {
  static constexpr int32_t kPixels = 4;
  using Regs = __m128i;
  static inline void Load(const uint8_t* from, Regs& out) {
    out = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), 0x1B);
  }
  static inline void Store(uint8_t* to, const Regs& v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }
};

struct TBlock32 {
  static constexpr int32_t kPixels = 8;
  using Regs = __m256i;
  // Loaded into the caller's register: a 256-bit vector returned by value
  // to the block loop, which has no target of its own, would change the
  // calling convention.
  VC_AVX2 static inline void Load(const uint8_t* from, Regs& out) {
    out = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
                                      _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }
  VC_AVX2 static inline void Store(uint8_t* to, const Regs& v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
  }
};

template <int Bpp, class Block>
VC_LANE_INLINE void ReverseRowsInBlocks(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride) {
  constexpr int32_t block = Block::kPixels;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = top + y * stride;
    int32_t l = 0, r = w;
    for (; r - l >= 2 * block; l += block, r -= block) {
      uint8_t* a = row + l * Bpp;
      uint8_t* b = row + (r - block) * Bpp;
      typename Block::Regs ra, rb;
      Block::Load(a, ra);
      Block::Load(b, rb);
      Block::Store(a, rb);
      Block::Store(b, ra);
    }
    for (--r; l < r; ++l, --r) {
      uint8_t t[Bpp];
      std::memcpy(t, row + l * Bpp, Bpp);
      std::memcpy(row + l * Bpp, row + r * Bpp, Bpp);
      std::memcpy(row + r * Bpp, t, Bpp);
    }
  }
}

template <int Bpp, class Block>
VC_LANE_INLINE void ReverseIntoInBlocks(uint8_t* dst, const uint8_t* src, int32_t w) {
  constexpr int32_t block = Block::kPixels;
  int32_t x = 0;
  for (; x + block <= w; x += block) {
    typename Block::Regs v;
    Block::Load(src + (w - x - block) * Bpp, v);
    Block::Store(dst + x * Bpp, v);
  }
  for (; x < w; ++x) std::memcpy(dst + x * Bpp, src + (w - 1 - x) * Bpp, Bpp);
}

template <int Bpp>
using TWideBlock = std::conditional_t<Bpp == 3, TBlock48, TBlock32>;
template <int Bpp>
using TNarrowBlock = std::conditional_t<Bpp == 3, TBlock48, TBlock16>;

template <int Bpp>
VC_AVX2 void ReverseRowsAvx2(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride) {
  ReverseRowsInBlocks<Bpp, TWideBlock<Bpp>>(top, w, h, stride);
}
template <int Bpp>
VC_AVX2 void ReverseIntoAvx2(uint8_t* dst, const uint8_t* src, int32_t w) {
  ReverseIntoInBlocks<Bpp, TWideBlock<Bpp>>(dst, src, w);
}
template <int Bpp>
VC_SSSE3 void ReverseRowsSsse3(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride) {
  ReverseRowsInBlocks<Bpp, TNarrowBlock<Bpp>>(top, w, h, stride);
}
template <int Bpp>
VC_SSSE3 void ReverseIntoSsse3(uint8_t* dst, const uint8_t* src, int32_t w) {
  ReverseIntoInBlocks<Bpp, TNarrowBlock<Bpp>>(dst, src, w);
}
#endif

// The plain or AVX2 copy of the pixel-by-pixel loops for Bpp.
template <int Bpp>
void ReverseRowsPick(bool wide, uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, uint8_t* spare) {
#if VC_X86_PATHS
  if (wide) return ReverseRowsWide<Bpp>(top, w, h, stride, spare);
#endif
  ReverseRows<Bpp>(top, w, h, stride, spare);
}
template <int Bpp>
auto ReverseIntoPick(bool wide) -> void (*)(uint8_t*, const uint8_t*, int32_t) {
#if VC_X86_PATHS
  if (wide) return ReverseIntoWide<Bpp>;
#endif
  return ReverseInto<Bpp>;
}

}  // namespace

// Both flips at once turn each pair of rows round into each other's place
// in one pass, the first through a spare row; the middle row of an odd
// height turns round on its own.
void TPictureAdjuster::Flip(uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, int32_t bpp) const {
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  std::vector<uint8_t> spare(bytes);
  if (!key_.FlipHorizontal) {
    for (int32_t y = 0; y < h / 2; ++y) {
      uint8_t* a = top + y * stride;
      uint8_t* b = top + (h - 1 - y) * stride;
      std::memcpy(spare.data(), a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, spare.data(), bytes);
    }
    return;
  }
  const bool wide = WideVectors();
#if VC_X86_PATHS
  const TPath path = PathInUse();
  const bool blocks = bpp >= 3 && (wide || (path == TPath::Sse41 && PathPresent(TPath::Sse41)));
#endif
  if (!key_.FlipVertical || h == 1) {
#if VC_X86_PATHS
    if (blocks && wide) return bpp == 3 ? ReverseRowsAvx2<3>(top, w, h, stride) : ReverseRowsAvx2<4>(top, w, h, stride);
    if (blocks) return bpp == 3 ? ReverseRowsSsse3<3>(top, w, h, stride) : ReverseRowsSsse3<4>(top, w, h, stride);
#endif
    switch (bpp) {
      case 1: return ReverseRowsPick<1>(wide, top, w, h, stride, spare.data());
      case 2: return ReverseRowsPick<2>(wide, top, w, h, stride, spare.data());
      case 3: return ReverseRowsPick<3>(wide, top, w, h, stride, spare.data());
      default: return ReverseRowsPick<4>(wide, top, w, h, stride, spare.data());
    }
  }
  void (*into)(uint8_t*, const uint8_t*, int32_t) = nullptr;
  switch (bpp) {
    case 1: into = ReverseIntoPick<1>(wide); break;
    case 2: into = ReverseIntoPick<2>(wide); break;
    case 3: into = ReverseIntoPick<3>(wide); break;
    default: into = ReverseIntoPick<4>(wide); break;
  }
#if VC_X86_PATHS
  if (blocks && wide)
    into = bpp == 3 ? ReverseIntoAvx2<3> : ReverseIntoAvx2<4>;
  else if (blocks)
    into = bpp == 3 ? ReverseIntoSsse3<3> : ReverseIntoSsse3<4>;
#endif
  for (int32_t y = 0; y < h / 2; ++y) {
    uint8_t* a = top + y * stride;
    uint8_t* b = top + (h - 1 - y) * stride;
    into(spare.data(), a, w);
    into(a, b, w);
    std::memcpy(b, spare.data(), bytes);
  }
  if (h % 2) {
    uint8_t* middle = top + (h / 2) * stride;
    std::memcpy(spare.data(), middle, bytes);
    into(middle, spare.data(), w);
  }
}

}  // namespace capture
