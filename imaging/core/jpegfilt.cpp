#include "imaging/core/jpegfilt.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsExif.h"
#include "imaging/core/ikutilsICC.h"
#include "imaging/core/ikutilsSupport.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitioRegistry.h"
#include "imaging/core/imgkitprocReduce.h"
#include "platform/forms/JpegError.h"

// Last: the library defines TRUE and FALSE as macros, which the platform
// headers declare as constants.
#include <jpeglib.h>

namespace imaging {

namespace {

constexpr size_t kBufferSize = 65536;

// The shared error manager: a library error sets the abort flag and jumps
// back to the JpegTry guard that started the call sequence.
using forms::JpegTry;
using JpegErrorManager = forms::TJpegErrorManager;

// ---------------------------------------------------------------------------
// stream source and destination

struct StreamSource {
  jpeg_source_mgr pub;
  rtl::TStream* stream = nullptr;
  bool startOfFile = false;
  std::atomic<bool>* abortFlag = nullptr;
  JOCTET buffer[kBufferSize];
};

void SourceInit(j_decompress_ptr cinfo) { reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true; }

boolean SourceFill(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<StreamSource*>(cinfo->src);
  int64_t n = 0;
  try {
    n = s->stream->Read(s->buffer, static_cast<int64_t>(kBufferSize));
  } catch (...) {
    n = 0;  // a failing stream ends the data like its end does
  }
  if (n <= 0) {
    // Nothing at all: the stream held no image. Later: the data ends early
    // and the library finishes the image from what it has.
    if (s->startOfFile && s->abortFlag) *s->abortFlag = true;
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = static_cast<size_t>(n);
  s->startOfFile = false;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<StreamSource*>(cinfo->src);
  if (count < 1) return;
  while (count > static_cast<long>(s->pub.bytes_in_buffer)) {
    count -= static_cast<long>(s->pub.bytes_in_buffer);
    SourceFill(cinfo);
  }
  s->pub.next_input_byte += count;
  s->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

// Attaches the stream; a second attach to the same decompressor reuses the
// record and forgets what was buffered.
StreamSource* JpegStreamSource(j_decompress_ptr cinfo, rtl::TStream* stream, std::atomic<bool>* abortFlag,
                               std::unique_ptr<StreamSource>& holder) {
  // Its buffer is filled before it is read.
  if (!holder) holder = std::make_unique_for_overwrite<StreamSource>();
  StreamSource* s = holder.get();
  s->pub.init_source = SourceInit;
  s->pub.fill_input_buffer = SourceFill;
  s->pub.skip_input_data = SourceSkip;
  s->pub.resync_to_restart = jpeg_resync_to_restart;
  s->pub.term_source = SourceTerm;
  s->pub.next_input_byte = nullptr;
  s->pub.bytes_in_buffer = 0;
  s->stream = stream;
  s->abortFlag = abortFlag;
  cinfo->src = &s->pub;
  return s;
}

struct StreamDestination {
  jpeg_destination_mgr pub;
  rtl::TStream* stream = nullptr;
  std::atomic<bool>* abortFlag = nullptr;
  std::unique_ptr<JOCTET[]> buffer;
};

void WriteJpegChecked(StreamDestination* d, const JOCTET* data, size_t count) {
  int64_t written = 0;
  try {
    written = d->stream->Write(data, static_cast<int64_t>(count));
  } catch (...) {
    written = -1;
  }
  if (written != static_cast<int64_t>(count) && d->abortFlag) *d->abortFlag = true;
}

void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (!d->buffer) d->buffer = std::make_unique<JOCTET[]>(kBufferSize);
  d->pub.next_output_byte = d->buffer.get();
  d->pub.free_in_buffer = kBufferSize;
}

boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  WriteJpegChecked(d, d->buffer.get(), kBufferSize);
  d->pub.next_output_byte = d->buffer.get();
  d->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const size_t used = kBufferSize - d->pub.free_in_buffer;
  if (used > 0) WriteJpegChecked(d, d->buffer.get(), used);
}

// ---------------------------------------------------------------------------
// marker scanning

// Reads the stream in 8 KiB pieces for the byte-wise marker scans.
class ByteScanner {
public:
  explicit ByteScanner(rtl::TStream& s) : s_(s) {}
  int Next() {
    if (i_ == n_ && !Refill()) return -1;
    return buf_[i_++];
  }
  // Passes over bytes up to the next FF; false at the end.
  bool ToNextFF() {
    for (;;) {
      if (i_ == n_ && !Refill()) return false;
      const void* p = std::memchr(buf_ + i_, 0xFF, n_ - i_);
      if (p) {
        i_ = static_cast<size_t>(static_cast<const uint8_t*>(p) - buf_);
        return true;
      }
      i_ = n_;
    }
  }
  bool Read(uint8_t* to, size_t count) {
    while (count > 0) {
      if (i_ == n_ && !Refill()) return false;
      const size_t k = std::min(count, n_ - i_);
      std::memcpy(to, buf_ + i_, k);
      i_ += k;
      to += k;
      count -= k;
    }
    return true;
  }
  bool Skip(size_t count) {
    while (count > 0) {
      if (i_ == n_ && !Refill()) return false;
      const size_t k = std::min(count, n_ - i_);
      i_ += k;
      count -= k;
    }
    return true;
  }
  int64_t Consumed() const { return consumed_ - static_cast<int64_t>(n_ - i_); }

private:
  bool Refill() {
    int64_t got = 0;
    try {
      got = s_.Read(buf_, sizeof buf_);
    } catch (...) {
      got = 0;
    }
    if (got <= 0) return false;
    n_ = static_cast<size_t>(got);
    i_ = 0;
    consumed_ += got;
    return true;
  }
  rtl::TStream& s_;
  uint8_t buf_[8192];
  size_t n_ = 0, i_ = 0;
  int64_t consumed_ = 0;
};

// A big-endian segment length; lengths below 2 cannot advance and end the
// scan like the end of the data.
bool ReadSegmentLength(ByteScanner& sc, int32_t& length) {
  const int hi = sc.Next();
  const int lo = sc.Next();
  if (hi < 0 || lo < 0) return false;
  length = hi << 8 | lo;
  return length >= 2;
}

struct PositionKeeper {
  explicit PositionKeeper(rtl::TStream& s) : s_(s), p_(s.Position()) {}
  ~PositionKeeper() {
    try {
      s_.SetPosition(p_);
    } catch (...) {
    }
  }
  rtl::TStream& s_;
  int64_t p_;
};

// ---------------------------------------------------------------------------
// reading

bool HasIccTransform(TIOParamsVals& params) {
  return EnableColorManagement && params.HasInputICCProfile() && params.InputICCProfile()->IsValid() &&
         params.OutputICCProfile()->IsValid();
}

int32_t ScaleDenominator(TIOParamsVals& params, int32_t frameW, int32_t frameH) {
  switch (params.JpegScale) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 0:
      if (params.Width > 0 && params.Height > 0) {
        for (int n = 3; n >= 0; --n)
          if ((frameW >> n) >= params.Width && (frameH >> n) >= params.Height) return 1 << n;
      }
      return 1;
    default: return 1;
  }
}

J_DCT_METHOD DctMethod(uint8_t m, J_DCT_METHOD fallback) {
  switch (m) {
    case 0: return JDCT_ISLOW;
    case 1: return JDCT_IFAST;
    case 2: return JDCT_FLOAT;
    default: return fallback;
  }
}

// The decompressor and what it holds, released in one place whatever way
// the read ends.
struct Decoder {
  explicit Decoder(std::atomic<bool>* abortFlag) : err(abortFlag) {}
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err;
  std::unique_ptr<StreamSource> source;
  bool created = false;
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Looks for the EXIF thumbnail with a header-only pass of its own; true
// when it was found and copied into the bitmap. That pass has its own abort
// flag: a file without a usable thumbnail is still read in full, and the
// caller's flag keeps whatever it said.
bool ReadThumbnailFirst(rtl::TStream* stream, TIKBitmap* bitmap, TProgressRec& progress, TIOParamsVals& params) {
  if (!params.ExifThumbnail) params.ExifThumbnail = std::make_unique<TIKBitmap>();
  params.ExifThumbnail->FreeImage(true);
  params.JpegLoadThumbnail = false;
  int64_t start = 0;
  try {
    start = stream->Position();
  } catch (...) {
    start = 0;
  }
  std::atomic<bool> probeAbort{false};
  TProgressRec probe = progress;
  probe.Callback = nullptr;
  probe.AbortFlag = &probeAbort;
  ReadJpegStream(stream, nullptr, bitmap, false, false, true, false, true, probe, params);
  params.JpegLoadThumbnail = true;
  stream->SetPosition(start);
  if (params.ExifThumbnail && !params.ExifThumbnail->IsEmpty()) {
    bitmap->Assign(params.ExifThumbnail.get());
    return true;
  }
  return false;
}

// The EXIF block of the first APP1 that holds one: its resolution stands in
// for a JFIF density of 1 x 1, and with ExifAutoRotate the image is turned
// upright. A turned image says so in its parameters: its orientation
// becomes 1, or a save would tell every viewer to turn it once more, and
// its original size is the size it now has.
void ReadExifMetadata(TIKBitmap* bitmap, bool paramsOnly, TIOParamsVals& params) {
  const int32_t app1 = ExifMarkerIndex(params.JpegMarkers);
  if (app1 < 0) return;
  if (!ReadExifBlock(params.JpegMarkers.MarkerData(app1), params.JpegMarkers.MarkerLength(app1), params)) return;
  if (params.DpiX() == 1 && params.DpiY() == 1) {
    const double factor = params.ExifResolutionUnit == 3 ? 2.54 : 1.0;
    const double x = params.ExifXResolution, y = params.ExifYResolution;
    params.SetDpiX(static_cast<int32_t>(x * factor));
    params.SetDpiY(static_cast<int32_t>(y * factor));
    // The fields keep what the block says; the DPI setters copied theirs.
    params.ExifXResolution = x;
    params.ExifYResolution = y;
  }
  if (params.ExifAutoRotate && !paramsOnly && bitmap && !bitmap->IsEmpty() && params.ExifOrientation > 1 &&
      params.ExifOrientation <= 8) {
    ApplyExifOrientation(bitmap, params.ExifOrientation);
    if (params.ExifOrientation >= 5) std::swap(params.JpegOriginalWidth, params.JpegOriginalHeight);
    params.SetExifOrientation(1);
    params.Width = bitmap->Width();
    params.Height = bitmap->Height();
  }
}

}  // namespace

String JpegMessageText(int32_t code) { return forms::JpegMessageText(code); }

int64_t FindJpegStart(rtl::TStream& stream) {
  PositionKeeper keep(stream);
  const int64_t start = keep.p_;
  uint8_t head[102];
  int64_t got = 0;
  try {
    got = stream.Read(head, sizeof head);
  } catch (...) {
    return -1;
  }
  for (int64_t i = 0; i + 2 < got && i < 100; ++i)
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return start + i;
  return -1;
}

int64_t JpegStreamLength(rtl::TStream& stream) {
  PositionKeeper keep(stream);
  ByteScanner sc(stream);
  while (sc.ToNextFF()) {
    sc.Next();
    const int b = sc.Next();
    if (b < 0) break;
    if (b == 0xD9) break;
    if ((b >= 0xC0 && b <= 0xCF) || (b >= 0xDA && b <= 0xFE)) {
      int32_t length = 0;
      if (!ReadSegmentLength(sc, length) || !sc.Skip(static_cast<size_t>(length - 2))) break;
    }
  }
  return sc.Consumed();
}

void ReadJpegIccProfile(rtl::TStream& stream, TIOParamsVals& params) {
  PositionKeeper keep(stream);
  ByteScanner sc(stream);
  std::map<int, std::vector<uint8_t>> chunks;
  int announced = 0;
  bool broken = false;
  std::vector<uint8_t> seg;
  while (sc.ToNextFF()) {
    sc.Next();
    const int b = sc.Next();
    // The profile is part of the header, as the library keeps it: what
    // follows the first scan's header is the picture's coded data, which
    // would be read through to its end for nothing.
    if (b < 0 || b == 0xD9 || b == 0xDA) break;
    if (b <= 191 || (b >= 208 && b <= 216) || b == 255) {
      if (b == 255) continue;
      continue;
    }
    int32_t length = 0;
    if (!ReadSegmentLength(sc, length)) break;
    if (b != 0xE2) {
      if (!sc.Skip(static_cast<size_t>(length - 2))) break;
      continue;
    }
    seg.resize(static_cast<size_t>(length - 2));
    if (!sc.Read(seg.data(), seg.size())) break;
    if (seg.size() < 14 || std::memcmp(seg.data(), "ICC_PROFILE", 12) != 0) continue;
    const int sequence = seg[12], count = seg[13];
    // A chunk that contradicts the others spoils the profile rather than
    // landing somewhere it does not belong.
    if (count == 0 || sequence == 0 || sequence > count || (announced && count != announced) ||
        chunks.count(sequence)) {
      broken = true;
      continue;
    }
    announced = count;
    chunks[sequence].assign(seg.begin() + 14, seg.end());
    if (static_cast<int>(chunks.size()) == announced) break;
  }
  if (broken || announced == 0 || static_cast<int>(chunks.size()) != announced) return;
  std::vector<uint8_t> profile;
  for (auto& [n, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
  params.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}

namespace {

// How the decoded rows reach the bitmap: the library's buffer order and
// the bitmap's format.
enum class JpegOut { None, Gray, Bgr, Rgb, YCbCr, Cmyk };

struct JpegLayout {
  JpegOut out = JpegOut::None;
  TIKPixelFormat pf = ikRGB24;
  int32_t width = 0, height = 0;
};

// ReadJpegHeader and StartJpegOutput run inside their caller's JpegTry
// guard, DecodeJpegRows's loop inside its own: a library error jumps
// straight back to the guard over their frames, so no object with a
// destructor lives in them, and what the jump must not lose lives in the
// frames outside the guard.

// The number of bytes from the image's start to the stream's end (0 when
// the stream cannot tell).
int64_t JpegDataBytes(rtl::TStream& stream, int64_t start) {
  try {
    return stream.Size() - start;
  } catch (...) {
    return 0;
  }
}

// The colour the library hands out, chosen from the file's colour space.
void ChooseJpegColorSpace(jpeg_decompress_struct& cinfo, bool iccActive, bool rawYCbCr, TIOParamsVals& params,
                          JpegLayout& layout) {
  const bool native = params.NativePixelFormat;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      params.JpegColorSpace = 1;
      params.SamplesPerPixel = 1;
      cinfo.out_color_space = JCS_GRAYSCALE;
      layout.out = JpegOut::Gray;
      layout.pf = native ? ikGray8 : ikRGB24;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      params.JpegColorSpace = cinfo.jpeg_color_space == JCS_RGB ? 0 : 2;
      params.SamplesPerPixel = 3;
      // The buffer's byte order straight from the library, unless the
      // profile transform wants the file's own order first.
      cinfo.out_color_space = iccActive ? JCS_RGB : JCS_EXT_BGR;
      layout.out = iccActive ? JpegOut::Rgb : JpegOut::Bgr;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      params.JpegColorSpace = cinfo.jpeg_color_space == JCS_CMYK ? 3 : 4;
      params.SamplesPerPixel = 4;
      cinfo.out_color_space = JCS_CMYK;
      layout.out = JpegOut::Cmyk;
      layout.pf = native ? ikCMYK : ikRGB24;
      break;
    default:
      // Components we cannot name a colour for are not guessed at.
      layout.out = JpegOut::None;
      break;
  }
  if (rawYCbCr && layout.out != JpegOut::None) {
    cinfo.out_color_space = JCS_YCbCr;
    layout.out = JpegOut::YCbCr;
    layout.pf = ikRGB24;
  }
}

void StoreJpegDensity(const jpeg_decompress_struct& cinfo, TIOParamsVals& params) {
  if (cinfo.density_unit == 2) {
    params.SetDpiX(static_cast<int32_t>(cinfo.X_density * 2.54));
    params.SetDpiY(static_cast<int32_t>(cinfo.Y_density * 2.54));
  } else {
    params.SetDpiX(static_cast<int32_t>(cinfo.X_density));
    params.SetDpiY(static_cast<int32_t>(cinfo.Y_density));
  }
}

void ChooseJpegScale(jpeg_decompress_struct& cinfo, TIOParamsVals& params) {
  const int32_t denom = ScaleDenominator(params, params.JpegOriginalWidth, params.JpegOriginalHeight);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(denom);
  params.JpegScaleUsed = denom;
}

// Reads the header (after the tables, when there are some) with every
// marker kept, and settles colour space, resolution and scale. False for
// a frame not to be decoded.
bool ReadJpegHeader(Decoder& d, rtl::TStream* stream, rtl::TStream* tables, std::atomic<bool>* abortFlag,
                    bool iccActive, bool rawYCbCr, int64_t dataBytes, TIOParamsVals& params, JpegLayout& layout) {
  if (tables && tables != stream) {
    JpegStreamSource(&d.cinfo, tables, abortFlag, d.source);
    jpeg_read_header(&d.cinfo, FALSE);
  }
  JpegStreamSource(&d.cinfo, stream, abortFlag, d.source);
  jpeg_save_markers(&d.cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&d.cinfo, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&d.cinfo, TRUE);

  params.BitsPerSample = 8;
  ChooseJpegColorSpace(d.cinfo, iccActive, rawYCbCr, params, layout);
  d.cinfo.dct_method = DctMethod(params.JpegDctMethod, d.cinfo.dct_method);
  StoreJpegDensity(d.cinfo, params);
  params.SetPalette(nullptr, 0);
  params.JpegProgressive = jpeg_has_multiple_scans(&d.cinfo) != 0;
  params.JpegOriginalWidth = static_cast<int32_t>(d.cinfo.image_width);
  params.JpegOriginalHeight = static_cast<int32_t>(d.cinfo.image_height);
  ChooseJpegScale(d.cinfo, params);
  // A frame header can claim any size, and the library sizes its buffers
  // (a progressive image's whole coefficient store) from it. The data
  // behind it has to be able to describe that many pixels.
  const int64_t frame = static_cast<int64_t>(d.cinfo.image_width) * d.cinfo.image_height;
  return layout.out != JpegOut::None && frame <= std::max<int64_t>(int64_t{1} << 24, dataBytes * 1024);
}

// The output size; the decompression itself starts only when rows are
// wanted. The parameters alone need only the size: starting would take in
// every scan of a progressive file (the embedded-thumbnail probe before
// each thumbnail load asks so too).
void StartJpegOutput(Decoder& d, bool paramsOnly, TIOParamsVals& params, JpegLayout& layout) {
  if (paramsOnly)
    jpeg_calc_output_dimensions(&d.cinfo);
  else
    jpeg_start_decompress(&d.cinfo);
  layout.width = static_cast<int32_t>(d.cinfo.output_width);
  layout.height = static_cast<int32_t>(d.cinfo.output_height);
  params.Width = layout.width;
  params.Height = layout.height;
}

// One decoded row into the bitmap's row, for the layouts the library
// cannot write there itself.
void ConvertJpegRow(const JpegLayout& layout, bool invertCmyk, JSAMPLE* row, uint8_t* dst, TIOParamsVals& params) {
  const int32_t outW = layout.width;
  switch (layout.out) {
    case JpegOut::Gray:
      for (int32_t x = 0; x < outW; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = row[x];
      break;
    case JpegOut::Rgb:
      if (!params.InputICCProfile()->Transform(params.OutputICCProfile(), iccRGB, outW, dst, row, 0, 0, iccBGR))
        IKConvertColorFunction(row, iecRGB, dst, &params, outW, iecBGR);
      break;
    case JpegOut::Cmyk:
      IKConvertColorFunction(row, invertCmyk ? iecCMYKInv : iecCMYK, dst, &params, outW, iecBGR);
      break;
    default: break;
  }
}

// The scanline loop, with progress; false when the library failed inside.
// Rows that never came set the abort flag.
bool DecodeJpegRows(Decoder& d, TIKBitmap* bitmap, const JpegLayout& layout, bool invertCmyk, TProgressRec& progress,
                    std::atomic<bool>* abortFlag, TIOParamsVals& params) {
  const int32_t outW = layout.width, outH = layout.height;
  bitmap->Allocate(outW, outH, layout.pf);
  const size_t comps = static_cast<size_t>(d.cinfo.output_components);
  // Held here, outside the guard's jump.
  std::vector<JSAMPLE> row(static_cast<size_t>(outW) * comps);
  const double step = outH > 0 ? 100.0 / outH : 0;
  int32_t stored = 0;
  const bool ok = JpegTry(d.err, [&] {
    while (d.cinfo.output_scanline < d.cinfo.output_height && stored < bitmap->Height()) {
      auto* dst = static_cast<uint8_t*>(bitmap->ScanLine(stored));
      const bool direct =
          layout.out == JpegOut::Bgr || layout.out == JpegOut::YCbCr || layout.pf == ikGray8 || layout.pf == ikCMYK;
      JSAMPROW rp = direct ? dst : row.data();
      if (jpeg_read_scanlines(&d.cinfo, &rp, 1) != 1) break;
      if (!direct) ConvertJpegRow(layout, invertCmyk, row.data(), dst, params);
      ++stored;
      if (progress.Callback)
        progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(stored * step));
      if (*abortFlag) break;
    }
  });
  if (ok && stored < outH) *abortFlag = true;
  return ok;
}

// Markers in file order; the first APP0 is the JFIF header the writer
// makes anew.
void CollectJpegMarkers(const jpeg_decompress_struct& cinfo, TIOParamsVals& params) {
  params.JpegMarkers.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    params.JpegMarkers.AddMarker(m->marker, m->data, static_cast<int32_t>(m->data_length));
  }
}

// A profile already applied to the pixels is let go with its chunks.
void ReleaseAppliedIcc(TIOParamsVals& params) {
  params.InputICCProfile()->FreeTransform();
  for (int32_t i = params.JpegMarkers.Count() - 1; i >= 0; --i)
    if (params.JpegMarkers.MarkerType(i) == JPEG_APP0 + 2) params.JpegMarkers.Delete(i);
}

void StoreJpegWarnings(const JpegErrorManager& err, TIOParamsVals& params) {
  if (err.WarningCount() != 0) {
    params.JpegWarningCount = err.WarningCount();
    params.JpegWarningCode = err.LastWarning();
  }
}

// IPTC records from the first APP13, then the EXIF block.
void ReadJpegMetadata(TIKBitmap* bitmap, bool paramsOnly, TIOParamsVals& params) {
  const int32_t app13 = params.JpegMarkers.IndexOf(JPEG_APP0 + 13);
  if (app13 >= 0)
    params.IptcInfo.LoadFromBuffer(params.JpegMarkers.MarkerData(app13), params.JpegMarkers.MarkerLength(app13));
  ReadExifMetadata(bitmap, paramsOnly, params);
}

}  // namespace

void ReadJpegStream(rtl::TStream* stream, rtl::TStream* tables, TIKBitmap* bitmap, bool releaseIcc, bool invertCmyk,
                    bool readMetadata, bool rawYCbCr, bool paramsOnly, TProgressRec& progress, TIOParamsVals& params) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>* abortFlag = progress.AbortFlag ? progress.AbortFlag : &localAbort;

  if (params.JpegLoadThumbnail && ReadThumbnailFirst(stream, bitmap, progress, params)) return;

  params.JpegWarningCount = 0;
  params.JpegWarningCode = 0;
  const int64_t start = FindJpegStart(*stream);
  if (start < 0) {
    *abortFlag = true;
    return;
  }
  stream->SetPosition(start);
  const int64_t dataBytes = JpegDataBytes(*stream, start);
  ReadJpegIccProfile(*stream, params);
  const bool iccActive = HasIccTransform(params);

  Decoder d(abortFlag);
  d.err.Install(reinterpret_cast<j_common_ptr>(&d.cinfo));
  if (!JpegTry(d.err, [&] { jpeg_create_decompress(&d.cinfo); })) return;
  d.created = true;

  // Any failure in the header ends the decoding; the markers are still
  // collected.
  JpegLayout layout;
  bool decodeRows = false;
  bool ok = JpegTry(d.err, [&] {
    if (!ReadJpegHeader(d, stream, tables, abortFlag, iccActive, rawYCbCr, dataBytes, params, layout)) {
      *abortFlag = true;
      return;
    }
    StartJpegOutput(d, paramsOnly, params, layout);
    decodeRows = !paramsOnly;
  });
  if (!ok) decodeRows = false;
  if (decodeRows && !*abortFlag) ok = DecodeJpegRows(d, bitmap, layout, invertCmyk, progress, abortFlag, params);

  CollectJpegMarkers(d.cinfo, params);
  if (releaseIcc && iccActive && params.InputICCProfile()->Transformed()) ReleaseAppliedIcc(params);

  if (!*abortFlag && !paramsOnly && ok) {
    d.err.DetachAbortFlag();
    JpegTry(d.err, [&] { jpeg_finish_decompress(&d.cinfo); });
  }
  StoreJpegWarnings(d.err, params);

  if (readMetadata) ReadJpegMetadata(bitmap, paramsOnly || *abortFlag, params);
}

// ---------------------------------------------------------------------------
// a TIFF page's datastreams

struct TJpegSampleDecoder::State {
  std::atomic<bool> failed{false};
  Decoder d{&failed};
  bool decoding = false;
};

TJpegSampleDecoder::TJpegSampleDecoder() = default;
TJpegSampleDecoder::~TJpegSampleDecoder() = default;

namespace {

// Settles the output of a TIFF page's datastream once its header is read;
// false for a frame the page cannot hold or its bytes cannot describe (the
// library sizes its buffers from the frame, a progressive one's whole
// coefficient store included).
bool SetUpPageSamples(jpeg_decompress_struct& cinfo, bool ycbcr, int32_t components, int32_t maxWidth,
                      size_t dataSize) {
  if (cinfo.num_components != components || maxWidth <= 0 || cinfo.image_width > static_cast<JDIMENSION>(maxWidth))
    return false;
  const int64_t frame = static_cast<int64_t>(cinfo.image_width) * cinfo.image_height;
  if (frame > std::max<int64_t>(int64_t{1} << 24, static_cast<int64_t>(dataSize) * 1024)) return false;
  if (ycbcr) {
    if (components != 3) return false;
    cinfo.jpeg_color_space = JCS_YCbCr;
    cinfo.out_color_space = JCS_RGB;
  } else if (cinfo.jpeg_color_space == JCS_YCCK) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    // The same space in and out: the library hands the components over
    // as they are, however many there are.
    cinfo.jpeg_color_space = JCS_UNKNOWN;
    cinfo.out_color_space = JCS_UNKNOWN;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  return true;
}

}  // namespace

bool TJpegSampleDecoder::Start(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t dataSize,
                               bool ycbcr, int32_t components, int32_t maxWidth) {
  s_ = std::make_unique<State>();
  if (!data || dataSize == 0) return false;
  Decoder& d = s_->d;
  d.err.Install(reinterpret_cast<j_common_ptr>(&d.cinfo));
  if (!JpegTry(d.err, [&] { jpeg_create_decompress(&d.cinfo); })) return false;
  d.created = true;
  bool ready = false;
  const bool ran = JpegTry(d.err, [&] {
    if (tables && tablesSize > 0) {
      jpeg_mem_src(&d.cinfo, tables, static_cast<unsigned long>(tablesSize));
      jpeg_read_header(&d.cinfo, FALSE);
    }
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(dataSize));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return;
    if (!SetUpPageSamples(d.cinfo, ycbcr, components, maxWidth, dataSize)) return;
    jpeg_start_decompress(&d.cinfo);
    ready = true;
  });
  s_->decoding = ran && ready && !s_->failed;
  return s_->decoding;
}

int32_t TJpegSampleDecoder::Width() const {
  return s_ && s_->decoding ? static_cast<int32_t>(s_->d.cinfo.output_width) : 0;
}

int32_t TJpegSampleDecoder::Height() const {
  return s_ && s_->decoding ? static_cast<int32_t>(s_->d.cinfo.output_height) : 0;
}

bool TJpegSampleDecoder::NextRow(uint8_t* row) {
  if (!s_ || !s_->decoding) return false;
  Decoder& d = s_->d;
  if (d.cinfo.output_scanline >= d.cinfo.output_height) return false;
  JSAMPROW rp = row;
  JDIMENSION got = 0;
  // After a library failure the decompressor is spent.
  if (!JpegTry(d.err, [&] { got = jpeg_read_scanlines(&d.cinfo, &rp, 1); })) s_->decoding = false;
  return s_->decoding && got == 1;
}

void WriteJpegStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress,
                     bool inkCmyk) {
  std::atomic<bool> localAbort{false};
  std::atomic<bool>* abortFlag = progress.AbortFlag ? progress.AbortFlag : &localAbort;
  TIKBitmap* source = bitmap;
  std::unique_ptr<TIKBitmap> copy;
  if (bitmap->PixelFormat() != ikRGB24) {
    // Callers convert; a buffer of another layout is written from a
    // 24-bit copy rather than read with the wrong row size.
    copy = ConvertedCopy(bitmap, ikRGB24);
    source = copy.get();
  }
  const int32_t w = source->Width(), h = source->Height();
  if (w <= 0 || h <= 0) {
    *abortFlag = true;
    return;
  }

  jpeg_compress_struct cinfo{};
  JpegErrorManager err(abortFlag);
  err.Install(reinterpret_cast<j_common_ptr>(&cinfo));
  StreamDestination dest;
  dest.stream = &stream;
  dest.abortFlag = abortFlag;
  bool created = false;
  const bool cmykInput = params.JpegColorSpace == 3 || params.JpegColorSpace == 4;
  std::vector<uint8_t> row(cmykInput ? static_cast<size_t>(w) * 4 : 0);
  const double step = 100.0 / h;

  const bool ok = JpegTry(err, [&] {
    jpeg_create_compress(&cinfo);
    created = true;
    dest.pub.init_destination = DestInit;
    dest.pub.empty_output_buffer = DestEmpty;
    dest.pub.term_destination = DestTerm;
    cinfo.dest = &dest.pub;
    if (*abortFlag) return;

    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = cmykInput ? 4 : 3;
    cinfo.in_color_space = cmykInput ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    switch (params.JpegColorSpace) {
      case 1: jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE); break;
      case 2: jpeg_set_colorspace(&cinfo, JCS_YCbCr); break;
      case 3:
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        cinfo.write_JFIF_header = TRUE;
        break;
      case 4: jpeg_set_colorspace(&cinfo, JCS_YCCK); break;
      default: jpeg_set_colorspace(&cinfo, JCS_RGB); break;
    }
    if (cmykInput && inkCmyk) cinfo.write_Adobe_marker = FALSE;
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(params.DpiX() ? params.DpiX() : DefaultDpiX.load());
    cinfo.Y_density = static_cast<UINT16>(params.DpiY() ? params.DpiY() : DefaultDpiY.load());
    cinfo.dct_method = DctMethod(params.JpegDctMethod, cinfo.dct_method);
    cinfo.optimize_coding = params.JpegOptimalHuffman ? TRUE : FALSE;
    cinfo.smoothing_factor = params.JpegSmoothing;
    jpeg_set_quality(&cinfo, params.JpegQuality, TRUE);
    if (params.JpegProgressive) jpeg_simple_progression(&cinfo);

    jpeg_start_compress(&cinfo, TRUE);
    for (int32_t i = 0; i < params.JpegMarkers.Count(); ++i) {
      const uint8_t type = params.JpegMarkers.MarkerType(i);
      if (type == JPEG_APP0 + 14) continue;
      jpeg_write_marker(&cinfo, type, params.JpegMarkers.MarkerData(i),
                        static_cast<unsigned>(std::min(params.JpegMarkers.MarkerLength(i), 65533)));
    }
    for (int32_t y = 0; y < h; ++y) {
      if (progress.Callback) progress.Callback(progress.CallbackData, progress.Sender, static_cast<int32_t>(y * step));
      if (*abortFlag) break;
      auto* src = static_cast<uint8_t*>(source->ScanLine(y));
      JSAMPROW rp = src;
      if (cmykInput) {
        IKConvertColorFunction(src, iecBGR, row.data(), nullptr, w, iecCMYK);
        if (inkCmyk)
          for (uint8_t& v : row) v = static_cast<uint8_t>(255 - v);
        rp = row.data();
      }
      jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    if (!*abortFlag) jpeg_finish_compress(&cinfo);
  });
  if (created) jpeg_destroy_compress(&cinfo);
  if (!ok) throw EIKJpegException(JpegMessageText(err.FailCode()));
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void JpegFilterRead(TIKFilterReadArgs& a) {
  ReadJpegStream(a.Stream, nullptr, a.Bitmap, true, false, true, false, a.ParamsOnly, *a.Progress, *a.Params);
  a.ImageCount = 1;
}

void JpegFilterWrite(TIKFilterWriteArgs& a) { WriteJpegStream(*a.Stream, a.Bitmap, *a.Params, *a.Progress); }

// JPEG data may follow a few bytes of something else: a start within 100
// bytes claims it.
bool JpegProbe(rtl::TStream& stream) { return FindJpegStart(stream) >= 0; }

// The EXIF fields go to the writer as the APP1 marker that held the
// file's EXIF block (another APP1, such as XMP, stays as it is). A block
// beyond a marker's size is written without its thumbnail.
void RefreshJpegExifMarker(TIOParamsVals& params) {
  if (!params.HasExif) return;
  constexpr uint8_t app1 = 0xE1;
  std::vector<uint8_t> block = BuildExifBlock(params);
  if (block.size() > 65533 && params.ExifThumbnail) {
    std::unique_ptr<TIKBitmap> thumbnail = std::move(params.ExifThumbnail);
    block = BuildExifBlock(params);
    params.ExifThumbnail = std::move(thumbnail);
  }
  if (block.size() > 65533) return;
  const int32_t index = ExifMarkerIndex(params.JpegMarkers);
  const int32_t length = static_cast<int32_t>(block.size());
  if (index >= 0)
    params.JpegMarkers.SetMarker(index, app1, block.data(), length);
  else
    params.JpegMarkers.AddMarker(app1, block.data(), length);
}

// The IPTC records go to the writer as the first APP13 marker.
void RefreshJpegIptcMarker(TIOParamsVals& params) {
  if (!params.IptcInfo.Modified() && !(params.IptcInfo.Count() > 0 && params.JpegMarkers.Count() == 0)) return;
  constexpr uint8_t app13 = 0xED;
  const std::vector<uint8_t> block = params.IptcInfo.SaveToBuffer(true);
  const int32_t index = params.JpegMarkers.IndexOf(app13);
  const int32_t length = static_cast<int32_t>(block.size());
  if (!block.empty()) {
    if (index >= 0)
      params.JpegMarkers.SetMarker(index, app13, block.data(), length);
    else
      params.JpegMarkers.AddMarker(app13, block.data(), length);
  } else if (index >= 0) {
    params.JpegMarkers.Delete(index);
  }
}

// Before each save: the IPTC records first (their test looks at the marker
// list as the load left it), then the EXIF block.
void RefreshJpegMetadata(TIOParamsVals& params) {
  RefreshJpegIptcMarker(params);
  RefreshJpegExifMarker(params);
}

// A scaled load (JpegScale) keeps the file's own size apart.
void JpegOriginalSize(const TIOParamsVals& params, int32_t& width, int32_t& height) {
  width = params.JpegOriginalWidth;
  height = params.JpegOriginalHeight;
  // A load of the parameters alone that would turn the picture upright by
  // a quarter turn shows it the other way round (a load that turned it
  // swapped the sizes already).
  if (params.HasExif && params.ExifAutoRotate && params.ExifOrientation >= 5 && params.ExifOrientation <= 8)
    std::swap(width, height);
}

}  // namespace

extern const TIKFormatDescriptor IKFormatJPEG;
constinit const TIKFormatDescriptor IKFormatJPEG{
    .Id = ioJPEG,
    .Name = "JPEG",
    .Description = "JPEG Bitmap",
    .Extensions = "JPG;JPEG;JPE;JIF",
    .DialogPages = ppJPEG,
    .Flags = ikfLoads | ikfWrites | ikfWrites24Bit | ikfViewDpi,
    .StreamHeaderTag = "JFIF",
    // Stream loads look for the header whatever StreamHeaders says.
    .FindDataStart = OptionalStreamHeader,
    .Probe = JpegProbe,
    .Read = JpegFilterRead,
    .Write = JpegFilterWrite,
    .PrepareWrite = RefreshJpegMetadata,
    .OriginalSize = JpegOriginalSize,
};

}  // namespace imaging
