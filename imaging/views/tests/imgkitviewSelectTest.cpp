// Selections made through the image view: client coordinates go through
// the zoom, the three colour-similarity modes, and the stream round trip
// into a smaller picture.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/views/imgkitview.h"
#include "platform/forms/tests/FormsTestUtil.h"

namespace imaging {
namespace {

using namespace forms;

int32_t SelectedPixels(TIKMask* m) {
  int32_t n = 0;
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = 0; x < m->Width(); ++x) n += m->GetPixel(x, y) != 0;
  return n;
}

class ImageViewSelectionTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(20, 20, 400, 300);
    view = new TImgKitView(form);
    view->SetBorderStyle(bsNone);
    view->SetScrollBars(ssNone);
    view->SetCenter(false);
    view->SetParent(form);
    view->SetBounds(0, 0, 400, 300);
    form->Show();
    Pump();
  }
  // Two white squares on black: one at (10..29, 10..29), one at (60..69, 10..19).
  void Load(int32_t w, int32_t h) {
    TIKBitmap* b = view->ViewBitmap();
    b->Allocate(w, h, ikRGB24);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const bool white = (x >= 10 && x < 30 && y >= 10 && y < 30) || (x >= 60 && x < 70 && y >= 10 && y < 20);
        std::memset(row + 3 * x, white ? 250 : 0, 3);
      }
    }
    view->Update();
    Pump();
  }
  TForm* form = nullptr;
  TImgKitView* view = nullptr;
};

TEST_F(ImageViewSelectionTest, ClientRectanglesFollowTheZoom) {
  Load(100, 80);
  view->SetZoom(200);
  Pump();
  view->SelectRect(20, 20, 60, 40, 0);  // bitmap (10, 10)-(30, 20)
  ASSERT_TRUE(view->Selected());
  EXPECT_EQ(SelectedPixels(view->SelectionMask()), 20 * 10);
  EXPECT_EQ(view->SelectionMask()->X1(), 10);
  EXPECT_EQ(view->SelectionMask()->Y2(), 19);
  view->Deselect();
  EXPECT_FALSE(view->Selected());
  EXPECT_EQ(SelectedPixels(view->SelectionMask()), 0);
}

TEST_F(ImageViewSelectionTest, ColourSimilarityModes) {
  struct Case {
    uint8_t mode;
    int32_t x, y, count;
  } cases[] = {
      {0, 15, 15, 400},  // the traced square, filled from its outline
      {1, 15, 15, 400},  // the connected square
      {2, 15, 15, 500},  // both squares
      {1, 0, 0, 100 * 80 - 500},
  };
  Load(100, 80);
  view->SetSelectionBase(iksbBitmap);
  for (const Case& c : cases) {
    view->ColorSelectMode = c.mode;
    view->SelectSimilarColors(c.x, c.y, 0);
    EXPECT_TRUE(view->Selected()) << int(c.mode);
    EXPECT_EQ(SelectedPixels(view->SelectionMask()), c.count) << int(c.mode);
  }
  // A click just beyond the picture changes nothing.
  view->SelectSimilarColors(100, 5, 0);
  EXPECT_EQ(SelectedPixels(view->SelectionMask()), 100 * 80 - 500);
}

TEST_F(ImageViewSelectionTest, ASelectionReadIntoASmallerPictureEndsOnItsLastColumn) {
  Load(200, 200);
  view->SetSelectionBase(iksbBitmap);
  view->SelectRect(150, 20, 191, 40, 0);
  rtl::TMemoryStream stream;
  view->WriteSelectionToStream(stream);
  Load(100, 100);
  EXPECT_FALSE(view->Selected());  // the size change dropped it
  EXPECT_FALSE(view->PopSelection());
  stream.SetPosition(0);
  ASSERT_TRUE(view->ReadSelectionFromStream(stream));
  EXPECT_EQ(view->SelectionMask()->Width(), 100);
  EXPECT_EQ(view->SelectionMask()->X2(), 99);
  EXPECT_EQ(view->SelectionMask()->X1(), 59);
}

}  // namespace
}  // namespace imaging
