// The thumbnail view's model: slots and the selection across inserts and
// deletes, the change notices, caption gaps, storing images in the two
// store types, synchronous loads of real files (pictures made by
// ImageMagick, clips made by ffmpeg) and the placeholder of a failed load.
#include "imaging/views/ikmview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsImageList.h"
#include "imaging/core/imgkitio.h"
#include "imaging/core/imgkitprocResample.h"
#include "imaging/core/tests/IkMediaTestSupport.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/tests/IkTestFolder.h"
#include "imaging/views/ikmio.h"
#include "platform/rtl/Text.h"

namespace imaging {
namespace {

using forms::TObject;

// Captions are wide strings, so the tests pass their narrow literals through here both when
// setting a caption and when comparing it.
rtl::WideString W(const char* s) { return rtl::AnsiToWide(s); }

// The view with the slot count given, nothing selected afterwards.
std::unique_ptr<TImgKitMView> ViewWith(int32_t slots) {
  auto view = std::make_unique<TImgKitMView>(nullptr);
  // Index i equals the number of slots so far, so each insert lands at the end and the slots keep
  // the order of the loop.
  for (int32_t i = 0; i < slots; ++i) view->InsertImageNoSelect(i);
  return view;
}

// Records every change notice observers see.
struct NoticeLog {
  // Pairs of change kind and slot index, in the order the notices came.
  std::vector<std::pair<int32_t, int32_t>> notices;
  // Null until Attach; the destructor takes it as the sign that there is a callback to remove.
  TImgKitMView* view_ = nullptr;
  intptr_t handle_ = -1;
  // The callback holds a pointer to this log, so it has to be removed before the log's memory
  // goes. The view must still exist then: a test declares its log after the view, so that the log
  // is destroyed first.
  ~NoticeLog() {
    if (view_) view_->RemoveObserverHandle(handle_);
  }
  // Call once for a log, and do not copy or move the log afterwards, as the registered callback
  // keeps its address.
  void Attach(TImgKitMView& view) {
    view_ = &view;
    handle_ = view.RegisterObserverCallback([this, &view](TObject*, int32_t change) {
      // The callback is given only the change code, so kind and index are read from the view while
      // the notice is still going out; afterwards the kind is back at ikmcNone. Notices without a
      // kind are left out of the log.
      if (change == ikvcChanged && view.GetChangeKind() != ikmcNone)
        notices.emplace_back(view.GetChangeKind(), view.GetChangeIndex());
    });
  }
};

TEST(ThumbnailSlots, InsertAppendsPastTheEndAndSelectsTheNewSlot) {
  auto view = ViewWith(0);
  NoticeLog log;
  log.Attach(*view);
  EXPECT_EQ(view->AppendImage(), 0);
  EXPECT_EQ(view->SelectedImage(), 0);
  view->InsertImageNoSelect(1);
  view->InsertImageNoSelect(2);
  ASSERT_EQ(view->GetImageCount(), 3);
  // With three slots, index 99 is past the end: the slot becomes number 3, and InsertImage selects
  // it.
  view->InsertImage(99);
  EXPECT_EQ(view->GetImageCount(), 4);
  EXPECT_EQ(view->SelectedImage(), 3);
  // The same clamping without selecting: 7 becomes slot 4, while the selection stays on slot 3.
  view->InsertImageNoSelect(7);
  EXPECT_EQ(view->GetImageCount(), 5);
  EXPECT_EQ(view->SelectedImage(), 3);
  // The second number is the index the slot really got, not the one asked for: 99 is reported as 3
  // and 7 as 4.
  const std::vector<std::pair<int32_t, int32_t>> expected{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(log.notices, expected);
  // The notice lives only through its own notification.
  EXPECT_EQ(view->GetChangeKind(), ikmcNone);
}

// Each case checks the selected index and also which picture stands there, since an index alone
// can stay the same while the picture under it changes. With five slots, 2 selected and 2 deleted,
// the selection is still 2 but now shows "slot3". With 3 selected and 1 deleted, the index falls
// to 2 and the picture is still "slot3".
TEST(ThumbnailSlots, DeletingASlotKeepsASensibleSelection) {
  struct Case {
    const char* name;
    int32_t count, selected, deleted, expectSelected;
    int32_t expectPicture;  // the slot number, before the delete, now selected (-1: none)
  };
  for (const Case& c :
       {Case{"selected in the middle: the next slot moves into its place", 5, 2, 2, 2, 3},
        Case{"selected last slot: the new last slot", 5, 4, 4, 3, 3},
        Case{"a slot before the selected one: same slot, index one less", 5, 3, 1, 2, 3},
        Case{"a slot after the selected one", 5, 1, 3, 1, 1}, Case{"nothing selected stays so", 5, -1, 2, -1, -1},
        Case{"the only slot", 1, 0, 0, -1, -1}, Case{"out of range deletes nothing", 3, 1, 3, 1, 1}}) {
    SCOPED_TRACE(c.name);
    auto view = ViewWith(c.count);
    // The names only label the slots, so that a picture can be recognised after its index has
    // shifted; no file is read for them.
    for (int32_t i = 0; i < c.count; ++i) view->SetImageFileName(i, "slot" + std::to_string(i));
    if (c.selected >= 0) view->SetSelectedImage(c.selected);
    // Attached after the slots are built and selected, so the log holds what the delete alone
    // reports.
    NoticeLog log;
    log.Attach(*view);
    view->DeleteImage(c.deleted);
    // No case uses a negative index, so the upper bound is the only one to check.
    const bool deleted = c.deleted < c.count;
    EXPECT_EQ(view->GetImageCount(), deleted ? c.count - 1 : c.count);
    EXPECT_EQ(view->SelectedImage(), c.expectSelected);
    if (c.expectPicture >= 0) {
      EXPECT_EQ(view->GetImageFileName(view->SelectedImage()), "slot" + std::to_string(c.expectPicture));
    }
    if (deleted) {
      ASSERT_EQ(log.notices.size(), 1u);
      // The notice carries the index the slot had before it went. The braces make the kind an
      // int32_t, so that the pair has the same type as those in the log.
      EXPECT_EQ(log.notices[0], std::make_pair(int32_t{ikmcDelete}, c.deleted));
    } else {
      EXPECT_TRUE(log.notices.empty());
    }
  }
}

// The insert at 0 moves "p1" from slot 1 to slot 2. The single selection and the multi-selection
// list both hold indices, so both have to be shifted, or they would point at "p0".
TEST(ThumbnailSlots, InsertingBeforeTheSelectionKeepsTheSamePictureSelected) {
  auto view = ViewWith(3);
  view->SetEnableMultiSelect(true);
  for (int32_t i = 0; i < 3; ++i) view->SetImageFileName(i, "p" + std::to_string(i));
  view->SetSelectedImage(1);
  view->InsertImageNoSelect(0);
  EXPECT_EQ(view->SelectedImage(), 2);
  EXPECT_EQ(view->GetImageFileName(view->SelectedImage()), "p1");
  EXPECT_EQ(view->GetMultiSelectedCount(), 1);
  EXPECT_EQ(view->GetMultiSelectedImage(0), 2);
}

TEST(ThumbnailSlots, GettersAnswerNeutrallyOutOfRangeAndSettersIgnoreIt) {
  auto view = ViewWith(2);
  EXPECT_EQ(view->GetImageFileName(-1), "");
  // The caption getters hand out a pointer and answer null out of range, unlike the name getter,
  // so a caller with an unchecked index has to test the result.
  EXPECT_EQ(view->GetImageBottomText(-1), nullptr);
  EXPECT_EQ(view->GetImageBottomText(2), nullptr);
  // Zero is also a real row and column, so this answer does not tell a caller that the index was
  // bad.
  EXPECT_EQ(view->GetImageRow(5), 0);
  EXPECT_EQ(view->GetImageCol(-3), 0);
  // The argument is a position in the list of selected slots, not a slot number; with nothing
  // selected even position 0 is out of range.
  EXPECT_EQ(view->GetMultiSelectedImage(0), -1);
  // Two slots have the indices 0 and 1, so 2 is the first one past the end.
  view->SetImageFileName(2, "x");
  view->SetImageDelayTime(-1, 5);
  view->SetSelectedImage(7);
  EXPECT_EQ(view->SelectedImage(), -1);
  // A new slot has no name, no ID and the view's background.
  EXPECT_EQ(view->GetImageFileName(0), "");
  // An ID of -1 stands for no ID; 0 is not used for it.
  EXPECT_EQ(view->GetImageID(0), -1);
  EXPECT_EQ(view->GetImageDelayTime(0), 0);
  // Setting a file name forgets an image ID.
  view->SetImageID(1, 4);
  view->SetImageFileName(1, "b.jpg");
  EXPECT_EQ(view->GetImageID(1), -1);
  EXPECT_EQ(view->GetImageFileName(1), "b.jpg");
}

TEST(ThumbnailSlots, ClearEmptiesTheViewAndItsLists) {
  auto view = ViewWith(4);
  view->SetSelectedImage(2);
  TIKBitmap b;
  b.Allocate(5, 5, ikRGB24);
  // Gives the image list something to lose, so that the zero count after Clear means a release and
  // not a list that was empty all along.
  view->SetIKBitmap(1, &b);
  view->Clear();
  EXPECT_EQ(view->GetImageCount(), 0);
  EXPECT_EQ(view->SelectedImage(), -1);
  EXPECT_EQ(view->ImageList().ImageCount(), 0);
  // Numbering starts again at 0 after Clear.
  EXPECT_EQ(view->AppendImage(), 0);
}

// ------------------------------------------------------------ captions

int32_t TextHeightIn(forms::TFont* font, const char* text) {
  forms::TBitmap surface;
  surface.SetSize(1, 1);
  surface.Canvas()->SetFont(font);
  return surface.Canvas()->TextHeight(text);
}

TEST(ThumbnailCaptions, CaptionsRaiseTheirGapsAndNeverLowerThem) {
  for (TIKMStyle style : {ikmsFlat, ikmsACD}) {
    SCOPED_TRACE(style == ikmsFlat ? "flat" : "3-D");
    auto view = ViewWith(2);
    view->SetStyle(style);
    EXPECT_EQ(view->BottomGap(), 0);
    TIKMText* big = view->GetImageBottomText(0);
    // The size is set before the caption, because setting the caption is what raises the gap, by
    // the height of the text in the font of that moment.
    big->Font()->SetSize(20);
    const int32_t h = TextHeightIn(big->Font(), "movie.avi");
    // A height near zero would let the gap checks pass without showing anything.
    ASSERT_GT(h, 10);
    big->SetCaption(W("movie.avi"));
    EXPECT_EQ(big->Caption(), W("movie.avi"));
    // The bottom margin depends on the style: a text 30 pixels high makes a gap of 32 in the flat
    // style and 34 in the other.
    EXPECT_EQ(view->BottomGap(), style == ikmsFlat ? h + 2 : h + 4);
    const int32_t raised = view->BottomGap();
    TIKMText* small = view->GetImageBottomText(1);
    small->Font()->SetSize(6);
    small->SetCaption(W("a"));
    // The gap belongs to the whole view, not to a slot, so it stays at the tallest caption set so
    // far.
    EXPECT_EQ(view->BottomGap(), raised);

    TIKMText* top = view->GetImageTopText(0);
    top->SetCaption(W("Top"));
    // The upper gap adds 2 in both styles, unlike the bottom one.
    EXPECT_EQ(view->UpperGap(), TextHeightIn(top->Font(), "Top") + 2);
    const int32_t upper = view->UpperGap(), bottom = view->BottomGap();
    TIKMText* info = view->GetImageInfoText(0);
    // Far larger than the other two fonts, so either gap would grow visibly if info captions
    // counted towards it.
    info->Font()->SetSize(40);
    info->SetCaption(W("info"));
    EXPECT_EQ(view->UpperGap(), upper);
    EXPECT_EQ(view->BottomGap(), bottom);
  }
}

// ------------------------------------------------------------ storing

TEST(ThumbnailStore, ThumbStoreFitsEachImageIntoTheBoxAndKeepsTheFullSize) {
  struct Case {
    int32_t w, h, expectW, expectH;
  };
  auto view = ViewWith(1);
  view->SetStoreType(iktThumb);
  view->SetThumbWidth(80);
  view->SetThumbHeight(60);
  // The scale is the smaller of 80/w and 60/h, and small images are enlarged too. 40x20 takes
  // min(2, 3) = 2 and becomes 80x40; 240x480 takes 1/8 and becomes 30x60. 4000x10 takes 1/50,
  // which would leave a height of 0.2, so a side is kept at 1 pixel at least.
  for (const Case& c : {Case{40, 20, 80, 40}, Case{1600, 1200, 80, 60}, Case{240, 480, 30, 60}, Case{80, 60, 80, 60},
                        Case{4000, 10, 80, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TIKBitmap b;
    b.Allocate(c.w, c.h, ikRGB24);
    b.Fill(0);
    b.SetPixelRGB24(c.w - 1, c.h - 1, TRGB{0, 0, 255});
    view->SetIKBitmap(0, &b);
    EXPECT_EQ(view->GetStoredWidth(0), c.expectW);
    EXPECT_EQ(view->GetStoredHeight(0), c.expectH);
    // The original size is kept next to the stored one, as it cannot be worked out from the
    // thumbnail once the fractions are gone.
    EXPECT_EQ(view->GetImageOriginalWidth(0), c.w);
    EXPECT_EQ(view->GetImageOriginalHeight(0), c.h);
    EXPECT_EQ(view->ImageList().ImageCount(), 1);  // the previous image was released
  }
  // iktNormal keeps the image as it is.
  view->SetStoreType(iktNormal);
  // Larger than the 80x60 box that is still set, so any fitting would show in the stored size.
  TIKBitmap big;
  big.Allocate(300, 200, ikRGB24);
  view->SetIKBitmap(0, &big);
  EXPECT_EQ(view->GetStoredWidth(0), 300);
  EXPECT_EQ(view->GetStoredHeight(0), 200);
  // A nil bitmap changes nothing.
  view->SetIKBitmap(0, nullptr);
  EXPECT_EQ(view->GetStoredWidth(0), 300);
}

TEST(ThumbnailStore, OneBitImagesBecomeGrayOnlyWhenResized) {
  auto view = ViewWith(2);
  view->SetStoreType(iktThumb);
  view->SetThumbWidth(80);
  view->SetThumbHeight(60);
  TIKBitmap page;
  // Twice the box in each direction, so this page has to be resampled, and averaged pixels need
  // more than one bit. The slot therefore holds 24-bit pixels.
  page.Allocate(160, 120, ikMono1);
  page.Fill(1);
  view->SetIKBitmap(0, &page);
  EXPECT_EQ(view->GetStoredPixelFormat(0), ikRGB24);
  TIKBitmap* stored = view->GetTIKBitmap(0);
  ASSERT_NE(stored, nullptr);
  // All bits are 1, which is white, so the averages must be exactly 255.
  const TRGB c = stored->GetPixelRGB24(40, 30);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 255);
  view->ReleaseTIKBitmap(stored, false);
  TIKBitmap fitting;
  // Exactly the box, so nothing is resampled and the one-bit format stays.
  fitting.Allocate(80, 60, ikMono1);
  view->SetIKBitmap(1, &fitting);
  EXPECT_EQ(view->GetStoredPixelFormat(1), ikMono1);
}

// The picture is black and wholly transparent, so a stored value of 128 can only come from the
// gray put behind transparent pixels. The alpha plane is reduced along with the colours and still
// reads 0.
TEST(ThumbnailStore, TransparentPixelsTurnGrayAndTheAlphaPlaneIsResampled) {
  auto view = ViewWith(1);
  view->SetStoreType(iktThumb);
  view->SetThumbWidth(40);
  view->SetThumbHeight(40);
  TIKBitmap b;
  b.Allocate(80, 80, ikRGB24);
  b.Fill(0);
  TIKBitmap* alpha = b.GetAlphaChannel();
  alpha->Fill(0);
  alpha->SetFull(false);
  view->SetIKBitmap(0, &b);
  TIKBitmap* stored = view->GetTIKBitmap(0);
  ASSERT_NE(stored, nullptr);
  const TRGB c = stored->GetPixelRGB24(20, 20);
  EXPECT_EQ(c.r, 128);
  EXPECT_EQ(c.b, 128);
  ASSERT_TRUE(stored->HasAlphaChannel());
  EXPECT_EQ(stored->GetAlphaPixel(20, 20), 0);
  view->ReleaseTIKBitmap(stored, false);
}

TEST(ThumbnailStore, ReplacingTheSelectedImageTellsObserversAndDropsTheLentBitmap) {
  auto view = ViewWith(2);
  view->SetSelectedImage(1);
  TIKBitmap b;
  b.Allocate(10, 10, ikRGB24);
  view->SetIKBitmap(1, &b);
  TIKBitmap* lent = view->GetCurrentIKBitmap();
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(lent->Width(), 10);
  int notified = 0;
  // Registered after the first image went in, so the count covers the replacement alone.
  view->RegisterObserverCallback([&](TObject*, int32_t) { ++notified; });
  TIKBitmap c;
  c.Allocate(20, 20, ikRGB24);
  view->SetIKBitmap(1, &c);
  EXPECT_EQ(notified, 1);
  // The picture is borrowed afresh, because replacing the image drops the one lent before; the old
  // pointer must not be used from here on. A width of 20 instead of 10 shows that no stale copy is
  // handed out.
  TIKBitmap* again = view->GetCurrentIKBitmap();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Width(), 20);
}

// ------------------------------------------------------------ loading real files

class ThumbnailFiles : public testing::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    view = std::make_unique<TImgKitMView>(nullptr);
    view->SetStoreType(iktThumb);
    view->SetThumbWidth(80);
    view->SetThumbHeight(60);
  }
  // The view goes before the base class tears down the folder, since the view can keep frame
  // readers on clips in it.
  void TearDown() override {
    view.reset();
    TempFolderTest::TearDown();
  }
  // A picture of one colour made by ImageMagick.
  std::string Picture(const std::string& name, int w, int h, const char* colour = "#2080C0") {
    const std::string path = folder_ + name;
    // TrueColor keeps ImageMagick from writing a picture of one colour as palette or gray, so the
    // readers get full colour wherever the format has it. The name is appended to folder_
    // directly, without a separator.
    const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                            "' -type TrueColor '" + path + "'";
    EXPECT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
    return path;
  }
  // Borrowing a slot that has no image loads it first, so this call can read the slot's file. The
  // pixel is copied out before the bitmap is given back.
  TRGB StoredPixel(int32_t index, int32_t x, int32_t y) {
    TIKBitmap* b = view->GetTIKBitmap(index);
    // ASSERT_NE cannot be used in a function that returns a value, hence the separate return
    // below.
    EXPECT_NE(b, nullptr);
    if (!b) return TRGB{};
    const TRGB c = b->GetPixelRGB24(x, y);
    view->ReleaseTIKBitmap(b, false);
    return c;
  }
  std::unique_ptr<TImgKitMView> view;
};

// A slot given another file (the browser's slot following a recording to
// its stamped name) shows that file's picture, not the one it held; under
// the same name it keeps it, until told to read its file again. Whoever
// borrowed the selected slot's picture hears of it.
TEST_F(ThumbnailFiles, ASlotGivenAnotherFileOrToldToReloadReadsItsFileAgain) {
  const std::string a = Picture("a.png", 40, 30, "#0000FF"), b = Picture("b.png", 40, 30, "#FF0000");
  view->AppendImage();
  view->SetImageFileName(0, a);
  view->SetSelectedImage(0);
  EXPECT_EQ(StoredPixel(0, 5, 5).b, 255);
  // Borrows the selected picture, so that there is a lent one to drop when the slot changes its
  // file.
  ASSERT_NE(view->GetCurrentIKBitmap(), nullptr);
  int notified = 0;
  view->RegisterObserverCallback([&](TObject*, int32_t) { ++notified; });
  view->SetImageFileName(0, a);
  EXPECT_TRUE(view->HasStoredImage(0)) << "the same file is not read again";
  view->SetImageFileName(0, b);
  // One notice for the two calls together: the renaming to the same file adds none.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(StoredPixel(0, 5, 5).r, 255);
  // Overwrites the file under the name the slot already has, which the view does not notice by
  // itself.
  Picture("b.png", 40, 30, "#00FF00");
  EXPECT_EQ(StoredPixel(0, 5, 5).r, 255) << "held until told";
  view->ReloadImage(0);
  EXPECT_EQ(StoredPixel(0, 5, 5).g, 255);
  TIKBitmap* current = view->GetCurrentIKBitmap();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GetPixelRGB24(5, 5).g, 255);
}

TEST_F(ThumbnailFiles, PictureFilesStoreFittedThumbnailsWithTheirFullSize) {
  struct Case {
    const char* name;
    int w, h, expectW, expectH;
  };
  // Fractions are cut off, not rounded: 1001x333 scales by 80/1001 to a height of 26.6, which is
  // stored as 26.
  for (const Case& c :
       {Case{"wide.jpg", 40, 20, 80, 40}, Case{"big.jpg", 1600, 1200, 80, 60}, Case{"tall.jpg", 240, 480, 30, 60},
        Case{"odd.jpg", 1001, 333, 80, 26}, Case{"wide.bmp", 40, 20, 80, 40}, Case{"big.bmp", 1600, 1200, 80, 60},
        Case{"tall.bmp", 240, 480, 30, 60}, Case{"wide.png", 40, 20, 80, 40}, Case{"big.png", 1600, 1200, 80, 60},
        Case{"tall.gif", 240, 480, 30, 60}, Case{"odd.gif", 1001, 333, 80, 26}}) {
    SCOPED_TRACE(c.name);
    const std::string file = Picture(c.name, c.w, c.h);
    const int32_t i = view->AppendImage();
    EXPECT_TRUE(view->SetImageFromFile(i, file));
    EXPECT_EQ(view->GetStoredWidth(i), c.expectW);
    EXPECT_EQ(view->GetStoredHeight(i), c.expectH);
    EXPECT_EQ(view->GetImageOriginalWidth(i), c.w);
    EXPECT_EQ(view->GetImageOriginalHeight(i), c.h);
    const TRGB px = StoredPixel(i, c.expectW / 2, c.expectH / 2);
    // The tolerance leaves room for the loss in JPEG coding.
    EXPECT_NEAR(px.r, 0x20, 4);
    EXPECT_NEAR(px.g, 0x80, 4);
    EXPECT_NEAR(px.b, 0xC0, 4);
    // The reader's parameters went to the slot's record.
    TIOParamsVals* params = view->GetMultiIO()->GetImageParams(i);
    ASSERT_NE(params, nullptr);
    const std::string name = c.name;
    // The last branch stands for GIF, the one remaining kind in the table; a new format in the
    // table needs its own branch here.
    EXPECT_EQ(params->FileType, name.ends_with(".jpg")   ? ioJPEG
                                : name.ends_with(".bmp") ? ioBMP
                                : name.ends_with(".png") ? ioPNG
                                                         : ioGIF);
  }
  // Slots and parameter records are matched by index, so their counts have to stay equal.
  EXPECT_EQ(view->GetMultiIO()->ParamsCount(), view->GetImageCount());
}

// Camera photos stand as ImageMagick's -auto-orient turns them, with the
// full size of the upright picture.
TEST_F(ThumbnailFiles, CameraPhotosOfEveryOrientationStandUpright) {
  const std::string data = std::string(VORIX_SOURCE_DIR) + "/imaging/core/tests/data/exif/";
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string file = data + "orient" + std::to_string(o) + ".jpg";
    const std::string ppm = folder_ + "upright" + std::to_string(o) + ".ppm";
    ASSERT_EQ(std::system(("convert " + file + " -auto-orient -resize 80x60 " + ppm + " 2>/dev/null").c_str()), 0);
    TIKBitmap expected;
    ASSERT_TRUE(testing::ReadPpm(ppm, expected));
    const int32_t i = view->AppendImage();
    ASSERT_TRUE(view->SetImageFromFile(i, file));
    ASSERT_EQ(view->GetStoredWidth(i), expected.Width());
    ASSERT_EQ(view->GetStoredHeight(i), expected.Height());
    // Orientations 5 to 8 include a quarter turn, so the 48x32 picture stands upright as 32x48.
    EXPECT_EQ(view->GetImageOriginalWidth(i), o >= 5 ? 32 : 48);
    EXPECT_EQ(view->GetImageOriginalHeight(i), o >= 5 ? 48 : 32);
    // The corner marks of the picture: sampled away from their edges, where
    // the two resamplers differ.
    for (const auto& [fx, fy] : {std::pair{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.5, 0.5}}) {
      // Scaling by the size less one keeps the sample inside the picture: 0.9 of a width of 80
      // gives x = 71.
      const int32_t x = static_cast<int32_t>(fx * (expected.Width() - 1));
      const int32_t y = static_cast<int32_t>(fy * (expected.Height() - 1));
      const TRGB got = StoredPixel(i, x, y), want = expected.GetPixelRGB24(x, y);
      EXPECT_NEAR(got.r, want.r, 48) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 48) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 48) << x << "," << y;
    }
  }
}

// A multi-image component that adjusts resolutions loads a picture of
// non-square pixels as a thumbnail, not as the question mark.
TEST_F(ThumbnailFiles, AdjustingTheResolutionKeepsThePicture) {
  const std::string file = folder_ + "pixels.jpg";
  // At 72 by 144 dots per inch a pixel is half as high as it is wide, so 100x50 pixels stand for
  // the shape of 100x25. Fitted into the box that is 80x20; without the adjustment it would be
  // 80x40.
  ASSERT_EQ(
      std::system(
          ("convert -size 100x50 xc:'#2080C0' -units PixelsPerInch -density 72x144 " + file + " 2>/dev/null").c_str()),
      0);
  // Has to be set before the load, which happens only when the bitmap is borrowed below.
  view->GetMultiIO()->AutoAdjustDPI = true;
  const int32_t i = view->AppendImage();
  view->SetImageFileName(i, file);
  TIKBitmap* b = view->GetTIKBitmap(i);
  ASSERT_NE(b, nullptr);
  view->ReleaseTIKBitmap(b, false);
  EXPECT_EQ(view->GetStoredWidth(i), 80);
  EXPECT_EQ(view->GetStoredHeight(i), 20);
  EXPECT_NEAR(StoredPixel(i, 40, 10).b, 0xC0, 4);
}

TEST_F(ThumbnailFiles, LargeThumbBoxesDoNotAskForEmbeddedThumbnails) {
  const std::string file = Picture("p.jpg", 640, 480);
  view->SetThumbWidth(300);
  view->SetThumbHeight(200);
  const int32_t i = view->AppendImage();
  ASSERT_TRUE(view->SetImageFromFile(i, file));
  TIOParamsVals* p = view->GetMultiIO()->GetImageParams(i);
  EXPECT_FALSE(p->RawGetEmbeddedPreview);
  // 640x480 is limited by the height here: 200/480 of 640 is 266.7, cut to 266.
  EXPECT_EQ(view->GetStoredWidth(i), 266);
  EXPECT_EQ(view->GetStoredHeight(i), 200);
}

TEST_F(ThumbnailFiles, ATextFileGivesTheQuestionMarkPlaceholder) {
  const std::string file = folder_ + "notes.txt";
  std::ofstream(file) << "not a picture at all\n";
  const int32_t i = view->AppendImage();
  // A failed load returns false and still leaves an image in the slot, so HasStoredImage does not
  // tell whether the file could be read.
  EXPECT_FALSE(view->SetImageFromFile(i, file));
  ASSERT_TRUE(view->HasStoredImage(i));
  EXPECT_EQ(view->GetStoredWidth(i), 80);
  EXPECT_EQ(view->GetStoredHeight(i), 60);
  TIKBitmap* b = view->GetTIKBitmap(i);
  ASSERT_NE(b, nullptr);
  // Only exact matches are counted; pixels of any other colour fall into none of the three.
  int white = 0, blue = 0, gray = 0;
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixelRGB24(x, y);
      if (c.r == 255 && c.g == 255 && c.b == 255) ++white;
      if (c.r == 0 && c.g == 0 && c.b == 255) ++blue;
      if (c.r == 128 && c.g == 128 && c.b == 128) ++gray;
    }
  }
  view->ReleaseTIKBitmap(b, false);
  EXPECT_EQ(StoredPixel(i, 0, 0).r, 255);
  EXPECT_GT(white, 80 * 60 / 2);
  EXPECT_GT(blue, 30);  // the glyph in front
  EXPECT_GT(gray, 10);  // its shadow, 3 pixels lower right
}

TEST_F(ThumbnailFiles, AWrongImageHandlerMayDrawThePlaceholderItself) {
  const std::string file = folder_ + "broken.jpg";
  // The first bytes are those of a JPEG, so the file looks like one by name and by content and
  // fails only when it is decoded.
  std::ofstream(file) << "\xFF\xD8\xFF garbage";
  int32_t calledFor = -1;
  view->OnWrongImage = [&](TObject*, TIKBitmap* out, int32_t idx, bool& handled) {
    calledFor = idx;
    EXPECT_EQ(out->Width(), 80);
    EXPECT_EQ(out->Height(), 60);
    out->Fill(0);
    // With handled set, the view keeps what the handler drew: the middle stays black and no
    // question mark is painted over it.
    handled = true;
  };
  // An extra slot in front, so that the failing one has index 1 and the handler's index cannot be
  // right by mere default.
  view->AppendImage();
  const int32_t i = view->AppendImage();
  EXPECT_FALSE(view->SetImageFromFile(i, file));
  EXPECT_EQ(calledFor, i);
  EXPECT_EQ(StoredPixel(i, 40, 30).r, 0);
  // Past the end nothing is loaded.
  EXPECT_FALSE(view->SetImageFromFile(5, file));
}

// Compares stored thumbnails with frames read and reduced apart from the view. The clips are
// 160x120, exactly twice the box, and ffmpeg's test pattern changes from frame to frame, so a
// wrong frame shows as a difference.
class ThumbnailVideo : public ThumbnailFiles {
protected:
  std::string Clip(const std::string& name, const std::string& args) {
    const std::string path = folder_ + name;
    EXPECT_TRUE(testing::MakeMedia(path, "-f lavfi -i testsrc=size=160x120:rate=25 " + args)) << args;
    return path;
  }
  // The frame through the component itself, reduced as the view reduces.
  std::string ExpectedThumb(const std::string& file, int32_t frame) {
    TImgKitIO io(nullptr);
    // Opening returns the number of frames; as frames count from 0, it has to be greater than the
    // one wanted.
    EXPECT_GT(io.OpenMediaFile(file), frame);
    io.LoadFromMediaFile(frame);
    TIKBitmap thumb;
    thumb.Allocate(80, 60, ikRGB24);
    // Must be the same filter the view uses, because the rows are compared byte for byte.
    Resample24(io.IKBitmap(), &thumb, rfFastLinear);
    return testing::Bgr24Rows(thumb);
  }
  std::string StoredRows(int32_t index) {
    TIKBitmap* b = view->GetTIKBitmap(index);
    // An empty string equals no expected thumbnail, so a missing image fails the comparison in the
    // caller.
    if (!b) return "";
    const std::string rows = testing::Bgr24Rows(*b);
    view->ReleaseTIKBitmap(b, false);
    return rows;
  }
};

TEST_F(ThumbnailVideo, AnAviFileShowsItsFirstFrame) {
  const std::string file = Clip("clip.avi", "-frames:v 5 -c:v rawvideo -pix_fmt bgr24");
  const int32_t i = view->AppendImage();
  ASSERT_TRUE(view->SetImageFromFile(i, file));
  EXPECT_EQ(view->GetStoredWidth(i), 80);
  EXPECT_EQ(view->GetStoredHeight(i), 60);
  EXPECT_EQ(view->GetImageOriginalWidth(i), 160);
  // Compared inside EXPECT_TRUE so that a failure does not print the raw pixel bytes of both
  // pictures.
  EXPECT_TRUE(StoredRows(i) == ExpectedThumb(file, 0));
}

TEST_F(ThumbnailVideo, FrameNamesShareOneReaderPerFile) {
  // FFV1 is lossless, so frames decoded on two separate ways can match exactly. Two seconds at 25
  // frames a second give 50 frames, enough for 12 and 13.
  const std::string file = Clip("clip.mkv", "-t 2 -c:v ffv1 -pix_fmt bgr0");
  const int32_t a = view->AppendImage();
  // The number after the two colons picks the frame, counted from 0.
  view->SetImageFileName(a, file + "::12");
  const int32_t b = view->AppendImage();
  view->SetImageFileName(b, file + "::13");
  // Setting a name loads nothing yet.
  EXPECT_FALSE(view->HasStoredImage(a));
  // Lending a slot without an image loads it first.
  EXPECT_TRUE(StoredRows(a) == ExpectedThumb(file, 12));
  EXPECT_TRUE(StoredRows(b) == ExpectedThumb(file, 13));
  // Shows that the two frames differ at all; otherwise the checks above could pass with one frame
  // in both slots.
  EXPECT_FALSE(StoredRows(a) == StoredRows(b));
  EXPECT_EQ(view->FrameReaderCount(), 1);
  // 25 frames a second: 4 hundredths, kept in milliseconds.
  EXPECT_EQ(view->GetImageDelayTime(a), 40);
  EXPECT_EQ(view->GetImageOriginalWidth(a), 160);
}

TEST_F(ThumbnailVideo, AMissingClipGivesThePlaceholder) {
  const int32_t i = view->AppendImage();
  view->SetImageFileName(i, folder_ + "gone.mkv::3");
  // The missing file is reported by the return value, and the slot is filled with the placeholder
  // all the same.
  EXPECT_FALSE(view->LoadSlotImage(i));
  EXPECT_EQ(view->GetStoredWidth(i), 80);
  EXPECT_EQ(StoredPixel(i, 0, 0).r, 255);
}

TEST_F(ThumbnailFiles, ImageIdRequestsFillSlotsOnDemand) {
  const int32_t i = view->AppendImage();
  view->SetImageID(i, 7);
  int32_t asked = -1;
  TIKBitmap source;
  source.Allocate(160, 120, ikRGB24);
  // The handler only points the view at its own bitmap, which therefore has to live through the
  // load. The stored width of 80 shows that the slot holds a fitted version of it.
  view->OnImageIDRequestEx = [&](TObject*, int32_t id, TIKBitmap*& out) {
    asked = id;
    out = &source;
  };
  ASSERT_TRUE(view->LoadSlotImage(i));
  EXPECT_EQ(asked, 7);
  EXPECT_EQ(view->GetStoredWidth(i), 80);
}

// ------------------------------------------------------------ the media browser's call sequence

TEST_F(ThumbnailFiles, TheMediaBrowsersAppendSequence) {
  // The browser's view as the main window sets it up.
  view->SetBackground(forms::clWhite);
  view->SetStyle(ikmsFlat);
  view->SetImageCacheSize(4);
  view->SetEnableMultiSelect(true);
  view->SetFillCellBackground(true);
  view->SoftShadow().Enabled = true;
  view->SetDisplayCacheEnabled(true);
  // An album: two pictures and a video with its companion picture.
  const std::string a = Picture("a.jpg", 640, 480, "#FF0000");
  const std::string b = Picture("b.bmp", 100, 200, "#00FF00");
  const std::string companion = Picture("rec.jpg", 320, 240, "#0000FF");
  struct Entry {
    std::string picture;
    const char* caption;
  };
  // The video's slot is named after its companion picture, so no video is opened; only the caption
  // names the clip.
  const std::vector<Entry> album{{a, "a.jpg"}, {b, "b.bmp"}, {companion, "rec.avi"}};
  view->Clear();
  for (const Entry& e : album) {
    const int32_t i = view->AppendImage();
    view->SetImageFileName(i, e.picture);
    // Reads the picture at once on this thread, so the checks below need not wait for loaders.
    EXPECT_TRUE(view->SetImageFromFile(i, e.picture));
    view->GetImageBottomText(i)->SetCaption(W(e.caption));
  }
  ASSERT_EQ(view->GetImageCount(), 3);
  // AppendImage selects each new slot, so the last one ends up selected. Even with multi-selection
  // on, it replaces the earlier selection instead of adding to it.
  EXPECT_EQ(view->SelectedImage(), 2);
  EXPECT_EQ(view->GetMultiSelectedCount(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(view->GetImageFileName(i), album[i].picture);
    EXPECT_EQ(view->GetImageBottomText(i)->Caption(), W(album[i].caption));
  }
  EXPECT_EQ(view->GetStoredWidth(1), 30);
  EXPECT_EQ(view->GetStoredHeight(1), 60);
  EXPECT_NEAR(StoredPixel(2, 40, 30).b, 255, 3);
  EXPECT_EQ(view->GetImageOriginalWidth(0), 640);
  // All three captions keep the default font, so the height of one gives the gap for all, with the
  // flat style's margin of 2.
  EXPECT_EQ(view->BottomGap(), TextHeightIn(view->GetImageBottomText(0)->Font(), "a.jpg") + 2);
  EXPECT_EQ(view->GetMultiIO()->ParamsCount(), 3);
  // The browser's delete: the selection moves to the new last slot.
  view->DeleteImage(2);
  EXPECT_EQ(view->SelectedImage(), 1);
  EXPECT_EQ(view->GetMultiIO()->ParamsCount(), 2);
  // The record of the deleted slot went, and slot 1 still has the one of its own BMP file.
  EXPECT_EQ(view->GetMultiIO()->GetImageParams(1)->FileType, ioBMP);
  // Changing the album clears the view.
  view->Clear();
  EXPECT_EQ(view->GetImageCount(), 0);
  EXPECT_EQ(view->GetMultiIO()->ParamsCount(), 0);
}

}  // namespace
}  // namespace imaging
