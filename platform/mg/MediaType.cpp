/*
 * Builds, compares and measures the media types that describe video and audio streams. The video
 * builders derive everything from the subtype GUID: its table entry gives the bits per pixel,
 * these give the frame size, and that in turn gives the sample size and bit rate. A local header
 * block is filled first and then copied into the type as raw bytes, with the format type telling
 * later readers which struct those bytes hold.
 */
#include "platform/mg/MediaType.h"

namespace mg {

// Shares the const overload's lookup; the cast only takes off the const added for that call, as
// this object is not const here.
BITMAPINFOHEADER* AM_MEDIA_TYPE::BitmapHeader() {
  return const_cast<BITMAPINFOHEADER*>(static_cast<const AM_MEDIA_TYPE*>(this)->BitmapHeader());
}

// The MPEG blocks begin with the plain video info header of their version, so a view of that
// prefix serves both. A block too short for the header gives nullptr even when its format type
// fits.
const BITMAPINFOHEADER* AM_MEDIA_TYPE::BitmapHeader() const {
  if (formattype == FORMAT_VideoInfo || formattype == FORMAT_MPEGVideo) {
    if (auto* v = FormatAs<VIDEOINFOHEADER>()) return &v->bmiHeader;
  } else if (formattype == FORMAT_VideoInfo2 || formattype == FORMAT_MPEG2Video) {
    if (auto* v = FormatAs<VIDEOINFOHEADER2>()) return &v->bmiHeader;
  }
  return nullptr;
}

// Sample size, the two flags and pUnk take no part in the comparison.
bool AM_MEDIA_TYPE::Equals(const AM_MEDIA_TYPE& o) const {
  return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype && format == o.format;
}

// Wildcards count on this side only: a null field in `o` fails against a set one here. An empty
// format block accepts any block.
bool AM_MEDIA_TYPE::Matches(const AM_MEDIA_TYPE& o) const {
  if (!majortype.IsNull() && majortype != o.majortype) return false;
  if (!subtype.IsNull() && subtype != o.subtype) return false;
  if (!formattype.IsNull() && formattype != o.formattype) return false;
  if (!format.empty() && format != o.format) return false;
  return true;
}

bool AM_MEDIA_TYPE::IsComplete() const { return !majortype.IsNull() && !subtype.IsNull() && !formattype.IsNull(); }

int BitsPerPixel(const GUID& s) {
  struct Row {
    GUID subtype;
    int bits;
  };
  static constexpr Row kRows[] = {
      {MEDIASUBTYPE_RGB1, 1},    {MEDIASUBTYPE_RGB4, 4},   {MEDIASUBTYPE_RGB8, 8},   {MEDIASUBTYPE_RGB565, 16},
      {MEDIASUBTYPE_RGB555, 16}, {MEDIASUBTYPE_RGB24, 24}, {MEDIASUBTYPE_RGB32, 32}, {MEDIASUBTYPE_ARGB32, 32},
      {MEDIASUBTYPE_YUY2, 16},   {MEDIASUBTYPE_UYVY, 16},  {MEDIASUBTYPE_YVYU, 16},  {MEDIASUBTYPE_Y422, 16},
      {MEDIASUBTYPE_I420, 12},   {MEDIASUBTYPE_IYUV, 12},  {MEDIASUBTYPE_YV12, 12},  {MEDIASUBTYPE_NV12, 12},
      {MEDIASUBTYPE_YVU9, 9},    {MEDIASUBTYPE_YUV9, 9},
  };
  for (const Row& r : kRows)
    if (r.subtype == s) return r.bits;
  return 0;
}

namespace {
bool IsRgb(const GUID& s) {
  return s == MEDIASUBTYPE_RGB1 || s == MEDIASUBTYPE_RGB4 || s == MEDIASUBTYPE_RGB8 || s == MEDIASUBTYPE_RGB565 ||
         s == MEDIASUBTYPE_RGB555 || s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_ARGB32;
}
}  // namespace

// Index 0xE3 has red 7, green 0 and blue 3, giving 252, 0 and 255, so 0x00FC00FF.
uint32_t Rgb8Colour(uint8_t index) {
  // The same levels the converter reads such a pixel back with, so a
  // picture saved with this table looks as the preview showed it.
  const uint32_t r = (index >> 5) * 36u, g = ((index >> 2) & 7u) * 36u, b = (index & 3u) * 85u;
  return (r << 16) | (g << 8) | b;
}

uint32_t FrameSize(const GUID& subtype, int width, int height) {
  const int bits = BitsPerPixel(subtype);
  if (bits == 0 || width <= 0 || height == 0) return 0;
  // Widened before negating, since the lowest int has no positive counterpart. A negative height
  // takes as many bytes as its positive.
  const uint64_t h = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  if (IsRgb(subtype) || bits == 16) {
    // Rounds up to whole 32-bit words: 5 pixels of RGB24 are 120 bits, so 16 bytes rather than 15.
    uint64_t stride = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
    // Packed 16-bit YUV rows get no padding: 5 pixels take 10 bytes, where RGB565 takes 12.
    if (!IsRgb(subtype)) stride = static_cast<uint64_t>(width) * 2;
    return static_cast<uint32_t>(stride * h);
  }
  // Multiplies before dividing, as 12 bits is not a whole number of bytes: 640 x 480 NV12 gives
  // 460800.
  return static_cast<uint32_t>(static_cast<uint64_t>(width) * h * static_cast<uint64_t>(bits) / 8);
}

AM_MEDIA_TYPE MakeVideoType(const GUID& subtype, int width, int height, REFERENCE_TIME avgTimePerFrame) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.bFixedSizeSamples = true;
  mt.bTemporalCompression = false;
  mt.lSampleSize = FrameSize(subtype, width, height);
  VIDEOINFOHEADER vih;
  vih.AvgTimePerFrame = avgTimePerFrame;
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biBitCount = static_cast<uint16_t>(BitsPerPixel(subtype));
  // A YUV subtype carries its four-character code in the GUID's first field.
  vih.bmiHeader.biCompression = IsRgb(subtype) ? BI_RGB : subtype.Data1;
  vih.bmiHeader.biSizeImage = mt.lSampleSize;
  // Guards the division; without an interval the bit rate stays 0. The product needs 64 bits:
  // 614400 bytes at UNITS / 25 come to 122880000 bits per second.
  if (avgTimePerFrame > 0)
    vih.dwBitRate = static_cast<uint32_t>(static_cast<uint64_t>(mt.lSampleSize) * 8u * UNITS /
                                          static_cast<uint64_t>(avgTimePerFrame));
  mt.SetFormat(FORMAT_VideoInfo, vih);
  return mt;
}

AM_MEDIA_TYPE MakeCaptureVideoType(const GUID& subtype, int width, int height, REFERENCE_TIME interval) {
  // Compressed frames vary in size; the buffers are sized for the worst.
  if (subtype != MEDIASUBTYPE_MJPG && subtype != MEDIASUBTYPE_H264)
    return MakeVideoType(subtype, width, height, interval);
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.bFixedSizeSamples = false;
  mt.bTemporalCompression = false;
  mt.lSampleSize = 0;
  VIDEOINFOHEADER vih;
  vih.AvgTimePerFrame = interval;
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  // Set by hand because BitsPerPixel knows neither compressed subtype and would return 0.
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = subtype.Data1;
  vih.bmiHeader.biSizeImage = static_cast<uint32_t>(width * height * 3);
  mt.SetFormat(FORMAT_VideoInfo, vih);
  return mt;
}

AM_MEDIA_TYPE MakePcmAudioType(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  WAVEFORMATEX wf;
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = samplesPerSec;
  wf.wBitsPerSample = bitsPerSample;
  // Must precede the byte rate, which uses it: 16-bit stereo gives 4 bytes, and 176400 per second
  // at 44100 Hz.
  wf.nBlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  wf.nAvgBytesPerSec = samplesPerSec * wf.nBlockAlign;
  mt.lSampleSize = wf.nBlockAlign;
  mt.SetFormat(FORMAT_WaveFormatEx, wf);
  return mt;
}

}  // namespace mg
