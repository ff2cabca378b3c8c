// Format-block helpers, the PCM table and the speaker arithmetic: pure
// functions over media types and numbers, shared by the format, audio and
// file-writing code.
#include "capture/VcFormatHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/shell/SpeakerMixer.h"

namespace capture {

// The number returned decides which header the block is read through: 0 and 3 go with
// VIDEOINFOHEADER, 1 and 4 with VIDEOINFOHEADER2, and the rest have no bitmap header here.
// KindBitmapHeader and GetVideoFrameInfo both depend on this numbering, so change them together.
int32_t GetVideoFormatKind(const mg::AM_MEDIA_TYPE& mt) {
  const mg::GUID& f = mt.formattype;
  if (mt.majortype == mg::MEDIATYPE_Video) {
    if (f == mg::FORMAT_VideoInfo) return 0;
    if (f == mg::FORMAT_VideoInfo2) return 1;
    if (f == mg::FORMAT_MPEGVideo) return 3;
    if (f == mg::FORMAT_MPEG2Video) return 4;
    return 8;
  }
  if (mt.majortype == mg::MEDIATYPE_Interleaved && f == mg::FORMAT_DvInfo) return 2;
  if (mt.majortype == mg::MEDIATYPE_Stream) {
    if (f == mg::FORMAT_None || f.IsNull()) return 6;
    if (f == mg::FORMAT_MPEGVideo) return 3;
    if (f == mg::FORMAT_MPEGStreams) return 5;
    if (f == mg::FORMAT_MPEG2Video) return 4;
    return 6;
  }
  if (mt.majortype == mg::MEDIATYPE_Audio && f == mg::FORMAT_WaveFormatEx) return 7;
  return 8;
}

namespace {

// The video info header of either version at the start of a block long
// enough for it; the caller gives the kind.
template <class H>
const H* HeaderOf(const mg::AM_MEDIA_TYPE& mt) {
  return mt.FormatAs<H>();
}

}  // namespace

// The result points into the format block of mt, so writing through it edits the media type
// itself, and it must not be used after that block is freed or replaced. Kind has to be the one
// found for this same mt. Null means a kind without a bitmap header, or no usable block.
mg::BITMAPINFOHEADER* KindBitmapHeader(mg::AM_MEDIA_TYPE& mt, int32_t Kind) {
  if (Kind == 0 || Kind == 3) {
    auto* h = mt.FormatAs<mg::VIDEOINFOHEADER>();
    return h ? &h->bmiHeader : nullptr;
  }
  if (Kind == 1 || Kind == 4) {
    auto* h = mt.FormatAs<mg::VIDEOINFOHEADER2>();
    return h ? &h->bmiHeader : nullptr;
  }
  return nullptr;
}

// The four outputs are written only when the result is true.
bool GetVideoFrameInfo(const mg::AM_MEDIA_TYPE& mt, uint32_t& BitRate, int64_t& FrameDuration, int32_t& Width,
                       int32_t& Height) {
  // Both header layouts carry the same four fields under the same names.
  auto read = [&](const auto* h) {
    if (!h) return false;
    BitRate = h->dwBitRate;
    FrameDuration = h->AvgTimePerFrame;
    // A negative biHeight marks a top-down bitmap, so the sign is dropped to report a plain size.
    Width = std::abs(h->bmiHeader.biWidth);
    Height = std::abs(h->bmiHeader.biHeight);
    return true;
  };
  const int32_t kind = GetVideoFormatKind(mt);
  // The MPEG blocks, kinds 3 and 4, begin with the matching video info header, so they are read
  // the same way.
  if (kind == 0 || kind == 3) return read(HeaderOf<mg::VIDEOINFOHEADER>(mt));
  if (kind == 1 || kind == 4) return read(HeaderOf<mg::VIDEOINFOHEADER2>(mt));
  return false;
}

// A name that matches nothing leaves both outputs as they were, so the caller can set defaults
// first.
void ParseFourCCName(const String& Name, uint32_t& Compression, uint16_t& BitCount) {
  // Accepts one to four digits and nothing else after the prefix: "RGB24" gives 24, while "RGB"
  // and "RGB24x" are refused. The length limit keeps the value at 9999 or less, which fits 16
  // bits.
  auto digitsAfter = [&](size_t prefix, uint16_t& bits) {
    if (Name.size() <= prefix || Name.size() > prefix + 4) return false;
    for (size_t i = prefix; i < Name.size(); ++i)
      if (Name[i] < '0' || Name[i] > '9') return false;
    bits = static_cast<uint16_t>(std::stoi(Name.substr(prefix)));
    return true;
  };
  uint16_t bits = 0;
  // The two 16-bit RGB names would read as 555 and 565 bits a pixel, which
  // no bitmap header holds: they are 16 bits, plain RGB and bit fields.
  if (Name == "RGB555") {
    Compression = mg::BI_RGB;
    BitCount = 16;
  } else if (Name == "RGB565") {
    Compression = mg::BI_BITFIELDS;
    BitCount = 16;
  } else if (Name.rfind("RGB", 0) == 0 && digitsAfter(3, bits)) {
    Compression = mg::BI_RGB;
    BitCount = bits;
  } else if (Name.rfind("BITF", 0) == 0 && digitsAfter(4, bits)) {
    Compression = mg::BI_BITFIELDS;
    BitCount = bits;
  } else if (Name == "RLE8") {
    Compression = 1;  // BI_RLE8
    BitCount = 8;
  } else if (Name == "RLE4") {
    Compression = 2;  // BI_RLE4
    BitCount = 4;
  } else if (Name == "YUY2" || Name == "UYVY") {
    Compression = mg::MAKEFOURCC(Name[0], Name[1], Name[2], Name[3]);
    BitCount = 16;
  } else if (Name == "YV12" || Name == "IYUV" || Name == "I420") {
    Compression = mg::MAKEFOURCC(Name[0], Name[1], Name[2], Name[3]);
    // Each pixel has 8 bits of luma, and two chroma planes at quarter size add 2 bits each: 12.
    BitCount = 12;
  } else if (Name == "YUV9") {
    Compression = mg::MAKEFOURCC('Y', 'U', 'V', '9');
    // Here each chroma plane has one sample for 16 pixels, half a bit a pixel, so 8 + 0.5 + 0.5
    // makes 9.
    BitCount = 9;
  }
}

// Rows of a bitmap are padded to whole 32-bit words. At 24 bits and width 5, a row is 120 bits,
// (120 + 31) / 32 = 4 words, or 16 bytes; with height 10 or -10 the image takes 160. A null header
// gives 0.
int32_t DibImageSize(const mg::BITMAPINFOHEADER* h) {
  if (!h) return 0;
  const int64_t stride = ((static_cast<int64_t>(h->biBitCount) * h->biWidth + 31) / 32) * 4;
  return static_cast<int32_t>(stride * std::llabs(static_cast<int64_t>(h->biHeight)));
}

// Spaces around either number are allowed, so the padded text of PaddedSizeText reads back.
// Without an 'x', or with nothing before it, the outputs stay untouched; otherwise they are
// written even on failure, with 0 for a bad part: "320x" leaves 320 and 0.
bool ParseSizeText(const String& Text, int32_t& Width, int32_t& Height) {
  const size_t x = Text.find('x');
  if (x == String::npos || x == 0) return false;
  auto number = [](const String& s) {
    const String t = rtl::Trim(s);
    // Nine digits always fit an int32_t, so stoi cannot throw for range.
    if (t.empty() || t.size() > 9) return 0;
    for (char c : t)
      if (c < '0' || c > '9') return 0;
    return std::stoi(t);
  };
  Width = number(Text.substr(0, x));
  Height = number(Text.substr(x + 1));
  return Width >= 1 && Height >= 1;
}

// Widths of two to four digits end up in a column four wide, so " 640x480" sorts before "1280x720"
// as text.
String PaddedSizeText(int32_t Width, int32_t Height) {
  const String text = std::to_string(Width) + "x" + std::to_string(Height);
  if (Width >= 1000) return text;
  if (Width >= 100) return " " + text;
  return "  " + text;
}

bool IsDVSubtypeName(const String& Name) {
  const String n = rtl::LowerCase(Name);
  for (const char* dv : {"dvsd", "dvhd", "dvsl", "dv25", "dv50", "dvh1", "dvsc"})
    if (n == dv) return true;
  return false;
}

bool FolderExists(const String& Path) { return !Path.empty() && rtl::DirectoryExists(Path); }

// Works from the top down by recursion: for "C:/data/clips" it first asks for "C:/data", which
// asks for "C:", and then creates each folder on the way back. An empty path and a drive root
// count as present, which ends the recursion.
bool ForceFolders(const String& Path) {
  if (Path.empty() || Path.back() == ':' || (Path.size() >= 2 && Path[Path.size() - 2] == ':')) return true;
  String path = Path;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (FolderExists(path)) return true;
  if (path.size() > 2) {
    const size_t slash = path.rfind('/');
    if (slash != String::npos && slash > 0 && !ForceFolders(path.substr(0, slash))) return false;
    // The second check accepts a folder that came into being between the test above and CreateDir.
    return rtl::CreateDir(path) || FolderExists(path);
  }
  return false;
}

void ForceFileFolder(const String& FileName) {
  const size_t slash = FileName.rfind('/');
  if (slash == String::npos) return;
  const String folder = FileName.substr(0, slash);
  if (!FolderExists(folder)) ForceFolders(folder);
}

// ---- PCM formats ----------------------------------------------------------------

TAudioFormatSpec AudioFormatSpec(TAudioFormat Format) {
  static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  // The default and values out of range get 22050 Hz, 16 bits, stereo.
  if (Format <= af_default || Format > af_48000_16b_2ch) return {22050, 16, 2};
  // Value 12 gives n = 11: 11 / 4 = 2 picks 16000 Hz, 11 % 4 = 3 means 16 bits, and an odd n means
  // stereo. The enum must keep this order.
  const int32_t n = static_cast<int32_t>(Format) - 1;  // four formats a rate: 8/16 bits, mono/stereo
  return {kRates[n / 4], static_cast<uint16_t>((n % 4) < 2 ? 8 : 16), static_cast<uint16_t>(n % 2 == 0 ? 1 : 2)};
}

void FillWaveFormat(TAudioFormat Format, mg::WAVEFORMATEX& Wave) {
  const TAudioFormatSpec s = AudioFormatSpec(Format);
  Wave.nChannels = s.Channels;
  Wave.nSamplesPerSec = s.Rate;
  Wave.wBitsPerSample = s.Bits;
  // The byte rate is built on the block size, so this comes first: 44100 Hz, 16 bits, stereo gives
  // 4 and then 176400.
  Wave.nBlockAlign = static_cast<uint16_t>(Wave.nChannels * Wave.wBitsPerSample / 8);
  Wave.nAvgBytesPerSec = Wave.nBlockAlign * Wave.nSamplesPerSec;
}

// ---- audio levels ----------------------------------------------------------------

double MixLevelOf(int32_t Level) {
  if (Level <= 0) return 0.0;
  if (Level >= 65535) return 1.0;
  return Level / 65535.0;
}

// Linear over each half, so 0 is the centre and both ends are reached.
double PanOf(int32_t Balance) {
  if (Balance <= -32768) return -1.0;
  if (Balance >= 32767) return 1.0;
  // The range has one more step below zero than above, hence a divisor for each side.
  return Balance < 0 ? Balance / 32768.0 : Balance / 32767.0;
}

namespace {

// Halves go to the even neighbour; the line's channels hold 16 bits, so a
// value past either end is held at it rather than wrapped.
uint32_t ChannelValue(double v) {
  const double r = std::nearbyint(v);
  // The clamp has to precede the cast, since converting a negative or too large double to an
  // unsigned integer is undefined.
  return static_cast<uint32_t>(std::clamp(r, 0.0, 65535.0));
}

}  // namespace

// The louder side carries Volume itself and the other is scaled down; a positive Balance lowers
// the left. Volume 40000 with Balance 16384 gives left 19999 and right 40000.
void SpeakerChannelsOf(int32_t Volume, int32_t Balance, uint32_t& Left, uint32_t& Right) {
  // Widened so that the products below cannot overflow, whatever the arguments.
  const int64_t v = Volume;
  if (Balance > 0) {
    Left = ChannelValue(static_cast<double>(v * (32767 - static_cast<int64_t>(Balance))) / 32767.0);
    Right = ChannelValue(static_cast<double>(v));
  } else {
    Left = ChannelValue(static_cast<double>(v));
    Right = ChannelValue(static_cast<double>(v * (static_cast<int64_t>(Balance) + 32768)) / 32767.0);
  }
}

// Goes the other way: the louder channel becomes Volume and the ratio of the two gives Balance, so
// 19999 and 40000 return 40000 and 16384.
void SpeakerLevelsOf(uint32_t Left, uint32_t Right, int32_t& Volume, int32_t& Balance) {
  // Equal channels are taken first, which also covers two silent ones; past this point the larger
  // value is above zero and can be divided by.
  if (Left == Right) {
    Volume = static_cast<int32_t>(Left);
    Balance = 0;
  } else if (Left > Right) {
    Volume = static_cast<int32_t>(Left);
    Balance = static_cast<int32_t>(std::nearbyint(static_cast<double>(Right) / Left * 32767.0 - 32768.0));
  } else {
    Volume = static_cast<int32_t>(Right);
    Balance = static_cast<int32_t>(std::nearbyint(32767.0 - static_cast<double>(Left) / Right * 32767.0));
  }
}

// Volume and Balance keep their old values when there is no mixer or it cannot be read.
bool GetSpeakerLevels(int32_t& Volume, int32_t& Balance) {
  auto mixer = shell::GetSpeakerMixer();
  uint32_t left = 0, right = 0;
  if (!mixer || !mixer->GetVolume(&left, &right)) return false;
  SpeakerLevelsOf(left, right, Volume, Balance);
  return true;
}

bool SetSpeakerLevels(int32_t Volume, int32_t Balance) {
  auto mixer = shell::GetSpeakerMixer();
  if (!mixer) return false;
  uint32_t left = 0, right = 0;
  SpeakerChannelsOf(Volume, Balance, left, right);
  return mixer->SetVolume(left, right);
}

}  // namespace capture
