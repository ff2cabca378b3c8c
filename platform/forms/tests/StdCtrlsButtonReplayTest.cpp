// Every message the "BUTTON" class handles, in each kind of button, replayed
// against a golden log: answers, caption, check and pushed state, capture
// and focus, an auto radio button's neighbour, the painting, and the
// clicks the parent hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/StdCtrlsInternal.h"
#include "platform/forms/tests/ControlReplay.h"
#include "platform/win/Api.h"

using namespace win;
using formstest::ReplayArg;
using formstest::ReplayCase;

namespace {

constexpr int kButtonWidth = 120, kButtonHeight = 24;

struct ButtonKind {
  const char* name;
  DWORD style;
};

constexpr ButtonKind kButtonKinds[] = {
    {"push button", BS_PUSHBUTTON},       {"default push button", BS_DEFPUSHBUTTON},
    {"check box", BS_CHECKBOX},           {"auto check box, text on the left", BS_AUTOCHECKBOX | BS_LEFTTEXT},
    {"three-state check box", BS_3STATE}, {"auto three-state check box", BS_AUTO3STATE},
    {"radio button", BS_RADIOBUTTON},     {"auto radio button", BS_AUTORADIOBUTTON},
    {"group box", BS_GROUPBOX},           {"owner-drawn button", BS_OWNERDRAW},
};

class ButtonReplayTest : public formstest::ControlReplayFixture {
protected:
  ButtonReplayTest() : ControlReplayFixture(VORIX_TEST_DATA "/button.replay") {}
  void SetUp() override {
    ControlReplayFixture::SetUp();
    forms::RegisterStdControlClasses();
    MakeParent(320, 200);
    parent->NameCodes(WM_COMMAND, {{VORIX_NAMED(BN_CLICKED)}, {VORIX_NAMED(BN_DOUBLECLICKED)}});
  }

  // Check and pushed state, the neighbouring auto radio button's check,
  // and who holds capture and focus.
  std::string State(HWND h) const override {
    return "state " + std::to_string(SendMessageA(h, BM_GETSTATE, 0, 0)) + " neighbour " +
           std::to_string(SendMessageA(neighbour, BM_GETCHECK, 0, 0)) + " capture " + replay.NameOf(GetCapture()) +
           " focus " + replay.NameOf(GetFocus());
  }

  std::vector<ReplayCase> Cases(HWND h) const {
    POINT screen{5, 5};
    ClientToScreen(h, &screen);
    const ReplayArg inside = ReplayArg::Point(20, 10), outside = ReplayArg::Point(kButtonWidth + 30, 10);
    auto disable = [](HWND b) { EnableWindow(b, FALSE); };
    return {
        {VORIX_NAMED(WM_GETDLGCODE)},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, ShowFont()},
        {VORIX_NAMED(WM_SETFONT), FontArg(), TRUE},
        {VORIX_NAMED(WM_GETFONT), 0, 0, nullptr, ShowFont()},
        {VORIX_NAMED(WM_SETFONT), 0, FALSE},
        {VORIX_NAMED(WM_SETTEXT), 0, ReplayArg::Text("&Start")},
        {VORIX_NAMED(WM_NCHITTEST), 0, ReplayArg::Named(MAKELPARAM(screen.x, screen.y), "(5,5) on the screen")},
        // The check in every value the class may be given.
        {VORIX_NAMED(BM_GETCHECK)},
        {VORIX_NAMED(BM_SETCHECK), BST_CHECKED},
        {VORIX_NAMED(BM_SETCHECK), BST_CHECKED},
        {VORIX_NAMED(BM_SETCHECK), BST_INDETERMINATE},
        {VORIX_NAMED(BM_SETCHECK), 7},
        {VORIX_NAMED(BM_GETCHECK)},
        {VORIX_NAMED(BM_SETCHECK), BST_UNCHECKED},
        {VORIX_NAMED(BM_SETSTATE), TRUE},
        {VORIX_NAMED(BM_GETSTATE)},
        {VORIX_NAMED(BM_SETSTATE), TRUE},
        {VORIX_NAMED(BM_SETSTATE), FALSE},
        // A click with the mouse, one taken back by leaving, one cut short
        // by losing the capture, and double clicks.
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, outside},
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inside},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inside},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_MOUSEMOVE), MK_LBUTTON, outside},
        {VORIX_NAMED(WM_LBUTTONUP), 0, outside},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
        {VORIX_NAMED(WM_CAPTURECHANGED), 0, 0},
        {VORIX_NAMED(WM_MOUSEMOVE), 0, inside},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inside, [](HWND) { ReleaseCapture(); }},
        {VORIX_NAMED(WM_LBUTTONDBLCLK), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_LBUTTONUP), 0, inside},
        // The space bar, and keys the class leaves alone.
        {VORIX_NAMED(WM_KEYDOWN), VK_SPACE},
        {VORIX_NAMED(WM_KEYDOWN), VK_SPACE},
        {VORIX_NAMED(WM_KEYUP), VK_SPACE},
        {VORIX_NAMED(WM_KEYUP), VK_SPACE},
        {VORIX_NAMED(WM_KEYDOWN), VK_RETURN},
        {VORIX_NAMED(WM_KEYUP), VK_RETURN},
        {VORIX_NAMED(WM_KEYDOWN), VK_SPACE},
        {VORIX_NAMED(WM_KILLFOCUS)},
        {VORIX_NAMED(WM_KEYUP), VK_SPACE},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_KILLFOCUS)},
        // Focus arriving on an unchecked and on a checked button.
        {VORIX_NAMED(WM_SETFOCUS), 0, 0, [](HWND b) { SendMessageA(b, BM_SETCHECK, BST_UNCHECKED, 0); }},
        {VORIX_NAMED(WM_SETFOCUS), 0, 0, [](HWND b) { SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0); }},
        // Clicks by code, enabled and not.
        {VORIX_NAMED(BM_CLICK)},
        {VORIX_NAMED(BM_CLICK), 0, 0, [](HWND b) { SendMessageA(b, BM_SETCHECK, BST_INDETERMINATE, 0); }},
        {VORIX_NAMED(WM_ENABLE), FALSE, 0, disable},
        {VORIX_NAMED(BM_CLICK)},
        {VORIX_NAMED(WM_LBUTTONDOWN), MK_LBUTTON, inside},
        {VORIX_NAMED(WM_ENABLE), TRUE, 0, [](HWND b) { EnableWindow(b, TRUE); }},
        {VORIX_NAMED(WM_ERASEBKGND)},
        {VORIX_NAMED(WM_PAINT)},
        {VORIX_NAMED(WM_USER), 5, 6},
        // Another type, its other style bits kept.
        {VORIX_NAMED(BM_SETSTYLE), BS_DEFPUSHBUTTON, FALSE},
        {VORIX_NAMED(WM_GETDLGCODE)},
        {VORIX_NAMED(BM_SETSTYLE), BS_AUTORADIOBUTTON, TRUE},
        {VORIX_NAMED(BM_CLICK)},
        {VORIX_NAMED(WM_CLOSE)},
    };
  }

  HWND neighbour = nullptr;
};

TEST_F(ButtonReplayTest, EveryHandledMessageInEachKindMatchesTheRecordedLog) {
  for (const ButtonKind& kind : kButtonKinds) {
    // A checked auto radio button beside it: an auto radio button's click
    // unchecks it.
    neighbour = CreateWindowExA(0, "BUTTON", "Other", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 10, 100, 100, 20,
                                parent->Handle(), reinterpret_cast<HMENU>(static_cast<uintptr_t>(8)), nullptr, nullptr);
    SendMessageA(neighbour, BM_SETCHECK, BST_CHECKED, 0);
    const HWND h = CreateWindowExA(0, "BUTTON", "Caption", WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind.style, 10, 10,
                                   kButtonWidth, kButtonHeight, parent->Handle(),
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), nullptr, nullptr);
    ASSERT_TRUE(h) << kind.name;
    replay.Name(h, "button");
    replay.Name(neighbour, "neighbour");
    SetFocus(parent->Handle());
    replay.Heading(kind.name);
    replay.Run(h, Cases(h), View());
    if (IsWindow(h)) DestroyWindow(h);
    DestroyWindow(neighbour);
  }
  replay.Check();
}

}  // namespace
