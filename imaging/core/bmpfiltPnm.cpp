// Portable anymaps: P1 to P6 read with their header comments; P4, P5 and
// P6 written.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/core/bmpfilt.h"
#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitprocPixels.h"

namespace imaging {

namespace {

bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsPnmBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The most a header takes, its comments included. Every netpbm and
// ImageMagick header is a few dozen bytes with a line or two of comment;
// without a bound a file of zeros or one long comment behind a magic
// number was read whole, and a comment gathered whole, for its header.
constexpr int64_t kMostPnmHeaderBytes = 8192;

// The stream through a buffer of 8 KB; large binary reads go straight to
// the stream once the buffer is drained.
class PnmSource {
public:
  explicit PnmSource(rtl::TStream& s) : s_(s) {}

  int Get() {
    if (limit_ && Taken() >= limit_) {
      overLimit_ = true;
      return -1;
    }
    if (pos_ == len_ && !Fill()) return -1;
    return buf_[pos_++];
  }
  // Bytes taken since the start. With a limit, Get ends at it as at the
  // stream's end and OverLimit tells so; 0 lifts it.
  int64_t Taken() const { return before_ + pos_; }
  void SetLimit(int64_t limit) { limit_ = limit; }
  bool OverLimit() const { return overLimit_; }
  int64_t Read(uint8_t* to, int64_t count) {
    int64_t done = std::min<int64_t>(count, len_ - pos_);
    std::memcpy(to, buf_ + pos_, static_cast<size_t>(done));
    pos_ += static_cast<int32_t>(done);
    if (done < count) {
      try {
        done += std::max<int64_t>(0, s_.Read(to + done, count - done));
      } catch (...) {
      }
    }
    return done;
  }
  // True once refilling the buffer found the stream's end.
  bool Ended() const { return ended_; }
  // Bytes not yet taken.
  int64_t Left() const { return (len_ - pos_) + std::max<int64_t>(0, s_.Size() - s_.Position()); }
  // Gives back what the buffer holds beyond the bytes taken.
  void Restore() { s_.Seek(-(len_ - pos_), rtl::soCurrent); }

  // A token: "#" and the trimmed comment text, or a run of letters and
  // digits (the byte that ends it is taken too); at the end of the stream
  // what was gathered (maybe nothing).
  String Token() {
    int c = Get();
    while (c >= 0 && !IsAlnum(c) && c != '#') c = Get();
    String t;
    if (c == '#') {
      for (c = Get(); c >= 0 && c != '\n' && c != '\r'; c = Get()) t += static_cast<char>(c);
      const size_t b = t.find_first_not_of(" \t\f\v");
      const size_t e = t.find_last_not_of(" \t\f\v");
      return "#" + (b == String::npos ? String() : t.substr(b, e - b + 1));
    }
    while (c >= 0 && IsAlnum(c)) {
      t += static_cast<char>(c);
      c = Get();
    }
    // A comment may follow a token with no blank between: it is the next
    // token, not part of the separator.
    if (c == '#') Unget();
    return t;
  }
  // Gives back the byte just taken by Get.
  void Unget() { --pos_; }
  // Passes over a comment whose "#" was just taken, up to the line's end.
  void SkipComment() {
    for (int c = Get(); c >= 0 && c != '\n' && c != '\r'; c = Get()) {
    }
  }

private:
  // The end of the stream is asked for once: a file cut short would
  // otherwise be read again for every sample its header still promises.
  bool Fill() {
    if (ended_) return false;
    before_ += len_;
    pos_ = 0;
    len_ = 0;
    try {
      len_ = static_cast<int32_t>(std::max<int64_t>(0, s_.Read(buf_, sizeof buf_)));
    } catch (...) {
    }
    ended_ = len_ == 0;
    return len_ > 0;
  }

  rtl::TStream& s_;
  uint8_t buf_[8192];
  int32_t pos_ = 0;
  int32_t len_ = 0;
  int64_t before_ = 0;  // bytes of the buffers before this one
  int64_t limit_ = 0;
  bool ended_ = false;
  bool overLimit_ = false;
};

// A decimal token as a number; -1 for anything else (and for numbers too
// large to be a size or a sample).
int32_t TokenNumber(const String& t) {
  if (t.empty() || t.size() > 9) return -1;
  int32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

struct PnmHeader {
  int kind = 0;  // 1 to 6; 0: none
  int32_t width = -1, height = -1, maxval = -1;
};

// The size and the maximum behind the magic number, into `h`; comments go
// to `comments` when given. `tokenLimit` bounds the tokens read (0: none).
PnmHeader ReadPnmFields(PnmSource& in, PnmHeader h, rtl::TStringList* comments, int32_t tokenLimit) {
  int32_t field = 1, tokens = 1;
  for (;;) {
    if (tokenLimit && ++tokens > tokenLimit) return PnmHeader{};
    const String t = in.Token();
    if (t.empty()) break;
    if (t[0] == '#') {
      if (comments) comments->Add(t.substr(1));
      continue;
    }
    if (field == 1) {
      h.width = TokenNumber(t);
    } else if (field == 2) {
      h.height = TokenNumber(t);
      if (h.kind == 1 || h.kind == 4) return h;
    } else {
      h.maxval = TokenNumber(t);
      return h;
    }
    ++field;
  }
  return h;
}

// Reads the header within kMostPnmHeaderBytes; comments go to `comments`
// when given. `tokenLimit` bounds the tokens read, the magic number's
// included (0: none).
PnmHeader ReadPnmHeader(PnmSource& in, rtl::TStringList* comments, int32_t tokenLimit) {
  PnmHeader h;
  // The magic number starts the file and a blank or a comment follows it,
  // as netpbm has it: anything else is refused at its first bytes.
  const int p = in.Get(), digit = in.Get(), after = in.Get();
  if (p != 'P' || digit < '1' || digit > '6' || (!IsPnmBlank(after) && after != '#')) return h;
  if (after == '#') in.Unget();
  h.kind = digit - '0';
  in.SetLimit(kMostPnmHeaderBytes);
  const PnmHeader read = ReadPnmFields(in, h, comments, tokenLimit);
  const bool over = in.OverLimit();
  in.SetLimit(0);
  return over ? PnmHeader{} : read;
}

// A sample of maximum `maxval` on the 0..255 scale; samples above the
// maximum count as the maximum.
uint8_t Scale8(int32_t v, int32_t maxval) {
  if (maxval == 255) return static_cast<uint8_t>(std::min(v, 255));
  if (maxval == 65535) return static_cast<uint8_t>(v >> 8);
  return static_cast<uint8_t>(static_cast<int64_t>(std::min(v, maxval)) * 255 / maxval);
}

uint16_t Scale16(int32_t v, int32_t maxval) {
  return static_cast<uint16_t>(static_cast<int64_t>(std::min(v, maxval)) * 65535 / maxval);
}

// A text sample; one that is not a number counts as 0. A comment may stand
// wherever a blank may, between samples as in the header; it is passed
// over, not gathered, and a run of letters or digits is not kept past what
// a number takes, however long the file makes either.
int32_t TextSample(PnmSource& in) {
  int c = in.Get();
  for (; c >= 0 && !IsAlnum(c); c = in.Get())
    if (c == '#') in.SkipComment();
  if (c < 0) return 0;
  int64_t v = 0;
  int32_t digits = 0;
  bool number = true;
  for (; c >= 0 && IsAlnum(c); c = in.Get()) {
    if (c < '0' || c > '9' || ++digits > 9) {
      number = false;
    } else if (number) {
      v = v * 10 + (c - '0');
    }
  }
  // A comment right behind a number is the next separator's.
  if (c == '#') in.Unget();
  return number ? static_cast<int32_t>(v) : 0;
}

}  // namespace

bool ProbePnm(rtl::TStream& stream) {
  const int64_t at = stream.Position();
  PnmSource in(stream);
  const PnmHeader h = ReadPnmHeader(in, nullptr, 501);
  stream.SetPosition(at);
  return h.kind && h.width > 0 && h.height > 0;
}

void ReadPnmImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                  TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  params.PnmComments.Clear();
  PnmSource in(stream);
  const PnmHeader h = ReadPnmHeader(in, &params.PnmComments, 0);
  const bool bitmapKind = h.kind == 1 || h.kind == 4;
  // A maximum of 0 or one that is not a number has no scale to read by.
  if (!h.kind || h.width <= 0 || h.height <= 0 || (!bitmapKind && (h.maxval <= 0 || h.maxval > 65535))) {
    abort = true;
    return;
  }
  const int32_t w = h.width, ht = h.height, maxval = h.maxval;
  // Every pixel takes at least one bit of the data; a header that claims
  // far more than the stream could hold is not believed.
  const int64_t pixels = static_cast<int64_t>(w) * ht;
  if (pixels > std::max<int64_t>(int64_t{1} << 22, in.Left() * 8) || pixels * 3 > MaxRasterSize) {
    abort = true;
    return;
  }
  params.SetPalette(nullptr, 0);
  params.Width = w;
  params.Height = ht;
  params.SetDpiX(DefaultDpiX.load());
  params.SetDpiY(DefaultDpiY.load());
  const bool wide = maxval > 255;
  params.BitsPerSample = bitmapKind ? 1 : (h.kind == 6 && wide ? 16 : 8);
  params.SamplesPerPixel = h.kind == 3 || h.kind == 6 ? 3 : 1;
  if (paramsOnly) {
    in.Restore();
    return;
  }
  const bool native48 = h.kind == 6 && wide && params.NativePixelFormat;
  try {
    bitmap->Allocate(w, ht, bitmapKind ? ikMono1 : (native48 ? ikRGB48 : ikRGB24));
  } catch (...) {
    abort = true;
    return;
  }
  const double step = 100.0 / ht;
  const int32_t sampleBytes = wide ? 2 : 1;
  const int32_t channels = h.kind == 6 ? 3 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * channels * sampleBytes + 8);
  auto sampleAt = [&](int32_t i) {
    return wide ? raw[2 * static_cast<size_t>(i)] << 8 | raw[2 * static_cast<size_t>(i) + 1]
                : raw[static_cast<size_t>(i)];
  };
  bool ended = false;
  for (int32_t y = 0; y < ht && !ended && !abort; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    switch (h.kind) {
      case 1:
        for (int32_t x = 0; x < w;) {
          const int c = in.Get();
          if (c < 0) {
            ended = true;
            break;
          }
          if (c == '#') in.SkipComment();
          if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
          if (c == '0' || c == '1') ++x;
        }
        break;
      case 2:
        for (int32_t x = 0; x < w; ++x) std::memset(row + 3 * x, Scale8(TextSample(in), maxval), 3);
        ended = in.Ended();
        break;
      case 3:
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t r = Scale8(TextSample(in), maxval), g = Scale8(TextSample(in), maxval);
          const uint8_t b = Scale8(TextSample(in), maxval);
          row[3 * x] = b;
          row[3 * x + 1] = g;
          row[3 * x + 2] = r;
        }
        // The rows below stay black, as allocated.
        ended = in.Ended();
        break;
      case 4: {
        // Black is a set bit in the file and a clear one in the bitmap;
        // only the bytes read are turned, so that what a cut file lacks
        // stays black, as in the other kinds.
        const int64_t n = (w + 7) / 8;
        const int64_t got = in.Read(row, n);
        ended = got < n;
        for (int64_t i = 0; i < got; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        break;
      }
      case 5:
      case 6: {
        const int64_t n = static_cast<int64_t>(w) * channels * sampleBytes;
        const int64_t got = in.Read(raw.data(), n);
        ended = got < n;
        const int32_t samples = static_cast<int32_t>(got / sampleBytes);
        if (native48) {
          auto* out = reinterpret_cast<uint16_t*>(row);
          for (int32_t i = 0; i < samples; ++i) out[i] = Scale16(sampleAt(i), maxval);
        } else if (h.kind == 5) {
          for (int32_t x = 0; x < samples; ++x) std::memset(row + 3 * x, Scale8(sampleAt(x), maxval), 3);
        } else if (!wide && maxval == 255) {
          CopySwapRB24(row, raw.data(), samples / 3);
        } else {
          for (int32_t x = 0; x < samples / 3; ++x) {
            row[3 * x + 2] = Scale8(sampleAt(3 * x), maxval);
            row[3 * x + 1] = Scale8(sampleAt(3 * x + 1), maxval);
            row[3 * x] = Scale8(sampleAt(3 * x + 2), maxval);
          }
        }
        break;
      }
      default: break;
    }
    ReportProgress(progress, static_cast<int32_t>((y + 1) * step));
  }
  in.Restore();
}

namespace {

enum class TPnmShades { BlackAndWhite, Gray, Colour };

TPnmShades ShadesOf(TIKBitmap& b) {
  TPnmShades found = TPnmShades::BlackAndWhite;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x, p += 3) {
      if (p[0] != p[1] || p[1] != p[2]) return TPnmShades::Colour;
      if (p[0] != 0 && p[0] != 255) found = TPnmShades::Gray;
    }
  }
  return found;
}

}  // namespace

void WritePnmImage(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>& abort = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  String comments;
  for (int32_t i = 0; i < params.PnmComments.Count(); ++i) comments += "\n# " + params.PnmComments.Get(i) + "\n";
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const TIKPixelFormat pf = bitmap->PixelFormat();
  const int32_t bps = params.BitsPerSample, spp = params.SamplesPerPixel;
  const String size = comments + std::to_string(w) + " " + std::to_string(h);
  enum class Kind { P4, P5, P6From24, P6From48, P6 } kind;
  // One sample a pixel is what a palette file leaves in the parameters, not
  // a wish for gray: the bitmap and graymap kinds are taken only when they
  // hold every pixel the picture shows.
  const TPnmShades shades = (spp == 1 && pf == ikRGB24) ? ShadesOf(*bitmap) : TPnmShades::Colour;
  String header;
  if ((bps == 1 && spp == 1 && pf == ikRGB24 && shades == TPnmShades::BlackAndWhite) || pf == ikMono1) {
    // A 24-bit buffer asked for as a bitmap is made two-coloured first.
    kind = Kind::P4;
    header = "P4 " + size + "\n";
  } else if ((bps == 8 || bps == 1) && spp == 1 && pf == ikRGB24 && shades != TPnmShades::Colour) {
    kind = Kind::P5;
    header = "P5 " + size + " 255\n";
  } else if (bps == 16 && spp == 3 && pf == ikRGB24) {
    kind = Kind::P6From24;
    header = "P6 " + size + " 65535\n";
  } else if (pf == ikRGB48) {
    kind = Kind::P6From48;
    header = "P6 " + size + " 65535\n";
  } else if ((bps == 8 && spp == 3) || pf == ikRGB24) {
    kind = Kind::P6;
    header = "P6 " + size + " 255\n";
  } else {
    // No kind of the format holds this buffer: nothing is written.
    abort = true;
    return;
  }
  std::unique_ptr<TIKBitmap> mono;
  TIKBitmap* src = bitmap;
  if (kind == Kind::P4 && pf != ikMono1) {
    mono = std::make_unique<TIKBitmap>();
    mono->Assign(bitmap);
    mono->SetPixelFormat(ikMono1);
    src = mono.get();
  }
  WriteStreamChecked(&stream, abort, header.data(), static_cast<int64_t>(header.size()));
  const int64_t rowBytes = kind == Kind::P4   ? (w + 7) / 8
                           : kind == Kind::P5 ? w
                           : kind == Kind::P6 ? static_cast<int64_t>(w) * 3
                                              : static_cast<int64_t>(w) * 6;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes));
  for (int32_t y = 0; y < h && !abort; ++y) {
    const auto* in = static_cast<const uint8_t*>(src->ScanLine(y));
    switch (kind) {
      case Kind::P4:
        for (int64_t i = 0; i < rowBytes; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(~in[i]);
        break;
      case Kind::P5: IKConvertColorFunction(const_cast<uint8_t*>(in), iecBGR, out.data(), &params, w, iecGray8); break;
      case Kind::P6: CopySwapRB24(out.data(), in, w); break;
      case Kind::P6From24:
        for (int32_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            const uint8_t v = in[3 * x + 2 - c];
            out[6 * static_cast<size_t>(x) + 2 * c] = v;
            out[6 * static_cast<size_t>(x) + 2 * c + 1] = v;
          }
        break;
      case Kind::P6From48:
        for (int64_t i = 0; i < static_cast<int64_t>(w) * 3; ++i) {
          out[2 * static_cast<size_t>(i)] = in[2 * i + 1];
          out[2 * static_cast<size_t>(i) + 1] = in[2 * i];
        }
        break;
    }
    WriteStreamChecked(&stream, abort, out.data(), rowBytes);
    ReportProgress(progress, static_cast<int32_t>((y + 1) * 100.0 / h));
  }
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void PnmFilterRead(TIKFilterReadArgs& a) {
  ReadPnmImage(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}
void PnmFilterWrite(TIKFilterWriteArgs& a) { WritePnmImage(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

}  // namespace

extern const TIKFormatDescriptor IKFormatPNM;
constinit const TIKFormatDescriptor IKFormatPNM{
    .Id = ioPNM,
    .Name = "PNM",
    .Description = "Portable Pixmap, GrayMap, BitMap",
    .Extensions = "PXM;PPM;PGM;PBM",
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit,
    .Probe = ProbePnm,
    .Read = PnmFilterRead,
    .Write = PnmFilterWrite,
};

}  // namespace imaging
