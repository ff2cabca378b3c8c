// The recording date read from a DV frame's auxiliary packs: a frame made
// by ffmpeg's DV muxer with a known date, and frames that must give none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/VcDvPacks.h"
#include "capture/tests/VidCapTestUtil.h"

namespace {

using namespace capture;

// Builds the input with ffmpeg itself: 0.04 s at 25 frames a second is exactly one frame, which at
// 720x576 DV is 144000 bytes. The process id in the file name keeps test processes running side by
// side off each other's file.
std::vector<uint8_t> DatedDvFrame(const std::string& when) {
  const auto file = std::filesystem::temp_directory_path() / ("vc-dvdate-" + std::to_string(::getpid()) + ".dv");
  captest::Shell(
      "ffmpeg -v error -y -f lavfi -i testsrc=d=0.04:r=25:size=720x576 -pix_fmt yuv420p -c:v dvvideo "
      "-metadata creation_time=" +
      when + " -f dv '" + file.string() + "'");
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return bytes;
}

TEST(VcDvPacks, RecordingDateOfAFrameAndFramesWithout) {
  const std::vector<uint8_t> frame = DatedDvFrame("1998-12-31T23:59:58Z");
  ASSERT_EQ(frame.size(), 144000u);
  TDVDateRecord d;
  ReadDVRecordingDate(frame.data(), frame.size(), d);
  EXPECT_TRUE(d.Valid);
  EXPECT_EQ((std::vector<int32_t>{d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second}),
            (std::vector<int32_t>{1998, 12, 31, 23, 59, 58}));

  // Each of these gives no date and leaves every field zero.
  std::vector<uint8_t> undated = frame;
  // DV data comes in 80-byte blocks, and a top-three-bit value of 2 in the first byte marks
  // auxiliary video data. After 3 header bytes follow 15 packs of 5 bytes. Packs 0x62 and 0x63
  // hold the recording date and time; their four data bytes become 0xFF, the filler for no
  // information.
  for (size_t i = 0; i + 5 <= undated.size(); i += 80)
    for (size_t b = 3; b < 78; b += 5)
      if ((undated[i] >> 5) == 2 && (undated[i + b] == 0x62 || undated[i + b] == 0x63))
        std::fill_n(undated.begin() + static_cast<ptrdiff_t>(i + b + 1), 4, 0xFF);
  std::vector<uint8_t> notDv(144000, 0x11);
  std::vector<uint8_t> badDigits = frame;
  // Only the time packs are damaged: the low digit of 0x7A is 10, which is no decimal digit. The
  // date pack stays good, so one bad part must void the whole record.
  for (size_t i = 0; i + 80 <= badDigits.size(); i += 80)
    for (size_t b = 3; b < 78; b += 5)
      if ((badDigits[i] >> 5) == 2 && badDigits[i + b] == 0x63) badDigits[i + b + 3] = 0x7A;  // minute "7:"
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t length;
  };
  // 11999 is one byte short of a sequence of 150 blocks of 80 bytes.
  for (const Case& c : {Case{"undated", undated.data(), undated.size()}, Case{"not DV", notDv.data(), notDv.size()},
                        Case{"bad digits", badDigits.data(), badDigits.size()},
                        Case{"shorter than a sequence", frame.data(), 11999}, Case{"empty", nullptr, 0}}) {
    SCOPED_TRACE(c.name);
    TDVDateRecord r;
    // A stale year shows that a failed read clears the record rather than leaving it untouched.
    r.Year = 7;
    ReadDVRecordingDate(c.data, c.length, r);
    EXPECT_FALSE(r.Valid);
    EXPECT_EQ((std::vector<int32_t>{r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second}), (std::vector<int32_t>(6, 0)));
  }
}

}  // namespace
