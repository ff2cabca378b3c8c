#include <gtest/gtest.h>

#include <vector>

#include "WinTestUtil.h"
#include "platform/win/Api.h"

namespace {

using namespace win;

TEST(Metrics, ClassicValuesThatFramesAndSkinsBuildOn) {
  SetMonitorLayout({});
  struct Case {
    int index;
    int value;
  };
  const Case cases[] = {
      {SM_CXSCREEN, 1280},  {SM_CYSCREEN, 1024}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16},   {SM_CYCAPTION, 19},
      {SM_CYSMCAPTION, 15}, {SM_CYMENU, 19},     {SM_CXBORDER, 1},   {SM_CXFIXEDFRAME, 3}, {SM_CYFIXEDFRAME, 3},
      {SM_CXSIZEFRAME, 4},  {SM_CYSIZEFRAME, 4}, {SM_CXEDGE, 2},     {SM_CXSIZE, 18},      {SM_CXDOUBLECLK, 4},
      {SM_CXDRAG, 4},       {SM_CXICON, 32},     {SM_CXSMICON, 16},  {SM_CMONITORS, 1},    {SM_REMOTESESSION, 0},
      {SM_CXMINTRACK, 112}, {SM_CYMINTRACK, 27}, {12345, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
  struct Colour {
    int index;
    COLORREF value;
  };
  const Colour colours[] = {
      {COLOR_BTNFACE, RGB(212, 208, 200)},      {COLOR_BTNSHADOW, RGB(128, 128, 128)},
      {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_3DDKSHADOW, RGB(64, 64, 64)},
      {COLOR_WINDOW, RGB(255, 255, 255)},       {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
      {COLOR_HIGHLIGHT, RGB(10, 36, 106)},      {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
      {COLOR_GRAYTEXT, RGB(128, 128, 128)},     {COLOR_ACTIVECAPTION, RGB(10, 36, 106)},
      {COLOR_INFOBK, RGB(255, 255, 225)},       {99, 0},
  };
  for (const auto& c : colours) EXPECT_EQ(GetSysColor(c.index), c.value) << c.index;
  // Tests of colour changes can set and restore them.
  const int index = COLOR_BTNFACE;
  const COLORREF grey = RGB(192, 192, 192);
  EXPECT_TRUE(SetSysColors(1, &index, &grey));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), grey);
  ResetSysColors();
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
}

// The wheel scrolls the window under the pointer, as a desktop does, so a
// list scrolls without being clicked first; the focus has it when the
// pointer is over none of the program's windows, and a window that takes
// no input leaves it to the one holding it, as it does with mouse
// clicks. A child that leaves it passes it to its parent.
TEST(Metrics, TheWheelGoesUnderThePointerElseToTheFocusAndChildrenPassItUp) {
  HWND top = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND focused = wintest::MakeChild(top, 0, 0, 50, 50);
  HWND other = wintest::MakeChild(top, 50, 50, 50, 50);
  HWND disabled = wintest::MakeChild(top, 0, 50, 50, 50);
  EnableWindow(disabled, FALSE);
  struct Case {
    POINT pointer;
    std::vector<HWND> got;
    const char* what;
  };
  const Case cases[] = {{{75, 75}, {other, top}, "under the pointer, not focused"},
                        {{500, 500}, {focused, top}, "the pointer over no window"},
                        {{25, 75}, {top}, "the window under the pointer disabled"}};
  for (const Case& c : cases) {
    SetFocus(focused);
    InjectMouseMove(c.pointer.x, c.pointer.y);
    PumpMessages();
    wintest::Log().Clear();
    InjectMouseWheel(-WHEEL_DELTA);
    PumpMessages();
    std::vector<HWND> got;
    for (const auto& m : wintest::Log().Of(WM_MOUSEWHEEL)) {
      got.push_back(m.hwnd);
      EXPECT_EQ(static_cast<int16_t>(HIWORD(m.wParam)), -WHEEL_DELTA);
    }
    EXPECT_EQ(got, c.got) << c.what;
  }
  wintest::Cleanup();
}

}  // namespace
