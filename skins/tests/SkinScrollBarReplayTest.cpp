// The skinned scroll bar's message handling, replayed against golden logs:
// every message its procedure treats apart, sent to bars in each look and
// state they take (standard and skinned; vertical and horizontal, enabled
// and disabled, scrolled, dragged smoothly or not), each line with the
// bar's state, the events it fired and hashes of its painting.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "platform/rtl/Clock.h"
#include "skins/kScrollBar.h"
#include "skins/tests/SkinReplayTestUtil.h"

using namespace skins;
using namespace skins::testutil;
using formstest::ReplayArg;
using formstest::ReplayCase;
using formstest::ReplayView;

namespace skin_scroll_bar_replay_test {

class SkinScrollBarReplay : public SkinReplayFixture {
protected:
  // Timers wait for the clock: a held press repeats only when it moves.
  rtl::ScopedVirtualClock clock;

  TkScrollBar* Bar(const std::string& name, forms::TScrollBarKind kind) {
    form_ = NewForm(300, 300);
    auto* b = new TkScrollBar(form_);
    b->SetParent(form_);
    b->SetKind(kind);
    if (kind == forms::sbVertical)
      b->SetBounds(20, 20, 16, 200);
    else
      b->SetBounds(20, 20, 200, 16);
    b->SetPageSize(10);
    b->SetLargeChange(10);
    b->SetPosition(30);
    // A handler that has the bar erased while it moves finds it holding
    // its painting back.
    b->OnChange = [this, b](forms::TObject*) { events_.push_back("change (" + EraseWhileMoving(b) + ")"); };
    b->OnScroll = [this](forms::TObject*, forms::TScrollCode code, int& position) {
      events_.push_back("scroll " + std::to_string(code) + " at " + std::to_string(position));
    };
    form_->Show();
    Pump();
    replay_->Name(b->Handle(), name);
    return b;
  }
  // What the bar answers to being erased into a magenta sheet, and whether
  // the sheet was touched.
  static std::string EraseWhileMoving(TkScrollBar* b) {
    win::HDC screen = win::GetDC(nullptr);
    win::HDC dc = win::CreateCompatibleDC(screen);
    win::HBITMAP sheet = win::CreateCompatibleBitmap(screen, 4, 4);
    win::ReleaseDC(nullptr, screen);
    win::HGDIOBJ old = win::SelectObject(dc, sheet);
    win::HBRUSH magenta = win::CreateSolidBrush(win::RGB(255, 0, 255));
    const win::RECT all{0, 0, 4, 4};
    win::FillRect(dc, &all, magenta);
    win::DeleteObject(magenta);
    const win::LRESULT answer =
        win::SendMessageA(b->Handle(), win::WM_ERASEBKGND, reinterpret_cast<win::WPARAM>(dc), 0);
    win::SelectObject(dc, old);
    uint32_t bits[16] = {};
    win::GetBitmapBits(sheet, sizeof bits, bits);
    win::DeleteObject(sheet);
    win::DeleteDC(dc);
    const bool touched = (bits[0] & 0xFFFFFF) != 0xFF00FF;
    return "erasing answers " + std::to_string(answer) + (touched ? ", erased" : ", nothing erased");
  }
  ReplayView View(TkScrollBar* b) {
    forms::TForm* f = form_;
    return ReplayView{[this, f, b](win::HWND) {
                        std::string parts;
                        for (int p = spFirstButton; p <= spSlider; ++p)
                          parts += std::to_string(b->PartState(static_cast<TkScrollPart>(p)));
                        return "position " + std::to_string(b->Position()) + " of " + std::to_string(b->Min()) + ".." +
                               std::to_string(b->Max()) + " parts " + parts + " last code " +
                               std::to_string(b->LastScrollCode()) + " timer " +
                               std::to_string(b->RepeatTimer() != nullptr) + " plain " +
                               std::to_string(b->PlainWindow()) + " skinned " + std::to_string(b->Skinned()) + " " +
                               LinkState(b->SkinData()) + " " + TakeEvents() + " " + ScreenHash(f, b);
                      },
                      nullptr};
  }
  // A point along the bar, as its client and as the screen give it.
  static long long Along(TkScrollBar* b, int at) {
    return b->Kind() == forms::sbVertical ? win::MAKELPARAM(8, static_cast<win::WORD>(at))
                                          : win::MAKELPARAM(static_cast<win::WORD>(at), 8);
  }
  static ReplayArg Client(TkScrollBar* b, int at) {
    return ReplayArg::Named(Along(b, at), "client " + std::to_string(at));
  }
  static ReplayArg Screen(TkScrollBar* b, int at) {
    const forms::TPoint c = b->Kind() == forms::sbVertical ? forms::Point(8, at) : forms::Point(at, 8);
    const forms::TPoint s = b->ClientToScreen(c);
    return ReplayArg::Named(win::MAKELPARAM(static_cast<win::WORD>(s.x), static_cast<win::WORD>(s.y)),
                            "screen " + std::to_string(at));
  }
  // Every message the procedure treats apart, in an order that reaches
  // each of its branches: the skin's commands, hit tests and moves over
  // each part, hover, presses on an arrow, the track and the slider (with
  // a drag), keys and painting; the skin goes last. A standard bar's own
  // window holds a press in a loop of its own, so it gets none.
  std::vector<ReplayCase> Cases(TkScrollBar* b, TkSkinManager* manager, bool presses) {
    const int slider = b->SliderCentre();
    auto tick = [this](win::HWND) { clock.Advance(600); };
    std::vector<ReplayCase> cases = {
        Cmd(manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        AskedByCode(b, manager, SMC_ISSKINNED, "SMC_ISSKINNED"),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN"),
        Cmd(manager, SMC_NEWSKIN, "SMC_NEWSKIN", false),
        Cmd(manager, SMC_PARENTPAINTED, "SMC_PARENTPAINTED"),
        Cmd(manager, SMC_CACHESTALE, "SMC_CACHESTALE"),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH", false),
        Cmd(manager, SMC_REFRESH, "SMC_REFRESH"),
        {VORIX_NAMED(WM_NCHITTEST), 0, Screen(b, 5)},
        {VORIX_NAMED(WM_NCHITTEST), 0, Screen(b, slider)},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, Client(b, 195)},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, Client(b, 150)},
        {forms::CM_MOUSEENTER, "CM_MOUSEENTER"},
        {forms::CM_MOUSELEAVE, "CM_MOUSELEAVE"},
    };
    if (presses) {
      const std::vector<ReplayCase> more = {
          {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, Client(b, 5)},
          {VORIX_NAMED(WM_MOUSEMOVE), win::MK_LBUTTON, Client(b, 5), tick},
          {VORIX_NAMED(WM_LBUTTONUP), 0, Client(b, 5)},
          {VORIX_NAMED(WM_LBUTTONDBLCLK), win::MK_LBUTTON, Client(b, 170)},
          {VORIX_NAMED(WM_LBUTTONUP), 0, Client(b, 170)},
          {VORIX_NAMED(WM_LBUTTONDOWN), win::MK_LBUTTON, Client(b, slider)},
          {VORIX_NAMED(WM_MOUSEMOVE), win::MK_LBUTTON, Client(b, slider + 40)},
          {VORIX_NAMED(WM_MOUSEMOVE), win::MK_LBUTTON, Client(b, slider + 60), tick},
          {VORIX_NAMED(WM_LBUTTONUP), 0, Client(b, slider + 60)},
      };
      cases.insert(cases.end(), more.begin(), more.end());
    }
    const std::vector<ReplayCase> rest = {
        {VORIX_NAMED(WM_KEYDOWN), win::VK_DOWN, 0x00500001},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_NEXT, 0x00510001},
        {VORIX_NAMED(WM_KEYDOWN), win::VK_HOME, 0x00470001},
        {VORIX_NAMED(WM_ERASEBKGND)},
        {VORIX_NAMED(WM_PRINT), 0, 0, Spoil},
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_NCPAINT), 1},
        {VORIX_NAMED(WM_SIZE), 0, static_cast<long long>(win::MAKELPARAM(16, 200))},
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN", false),
        Cmd(manager, SMC_REMOVESKIN, "SMC_REMOVESKIN"),
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_NCHITTEST), 0, Screen(b, 5)},
    };
    cases.insert(cases.end(), rest.begin(), rest.end());
    return cases;
  }
  void Replay(TkScrollBar* b, TkSkinManager* manager, bool presses) { RunEach(b, Cases(b, manager, presses), View(b)); }

  // The fixture skin with every section of the bar, each part's hot look
  // apart from its normal one.
  TkSkinManager* LoadBarSkin() {
    const std::string skin = dir_ / "TESTSKIN";
    EXPECT_TRUE(Shell("cp -r " + FixtureSkinFolder() + " " + skin));
    {
      std::ofstream out(skin + "/Options.dat", std::ios::app);
      for (const char* kind : {"V", "H"})
        out << "\n[SCROLLBAR1" << kind << "]\nCOLOR=$00E8D8C8\nHOTCOLOR=$00F0E4D8\n[SCROLLBAR2" << kind
            << "]\nCOLOR=$00D0B8A0\nHOTCOLOR=$00E0C8B0\n[SCROLLSLIDER" << kind
            << "]\nCOLOR=$00402010\nHOTCOLOR=$00604020\n";
      for (const char* button : {"TOP", "BOTTOM", "LEFT", "RIGHT"})
        out << "\n[SCROLLBTN" << button << "]\nCOLOR=$00806040\nHOTCOLOR=$00A08060\n";
    }
    TkSkinManager* m = NewManager();
    m->SetSkinDirectory(dir_ / "");
    m->SetSkinName("TESTSKIN");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }

  forms::testutil::ScratchDir dir_;
  forms::TForm* form_ = nullptr;
};

struct BarLook {
  const char* name;
  forms::TScrollBarKind kind;
  std::function<void(TkScrollBar*)> set;
};

TEST_F(SkinScrollBarReplay, TheStandardBarInEachState) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  Open("scroll-bar-standard.replay");
  const BarLook looks[] = {
      {"vertical", forms::sbVertical, [](TkScrollBar*) {}},
      {"horizontal, disabled", forms::sbHorizontal, [](TkScrollBar* b) { b->SetEnabled(false); }},
  };
  for (const BarLook& look : looks) {
    replay_->Heading(look.name);
    TkScrollBar* b = Bar(look.name, look.kind);
    look.set(b);
    Pump();
    TakeEvents();
    Replay(b, nullptr, false);
  }
  replay_->Check();
}

TEST_F(SkinScrollBarReplay, TheSkinnedBarInEachLookAndState) {
  TkSkinManager* manager = LoadBarSkin();
  Open("scroll-bar-skinned.replay");
  const BarLook looks[] = {
      {"vertical", forms::sbVertical, [](TkScrollBar*) {}},
      {"horizontal, at the end, reporting a drag once", forms::sbHorizontal,
       [](TkScrollBar* b) {
         b->SetPosition(b->Max());
         b->SetSmooth(false);
       }},
      {"disabled", forms::sbVertical, [](TkScrollBar* b) { b->SetEnabled(false); }},
  };
  for (const BarLook& look : looks) {
    replay_->Heading(look.name);
    TkScrollBar* b = Bar(look.name, look.kind);
    ASSERT_TRUE(b->Skinned()) << look.name;
    look.set(b);
    Pump();
    TakeEvents();
    Replay(b, manager, true);
  }
  replay_->Check();
}

}  // namespace skin_scroll_bar_replay_test
