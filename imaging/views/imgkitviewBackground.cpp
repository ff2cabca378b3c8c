/*
 * Paints what lies behind an image: first an area in the chosen style, then a wallpaper on top.
 * PaintViewBackground turns its position and size into one rectangle, switches on the style and
 * hands the work to the fill, chessboard, shadow or gradient helpers. The settings arrive in
 * TIKBackgroundParams and nothing is stored here between calls, though the canvas is left with the
 * brush and pen last set. GradientFillRect and DrawWallPaper can also be called on their own.
 */
#include "imaging/views/imgkitviewBackground.h"

#include <algorithm>

#include "imaging/views/ikutilsPalette.h"
#include "platform/win/ClassicLook.h"
#include "platform/win/Gradient.h"
#include "platform/win/Metrics.h"

namespace imaging {

using namespace forms;

namespace {

// Resolves the colour to plain RGB first, then flips its three channels, so white (0xFFFFFF) gives
// black (0).
TColor Complement(TColor color) { return static_cast<TColor>(ColorToRGB(color) ^ 0xFFFFFFu); }

void FillArea(TCanvas* canvas, TColor color, TBrushStyle style, const TRect& area) {
  canvas->Brush()->SetColor(color);
  canvas->Brush()->SetStyle(style);
  canvas->FillRect(area);
}

void PaintChessboard(TCanvas* canvas, TBitmap* bitmap, const TIKBackgroundParams& p, const TRect& area) {
  // At least 1, since the size is a divisor in the pixel path and the loop step in the other; zero
  // would divide by zero or never end.
  const int32_t size = std::max<int32_t>(p.ChessboardSize, 1);
  const TColor first = p.Background;
  const TColor second = Complement(p.Background);
  // Pixels can be written directly only when each takes three bytes and the squares are solid;
  // hatched squares need the brush.
  const bool direct = bitmap && bitmap->PixelFormat() == pf24bit && p.ChessboardBrushStyle == bsSolid;
  if (direct) {
    // Straight into the pixels: far fewer calls than one fill per square.
    const win::COLORREF a = ColorToRGB(first), b = ColorToRGB(second);
    // A COLORREF keeps red in its lowest byte while a 24-bit row stores blue first, so the bytes
    // are taken from the top down.
    const uint8_t ca[3] = {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
    const uint8_t cb[3] = {static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
    // Raw row writes are not clipped by the canvas, so the area is cut to the bitmap here.
    const int32_t x0 = std::max(area.left, 0), x1 = std::min(area.right, bitmap->Width());
    const int32_t y0 = std::max(area.top, 0), y1 = std::min(area.bottom, bitmap->Height());
    for (int32_t y = y0; y < y1; ++y) {
      auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
      // Squares are counted from the area's corner, not the bitmap's, so the pattern moves with
      // the area. With size 16, an offset of 20 across and 5 down is column 1, row 0.
      const int32_t sy = (y - area.top) / size;
      for (int32_t x = x0; x < x1; ++x) {
        const uint8_t* c = (((x - area.left) / size + sy) & 1) ? cb : ca;
        std::copy(c, c + 3, row + 3 * x);
      }
    }
    return;
  }
  for (int32_t y = area.top, sy = 0; y < area.bottom; y += size, ++sy) {
    for (int32_t x = area.left, sx = 0; x < area.right; x += size, ++sx) {
      const TColor color = ((sx + sy) & 1) ? first : second;
      // Squares at the right and bottom are cut to the area: 40 pixels at size 16 give widths 16,
      // 16 and 8.
      FillArea(canvas, color, p.ChessboardBrushStyle,
               Rect(x, y, std::min(x + size, area.right), std::min(y + size, area.bottom)));
    }
  }
}

void PaintCropShadow(TCanvas* canvas, const TIKBackgroundParams& p) {
  const TRect& r = p.ImageRect;
  // An image of one pixel or less in either direction casts no shadow.
  if (p.Designing || r.right - r.left <= 1 || r.bottom - r.top <= 1) return;
  DrawVerticalShadow(canvas, r.right, r.top, r.right + 5, r.bottom + 3, 2, p.Background);
  DrawHorizontalShadow(canvas, r.left, r.bottom, r.right + 4, r.bottom + 5, 2, p.Background);
}

}  // namespace

bool GradientFillRect(const TRect& rect, win::HDC dc, TColor topColor, bool vertical, TColor bottomColor) {
  const win::COLORREF a = ColorToRGB(topColor), b = ColorToRGB(bottomColor);
  win::TRIVERTEX v[2];
  v[0].x = rect.left;
  v[0].y = rect.top;
  // GradientFill takes 16-bit channels, so each 8-bit value moves to the high byte: 0x80 becomes
  // 0x8000.
  v[0].Red = static_cast<win::COLOR16>((a & 0xFF) << 8);
  v[0].Green = static_cast<win::COLOR16>(((a >> 8) & 0xFF) << 8);
  v[0].Blue = static_cast<win::COLOR16>(((a >> 16) & 0xFF) << 8);
  v[1].x = rect.right;
  v[1].y = rect.bottom;
  v[1].Red = static_cast<win::COLOR16>((b & 0xFF) << 8);
  v[1].Green = static_cast<win::COLOR16>(((b >> 8) & 0xFF) << 8);
  v[1].Blue = static_cast<win::COLOR16>(((b >> 16) & 0xFF) << 8);
  // The one rectangle is given by its opposite corners, vertices 0 and 1.
  win::GRADIENT_RECT32 mesh{0, 1};
  return win::GradientFill(dc, v, 2, &mesh, 1, vertical ? win::GRADIENT_FILL_RECT_V : win::GRADIENT_FILL_RECT_H) != 0;
}

void DrawWallPaper(TCanvas* canvas, TPicture* wallPaper, TIKWallPaperStyle style, int32_t width, int32_t height) {
  if (!wallPaper || !wallPaper->Graphic()) return;
  TGraphic* g = wallPaper->Graphic();
  const int32_t gw = g->Width(), gh = g->Height();
  switch (style) {
    case ikwoNormal: canvas->Draw(0, 0, g); break;
    case ikwoStretch: canvas->StretchDraw(Rect(0, 0, width, height), g); break;
    case ikwoTile:
      // An empty picture would never advance the walk.
      if (gw <= 0 || gh <= 0) return;
      // Tiles start at the origin and the last may run past the edge: width 100 with a 40-pixel
      // picture draws at 0, 40 and 80.
      for (int32_t y = 0; y < height; y += gh)
        for (int32_t x = 0; x < width; x += gw) canvas->Draw(x, y, g);
      break;
  }
}

void PaintViewBackground(TCanvas* canvas, TBitmap* bitmap, const TIKBackgroundParams& p, int32_t left, int32_t top,
                         int32_t width, int32_t height) {
  const TRect area = Rect(left, top, left + width, top + height);
  switch (p.Style) {
    case ikbsSolid: FillArea(canvas, p.Background, bsSolid, area); break;
    case ikbsHorizontal: FillArea(canvas, p.Background, bsHorizontal, area); break;
    case ikbsVertical: FillArea(canvas, p.Background, bsVertical, area); break;
    case ikbsFDiagonal: FillArea(canvas, p.Background, bsFDiagonal, area); break;
    case ikbsBDiagonal: FillArea(canvas, p.Background, bsBDiagonal, area); break;
    case ikbsCross: FillArea(canvas, p.Background, bsCross, area); break;
    case ikbsDiagCross: FillArea(canvas, p.Background, bsDiagCross, area); break;
    case ikbsChessboard: PaintChessboard(canvas, bitmap, p, area); break;
    case ikbsDiagonals:
      FillArea(canvas, p.Background, bsSolid, area);
      // The complement keeps the two diagonals visible on most backgrounds; a middle gray gives
      // little contrast.
      canvas->Pen()->SetColor(Complement(p.Background));
      canvas->Pen()->SetStyle(psSolid);
      canvas->Pen()->SetWidth(1);
      canvas->MoveTo(area.left, area.top);
      canvas->LineTo(area.right, area.bottom);
      canvas->MoveTo(area.right, area.top);
      canvas->LineTo(area.left, area.bottom);
      break;
    case ikbsCropped:
      if (p.Designing) {
        FillArea(canvas, p.Background, bsSolid, area);
        PaintCropShadow(canvas, p);
        break;
      }
      // At run time the surround takes the button face colour instead of Background.
      FillArea(canvas, clBtnFace, bsSolid, area);
      if (p.ImageRect.right - p.ImageRect.left >= 2 && p.ImageRect.bottom - p.ImageRect.top >= 2) {
        const int32_t ex = win::GetSystemMetrics(win::SM_CXEDGE), ey = win::GetSystemMetrics(win::SM_CYEDGE);
        // Grown by the system's edge thickness on each side, so the sunken border lies around the
        // image and not over its outer pixels.
        win::RECT r{p.ImageRect.left - ex, p.ImageRect.top - ey, p.ImageRect.right + ex, p.ImageRect.bottom + ey};
        win::DrawEdge(canvas->Handle(), &r, win::EDGE_SUNKEN, win::BF_RECT);
      }
      break;
    case ikbsCropShadow:
      FillArea(canvas, p.Background, bsSolid, area);
      PaintCropShadow(canvas, p);
      break;
    // The result is ignored: if the gradient fails, the area keeps its earlier content and the
    // wallpaper still follows.
    case ikbsGradient: GradientFillRect(area, canvas->Handle(), p.Background, true, p.GradientEndColor); break;
  }
  // Drawn last because each style above would otherwise paint over it.
  DrawWallPaper(canvas, p.WallPaper, p.WallPaperStyle, width, height);
}

}  // namespace imaging
