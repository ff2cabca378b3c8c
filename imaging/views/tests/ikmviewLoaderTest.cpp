// Background thumbnail loading with real threads: the pool limit, aborts
// when a slot scrolls away or goes, a cancel that does not hang on a
// reader stuck in the file system, and the scheduler's wake-up under a
// queue-then-idle race. Stuck readers are named pipes that a feeder
// thread serves only when the test says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ikmetafileHelper.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/core/tests/IkImageFixtures.h"
#include "imaging/core/tests/IkLoadCost.h"
#include "imaging/views/ikmio.h"
#include "imaging/views/ikmview.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "imaging/views/tests/OpenDescriptors.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace imaging {
namespace {

using namespace forms;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture whose opening does not come back until the test lets it, as
// on a slow disk or share: a regular file, empty until served, held by the
// file streams' opening hook (a pipe, which once stood for it, is refused
// as a picture now).
class StuckFile {
public:
  explicit StuckFile(std::string path) : path_(std::move(path)) {
    std::ofstream(path_, std::ios::binary);
    std::lock_guard lock(Held().mutex);
    if (Held().files.empty()) rtl::SetRegularFileOpenedHook(&Hold);
    Held().files[path_] = {};
  }
  ~StuckFile() {
    {
      std::lock_guard lock(Held().mutex);
      Held().files.erase(path_);
      if (Held().files.empty()) rtl::SetRegularFileOpenedHook(nullptr);
    }
    Held().changed.notify_all();
    ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  // Returns once a reader has opened the file; the reader then waits.
  void WaitForReader() {
    std::unique_lock lock(Held().mutex);
    ASSERT_TRUE(Held().changed.wait_for(lock, std::chrono::seconds(120), [&] { return Held().files[path_].arrived; }))
        << "no reader opened " << path_;
  }
  // The file holds `bytes`, and its reader goes on.
  void Serve(const std::string& bytes) {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    {
      std::lock_guard lock(Held().mutex);
      Held().files[path_].released = true;
    }
    Held().changed.notify_all();
  }

private:
  struct State {
    bool arrived = false;
    bool released = false;
  };
  struct Files {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, State> files;
  };
  static Files& Held() {
    static Files files;
    return files;
  }
  static void Hold(const std::string& name) {
    std::unique_lock lock(Held().mutex);
    auto it = Held().files.find(name);
    if (it == Held().files.end()) return;
    it->second.arrived = true;
    Held().changed.notify_all();
    Held().changed.wait(lock, [&] {
      auto now = Held().files.find(name);
      return now == Held().files.end() || now->second.released;
    });
  }

  std::string path_;
};

class ThumbLoaderTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    ::signal(SIGPIPE, SIG_IGN);
    folder = temp_.Path();
    picture = folder + "/picture.jpg";
    ASSERT_EQ(std::system(("convert -size 320x240 plasma:red-blue -quality 85 " + picture).c_str()), 0);
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 600, 400);
    view = new TImgKitMView(form);
    view->SetBorderStyle(bsNone);
    view->SetParent(form);
    view->SetStoreType(iktThumb);
    view->SetThumbWidth(80);
    view->SetThumbHeight(60);
    view->SetGridWidth(-1);
    // Six columns and five rows of cells are visible.
    view->SetBounds(0, 0, 6 * 84 + 4, 5 * 64 + 4);
    form->Show();
    Pump();
  }
  void TearDown() override { FormsFixture::TearDown(); }
  void Paint() {
    view->Invalidate();
    Pump();
  }
  testsupport::TempFolder temp_{"vorix-ikload"};
  std::string folder, picture;
  TForm* form = nullptr;
  TImgKitMView* view = nullptr;
};

TEST_F(ThumbLoaderTest, ThirtyVisibleSlotsRunFiveLoadersAtATime) {
  std::vector<int32_t> wrong;
  view->OnWrongImage = [&](TObject*, TIKBitmap*, int32_t idx, bool&) { wrong.push_back(idx); };
  int allShown = 0;
  view->OnAllDisplayed = [&](TObject*) { ++allShown; };
  for (int32_t i = 0; i < 30; ++i) {
    view->InsertImageNoSelect(i);
    view->SetImageFileName(i, picture);
  }
  Paint();
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(view->LoadsStarted(), 30);
  EXPECT_EQ(view->PeakLoaderCount(), 5);
  for (int32_t i = 0; i < 30; ++i) {
    ASSERT_TRUE(view->HasStoredImage(i)) << i;
    EXPECT_EQ(view->GetStoredWidth(i), 80) << i;
    EXPECT_EQ(view->GetStoredHeight(i), 60) << i;
    EXPECT_EQ(view->GetImageOriginalWidth(i), 320) << i;
  }
  EXPECT_TRUE(wrong.empty());
  // The completions asked for a paint, which shows every slot at last.
  Pump();
  Paint();
  EXPECT_EQ(allShown, 1);
  EXPECT_EQ(view->LoaderCount(), 0);
}

// A camera picture becomes the library's own eighth-size decode (djpeg's
// pixels) reduced into the box by the fast linear filter, pixel for pixel,
// whether a loader or the view itself reads it.
TEST_F(ThumbLoaderTest, ThumbnailsAreTheEighthSizeDecodeReducedIntoTheBox) {
  VORIX_NEED_TOOL(testtools::OnPath("djpeg"), "djpeg (libjpeg-turbo-progs)");
  const std::string photo = folder + "/photo.jpg", eighth = folder + "/photo.ppm";
  ASSERT_TRUE(
      testing::RunTool("convert -seed 5 -size 1600x1200 plasma:fractal -attenuate 0.4 +noise Gaussian "
                       "-quality 92 -sampling-factor 2x2 " +
                       photo));
  ASSERT_TRUE(testing::RunTool("djpeg -dct int -scale 1/8 -outfile " + eighth + " " + photo));
  const testing::RgbaImage decoded = testing::ReadPnm(eighth);
  ASSERT_EQ(decoded.width, 200);
  TIKBitmap small;
  small.Allocate(decoded.width, decoded.height, ikRGB24);
  for (int32_t y = 0; y < decoded.height; ++y)
    for (int32_t x = 0; x < decoded.width; ++x) {
      const uint8_t* p = decoded.At(x, y);
      small.SetPixelRGB24(x, y, TRGB{p[2], p[1], p[0]});
    }
  TIKBitmap expected;
  expected.Allocate(80, 60, ikRGB24);
  Resample24(&small, &expected, rfFastLinear);

  view->InsertImageNoSelect(0);
  view->SetImageFileName(0, photo);
  Paint();
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(view->LoadsStarted(), 1);
  view->InsertImageNoSelect(1);
  ASSERT_TRUE(view->SetImageFromFile(1, photo));
  for (int32_t slot : {0, 1}) {
    SCOPED_TRACE(slot);
    TIKBitmap* thumb = view->GetTIKBitmap(slot);
    ASSERT_NE(thumb, nullptr);
    ASSERT_EQ(thumb->Width(), 80);
    ASSERT_EQ(thumb->Height(), 60);
    int differing = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x) {
        const TRGB a = thumb->GetPixelRGB24(x, y), b = expected.GetPixelRGB24(x, y);
        differing += a.r != b.r || a.g != b.g || a.b != b.b;
      }
    EXPECT_EQ(differing, 0);
    view->ReleaseTIKBitmap(thumb, false);
  }
}

// A metafile claiming 9000 x 9000 pixels is drawn for its thumbnail near
// the thumbnail's box: a helper that may draw no more than 1000 x 1000
// draws it, and the slot keeps the claimed size as the picture's own.
TEST_F(ThumbLoaderTest, AMetafilesThumbnailIsDrawnNearTheBoxNotAtItsClaim) {
  const std::string claim = folder + "/claim.jpg";
  testing::WriteBytes(claim, testing::ClaimingPlaceable(9000));
  setenv("VORIX_METAFILE_FAULT", "small", 1);
  SetMetafileHelper(VORIX_TEST_FAULTY_METAFILE_HELPER, 0);
  std::vector<int32_t> wrong;
  view->OnWrongImage = [&](TObject*, TIKBitmap*, int32_t idx, bool&) { wrong.push_back(idx); };
  view->InsertImageNoSelect(0);
  view->SetImageFileName(0, claim);
  Paint();
  const bool done = view->WaitForBackgroundLoads(60000);
  SetMetafileHelper("", 0);
  unsetenv("VORIX_METAFILE_FAULT");
  ASSERT_TRUE(done);
  EXPECT_TRUE(wrong.empty()) << "the claim was drawn at a size the helper refuses";
  ASSERT_TRUE(view->HasStoredImage(0));
  EXPECT_EQ(view->GetImageOriginalWidth(0), 9000);
  TIKBitmap* thumb = view->GetTIKBitmap(0);
  ASSERT_NE(thumb, nullptr);
  const TRGB middle = thumb->GetPixelRGB24(thumb->Width() / 2, thumb->Height() / 2);
  EXPECT_EQ(middle.r, 0x80);
  view->ReleaseTIKBitmap(thumb, false);
}

// Under a reader's name or under one no format has, a file without a
// picture gets the placeholder from its loader.
TEST_F(ThumbLoaderTest, AnUnreadableFileGetsThePlaceholderFromItsLoader) {
  const std::string bad = folder + "/bad.jpg", unclaimed = folder + "/notes.dat";
  { std::ofstream(bad) << "no picture in here"; }
  { std::ofstream(unclaimed) << "no picture in here"; }
  std::vector<int32_t> wrong;
  view->OnWrongImage = [&](TObject*, TIKBitmap*, int32_t idx, bool&) { wrong.push_back(idx); };
  for (int32_t i = 0; i < 4; ++i) {
    view->InsertImageNoSelect(i);
    view->SetImageFileName(i, i == 1 ? bad : i == 3 ? unclaimed : picture);
  }
  Paint();
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  std::sort(wrong.begin(), wrong.end());
  EXPECT_EQ(wrong, (std::vector<int32_t>{1, 3}));
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(view->HasStoredImage(i)) << i;
  // The placeholder is the thumbnail box itself.
  for (const int32_t i : {1, 3}) {
    EXPECT_EQ(view->GetStoredWidth(i), 80) << i;
    EXPECT_EQ(view->GetStoredHeight(i), 60) << i;
  }
}

// Two plain anymaps of netpbm cut to their first bytes, named as photos:
// the browser shows each (what was read of it) for a small fraction of a
// second of processor time, not the seconds of reading the file again for
// every sample its header promised.
TEST_F(ThumbLoaderTest, CutPlainAnymapsNamedAsPhotosCostLittle) {
  const std::string cut[] = {folder + "/cut-gray.jpg", folder + "/cut-colour.jpg"};
  ASSERT_TRUE(testing::RunTool("pgmramp -lr 1920 1080 | pnmtoplainpnm | head -c 24 > " + cut[0]));
  ASSERT_TRUE(testing::RunTool("ppmmake rgb:ff/80/00 1920 1080 | pnmtoplainpnm | head -c 25 > " + cut[1]));
  std::vector<int32_t> wrong;
  view->OnWrongImage = [&](TObject*, TIKBitmap*, int32_t idx, bool&) { wrong.push_back(idx); };
  for (int32_t i = 0; i < 2; ++i) {
    view->InsertImageNoSelect(i);
    view->SetImageFileName(i, cut[i]);
  }
  const double before = loadcost::CpuSeconds();
  Paint();
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_LT(loadcost::CpuSeconds() - before, 1.0);
  EXPECT_TRUE(wrong.empty());
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(view->GetImageOriginalWidth(i), 1920) << i;
}

TEST_F(ThumbLoaderTest, AFramePictureOrAnImageIdIsNeverQueued) {
  std::vector<int32_t> asked;
  TIKBitmap given;
  given.Allocate(40, 30, ikRGB24);
  view->OnImageIDRequestEx = [&](TObject*, int32_t id, TIKBitmap*& bitmap) {
    asked.push_back(id);
    bitmap = &given;
  };
  view->InsertImageNoSelect(0);
  view->SetImageFileName(0, picture + "::2");
  view->InsertImageNoSelect(1);
  view->SetImageID(1, 7);
  EXPECT_FALSE(view->QueueLoad(0));
  EXPECT_FALSE(view->QueueLoad(1));
  EXPECT_EQ(view->QueuedLoadCount(), 0);
  // Painting asks the handler for the picture of the slot with an ID.
  Paint();
  EXPECT_EQ(asked, (std::vector<int32_t>{7}));
  EXPECT_TRUE(view->HasStoredImage(1));
  EXPECT_TRUE(view->WaitForBackgroundLoads(10000));
  EXPECT_EQ(view->LoadsStarted(), 0);
}

TEST_F(ThumbLoaderTest, ScrollingASlotAwayAbortsItsLoadAndStoresNothing) {
  StuckFile stuck(folder + "/stuck.jpg");
  std::vector<int32_t> wrong;
  view->OnWrongImage = [&](TObject*, TIKBitmap*, int32_t idx, bool&) { wrong.push_back(idx); };
  view->SetGridWidth(1);
  for (int32_t i = 0; i < 20; ++i) view->InsertImageNoSelect(i);
  view->SetImageFileName(0, stuck.Path());
  Paint();
  stuck.WaitForReader();
  EXPECT_EQ(view->LoaderCount(), 1);
  // Far down: slot 0 is out of view, and the next paint tells its reader to stop.
  view->SetViewY(100000);
  Paint();
  stuck.Serve(ReadFile(picture));
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(view->LoadsStarted(), 1);
  EXPECT_FALSE(view->HasStoredImage(0));
  // An aborted reader draws no placeholder for a slot that is not its own.
  EXPECT_TRUE(wrong.empty());
}

TEST_F(ThumbLoaderTest, LoadsFollowTheirSlotWhenOthersComeOrGo) {
  StuckFile first(folder + "/first.jpg"), second(folder + "/second.jpg");
  for (int32_t i = 0; i < 4; ++i) view->InsertImageNoSelect(i);
  view->SetImageFileName(1, first.Path());
  view->SetImageFileName(2, second.Path());
  view->QueueLoad(1);
  first.WaitForReader();
  view->QueueLoad(2);
  second.WaitForReader();
  // A slot before both: the loads now belong to slots 2 and 3.
  view->InsertImageNoSelect(0);
  // The first picture's slot goes: its load with it.
  view->DeleteImage(2);
  first.Serve(ReadFile(picture));
  second.Serve(ReadFile(picture));
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(view->GetImageFileName(2), second.Path());
  EXPECT_TRUE(view->HasStoredImage(2));
  for (int32_t i : {0, 1, 3}) EXPECT_FALSE(view->HasStoredImage(i)) << i;
}

// A loader hands the loaded picture's parameters to its slot's record in
// the view's multi-image component while this thread inserts a slot, and
// with it a record. The picture is decoded while the slot goes in, and
// this thread waits for the load's end right after the record went in,
// without touching the view's lock (it watches for the update message):
// the record list must not be read while it is written (the thread
// sanitizer watches it). One record per slot stays.
TEST_F(ThumbLoaderTest, ARecordInsertedAsALoaderHandsOverItsParameters) {
  TImgKitMIO* mio = view->GetMultiIO();
  StuckFile stuck(folder + "/stuck.jpg");
  for (int32_t i = 0; i < 4; ++i) view->InsertImageNoSelect(i);
  view->SetImageFileName(3, stuck.Path());
  Paint();
  view->QueueLoad(3);
  stuck.WaitForReader();
  bool served = false, updated = false;
  const intptr_t observer = view->RegisterObserverCallback([&](TObject*, int32_t change) {
    if (change != ikvcChanged || view->GetChangeKind() != ikmcInsert || served) return;
    served = true;
    win::MSG m{};
    for (int i = 0; i < 20000000 && !updated; ++i)
      updated = win::PeekMessage(&m, view->Handle(), IKMSG_UPDATE, IKMSG_UPDATE, win::PM_NOREMOVE);
  });
  // The picture arrives now; the loader decodes it while the slot goes in.
  stuck.Serve(ReadFile(picture));
  view->InsertImageNoSelect(0);
  view->RemoveObserverHandle(observer);
  EXPECT_TRUE(updated) << "the load ended";
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(mio->ParamsCount(), view->GetImageCount());
  EXPECT_TRUE(view->HasStoredImage(4));
}

TEST_F(ThumbLoaderTest, AnImageLoadedAtOnceMeanwhileIsNotReplacedByTheLoader) {
  StuckFile stuck(folder + "/stuck.jpg");
  const std::string wide = folder + "/wide.jpg";
  ASSERT_EQ(std::system(("convert -size 200x50 xc:green " + wide).c_str()), 0);
  view->InsertImageNoSelect(0);
  view->SetImageFileName(0, stuck.Path());
  view->QueueLoad(0);
  stuck.WaitForReader();
  ASSERT_TRUE(view->SetImageFromFile(0, wide));
  stuck.Serve(ReadFile(picture));
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_EQ(view->GetStoredWidth(0), 80);
  EXPECT_EQ(view->GetStoredHeight(0), 20);
}

TEST_F(ThumbLoaderTest, CancelReturnsAfterAboutASecondWhileAReaderIsStuck) {
  // Named as a JPEG: a pipe cannot be probed for its format, and a file of
  // no known kind would end its load at once instead of waiting for bytes.
  StuckFile stuck(folder + "/stuck.jpg");
  view->InsertImageNoSelect(0);
  view->SetImageFileName(0, stuck.Path());
  view->QueueLoad(0);
  stuck.WaitForReader();
  {
    rtl::ScopedVirtualClock clock;
    const uint64_t start = rtl::GetTickCount64();
    view->CancelBackgroundLoads();
    EXPECT_EQ(rtl::GetTickCount64() - start, 1000u);
  }
  EXPECT_EQ(view->LoaderCount(), 1);
  EXPECT_EQ(view->QueuedLoadCount(), 0);
  // Once the file answers the reader ends and is collected; nothing lands.
  stuck.Serve(ReadFile(picture));
  ASSERT_TRUE(view->WaitForBackgroundLoads(60000));
  EXPECT_FALSE(view->HasStoredImage(0));
}

TEST_F(ThumbLoaderTest, ARequestQueuedAsTheSchedulerGoesIdleIsNeverLost) {
  // Each round queues one load and waits for the scheduler to be idle
  // again, so the next request races with its going to sleep.
  view->InsertImageNoSelect(0);
  Paint();
  for (int round = 0; round < 300; ++round) {
    view->DeleteImage(0);
    view->InsertImageNoSelect(0);
    view->SetImageFileName(0, picture);
    ASSERT_TRUE(view->QueueLoad(0));
    ASSERT_TRUE(view->WaitForBackgroundLoads(20000)) << "round " << round;
    ASSERT_TRUE(view->HasStoredImage(0)) << "round " << round;
  }
  EXPECT_EQ(view->LoadsStarted(), 300);
}

TEST_F(ThumbLoaderTest, TheViewGoesWhileLoadsAreRunning) {
  for (int32_t i = 0; i < 30; ++i) {
    view->InsertImageNoSelect(i);
    view->SetImageFileName(i, picture);
  }
  Paint();
  const win::HWND handle = view->Handle();
  delete view;
  view = nullptr;
  // Freeing waited for every load it had started: none still reads the
  // picture, and the window is gone.
  EXPECT_EQ(viewtest::DescriptorsOpenOn(picture), 0);
  EXPECT_FALSE(win::IsWindow(handle));
  Pump();
}

}  // namespace
}  // namespace imaging
