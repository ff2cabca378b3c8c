// The headless display and the layered-window calls.
#include "platform/win/Display.h"

#include <algorithm>
#include <atomic>

#include "platform/win/FreshPages.h"
#include "platform/win/ImageFiles.h"
#include "platform/win/Metrics.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace detail {
namespace {

// Null when no backend is attached. Callers load it once into a local, so a change between the
// test and the call cannot hand them null; the pointer does not keep the backend alive.
std::atomic<DisplayBackend*> backend{nullptr};

// The 127 rounds to nearest, and the ends are exact: alpha 255 gives s, alpha 0 gives d. With s
// 255, d 0 and a 128 the result is 128.
uint32_t blendChannel(uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (255 - a) + 127) / 255; }

uint32_t rgbOf(uint32_t px) { return px & 0x00FFFFFFu; }

// A COLORREF holds red in its low byte while surface pixels hold blue there, so red 0x0000FF
// becomes 0xFF0000 before it can be compared with rgbOf.
uint32_t keyToPixel(COLORREF key) { return (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key); }

}  // namespace

// The layered-window calls below run this with the tree lock held, so the backend's SurfaceChanged
// is entered under that lock.
void NoteSurfaceChange(const Wnd& topLevel, const RECT& rect) {
  if (auto* b = backend.load()) b->SurfaceChanged(topLevel.handle, rect);
}

void DisplayWindowChanged(HWND topLevel) {
  if (auto* b = backend.load()) b->WindowChanged(topLevel);
}

void BackendBeep(UINT type) {
  if (auto* b = backend.load()) b->Beep(type);
}

void BackendCursor(HCURSOR cursor) {
  if (auto* b = backend.load()) b->CursorChanged(cursor);
}

}  // namespace detail

using namespace detail;

// Passing null detaches the backend and turns the notifications into no-ops. The pointer is only
// stored, so the caller must keep the object alive while it is set.
void SetDisplayBackend(DisplayBackend* b) { backend.store(b); }

void SurfaceChanged(HWND topLevel, const RECT& surfaceRect) {
  if (auto* b = backend.load()) b->SurfaceChanged(topLevel, surfaceRect);
}

namespace {
// Composes `part` of the virtual screen (in its own coordinates, 0,0 at its
// top left) into a surface of the part's size. Reading one pixel composes
// only that pixel: tests read thousands of them one by one.
std::shared_ptr<Surface> ComposePart(const RECT& part) {
  // The virtual screen may start at negative coordinates. With vx -1920, a window whose left is
  // -1900 begins at column 20 of the composed picture.
  const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const LONG ax = part.left, ay = part.top;
  auto screen = std::make_shared<Surface>(part.Width(), part.Height());
  const COLORREF desk = GetSysColor(COLOR_DESKTOP);
  screen->Fill(0xFF000000u | keyToPixel(desk));
  TreeGuard lock(TreeLock());
  const auto& tops = DesktopWnd()->children;
  // Children are listed topmost first, so walking backwards paints the lowest window first and
  // lets higher ones cover or blend over it.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    auto w = FindWnd(*it);
    if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) continue;
    const bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
    const bool perPixel = layered && w->layeredSurface;
    // A layered window shows nothing until it says how.
    if (layered && !perPixel && !w->layeredFlags) continue;
    const Surface* src = perPixel ? w->layeredSurface.get() : w->surface.get();
    if (!src) continue;
    const RECT r = w->window;
    Region area = w->shape ? *w->shape : Region(RECT{0, 0, r.Width(), r.Height()});
    // The surface can be smaller than the window or its shape; clipping to it keeps the row reads
    // below inside its pixels.
    area = area.Intersect(Region(RECT{0, 0, src->Width(), src->Height()}));
    area = area.Offsetted(r.left - vx, r.top - vy).Intersect(Region(part));
    for (const RECT& v : area.Rects()) {
      for (LONG y = v.top; y < v.bottom; ++y) {
        uint32_t* out = screen->Row(y - ay);
        // Undoes the offset above: virtual-screen coordinates go back to window coordinates for
        // the source, while the target subtracts the part's own origin.
        const uint32_t* in = src->Row(y + vy - r.top);
        for (LONG x = v.left; x < v.right; ++x) {
          const uint32_t s = in[x + vx - r.left];
          uint32_t& d = out[x - ax];
          if (perPixel) {
            if ((w->ulwFlags & ULW_COLORKEY) && rgbOf(s) == keyToPixel(w->ulwKey)) continue;
            if (w->ulwFlags & ULW_OPAQUE) {
              d = 0xFF000000u | rgbOf(s);
              continue;
            }
            const uint32_t ca = w->layeredAlpha;
            const uint32_t sa = (w->ulwFlags & ULW_ALPHA) ? (s >> 24) : 255;
            // The pixel's alpha and the window's constant alpha multiply: 128 and 128 give 64.
            // Without ULW_ALPHA the pixel counts as 255, but the constant alpha still applies.
            const uint32_t a = (sa * ca + 127) / 255;
            auto ch = [&](int shift) {
              const uint32_t sc = ((s >> shift) & 0xFF) * ca / 255;  // premultiplied already
              const uint32_t dc = (d >> shift) & 0xFF;
              // The clamp catches colours brighter than their alpha allows: 255 with alpha 0 over
              // 200 would add up to 455 and spill into the next channel.
              return std::min<uint32_t>(255, sc + (dc * (255 - a) + 127) / 255);
            };
            d = 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
            continue;
          }
          // The key is tested before the alpha, so with both flags set keyed pixels vanish
          // entirely and the rest are blended.
          if ((w->layeredFlags & LWA_COLORKEY) && rgbOf(s) == keyToPixel(w->colorKey)) continue;
          if (w->layeredFlags & LWA_ALPHA) {
            const uint32_t a = w->alpha;
            d = 0xFF000000u | (blendChannel((s >> 16) & 0xFF, (d >> 16) & 0xFF, a) << 16) |
                (blendChannel((s >> 8) & 0xFF, (d >> 8) & 0xFF, a) << 8) | blendChannel(s & 0xFF, d & 0xFF, a);
          } else {
            d = 0xFF000000u | rgbOf(s);
          }
        }
      }
    }
  }
  return screen;
}
}  // namespace

std::shared_ptr<Surface> ComposeScreen() {
  // The rectangle starts at 0,0 because ComposePart counts from the virtual screen's corner, not
  // from screen coordinates.
  return ComposePart(RECT{0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)});
}

// Takes screen coordinates. A point outside the virtual screen gives 0xFFFFFFFF, which differs
// from white, 0x00FFFFFF, as RGB leaves the top byte clear.
COLORREF GetScreenPixel(int x, int y) {
  x -= GetSystemMetrics(SM_XVIRTUALSCREEN);
  y -= GetSystemMetrics(SM_YVIRTUALSCREEN);
  if (x < 0 || y < 0 || x >= GetSystemMetrics(SM_CXVIRTUALSCREEN) || y >= GetSystemMetrics(SM_CYVIRTUALSCREEN))
    return 0xFFFFFFFFu;
  const uint32_t p = ComposePart(RECT{x, y, x + 1, y + 1})->Pixel(0, 0);
  return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

// Copies the window's own pixels under the lock, so later drawing does not alter the result.
// Shape, colour key and alpha are not applied; an unknown window, a child or one without a surface
// gives null.
std::shared_ptr<Surface> CaptureWindow(HWND hwnd) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !IsTopLevel(*w)) return nullptr;
  const Surface* src = w->layeredSurface ? w->layeredSurface.get() : w->surface.get();
  if (!src) return nullptr;
  auto copy = std::make_shared<Surface>(src->Width(), src->Height());
  for (int32_t y = 0; y < src->Height(); ++y) std::copy_n(src->Row(y), src->Width(), copy->Row(y));
  return copy;
}

bool SaveScreenPng(const std::string& path) { return SavePng(*ComposeScreen(), path); }

bool SaveWindowPng(HWND hwnd, const std::string& path) {
  auto s = CaptureWindow(hwnd);
  return s && SavePng(*s, path);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED) || !IsTopLevel(*w)) return FALSE;
  w->colorKey = key;
  w->alpha = alpha;
  w->layeredFlags = flags & (LWA_COLORKEY | LWA_ALPHA);
  // With neither flag given the window is treated as alpha blended, since ComposePart leaves out a
  // layered window whose flags are 0.
  if (!w->layeredFlags) w->layeredFlags = LWA_ALPHA, w->alpha = alpha;
  // The window goes back to showing what is drawn on it.
  w->layeredSurface.reset();
  NoteSurfaceChange(*w, RECT{0, 0, w->window.Width(), w->window.Height()});
  DisplayWindowChanged(hwnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  // The attributes do not describe a window showing a picture from UpdateLayeredWindowFromSurface,
  // so the call fails until SetLayeredWindowAttributes drops that picture.
  if (!w || !(w->exStyle & WS_EX_LAYERED) || w->layeredSurface) return FALSE;
  if (key) *key = w->colorKey;
  if (alpha) *alpha = w->alpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

// A null position or size keeps the window's current one. The work is split over several short
// locks, and the window is looked up anew after each gap because it may be gone by then.
BOOL UpdateLayeredWindowFromSurface(HWND hwnd, const POINT* screenPos, const SIZE* size, const Surface& source,
                                    POINT sourceOrigin, COLORREF key, BYTE constantAlpha, DWORD flags) {
  RECT r;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !IsTopLevel(*w)) return FALSE;
    r = w->window;
  }
  const LONG cx = size ? size->cx : r.Width(), cy = size ? size->cy : r.Height();
  // The whole rectangle must lie inside the source; nothing is clipped. Testing this before the
  // move means a rejected call leaves the window where it was.
  if (cx <= 0 || cy <= 0 || sourceOrigin.x < 0 || sourceOrigin.y < 0 || sourceOrigin.x + cx > source.Width() ||
      sourceOrigin.y + cy > source.Height())
    return FALSE;
  const auto copyInto = [&](Surface& to) {
    for (LONG y = 0; y < cy; ++y) std::copy_n(source.Row(sourceOrigin.y + y) + sourceOrigin.x, cx, to.Row(y));
  };
  const POINT pos = screenPos ? *screenPos : POINT{r.left, r.top};
  // Called with this function's lock released, as moving a window can send it messages that run
  // other code.
  if (pos.x != r.left || pos.y != r.top || cx != r.Width() || cy != r.Height())
    SetWindowPos(hwnd, nullptr, pos.x, pos.y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  // A picture of the same size goes over the last one when nothing else
  // holds that one (a backend's snapshot): a fresh copy each time would
  // have each update fault in and clear new pages before writing them.
  std::shared_ptr<Surface> copy;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w) return FALSE;
    // Bound by reference on purpose: a copied shared_ptr would raise the count to 2 and the
    // picture would never be reused.
    if (const auto& last = w->layeredSurface;
        last && last.use_count() == 1 && last->Width() == cx && last->Height() == cy && last->OwnsMemory()) {
      copyInto(*last);
      copy = last;
    }
  }
  if (!copy) {
    copy = std::make_shared<Surface>(cx, cy);
    // The new surface is filled outside the lock, so other users of the window tree need not wait
    // for the copy; at 100 by 50 pixels this prepares 20000 bytes.
    PopulateForWriting(copy->Row(0), static_cast<size_t>(cx) * static_cast<size_t>(cy) * 4);
    copyInto(*copy);
  }
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return FALSE;
  // Picture, alpha, flags and key change under one lock, so ComposePart cannot combine the new
  // picture with the old settings.
  w->layeredSurface = std::move(copy);
  w->layeredAlpha = constantAlpha;
  w->ulwFlags = flags;
  w->ulwKey = key;
  // From now on ComposePart goes by the ULW values; the attributes' mode returns with the next
  // SetLayeredWindowAttributes.
  w->layeredFlags = 0;
  NoteSurfaceChange(*w, RECT{0, 0, cx, cy});
  DisplayWindowChanged(hwnd);
  return TRUE;
}

}  // namespace win
