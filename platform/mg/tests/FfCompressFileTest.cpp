// Compressing a finished capture file into another on a graph of its own,
// judged by what ffprobe reads from both files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <future>
#include <string>

#include "platform/mg/ffmpeg/FfCompressFile.h"
#include "platform/mg/Devices.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/Clock.h"
#include "tests/support/ToolCheck.h"

namespace mg {
namespace {

using fftest::TempDir;

// What ffprobe reads of a file's pictures, in one run of it: on a busy
// machine a start of the tool costs more than its reading.
struct Pictures {
  std::string codec, frames;  // the stream's codec and its length in pictures
  std::string places;         // the times of its packets as the file places them, one a line
};

Pictures PicturesOf(const std::string& file) {
  const std::string out = fftest::Run(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=codec_name,nb_frames:packet=pts -of csv '" +
      file + "'");
  Pictures p;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("packet,", 0) == 0) {
      p.places += line.substr(7) + "\n";
    } else if (line.rfind("stream,", 0) == 0) {
      const size_t comma = line.find(',', 7);
      p.codec = line.substr(7, comma - 7);
      if (comma != std::string::npos) p.frames = line.substr(comma + 1);
    }
  }
  return p;
}

// A capture file as a busy machine writes it: the camera's pictures that
// came, and where it delivered none the file keeps an empty chunk in the
// picture's place so the rest stays on time; the sound card's samples run
// on without a break. Every picture that is in it and all of its sound
// must reach the compressed file, at the places they had. A case per way
// of missing pictures, each a test of its own.
class FfCompressFile : public ::testing::Test {
protected:
  // `pictures`: which of the camera's pictures the file holds.
  void ExpectEveryPictureAndAllTheSound(const char* pictures) {
    VORIX_NEED_TOOL(testtools::OnPath("ffprobe") && testtools::OnPath("ffmpeg"), "ffmpeg");
    ff::RegisterFfmpegFilters();
    const ff::EncoderEntry* mjpeg = ff::FindEncoder("mjpeg");
    ASSERT_NE(mjpeg, nullptr);
    TempDir dir;
    const std::string raw = dir / "capture.rec", out = dir / "compressed.avi";
    // Passed through with their times, the pictures that are left keep
    // their places and the muxer fills the places of the others.
    ASSERT_TRUE(fftest::MakeClip(raw, std::string("-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "
                                                  "sine=frequency=440 -t 4 -vf \"select='") +
                                          pictures +
                                          "'\" -fps_mode passthrough -c:v rawvideo -pix_fmt bgr24 "
                                          "-c:a pcm_s16le -f avi"));
    const Pictures before = PicturesOf(raw);
    ASSERT_FALSE(before.places.empty());
    ASSERT_FALSE(before.frames.empty());
    std::string why;
    ASSERT_TRUE(ff::CompressAviFile(raw, out, {mjpeg->friendlyName, "", nullptr}, nullptr, &why)) << why;
    const Pictures after = PicturesOf(out);
    EXPECT_EQ(after.codec, "mjpeg");
    EXPECT_EQ(after.places, before.places) << "pictures lost or moved";
    EXPECT_EQ(after.frames, before.frames) << "the length in pictures";
    EXPECT_EQ(fftest::AudioSeconds(out), fftest::AudioSeconds(raw)) << "sound lost";
    EXPECT_EQ(fftest::Run("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
  }
};

TEST_F(FfCompressFile, EveryPictureDeliveredReachesTheCompressedFile) { ExpectEveryPictureAndAllTheSound("1"); }

TEST_F(FfCompressFile, ARunOfMissedPicturesKeepsThePlacesOfTheOthers) {
  ExpectEveryPictureAndAllTheSound("not(between(n\\,5\\,14))");
}

TEST_F(FfCompressFile, PicturesMissedHereAndThereKeepTheFirstAndTheLast) {
  ExpectEveryPictureAndAllTheSound("not(between(n\\,3\\,4)+between(n\\,20\\,31))");
}

// A video compressor whose stream never ends: it hands every picture on
// as it came but keeps the end of the stream to itself, as a filter that
// has hung would, so the graph never completes.
class EndlessPassThrough : public BaseFilter {
public:
  static constexpr GUID kClsid = MakeGuid(0x5b1c2f7e, 0x4d1a, 0x4e7b, 0x9a, 0x31, 0x6e, 0x0d, 0x52, 0x8c, 0x17, 0x44);
  EndlessPassThrough() : BaseFilter(kClsid) {
    AddPin(std::make_shared<Pin>(this, "In", PINDIR_INPUT));
    AddPin(std::make_shared<Pin>(this, "Out", PINDIR_OUTPUT));
  }
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override {
    if (pin.Direction() == PINDIR_INPUT) return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
    return PinAt(0)->IsConnected() && mt.subtype == PinAt(0)->CurrentType().subtype ? S_OK : S_FALSE;
  }
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override {
    if (pin.Direction() == PINDIR_OUTPUT && PinAt(0)->IsConnected()) return {PinAt(0)->CurrentType()};
    return {};
  }
  HRESULT OnReceive(Pin&, MediaSample& sample) override { return PinAt(1)->Deliver(sample); }
  HRESULT OnEndOfStream(Pin&) override { return S_OK; }
};

class EndlessCompressorList : public DeviceProvider {
public:
  std::vector<std::shared_ptr<Moniker>> Enumerate(const GUID& category) override {
    if (category != CLSID_VideoCompressorCategory) return {};
    FilterRegistration reg;
    reg.clsid = EndlessPassThrough::kClsid;
    reg.name = "Endless Pass-Through";
    reg.create = [] { return std::make_shared<EndlessPassThrough>(); };
    return {MakeFilterMoniker(category, reg)};
  }
};

// A job whose graph never ends gives up once its reading has stood still
// for the stall limit, says so, and leaves no half file: it neither waits
// for ever nor needs the program's end to cancel it. The limit runs on
// the process's clock, moved here by hand.
TEST_F(FfCompressFile, AJobWhoseGraphNeverEndsIsGivenUpAfterItsStallLimit) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg"), "ffmpeg");
  ff::RegisterFfmpegFilters();
  TempDir dir;
  const std::string raw = dir / "capture.rec", out = dir / "compressed.avi";
  ASSERT_TRUE(
      fftest::MakeClip(raw, "-f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v rawvideo -pix_fmt bgr24 -f avi"));
  auto list = std::make_shared<EndlessCompressorList>();
  SystemDeviceEnum::AddProvider(list);
  struct Remove {
    std::shared_ptr<DeviceProvider> list;
    ~Remove() { SystemDeviceEnum::RemoveProvider(list); }
  } remove{list};
  rtl::ScopedVirtualClock clock;
  std::atomic<bool> cancel{false};
  std::string why;
  ff::FileCompression with{"Endless Pass-Through", "", nullptr};
  with.stallLimitMs = 60'000;
  auto job = std::async(std::launch::async, [&] { return ff::CompressAviFile(raw, out, with, &cancel, &why); });
  // The test's own bound: past it the job is cancelled, which fails it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (job.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < giveUp)
    clock.Advance(1000);
  cancel = true;
  EXPECT_FALSE(job.get());
  EXPECT_NE(why.find("standstill"), std::string::npos) << why;
  EXPECT_FALSE(std::filesystem::exists(out)) << "a half file was left";
}

// The compressed file is made new and written through what was made: a
// link to a file elsewhere, or a pipe, under its name before the job is
// removed as a name (its target keeps its bytes); one put under the name
// while the job writes takes none of what is written, and is left there
// for the caller, which alone judges what the name holds. A name that
// cannot be made new (a folder stands there) fails the job at once.
TEST_F(FfCompressFile, WritesOnlyTheFileItMade) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe"), "ffmpeg");
  ff::RegisterFfmpegFilters();
  const ff::EncoderEntry* mjpeg = ff::FindEncoder("mjpeg");
  ASSERT_NE(mjpeg, nullptr);
  TempDir dir;
  const std::string raw = dir / "capture.rec", outside = dir / "outside.bin";
  ASSERT_TRUE(
      fftest::MakeClip(raw, "-f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v rawvideo -pix_fmt bgr24 -f avi"));
  const std::string outsideBytes(6000, 'o');
  struct Case {
    const char* what;
    enum { Before, While, Folder } when;
    bool pipe;
  } cases[] = {
      {"a link, before", Case::Before, false},         {"a pipe, before", Case::Before, true},
      {"a link, while it writes", Case::While, false}, {"a pipe, while it writes", Case::While, true},
      {"a folder, before", Case::Folder, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    {
      std::ofstream o(outside, std::ios::binary | std::ios::trunc);
      o << outsideBytes;
    }
    const std::string out = dir / ("compressed" + std::to_string(i) + ".avi");
    auto plant = [&] {
      const std::string made = out + ".planted";
      if (c.pipe)
        ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0);
      else
        std::filesystem::create_symlink(outside, made);
      std::filesystem::rename(made, out);
    };
    if (c.when == Case::Before) plant();
    if (c.when == Case::Folder) std::filesystem::create_directories(out + "/in the way");
    ff::FileCompression with{mjpeg->friendlyName, "", [&](const std::shared_ptr<BaseFilter>&) {
                               if (c.when == Case::While) plant();
                             }};
    std::string why;
    int fd = -1;
    bool done = false;
    if (c.when == Case::While) {
      // The caller's own file, kept open: what the job writes must be in it.
      fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      done = ff::CompressAviFile(raw, fd, out, with, nullptr, &why);
    } else {
      done = ff::CompressAviFile(raw, out, with, nullptr, &why);
    }
    {
      std::ifstream in(outside, std::ios::binary);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == outsideBytes) << "the file elsewhere changed";
    }
    if (c.when == Case::Folder) {
      EXPECT_FALSE(done);
      EXPECT_NE(why.find("cannot be made"), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(done) << why;
    if (c.when == Case::Before) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
      EXPECT_EQ(PicturesOf(out).codec, "mjpeg");
      continue;
    }
    EXPECT_FALSE(ff::NamesFile(out, fd)) << "the name still holds the file made";
    EXPECT_EQ(c.pipe, std::filesystem::is_fifo(std::filesystem::symlink_status(out))) << "what was put there moved";
    // Read back through the descriptor, under a name of the test's own.
    std::string written;
    char block[1 << 16];
    for (ssize_t n; (n = ::pread(fd, block, sizeof block, static_cast<off_t>(written.size()))) > 0;)
      written.append(block, static_cast<size_t>(n));
    ::close(fd);
    const std::string copy = dir / ("written" + std::to_string(i) + ".avi");
    std::ofstream(copy, std::ios::binary) << written;
    EXPECT_EQ(PicturesOf(copy).codec, "mjpeg") << "not written in the file made";
  }
}

}  // namespace
}  // namespace mg
