// Files whose headers claim far more than the files hold: a few KB claiming
// hundreds of MB open, or are refused, without the memory they claim. Each
// is opened in a fresh copy of this program whose peak memory is read from
// the kernel, so neither a wasteful open nor a test run before it can hide
// behind the other.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mg/Events.h"
#include "platform/mg/StillPictures.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfCompressFile.h"
#include "platform/mg/ffmpeg/FfFirstPicture.h"
#include "platform/mg/ffmpeg/FfInput.h"
#include "platform/mg/ffmpeg/FfSource.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace mg {
namespace {

using fftest::TempDir;

constexpr uint32_t kClaim = 512u << 20;
// What opening a file of a few KB may add to the program's peak, and the
// processor time it may take.
constexpr long kBoundKb = 64 * 1024;
constexpr double kBoundCpu = 0.2;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  const size_t at = b.size();
  b.resize(at + 4);
  rtl::PutLe32(b.data() + at, v);
}

void PutId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A LIST INFO whose one tag claims `claim` bytes and holds eight; the
// list claims what its tag does.
std::vector<uint8_t> ClaimingInfoList(uint32_t claim, const char* tag = "INAM") {
  std::vector<uint8_t> b;
  PutId(b, "LIST");
  Put32(b, claim + 12);
  PutId(b, "INFO");
  PutId(b, tag);
  Put32(b, claim);
  b.insert(b.end(), 8, 'x');
  return b;
}

void FixRiffSize(std::vector<uint8_t>& b) { rtl::PutLe32(b.data() + 4, static_cast<uint32_t>(b.size() - 8)); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A chunk holding `body`, padded to an even length.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  PutId(b, id);
  Put32(b, static_cast<uint32_t>(body.size()));
  b = b + body;
  if (body.size() & 1) b.push_back(0);
  return b;
}

std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

struct WaveForm {
  const char* id = "RIFF";  // RIFX: big-endian; RF64 and BW64: sizes in ds64
  std::vector<uint8_t> beforeData;
  std::vector<uint8_t> afterData;
  uint32_t dataClaim = 2048;
};

// A WAVE sound, 8 kHz mono 16-bit, of 2 KB of samples.
std::vector<uint8_t> Wave(const WaveForm& w) {
  const bool big = std::strcmp(w.id, "RIFX") == 0, wide = !std::strcmp(w.id, "RF64") || !std::strcmp(w.id, "BW64");
  std::vector<uint8_t> b;
  auto put32 = [&](uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    rtl::PutLe32(b.data() + at, v);
    if (big) std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  };
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(big ? v >> 8 : v));
    b.push_back(static_cast<uint8_t>(big ? v : v >> 8));
  };
  PutId(b, w.id);
  put32(0);
  PutId(b, "WAVE");
  if (wide) {
    PutId(b, "ds64");
    Put32(b, 28);
    for (const uint32_t v : {0u, 0u, 2048u, 0u, 1024u, 0u, 0u}) Put32(b, v);
  }
  PutId(b, "fmt ");
  put32(16);
  for (const uint32_t v : {1u, 1u}) put16(v);
  for (const uint32_t v : {8000u, 16000u}) put32(v);
  for (const uint32_t v : {2u, 16u}) put16(v);
  b = b + w.beforeData;
  PutId(b, "data");
  put32(wide ? 0xFFFFFFFF : w.dataClaim);
  for (int i = 0; i < 2048; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  b = b + w.afterData;
  if (wide)
    rtl::PutLe32(b.data() + 4, 0xFFFFFFFF);
  else if (big)
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>((b.size() - 8) >> (24 - 8 * i));
  else
    FixRiffSize(b);
  return b;
}

std::vector<uint8_t> Wave(uint32_t dataClaim, const char* infoTag = nullptr) {
  WaveForm w;
  w.dataClaim = dataClaim;
  if (infoTag) w.afterData = ClaimingInfoList(kClaim, infoTag);
  return Wave(w);
}

// An AVI clip of two 8x8 frames of raw pixels; `prefix` comes before its
// header list, `beforeFrames` between that and the frames' list.
std::vector<uint8_t> Avi(const std::vector<uint8_t>& prefix = {}, const std::vector<uint8_t>& beforeFrames = {},
                         const char* id = "RIFF", const char* form = "AVI ") {
  std::vector<uint8_t> avih, strh, strf, idx, frames;
  for (const uint32_t v : {200000u, 0u, 0u, 0x10u, 2u, 0u, 1u, 0u, 8u, 8u, 0u, 0u, 0u, 0u}) Put32(avih, v);
  PutId(strh, "vids");
  for (const uint32_t v : {0u, 0u, 0u, 0u, 1u, 5u, 0u, 2u, 192u, 0xFFFFFFFFu, 0u, 0u, 8u | 8u << 16}) Put32(strh, v);
  for (const uint32_t v : {40u, 8u, 8u, 1u | 24u << 16, 0u, 192u, 0u, 0u, 0u, 0u}) Put32(strf, v);
  for (const uint32_t offset : {4u, 204u}) {
    PutId(idx, "00db");
    for (const uint32_t v : {0x10u, offset, 192u}) Put32(idx, v);
  }
  for (int f = 0; f < 2; ++f) {
    std::vector<uint8_t> pixels(192);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * (f + 1));
    frames = frames + Chunk("00db", pixels);
  }
  const auto strl = Text("strl") + Chunk("strh", strh) + Chunk("strf", strf);
  const auto hdrl = Text("hdrl") + Chunk("avih", avih) + Chunk("LIST", strl);
  std::vector<uint8_t> b = Text(id) + std::vector<uint8_t>(4) + Text(form);
  b = b + prefix + Chunk("LIST", hdrl) + beforeFrames + Chunk("LIST", Text("movi") + frames) + Chunk("idx1", idx);
  FixRiffSize(b);
  return b;
}

// A list that claims nothing: the AVI reader still takes its type.
std::vector<uint8_t> EmptyList(const char* type) {
  std::vector<uint8_t> b;
  PutId(b, "LIST");
  Put32(b, 0);
  PutId(b, type);
  return b;
}

// The claiming INFO list inside `depth` lists.
std::vector<uint8_t> Nested(int depth) {
  std::vector<uint8_t> b = ClaimingInfoList(kClaim);
  for (int i = 0; i < depth; ++i) b = Chunk("LIST", Text("nest") + b);
  return b;
}

std::vector<uint8_t> EmptyChunks(int count) {
  std::vector<uint8_t> b;
  for (int i = 0; i < count; ++i) {
    PutId(b, "JUNK");
    Put32(b, 0);
  }
  return b;
}

// A WAVE file of exactly 4 KB whose INFO tag starts 2 KB into it and
// claims `claim` bytes; the list claims as much as the tag.
std::vector<uint8_t> FourKbWithTagAtTwoKb(uint32_t claim) {
  WaveForm w;
  std::vector<uint8_t> list;
  PutId(list, "LIST");
  Put32(list, claim + 12);
  PutId(list, "INFO");
  PutId(list, "INAM");
  Put32(list, claim);
  w.afterData = list;
  auto b = Wave(w);
  b.resize(4096, ' ');
  FixRiffSize(b);
  return b;
}

// An INFO tag whose size does not fit its list, so the demuxer reads the
// tag again from one byte earlier, where it claims 512 MB.
std::vector<uint8_t> TagReadAByteEarly() {
  std::vector<uint8_t> list;
  PutId(list, "LIST");
  Put32(list, 0x7FFFFFF0);
  PutId(list, "INFO");
  PutId(list, "INAM");
  list.back() = 0;  // the earlier read's size starts here
  for (const uint8_t v : {0x00, 0x00, 0x20, 0xFF}) list.push_back(v);
  list.insert(list.end(), 8, 'x');
  WaveForm w;
  w.afterData = list;
  return Wave(w);
}

void Write(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Opened through every way the program opens a media file: the graph's
// RenderFile (the clip player, the alarm sound), the first picture and
// the length of a recording. Exits 0 when the file played to its end
// (`plays`) or was refused by them all, and, for a `small` file, its cost
// stayed within bound.
// What it cost is added as a line to the file `report` names.
[[noreturn]] void OpenAndExit(const std::string& file, bool plays, const std::string& report, bool small = true,
                              double cpuBound = kBoundCpu, long kbBound = kBoundKb) {
  // The kernel's peak (VmHWM) starts again from what is in use now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  ff::RegisterFfmpegFilters();
  const double cpu = CpuSeconds();
  std::string outcome;
  {
    test::ManualGraph g;
    const HRESULT hr = g.graph->RenderFile(file, "");
    long code = 0;
    if (SUCCEEDED(hr)) {
      g.graph->Run();
      for (int i = 0; i < 400 && g.graph->WaitForCompletion(0, &code) != S_OK; ++i) g.scheduler->Pump(1);
      g.graph->Stop();
    }
    outcome = SUCCEEDED(hr) ? (code == EC_COMPLETE ? "played" : "opened, not played") : "refused";
  }
  ff::DecodedPicture picture;
  const bool pictured = ff::DecodeFirstPicture(file, picture);
  const double seconds = ff::MediaFileSeconds(file);
  const double spent = CpuSeconds() - cpu;
  const long grown = StatusKb("VmHWM") - before;
  std::ofstream(report, std::ios::app) << outcome << ", " << spent << " CPU s, peak grew " << grown << " KB\n";
  const bool expected = plays ? outcome == "played" && seconds > 0 : outcome == "refused" && !pictured && seconds < 0;
  std::_Exit(!expected ? 2 : small && (grown < 0 || grown > kbBound) ? 3 : small && spent > cpuBound ? 4 : 0);
}

struct Crafted {
  const char* name;
  std::vector<uint8_t> (*bytes)();
  bool plays;  // else refused
  // Whether the RIFF walk lets it through: a clip refused for what its
  // pictures claim has headers that fit.
  bool fits = plays;
  // The format ffprobe must probe the file as, finding no stream in it,
  // when the case stands for a file without streams.
  const char* streamlessAs = nullptr;
};

void PrintTo(const Crafted& c, std::ostream* out) { *out << c.name; }

// Each file is opened in a program of its own, so a case is one file.
class FfHeaderBound : public ::testing::TestWithParam<Crafted> {
protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh program, its peak its own
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }
  std::string style_;
  TempDir dir;
};

TEST_P(FfHeaderBound, RefusedOrOpenedWithinTheFilesOwnCost) {
  const Crafted& c = GetParam();
  const std::string file = dir / c.name;
  const auto bytes = c.bytes();
  ASSERT_FALSE(bytes.empty()) << "the file could not be made";
  Write(file, bytes);
  EXPECT_EQ(ff::HeadersFitFile(file), c.fits);
  if (c.streamlessAs) {
    // Each is told by ffprobe's probe and its dump of the streams.
    const std::string probed = fftest::Run("ffprobe -v debug '" + file + "' 2>&1 | cat");
    EXPECT_NE(probed.find("Format " + std::string(c.streamlessAs) + " probed"), std::string::npos) << probed;
    EXPECT_EQ(probed.find("Stream #"), std::string::npos) << probed;
  }
  // The program that opens the file runs this case again from its start,
  // in a folder of its own: where to report is handed over in the
  // environment, which it inherits.
  if (!std::getenv("VORIX_BOUND_REPORT")) setenv("VORIX_BOUND_REPORT", (dir / "report").c_str(), 1);
  const std::string report = std::getenv("VORIX_BOUND_REPORT");
  EXPECT_EXIT(OpenAndExit(file, c.plays, report), ::testing::ExitedWithCode(0), "");
  std::ifstream in(report);
  std::string line;
  std::getline(in, line);
  std::printf("%-28s %6zu bytes: %s\n", c.name, fftest::ReadFile(file).size(), line.c_str());
  unsetenv("VORIX_BOUND_REPORT");
}

// Named after the file, in letters and digits only.
std::string CaseName(const ::testing::TestParamInfo<Crafted>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

std::vector<uint8_t> DataClaimWav() { return Wave(kClaim); }
std::vector<uint8_t> DataClaim270() { return Wave(270u << 20); }
std::vector<uint8_t> TagClaimWav() { return Wave(2048, "INAM"); }
std::vector<uint8_t> TagNamedIdx1() { return Wave(2048, "idx1"); }
std::vector<uint8_t> TagNamedData() { return Wave(2048, "data"); }
std::vector<uint8_t> PlainAvi() { return Avi(); }
std::vector<uint8_t> TagClaimAvi() { return Avi({}, ClaimingInfoList(kClaim)); }
std::vector<uint8_t> TagAfterFrames() { return Avi() + ClaimingInfoList(kClaim); }
std::vector<uint8_t> On2Avi() { return Avi(ClaimingInfoList(kClaim), {}, "ON2 ", "ON2f"); }
std::vector<uint8_t> On2Plain() { return Avi({}, {}, "ON2 ", "ON2f"); }
std::vector<uint8_t> EmptyListAvi() { return Avi(EmptyList("JUNK") + ClaimingInfoList(kClaim)); }
std::vector<uint8_t> EmptyInfoAvi() {
  std::vector<uint8_t> tag;
  PutId(tag, "INAM");
  Put32(tag, kClaim);
  tag.insert(tag.end(), 8, 'x');
  return Avi(EmptyList("INFO") + tag);
}
std::vector<uint8_t> NestedAvi() { return Avi(Nested(9)); }
std::vector<uint8_t> ManyChunksAvi() { return Avi(EmptyChunks(100001) + ClaimingInfoList(kClaim)); }
std::vector<uint8_t> SomeChunksAvi() { return Avi(EmptyChunks(1000)); }
std::vector<uint8_t> WaveOf(const char* id, bool claiming) {
  WaveForm w;
  w.id = id;
  if (claiming) w.afterData = ClaimingInfoList(kClaim);
  return Wave(w);
}
std::vector<uint8_t> Rf64() { return WaveOf("RF64", false); }
std::vector<uint8_t> Rf64Tag() { return WaveOf("RF64", true); }
std::vector<uint8_t> Bw64() { return WaveOf("BW64", false); }
std::vector<uint8_t> Bw64Tag() { return WaveOf("BW64", true); }
std::vector<uint8_t> Rifx() { return WaveOf("RIFX", false); }
std::vector<uint8_t> RifxTag() { return WaveOf("RIFX", true); }
std::vector<uint8_t> TagBeyondWhatFollows() { return FourKbWithTagAtTwoKb(3072); }
std::vector<uint8_t> TagFillingTheRest() { return FourKbWithTagAtTwoKb(4096 - 2092 - 20); }
std::vector<uint8_t> OddChunkPadded() {
  WaveForm w;
  w.beforeData = Chunk("note", Text("abc"));
  return Wave(w);
}
std::vector<uint8_t> OtherForm() {
  auto b = Wave(2048, "INAM");
  std::memcpy(b.data() + 8, "XWMA", 4);
  return b;
}

// An ID3v2 tag of `version` with `flags` holding a title, and the footer
// a version 4 tag has when its flags say so. `extended` is the extended
// header's size field, when the flags say there is one.
std::vector<uint8_t> Id3(uint8_t version, uint8_t flags, uint32_t extended = 6, size_t title = 5) {
  std::vector<uint8_t> body;
  auto putSize = [&](uint32_t v, bool syncsafe) {
    for (int shift = 24; shift >= 0; shift -= 8)
      body.push_back(static_cast<uint8_t>(syncsafe ? (v >> (shift / 8 * 7)) & 0x7F : v >> shift));
  };
  if (flags & 0x40) {
    putSize(extended, true);
    body.insert(body.end(), 2, 0);
  }
  body = body + Text(version == 2 ? "TT2" : "TIT2");
  const auto frame = static_cast<uint32_t>(title + 1);
  if (version == 2) {
    body.insert(body.end(), {0, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)});
  } else {
    putSize(frame, version == 4);
    body.insert(body.end(), 2, 0);
  }
  body.push_back(3);
  for (size_t i = 0; i < title; ++i) body.push_back(static_cast<uint8_t>('a' + i % 26));
  std::vector<uint8_t> head = Text("ID3");
  head.insert(head.end(), {version, 0, flags});
  const auto size = static_cast<uint32_t>(body.size());
  for (int shift = 21; shift >= 0; shift -= 7) head.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
  std::vector<uint8_t> tag = head + body;
  if (version == 4 && (flags & 0x10)) {
    head[0] = '3', head[1] = 'D', head[2] = 'I';
    tag = tag + head;
  }
  return tag;
}

std::vector<uint8_t> Id3Wav() { return Id3(3, 0) + Wave(2048); }
std::vector<uint8_t> Id3TagClaimWav() { return Id3(3, 0) + TagClaimWav(); }
std::vector<uint8_t> Id3TagClaimAvi() { return Id3(4, 0) + TagClaimAvi(); }
std::vector<uint8_t> Id3TwiceTagClaimWav() { return Id3(3, 0) + Id3(2, 0) + TagClaimWav(); }
std::vector<uint8_t> Id3FooterWav() { return Id3(4, 0x10) + Wave(2048); }
std::vector<uint8_t> Id3FooterTagClaimWav() { return Id3(4, 0x10) + TagClaimWav(); }
// A footer flag on a version 3 tag: no footer is read.
std::vector<uint8_t> Id3v3FooterFlagTagClaimWav() { return Id3(3, 0x10) + TagClaimWav(); }
// An extended header whose size is unsound: the tag is stepped over by
// its size alone, its footer flag unread.
std::vector<uint8_t> Id3BadExtendedTagClaimWav() {
  auto tag = Id3(4, 0x50, 2);
  tag.resize(tag.size() - 10);
  return tag + TagClaimWav();
}
// A tag of more than 127 bytes: its size's bytes hold 7 bits each.
std::vector<uint8_t> Id3LongWav() { return Id3(3, 0, 6, 300) + Wave(2048); }
std::vector<uint8_t> Id3LongTagClaimWav() { return Id3(4, 0, 6, 300) + TagClaimWav(); }
// More tags in a row than a walk takes: refused, whatever follows them.
std::vector<uint8_t> Id3TagsPastTheWalk() {
  const std::vector<uint8_t> empty = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> b;
  b.reserve(empty.size() * 100001 + 4096);
  for (int i = 0; i <= 100000; ++i) b.insert(b.end(), empty.begin(), empty.end());
  return b + Wave(2048);
}
std::vector<uint8_t> Id3ThousandTagsTagClaimWav() {
  std::vector<uint8_t> b;
  for (int i = 0; i < 1000; ++i) b = b + Id3(3, 0);
  return b + TagClaimWav();
}
// Odd-sized chunks in an AVI header are followed by a pad byte.
std::vector<uint8_t> OddChunkPaddedAvi() { return Avi(Chunk("note", Text("abc"))); }
// A frames' list of size 0 runs to the end of the file: the demuxer reads
// nothing after it, so what lies after its frames claims in vain. Four
// zeros after the list's type make a chunk of nothing there, so a walk
// that stepped into the list would go on through its frames to the claim.
std::vector<uint8_t> EmptyMoviTagAfter() {
  auto b = Avi();
  const char movi[] = "movi";
  const auto it = std::search(b.begin(), b.end(), movi, movi + 4);
  rtl::PutLe32(&*(it - 4), 0);
  b.insert(it + 4, 4, 0);
  b = b + ClaimingInfoList(kClaim);
  FixRiffSize(b);
  return b;
}

INSTANTIATE_TEST_SUITE_P(Walk, FfHeaderBound,
                         ::testing::Values(
                             // Tags libavformat steps over before the demuxer reads: the walk
                             // starts where the demuxer does.
                             Crafted{"id3.wav", Id3Wav, true}, Crafted{"id3-tag-claim.wav", Id3TagClaimWav, false},
                             Crafted{"id3-tag-claim.avi", Id3TagClaimAvi, false},
                             Crafted{"id3-twice-tag-claim.wav", Id3TwiceTagClaimWav, false},
                             Crafted{"id3-footer.wav", Id3FooterWav, true},
                             Crafted{"id3-footer-tag-claim.wav", Id3FooterTagClaimWav, false},
                             Crafted{"id3v3-footer-flag-tag-claim.wav", Id3v3FooterFlagTagClaimWav, false},
                             Crafted{"id3-bad-extended-tag-claim.wav", Id3BadExtendedTagClaimWav, false},
                             Crafted{"id3-long.wav", Id3LongWav, true},
                             Crafted{"id3-long-tag-claim.wav", Id3LongTagClaimWav, false},
                             Crafted{"id3-1000-tags-tag-claim.wav", Id3ThousandTagsTagClaimWav, false},
                             Crafted{"id3-100001-tags.wav", Id3TagsPastTheWalk, false},
                             // The AVI reader steps over an odd chunk with its pad byte.
                             Crafted{"odd-chunk-padded.avi", OddChunkPaddedAvi, true},
                             Crafted{"empty-movi-tag-after.avi", EmptyMoviTagAfter, true}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    , FfHeaderBound,
    ::testing::Values(
        // The sound's data runs past the end, as in a recording cut short:
        // the 2 KB that are there play, named as a sound or as a clip.
        Crafted{"data-claim.wav", DataClaimWav, true}, Crafted{"data-claim.avi", DataClaimWav, true},
        Crafted{"data-claim-270.avi", DataClaim270, true},
        // A tag the demuxer reads whole claims 512 MB, whatever its name:
        // inside a list, one named as a chunk read in pieces is read whole.
        Crafted{"tag-claim.wav", TagClaimWav, false}, Crafted{"tag-named-idx1.wav", TagNamedIdx1, false},
        Crafted{"tag-named-data.avi", TagNamedData, false}, Crafted{"plain.avi", PlainAvi, true},
        Crafted{"tag-claim.avi", TagClaimAvi, false}, Crafted{"tag-after-frames.avi", TagAfterFrames, false},
        // The AVI reader's other signature.
        Crafted{"on2.avi", On2Plain, true}, Crafted{"on2-tag-claim.avi", On2Avi, false},
        // A list of size 0 still has its type read; an INFO list of size 0
        // reaches 4 GB on.
        Crafted{"empty-list.avi", EmptyListAvi, false}, Crafted{"empty-info-list.avi", EmptyInfoAvi, false},
        // The AVI reader reads its header flat, however deep the lists.
        Crafted{"nested-9.avi", NestedAvi, false},
        // More chunks than a header has are refused, not let through;
        // a thousand are walked.
        Crafted{"100001-chunks.avi", ManyChunksAvi, false}, Crafted{"1000-chunks.avi", SomeChunksAvi, true},
        // The data's length from ds64: what follows a short data chunk is read.
        Crafted{"rf64.wav", Rf64, true}, Crafted{"rf64-tag-claim.wav", Rf64Tag, false}, Crafted{"bw64.wav", Bw64, true},
        Crafted{"bw64-tag-claim.wav", Bw64Tag, false},
        // Sizes big-endian, INFO tags little-endian.
        Crafted{"rifx.wav", Rifx, true}, Crafted{"rifx-tag-claim.wav", RifxTag, false},
        // The bound is what follows the tag, not the file's size.
        Crafted{"tag-beyond-what-follows.wav", TagBeyondWhatFollows, false},
        Crafted{"tag-filling-the-rest.wav", TagFillingTheRest, true},
        Crafted{"tag-read-a-byte-early.wav", TagReadAByteEarly, false},
        // An odd-sized chunk is followed by a pad byte.
        Crafted{"odd-chunk-padded.wav", OddChunkPadded, true},
        // A RIFF form the walk does not know.
        Crafted{"other-form.wav", OtherForm, false}),
    CaseName);

// ---- pictures larger than the program shows ----------------------------------------------------

void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// An AVI clip of `frames`, each a picture of w x h in `compression` (a
// four-character code, or 1 for run-length 8-bit) with `bits` per pixel,
// and a palette of greys after the bitmap header when `bits` is 8.
std::vector<uint8_t> PictureAvi(uint32_t w, uint32_t h, uint32_t compression, uint16_t bits,
                                const std::vector<std::vector<uint8_t>>& frames) {
  const auto count = static_cast<uint32_t>(frames.size());
  std::vector<uint8_t> avih, strh, strf, idx, movi = Text("movi");
  for (const uint32_t v : {40000u, 0u, 0u, 0x10u, count, 0u, 1u, 0u, w, h, 0u, 0u, 0u, 0u}) Put32(avih, v);
  PutId(strh, "vids");
  for (const uint32_t v : {compression, 0u, 0u, 0u, 1u, 25u, 0u, count, 0u, 0xFFFFFFFFu, 0u, 0u, 0u}) Put32(strh, v);
  for (const uint32_t v : {40u, w, h}) Put32(strf, v);
  PutLe16(strf, 1);
  PutLe16(strf, bits);
  for (const uint32_t v : {compression, 0u, 0u, 0u, bits == 8 ? 256u : 0u, 0u}) Put32(strf, v);
  if (bits == 8)
    for (uint32_t i = 0; i < 256; ++i) Put32(strf, i * 0x010101u);
  for (const auto& f : frames) {
    PutId(idx, "00dc");
    for (const uint32_t v : {0x10u, static_cast<uint32_t>(movi.size()), static_cast<uint32_t>(f.size())}) Put32(idx, v);
    movi = movi + Chunk("00dc", f);
  }
  const auto strl = Text("strl") + Chunk("strh", strh) + Chunk("strf", strf);
  const auto hdrl = Text("hdrl") + Chunk("avih", avih) + Chunk("LIST", strl);
  std::vector<uint8_t> b = Text("RIFF") + std::vector<uint8_t>(4) + Text("AVI ");
  b = b + Chunk("LIST", hdrl) + Chunk("LIST", movi) + Chunk("idx1", idx);
  FixRiffSize(b);
  return b;
}

// Run-length frames that end at once: each costs its decoder nothing but
// the picture it claims.
std::vector<uint8_t> Rle8Avi(uint32_t w, uint32_t h, int frames) {
  return PictureAvi(w, h, 1, 8, std::vector<std::vector<uint8_t>>(static_cast<size_t>(frames), {0, 1}));
}

// A clip of three small JPEG pictures made by ffmpeg, whose frames (their
// start of frame) and, when `header`, whose AVI headers claim w x h.
std::vector<uint8_t> ClaimingMjpegAvi(uint16_t w, uint16_t h, bool header) {
  TempDir dir;
  const std::string clip = dir / "small.avi";
  if (!fftest::MakeClip(clip, "-f lavfi -i testsrc=size=16x16:rate=25 -frames:v 3 -c:v mjpeg")) return {};
  auto b = fftest::ReadFile(clip);
  auto find = [&](const char* id, size_t from) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), id, id + std::strlen(id));
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
  };
  if (header) {
    for (const auto& [id, at] : {std::pair{"avih", size_t{40}}, std::pair{"strf", size_t{12}}}) {
      const size_t chunk = find(id, 0);
      if (chunk == std::string::npos) return {};
      rtl::PutLe32(b.data() + chunk + at, w);
      rtl::PutLe32(b.data() + chunk + at + 4, h);
    }
  }
  const uint8_t sof[] = {0xFF, 0xC0};
  int frames = 0;
  for (auto it = b.begin(); (it = std::search(it, b.end(), sof, sof + 2)) != b.end(); it += 2, ++frames) {
    it[5] = static_cast<uint8_t>(h >> 8), it[6] = static_cast<uint8_t>(h);
    it[7] = static_cast<uint8_t>(w >> 8), it[8] = static_cast<uint8_t>(w);
  }
  return frames == 3 ? b : std::vector<uint8_t>{};
}

// A lossless WebP picture of one pixel made by ImageMagick, whose header
// claims w x h.
std::vector<uint8_t> ClaimingWebp(uint32_t w, uint32_t h) {
  TempDir dir;
  const std::string file = dir / "pixel.webp";
  if (std::system(("convert -size 1x1 xc:red -define webp:lossless=true '" + file + "'").c_str()) != 0) return {};
  auto b = fftest::ReadFile(file);
  if (b.size() < 25 || std::memcmp(b.data() + 12, "VP8L", 4) != 0 || b[20] != 0x2F) return {};
  rtl::PutLe32(b.data() + 21, (w - 1) | (h - 1) << 14 | (rtl::LeU32(b.data() + 21) & 0xF0000000u));
  return b;
}

std::vector<uint8_t> Rle8Avi16000() { return Rle8Avi(16000, 16000, 3); }
std::vector<uint8_t> Rle8Avi8000() { return Rle8Avi(8000, 8000, 3); }
std::vector<uint8_t> Rle8AviWide() { return Rle8Avi(16384, 2200, 3); }
// Few pixels, one side past the largest.
std::vector<uint8_t> Rle8AviPastTheSide() { return Rle8Avi(16400, 16, 3); }
std::vector<uint8_t> Rle8AviTallPastTheSide() { return Rle8Avi(16, 16400, 3); }
std::vector<uint8_t> Rle8AviLargestSide() { return Rle8Avi(16384, 16, 3); }
std::vector<uint8_t> MjpegAvi16000() { return ClaimingMjpegAvi(16000, 16000, true); }
std::vector<uint8_t> MjpegFrames16000() { return ClaimingMjpegAvi(16000, 16000, false); }
std::vector<uint8_t> Webp11000() { return ClaimingWebp(11000, 11000); }

INSTANTIATE_TEST_SUITE_P(Pictures, FfHeaderBound,
                         ::testing::Values(
                             // A clip claiming a picture larger than the program shows is refused
                             // before any frame is made, however its frames are stored.
                             Crafted{"rle8-16000x16000.avi", Rle8Avi16000, false, true},
                             Crafted{"rle8-8000x8000.avi", Rle8Avi8000, false, true},
                             Crafted{"rle8-16384x2200.avi", Rle8AviWide, false, true},
                             Crafted{"rle8-16400x16.avi", Rle8AviPastTheSide, false, true},
                             Crafted{"rle8-16x16400.avi", Rle8AviTallPastTheSide, false, true},
                             Crafted{"rle8-16384x16.avi", Rle8AviLargestSide, true},
                             Crafted{"mjpeg-16000x16000.avi", MjpegAvi16000, false, true},
                             // Only the frames claim it, the clip's headers claim 16x16: it plays,
                             // each picture dropped as a damaged one.
                             Crafted{"mjpeg-frames-16000x16000.avi", MjpegFrames16000, true, true},
                             Crafted{"webp-11000x11000.webp", Webp11000, false, true}),
                         CaseName);

// ---- files that hold no stream ------------------------------------------------------------------

void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// An ISO media box: its size, its type, its body.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  PutBe32(b, static_cast<uint32_t>(8 + body.size()));
  PutId(b, type);
  return b + body;
}

// A QuickTime or MP4 file of brand `brand` (none when null) whose movie
// holds its header and no track.
std::vector<uint8_t> TracklessMovie(const char* brand) {
  std::vector<uint8_t> ftyp, mvhd(4, 0);
  if (brand) {
    PutId(ftyp, brand);
    PutBe32(ftyp, 0x200);
    PutId(ftyp, brand);
    PutId(ftyp, "isom");
  }
  for (const uint32_t v : {0u, 0u, 1000u, 0u, 0x10000u}) PutBe32(mvhd, v);  // times, scale, length, rate
  mvhd.insert(mvhd.end(), {1, 0});                                          // volume
  mvhd.insert(mvhd.end(), 10, 0);
  for (const uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) PutBe32(mvhd, v);  // matrix
  mvhd.insert(mvhd.end(), 24, 0);
  PutBe32(mvhd, 1);  // next track
  const auto moov = Box("moov", Box("mvhd", mvhd));
  return brand ? Box("ftyp", ftyp) + moov : moov + Box("mdat", Text("no samples"));
}

std::vector<uint8_t> TracklessMp4() { return TracklessMovie("isom"); }
std::vector<uint8_t> TracklessMov() { return TracklessMovie(nullptr); }
std::vector<uint8_t> TracklessM4a() { return TracklessMovie("M4A "); }

// An EBML element: its id as written, its size in eight bytes, its body.
std::vector<uint8_t> Ebml(std::vector<uint8_t> id, const std::vector<uint8_t>& body) {
  id.push_back(0x01);
  for (int shift = 48; shift >= 0; shift -= 8) id.push_back(static_cast<uint8_t>(body.size() >> shift));
  return id + body;
}

// A Matroska file whose segment holds its information, no track, and a
// cluster of no block.
std::vector<uint8_t> TracklessMkv() {
  const auto header = Ebml({0x42, 0x86}, {1}) + Ebml({0x42, 0xF7}, {1}) + Ebml({0x42, 0xF2}, {4}) +
                      Ebml({0x42, 0xF3}, {8}) + Ebml({0x42, 0x82}, Text("matroska")) + Ebml({0x42, 0x87}, {4}) +
                      Ebml({0x42, 0x85}, {2});
  const auto info = Ebml({0x2A, 0xD7, 0xB1}, {0x0F, 0x42, 0x40}) + Ebml({0x4D, 0x80}, Text("hand")) +
                    Ebml({0x57, 0x41}, Text("hand"));
  const auto emptyCluster = Ebml({0x1F, 0x43, 0xB6, 0x75}, Ebml({0xE7}, {0}));
  return Ebml({0x1A, 0x45, 0xDF, 0xA3}, header) +
         Ebml({0x18, 0x53, 0x80, 0x67}, Ebml({0x15, 0x49, 0xA9, 0x66}, info) + emptyCluster);
}

// An ASF file whose header holds its file properties and no stream, and
// whose data holds no packet.
std::vector<uint8_t> StreamlessAsf() {
  const std::vector<uint8_t> headerId = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const std::vector<uint8_t> propertiesId = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const std::vector<uint8_t> dataId = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  auto object = [](std::vector<uint8_t> id, const std::vector<uint8_t>& body) {
    const uint64_t size = 24 + body.size();
    for (int shift = 0; shift < 64; shift += 8) id.push_back(static_cast<uint8_t>(size >> shift));
    return id + body;
  };
  std::vector<uint8_t> properties(16, 0x11);                             // the file's id
  properties.resize(16 + 6 * 8);                                         // size, date, packets, lengths, preroll
  for (const uint32_t v : {2u, 3200u, 3200u, 0u}) Put32(properties, v);  // seekable; packet sizes; bit rate
  std::vector<uint8_t> headerBody;
  Put32(headerBody, 1);
  headerBody.insert(headerBody.end(), {1, 2});
  headerBody = headerBody + object(propertiesId, properties);
  std::vector<uint8_t> dataBody(16, 0x11);
  dataBody.resize(16 + 8);
  dataBody.insert(dataBody.end(), {1, 1});
  return object(headerId, headerBody) + object(dataId, dataBody);
}

// An AVI clip whose header names no stream, with no frames.
std::vector<uint8_t> StreamlessAvi() {
  std::vector<uint8_t> avih;
  for (const uint32_t v : {40000u, 0u, 0u, 0x10u, 0u, 0u, 0u, 0u, 8u, 8u, 0u, 0u, 0u, 0u}) Put32(avih, v);
  std::vector<uint8_t> b = Text("RIFF") + std::vector<uint8_t>(4) + Text("AVI ");
  b = b + Chunk("LIST", Text("hdrl") + Chunk("avih", avih)) + Chunk("LIST", Text("movi")) + Chunk("idx1", {});
  FixRiffSize(b);
  return b;
}

// An FLV file saying sound and video follow, whose one tag is its
// metadata.
std::vector<uint8_t> StreamlessFlv() {
  auto text = [](const char* t) {
    const auto n = static_cast<uint16_t>(std::strlen(t));
    return std::vector<uint8_t>{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)} + Text(t);
  };
  std::vector<uint8_t> data = std::vector<uint8_t>{2} + text("onMetaData") + std::vector<uint8_t>{8, 0, 0, 0, 2};
  data = data + text("duration") + std::vector<uint8_t>{0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  data = data + text("encoder") + std::vector<uint8_t>{2} + text("made by hand, with no stream at all");
  data = data + text("") + std::vector<uint8_t>{9};
  std::vector<uint8_t> tag = {18};
  for (int shift = 16; shift >= 0; shift -= 8) tag.push_back(static_cast<uint8_t>(data.size() >> shift));
  tag.insert(tag.end(), 7, 0);
  tag = tag + data;
  std::vector<uint8_t> b = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  b = b + tag;
  PutBe32(b, static_cast<uint32_t>(tag.size()));
  return b;
}

// The CRC of MPEG's tables.
uint32_t MpegCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t{p[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A transport stream packet of `pid` starting the table `section` (its
// CRC added), padded.
std::vector<uint8_t> TablePacket(uint16_t pid, std::vector<uint8_t> section) {
  PutBe32(section, MpegCrc(section.data(), section.size()));
  std::vector<uint8_t> b = {0x47, static_cast<uint8_t>(0x40 | pid >> 8), static_cast<uint8_t>(pid), 0x10, 0};
  b = b + section;
  b.resize(188, 0xFF);
  return b;
}

// A transport stream whose one program lists no stream: its tables again
// and again, and null packets.
std::vector<uint8_t> StreamlessTs() {
  const auto pat = TablePacket(0, {0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0x00});
  const auto pmt = TablePacket(0x1000, {0x02, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0xFF, 0xFF, 0xF0, 0x00});
  std::vector<uint8_t> null = {0x47, 0x1F, 0xFF, 0x10};
  null.resize(188, 0xFF);
  std::vector<uint8_t> b;
  for (int i = 0; i < 4; ++i) b = b + pat + pmt + null + null + null;
  return b;
}

// An MPEG program stream of pack and system headers naming no stream.
std::vector<uint8_t> StreamlessMpg() {
  const std::vector<uint8_t> pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  const std::vector<uint8_t> system = {0, 0, 1, 0xBB, 0, 6, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF};
  std::vector<uint8_t> b;
  for (int i = 0; i < 8; ++i) b = b + pack + system;
  return b + std::vector<uint8_t>{0, 0, 1, 0xB9};
}

// A container holding no stream is refused by every way the program opens
// a clip, however the demuxer makes its streams: from the header or from
// packets that never come. A movie's demuxer reads the private state of
// every stream it has when it reads a packet.
INSTANTIATE_TEST_SUITE_P(
    NoStream, FfHeaderBound,
    ::testing::Values(Crafted{"no-track.mp4", TracklessMp4, false, true, "mov,mp4,m4a,3gp,3g2,mj2"},
                      Crafted{"no-track.mov", TracklessMov, false, true, "mov,mp4,m4a,3gp,3g2,mj2"},
                      Crafted{"no-track.m4a", TracklessM4a, false, true, "mov,mp4,m4a,3gp,3g2,mj2"},
                      Crafted{"no-track.mkv", TracklessMkv, false, true, "matroska,webm"},
                      Crafted{"no-stream.asf", StreamlessAsf, false, true, "asf"},
                      Crafted{"no-stream.avi", StreamlessAvi, false, true, "avi"},
                      Crafted{"no-stream.flv", StreamlessFlv, false, true, "flv"},
                      Crafted{"no-stream.ts", StreamlessTs, false, true, "mpegts"},
                      Crafted{"no-stream.mpg", StreamlessMpg, false, true, "mpeg"}),
    CaseName);

// Decodes every picture of the file's video once, as plainly as the
// library allows: each is turned into 32-bit RGB in one block kept for
// them all. What that cost is added as a line to the file `report` names.
[[noreturn]] void DecodeOnceAndExit(const std::string& file, const std::string& report) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  ff::InitLibrary();
  const double cpu = CpuSeconds();
  int pictures = 0;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(ctx, codec, nullptr) >= 0) {
      auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
          sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
          rgb.resize(static_cast<size_t>(frame->width) * frame->height * 4 + 256);
          uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
          int strides[4] = {frame->width * 4, 0, 0, 0};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
          ++pictures;
        }
      };
      while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(ctx, packet);
        av_packet_unref(packet);
        drain();
      }
      avcodec_send_packet(ctx, nullptr);
      drain();
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  avformat_close_input(&fmt);
  const double spent = CpuSeconds() - cpu;
  const long grown = StatusKb("VmHWM") - before;
  std::ofstream(report, std::ios::app) << "decoded " << pictures << ", " << spent << " CPU s, peak grew " << grown
                                       << " KB\n";
  std::_Exit(pictures > 0 ? 0 : 2);
}

// CPU seconds and KB of a report's line ("..., 1.5 CPU s, peak grew 20 KB").
std::pair<double, long> CostOf(const std::string& line) {
  const size_t comma = line.find(", ");
  if (comma == std::string::npos) return {-1, -1};
  double cpu = -1;
  long kb = -1;
  std::sscanf(line.c_str() + comma + 2, "%lf CPU s, peak grew %ld KB", &cpu, &kb);
  return {cpu, kb};
}

struct WithinBound {
  const char* name;
  std::vector<uint8_t> (*bytes)();
};

void PrintTo(const WithinBound& c, std::ostream* out) { *out << c.name; }

// Clips whose pictures are as large as the program shows: they play, and
// playing one through the program's ways of opening a clip costs about
// what decoding each of its pictures once does (each way decodes some:
// the player all, the first picture and the length one or two more).

std::string WithinBoundName(const ::testing::TestParamInfo<WithinBound>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// Costs are measured in a fresh process, a death test, which must start
// the test program again from a thread-safe state.
template <class Param>
class FreshProcessCost : public ::testing::TestWithParam<Param> {
protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }
  std::string style_;
  TempDir dir;
};

class FfPictureBound : public FreshProcessCost<WithinBound> {};

TEST_P(FfPictureBound, PlaysForAboutWhatDecodingItOnceCosts) {
  const WithinBound& c = GetParam();
  const std::string file = dir / c.name;
  const auto bytes = c.bytes();
  ASSERT_FALSE(bytes.empty()) << "the file could not be made";
  Write(file, bytes);
  if (!std::getenv("VORIX_BOUND_REPORT")) setenv("VORIX_BOUND_REPORT", (dir / "report").c_str(), 1);
  const std::string report = std::getenv("VORIX_BOUND_REPORT");
  EXPECT_EXIT(DecodeOnceAndExit(file, report), ::testing::ExitedWithCode(0), "");
  // Judged against the plain decoding, not a small file's bound.
  EXPECT_EXIT(OpenAndExit(file, true, report, false), ::testing::ExitedWithCode(0), "");
  std::ifstream in(report);
  std::string once, program;
  std::getline(in, once);
  std::getline(in, program);
  unsetenv("VORIX_BOUND_REPORT");
  std::printf("%-28s %8zu bytes: %s; %s\n", c.name, bytes.size(), once.c_str(), program.c_str());
  const auto [onceCpu, onceKb] = CostOf(once);
  const auto [cpu, kb] = CostOf(program);
  ASSERT_GT(onceCpu, 0);
  ASSERT_GT(onceKb, 0);
  ASSERT_EQ(program.rfind("played", 0), 0u) << program;
  // The three ways decode a picture or two each beyond the player's
  // pictures, and the player holds two 32-bit frames beside the one its
  // decoder writes (the picture shown and the one coming): generous
  // margins on both, which a block per picture (six of them) would not pass
  // in memory. On a loaded machine the plain decode of the few MJPEG
  // pictures read 0.37 CPU-s against the program's 2.58, so the time is held
  // only to what no bound at all would cost.
  EXPECT_LE(cpu, 6 * onceCpu + 3.0);
  const long frameKb = static_cast<long>(int64_t{7680} * 4320 * 4 / 1024);
  EXPECT_LE(kb, onceKb + 2 * frameKb + kBoundKb);
}

std::vector<uint8_t> Rle8Avi8k() { return Rle8Avi(7680, 4320, 6); }
// A real 8K UHD clip, a few frames of JPEG pictures made by ffmpeg.
std::vector<uint8_t> Mjpeg8k() {
  TempDir dir;
  const std::string clip = dir / "8k.avi";
  if (!fftest::MakeClip(clip, "-f lavfi -i testsrc2=size=7680x4320:rate=25 -frames:v 3 -c:v mjpeg -q:v 31")) return {};
  return fftest::ReadFile(clip);
}

INSTANTIATE_TEST_SUITE_P(, FfPictureBound,
                         ::testing::Values(WithinBound{"rle8-7680x4320.avi", Rle8Avi8k},
                                           WithinBound{"mjpeg-8k-uhd.avi", Mjpeg8k}),
                         WithinBoundName);

// ---- streams a demuxer makes while it is read ----------------------------------------------------

// Pictures past the bound encoded once per run by ffmpeg, in a folder the
// fresh programs each case opens its file in find through the environment:
// H.264 at 8192x8192 (twice the pixels), HEVC at 8192x4336.
const std::string& PastTheBoundSources() {
  static std::string folder;
  if (!folder.empty()) return folder;
  if (const char* given = std::getenv("VORIX_PAST_BOUND_SOURCES")) return folder = given;
  static TempDir dir;
  folder = dir.Path();
  const std::string gray = "-f lavfi -i color=c=gray:rate=25:size=";
  fftest::MakeClip(dir / "h264.mkv", gray +
                                         "8192x8192,format=yuv420p -frames:v 1 -c:v libx264 -preset ultrafast "
                                         "-tune zerolatency -threads 1");
  fftest::MakeClip(dir / "hevc.hevc", gray +
                                          "8192x4336,format=yuv420p -frames:v 1 -c:v libx265 -preset ultrafast "
                                          "-x265-params log-level=none:pools=1:frame-threads=1:rc-lookahead=0:"
                                          "bframes=0:ref=1:sao=0:wpp=0:min-cu-size=32");
  setenv("VORIX_PAST_BOUND_SOURCES", folder.c_str(), 1);
  return folder;
}

struct ContainerCase {
  const char* name;
  // ffmpeg's arguments before the file; `@` stands for the sources' folder.
  const char* args;
  bool plays;
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.name; }

class FfProbedStreamBound : public FreshProcessCost<ContainerCase> {};

// A clip refused while probing costs one bounded decoder's try: some
// 0.5 CPU-s and 40 MB in the plain build, where an unbounded one cost
// 3 CPU-s and 170 MB for a single 8K picture. The sanitizers' shadow
// memory and quarantine of freed buffers roughly treble both.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kProbedCpu = 4.5;
constexpr long kProbedKb = 192 * 1024;
#else
constexpr double kProbedCpu = 1.5;
constexpr long kProbedKb = kBoundKb;
#endif

// Every container holds the bound, its streams made from its header or
// from its first packets: a clip past it is refused by every way the
// program opens a clip, within what a small file may cost (with room for a
// slow machine), and clips of common sizes play.
TEST_P(FfProbedStreamBound, RefusedPastTheBoundInEveryContainer) {
  const ContainerCase& c = GetParam();
  std::string args = c.args;
  for (size_t at; (at = args.find('@')) != std::string::npos;) args.replace(at, 1, PastTheBoundSources());
  const std::string file = dir / c.name;
  ASSERT_TRUE(fftest::MakeClip(file, args)) << args;
  if (!std::getenv("VORIX_BOUND_REPORT")) setenv("VORIX_BOUND_REPORT", (dir / "report").c_str(), 1);
  const std::string report = std::getenv("VORIX_BOUND_REPORT");
  EXPECT_EXIT(OpenAndExit(file, c.plays, report, !c.plays, kProbedCpu, kProbedKb), ::testing::ExitedWithCode(0), "");
  std::ifstream in(report);
  std::string line;
  std::getline(in, line);
  std::printf("%-28s %8zu bytes: %s\n", c.name, fftest::ReadFile(file).size(), line.c_str());
  unsetenv("VORIX_BOUND_REPORT");
}

std::string ContainerCaseName(const ::testing::TestParamInfo<ContainerCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

// Copied from the H.264 source without decoding it.
#define FROM_H264 "-codec_whitelist none -i @/h264.mkv -c copy "

INSTANTIATE_TEST_SUITE_P(
    , FfProbedStreamBound,
    ::testing::Values(
        // Streams made on their first packets.
        ContainerCase{"h264-8192x8192.flv", FROM_H264, false}, ContainerCase{"h264-8192x8192.ts", FROM_H264, false},
        // A sound's decoder opens first, on the options the video's
        // decoder opens on after it.
        ContainerCase{"mp3-then-h264-8192x8192.flv",
                      "-f lavfi -i sine=d=1 -codec_whitelist none -i @/h264.mkv -map 0:a -map 1:v -c:v copy -c:a "
                      "libmp3lame",
                      false},
        ContainerCase{"h264-8192x8192.mpg", FROM_H264 "-f mpeg", false},
        ContainerCase{"flv1-16400x16.flv", "-f lavfi -i color=c=gray:size=16400x16:rate=25 -frames:v 3 -c:v flv1",
                      false},
        // Streams made from the header.
        ContainerCase{"h264-8192x8192.mkv", FROM_H264, false}, ContainerCase{"h264-8192x8192.mp4", FROM_H264, false},
        ContainerCase{"h264-8192x8192.mov", FROM_H264, false},
        ContainerCase{"h264-8192x8192.avi", FROM_H264 "-bsf:v h264_mp4toannexb", false},
        ContainerCase{"h264-8192x8192.h264", FROM_H264, false},
        ContainerCase{"hevc-8192x4336.hevc", "-codec_whitelist none -i @/hevc.hevc -c copy -f hevc", false},
        // Clips of common sizes, their streams made both ways.
        ContainerCase{"h264-640x480.flv",
                      "-f lavfi -i testsrc=size=640x480:rate=25:duration=1 -f lavfi -i sine=d=1 -c:v libx264 "
                      "-preset ultrafast -c:a aac",
                      true},
        ContainerCase{"h264-1920x1080.ts",
                      "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 5 -c:v libx264 -preset ultrafast", true},
        ContainerCase{"h264-3840x2160.flv",
                      "-f lavfi -i testsrc=size=3840x2160:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast", true},
        ContainerCase{"h264-3840x2160.mp4",
                      "-f lavfi -i testsrc=size=3840x2160:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast", true}),
    ContainerCaseName);

#undef FROM_H264

// ---- files naming other files ----------------------------------------------------------------------

struct NamingCase {
  const char* name;
  // The file's text: `@` stands for the folder it lies in, where an 8K
  // clip lies beside it as big.flv, big.ts and big.mp4 (a list of files
  // to join names them as relative names, which it takes as safe).
  const char* text;
};

void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

std::string NamingCaseName(const ::testing::TestParamInfo<NamingCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

class FfNamingOtherFiles : public FreshProcessCost<NamingCase> {};

// A playlist, a list of files to join or a streaming manifest, named as a
// clip, is refused by every way the program opens a clip, without opening
// what it names: a clip is the one file. One that named an 8K clip beside
// it cost 1.9 CPU-s and 1.0 GB, one naming itself was opened until the
// program ran out of descriptors.
TEST_P(FfNamingOtherFiles, RefusedWithoutOpeningWhatTheyName) {
  const NamingCase& c = GetParam();
  const std::string folder = dir.Path() + "/";
  for (const char* big : {"big.flv", "big.ts", "big.mp4"})
    ASSERT_TRUE(fftest::MakeClip(dir / big, "-codec_whitelist none -i " + PastTheBoundSources() + "/h264.mkv -c copy"));
  std::string text = c.text;
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
  const std::string file = dir / c.name;
  std::ofstream(file) << text;
  if (!std::getenv("VORIX_BOUND_REPORT")) setenv("VORIX_BOUND_REPORT", (dir / "report").c_str(), 1);
  const std::string report = std::getenv("VORIX_BOUND_REPORT");
  EXPECT_EXIT(OpenAndExit(file, false, report, true, 0.3, 150 * 1024), ::testing::ExitedWithCode(0), "");
  std::ifstream in(report);
  std::string line;
  std::getline(in, line);
  std::printf("%-28s %8zu bytes: %s\n", c.name, text.size(), line.c_str());
  unsetenv("VORIX_BOUND_REPORT");
}

INSTANTIATE_TEST_SUITE_P(
    , FfNamingOtherFiles,
    ::testing::Values(
        NamingCase{"concat-8k.avi", "ffconcat version 1.0\nfile big.flv\n"},
        NamingCase{"concat-itself.avi", "ffconcat version 1.0\nfile concat-itself.avi\n"},
        NamingCase{"hls-8k.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n@big.ts\n#EXT-X-ENDLIST\n"},
        NamingCase{"hls-8k.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n@big.ts\n#EXT-X-ENDLIST\n"},
        NamingCase{"dash-8k.avi",
                   "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                   "type=\"static\" mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                   "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
                   "mimeType=\"video/mp4\"><Representation id=\"1\" bandwidth=\"1000\" "
                   "codecs=\"avc1.640033\"><BaseURL>@big.mp4</BaseURL><SegmentBase/>"
                   "</Representation></AdaptationSet></Period></MPD>\n"}),
    NamingCaseName);

// A picture's name holding a number's pattern is the name of that one
// file, not of a series of pictures beside it.
TEST(FfNamingOtherFilesPictures, PictureNamedAsASeriesIsThatFile) {
  TempDir dir;
  const std::string named = dir / "shot-%d.jpg";
  // ImageMagick reads the pattern too: each picture is made under a plain name.
  for (const auto& [file, colour] : {std::pair{dir / "red.jpg", "#e01010"}, std::pair{dir / "shot-0.jpg", "#1010e0"},
                                     std::pair{dir / "shot-1.jpg", "#1010e0"}}) {
    bool ok = false;
    fftest::Run("convert -size 64x48 xc:'" + std::string(colour) + "' '" + file + "'", &ok);
    ASSERT_TRUE(ok);
  }
  std::filesystem::rename(dir / "red.jpg", named);
  ff::InitLibrary();
  ff::DecodedPicture picture;
  std::string why;
  ASSERT_TRUE(ff::DecodeFirstPicture(named, picture, &why)) << why;
  ASSERT_EQ(picture.bgr.size(), size_t{64} * 48 * 3);
  EXPECT_GT(picture.bgr[2], 180) << "red, as the file named is";
  EXPECT_LT(picture.bgr[0], 60);
}

// The RIFF forms read without a claimed size open: a picture in WebP,
// made by ImageMagick, plays as a clip of one picture.
TEST(FfHeaderBoundForms, WebpOpens) {
  TempDir dir;
  const std::string file = dir / "picture.webp";
  ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue '" + file + "'").c_str()), 0);
  EXPECT_TRUE(ff::HeadersFitFile(file));
  ff::RegisterFfmpegFilters();
  test::ManualGraph g;
  auto source = std::make_shared<ff::FfSource>(ff::CLSID_FfFileSource);
  ASSERT_EQ(source->Load(file, nullptr), S_OK);
  ASSERT_EQ(g.graph->AddFilter(source, "Source"), S_OK);
  ASSERT_FALSE(source->Pins().empty());
  ASSERT_EQ(g.graph->Render(source->Pins()[0]), S_OK);
  g.graph->Run();
  long code = 0;
  for (int i = 0; i < 100 && g.graph->WaitForCompletion(0, &code) != S_OK; ++i) g.scheduler->Pump(1);
  g.graph->Stop();
  EXPECT_EQ(code, EC_COMPLETE);
  ff::DecodedPicture picture;
  ASSERT_TRUE(ff::DecodeFirstPicture(file, picture));
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
}

// A photo's pixels are the picture reader's to bound, not the clips'
// bound: one of 45 million pixels still opens through the reader.
TEST(FfHeaderBoundForms, PhotoPastTheBoundGoesToThePictureReader) {
  TempDir dir;
  const std::string file = dir / "photo.jpg";
  ASSERT_EQ(std::system(("convert -size 9000x5000 xc:gray '" + file + "'").c_str()), 0);
  bool asked = false;
  SetStillPictureReader([&asked](const std::string&, StillPicture& picture) {
    asked = true;
    picture.Allocate(90, 50);
    std::fill_n(picture.Pixels.get(), picture.PixelCount, 0x808080u);
    return true;
  });
  auto source = std::make_shared<ff::FfSource>(ff::CLSID_FfFileSource);
  EXPECT_EQ(source->Load(file, nullptr), S_OK);
  SetStillPictureReader(nullptr);
  EXPECT_TRUE(asked);
}

// Recordings cut short keep their headers and lose their ends: they still
// fit, whatever their chunks claim of what was cut.
TEST(FfHeaderBoundCut, RecordingsCutShortStillFit) {
  TempDir dir;
  const std::string avi = dir / "whole.avi", wav = dir / "whole.wav";
  ASSERT_TRUE(fftest::MakeClip(avi,
                               "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=d=2 -c:v "
                               "mjpeg -c:a pcm_s16le"));
  ASSERT_TRUE(fftest::MakeClip(wav, "-f lavfi -i sine=d=1 -metadata title=tone"));
  for (const std::string& whole : {avi, wav}) {
    const auto bytes = fftest::ReadFile(whole);
    EXPECT_TRUE(ff::HeadersFitFile(whole)) << whole;
    for (const size_t keep : {bytes.size() - 1, bytes.size() * 6 / 10, bytes.size() / 4}) {
      const std::string cut = whole + ".cut";
      Write(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
      EXPECT_TRUE(ff::HeadersFitFile(cut)) << whole << " cut to " << keep;
    }
  }
}

// Opens the file with libavformat alone, as if the header check had let
// it through, and exits 0 when the program's peak grew within bound.
[[noreturn]] void OpenPastTheCheckAndExit(const std::string& file) {
  ff::InitLibrary();
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) == 0) avformat_close_input(&fmt);
  const long grown = StatusKb("VmHWM") - before;
  std::fprintf(stderr, "peak grew %ld KB\n", grown);
  std::_Exit(grown < 0 || grown > kBoundKb ? 3 : 0);
}

// Past the header check, the library's bound on one allocation is the
// second guard: a tag claiming 1.75 GB costs no more than the file.
TEST(FfAllocationBound, ClaimPastTheCheckStaysSmall) {
  TempDir dir;
  const std::string file = dir / "tag-claim-1.75g.wav";
  WaveForm w;
  w.afterData = ClaimingInfoList(0x70000000);
  Write(file, Wave(w));
  ASSERT_FALSE(ff::HeadersFitFile(file));
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh program, its peak its own
  EXPECT_EXIT(OpenPastTheCheckAndExit(file), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The bound admits the largest frames a clip of ours holds: an 8K picture
// of 16 bits a channel with alpha, one block of 265 MB when decoded.
TEST(FfAllocationBound, EightKDeepFrameStillDecodes) {
  TempDir dir;
  const std::string clip = dir / "8k-rgba64.mkv";
  ASSERT_TRUE(fftest::MakeClip(clip,
                               "-f lavfi -i color=c=0x3080c0:size=7680x4320:rate=1:duration=1 "
                               "-frames:v 1 -c:v png -pix_fmt rgba64be"));
  ff::InitLibrary();
  ff::DecodedPicture picture;
  std::string why;
  ASSERT_TRUE(ff::DecodeFirstPicture(clip, picture, &why)) << why;
  EXPECT_EQ(picture.width, 7680);
  EXPECT_EQ(picture.height, 4320);
  EXPECT_EQ(picture.bgr.size(), size_t{7680} * 4320 * 3);
  ASSERT_FALSE(picture.bgr.empty());
  // The colour passed through the source's YUV on its way: within a step.
  const uint8_t* last = picture.bgr.data() + picture.bgr.size() - 3;
  EXPECT_NEAR(last[0], 0xc0, 2);
  EXPECT_NEAR(last[1], 0x80, 2);
  EXPECT_NEAR(last[2], 0x30, 2);
}

}  // namespace
}  // namespace mg
