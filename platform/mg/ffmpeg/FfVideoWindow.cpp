#include "platform/mg/ffmpeg/FfVideoWindow.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"

namespace mg::ff {

namespace {

constexpr const char* kClassName = "VideoRenderer";
// The window's timer that ends the pause after a paint.
constexpr win::UINT_PTR kPaintPauseTimer = 1;

win::LRESULT VideoWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  auto* self = reinterpret_cast<WindowedVideoRenderer*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  switch (msg) {
    case win::WM_ERASEBKGND: return 1;  // the frame covers the whole client area
    case win::WM_PAINT:
      if (self) {
        self->Paint(hwnd);
        return 0;
      }
      break;
    case win::WM_TIMER:
      if (self && wParam == kPaintPauseTimer) {
        self->EndPaintPause();
        return 0;
      }
      break;
    default: break;
  }
  // The owner hears of the mouse and the keys through its drain, with the
  // pointer in the drain's own coordinates, as if the video were not there.
  const bool mouse = msg >= win::WM_MOUSEMOVE && msg <= win::WM_MBUTTONDBLCLK;
  const bool key = msg >= win::WM_KEYDOWN && msg <= win::WM_SYSKEYUP;
  win::HWND drain = nullptr;
  if ((mouse || key) && self && self->get_MessageDrain(&drain) == S_OK && drain && win::IsWindow(drain)) {
    if (mouse) {
      win::POINT p{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
      win::MapWindowPoints(hwnd, drain, &p, 1);
      lParam = win::MAKELPARAM(static_cast<win::WORD>(p.x), static_cast<win::WORD>(p.y));
    }
    win::PostMessage(drain, msg, wParam, lParam);
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterWindowClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = &VideoWndProc;
    // Double clicks reach the drain as such.
    wc.style = win::CS_DBLCLKS;
    wc.lpszClassName = kClassName;
    wc.hbrBackground = reinterpret_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH));
    win::RegisterClassA(&wc);
  });
}

}  // namespace

WindowedVideoRenderer::WindowedVideoRenderer(const CLSID& clsid) : VideoRenderer(clsid) {}

WindowedVideoRenderer::~WindowedVideoRenderer() {
  if (hwnd_ && win::IsWindow(hwnd_)) {
    win::SetWindowLongPtr(hwnd_, win::GWLP_USERDATA, 0);
    win::DestroyWindow(hwnd_);
  }
  FreeScaled();
}

void WindowedVideoRenderer::FreeScaled() {
  if (scaledDc_ && scaledWas_) win::SelectObject(scaledDc_, scaledWas_);
  if (scaledDc_) win::DeleteDC(scaledDc_);
  if (scaledBitmap_) win::DeleteObject(scaledBitmap_);
  scaledDc_ = nullptr;
  scaledBitmap_ = nullptr;
  scaledWas_ = nullptr;
  scaledWidth_ = scaledHeight_ = 0;
  scaledFrame_ = -1;
}

void WindowedVideoRenderer::EnsureWindow() {
  if (hwnd_ && win::IsWindow(hwnd_)) return;
  RegisterWindowClass();
  win::HWND owner = nullptr;
  LONG style = 0, visible = OAFALSE;
  std::string caption;
  get_Owner(&owner);
  get_WindowStyle(&style);
  get_Visible(&visible);
  get_Caption(&caption);
  LONG l = 0, t = 0, w = 0, h = 0;
  GetWindowPosition(&l, &t, &w, &h);
  win::DWORD ws = static_cast<win::DWORD>(style);
  if (owner)
    ws |= win::WS_CHILD;
  else if (!(ws & win::WS_CHILD))
    ws |= win::WS_POPUP;
  if (!owner) ws &= ~win::WS_CHILD;
  ws &= ~win::WS_VISIBLE;
  w = w > 0 ? w : 320;
  h = h > 0 ? h : 240;
  // Until it is laid out the window takes the picture's own size, which a
  // clip's header claims: a few hundred bytes can claim more pixels than
  // any screen has, and the window's surface would be that large. What
  // shows of it is cut to its owner's client area, or to the screen.
  win::RECT bounds{};
  if (owner) {
    win::GetClientRect(owner, &bounds);
  } else {
    bounds.right = win::GetSystemMetrics(win::SM_CXSCREEN);
    bounds.bottom = win::GetSystemMetrics(win::SM_CYSCREEN);
  }
  if (bounds.right > 0) w = std::min<LONG>(w, bounds.right);
  if (bounds.bottom > 0) h = std::min<LONG>(h, bounds.bottom);
  hwnd_ = win::CreateWindowExA(0, kClassName, caption.c_str(), ws, l, t, w, h, owner, nullptr, nullptr, nullptr);
  if (!hwnd_) return;
  win::SetWindowLongPtr(hwnd_, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
  if (visible == OATRUE) win::ShowWindow(hwnd_, win::SW_SHOWNOACTIVATE);
}

void WindowedVideoRenderer::ApplyPosition() {
  if (!hwnd_ || fullScreen_) return;
  LONG l = 0, t = 0, w = 0, h = 0;
  GetWindowPosition(&l, &t, &w, &h);
  win::SetWindowPos(hwnd_, nullptr, l, t, w, h, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

HRESULT WindowedVideoRenderer::Run(REFERENCE_TIME tStart) {
  LONG autoShow = OAFALSE, visible = OAFALSE;
  get_AutoShow(&autoShow);
  get_Visible(&visible);
  if (autoShow == OATRUE && visible != OATRUE) put_Visible(OATRUE);
  return VideoRenderer::Run(tStart);
}

HRESULT WindowedVideoRenderer::OnReceive(Pin& pin, MediaSample& sample) {
  const int64_t before = FramesDrawn();
  const HRESULT hr = VideoRenderer::OnReceive(pin, sample);
  if (!hwnd_ || FramesDrawn() == before) return hr;
  if (paintPaused_) {
    // Painted when the pause ends, as the newest frame then. Looked at
    // again after the mark: a pause that ended meanwhile may not have seen
    // it.
    paintOwed_ = true;
    if (paintPaused_ || !paintOwed_.exchange(false)) return hr;
  }
  win::InvalidateRect(hwnd_, nullptr, win::FALSE);
  return hr;
}

void WindowedVideoRenderer::EndPaintPause() {
  win::KillTimer(hwnd_, kPaintPauseTimer);
  paintPaused_ = false;
  if (paintOwed_.exchange(false)) win::InvalidateRect(hwnd_, nullptr, win::FALSE);
}

void WindowedVideoRenderer::Paint(win::HWND hwnd) {
  const auto started = std::chrono::steady_clock::now();
  win::PAINTSTRUCT ps;
  win::HDC dc = win::BeginPaint(hwnd, &ps);
  win::RECT client{};
  win::GetClientRect(hwnd, &client);
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  // Read before the frame is lent: a frame that comes in between is
  // painted now and scaled once more at the next paint, never missed.
  const int64_t frameNumber = FramesDrawn();
  if (dc && scaledBitmap_ && scaledFrame_ == frameNumber && scaledWidth_ == cw && scaledHeight_ == ch) {
    // Nothing changed since the frame was scaled: an expose, the panel
    // uncovered, a repaint asked by the owner.
    win::BitBlt(dc, 0, 0, cw, ch, scaledDc_, 0, 0, win::SRCCOPY);
    win::EndPaint(hwnd, &ps);
    return;
  }
  // The frame is drawn from the renderer's own buffer, lent for the
  // paint: a copy of a large frame per paint cost as much as the drawing.
  struct {
    win::BITMAPINFOHEADER header;
    uint32_t masks[3 + 256];  // room for what a header may say follows it
  } info{};
  static_assert(sizeof(BITMAPINFOHEADER) == sizeof(win::BITMAPINFOHEADER));
  BITMAPINFOHEADER header{};
  const uint8_t* frame = dc && cw > 0 && ch > 0 ? LendFrame(&header, info.masks) : nullptr;
  // The header and the masks of 5-6-5 frames describe the pixels; a
  // sample shorter than the picture they describe is not read past its end.
  const int w = header.biWidth;
  const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const size_t stride = ((static_cast<size_t>(w > 0 ? w : 0) * header.biBitCount + 31) / 32) * 4;
  if (frame && header.biSizeImage < stride * static_cast<size_t>(h)) {
    ReturnFrame();
    frame = nullptr;
  }
  if (frame && (!scaledBitmap_ || scaledWidth_ != cw || scaledHeight_ != ch)) {
    FreeScaled();
    scaledDc_ = win::CreateCompatibleDC(dc);
    scaledBitmap_ = win::CreateCompatibleBitmap(dc, cw, ch);
    if (scaledDc_ && scaledBitmap_) {
      scaledWas_ = win::SelectObject(scaledDc_, scaledBitmap_);
      scaledWidth_ = cw;
      scaledHeight_ = ch;
    } else {
      FreeScaled();
    }
  }
  if (frame) {
    std::memcpy(static_cast<void*>(&info.header), &header, sizeof header);
    // The device context's own mode ANDs the pixels a shrink leaves
    // out: in a colour picture two near colours (a green of 128 beside
    // one of 127) give a third that is in neither, and thin bright
    // lines vanish. A smaller window averages what each of its pixels
    // covers; a larger one repeats the nearest pixel, which loses nothing.
    // The scaled frame is kept for the paints that follow until the frame
    // or the window's size changes.
    win::HDC target = scaledDc_ ? scaledDc_ : dc;
    const int oldMode = win::SetStretchBltMode(target, cw < w || ch < h ? win::HALFTONE : win::COLORONCOLOR);
    win::StretchDIBits(target, 0, 0, cw, ch, 0, 0, w, h, frame, reinterpret_cast<const win::BITMAPINFO*>(&info),
                       win::DIB_RGB_COLORS, win::SRCCOPY);
    win::SetStretchBltMode(target, oldMode);
    ReturnFrame();
    if (scaledDc_) {
      scaledFrame_ = frameNumber;
      win::BitBlt(dc, 0, 0, cw, ch, scaledDc_, 0, 0, win::SRCCOPY);
    }
  } else if (dc) {
    scaledFrame_ = -1;
    win::FillRect(dc, &client, reinterpret_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
  }
  win::EndPaint(hwnd, &ps);
  // Under a test's virtual clock no time passes while a paint runs, and
  // each frame is painted as the test asks.
  if (hwnd != hwnd_ || rtl::IsVirtualClockInstalled()) return;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  paintPaused_ = true;
  win::SetTimer(hwnd, kPaintPauseTimer, static_cast<win::UINT>(std::max<int64_t>(took.count(), 1)), nullptr);
}

HRESULT WindowedVideoRenderer::put_Owner(win::HWND owner) {
  const HRESULT hr = VideoRenderer::put_Owner(owner);
  if (FAILED(hr)) return hr;
  if (!hwnd_) {
    EnsureWindow();
    return hr;
  }
  win::LONG_PTR style = win::GetWindowLongPtr(hwnd_, win::GWL_STYLE);
  style = owner ? (style | win::WS_CHILD) & ~static_cast<win::LONG_PTR>(win::WS_POPUP)
                : (style | win::WS_POPUP) & ~static_cast<win::LONG_PTR>(win::WS_CHILD);
  win::SetWindowLongPtr(hwnd_, win::GWL_STYLE, style);
  win::SetParent(hwnd_, owner);
  ApplyPosition();
  return hr;
}

HRESULT WindowedVideoRenderer::put_WindowStyle(LONG style) {
  const HRESULT hr = VideoRenderer::put_WindowStyle(style);
  if (SUCCEEDED(hr) && hwnd_) {
    // Visibility stays with put_Visible, as the interface keeps them apart.
    const win::LONG_PTR visible = win::GetWindowLongPtr(hwnd_, win::GWL_STYLE) & win::WS_VISIBLE;
    win::SetWindowLongPtr(hwnd_, win::GWL_STYLE, (style & ~static_cast<LONG>(win::WS_VISIBLE)) | visible);
  }
  return hr;
}

HRESULT WindowedVideoRenderer::put_Visible(LONG visible) {
  const HRESULT hr = VideoRenderer::put_Visible(visible);
  if (FAILED(hr)) return hr;
  EnsureWindow();
  if (hwnd_) win::ShowWindow(hwnd_, visible == OATRUE ? win::SW_SHOWNOACTIVATE : win::SW_HIDE);
  return hr;
}

HRESULT WindowedVideoRenderer::put_Caption(const std::string& caption) {
  const HRESULT hr = VideoRenderer::put_Caption(caption);
  if (SUCCEEDED(hr) && hwnd_) win::SetWindowTextA(hwnd_, caption.c_str());
  return hr;
}

HRESULT WindowedVideoRenderer::SetWindowPosition(LONG l, LONG t, LONG w, LONG h) {
  const HRESULT hr = VideoRenderer::SetWindowPosition(l, t, w, h);
  if (SUCCEEDED(hr)) ApplyPosition();
  return hr;
}

#define VW_POSITION(name)                             \
  HRESULT WindowedVideoRenderer::put_##name(LONG v) { \
    const HRESULT hr = VideoRenderer::put_##name(v);  \
    if (SUCCEEDED(hr)) ApplyPosition();               \
    return hr;                                        \
  }
VW_POSITION(Left)
VW_POSITION(Top)
VW_POSITION(Width)
VW_POSITION(Height)
#undef VW_POSITION

HRESULT WindowedVideoRenderer::put_FullScreenMode(LONG mode) {
  const HRESULT hr = VideoRenderer::put_FullScreenMode(mode);
  if (FAILED(hr)) return hr;
  EnsureWindow();
  if (!hwnd_) return hr;
  win::HWND owner = nullptr;
  get_Owner(&owner);
  if (mode == OATRUE && !fullScreen_) {
    // Full screen: a borderless top-level window over the whole screen.
    fullScreen_ = true;
    win::SetParent(hwnd_, nullptr);
    win::SetWindowLongPtr(hwnd_, win::GWL_STYLE, win::WS_POPUP | win::WS_VISIBLE);
    win::SetWindowPos(hwnd_, win::HWND_TOP, 0, 0, win::GetSystemMetrics(win::SM_CXSCREEN),
                      win::GetSystemMetrics(win::SM_CYSCREEN), 0);
  } else if (mode != OATRUE && fullScreen_) {
    fullScreen_ = false;
    LONG style = 0;
    get_WindowStyle(&style);
    win::SetWindowLongPtr(hwnd_, win::GWL_STYLE,
                          (owner ? win::WS_CHILD : win::WS_POPUP) | win::WS_VISIBLE |
                              (static_cast<win::DWORD>(style) & ~(win::WS_CHILD | win::WS_POPUP)));
    win::SetParent(hwnd_, owner);
    ApplyPosition();
  }
  return hr;
}

}  // namespace mg::ff
