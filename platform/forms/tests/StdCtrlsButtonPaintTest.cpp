// Where the "BUTTON" class paints each kind of button: the mark of a check
// box or radio button, the gap before its text, the focus rectangles, the
// default button's outline, the pushed text's shift and the group box's
// caption gap. The button paints onto a magenta sheet, so every pixel not
// magenta is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace forms;
using formstest::FormsFixture;

namespace {

constexpr win::COLORREF kSheet = win::RGB(255, 0, 255);

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right and bottom exclusive
  bool Empty() const { return right < 0; }
  void Add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
  }
};

// What one WM_PAINT put on the sheet.
class Painted {
public:
  Painted(win::HWND button, int w, int h) : w_(w), h_(h) {
    win::HDC screen = win::GetDC(nullptr);
    win::HDC mem = win::CreateCompatibleDC(screen);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, w, h);
    win::ReleaseDC(nullptr, screen);
    win::HGDIOBJ old = win::SelectObject(mem, bmp);
    win::HBRUSH sheet = win::CreateSolidBrush(kSheet);
    win::RECT all{0, 0, w, h};
    win::FillRect(mem, &all, sheet);
    win::DeleteObject(sheet);
    win::SendMessageA(button, win::WM_PAINT, reinterpret_cast<win::WPARAM>(mem), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels_.push_back(win::GetPixel(mem, x, y));
    win::SelectObject(mem, old);
    win::DeleteObject(bmp);
    win::DeleteDC(mem);
  }
  win::COLORREF At(int x, int y) const { return pixels_[static_cast<size_t>(y * w_ + x)]; }
  // The bounds of the pixels in `area` not of the given colours.
  Box Other(win::RECT area, std::initializer_list<win::COLORREF> background) const {
    Box b;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (std::find(background.begin(), background.end(), At(x, y)) == background.end()) b.Add(x, y);
    return b;
  }
  // The bounds of the pixels that differ in `other`.
  Box Changed(const Painted& other) const {
    Box b;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (At(x, y) != other.At(x, y)) b.Add(x, y);
    return b;
  }

private:
  int w_, h_;
  std::vector<win::COLORREF> pixels_;
};

win::COLORREF Sys(int index) { return win::GetSysColor(index); }

class ButtonPaintTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(100, 100, 300, 200);
    form->Show();
    Pump();
    RegisterStdControlClasses();
  }
  void TearDown() override {
    delete form;
    FormsFixture::TearDown();
  }
  win::HWND Make(win::DWORD style, const char* text, int w, int h) {
    return win::CreateWindowExA(0, "BUTTON", text, win::WS_CHILD | win::WS_VISIBLE | style, 10, 10, w, h,
                                form->Handle(), nullptr, nullptr, nullptr);
  }
  TForm* form = nullptr;
};

// A check box's and a radio button's mark: 13 pixels square, centred down
// the side the text is not on; the text starts 4 pixels past it, and the
// focus rectangle one pixel before the text.
TEST_F(ButtonPaintTest, MarksSitOnTheirSideWithTheTextAGapAway) {
  struct Case {
    const char* name;
    win::DWORD style;
    bool round;
  };
  const Case cases[] = {
      {"check box", win::BS_AUTOCHECKBOX, false},
      {"three-state", win::BS_AUTO3STATE, false},
      {"radio button", win::BS_AUTORADIOBUTTON, true},
      {"check box, text left", win::BS_AUTOCHECKBOX | win::BS_LEFTTEXT, false},
      {"radio button, text left", win::BS_AUTORADIOBUTTON | win::BS_LEFTTEXT, true},
  };
  constexpr int kW = 90, kH = 21, kMark = 13, kGap = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool leftText = (c.style & win::BS_LEFTTEXT) != 0;
    const win::HWND h = Make(c.style, "Hi", kW, kH);
    ASSERT_TRUE(h);
    win::SendMessageA(h, win::BM_SETCHECK, win::BST_CHECKED, 0);
    const Painted unfocused(h, kW, kH);
    // Between the mark and the text's cell lie only sheet pixels.
    const win::RECT markSide = leftText ? win::RECT{kW - kMark - kGap, 0, kW, kH} : win::RECT{0, 0, kMark + kGap, kH};
    const Box mark = unfocused.Other(markSide, {kSheet});
    const int markX = leftText ? kW - kMark : 0;
    EXPECT_EQ(mark.left, markX);
    EXPECT_EQ(mark.right, markX + kMark);
    EXPECT_EQ(mark.top, (kH - kMark) / 2);
    EXPECT_EQ(mark.bottom, (kH - kMark) / 2 + kMark);
    EXPECT_EQ(unfocused.At(mark.left, mark.top) == kSheet, c.round) << "a box has corners, a radio's circle none";
    // Glyphs may start a pixel or so inside their cell, never before it.
    const win::RECT textSide = leftText ? win::RECT{0, 0, kW - kMark, kH} : win::RECT{kMark, 0, kW, kH};
    const Box text = unfocused.Other(textSide, {kSheet});
    ASSERT_FALSE(text.Empty());
    if (leftText) {
      EXPECT_LE(text.right, kW - kMark - kGap);
      EXPECT_GE(text.right, kW - kMark - kGap - 2);
    } else {
      EXPECT_GE(text.left, kMark + kGap);
      EXPECT_LE(text.left, kMark + kGap + 2);
    }
    win::SetFocus(h);
    // The focus rectangle is all that changes.
    const Box focus = Painted(h, kW, kH).Changed(unfocused);
    ASSERT_FALSE(focus.Empty());
    if (leftText)
      EXPECT_EQ(focus.right, kW - kMark - kGap + 1);
    else
      EXPECT_EQ(focus.left, kMark + kGap - 1);
    win::SetFocus(form->Handle());
    win::DestroyWindow(h);
  }
}

// A push button's focus rectangle lies 4 pixels inside its edges; a
// default one has a dark outline, and pushed a flat shadow inside it and
// its text one pixel right and down.
TEST_F(ButtonPaintTest, PushButtonsFrameFocusAndPushedTextWhereTheLookSays) {
  constexpr int kW = 75, kH = 25, kInset = 4;
  const win::HWND h = Make(win::BS_DEFPUSHBUTTON, "OK", kW, kH);
  ASSERT_TRUE(h);
  const Painted up(h, kW, kH);
  const win::COLORREF outline = Sys(win::COLOR_WINDOWFRAME);
  EXPECT_EQ(up.At(0, kH / 2), outline);
  EXPECT_EQ(up.At(kW / 2, 0), outline);
  EXPECT_EQ(up.At(kW - 1, kH / 2), outline);
  EXPECT_NE(up.At(1, kH / 2), outline) << "the outline is one pixel";

  win::SetFocus(h);
  const Box focus = Painted(h, kW, kH).Changed(up);
  EXPECT_EQ(focus.left, kInset);
  EXPECT_EQ(focus.top, kInset);
  EXPECT_EQ(focus.right, kW - kInset);
  EXPECT_EQ(focus.bottom, kH - kInset);
  win::SetFocus(form->Handle());

  win::SendMessageA(h, win::BM_SETSTATE, win::TRUE, 0);
  const Painted down(h, kW, kH);
  EXPECT_EQ(down.At(0, kH / 2), outline);
  EXPECT_EQ(down.At(1, kH / 2), Sys(win::COLOR_BTNSHADOW));
  EXPECT_EQ(down.At(2, kH / 2), Sys(win::COLOR_BTNFACE)) << "flat inside the shadow";
  // The text: what is not the face, inside the edges.
  const win::RECT inside{3, 3, kW - 3, kH - 3};
  const Box textUp = up.Other(inside, {Sys(win::COLOR_BTNFACE)});
  const Box textDown = down.Other(inside, {Sys(win::COLOR_BTNFACE)});
  ASSERT_FALSE(textUp.Empty());
  EXPECT_EQ(textDown.left, textUp.left + 1);
  EXPECT_EQ(textDown.top, textUp.top + 1);
  EXPECT_EQ(textDown.right, textUp.right + 1);
  win::DestroyWindow(h);
}

// A group box's frame runs through the middle of its caption's line and
// is broken for the caption, from one pixel before the text 8 pixels in.
TEST_F(ButtonPaintTest, GroupBoxBreaksItsFrameForTheCaption) {
  constexpr int kW = 120, kH = 60, kIndent = 8;
  const win::HWND h = Make(win::BS_GROUPBOX, "Group", kW, kH);
  ASSERT_TRUE(h);
  const Painted p(h, kW, kH);
  int frameTop = -1;
  for (int y = 0; y < kH && frameTop < 0; ++y)
    if (p.At(0, y) != kSheet) frameTop = y;
  ASSERT_GT(frameTop, 0) << "the frame starts below the top";
  const Box patch = p.Other(win::RECT{0, 0, kW, frameTop}, {kSheet});
  EXPECT_EQ(patch.left, kIndent - 1) << "the face behind the caption";
  EXPECT_EQ(patch.top, 0);
  EXPECT_EQ(patch.bottom, frameTop);
  EXPECT_EQ(p.At(kIndent - 2, frameTop), Sys(win::COLOR_BTNSHADOW)) << "the frame up to the caption";
  EXPECT_EQ(p.At(kIndent - 1, frameTop), Sys(win::COLOR_BTNFACE)) << "and broken there";
  EXPECT_EQ(p.At(patch.right, frameTop), Sys(win::COLOR_BTNSHADOW)) << "and again past it";
  const Box text = p.Other(win::RECT{0, 0, kW, kH},
                           {kSheet, Sys(win::COLOR_BTNFACE), Sys(win::COLOR_BTNSHADOW), Sys(win::COLOR_BTNHIGHLIGHT)});
  ASSERT_FALSE(text.Empty());
  EXPECT_GE(text.left, kIndent);
  EXPECT_LT(text.top, frameTop);
  EXPECT_GT(text.bottom, frameTop) << "the caption's line straddles the frame";
  win::DestroyWindow(h);
}

}  // namespace
