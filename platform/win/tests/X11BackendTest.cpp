// The X11 backend against a private Xvfb server: shapes, pixels and typed
// keys as another X client sees and sends them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "WinTestUtil.h"
#include "platform/rtl/Threads.h"
#include "X11Peer.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Api.h"
#include "platform/win/AppIdentity.h"
#include "platform/win/Display.h"
#include "platform/win/Termination.h"
#include "platform/win/X11Backend.h"

namespace {

using namespace win;

class X11Backend : public ::testing::Test {
protected:
  void SetUp() override {
    VORIX_NEED_TOOL(testtools::OnPath("Xvfb"), "Xvfb");
    // Xvfb picks a free display itself and writes its number once it listens.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      // Its probing for a free display number is noise in the test output.
      if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), 2);
      // Without key repeat (-r): a typing tool starved on a busy machine
      // releases its key late, and a repeating server would type the
      // letter again meanwhile, which no test here means to see.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-r",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    ASSERT_TRUE(InitX11Display(display_.c_str()));
    peer_ = std::make_unique<x11test::Peer>(display_);
    ASSERT_TRUE(peer_->Open());
    ASSERT_FALSE(peer_->KeysRepeat()) << "the test server repeats held keys";
  }

  void TearDown() override {
    wintest::Cleanup();
    ShutdownDisplay();
    peer_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Delivers what the window system and the server have for each other.
  // A top-level window made active, holding the focus and the X input focus.
  static HWND ActiveTypingWindow() {
    HWND hwnd = wintest::MakeTopLevel(50, 50, 120, 60);
    Settle();
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    Settle();
    return hwnd;
  }

  // The characters the window was told since the log was last cleared.
  static std::u16string CharsTo(HWND hwnd) {
    std::u16string got;
    for (const auto& l : wintest::Log().Of(WM_CHAR))
      if (l.hwnd == hwnd) got.push_back(static_cast<char16_t>(l.wParam));
    return got;
  }

  // The program's messages read and handled until `done` or the deadline;
  // whether `done` came.
  template <class Done>
  static bool PumpUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      X11Sync();
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      X11Sync();
      PumpMessages();
    }
    X11Sync();
  }

  // The X window's bounding shape as a pixel mask over w x h.
  std::vector<bool> XShapeMask(HWND hwnd, int w, int h) {
    std::vector<bool> mask(static_cast<size_t>(w) * h, false);
    for (const auto& r : peer_->ShapeRects(X11WindowOf(hwnd)))
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
          if (x >= 0 && y >= 0 && x < w && y < h) mask[static_cast<size_t>(y) * w + x] = true;
    return mask;
  }

  // Runs a shell command on the server while this thread keeps serving the
  // X connection; answers what the command printed.
  std::string RunServing(const std::string& command) {
    const DWORD me = GetCurrentThreadId();
    std::string out;
    std::thread worker([&] {
      const std::string cmd = "DISPLAY=" + display_ + " timeout 10 " + command;
      if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
      }
      PostThreadMessageA(me, WM_APP + 1, 0, 0);
    });
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0 && !(m.hwnd == nullptr && m.message == WM_APP + 1)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    worker.join();
    Settle();
    return out;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::unique_ptr<x11test::Peer> peer_;
};

// A picture with edges in both directions and a transparent corner.
std::shared_ptr<Surface> pattern(int w, int h) {
  auto s = std::make_shared<Surface>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool key = x < 30 && y < 20;
      const uint32_t a = (x + y) % 5 == 0 || key ? 0 : 255;
      const uint32_t colour = (a << 24) | ((x * 3) << 16 & 0xFF0000) | ((y * 5) << 8 & 0xFF00) | 0x40;
      s->Row(y)[x] = key ? 0xFF00FF00u : a ? colour : 0;
    }
  return s;
}

TEST_F(X11Backend, BoundingShapeFollowsRegionColourKeyAndAlpha) {
  const int w = 160, h = 100;
  struct Case {
    const char* name;
    std::function<HWND()> make;
    std::function<bool(int, int)> inside;
  };
  const auto pic = pattern(w, h);
  const Case cases[] = {
      {"elliptic region",
       [] {
         HWND hwnd = wintest::MakeTopLevel(40, 50, w, h);
         SetWindowRgn(hwnd, CreateEllipticRgn(0, 0, w, h), TRUE);
         return hwnd;
       },
       [ellipse = std::shared_ptr<std::remove_pointer_t<HRGN>>(CreateEllipticRgn(0, 0, w, h), DeleteObject)](
           int x, int y) { return PtInRegion(ellipse.get(), x, y) != FALSE; }},
      {"colour key",
       [&] {
         HWND hwnd = wintest::MakeTopLevel(300, 50, w, h, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
         SetLayeredWindowAttributes(hwnd, RGB(0, 255, 0), 255, LWA_COLORKEY);
         wintest::FillWindow(hwnd, 0xFF102030);
         HDC dc = GetWindowDC(hwnd);
         HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
         RECT hole{10, 10, 50, 40};
         FillRect(dc, &hole, green);
         DeleteObject(green);
         ReleaseDC(hwnd, dc);
         return hwnd;
       },
       [](int x, int y) { return !(x >= 10 && x < 50 && y >= 10 && y < 40); }},
      {"per-pixel alpha with key",
       [&] {
         HWND hwnd = wintest::MakeTopLevel(40, 300, w, h, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
         const SIZE size{w, h};
         UpdateLayeredWindowFromSurface(hwnd, nullptr, &size, *pic, POINT{0, 0}, RGB(0, 255, 0), 255,
                                        ULW_ALPHA | ULW_COLORKEY);
         return hwnd;
       },
       [&](int x, int y) {
         const uint32_t p = pic->Row(y)[x];
         return (p >> 24) != 0 && (p & 0xFFFFFF) != 0x00FF00;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND hwnd = c.make();
    Settle();
    ASSERT_NE(X11WindowOf(hwnd), 0u);
    const auto got = XShapeMask(hwnd, w, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += got[static_cast<size_t>(y) * w + x] != c.inside(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(X11Backend, UnderACompositorPerPixelAlphaGoesOutWithTheWindow) {
  peer_->ClaimCompositor();
  const int w = 90, h = 40;
  auto pic = pattern(w, h);
  HWND hwnd = wintest::MakeTopLevel(10, 10, w, h, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  const SIZE size{w, h};
  ASSERT_TRUE(UpdateLayeredWindowFromSurface(hwnd, nullptr, &size, *pic, POINT{0, 0}, 0, 255, ULW_ALPHA));
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  EXPECT_EQ(peer_->Depth(xid), 32);
  // No shape cuts the transparent pixels away: the alpha does.
  const auto rects = peer_->ShapeRects(xid);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ((std::vector<int>{rects[0].x, rects[0].y, rects[0].width, rects[0].height}),
            (std::vector<int>{0, 0, w, h}));
  const auto got = peer_->Pixels(xid, w, h, true);
  ASSERT_EQ(got.size(), static_cast<size_t>(w) * h);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += got[static_cast<size_t>(y) * w + x] != pic->Row(y)[x];
  EXPECT_EQ(wrong, 0);
}

TEST_F(X11Backend, WindowGeometryVisibilityAndFocusFollowTheWindow) {
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  SetWindowPos(hwnd, nullptr, 210, 33, 150, 70, SWP_NOZORDER | SWP_NOACTIVATE);
  Settle();
  x11test::PeerRect a{};
  bool viewable = false;
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{210, 33, 150, 70}));
  EXPECT_TRUE(viewable);
  // Activation moves the X input focus along.
  HWND other = wintest::MakeTopLevel(500, 400, 80, 60);
  SetActiveWindow(other);
  Settle();
  EXPECT_EQ(peer_->FocusWindow(), X11WindowOf(other));
  SetActiveWindow(hwnd);
  Settle();
  EXPECT_EQ(peer_->FocusWindow(), xid);
  // Minimised and restored (no window manager here: unmapped and mapped).
  ShowWindow(hwnd, SW_MINIMIZE);
  Settle();
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  EXPECT_FALSE(viewable);
  ShowWindow(hwnd, SW_RESTORE);
  Settle();
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  EXPECT_TRUE(viewable);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{210, 33, 150, 70}));
  ShowWindow(hwnd, SW_HIDE);
  Settle();
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  EXPECT_FALSE(viewable);
  DestroyWindow(hwnd);
  Settle();
  EXPECT_EQ(X11WindowOf(hwnd), 0u);
}

// A window shown without activation (a progress or hint window popping up)
// leaves the X focus with the window the user types into, and tells a
// window manager not to focus it either; a window that never takes the
// keyboard says so in its input hint.
TEST_F(X11Backend, AWindowShownWithoutActivationLeavesTheFocusAlone) {
  HWND typing = wintest::MakeTopLevel(100, 100, 200, 100);
  SetActiveWindow(typing);
  Settle();
  ASSERT_EQ(peer_->FocusWindow(), X11WindowOf(typing));
  for (DWORD ex : {DWORD{0}, DWORD{WS_EX_NOACTIVATE}}) {
    SCOPED_TRACE(ex);
    HWND popup = wintest::MakeTopLevel(400, 300, 120, 60, WS_POPUP, ex);
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    Settle();
    const unsigned long xid = X11WindowOf(popup);
    ASSERT_NE(xid, 0u);
    x11test::PeerRect r{};
    bool viewable = false;
    ASSERT_TRUE(peer_->Geometry(xid, &r, &viewable));
    EXPECT_TRUE(viewable);
    EXPECT_EQ(GetActiveWindow(), typing);
    EXPECT_EQ(peer_->FocusWindow(), X11WindowOf(typing));
    EXPECT_EQ(peer_->Values(xid, "_NET_WM_USER_TIME"), std::vector<unsigned long>{0});
    const auto hints = peer_->Values(xid, "WM_HINTS");
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE(hints[0] & 1) << "no input hint";
    EXPECT_EQ(hints[1], ex ? 0u : 1u);
    DestroyWindow(popup);
    Settle();
  }
  // A window shown the usual way is activated and focused, and carries no
  // user time that would keep a window manager from focusing it.
  HWND shown = wintest::MakeTopLevel(400, 300, 120, 60, WS_POPUP);
  ShowWindow(shown, SW_SHOW);
  Settle();
  EXPECT_EQ(peer_->FocusWindow(), X11WindowOf(shown));
  EXPECT_TRUE(peer_->Values(X11WindowOf(shown), "_NET_WM_USER_TIME").empty());
  DestroyWindow(shown);
  DestroyWindow(typing);
  Settle();
}

// The iconic placement stays inside the window system; a map or unmap by
// another client (a window manager restoring or iconifying) reaches the
// window as a restore or minimise, and its own minimise works again after.
TEST_F(X11Backend, OutsideMapsAndUnmapsRestoreAndMinimiseTheWindow) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  x11test::PeerRect a{};
  bool viewable = false;
  const auto geometry = [&] {
    EXPECT_TRUE(peer_->Geometry(xid, &a, &viewable));
    return std::vector<int>{a.x, a.y, a.width, a.height};
  };
  const std::vector<int> normal{100, 120, 200, 90};
  ShowWindow(hwnd, SW_MINIMIZE);
  Settle();
  EXPECT_EQ(geometry(), normal) << "the X window keeps its place while iconic";
  EXPECT_FALSE(viewable);
  RunServing("xdotool windowmap " + std::to_string(xid));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_EQ(geometry(), normal);
  EXPECT_TRUE(viewable);
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{100, 120, 300, 210}));
  ShowWindow(hwnd, SW_MINIMIZE);
  Settle();
  EXPECT_TRUE(IsIconic(hwnd));
  geometry();
  EXPECT_FALSE(viewable);
  ShowWindow(hwnd, SW_RESTORE);
  Settle();
  RunServing("xdotool windowunmap " + std::to_string(xid));
  EXPECT_TRUE(IsIconic(hwnd)) << "an unmap by another client minimises";
  ShowWindow(hwnd, SW_RESTORE);
  Settle();
  EXPECT_EQ(geometry(), normal);
  EXPECT_TRUE(viewable);
}

// A window manager may iconify a window and map it again before the
// program took the minimise (openbox does so with a modal window's group).
// The window ends restored, mapped and drawn, not minimised here while it
// shows on the screen.
TEST_F(X11Backend, AnOutsideUnmapAndMapInOneGoLeaveTheWindowRestored) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  // Both reach the connection before the program serves it.
  const std::string id = std::to_string(xid);
  ASSERT_EQ(
      std::system(
          ("DISPLAY=" + display_ + " timeout 10 xdotool windowunmap --sync " + id + " windowmap --sync " + id).c_str()),
      0);
  Settle();
  Settle();
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  x11test::PeerRect a{};
  bool viewable = false;
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  EXPECT_TRUE(viewable);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{100, 120, 200, 90}));
}

// A user clicks into a window the moment the task bar restores it: the map
// and the click reach the program in one batch of X events. The window
// hears of the restore as its system command first, then the click lands on
// the control under the pointer, not on the place the window held while it
// was minimised. The window is shaped (as skinned forms are) and the click
// falls outside the small iconic strip: the X window keeps its whole shape
// while iconic, so the server gives the click to it even before the program
// has read the map.
TEST_F(X11Backend, AClickThatComesWithAnOutsideRestoreReachesTheControlUnderIt) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  HWND control = wintest::MakeChild(hwnd, 100, 40, 80, 40);
  SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, 201, 91, 12, 12), TRUE);
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  const std::vector<bool> shape = XShapeMask(hwnd, 200, 90);
  ASSERT_TRUE(shape[60 * 200 + 130]);
  ShowWindow(hwnd, SW_MINIMIZE);
  Settle();
  x11test::PeerRect a{};
  bool viewable = true;
  ASSERT_TRUE(peer_->Geometry(xid, &a, &viewable));
  ASSERT_FALSE(viewable);
  EXPECT_EQ(XShapeMask(hwnd, 200, 90), shape) << "the iconic strip's size reached the X shape";
  wintest::Log().Clear();
  // Map, pointer move and click all wait on the connection before the
  // program reads any of them.
  ASSERT_EQ(std::system(("DISPLAY=" + display_ + " timeout 10 xdotool windowmap --sync " + std::to_string(xid) +
                         " mousemove 230 180 click 1 >/dev/null 2>&1")
                            .c_str()),
            0);
  Settle();
  EXPECT_FALSE(IsIconic(hwnd));
  // Who heard what, in order, with the click's client coordinates.
  std::vector<std::tuple<HWND, UINT, int, int>> seen;
  for (const auto& l : wintest::Log().Take()) {
    if (l.msg == WM_SYSCOMMAND && l.wParam == SC_RESTORE) seen.emplace_back(l.hwnd, l.msg, 0, 0);
    if (l.msg == WM_LBUTTONDOWN || l.msg == WM_LBUTTONUP)
      seen.emplace_back(l.hwnd, l.msg, GET_X_LPARAM(l.lParam), GET_Y_LPARAM(l.lParam));
  }
  const std::vector<std::tuple<HWND, UINT, int, int>> want{
      {hwnd, WM_SYSCOMMAND, 0, 0}, {control, WM_LBUTTONDOWN, 30, 20}, {control, WM_LBUTTONUP, 30, 20}};
  EXPECT_EQ(seen, want);
}

TEST_F(X11Backend, TheWindowTextNamesTheXWindow) {
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  SetWindowTextA(hwnd, "Vorix \xC3\xA9t\xC3\xA9");
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  EXPECT_EQ(peer_->Property(xid, "_NET_WM_NAME"), "Vorix \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(peer_->Property(xid, "_NET_WM_PID"), std::to_string(getpid()));
  SetWindowTextA(hwnd, "Renamed");
  Settle();
  EXPECT_EQ(peer_->Property(xid, "WM_NAME"), "Renamed");
  DestroyWindow(hwnd);
  Settle();
}

// Task bars group and picture the program's windows by WM_CLASS and
// _NET_WM_ICON; the icon's pictures here are the program's own, drawn by
// ImageMagick: the mark's red dot in the middle, clear corners.
TEST_F(X11Backend, TopLevelWindowsCarryTheProgramsClassAndIcon) {
  const std::string icons = std::string(VORIX_SOURCE_DIR) + "/assets/icons/";
  SetAppIdentity("vorix", "Vorix");
  ASSERT_EQ(SetAppIcons({icons + "vorix-32.png", icons + "missing.png", icons + "vorix-16.png"}), 2);
  HWND hwnd = wintest::MakeTopLevel(100, 120, 200, 90);
  Settle();
  const unsigned long xid = X11WindowOf(hwnd);
  ASSERT_NE(xid, 0u);
  EXPECT_EQ(peer_->Property(xid, "WM_CLASS"), std::string("vorix\0Vorix\0", 12));
  EXPECT_EQ(peer_->Property(xid, "_NET_WM_PID"), std::to_string(getpid()));
  EXPECT_FALSE(peer_->Property(xid, "WM_CLIENT_MACHINE").empty());
  const std::vector<unsigned long> icon = peer_->Values(xid, "_NET_WM_ICON");
  ASSERT_EQ(icon.size(), 2 + 16 * 16 + 2 + 32 * 32u);
  size_t at = 0;
  for (unsigned long size : {16ul, 32ul}) {
    EXPECT_EQ(icon[at], size);
    EXPECT_EQ(icon[at + 1], size);
    const unsigned long* pixels = &icon[at + 2];
    EXPECT_EQ(pixels[(size / 2) * size + size / 2] & 0xFFFFFFFFul, 0xFFE5484Dul) << size;
    EXPECT_EQ(pixels[0] >> 24, 0u) << size;
    at += 2 + size * size;
  }
  DestroyWindow(hwnd);
  SetAppIcons({});
  Settle();
}

TEST_F(X11Backend, PixelsOnTheServerEqualTheHeadlessRendering) {
  const int w = 220, h = 130;
  HWND hwnd = wintest::MakeTopLevel(60, 70, w, h, WS_POPUP | WS_VISIBLE | WS_BORDER);
  wintest::FillWindow(hwnd, 0xFFE0E0E0);
  HDC dc = GetDC(hwnd);
  HBRUSH red = CreateSolidBrush(RGB(200, 30, 40));
  RECT r{15, 12, 90, 70};
  FillRect(dc, &r, red);
  DeleteObject(red);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 20, 80, "Xg 123", 6);
  Ellipse(dc, 120, 20, 200, 100);
  ReleaseDC(hwnd, dc);
  Settle();
  auto expected = CaptureWindow(hwnd);
  ASSERT_TRUE(expected);
  const auto got = peer_->Pixels(X11WindowOf(hwnd), w, h);
  ASSERT_EQ(got.size(), static_cast<size_t>(w) * h);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) wrong += got[static_cast<size_t>(y) * w + x] != (expected->Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);
}

TEST_F(X11Backend, PointerClicksArriveAtTheWindowAndCaptureGrabsThePointer) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(200, 150, 120, 80);
  Settle();
  wintest::Log().Clear();
  const std::string cmd = "DISPLAY=" + display_ + " xdotool mousemove 230 165 click 3 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Settle();
  const auto downs = wintest::Log().Of(WM_RBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, hwnd);
  EXPECT_EQ((std::pair<int, int>(GET_X_LPARAM(downs[0].lParam), GET_Y_LPARAM(downs[0].lParam))),
            (std::pair<int, int>(30, 15)));
  EXPECT_EQ(wintest::Log().Of(WM_RBUTTONUP).size(), 1u);

  EXPECT_FALSE(peer_->PointerGrabbedElsewhere());
  SetCapture(hwnd);
  Settle();
  EXPECT_TRUE(peer_->PointerGrabbedElsewhere());
  ReleaseCapture();
  Settle();
  EXPECT_FALSE(peer_->PointerGrabbedElsewhere());
}

// A window shown over the point after the user pressed there, before the
// program read the press (a timer's message box on a busy machine), is
// not what the user clicked: the press stays with the window the server
// gave it to. One that was on the screen before the press takes it.
TEST_F(X11Backend, APressGoesToTheWindowOnTheScreenWhenItWasMadeNotToOneShownSince) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  for (const bool shownFirst : {false, true}) {
    SCOPED_TRACE(shownFirst ? "shown before the press" : "shown after the press");
    HWND below = wintest::MakeTopLevel(200, 150, 200, 120);
    auto showOver = [] { return wintest::MakeTopLevel(240, 170, 100, 60); };
    HWND over = shownFirst ? showOver() : nullptr;
    Settle();
    wintest::Log().Clear();
    const std::string cmd = "DISPLAY=" + display_ + " xdotool mousemove 280 190 mousedown 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    if (!over) over = showOver();
    Settle();
    const auto downs = wintest::Log().Of(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, shownFirst ? over : below);
    const std::pair<int, int> at{GET_X_LPARAM(downs[0].lParam), GET_Y_LPARAM(downs[0].lParam)};
    const std::pair<int, int> expected = shownFirst ? std::make_pair(40, 20) : std::make_pair(80, 40);
    EXPECT_EQ(at, expected);
    ASSERT_EQ(std::system(("DISPLAY=" + display_ + " xdotool mouseup 1 >/dev/null 2>&1").c_str()), 0);
    Settle();
    DestroyWindow(over);
    DestroyWindow(below);
    Settle();
  }
}

// A double click is two presses close together in the user's time: a
// program busy between them (painting what the first click changed) handles
// the second press late and must still see the double click; presses far
// apart stay two clicks however promptly they are handled.
TEST_F(X11Backend, ADoubleClickIsTimedByThePressesNotByWhenTheyAreHandled) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = CreateWindowExA(0, wintest::DoubleClickClass(), "top", WS_POPUP | WS_VISIBLE, 200, 150, 120, 80, nullptr,
                              nullptr, nullptr, nullptr);
  Settle();
  struct Case {
    const char* pause;  // between the presses, as the user made them
    bool busy;          // the program stalls after the first click
    size_t doubles;
  };
  for (const Case& c : {Case{"0.1", true, 1}, Case{"0.9", false, 0}}) {
    SCOPED_TRACE(c.pause);
    wintest::Log().Clear();
    const std::string cmd = "DISPLAY=" + display_ + " timeout 10 xdotool mousemove 230 165 click 1 sleep " + c.pause +
                            " click 1 >/dev/null 2>&1";
    int userRc = -1;
    std::thread user([&] { userRc = std::system(cmd.c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PumpUntil([] { return !wintest::Log().Of(WM_LBUTTONUP).empty(); }, deadline);
    if (c.busy) std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 300));
    PumpUntil([] { return wintest::Log().Of(WM_LBUTTONUP).size() >= 2; }, deadline);
    user.join();
    ASSERT_EQ(userRc, 0);
    Settle();
    EXPECT_EQ(wintest::Log().Of(WM_LBUTTONDBLCLK).size(), c.doubles);
    EXPECT_EQ(wintest::Log().Of(WM_LBUTTONDOWN).size(), 2 - c.doubles);
    EXPECT_EQ(wintest::Log().Of(WM_LBUTTONUP).size(), 2u);
    for (const auto& m : wintest::Log().Of(WM_LBUTTONDBLCLK)) EXPECT_EQ(m.hwnd, hwnd);
  }
}

// A window that takes the capture when its caption is pressed and lets it
// go on the release, as a skinned frame's own outline drag does; the first
// press keeps it busy long enough for the rest of a double click to arrive.
std::atomic<bool> g_busyOnPress{false};
LRESULT CaptionDragProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  wintest::Log().Add({hwnd, msg, wParam, lParam, 0});
  if (msg == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
    SetCapture(hwnd);
    if (g_busyOnPress.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
  }
  if (msg == WM_LBUTTONUP && GetCapture() == hwnd) {
    ReleaseCapture();
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A shown window whose caption drag takes the capture, and a point of its
// caption: at its middle, or near its left end.
HWND CaptionDragWindow(bool middle, int& x, int& y) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CaptionDragProc;
  wc.lpszClassName = "VorixTestCaptionDrag";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "VorixTestCaptionDrag", "drag", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 200, 150, 200,
                              120, nullptr, nullptr, nullptr, nullptr);
  RECT r;
  GetWindowRect(hwnd, &r);
  x = middle ? (r.left + r.right) / 2 : r.left + 40;
  y = r.top;
  while (y < r.bottom && SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)) != HTCAPTION) ++y;
  return y < r.bottom ? hwnd : nullptr;
}

// The release and the second press of a double click read together, while
// the program still holds the capture the first press took: the press goes
// where the release left things, and the double click reaches the caption.
TEST_F(X11Backend, ADoubleClickOnACaptionThatCapturesSurvivesABusyProgram) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  int x = 0, y = 0;
  HWND hwnd = CaptionDragWindow(true, x, y);
  ASSERT_NE(hwnd, nullptr) << "no caption";
  Settle();
  wintest::Log().Clear();
  g_busyOnPress = true;
  const std::string cmd = "DISPLAY=" + display_ + " timeout 10 xdotool mousemove " + std::to_string(x) + " " +
                          std::to_string(y) + " click --repeat 2 --delay 80 1 >/dev/null 2>&1";
  int userRc = -1;
  std::thread user([&] { userRc = std::system(cmd.c_str()); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PumpUntil([] { return wintest::Log().Of(WM_LBUTTONUP).size() + wintest::Log().Of(WM_NCLBUTTONUP).size() >= 2; },
            deadline);
  user.join();
  ASSERT_EQ(userRc, 0);
  Settle();
  EXPECT_EQ(wintest::Log().Of(WM_NCLBUTTONDBLCLK).size(), 1u);
  EXPECT_TRUE(wintest::Log().Of(WM_LBUTTONDOWN).empty());
  EXPECT_EQ(GetCapture(), nullptr);
}

// A press that takes the capture and the moves after it, read together by
// a program that was busy: each move goes where the press left things, to
// the window holding the capture, in the order made, the first included
// (a drag anchors on the first move it sees).
TEST_F(X11Backend, MovesReadWithThePressThatCapturesGoToTheCapture) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  int x = 0, y = 0;
  HWND hwnd = CaptionDragWindow(false, x, y);
  ASSERT_NE(hwnd, nullptr) << "no caption";
  Settle();
  wintest::Log().Clear();
  // The program reads nothing while the user presses, moves and lets go.
  const std::string cmd = "DISPLAY=" + display_ + " timeout 10 xdotool mousemove " + std::to_string(x) + " " +
                          std::to_string(y) + " mousedown 1 mousemove " + std::to_string(x + 1) + " " +
                          std::to_string(y) + " mousemove " + std::to_string(x + 41) + " " + std::to_string(y) +
                          " mouseup 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  PumpUntil([] { return !wintest::Log().Of(WM_LBUTTONUP).empty(); }, deadline);
  ASSERT_FALSE(wintest::Log().Of(WM_LBUTTONUP).empty()) << "the release never came";
  std::vector<int> after;  // client x of each move after the press
  bool pressed = false;
  for (const auto& l : wintest::Log().Take()) {
    if (l.hwnd != hwnd) continue;
    if (l.msg == WM_NCLBUTTONDOWN) pressed = true;
    if (pressed && l.msg == WM_NCMOUSEMOVE) ADD_FAILURE() << "a move after the press went by the frame";
    if (pressed && l.msg == WM_MOUSEMOVE) after.push_back(static_cast<int16_t>(LOWORD(l.lParam)));
  }
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], x + 1 - origin.x) << "the first move after the press";
  EXPECT_EQ(after.back(), x + 41 - origin.x);
  EXPECT_EQ(GetCapture(), nullptr);
}

// The pointer moved from the window straight onto the desktop: no motion
// comes from there, yet the window that tracks the pointer learns it left.
TEST_F(X11Backend, ThePointerLeavingForTheDesktopReachesTheTrackingWindow) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(200, 150, 120, 80);
  Settle();
  const std::string into = "DISPLAY=" + display_ + " xdotool mousemove 230 165 >/dev/null 2>&1";
  ASSERT_EQ(std::system(into.c_str()), 0);
  Settle();
  TRACKMOUSEEVENT tme{};
  tme.cbSize = sizeof tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = hwnd;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  wintest::Log().Clear();
  const std::string away = "DISPLAY=" + display_ + " xdotool mousemove 5 5 >/dev/null 2>&1";
  ASSERT_EQ(std::system(away.c_str()), 0);
  Settle();
  const auto leaves = wintest::Log().Of(WM_MOUSELEAVE);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].hwnd, hwnd);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ((std::pair<int, int>(p.x, p.y)), (std::pair<int, int>(5, 5)));
}

TEST_F(X11Backend, KeysTypedByAnotherClientArriveAsCharactersThroughTheMessageWait) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(50, 50, 120, 60);
  Settle();
  SetFocus(hwnd);
  wintest::Log().Clear();
  const std::string typed = "aB1!; z";
  const std::string cmd = "DISPLAY=" + display_ + " xdotool type --delay 0 --window " +
                          std::to_string(X11WindowOf(hwnd)) + " '" + typed + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // No explicit sync: the message wait itself must wake for the X events.
  const std::u16string want = u"aB1!; z";
  std::u16string got;
  MSG m;
  while (got.size() < want.size() && GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
    got = CharsTo(hwnd);
  }
  EXPECT_EQ(got, want);
}

// The focus window's wish for the input method's preedit switch goes to
// its top-level window's input context, as the context then reports it; a
// window that asks nothing leaves the switch as it stands, and keys typed
// by another client still arrive. No input method server runs here: the
// context is that of Xlib's built-in method, which keeps the switch.
TEST_F(X11Backend, TheFocusWindowsPreeditWishSetsItsTopLevelContextsSwitch) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND top = ActiveTypingWindow();
  HWND off = wintest::MakeChild(top, 0, 0, 40, 20);
  HWND on = wintest::MakeChild(top, 50, 0, 40, 20);
  HWND asIs = wintest::MakeChild(top, 0, 30, 40, 20);
  ASSERT_TRUE(SetWindowImePreedit(off, IME_PREEDIT_OFF));
  ASSERT_TRUE(SetWindowImePreedit(on, IME_PREEDIT_ON));
  EXPECT_FALSE(SetWindowImePreedit(on, 7));
  Settle();
  ASSERT_NE(X11InputContextPreedit(top), -1) << "the built-in input method keeps a preedit switch";
  const std::pair<HWND, int> steps[] = {
      {on, IME_PREEDIT_ON},    {asIs, IME_PREEDIT_ON}, {off, IME_PREEDIT_OFF},
      {asIs, IME_PREEDIT_OFF}, {on, IME_PREEDIT_ON},   {off, IME_PREEDIT_OFF},
  };
  for (const auto& [focus, want] : steps) {
    SetFocus(focus);
    Settle();
    EXPECT_EQ(X11InputContextPreedit(top), want) << (focus == off ? "off" : focus == on ? "on" : "as it stands");
  }
  wintest::Log().Clear();
  const std::string cmd = "DISPLAY=" + display_ + " xdotool type --delay 0 --window " +
                          std::to_string(X11WindowOf(top)) + " 'ok' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::u16string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    Settle();
    got = CharsTo(off);
  }
  EXPECT_EQ(got, u"ok");
}

// Letters of every layout arrive whole, as the user's layout writes them:
// other scripts, and letters a dead key composes with the next key. Each
// key is pressed by its keysym on the layout that has it, as a user's
// keyboard would; Ctrl with a key of another script is the key the US
// layout has in its place, so shortcuts work whatever the layout.
TEST_F(X11Backend, LettersOfEveryLayoutAndDeadKeysArriveWhole) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  VORIX_NEED_TOOL(testtools::OnPath("setxkbmap"), "setxkbmap");
  HWND hwnd = wintest::MakeTopLevel(50, 50, 120, 60);
  Settle();
  SetActiveWindow(hwnd);
  SetFocus(hwnd);
  Settle();
  struct Case {
    const char* layout;
    const char* keys;
    std::u16string typed;
  };
  const Case cases[] = {
      {"gr", "Greek_alpha Greek_beta Greek_gamma Greek_OMEGA", u"\u03b1\u03b2\u03b3\u03a9"},
      {"il", "hebrew_shin hebrew_lamed hebrew_waw hebrew_finalmem", u"\u05e9\u05dc\u05d5\u05dd"},
      {"ua", "Ukrainian_yi Ukrainian_i Ukrainian_ie Ukrainian_ghe_with_upturn Cyrillic_a",
       u"\u0457\u0456\u0454\u0491\u0430"},
      {"ru", "Cyrillic_ka Cyrillic_IO", u"\u043a\u0401"},
      {"de", "adiaeresis ssharp Udiaeresis", u"\u00e4\u00df\u00dc"},
      {"fr", "dead_circumflex e dead_diaeresis i", u"\u00ea\u00ef"},
      {"us -variant intl", "dead_acute e dead_tilde n dead_acute E", u"\u00e9\u00f1\u00c9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ASSERT_EQ(std::system(("DISPLAY=" + display_ + " setxkbmap " + c.layout).c_str()), 0);
    Settle();
    wintest::Log().Clear();
    RunServing(std::string("xdotool key --delay 20 ") + c.keys);
    PumpMessages();
    EXPECT_EQ(CharsTo(hwnd), c.typed);
  }
  // Ctrl+C on the Greek layout: the key of psi is the platform's C.
  ASSERT_EQ(std::system(("DISPLAY=" + display_ + " setxkbmap gr").c_str()), 0);
  Settle();
  wintest::Log().Clear();
  RunServing("xdotool key ctrl+Greek_psi");
  PumpMessages();
  std::vector<WPARAM> downs;
  for (const auto& l : wintest::Log().Of(WM_KEYDOWN))
    if (l.hwnd == hwnd && l.wParam != VK_CONTROL) downs.push_back(l.wParam);
  EXPECT_EQ(downs, std::vector<WPARAM>{'C'});
}

// Delete is a key, not a character, on the main block and on the keypad
// alike: its X text (DEL) never turns it into typing.
TEST_F(X11Backend, DeleteKeysArriveAsTheDeleteKeyWithoutACharacter) {
  VORIX_NEED_TOOL(testtools::OnPath("xdotool"), "xdotool");
  HWND hwnd = wintest::MakeTopLevel(50, 50, 120, 60);
  Settle();
  SetFocus(hwnd);
  for (const char* key : {"Delete", "KP_Delete", "Tab"}) {
    SCOPED_TRACE(key);
    wintest::Log().Clear();
    RunServing(std::string("xdotool key --window ") + std::to_string(X11WindowOf(hwnd)) + " " + key);
    Settle();
    PumpMessages();
    std::vector<WPARAM> downs, chars;
    for (const auto& l : wintest::Log().Of(WM_KEYDOWN))
      if (l.hwnd == hwnd) downs.push_back(l.wParam);
    for (const auto& l : wintest::Log().Of(WM_CHAR))
      if (l.hwnd == hwnd) chars.push_back(l.wParam);
    const WPARAM want = std::string(key) == "Tab" ? VK_TAB : VK_DELETE;
    EXPECT_EQ(downs, std::vector<WPARAM>{want});
    if (want == VK_DELETE) {
      EXPECT_TRUE(chars.empty()) << "typed " << chars.size() << " characters";
    }
  }
}

// A typing tool puts each character the keyboard lacks on a spare key for
// the moment of its press, then puts the next one there, and at the end
// empties the key. A program busy meanwhile reads the presses only after
// all that: each still types the character its key had when it was
// pressed, the first one after plain keys included, so long as the map
// was read before it changed again.
TEST_F(X11Backend, AKeyTypesWhatTheMapHeldWhenItWasPressedThoughItChangedSince) {
  const HWND hwnd = ActiveTypingWindow();
  const unsigned spare = peer_->SpareKeycode();
  ASSERT_NE(spare, 0u) << "no empty key code on the server";
  const unsigned long xid = X11WindowOf(hwnd);
  // Waits for the backend to have read the map past the change just made;
  // the program's own connection is not read meanwhile.
  auto followed = [](uint64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (X11KeymapChangesFollowed() <= before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  // Through the server's record, and as on a server that keeps none: the
  // map read at each change, matched to the keys by the count of changes.
  struct RecordBackOn {
    ~RecordBackOn() { X11UseKeymapRecord(true); }
  } recordBackOn;
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record ? "the server's record" : "the map read at each change");
    X11UseKeymapRecord(record);
    wintest::Log().Clear();
    for (const char* keysym : {"Greek_alpha", "eacute", "Greek_beta", "ntilde", "Greek_OMEGA"}) {
      SCOPED_TRACE(keysym);
      const uint64_t before = X11KeymapChangesFollowed();
      ASSERT_TRUE(peer_->BindKey(spare, keysym));
      ASSERT_TRUE(followed(before)) << "the map change was not followed";
      peer_->SendKeyPress(xid, spare);
    }
    const uint64_t before = X11KeymapChangesFollowed();
    ASSERT_TRUE(peer_->BindKey(spare, nullptr));
    ASSERT_TRUE(followed(before));
    Settle();
    PumpMessages();
    EXPECT_EQ(CharsTo(hwnd), u"\u03b1\u00e9\u03b2\u00f1\u03a9");
  }
}

// A typing tool does not wait for anyone to read its map changes. Held
// here by a server the tool keeps to itself, the program hears of every
// change only once the tool has emptied the key again, and reads the map
// when the key is gone from it: each key still types the character it had
// when the server took its press, whether the tool sent the key to the
// window or pressed it through the server's input.
TEST_F(X11Backend, AKeyTypesItsCharacterThoughTheMapMovedOnBeforeAnyoneHeardOfIt) {
  const HWND hwnd = ActiveTypingWindow();
  const unsigned spare = peer_->SpareKeycode();
  ASSERT_NE(spare, 0u) << "no empty key code on the server";
  const unsigned long xid = X11WindowOf(hwnd);
  for (const bool throughInput : {false, true}) {
    SCOPED_TRACE(throughInput ? "pressed through the server's input" : "sent to the window");
    if (throughInput) {
      ASSERT_EQ(peer_->FocusWindow(), xid) << "the window lacks the X input focus";
    }
    wintest::Log().Clear();
    peer_->HoldServer(true);
    for (const char* keysym : {"Greek_alpha", "eacute", "Greek_beta", "Greek_gamma"}) {
      ASSERT_TRUE(peer_->BindKey(spare, keysym));
      if (throughInput) {
        ASSERT_TRUE(peer_->TypeKey(spare)) << "the server has no test input";
      } else {
        peer_->SendKeyPress(xid, spare);
      }
      ASSERT_TRUE(peer_->BindKey(spare, nullptr));
    }
    peer_->HoldServer(false);
    Settle();
    PumpMessages();
    EXPECT_EQ(CharsTo(hwnd), u"\u03b1\u00e9\u03b2\u03b3");
  }
}

// The keysyms of an X key event to the platform's virtual keys: the keypad
// follows the keysym NumLock chose, every other key its first keysym.
TEST(X11KeyMapping, KeysymsGiveThePlatformsVirtualKeys) {
  struct Case {
    unsigned long base, typed;
    UINT vk;
    const char* what;
  };
  const Case cases[] = {
      {0xFFFF, 0xFFFF, VK_DELETE, "Delete"},
      {0xFF9F, 0xFF9F, VK_DELETE, "keypad Delete, NumLock off"},
      {0xFF9F, 0xFFAE, VK_DECIMAL, "keypad Delete, NumLock on"},
      {0xFF9E, 0xFF9E, VK_INSERT, "keypad 0, NumLock off"},
      {0xFF9E, 0xFFB0, VK_NUMPAD0, "keypad 0, NumLock on"},
      {0xFF9C, 0xFF9C, VK_END, "keypad 1, NumLock off"},
      {0xFF95, 0xFFB7, VK_NUMPAD0 + 7, "keypad 7, NumLock on"},
      {0xFF9D, 0xFF9D, VK_CLEAR, "keypad 5, NumLock off"},
      {0xFF97, 0xFF97, VK_UP, "keypad 8, NumLock off"},
      {0xFFAB, 0xFFAB, VK_ADD, "keypad +"},
      {0xFF8D, 0xFF8D, VK_RETURN, "keypad Enter"},
      {0xFF09, 0xFF09, VK_TAB, "Tab"},
      {0xFF09, 0xFE20, VK_TAB, "Shift+Tab"},
      {0x61, 0x41, 'A', "Shift+a"},
      {0x31, 0x21, '1', "Shift+1"},
      {0xFF50, 0xFF50, VK_HOME, "Home"},
      {0xFF63, 0xFF63, VK_INSERT, "Insert"},
      {0xFFFF, 0, VK_DELETE, "Delete on release, nothing typed"},
  };
  for (const Case& c : cases) EXPECT_EQ(X11VirtualKey(c.base, c.typed), c.vk) << c.what;
}

// The CF_HDROP block's file names.
std::vector<std::u16string> dropFiles(HGLOBAL h) {
  std::vector<std::u16string> out;
  const auto* p = static_cast<const char*>(GlobalLock(h));
  uint32_t offset = 0;
  std::memcpy(&offset, p, 4);
  for (const auto* c = reinterpret_cast<const char16_t*>(p + offset); *c; c += out.back().size() + 1)
    out.emplace_back(c);
  GlobalUnlock(h);
  return out;
}

HGLOBAL makeDrop(const std::vector<std::u16string>& files) {
  std::u16string list;
  for (const auto& f : files) list += f + u'\0';
  list += u'\0';
  HGLOBAL h = GlobalAlloc(GHND, 20 + list.size() * 2);
  auto* p = static_cast<char*>(GlobalLock(h));
  const uint32_t offset = 20, wide = 1;
  std::memcpy(p, &offset, 4);
  std::memcpy(p + 16, &wide, 4);
  std::memcpy(p + 20, list.data(), list.size() * 2);
  GlobalUnlock(h);
  return h;
}

TEST_F(X11Backend, ClipboardTextAndFileListsGoOutAsTheClipboardSelection) {
  VORIX_NEED_TOOL(testtools::OnPath("xclip"), "xclip");
  const std::u16string text = u"Gr\u00fc\u00dfe \u20ac 1";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL t = GlobalAlloc(GHND, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(t), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(t);
  SetClipboardData(CF_UNICODETEXT, t);
  SetClipboardData(CF_HDROP, makeDrop({u"/tmp/a b.txt", u"/tmp/\u00fc%.png"}));
  CloseClipboard();
  Settle();
  const std::pair<const char*, std::string> cases[] = {
      {"UTF8_STRING",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac 1"},
      {"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%BC%25.png\r\n"},
  };
  for (const auto& [target, want] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(RunServing(std::string("xclip -o -selection clipboard -t ") + target), want);
  }
}

// Starts xclip offering `data` as the clipboard; it serves until another
// client takes the selection. Answers its process id.
pid_t offerWithXclip(const std::string& display, const std::string& data, const char* type) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), 1), ::dup2(::fileno(null), 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::execlp("xclip", "xclip", "-i", "-quiet", "-selection", "clipboard", "-t", type, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  (void)!::write(fds[1], data.data(), data.size());
  ::close(fds[1]);
  return pid;
}

TEST_F(X11Backend, AnotherClientsSelectionBecomesTheClipboard) {
  VORIX_NEED_TOOL(testtools::OnPath("xclip"), "xclip");
  struct Case {
    const char* type;
    std::string data;
    UINT format;
  };
  const Case cases[] = {
      {"UTF8_STRING", "x y \xc3\xbc", CF_UNICODETEXT},
      {"text/uri-list", "file:///tmp/a%20b\r\n#c\r\nfile://host/x/%C3%BC\r\n", CF_HDROP},
  };
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  // Our claim on the selection reaches the server before xclip's, or it
  // could take the selection back from xclip on a busy machine.
  X11Sync();
  std::vector<pid_t> offers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    offers.push_back(offerWithXclip(display_, c.data, c.type));
    // Until xclip has taken the selection and its data has come over.
    bool arrived = false;
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !arrived && std::chrono::steady_clock::now() < give_up;) {
      X11Sync();
      PumpMessages();
      arrived = IsClipboardFormatAvailable(c.format);
    }
    ASSERT_TRUE(arrived);
    if (c.format != CF_UNICODETEXT) continue;
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(h))), u"x y \u00fc");
    GlobalUnlock(h);
    CloseClipboard();
  }
  ASSERT_TRUE(OpenClipboard(nullptr));
  HGLOBAL h = GetClipboardData(CF_HDROP);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dropFiles(h), (std::vector<std::u16string>{u"/tmp/a b", u"/x/\u00fc"}));
  CloseClipboard();
  for (pid_t pid : offers) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

// The server going away under the program (a session that ends, a remote
// display dropped) asks the program once to end, as a termination signal
// does; the windows go on in the in-memory screen while it ends, and no
// later call, the display's close and the key map watch's included, reaches
// the dead connection (Xlib would end the process from inside it).
TEST_F(X11Backend, ALostServerAsksOnceForTheEndAndNothingTouchesItAgain) {
  std::atomic<int> requests{0};
  SetTerminationRequestHandler([&] { ++requests; });
  // A window that takes keys: the key map watch and its record run too.
  HWND first = ActiveTypingWindow();
  ASSERT_NE(X11WindowOf(first), 0u);
  ASSERT_FALSE(X11DisplayLost());
  peer_.reset();
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requests == 0 && std::chrono::steady_clock::now() < deadline) {
    PumpMessages();
    rtl::CheckSynchronize(20);
  }
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(X11DisplayLost());
  // The program's end goes on: windows made, moved, painted and gone.
  HWND second = wintest::MakeTopLevel(200, 200, 80, 40);
  SetWindowPos(first, nullptr, 10, 10, 90, 50, SWP_NOZORDER);
  InvalidateRect(second, nullptr, TRUE);
  Settle();
  EXPECT_EQ(X11InputContextPreedit(first), -1);
  EXPECT_FALSE(RequestActivationOfProcess(::getpid()));
  DestroyWindow(second);
  DestroyWindow(first);
  for (int i = 0; i < 5; ++i) {
    Settle();
    rtl::CheckSynchronize(20);
  }
  EXPECT_EQ(requests, 1);
  ShutdownDisplay();
  EXPECT_FALSE(X11DisplayActive());
  SetTerminationRequestHandler(nullptr);
}

// With nothing to take the request (no termination handler: a program
// that never asked for one), the process ends at once with status 1 and
// says why once, as a termination signal's default ends it.
TEST_F(X11Backend, ALostServerWithNoHandlerEndsTheProcessWithStatusOne) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh program with a server of its own
  EXPECT_EXIT(
      {
        ActiveTypingWindow();
        peer_.reset();
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The message wait wakes for the dead connection, whose loss is
        // found in the retrieval after it.
        while (!X11DisplayLost()) {
          WaitMessage();
          PumpMessages();
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1), "^lost the connection to X display \":[0-9]+\"\n$");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
