// The frame grabber's picture adjustments. Lightness and saturation in HSL
// only scale each pixel's distance from its own lightness, by a factor
// that depends on max + min alone, so they cost a max, a min, one division
// and three multiply-adds per pixel, written as explicit lanes of eight (a
// table look-up per pixel, and the loop vectoriser's treatment of the
// division and the choices, ran one lane at a time and cost several times
// as much). A hue turn adds the pixel's place on the colour hexagon.
#include "capture/VcPictureAdjust.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

template <bool Modulate, bool TurnHue>
inline void ModulateRun(int32_t* __restrict Rp, int32_t* __restrict Gp, int32_t* __restrict Bp, const TColourTables t) {
  if constexpr (!Modulate && !TurnHue) return;
  TLanesI R, G, B;
  std::memcpy(&R, Rp, sizeof R);
  std::memcpy(&G, Gp, sizeof G);
  std::memcpy(&B, Bp, sizeof B);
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
    int32_t* out[3] = {Rp, Gp, Bp};
    for (int32_t ch = 0; ch < 3; ++ch) {
      TLanesF x = place[ch] + h;
      // x stays well above -1200, so the shifted truncation is a floor.
      x -= 12.f * __builtin_convertvector(__builtin_convertvector(x * (1.f / 12.f) + 100.f, TLanesI) - 100, TLanesF);
      TLanesF ramp = x - 3.f < 9.f - x ? x - 3.f : 9.f - x;
      ramp = ramp < -one ? -one : ramp > one ? one : ramp;
      TLanesF v = light - k * ramp;
      v = v < zero ? zero : v > full ? full : v;
      const TLanesI out8 = __builtin_convertvector(v, TLanesI);
      std::memcpy(out[ch], &out8, sizeof out8);
    }
  } else {
    const TLanesF half = 0.5f * s;
    TLanesI* lanes[3] = {&R, &G, &B};
    int32_t* out[3] = {Rp, Gp, Bp};
    for (int32_t ch = 0; ch < 3; ++ch) {
      TLanesF v = light + ratio * (__builtin_convertvector(*lanes[ch], TLanesF) - half);
      v = v < zero ? zero : v > full ? full : v;
      const TLanesI out8 = __builtin_convertvector(v, TLanesI);
      std::memcpy(out[ch], &out8, sizeof out8);
    }
  }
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

template <int Bpp, bool Modulate, bool TurnHue>
void ColourPick(bool grey, bool lut, uint8_t* top, int32_t w, int32_t h, ptrdiff_t stride, const TColourTables& t) {
  if (grey)
    ColourRows<Bpp, Modulate, TurnHue, true, true>(top, w, h, stride, t);
  else if (lut)
    ColourRows<Bpp, Modulate, TurnHue, false, true>(top, w, h, stride, t);
  else
    ColourRows<Bpp, Modulate, TurnHue, false, false>(top, w, h, stride, t);
}

}  // namespace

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
