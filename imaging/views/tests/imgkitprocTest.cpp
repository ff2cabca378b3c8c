// The processing component: undo and redo stacks, the pixel-format
// fallbacks, resampling sizes, colour reduction, gray conversion limited to
// a view's selection, attachment to views and picture controls, and its
// results against ImageMagick's equivalent operations.
#include "imaging/views/imgkitproc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/tests/IkPixelTestSupport.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsMask.h"
#include "imaging/core/imgkitprocGeometry.h"
#include "imaging/views/ikmview.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Clipboard.h"
#include "tests/support/TempFolder.h"

namespace imaging {
namespace {

// Gives b a fresh 24-bit picture, then asks the callback for each pixel's colour by column and
// row. It writes straight into the bitmap, so filling a processor's own picture this way pushes no
// snapshot and raises no notification.
void MakeRGB(TIKBitmap& b, int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& pixel) {
  b.Allocate(w, h, ikRGB24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixelRGB24(x, y, pixel(x, y));
}

// The gray counterpart of MakeRGB, one byte per pixel. Tests that need another gray-like format
// fill the picture here first and then call SetPixelFormat, because SetPixelByte writes raw bytes
// and relies on the 8-bit layout.
void MakeGray(TIKBitmap& b, int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& value) {
  b.Allocate(w, h, ikGray8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixelByte(x, y, value(x, y));
}

// Reads the stored bit itself rather than a colour, so it is meaningful for ikMono1 pictures
// alone. Callers assert that format first; in any other layout the bit at index x belongs to some
// other pixel.
bool ProcBit(TIKBitmap& b, int32_t x, int32_t y) {
  return GetBit(static_cast<const uint8_t*>(b.ScanLine(y)), static_cast<uint32_t>(x)) != 0;
}

// A smooth colourful picture with a few edges, so that resampling filters
// differ and rounding shows.
TRGB ProcScene(int32_t x, int32_t y) {
  // Red and green swing by 120 around 127, staying within 7..247, so the casts to a byte cannot
  // wrap.
  const double fx = x / 13.0, fy = y / 9.0;
  auto r = static_cast<uint8_t>(127 + 120 * std::sin(fx) * std::cos(fy * 0.7));
  auto g = static_cast<uint8_t>(127 + 120 * std::cos(fx * 0.6 + fy));
  // A ramp that drops back to zero at 256, which adds sharp diagonal edges: along the top row x =
  // 85 gives 255 and x = 86 gives 258 % 256 = 2.
  auto b = static_cast<uint8_t>((x * 3 + y * 2) % 256);
  // The comparisons are strict, so the red square covers x 21..39 and y 11..29. The commas keep
  // the three assignments under the one condition.
  if (x > 20 && x < 40 && y > 10 && y < 30) r = 250, g = 20, b = 20;
  return CreateRGB(r, g, b);
}

// The reference for the component's gray. The weights add up to 100, so white stays 255, and the
// integer division truncates: the red square (250, 20, 20) gives 6830 / 100 = 68. Tests compare
// for equality, so rounding here instead would break them.
int32_t ProcGray(const TRGB& c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }

// Compares colours, not storage, so two pictures in different pixel formats can still be the same.
// The sizes are checked first because the loop reads both pictures over the extent of a.
bool SameRGB(TIKBitmap& a, TIKBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

// Counts the component's notifications.
struct ProcEvents {
  // Both handlers capture this, so the counter has to stay at its address while the processor can
  // still notify; a copy would leave the handlers counting in the first object.
  explicit ProcEvents(TImgKitProc& p) {
    p.OnFinishWork = [this](forms::TObject*) { ++finished; };
    p.OnProgress = [this](forms::TObject*, int32_t per) {
      ++progressCalls;
      maxProgress = std::max(maxProgress, per);
      lastProgress = per;
    };
  }
  int finished = 0;
  int progressCalls = 0;
  // Starting at -1 tells "no progress reported" apart from a report of 0.
  int maxProgress = -1;
  int lastProgress = -1;
};

// ---------------------------------------------------------------- undo and redo

TEST(IkProc, UndoLimitIsAtLeastOneAndDropsTheOldestEntries) {
  TImgKitProc proc(nullptr);
  // Zero and a negative value are both raised to 1, so there is room for at least one snapshot.
  for (int32_t limit : {0, -7}) {
    proc.SetUndoLimit(limit);
    EXPECT_EQ(proc.UndoLimit(), 1) << limit;
  }
  MakeRGB(*proc.IKBitmap(), 8, 6, ProcScene);
  proc.PushUndoCaptioned("first", 1);
  proc.PushUndoCaptioned("second", 1);
  ASSERT_EQ(proc.UndoCount(), 1);  // limit 1: each push replaces the entry
  EXPECT_EQ(proc.UndoCaptions(), std::vector<String>{"second"});

  proc.SetUndoLimit(3);
  // Counting "second" from above, five captions compete for three places. Pushing "c" drops
  // "second" and pushing "d" drops "a", which leaves b, c and d in the order they were pushed.
  for (const char* c : {"a", "b", "c", "d"}) proc.PushUndoCaptioned(c, 1);
  EXPECT_EQ(proc.UndoCaptions(), (std::vector<String>{"b", "c", "d"}));

  // A picture one pixel high is never pushed, and the captions stay.
  proc.IKBitmap()->Allocate(9, 1, ikRGB24);
  // Both push functions are tried. A caption added before the height check would leave the caption
  // list out of step with the snapshots.
  proc.PushUndoCaptioned("thin", 1);
  proc.PushUndo(1);
  EXPECT_EQ(proc.UndoCaptions(), (std::vector<String>{"b", "c", "d"}));

  proc.ClearUndoStack();
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_TRUE(proc.UndoCaptions().empty());
}

TEST(IkProc, UndoAndRedoRestoreSnapshotsAndKeepTheStacks) {
  // The same sequence must give the same pictures and counts whether the snapshots are kept in
  // files or in memory.
  for (TIKLocation location : {ikFile, ikMemory}) {
    TImgKitProc proc(nullptr);
    proc.SetUndoLimit(5);
    proc.SetUndoLocation(location);
    // Kept apart from the processor's picture, so that it still holds the colours after the
    // conversion below.
    TIKBitmap original;
    MakeRGB(original, 30, 20, ProcScene);
    proc.IKBitmap()->Assign(&original);
    ProcEvents events(proc);

    proc.ConvertToGray();  // pushes the colour picture
    TIKBitmap gray;
    gray.Assign(proc.IKBitmap());
    proc.Resample(60, 40, rfTriangle);  // pushes the gray picture
    ASSERT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.UndoCaptions(), (std::vector<String>{"ConvertToGray", "Resample 60,40"}));
    // The 60 x 40 picture is saved by hand before going back, because the redo count further down
    // shows that undoing adds no redo entry of its own.
    proc.PushRedo(1);
    ASSERT_EQ(proc.RedoCount(), 1);

    // The index counts back from the newest entry, opposite to UndoCaptions: 0 is "Resample 60,40"
    // and 1 is "ConvertToGray". Restoring removes nothing from the stack, which is why the Undo
    // that follows still finds the gray picture.
    proc.UndoAt(1);  // the oldest: the colour picture
    EXPECT_TRUE(SameRGB(*proc.IKBitmap(), original)) << location;
    proc.Undo();  // the most recent: the gray picture
    EXPECT_TRUE(SameRGB(*proc.IKBitmap(), gray)) << location;
    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
    proc.UndoAt(2);  // out of range: nothing
    proc.UndoAt(-1);
    EXPECT_TRUE(SameRGB(*proc.IKBitmap(), gray));
    EXPECT_EQ(proc.UndoCount(), 2);

    proc.Redo();
    EXPECT_EQ(proc.IKBitmap()->Width(), 60);
    // Redo leaves its entry in place just as Undo does. Taking it off is the separate job of
    // DropLastRedo.
    EXPECT_EQ(proc.RedoCount(), 1);
    proc.DropLastRedo();
    proc.DropLastRedo();  // on an empty stack: nothing
    EXPECT_EQ(proc.RedoCount(), 0);
    EXPECT_TRUE(proc.RedoCaptions().empty());
  }
}

// ---------------------------------------------------------------- pixel formats

TEST(IkProc, EnsurePixelFormatWalksThePreferenceRowThenTheFallback) {
  // Each row gives a starting format, the formats the caller accepts, and the expected answer and
  // final format. An empty set accepts whatever is there, so CMYK passes unchanged. Where no
  // preferred candidate is accepted, the highest accepted code is taken: from 8-bit gray with 1
  // bit and palette on offer, the palette wins.
  struct Case {
    const char* what;
    TIKPixelFormat from;
    TIKPixelFormatSet accepted;
    bool autoConvert;
    bool result;
    TIKPixelFormat to;
  } cases[] = {
      {"any format", ikCMYK, {}, true, true, ikCMYK},
      {"already accepted", ikGray8, {ikGray8, ikRGB24}, true, true, ikGray8},
      {"1 bit: the fourth candidate", ikMono1, {ikRGB24}, true, true, ikRGB24},
      {"16-bit gray: no candidate, the fallback", ikGray16, {ikMono1}, true, true, ikMono1},
      {"24 bits: 16-bit gray before 8-bit", ikRGB24, {ikGray8, ikGray16}, true, true, ikGray16},
      {"palette: the first candidate", ikPalette8, {ikRGB24, ikCMYK}, true, true, ikRGB24},
      {"fallback from the highest code", ikGray8, {ikMono1, ikPalette8}, true, true, ikPalette8},
      {"no conversion asked", ikGray8, {ikRGB24}, false, false, ikGray8},
  };
  for (const Case& c : cases) {
    // A new processor for each row, so that neither the picture nor AutoConvertFormat carries over
    // from the row before.
    TImgKitProc proc(nullptr);
    proc.AutoConvertFormat = c.autoConvert;
    TIKBitmap source;
    MakeGray(source, 6, 4, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 40 + y * 10); });
    proc.IKBitmap()->Assign(&source);
    proc.IKBitmap()->SetPixelFormat(c.from);
    // The answer tells whether the picture now has an accepted format. In the last row conversion
    // is switched off, so it is false and the picture stays 8-bit gray.
    EXPECT_EQ(proc.EnsurePixelFormat(c.accepted), c.result) << c.what;
    EXPECT_EQ(proc.IKBitmap()->PixelFormat(), c.to) << c.what;
    EXPECT_EQ(proc.IKBitmap()->Width(), 6) << c.what;
  }
}

// ---------------------------------------------------------------- resampling

TEST(IkProc, ResampleSizesFollowTheArguments) {
  // The first pair is what Resample is given, the second the size expected from a 400 x 200
  // picture. Zero keeps that side, -1 derives it from the other (height 100 gives 400 * 100 / 200
  // = 200), and another negative number counts by its magnitude, so -300 gives 300.
  struct Case {
    int32_t width, height, w, h;
  } cases[] = {
      {-1, 100, 200, 100},
      {100, -1, 100, 50},
      {0, 0, 400, 200},
      {0, 50, 400, 50},
      {-300, 10, 300, 10},
      // Proportional to a kept height: the picture keeps its size.
      {-1, 0, 400, 200},
      {0, -1, 400, 200},
  };
  for (const Case& c : cases) {
    TImgKitProc proc(nullptr);
    ProcEvents events(proc);
    MakeRGB(*proc.IKBitmap(), 400, 200, ProcScene);
    proc.Resample(c.width, c.height, rfFastLinear);
    EXPECT_EQ(proc.IKBitmap()->Width(), c.w) << c.width << "," << c.height;
    EXPECT_EQ(proc.IKBitmap()->Height(), c.h) << c.width << "," << c.height;
    // The two finish notices come with a single snapshot, so one Undo takes back the whole
    // resampling.
    EXPECT_EQ(proc.UndoCount(), 1);
    // Once from ResampleInto, once from Resample.
    EXPECT_EQ(events.finished, 2);
  }
}

TEST(IkProc, ResampleKeepingTheSizeStillFiltersAndNegativeSizesDoNothing) {
  TImgKitProc proc(nullptr);
  ProcEvents events(proc);
  MakeRGB(*proc.IKBitmap(), 40, 30,
          [](int32_t x, int32_t) { return x % 2 ? CreateRGB(255, 255, 255) : CreateRGB(0, 0, 0); });
  // Zero for both sides keeps 40 x 30, yet the filter must still run rather than be skipped as a
  // resize to the same size.
  proc.Resample(0, 0, rfBSpline);
  ASSERT_EQ(proc.IKBitmap()->Width(), 40);
  // A one-pixel stripe pattern is smoothed by a smoothing filter run at the
  // same size (an interpolating one would give the picture back).
  const TRGB mid = proc.IKBitmap()->GetPixelRGB(10, 10);
  // Column 10 is even and so was black. A value above 0 shows that its white neighbours were mixed
  // in.
  EXPECT_GT(mid.r, 0);
  EXPECT_LT(mid.r, 255);

  TIKBitmap before;
  before.Assign(proc.IKBitmap());
  TIKBitmap target;
  // The resampling above has already raised notices and pushed a snapshot. Both are cleared so
  // that the checks below see the next call alone.
  events.finished = 0;
  proc.ClearUndoStack();
  // With -1 on both sides there is no known side to derive the other from, so no target is made.
  proc.ResampleInto(&target, -1, -1, rfTriangle);
  EXPECT_TRUE(target.IsEmpty());
  // The snapshot is pushed before the sizes are found unusable, so an entry remains even though no
  // work was done and no finish notice was raised.
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(events.finished, 0);
  // Resample itself then keeps the picture instead of emptying it.
  proc.Resample(-1, -1, rfTriangle);
  EXPECT_TRUE(SameRGB(*proc.IKBitmap(), before));
}

TEST(IkProc, ResamplingGrayAndPalettePicturesKeepsTheirFormatAndContent) {
  for (TIKPixelFormat format : {ikGray8, ikPalette8, ikGray16}) {
    TImgKitProc proc(nullptr);
    // A single step at x = 32 leaves two wide flat areas. The samples below, at target columns 4
    // and 28, correspond to about source columns 8 and 56, well beyond the filter's reach of 6
    // source pixels from the step.
    MakeGray(*proc.IKBitmap(), 64, 48, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 32 ? 60 : 200); });
    proc.IKBitmap()->SetPixelFormat(format);
    proc.Resample(32, 24, rfLanczos3);
    TIKBitmap* image = proc.IKBitmap();
    ASSERT_EQ(image->Width(), 32);
    // Whatever format the filtering works in, the result must come back in the format the picture
    // had before.
    EXPECT_EQ(image->PixelFormat(), format);
    // Flat areas keep their level; a blank (black) result was the fault.
    EXPECT_NEAR(image->GetPixelRGB(4, 10).r, 60, 2) << format;
    EXPECT_NEAR(image->GetPixelRGB(28, 10).r, 200, 2) << format;
  }
}

// ---------------------------------------------------------------- colour reduction

TEST(IkProc, ConvertToTwoColoursDithersAPaletteImage) {
  TImgKitProc proc(nullptr);
  proc.SetUndoLimit(2);
  // The pointer is fetched once and used throughout: conversions and Undo change the contents of
  // this bitmap, not which bitmap the processor works on.
  TIKBitmap* image = proc.IKBitmap();
  image->Allocate(32, 16, ikPalette8);
  image->SetPaletteColor(0, CreateRGB(128, 128, 128));
  image->SetPaletteColor(1, CreateRGB(255, 255, 255));
  // The left half uses entry 0, the mid gray, and the right half entry 1, white, so one picture
  // shows both a dithered and a solid area.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) image->SetPixelByte(x, y, x < 16 ? 0 : 1);
  ProcEvents events(proc);
  proc.ConvertTo(2, false);
  ASSERT_EQ(image->PixelFormat(), ikMono1);
  // Mid gray becomes half the dots of each 8 x 8 tile; white stays white.
  for (int32_t ty = 0; ty < 2; ++ty) {
    int set = 0;
    for (int32_t y = ty * 8; y < ty * 8 + 8; ++y)
      for (int32_t x = 0; x < 8; ++x) set += ProcBit(*image, x, y);
    // Of the 64 dots in a tile, level 128 out of 255 sets half. Columns 0..7 lie wholly in the
    // gray half.
    EXPECT_EQ(set, 32);
  }
  EXPECT_TRUE(ProcBit(*image, 20, 5));
  // The snapshot follows the conversion to 24 bits.
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptions()[0], "ConvertTo 2");
  // The picture comes back as 24 bits rather than in its palette format, with the exact gray 128
  // and no dither pattern.
  proc.Undo();
  EXPECT_EQ(image->PixelFormat(), ikRGB24);
  EXPECT_EQ(image->GetPixelRGB(3, 3).g, 128);
  // The conversion reported once, and Undo adds no finish notice.
  EXPECT_EQ(events.finished, 1);

  // Above 1024 colours only the conversion to 24 bits happens.
  image->SetPixelFormat(ikGray8);
  // The picture was turned to 8-bit gray just before, because after the Undo it was already 24
  // bits and a conversion would not have shown.
  proc.ConvertTo(2000, false);
  EXPECT_EQ(image->PixelFormat(), ikRGB24);
  EXPECT_EQ(image->GetPixelRGB(3, 3).g, 128);
}

TEST(IkProc, ConvertToPaletteHandsBackTheColoursUsed) {
  TImgKitProc proc(nullptr);
  ProcEvents events(proc);
  MakeRGB(*proc.IKBitmap(), 48, 32, ProcScene);
  std::vector<TRGB> palette;
  // Zero colours is refused before anything happens: the palette stays empty, no snapshot is
  // pushed and no notice is raised.
  proc.ConvertToPalette(0, palette, false);
  EXPECT_TRUE(palette.empty());
  EXPECT_EQ(events.finished, 0);
  EXPECT_EQ(proc.UndoCount(), 0);

  proc.ConvertToPalette(8, palette, false);
  ASSERT_EQ(palette.size(), 8u);
  TIKBitmap* image = proc.IKBitmap();
  // The picture stays in 24 bits. The reduction shows in its colours, not in its format, and the
  // palette is handed back separately.
  EXPECT_EQ(image->PixelFormat(), ikRGB24);
  // Colours are packed into one integer so that sets can hold them. The two sets differ in
  // purpose: the picture may use fewer colours than the palette offers, but none from outside it.
  std::set<uint32_t> used, offered;
  for (const TRGB& c : palette) offered.insert(c.r << 16 | c.g << 8 | c.b);
  for (int32_t y = 0; y < image->Height(); ++y)
    for (int32_t x = 0; x < image->Width(); ++x) {
      const TRGB c = image->GetPixelRGB(x, y);
      used.insert(c.r << 16 | c.g << 8 | c.b);
    }
  EXPECT_LE(used.size(), 8u);
  for (uint32_t c : used) EXPECT_TRUE(offered.count(c)) << std::hex << c;
  EXPECT_EQ(proc.UndoCaptions().back(), "ConvertToPalette");

  // One bit by threshold: black and white, the picture's mean as the level.
  MakeGray(*image, 10, 4, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 25); });
  // The first argument is 1 here, yet the palette gets two entries, black first and white second.
  proc.ConvertToPalette(1, palette, true);
  ASSERT_EQ(palette.size(), 2u);
  EXPECT_EQ(palette[0].r, 0);
  EXPECT_EQ(palette[1].r, 255);
  ASSERT_EQ(image->PixelFormat(), ikMono1);
  // The columns run 0, 25 up to 225, with a mean of 112.5. Column 2 holds 50 and falls below it,
  // column 8 holds 200 and lies above.
  EXPECT_FALSE(ProcBit(*image, 2, 1));
  EXPECT_TRUE(ProcBit(*image, 8, 1));
}

// ---------------------------------------------------------------- gray

TEST(IkProc, ConvertToGrayUsesTheGrayWeightsAndLeavesOtherFormats) {
  TImgKitProc proc(nullptr);
  ProcEvents events(proc);
  TIKBitmap original;
  MakeRGB(original, 30, 20, ProcScene);
  proc.IKBitmap()->Assign(&original);
  proc.ConvertToGray();
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const TRGB c = proc.IKBitmap()->GetPixelRGB(x, y);
      // The expected value comes from the untouched copy, since the converted picture no longer
      // has its colours.
      const int32_t g = ProcGray(original.GetPixelRGB(x, y));
      ASSERT_TRUE(c.r == g && c.g == g && c.b == g) << x << "," << y;
    }
  EXPECT_EQ(events.maxProgress, 100);
  // Checking the last report as well as the largest shows that progress ends at 100 and does not
  // merely pass through it.
  EXPECT_EQ(events.lastProgress, 100);
  EXPECT_EQ(events.finished, 1);

  // One row: the progress stays within 100.
  MakeRGB(*proc.IKBitmap(), 30, 2, ProcScene);
  // Reset so that the 100 checked next cannot be left over from the first conversion.
  events.maxProgress = -1;
  proc.ConvertToGray();
  EXPECT_EQ(events.maxProgress, 100);

  // 16-bit gray: the snapshot and the notice, the pixels untouched.
  proc.ClearUndoStack();
  MakeGray(*proc.IKBitmap(), 8, 8, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 30); });
  proc.IKBitmap()->SetPixelFormat(ikGray16);
  // The full 16-bit value is compared, since a reading reduced to 8 bits could hide a change in
  // the low part.
  const uint16_t before = proc.IKBitmap()->GetPixelWord(5, 5);
  events.finished = 0;
  proc.ConvertToGray();
  EXPECT_EQ(proc.IKBitmap()->GetPixelWord(5, 5), before);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(events.finished, 1);
}

// ---------------------------------------------------------------- attached to a view

class ProcViewTest : public formstest::FormsFixture {
protected:
  // The base set-up has to run before a form is created. The view gets the form as its owner and
  // its parent, and selections are based on the bitmap so that the rectangles in the tests are
  // picture pixels.
  void SetUp() override {
    FormsFixture::SetUp();
    form = new forms::TForm(nullptr);
    form->SetBounds(10, 10, 300, 200);
    view = new TImgKitView(form);
    view->SetParent(form);
    view->SetSelectionBase(iksbBitmap);
    form->Show();
    Pump();
  }
  forms::TForm* form = nullptr;
  // A test that deletes the view itself must set this back to null.
  TImgKitView* view = nullptr;
};

TEST_F(ProcViewTest, GrayConversionTouchesOnlyTheSelectedPixels) {
  TIKBitmap original;
  MakeRGB(original, 60, 50, ProcScene);
  view->ViewBitmap()->Assign(&original);
  view->Update();
  int imageChanges = 0;
  // Hooked up after the picture has been assigned and updated, so that changes made by the set-up
  // are not counted.
  view->OnImageChange = [&](forms::TObject*) { ++imageChanges; };
  TImgKitProc* proc = view->GetProc();
  // Asking twice must give the same processor, and that processor works on the view's own bitmap,
  // not on a copy. The pixel checks below read the view's bitmap and depend on this.
  ASSERT_EQ(proc, view->GetProc());
  ASSERT_EQ(proc->IKBitmap(), view->ViewBitmap());
  // Two rectangles: their box also holds pixels outside both.
  view->SelectRect(10, 10, 30, 30, 0);
  // The last argument of 1 adds this rectangle to the first one; the pixel count at the end
  // includes both.
  view->SelectRect(40, 35, 50, 45, 1);
  TIKMask* mask = view->SelectionMask();
  ASSERT_FALSE(mask->IsEmpty());

  proc->ConvertToGray();
  TIKBitmap* image = view->ViewBitmap();
  int grayed = 0;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const TRGB c = image->GetPixelRGB(x, y), o = original.GetPixelRGB(x, y);
      // The mask decides pixel by pixel, so the pixels in the box around both rectangles but
      // outside them must keep their colour exactly.
      if (mask->IsPointInside(x, y)) {
        const int32_t g = ProcGray(o);
        ASSERT_TRUE(c.r == g && c.g == g && c.b == g) << x << "," << y;
        ++grayed;
      } else {
        ASSERT_TRUE(c.r == o.r && c.g == o.g && c.b == o.b) << x << "," << y;
      }
    }
  // The right and bottom edges are excluded: 10 to 30 covers pixels 10..29, which is 20 columns.
  // The total also catches an empty mask, with which the loop above would pass without checking
  // any gray pixel.
  EXPECT_EQ(grayed, 20 * 20 + 10 * 10);
  // The view hears of one change for the whole conversion, not one for each rectangle.
  EXPECT_EQ(imageChanges, 1);

  // The snapshot was the whole picture before the change.
  proc->Undo();
  EXPECT_TRUE(SameRGB(*view->ViewBitmap(), original));
}

TEST_F(ProcViewTest, ProjectionsOfTheViewsPictureAreBlackAndWhite) {
  for (const TResampleFilter filter : {rfProjectBW, rfProjectWB}) {
    // The picture is built again for each filter, because the resampling replaces it in the view
    // with the 16 x 12 result.
    MakeRGB(*view->ViewBitmap(), 64, 48, [](int32_t x, int32_t y) {
      return x < 32 ? CreateRGB(20, 30, 40) : y < 24 ? CreateRGB(230, 240, 250) : CreateRGB(200, 40, 200);
    });
    view->Update();
    view->GetProc()->Resample(16, 12, filter);
    TIKBitmap* image = view->ViewBitmap();
    ASSERT_EQ(image->Width(), 16);
    // Dark on the left, bright at the top right; the purple quarter has a
    // dark channel and a bright one, so it is neither kept dark nor bright.
    // A target pixel spans source pixels 4(i - 1)..4i: those spanning two
    // quarters are left out.
    const uint8_t purple = filter == rfProjectBW ? 255 : 0;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        // Column 8 spans source columns 28..32 and touches the right half, which begins at 32. Row
        // 6 spans 20..24 and touches the lower half, which begins at 24.
        if (x == 8 || y == 6) continue;
        // The purple quarter takes the background of each filter: white when dark shapes are kept,
        // black when bright ones are.
        const uint8_t want = x < 8 ? 0 : y < 6 ? 255 : purple;
        const TRGB p = image->GetPixelRGB(x, y);
        ASSERT_TRUE(p.r == want && p.g == want && p.b == want) << int(filter) << " at " << x << "," << y;
      }
  }
}

TEST_F(ProcViewTest, SelectionSnapshotsComeBackIntoTheView) {
  MakeRGB(*view->ViewBitmap(), 40, 40, ProcScene);
  view->Update();
  TImgKitProc* proc = view->GetProc();
  view->SelectRect(5, 5, 15, 15, 0);
  // Kind 2 stores the selection, where kind 1 stores the picture. Undo looks at the entry to know
  // which of the two to restore.
  proc->PushUndoCaptioned("selection", 2);
  view->SelectRect(20, 20, 30, 35, 0);
  proc->Undo();
  ASSERT_TRUE(view->Selected());
  EXPECT_EQ(view->SelectionMask()->X1(), 5);
  // The selection 5 to 15 ends at pixel 14, as the end is excluded. The later selection would have
  // given 20 and 34.
  EXPECT_EQ(view->SelectionMask()->Y2(), 14);

  // Without an image view nothing is pushed, and no caption moves.
  TImgKitProc own(nullptr);
  MakeRGB(*own.IKBitmap(), 4, 4, ProcScene);
  // A picture snapshot goes in first, so that the caption list has something that a failed
  // selection push could disturb.
  own.PushUndoCaptioned("picture", 1);
  own.PushUndoCaptioned("selection", 2);
  EXPECT_EQ(own.UndoCaptions(), std::vector<String>{"picture"});
}

TEST_F(ProcViewTest, AViewGoingAwayLeavesTheComponentAnEmptyImage) {
  TImgKitProc proc(nullptr);
  proc.SetAttachedImgKit(view);
  MakeRGB(*view->ViewBitmap(), 20, 10, ProcScene);
  view->Update();
  view->SetBackground(forms::clRed);
  // While attached, the processor reports the view's background.
  EXPECT_EQ(proc.Background(), forms::clRed);
  // Clearing a picture control that was never attached keeps the view's
  // image and the attachment.
  proc.SetAttachedTImage(nullptr);
  EXPECT_EQ(proc.AttachedImgKit(), view);
  EXPECT_EQ(view->ViewBitmap()->Width(), 20);
  // A view that changes its storage is followed.
  view->SetLegacyBitmap(true);
  // The view now holds a different bitmap, so a pointer kept from before the change would no
  // longer be the picture on show. The gray check that follows reads the view's side to show that
  // the work arrives there.
  EXPECT_EQ(proc.IKBitmap(), view->ViewBitmap());
  proc.ConvertToGray();
  const TRGB c = view->ViewBitmap()->GetPixelRGB(3, 3);
  EXPECT_TRUE(c.r == c.g && c.g == c.b);
  delete view;
  // The fixture's pointer would otherwise still refer to the deleted view.
  view = nullptr;
  EXPECT_EQ(proc.AttachedImgKit(), nullptr);
  // The image is replaced by an empty one, not by null, so later operations can run without a
  // check of their own.
  ASSERT_NE(proc.IKBitmap(), nullptr);
  EXPECT_TRUE(proc.IKBitmap()->IsEmpty());
  proc.ConvertToGray();  // nothing left to reach
  // With no view left, the processor keeps the colour itself.
  proc.SetBackground(forms::clBlue);
  EXPECT_EQ(proc.Background(), forms::clBlue);
}

TEST_F(ProcViewTest, ThumbnailViewMakesOneProcessorWithItsProgressHandler) {
  auto* thumbs = new TImgKitMView(form);
  int calls = 0;
  // Set before the processor is first asked for, so that the processor is made with this handler
  // already in place.
  thumbs->SetOnProgress([&](forms::TObject*, int32_t) { ++calls; });
  TImgKitProc* proc = thumbs->GetProcessor();
  EXPECT_EQ(proc, thumbs->GetProcessor());
  EXPECT_EQ(proc->AttachedImgKit(), thumbs);
  ASSERT_TRUE(proc->OnProgress);
  // The handler is called directly, with no image work, to show that it leads to the one given to
  // the view.
  proc->OnProgress(proc, 5);
  EXPECT_EQ(calls, 1);
}

TEST_F(ProcViewTest, APictureControlsBitmapIsProcessedInPlace) {
  auto* picture = new forms::TImage(form);
  forms::TBitmap* bitmap = picture->Picture()->Bitmap();
  bitmap->SetPixelFormat(forms::pf24bit);
  bitmap->SetSize(40, 20);
  for (int32_t y = 0; y < 20; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    // A 24-bit row of a platform bitmap stores blue, green, red, so this pixel has red 90, green
    // 200 and blue 10.
    for (int32_t x = 0; x < 40; ++x) row[3 * x] = 10, row[3 * x + 1] = 200, row[3 * x + 2] = 90;
  }
  TImgKitProc proc(nullptr);
  proc.SetAttachedTImage(picture);
  ASSERT_EQ(proc.AttachedTImage(), picture);
  // Writing the rows may already have marked the bitmap. Clearing the mark ties the later check to
  // the conversion.
  bitmap->SetModified(false);
  proc.ConvertToGray();
  const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(7));
  // The same weights as ProcGray: (1890 + 14200 + 80) / 100 = 161 after truncation. The first and
  // third bytes of the pixel are compared with it.
  const int g = (90 * 21 + 200 * 71 + 10 * 8) / 100;
  EXPECT_EQ(row[3 * 5], g);
  EXPECT_EQ(row[3 * 5 + 2], g);
  EXPECT_TRUE(bitmap->Modified());

  proc.Resample(20, -1, rfTriangle);
  // The result has to land in the control's own bitmap, with the height derived from the width: 20
  // * 20 / 40 = 10.
  EXPECT_EQ(bitmap->Width(), 20);
  EXPECT_EQ(bitmap->Height(), 10);
  // A platform bitmap holds no CMYK: the operation is refused, not thrown.
  EXPECT_FALSE(proc.EnsurePixelFormat({ikCMYK}));
  EXPECT_EQ(proc.IKBitmap()->PixelFormat(), ikRGB24);

  // Deleting the control detaches it, and the processor falls back to an empty image as it does
  // for a view.
  delete picture;
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  EXPECT_TRUE(proc.IKBitmap()->IsEmpty());
}

// ---------------------------------------------------------------- unit set-up

TEST(IkProc, PresetsAndTheClipboardFormatAreSetUpOnce) {
  // Names and presets are separate lists matched by position, so both must have the same length
  // and order. The spot checks read a name and its values at the same index.
  const auto& names = IKFilterPresetNames();
  const auto& presets = IKFilterPresets();
  ASSERT_EQ(names.size(), 9u);
  ASSERT_EQ(presets.size(), 9u);
  EXPECT_EQ(names[1], "Blur");
  EXPECT_EQ(presets[1].Divisor, 9);
  EXPECT_EQ(names[8], "Low Pass 2");
  EXPECT_EQ(presets[8].Values[1][1], 4);
  // Values is indexed by row first, then by column.
  EXPECT_EQ(presets[3].Values[1][2], 1);  // Emboss, middle row
  char name[64] = {};
  // The system gives back a name for registered formats and returns 0 on failure, so this also
  // shows that the format was registered.
  ASSERT_GT(win::GetClipboardFormatNameA(IKRawClipboardFormat(), name, sizeof name), 0);
  EXPECT_STREQ(name, "IMGKIT RAW FORMAT");
}

// ---------------------------------------------------------------- against ImageMagick

bool ProcWritePpm(TIKBitmap& b, const std::string& path) {
  // Binary mode matters: in text mode a sample with the value 10 could be expanded into two bytes
  // on some platforms and shift the pixels after it.
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      // Reads 24-bit storage directly, so the picture passed in has to be ikRGB24.
      const TRGB c = b.GetPixelRGB24(x, y);
      const char rgb[3] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
      out.write(rgb, 3);
    }
  return static_cast<bool>(out);
}

struct ProcMagickFolder {
  testsupport::TempFolder temp{"vorix-proctest"};
  // Members are initialised in the order of declaration, and this one reads temp, so it has to
  // stay below it.
  const std::string folder = temp.Path();
};

// Mean and largest per-channel difference.
void ProcDifference(TIKBitmap& a, TIKBitmap& b, double& mean, int& largest) {
  // The second picture is read over the extent of the first, so callers compare the sizes
  // beforehand.
  double sum = 0;
  largest = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
      for (int d : {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) {
        sum += d;
        largest = std::max(largest, d);
      }
    }
  // Three channels per pixel, so this is the mean over channel values. The picture must not be
  // empty, or the divisor is zero.
  mean = sum / (3.0 * a.Width() * a.Height());
}

TEST(IkProcMagick, OperationsMatchImageMagick) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  ProcMagickFolder dir;
  // The sharp square shows any misplaced pixel in the exact operations. The
  // resampling maps the corner pixels onto each other where ImageMagick
  // maps pixel centres, so the two differ by up to half a source pixel near
  // the borders: they are compared on the smooth picture alone.
  TIKBitmap sharp, smooth;
  MakeRGB(sharp, 96, 64, ProcScene);
  // The same waves as ProcScene without the square. Blue reaches at most 95 + 2 * 63 = 221 and so
  // does not wrap, which keeps the picture free of hard edges.
  MakeRGB(smooth, 96, 64, [](int32_t x, int32_t y) {
    const double fx = x / 13.0, fy = y / 9.0;
    return CreateRGB(static_cast<uint8_t>(127 + 120 * std::sin(fx) * std::cos(fy * 0.7)),
                     static_cast<uint8_t>(127 + 120 * std::cos(fx * 0.6 + fy)), static_cast<uint8_t>(x + 2 * y));
  });
  const std::string out = dir.folder + "/out.ppm";
  const std::string sharpFile = dir.folder + "/sharp.ppm", smoothFile = dir.folder + "/smooth.ppm";
  ASSERT_TRUE(ProcWritePpm(sharp, sharpFile));
  ASSERT_TRUE(ProcWritePpm(smooth, smoothFile));

  // Each row pairs ImageMagick's options with our call for the same operation. Limits of 0 demand
  // identical pixels, while the others leave room for different weights or sampling positions. The
  // exclamation mark in a resize forces the exact size: 40x27 does not quite keep the 3:2 shape of
  // the source.
  struct Case {
    const char* what;
    bool useSmooth;
    const char* magick;
    std::function<void(TImgKitProc&)> ours;
    double meanLimit;
    int largestLimit;
  } cases[] = {
      // ImageMagick's Rec. 709 luma weighs 21.26/71.52/7.22 against 21/71/8.
      {"gray", false, "-grayscale Rec709Luma", [](TImgKitProc& p) { p.ConvertToGray(); }, 0.6, 2},
      {"rotate 90", false, "-rotate 90",
       [](TImgKitProc& p) {
         TIKBitmap turned;
         Rotate90CW(p.IKBitmap(), &turned);
         p.IKBitmap()->Assign(&turned);
       },
       0, 0},
      {"rotate -90", false, "-rotate -90",
       [](TImgKitProc& p) { RotateIKBitmap(p.IKBitmap(), false, &p, 90, 0, nullptr); }, 0, 0},
      {"flip", false, "-flip", [](TImgKitProc& p) { FlipIKBitmap(p.IKBitmap(), 1); }, 0, 0},
      {"flop", false, "-flop", [](TImgKitProc& p) { FlipIKBitmap(p.IKBitmap(), 0); }, 0, 0},
      {"down Lanczos", true, "-filter Lanczos -resize 48x32!", [](TImgKitProc& p) { p.Resample(48, 32, rfLanczos3); },
       2.0, 12},
      {"down triangle", true, "-filter Triangle -resize 40x27!", [](TImgKitProc& p) { p.Resample(40, 27, rfTriangle); },
       2.5, 12},
      {"up Mitchell", true, "-filter Mitchell -resize 150x100!",
       [](TImgKitProc& p) { p.Resample(150, 100, rfMitchell); }, 2.0, 12},
      {"up Hermite", true, "-filter Hermite -resize 150x100!", [](TImgKitProc& p) { p.Resample(150, 100, rfHermite); },
       2.0, 12},
  };
  for (const Case& c : cases) {
    // An output depth of 8 keeps one byte per sample in the file. Every case writes to the same
    // output file, which is read back before the next one runs.
    const std::string command =
        "convert " + (c.useSmooth ? smoothFile : sharpFile) + " " + c.magick + " -depth 8 " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << c.what;
    TIKBitmap theirs;
    ASSERT_TRUE(testing::ReadPpm(out, theirs)) << c.what;
    TImgKitProc proc(nullptr);
    proc.IKBitmap()->Assign(c.useSmooth ? &smooth : &sharp);
    c.ours(proc);
    TIKBitmap* ours = proc.IKBitmap();
    // Sizes are asserted before the comparison, which would otherwise read outside the smaller
    // picture.
    ASSERT_EQ(ours->Width(), theirs.Width()) << c.what;
    ASSERT_EQ(ours->Height(), theirs.Height()) << c.what;
    double mean = 0;
    int largest = 0;
    ProcDifference(*ours, theirs, mean, largest);
    EXPECT_LE(mean, c.meanLimit) << c.what;
    EXPECT_LE(largest, c.largestLimit) << c.what;
    // The measured values are printed for passing cases too, which shows how close each one is to
    // its limits.
    std::printf("%-14s mean %.2f largest %d\n", c.what, mean, largest);
  }
}

// A 64 x 48 picture made by ImageMagick, the block 16..39 x 8..27 in one
// colour on the other, reduced to 16 x 12 by a projection: each target
// pixel spans the source pixels 4(i - 1)..4i across and 4(j - 1)..4j down,
// so the columns 4..10 and rows 2..7 hold the block's colour.
TEST(IkProcMagick, ProjectionsOfATrueColourPictureKeepTheirShade) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  ProcMagickFolder dir;
  struct Case {
    const char* what;
    const char* ground;
    const char* block;
    TResampleFilter filter;
    // The colour the block stands out in.
    uint8_t kept;
  } cases[] = {
      {"dark block kept", "white", "black", rfProjectBW, 0},
      {"bright block kept", "black", "white", rfProjectWB, 255},
  };
  for (const Case& c : cases) {
    const std::string file = dir.folder + "/block.ppm";
    // ImageMagick includes both corners of a rectangle, which gives the block columns 16..39 and
    // rows 8..27.
    const std::string command = std::string("convert -size 64x48 xc:") + c.ground + " -fill " + c.block +
                                " -draw 'rectangle 16,8 39,27' -depth 8 " + file;
    ASSERT_EQ(std::system(command.c_str()), 0) << c.what;
    TImgKitProc proc(nullptr);
    ASSERT_TRUE(testing::ReadPpm(file, *proc.IKBitmap())) << c.what;
    proc.Resample(16, 12, c.filter);
    TIKBitmap* image = proc.IKBitmap();
    ASSERT_EQ(image->Width(), 16) << c.what;
    ASSERT_EQ(image->Height(), 12) << c.what;
    // Wrong pixels are counted instead of stopping at the first, so that a failure tells how far
    // the result is off.
    int32_t wrong = 0;
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        // Touching the block at one source line is enough: column 4 spans 12..16 and column 10
        // spans 36..40, while 3 ends at 12 and 11 starts at 40. Likewise row 2 spans 4..8 and row
        // 7 spans 24..28.
        const bool inBlock = x >= 4 && x <= 10 && y >= 2 && y <= 7;
        const uint8_t expected = inBlock ? c.kept : static_cast<uint8_t>(255 - c.kept);
        const TRGB p = image->GetPixelRGB(x, y);
        wrong += p.r != expected || p.g != expected || p.b != expected;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// A photograph-like picture through the projections, as large pictures
// are (beyond the memory threshold, so in a temporary file) and small: the
// result is black and white with both shades where the picture has them.
TEST(IkProcMagick, ProjectionsOfAPhotoKeepBothShades) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick");
  ProcMagickFolder dir;
  const std::string file = dir.folder + "/photo.ppm";
  // The fixed seed makes ImageMagick's random plasma repeatable from run to run.
  ASSERT_EQ(std::system(("convert -seed 7 -size 200x150 plasma:fractal -depth 8 " + file).c_str()), 0);
  // A palette picture is projected from its colours.
  for (const TIKPixelFormat layout : {ikRGB24, ikPalette8}) {
    // The value -1 leaves the bitmap's own threshold alone. With 1000, this picture of 30000
    // pixels is well over the limit.
    for (const int64_t threshold : {int64_t{-1}, int64_t{1000}}) {
      for (const TResampleFilter filter : {rfProjectBW, rfProjectWB}) {
        SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout) << ", threshold " << threshold
                                          << ", filter " << static_cast<int>(filter));
        TImgKitProc proc(nullptr);
        // Has to come before the file is read, so that the limit is in force when the picture gets
        // its storage.
        if (threshold > 0) proc.IKBitmap()->SetMemoryThreshold(threshold);
        ASSERT_TRUE(testing::ReadPpm(file, *proc.IKBitmap()));
        proc.IKBitmap()->SetPixelFormat(layout);
        proc.Resample(50, 37, filter);
        TIKBitmap* image = proc.IKBitmap();
        ASSERT_EQ(image->Width(), 50);
        int32_t black = 0, white = 0, other = 0;
        for (int32_t y = 0; y < 37; ++y)
          for (int32_t x = 0; x < 50; ++x) {
            const TRGB p = image->GetPixelRGB(x, y);
            if (p == CreateRGB(0, 0, 0))
              ++black;
            else if (p == CreateRGB(255, 255, 255))
              ++white;
            else
              ++other;
          }
        // A projection decides between two shades, so no blended value may appear, not even from a
        // palette picture.
        EXPECT_EQ(other, 0);
        // Out of 50 * 37 = 1850 pixels, more than 20 of each shade rules out a result that has
        // gone all black or all white.
        EXPECT_GT(black, 20);
        EXPECT_GT(white, 20);
      }
    }
  }
}

}  // namespace
}  // namespace imaging
