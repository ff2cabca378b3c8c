/*
 * Turns a bitmap header into a DibFormat and uses it to convert pixel rows both ways between the
 * packed DIB depths and 32-bit surface pixels. DibFormat::Parse has to succeed first, since the
 * converters take stride, masks and palette from the format without checking them again. Reading
 * an image goes through DibToSurface, which unpacks run-length data with DecodeRle when needed and
 * then hands rows to DibRowTo32. Writing goes through SurfaceToDib and DibRowFrom32, which picks
 * palette entries or squeezes channels into masks. Both directions let MemoryRow settle whether
 * rows run bottom-up or top-down.
 */
#include "platform/win/Dib.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/rtl/ByteOrder.h"

namespace win {

namespace {

#if defined(__x86_64__)
// 24-bit sections are the back buffers pictures are composed in: their
// rows go to and from the drawing surface on every repaint, four pixels to
// a byte shuffle. Each returns how many pixels it converted; the loads and
// stores of 16 bytes for 12 stop where they would pass the row's end, and
// the caller's plain loop does the rest.
bool HasSsse3() {
  // The processor is asked once; later calls read the stored answer, which matters because this is
  // checked for every 24-bit row.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

__attribute__((target("ssse3"))) int32_t Row24To32(const uint8_t* row, uint32_t* out, int32_t count) {
  // An index of -1 makes the shuffle write zero, so the fourth byte of each pixel, its alpha,
  // comes out 0 as in the plain loop.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t x = 0;
  // Six pixels must remain although four are converted: 16 bytes reach into the sixth pixel, as
  // five hold only 15. With count 10 the steps start at 0 and 4, and the caller finishes pixels 8
  // and 9.
  for (; x + 6 <= count; x += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * static_cast<size_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, spread));
  }
  return x;
}

// The four bytes past each store's twelve belong to the next pixels,
// which the next store or the plain loop writes again.
__attribute__((target("ssse3"))) int32_t Row32To24(const uint32_t* in, uint8_t* row, int32_t count) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 6 <= count; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * static_cast<size_t>(x)), _mm_shuffle_epi8(pixels, pack));
  }
  return x;
}
#endif

// Scales a masked field to 8 bits, replicating high bits so full scale
// stays full scale (5-bit 31 becomes 255, not 248).
uint32_t Expand(uint32_t value, uint32_t mask) {
  // A format without this channel, such as 5-5-5 with no alpha, yields 0; the shifts below need at
  // least one mask bit.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  uint32_t v = (value & mask) >> shift;
  if (bits >= 8) return v >> (bits - 8);
  uint32_t out = 0;
  int filled = 0;
  // Copies of the field are appended until there are 8 bits or more, then the surplus is cut. The
  // 5-bit value 16 becomes 10000 10000, and dropping two bits leaves 10000100, or 132.
  while (filled < 8) {
    out = (out << bits) | v;
    filled += bits;
  }
  return out >> (filled - 8);
}

// The reverse of Expand: keeps the high bits of an 8-bit channel and moves them under the mask.
// For mask 0x03E0, 255 becomes 31 and then 0x03E0; 132 becomes 16 again, so expanded 5-bit values
// survive the round trip.
uint32_t Compress(uint32_t value8, uint32_t mask) {
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const uint32_t v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
  return (v << shift) & mask;
}

}  // namespace

// Checks sizes before reading past the fixed header, and fills the fields in order: the masks
// decide where the colour table starts. On false some fields may already be changed, so the format
// must not be used.
bool DibFormat::Parse(const void* info, size_t available, UINT usage) {
  const auto* p = static_cast<const uint8_t*>(info);
  if (!p || available < 12) return false;
  const uint32_t headerSize = rtl::LeU32(p);
  size_t entrySize = 4;
  if (headerSize == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
    width = rtl::LeU16(p + 4);
    height = rtl::LeU16(p + 6);
    bitCount = rtl::LeU16(p + 10);
    compression = BI_RGB;
    entrySize = 3;
    // Set explicitly, because this header has no signed height and the object may hold values from
    // an earlier Parse.
    topDown = false;
  } else if (headerSize >= 40 && headerSize <= available) {
    width = static_cast<int32_t>(rtl::LeU32(p + 4));
    const int32_t h = static_cast<int32_t>(rtl::LeU32(p + 8));
    bitCount = rtl::LeU16(p + 14);
    compression = rtl::LeU32(p + 16);
    topDown = h < 0;
    height = h < 0 ? -h : h;
  } else {
    return false;
  }
  // Zero sizes and those above 262,144 fail here, so stride and height are above zero in a format
  // that parsed.
  if (width <= 0 || height <= 0 || width > (1 << 16) * 4 || height > (1 << 16) * 4) return false;
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  // Run-length data fits just its own depth and bottom-up order; DecodeRle counts rows upward from
  // the bottom and relies on this.
  if (compression == BI_RLE8 && (bitCount != 8 || topDown)) return false;
  if (compression == BI_RLE4 && (bitCount != 4 || topDown)) return false;
  if (compression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) return false;
  if (compression > BI_BITFIELDS) return false;
  stride = DibStride(width, bitCount);

  size_t tableOffset = headerSize;
  alphaMask = 0;
  if (compression == BI_BITFIELDS) {
    if (headerSize >= 52) {  // V2 and later carry the masks inside the header
      redMask = rtl::LeU32(p + 40);
      greenMask = rtl::LeU32(p + 44);
      blueMask = rtl::LeU32(p + 48);
      if (headerSize >= 56) alphaMask = rtl::LeU32(p + 52);
    } else {
      // With a 40-byte header the three masks follow it, pushing the colour table 12 bytes
      // further; alphaMask stays 0.
      if (available < headerSize + 12) return false;
      redMask = rtl::LeU32(p + headerSize);
      greenMask = rtl::LeU32(p + headerSize + 4);
      blueMask = rtl::LeU32(p + headerSize + 8);
      tableOffset += 12;
    }
  } else if (bitCount == 16) {
    redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
  } else if (bitCount == 32) {
    redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF, alphaMask = 0xFF000000u;
  }

  palette.clear();
  if (bitCount <= 8) {
    size_t count = size_t{1} << bitCount;
    if (headerSize >= 40) {
      const uint32_t used = rtl::LeU32(p + 32);
      // Zero means a full table, and a larger number than the depth can index is ignored. An 8-bit
      // image with 16 here gets 16 entries, not 256.
      if (used && used < count) count = used;
    }
    if (usage == DIB_PAL_COLORS) {
      // Indices into the selected palette: at 32 bits per pixel there is
      // none, so the indices fall back to the system's first entries.
      for (size_t i = 0; i < count; ++i) palette.push_back(0);
      return true;
    }
    // A full 8-bit table after a 40-byte header needs 40 + 256 * 4 = 1064 bytes.
    if (available < tableOffset + count * entrySize) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = p + tableOffset + i * entrySize;
      // The table stores blue, green, red; a fourth byte, where there is one, is dropped so
      // entries compare cleanly with masked RGB values.
      palette.push_back((static_cast<uint32_t>(e[2]) << 16) | (e[1] << 8) | e[0]);
    }
  }
  return true;
}

void DibRowTo32(const DibFormat& f, const uint8_t* row, uint32_t* out, int32_t count) {
  const size_t pal = f.palette.size();
  // A short palette is legal, so pixel indices past its end come out black instead of reading
  // beyond the vector.
  auto entry = [&](uint32_t i) { return i < pal ? f.palette[i] : 0u; };
  switch (f.bitCount) {
    case 1:
      // The leftmost pixel sits in the highest bit: pixel 10 is in byte 1, shifted down by 5.
      for (int32_t x = 0; x < count; ++x) out[x] = entry((row[x >> 3] >> (7 - (x & 7))) & 1);
      break;
    case 4:
      for (int32_t x = 0; x < count; ++x) out[x] = entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
      break;
    case 8:
      for (int32_t x = 0; x < count; ++x) out[x] = entry(row[x]);
      break;
    case 16:
      for (int32_t x = 0; x < count; ++x) {
        const uint32_t v = rtl::LeU16(row + 2 * x);
        out[x] = (Expand(v, f.redMask) << 16) | (Expand(v, f.greenMask) << 8) | Expand(v, f.blueMask) |
                 (Expand(v, f.alphaMask) << 24);
      }
      break;
    case 24: {
      int32_t x = 0;
#if defined(__x86_64__)
      if (HasSsse3()) x = Row24To32(row, out, count);
#endif
      for (; x < count; ++x) {
        const uint8_t* s = row + 3 * x;
        out[x] = (static_cast<uint32_t>(s[2]) << 16) | (s[1] << 8) | s[0];
      }
      break;
    }
    case 32:
      // The layout already matches the surface, so the row is copied whole. A BI_BITFIELDS format
      // without an alpha mask takes the slower path, where Expand turns its unused fourth byte
      // into alpha 0.
      if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF &&
          (f.alphaMask == 0xFF000000u || f.compression == BI_RGB)) {
        std::memcpy(out, row, static_cast<size_t>(count) * 4);
      } else {
        for (int32_t x = 0; x < count; ++x) {
          const uint32_t v = rtl::LeU32(row + 4 * x);
          out[x] = (Expand(v, f.redMask) << 16) | (Expand(v, f.greenMask) << 8) | Expand(v, f.blueMask) |
                   (Expand(v, f.alphaMask) << 24);
        }
      }
      break;
  }
}

// The first entry wins a tie, and an empty palette gives 0. The largest distance, 3 * 255 * 255 =
// 195075, lies well below the starting value, so a non-empty palette has a real winner.
int NearestPaletteIndex(const std::vector<uint32_t>& palette, uint32_t rgb) {
  int best = 0;
  int bestDistance = 1 << 30;
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = r - static_cast<int>((palette[i] >> 16) & 0xFF);
    const int dg = g - static_cast<int>((palette[i] >> 8) & 0xFF);
    const int db = b - static_cast<int>(palette[i] & 0xFF);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

void DibRowFrom32(const DibFormat& f, const uint32_t* in, uint8_t* row, int32_t count) {
  switch (f.bitCount) {
    case 1:
    case 4:
    case 8: {
      // No masked colour can equal this, so the first pixel is looked up; after that a run of one
      // colour costs a single palette search.
      uint32_t lastRgb = 0xFFFFFFFFu;
      int lastIndex = 0;
      const int perByte = 8 / f.bitCount;
      // Pixels are ORed in below, so old bits must go first. Five 4-bit pixels clear (20 + 7) / 8
      // = 3 bytes; the row's padding is left alone.
      std::memset(row, 0, (static_cast<size_t>(count) * f.bitCount + 7) / 8);
      for (int32_t x = 0; x < count; ++x) {
        const uint32_t rgb = in[x] & 0xFFFFFF;
        if (rgb != lastRgb) {
          lastRgb = rgb;
          lastIndex = NearestPaletteIndex(f.palette, rgb);
        }
        // Earlier pixels take the higher bits: at 4 bits, pixel 0 shifts by 4 and pixel 1 by 0.
        const int shift = (perByte - 1 - x % perByte) * f.bitCount;
        row[x / perByte] |= static_cast<uint8_t>(lastIndex << shift);
      }
      break;
    }
    case 16:
      for (int32_t x = 0; x < count; ++x) {
        const uint32_t v = in[x];
        const uint32_t o = Compress((v >> 16) & 0xFF, f.redMask) | Compress((v >> 8) & 0xFF, f.greenMask) |
                           Compress(v & 0xFF, f.blueMask) | Compress(v >> 24, f.alphaMask);
        row[2 * x] = static_cast<uint8_t>(o);
        row[2 * x + 1] = static_cast<uint8_t>(o >> 8);
      }
      break;
    case 24: {
      int32_t x = 0;
#if defined(__x86_64__)
      if (HasSsse3()) x = Row32To24(in, row, count);
#endif
      for (; x < count; ++x) {
        row[3 * x] = static_cast<uint8_t>(in[x]);
        row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
      }
      break;
    }
    case 32:
      // The top byte of the pixel goes along here whatever alphaMask says; the masked path below
      // writes it only through that mask.
      if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF) {
        std::memcpy(row, in, static_cast<size_t>(count) * 4);
      } else {
        for (int32_t x = 0; x < count; ++x) {
          const uint32_t v = in[x];
          const uint32_t o = Compress((v >> 16) & 0xFF, f.redMask) | Compress((v >> 8) & 0xFF, f.greenMask) |
                             Compress(v & 0xFF, f.blueMask) | Compress(v >> 24, f.alphaMask);
          std::memcpy(row + 4 * x, &o, 4);
        }
      }
      break;
  }
}

bool DecodeRle(const DibFormat& f, const uint8_t* data, size_t size, std::vector<uint8_t>* rows) {
  // Starting from zeros gives skipped pixels index 0 and lets 4-bit pixels be ORed in; the
  // position never moves back within a row or to an earlier row, so no nibble is written twice.
  rows->assign(f.ImageSize(), 0);
  const bool four = f.compression == BI_RLE4;
  int32_t x = 0, y = 0;  // y counts memory rows (bottom-up)
  // Pixels outside the picture are dropped but still advance x, so an overlong run cannot spill
  // into the next row.
  auto put = [&](int index) {
    if (x < f.width && y < f.height) {
      uint8_t* row = rows->data() + f.stride * static_cast<size_t>(y);
      if (four) {
        row[x >> 1] |= static_cast<uint8_t>((index & 0xF) << ((x & 1) ? 0 : 4));
      } else {
        row[x] = static_cast<uint8_t>(index);
      }
    }
    ++x;
  };
  size_t i = 0;
  while (i + 1 < size) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count) {
      // A 4-bit run alternates the two nibbles of its value: count 5 with value 0x12 gives 1, 2,
      // 1, 2, 1.
      for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) break;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a word
      // Values 0 to 2 are the escapes above, so a literal run has at least 3 pixels. Five 4-bit
      // pixels take 3 bytes, and the padding below advances i by 4.
      const size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > size) break;
      for (int k = 0; k < value; ++k)
        put(four ? ((k & 1) ? data[i + k / 2] & 0xF : data[i + k / 2] >> 4) : data[i + k]);
      i += (bytes + 1) & ~size_t{1};
    }
    if (y >= f.height) return true;
  }
  // The data ended without its end mark: what was decoded is kept if the position moved at all, so
  // a truncated picture still shows.
  return y > 0 || x > 0;
}

// The surface is resized only after the data has proved long enough, so a failed call leaves it as
// it was.
bool DibToSurface(const DibFormat& f, const uint8_t* bits, size_t size, Surface* out) {
  std::vector<uint8_t> expanded;
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    if (!DecodeRle(f, bits, size, &expanded)) return false;
    // From here the unpacked rows stand in for the input; they have the same depth and stride, so
    // the row loop needs no special case.
    bits = expanded.data();
    size = expanded.size();
  }
  if (size < f.ImageSize()) return false;
  out->Resize(f.width, f.height);
  for (int32_t y = 0; y < f.height; ++y)
    DibRowTo32(f, bits + f.stride * static_cast<size_t>(f.MemoryRow(y)), out->Row(y), f.width);
  return true;
}

// Copies the top left area both sizes share and leaves the other bytes of the target untouched.
// The caller must provide f.ImageSize() bytes, since no size is passed; in a bottom-up image 10
// rows high, surface row 0 lands in memory row 9.
void SurfaceToDib(const Surface& s, const DibFormat& f, uint8_t* bits) {
  const int32_t w = std::min(s.Width(), f.width);
  const int32_t h = std::min(s.Height(), f.height);
  for (int32_t y = 0; y < h; ++y) DibRowFrom32(f, s.Row(y), bits + f.stride * static_cast<size_t>(f.MemoryRow(y)), w);
}

}  // namespace win
