// Windows icons and cursors: one image of the file read into the buffer (its
// AND mask or alpha bytes into an 8-bit mask), and icon files written with
// one image per requested size and colour depth.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/core/pngfilt.h"

namespace imaging {

namespace {

constexpr int32_t kIcoHeaderSize = 6;
constexpr int32_t kEntrySize = 16;
constexpr int32_t kInfoSize = 40;
// An icon image is at most 256 pixels a side by its directory; the
// header's own size is believed up to this much, so that a broken header
// never sizes an allocation.
constexpr int32_t kMaxIconSide = 4096;

int32_t Log2(int32_t n) {
  int32_t bits = 0;
  while (n > 1) {
    n >>= 1;
    ++bits;
  }
  return bits;
}

struct IconEntry {
  int32_t width = 0, height = 0, colors = 0, planes = 0, bitCount = 0;
  uint32_t size = 0, offset = 0;
};

IconEntry ParseEntry(const uint8_t* e) {
  return IconEntry{e[0], e[1], e[2], LeU16(e + 4), LeU16(e + 6), LeU32(e + 8), LeU32(e + 12)};
}

// The directory's entry count and type; false for anything but `type`.
bool ReadDirectoryHeader(rtl::TStream& s, int32_t type, int32_t& count) {
  uint8_t h[kIcoHeaderSize] = {};
  if (ReadFormatBytes(s, h, kIcoHeaderSize) != kIcoHeaderSize) return false;
  count = LeU16(h + 4);
  return LeU16(h) == 0 && LeU16(h + 2) == type;
}

bool Probe(rtl::TStream& s, int32_t type) {
  const int64_t size = s.Size();
  if (size - s.Position() < 23) return false;
  int32_t count = 0;
  if (!ReadDirectoryHeader(s, type, count) || count == 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t e[kEntrySize];
    if (ReadFormatBytes(s, e, kEntrySize) != kEntrySize) return false;
    const IconEntry entry = ParseEntry(e);
    if (e[3] != 0 || entry.size == 0 || entry.offset < s.Position()) return false;
  }
  return true;
}

bool IsPngData(rtl::TStream& s) {
  const int64_t at = s.Position();
  uint8_t sig[8] = {};
  const bool whole = ReadFormatBytes(s, sig, 8) == 8;
  s.SetPosition(at);
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return whole && std::memcmp(sig, kPng, 8) == 0;
}

// Where an entry's data stands: a bitmap header (read into `info`, with
// the resolution taken into the parameters), PNG data (the position at its
// signature), or nothing a reader can use.
enum class EntryData { Missing, Png, Bitmap };
EntryData ReadEntryHeader(rtl::TStream& s, int64_t start, const IconEntry& e, uint8_t* info, TIOParamsVals& params) {
  if (start + e.offset >= s.Size()) return EntryData::Missing;
  s.SetPosition(start + e.offset);
  if (IsPngData(s)) return EntryData::Png;
  if (ReadFormatBytes(s, info, kInfoSize) != kInfoSize) return EntryData::Missing;
  const int32_t ppmX = static_cast<int32_t>(LeU32(info + 24)), ppmY = static_cast<int32_t>(LeU32(info + 28));
  const int32_t dpiX = ppmX > 0 ? PpmToDpi(ppmX) : 0, dpiY = ppmY > 0 ? PpmToDpi(ppmY) : 0;
  params.SetDpiX(dpiX >= 1 ? dpiX : DefaultDpiX.load());
  params.SetDpiY(dpiY >= 1 ? dpiY : DefaultDpiY.load());
  return EntryData::Bitmap;
}

// What decoding one image needs from its entry and header.
struct ImageLayout {
  int32_t width = 0, height = 0, bits = 0;
  std::vector<TRGB> table;  // always 256 entries: indices past the file's table read black
  TRGB background{};
  // 1-bit images: the rows as they are (black, white), inverted (white,
  // black) or, for any other two colours, through the table into 24 bits.
  enum class Mono { AsIs, Inverted, Colors } mono = Mono::AsIs;
  void ChooseMono() {
    const TRGB black{0, 0, 0}, white = CreateRGB(255, 255, 255);
    if (table[0] == black && table[1] == white)
      mono = Mono::AsIs;
    else if (table[0] == white && table[1] == black)
      mono = Mono::Inverted;
    else
      mono = Mono::Colors;
  }
  bool MonoBuffer() const { return bits == 1 && mono != Mono::Colors; }
};

void ReadIcoColorTable(rtl::TStream& s, int32_t entries, ImageLayout& l, TIOParamsVals& params) {
  std::vector<uint8_t> raw(static_cast<size_t>(entries) * 4);
  ReadFormatBytes(s, raw.data(), static_cast<int64_t>(raw.size()));
  l.table.assign(256, TRGB{});
  for (int32_t i = 0; i < entries && i < 256; ++i)
    l.table[static_cast<size_t>(i)] = CreateRGB(raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]);
  params.SetPalette(l.table.data(), std::min(entries, 256));
  l.ChooseMono();
}

// Decodes the colour rows and the AND mask at the stream's position into
// an allocated buffer. A pixel whose AND bit is set takes the background
// colour (and mask 0); in a black-and-white buffer of the rows as they
// are, its bit is turned over when the background is white.
void DecodeImage(rtl::TStream& s, TIKBitmap* bitmap, const ImageLayout& l, TIKMask* mask, bool whiteBackground) {
  const int32_t w = l.width, h = l.height;
  const int64_t rowSize = ((static_cast<int64_t>(w) * l.bits + 31) / 32) * 4;
  const int64_t maskRowSize = ((static_cast<int64_t>(w) + 31) / 32) * 4;
  std::vector<uint8_t> colors(static_cast<size_t>(rowSize * h));
  ReadFormatBytes(s, colors.data(), static_cast<int64_t>(colors.size()));
  std::vector<uint8_t> andMask;
  const bool hasAndMask = l.bits <= 8;
  if (hasAndMask) {
    andMask.assign(static_cast<size_t>(maskRowSize * h), 0);
    ReadFormatBytes(s, andMask.data(), static_cast<int64_t>(andMask.size()));
  }
  for (int32_t fileRow = 0; fileRow < h; ++fileRow) {
    const int32_t y = h - 1 - fileRow;
    const uint8_t* in = colors.data() + rowSize * fileRow;
    const uint8_t* andRow = hasAndMask ? andMask.data() + maskRowSize * fileRow : nullptr;
    auto andBit = [&](int32_t x) { return (andRow[x >> 3] >> (7 - (x & 7))) & 1; };
    auto* out = static_cast<uint8_t*>(bitmap->ScanLine(y));
    uint8_t* maskRow = mask ? mask->ScanLine(y) : nullptr;
    switch (l.MonoBuffer() ? 1 : (l.bits == 1 ? 8 : l.bits)) {
      case 1:
        std::memcpy(out, in, static_cast<size_t>((w + 7) / 8));
        if (l.mono == ImageLayout::Mono::Inverted) {
          for (int32_t i = 0; i < (w + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
          for (int32_t x = 0; x < w; ++x) {
            if (!andBit(x)) continue;
            if (maskRow) maskRow[x] = 0;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            out[x >> 3] = whiteBackground ? out[x >> 3] | bit : out[x >> 3] & ~bit;
          }
          break;
        }
        for (int32_t x = 0; x < w; ++x) {
          if (!andBit(x)) continue;
          if (maskRow) maskRow[x] = 0;
          if (whiteBackground) out[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        break;
      case 4:
      case 8:
        for (int32_t x = 0; x < w; ++x) {
          TRGB c;
          if (andBit(x)) {
            c = l.background;
            if (maskRow) maskRow[x] = 0;
          } else {
            const int32_t index = l.bits == 8   ? in[x]
                                  : l.bits == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1
                                                : (x & 1 ? in[x >> 1] & 15 : in[x >> 1] >> 4);
            c = l.table[static_cast<size_t>(index)];
          }
          std::memcpy(out + 3 * x, &c, 3);
        }
        break;
      case 24: std::memcpy(out, in, static_cast<size_t>(w) * 3); break;
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          std::memcpy(out + 3 * x, in + 4 * x, 3);
          if (maskRow) maskRow[x] = in[4 * x + 3];
        }
        break;
      default: break;
    }
  }
}

// Allocates the buffer and the mask and decodes. False when the size is
// not believable for the data behind it or the buffer cannot be made.
bool AllocateAndDecode(rtl::TStream& s, TIKBitmap* bitmap, const ImageLayout& l, bool ignoreAlpha,
                       std::unique_ptr<TIKMask>& alphaMask, bool whiteBackground, bool checkFull) {
  if (l.width <= 0 || l.height <= 0 || l.width > kMaxIconSide || l.height > kMaxIconSide) return false;
  try {
    bitmap->Allocate(l.width, l.height, l.MonoBuffer() ? ikMono1 : ikRGB24);
    TIKMask* mask = nullptr;
    if (!ignoreAlpha) {
      if (!alphaMask) alphaMask = std::make_unique<TIKMask>();
      alphaMask->AllocateBits(l.width, l.height, 8);
      alphaMask->Fill(255);
      alphaMask->SetFull(false);
      mask = alphaMask.get();
    }
    DecodeImage(s, bitmap, l, mask, whiteBackground);
  } catch (...) {
    return false;
  }
  if (!ignoreAlpha && checkFull) {
    alphaMask->RecheckFull();
    if (alphaMask->Full()) alphaMask.reset();
  }
  return true;
}

// An entry whose data is a PNG file goes to the PNG reader; its alpha
// stays in the buffer's alpha plane.
void ReadPngEntry(rtl::TStream& s, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TProgressRec& progress,
                  std::atomic<bool>& abort) {
  ReadPngStream(s, bitmap, params, paramsOnly, progress);
  if (!paramsOnly && !abort && (bitmap->Width() > kMaxIconSide || bitmap->Height() > kMaxIconSide)) abort = true;
}

}  // namespace

bool ProbeIco(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  const bool found = Probe(stream, 1);
  stream.SetPosition(at);
  return found;
}

bool ProbeCur(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  const bool found = Probe(stream, 2);
  stream.SetPosition(at);
  return found;
}

void ReadIcoImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, TProgressRec& progress, bool paramsOnly) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int64_t start = stream.Position();
  uint8_t h[kIcoHeaderSize] = {};
  ReadFormatBytes(stream, h, kIcoHeaderSize);
  if (h[0] == 'B' && h[1] == 'M') {
    stream.SetPosition(start);
    const int64_t length = std::min<int64_t>(stream.Size() - start, INT32_MAX);
    ReadBmpImage(stream, bitmap, static_cast<int32_t>(length), params, progress, paramsOnly, false, alphaMask,
                 ignoreAlpha);
    return;
  }
  const int32_t count = LeU16(h + 4);
  // An image the file does not hold is a failed load, not an empty success.
  if (LeU16(h) != 0 || LeU16(h + 2) != 1 || params.IcoImageIndex < 0 || params.IcoImageIndex >= count) {
    abort = true;
    return;
  }
  std::vector<uint8_t> dir(static_cast<size_t>(count) * kEntrySize);
  if (ReadFormatBytes(stream, dir.data(), static_cast<int64_t>(dir.size())) != static_cast<int64_t>(dir.size())) {
    abort = true;
    return;
  }
  params.IcoSizes.fill({});
  params.IcoBitCounts.fill(0);
  for (int32_t i = 0; i < std::min(count, 16); ++i) {
    const IconEntry e = ParseEntry(&dir[static_cast<size_t>(i) * kEntrySize]);
    params.IcoSizes[static_cast<size_t>(i)] = {e.width, e.height};
    params.IcoBitCounts[static_cast<size_t>(i)] = e.bitCount ? e.bitCount : (e.colors ? Log2(e.colors) : 24);
  }
  const IconEntry e = ParseEntry(&dir[static_cast<size_t>(params.IcoImageIndex) * kEntrySize]);
  uint8_t info[kInfoSize] = {};
  switch (ReadEntryHeader(stream, start, e, info, params)) {
    case EntryData::Missing: abort = true; return;
    case EntryData::Png: ReadPngEntry(stream, bitmap, params, paramsOnly, progress, abort); return;
    case EntryData::Bitmap: break;
  }

  ImageLayout l;
  const int32_t headerBits = LeU16(info + 14);
  l.bits = headerBits ? headerBits : e.bitCount;
  if (!l.bits) l.bits = Log2(e.colors);
  // Only these depths are decoded: anything else would come back as a
  // blank picture that looks read.
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 24 && l.bits != 32) {
    abort = true;
    return;
  }
  params.BitsPerSample = l.bits > 8 ? 8 : l.bits;
  params.SamplesPerPixel = l.bits == 32 ? 4 : (l.bits > 8 ? 3 : 1);

  const int32_t headerWidth = static_cast<int32_t>(LeU32(info + 4));
  const int32_t headerHeight = static_cast<int32_t>(LeU32(info + 8)) / 2;
  l.width = e.width ? e.width : headerWidth;
  l.height = e.height ? e.height : headerHeight;
  if (e.width && headerWidth && e.width != headerWidth && headerWidth > 0 && headerWidth < 2048 &&
      LeU32(info + 8) < 2048) {
    l.width = headerWidth;
    l.height = headerHeight;
  }
  // Rows follow the header as long as it says it is (40 bytes or one of
  // the later, longer forms).
  const uint32_t infoSize = LeU32(info);
  if (infoSize > kInfoSize && infoSize <= 124) stream.Seek(infoSize - kInfoSize, rtl::soCurrent);
  params.SetPalette(nullptr, 0);
  l.table.assign(256, TRGB{});
  if (l.bits <= 8) ReadIcoColorTable(stream, 1 << l.bits, l, params);
  params.Width = l.width;
  params.Height = l.height;
  if (l.width <= 0 || l.height <= 0 || l.width > kMaxIconSide || l.height > kMaxIconSide) {
    abort = true;
    return;
  }
  if (paramsOnly) return;
  l.background = params.IcoBackgroundColor;
  const bool white =
      params.IcoBackgroundColor.r == 255 && params.IcoBackgroundColor.g == 255 && params.IcoBackgroundColor.b == 255;
  if (!AllocateAndDecode(stream, bitmap, l, ignoreAlpha, alphaMask, white, true)) abort = true;
}

void ReadCurImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool ignoreAlpha,
                  std::unique_ptr<TIKMask>& alphaMask, TProgressRec& progress, bool paramsOnly) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int64_t start = stream.Position();
  int32_t count = 0;
  if (!ReadDirectoryHeader(stream, 2, count) || params.CurImageIndex < 0 || params.CurImageIndex >= count) {
    abort = true;
    return;
  }
  stream.Seek(static_cast<int64_t>(params.CurImageIndex) * kEntrySize, rtl::soCurrent);
  uint8_t raw[kEntrySize] = {};
  if (ReadFormatBytes(stream, raw, kEntrySize) != kEntrySize) {
    abort = true;
    return;
  }
  const IconEntry e = ParseEntry(raw);
  params.CurHotSpotX = e.planes;
  params.CurHotSpotY = e.bitCount;
  params.SamplesPerPixel = 1;
  uint8_t info[kInfoSize] = {};
  switch (ReadEntryHeader(stream, start, e, info, params)) {
    case EntryData::Missing: abort = true; return;
    case EntryData::Png: ReadPngEntry(stream, bitmap, params, paramsOnly, progress, abort); return;
    case EntryData::Bitmap: break;
  }
  ImageLayout l;
  l.width = e.width ? e.width : static_cast<int32_t>(LeU32(info + 4));
  l.height = e.height ? e.height : static_cast<int32_t>(LeU32(info + 8)) / 2;
  params.Width = l.width;
  params.Height = l.height;
  l.bits = LeU16(info + 14);
  if (!l.bits) l.bits = Log2(e.colors);
  // A cursor is decoded at 1, 4 and 8 bits; other depths cannot be.
  if (l.bits != 1 && l.bits != 4 && l.bits != 8) {
    abort = true;
    return;
  }
  params.BitsPerSample = l.bits;
  const uint32_t infoSize = LeU32(info);
  if (infoSize > kInfoSize && infoSize <= 124) stream.Seek(infoSize - kInfoSize, rtl::soCurrent);
  // The table holds the entry's colour count; pixels whose index lies past
  // it read black rather than whatever follows the table.
  const int32_t colors = e.colors == 255 ? 256 : (e.colors ? e.colors : 1 << l.bits);
  ReadIcoColorTable(stream, colors, l, params);
  if (l.width <= 0 || l.height <= 0 || l.width > kMaxIconSide || l.height > kMaxIconSide) {
    abort = true;
    return;
  }
  if (paramsOnly) return;
  l.background = params.CurBackgroundColor;
  const bool white =
      params.CurBackgroundColor.r == 255 && params.CurBackgroundColor.g == 255 && params.CurBackgroundColor.b == 255;
  if (!AllocateAndDecode(stream, bitmap, l, ignoreAlpha, alphaMask, white, false)) abort = true;
}

// ---------------------------------------------------------------------------
// the icon writer

namespace {

// The depth an entry's bit count asks for.
int32_t IconDepth(int32_t n, const TIOParamsVals& params) {
  switch (n) {
    case 8: return 8;
    case 32: return 32;
    case 4: return 4;
    case 1: return 1;
    case 0: {
      const int32_t spp = params.SamplesPerPixel, bps = params.BitsPerSample;
      if (spp == 3 && bps == 8) return 24;
      if (spp == 4 && bps == 8) return 32;
      if (spp == 1 && bps == 1) return 1;
      if (spp == 1 && bps == 4) return 4;
      return 8;
    }
    default: return 24;
  }
}

uint8_t AlphaAt(TIKBitmap* image, int32_t x, int32_t y) {
  return image->HasAlphaChannel() ? static_cast<const uint8_t*>(image->GetAlphaChannel()->ScanLine(y))[x] : 255;
}

// An icon's mask bit is all or nothing: a pixel hides when it shows less
// than half, so soft edges and gradients keep the half of them one sees.
bool HiddenAt(TIKBitmap* image, int32_t x, int32_t y) { return AlphaAt(image, x, y) < 128; }

// One image's bytes: header, colour table, colour rows and AND mask.
std::vector<uint8_t> EncodeIconImage(TIKBitmap* image, int32_t bits, const TIOParamsVals& params) {
  const int32_t w = image->Width(), h = image->Height();
  const int64_t rowSize = ((static_cast<int64_t>(w) * bits + 31) / 32) * 4;
  const int64_t maskRowSize = ((static_cast<int64_t>(w) + 31) / 32) * 4;
  const int32_t tableEntries = bits <= 8 ? 1 << bits : 0;
  std::vector<uint8_t> out(static_cast<size_t>(kInfoSize + 4 * tableEntries + (rowSize + maskRowSize) * h), 0);
  uint8_t* hdr = out.data();
  PutLe32(hdr, kInfoSize);
  PutLe32(hdr + 4, static_cast<uint32_t>(w));
  PutLe32(hdr + 8, static_cast<uint32_t>(2 * h));
  PutLe16(hdr + 12, 1);
  PutLe16(hdr + 14, static_cast<uint32_t>(bits));
  // The true size of the rows and the mask.
  PutLe32(hdr + 20, bits >= 24 ? 0 : static_cast<uint32_t>((rowSize + maskRowSize) * h));
  PutLe32(hdr + 24, static_cast<uint32_t>(DpiToPpm(params.DpiX())));
  PutLe32(hdr + 28, static_cast<uint32_t>(DpiToPpm(params.DpiY())));
  uint8_t* table = hdr + kInfoSize;
  uint8_t* rows = table + 4 * tableEntries;
  uint8_t* maskRows = rows + rowSize * h;
  const bool alpha = image->HasAlphaChannel();

  std::unique_ptr<TIKQuantizer> quantizer;
  if (bits == 4 || bits == 8) {
    // Entry 0 is black and stands for transparent pixels; the quantizer's
    // colours follow it.
    const int32_t colors = tableEntries - 1;
    std::vector<TRGB> palette(static_cast<size_t>(tableEntries));
    quantizer = std::make_unique<TIKQuantizer>(image, colors, palette.data() + 1);
    for (int32_t i = 0; i < tableEntries; ++i) {
      table[4 * i] = palette[static_cast<size_t>(i)].b;
      table[4 * i + 1] = palette[static_cast<size_t>(i)].g;
      table[4 * i + 2] = palette[static_cast<size_t>(i)].r;
    }
  } else if (bits == 1) {
    std::memset(table + 4, 255, 3);
  }
  for (int32_t y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(image->ScanLine(y));
    uint8_t* out24 = rows + rowSize * (h - 1 - y);
    uint8_t* andRow = maskRows + maskRowSize * (h - 1 - y);
    switch (bits) {
      case 24: std::memcpy(out24, in, static_cast<size_t>(w) * 3); break;
      case 32:
        for (int32_t x = 0; x < w; ++x) {
          std::memcpy(out24 + 4 * x, in + 3 * x, 3);
          out24[4 * x + 3] = AlphaAt(image, x, y);
        }
        break;
      case 1: std::memcpy(out24, in, static_cast<size_t>((w + 7) / 8)); break;
      default:
        for (int32_t x = 0; x < w; ++x) {
          TRGB c;
          std::memcpy(&c, in + 3 * x, 3);
          const int32_t index =
              alpha && HiddenAt(image, x, y) ? 0 : std::clamp(quantizer->ColorIndex(c), 0, tableEntries - 2) + 1;
          if (bits == 8)
            out24[x] = static_cast<uint8_t>(index);
          else
            out24[x >> 1] |= static_cast<uint8_t>(x & 1 ? index : index << 4);
        }
        break;
    }
    if (alpha && bits != 24)
      for (int32_t x = 0; x < w; ++x)
        if (HiddenAt(image, x, y)) andRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return out;
}

}  // namespace

void WriteIcoImages(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress,
                    const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::vector<int32_t>& bitCounts) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int32_t count = static_cast<int32_t>(std::min(sizes.size(), bitCounts.size()));
  // A directory entry holds a side of 1 to 256; anything else cannot be
  // written, so nothing is.
  bool sizesFit = count > 0 && bitmap && !bitmap->IsEmpty();
  for (int32_t i = 0; i < count && sizesFit; ++i) {
    const auto [w, h] = sizes[static_cast<size_t>(i)];
    sizesFit = w >= 1 && w <= 256 && h >= 1 && h <= 256;
  }
  if (!sizesFit) {
    abort = true;
    return;
  }
  const int64_t start = stream.Position();
  std::vector<uint8_t> dir(static_cast<size_t>(kIcoHeaderSize + kEntrySize * count), 0);
  PutLe16(dir.data() + 2, 1);
  PutLe16(dir.data() + 4, static_cast<uint32_t>(count));
  WriteStreamChecked(&stream, abort, dir.data(), static_cast<int64_t>(dir.size()));
  params.SetPalette(nullptr, 0);
  if (bitmap->PixelFormat() != ikRGB24) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
  }
  const double step = 100.0 / count;
  for (int32_t i = 0; i < count && !abort; ++i) {
    if (progress.Callback) progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(i * step));
    const auto [w, h] = sizes[static_cast<size_t>(i)];
    // The source is copied first: resampling greys its transparent pixels.
    TIKBitmap copy;
    copy.Assign(bitmap);
    TIKBitmap image;
    image.Allocate(w, h, copy.PixelFormat());
    if (copy.HasAlphaChannel()) image.GetAlphaChannel();
    ResampleImage(&copy, &image, copy.PixelFormat() == ikMono1 ? rfNone : rfFastLinear, nullptr, nullptr);
    int32_t bits = IconDepth(bitCounts[static_cast<size_t>(i)], params);
    if (image.PixelFormat() == ikMono1 && bits != 1) image.SetPixelFormat(ikRGB24);
    if (image.PixelFormat() != ikMono1 && bits == 1) image.SetPixelFormat(ikMono1);
    const int64_t at = stream.Position();
    const std::vector<uint8_t> data = EncodeIconImage(&image, bits, params);
    WriteStreamChecked(&stream, abort, data.data(), static_cast<int64_t>(data.size()));
    uint8_t* e = dir.data() + kIcoHeaderSize + kEntrySize * i;
    e[0] = static_cast<uint8_t>(w);
    e[1] = static_cast<uint8_t>(h);
    if (bits <= 8) {
      e[2] = static_cast<uint8_t>(std::min(1 << bits, 255));
    } else {
      PutLe16(e + 4, 1);
      PutLe16(e + 6, static_cast<uint32_t>(bits));
    }
    PutLe32(e + 8, static_cast<uint32_t>(data.size()));
    PutLe32(e + 12, static_cast<uint32_t>(at - start));
  }
  if (abort) return;
  const int64_t end = stream.Position();
  stream.SetPosition(start);
  WriteStreamChecked(&stream, abort, dir.data(), static_cast<int64_t>(dir.size()));
  stream.SetPosition(end);
}

// ---------------------------------------------------------------------------
// the formats' descriptors

namespace {

void IcoFilterRead(TIKFilterReadArgs& a) {
  ReadIcoImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, a.Mask, *a.Progress, a.ParamsOnly);
  a.ImageCount = 1;
}

void CurFilterRead(TIKFilterReadArgs& a) {
  ReadCurImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, a.Mask, *a.Progress, a.ParamsOnly);
  a.ImageCount = 1;
}

// The leading sizes of the parameters whose width is set, at most 16, with
// as many colour depths.
void IcoFilterWrite(TIKFilterWriteArgs& a) {
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<int32_t> bitCounts;
  for (size_t i = 0; i < a.Params->IcoSizes.size() && a.Params->IcoSizes[i].Width > 0; ++i) {
    sizes.emplace_back(a.Params->IcoSizes[i].Width, a.Params->IcoSizes[i].Height);
    bitCounts.push_back(a.Params->IcoBitCounts[i]);
  }
  WriteIcoImages(*a.Stream, a.Bitmap, *a.Params, *a.Progress, sizes, bitCounts);
}

}  // namespace

extern const TIKFormatDescriptor IKFormatICO;
constinit const TIKFormatDescriptor IKFormatICO{
    .Id = ioICO,
    .Name = "ICO",
    .Description = "Windows Icon",
    .Extensions = "ICO",
    // Icons and cursors differ in one header field; the name tells them apart.
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpiFromFile | ikfNameDecides,
    .Probe = ProbeIco,
    .Read = IcoFilterRead,
    .Write = IcoFilterWrite,
};

extern const TIKFormatDescriptor IKFormatCUR;
constinit const TIKFormatDescriptor IKFormatCUR{
    .Id = ioCUR,
    .Name = "CUR",
    .Description = "Windows Cursor",
    .Extensions = "CUR",
    .Flags = ikfLoads | ikfViewDpiFromFile | ikfNameDecides,
    .Probe = ProbeCur,
    .Read = CurFilterRead,
};

}  // namespace imaging
