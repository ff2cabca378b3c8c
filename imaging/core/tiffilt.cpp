#include "imaging/core/tiffilt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <span>
#include <variant>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsAnnot.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsExif.h"
#include "imaging/core/ikutilsICC.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/jpegfilt.h"
#include "imaging/core/tifccitt.h"
#include "imaging/core/tiffiltDir.h"
#include "imaging/core/tiflzw.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

namespace {

enum : uint16_t {
  tagNewSubfileType = 254,
  tagImageWidth = 256,
  tagImageLength = 257,
  tagBitsPerSample = 258,
  tagPhotometric = 262,
  tagFillOrder = 266,
  tagDocumentName = 269,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagPlanarConfig = 284,
  tagPageName = 285,
  tagXPosition = 286,
  tagYPosition = 287,
  tagT4Options = 292,
  tagT6Options = 293,
  tagPageNumber = 297,
  tagPredictor = 317,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagCleanFaxData = 327,
  tagSubIfds = 330,
  tagExtraSamples = 338,
  tagYCbCrSubSampling = 530,
  tagJpegTables = 347,
  tagJpegProc = 512,
  tagAnnotations = 32932,
  tagIptc = 33723,
  tagIccProfile = 34675,
  tagTiffEpStandardId = 37398,
  tagDngVersion = 50706,
};

// The largest side a page may have: rows of any layout stay well inside
// 32-bit arithmetic, and a crafted header cannot ask for more memory than
// a real picture would.
constexpr int64_t kMaxTiffSide = 1 << 17;
constexpr int64_t kMaxPixels = int64_t{1} << 29;
// Samples a pixel may have: the layouts read here take at most CMYK with a
// few extra samples, and each sample of a separated page costs a decoder
// and a row buffer before a byte is read.
constexpr int32_t kMaxSamples = 64;
// Pages walked at most: a chain longer than this is taken as damaged.
constexpr int32_t kMaxPages = 65536;

void SetAbort(TProgressRec& pr) {
  if (pr.AbortFlag) *pr.AbortFlag = true;
}

bool Aborted(const TProgressRec& pr) { return pr.AbortFlag && *pr.AbortFlag; }

bool ReadTiffAt(rtl::TStream& s, int64_t at, void* to, int64_t count) {
  if (at < 0 || count < 0 || at + count > s.Size()) return false;
  try {
    s.SetPosition(at);
    return s.Read(to, count) == count;
  } catch (...) {
    return false;
  }
}

// The directory chain from `first`: the pages it holds and the offset of
// page `wanted` (0 when the chain is shorter). A link that points back to
// a directory already met, outside the stream or into the header ends it.
int32_t WalkDirectories(rtl::TStream& s, bool little, int64_t base, uint32_t first, int32_t wanted,
                        uint32_t& wantedOffset) {
  wantedOffset = 0;
  std::set<uint32_t> seen;
  const int64_t size = s.Size();
  int32_t pages = 0;
  for (uint32_t at = first; at != 0 && pages < kMaxPages && seen.insert(at).second;) {
    uint8_t b[4];
    if (!ReadTiffAt(s, base + at, b, 2)) break;
    const uint32_t count = rtl::U16In(b, little);
    if (count == 0) break;
    if (pages == wanted) wantedOffset = at;
    ++pages;
    const int64_t linkAt = base + at + 2 + 12 * static_cast<int64_t>(count);
    if (!ReadTiffAt(s, linkAt, b, 4)) break;
    const uint32_t next = rtl::U32In(b, little);
    if (next < 8 || base + next >= size) break;
    at = next;
  }
  return pages;
}

// The page in use and what its directory says.
struct Page {
  TTiffDirectory dir;
  int32_t width = 0, height = 0, spp = 1, bps = 1, rowsPerStrip = 0, tileWidth = 0, tileLength = 0;
  int32_t photometric = 0, planar = 1, orientation = 1, compression = 1, predictor = 1;
  int32_t t4 = 0, t6 = 0, fillOrder = 1, extraSamples = 0, jpegProc = 0, jpegIF = 0, jpegIFLength = 0;
  std::vector<int32_t> stripOffsets, stripCounts, tileOffsets, tileCounts;
  std::vector<TRGB> colorMap;
  std::vector<uint8_t> jpegTables;
  String software;
  bool swap16 = false;

  bool Tiled() const { return tileWidth > 0 || tileLength > 0; }
  bool Ccitt() const { return compression >= 2 && compression <= 4; }
  bool Jpeg() const { return compression == 7; }
};

// How decoded samples are stored.
enum class Layout { None, Mono, Gray, Gray16, GrayAlpha, Palette, Rgb555, Rgb, Rgb16, Cmyk, Cmyk16, Lab };

Layout LayoutOf(const Page& p) {
  const int32_t ph = p.photometric, s = p.spp, b = p.bps;
  if ((ph == 0 || ph == 1) && s == 1 && b == 1) return Layout::Mono;
  if ((ph == 0 || ph == 1) && s == 1 && (b == 4 || b == 8)) return Layout::Gray;
  if ((ph == 0 || ph == 1) && s == 1 && b == 16) return Layout::Gray16;
  if ((ph == 0 || ph == 1) && s == 2 && b == 8) return Layout::GrayAlpha;
  if (ph == 3 && s == 1 && b >= 1 && b <= 8) return Layout::Palette;
  if (ph == 2 && s == 1 && b == 16) return Layout::Rgb555;
  if (ph == 2 && s >= 3 && s <= 4 && b == 8) return Layout::Rgb;
  if (ph == 2 && s >= 3 && s <= 4 && b == 16) return Layout::Rgb16;
  if (ph == 5 && s >= 4 && b == 8) return Layout::Cmyk;
  if (ph == 5 && s == 4 && b == 16) return Layout::Cmyk16;
  if (ph == 8 && s == 3 && b == 8) return Layout::Lab;
  return Layout::None;
}

// A JPEG page's samples are 8-bit, laid out as the photometric names them;
// the library turns a YCbCr page's three into RGB. Other pages (a YCbCr
// page with alpha or in planes, CIELab, palette) are not read.
Layout JpegLayoutOf(const Page& p) {
  if (p.bps != 8) return Layout::None;
  if (p.photometric == 6) return p.spp == 3 && p.planar != 2 ? Layout::Rgb : Layout::None;
  const Layout l = LayoutOf(p);
  return l == Layout::Gray || l == Layout::GrayAlpha || l == Layout::Rgb || l == Layout::Cmyk ? l : Layout::None;
}

TIKPixelFormat FormatOf(const Page& p, Layout l, bool native) {
  if (l == Layout::Mono) return ikMono1;
  if (!native) return ikRGB24;
  switch (l) {
    case Layout::Gray: return p.bps == 8 ? ikGray8 : ikRGB24;
    case Layout::Gray16: return ikGray16;
    case Layout::Palette: return p.bps == 8 ? ikPalette8 : ikRGB24;
    case Layout::Rgb16: return p.spp == 3 ? ikRGB48 : ikRGB24;
    case Layout::Cmyk:
    case Layout::Cmyk16: return ikCMYK;
    default: return ikRGB24;
  }
}

// Whether the page's size is believable for a file of `streamBytes`: the
// raster is allocated before a strip is read, so a header of a few bytes
// claiming gigapixels must be refused first. A byte of coded data gives at
// most so many bytes of samples: one uncoded (four, so that a file cut
// short still shows its part), 64 in PackBits, and fewer than 3000 in the
// other codings (an LZW code stands for at most 4096 bytes; a fax row of
// one colour takes a few bits). A floor keeps small pictures loading.
bool PlausiblePage(const Page& p, int64_t streamBytes) {
  const int64_t bitsPerPixel = std::max<int64_t>(1, static_cast<int64_t>(std::max(p.spp, 1)) * std::max(p.bps, 1));
  const int64_t expansion = p.compression == 1 ? 4 : p.compression == 32773 ? 64 : 3000;
  const int64_t pixels = static_cast<int64_t>(p.width) * p.height;
  return pixels <= std::max<int64_t>(int64_t{1} << 22, streamBytes * expansion * 8 / bitsPerPixel);
}

// ---------------------------------------------------------------------------
// reading the page's values

void ReadPageValues(Page& p) {
  const TTiffDirectory& d = p.dir;
  p.width = d.GetInteger(tagImageWidth, 0);
  p.height = d.GetInteger(tagImageLength, 0);
  p.spp = d.GetInteger(tagSamplesPerPixel, 1);
  p.bps = d.GetInteger(tagBitsPerSample, 1);
  const uint32_t rps = static_cast<uint32_t>(d.GetInteger(tagRowsPerStrip, -1));
  p.rowsPerStrip =
      (rps == 0xFFFFFFFFu || rps == 0 || rps > static_cast<uint32_t>(p.height)) ? p.height : static_cast<int32_t>(rps);
  p.tileWidth = d.GetInteger(tagTileWidth, 0);
  p.tileLength = d.GetInteger(tagTileLength, 0);
  // Without the tag a page is RGB (bilevel pages become WhiteIsZero
  // below); a single sample of gray depth is read as BlackIsZero, as
  // other readers do, rather than not at all.
  p.photometric = d.GetInteger(tagPhotometric, 2);
  if (!d.Has(tagPhotometric) && p.spp == 1 && (p.bps == 4 || p.bps == 8 || p.bps == 16)) p.photometric = 1;
  p.planar = d.GetInteger(tagPlanarConfig, 1);
  p.orientation = d.GetInteger(tagOrientation, 1);
  p.compression = d.GetInteger(tagCompression, 1);
  p.predictor = d.GetInteger(tagPredictor, 1);
  p.t4 = d.GetInteger(tagT4Options, 0);
  p.t6 = d.GetInteger(tagT6Options, 0);
  p.fillOrder = d.GetInteger(tagFillOrder, 1);
  p.extraSamples = d.GetInteger(tagExtraSamples, 0);
  p.jpegProc = d.GetInteger(tagJpegProc, 0);
  p.jpegIF = d.GetInteger(tagJpegInterchangeFormat, 0);
  p.jpegIFLength = d.GetInteger(tagJpegInterchangeFormatLength, 0);
  p.stripOffsets = d.GetIntegers(tagStripOffsets);
  p.stripCounts = d.GetIntegers(tagStripByteCounts);
  p.tileOffsets = d.GetIntegers(tagTileOffsets);
  p.tileCounts = d.GetIntegers(tagTileByteCounts);
  p.jpegTables = d.GetBytes(tagJpegTables);
  d.GetString(tagSoftware, p.software);
  p.swap16 = !d.LittleEndian;
  if (p.spp == 1 && p.bps == 1 && p.compression >= 1 && p.compression <= 4 && p.photometric == 2) p.photometric = 0;
  // The colour map: 2^bits entries of red, then green, then blue, as many
  // as the tag really holds.
  if (p.photometric == 3 && p.bps >= 1 && p.bps <= 8) {
    const TTiffEntry* e = d.Find(tagColorMap);
    const int32_t entries = 1 << p.bps;
    if (e && e->Count >= 3u * static_cast<uint32_t>(entries)) {
      const std::vector<int32_t> v = d.GetIntegers(tagColorMap);
      // Values that lie outside the stream read as none.
      if (v.size() >= 3u * static_cast<size_t>(entries)) p.colorMap.resize(static_cast<size_t>(entries));
      // Some writers store 8-bit values: a map with every value below 256
      // is taken as such, not as the high bytes (which would all be 0).
      const auto used = v.begin() + static_cast<std::ptrdiff_t>(p.colorMap.size() * 3);
      const int32_t shift = std::all_of(v.begin(), used, [](int32_t x) { return x >= 0 && x < 256; }) ? 0 : 8;
      for (int32_t i = 0; i < static_cast<int32_t>(p.colorMap.size()); ++i) {
        p.colorMap[static_cast<size_t>(i)] =
            CreateRGB(static_cast<uint8_t>(v[static_cast<size_t>(i)] >> shift),
                      static_cast<uint8_t>(v[static_cast<size_t>(entries + i)] >> shift),
                      static_cast<uint8_t>(v[static_cast<size_t>(2 * entries + i)] >> shift));
      }
    }
  }
}

bool SameBitsPerSample(const TTiffDirectory& d, int32_t spp) {
  // The values the stream holds, read at once: a count is never looped
  // over element by element.
  const std::vector<int32_t> bits = d.GetIntegers(tagBitsPerSample);
  const size_t n = std::min(bits.size(), static_cast<size_t>(std::max(spp, 1)));
  return std::all_of(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(n),
                     [&](int32_t b) { return b == bits.front(); });
}

// Whether the page's directory named one of the tags that lay its samples
// out with more values than the stream holds: such a page is damaged or
// forged, not to be read with defaults in their place.
bool LayoutRefused(const TTiffDirectory& d) {
  static constexpr uint16_t kLayoutTags[] = {tagImageWidth,  tagImageLength, tagBitsPerSample, tagSamplesPerPixel,
                                             tagCompression, tagPhotometric, tagPlanarConfig};
  for (const uint16_t tag : kLayoutTags)
    if (d.Refused(tag)) return true;
  return false;
}

uint8_t CompressionCode(int32_t c) {
  switch (c) {
    case 1: return 0;
    case 2: return 1;
    case 6: return 6;
    case 7: return 7;
    case 5: return 5;
    case 32773: return 8;
    default: return 9;
  }
}

void FillParams(Page& p, TIOParamsVals& params, int32_t pages, bool hasExif) {
  const TTiffDirectory& d = p.dir;
  params.BitsPerSample = p.bps;
  params.SamplesPerPixel = p.spp;
  params.Width = p.width;
  params.Height = p.height;
  const int32_t unit = d.GetInteger(tagResolutionUnit, 2);
  const double factor = unit == 3 ? 2.54 : 1.0;
  int32_t dpiX = static_cast<int32_t>(d.GetRational(tagXResolution, 0) * factor);
  int32_t dpiY = static_cast<int32_t>(d.GetRational(tagYResolution, 0) * factor);
  if (dpiX <= 0) dpiX = DefaultDpiX;
  if (dpiY <= 0) dpiY = DefaultDpiY;
  params.SetDpiX(dpiX);
  params.SetDpiY(dpiY);
  params.SetImageCount(pages);
  uint8_t code = CompressionCode(p.compression);
  if (p.compression == 3) code = (p.t4 & 1) ? 3 : 2;
  if (p.compression == 4) code = 4;
  params.TiffCompression = code;
  static constexpr int32_t kPhotometric[] = {0, 1, 2, 3, 4, 5, 6, -1, 7};
  if (p.photometric >= 0 && p.photometric <= 8 && kPhotometric[p.photometric] >= 0)
    params.TiffPhotometric = static_cast<uint8_t>(kPhotometric[p.photometric]);
  params.TiffPlanarConfig = p.planar;
  d.GetString(tagDocumentName, params.TiffDocumentName);
  d.GetString(tagImageDescription, params.TiffImageDescription);
  d.GetString(tagPageName, params.TiffPageName);
  if (d.Has(tagPageNumber)) {
    params.TiffPageNumber = d.GetElement(tagPageNumber, 0);
    params.TiffPageCount = d.GetElement(tagPageNumber, 1);
  }
  params.TiffFillOrder = p.fillOrder;
  params.SetTiffOrientation(p.orientation);
  params.TiffXPos = static_cast<int32_t>(d.GetRational(tagXPosition, 0) * factor);
  params.TiffYPos = static_cast<int32_t>(d.GetRational(tagYPosition, 0) * factor);
  params.HasExif = hasExif;
  if (!p.colorMap.empty()) params.SetPalette(p.colorMap.data(), static_cast<int32_t>(p.colorMap.size()));
  const std::vector<uint8_t> iptc = d.GetBytes(tagIptc);
  if (!iptc.empty()) params.IptcInfo.LoadFromBuffer(iptc.data(), static_cast<int64_t>(iptc.size()));
  const std::vector<uint8_t> annot = d.GetBytes(tagAnnotations);
  if (!annot.empty()) params.ImagingAnnot()->LoadFromBuffer(annot.data(), static_cast<int64_t>(annot.size()));
  const std::vector<uint8_t> icc = d.GetBytes(tagIccProfile);
  if (!icc.empty()) params.InputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
}

// ---------------------------------------------------------------------------
// decoding a strip or a tile into raw rows

// The bytes of one strip or tile, in memory that serves chunk after chunk
// of a page: it grows to the largest chunk met and is never cleared, since
// every byte in use was just read from the stream. A vector would zero-fill
// each strip's worth on every load, and copy what it held when a later
// strip is larger.
struct StripBytes {
  std::unique_ptr<uint8_t[]> memory;
  size_t capacity = 0, size = 0;

  uint8_t* Resize(size_t n) {
    if (n > capacity) {
      memory.reset();
      memory = std::make_unique_for_overwrite<uint8_t[]>(n);
      capacity = n;
    }
    size = n;
    return memory.get();
  }
  uint8_t* Data() { return memory.get(); }
  std::span<const uint8_t> Bytes() const { return {memory.get(), size}; }
};

// The rows of one strip or tile as the file lays them out (samples packed,
// each row padded to a byte). `data` is the chunk's bytes, kept by the
// caller while the decoder lives. With the built-in LZW procedure the
// caller's `lzw` decoder, whose memory serves chunk after chunk, is used
// directly; a procedure set in the parameters is called through its state.
class ChunkDecoder {
public:
  ChunkDecoder(const Page& page, TIOParamsVals* params, std::span<const uint8_t> data, int32_t pixels, int32_t rowBytes,
               TiffLzwStripDecoder* lzw)
      : page_(page), data_(data), rowBytes_(rowBytes) {
    if (page.Ccitt())
      ccitt_ =
          std::make_unique<TCcittDecoder>(data_.data(), static_cast<int64_t>(data_.size()), page.fillOrder, pixels);
    if (page.Jpeg() && !data_.empty()) {
      // Each strip or tile of a plane is a datastream of its own; the
      // page's tables stand in front of every one.
      jpeg_ = std::make_unique<TJpegSampleDecoder>();
      jpeg_->Start(page.jpegTables.data(), page.jpegTables.size(), data_.data(), data_.size(), page.photometric == 6,
                   page.planar == 2 ? 1 : page.spp, pixels);
    }
    if (page.compression == 5) {
      lzw_ = params && params->TiffLzwDecompress ? params->TiffLzwDecompress : DefTiffLzwDecompress;
      if (!lzw_) lzw_ = TiffLzwDecompressRow;
      if (lzw_ == TiffLzwDecompressRow && lzw) {
        fastLzw_ = lzw;
        fastLzw_->Start(data_.data(), static_cast<int64_t>(data_.size()));
      }
    }
  }
  ~ChunkDecoder() {
    if (lzwState_) lzw_(nullptr, 0, lzwState_);
  }
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  // Uncompressed data that holds the whole next row: where it starts in
  // the chunk's bytes, and the row counts as read; otherwise -1, and
  // nothing is read.
  int64_t TakeWholeRow() {
    if (page_.compression != 1 || pos_ + rowBytes_ > static_cast<int64_t>(data_.size())) return -1;
    pos_ += rowBytes_;
    return pos_ - rowBytes_;
  }

  // False when the data is bad (the strip ends); a row the data does not
  // fill is zero (white for fax rows) where it runs out.
  bool NextRow(uint8_t* row) {
    if (fastLzw_) {
      // The decoder's row is whole, with zeros where the data ends.
      const uint8_t* out = data_.empty() ? nullptr : fastLzw_->NextRow(rowBytes_);
      if (out) {
        std::memcpy(row, out, static_cast<size_t>(rowBytes_));
        return true;
      }
      std::memset(row, 0, static_cast<size_t>(rowBytes_));
      return false;
    }
    if (page_.compression == 32773) {
      // Only the part the runs leave unfilled is cleared.
      const int32_t got = TiffPackBitsDecode(data_.data(), static_cast<int64_t>(data_.size()), pos_, row, rowBytes_);
      if (got < rowBytes_) std::memset(row + got, 0, static_cast<size_t>(rowBytes_ - got));
      return got > 0;
    }
    std::memset(row, 0, static_cast<size_t>(rowBytes_));
    switch (page_.compression) {
      case 1: {
        const int64_t n = std::min<int64_t>(rowBytes_, static_cast<int64_t>(data_.size()) - pos_);
        if (n > 0) std::memcpy(row, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += rowBytes_;
        return n > 0;
      }
      case 2:
      case 3:
      case 4: {
        bool ok = false;
        if (page_.compression == 2)
          ok = ccitt_->DecodeMHRow(row);
        else if (page_.compression == 3)
          ok = (page_.t4 & 1) ? ccitt_->DecodeG3Row2D(row) : ccitt_->DecodeG3Row(row);
        else
          ok = ccitt_->DecodeG4Row(row, (page_.t4 & 4) != 0);
        if (!ok) std::memset(row, 0xFF, static_cast<size_t>(rowBytes_));
        return ok;
      }
      case 7:
        // Past the datastream's rows, or once it failed, rows are missing.
        return jpeg_ && jpeg_->NextRow(row);
      case 5: {
        if (!lzwState_) TiffLzwSetNextDataLength(static_cast<int64_t>(data_.size()));
        if (data_.empty()) return false;
        const uint8_t* out = lzw_(data_.data(), rowBytes_, lzwState_);
        if (!out) return false;
        std::memcpy(row, out, static_cast<size_t>(rowBytes_));
        return true;
      }
      default: return false;
    }
  }

private:
  const Page& page_;
  std::span<const uint8_t> data_;
  int32_t rowBytes_;
  int64_t pos_ = 0;
  std::unique_ptr<TCcittDecoder> ccitt_;
  std::unique_ptr<TJpegSampleDecoder> jpeg_;
  TTiffLzwDecompressProc lzw_ = nullptr;
  void* lzwState_ = nullptr;
  TiffLzwStripDecoder* fastLzw_ = nullptr;
};

// Spreads packed samples of `bits` (below 8) to one byte each.
void SpreadSamples(const uint8_t* in, int32_t count, int32_t bits, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    const int64_t bit = static_cast<int64_t>(i) * bits;
    uint32_t v = 0;
    for (int32_t k = 0; k < bits; ++k) {
      const int64_t b = bit + k;
      v = v << 1 | ((in[b >> 3] >> (7 - (b & 7))) & 1);
    }
    out[i] = static_cast<uint8_t>(v);
  }
}

// A page's samples, one row at a time, in the buffer's layout.
class RowConverter {
public:
  RowConverter(const Page& page, Layout layout, TIKPixelFormat format, TIOParamsVals* params, bool alpha)
      : p_(page), layout_(layout), format_(format), params_(params), alpha_(alpha) {}

  // `raw`: `n` pixels in chunky order, samples spread to bytes when below
  // 8 bits and 16-bit samples in host order. Writes `out` (the buffer's
  // format) and `alphaOut` when the page has alpha.
  void Convert(uint8_t* raw, int32_t n, uint8_t* out, uint8_t* alphaOut) {
    const bool whiteIsZero = p_.photometric == 0;
    const auto* raw16 = reinterpret_cast<const uint16_t*>(raw);
    switch (layout_) {
      case Layout::Mono: {
        const int32_t bytes = (n + 7) / 8;
        const bool invert = p_.Ccitt() ? !whiteIsZero : whiteIsZero;
        for (int32_t i = 0; i < bytes; ++i) out[i] = invert ? static_cast<uint8_t>(~raw[i]) : raw[i];
        break;
      }
      case Layout::Gray:
        for (int32_t i = 0; i < n; ++i) {
          // Four-bit gray spans the same range as eight-bit: 15 is white.
          uint8_t v = p_.bps == 4 ? static_cast<uint8_t>(raw[i] * 17) : raw[i];
          if (whiteIsZero) v = static_cast<uint8_t>(255 - v);
          if (format_ == ikGray8)
            out[i] = v;
          else
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
        break;
      case Layout::Gray16:
        for (int32_t i = 0; i < n; ++i) {
          uint16_t v = raw16[i];
          if (whiteIsZero) v = static_cast<uint16_t>(65535 - v);
          if (format_ == ikGray16)
            std::memcpy(out + 2 * i, &v, 2);
          else {
            const int32_t shift = p_.software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<uint8_t>(v >> shift);
          }
        }
        break;
      case Layout::GrayAlpha:
        for (int32_t i = 0; i < n; ++i) {
          uint8_t v = raw[2 * i];
          if (whiteIsZero) v = static_cast<uint8_t>(255 - v);
          out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
          if (alphaOut) alphaOut[i] = raw[2 * i + 1];
        }
        break;
      case Layout::Palette:
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t index = raw[i];
          if (format_ == ikPalette8) {
            out[i] = index;
          } else {
            // An index beyond the colour map reads as black.
            const TRGB c = index < p_.colorMap.size() ? p_.colorMap[index] : TRGB{};
            std::memcpy(out + 3 * i, &c, 3);
          }
        }
        break;
      case Layout::Rgb555:
        for (int32_t i = 0; i < n; ++i) {
          const uint16_t v = raw16[i];
          out[3 * i + 2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
          out[3 * i + 1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
          out[3 * i] = static_cast<uint8_t>((v & 31) << 3);
        }
        break;
      case Layout::Rgb:
        if (p_.spp == 4 && alpha_) {
          for (int32_t i = 0; i < n; ++i) {
            out[3 * i] = raw[4 * i + 2];
            out[3 * i + 1] = raw[4 * i + 1];
            out[3 * i + 2] = raw[4 * i];
            if (alphaOut) alphaOut[i] = raw[4 * i + 3];
          }
        } else {
          if (p_.spp == 4)
            for (int32_t i = 0; i < n; ++i) std::memmove(raw + 3 * i, raw + 4 * i, 3);
          IKConvertColorFunction(raw, iecRGB, out, params_, n, iecBGR);
        }
        break;
      case Layout::Rgb16:
        if (format_ == ikRGB48) {
          std::memcpy(out, raw, static_cast<size_t>(n) * 6);
        } else {
          scratch_.resize(static_cast<size_t>(n) * 3);
          for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 3; ++c)
              scratch_[static_cast<size_t>(3 * i + c)] = static_cast<uint8_t>(raw16[p_.spp * i + c] >> 8);
          IKConvertColorFunction(scratch_.data(), iecRGB, out, params_, n, iecBGR);
        }
        break;
      case Layout::Cmyk:
      case Layout::Cmyk16: {
        scratch_.resize(static_cast<size_t>(n) * 4);
        for (int32_t i = 0; i < n; ++i)
          for (int32_t c = 0; c < 4; ++c) {
            const uint8_t v =
                layout_ == Layout::Cmyk ? raw[p_.spp * i + c] : static_cast<uint8_t>(raw16[4 * i + c] >> 8);
            scratch_[static_cast<size_t>(4 * i + c)] = static_cast<uint8_t>(255 - v);
          }
        if (format_ == ikCMYK)
          std::memcpy(out, scratch_.data(), scratch_.size());
        else
          IKConvertColorFunction(scratch_.data(), iecCMYK, out, params_, n, iecBGR);
        break;
      }
      case Layout::Lab: IKConvertColorFunction(raw, iecCIELab, out, params_, n, iecBGR); break;
      case Layout::None: break;
    }
  }

private:
  const Page& p_;
  Layout layout_;
  TIKPixelFormat format_;
  TIOParamsVals* params_;
  bool alpha_;
  std::vector<uint8_t> scratch_;
};

// Undoes the horizontal predictor on `n` pixels of `S` byte samples. The
// running sums stay in named locals, which live in registers: summing in
// memory would make every byte wait for the store of the one before.
template <int S>
void UndoByteDifferences(uint8_t* raw, int32_t n) {
  static_assert(S >= 1 && S <= 4);
  uint8_t a = raw[0], b = S > 1 ? raw[1] : 0, c = S > 2 ? raw[2] : 0, d = S > 3 ? raw[3] : 0;
  uint8_t* px = raw + S;
  for (int32_t i = 1; i < n; ++i, px += S) {
    px[0] = a = static_cast<uint8_t>(a + px[0]);
    if constexpr (S > 1) px[1] = b = static_cast<uint8_t>(b + px[1]);
    if constexpr (S > 2) px[2] = c = static_cast<uint8_t>(c + px[2]);
    if constexpr (S > 3) px[3] = d = static_cast<uint8_t>(d + px[3]);
  }
}

// Bytes per pixel of a buffer format (0 for 1-bit).
int32_t PixelBytes(TIKPixelFormat f) {
  switch (f) {
    case ikPalette8:
    case ikGray8: return 1;
    case ikGray16: return 2;
    case ikRGB24: return 3;
    case ikCMYK: return 4;
    case ikRGB48: return 6;
    default: return 0;
  }
}

// Reads the page's strips or tiles into the buffer.
class PageReader {
public:
  PageReader(Page& page, Layout layout, TIKBitmap& bitmap, TIKMask* mask, TIOParamsVals* params, TProgressRec& progress)
      : p_(page),
        layout_(layout),
        bmp_(bitmap),
        mask_(mask),
        params_(params),
        progress_(progress),
        conv_(page, layout, bitmap.PixelFormat(), params, mask != nullptr) {}

  bool Run() {
    const bool tiled = p_.Tiled();
    chunkWidth_ = tiled ? p_.tileWidth : p_.width;
    chunkHeight_ = tiled ? p_.tileLength : p_.rowsPerStrip;
    if (chunkWidth_ <= 0 || chunkHeight_ <= 0 || chunkWidth_ > kMaxTiffSide || chunkHeight_ > kMaxTiffSide)
      return false;
    across_ = (p_.width + chunkWidth_ - 1) / chunkWidth_;
    down_ = (p_.height + chunkHeight_ - 1) / chunkHeight_;
    const std::vector<int32_t>& offsets = tiled && !p_.tileOffsets.empty() ? p_.tileOffsets : p_.stripOffsets;
    const std::vector<int32_t>& counts = tiled && !p_.tileOffsets.empty() ? p_.tileCounts : p_.stripCounts;
    const int32_t planes = p_.planar == 2 ? p_.spp : 1;
    const int64_t perPlane = static_cast<int64_t>(across_) * down_;
    // Every chunk the grid needs must have an offset; a shorter array reads
    // the chunks it has.
    if (offsets.empty()) return false;
    const int32_t sampleBits = p_.bps;
    const int32_t planeSamples = p_.planar == 2 ? 1 : p_.spp;
    rowBytes_ = static_cast<int32_t>((static_cast<int64_t>(chunkWidth_) * planeSamples * sampleBits + 7) / 8);
    const int32_t pixelSamples = p_.spp;
    rawSize_ = static_cast<size_t>(chunkWidth_) * pixelSamples * std::max(1, (sampleBits + 7) / 8) + 16;
    if (layout_ == Layout::Mono) rawSize_ = static_cast<size_t>(rowBytes_) + 16;
    outRow_.resize(static_cast<size_t>(chunkWidth_) * 6 + 16);
    alphaRow_.resize(static_cast<size_t>(chunkWidth_) + 16);
    // Buffers are sized once for the page. A single plane of whole-byte
    // samples is decoded straight into the raw row (its tail past the
    // samples stays zero), so it needs no assembling.
    raw_.assign(rawSize_, 0);
    direct_ = planes == 1 && layout_ != Layout::Mono && sampleBits >= 8 && static_cast<size_t>(rowBytes_) <= rawSize_;
    std::vector<std::vector<uint8_t>> planeRows(static_cast<size_t>(planes),
                                                std::vector<uint8_t>(static_cast<size_t>(rowBytes_) + 16));
    std::vector<StripBytes> chunkData(static_cast<size_t>(planes));
    std::vector<std::unique_ptr<TiffLzwStripDecoder>> lzw(static_cast<size_t>(planes));
    if (p_.compression == 5)
      for (auto& d : lzw) d = std::make_unique<TiffLzwStripDecoder>();
    // Chunks past the offsets have no bytes, and a decoder over no bytes
    // keeps no state: one per plane serves them all, so a grid of tiny
    // tiles that a single offset names costs its pixels, not a decoder
    // for each tile.
    const std::span<const uint8_t> noData;
    std::vector<std::unique_ptr<ChunkDecoder>> emptyDecoders;
    for (int32_t plane = 0; plane < planes; ++plane)
      emptyDecoders.push_back(std::make_unique<ChunkDecoder>(p_, params_, noData, chunkWidth_, rowBytes_, nullptr));
    std::vector<std::unique_ptr<ChunkDecoder>> owned(static_cast<size_t>(planes));
    std::vector<ChunkDecoder*> decoders(static_cast<size_t>(planes));
    int32_t rowsDone = 0;
    bool ok = true;
    for (int64_t c = 0; c < perPlane && !Aborted(progress_); ++c) {
      for (int32_t plane = 0; plane < planes; ++plane) {
        const auto at = static_cast<size_t>(plane);
        const int64_t index = plane * perPlane + c;
        owned[at].reset();
        decoders[at] = emptyDecoders[at].get();
        if (index >= static_cast<int64_t>(offsets.size())) continue;
        StripBytes& data = chunkData[at];
        ChunkBytes(offsets, counts, index, data);
        owned[at] = std::make_unique<ChunkDecoder>(p_, params_, data.Bytes(), chunkWidth_, rowBytes_, lzw[at].get());
        decoders[at] = owned[at].get();
      }
      const int32_t x0 = static_cast<int32_t>(c % across_) * chunkWidth_;
      const int32_t y0 = static_cast<int32_t>(c / across_) * chunkHeight_;
      const int32_t rows = std::min(chunkHeight_, p_.height - y0);
      const int32_t visible = std::min(chunkWidth_, p_.width - x0);
      for (int32_t r = 0; r < rows; ++r) {
        // A whole uncompressed row is converted where it lies in the
        // chunk's bytes (ours to change), skipping the copy into the raw
        // row.
        uint8_t* inPlace = nullptr;
        if (direct_ && decoders[0] == owned[0].get()) {
          const int64_t from = decoders[0]->TakeWholeRow();
          if (from >= 0) inPlace = chunkData[0].Data() + from;
        }
        bool have = true;
        if (!inPlace)
          for (int32_t plane = 0; plane < planes; ++plane)
            have = decoders[static_cast<size_t>(plane)]->NextRow(
                       direct_ ? raw_.data() : planeRows[static_cast<size_t>(plane)].data()) &&
                   have;
        if (!have && (p_.compression == 5 || p_.Jpeg())) ok = false;
        if (!have && layout_ == Layout::Mono && p_.Ccitt()) break;
        StoreRow(planeRows, inPlace ? inPlace : raw_.data(), inPlace ? static_cast<size_t>(rowBytes_) : raw_.size(), x0,
                 y0 + r, visible);
        if (x0 == 0) {
          ++rowsDone;
          ReportProgress(progress_, static_cast<int32_t>(static_cast<int64_t>(rowsDone) * 100 / p_.height));
        }
      }
      if (!ok) break;
    }
    return ok;
  }

private:
  // Reads the chunk into `data` (empty when it lies outside the stream).
  void ChunkBytes(const std::vector<int32_t>& offsets, const std::vector<int32_t>& counts, int64_t index,
                  StripBytes& data) {
    rtl::TStream& s = *p_.dir.Stream;
    const int64_t size = s.Size();
    const int64_t at = p_.dir.Base + static_cast<uint32_t>(offsets[static_cast<size_t>(index)]);
    if (at < 0 || at >= size) {
      data.size = 0;
      return;
    }
    int64_t count =
        index < static_cast<int64_t>(counts.size()) ? static_cast<uint32_t>(counts[static_cast<size_t>(index)]) : 0;
    if (count <= 0 || at + count > size) count = size - at;
    if (!ReadTiffAt(s, at, data.Resize(static_cast<size_t>(count)), count)) data.size = 0;
  }

  // Horizontal differencing is a stage of the LZW coder: the tag on a page
  // stored plain or in PackBits tells nothing about its bytes, which hold
  // the samples as they are (other readers read such pages so too).
  void UndoPredictor(uint8_t* raw, int32_t n) {
    if (p_.predictor != 2 || p_.compression != 5) return;
    const int32_t s = p_.spp;
    if (p_.bps == 8) {
      switch (s) {
        case 1: UndoByteDifferences<1>(raw, n); break;
        case 3: UndoByteDifferences<3>(raw, n); break;
        case 4: UndoByteDifferences<4>(raw, n); break;
        default:
          for (int32_t i = s; i < n * s; ++i) raw[i] = static_cast<uint8_t>(raw[i] + raw[i - s]);
      }
    } else if (p_.bps == 16) {
      auto* v = reinterpret_cast<uint16_t*>(raw);
      for (int32_t i = s; i < n * s; ++i) v[i] = static_cast<uint16_t>(v[i] + v[i - s]);
    }
  }

  // Makes the chunky raw row from the decoded plane rows, then stores the
  // visible part. `raw` (`rawBytes` long) is the raw row, or for a direct
  // single plane the row where it already lies.
  void StoreRow(std::vector<std::vector<uint8_t>>& planeRows, uint8_t* raw, size_t rawBytes, int32_t x0, int32_t y,
                int32_t visible) {
    const int32_t n = chunkWidth_;
    const int32_t bits = p_.bps;
    if (!direct_) {
      raw_.assign(rawSize_, 0);
      if (layout_ == Layout::Mono) {
        std::memcpy(raw_.data(), planeRows[0].data(), static_cast<size_t>(rowBytes_));
      } else if (p_.planar == 2 && planeRows.size() > 1) {
        const int32_t bytes = bits == 16 ? 2 : 1;
        for (size_t plane = 0; plane < planeRows.size(); ++plane)
          for (int32_t i = 0; i < n; ++i)
            std::memcpy(raw_.data() + (static_cast<size_t>(i) * planeRows.size() + plane) * bytes,
                        planeRows[plane].data() + static_cast<size_t>(i) * bytes, static_cast<size_t>(bytes));
      } else if (bits < 8) {
        SpreadSamples(planeRows[0].data(), n * p_.spp, bits, raw_.data());
      } else {
        std::memcpy(raw_.data(), planeRows[0].data(), static_cast<size_t>(rowBytes_));
      }
    }
    if (bits == 16 && p_.swap16)
      for (size_t i = 0; i + 1 < rawBytes; i += 2) std::swap(raw[i], raw[i + 1]);
    UndoPredictor(raw, n);
    auto* line = static_cast<uint8_t*>(bmp_.ScanLine(y));
    const int32_t pb = PixelBytes(bmp_.PixelFormat());
    uint8_t* alpha = mask_ ? alphaRow_.data() : nullptr;
    if (pb > 0 && visible == n) {
      // A whole chunk row converts straight into the buffer: the
      // converter writes exactly `n` pixels of the buffer's format.
      conv_.Convert(raw, n, line + static_cast<size_t>(x0) * pb, alpha);
    } else {
      conv_.Convert(raw, n, outRow_.data(), alpha);
      if (pb == 0)
        CopyBits(line, outRow_.data(), x0, 0, visible, static_cast<int32_t>(outRow_.size()));
      else
        std::memcpy(line + static_cast<size_t>(x0) * pb, outRow_.data(), static_cast<size_t>(visible) * pb);
    }
    if (mask_ && (layout_ == Layout::GrayAlpha || (layout_ == Layout::Rgb && p_.spp == 4)))
      std::memcpy(mask_->ScanLine(y) + x0, alphaRow_.data(), static_cast<size_t>(visible));
  }

  Page& p_;
  Layout layout_;
  TIKBitmap& bmp_;
  TIKMask* mask_;
  TIOParamsVals* params_;
  TProgressRec& progress_;
  RowConverter conv_;
  int32_t chunkWidth_ = 0, chunkHeight_ = 0, across_ = 0, down_ = 0, rowBytes_ = 0;
  size_t rawSize_ = 0;
  bool direct_ = false;
  std::vector<uint8_t> raw_, outRow_, alphaRow_;
};

// An old-style page's JPEG datastream into a bitmap: a whole JPEG file,
// which names its own colour space.
bool DecodeJpeg(const std::vector<uint8_t>& data, TIKBitmap& into) {
  rtl::TMemoryStream ms;
  ms.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  ms.SetPosition(0);
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.AbortFlag = &abort;
  TIOParamsVals tp;
  // CMYK samples in a TIFF are ink amounts, not the Adobe complements.
  ReadJpegStream(&ms, nullptr, &into, true, true, false, false, false, pr, tp);
  return !abort && !into.IsEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------
// the reader

void ReadTiffStream(TIKBitmap* bitmap, rtl::TStream& stream, int32_t& pageCount, bool thumbnailMode, bool noAlpha,
                    bool relativeOffsets, std::unique_ptr<TIKMask>& alphaMask, bool paramsOnly, TProgressRec& progress,
                    TIOParamsVals* params) {
  pageCount = 0;
  const int64_t start = stream.Position();
  bool little = true;
  uint16_t id = 0;
  uint32_t first = 0;
  if (!ReadTiffHeader(stream, little, id, first)) {
    SetAbort(progress);
    return;
  }
  if (first == 0) return;
  int64_t base = relativeOffsets ? start : 0;
  const int32_t wanted = params ? params->TiffImageIndex : 0;
  uint32_t at = 0;
  pageCount = WalkDirectories(stream, little, base, first, wanted, at);
  if (pageCount == 0 && relativeOffsets && start > 0) {
    // A file saved into a stream behind other data counts its offsets from
    // the stream's start.
    base = 0;
    pageCount = WalkDirectories(stream, little, base, first, wanted, at);
  }
  if (at == 0) return;
  Page p;
  p.dir = TTiffDirectory(&stream, little, base);
  if (!p.dir.Load(at)) {
    SetAbort(progress);
    return;
  }
  if (LayoutRefused(p.dir)) {
    SetAbort(progress);
    return;
  }
  ReadPageValues(p);
  if (p.spp < 1 || p.spp > kMaxSamples || !SameBitsPerSample(p.dir, p.spp)) {
    SetAbort(progress);
    return;
  }
  TIOParamsVals local;
  TIOParamsVals& pr = params ? *params : local;
  const bool hasExif = ReadExifTiffFields(p.dir, pr);
  FillParams(p, pr, pageCount, hasExif);

  if ((p.width <= 0 || p.height <= 0) && !thumbnailMode) {
    SetAbort(progress);
    return;
  }
  if (p.width <= 0 || p.height <= 0 || p.width > kMaxTiffSide || p.height > kMaxTiffSide ||
      static_cast<int64_t>(p.width) * p.height > kMaxPixels) {
    SetAbort(progress);
    return;
  }
  if (p.compression == 5 && !(pr.TiffLzwDecompress || DefTiffLzwDecompress)) {
    SetAbort(progress);
    return;
  }
  if (paramsOnly) return;
  if (!PlausiblePage(p, stream.Size())) {
    SetAbort(progress);
    return;
  }
  if (thumbnailMode && (p.width > 400 || p.height > 400)) {
    SetAbort(progress);
    return;
  }
  if (!bitmap) return;

  // Old-style JPEG: a whole JPEG file stands at JPEGInterchangeFormat.
  if ((p.compression == 6 || p.jpegIF != 0) && p.jpegProc <= 1) {
    // The datastream stands at JPEGInterchangeFormat, or, in files without
    // it, at the first strip; its length is the datastream's own, found by
    // walking its markers, since writers often leave out or misstate the
    // length tag.
    const uint32_t from = p.jpegIF != 0 ? static_cast<uint32_t>(p.jpegIF)
                                        : (p.stripOffsets.empty() ? 0u : static_cast<uint32_t>(p.stripOffsets[0]));
    std::vector<uint8_t> data;
    const int64_t at = p.dir.Base + from;
    if (from != 0 && at < stream.Size()) {
      stream.SetPosition(at);
      const int64_t length = JpegStreamLength(stream);
      if (length > 0 && length <= UINT32_MAX) data = p.dir.GetRange(from, static_cast<uint32_t>(length));
    }
    if (data.empty() || !DecodeJpeg(data, *bitmap)) SetAbort(progress);
    return;
  }

  const Layout layout = p.Jpeg() ? JpegLayoutOf(p) : LayoutOf(p);
  const bool known = layout != Layout::None && (p.compression == 1 || p.compression == 5 || p.compression == 32773 ||
                                                p.Jpeg() || (p.Ccitt() && layout == Layout::Mono));
  if (!known || (p.planar == 2 && p.bps != 8 && p.bps != 16)) {
    // A layout or coding this reader does not take is a failed load, not
    // an empty picture.
    SetAbort(progress);
    return;
  }
  const bool withAlpha = !noAlpha && ((p.spp == 4 && p.extraSamples == 2) || (p.spp == 2 && p.bps == 8) ||
                                      (p.spp == 4 && p.photometric == 2));
  if (withAlpha && !alphaMask) alphaMask = std::make_unique<TIKMask>();
  TIKMask* mask = noAlpha ? nullptr : alphaMask.get();
  if (mask) {
    mask->AllocateBits(p.width, p.height, 8);
    mask->Fill(255);
  }

  const TIKDataAccess access = bitmap->Access();
  bitmap->SetAccess(ikaWrite);
  // JPEG pages load as 24-bit pictures, whatever their samples.
  const TIKPixelFormat format = p.Jpeg() ? ikRGB24 : FormatOf(p, layout, pr.NativePixelFormat);
  bitmap->Allocate(p.width, p.height, format);
  if (format == ikPalette8)
    for (size_t i = 0; i < p.colorMap.size(); ++i) bitmap->SetPaletteColor(static_cast<int32_t>(i), p.colorMap[i]);
  if (thumbnailMode) bitmap->Fill(0);
  PageReader reader(p, layout, *bitmap, layout == Layout::GrayAlpha || layout == Layout::Rgb ? mask : nullptr, params,
                    progress);
  const bool ok = reader.Run();
  bitmap->SetAccess(access);
  if (!ok) SetAbort(progress);
  if (ok && pr.TiffAutoRotate) ApplyExifOrientation(bitmap, p.orientation);
  if (pr.HasInputICCProfile()) pr.InputICCProfile()->FreeTransform();
}

bool IsTiffStream(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  const int64_t size = stream.Size() - at;
  bool result = false;
  uint8_t h[9]{};
  if (size > 8 && ReadTiffAt(stream, at, h, 9)) {
    if (h[0] == 'I' && h[1] == 'I') {
      const uint32_t first = rtl::LeU32(h + 4);
      result = first < size;
    } else if (h[0] == 'M' && h[1] == 'M') {
      const uint32_t first = rtl::BeU32(h + 4);
      result = first < size && h[8] != 0xBA;
    }
  }
  stream.SetPosition(at);
  return result;
}

bool IsTiffRawStream(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  bool result = false;
  bool little = true;
  uint16_t id = 0;
  uint32_t first = 0;
  stream.SetPosition(0);
  if (ReadTiffHeader(stream, little, id, first) && first != 0) {
    TTiffDirectory d(&stream, little, 0);
    if (d.Load(first)) {
      const TTiffEntry* dng = d.Find(tagDngVersion);
      const TTiffEntry* ph = d.Find(tagPhotometric);
      if (dng && dng->Type == tiffByte && dng->Count == 4) result = true;
      if (ph && ph->Type == tiffShort && ph->Count == 1) {
        const int32_t v = d.GetInteger(tagPhotometric, 0);
        if (v == 32803 || v == 34892) result = true;
      }
      if (d.Has(tagSubIfds) && d.Has(tagTiffEpStandardId) && d.GetInteger(tagImageWidth, 0) < 200 &&
          d.GetInteger(tagImageLength, 0) < 200)
        result = true;
    }
  }
  stream.SetPosition(at);
  return result;
}

// ---------------------------------------------------------------------------
// PackBits

void TiffPackBitsEncode(const uint8_t* row, int32_t count, std::vector<uint8_t>& out) {
  int32_t literalStart = 0;
  const auto flushLiteral = [&](int32_t end) {
    while (literalStart < end) {
      const int32_t n = std::min(128, end - literalStart);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + literalStart, row + literalStart + n);
      literalStart += n;
    }
  };
  int32_t i = 0;
  while (i < count) {
    int32_t run = 1;
    while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flushLiteral(i);
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiteral(count);
}

namespace {

// A packet's bytes (at most 128) copied and filled in 16-byte moves, the
// last one overlapping the one before, never past the packet's end. Told
// that a count is this small, the compiler would expand a plain copy or
// fill into a string instruction, whose start-up outweighs the packet
// itself: a photo's strips are almost all 128-byte literals, one after the
// other.
void CopyPacket(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

void FillPacket(uint8_t* to, uint8_t v, size_t n) {
  uint8_t block[16];
  std::memset(block, v, sizeof block);
  if (n < sizeof block) {
    CopyPacket(to, block, n);
    return;
  }
  for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, block, 16);
  std::memcpy(to + n - 16, block, 16);
}

}  // namespace

int32_t TiffPackBitsDecode(const uint8_t* data, int64_t length, int64_t& pos, uint8_t* out, int32_t count) {
  // The position lives in a local: through the reference every store to
  // the row could change it, as far as the compiler can tell, and it would
  // be read back from memory for every packet.
  int64_t at = pos;
  int32_t filled = 0;
  while (filled < count && at < length) {
    const int32_t n = static_cast<int8_t>(data[at++]);
    if (n >= 0) {
      // A literal longer than the row (or the data) gives what fits; the
      // rest of it is passed over.
      const int64_t want = n + 1;
      const int64_t have = std::min<int64_t>(want, length - at);
      const int64_t take = std::min<int64_t>(have, count - filled);
      CopyPacket(out + filled, data + at, static_cast<size_t>(take));
      filled += static_cast<int32_t>(take);
      at += have;
    } else if (n != -128) {
      if (at >= length) break;
      const uint8_t v = data[at++];
      const int32_t take = std::min(1 - n, count - filled);
      FillPacket(out + filled, v, static_cast<size_t>(take));
      filled += take;
    }
  }
  pos = at;
  return filled;
}

// ---------------------------------------------------------------------------
// the writer

namespace {

// What the page writer writes.
struct WriteSettings {
  int32_t compression = 1;  // the TIFF code
  bool twoD = false;
  int32_t fillOrder = 1;
  int32_t predictor = 1;
  int32_t photometric = 2;  // the TIFF code
  int32_t bits = 8;
  bool alpha = false;
  TIKQuantizer* quantizer = nullptr;
  TTiffLzwCompressProc lzw = nullptr;
};

// Rows go through the chosen compression into the stream, a strip at a
// time.
class StripWriter {
public:
  StripWriter(rtl::TStream& s, const WriteSettings& w, int32_t width, std::atomic<bool>& abort)
      : s_(s), w_(w), abort_(abort), fax_(width, w.fillOrder) {}

  void Begin() {
    offsets_.push_back(static_cast<uint32_t>(s_.Position()));
    start_ = s_.Position();
  }
  void Row(const uint8_t* row, int32_t bytes) {
    switch (w_.compression) {
      case 2: fax_.EncodeMHRow(row); break;
      case 3: w_.twoD ? fax_.EncodeG3Row2D(row) : fax_.EncodeG3Row(row); break;
      case 4: fax_.EncodeG4Row(row); break;
      case 5: w_.lzw(row, bytes, &buffer_, lzwState_); break;
      case 32773: {
        packed_.clear();
        TiffPackBitsEncode(row, bytes, packed_);
        WriteStreamChecked(&s_, abort_, packed_.data(), static_cast<int64_t>(packed_.size()));
        break;
      }
      default: WriteStreamChecked(&s_, abort_, row, bytes); break;
    }
    if (w_.compression == 5 && buffer_.Size() > (1 << 16)) FlushBuffer();
  }
  void End() {
    if (w_.compression >= 2 && w_.compression <= 4) {
      const std::vector<uint8_t> bytes = fax_.Finish(w_.compression == 4 ? 4 : (w_.twoD ? 2 : 1));
      WriteStreamChecked(&s_, abort_, bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    if (w_.compression == 5) {
      w_.lzw(nullptr, 0, &buffer_, lzwState_);
      FlushBuffer();
    }
    counts_.push_back(static_cast<uint32_t>(s_.Position() - start_));
  }
  std::vector<uint32_t> offsets_, counts_;

private:
  void FlushBuffer() {
    WriteStreamChecked(&s_, abort_, buffer_.Memory(), buffer_.Size());
    buffer_.Clear();
  }
  rtl::TStream& s_;
  const WriteSettings& w_;
  std::atomic<bool>& abort_;
  TCcittEncoder fax_;
  void* lzwState_ = nullptr;
  rtl::TMemoryStream buffer_;
  std::vector<uint8_t> packed_;
  int64_t start_ = 0;
};

// Packs one-byte values of `bits` (below 8), most significant bit first.
void PackSamples(const uint8_t* values, int32_t count, int32_t bits, uint8_t* out) {
  std::memset(out, 0, static_cast<size_t>((static_cast<int64_t>(count) * bits + 7) / 8));
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < bits; ++k)
      if ((values[i] >> (bits - 1 - k)) & 1) {
        const int64_t b = static_cast<int64_t>(i) * bits + k;
        out[b >> 3] |= static_cast<uint8_t>(0x80 >> (b & 7));
      }
}

// What a page's strips came to: the values of the tags that point at them.
struct StripTags {
  uint32_t rowsPerStrip = 0;
  std::vector<uint32_t> offsets, counts;
};

// Writes the rows of the page through the chosen compression, in strips.
StripTags WritePageStrips(rtl::TStream& s, TIKBitmap& bmp, const WriteSettings& w, TIOParamsVals& params,
                          TProgressRec& progress, std::atomic<bool>& abort) {
  const int32_t width = bmp.Width(), height = bmp.Height();
  const TIKPixelFormat f = bmp.PixelFormat();
  // About 512 KiB a strip; a row longer than that is a strip of its own,
  // and the declared count is the count written.
  const int64_t count0 = std::max<int64_t>(1, static_cast<int64_t>(height) * bmp.RowLength() / 524288);
  const int32_t rowsPerStrip = static_cast<int32_t>(std::max<int64_t>(1, height / count0));
  int32_t samples = 3;
  switch (f) {
    case ikMono1:
    case ikPalette8:
    case ikGray8:
    case ikGray16: samples = 1; break;
    case ikCMYK: samples = 4; break;
    default: samples = (w.photometric == 1 || w.photometric == 3) ? 1 : w.photometric == 5 ? 4 : w.alpha ? 4 : 3;
  }
  const int32_t bits = f == ikMono1 ? 1 : w.bits;
  const int32_t rowBytes = static_cast<int32_t>((static_cast<int64_t>(width) * samples * bits + 7) / 8);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes) + 16), values(static_cast<size_t>(width) * 4 + 16);
  TIKBitmap* alpha = w.alpha ? bmp.GetAlphaChannel() : nullptr;
  StripWriter sw(s, w, width, abort);
  for (int32_t y = 0; y < height; ++y) {
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / height));
    if (y % rowsPerStrip == 0) sw.Begin();
    const auto* line = static_cast<const uint8_t*>(bmp.ScanLine(y));
    std::memset(row.data(), 0, row.size());
    switch (f) {
      case ikMono1: std::memcpy(row.data(), line, static_cast<size_t>(rowBytes)); break;
      case ikPalette8:
      case ikGray8:
        if (bits == 8)
          std::memcpy(row.data(), line, static_cast<size_t>(width));
        else if (bits == 16)
          for (int32_t x = 0; x < width; ++x) {
            const uint16_t v = static_cast<uint16_t>(line[x] * 257);
            std::memcpy(row.data() + 2 * x, &v, 2);
          }
        else {
          // Fewer bits keep the high bits of a gray value (a palette index
          // already fits).
          for (int32_t x = 0; x < width; ++x)
            values[static_cast<size_t>(x)] = f == ikGray8 ? static_cast<uint8_t>(line[x] >> (8 - bits)) : line[x];
          PackSamples(values.data(), width, bits, row.data());
        }
        break;
      case ikGray16: std::memcpy(row.data(), line, static_cast<size_t>(width) * 2); break;
      case ikCMYK:
        for (int32_t i = 0; i < width * 4; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - line[i]);
        break;
      case ikRGB48: std::memcpy(row.data(), line, static_cast<size_t>(width) * 6); break;
      case ikRGB24: {
        const auto* px = reinterpret_cast<const TRGB*>(line);
        if (w.photometric == 1 || w.photometric == 3) {
          for (int32_t x = 0; x < width; ++x) {
            const int32_t index = std::max(0, w.quantizer->ColorIndex(px[x]));
            if (bits == 8)
              row[static_cast<size_t>(x)] = static_cast<uint8_t>(index);
            else if (bits == 16) {
              const uint16_t v = static_cast<uint16_t>(index * 257);
              std::memcpy(row.data() + 2 * x, &v, 2);
            } else
              values[static_cast<size_t>(x)] = static_cast<uint8_t>(index);
          }
          if (bits < 8) PackSamples(values.data(), width, bits, row.data());
        } else if (w.photometric == 5) {
          std::vector<uint8_t> copy(line, line + 3 * width);
          IKConvertColorFunction(copy.data(), iecBGR, row.data(), &params, width, iecCMYK);
          for (int32_t i = 0; i < width * 4; ++i)
            row[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - row[static_cast<size_t>(i)]);
        } else if (w.photometric == 8) {
          std::vector<uint8_t> copy(line, line + 3 * width);
          IKConvertColorFunction(copy.data(), iecBGR, row.data(), &params, width, iecCIELab);
        } else if (!alpha && samples == 3) {
          CopySwapRB24(row.data(), line, width);
        } else {
          const auto* a = alpha ? static_cast<const uint8_t*>(alpha->ScanLine(y)) : nullptr;
          for (int32_t x = 0; x < width; ++x) {
            uint8_t* o = row.data() + static_cast<size_t>(x) * samples;
            o[0] = px[x].r;
            o[1] = px[x].g;
            o[2] = px[x].b;
            if (a) o[3] = a[x];
          }
        }
        break;
      }
      default: break;
    }
    if (w.predictor == 2 && bits == 8)
      for (int32_t i = rowBytes - 1; i >= samples; --i)
        row[static_cast<size_t>(i)] =
            static_cast<uint8_t>(row[static_cast<size_t>(i)] - row[static_cast<size_t>(i - samples)]);
    sw.Row(row.data(), rowBytes);
    if ((y + 1) % rowsPerStrip == 0 || y == height - 1) sw.End();
  }
  return {static_cast<uint32_t>(rowsPerStrip), std::move(sw.offsets_), std::move(sw.counts_)};
}

bool HasPartialAlpha(TIKBitmap& bmp) {
  if (!bmp.HasAlphaChannel()) return false;
  TIKBitmap* a = bmp.GetAlphaChannel();
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* line = static_cast<const uint8_t*>(a->ScanLine(y));
    for (int32_t x = 0; x < a->Width(); ++x)
      if (line[x] != 255) return true;
  }
  return false;
}

// How a page is written: its buffer, layout and coding, all settled before
// a byte of it is.
struct PagePlan {
  std::unique_ptr<TIKBitmap> copy;  // the caller's picture in a layout the writer takes
  TIKBitmap* bmp = nullptr;         // what is written; null for a page without a picture
  TIKPixelFormat format = ikNoFormat;
  WriteSettings w;
  int32_t photometric = 0;        // the TIFF code
  int32_t compressionChoice = 0;  // the caller's choice, as the layout allows it
  int32_t jpegSpace = 2;
  int32_t samplesOut = 3;
  std::vector<TRGB> palette = std::vector<TRGB>(256);
  std::unique_ptr<TIKQuantizer> quantizer;

  int32_t Bits() const { return format == ikMono1 ? 1 : w.bits; }
  bool Fax() const { return w.compression >= 2 && w.compression <= 4; }
};

// The buffer the page is written from: a layout the writer has no rows
// for becomes 24-bit, and a bilevel page one bit.
void ChooseBuffer(PagePlan& page, TIKBitmap* bitmap, const TIOParamsVals& params) {
  page.bmp = bitmap && !bitmap->IsEmpty() ? bitmap : nullptr;
  if (!page.bmp) return;
  const bool bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  const auto copyAs = [&](TIKPixelFormat f) {
    auto c = std::make_unique<TIKBitmap>();
    c->Assign(page.bmp);
    c->ConvertPixelFormat(f);
    page.copy = std::move(c);
    page.bmp = page.copy.get();
  };
  const TIKPixelFormat f = page.bmp->PixelFormat();
  if (!bilevel && (f == ikMono1 || f == ikPalette8 || f == ik32f || f == ikCIELab))
    copyAs(ikRGB24);
  else if (bilevel && f != ikMono1) {
    TRGB c1, c2;
    std::unique_ptr<TIKBitmap> two = ConvertTwoColorsTo1Bit(page.bmp, c1, c2);
    if (two) {
      page.copy = std::move(two);
      page.bmp = page.copy.get();
    } else {
      copyAs(ikMono1);
    }
  }
  if (page.bmp->PixelFormat() == ikGray16 && !(params.SamplesPerPixel == 1 && params.BitsPerSample == 16))
    copyAs(ikRGB24);
  if (page.bmp->PixelFormat() == ikGray8 && params.SamplesPerPixel != 1) copyAs(ikRGB24);
}

// The photometric and the bits of a sample. One sample asked of 24-bit
// colour is a palette (or gray, when the colours are) from a quantizer.
void ChooseLayout(PagePlan& page, const TIOParamsVals& params) {
  const TIKPixelFormat f = page.format = page.bmp ? page.bmp->PixelFormat() : ikNoFormat;
  int32_t& photometric = page.photometric = params.TiffPhotometric;
  int32_t& compressionChoice = page.compressionChoice = params.TiffCompression;
  WriteSettings& w = page.w;
  w.bits = 8;
  if (f == ikRGB24 && params.SamplesPerPixel == 1 &&
      ((params.BitsPerSample >= 2 && params.BitsPerSample <= 8) || params.BitsPerSample == 16)) {
    const int32_t colours = std::min(1 << std::min(params.BitsPerSample, 8), 256);
    page.quantizer = std::make_unique<TIKQuantizer>(page.bmp, colours, page.palette.data());
    if (compressionChoice != 5 && compressionChoice != 8) compressionChoice = 0;
    w.bits = params.BitsPerSample;
    if (page.quantizer->GrayScale()) {
      photometric = 1;
    } else {
      photometric = 3;
      if (w.bits == 16) w.bits = 8;
    }
    w.quantizer = page.quantizer.get();
  } else if (f == ikGray8) {
    photometric = 1;
    w.bits = params.SamplesPerPixel == 1 && params.BitsPerSample >= 1 && params.BitsPerSample <= 16 &&
                     (params.BitsPerSample <= 8 || params.BitsPerSample == 16) && params.BitsPerSample != 1
                 ? params.BitsPerSample
                 : 8;
    if (compressionChoice != 5 && compressionChoice != 8) compressionChoice = 0;
  } else if (f == ikGray16) {
    photometric = 1;
    w.bits = 16;
  } else if (f == ikRGB48) {
    photometric = 2;
    w.bits = 16;
  } else if (f == ikCMYK) {
    photometric = 5;
  } else if (f == ikRGB24) {
    if (photometric == 5)
      photometric = 5;
    else if (photometric == 7)
      photometric = 8;
    else
      photometric = 2;
  } else if (f == ikMono1) {
    photometric = 1;
    w.bits = 1;
  }
  if (photometric == 7) photometric = 8;
}

// The TIFF compression of the caller's choice, as far as the page's layout
// takes it, and what follows from it: the JPEG colour space, the alpha
// sample, the samples written and the predictor.
void ChooseCompression(PagePlan& page, const TIOParamsVals& params) {
  WriteSettings& w = page.w;
  const TIKPixelFormat f = page.format;
  int32_t& photometric = page.photometric;
  switch (page.compressionChoice) {
    case 1: w.compression = 2; break;
    case 2: w.compression = 3; break;
    case 3: w.compression = 3, w.twoD = true; break;
    case 4: w.compression = 4; break;
    case 5:
      w.lzw = params.TiffLzwCompress ? params.TiffLzwCompress : DefTiffLzwCompress;
      if (w.lzw) w.compression = 5, w.predictor = 2;
      break;
    case 8: w.compression = 32773; break;
    case 6:
    case 7:
      // Both give one new-style JPEG strip: the old style is only the EXIF
      // thumbnail's, which the EXIF block writes itself.
      if (f == ikRGB24 && (photometric == 2 || photometric == 1 || photometric == 5))
        w.compression = 7;
      else
        w.compression = 1;
      break;
    default: w.compression = 1;
  }
  // The JPEG colour space decides the page's photometric: 0 and 4 RGB, 1
  // gray, 2 YCbCr, 3 CMYK (separated, four samples of ink).
  if (w.compression == 7) {
    int32_t& jpegSpace = page.jpegSpace = params.TiffJpegColorSpace;
    if (jpegSpace == 4) jpegSpace = 0;
    if (jpegSpace > 4) jpegSpace = 2;
    photometric = jpegSpace == 0 ? 2 : jpegSpace == 1 ? 1 : jpegSpace == 3 ? 5 : 6;
  }
  if (page.Fax() && f != ikMono1) w.compression = 1, w.twoD = false;
  w.fillOrder = params.TiffFillOrder == 2 ? 2 : 1;
  w.alpha = page.bmp && f == ikRGB24 && photometric == 2 && HasPartialAlpha(*page.bmp) &&
            (w.compression == 1 || w.compression == 5 || w.compression == 32773);
  page.samplesOut = f == ikMono1 || photometric == 1 || photometric == 3 ? 1 : photometric == 5 ? 4 : w.alpha ? 4 : 3;
  if (!(w.bits == 8 && (page.samplesOut == 1 || page.samplesOut == 3) && photometric != 3 && photometric != 1 &&
        !w.alpha))
    w.predictor = 1;
  w.photometric = photometric;
}

// Where an appended page is linked in: the link it replaces (at the page
// index asked, or the last), what that link pointed at, and the pages
// there will be.
struct PageLink {
  uint32_t insertLink = 0;  // absolute position of the link to patch
  uint32_t nextPage = 0;
  int32_t pages = 1;
};

// False for a stream that is not a little-endian TIFF.
bool FindPageLink(rtl::TStream& stream, int64_t start, const TIOParamsVals& params, PageLink& link) {
  uint8_t h[8]{};
  if (!ReadTiffAt(stream, start, h, 8) || h[0] != 'I' || h[1] != 'I') return false;
  int64_t at = start + 4;
  uint32_t value = rtl::LeU32(h + 4);
  int32_t index = 0;
  std::set<uint32_t> seen;
  while (value != 0 && index != params.TiffImageIndex && seen.insert(value).second) {
    uint8_t b[4];
    if (!ReadTiffAt(stream, value, b, 2)) break;
    const int64_t count = rtl::LeU16(b);
    const int64_t nextLink = value + 2 + 12 * count;
    if (!ReadTiffAt(stream, nextLink, b, 4)) break;
    at = nextLink;
    value = rtl::LeU32(b);
    ++index;
  }
  link.insertLink = static_cast<uint32_t>(at);
  link.nextPage = value;
  uint32_t dummy = 0;
  const uint32_t first = rtl::LeU32(h + 4);
  link.pages = WalkDirectories(stream, true, 0, first, -1, dummy) + 1;
  return true;
}

// One strip: a whole JPEG datastream with the page's quality.
StripTags WriteJpegStrip(rtl::TStream& stream, TIKBitmap* source, const PagePlan& page, const TIOParamsVals& params,
                         TProgressRec& progress, std::atomic<bool>& abort) {
  rtl::TMemoryStream jpeg;
  TIOParamsVals jp;
  jp.JpegQuality = params.TiffJpegQuality;
  jp.JpegColorSpace = static_cast<uint8_t>(page.jpegSpace);
  try {
    WriteJpegStream(jpeg, source, jp, progress, true);
  } catch (const EIKJpegException&) {
    abort = true;
  }
  StripTags strip{static_cast<uint32_t>(source->Height()),
                  {static_cast<uint32_t>(stream.Position())},
                  {static_cast<uint32_t>(jpeg.Size())}};
  if (!abort) WriteStreamChecked(&stream, abort, jpeg.Memory(), jpeg.Size());
  return strip;
}

// The picture's data, in the page's compression.
StripTags WritePageData(rtl::TStream& stream, PagePlan& page, TIOParamsVals& params, TProgressRec& progress,
                        std::atomic<bool>& abort) {
  std::unique_ptr<TIKBitmap> inverted;
  TIKBitmap* source = page.bmp;
  if (page.Fax()) {
    // The fax encoder codes set bits as black.
    inverted = std::make_unique<TIKBitmap>();
    inverted->Assign(page.bmp);
    InvertBits(inverted.get());
    source = inverted.get();
  }
  const TIKDataAccess access = page.bmp->Access();
  page.bmp->SetAccess(ikaRead);
  StripTags strips = page.w.compression == 7 ? WriteJpegStrip(stream, source, page, params, progress, abort)
                                             : WritePageStrips(stream, *source, page.w, params, progress, abort);
  page.bmp->SetAccess(access);
  return strips;
}

// One entry of a page's directory: its tag and its value, whose type and
// count follow from the kind of value. An absent value writes no entry.
struct PageTag {
  struct Shorts {
    std::vector<int32_t> values;
  };
  struct Longs {
    std::vector<uint32_t> values;
  };
  struct Rational {
    double value;
  };
  struct Ascii {
    String text;  // an empty text writes no entry
  };
  struct Raw {
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> bytes;
  };
  using Value = std::variant<std::monostate, Shorts, Longs, Rational, Ascii, Raw>;

  uint16_t tag;
  Value value;

  void AddTo(TTiffDirWriter& dir) const {
    if (const auto* v = std::get_if<Shorts>(&value))
      dir.AddShorts(tag, v->values);
    else if (const auto* v = std::get_if<Longs>(&value)) {
      std::vector<uint8_t> bytes;
      for (const uint32_t x : v->values)
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(x >> (8 * k)));
      dir.AddRaw(tag, tiffLong, static_cast<uint32_t>(v->values.size()), bytes);
    } else if (const auto* v = std::get_if<Rational>(&value)) {
      dir.AddRational(tag, v->value);
    } else if (const auto* v = std::get_if<Ascii>(&value)) {
      dir.AddAscii(tag, v->text);
    } else if (const auto* v = std::get_if<Raw>(&value)) {
      dir.AddRaw(tag, v->type, v->count, v->bytes);
    }
  }
};

// GCC 12, compiling this file alone, takes the table's variant temporaries
// below for ones that may be read uninitialised; they are all constructed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Every entry the page writes itself (an EXIF page adds its own), in the
// order of their tags. `strips` is what the picture's data came to; a page
// without a picture has only its description and resolution.
std::vector<PageTag> PageTags(const PagePlan& page, const StripTags& strips, TIOParamsVals& params,
                              const TExifDirectoryLinks* exif) {
  using T = PageTag;
  const T::Value none;
  const bool picture = page.bmp != nullptr;
  const auto when = [&](bool condition, T::Value value) { return picture && condition ? value : none; };
  const auto shortValue = [](int32_t v) { return T::Shorts{{v}}; };
  const auto longValue = [](uint32_t v) { return T::Longs{{v}}; };
  const bool fax = page.Fax();
  const int32_t compression = page.w.compression;
  const int32_t bits = page.Bits();

  std::vector<int32_t> colorMap;
  if (picture && page.photometric == 3 && page.format == ikRGB24) {
    const int32_t colours = 1 << page.w.bits;
    colorMap.resize(static_cast<size_t>(colours) * 3);
    for (int32_t i = 0; i < colours; ++i) {
      const TRGB c = i < page.quantizer->ColorCount() ? page.palette[static_cast<size_t>(i)] : TRGB{};
      colorMap[static_cast<size_t>(i)] = c.r * 257;
      colorMap[static_cast<size_t>(colours + i)] = c.g * 257;
      colorMap[static_cast<size_t>(2 * colours + i)] = c.b * 257;
    }
  }
  std::vector<uint8_t> iptc;
  if (picture && params.IptcInfo.Count() > 0) {
    iptc = params.IptcInfo.SaveToBuffer(false);
    iptc.resize((iptc.size() + 3) / 4 * 4, 0);
  }
  std::vector<uint8_t> annot;
  if (picture && params.HasImagingAnnot() && !params.ImagingAnnot()->Marks.empty())
    annot = params.ImagingAnnot()->SaveToBuffer();

  return {
      {tagNewSubfileType, when(true, longValue(0))},
      {tagImageWidth, when(true, longValue(picture ? static_cast<uint32_t>(page.bmp->Width()) : 0))},
      {tagImageLength, when(true, longValue(picture ? static_cast<uint32_t>(page.bmp->Height()) : 0))},
      {tagBitsPerSample, when(true, T::Shorts{std::vector<int32_t>(static_cast<size_t>(page.samplesOut), bits)})},
      {tagCompression, when(true, shortValue(compression))},
      {tagPhotometric, when(true, shortValue(page.format == ikMono1 ? (fax ? 0 : 1) : page.photometric))},
      {tagFillOrder, when(fax, shortValue(page.w.fillOrder))},
      {tagDocumentName, when(true, T::Ascii{params.TiffDocumentName})},
      {tagImageDescription, exif ? none : T::Ascii{params.TiffImageDescription}},
      {tagStripOffsets, when(true, T::Longs{strips.offsets})},
      {tagSamplesPerPixel, when(true, shortValue(page.samplesOut))},
      {tagRowsPerStrip, when(true, longValue(strips.rowsPerStrip))},
      {tagStripByteCounts, when(true, T::Longs{strips.counts})},
      // The picture's own resolution, also beside an EXIF block: the EXIF
      // fields keep what a loaded file said (in its own unit), while the
      // DPI setters are where the picture's resolution lives and changes.
      {tagXResolution, T::Rational{static_cast<double>(params.DpiX() > 0 ? params.DpiX() : DefaultDpiX.load())}},
      {tagYResolution, T::Rational{static_cast<double>(params.DpiY() > 0 ? params.DpiY() : DefaultDpiY.load())}},
      {tagPlanarConfig, when(true, shortValue(1))},
      {tagPageName, when(true, T::Ascii{params.TiffPageName})},
      {tagXPosition, when(params.TiffXPos != 0, T::Rational{static_cast<double>(params.TiffXPos)})},
      {tagYPosition, when(params.TiffYPos != 0, T::Rational{static_cast<double>(params.TiffYPos)})},
      {tagT4Options, when(compression == 3, longValue(page.w.twoD ? 1 : 0))},
      {tagT6Options, when(compression == 4, longValue(0))},
      {tagResolutionUnit, shortValue(2)},
      {tagPageNumber, when(params.TiffPageNumber >= 0 || params.TiffPageCount >= 0,
                           T::Shorts{{std::max(0, params.TiffPageNumber), std::max(0, params.TiffPageCount)}})},
      {tagPredictor, when(page.w.predictor == 2, shortValue(2))},
      {tagColorMap, when(!colorMap.empty(), T::Shorts{colorMap})},
      {tagCleanFaxData, when(fax, shortValue(0))},
      {tagExtraSamples, when(page.w.alpha, shortValue(2))},
      // libjpeg's default sampling.
      {tagYCbCrSubSampling, when(compression == 7 && page.photometric == 6, T::Shorts{{2, 2}})},
      {tagAnnotations, when(!annot.empty(), T::Raw{tiffByte, static_cast<uint32_t>(annot.size()), annot})},
      {tagIptc, when(!iptc.empty(), T::Raw{tiffLong, static_cast<uint32_t>(iptc.size() / 4), iptc})},
      {tagExifIfd, exif ? longValue(exif->Exif) : none},
      {tagGpsIfd, exif && exif->Gps ? longValue(exif->Gps) : none},
  };
}
#pragma GCC diagnostic pop

// What the page was written as, in the caller's terms.
void TellPageCoding(TIOParamsVals& params, const PagePlan& page) {
  params.TiffPhotometric = static_cast<uint8_t>(page.photometric == 8 ? 7 : page.photometric);
  switch (page.w.compression) {
    case 2: params.TiffCompression = 1; break;
    case 3: params.TiffCompression = page.w.twoD ? 3 : 2; break;
    case 4: params.TiffCompression = 4; break;
    case 5: params.TiffCompression = 5; break;
    case 7: params.TiffCompression = 7; break;
    case 32773: params.TiffCompression = 8; break;
    default: params.TiffCompression = 0;
  }
  params.SamplesPerPixel = page.samplesOut;
  params.BitsPerSample = page.Bits();
}

}  // namespace

int32_t WriteTiffStream(rtl::TStream& stream, bool append, TIKBitmap* bitmap, TProgressRec& progress,
                        TIOParamsVals& params) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const int64_t start = stream.Position();

  PagePlan page;
  ChooseBuffer(page, bitmap, params);
  ChooseLayout(page, params);
  ChooseCompression(page, params);

  PageLink link;
  if (append) {
    if (!FindPageLink(stream, start, params, link)) {
      abort = true;
      return 0;
    }
    stream.Seek(0, rtl::soEnd);
  } else {
    const uint8_t placeholder[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    WriteStreamChecked(&stream, abort, placeholder, 8);
  }

  // The EXIF directories go first, the picture's data after them, and the
  // page's directory last, when every value it points at is known.
  TTiffDirWriter dir;
  TExifDirectoryLinks exif;
  if (params.HasExif) {
    AddExifPageTags(dir, params);
    exif = WriteExifDirectories(stream, 0, params);
  }
  StripTags strips;
  if (page.bmp) strips = WritePageData(stream, page, params, progress, abort);
  for (const PageTag& tag : PageTags(page, strips, params, params.HasExif ? &exif : nullptr)) tag.AddTo(dir);
  if (page.bmp) TellPageCoding(params, page);

  if (abort) return 0;
  const uint32_t at = dir.Write(stream, 0, append ? link.nextPage : 0);
  TiffPatchLong(stream, append ? link.insertLink : start + 4, at);
  stream.Seek(0, rtl::soEnd);
  ReportProgress(progress, 100);
  return abort ? 0 : link.pages;
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void TiffFilterRead(TIKFilterReadArgs& a) {
  int32_t pages = 0;
  ReadTiffStream(a.Bitmap, *a.Stream, pages, false, a.ParamsOnly, true, a.Mask, a.ParamsOnly, *a.Progress, a.Params);
  a.ImageCount = pages;
}

void TiffFilterWrite(TIKFilterWriteArgs& a) { WriteTiffStream(*a.Stream, false, a.Bitmap, *a.Progress, *a.Params); }

}  // namespace

namespace {

// Camera RAW files in TIFF structures go to the RAW filter, whose probe
// comes last.
bool IsTiffNotRawStream(rtl::TStream& stream) { return IsTiffStream(stream) && !IsTiffRawStream(stream); }

}  // namespace

extern const TIKFormatDescriptor IKFormatTIFF;
constinit const TIKFormatDescriptor IKFormatTIFF{
    .Id = ioTIFF,
    .Name = "TIFF",
    .Description = "TIFF Bitmap",
    .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
    // ".xif" is read, never written.
    .SaveExtensions = "TIF;TIFF;FAX;G3F;G3N",
    .DialogPages = ppTIFF,
    .Flags = ikfLoads | ikfWrites | ikfViewDpi | ikfCountsImages,
    .StreamHeaderTag = "TIFF",
    .FindDataStart = RequiredStreamHeader,
    .Probe = IsTiffNotRawStream,
    .ProbeMinSize = 9,
    .Read = TiffFilterRead,
    .Write = TiffFilterWrite,
};

}  // namespace imaging
