#include "imaging/core/ikraw.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsExif.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitprocPixels.h"
#include "imaging/core/tiffiltDir.h"
#include "imaging/raw/RawDecoder.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringUtils.h"

#ifndef VORIX_RAW_DECODER_INSTALLED
#define VORIX_RAW_DECODER_INSTALLED "/usr/local/lib/vorix/" VORIX_RAW_DECODER_FILE
#endif
#ifndef VORIX_RAW_DECODER_FROM_PROGRAM
#define VORIX_RAW_DECODER_FROM_PROGRAM "../lib/vorix/" VORIX_RAW_DECODER_FILE
#endif

namespace imaging {

namespace {

// Camera files run to tens of megabytes; the decoder reads them from
// memory. Beyond this nothing is a camera file.
constexpr int64_t kMaxRawFile = int64_t{1} << 30;

// LibRaw 0.20 (Debian 12) overflows a buffer while it normalizes the
// model name of data it takes for a Hasselblad camera: such data is never
// handed to it, whatever it really holds, so a damaged or crafted file
// cannot bring the program down.
bool DecoderCanTake(const uint8_t* bytes, size_t size) {
  static constexpr char kMaker[] = "hasselblad";
  const auto same = [](uint8_t a, char b) { return std::tolower(a) == b; };
  return std::search(bytes, bytes + size, kMaker, kMaker + sizeof kMaker - 1, same) == bytes + size;
}

// Where the probe looks for the maker's name. A camera writes it in its
// first directory, a few hundred bytes in; the decoder itself only ever
// sees in the probe a file that cannot hurt the program (a child reads
// it), and the reading of a file it claims searches the whole of it.
constexpr int64_t kRawProbeHead = int64_t{1} << 20;

// The colour-filter pattern of a TIFF-structured camera file is a grid:
// its repeat dimensions (rows, columns) say how many values it holds, and
// LibRaw 0.20 believes the values' count over those dimensions. A pattern
// that disagrees with its dimensions, that lacks them or whose values lie
// outside the file sends its walk of the directory writing through its own
// memory. Every directory it walks (the chain, the sub-directories and the
// EXIF one) is looked at with our own checked reader; nothing else decides.
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagCfaRepeatPatternDim = 33421;
constexpr uint16_t kTagCfaPattern = 33422;

bool CfaPatternsAgreeFrom(rtl::TStream& stream) {
  const int64_t header = FindTiffHeader(stream);
  if (header < 0) return true;
  stream.SetPosition(header);
  bool little = true;
  uint16_t identifier = 0;
  uint32_t first = 0;
  if (!ReadTiffHeader(stream, little, identifier, first)) return true;
  // Directories to look at, with their nesting; each offset once, and
  // never more than a file could sensibly hold.
  std::vector<std::pair<uint32_t, int>> pending{{first, 0}};
  std::vector<uint32_t> seen;
  constexpr size_t kMostDirectories = 256;
  constexpr int kDeepest = 4;
  while (!pending.empty() && seen.size() < kMostDirectories) {
    const auto [offset, depth] = pending.back();
    pending.pop_back();
    if (offset == 0 || std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
    seen.push_back(offset);
    TTiffDirectory dir(&stream, little, header);
    if (!dir.Load(offset)) continue;
    if (dir.Refused(kTagCfaPattern) || dir.Refused(kTagCfaRepeatPatternDim)) return false;
    if (const TTiffEntry* pattern = dir.Find(kTagCfaPattern)) {
      const std::vector<int32_t> dims = dir.GetIntegers(kTagCfaRepeatPatternDim);
      if (dims.size() != 2 || dims[0] <= 0 || dims[1] <= 0 ||
          static_cast<int64_t>(dims[0]) * dims[1] != static_cast<int64_t>(pattern->Count))
        return false;
    }
    pending.emplace_back(dir.NextOffset, depth);
    if (depth < kDeepest) {
      const std::vector<int32_t> subs = dir.GetIntegers(kTagSubIfds);
      for (size_t i = 0; i < std::min(subs.size(), kMostDirectories); ++i)
        pending.emplace_back(static_cast<uint32_t>(subs[i]), depth + 1);
      pending.emplace_back(static_cast<uint32_t>(dir.GetInteger(tagExifIfd, 0)), depth + 1);
    }
  }
  return true;
}

// Reads only the directories it walks: the stream from its position,
// where it is left.
bool CfaPatternsAgree(rtl::TStream& stream) {
  const int64_t start = stream.Position();
  const bool agree = CfaPatternsAgreeFrom(stream);
  stream.SetPosition(start);
  return agree;
}

// The data from the position, when the decoder may see it.
bool ReadWholeStream(rtl::TStream& stream, std::vector<uint8_t>& bytes) {
  const int64_t start = stream.Position();
  const int64_t left = stream.Size() - start;
  if (left <= 0 || left > kMaxRawFile || !CfaPatternsAgree(stream)) return false;
  bytes.resize(static_cast<size_t>(left));
  return ReadFormatBytes(stream, bytes.data(), left) == left && DecoderCanTake(bytes.data(), bytes.size());
}

// The bytes from a stream's position for the decoder's recognition, which
// reads only the few it needs: a file is mapped, not read, and memory is
// seen where it lies. Only the decoder's child reads a mapping; a file
// cut meanwhile kills the child, not the program. Any other stream is
// read whole.
class TRawProbeBytes {
public:
  explicit TRawProbeBytes(rtl::TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t left = stream.Size() - start;
    if (left <= 0 || left > kMaxRawFile) return;
    size_ = static_cast<size_t>(left);
    if (const auto* mem = dynamic_cast<TIKMemStream*>(&stream)) {
      data_ = mem->Memory() + start;
    } else if (auto* memory = dynamic_cast<rtl::TMemoryStream*>(&stream)) {
      data_ = memory->Memory() + start;
    } else if (const auto* file = dynamic_cast<TIKFileReadStream*>(&stream)) {
      mapped_ = static_cast<size_t>(start) + size_;
      void* at = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, file->Handle(), 0);
      if (at == MAP_FAILED) {
        mapped_ = 0;
        size_ = 0;
        return;
      }
      map_ = at;
      data_ = static_cast<const uint8_t*>(at) + start;
    } else {
      read_.resize(size_);
      if (ReadFormatBytes(stream, read_.data(), left) != left) size_ = 0;
      data_ = read_.data();
      stream.SetPosition(start);
    }
  }
  ~TRawProbeBytes() {
    if (map_) ::munmap(map_, mapped_);
  }
  TRawProbeBytes(const TRawProbeBytes&) = delete;
  TRawProbeBytes& operator=(const TRawProbeBytes&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  size_t mapped_ = 0;
  std::vector<uint8_t> read_;
};

// The maker's name in the first bytes from the position, which is kept.
bool HeadDecoderCanTake(rtl::TStream& stream) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> head(static_cast<size_t>(std::min(kRawProbeHead, stream.Size() - start)));
  const int64_t got = ReadFormatBytes(stream, head.data(), static_cast<int64_t>(head.size()));
  stream.SetPosition(start);
  return DecoderCanTake(head.data(), static_cast<size_t>(std::max<int64_t>(got, 0)));
}

// Lets the decoder stop when the load is aborted.
int Stopped(void* abort) { return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0; }

String Text(const char* s, size_t n) { return String(s, strnlen(s, n)); }

// The decoder's functions, or why there are none.
struct TRawDecoder {
  decltype(&vorix_raw_recognizes) Recognizes = nullptr;
  decltype(&vorix_raw_open) Open = nullptr;
  decltype(&vorix_raw_develop) Develop = nullptr;
  decltype(&vorix_raw_close) Close = nullptr;
  std::string Error;
};

std::mutex decoderLock;
// Empty: RawDecoderPath's. Made at first use: a test's or fuzzer's static
// setting may come before this file's statics are made.
std::string& DecoderOverride() {
  static std::string path;
  return path;
}

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

TRawDecoder LoadDecoder(const std::string& path) {
  TRawDecoder d;
  if (path.empty()) {
    d.Error = std::string("the library ") + VORIX_RAW_DECODER_FILE + " was not found";
    return d;
  }
  // Never closed: the thumbnails' threads may hold its functions.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    d.Error = "cannot load the library " + path + ": " + (reason ? reason : "unknown reason");
    return d;
  }
  const auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
    if (!function && d.Error.empty()) d.Error = "the library " + path + " lacks " + name;
  };
  decltype(&vorix_raw_interface) interface = nullptr;
  find(interface, "vorix_raw_interface");
  find(d.Recognizes, "vorix_raw_recognizes");
  find(d.Open, "vorix_raw_open");
  find(d.Develop, "vorix_raw_develop");
  find(d.Close, "vorix_raw_close");
  if (d.Error.empty() && interface() != VORIX_RAW_DECODER_INTERFACE)
    d.Error = "the library " + path + " was built for another version of the program";
  return d;
}

// Loaded at the first camera file (or data no other format claims), once
// per place: a library that cannot be loaded is told once, and the files
// it would read then fail as data it does not know.
const TRawDecoder& LoadedRawDecoder() {
  std::lock_guard lock(decoderLock);
  static std::map<std::string, TRawDecoder> loaded;  // never shrinks: callers keep references
  static const std::string found = RawDecoderPath();
  const std::string& path = DecoderOverride().empty() ? found : DecoderOverride();
  auto [it, fresh] = loaded.try_emplace(path);
  if (fresh) {
    it->second = LoadDecoder(path);
    if (!it->second.Error.empty())
      IKDebugOutput.load()(("Camera RAW pictures cannot be read: " + it->second.Error).c_str());
  }
  return it->second;
}

struct TRawCloser {
  decltype(&vorix_raw_close) Close;
  void operator()(VorixRaw* raw) const { Close(raw); }
};

// "HEAPCCDR" at bytes 6 to 13 from the position, which is kept.
bool HasCiffSignature(rtl::TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[14];
  const bool found = ReadFormatBytes(stream, head, 14) == 14 && std::memcmp(head + 6, "HEAPCCDR", 8) == 0;
  stream.SetPosition(start);
  return found;
}

}  // namespace

std::string RawDecoderPath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string folder(exe, static_cast<size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate : {folder + VORIX_RAW_DECODER_FILE, folder + VORIX_RAW_DECODER_FROM_PROGRAM})
      if (Readable(candidate)) return candidate;
  }
  return Readable(VORIX_RAW_DECODER_INSTALLED) ? VORIX_RAW_DECODER_INSTALLED : std::string();
}

void SetRawDecoderLibrary(const std::string& path) {
  std::lock_guard lock(decoderLock);
  DecoderOverride() = path;
}

bool IsRawStream(rtl::TStream& stream) {
  const int64_t left = stream.Size() - stream.Position();
  if (left <= 0 || left > kMaxRawFile || !HeadDecoderCanTake(stream) || !CfaPatternsAgree(stream)) return false;
  const TRawProbeBytes bytes(stream);
  if (bytes.Size() == 0) return false;
  const TRawDecoder& decoder = LoadedRawDecoder();
  return decoder.Error.empty() && decoder.Recognizes(bytes.Data(), bytes.Size()) != 0;
}

int32_t RawWhitePoint(const std::vector<uint16_t>& brightness, double fraction) {
  std::vector<int64_t> histogram(8192, 0);
  for (uint16_t b : brightness) ++histogram[b >> 3];
  const auto perc = static_cast<int64_t>(fraction * static_cast<double>(brightness.size()));
  int64_t sum = 0;
  for (int32_t k = 8191; k >= 1; --k) {
    sum += histogram[static_cast<size_t>(k)];
    if (sum > perc) return 16 * k;
  }
  return 1;
}

std::vector<double> RawGammaCurve(int32_t whitePoint, double gamma, double brightness, bool sixteenBits) {
  std::vector<double> lut(65536, 0.0);
  const double max = whitePoint;
  const double scale = sixteenBits ? 65535.0 / 255.0 : 1.0;
  for (int32_t i = 1; i < 65536; ++i)
    lut[static_cast<size_t>(i)] = std::pow(2.0 * i / max, gamma - 1) * brightness * 442 / max * scale;
  return lut;
}

namespace {

// With RawGetEmbeddedPreview the file's own preview stands in for the
// developed picture. True when the read ends here: the preview was taken,
// or the parameter pass failed.
bool ReadRawPreviewInstead(rtl::TStream& stream, int64_t start, TIKBitmap* bitmap, TIOParamsVals& params,
                           TProgressRec& progress) {
  params.ExifThumbnail.reset();
  params.RawGetEmbeddedPreview = false;
  ReadRawStream(stream, bitmap, params, true, progress);
  params.RawGetEmbeddedPreview = true;
  if (*progress.AbortFlag) return true;
  if (params.ExifThumbnail && !params.ExifThumbnail->IsEmpty()) {
    bitmap->AssignImage(params.ExifThumbnail.get());
    params.Width = bitmap->Width();
    params.Height = bitmap->Height();
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    ReportProgress(progress, 100);
    return true;
  }
  stream.SetPosition(start);
  return false;
}

// The metadata of TIFF-structured files (DNG and most makers' formats),
// else of the older CIFF heap. A file that carries the heap's signature
// is read as a heap straight away: a TIFF header found further in would
// belong to one of its embedded pictures, not to the file. True when the
// EXIF fields came from a TIFF structure; the position is back at start.
bool ReadRawMetadata(rtl::TStream& stream, int64_t start, TIOParamsVals& params) {
  bool exifRead = false;
  if (!HasCiffSignature(stream)) {
    TIKBufferedReadStream reader(&stream, 8192);
    const int64_t header = FindTiffHeader(reader);
    if (header >= 0) {
      reader.SetPosition(header);
      exifRead = ReadRawExif(reader, params);
    }
  }
  stream.SetPosition(start);
  if (!exifRead) ReadCiffMetadata(stream, params);
  stream.SetPosition(start);
  return exifRead;
}

// The decoder only identifies, unpacks, balances, interpolates and turns
// the sensor's colours to RGB, linearly at 16 bits; the curve and the
// white point are this filter's. The quick (bilinear) interpolation
// whatever the option says: the decoding forces it on anyway.
VorixRawSettings RawDecoderSettings(const TIOParamsVals& params, double bright, std::atomic<bool>& abort) {
  VorixRawSettings settings{};
  settings.red_scale = params.RawRedScale;
  settings.blue_scale = params.RawBlueScale;
  settings.bright = bright;
  settings.four_color_rgb = params.RawFourColorRGB ? 1 : 0;
  settings.use_auto_wb = params.RawUseAutoWB ? 1 : 0;
  settings.use_camera_wb = params.RawUseCameraWB ? 1 : 0;
  settings.half_size = params.RawHalfSize ? 1 : 0;
  settings.stop = Stopped;
  settings.stop_context = &abort;
  return settings;
}

// The camera's name and the resolution it wrote (centimetres turned into
// inches), or the default resolution.
void StoreRawCameraParams(const VorixRawInfo& id, bool exifRead, TIOParamsVals& params) {
  params.RawCamera =
      Text(id.make, sizeof id.make) + " " + Text(id.model, sizeof id.model) + " " + Text(id.model2, sizeof id.model2);
  if (exifRead) {
    const double factor = params.ExifResolutionUnit == 3 ? 2.54 : 1.0;
    params.SetDpiX(static_cast<int32_t>(std::trunc(params.ExifXResolution * factor)));
    params.SetDpiY(static_cast<int32_t>(std::trunc(params.ExifYResolution * factor)));
  } else {
    params.SetDpiX(DefaultDpiX.load());
    params.SetDpiY(DefaultDpiY.load());
  }
  params.SetPalette(nullptr, 0);
}

// The brightness of a pixel is its largest channel: the curve then keeps
// every pixel's hue.
std::vector<uint16_t> RawBrightness(const uint16_t (*image)[4], int32_t iw, int32_t ih) {
  std::vector<uint16_t> brightness(static_cast<size_t>(iw) * ih);
  for (size_t i = 0; i < brightness.size(); ++i) {
    double m = 0;
    for (int32_t c = 0; c < 3; ++c) m = std::max<double>(m, image[i][c]);
    brightness[i] = static_cast<uint16_t>(std::min(m, 65535.0));
  }
  return brightness;
}

// The w x h pixels inside a border of t, each scaled by the curve at its
// brightness; 16-bit rows keep the decoder's order, 8-bit ones are BGR.
void WriteRawRows(TIKBitmap* bitmap, int32_t w, int32_t h, const uint16_t (*image)[4], int32_t iw, int32_t t,
                  const std::vector<uint16_t>& brightness, const std::vector<double>& lut, bool sixteen) {
  const double limit = sixteen ? 65535.0 : 255.0;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    auto* row16 = reinterpret_cast<uint16_t*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y + t) * iw + (x + t);
      const double f = lut[brightness[i]];
      double v[3];
      for (int32_t c = 0; c < 3; ++c) v[c] = std::min(std::trunc(image[i][c] * f), limit);
      if (sixteen) {
        for (int32_t c = 0; c < 3; ++c) row16[x * 3 + c] = static_cast<uint16_t>(v[c]);
      } else {
        for (int32_t c = 0; c < 3; ++c) row[x * 3 + 2 - c] = static_cast<uint8_t>(v[c]);
      }
    }
  }
}

// Develops the opened file and draws it through this filter's curve.
void DevelopRawPicture(const TRawDecoder& decoder, VorixRaw* raw, const VorixRawInfo& id, double bright,
                       bool matchPreview, TIKBitmap* bitmap, TIOParamsVals& params, TProgressRec& progress) {
  std::atomic<bool>& abort = *progress.AbortFlag;
  const bool cfa = id.filters != 0;
  const uint16_t(*image)[4] = nullptr;
  int32_t iw = 0, ih = 0;
  if (!decoder.Develop(raw, &image, &iw, &ih) || abort) {
    abort = true;
    return;
  }
  ReportProgress(progress, 85);

  // One pixel of border goes where the colour filter was interpolated: its
  // edge has only half the neighbours.
  const int32_t t = cfa && !params.RawHalfSize ? 1 : 0;
  const int32_t w = iw - 2 * t, h = ih - 2 * t;
  if (w <= 0 || h <= 0) {
    abort = true;
    return;
  }
  const std::vector<uint16_t> brightness = RawBrightness(image, iw, ih);
  // The decoder spells the maker its own way ("Fujifilm"): names are
  // compared ignoring case.
  const bool fuji = rtl::SameText(Text(id.make, sizeof id.make), "FUJIFILM");
  const int32_t white = RawWhitePoint(brightness, fuji ? 0.005 : 0.01);
  const bool sixteen = params.NativePixelFormat;
  const std::vector<double> lut = RawGammaCurve(white, params.RawGamma, bright, sixteen);
  try {
    bitmap->Allocate(w, h, sixteen ? ikRGB48 : ikRGB24);
  } catch (...) {
    abort = true;
    return;
  }
  WriteRawRows(bitmap, w, h, image, iw, t, brightness, lut, sixteen);
  params.Width = w;
  params.Height = h;
  ReportProgress(progress, 90);
  if (matchPreview) MatchHistograms(params.ExifThumbnail.get(), bitmap);
  ReportProgress(progress, 100);
}

}  // namespace

void ReadRawStream(rtl::TStream& stream, TIKBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TProgressRec& progress) {
  std::atomic<bool>& abort = *progress.AbortFlag;
  const int64_t start = stream.Position();
  if (params.RawGetEmbeddedPreview && !paramsOnly && ReadRawPreviewInstead(stream, start, bitmap, params, progress))
    return;
  const bool exifRead = ReadRawMetadata(stream, start, params);

  // The whole file is read only once the decoder has recognized it from
  // the few bytes it needs: a large file under a camera's name that is
  // none costs no more than the probe.
  std::vector<uint8_t> bytes;
  if (!IsRawStream(stream) || !ReadWholeStream(stream, bytes)) {
    abort = true;
    return;
  }
  const TRawDecoder& decoder = LoadedRawDecoder();
  if (!decoder.Error.empty()) {
    abort = true;
    return;
  }
  // Colours matched to the embedded preview afterwards start from half the
  // brightness, so that the matching has the highlights to work with.
  const bool matchPreview = params.RawAutoAdjustColors && params.ExifThumbnail && !params.ExifThumbnail->IsEmpty();
  const double bright = matchPreview ? 0.5 : params.RawBright;
  const VorixRawSettings settings = RawDecoderSettings(params, bright, abort);
  VorixRawInfo id{};
  const std::unique_ptr<VorixRaw, TRawCloser> raw(decoder.Open(bytes.data(), bytes.size(), &settings, &id),
                                                  TRawCloser{decoder.Close});
  if (!raw) {
    abort = true;
    return;
  }
  StoreRawCameraParams(id, exifRead, params);
  const int32_t rawWidth = id.width, rawHeight = id.height;
  if (rawWidth <= 2 || rawHeight <= 2) {
    abort = true;
    return;
  }
  params.Width = rawWidth - 2;
  params.Height = rawHeight - 2;
  params.BitsPerSample = params.NativePixelFormat ? 16 : 8;
  params.SamplesPerPixel = 3;
  if (paramsOnly) return;
  DevelopRawPicture(decoder, raw.get(), id, bright, matchPreview, bitmap, params, progress);
}

// ---------------------------------------------------------------------------
// the format's descriptor

namespace {

void RawFilterRead(TIKFilterReadArgs& a) {
  ReadRawStream(*a.Stream, a.Bitmap, *a.Params, a.ParamsOnly, *a.Progress);
  a.ImageCount = 1;
}

}  // namespace

extern const TIKFormatDescriptor IKFormatRAW;
constinit const TIKFormatDescriptor IKFormatRAW{
    .Id = ioRAW,
    .Name = "RAW",
    .Description = "Camera RAW",
    .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;DNG",
    // Its probe claims much that is no camera file, so it goes last.
    .Flags = ikfLoads | ikfViewDpi | ikfProbeAfterAdded,
    .Probe = IsRawStream,
    .ProbeMinSize = 16,
    .Read = RawFilterRead,
    // Many cameras write TIFF structures under their own names.
    .TakesContentOf = ioTIFF,
    // A format added at run time may take over ".raw".
    .StreamLoadExtension = "RAW",
};

}  // namespace imaging
