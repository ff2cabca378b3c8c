// Every message the "msctls_trackbar32" class handles, horizontal and
// vertical, with and without ticks, replayed against a golden log: answers,
// range, position, selection, ticks, capture and focus, the painting, and
// the scroll notifications its parent hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/forms/tests/MessageReplay.h"
#include "platform/win/Api.h"

using namespace win;
using forms::TBS_AUTOTICKS;
using forms::TBS_BOTH;
using forms::TBS_ENABLESELRANGE;
using forms::TBS_FIXEDLENGTH;
using forms::TBS_NOTHUMB;
using forms::TBS_NOTICKS;
using forms::TBS_TOP;
using forms::TBS_VERT;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace {

struct BarKind {
  const char* name;
  DWORD style;
  int width, height;
};

constexpr BarKind kBars[] = {
    {"horizontal, ticks below", TBS_AUTOTICKS | TBS_ENABLESELRANGE | TBS_FIXEDLENGTH, 200, 45},
    {"horizontal, no ticks", TBS_NOTICKS, 200, 45},
    {"horizontal, ticks on both sides", TBS_AUTOTICKS | TBS_BOTH | TBS_ENABLESELRANGE, 200, 45},
    {"vertical, ticks left", TBS_VERT | TBS_AUTOTICKS | TBS_TOP | TBS_FIXEDLENGTH | TBS_ENABLESELRANGE, 45, 200},
    {"vertical, no ticks", TBS_VERT | TBS_NOTICKS, 45, 200},
    {"vertical, no thumb", TBS_VERT | TBS_AUTOTICKS | TBS_NOTHUMB, 45, 200},
};

LPARAM Pair(int lo, int hi) { return MAKELPARAM(static_cast<WORD>(lo), static_cast<WORD>(hi)); }

class TrackBarReplayTest : public formstest::ReplayFixture {
protected:
  TrackBarReplayTest() : ReplayFixture(VORIX_TEST_DATA "/track-bar.replay") {}
  void SetUp() override {
    ReplayFixture::SetUp();
    forms::RegisterComCtrlClasses();
    const std::vector<std::pair<int, std::string>> codes = {
        {VORIX_NAMED(TB_LINEUP)},   {VORIX_NAMED(TB_LINEDOWN)},      {VORIX_NAMED(TB_PAGEUP)},
        {VORIX_NAMED(TB_PAGEDOWN)}, {VORIX_NAMED(TB_THUMBPOSITION)}, {VORIX_NAMED(TB_THUMBTRACK)},
        {VORIX_NAMED(TB_TOP)},      {VORIX_NAMED(TB_BOTTOM)},        {VORIX_NAMED(TB_ENDTRACK)}};
    parent->NameCodes(WM_HSCROLL, codes);
    parent->NameCodes(WM_VSCROLL, codes);
  }

  // Range, position, selection, sizes, ticks, and who holds capture and focus.
  std::string State(HWND h) const {
    auto ask = [h](UINT msg, WPARAM w = 0) { return std::to_string(SendMessageA(h, msg, w, 0)); };
    std::string s = "range " + ask(TBM_GETRANGEMIN) + ".." + ask(TBM_GETRANGEMAX) + " pos " + ask(TBM_GETPOS) +
                    " sel " + ask(TBM_GETSELSTART) + ".." + ask(TBM_GETSELEND) + " page " + ask(TBM_GETPAGESIZE) +
                    " line " + ask(TBM_GETLINESIZE) + " thumb " + ask(TBM_GETTHUMBLENGTH) + " tics " +
                    ask(TBM_GETNUMTICS) + " [";
    for (WPARAM i = 0;; ++i) {
      const LRESULT t = SendMessageA(h, TBM_GETTIC, i, 0);
      if (t < 0 || i > 100) break;
      s += (i ? "," : "") + std::to_string(t);
    }
    s += "] capture " + replay.NameOf(GetCapture()) + " focus " + replay.NameOf(GetFocus());
    return s;
  }

  std::vector<ReplayCase> Cases(HWND h, const BarKind& kind) const {
    const bool vertical = (kind.style & TBS_VERT) != 0;
    const auto font = static_cast<long long>(reinterpret_cast<intptr_t>(GetStockObject(ANSI_VAR_FONT)));
    auto showFont = [font](LRESULT r) { return r == font ? std::string("the font set") : std::to_string(r); };
    auto rect = [](const RECT& r) { return formstest::ShowRect(r); };
    // A point along the channel, on the thumb's line across.
    RECT thumb{};
    SendMessageA(h, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const int across = vertical ? (thumb.left + thumb.right) / 2 : (thumb.top + thumb.bottom) / 2;
    auto along = [&](int a) { return vertical ? ReplayArg::Point(across, a) : ReplayArg::Point(a, across); };
    auto onThumb = [vertical](HWND bar, int offset) {
      RECT r{};
      SendMessageA(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&r));
      const int x = (r.left + r.right) / 2 + (vertical ? 0 : offset),
                y = (r.top + r.bottom) / 2 + (vertical ? offset : 0);
      return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    };
    // Presses and drags that depend on where the thumb is now send from a
    // set-up step; the message itself is then what the case names.
    auto pressThumb = [onThumb](HWND bar) { SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, onThumb(bar, 0)); };
    auto dragBy = [onThumb](int offset) {
      return [onThumb, offset](HWND bar) { SendMessageA(bar, WM_MOUSEMOVE, MK_LBUTTON, onThumb(bar, offset)); };
    };
    return {
        {VORIX_NAMED(WM_GETDLGCODE)},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, showFont},
        {VORIX_NAMED(WM_SETFONT), ReplayArg::Named(font, "font"), TRUE},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, showFont},
        // Range, position, sizes.
        {VORIX_NAMED(TBM_SETRANGE), TRUE, Pair(0, 50)},
        {VORIX_NAMED(TBM_SETRANGE), FALSE, Pair(-10, 10)},
        {VORIX_NAMED(TBM_SETRANGEMIN), TRUE, 0},
        {VORIX_NAMED(TBM_SETRANGEMAX), FALSE, 40},
        {VORIX_NAMED(TBM_GETRANGEMIN)},
        {VORIX_NAMED(TBM_GETRANGEMAX)},
        {VORIX_NAMED(TBM_SETPOS), TRUE, 25},
        {VORIX_NAMED(TBM_SETPOS), TRUE, 99},
        {VORIX_NAMED(TBM_SETPOS), TRUE, -5},
        {VORIX_NAMED(TBM_SETPOS), FALSE, 12},
        {VORIX_NAMED(TBM_GETPOS)},
        {VORIX_NAMED(TBM_SETRANGEMAX), TRUE, 8},
        {VORIX_NAMED(TBM_SETRANGEMAX), TRUE, 40},
        {VORIX_NAMED(TBM_SETPAGESIZE), 0, 10},
        {VORIX_NAMED(TBM_GETPAGESIZE)},
        {VORIX_NAMED(TBM_SETLINESIZE), 0, 2},
        {VORIX_NAMED(TBM_GETLINESIZE)},
        {VORIX_NAMED(TBM_SETTHUMBLENGTH), 14},
        {VORIX_NAMED(TBM_SETTHUMBLENGTH), 1},
        {VORIX_NAMED(TBM_GETTHUMBLENGTH)},
        {VORIX_NAMED(TBM_SETTHUMBLENGTH), 20},
        // Ticks.
        {VORIX_NAMED(TBM_SETTICFREQ), 10},
        {VORIX_NAMED(TBM_GETNUMTICS)},
        {VORIX_NAMED(TBM_GETTIC), 0},
        {VORIX_NAMED(TBM_GETTIC), 99},
        {VORIX_NAMED(TBM_GETTICPOS), 1},
        {VORIX_NAMED(TBM_GETTICPOS), 99},
        {VORIX_NAMED(TBM_SETTIC), 0, 15},
        {VORIX_NAMED(TBM_SETTIC), 0, 15},
        {VORIX_NAMED(TBM_SETTIC), 0, 0},
        {VORIX_NAMED(TBM_SETTIC), 0, 40},
        {VORIX_NAMED(TBM_CLEARTICS), TRUE},
        {VORIX_NAMED(TBM_SETTIC), 0, 33},
        {VORIX_NAMED(TBM_CLEARTICS), FALSE},
        {VORIX_NAMED(TBM_SETTICFREQ), 0},
        {VORIX_NAMED(TBM_SETTICFREQ), 5},
        // Selection.
        {VORIX_NAMED(TBM_SETSEL), TRUE, Pair(5, 20)},
        {VORIX_NAMED(TBM_GETSELSTART)},
        {VORIX_NAMED(TBM_GETSELEND)},
        {VORIX_NAMED(TBM_SETSELSTART), FALSE, 8},
        {VORIX_NAMED(TBM_SETSELEND), TRUE, 30},
        {VORIX_NAMED(TBM_CLEARSEL), TRUE},
        {VORIX_NAMED(TBM_SETSELSTART), TRUE, 10},
        {VORIX_NAMED(TBM_SETSELEND), TRUE, 14},
        // Geometry.
        {VORIX_NAMED(TBM_GETTHUMBRECT), 0, ReplayArg::Out<RECT>({}, rect)},
        {VORIX_NAMED(TBM_GETTHUMBRECT), 0, 0},
        {VORIX_NAMED(TBM_GETCHANNELRECT), 0, ReplayArg::Out<RECT>({}, rect)},
        {VORIX_NAMED(TBM_GETCHANNELRECT), 0, 0},
        // Keys.
        {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
        {VORIX_NAMED(WM_KEYDOWN), VK_DOWN},
        {VORIX_NAMED(WM_KEYDOWN), VK_LEFT},
        {VORIX_NAMED(WM_KEYDOWN), VK_UP},
        {VORIX_NAMED(WM_KEYDOWN), VK_NEXT},
        {VORIX_NAMED(WM_KEYDOWN), VK_PRIOR},
        {VORIX_NAMED(WM_KEYDOWN), VK_END},
        {VORIX_NAMED(WM_KEYDOWN), VK_HOME},
        {VORIX_NAMED(WM_KEYUP), VK_HOME},
        {VORIX_NAMED(WM_KEYUP), VK_HOME},
        {VORIX_NAMED(WM_KEYDOWN), 'A'},
        {VORIX_NAMED(WM_KEYUP), 'A'},
        // The channel held: a page at once, more on the repeat timer.
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, along(vertical ? kind.height - 8 : kind.width - 8)},
        {VORIX_NAMED(WM_TIMER), forms::kRepeatTimer},
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, along(30)},
        {VORIX_NAMED(WM_TIMER), forms::kRepeatTimer},
        {VORIX_NAMED(WM_TIMER), 77},
        {VORIX_NAMED(WM_LBUTTONUP), 0, along(30)},
        {VORIX_NAMED(WM_TIMER), forms::kRepeatTimer},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), MK_LBUTTON, along(9)},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
        {VORIX_NAMED(WM_LBUTTONUP), 0, along(9)},
        // The thumb dragged, released, and lost to another capture.
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, along(60), pressThumb},
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, along(61)},
        {VORIX_NAMED(WM_LBUTTONUP), 0, along(61), dragBy(25)},
        {VORIX_NAMED(WM_LBUTTONUP), 0, along(61)},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0, pressThumb},
        {VORIX_NAMED(WM_KILLFOCUS), 0, 0, pressThumb},
        {VORIX_NAMED(WM_LBUTTONUP), 0, along(61)},
        // Focus, enabling, painting, and what the class leaves to the default.
        {VORIX_NAMED(WM_SETFOCUS)},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {VORIX_NAMED(WM_ENABLE), FALSE, 0, [](HWND b) { EnableWindow(b, FALSE); }},
        {VORIX_NAMED(WM_ENABLE), TRUE, 0, [](HWND b) { EnableWindow(b, TRUE); }},
        {VORIX_NAMED(WM_ERASEBKGND)},
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_CHAR), 'a'},
        {VORIX_NAMED(WM_CLOSE)},
    };
  }
};

TEST_F(TrackBarReplayTest, EveryHandledMessageInEachLayoutMatchesTheRecordedLog) {
  for (const BarKind& kind : kBars) {
    const HWND h =
        CreateWindowExA(0, "msctls_trackbar32", "", WS_CHILD | WS_VISIBLE | kind.style, 10, 10, kind.width, kind.height,
                        parent->Handle(), reinterpret_cast<HMENU>(static_cast<uintptr_t>(9)), nullptr, nullptr);
    ASSERT_TRUE(h) << kind.name;
    replay.Name(h, "bar");
    replay.Heading(kind.name);
    ReplayView view;
    view.state = [this](HWND b) { return State(b); };
    replay.Run(h, Cases(h, kind), view);
    if (IsWindow(h)) DestroyWindow(h);
  }
  replay.Check();
}

}  // namespace
