// The containers a clip, a sound or a picture may come in: those the
// program plays open, others libavformat reads are refused. Each file is
// made by ffmpeg or ImageMagick, and opened by libavformat alone first, so
// a refusal is ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfInput.h"
#include "platform/mg/tests/FfTestSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
}

namespace mg {
namespace {

struct MadeFile {
  const char* name;
  // ffmpeg's options after a short test picture and tone; for a picture,
  // ImageMagick's, prefixed with "convert".
  const char* args;
  bool played;
};

constexpr const char* kPicture = "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 ";
constexpr const char* kTone = "-f lavfi -i sine=d=0.2 ";

std::string MadeArgs(const MadeFile& c) {
  const std::string args = c.args;
  if (args.rfind("sound ", 0) == 0) return kTone + args.substr(6);
  return kPicture + args;
}

TEST(FfInputFormats, ThePlayedContainersOpenAndNoOthers) {
  fftest::TempDir dir;
  ff::InitLibrary();
  for (const MadeFile& c : {
           // Clips.
           MadeFile{"a.avi", "-c:v mpeg4", true},
           MadeFile{"b.wmv", "-c:v wmv2", true},
           MadeFile{"c.mp4", "-c:v libx264", true},
           MadeFile{"d.mov", "-c:v mpeg4", true},
           MadeFile{"e.mkv", "-c:v ffv1", true},
           MadeFile{"f.flv", "-c:v flv1", true},
           MadeFile{"g.mpg", "-c:v mpeg2video -f vob", true},
           MadeFile{"h.ts", "-c:v mpeg2video", true},
           MadeFile{"i.dv", "-vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p", true},
           MadeFile{"j.h264", "-c:v libx264 -f h264", true},
           MadeFile{"k.hevc", "-c:v libx265 -x265-params log-level=none -f hevc", true},
           MadeFile{"l.m2v", "-c:v mpeg2video -f mpeg2video", true},
           MadeFile{"m.m4v", "-c:v mpeg4 -f m4v", true},
           MadeFile{"n.ogv", "-c:v libtheora", true},
           MadeFile{"o.gif", "-c:v gif", true},
           // Sounds.
           MadeFile{"p.wav", "sound -c:a pcm_s16le", true},
           MadeFile{"q.mp3", "sound -c:a libmp3lame", true},
           MadeFile{"r.mp2", "sound -c:a mp2 -f mp2", true},
           MadeFile{"s.wma", "sound -c:a wmav2", true},
           MadeFile{"t.ogg", "sound -c:a libvorbis", true},
           // Pictures, the last read as its name says.
           MadeFile{"u.jpg", "convert -size 64x48 gradient:red-blue", true},
           MadeFile{"v.png", "convert -size 64x48 gradient:red-blue", true},
           MadeFile{"w.bmp", "convert -size 64x48 gradient:red-blue", true},
           MadeFile{"x.tga", "convert -size 64x48 gradient:red-blue", true},
           // Containers libavformat reads that the program does not play.
           MadeFile{"y.nut", "-c:v mpeg4", false},
           MadeFile{"z.mxf", "-c:v mpeg2video", false},
           MadeFile{"za.aiff", "sound -c:a pcm_s16be", false},
           MadeFile{"zb.au", "sound -c:a pcm_s16be", false},
       }) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    const std::string args = c.args;
    if (args.rfind("convert ", 0) == 0) {
      bool ok = false;
      fftest::Run(args + " '" + file + "'", &ok);
      ASSERT_TRUE(ok);
    } else {
      ASSERT_TRUE(fftest::MakeClip(file, MadeArgs(c))) << MadeArgs(c);
    }
    AVFormatContext* plain = nullptr;
    ASSERT_EQ(avformat_open_input(&plain, file.c_str(), nullptr, nullptr), 0) << "libavformat reads it";
    avformat_close_input(&plain);
    AVFormatContext* fmt = nullptr;
    const int r = ff::OpenInputFile(&fmt, file);
    char why[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(r, why, sizeof why);
    EXPECT_EQ(r >= 0, c.played) << why;
    EXPECT_EQ(fmt != nullptr, r >= 0);
    avformat_close_input(&fmt);
  }
}

// A name is a file's, never an address: a sound spelt into a "data:"
// address, which libavformat plays as it stands, is refused.
TEST(FfInputFormats, ANameIsAFilesNeverAnAddress) {
  fftest::TempDir dir;
  const std::string sound = dir / "tone.wav";
  ASSERT_TRUE(fftest::MakeClip(sound, std::string(kTone) + "-c:a pcm_s16le"));
  const auto bytes = fftest::ReadFile(sound);
  std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
  ASSERT_TRUE(
      av_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(), static_cast<int>(bytes.size())));
  const std::string address = "data:audio/wav;base64," + std::string(text.c_str());
  ff::InitLibrary();
  AVFormatContext* plain = nullptr;
  ASSERT_EQ(avformat_open_input(&plain, address.c_str(), nullptr, nullptr), 0) << "libavformat reads it";
  avformat_close_input(&plain);
  AVFormatContext* fmt = nullptr;
  EXPECT_LT(ff::OpenInputFile(&fmt, address), 0);
  EXPECT_EQ(fmt, nullptr);
}

// A pipe named as a clip is refused at once: opened as libavformat opens a
// file, it held its opener until something wrote to it. The writer end is
// opened only after a long wait, so an opener that blocks returns after it.
TEST(FfInputFormats, APipeUnderAClipsNameIsRefusedWithoutWaitingForAWriter) {
  fftest::TempDir dir;
  const std::string pipe = dir / "Pipe.avi";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> opened{false}, writerCame{false};
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!opened && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (opened) return;
    writerCame = true;
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  AVFormatContext* fmt = nullptr;
  const int r = ff::OpenInputFile(&fmt, pipe);
  const bool waited = writerCame;
  opened = true;
  writer.join();
  EXPECT_LT(r, 0);
  EXPECT_EQ(fmt, nullptr);
  EXPECT_FALSE(waited) << "the pipe was opened as a file and waited for a writer";
  avformat_close_input(&fmt);
}

}  // namespace
}  // namespace mg
