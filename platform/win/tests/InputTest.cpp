#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "WinTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"

namespace {

using namespace win;
using wintest::Log;

class Input : public ::testing::Test {
protected:
  void TearDown() override { wintest::Cleanup(); }
  rtl::ScopedVirtualClock clock_;
};

TEST_F(Input, FocusMovesWithKillThenSetFocus) {
  HWND top = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND a = wintest::MakeChild(top, 0, 0, 10, 10);
  HWND b = wintest::MakeChild(top, 20, 0, 10, 10);
  SetFocus(a);
  Log().Clear();
  EXPECT_EQ(SetFocus(b), a);
  const auto log = Log().Take();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].hwnd, a);
  EXPECT_EQ(log[0].msg, WM_KILLFOCUS);
  EXPECT_EQ(log[0].wParam, reinterpret_cast<WPARAM>(b));
  EXPECT_EQ(log[1].hwnd, b);
  EXPECT_EQ(log[1].msg, WM_SETFOCUS);
  EXPECT_EQ(log[1].wParam, reinterpret_cast<WPARAM>(a));
  EXPECT_EQ(GetFocus(), b);
  // A disabled window cannot take the focus, and loses it when disabled.
  EnableWindow(a, FALSE);
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), b);
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  // The children of a disabled window are disabled with it, however deep.
  EnableWindow(a, TRUE);
  HWND inner = wintest::MakeChild(a, 0, 0, 5, 5);
  EnableWindow(top, FALSE);
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(inner), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EnableWindow(top, TRUE);
  EnableWindow(a, FALSE);
  EXPECT_EQ(SetFocus(inner), nullptr);
  EnableWindow(a, TRUE);
  SetFocus(inner);
  EXPECT_EQ(GetFocus(), inner);
  // Destroying the focus window leaves no dangling focus.
  SetFocus(a);
  DestroyWindow(a);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, ActivationNotifiesBothWindowsAndRaisesTheNewOne) {
  HWND a = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND b = wintest::MakeTopLevel(0, 0, 100, 100, WS_POPUP);
  EXPECT_EQ(GetActiveWindow(), a);
  ShowWindow(b, SW_SHOWNOACTIVATE);
  EXPECT_EQ(GetActiveWindow(), a);
  Log().Clear();
  EXPECT_EQ(SetActiveWindow(b), a);
  const std::vector<UINT> watched = {WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};
  EXPECT_EQ(Log().Msgs(a, watched), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}));
  EXPECT_EQ(Log().Msgs(b, watched), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
  const auto acts = Log().Of(WM_ACTIVATE);
  EXPECT_EQ(LOWORD(acts[0].wParam), WA_INACTIVE);
  EXPECT_EQ(acts[0].lParam, static_cast<LPARAM>(HandleToValue(b)));
  EXPECT_EQ(LOWORD(acts[1].wParam), WA_ACTIVE);
  EXPECT_EQ(GetTopWindow(nullptr), b);
  EXPECT_EQ(GetFocus(), b);
}

TEST_F(Input, CaptureTakesTheMouseAndAnnouncesItsLoss) {
  HWND a = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND b = wintest::MakeTopLevel(200, 0, 100, 100);
  EXPECT_EQ(SetCapture(a), nullptr);
  Log().Clear();
  EXPECT_EQ(SetCapture(b), a);
  auto changed = Log().Of(WM_CAPTURECHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, a);
  EXPECT_EQ(changed[0].lParam, static_cast<LPARAM>(HandleToValue(b)));
  // Moves over `a` go to `b` in `b`'s client coordinates.
  InjectMouseMove(50, 60);
  Log().Clear();
  PumpMessages();
  const auto moves = Log().Of(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, b);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 50 - 200);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 60);
  Log().Clear();
  EXPECT_TRUE(ReleaseCapture());
  changed = Log().Of(WM_CAPTURECHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, b);
  EXPECT_EQ(changed[0].lParam, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, InjectedClicksReachTheWindowUnderThePointer) {
  HWND top = wintest::MakeTopLevel(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND button = wintest::MakeChild(top, 20, 30, 50, 20);
  HWND other = wintest::MakeTopLevel(400, 400, 50, 50);
  EXPECT_EQ(GetActiveWindow(), other);
  Log().Clear();
  // Client origin of `top` is (104, 123); the button's is (124, 153).
  InjectClick(130, 160);
  PumpMessages();
  EXPECT_EQ(Log().Msgs(button, {WM_SETCURSOR, WM_MOUSEACTIVATE, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}),
            (std::vector<UINT>{WM_SETCURSOR, WM_SETCURSOR, WM_MOUSEACTIVATE, WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN,
                               WM_LBUTTONUP}));
  const auto down = Log().Of(WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 6);
  EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), 7);
  EXPECT_EQ(down[0].wParam, MK_LBUTTON);
  EXPECT_EQ(GetActiveWindow(), top);  // a click activates
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW)));
  // On the caption the non-client message arrives with the hit code and screen coordinates.
  Log().Clear();
  InjectMouseMove(150, 110);
  InjectMouseButton(1, true);
  InjectMouseButton(1, false);
  PumpMessages();
  const auto nc = Log().Of(WM_NCRBUTTONDOWN);
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(GET_X_LPARAM(nc[0].lParam), 150);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
}

// While a modal window holds the program its other windows are disabled:
// a click on one of their controls reaches nothing but the error hit code
// (a beep), neither the control nor the window's activation.
TEST_F(Input, AClickInADisabledWindowReachesNone) {
  HWND top = wintest::MakeTopLevel(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND button = wintest::MakeChild(top, 20, 30, 50, 20);
  HWND modal = wintest::MakeTopLevel(400, 400, 50, 50);
  EnableWindow(top, FALSE);
  ASSERT_EQ(GetActiveWindow(), modal);
  Log().Clear();
  InjectClick(130, 160);  // on the button
  InjectMouseWheel(-WHEEL_DELTA);
  PumpMessages();
  for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEACTIVATE, WM_MOUSEWHEEL})
    for (const auto& got : Log().Of(m)) EXPECT_EQ(got.hwnd, modal) << "message " << m << " reached the disabled window";
  const auto cursor = Log().Of(WM_SETCURSOR);
  ASSERT_FALSE(cursor.empty());
  EXPECT_EQ(cursor[0].hwnd, button);
  EXPECT_EQ(static_cast<int16_t>(LOWORD(cursor[0].lParam)), HTERROR);
  EXPECT_EQ(GetActiveWindow(), modal);
  // Enabled again, the same click reaches the button.
  EnableWindow(top, TRUE);
  Log().Clear();
  InjectClick(130, 160);
  PumpMessages();
  EXPECT_EQ(Log().Of(WM_LBUTTONDOWN).size(), 1u);
}

// While a modal window holds its owner disabled no key reaches the owner:
// not one typed before the owner was disabled and taken after, not one
// the window system sends after making the owner active again. The key
// state still follows them, so no key stays held.
TEST_F(Input, KeysForADisabledWindowReachNone) {
  HWND owner = wintest::MakeTopLevel(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND edit = wintest::MakeChild(owner, 20, 30, 50, 20);
  SetFocus(edit);
  struct Case {
    const char* what;
    std::function<void()> beforeTyping;
    std::function<void()> beforeTaking;
  };
  HWND modal = nullptr;
  const Case cases[] = {
      {"typed before the owner was disabled", [] {}, [&] { EnableWindow(owner, FALSE); }},
      {"typed with the owner's control focused", [&] { EnableWindow(owner, FALSE); }, [] {}},
      {"typed to the owner made active again",
       [&] {
         EnableWindow(owner, FALSE);
         modal = wintest::MakeTopLevel(400, 400, 50, 50);
         SetActiveWindow(owner);
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
    SetFocus(edit);
    c.beforeTyping();
    Log().Clear();
    InjectKeyPress(VK_F2);
    InjectText(u"a");
    c.beforeTaking();
    PumpMessages();
    for (UINT m : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR})
      for (const auto& got : Log().Of(m))
        EXPECT_TRUE(got.hwnd != owner && got.hwnd != edit) << "message " << m << " reached the disabled window";
    if (modal) DestroyWindow(modal);
    modal = nullptr;
    EXPECT_FALSE(GetKeyState(VK_F2) < 0) << "F2 stays held";
    EXPECT_FALSE(GetKeyState('A') < 0) << "A stays held";
  }
  // Enabled again, keys reach the focused control.
  EnableWindow(owner, TRUE);
  SetActiveWindow(owner);
  SetFocus(edit);
  Log().Clear();
  InjectKeyPress(VK_F2);
  PumpMessages();
  ASSERT_EQ(Log().Of(WM_KEYDOWN).size(), 1u);
  EXPECT_EQ(Log().Of(WM_KEYDOWN)[0].hwnd, edit);
}

TEST_F(Input, DoubleClicksAreTimedOnTheClockAndNeedTheClassStyle) {
  HWND plain = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND dbl = CreateWindowExA(0, wintest::DoubleClickClass(), "", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
  struct Case {
    HWND hwnd;
    int x;
    uint64_t gapMs;
    int dx;
    UINT second;
  };
  const Case cases[] = {
      {dbl, 250, 100, 0, WM_LBUTTONDBLCLK},
      {dbl, 250, 600, 0, WM_LBUTTONDOWN},   // too slow
      {dbl, 250, 100, 5, WM_LBUTTONDOWN},   // moved too far
      {plain, 50, 100, 0, WM_LBUTTONDOWN},  // class without CS_DBLCLKS
  };
  for (const auto& c : cases) {
    clock_.Advance(1000);
    InjectClick(c.x, 50);
    PumpMessages();
    clock_.Advance(c.gapMs);
    Log().Clear();
    InjectClick(c.x + c.dx, 50);
    PumpMessages();
    EXPECT_EQ(Log().Msgs(c.hwnd, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), (std::vector<UINT>{c.second}))
        << c.gapMs << " " << c.dx;
  }
}

TEST_F(Input, MouseLeaveAndHoverFollowTheTrackedWindowEvenWhenCaptured) {
  HWND a = wintest::MakeTopLevel(0, 0, 100, 100);
  HWND b = wintest::MakeTopLevel(200, 0, 100, 100);
  InjectMouseMove(50, 50);
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE | TME_HOVER;
  tme.hwndTrack = a;
  tme.dwHoverTime = 300;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Log().Clear();
  clock_.Advance(299);
  EXPECT_TRUE(Log().Of(WM_MOUSEHOVER).empty());
  clock_.Advance(1);
  const auto hover = Log().Of(WM_MOUSEHOVER);
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_EQ(hover[0].hwnd, a);
  EXPECT_EQ(GET_X_LPARAM(hover[0].lParam), 50);
  clock_.Advance(1000);
  EXPECT_EQ(Log().Of(WM_MOUSEHOVER).size(), 1u);  // hover reports once
  // Captured, the window still learns that the pointer left it.
  SetCapture(a);
  Log().Clear();
  InjectMouseMove(250, 50);
  PumpMessages();
  EXPECT_EQ(Log().Msgs(a, {WM_MOUSELEAVE, WM_MOUSEMOVE}), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSELEAVE}));
  EXPECT_TRUE(Log().Msgs(b, {WM_MOUSEMOVE}).empty());
  ReleaseCapture();
  tme.dwFlags = TME_QUERY;
  TrackMouseEvent(&tme);
  EXPECT_EQ(tme.dwFlags, 0u);
  // Tracking a window the pointer is not over reports the leave at once.
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = a;
  Log().Clear();
  TrackMouseEvent(&tme);
  PumpMessages();
  EXPECT_EQ(Log().Msgs(a, {WM_MOUSELEAVE}).size(), 1u);
}

TEST_F(Input, TypedTextArrivesAsKeysAndCharacters) {
  HWND h = wintest::MakeTopLevel(0, 0, 100, 100);
  ASSERT_EQ(GetFocus(), h);
  Log().Clear();
  InjectText(u"aB!\u00e9");
  PumpMessages();
  std::u16string chars;
  for (const auto& m : Log().Of(WM_CHAR)) chars += static_cast<char16_t>(m.wParam);
  EXPECT_EQ(chars, u"aB!\u00e9");
  const auto downs = Log().Of(WM_KEYDOWN);
  std::vector<WPARAM> keys;
  for (const auto& m : downs) keys.push_back(m.wParam);
  EXPECT_EQ(keys, (std::vector<WPARAM>{'A', VK_SHIFT, 'B', VK_SHIFT, '1', VK_PACKET}));
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // The hardware state changes at once; the message state once the key
  // message has been taken from the queue.
  InjectKey(VK_CONTROL, true);
  EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) < 0);
  EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0);
  PumpMessages();
  EXPECT_TRUE(GetKeyState(VK_CONTROL) < 0);
  Log().Clear();
  InjectKeyPress('C');
  InjectKey(VK_CONTROL, false);
  PumpMessages();
  ASSERT_EQ(Log().Of(WM_CHAR).size(), 1u);
  EXPECT_EQ(Log().Of(WM_CHAR)[0].wParam, 3u);  // Ctrl+C
  // Alt+F4 goes the system way and closes the window.
  InjectKey(VK_MENU, true);
  InjectKeyPress(VK_F4);
  InjectKey(VK_MENU, false);
  PumpMessages();
  EXPECT_FALSE(IsWindow(h));
}

WNDPROC gFocusOnPressBase = nullptr;

// A control's way: a press gives it the focus.
LRESULT FocusOnPress(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_LBUTTONDOWN) SetFocus(h);
  return CallWindowProcA(gFocusOnPressBase, h, m, wp, lp);
}

// A busy program reads a click and the keys typed after it in one go,
// before it handles any of them: the keys belong to the control the click
// gives the focus to, as they would had the program kept up, and those
// typed before the click to the control that had it then.
TEST_F(Input, KeysTypedAfterAClickGoWhereTheClickPutTheFocus) {
  HWND top = wintest::MakeTopLevel(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND first = wintest::MakeChild(top, 0, 0, 50, 20);
  HWND pressed = wintest::MakeChild(top, 20, 30, 50, 20);
  gFocusOnPressBase =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(pressed, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FocusOnPress)));
  SetFocus(first);
  Log().Clear();
  InjectKeyPress('A');
  InjectClick(130, 160);  // the pressed control's client area
  InjectKeyPress(VK_RIGHT);
  InjectKeyPress('B');
  PumpMessages();
  std::vector<std::pair<HWND, WPARAM>> keys;
  for (const auto& m : Log().Of(WM_KEYDOWN)) keys.emplace_back(m.hwnd, m.wParam);
  EXPECT_EQ(keys, (std::vector<std::pair<HWND, WPARAM>>{{first, 'A'}, {pressed, VK_RIGHT}, {pressed, 'B'}}));
  EXPECT_EQ(GetFocus(), pressed);
}

TEST_F(Input, TheDefaultFrameAnswersHitTestsAndDragsByItsCaption) {
  HWND h = wintest::MakeTopLevel(100, 100, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  struct Case {
    int x, y;
    LRESULT hit;
  };
  // Window rectangle 100..400 x 100..300; 4-pixel frame; caption rows 104..122.
  const Case cases[] = {
      {101, 200, HTLEFT},    {398, 200, HTRIGHT},       {250, 101, HTTOP},       {250, 298, HTBOTTOM},
      {101, 101, HTTOPLEFT}, {398, 298, HTBOTTOMRIGHT}, {101, 110, HTTOPLEFT},   {250, 110, HTCAPTION},
      {110, 110, HTSYSMENU}, {390, 112, HTCLOSE},       {368, 112, HTMAXBUTTON}, {352, 112, HTMINBUTTON},
      {250, 200, HTCLIENT},  {50, 50, HTNOWHERE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit) << c.x << "," << c.y;
  // Press on the caption, move, release: the window follows the pointer.
  Log().Clear();
  InjectMouseMove(250, 110);
  InjectMouseButton(0, true);
  InjectMouseMove(260, 130);
  InjectMouseMove(280, 150);
  InjectMouseButton(0, false);
  PumpMessages();
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{130, 140, 430, 340}));
  EXPECT_EQ(Log().Msgs(h, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}), (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Dragging the bottom-right corner sizes it, no smaller than the minimum.
  InjectMouseMove(428, 338);
  InjectMouseButton(0, true);
  InjectMouseMove(100, 100);
  InjectMouseButton(0, false);
  PumpMessages();
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{130, 140, 130 + 112, 140 + 27}));
  // The close button closes.
  GetWindowRect(h, &r);
  InjectClick(r.right - 10, r.top + 12);
  PumpMessages();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Input, ABoxTheStyleLeavesOutStandsGreyedAndDoesNothing) {
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT), ink = GetSysColor(COLOR_BTNTEXT);
  ASSERT_NE(grey, ink);
  struct Case {
    DWORD boxes;
    bool maxGreyed, minGreyed;
  };
  for (const Case& c : {Case{WS_MINIMIZEBOX, true, false}, Case{WS_MAXIMIZEBOX, false, true},
                        Case{WS_MINIMIZEBOX | WS_MAXIMIZEBOX, false, false}}) {
    HWND h = wintest::MakeTopLevel(100, 100, 300, 200, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | c.boxes);
    PumpMessages();
    // The boxes' extents along the caption's middle row, found by hit tests.
    std::map<LRESULT, std::pair<int, int>> span;
    for (int x = 100; x < 400; ++x) {
      const LRESULT hit = SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(x, 112));
      auto [it, fresh] = span.try_emplace(hit, x, x);
      it->second.second = x;
    }
    ASSERT_TRUE(span.count(HTMAXBUTTON) && span.count(HTMINBUTTON)) << c.boxes;
    auto inks = [&](LRESULT box) {
      std::map<COLORREF, int> n;
      for (int x = span[box].first; x <= span[box].second; ++x)
        for (int y = 104; y < 122; ++y) ++n[GetScreenPixel(x, y)];
      return std::pair{n[grey], n[ink]};
    };
    const auto [maxGrey, maxInk] = inks(HTMAXBUTTON);
    const auto [minGrey, minInk] = inks(HTMINBUTTON);
    EXPECT_EQ(maxGrey > 0 && maxInk == 0, c.maxGreyed) << c.boxes << " " << maxGrey << "/" << maxInk;
    EXPECT_EQ(minGrey > 0 && minInk == 0, c.minGreyed) << c.boxes << " " << minGrey << "/" << minInk;
    // A click on the maximise box maximises only when the style has it.
    const int mx = (span[HTMAXBUTTON].first + span[HTMAXBUTTON].second) / 2;
    InjectClick(mx, 112);
    PumpMessages();
    EXPECT_EQ(IsZoomed(h) != FALSE, !c.maxGreyed) << c.boxes;
    if (IsZoomed(h)) ShowWindow(h, SW_RESTORE);
    const int nx = (span[HTMINBUTTON].first + span[HTMINBUTTON].second) / 2;
    InjectClick(nx, 112);
    PumpMessages();
    EXPECT_EQ(IsIconic(h) != FALSE, !c.minGreyed) << c.boxes;
    DestroyWindow(h);
  }
}

namespace {
WNDPROC gPlainProc = nullptr;
// A skinned window that drags itself from a right-button press.
LRESULT DragOnRightPress(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_RBUTTONDOWN) {
    SendMessageA(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    return 0;
  }
  return CallWindowProcA(gPlainProc, h, m, w, l);
}
}  // namespace

TEST_F(Input, AMoveStartedByTheRightButtonEndsWhenItComesUp) {
  HWND h = wintest::MakeTopLevel(100, 100, 200, 100);
  gPlainProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DragOnRightPress)));
  InjectMouseMove(150, 150);
  InjectMouseButton(1, true);
  InjectMouseMove(170, 160);
  InjectMouseButton(1, false);
  InjectMouseMove(250, 250);  // after the release the window stays put
  PumpMessages();
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r, (RECT{120, 110, 320, 210}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, ClosingAnOwnedDialogGivesActivationBackToItsOwner) {
  HWND main = wintest::MakeTopLevel(0, 0, 300, 300, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND other = wintest::MakeTopLevel(400, 0, 100, 100);
  SetActiveWindow(main);
  HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, wintest::TestClass(), "Settings",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 50, 50, 200, 150, main, nullptr,
                                nullptr, nullptr);
  EXPECT_EQ(GetActiveWindow(), dialog);
  // A modal loop disables the owner while the dialog runs.
  EnableWindow(main, FALSE);
  EnableWindow(main, TRUE);
  Log().Clear();
  DestroyWindow(dialog);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  const auto acts = Log().Of(WM_ACTIVATE);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0].hwnd, dialog);
  EXPECT_EQ(LOWORD(acts[0].wParam), WA_INACTIVE);
  EXPECT_EQ(acts[1].hwnd, main);
  EXPECT_EQ(LOWORD(acts[1].wParam), WA_ACTIVE);
  // Hiding the active window hands activation to the next one.
  ShowWindow(main, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), other);
}

TEST_F(Input, BringingAHeldWindowForwardLeavesTheFocusInItsModalDialog) {
  HWND main = wintest::MakeTopLevel(0, 0, 300, 300, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND mainControl = wintest::MakeChild(main, 10, 10, 50, 20);
  SetFocus(mainControl);
  HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, wintest::TestClass(), "New folder",
                                WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 200, 150, main, nullptr, nullptr, nullptr);
  HWND edit = wintest::MakeChild(dialog, 10, 10, 100, 20);
  EnableWindow(main, FALSE);
  SetFocus(edit);
  ASSERT_EQ(GetActiveWindow(), dialog);
  Log().Clear();
  // The program asks to come forward while the user types into the dialog.
  InjectText(u"a");
  EXPECT_TRUE(SetForegroundWindow(main));
  InjectText(u"b");
  PumpMessages();
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), edit);
  const std::vector<UINT> watched = {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS};
  EXPECT_TRUE(Log().Msgs(dialog, watched).empty()) << "the dialog lost activation";
  EXPECT_TRUE(Log().Msgs(edit, watched).empty()) << "the edit lost the focus";
  std::vector<std::pair<HWND, WPARAM>> chars;
  for (const auto& m : Log().Of(WM_CHAR)) chars.emplace_back(m.hwnd, m.wParam);
  EXPECT_EQ(chars, (std::vector<std::pair<HWND, WPARAM>>{{edit, 'a'}, {edit, 'b'}}));
  // Enabled, the window itself comes forward.
  EnableWindow(main, TRUE);
  SetForegroundWindow(main);
  EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(Input, KeyNamesScanCodesAndCharacters) {
  struct Case {
    UINT vk;
    const char* name;
  };
  const Case cases[] = {{VK_CONTROL, "Ctrl"},  {VK_RETURN, "Enter"}, {VK_F5, "F5"},      {'S', "S"},
                        {VK_DELETE, "Delete"}, {VK_SPACE, "Space"},  {VK_ESCAPE, "Esc"}, {VK_UP, "Up"}};
  for (const auto& c : cases) {
    const UINT scan = MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC);
    ASSERT_NE(scan, 0u) << c.name;
    const bool extended = c.vk == VK_DELETE || c.vk == VK_UP;
    char name[32];
    EXPECT_GT(GetKeyNameTextA(static_cast<LONG>((scan << 16) | (extended ? 1u << 24 : 0)), name, sizeof name), 0);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(MapVirtualKeyA(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
  EXPECT_EQ(MapVirtualKeyA(VK_OEM_COMMA, MAPVK_VK_TO_CHAR), static_cast<UINT>(','));
  EXPECT_EQ(VkKeyScanA('a'), 'A');
  EXPECT_EQ(VkKeyScanA('?'), 0x100 | VK_OEM_2);
  EXPECT_EQ(VkKeyScanW(u'\u00e9'), -1);
  // Injected key messages carry their scan code, as the class library's
  // shortcut names read it back.
  HWND h = wintest::MakeTopLevel(0, 0, 10, 10);
  ASSERT_EQ(GetFocus(), h);
  Log().Clear();
  InjectKeyPress(VK_F5);
  PumpMessages();
  const auto downs = Log().Of(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 1u);
  char name[32];
  GetKeyNameTextA(static_cast<LONG>(downs[0].lParam), name, sizeof name);
  EXPECT_STREQ(name, "F5");
}

// What a key press types through TranslateMessage, with the modifiers held
// as they were when the key message was taken.
std::u16string TypedBy(UINT vk, bool shift, bool ctrl, bool alt, bool caps) {
  auto hold = [](UINT key, bool on, bool down) {
    if (on) InjectKey(key, down);
  };
  if (caps) InjectKeyPress(VK_CAPITAL);
  hold(VK_CONTROL, ctrl, true);
  hold(VK_MENU, alt, true);
  hold(VK_SHIFT, shift, true);
  Log().Clear();
  InjectKeyPress(vk);
  hold(VK_SHIFT, shift, false);
  hold(VK_MENU, alt, false);
  hold(VK_CONTROL, ctrl, false);
  PumpMessages();
  std::u16string typed;
  for (UINT m : {WM_CHAR, WM_SYSCHAR})
    for (const auto& c : Log().Of(m)) typed += static_cast<char16_t>(c.wParam);
  if (caps) {
    InjectKeyPress(VK_CAPITAL);
    PumpMessages();
  }
  return typed;
}

TEST_F(Input, KeysTypeTheCharactersOfAUsKeyboard) {
  HWND h = wintest::MakeTopLevel(0, 0, 10, 10);
  ASSERT_EQ(GetFocus(), h);
  struct Case {
    UINT vk;
    bool shift, ctrl, alt, caps;
    std::u16string typed;
  };
  const Case cases[] = {
      {'A', false, false, false, false, u"a"},
      {'A', true, false, false, false, u"A"},
      {'A', false, false, false, true, u"A"},
      {'A', true, false, false, true, u"a"},  // Shift undoes Caps Lock for letters
      {'1', true, false, false, false, u"!"},
      {'1', false, false, false, true, u"1"},  // Caps Lock leaves digits alone
      {'0', true, false, false, false, u")"},
      {VK_OEM_1, false, false, false, false, u";"},
      {VK_OEM_1, true, false, false, false, u":"},
      {VK_OEM_3, true, false, false, false, u"~"},
      {VK_OEM_5, false, false, false, false, u"\\"},
      {VK_OEM_7, true, false, false, false, u"\""},
      {VK_NUMPAD0 + 7, false, false, false, false, u"7"},
      {VK_DIVIDE, false, false, false, false, u"/"},
      {VK_RETURN, false, false, false, false, u"\r"},
      {VK_ESCAPE, false, false, false, false, u"\x1b"},
      {VK_F5, false, false, false, false, u""},
      {'A', false, true, false, false, u"\x01"},  // Ctrl+letter: a control character
      {VK_RETURN, false, true, false, false, u"\n"},
      {VK_BACK, false, true, false, false, u"\x7f"},
      {'1', false, true, false, false, u""},
      {'Q', false, true, true, false, u"q"},  // Ctrl+Alt is AltGr: the plain character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypedBy(c.vk, c.shift, c.ctrl, c.alt, c.caps), c.typed)
        << "key " << c.vk << " shift " << c.shift << " ctrl " << c.ctrl << " alt " << c.alt << " caps " << c.caps;
  }
  // Every printable character has a key, and that key types it back.
  for (char16_t ch = u' '; ch <= u'~'; ++ch) {
    const int16_t scan = VkKeyScanW(ch);
    ASSERT_NE(scan, -1) << static_cast<int>(ch);
    EXPECT_EQ(TypedBy(static_cast<UINT>(scan & 0xFF), (scan & 0x100) != 0, false, false, false), std::u16string(1, ch))
        << static_cast<int>(ch);
  }
}

}  // namespace

namespace {

TEST_F(Input, RightClickAndMenuKeysAskTheWindowAndItsParentForAContextMenu) {
  HWND top = wintest::MakeTopLevel(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = wintest::MakeChild(top, 20, 30, 50, 20);
  Log().Clear();
  // Client origin of `top` is (104, 123); the child's is (124, 153).
  InjectMouseMove(130, 160);
  InjectMouseButton(1, true);
  InjectMouseButton(1, false);
  PumpMessages();
  auto menus = Log().Of(WM_CONTEXTMENU);
  // The child's default procedure passes the request up to its parent.
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].hwnd, child);
  EXPECT_EQ(menus[1].hwnd, top);
  for (const auto& m : menus) {
    EXPECT_EQ(m.wParam, HandleToValue(child));
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 130);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 160);
  }
  // From the keyboard the position is (-1, -1): the menu goes where the focus is.
  Log().Clear();
  SendMessageA(child, WM_KEYUP, VK_APPS, 0);
  menus = Log().Of(WM_CONTEXTMENU);
  ASSERT_FALSE(menus.empty());
  EXPECT_EQ(menus[0].hwnd, child);
  EXPECT_EQ(menus[0].lParam, -1);
}

}  // namespace
