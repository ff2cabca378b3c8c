// The photo decoded ahead for the browser's panel: a newer photo gives up
// the decode under way, the player takes a decode once and only of the
// file as it was decoded, and the picture reader stops when told to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainUnit.h"
#include "app/PictureAhead.h"
#include "imaging/core/ikutilsBitmap.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace {

using app::TPictureAhead;
using Taken = TPictureAhead::TTaken;

// A decoder that holds each decode until the test lets it go or the decode
// is given up; a file named "bad" does not decode. It notes the files it
// was asked for and how each ended.
struct HeldDecoder {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> asked, givenUp;

  TPictureAhead::TDecoder Decoder() {
    return [this](const std::string& file, mg::StillPicture& picture, const std::atomic<bool>& cancel) {
      std::unique_lock l(m);
      asked.push_back(file);
      cv.notify_all();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // The flag is set without a word to this decoder: it looks again
      // now and then, as the picture reader does at every row.
      while (!open && !cancel.load() && std::chrono::steady_clock::now() < deadline)
        cv.wait_for(l, std::chrono::milliseconds(5));
      if (cancel.load()) {
        givenUp.push_back(file);
        return false;
      }
      if (file.find("bad") != std::string::npos) return false;
      picture.Allocate(4, 2);
      std::fill_n(picture.Pixels.get(), picture.PixelCount, 0x123456u);
      return true;
    };
  }
  bool WaitAsked(size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return asked.size() >= n; });
  }
  void Open() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

class PictureAhead : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b.jpg", "bad.jpg"}) std::ofstream(Path(name)) << name;
  }
  std::string Path(const char* name) const { return temp_.Path() + "/" + name; }
  testsupport::TempFolder temp_{"vorix-picture-ahead"};
  HeldDecoder held_;
  std::atomic<int> ready_{0};
};

TEST_F(PictureAhead, ANewerPhotoGivesUpTheDecodeUnderWayAndIsTakenOnce) {
  TPictureAhead ahead(held_.Decoder(), [this] { ++ready_; });
  ahead.Start(Path("a.jpg"));
  ASSERT_TRUE(held_.WaitAsked(1));
  // Asked again while on its way, it goes on.
  ahead.Start(Path("a.jpg"));
  ahead.Start(Path("b.jpg"));
  ASSERT_TRUE(held_.WaitAsked(2)) << "the decode of the photo left behind was not given up";
  held_.Open();
  ASSERT_TRUE(ahead.WaitIdle(60'000));
  EXPECT_EQ(held_.asked, (std::vector<std::string>{Path("a.jpg"), Path("b.jpg")}));
  EXPECT_EQ(held_.givenUp, std::vector<std::string>{Path("a.jpg")});
  EXPECT_EQ(ahead.DecodesGivenUp(), 1u);
  EXPECT_EQ(ahead.DecodesEnded(), 1u);
  EXPECT_EQ(ready_.load(), 1) << "the end is told for the photo wanted only";
  EXPECT_FALSE(ahead.Ended(Path("a.jpg")));
  EXPECT_TRUE(ahead.Ended(Path("b.jpg")));
  mg::StillPicture picture;
  EXPECT_EQ(ahead.Take(Path("a.jpg"), picture), Taken::None);
  ASSERT_EQ(ahead.Take(Path("b.jpg"), picture), Taken::Decoded);
  EXPECT_EQ(picture.Width, 4);
  EXPECT_EQ(picture.Pixels[0], 0x123456u);
  EXPECT_EQ(ahead.Take(Path("b.jpg"), picture), Taken::None) << "a decode was handed over twice";
}

TEST_F(PictureAhead, APhotoChangedSinceItsDecodeOrCancelledIsReadAnew) {
  held_.Open();
  TPictureAhead ahead(held_.Decoder(), [this] { ++ready_; });
  mg::StillPicture picture;
  struct Case {
    const char* name;
    bool rewrite, cancel;
    Taken taken;
  };
  for (const Case& c : {Case{"a.jpg", false, false, Taken::Decoded}, Case{"bad.jpg", false, false, Taken::Unreadable},
                        Case{"b.jpg", true, false, Taken::None}, Case{"a.jpg", false, true, Taken::None}}) {
    SCOPED_TRACE(c.name);
    ahead.Start(Path(c.name));
    ASSERT_TRUE(ahead.WaitIdle(60'000));
    ASSERT_TRUE(ahead.Ended(Path(c.name)));
    if (c.rewrite) std::ofstream(Path(c.name)) << "another picture, longer than the first";
    if (c.cancel) ahead.Cancel();
    EXPECT_EQ(ahead.Take(Path(c.name), picture), c.taken);
  }
}

// The picture reader stops at a row once told to, and says it read
// nothing: a photo given up costs the rows it had reached, not its whole
// decode. The rows the decode wrote are counted in the reader's bitmap
// (made zeroed, and the picture has no black row).
TEST(PlayerPictureCancel, TheReaderStopsWhenTheDecodeIsGivenUp) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  testsupport::TempFolder temp("vorix-player-cancel");
  auto rowsWritten = [](imaging::TIKBitmap& b) {
    int32_t rows = 0;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
      rows += std::any_of(row, row + b.RowLength(), [](uint8_t v) { return v != 0; }) ? 1 : 0;
    }
    return rows;
  };
  for (const char* name : {"photo.jpg", "photo.png"}) {
    SCOPED_TRACE(name);
    const std::string file = temp.Path() + "/" + name;
    ASSERT_EQ(std::system(("convert -size 1600x1200 xc:'#c08040' '" + file + "'").c_str()), 0);
    std::atomic<bool> cancel{false};
    imaging::TIKBitmap whole;
    ASSERT_TRUE(app::ReadBitmapForPlayer(file, whole, &cancel));
    ASSERT_EQ(whole.Height(), 1200);
    EXPECT_EQ(rowsWritten(whole), 1200);
    cancel = true;
    imaging::TIKBitmap givenUp;
    EXPECT_FALSE(app::ReadBitmapForPlayer(file, givenUp, &cancel));
    EXPECT_LT(rowsWritten(givenUp), 1200 / 8) << "the decode went on after it was given up";
    mg::StillPicture none;
    EXPECT_FALSE(app::ReadPictureForPlayer(file, none, &cancel));
    EXPECT_EQ(none.PixelCount, 0u);
  }
}

}  // namespace
