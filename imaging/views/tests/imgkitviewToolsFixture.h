#pragma once
// A form filled by an image view at 100 % over a black picture with a white
// square, not centred and without bars, so client and bitmap coordinates
// agree until a test zooms.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/views/imgkitview.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Display.h"

namespace imaging::viewtest {

class ImageViewToolsTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new forms::TForm(nullptr);
    form->SetBorderStyle(forms::bsNone);
    form->SetBounds(20, 20, 400, 300);
    view = new TImgKitView(form);
    view->SetBorderStyle(forms::bsNone);
    view->SetScrollBars(forms::ssNone);
    view->SetCenter(false);
    view->SetParent(form);
    view->SetBounds(0, 0, 400, 300);
    form->Show();
    Load(200, 150);
  }
  void TearDown() override {
    for (int vk : {win::VK_SHIFT, win::VK_MENU}) win::InjectKey(vk, false);
    FormsFixture::TearDown();
  }
  // Black with a white square at (40..79, 30..59).
  void Load(int32_t w, int32_t h) {
    TIKBitmap* b = view->ViewBitmap();
    b->Allocate(w, h, ikRGB24);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b->ScanLine(y));
      for (int32_t x = 0; x < w; ++x) std::memset(row + 3 * x, x >= 40 && x < 80 && y >= 30 && y < 60 ? 255 : 0, 3);
    }
    view->Update();
    view->Repaint();
    Pump();
  }
  // The screen's colour at a client point of the view, as 0xRRGGBB.
  uint32_t ScreenAt(int x, int y) {
    const win::POINT p = At(view, x, y);
    const win::COLORREF c = win::GetScreenPixel(p.x, p.y);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
  void Press(int x, int y, int button = 0) {
    MoveTo(view, x, y);
    win::InjectMouseButton(button, true);
    Pump();
  }
  void Release(int x, int y, int button = 0) {
    MoveTo(view, x, y);
    win::InjectMouseButton(button, false);
    Pump();
  }
  void Drag(int x1, int y1, int x2, int y2) {
    Press(x1, y1);
    // Through a midpoint, as a hand moves.
    MoveTo(view, (x1 + x2) / 2, (y1 + y2) / 2);
    Release(x2, y2);
  }
  int32_t MaskCount() {
    TIKMask* m = view->SelectionMask();
    int32_t n = 0;
    for (int32_t y = 0; y < m->Height(); ++y)
      for (int32_t x = 0; x < m->Width(); ++x) n += m->GetPixel(x, y) != 0;
    return n;
  }
  forms::TForm* form = nullptr;
  TImgKitView* view = nullptr;
};

}  // namespace imaging::viewtest
