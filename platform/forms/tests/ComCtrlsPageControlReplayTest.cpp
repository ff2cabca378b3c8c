// Every message the "SysTabControl32" class handles, replayed against a
// golden log with several tabs, with none, and with a parent that refuses
// each change: answers, tabs and selection, focus, the painting, and what
// the parent is asked and told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/tests/ControlReplay.h"
#include "platform/win/Api.h"

using namespace win;
using forms::TCHITTESTINFO;
using forms::TCITEMA;
using formstest::NotifyGate;
using formstest::ReplayArg;
using formstest::ReplayCase;

namespace {

constexpr int kTabsWidth = 300, kTabsHeight = 160;

// The tab class's own messages are the class library's, not the window
// system's.
#define VORIX_TAB_NAMED(c) forms::c, #c

// An item as a message brings it: text, image and data.
TCITEMA TabItem(UINT mask, const char* text, int image, LPARAM param) {
  TCITEMA it;
  it.mask = mask;
  it.pszText = const_cast<char*>(text);
  it.iImage = image;
  it.lParam = param;
  return it;
}

std::string ShowTabItem(const TCITEMA& it) {
  return "text " + std::string(it.pszText ? it.pszText : "null") + " image " + std::to_string(it.iImage) + " param " +
         std::to_string(it.lParam);
}

class TabReplayTest : public formstest::ControlReplayFixture {
protected:
  TabReplayTest() : ControlReplayFixture(VORIX_TEST_DATA "/tab-control.replay") {}
  void SetUp() override {
    ControlReplayFixture::SetUp();
    forms::RegisterComCtrlClasses();
    MakeParent(360, 240);
    parent->NameCodes(WM_NOTIFY, {{VORIX_TAB_NAMED(TCN_SELCHANGE)}, {VORIX_TAB_NAMED(TCN_SELCHANGING)}});
    NotifyGate::Install(parent->Handle(), forms::TCN_SELCHANGING);
  }

  // The tabs' texts, the selection and focus, read without changing them.
  std::string State(HWND h) const override {
    std::string s = "tabs [";
    const auto count = static_cast<int>(SendMessageA(h, forms::TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char buf[32] = {};
      TCITEMA it;
      it.mask = forms::TCIF_TEXT;
      it.pszText = buf;
      it.cchTextMax = sizeof buf;
      SendMessageA(h, forms::TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      s += (i ? "," : "") + std::string(buf);
    }
    return s + "] sel " + std::to_string(SendMessageA(h, forms::TCM_GETCURSEL, 0, 0)) + " focus " +
           replay.NameOf(GetFocus());
  }

  // The centre of tab `i`.
  static ReplayArg TabCentre(HWND h, int i) {
    RECT r{};
    SendMessageA(h, forms::TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return ReplayArg::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  static auto Insert(const char* text) {
    return [text](HWND h) {
      TCITEMA it;
      it.mask = forms::TCIF_TEXT;
      it.pszText = const_cast<char*>(text);
      SendMessageA(h, forms::TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&it));
    };
  }

  // The messages with no tab, then the tabs made by messages.
  std::vector<ReplayCase> Cases() const {
    auto item = [](TCITEMA it) { return ReplayArg::Out<TCITEMA>(it, ShowTabItem); };
    auto hit = [](int x, int y) {
      TCHITTESTINFO info;
      info.pt = POINT{x, y};
      return ReplayArg::Out<TCHITTESTINFO>(info, [](const TCHITTESTINFO& i) {
        return "(" + std::to_string(i.pt.x) + "," + std::to_string(i.pt.y) + ") flags " + std::to_string(i.flags);
      });
    };
    auto adjust = [](RECT r) { return ReplayArg::Out<RECT>(r, formstest::ShowRect); };
    return formstest::Joined(
        {
            {VORIX_NAMED(WM_GETDLGCODE)},
            {VORIX_TAB_NAMED(TCM_GETITEMCOUNT)},
            {VORIX_TAB_NAMED(TCM_GETROWCOUNT)},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(10, 10)},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), 0},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 0},
            // Tabs in, at the front, the end and past it.
            {VORIX_TAB_NAMED(TCM_INSERTITEMA), 0, item(TabItem(forms::TCIF_TEXT | forms::TCIF_PARAM, "Video", -1, 11))},
            {VORIX_TAB_NAMED(TCM_INSERTITEMA), 0, 0},
            {VORIX_TAB_NAMED(TCM_INSERTITEMA), 0, 0, Insert("General")},
            {VORIX_TAB_NAMED(TCM_INSERTITEMA), 5, item(TabItem(forms::TCIF_TEXT | forms::TCIF_IMAGE, "Tuner", 3, 0))},
            {VORIX_TAB_NAMED(TCM_INSERTITEMA), -4, item(TabItem(forms::TCIF_TEXT, "Audio", -1, 0))},
            {VORIX_TAB_NAMED(TCM_GETITEMCOUNT)},
            {VORIX_TAB_NAMED(TCM_GETROWCOUNT)},
            {VORIX_TAB_NAMED(TCM_GETITEMA), 1, item(TabItem(forms::TCIF_PARAM | forms::TCIF_IMAGE, nullptr, 0, 0))},
            {VORIX_TAB_NAMED(TCM_GETITEMA), 3, item(TabItem(forms::TCIF_IMAGE, nullptr, 0, 0))},
            {VORIX_TAB_NAMED(TCM_GETITEMA), 9, item(TabItem(forms::TCIF_IMAGE, nullptr, 0, 0))},
            {VORIX_TAB_NAMED(TCM_GETITEMA), 0, 0},
            {VORIX_TAB_NAMED(TCM_SETITEMA), 2, item(TabItem(forms::TCIF_TEXT | forms::TCIF_PARAM, "Picture", 0, 22))},
            {VORIX_TAB_NAMED(TCM_SETITEMA), -1, item(TabItem(forms::TCIF_TEXT, "Never", 0, 0))},
            {VORIX_TAB_NAMED(TCM_GETITEMRECT), 1, ReplayArg::Rect()},
            {VORIX_TAB_NAMED(TCM_GETITEMRECT), 4, ReplayArg::Rect()},
            {VORIX_TAB_NAMED(TCM_GETITEMRECT), 0, 0},
            {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, ShowFont()},
            {VORIX_NAMED(WM_SETFONT), FontArg(), TRUE},
            {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, ShowFont()},
            {VORIX_TAB_NAMED(TCM_GETITEMRECT), 1, ReplayArg::Rect()},
            {VORIX_NAMED(WM_SETFONT), 0, FALSE},
            // Selecting silently.
            {VORIX_TAB_NAMED(TCM_GETCURSEL)},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), 2},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), 2},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), 4},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), -2},
            {VORIX_TAB_NAMED(TCM_SETCURSEL), -1},
            {VORIX_TAB_NAMED(TCM_SETCURFOCUS), 1},
            {VORIX_TAB_NAMED(TCM_GETCURFOCUS)},
            // Hit tests and the display area.
            {VORIX_TAB_NAMED(TCM_HITTEST), 0, hit(10, 10)},
            {VORIX_TAB_NAMED(TCM_HITTEST), 0, hit(250, 100)},
            {VORIX_TAB_NAMED(TCM_HITTEST), 0, 0},
            {VORIX_TAB_NAMED(TCM_ADJUSTRECT), FALSE, adjust(RECT{0, 0, kTabsWidth, kTabsHeight})},
            {VORIX_TAB_NAMED(TCM_ADJUSTRECT), TRUE, adjust(RECT{10, 40, 200, 100})},
            {VORIX_TAB_NAMED(TCM_ADJUSTRECT), TRUE, 0},
            // Choosing by mouse and keys, asked and told, then refused.
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(10, 10),
             [](HWND h) { SendMessageA(h, forms::TCM_SETCURSEL, 1, 0); }},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(250, 100)},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT},
            {VORIX_NAMED(WM_KEYDOWN), VK_LEFT},
            {VORIX_NAMED(WM_KEYDOWN), VK_UP},
            {VORIX_NAMED(WM_KEYDOWN), VK_LEFT, 0, [](HWND) { NotifyGate::refuse = true; }},
            {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, ReplayArg::Point(10, 10)},
            {VORIX_NAMED(WM_KEYDOWN), VK_RIGHT, 0, [](HWND) { NotifyGate::refuse = false; }},
        },
        formstest::LookCases(),
        {
            // Tabs going: before the selection, the selected one, the last.
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 0},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 7},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 1, 0, [](HWND h) { SendMessageA(h, forms::TCM_SETCURSEL, 1, 0); }},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 1},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 0, 0, Insert("Audio")},
            {VORIX_TAB_NAMED(TCM_DELETEITEM), 0},
            {VORIX_TAB_NAMED(TCM_DELETEALLITEMS), 0, 0, Insert("Video")},
            {VORIX_TAB_NAMED(TCM_DELETEALLITEMS)},
            {VORIX_NAMED(WM_CLOSE)},
        });
  }
};

#undef VORIX_TAB_NAMED

TEST_F(TabReplayTest, EveryHandledMessageMatchesTheRecordedLog) {
  const HWND h =
      CreateWindowExA(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, kTabsWidth, kTabsHeight,
                      parent->Handle(), reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), nullptr, nullptr);
  ASSERT_TRUE(h);
  replay.Name(h, "tabs");
  SetFocus(parent->Handle());
  replay.Run(h, Cases(), View());
  if (IsWindow(h)) DestroyWindow(h);
  replay.Check();
}

}  // namespace
