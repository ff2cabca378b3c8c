// The drawing routines of the bitmap utilities that go beyond pixel
// arithmetic: the soft overlay, button glyphs in their states, text fitting
// and measuring, frames, image-list pictures and the corner runs a form's
// window region leaves out.
#include <algorithm>
#include <cmath>

#include "platform/forms/ImgList.h"
#include "platform/rtl/Text.h"
#include "platform/win/PenBrush.h"
#include "platform/win/Shapes.h"
#include "skins/kBitmapUtils.h"
#include "skins/kSkinManager.h"

namespace skins {

using forms::TBitmap;
using forms::TRect;

// Works on a copy of the area and writes it back at the end. The mask is a nest of round
// rectangles, each one pixel further in and no lighter than the one before, and TintByMask applies
// the colour through it. At transparency 100 the whole mask stays white.
void PaintSoftRoundRect(TBitmap* bitmap, const TRect& rect, int32_t transparency, int32_t radius, int32_t edgeWidth,
                        TColor color) {
  if (!Is24(bitmap)) return;
  const int32_t w = RectWidth(rect), h = RectHeight(rect);
  if (w <= 0 || h <= 0) return;
  auto work = NewBitmap24(w, h);
  CopyPixels(work.get(), 0, 0, w, h, bitmap, rect.left, rect.top);
  auto mask = NewBitmap24(w, h);
  // A new bitmap is white: outside the rounded corners the mask keeps the
  // picture.
  FillPixels(mask.get(), forms::Rect(0, 0, w, h), forms::clWhite);
  // Half the shorter side is the limit, so the innermost rectangle, inset by e on both sides,
  // cannot turn inside out.
  const int32_t e = std::max(0, std::min({w / 2, h / 2, edgeWidth}));
  const int32_t r = std::max(0, std::min({w / 2, h / 2, radius}));
  // Beyond 0..100 the grey would leave the byte range and wrap in the mask.
  const int32_t k = std::clamp(transparency, 0, 100) * 255 / 100;
  forms::TCanvas* c = mask->Canvas();
  c->Pen()->SetStyle(forms::psClear);
  c->Brush()->SetStyle(forms::bsSolid);
  int32_t grey = 255;
  for (int32_t n = 0; n <= e; ++n) {
    c->Brush()->SetColor(static_cast<TColor>(grey | grey << 8 | grey << 16));
    c->RoundRect(n, n, w - n, h - n, r, r);
    // Prepares the grey for the next ring, so the first one is white. With transparency 40 and e =
    // 3, k is 102 and the rings get 255, 217, 178 and 140; grey then ends exactly at k for the
    // middle.
    grey = k + static_cast<int32_t>(std::nearbyint((255.0 - k) / (e + 1) * (e - n)));
  }
  c->Brush()->SetColor(static_cast<TColor>(grey | grey << 8 | grey << 16));
  c->RoundRect(e, e, w - e, h - e, e, e);
  TintByMask(work.get(), mask.get(), color);
  CopyPixels(bitmap, rect.left, rect.top, w, h, work.get(), 0, 0);
}

// Only the rectangle's left and top are read, so the glyph is neither scaled nor cut to it. A
// strip of two brings its own disabled picture in the right half; a single glyph gets that look by
// greying, blending or both.
void DrawGlyphWithState(TBitmap* glyph, TBitmap* target, const TRect& rect, int32_t blend, bool pressedOrHot,
                        TkDisabledGlyphKind disabledKind, bool grayed, bool enabled, int32_t numGlyphs) {
  if (!glyph || glyph->Empty() || !Is24(target)) return;
  // A 24-bit copy, so the pixel routines can read any glyph depth.
  auto work = NewBitmap24(glyph->Width(), glyph->Height());
  work->Canvas()->Draw(0, 0, glyph);
  const int32_t gw = work->Width(), gh = work->Height();
  // The bottom-left pixel names the transparent colour. Pixel bytes lie blue, green, red while a
  // TColor keeps red in its low byte, hence the reversed shifts.
  const uint8_t* corner = PixelAddress(work.get(), 0, gh - 1);
  const TColor key = static_cast<TColor>(corner[2] | corner[1] << 8 | corner[0] << 16);
  const int32_t x = rect.left, y = rect.top;
  if (numGlyphs == 2) {
    // An odd width loses its last column: 33 gives halves of 16. CopyKeyedRect below takes an
    // inclusive right and bottom, BlendPictureAt exclusive ones, which is why only some of the
    // rectangles subtract 1.
    const int32_t half = gw / 2;
    if (half <= 0) return;
    if (enabled && !pressedOrHot && blend > 0)
      BlendPictureAt(target, x, y, key, blend / 100.0, forms::Rect(0, 0, half, gh), work.get());
    else if (enabled)
      CopyKeyedRect(target, work.get(), x, key, forms::Rect(0, 0, half - 1, gh - 1), y);
    else
      CopyKeyedRect(target, work.get(), x, key, forms::Rect(half, 0, 2 * half - 1, gh - 1), y);
    return;
  }
  // Greying keeps the transparent colour, or the glyph's background would
  // turn grey and be painted.
  if (enabled) {
    if (!pressedOrHot && grayed) MakeGrayExcept(work.get(), key);
    if (pressedOrHot || blend < 1)
      CopyKeyedBitmap(target, work.get(), x, key, y);
    else
      BlendPictureAt(target, x, y, key, blend / 100.0, forms::Rect(0, 0, gw, gh), work.get());
    return;
  }
  // Greying comes first so that a blend, if also asked for, mixes the grey picture.
  if (disabledKind.Contains(dgGrayed)) MakeGrayExcept(work.get(), key);
  if (disabledKind.Contains(dgBlended))
    BlendPictureAt(target, x, y, key, 0.5, forms::Rect(0, 0, gw, gh), work.get());
  else
    CopyKeyedBitmap(target, work.get(), x, key, y);
}

// Drops characters from the end and measures again with the dots after each one. If not even one
// character fits beside the dots, the result is empty, not bare dots.
String ShortenWithEllipsis(forms::TCanvas* canvas, const String& text, int32_t width) {
  if (!canvas || width <= 0) return String();
  if (canvas->TextWidth(text) <= width) return text;
  // Cut whole characters: a byte off a multi-byte one would leave text
  // that is no longer valid in the code page.
  rtl::WideString wide = rtl::AnsiToWide(text);
  String result = text;
  while (!wide.empty()) {
    const char16_t last = wide.back();
    wide.pop_back();
    // A low surrogate is the second half of a pair, so its high half has to go with it.
    if (last >= 0xDC00 && last <= 0xDFFF && !wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
      wide.pop_back();
    result = rtl::WideToAnsi(wide);
    if (canvas->TextWidth(result + "...") <= width) break;
  }
  return result.empty() ? result : result + "...";
}

// Measures on the screen's device context, so no canvas is needed. A failure gives 0 by 0.
win::SIZE MeasureText(win::HFONT font, const String& text) {
  win::SIZE size{0, 0};
  const win::HDC dc = win::GetDC(nullptr);
  if (!dc) return size;
  const win::HGDIOBJ old = win::SelectObject(dc, font);
  if (!win::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size)) size = {0, 0};
  win::SelectObject(dc, old);
  win::ReleaseDC(nullptr, dc);
  return size;
}

// Both reference parameters change: from (0, 0, 10, 10) and width 2, rect ends as (2, 2, 8, 8) and
// width as 0. A caller that needs the width afterwards must keep a copy.
void DrawBevelFrame(win::HDC dc, TRect& rect, TColor topLeft, int32_t& width, TColor bottomRight) {
  const win::HPEN light = win::CreatePen(win::PS_SOLID, 1, forms::ColorToRGB(topLeft));
  const win::HPEN dark = win::CreatePen(win::PS_SOLID, 1, static_cast<win::COLORREF>(bottomRight));
  const win::HGDIOBJ oldPen = win::SelectObject(dc, light);
  const win::HGDIOBJ oldBrush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
  --rect.right;
  --rect.bottom;
  while (width > 0) {
    --width;
    const win::POINT first[3] = {{rect.left, rect.bottom}, {rect.left, rect.top}, {rect.right, rect.top}};
    win::SelectObject(dc, light);
    win::Polyline(dc, first, 3);
    // Polyline leaves out its last point. Ending at left - 1 still paints the bottom-left pixel,
    // and starting at the top right fills the pixel the first line left out.
    const win::POINT second[3] = {{rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left - 1, rect.bottom}};
    win::SelectObject(dc, dark);
    win::Polyline(dc, second, 3);
    rect = forms::Rect(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
  }
  // The caller's rectangle ends shrunk by the frame, right and bottom
  // exclusive again.
  ++rect.right;
  ++rect.bottom;
  // The pens must be out of the device context before they can be deleted.
  win::SelectObject(dc, oldPen);
  win::SelectObject(dc, oldBrush);
  win::DeleteObject(light);
  win::DeleteObject(dark);
}

// The black dots lie on right and bottom themselves and the white ones reach left - 1 and top - 1,
// so the frame covers more than the rectangle. A width of 10 puts dots at offsets 0, 3, 6 and 9.
void DrawDottedFrame(forms::TCanvas* canvas, const TRect& rect) {
  if (!canvas) return;
  const win::HDC dc = canvas->Handle();
  const win::COLORREF black = 0, white = 0xFFFFFF;
  const int32_t w = RectWidth(rect), h = RectHeight(rect);
  for (int32_t i = 0; i <= w / 3; ++i) {
    const int32_t x = rect.left + 3 * i;
    win::SetPixel(dc, x, rect.top, black);
    win::SetPixel(dc, x, rect.bottom, black);
    win::SetPixel(dc, x - 1, rect.top - 1, white);
    win::SetPixel(dc, x - 1, rect.bottom - 1, white);
  }
  for (int32_t j = 0; j <= h / 3; ++j) {
    const int32_t y = rect.top + 3 * j;
    win::SetPixel(dc, rect.left, y, black);
    win::SetPixel(dc, rect.right, y, black);
    win::SetPixel(dc, rect.left - 1, y - 1, white);
    win::SetPixel(dc, rect.right - 1, y - 1, white);
  }
}

void ImageListPictureToBitmap(TBitmap* bitmap, forms::TCustomImageList* list, int32_t index) {
  if (!bitmap || !list) return;
  bitmap->SetSize(list->Width(), list->Height());
  // Without a background colour of its own, the list's picture is laid on the key colour, which
  // the skin routines treat as transparent.
  const TColor back = list->BkColor() == forms::clNone ? kSkinKeyColor : list->BkColor();
  bitmap->Canvas()->Brush()->SetStyle(forms::bsSolid);
  bitmap->Canvas()->Brush()->SetColor(back);
  bitmap->Canvas()->FillRect(forms::Rect(0, 0, list->Width(), list->Height()));
  // An index the list does not hold leaves the background alone.
  if (index < 0 || index >= list->Count()) return;
  list->Draw(bitmap->Canvas(), 0, 0, index, true);
}

// Appends each horizontal stretch of key colour in the left and right corner parts of the first
// state as a rectangle one row high. Row selector 0 reads the top corners, 1 the bottom ones two
// parts further down.
void CollectCornerRuns(std::vector<TRect>& runs, int32_t rightEdge, const TkMaskData& entry, int32_t rowSelector,
                       int32_t yOffset) {
  TBitmap* source = entry.OwnBitmap.get();
  int32_t left = 0, top = 0, pw = 0, ph = 0;
  if (source) {
    pw = source->Width() / 9;
    ph = source->Height() / 6;
  } else {
    if (!entry.OwnerManager || entry.StateCount <= 0) return;
    source = entry.OwnerManager->MasterBitmap();
    left = entry.SourceRect.left;
    top = entry.SourceRect.top;
    pw = RectWidth(entry.SourceRect) / (entry.StateCount * 3);
    ph = RectHeight(entry.SourceRect) / ((entry.MaskMode + 1) * 3);
  }
  if (!Is24(source) || pw <= 0 || ph <= 0) return;
  const int32_t first = top + rowSelector * 2 * ph;
  if (first < 0 || left < 0 || first + ph > source->Height() || left + 3 * pw > source->Width()) return;
  // One part height of rows for either kind of entry: an own bitmap's
  // corner parts are as high as a master entry's.
  for (int32_t row = 0; row < ph; ++row) {
    const int32_t y = yOffset + row;
    auto scan = [&](int32_t from, int32_t shift) {
      int32_t start = -1;
      // The extra column past the part counts as not key, which closes a run that reaches the
      // part's edge.
      for (int32_t col = from; col <= from + pw; ++col) {
        const bool key = col < from + pw && PixelIs(PixelAddress(source, left + col, first + row), kSkinKeyColor);
        if (key && start < 0) start = col;
        if (!key && start >= 0) {
          runs.push_back(forms::Rect(start + shift, y, col + shift, y + 1));
          start = -1;
        }
      }
    };
    scan(0, 0);
    // The shift puts the picture's right end on rightEdge: with pw = 8 and rightEdge = 200 it is
    // 176, so columns 16 to 23 land on 192 to 199.
    scan(2 * pw, rightEdge - 3 * pw);
  }
}

}  // namespace skins
