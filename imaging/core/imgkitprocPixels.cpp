/*
 * Turns pixels, bits and rows from one layout into another and gathers or reshapes colour
 * statistics. ReadRowRGB is the common way in for the mean colour and the two-colour packing: it
 * unpacks one row into TRGB triples, so those two need no code per pixel format. Red/blue swapping
 * of 24-bit rows goes through CopySwapRB24, which hands full groups of 16 pixels to the vector
 * loop and the remainder to the byte loop. Histogram matching counts the reference once and then
 * rewrites the other picture channel by channel. No routine leaves results behind for a later
 * call; what they share is constant tables and a processor check made once.
 */
#include "imaging/core/imgkitprocPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/ikutilsSupport.h"

namespace imaging {

// ---- HSL ----

void RGBToHSL(double& hue, double& saturation, double& lightness, uint32_t color) {
  // All three results lie in 0..1, with hue as a fraction of a full turn. Orange 0xFF8000 gives
  // lightness 0.5, saturation 1 and hue 0.502 / 6 = 0.084.
  const double r = ((color >> 16) & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = (color & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  lightness = (mx + mn) / 2;
  hue = saturation = 0;
  // Grays leave here with hue and saturation 0. Going on would divide by d = 0, and for black by
  // mx + mn = 0 as well.
  if (mx == mn) return;
  const double d = mx - mn;
  saturation = lightness >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double h;
  // Each branch measures the position within a third of the colour circle, centred on the
  // strongest channel: red at 0, green at 2, blue at 4. Red wins ties.
  if (mx == r)
    h = (g - b) / d;
  else if (mx != g)
    h = (r - g) / d + 4;
  else
    h = (b - r) / d + 2;
  hue = h / 6;
  // Only the red branch can go below zero, when blue exceeds green: 0xFF0080 gives -0.084, which
  // wraps to 0.916.
  if (hue < 0) hue += 1;
}

// One channel as a function of its place t on the hue circle: it climbs from p to q over the first
// sixth, stays at q up to one half, falls back to p by two thirds and stays there. t is wrapped by
// a single turn, so it must lie within -1..2.
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

void HSLToRGB(TRGB& color, double hue, double saturation, double lightness) {
  // One turn is added or taken off at most, so hue has to be within -1..2; saturation and
  // lightness may be out of range and are clamped.
  if (hue < 0) hue += 1;
  if (hue > 1) hue -= 1;
  saturation = std::clamp(saturation, 0.0, 1.0);
  lightness = std::clamp(lightness, 0.0, 1.0);
  double r = lightness, g = lightness, b = lightness;
  if (saturation != 0) {
    // q is the highest and p the lowest channel value, lying evenly about the lightness. Hue 0,
    // saturation 1, lightness 0.5 gives q = 1 and p = 0; red reads the curve at 1/3 and gets q,
    // green reads it at 0 and gets p, so the result is 255, 0, 0.
    const double q = lightness > 0.5 ? lightness + saturation - lightness * saturation : lightness * (1 + saturation);
    const double p = 2 * lightness - q;
    r = HueToChannel(p, q, hue + 1.0 / 3);
    g = HueToChannel(p, q, hue);
    b = HueToChannel(p, q, hue - 1.0 / 3);
  }
  auto toByte = [](double v) { return ClampByte(static_cast<int32_t>(std::nearbyint(v * 255))); };
  color = CreateRGB(toByte(r), toByte(g), toByte(b));
}

// ---- mean colour and two-colour packing ----

void ImageMeanRGB(TIKBitmap* bitmap, int32_t& red, int32_t& green, int32_t& blue) {
  // An empty picture reports black, and the early return keeps the divisions by width and height
  // away from zero.
  red = green = blue = 0;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  if (width <= 0 || height <= 0) return;
  std::vector<TRGB> row(static_cast<size_t>(width));
  int64_t tr = 0, tg = 0, tb = 0;
  for (int32_t y = 0; y < height; ++y) {
    ReadRowRGB(bitmap, y, row.data());
    int64_t sr = 0, sg = 0, sb = 0;
    for (const TRGB& c : row) {
      sr += c.r;
      sg += c.g;
      sb += c.b;
    }
    // Each row is reduced to a truncated mean before the rows are averaged, and that average is
    // truncated too. Rows with reds 10, 11 and 11, 11 give 10 and 11, then 21 / 2 = 10, where the
    // exact mean is 10.75. The result can fall short by almost 2 levels.
    tr += sr / width;
    tg += sg / width;
    tb += sb / width;
  }
  red = static_cast<int32_t>(tr / height);
  green = static_cast<int32_t>(tg / height);
  blue = static_cast<int32_t>(tb / height);
}

// Writes exactly Width() entries, so a caller can reuse one buffer for all rows, as the loops in
// this unit do.
void ReadRowRGB(TIKBitmap* bitmap, int32_t y, TRGB* out) {
  const int32_t width = bitmap->Width();
  const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
  switch (bitmap->PixelFormat()) {
    case ikNoFormat: std::fill_n(out, width, TRGB{}); break;
    case ikMono1:
      for (int32_t x = 0; x < width; ++x)
        out[x] = GetBit(row, static_cast<uint32_t>(x)) ? CreateRGB(255, 255, 255) : TRGB{};
      break;
    case ikPalette8:
      for (int32_t x = 0; x < width; ++x) out[x] = bitmap->GetPaletteColor(row[x]);
      break;
    case ikGray8:
      for (int32_t x = 0; x < width; ++x) out[x] = CreateRGB(row[x], row[x], row[x]);
      break;
    case ikGray16:
      for (int32_t x = 0; x < width; ++x) {
        const auto v = static_cast<uint8_t>(IKLoad<uint16_t>(row + 2 * x) >> 8);
        out[x] = CreateRGB(v, v, v);
      }
      break;
    // The plain copy relies on TRGB being three bytes with its fields in the same order as a
    // 24-bit pixel in memory.
    case ikRGB24: std::memcpy(out, row, static_cast<size_t>(width) * 3); break;
    case ik32f:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = FloatToByte(IKLoad<float>(row + 4 * x));
        out[x] = CreateRGB(v, v, v);
      }
      break;
    case ikCMYK:
      for (int32_t x = 0; x < width; ++x) out[x] = CMYKToRGB(IKLoad<TCMYK>(row + 4 * x));
      break;
    case ikRGB48:
      for (int32_t x = 0; x < width; ++x) {
        const auto c = IKLoad<TRGB48>(row + 6 * x);
        out[x] =
            CreateRGB(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8), static_cast<uint8_t>(c.b >> 8));
      }
      break;
    case ikCIELab:
      for (int32_t x = 0; x < width; ++x) out[x] = CIELabToRGB(PackCIELab(IKLoad<TCIELab>(row + 3 * x)));
      break;
  }
}

// Bits are assigned while the colours are still being discovered: clear for the first colour met,
// set for anything else. Which of the two is darker is known only at the end, where the bits may
// be inverted. color1 and color2 are overwritten even when the result is null.
std::unique_ptr<TIKBitmap> ConvertTwoColorsTo1Bit(TIKBitmap* bitmap, TRGB& color1, TRGB& color2) {
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  THash1 colors(13);
  auto result = std::make_unique<TIKBitmap>();
  result->Allocate(width, height, ikMono1);
  std::vector<TRGB> row(static_cast<size_t>(std::max(width, 1)));
  std::vector<uint8_t> bits(static_cast<size_t>(result->RowLength()));
  // Scanning stops after the row in which a third colour turns up, so a full-colour picture is
  // usually rejected early.
  for (int32_t y = 0; y < height && colors.Count() <= 2; ++y) {
    ReadRowRGB(bitmap, y, row.data());
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t x = 0; x < width; ++x) {
      const TRGB c = row[static_cast<size_t>(x)];
      // Insert answers true for a colour not met before, so the count right after it tells which
      // output the colour belongs to.
      if (colors.Insert(static_cast<uint32_t>(PackRGB(c)))) {
        if (colors.Count() == 1)
          color1 = c;
        else
          color2 = c;
      }
      SetBit(bits.data(), static_cast<uint32_t>(x), !(c == color1));
    }
    std::memcpy(result->ScanLine(y), bits.data(), bits.size());
  }
  if (colors.Count() != 2) return nullptr;
  const int32_t w1 = color1.r * GrayWeightRed + color1.g * GrayWeightGreen + color1.b * GrayWeightBlue;
  const int32_t w2 = color2.r * GrayWeightRed + color2.g * GrayWeightGreen + color2.b * GrayWeightBlue;
  // Compares rounded gray values. If white came first and black second, the bits are flipped and
  // the colours exchanged, so clear again means color1, now black. When both round to the same
  // gray, the order of appearance stands.
  if (std::nearbyint(w2 / 100.0) < std::nearbyint(w1 / 100.0)) {
    InvertBits(result.get());
    std::swap(color1, color2);
  }
  return result;
}

int32_t FindNearestColor(const TRGB* palette, int32_t count, uint32_t color) {
  const int32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  // Distance is the sum of the channel differences, at most 3 x 255 = 765, so the starting 1000 is
  // beaten by the first entry. Ties keep the lowest index; an empty palette yields 0.
  int32_t best = 1000, index = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = std::abs(r - palette[i].r) + std::abs(g - palette[i].g) + std::abs(b - palette[i].b);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

// ---- bits ----

void CopyBits(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBit, int32_t count,
              int32_t sourceBytes) {
  if (count < 1 || destBit < 0 || sourceBit < 0) return;
  if (destBit % 8 == 0 && sourceBit % 8 == 0) {
    // Whole bytes move as bytes (memmove keeps an overlapping shift
    // right), so a wide 1-bit row costs its bytes, not its bits.
    const int64_t first = sourceBit / 8;
    const int64_t whole = count / 8;
    const int32_t rest = count % 8;
    // Source bytes from sourceBytes onward are never read; the bits they would have supplied
    // become 0.
    const int64_t available = std::max<int64_t>(0, sourceBytes - first);
    uint8_t* to = dest + destBit / 8;
    const int64_t n = std::min(whole, available);
    // Must be fetched before the move: when a row is shifted right in place, memmove overwrites
    // this very source byte.
    const uint8_t tail = whole < available ? source[first + whole] : 0;
    if (n > 0) std::memmove(to, source + first, static_cast<size_t>(n));
    if (whole > n) std::memset(to + n, 0, static_cast<size_t>(whole - n));
    if (rest > 0) {
      // Bits count from the most significant end. With rest = 3, keep is 0x1F: the top three bits
      // come from the source and the lower five stay as they were.
      const auto keep = static_cast<uint8_t>(0xFF >> rest);
      to[whole] = static_cast<uint8_t>((to[whole] & keep) | (tail & ~keep));
    }
    return;
  }
  // The source run goes through a buffer first, so that overlapping
  // source and destination (a row shifted in place) read the old bits.
  const int64_t first = sourceBit / 8;
  // Bytes spanned by the run, counted from the start of its first byte, plus 8 spare. For 10 bits
  // from source bit 3 that is (10 + 3 + 7) / 8 + 8 = 10.
  const int64_t wanted = (static_cast<int64_t>(count) + sourceBit % 8 + 7) / 8 + 8;
  const int64_t available = std::max<int64_t>(0, sourceBytes - first);
  const int64_t n = std::min(wanted, available);
  // Short runs (a narrow tile's row) need no allocation.
  uint8_t local[64] = {};
  std::vector<uint8_t> large;
  uint8_t* buffer = local;
  // The local buffer serves runs of up to 448 bits including the offset into the first byte. Both
  // buffers start zeroed, which is what makes bits beyond the available source read as 0.
  if (wanted > static_cast<int64_t>(sizeof local)) {
    large.assign(static_cast<size_t>(wanted), 0);
    buffer = large.data();
  }
  if (n > 0) std::memcpy(buffer, source + first, static_cast<size_t>(n));
  const int32_t offset = sourceBit % 8;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = static_cast<uint32_t>(offset + i);
    SetBit(dest, static_cast<uint32_t>(destBit + i), GetBit(buffer, s) != 0);
  }
}

void InvertBits(TIKBitmap* bitmap) {
  if (bitmap->PixelFormat() != ikMono1) return;
  const int32_t rowLength = bitmap->RowLength();
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t i = 0; i < rowLength / 2 * 2; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}

// ---- swaps ----

namespace {

void CopySwapRB24Bytes(uint8_t* dest, const uint8_t* source, int32_t count) {
  for (int32_t i = 0; i < count; ++i, dest += 3, source += 3) {
    // All three bytes are read before the first write, because dest and source may be the same
    // pixel.
    const uint8_t a = source[0], b = source[1], c = source[2];
    dest[0] = c;
    dest[1] = b;
    dest[2] = a;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte shuffles for 16 pixels (48 bytes, three vectors): output vector `o`
// takes from input vector `i` the bytes Masks[o][i] names (0x80: none).
struct SwapMasks {
  // The alignment is required by the aligned loads that fetch these masks.
  alignas(16) uint8_t m[3][3][16];
  constexpr SwapMasks() : m{} {
    for (int j = 0; j < 48; ++j) {
      // Output byte j takes the mirrored byte of its own pixel. For j = 15 that is 15 + 2 - 0 =
      // 17, byte 1 of the second input vector: pixels straddle the 16-byte vectors, so a
      // neighbouring vector has to contribute.
      const int from = 3 * (j / 3) + 2 - j % 3;
      for (int i = 0; i < 3; ++i) m[j / 16][i][j % 16] = from / 16 == i ? static_cast<uint8_t>(from % 16) : 0x80;
    }
  }
};
constexpr SwapMasks kSwapMasks;

// Every 48 bytes are loaded before any of them is stored, so the copy may
// be done in place.
__attribute__((target("ssse3"))) int32_t CopySwapRB24Ssse3(uint8_t* dest, const uint8_t* source, int32_t count) {
  const auto mask = [](int o, int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kSwapMasks.m[o][i])); };
  // Masks (0, 2) and (2, 0) are left out: a pixel spans three bytes, so the first output never
  // needs the third input, nor the last output the first. An index of 0x80 makes the shuffle
  // produce zero, which lets the parts be joined with OR.
  const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2),
                m21 = mask(2, 1), m22 = mask(2, 2);
  int32_t done = 0;
  // Only full groups of 16 pixels are handled, so nothing past the row is read or written. For
  // count 50 it returns 48 and the caller finishes the last 2.
  for (; done + 16 <= count; done += 16, source += 48, dest += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
    const __m128i x = _mm_or_si128(_mm_shuffle_epi8(a, m00), _mm_shuffle_epi8(b, m01));
    const __m128i y =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m10), _mm_shuffle_epi8(b, m11)), _mm_shuffle_epi8(c, m12));
    const __m128i z = _mm_or_si128(_mm_shuffle_epi8(b, m21), _mm_shuffle_epi8(c, m22));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), y);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 32), z);
  }
  return done;
}
#endif

}  // namespace

// Decoders swap every row of a picture, so this runs 16 pixels to a step
// where the processor can shuffle bytes.
void CopySwapRB24(uint8_t* dest, const uint8_t* source, int32_t count) {
  int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  // Asked once, on the first call. Without byte shuffles done stays 0 and the byte loop below
  // takes the whole row.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) done = CopySwapRB24Ssse3(dest, source, count);
#endif
  CopySwapRB24Bytes(dest + 3 * static_cast<size_t>(done), source + 3 * static_cast<size_t>(done), count - done);
}

void SwapRB24(uint8_t* buffer, int32_t count) { CopySwapRB24(buffer, buffer, count); }

void SwapRB48(uint8_t* buffer, int32_t count) {
  for (int32_t i = 0; i < count; ++i, buffer += 6) {
    // The low and high bytes of a sample move separately but keep their order, so the buffer needs
    // no 16-bit alignment.
    std::swap(buffer[0], buffer[4]);
    std::swap(buffer[1], buffer[5]);
  }
}

void SwapRBTriples(TRGB* colors, int32_t count) {
  for (int32_t i = 0; i < count; ++i) std::swap(colors[i].r, colors[i].b);
}

// ---- 1-bit expansion and platform bitmaps ----

namespace {

// j / 3 is the pixel within the byte, the leftmost being the top bit. Entry 0x80 is three bytes of
// 255 followed by 21 zeros.
constexpr std::array<std::array<uint8_t, 24>, 256> MakeExpandBitsTable() {
  std::array<std::array<uint8_t, 24>, 256> table{};
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 24; ++j) table[i][j] = (i >> (7 - j / 3)) & 1 ? 255 : 0;
  return table;
}

}  // namespace

// Worked out by the compiler: nothing builds it as the program starts, and
// no thread can read it while another writes it.
constinit const std::array<std::array<uint8_t, 24>, 256> ExpandBitsTable = MakeExpandBitsTable();

void Expand1BitTBitmapTo24(forms::TBitmap* source, forms::TBitmap* target, TProgressRec& progress) {
  target->SetSize(1, 1);
  target->SetPixelFormat(forms::pf24bit);
  const int width = source->Width(), height = source->Height();
  target->SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const auto* in = static_cast<const uint8_t*>(source->ScanLine(y));
    auto* out = static_cast<uint8_t*>(target->ScanLine(y));
    const int full = width / 8;
    // Each source byte becomes 24 output bytes by one table copy. At width 10 one full byte is
    // expanded, then the first 2 pixels (6 bytes) of the next entry, so the copy ends with the
    // last pixel. Set bits become white whatever palette the source has.
    for (int i = 0; i < full; ++i) std::memcpy(out + 24 * i, ExpandBitsTable[in[i]].data(), 24);
    if (width % 8) std::memcpy(out + 24 * full, ExpandBitsTable[in[full]].data(), static_cast<size_t>(width % 8) * 3);
    // The added half keeps the figure below 100 even on the last row: a height of 4 reports 22,
    // 44, 66 and 88.
    if (progress.Callback)
      progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(100 / (height + 0.5) * (y + 1)));
  }
}

void CopyTBitmap(forms::TBitmap* source, forms::TBitmap* target) {
  // An empty source leaves the target at 1 x 1 in the source's format, not empty.
  if (source->Width() == 0 || source->Height() == 0) {
    target->SetSize(1, 1);
    target->SetPixelFormat(source->PixelFormat());
    return;
  }
  // A target that already matches in size and format keeps its storage, and only its rows are
  // overwritten.
  if (source->Width() != target->Width() || source->Height() != target->Height() ||
      source->PixelFormat() != target->PixelFormat()) {
    target->SetSize(1, 1);
    target->SetPixelFormat(source->PixelFormat());
    target->SetSize(source->Width(), source->Height());
  }
  // Row by row: the two bitmaps need not share a row order in memory.
  const int64_t rowBytes = TBitmapRowLength(target->Width(), target->PixelFormat());
  for (int y = 0; y < source->Height(); ++y)
    std::memcpy(target->ScanLine(y), source->ScanLine(y), static_cast<size_t>(rowBytes));
}

// The caller owns the copy; an empty source yields a 1 x 1 bitmap, as CopyTBitmap decides.
std::unique_ptr<forms::TBitmap> DuplicateTBitmap(forms::TBitmap* source) {
  auto copy = std::make_unique<forms::TBitmap>();
  CopyTBitmap(source, copy.get());
  return copy;
}

// Maps each level to its cumulative share of this picture, then to the reference level whose
// cumulative share is closest. If half the pixels are 0 and half 200, they equalize to 127 and
// 255; against a reference that is entirely level 100, whose curve is 0 below 100 and 255 from
// there on, they become 0 and 100.
void MatchChannel(TIKBitmap* bitmap, int32_t channel, const std::array<int64_t, 256>& referenceCounts,
                  int64_t referenceTotal) {
  const TIKPixelFormat format = bitmap->PixelFormat();
  // Unsuitable input leaves the picture unchanged; the total must be positive because it divides
  // below.
  if ((format != ikRGB24 && format != ikRGB48) || bitmap->IsEmpty() || channel < 0 || channel > 2 ||
      referenceTotal <= 0)
    return;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const bool wide = format == ikRGB48;
  // 48-bit pixels hold red, green, blue: blue is the third word.
  const int32_t word = 2 - channel;
  auto level = [&](const uint8_t* row, int32_t x) -> int32_t {
    if (!wide) return row[3 * x + channel];
    uint16_t v;
    std::memcpy(&v, row + 6 * x + 2 * word, 2);
    return v >> 8;
  };
  std::array<int64_t, 256> counts{};
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < width; ++x) ++counts[static_cast<size_t>(level(row, x))];
  }
  const double pixels = static_cast<double>(width) * height;
  std::array<int32_t, 256> equalized{};
  int64_t cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += counts[static_cast<size_t>(v)];
    // The running count ends at the number of pixels, so the values rise from 0 to at most 255 and
    // can index the matched table directly.
    equalized[static_cast<size_t>(v)] = static_cast<int32_t>(cumulative * 255 / pixels);
  }
  std::array<double, 256> curve{};
  int64_t refCumulative = 0;
  for (int j = 0; j < 256; ++j) {
    refCumulative += referenceCounts[static_cast<size_t>(j)];
    curve[static_cast<size_t>(j)] = 255.0 / referenceTotal * refCumulative;
  }
  std::array<int32_t, 256> matched{};
  for (int i = 0; i < 256; ++i) {
    int32_t best = 0;
    double nearest = std::fabs(curve[0] - i);
    for (int j = 1; j < 256; ++j)
      if (std::fabs(curve[static_cast<size_t>(j)] - i) < nearest) {
        nearest = std::fabs(curve[static_cast<size_t>(j)] - i);
        best = j;
      }
    matched[static_cast<size_t>(i)] = best;
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const int32_t v = matched[static_cast<size_t>(equalized[static_cast<size_t>(level(row, x))])];
      if (!wide) {
        row[3 * x + channel] = static_cast<uint8_t>(v);
      } else {
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 0 stays 0.
        // A 48-bit channel therefore ends up with at most 256 distinct values.
        const auto w = static_cast<uint16_t>(v * 257);
        std::memcpy(row + 6 * x + 2 * word, &w, 2);
      }
    }
  }
}

void MatchHistograms(TIKBitmap* reference, TIKBitmap* bitmap) {
  if (reference->PixelFormat() != ikRGB24 || reference->IsEmpty() || bitmap->IsEmpty()) return;
  // All three histograms are complete before the first channel is rewritten, so the reference may
  // even be the picture itself.
  std::array<std::array<int64_t, 256>, 3> counts{};
  const int32_t width = reference->Width();
  for (int32_t y = 0; y < reference->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(reference->ScanLine(y));
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ++counts[static_cast<size_t>(c)][row[3 * x + c]];
  }
  const int64_t total = static_cast<int64_t>(width) * reference->Height();
  // Each pass touches only its own channel, so the order of the three does not matter.
  // MatchChannel checks the format of the picture being changed.
  for (int c = 0; c < 3; ++c) MatchChannel(bitmap, c, counts[static_cast<size_t>(c)], total);
}

}  // namespace imaging
