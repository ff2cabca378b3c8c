/*
 * Reads and writes Targa pictures and describes the format to the rest of the library through
 * IKFormatTGA. Reading runs from the extension area at the stream's end back to the header, id and
 * colour map, then hands the pixels to TgaLineDecoder, which delivers them line by line for
 * placing in the bitmap and the optional alpha mask. Writing goes straight through: header, id,
 * map, rows (packed by EncodeTgaRow when compression applies), extension area, footer. Both
 * directions share the TIOParamsVals fields and an abort flag, which stands for failure as well as
 * for a cancel and is looked at before a row is begun.
 */
#include "imaging/core/iktgafil.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"
#include "platform/rtl/DateUtils.h"

namespace imaging {

namespace {

constexpr int32_t kTgaHeaderSize = 18;
constexpr int32_t kFooterSize = 26;
constexpr int32_t kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";

// Types 9 to 11 are the run-length forms of 1 to 3 (mapped, true colour, gray), so the reader can
// take type >= 9 as the compression test.
bool ValidType(int32_t t) { return (t >= 1 && t <= 3) || (t >= 9 && t <= 11); }
bool ValidDepth(int32_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// Five bits a colour, red highest, scaled by 8: 0x7FFF gives 248, 248, 248. The top bit is
// ignored.
TRGB From555(uint16_t v) {
  return CreateRGB(static_cast<uint8_t>(((v >> 10) & 31) * 8), static_cast<uint8_t>(((v >> 5) & 31) * 8),
                   static_cast<uint8_t>((v & 31) * 8));
}

// Takes a fixed-size field up to its first zero byte, or the full n bytes when it holds none, so
// an unterminated field is not read past its end.
String FieldText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return String(reinterpret_cast<const char*>(p), len);
}

// Reads the extension area named by the footer into the parameters.
void ReadExtension(rtl::TStream& s, int64_t start, TIOParamsVals& params) {
  // Leaves the stream wherever its last read ended; the caller sets the position again. An early
  // return leaves the defaults that the caller stored in params beforehand.
  const int64_t size = s.Size();
  if (size - start < kTgaHeaderSize + kFooterSize) return;
  uint8_t f[kFooterSize] = {};
  s.SetPosition(size - kFooterSize);
  // The signature starts at byte 8, after two 4-byte offsets. 17 characters are compared, so the
  // zero byte that ends the footer is not checked.
  if (ReadFormatBytes(s, f, kFooterSize) != kFooterSize || std::memcmp(f + 8, kSignature, 17) != 0) return;
  // The offset counts from the picture's first byte, not the stream's, so that a picture embedded
  // behind other data still finds its extension. The writer computes it the same way.
  const int64_t at = start + LeU32(f);
  uint8_t e[kExtensionSize] = {};
  // Offset zero means there is no extension area. The bound keeps a bad offset from leading to a
  // read past the end.
  if (LeU32(f) == 0 || at + kExtensionSize > size) return;
  s.SetPosition(at);
  if (ReadFormatBytes(s, e, kExtensionSize) != kExtensionSize) return;
  params.TgaAuthor = FieldText(e + 2, 41);
  params.TgaJobName = FieldText(e + 379, 41);
  const int32_t month = LeU16(e + 367), day = LeU16(e + 369), year = LeU16(e + 371);
  const int32_t hour = LeU16(e + 373), minute = LeU16(e + 375), second = LeU16(e + 377);
  rtl::TDateTime when = 0;
  // Zero or out-of-range parts leave the caller's date in place. The encoder has the last word on
  // days a month lacks, such as 31 April.
  if (month && day && year && year < 2500 && month <= 12 && day <= 31 && hour < 24 && minute < 60 && second < 60 &&
      rtl::TryEncodeDateTime(year, month, day, hour, minute, second, 0, when))
    params.TgaDateTime = when;
  params.TgaKeyColor = CreateRGB(e[471], e[472], e[473]);
  // Both halves of the fraction must be non-zero: a zero denominator cannot be divided by, and a
  // zero numerator means the value is not given. The defaults 1.0 and 2.2 then stand.
  if (LeU16(e + 474) && LeU16(e + 476)) params.TgaAspectRatio = static_cast<double>(LeU16(e + 474)) / LeU16(e + 476);
  if (LeU16(e + 478) && LeU16(e + 480)) params.TgaGamma = static_cast<double>(LeU16(e + 478)) / LeU16(e + 480);
}

// Pixel values of the image data, one line at a time; a run-length packet
// that reaches past a line's end goes on in the next line.
class TgaLineDecoder {
public:
  // The stream, palette and alpha table are borrowed and must outlive the decoder. Both tables
  // need 256 entries, since an 8-bit index is used without a range check.
  TgaLineDecoder(rtl::TStream& s, int32_t depth, bool rle, const TRGB* palette, const uint8_t* alphaTable)
      : s_(s), depth_(depth), bytes_((depth + 7) / 8), rle_(rle), palette_(palette), alphaTable_(alphaTable) {}

  // Fills `colors` (3 bytes a pixel, or the packed bits for depth 1) and
  // `alpha` for `width` pixels; false when the data ran out.
  bool Line(int32_t width, uint8_t* colors, uint8_t* alpha) {
    if (depth_ == 1 || depth_ == 4) {
      const int64_t n = depth_ == 1 ? (width + 7) / 8 : (width + 1) / 2;
      raw_.resize(static_cast<size_t>(n));
      const bool whole = ReadFormatBytes(s_, raw_.data(), n) == n;
      if (depth_ == 1) {
        std::memcpy(colors, raw_.data(), static_cast<size_t>(n));
      } else {
        // Two pixels share a byte, the left one in the high half: byte 0x3A gives index 3 at even
        // x and 10 at the odd x after it.
        for (int32_t x = 0; x < width; ++x) Put(x & 1 ? raw_[x >> 1] & 15 : raw_[x >> 1] >> 4, colors, alpha, x);
      }
      return whole;
    }
    if (!rle_) {
      raw_.resize(static_cast<size_t>(width) * bytes_);
      const int64_t got = ReadFormatBytes(s_, raw_.data(), static_cast<int64_t>(raw_.size()));
      // The count passed is the full width, so the buffer must have been sized for the full line
      // whatever was read.
      DecodeSpan(raw_.data(), bytes_, colors, alpha, 0, width);
      return got == static_cast<int64_t>(raw_.size());
    }
    // Packet by packet: a raw packet's pixels are read at once, a run's
    // value once, rather than one buffered read per pixel.
    for (int32_t x = 0; x < width;) {
      // left_ is non-zero here when the previous line ended inside a packet; then no header is
      // read and the rest of that packet is used first. With a width of 10 and a run of 16, the
      // first line takes 10 pixels and the next begins with the remaining 6.
      if (left_ == 0) {
        uint8_t h = 0;
        if (ReadFormatBytes(s_, &h, 1) != 1) return false;
        // The low seven bits hold the length less one, giving 1 to 128 pixels, and the high bit
        // marks a run: 0x83 is one value repeated 4 times, 0x03 is 4 separate pixels.
        left_ = (h & 0x7F) + 1;
        run_ = (h & 0x80) != 0;
        if (run_ && ReadFormatBytes(s_, value_, bytes_) != bytes_) return false;
      }
      // Clipped to the line's end, so a long packet cannot write past the caller's buffers.
      const int32_t n = std::min(left_, width - x);
      // Step 0 keeps the source pointer on value_, which repeats the one stored pixel n times.
      if (run_) {
        DecodeSpan(value_, 0, colors, alpha, x, n);
      } else {
        const int64_t want = static_cast<int64_t>(n) * bytes_;
        raw_.resize(static_cast<size_t>(want));
        const int64_t got = ReadFormatBytes(s_, raw_.data(), want);
        // The pixels read whole are kept, as far as the data goes.
        DecodeSpan(raw_.data(), bytes_, colors, alpha, x, static_cast<int32_t>(got / bytes_));
        if (got != want) return false;
      }
      x += n;
      left_ -= n;
    }
    return true;
  }

private:
  // Copies the palette entry as raw bytes, while 24-bit pixels are copied from the file
  // unconverted. The two agree because TRGB is taken to lie in memory in the file's order, blue
  // first.
  void Put(int32_t index, uint8_t* colors, uint8_t* alpha, int32_t x) {
    std::memcpy(colors + 3 * x, &palette_[index], 3);
    alpha[x] = alphaTable_ ? alphaTable_[index] : 255;
  }
  // `count` pixels from x on, the value of each `step` bytes after the
  // last (0: one value repeated).
  void DecodeSpan(const uint8_t* p, size_t step, uint8_t* colors, uint8_t* alpha, int32_t x, int32_t count) {
    const int32_t end = x + count;
    switch (depth_) {
      case 8:
        for (; x < end; ++x, p += step) Put(p[0], colors, alpha, x);
        return;
      case 16:
        for (; x < end; ++x, p += step) {
          const TRGB rgb = From555(LeU16(p));
          std::memcpy(colors + 3 * x, &rgb, 3);
        }
        // The loop has moved x to the end by now, so the start of the span is worked out again as
        // end - count.
        std::fill(alpha + end - count, alpha + end, uint8_t{255});
        return;
      case 24:
        // With step 3 the pixels lie side by side and are copied in one go; a run (step 0) has to
        // take the loop.
        if (step == 3) {
          std::memcpy(colors + 3 * x, p, static_cast<size_t>(count) * 3);
        } else {
          for (; x < end; ++x, p += step) std::memcpy(colors + 3 * x, p, 3);
        }
        std::fill(alpha + end - count, alpha + end, uint8_t{255});
        return;
      // Depth 32 comes here, the fourth byte being alpha. Depths 1 and 4 are dealt with in Line
      // and do not get this far.
      default:
        for (; x < end; ++x, p += step) {
          std::memcpy(colors + 3 * x, p, 3);
          alpha[x] = p[3];
        }
        return;
    }
  }

  rtl::TStream& s_;
  int32_t depth_, bytes_;
  bool rle_;
  const TRGB* palette_;
  const uint8_t* alphaTable_;
  // Kept between calls so that a line or packet does not need a fresh allocation once the buffer
  // has grown.
  std::vector<uint8_t> raw_;
  // left_, run_ and value_ carry an unfinished packet from one line to the next, so lines must be
  // decoded in file order, with one decoder for the whole picture.
  int32_t left_ = 0;
  bool run_ = false;
  uint8_t value_[4] = {};
};

}  // namespace

// The format has no magic number at its start, so the test is whether several header fields hold
// possible values together. Other data can pass by chance. The position is put back before the
// verdict, whether or not the header was complete.
bool ProbeTga(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  uint8_t h[kTgaHeaderSize] = {};
  const bool whole = ReadFormatBytes(stream, h, kTgaHeaderSize) == kTgaHeaderSize;
  stream.SetPosition(at);
  return whole && ValidType(h[2]) && ValidDepth(h[16]) && h[1] <= 1 && LeU16(h + 12) && LeU16(h + 14);
}

void ReadTgaImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const int64_t start = stream.Position();
  // Defaults go in before ReadExtension, which overwrites just what it finds valid. Without this,
  // a file with no extension area would keep the values of the picture read before it.
  params.TgaAuthor.clear();
  params.TgaDateTime = rtl::Date();
  params.TgaJobName.clear();
  params.TgaKeyColor = TRGB{};
  params.TgaAspectRatio = 1.0;
  params.TgaGamma = 2.2;
  ReadExtension(stream, start, params);
  stream.SetPosition(start);

  TIKBufferedReadStream in(&stream, 8192);
  uint8_t h[kTgaHeaderSize] = {};
  // A short header turns into type 0, which ValidType refuses below, so it needs no exit of its
  // own.
  const int32_t type = ReadFormatBytes(in, h, kTgaHeaderSize) == kTgaHeaderSize ? h[2] : 0;
  const int32_t mapType = h[1], firstEntry = LeU16(h + 3), mapLength = LeU16(h + 5), entryBits = h[7];
  const int32_t width = LeU16(h + 12), height = LeU16(h + 14), depth = h[16], descriptor = h[17];
  params.TgaXOrigin = LeU16(h + 8);
  params.TgaYOrigin = LeU16(h + 10);
  const bool rle = type >= 9;
  const bool mapped = mapType == 1;
  // Run-length encoding is defined on whole pixel values; packed 1- and
  // 4-bit lines have none, so such a file is refused.
  if (!ValidType(type) || !ValidDepth(depth) || mapType > 1 || (rle && depth < 8) ||
      (mapped && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)) {
    abort = true;
    return;
  }
  uint8_t id[256] = {};
  // The length byte reaches at most 255, so the 256-byte buffer is large enough. The id must be
  // read even when it is of no interest, as the map or pixels follow directly.
  ReadFormatBytes(in, id, h[0]);
  params.TgaImageId = FieldText(id, h[0]);

  // Starting colours for slots that no map fills: three bits of red, three of green, two of blue.
  // Index 227 (111 000 11) becomes 252, 28, 252. An unmapped 8-bit picture replaces them with a
  // gray ramp further down.
  std::vector<TRGB> palette(256);
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t k = 0; k < 8; ++k)
      for (int32_t l = 0; l < 4; ++l)
        palette[static_cast<size_t>(j * 32 + k * 4 + l)] = CreateRGB(
            static_cast<uint8_t>(j * 32 + 28), static_cast<uint8_t>(k * 32 + 28), static_cast<uint8_t>(l * 64 + 60));
  std::vector<uint8_t> alphaTable;
  if (mapped) {
    // Rounding up gives 15-bit entries two bytes, the same as 16-bit ones.
    const int32_t entryBytes = (entryBits + 7) / 8;
    std::vector<uint8_t> map(static_cast<size_t>(mapLength) * entryBytes);
    // The map is read to its full length, including entries the table has no room for, because the
    // pixel data begins after the last of them.
    ReadFormatBytes(in, map.data(), static_cast<int64_t>(map.size()));
    // Slots that the map does not cover stay opaque.
    if (entryBits == 32) alphaTable.assign(256, 255);
    // The working table holds 256 colours: entries the map places beyond
    // it are passed over, as no 8-bit index can reach them.
    for (int32_t i = 0; i < mapLength && firstEntry + i < 256; ++i) {
      const uint8_t* p = map.data() + static_cast<size_t>(i) * entryBytes;
      const size_t slot = static_cast<size_t>(firstEntry + i);
      palette[slot] = entryBits <= 16 ? From555(LeU16(p)) : CreateRGB(p[2], p[1], p[0]);
      if (entryBits == 32) alphaTable[slot] = p[3];
    }
    params.SetPalette(palette.data(), std::min(mapLength, 256));
    params.TgaGrayscale = false;
  } else {
    params.SetPalette(nullptr, 0);
    // Without a map, an 8-bit value is its own gray level.
    if (depth == 8) {
      for (int32_t i = 0; i < 256; ++i)
        palette[static_cast<size_t>(i)] =
            CreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
      params.TgaGrayscale = true;
    } else if (depth == 1) {
      palette[0] = TRGB{0, 0, 0};
      palette[1] = TRGB{255, 255, 255};
    }
  }
  params.TgaCompressed = rle;
  params.Width = width;
  params.Height = height;
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  switch (depth) {
    case 1: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
    case 8: params.BitsPerSample = 8, params.SamplesPerPixel = 1; break;
    // The sixteenth bit is not counted, as From555 drops it.
    case 16: params.BitsPerSample = 5, params.SamplesPerPixel = 3; break;
    case 24: params.BitsPerSample = 8, params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8, params.SamplesPerPixel = 4; break;
    default: break;
  }
  // No coding describes more than 64 pixels a byte (a run of 128 pixels
  // in two bytes, at 8 bits), so a picture claiming more than that of the
  // bytes left is cut short: it is read while it holds at least that much,
  // so that what it costs stays in proportion to the file, however large
  // the size its header claims.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  // A picture of 1000 x 1000 pixels thus needs at least 15,625 bytes after the map. The floor of
  // 64 lets tiny pictures through even with no bytes left. The check comes before the paramsOnly
  // exit, so an impossible size is reported there too.
  if (width == 0 || height == 0 || pixels > std::max<int64_t>(64, (in.SourceSize() - in.Position()) * 64)) {
    abort = true;
    return;
  }
  // Up to here the bitmap and the mask are untouched; a caller who wants just the parameters gets
  // them without an allocation.
  if (paramsOnly) return;
  TIKMask* mask = nullptr;
  try {
    bitmap->Allocate(width, height, depth == 1 ? ikMono1 : ikRGB24);
    // Alpha comes either from the pixels, when the descriptor declares eight alpha bits, or from
    // the map's fourth byte. A 32-bit picture that declares none has its fourth byte ignored.
    if (!ignoreAlpha && ((depth == 32 && (descriptor & 8)) || (mapped && entryBits == 32))) {
      if (!alphaMask) alphaMask = std::make_unique<TIKMask>();
      alphaMask->AllocateBits(width, height, 8);
      // Rows that are not reached because the data ends early stay opaque.
      alphaMask->Fill(255);
      alphaMask->SetFull(false);
      mask = alphaMask.get();
    }
  } catch (...) {
    // A failed allocation is reported through the flag; no exception from this block reaches the
    // caller.
    abort = true;
    return;
  }
  // The decoder holds raw pointers into palette and alphaTable, so neither vector may be resized
  // from here on.
  TgaLineDecoder decoder(in, depth, rle, palette.data(), alphaTable.empty() ? nullptr : alphaTable.data());
  std::vector<uint8_t> colors(static_cast<size_t>(width) * 3 + 4), alpha(static_cast<size_t>(width));
  std::vector<uint8_t> bits(depth == 1 ? static_cast<size_t>(width + 7) / 8 : 0);
  // Bit 0x20 says the first stored row is the top one, bit 0x10 that pixels run from right to
  // left.
  const bool topDown = descriptor & 0x20, mirrored = descriptor & 0x10;
  for (int32_t n = 0; n < height && !abort; ++n) {
    const bool whole = decoder.Line(width, colors.data(), alpha.data());
    if (mirrored && depth == 1) {
      // Bits, not bytes, run right to left: bit x of the stored line is
      // pixel width-1-x, whatever padding the last byte holds.
      std::fill(bits.begin(), bits.end(), uint8_t{0});
      // With a width of 10, x = 0 takes stored bit 9, which is mask 0x40 of the second byte.
      for (int32_t x = 0; x < width; ++x) {
        const int32_t from = width - 1 - x;
        if (colors[static_cast<size_t>(from >> 3)] & (0x80 >> (from & 7)))
          bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      std::copy(bits.begin(), bits.end(), colors.begin());
    } else if (mirrored) {
      for (int32_t a = 0, b = width - 1; a < b; ++a, --b) {
        for (int c = 0; c < 3; ++c)
          std::swap(colors[static_cast<size_t>(3 * a + c)], colors[static_cast<size_t>(3 * b + c)]);
        std::swap(alpha[static_cast<size_t>(a)], alpha[static_cast<size_t>(b)]);
      }
    }
    // Without the top-down bit the first stored row is the bottom one, so n = 0 goes to height -
    // 1.
    const int32_t y = topDown ? n : height - 1 - n;
    std::memcpy(bitmap->ScanLine(y), colors.data(), static_cast<size_t>(depth == 1 ? (width + 7) / 8 : width * 3));
    if (mask) std::memcpy(mask->ScanLine(y), alpha.data(), static_cast<size_t>(width));
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(n + 1) * 100 / height));
    // Tested after the row has been stored, so that the pixels of a row cut short are kept.
    if (!whole) break;
  }
  if (mask) {
    // A mask that turns out opaque throughout is dropped, so the caller gets null instead of a
    // mask without effect.
    alphaMask->RecheckFull();
    if (alphaMask->Full()) alphaMask.reset();
  }
  // The buffered stream reads ahead of what was used; this puts the source just behind the bytes
  // actually consumed.
  stream.SetPosition(in.Position());
}

// Works through the row greedily: two or more equal pixels become a run, the rest are gathered
// into a raw packet up to the next equal pair. For A A A B C D D it emits 0x82 A, 0x01 B C, 0x81
// D. Being called once a row, it lets no packet cross a row's end. A count of zero appends
// nothing.
void EncodeTgaRow(const uint8_t* row, int32_t count, int32_t pixelBytes, std::vector<uint8_t>& out) {
  auto same = [&](int32_t a, int32_t b) {
    return std::memcmp(row + static_cast<size_t>(a) * pixelBytes, row + static_cast<size_t>(b) * pixelBytes,
                       static_cast<size_t>(pixelBytes)) == 0;
  };
  for (int32_t i = 0; i < count;) {
    int32_t run = 1;
    while (run < 128 && i + run < count && same(i, i + run)) ++run;
    if (run >= 2) {
      // The length is stored less one, so 128 pixels fit the seven bits as 127.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), row + static_cast<size_t>(i) * pixelBytes, row + static_cast<size_t>(i + 1) * pixelBytes);
      i += run;
      continue;
    }
    int32_t j = i + 1;
    while (j < count && j - i < 128 && !(j + 1 < count && same(j, j + 1))) ++j;
    // A raw packet that fills up before the row ends gives its last pixel to the next packet and
    // holds 127; 128 are kept when they end the row.
    if (j - i == 128 && j < count) --j;
    out.push_back(static_cast<uint8_t>(j - i - 1));
    out.insert(out.end(), row + static_cast<size_t>(i) * pixelBytes, row + static_cast<size_t>(j) * pixelBytes);
    i = j;
  }
}

void WriteTgaImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TIKMask* alphaMask,
                   TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const TIKPixelFormat pf = bitmap->PixelFormat();
  const int32_t w = bitmap->Width(), ht = bitmap->Height();
  int32_t bits = 24;
  // A one-sample request takes precedence over the mask, which is then not written. The changes to
  // TgaCompressed go into the caller's params, so they show what was really written.
  if (params.SamplesPerPixel == 1 &&
      (params.BitsPerSample == 1 || params.BitsPerSample == 4 || params.BitsPerSample == 8)) {
    bits = params.BitsPerSample;
    if (bits != 8) params.TgaCompressed = false;
  } else if (alphaMask && !alphaMask->Full() && alphaMask->Width() == w && alphaMask->Height() == ht) {
    bits = 32;
    params.TgaCompressed = false;
  }
  // Brings the source to one of two layouts, 1-bit or 24-bit, so the row loop needs no other
  // cases. The caller's bitmap is not altered; owned keeps the copy alive while src points to it.
  std::unique_ptr<TIKBitmap> owned;
  TIKBitmap* src = bitmap;
  if (bits == 1 && pf != ikMono1) {
    owned = ConvertedCopy(bitmap, ikMono1);
    src = owned.get();
  } else if (bits != 1 && pf != ikRGB24) {
    owned = ConvertedCopy(bitmap, ikRGB24);
    src = owned.get();
  }
  // Black and white is an 8-bit black-and-white image of 0 and 255: the
  // format packs no pixel smaller than a byte, and readers refuse 1 bit.
  const bool gray = (bits == 8 && params.TgaGrayscale) || bits == 1;
  // Sixteen colours are written as 8-bit indices into a 16-entry map: a
  // 4-bit pixel depth is not one other readers take.
  const int32_t colors = bits == 4 ? 16 : 256;
  const int32_t depth = bits == 4 || bits == 1 ? 8 : bits;
  const bool mapped = (bits == 4 || bits == 8) && !gray;
  const bool rle = params.TgaCompressed && (depth == 8 || depth == 24);
  std::vector<TRGB> palette(256);
  std::unique_ptr<TIKQuantizer> quantizer;
  if (mapped) {
    // Has to come before the header, which carries the palette. The same quantizer later turns the
    // rows into indices, so that indices and palette match.
    quantizer = std::make_unique<TIKQuantizer>(src, colors, palette.data());
    params.SetPalette(palette.data(), colors);
  }
  // 254 characters and the closing zero make 255, the most the length byte can state.
  const String imageId = params.TgaImageId.substr(0, 254);
  // Sized for the whole header at once: growing it from the fixed 18 bytes
  // made GCC's bounds check (in the thread-sanitizer build) report a copy
  // past the end that cannot happen.
  std::vector<uint8_t> head;
  head.reserve(kTgaHeaderSize + imageId.size() + 1 + (mapped ? 3 * static_cast<size_t>(colors) : 0));
  head.resize(kTgaHeaderSize, 0);
  head[0] = static_cast<uint8_t>(imageId.size() + 1);
  head[1] = mapped ? 1 : 0;
  // Gray is 3, mapped 1, true colour 2, and compression adds 8: a compressed gray picture is type
  // 11.
  head[2] = static_cast<uint8_t>((gray ? 3 : (mapped ? 1 : 2)) + (rle ? 8 : 0));
  if (bits == 4 || bits == 8) {
    PutLe16(&head[5], static_cast<uint32_t>(colors));
    head[7] = 24;
  }
  PutLe16(&head[8], static_cast<uint32_t>(params.TgaXOrigin));
  PutLe16(&head[10], static_cast<uint32_t>(params.TgaYOrigin));
  PutLe16(&head[12], static_cast<uint32_t>(w));
  PutLe16(&head[14], static_cast<uint32_t>(ht));
  head[16] = static_cast<uint8_t>(depth);
  // Rows go out from the top, hence 0x20; the 8 declares the alpha bits, without which the reader
  // above would ignore the fourth byte.
  head[17] = static_cast<uint8_t>(0x20 | (bits == 32 ? 8 : 0));
  head.insert(head.end(), imageId.begin(), imageId.end());
  head.push_back(0);
  if (mapped)
    for (int32_t i = 0; i < colors; ++i)
      head.insert(head.end(), {palette[static_cast<size_t>(i)].b, palette[static_cast<size_t>(i)].g,
                               palette[static_cast<size_t>(i)].r});
  // Remembered because the footer's offset counts from the picture's start, which need not be the
  // stream's.
  const int64_t start = stream.Position();
  WriteStreamChecked(&stream, abort, head.data(), static_cast<int64_t>(head.size()));

  const int32_t pixelBytes = depth / 8;
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4 + 4), out;
  for (int32_t y = 0; y < ht && !abort; ++y) {
    const auto* in = static_cast<const uint8_t*>(src->ScanLine(y));
    int64_t n = 0;
    if (bits == 1) {
      for (int32_t x = 0; x < w; ++x) row[static_cast<size_t>(x)] = (in[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
      n = w;
    } else if (gray) {
      for (int32_t x = 0; x < w; ++x) {
        TRGB c;
        std::memcpy(&c, in + 3 * x, 3);
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(GrayOf(c));
      }
      n = w;
    } else if (mapped) {
      n = ConvertRowBitDepth(in, row.data(), 24, 8, w, nullptr, quantizer.get());
    } else if (bits == 32) {
      const uint8_t* a = alphaMask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(&row[4 * static_cast<size_t>(x)], in + 3 * x, 3);
        // A mask that is not 8 bits deep is read pixel by pixel and widened to 0 or 255.
        row[4 * static_cast<size_t>(x) + 3] = alphaMask->BitCount() == 8 ? a[x] : (alphaMask->GetPixel(x, y) ? 255 : 0);
      }
      n = 4 * static_cast<int64_t>(w);
    } else {
      n = 3 * static_cast<int64_t>(w);
      std::memcpy(row.data(), in, static_cast<size_t>(n));
    }
    if (rle) {
      // Emptied for the next row, while its storage is kept.
      out.clear();
      EncodeTgaRow(row.data(), w, pixelBytes, out);
      WriteStreamChecked(&stream, abort, out.data(), static_cast<int64_t>(out.size()));
    } else {
      WriteStreamChecked(&stream, abort, row.data(), n);
    }
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y + 1) * 100 / ht));
  }
  // A cancelled or failed picture gets no extension area or footer.
  if (abort) return;
  uint8_t e[kExtensionSize] = {};
  PutLe16(e, kExtensionSize);
  // Cut to 40 characters so that the 41-byte fields, zeroed above, keep a terminating zero.
  const String author = params.TgaAuthor.substr(0, 40), job = params.TgaJobName.substr(0, 40);
  std::memcpy(e + 2, author.data(), author.size());
  std::memcpy(e + 379, job.data(), job.size());
  // An unset date (0) stays zero, which readers take as none.
  if (params.TgaDateTime != 0) {
    uint16_t year, month, day, hour, minute, second, msec;
    rtl::DecodeDateTime(params.TgaDateTime, year, month, day, hour, minute, second, msec);
    PutLe16(e + 367, month);
    PutLe16(e + 369, day);
    PutLe16(e + 371, year);
    PutLe16(e + 373, hour);
    PutLe16(e + 375, minute);
    PutLe16(e + 377, second);
  }
  e[471] = params.TgaKeyColor.r;
  e[472] = params.TgaKeyColor.g;
  e[473] = params.TgaKeyColor.b;
  // Stored as fractions over 10000: a gamma of 2.2 becomes 22000 / 10000, which ReadExtension
  // divides back.
  PutLe16(e + 474, static_cast<uint32_t>(std::trunc(params.TgaAspectRatio * 10000)));
  PutLe16(e + 476, 10000);
  PutLe16(e + 478, static_cast<uint32_t>(std::trunc(params.TgaGamma * 10000)));
  PutLe16(e + 480, 10000);
  const int64_t extensionAt = stream.Position() - start;
  WriteStreamChecked(&stream, abort, e, kExtensionSize);
  uint8_t f[kFooterSize] = {};
  PutLe32(f, static_cast<uint32_t>(extensionAt));
  // Copies 18 bytes, the text with its zero, filling bytes 8 to 25 of the footer. Bytes 4 to 7
  // stay zero, meaning no developer area.
  std::memcpy(f + 8, kSignature, 18);
  WriteStreamChecked(&stream, abort, f, kFooterSize);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void TgaFilterRead(TIKFilterReadArgs& a) {
  // ParamsOnly is also passed as ignoreAlpha. That has no effect of its own, since a
  // parameters-only read returns before the mask is considered.
  ReadTgaImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, a.Mask, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}
void TgaFilterWrite(TIKFilterWriteArgs& a) { WriteTgaImage(*a.Stream, a.Bitmap, *a.Params, a.Mask, *a.Progress); }

}  // namespace

// A const object at namespace scope would otherwise be local to its source file; this declaration
// gives it external linkage. constinit makes it ready before dynamic initialisers run, so others
// may use it during start-up.
extern const TIKFormatDescriptor IKFormatTGA;
constinit const TIKFormatDescriptor IKFormatTGA{
    .Id = ioTGA,
    .Name = "TGA",
    .Description = "Targa Bitmap",
    .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    // ".pix" is read, never written; ".win" is written, never looked up.
    .SaveExtensions = "TGA;TARGA;VDA;ICB;VST;WIN",
    .DialogPages = ppTGA,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfWriterTakesMask | ikfViewDpiFromFile,
    .Probe = ProbeTga,
    .Read = TgaFilterRead,
    .Write = TgaFilterWrite,
};

}  // namespace imaging
