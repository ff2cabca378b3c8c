// Files whose headers claim far more than the files hold: a few KB claiming
// hundreds of MB open, or are refused, without the memory they claim. Each
// is opened in a fresh copy of this program whose peak memory is read from
// the kernel, so neither a wasteful open nor a test run before it can hide
// behind the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mg/Events.h"
#include "platform/mg/ffmpeg/FfCompressFile.h"
#include "platform/mg/ffmpeg/FfFirstPicture.h"
#include "platform/mg/ffmpeg/FfInput.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/ByteOrder.h"

namespace mg {
namespace {

using fftest::TempDir;

constexpr uint32_t kClaim = 512u << 20;
// What opening a file of a few KB may add to the program's peak.
constexpr long kBoundKb = 64 * 1024;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  const size_t at = b.size();
  b.resize(at + 4);
  rtl::PutLe32(b.data() + at, v);
}

void PutId(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A LIST INFO whose one tag claims `claim` bytes and holds eight.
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

// A WAVE sound, 8 kHz mono 16-bit, of 2 KB of samples whose data chunk
// claims `dataClaim` bytes; with `infoTag`, a LIST INFO with that tag
// claiming 512 MB after it.
std::vector<uint8_t> Wave(uint32_t dataClaim, const char* infoTag = nullptr) {
  std::vector<uint8_t> b;
  PutId(b, "RIFF");
  Put32(b, 0);
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, 16);
  for (const uint32_t v : {1u | 1u << 16, 8000u, 16000u, 2u | 16u << 16}) Put32(b, v);
  PutId(b, "data");
  Put32(b, dataClaim);
  for (int i = 0; i < 2048; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  if (infoTag) {
    const auto list = ClaimingInfoList(kClaim, infoTag);
    b.insert(b.end(), list.begin(), list.end());
  }
  FixRiffSize(b);
  return b;
}

// The AVI clip with a LIST INFO claiming 512 MB put before its frames.
std::vector<uint8_t> WithClaimingInfo(const std::vector<uint8_t>& avi) {
  std::vector<uint8_t> out(avi.begin(), avi.begin() + 12);
  for (size_t at = 12; at + 8 <= avi.size();) {
    const size_t size = rtl::LeU32(avi.data() + at + 4), end = std::min(avi.size(), at + 8 + size + (size & 1));
    if (std::string(avi.begin() + at, avi.begin() + at + 4) == "LIST" &&
        std::string(avi.begin() + at + 8, avi.begin() + at + 12) == "movi") {
      const auto list = ClaimingInfoList(kClaim);
      out.insert(out.end(), list.begin(), list.end());
    }
    out.insert(out.end(), avi.begin() + at, avi.begin() + end);
    at = end;
  }
  FixRiffSize(out);
  return out;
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

// Opened through every way the program opens a media file: the graph's
// RenderFile (the clip player, the alarm sound), the first picture and
// the length of a recording. Exits 0 when the file played to its end
// (`plays`) or was refused by them all, and the peak stayed within bound.
[[noreturn]] void OpenAndExit(const std::string& file, bool plays) {
  // The kernel's peak (VmHWM) starts again from what is in use now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS");
  ff::RegisterFfmpegFilters();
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
  const long grown = StatusKb("VmHWM") - before;
  std::fprintf(stderr, "%s: %s, picture %d, %g s, peak grew %ld KB\n", file.c_str(), outcome.c_str(), pictured, seconds,
               grown);
  const bool expected = plays ? outcome == "played" && seconds > 0 : outcome == "refused" && !pictured && seconds < 0;
  std::_Exit(!expected ? 2 : grown < 0 || grown > kBoundKb ? 3 : 0);
}

class FfHeaderBound : public ::testing::Test {
protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh program, its peak its own
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }
  std::string style_;
  TempDir dir;
};

TEST_F(FfHeaderBound, ClaimsBeyondTheFileCostNoMoreThanTheFileHolds) {
  const std::string clip = dir / "clip.avi";
  ASSERT_TRUE(fftest::MakeClip(clip, "-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v mjpeg"));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool plays;  // else refused
  };
  const Case cases[] = {
      // The sound's data runs past the end, as in a recording cut short:
      // the 2 KB that are there play, named as a sound or as a clip.
      {"data-claim.wav", Wave(kClaim), true},
      {"data-claim.avi", Wave(kClaim), true},
      {"data-claim-270.avi", Wave(270u << 20), true},
      // A tag the demuxer reads whole claims 512 MB, whatever its name:
      // inside a list, one named as a chunk read in pieces is read whole.
      {"tag-claim.wav", Wave(2048, "INAM"), false},
      {"tag-named-idx1.wav", Wave(2048, "idx1"), false},
      {"tag-named-data.avi", Wave(2048, "data"), false},
      {"tag-claim.avi", WithClaimingInfo(fftest::ReadFile(clip)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    Write(file, c.bytes);
    EXPECT_EQ(ff::HeadersFitFile(file), c.plays);
    EXPECT_EXIT(OpenAndExit(file, c.plays), ::testing::ExitedWithCode(0), "");
  }
}

// Recordings cut short keep their headers and lose their ends: they still
// fit, whatever their chunks claim of what was cut.
TEST_F(FfHeaderBound, RecordingsCutShortStillFit) {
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

}  // namespace
}  // namespace mg
