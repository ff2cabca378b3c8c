// Every message the "SCROLLBAR" class handles, horizontal, vertical, as a
// size box and without a tab stop, replayed against a golden log: answers,
// range, page, position and the dragged thumb's place, the disabled arrows,
// capture and focus, the painting, and the scroll codes the parent hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/ScrollBars.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/tests/ControlReplay.h"
#include "platform/win/Api.h"

using namespace win;
using formstest::ReplayArg;
using formstest::ReplayCase;

namespace {

// The bar's length along its axis and its breadth across it.
constexpr int kBarLength = 200, kBarBreadth = 17;

struct ScrollBarKind {
  const char* name;
  DWORD style;
  bool vertical;
  int width, height;
};

constexpr ScrollBarKind kBarKinds[] = {
    {"horizontal", WS_TABSTOP | SBS_HORZ, false, kBarLength, kBarBreadth},
    {"vertical", WS_TABSTOP | SBS_VERT, true, kBarBreadth, kBarLength},
    {"size box", WS_TABSTOP | SBS_SIZEBOX, false, kBarBreadth, kBarBreadth},
    {"horizontal without a tab stop", SBS_HORZ, false, kBarLength, kBarBreadth},
};

// A client point `along` the bar's axis, in the middle of its breadth.
ReplayArg AlongBar(const ScrollBarKind& kind, int along) {
  return kind.vertical ? formstest::ReplayArg::Point(kBarBreadth / 2, along)
                       : formstest::ReplayArg::Point(along, kBarBreadth / 2);
}

std::string ShowScrollInfo(const SCROLLINFO& si) {
  return "range " + std::to_string(si.nMin) + ".." + std::to_string(si.nMax) + " page " + std::to_string(si.nPage) +
         " pos " + std::to_string(si.nPos) + " track " + std::to_string(si.nTrackPos);
}

SCROLLINFO BarInfo(UINT mask, int min, int max, UINT page, int pos) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = mask;
  si.nMin = min;
  si.nMax = max;
  si.nPage = page;
  si.nPos = pos;
  return si;
}

class ScrollBarReplayTest : public formstest::ControlReplayFixture {
protected:
  ScrollBarReplayTest() : ControlReplayFixture(VORIX_TEST_DATA "/scroll-bar.replay") {}
  void SetUp() override {
    ControlReplayFixture::SetUp();
    forms::RegisterScrollBarClass();
    MakeParent(320, 320);
    const std::vector<std::pair<int, std::string>> codes{
        {VORIX_NAMED(SB_LINEUP)},   {VORIX_NAMED(SB_LINEDOWN)},      {VORIX_NAMED(SB_PAGEUP)},
        {VORIX_NAMED(SB_PAGEDOWN)}, {VORIX_NAMED(SB_THUMBPOSITION)}, {VORIX_NAMED(SB_THUMBTRACK)},
        {VORIX_NAMED(SB_TOP)},      {VORIX_NAMED(SB_BOTTOM)},        {VORIX_NAMED(SB_ENDSCROLL)}};
    parent->NameCodes(WM_HSCROLL, codes);
    parent->NameCodes(WM_VSCROLL, codes);
  }

  // Range, page, position and the thumb's place, read without changing
  // them, and who holds capture and focus.
  std::string State(HWND h) const override {
    SCROLLINFO si = BarInfo(SIF_ALL | SIF_TRACKPOS, 0, 0, 0, 0);
    SendMessageA(h, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
    return ShowScrollInfo(si) + " capture " + replay.NameOf(GetCapture()) + " focus " + replay.NameOf(GetFocus());
  }

  std::vector<ReplayCase> Cases(const ScrollBarKind& kind) const {
    auto showInt = [](const int& v) { return std::to_string(v); };
    auto info = [](SCROLLINFO si) { return ReplayArg::Out<SCROLLINFO>(si, ShowScrollInfo); };
    // With range 0..100 and a page of 20 on the 200-pixel bars: arrows of
    // 17 pixels, a 166-pixel track and a 32-pixel thumb, which starts 66
    // pixels into the track at position 40.
    const int upArrow = 5, downArrow = kBarLength - 5, thumb = 17 + 66 + 10, pageUp = 40, pageDown = 160;
    return formstest::Joined(
        {
            {VORIX_NAMED(WM_GETDLGCODE)},
            {VORIX_NAMED(SBM_GETPOS)},
            {VORIX_NAMED(SBM_SETRANGE), 10, 60},
            {VORIX_NAMED(SBM_SETPOS), 30, TRUE},
            {VORIX_NAMED(SBM_SETPOS), 30, TRUE},
            {VORIX_NAMED(SBM_SETPOS), 500, FALSE},
            {VORIX_NAMED(SBM_SETPOS), -500, TRUE},
            {VORIX_NAMED(SBM_GETRANGE), ReplayArg::Out<int>(-1, showInt), ReplayArg::Out<int>(-1, showInt)},
            {VORIX_NAMED(SBM_GETRANGE), 0, 0},
            {VORIX_NAMED(SBM_SETRANGEREDRAW), -5, 50},
            {VORIX_NAMED(SBM_SETRANGEREDRAW), 40, 20},
            {VORIX_NAMED(SBM_SETSCROLLINFO), TRUE, info(BarInfo(SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, 0, 0))},
            {VORIX_NAMED(SBM_SETSCROLLINFO), TRUE, info(BarInfo(SIF_ALL | SIF_DISABLENOSCROLL, 0, 100, 20, 95))},
            {VORIX_NAMED(SBM_SETSCROLLINFO), FALSE, info(BarInfo(SIF_PAGE, 0, 0, 500, 0))},
            {VORIX_NAMED(SBM_SETSCROLLINFO), FALSE, info(BarInfo(SIF_PAGE | SIF_POS, 0, 0, 20, 40))},
            {VORIX_NAMED(SBM_SETSCROLLINFO), TRUE, 0},
            {VORIX_NAMED(SBM_GETSCROLLINFO), 0, info(BarInfo(SIF_RANGE | SIF_POS, 0, 0, 0, 0))},
            {VORIX_NAMED(SBM_GETSCROLLINFO), 0, info(BarInfo(SIF_PAGE | SIF_TRACKPOS, 0, 0, 0, 0))},
            {VORIX_NAMED(SBM_GETSCROLLINFO), 0, 0},
            // The arrows, held and repeated, and let go by release and by
            // losing the capture.
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, upArrow)},
            {VORIX_NAMED(WM_TIMER), static_cast<long long>(forms::kRepeatTimer)},
            {VORIX_NAMED(WM_TIMER), 77},
            {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, AlongBar(kind, pageDown)},
            {VORIX_NAMED(WM_TIMER), static_cast<long long>(forms::kRepeatTimer)},
            {VORIX_NAMED(WM_LBUTTONUP), 0, AlongBar(kind, pageDown)},
            {VORIX_NAMED(WM_LBUTTONUP), 0, AlongBar(kind, pageDown)},
            {VORIX_NAMED(WM_TIMER), static_cast<long long>(forms::kRepeatTimer)},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, downArrow)},
            {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
            {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
            // The track on either side of the thumb.
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, pageDown)},
            {VORIX_NAMED(WM_TIMER), static_cast<long long>(forms::kRepeatTimer)},
            {VORIX_NAMED(WM_LBUTTONUP), 0, AlongBar(kind, pageDown)},
            {VORIX_NAMED(WM_LBUTTONDBLCLK), MK_LBUTTON, AlongBar(kind, pageUp)},
            {VORIX_NAMED(WM_LBUTTONUP), 0, AlongBar(kind, pageUp)},
            // The thumb dragged and dropped.
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, thumb)},
            {VORIX_NAMED(WM_TIMER), static_cast<long long>(forms::kRepeatTimer)},
            {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, AlongBar(kind, thumb + 30)},
            {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, AlongBar(kind, thumb + 30)},
            {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, AlongBar(kind, kBarLength + 50)},
            {VORIX_NAMED(SBM_GETSCROLLINFO), 0, info(BarInfo(SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0))},
            {VORIX_NAMED(WM_PAINT)},
            {VORIX_NAMED(WM_LBUTTONUP), 0, AlongBar(kind, kBarLength + 50)},
            {VORIX_NAMED(WM_MOUSEMOVE), 0, AlongBar(kind, thumb)},
            // Disabled arrows take no press.
            {VORIX_NAMED(SBM_ENABLE_ARROWS), ESB_DISABLE_LTUP},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, upArrow)},
            {VORIX_NAMED(SBM_ENABLE_ARROWS), ESB_DISABLE_RTDN},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, downArrow)},
            {VORIX_NAMED(SBM_ENABLE_ARROWS), ESB_DISABLE_BOTH},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, AlongBar(kind, pageDown)},
            {VORIX_NAMED(SBM_ENABLE_ARROWS), ESB_ENABLE_BOTH},
            // Keys: each scroll key, one the bar leaves alone, and the releases.
            {VORIX_NAMED(WM_KEYUP), VK_LEFT},
            {VORIX_NAMED(WM_KEYDOWN), VK_LEFT},
            {VORIX_NAMED(WM_KEYDOWN), VK_UP},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_KEYDOWN), VK_DOWN},
            {VORIX_NAMED(WM_KEYDOWN), VK_PRIOR},
            {VORIX_NAMED(WM_KEYDOWN), VK_NEXT},
            {VORIX_NAMED(WM_KEYDOWN), VK_HOME},
            {VORIX_NAMED(WM_KEYDOWN), VK_END},
            {VORIX_NAMED(WM_KEYUP), VK_END},
            {VORIX_NAMED(WM_KEYUP), VK_END},
            {VORIX_NAMED(WM_KEYDOWN), 'A'},
        },
        formstest::LookCases(),
        {
            {VORIX_NAMED(WM_CLOSE)},
        });
  }
};

TEST_F(ScrollBarReplayTest, EveryHandledMessageInEachStyleMatchesTheRecordedLog) {
  for (const ScrollBarKind& kind : kBarKinds) {
    const HWND h = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | kind.style, 10, 10, kind.width,
                                   kind.height, parent->Handle(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(h) << kind.name;
    replay.Name(h, "bar");
    SetFocus(parent->Handle());
    replay.Heading(kind.name);
    replay.Run(h, Cases(kind), View());
    if (IsWindow(h)) DestroyWindow(h);
  }
  replay.Check();
}

}  // namespace
