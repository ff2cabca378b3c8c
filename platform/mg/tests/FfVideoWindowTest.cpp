// The video renderer's window in the window system's headless display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/mg/ffmpeg/FfVideoWindow.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/win/Api.h"

namespace mg {
namespace {

win::HWND MakeOwner(int x, int y, int w, int h) {
  static const bool registered = [] {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = [](win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
      return win::DefWindowProc(hwnd, msg, wp, lp);
    };
    wc.lpszClassName = "FfVideoOwner";
    return win::RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return win::CreateWindowExA(0, "FfVideoOwner", "Owner", win::WS_POPUP | win::WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                              nullptr, nullptr);
}

// Solid frames of one colour (bottom-up BGR).
std::shared_ptr<CallbackSource> SolidSource(uint8_t r, uint8_t g, uint8_t b) {
  return test::MakeSource(MEDIASUBTYPE_RGB24, 16, 12, [=](uint8_t* buf, long size, int64_t) {
    for (long i = 0; i + 2 < size; i += 3) {
      buf[i] = b;
      buf[i + 1] = g;
      buf[i + 2] = r;
    }
    return size;
  });
}

// A windowed renderer in `g` fed by `src`; null when it cannot be made or
// connected.
template <class Source>
std::shared_ptr<ff::WindowedVideoRenderer> ConnectedRenderer(test::ManualGraph& g, const std::shared_ptr<Source>& src) {
  std::shared_ptr<BaseFilter> f;
  if (ClassFactory::CreateInstance(CLSID_VideoRenderer, &f) != S_OK) return nullptr;
  auto renderer = std::dynamic_pointer_cast<ff::WindowedVideoRenderer>(f);
  if (!renderer) return nullptr;
  g.graph->AddFilter(src, "Camera");
  g.graph->AddFilter(renderer, "Video Renderer");
  if (g.graph->ConnectDirect(src->Output(), renderer->Input(), nullptr) != S_OK) return nullptr;
  return renderer;
}

TEST(FfVideoWindow, ChildWindowFollowsTheInterfaceAndPaintsTheLastFrame) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(100, 100, 200, 150);
  ASSERT_TRUE(owner);
  {
    test::ManualGraph g;
    auto src = SolidSource(255, 0, 0);
    auto renderer = ConnectedRenderer(g, src);
    ASSERT_TRUE(renderer);

    auto window = QueryInterface<IVideoWindow>(g.graph);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->put_Owner(owner), S_OK);
    ASSERT_EQ(window->put_WindowStyle(static_cast<LONG>(win::WS_CHILD | win::WS_CLIPSIBLINGS)), S_OK);
    ASSERT_EQ(window->SetWindowPosition(10, 20, 80, 60), S_OK);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    win::HWND hwnd = renderer->Window();
    ASSERT_TRUE(hwnd);
    char cls[32] = {};
    win::GetClassNameA(hwnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "VideoRenderer");
    EXPECT_EQ(win::GetParent(hwnd), owner);
    EXPECT_TRUE(win::IsWindowVisible(hwnd));
    win::RECT r{};
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r, (win::RECT{110, 120, 190, 180}));

    g.graph->Run();
    g.scheduler->Pump(1);
    win::UpdateWindow(hwnd);
    EXPECT_EQ(win::GetScreenPixel(150, 150), win::RGB(255, 0, 0));
    EXPECT_EQ(win::GetScreenPixel(105, 105), win::GetScreenPixel(105, 190)) << "outside the video stays the owner's";

    // Painted over, the window draws its frame again on WM_PAINT.
    win::HDC dc = win::GetDC(hwnd);
    win::RECT all{0, 0, 80, 60};
    win::FillRect(dc, &all, reinterpret_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
    win::ReleaseDC(hwnd, dc);
    EXPECT_EQ(win::GetScreenPixel(150, 150), win::RGB(255, 255, 255));
    win::InvalidateRect(hwnd, nullptr, win::FALSE);
    win::UpdateWindow(hwnd);
    EXPECT_EQ(win::GetScreenPixel(150, 150), win::RGB(255, 0, 0));

    // Full screen takes the window out of its owner and back.
    ASSERT_EQ(window->put_FullScreenMode(OATRUE), S_OK);
    EXPECT_EQ(win::GetParent(hwnd), nullptr);
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, win::GetSystemMetrics(win::SM_CXSCREEN));
    ASSERT_EQ(window->put_FullScreenMode(OAFALSE), S_OK);
    EXPECT_EQ(win::GetParent(hwnd), owner);
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r, (win::RECT{110, 120, 190, 180}));

    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    EXPECT_FALSE(win::IsWindowVisible(hwnd));
    g.graph->Stop();
  }
  win::DestroyWindow(owner);
}

// A windowed renderer in `g` fed by `src`, shown as a child of `owner` at
// its top left, `width` x `height`; null when it cannot be made.
template <class Source>
std::shared_ptr<ff::WindowedVideoRenderer> ShowInOwner(test::ManualGraph& g, const std::shared_ptr<Source>& src,
                                                       win::HWND owner, LONG width, LONG height) {
  auto renderer = ConnectedRenderer(g, src);
  if (!renderer) return nullptr;
  renderer->put_Owner(owner);
  renderer->put_WindowStyle(static_cast<LONG>(win::WS_CHILD));
  renderer->SetWindowPosition(0, 0, width, height);
  renderer->put_Visible(OATRUE);
  return renderer;
}

// A clip whose header claims a picture larger than any screen makes no
// window of that size before it is laid out: under an owner it is cut to
// the owner's client area, alone to the screen; a position asked for
// later is the window's own.
TEST(FfVideoWindow, AClaimedGiantPictureMakesNoGiantWindow) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(100, 100, 200, 150);
  ASSERT_TRUE(owner);
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "under an owner" : "alone");
    test::ManualGraph g;
    auto src = test::MakeSource(MEDIASUBTYPE_RGB24, 9000, 7000, [](uint8_t*, long size, int64_t) { return size; });
    auto renderer = ConnectedRenderer(g, src);
    ASSERT_TRUE(renderer);
    auto window = QueryInterface<IVideoWindow>(g.graph);
    ASSERT_TRUE(window);
    if (owned) {
      ASSERT_EQ(window->put_Owner(owner), S_OK);
      ASSERT_EQ(window->put_WindowStyle(static_cast<LONG>(win::WS_CHILD | win::WS_CLIPSIBLINGS)), S_OK);
    }
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    win::HWND hwnd = renderer->Window();
    ASSERT_TRUE(hwnd);
    win::RECT r{};
    win::GetWindowRect(hwnd, &r);
    const int screenW = win::GetSystemMetrics(win::SM_CXSCREEN), screenH = win::GetSystemMetrics(win::SM_CYSCREEN);
    EXPECT_LE(r.right - r.left, owned ? 200 : (screenW > 0 ? screenW : 9000));
    EXPECT_LE(r.bottom - r.top, owned ? 150 : (screenH > 0 ? screenH : 7000));
    EXPECT_LT(int64_t{r.right - r.left} * (r.bottom - r.top), int64_t{9000} * 7000);
    ASSERT_EQ(window->SetWindowPosition(10, 20, 80, 60), S_OK);
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 60);
    ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
    if (owned) {
      ASSERT_EQ(window->put_Owner(nullptr), S_OK);
    }
  }
  win::DestroyWindow(owner);
}

// 16-bit frames show in their own colours: 5-6-5 ones (a grabber asked
// for that format hands them on) as well as 5-5-5 ones. Read with the
// other's layout, neither the grey nor the green below shows as itself.
TEST(FfVideoWindow, SixteenBitFramesShowInTheirOwnLayout) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(100, 100, 200, 150);
  ASSERT_TRUE(owner);
  struct Case {
    const char* name;
    GUID subtype;
    uint16_t grey, green;  // 216 grey and pure green, packed
  };
  const Case cases[] = {
      {"RGB565", MEDIASUBTYPE_RGB565, (27 << 11) | (54 << 5) | 27, 0x07E0},
      {"RGB555", MEDIASUBTYPE_RGB555, (27 << 10) | (27 << 5) | 27, 0x03E0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualGraph g;
    // The left half grey, the right half green.
    auto src = test::MakeSource(c.subtype, 16, 12, [c](uint8_t* buf, long size, int64_t) {
      for (long i = 0; i + 1 < size; i += 2) {
        const uint16_t v = (i / 2) % 16 < 8 ? c.grey : c.green;
        buf[i] = static_cast<uint8_t>(v & 0xFF);
        buf[i + 1] = static_cast<uint8_t>(v >> 8);
      }
      return size;
    });
    auto renderer = ShowInOwner(g, src, owner, 160, 120);
    ASSERT_TRUE(renderer);
    g.graph->Run();
    g.scheduler->Pump(1);
    win::UpdateWindow(renderer->Window());
    const win::COLORREF grey = win::GetScreenPixel(140, 160), green = win::GetScreenPixel(220, 160);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(static_cast<int>((grey >> shift) & 0xFF), 216, 8) << std::hex << "grey shows as " << grey;
    }
    EXPECT_EQ(green, win::RGB(0, 255, 0)) << std::hex << "green shows as " << green;
    g.graph->Stop();
  }
  win::DestroyWindow(owner);
}

TEST(FfVideoWindow, MouseAndKeysGoToTheDrainInItsOwnCoordinates) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(100, 100, 200, 150);
  ASSERT_TRUE(owner);
  {
    std::shared_ptr<BaseFilter> f;
    ASSERT_EQ(ClassFactory::CreateInstance(CLSID_VideoRenderer, &f), S_OK);
    auto renderer = std::dynamic_pointer_cast<ff::WindowedVideoRenderer>(f);
    ASSERT_TRUE(renderer);
    renderer->put_Owner(owner);
    renderer->put_WindowStyle(static_cast<LONG>(win::WS_CHILD));
    renderer->SetWindowPosition(10, 20, 80, 60);
    renderer->put_Visible(OATRUE);
    win::HWND hwnd = renderer->Window();
    win::MSG m{};
    // Without a drain the window keeps them.
    win::SendMessageA(hwnd, win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(5, 6));
    EXPECT_FALSE(win::PeekMessageA(&m, owner, win::WM_LBUTTONDOWN, win::WM_LBUTTONDOWN, win::PM_REMOVE));
    renderer->put_MessageDrain(owner);
    struct Case {
      win::UINT msg;
      win::LPARAM sent, expected;
    };
    for (const Case c : {Case{win::WM_LBUTTONDOWN, win::MAKELPARAM(5, 6), win::MAKELPARAM(15, 26)},
                         Case{win::WM_LBUTTONDBLCLK, win::MAKELPARAM(0, 0), win::MAKELPARAM(10, 20)},
                         Case{win::WM_MOUSEMOVE, win::MAKELPARAM(79, 59), win::MAKELPARAM(89, 79)},
                         Case{win::WM_KEYDOWN, 1, 1}, Case{win::WM_CHAR, 1, 1}}) {
      SCOPED_TRACE(c.msg);
      win::SendMessageA(hwnd, c.msg, 0x1B, c.sent);
      ASSERT_TRUE(win::PeekMessageA(&m, owner, c.msg, c.msg, win::PM_REMOVE));
      EXPECT_EQ(m.lParam, c.expected);
      EXPECT_EQ(m.wParam, 0x1Bu);
    }
    // Painting stays with the renderer.
    win::SendMessageA(hwnd, win::WM_TIMER, 0, 0);
    EXPECT_FALSE(win::PeekMessageA(&m, owner, win::WM_TIMER, win::WM_TIMER, win::PM_REMOVE));
  }
  win::DestroyWindow(owner);
}

std::atomic<int> timerTicks{0};

// Frames that come faster than the window paints them (each fetch of a
// message finds a new one) still leave the thread's timers their turn:
// without the renderer's pause after each paint, a paint would always be
// owed, and paints come before timers.
TEST(FfVideoWindow, FramesFasterThanPaintsLeaveTimersTheirTurn) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(0, 0, 800, 600);
  ASSERT_TRUE(owner);
  {
    test::ManualGraph g;
    auto src = SolidSource(0, 0, 255);
    auto renderer = ShowInOwner(g, src, owner, 800, 600);
    ASSERT_TRUE(renderer);
    timerTicks = 0;
    const win::UINT_PTR timer =
        win::SetTimer(nullptr, 0, 10, [](win::HWND, win::UINT, win::UINT_PTR, win::DWORD) { ++timerTicks; });
    ASSERT_NE(timer, 0u);
    g.graph->Run();
    int paints = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((paints < 50 || timerTicks < 5) && std::chrono::steady_clock::now() < deadline) {
      g.scheduler->Pump(1);
      win::MSG m{};
      if (!win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) continue;
      if (m.message == win::WM_PAINT && m.hwnd == renderer->Window()) ++paints;
      win::DispatchMessageA(&m);
    }
    g.graph->Stop();
    win::KillTimer(nullptr, timer);
    EXPECT_GE(paints, 50) << "the window stopped painting";
    EXPECT_GE(timerTicks.load(), 5) << "after " << paints << " paints";
    EXPECT_EQ(win::GetScreenPixel(400, 300), win::RGB(0, 0, 255));
  }
  win::DestroyWindow(owner);
}

// A clip of an orange box crossing colour bars, as the simulated camera's
// recordings show it, played into a window smaller than its frames: what
// the window shows around the moving box is ffmpeg's own decoding of the
// same frame averaged down to the window's size. Shrunk by ANDing the
// pixels it leaves out, the box's orange (green 128) beside a green of 127
// turned pure red along its edges.
TEST(FfVideoWindow, AShrunkClipShowsWhatFfmpegDecodesAroundAMovingEdge) {
  ff::RegisterFfmpegFilters();
  fftest::TempDir dir;
  const std::string clip = dir / "box.avi";
  ASSERT_TRUE(fftest::MakeClip(clip,
                               "-f lavfi -i smptebars=s=640x480:r=25:d=2 -f lavfi -i "
                               "color=c=0xFF8000:s=240x180:r=25:d=2 -filter_complex "
                               "\"[0][1]overlay=x='20+t*150':y='10+t*110'\" -an -c:v mpeg4 -q:v 4 -g 12"));
  constexpr int kFrame = 17, kW = 398, kH = 297, kLeft = 50, kTop = 40;
  // The box's edges in the frame, and where they fall in the window.
  const double t = kFrame / 25.0, boxX = 20 + t * 150, boxY = 10 + t * 110;
  const std::string ref = fftest::Run("ffmpeg -v error -i '" + clip + "' -vf 'select=eq(n\\," + std::to_string(kFrame) +
                                      "),scale=" + std::to_string(kW) + ":" + std::to_string(kH) +
                                      ":flags=area' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(ref.size(), static_cast<size_t>(kW) * kH * 3);
  win::HWND owner = MakeOwner(kLeft, kTop, kW, kH);
  ASSERT_TRUE(owner);
  {
    test::ManualGraph g;
    ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(clip, "")));
    std::shared_ptr<ff::WindowedVideoRenderer> renderer;
    for (auto& f : g.graph->Filters())
      if (auto r = std::dynamic_pointer_cast<ff::WindowedVideoRenderer>(f)) renderer = r;
    ASSERT_TRUE(renderer);
    renderer->put_Owner(owner);
    renderer->put_WindowStyle(static_cast<LONG>(win::WS_CHILD));
    renderer->SetWindowPosition(0, 0, kW, kH);
    renderer->put_Visible(OATRUE);
    ASSERT_EQ(g.graph->Pause(), S_OK);
    int64_t pos = kFrame * 400'000;
    ASSERT_EQ(g.graph->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    win::UpdateWindow(renderer->Window());
    int checked = 0, off = 0;
    std::string worst;
    int worstDiff = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Beside the box's edges, where the streaks were: from 3 to 10
        // frame pixels either side. The edges' own pixels mix the two
        // colours, each scaler by its own weights.
        const double fx = (x + 0.5) * 640 / kW, fy = (y + 0.5) * 480 / kH;
        auto beside = [](double v, double edge) { return std::abs(v - edge) >= 3 && std::abs(v - edge) < 10; };
        auto onEdge = [](double v, double edge) { return std::abs(v - edge) < 3; };
        const bool alongX = fy > boxY - 10 && fy<boxY + 190, alongY = fx> boxX - 10 && fx < boxX + 250;
        const bool nearX =
            (beside(fx, boxX) || beside(fx, boxX + 240)) && alongX && !onEdge(fy, boxY) && !onEdge(fy, boxY + 180);
        const bool nearY =
            (beside(fy, boxY) || beside(fy, boxY + 180)) && alongY && !onEdge(fx, boxX) && !onEdge(fx, boxX + 240);
        if (!nearX && !nearY) continue;
        const win::COLORREF c = win::GetScreenPixel(kLeft + x, kTop + y);
        const int shown[3] = {win::GetRValue(c), win::GetGValue(c), win::GetBValue(c)};
        // An edge may fall a pixel apart in the two averagings: the
        // nearest of ffmpeg's pixels around counts.
        int d = 255;
        const uint8_t* r = nullptr;
        for (int j = std::max(y - 1, 0); j <= std::min(y + 1, kH - 1); ++j)
          for (int i = std::max(x - 1, 0); i <= std::min(x + 1, kW - 1); ++i) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(ref.data()) + (static_cast<size_t>(j) * kW + i) * 3;
            const int e = std::max({std::abs(shown[0] - p[0]), std::abs(shown[1] - p[1]), std::abs(shown[2] - p[2])});
            if (e < d) d = e, r = p;
          }
        ++checked;
        if (d > 40) ++off;
        if (d > worstDiff) {
          worstDiff = d;
          worst = std::to_string(x) + "," + std::to_string(y) + ": shown " + std::to_string(shown[0]) + "/" +
                  std::to_string(shown[1]) + "/" + std::to_string(shown[2]) + ", ffmpeg " + std::to_string(r[0]) + "/" +
                  std::to_string(r[1]) + "/" + std::to_string(r[2]);
        }
      }
    EXPECT_GT(checked, 2000);
    EXPECT_LE(off, checked / 200) << off << " of " << checked << " pixels; worst at " << worst;
    g.graph->Stop();
  }
  win::DestroyWindow(owner);
}

// A picture that stands is painted from the copy scaled at its first
// paint, not scaled from the whole frame at every paint; a new frame or a
// new size scales it anew. The frame's bytes are shared with the sample,
// not copied, and let go once a newer frame shows.
TEST(FfVideoWindow, AStandingPictureIsPaintedFromItsScaledCopy) {
  ff::RegisterFfmpegFilters();
  win::HWND owner = MakeOwner(100, 100, 200, 150);
  ASSERT_TRUE(owner);
  {
    test::ManualGraph g;
    auto src = SolidSource(0, 0, 0);
    auto renderer = ShowInOwner(g, src, owner, 80, 60);
    ASSERT_TRUE(renderer);
    win::HWND hwnd = renderer->Window();
    ASSERT_TRUE(hwnd);
    g.graph->Run();
    const size_t size = 16 * 12 * 3;
    auto frame = [&](uint8_t r, uint8_t gr, uint8_t b) {
      std::shared_ptr<uint8_t> bytes(new uint8_t[size], std::default_delete<uint8_t[]>());
      for (size_t i = 0; i < size; i += 3) {
        bytes.get()[i] = b;
        bytes.get()[i + 1] = gr;
        bytes.get()[i + 2] = r;
      }
      return bytes;
    };
    auto repaint = [&] {
      win::InvalidateRect(hwnd, nullptr, win::FALSE);
      win::UpdateWindow(hwnd);
      return win::GetScreenPixel(140, 130);
    };
    std::shared_ptr<uint8_t> red = frame(255, 0, 0);
    {
      MediaSample sample;
      sample.ShareBuffer(red, size);
      ASSERT_EQ(sample.SetActualDataLength(static_cast<LONG>(size)), S_OK);
      ASSERT_EQ(renderer->Input()->Receive(sample), S_OK);
    }
    BITMAPINFOHEADER header{};
    uint32_t masks[3] = {};
    EXPECT_EQ(renderer->LendFrame(&header, masks), red.get()) << "the frame was copied";
    renderer->ReturnFrame();
    EXPECT_EQ(repaint(), win::RGB(255, 0, 0));
    // The same frame, its bytes changed behind the renderer's back: what
    // a paint shows is the copy scaled before.
    std::memset(red.get(), 0xFF, size);
    EXPECT_EQ(repaint(), win::RGB(255, 0, 0)) << "the whole frame was scaled again";
    // A new size is scaled from the frame.
    ASSERT_EQ(renderer->SetWindowPosition(0, 0, 60, 50), S_OK);
    EXPECT_EQ(repaint(), win::RGB(255, 255, 255));
    // A new frame shows, and the one before is no longer held.
    {
      MediaSample sample;
      sample.ShareBuffer(frame(0, 200, 0), size);
      ASSERT_EQ(sample.SetActualDataLength(static_cast<LONG>(size)), S_OK);
      ASSERT_EQ(renderer->Input()->Receive(sample), S_OK);
    }
    EXPECT_EQ(red.use_count(), 1) << "the renderer still holds a frame it no longer shows";
    EXPECT_EQ(repaint(), win::RGB(0, 200, 0));
    g.graph->Stop();
  }
  win::DestroyWindow(owner);
}

}  // namespace
}  // namespace mg
