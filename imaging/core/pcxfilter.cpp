#include "imaging/core/pcxfilter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikquantizer.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/imgkitprocReduce.h"

namespace imaging {

namespace {

constexpr int32_t kPcxHeaderSize = 128;
constexpr uint32_t kDcxSignature = 0x3ADE68B1;
constexpr int32_t kDcxMaxPages = 1024;

// The run-length decoder over the image data, read from the stream a block
// at a time: a picture of many megabytes needs no copy of its file. A run
// may run on past the end of a plane line into the next one.
class PcxLineReader {
public:
  PcxLineReader(rtl::TStream& stream, int64_t length, bool rle)
      : stream_(stream), left_(std::max<int64_t>(0, length)), rle_(rle) {}
  // Fills `line` (its whole length); past the end of the data the rest is 0.
  void Next(std::vector<uint8_t>& line) {
    const size_t n = line.size();
    size_t filled = 0;
    if (!rle_) {
      while (filled < n && More()) {
        const size_t take = std::min(n - filled, end_ - pos_);
        std::memcpy(line.data() + filled, block_.data() + pos_, take);
        filled += take;
        pos_ += take;
      }
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(filled), line.end(), 0);
      return;
    }
    while (filled < n) {
      if (runLeft_ > 0) {
        const size_t take = std::min(runLeft_, n - filled);
        std::memset(line.data() + filled, runValue_, take);
        filled += take;
        runLeft_ -= take;
        continue;
      }
      if (!More()) break;
      const uint8_t b = block_[pos_++];
      if (b >= 0xC0) {
        runLeft_ = b & 0x3F;
        runValue_ = More() ? block_[pos_++] : 0;
      } else {
        line[filled++] = b;
      }
    }
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(filled), line.end(), 0);
  }

private:
  // True while a byte is left, reading the next block when this one is used
  // up; a stream that ends early ends the data there.
  bool More() {
    if (pos_ < end_) return true;
    if (left_ <= 0) return false;
    if (block_.empty()) block_.resize(kBlock);
    const int64_t got = std::max<int64_t>(0, ReadFormatBytes(stream_, block_.data(), std::min<int64_t>(left_, kBlock)));
    left_ = got > 0 ? left_ - got : 0;
    pos_ = 0;
    end_ = static_cast<size_t>(got);
    return end_ > 0;
  }

  static constexpr int64_t kBlock = 64 * 1024;
  rtl::TStream& stream_;
  int64_t left_;
  bool rle_;
  std::vector<uint8_t> block_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

// The depths the reader decodes: bits per pixel per plane and planes.
bool Decodable(int32_t bits, int32_t planes) {
  return (planes == 1 && (bits == 1 || bits == 4 || bits == 8)) || (bits == 8 && (planes == 3 || planes == 4)) ||
         (bits == 1 && planes == 4);
}

}  // namespace

void ReadPcxImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                  TProgressRec& progress, int64_t dataLength) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int64_t start = stream.Position();
  dataLength = std::min(dataLength < 0 ? INT64_MAX : dataLength, stream.Size() - start);
  uint8_t h[kPcxHeaderSize] = {};
  if (ReadFormatBytes(stream, h, kPcxHeaderSize) != kPcxHeaderSize || h[0] != 10 || h[3] > 8 || h[2] > 1) {
    abort = true;
    return;
  }
  const int32_t bits = h[3], planes = h[65], bytesPerLine = LeU16(h + 66);
  const int32_t width = LeU16(h + 8) - LeU16(h + 4) + 1, height = LeU16(h + 10) - LeU16(h + 6) + 1;
  // A run of two bytes covers at most 63 bytes of a line, 504 pixels at
  // one bit: a picture claiming more than 252 pixels a byte of its data
  // is cut short, and is read only while it holds at least that much, so
  // that what it costs stays in proportion to the file.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (width <= 0 || height <= 0 || !Decodable(bits, planes) || bytesPerLine == 0 ||
      pixels > std::max<int64_t>(252, (dataLength - kPcxHeaderSize) * 252)) {
    abort = true;
    return;
  }
  const int32_t dpiX = LeU16(h + 12), dpiY = LeU16(h + 14);
  params.SetDpiX(dpiX && dpiY ? dpiX : DefaultDpiX.load());
  params.SetDpiY(dpiX && dpiY ? dpiY : DefaultDpiY.load());
  std::vector<TRGB> palette(256);
  for (int32_t i = 0; i < 16; ++i)
    palette[static_cast<size_t>(i)] = CreateRGB(h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
  if (planes == 1 && bits > 4 && dataLength >= kPcxHeaderSize + 769) {
    uint8_t end[768];
    stream.SetPosition(start + dataLength - 768);
    ReadFormatBytes(stream, end, 768);
    for (int32_t i = 0; i < 256; ++i)
      palette[static_cast<size_t>(i)] = CreateRGB(end[3 * i], end[3 * i + 1], end[3 * i + 2]);
    stream.SetPosition(start + kPcxHeaderSize);
  }
  params.BitsPerSample = bits;
  params.SamplesPerPixel = planes;
  params.Width = width;
  params.Height = height;
  params.PcxVersion = h[1];
  params.SetPalette(nullptr, 0);
  if (bits == 8 && planes == 1) {
    params.SetPalette(palette.data(), 256);
  } else if (bits == 1 && planes == 4) {
    params.SetPalette(palette.data(), 16);
    params.BitsPerSample = 4;
    params.SamplesPerPixel = 1;
  } else if (bits < 8) {
    params.SetPalette(palette.data(), 1 << bits);
  }
  if (paramsOnly) return;
  try {
    // Two colours other than black and white are shown as they are; a
    // palette of one colour twice (often all zeros) means black and white.
    const TRGB black{0, 0, 0}, white = CreateRGB(255, 255, 255);
    const bool inverted = palette[0] == white && palette[1] == black;
    const bool mono = bits == 1 && planes == 1 &&
                      ((palette[0] == black && palette[1] == white) || inverted || palette[0] == palette[1]);
    bitmap->Allocate(width, height, mono ? ikMono1 : ikRGB24);
    PcxLineReader reader(stream, dataLength - kPcxHeaderSize, h[2] == 1);
    std::vector<std::vector<uint8_t>> lines(static_cast<size_t>(planes),
                                            std::vector<uint8_t>(static_cast<size_t>(bytesPerLine)));
    const double step = 100.0 / height;
    // A plane line shorter than the picture gives the pixels it holds; the
    // rest of the row stays black.
    const int32_t bytesWide = bytesPerLine;
    for (int32_t y = 0; y < height; ++y) {
      ReportProgress(progress, static_cast<int32_t>(y * step));
      if (abort) break;
      for (auto& line : lines) reader.Next(line);
      auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
      const uint8_t* l0 = lines[0].data();
      if (mono) {
        const int32_t n = std::min((width + 7) / 8, bytesWide);
        std::memcpy(row, l0, static_cast<size_t>(n));
        if (inverted)
          for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(~row[i]);
      } else if (planes == 1) {
        const int32_t n = std::min(width, bits == 8 ? bytesWide : bits == 4 ? bytesWide * 2 : bytesWide * 8);
        for (int32_t x = 0; x < n; ++x) {
          const int32_t index = bits == 8   ? l0[x]
                                : bits == 1 ? (l0[x >> 3] >> (7 - (x & 7))) & 1
                                            : (x & 1 ? l0[x >> 1] & 15 : l0[x >> 1] >> 4);
          std::memcpy(row + 3 * x, &palette[static_cast<size_t>(index)], 3);
        }
      } else if (bits == 8) {
        const int32_t n = std::min(width, bytesWide);
        for (int32_t x = 0; x < n; ++x) {
          row[3 * x + 2] = lines[0][static_cast<size_t>(x)];
          row[3 * x + 1] = lines[1][static_cast<size_t>(x)];
          row[3 * x] = lines[2][static_cast<size_t>(x)];
        }
      } else {
        const int32_t n = std::min(width, bytesWide * 8);
        for (int32_t x = 0; x < n; ++x) {
          int32_t index = 0;
          for (int32_t k = 0; k < 4; ++k)
            index |= ((lines[static_cast<size_t>(k)][static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1) << k;
          std::memcpy(row + 3 * x, &palette[static_cast<size_t>(index)], 3);
        }
      }
    }
  } catch (...) {
    bitmap->FreeImage(true);
    abort = true;
  }
}

void EncodePcxLine(const uint8_t* line, int32_t count, std::vector<uint8_t>& out) {
  if (count <= 0) return;
  // At most two bytes a sample and the pad: written through a pointer, the
  // vector cut to what was written.
  const size_t start = out.size();
  out.resize(start + 2 * static_cast<size_t>(count) + 1);
  uint8_t* o = out.data() + start;
  for (int32_t i = 0; i < count;) {
    const uint8_t v = line[i];
    const int32_t limit = std::min(63, count - i);
    int32_t run = 1;
    while (run < limit && line[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) *o++ = static_cast<uint8_t>(0xC0 | run);
    *o++ = v;
    i += run;
  }
  if (count & 1) *o++ = 0;
  out.resize(static_cast<size_t>(o - out.data()));
}

void WritePcxImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int32_t w = bitmap->Width(), ht = bitmap->Height();
  uint8_t hdr[kPcxHeaderSize] = {};
  std::unique_ptr<TIKBitmap> owned;
  TIKBitmap* src = bitmap;
  int32_t bits = 0;
  TRGB two[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  if (params.BitsPerSample == 1) {
    bits = 1;
    if (bitmap->PixelFormat() != ikMono1) {
      owned = ConvertTwoColorsTo1Bit(bitmap, two[0], two[1]);
      if (!owned) {
        two[0] = TRGB{0, 0, 0};
        two[1] = TRGB{255, 255, 255};
        owned = std::make_unique<TIKBitmap>();
        owned->Assign(bitmap);
        owned->SetPixelFormat(ikMono1);
      }
      src = owned.get();
    }
  } else {
    bits = params.BitsPerSample * params.SamplesPerPixel;
    // Depths the format cannot hold are written as 24 bits rather than as
    // a header without pixels.
    if (bits != 4 && bits != 8) bits = 24;
    if (bitmap->PixelFormat() != ikRGB24) {
      owned = ConvertedCopy(bitmap, ikRGB24);
      src = owned.get();
    }
  }
  int32_t planes = 1, bytesPerLine = 0;
  std::vector<TRGB> palette(256);
  std::unique_ptr<TIKQuantizer> quantizer;
  switch (bits) {
    case 1:
      bytesPerLine = (w + 7) / 8;
      palette[0] = two[0];
      palette[1] = two[1];
      break;
    case 4:
      // Sixteen colours are one bit in each of four planes: the format
      // defines no 4-bit single plane, and readers refuse one.
      planes = 4;
      bytesPerLine = (w + 7) / 8;
      quantizer = std::make_unique<TIKQuantizer>(src, 16, palette.data());
      break;
    case 8:
      bytesPerLine = w;
      quantizer = std::make_unique<TIKQuantizer>(src, 256, palette.data());
      break;
    default:
      planes = 3;
      bytesPerLine = w;
      break;
  }
  const int32_t dataBytes = bytesPerLine;
  bytesPerLine += bytesPerLine & 1;
  // The header holds a plane line's bytes in 16 bits: a wider byte line
  // (8 or 24 bits beyond 65534 pixels) cannot be written, and a count cut
  // to 16 bits would give a file no reader decodes.
  if (w <= 0 || ht <= 0 || w > 65536 || ht > 65536 || bytesPerLine > 0xFFFF) {
    abort = true;
    return;
  }
  hdr[0] = 10;
  hdr[1] = static_cast<uint8_t>(params.PcxVersion);
  // Run-length encoding is the only encoding the format defines; readers
  // refuse the unencoded variant, so it is written whatever
  // PcxCompression says.
  hdr[2] = 1;
  hdr[3] = static_cast<uint8_t>(bits == 24 ? 8 : bits == 4 ? 1 : bits);
  PutLe16(hdr + 8, static_cast<uint32_t>(w - 1));
  PutLe16(hdr + 10, static_cast<uint32_t>(ht - 1));
  PutLe16(hdr + 12, static_cast<uint32_t>(params.DpiX()));
  PutLe16(hdr + 14, static_cast<uint32_t>(params.DpiY()));
  if (bits <= 4)
    for (int32_t i = 0; i < 16; ++i) {
      hdr[16 + 3 * i] = palette[static_cast<size_t>(i)].r;
      hdr[17 + 3 * i] = palette[static_cast<size_t>(i)].g;
      hdr[18 + 3 * i] = palette[static_cast<size_t>(i)].b;
    }
  hdr[65] = static_cast<uint8_t>(planes);
  PutLe16(hdr + 66, static_cast<uint32_t>(bytesPerLine));
  PutLe16(hdr + 68, bits == 24 ? 0 : 1);
  WriteStreamChecked(&stream, abort, hdr, kPcxHeaderSize);
  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * planes), out;
  out.reserve(line.size() * 2 + 4);
  const int32_t levels = bits == 4 ? 16 : 256;
  const bool spreadGray = quantizer && quantizer->GrayScale();
  if (spreadGray) SpreadGrayLevels(palette.data(), levels);
  auto indexOf = [&](const uint8_t* px) {
    TRGB c;
    std::memcpy(&c, px, 3);
    return static_cast<uint8_t>(spreadGray ? SpreadGrayIndex(c.r, levels) : std::max(0, quantizer->ColorIndex(c)));
  };
  for (int32_t y = 0; y < ht && !abort; ++y) {
    ReportProgress(progress, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / ht));
    const auto* in = static_cast<const uint8_t*>(src->ScanLine(y));
    std::fill(line.begin(), line.end(), 0);
    switch (bits) {
      case 1: std::memcpy(line.data(), in, static_cast<size_t>(dataBytes)); break;
      case 4:
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t index = indexOf(in + 3 * x);
          for (int32_t k = 0; k < 4; ++k)
            if (index >> k & 1)
              line[static_cast<size_t>(k * bytesPerLine + (x >> 3))] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        break;
      case 8:
        for (int32_t x = 0; x < w; ++x) line[static_cast<size_t>(x)] = indexOf(in + 3 * x);
        break;
      default:
        for (int32_t x = 0; x < w; ++x) {
          line[static_cast<size_t>(x)] = in[3 * x + 2];
          line[static_cast<size_t>(bytesPerLine + x)] = in[3 * x + 1];
          line[static_cast<size_t>(2 * bytesPerLine + x)] = in[3 * x];
        }
        break;
    }
    out.clear();
    for (int32_t p = 0; p < planes; ++p) {
      const uint8_t* l = line.data() + static_cast<size_t>(p) * bytesPerLine;
      EncodePcxLine(l, dataBytes, out);
    }
    WriteStreamChecked(&stream, abort, out.data(), static_cast<int64_t>(out.size()));
  }
  if (bits == 8 && !abort) {
    uint8_t end[769];
    end[0] = 0x0C;
    for (int32_t i = 0; i < 256; ++i) {
      end[1 + 3 * i] = palette[static_cast<size_t>(i)].r;
      end[2 + 3 * i] = palette[static_cast<size_t>(i)].g;
      end[3 + 3 * i] = palette[static_cast<size_t>(i)].b;
    }
    WriteStreamChecked(&stream, abort, end, sizeof end);
  }
}

// ---------------------------------------------------------------------------
// DCX

namespace {

// The page offsets of the table at the position (signature included);
// false without the signature or with an offset outside the stream.
bool ReadDcxTable(rtl::TStream& s, std::vector<uint32_t>& offsets) {
  const int64_t start = s.Position(), size = s.Size();
  uint8_t b[4] = {};
  if (ReadFormatBytes(s, b, 4) != 4 || LeU32(b) != kDcxSignature) return false;
  offsets.clear();
  while (static_cast<int32_t>(offsets.size()) < kDcxMaxPages && ReadFormatBytes(s, b, 4) == 4) {
    const uint32_t offset = LeU32(b);
    if (offset == 0) break;
    if (start + offset >= size) return false;
    offsets.push_back(offset);
  }
  return true;
}

// A page runs to the nearest larger offset of another page, or to the end.
int64_t DcxPageSize(const std::vector<uint32_t>& offsets, size_t i, int64_t available) {
  int64_t end = available;
  for (uint32_t o : offsets)
    if (o > offsets[i]) end = std::min<int64_t>(end, o);
  return end - offsets[i];
}

}  // namespace

bool ProbeDcx(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  std::vector<uint32_t> offsets;
  const bool found = ReadDcxTable(stream, offsets);
  stream.SetPosition(at);
  return found;
}

void ReadDcxPage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                 TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  const int64_t start = stream.Position();
  std::vector<uint32_t> offsets;
  if (!ReadDcxTable(stream, offsets) || offsets.empty()) {
    abort = true;
    return;
  }
  const int32_t index = std::clamp(params.DcxPageIndex, 0, static_cast<int32_t>(offsets.size()) - 1);
  params.SetImageIndex(index);
  stream.SetPosition(start + offsets[static_cast<size_t>(index)]);
  ReadPcxImage(stream, bitmap, params, paramsOnly, progress,
               DcxPageSize(offsets, static_cast<size_t>(index), stream.Size() - start));
}

void InsertDcxPage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = AbortFlagOf(progress, localAbort);
  std::vector<uint32_t> offsets;
  const int64_t size = stream.Size();
  if (size > 0) {
    stream.SetPosition(0);
    if (!ReadDcxTable(stream, offsets)) {
      abort = true;
      return;
    }
  }
  const int32_t count = static_cast<int32_t>(offsets.size());
  const int32_t index = params.DcxPageIndex;
  // Nothing would be inserted, so nothing is written: the file stays.
  if (index < 0 || index > count || count + 1 > kDcxMaxPages) {
    abort = true;
    return;
  }
  rtl::TMemoryStream out;
  // The signature, one offset for each page and the closing 0.
  std::vector<uint8_t> table(static_cast<size_t>(4 + 4 * (count + 2)), 0);
  PutLe32(table.data(), kDcxSignature);
  out.Write(table.data(), static_cast<int64_t>(table.size()));
  std::vector<uint8_t> page;
  int32_t slot = 0;
  for (int32_t i = 0; i <= count && !abort; ++i) {
    if (i == index) {
      PutLe32(table.data() + 4 + 4 * slot++, static_cast<uint32_t>(out.Position()));
      WritePcxImage(out, bitmap, params, progress);
    }
    if (i == count) break;
    const int64_t pageSize = DcxPageSize(offsets, static_cast<size_t>(i), size);
    page.resize(static_cast<size_t>(pageSize));
    stream.SetPosition(offsets[static_cast<size_t>(i)]);
    if (ReadFormatBytes(stream, page.data(), pageSize) != pageSize) {
      abort = true;
      break;
    }
    PutLe32(table.data() + 4 + 4 * slot++, static_cast<uint32_t>(out.Position()));
    out.Write(page.data(), pageSize);
  }
  if (abort) return;
  out.SetPosition(0);
  out.Write(table.data(), static_cast<int64_t>(table.size()));
  try {
    stream.SetSize(0);
    stream.SetPosition(0);
  } catch (...) {
    abort = true;
    return;
  }
  WriteStreamChecked(&stream, abort, out.Memory(), out.Size());
}

// ---------------------------------------------------------------------------
// the formats' descriptors

namespace {

// A PCX header: the manufacturer byte 0x0A, a version up to 5, and (since a
// Targa file with a 10-byte id field starts with 0x0A too) an encoding of 0
// or 1 and a pixel depth a PCX file can have.
bool LooksLikePcxHeader(const uint8_t* h) {
  if (h[0] != 0x0A || h[1] > 5) return false;
  if (h[2] > 1) return false;
  return h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8;
}

bool PcxSignature(rtl::TStream& stream) {
  const int64_t size = stream.Size();
  uint8_t h[128];
  // The older stream header: "PCX" and a NUL.
  if (size > 4) {
    ReadFormatHead(stream, h, 4);
    if (FormatHeadText(h, 4) == "PCX") return true;
  }
  if (size > 128) {
    ReadFormatHead(stream, h, 128);
    if (LooksLikePcxHeader(h)) return true;
  }
  return false;
}

// The reader is bounded by the whole stream's size unless a "PCX2" header
// gives the length; with StreamHeaders a stream load needs one of the two
// headers.
bool PcxDataStart(const TIKFormatDescriptor& format, rtl::TStream& stream, TIKDataStart& start,
                  TIKFilterReadArgs& args) {
  if (start.FromFile || !start.StreamHeaders) {
    args.DataSize = stream.Size();
    return true;
  }
  const int64_t h = stream.Position();
  TIKStreamHeader header;
  if (!ReadStreamHeader(stream, header) || header.TagText().compare(0, 3, "PCX") != 0) return false;
  if (header.TagText() == format.StreamHeaderTag) {
    args.DataSize = header.Length;
    start.EndAfter = h + IKStreamHeaderSize + header.Length;
  } else {
    // The older 4-byte header: the data runs to the end of the stream.
    stream.SetPosition(h + 4);
    args.DataSize = stream.Size();
  }
  return true;
}

void PcxFilterRead(TIKFilterReadArgs& a) {
  ReadPcxImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress, a.DataSize);
  a.ImageCount = 1;
}
void PcxFilterWrite(TIKFilterWriteArgs& a) { WritePcxImage(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

void DcxFilterRead(TIKFilterReadArgs& a) {
  ReadDcxPage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}
void DcxFilterWrite(TIKFilterWriteArgs& a) { InsertDcxPage(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

}  // namespace

extern const TIKFormatDescriptor IKFormatPCX;
constinit const TIKFormatDescriptor IKFormatPCX{
    .Id = ioPCX,
    .Name = "PCX",
    .Description = "PaintBrush",
    .Extensions = "PCX",
    .DialogPages = ppPCX,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi | ikfHeaderOnlyWhenWritten,
    .StreamHeaderTag = "PCX2",
    .FindDataStart = PcxDataStart,
    .Signature = PcxSignature,
    .Read = PcxFilterRead,
    .Write = PcxFilterWrite,
};

extern const TIKFormatDescriptor IKFormatDCX;
constinit const TIKFormatDescriptor IKFormatDCX{
    .Id = ioDCX,
    .Name = "DCX",
    .Description = "Multipage PCX",
    .Extensions = "DCX",
    // The page index is rewritten as the file grows: a stream save starts it afresh.
    .Flags = ikfLoads | ikfWrites | ikfTruncatesStream | ikfViewDpi,
    .Probe = ProbeDcx,
    .Read = DcxFilterRead,
    .Write = DcxFilterWrite,
};

}  // namespace imaging
