#pragma once
#include <atomic>
#include <cstdint>
#include <vector>
// The video renderer with a real window: a window of class "VideoRenderer"
// in the window system (headless or X11 alike), owned by the application's
// window when it says so, placed, shown and styled through the video
// window interface, and painting the last frame on WM_PAINT.
#include "platform/mg/SystemFilters.h"

namespace mg::ff {

class WindowedVideoRenderer : public VideoRenderer {
public:
  explicit WindowedVideoRenderer(const CLSID& clsid = CLSID_VideoRenderer);
  ~WindowedVideoRenderer() override;
  // The renderer's window; null until it is first needed.
  win::HWND Window() const { return hwnd_; }

  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  HRESULT put_Owner(win::HWND owner) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT put_Visible(LONG visible) override;
  HRESULT put_Caption(const std::string& caption) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT put_Left(LONG v) override;
  HRESULT put_Top(LONG v) override;
  HRESULT put_Width(LONG v) override;
  HRESULT put_Height(LONG v) override;
  HRESULT put_FullScreenMode(LONG mode) override;

  // Draws the last frame stretched over the client area (WM_PAINT).
  void Paint(win::HWND hwnd);
  // The pause after a paint is over (WM_TIMER): a frame that came during
  // it is painted now.
  void EndPaintPause();

private:
  void EnsureWindow();
  void ApplyPosition();

  win::HWND hwnd_ = nullptr;
  bool fullScreen_ = false;
  // A paint runs on the thread of the window, the GUI thread, whose timers
  // come only when no paint is owed. Frames that come faster than that
  // thread paints them would keep a paint owed for ever and starve every
  // timer of the program (a slow machine, a large frame). So after each
  // paint the renderer asks for the next one no sooner than the paint
  // took: at least half of the thread stays for the rest of the program.
  std::atomic<bool> paintPaused_{false};
  std::atomic<bool> paintOwed_{false};
  // The frame scaled to the client area as last painted. A paint that
  // finds the same frame at the same size copies it out: scaling a
  // photo of tens of megapixels at every paint kept a core busy while
  // the picture merely stood there. GUI thread only.
  win::HDC scaledDc_ = nullptr;
  win::HBITMAP scaledBitmap_ = nullptr;
  win::HGDIOBJ scaledWas_ = nullptr;
  int scaledWidth_ = 0, scaledHeight_ = 0;
  int64_t scaledFrame_ = -1;
  void FreeScaled();
};

}  // namespace mg::ff
