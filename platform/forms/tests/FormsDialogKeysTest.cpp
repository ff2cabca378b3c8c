// A modeless dialog window that is no form, named to the application as its
// dialog handle: the message loop hands its messages to the dialog keys
// (Tab, Shift+Tab, Enter, Escape, accelerators) before dispatching.
#include <gtest/gtest.h>

#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace win;

namespace {

std::vector<WPARAM> g_dialogCommands;
LRESULT g_defId = 0;

LRESULT DialogKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Clicks only: the edits tell their changes and focus by WM_COMMAND too.
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) g_dialogCommands.push_back(wParam);
  if (msg == DM_GETDEFID) return g_defId;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class DialogKeysTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    forms::RegisterStdControlClasses();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DialogKeysProc;
    wc.lpszClassName = "DialogKeysTestDialog";
    RegisterClassA(&wc);
    dialog = CreateWindowExA(0, "DialogKeysTestDialog", "Dialog", WS_POPUP | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    // An edit that takes characters, a label (a group box) with an
    // accelerator, another edit and two buttons.
    name = Child("EDIT", "", WS_TABSTOP | WS_BORDER, 10, 10, 0);
    label = Child("BUTTON", "&Size", BS_GROUPBOX, 10, 40, 0);
    size = Child("EDIT", "", WS_TABSTOP | WS_BORDER, 10, 70, 0);
    ok = Child("BUTTON", "&Go", WS_TABSTOP | BS_PUSHBUTTON, 10, 100, 1);
    cancel = Child("BUTTON", "Stop", WS_TABSTOP | BS_PUSHBUTTON, 120, 100, 2);
    outside =
        CreateWindowExA(0, "EDIT", "", WS_POPUP | WS_VISIBLE, 400, 50, 80, 24, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(dialog);
    SetFocus(name);
    g_dialogCommands.clear();
    g_defId = 0;
    forms::Application->SetDialogHandle(dialog);
    Pump();
  }
  void TearDown() override {
    forms::Application->SetDialogHandle(nullptr);
    DestroyWindow(outside);
    DestroyWindow(dialog);
    FormsFixture::TearDown();
  }
  // Each control goes under the ones before it, as a dialog is built, so
  // the order of making is the tab order.
  HWND Child(const char* cls, const char* text, DWORD style, int x, int y, int id) {
    const HWND h = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, 100, 24, dialog,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    SetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return h;
  }
  static void ShiftTab() {
    InjectKey(VK_SHIFT, true);
    InjectKeyPress(VK_TAB);
    InjectKey(VK_SHIFT, false);
    Pump();
  }
  static std::string EditText(HWND edit) {
    char buffer[64] = {};
    GetWindowTextA(edit, buffer, sizeof buffer);
    return buffer;
  }

  HWND dialog{}, name{}, label{}, size{}, ok{}, cancel{}, outside{};
};

TEST_F(DialogKeysTest, TabAndShiftTabWalkTheTabStopsRoundTheDialog) {
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), size);
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), ok);
  Key(VK_TAB);
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), name) << "past the last stop comes the first";
  ShiftTab();
  EXPECT_EQ(GetFocus(), cancel);
  // Without the dialog handle the loop has no dialog keys: Tab stays in
  // the edit.
  forms::Application->SetDialogHandle(nullptr);
  SetFocus(name);
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), name);
}

TEST_F(DialogKeysTest, EnterPressesTheDefaultAndEscapeTheCancelButton) {
  struct Case {
    const char* name;
    LRESULT defId;
    bool focusOnCancel;
    UINT key;
    WORD command;
  } cases[] = {
      {"Enter without a default", 0, false, VK_RETURN, 1},
      {"Enter with the dialog's default", MAKELONG(7, DC_HASDEFID), false, VK_RETURN, 7},
      {"Enter on a focused button", MAKELONG(7, DC_HASDEFID), true, VK_RETURN, 2},
      {"Escape", MAKELONG(7, DC_HASDEFID), false, VK_ESCAPE, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_defId = c.defId;
    g_dialogCommands.clear();
    SetFocus(c.focusOnCancel ? cancel : name);
    Key(c.key);
    ASSERT_EQ(g_dialogCommands.size(), 1u);
    EXPECT_EQ(LOWORD(g_dialogCommands[0]), c.command);
    EXPECT_EQ(HIWORD(g_dialogCommands[0]), BN_CLICKED);
  }
}

TEST_F(DialogKeysTest, AnAcceleratorClicksItsButtonOrFocusesWhatItsLabelNames) {
  // The edit wants characters: typed there they stay text.
  InjectText(u"g");
  Pump();
  EXPECT_EQ(EditText(name), "g");
  EXPECT_TRUE(g_dialogCommands.empty());
  // From a control that takes no characters, Alt or not, the letter is an
  // accelerator.
  SetFocus(cancel);
  InjectText(u"G");
  Pump();
  ASSERT_EQ(g_dialogCommands.size(), 1u);
  EXPECT_EQ(g_dialogCommands[0], MAKEWPARAM(1, BN_CLICKED));
  EXPECT_EQ(GetFocus(), ok);
  InjectKey(VK_MENU, true);
  InjectText(u"s");
  InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(GetFocus(), size) << "the label's accelerator focuses the control after it";
}

TEST_F(DialogKeysTest, MessagesForOtherWindowsAreNotTheDialogs) {
  MSG msg{outside, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  EXPECT_FALSE(IsDialogMessageA(dialog, &msg));
  msg.hwnd = name;
  EXPECT_FALSE(IsDialogMessageA(nullptr, &msg));
  // Its own are taken, dialog keys or not.
  msg.message = WM_NULL;
  EXPECT_TRUE(IsDialogMessageA(dialog, &msg));
}

}  // namespace
