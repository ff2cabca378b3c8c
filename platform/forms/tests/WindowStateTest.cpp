// A window class's per-window state lives from WM_NCCREATE until its
// WM_NCDESTROY has been handled: messages sent while the window goes still
// find it, and nothing of it is left afterwards (run under ASan, a state
// freed early or never shows here too).
#include <gtest/gtest.h>

#include <string>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/ScrollBars.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/WindowState.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace forms;
using formstest::FormsFixture;

namespace {

// ---- the holder itself, on a window class of the test's own ----

struct StateProbe {
  static inline int live = 0;
  StateProbe() { ++live; }
  ~StateProbe() { --live; }
  StateProbe(const StateProbe&) = delete;
  StateProbe& operator=(const StateProbe&) = delete;
  int value = 0;
};

constexpr detail::WindowState<StateProbe> kProbeState{"VorixTestProbeState"};

// What the procedure saw of its state, message by message.
struct Seen {
  bool beforeCreate = false;  // a message ahead of WM_NCCREATE reached the handler
  int atDestroy = -1;         // the value read back at WM_DESTROY (-1: no state)
  int atNcDestroy = -1;
  bool refuseCreate = false;
};
Seen g_seen;

win::LRESULT ProbeMessage(win::HWND hwnd, StateProbe* st, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  switch (msg) {
    case win::WM_NCCREATE:
      if (g_seen.refuseCreate) return win::FALSE;
      break;
    case win::WM_GETMINMAXINFO: g_seen.beforeCreate = true; break;
    case win::WM_USER: st->value = static_cast<int>(wParam); return 0;
    case win::WM_USER + 1: return st->value;
    case win::WM_DESTROY: {
      // As a subclass or a child would: by a message, through the state.
      const StateProbe* now = kProbeState.Of(hwnd);
      g_seen.atDestroy = now ? static_cast<int>(win::SendMessageA(hwnd, win::WM_USER + 1, 0, 0)) : -1;
      break;
    }
    case win::WM_NCDESTROY: g_seen.atNcDestroy = kProbeState.Of(hwnd) == st ? st->value : -1; break;
    default: break;
  }
  return win::DefWindowProcA(hwnd, msg, wParam, lParam);
}

win::LRESULT StateProbeProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return kProbeState.Run(hwnd, msg, wParam, lParam, ProbeMessage);
}

class WindowStateTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    g_seen = Seen{};
    StateProbe::live = 0;
    win::WNDCLASSA wc;
    wc.lpfnWndProc = &StateProbeProc;
    wc.lpszClassName = "VorixWindowStateProbe";
    win::RegisterClassA(&wc);
  }
  void TearDown() override {
    win::UnregisterClassA("VorixWindowStateProbe", nullptr);
    FormsFixture::TearDown();
  }
  static win::HWND MakeProbe() {
    return win::CreateWindowExA(0, "VorixWindowStateProbe", "", win::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowStateTest, StateIsMadeAtCreationAndFreedOnlyOnceNcDestroyIsHandled) {
  const win::HWND hwnd = MakeProbe();
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(g_seen.beforeCreate) << "a message ahead of WM_NCCREATE goes to the default procedure";
  EXPECT_EQ(StateProbe::live, 1);
  ASSERT_NE(kProbeState.Of(hwnd), nullptr);
  win::SendMessageA(hwnd, win::WM_USER, 42, 0);
  win::DestroyWindow(hwnd);
  EXPECT_EQ(g_seen.atDestroy, 42) << "still there at WM_DESTROY";
  EXPECT_EQ(g_seen.atNcDestroy, 42) << "still there while WM_NCDESTROY is handled";
  EXPECT_EQ(StateProbe::live, 0) << "freed with the window";
}

TEST_F(WindowStateTest, AWindowRefusedAtCreationLeavesNoState) {
  g_seen.refuseCreate = true;
  EXPECT_FALSE(MakeProbe());
  EXPECT_EQ(StateProbe::live, 0);
}

// ---- the class library's own window classes ----

// A message that stores into the class's state and one that reads it
// back; with no state the default procedure answers 0.
struct StateCase {
  const char* className;
  win::DWORD style;
  win::UINT set;
  win::WPARAM setW;
  win::LPARAM setL;
  win::UINT get;
  win::LRESULT expected;
};

TCITEMA g_tab{TCIF_TEXT, 0, 0, const_cast<char*>("Tab"), 0, -1, 0};

const StateCase kClasses[] = {
    {"BUTTON", win::BS_AUTOCHECKBOX, win::BM_SETCHECK, win::BST_CHECKED, 0, win::BM_GETCHECK, win::BST_CHECKED},
    {"EDIT", 0, win::EM_SETLIMITTEXT, 77, 0, win::EM_GETLIMITTEXT, 77},
    {"LISTBOX", 0, win::LB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>("row"), win::LB_GETCOUNT, 1},
    {"COMBOBOX", win::CBS_DROPDOWNLIST, win::CB_SETDROPPEDWIDTH, 120, 0, win::CB_GETDROPPEDWIDTH, 120},
    {"msctls_updown32", 0, win::UDM_SETBASE, 16, 0, win::UDM_GETBASE, 16},
    {"SysTabControl32", 0, TCM_INSERTITEMA, 0, reinterpret_cast<win::LPARAM>(&g_tab), TCM_GETITEMCOUNT, 1},
    {"msctls_trackbar32", 0, win::TBM_SETRANGEMAX, win::FALSE, 55, win::TBM_GETRANGEMAX, 55},
    {"SCROLLBAR", 0, win::SBM_SETPOS, 42, win::FALSE, win::SBM_GETPOS, 42},
};

// The subclass reads the state back as the window goes.
win::WNDPROC g_classProc = nullptr;
const StateCase* g_case = nullptr;
win::LRESULT g_atDestroy = -1, g_atNcDestroy = -1;

win::LRESULT ReadingSubclass(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_DESTROY || msg == win::WM_NCDESTROY) {
    (msg == win::WM_DESTROY ? g_atDestroy : g_atNcDestroy) = win::CallWindowProcA(g_classProc, hwnd, g_case->get, 0, 0);
  }
  return win::CallWindowProcA(g_classProc, hwnd, msg, wParam, lParam);
}

TEST_F(WindowStateTest, EveryControlClassStillAnswersFromItsStateWhileItGoes) {
  RegisterStdControlClasses();
  RegisterComCtrlClasses();
  RegisterScrollBarClass();
  auto* form = new TForm(nullptr);
  form->SetBounds(0, 0, 300, 200);
  for (const StateCase& c : kClasses) {
    SCOPED_TRACE(c.className);
    g_case = &c;
    g_atDestroy = g_atNcDestroy = -1;
    const win::HWND hwnd = win::CreateWindowExA(0, c.className, "", win::WS_CHILD | win::WS_VISIBLE | c.style, 0, 0, 50,
                                                30, form->Handle(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    g_classProc = reinterpret_cast<win::WNDPROC>(
        win::SetWindowLongPtr(hwnd, win::GWL_WNDPROC, reinterpret_cast<win::LONG_PTR>(&ReadingSubclass)));
    win::SendMessageA(hwnd, c.set, c.setW, c.setL);
    win::DestroyWindow(hwnd);
    EXPECT_EQ(g_atDestroy, c.expected) << "at WM_DESTROY";
    EXPECT_EQ(g_atNcDestroy, c.expected) << "at WM_NCDESTROY, before the class handles it";
  }
  delete form;
}

}  // namespace
