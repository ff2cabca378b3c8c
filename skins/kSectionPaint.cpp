/*
 * Paints one section of a skin into a 24-bit bitmap. The public painters resolve a section's
 * colours, percentages and pictures into a Layers record; PaintWithTransparency then weighs the
 * fill against the parent's image, and PaintFill lays down texture, gradient and colour in that
 * order. Framed painters add the nine-part border after the fill, so it ends up on top.
 * ParentBackColor and BorderBackColor are shared state: PaintControlSkin and FillSkinCorners set
 * them up, the helpers read them, and both functions put the key colour back, which means that no
 * plain background colour is known.
 */
#include "skins/kSectionPaint.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/Jpeg.h"
#include "platform/win/Blit.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kCommonData.h"
#include "skins/kGradient.h"
#include "skins/kSkinManager.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TBitmap;
using forms::TRect;

namespace {

// Handed back through a `rect` parameter to say that the texture left nothing for the fill colour.
// PaintFill looks only at `left`, so -1 there is the signal.
const TRect kCovered{-1, -1, -1, -1};

// The result can still be null when there is no global manager either, which is why ValidSection
// and ValidMask test the pointer first.
TkSkinManager* ManagerOr(TkSkinManager* manager) { return manager ? manager : GlobalSkinManager; }

// The tests run left to right, so the section list is touched only on an active manager. A failed
// lookup of -1 is turned down here too.
bool ValidSection(TkSkinManager* m, int32_t index) {
  return m && m->Active() && m->SkinData().Active && index >= 0 && index < static_cast<int32_t>(m->Sections().size());
}

// Unlike ValidSection this does not ask whether the skin is active; the section painters have
// settled that before they look at a mask.
bool ValidMask(TkSkinManager* m, int32_t index) {
  return m && index >= 0 && index < static_cast<int32_t>(m->Masks().size());
}

void FillSolid(TBitmap* bitmap, const TRect& rect, TColor color) { FillPixels(bitmap, rect, color); }

// A 24-bit source is copied by CopyPixels; one of another format goes through GDI, which converts
// it to the format of the target.
void Blit(TBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, TBitmap* source, int32_t sx, int32_t sy) {
  if (!Is24(source)) {
    if (w > 0 && h > 0 && source)
      win::BitBlt(bitmap->Canvas()->Handle(), x, y, w, h, source->Canvas()->Handle(), sx, sy, win::SRCCOPY);
    return;
  }
  CopyPixels(bitmap, x, y, w, h, source, sx, sy);
}

// StretchBlt mirrors the picture when a size is negative, so an empty or inverted target is
// dropped first. The stretch mode is whatever the target's canvas has set.
void Stretch(TBitmap* bitmap, const TRect& d, TBitmap* source, const TRect& s) {
  if (RectWidth(d) <= 0 || RectHeight(d) <= 0) return;
  win::StretchBlt(bitmap->Canvas()->Handle(), d.left, d.top, RectWidth(d), RectHeight(d), source->Canvas()->Handle(),
                  s.left, s.top, RectWidth(s), RectHeight(s), win::SRCCOPY);
}

// Tiles the w x h texture at (sx, sy) of `source` over `d`, the last row
// and column cut.
void Tile(TBitmap* bitmap, const TRect& d, TBitmap* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  // A zero step would keep the loops below from ever ending. With a texture 10 wide and a target
  // 25 wide the columns come out 10, 10 and 5 wide.
  if (w <= 0 || h <= 0) return;
  for (int32_t y = d.top; y < d.bottom; y += h)
    for (int32_t x = d.left; x < d.right; x += w)
      Blit(bitmap, x, y, std::min(w, d.right - x), std::min(h, d.bottom - y), source, sx, sy);
}

}  // namespace

// A bitmap is cut by shortening the last blits, while a JPEG can only be drawn whole and needs a
// clip. Graphics of other classes draw nothing.
void TileSkinPicture(forms::TCanvas* canvas, const TRect& rect, forms::TGraphic* picture) {
  if (!canvas || !picture || picture->Empty() || RectWidth(rect) <= 0 || RectHeight(rect) <= 0) return;
  const int32_t w = picture->Width(), h = picture->Height();
  if (w <= 0 || h <= 0) return;
  if (auto* b = dynamic_cast<TBitmap*>(picture)) {
    for (int32_t y = rect.top; y < rect.bottom; y += h)
      for (int32_t x = rect.left; x < rect.right; x += w)
        win::BitBlt(canvas->Handle(), x, y, std::min(w, rect.right - x), std::min(h, rect.bottom - y),
                    b->Canvas()->Handle(), 0, 0, win::SRCCOPY);
    return;
  }
  if (!dynamic_cast<forms::TJPEGImage*>(picture)) return;
  // The JPEG draws whole; the canvas clip keeps it inside the rectangle.
  const int saved = win::SaveDC(canvas->Handle());
  // This narrows the clip already set on the canvas instead of replacing it, so the caller's own
  // clipping still holds. The save and restore around it must stay paired.
  win::IntersectClipRect(canvas->Handle(), rect.left, rect.top, rect.right, rect.bottom);
  // The inclusive bound takes care of the cut last row: a height of 25 with h = 10 gives rows 0 to
  // 2. At an exact 20 the extra row falls wholly outside the clip.
  for (int32_t row = 0; row <= RectHeight(rect) / h; ++row)
    for (int32_t col = 0; col <= RectWidth(rect) / w; ++col)
      canvas->Draw(rect.left + col * w, rect.top + row * h, picture);
  win::RestoreDC(canvas->Handle(), saved);
}

// `rect` goes in as the area to paint and comes back as what is still open for the fill colour:
// kCovered when nothing is, a smaller rectangle after the strip modes, or unchanged when no
// texture could be used. A picture takes precedence over the mask entry, and then `drawMode` is
// ignored.
void FillWithTexture(TBitmap* bitmap, TRect& rect, forms::TGraphic* picture, int32_t drawMode,
                     const TkMaskData* entry) {
  if (!bitmap) return;
  if (picture && !picture->Empty()) {
    TileSkinPicture(bitmap->Canvas(), rect, picture);
    rect = kCovered;
    return;
  }
  if (!entry || !entry->OwnerManager) return;
  // An entry's own bitmap is used as a whole; otherwise the texture is the SourceRect cut-out of
  // the manager's shared master bitmap.
  TBitmap* source = entry->OwnBitmap ? entry->OwnBitmap.get() : entry->OwnerManager->MasterBitmap();
  if (!source) return;
  const TRect s = entry->OwnBitmap ? forms::Rect(0, 0, source->Width(), source->Height()) : entry->SourceRect;
  const int32_t w = RectWidth(s), h = RectHeight(s);
  if (w <= 0 || h <= 0) return;
  const TRect r = rect;
  switch (drawMode) {
    case 0:
      Tile(bitmap, r, source, s.left, s.top, w, h);
      rect = kCovered;
      break;
    case 1:
      Stretch(bitmap, r, source, s);
      rect = kCovered;
      break;
    // One texture height is tiled along the top and the rest is handed back. For rows 0 to 30 and
    // h = 8 the strip takes 0 to 8 and `rect.top` becomes 8; a texture taller than the area leaves
    // an empty rectangle.
    case 2:
      Tile(bitmap, forms::Rect(r.left, r.top, r.right, std::min(r.bottom, r.top + h)), source, s.left, s.top, w, h);
      rect.top = std::min(r.bottom, r.top + h);
      break;
    case 3:
      Tile(bitmap, forms::Rect(r.left, r.top, std::min(r.right, r.left + w), r.bottom), source, s.left, s.top, w, h);
      rect.left = std::min(r.right, r.left + w);
      break;
    // The same strip as mode 2, but one copy is stretched across the full width. Where the area is
    // lower than the texture, the picture is squeezed instead of cut.
    case 4:
      Stretch(bitmap, forms::Rect(r.left, r.top, r.right, std::min(r.bottom, r.top + h)), source, s);
      rect.top = std::min(r.bottom, r.top + h);
      break;
    case 5:
      Stretch(bitmap, forms::Rect(r.left, r.top, std::min(r.right, r.left + w), r.bottom), source, s);
      rect.left = std::min(r.right, r.left + w);
      break;
    // The strip sits on the bottom edge, so what is handed back lies above it. If the texture is
    // taller than the area, the strip starts at `r.top` and shows the texture's upper rows.
    case 6:
      Tile(bitmap, forms::Rect(r.left, std::max(r.top, r.bottom - h), r.right, r.bottom), source, s.left, s.top, w, h);
      rect.bottom = std::max(r.top, r.bottom - h);
      break;
    case 7:
      Tile(bitmap, forms::Rect(std::max(r.left, r.right - w), r.top, r.right, r.bottom), source, s.left, s.top, w, h);
      rect.right = std::max(r.left, r.right - w);
      break;
    case 10:
      for (int32_t y = r.top; y + h <= r.bottom; y += h)
        for (int32_t x = r.left; x < r.right; x += w)
          Blit(bitmap, x, y, std::min(w, r.right - x), h, source, s.left, s.top);
      rect = kCovered;
      break;
    default: break;  // modes without a defined painting leave it all to the colour
  }
}

// Handles only modes 0 and 10; for the others `rect` stays as it was, and PaintFill then gives the
// whole area the fill colour. The tile is the top left cell of the entry, one of StateCount
// columns and the upper of two halves: 60 x 40 with three states gives 20 x 20.
void FillWithMaskedTexture(TBitmap* bitmap, TRect& rect, const TBgCacheRef& parent, int32_t drawMode,
                           const TkMaskData& entry) {
  if (drawMode != 0 && drawMode != 10) return;
  if (!Is24(bitmap) || !entry.OwnerManager || entry.StateCount <= 0) return;
  const int32_t w = RectWidth(entry.SourceRect) / entry.StateCount, h = RectHeight(entry.SourceRect) / 2;
  if (w <= 0 || h <= 0) return;
  const TRect r = rect;
  // After the loops `y` is the bottom and `right` the right edge of the tiles laid. Starting at
  // the top left corner makes the strips below cover everything when no tile fits.
  int32_t y = r.top, right = r.left;
  for (; y + h <= r.bottom; y += h)
    for (int32_t x = r.left; x < r.right; x += w) {
      // Mode 0 cuts the last column to fit; mode 10 ends the row at the first tile that would
      // cross the right edge.
      const int32_t cw = drawMode == 0 ? std::min(w, r.right - x) : w;
      if (drawMode == 10 && x + w > r.right) break;
      CopyMaskedFromMaster(forms::Rect(x, y, x + cw, y + h),
                           forms::Rect(entry.SourceRect.left, entry.SourceRect.top, entry.SourceRect.left + cw,
                                       entry.SourceRect.top + h),
                           bitmap, entry, parent);
      right = std::max(right, x + cw);
    }
  if (drawMode == 10) {
    // The strips below and right of the whole tiles show the parent, or
    // the border colour without one.
    auto strip = [&](const TRect& s) {
      if (RectWidth(s) <= 0 || RectHeight(s) <= 0) return;
      // A place in the parent's image is the cache offset plus the coordinate in this bitmap.
      if (parent.Valid && parent.Bitmap)
        Blit(bitmap, s.left, s.top, RectWidth(s), RectHeight(s), parent.Bitmap, parent.OffsetX + s.left,
             parent.OffsetY + s.top);
      else
        FillSolid(bitmap, s, BorderBackColor);
    };
    // For a 50 x 30 area and 20 x 20 tiles, `y` is 20 and `right` is 40: the first strip covers
    // 0,20 to 50,30 and the second 40,0 to 50,20. The second stops at `y`, so the shared corner is
    // filled once.
    strip(forms::Rect(r.left, y, r.right, r.bottom));
    strip(forms::Rect(right, r.top, r.right, y));
  }
  rect = kCovered;
}

// `percent` is the share the existing pixels keep; the colour gets the rest. At 75 a byte of 200
// against a colour channel of 100 becomes 150 + 25 = 175. Unlike the other rectangles here, right
// and bottom are inclusive.
void BlendRectWithColor(TBitmap* bitmap, TRect rect, uint8_t percent, TColor color) {
  if (!Is24(bitmap)) return;
  rect.left = std::max(0, rect.left);
  rect.top = std::max(0, rect.top);
  rect.right = std::min(rect.right, bitmap->Width() - 1);
  rect.bottom = std::min(rect.bottom, bitmap->Height() - 1);
  const double d = percent / 100.0, e = 1 - d;
  const TColor rgb = static_cast<TColor>(forms::ColorToRGB(color));
  // TColor keeps red in its lowest byte while the pixels store blue first, so channel 0 takes the
  // colour's bits 16 to 23.
  const double c[3] = {e * ((rgb >> 16) & 0xFF), e * ((rgb >> 8) & 0xFF), e * (rgb & 0xFF)};
  // Each result depends only on the byte and its channel: the formula is
  // worked out once per possible byte, not once per pixel.
  uint8_t table[3][256];
  for (int ch = 0; ch < 3; ++ch)
    for (int v = 0; v < 256; ++v)
      table[ch][v] = static_cast<uint8_t>(std::clamp(std::nearbyint(d * v + c[ch]), 0.0, 255.0));
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    uint8_t* p = PixelAddress(bitmap, rect.left, y);
    for (int32_t x = rect.left; x <= rect.right; ++x, p += 3) {
      p[0] = table[0][p[0]];
      p[1] = table[1][p[1]];
      p[2] = table[2][p[2]];
    }
  }
}

namespace {

// What one state of a section paints.
struct Layers {
  TColor fill;
  // The image and gradient percentages are judged by their sum in PaintFill. Transparency works
  // one step earlier: 0 paints the fill alone and 100 shows the parent alone, provided there is a
  // parent image.
  int32_t imagePercent, gradientPercent, transparency;
  const TkGradArray* gradient;
  const TkMaskData* texture = nullptr;  // an image entry of the manager
  forms::TGraphic* pattern = nullptr;   // or a picture of the pattern table
  // The background-only painter weighs the texture under a gradient out
  // of 256 and fills over any percentage sum other than 1..100.
  int32_t textureScale = 255;
  bool backgroundOnly = false;
};

// The fill of step 6: texture, gradient, colour, into `r` of `bitmap`.
void PaintFill(const Layers& l, TBitmap* bitmap, const TRect& r, const TBgCacheRef& cache) {
  bool textured = false;
  // A picture of the pattern table goes before the mask entry. A masked entry also needs the
  // parent's image, to show it where the mask lets it through.
  if (l.imagePercent > 0 && (l.texture || l.pattern)) {
    TRect left = r;
    if (l.pattern)
      TileSkinPicture(bitmap->Canvas(), left, l.pattern), left = kCovered;
    else if (l.texture->MaskMode > 0)
      FillWithMaskedTexture(bitmap, left, cache, l.texture->StretchMode, *l.texture);
    else
      FillWithTexture(bitmap, left, nullptr, l.texture->StretchMode, l.texture);
    // Fills whatever the texture left open, which is the whole of `r` when its draw mode painted
    // nothing.
    if (left.left != -1) FillSolid(bitmap, left, l.fill);
    textured = true;
  }
  if (l.gradientPercent > 0) {
    auto paint = [&](TBitmap* target, const TRect& at) {
      if (l.gradient && !l.gradient->empty())
        PaintGradient(target, at, *l.gradient);
      else
        FillSolid(target, at, l.fill);
    };
    if (textured) {
      // The gradient goes into a bitmap of its own, because painting it straight into `bitmap`
      // would wipe out the texture it has to be blended with. An image share of 50 gives a weight
      // of 127 at scale 255 and 128 at scale 256; the cap matters at 100, where scale 256 would
      // give 256.
      auto temp = NewBitmap24(RectWidth(r), RectHeight(r));
      paint(temp.get(), forms::Rect(0, 0, RectWidth(r), RectHeight(r)));
      BlendBitmapAt(bitmap, temp.get(), std::min(255, l.imagePercent * l.textureScale / 100),
                    forms::Point(r.left, r.top), forms::Rect(0, 0, RectWidth(r), RectHeight(r)));
    } else {
      paint(bitmap, r);
    }
  }
  // An image share of 40 and a gradient share of 30 keep 70 percent of what was painted and mix in
  // 30 percent of the fill colour. At exactly 100 the colour adds nothing. The rectangle is
  // shortened by one because BlendRectWithColor counts its last row and column in.
  const int32_t sum = l.imagePercent + l.gradientPercent;
  if (sum > 0 && sum < 100) {
    BlendRectWithColor(bitmap, forms::Rect(r.left, r.top, r.right - 1, r.bottom - 1), static_cast<uint8_t>(sum),
                       l.fill);
  } else if (sum == 0 || (l.backgroundOnly && sum != 100)) {
    // With no layers a section that is at all transparent takes the parent's plain colour if one
    // is known; the key colour means it is not.
    FillSolid(bitmap, r, ParentBackColor != kSkinKeyColor && l.transparency != 0 ? ParentBackColor : l.fill);
  }
}

// Step 5: the fill straight, the parent's image alone, or the fill over
// the parent by the transparency share.
void PaintWithTransparency(const Layers& l, TBitmap* bitmap, const TRect& rect, forms::TPoint offset,
                           const TBgCacheRef& cache) {
  const bool parentImage = cache.Valid && cache.Bitmap;
  auto copyParent = [&] {
    // When the target is itself the parent's image there is nothing to copy.
    if (cache.Bitmap == bitmap) return;
    // `offset` is where the painted area lies within the parent, apart from its place in `bitmap`.
    // With OffsetX 5 and offset.x 30, column 35 of the parent's image lands at `rect.left`.
    Blit(bitmap, rect.left, rect.top, RectWidth(rect), RectHeight(rect), cache.Bitmap, cache.OffsetX + offset.x,
         cache.OffsetY + offset.y);
  };
  if (!parentImage || l.transparency == 0) {
    PaintFill(l, bitmap, rect, cache);
  } else if (l.transparency == 100) {
    copyParent();
  } else {
    // The fill is finished aside, the parent's image is copied into the target, and only then are
    // the two blended; copying later would erase the fill. A transparency of 40 becomes a weight
    // of 102.
    auto temp = NewBitmap24(RectWidth(rect), RectHeight(rect));
    PaintFill(l, temp.get(), forms::Rect(0, 0, RectWidth(rect), RectHeight(rect)), cache);
    copyParent();
    BlendBitmapAt(bitmap, temp.get(), std::min(255, l.transparency * 255 / 100), forms::Point(rect.left, rect.top),
                  forms::Rect(0, 0, RectWidth(rect), RectHeight(rect)));
  }
}

// Demands that the rectangle fit completely. The framed painters draw nothing for one that sticks
// out, instead of clipping it.
bool RectInside(TBitmap* bitmap, const TRect& rect) {
  return Is24(bitmap) && RectWidth(rect) > 0 && RectHeight(rect) > 0 && rect.left >= 0 && rect.top >= 0 &&
         rect.right <= bitmap->Width() && rect.bottom <= bitmap->Height();
}

}  // namespace

// The key colour as `color` asks for the section's own colour; any other value replaces both the
// normal and the hot one.
void FillSkinSection(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache, TColor color,
                     int32_t hotTextureIndex, int32_t textureIndex, TkSkinManager* manager, TBitmap* bitmap,
                     forms::TPoint offset, const TRect& rect, bool hot) {
  TkSkinManager* m = ManagerOr(manager);
  if (!ValidSection(m, sectionIndex) || !Is24(bitmap) || RectWidth(rect) <= 0 || RectHeight(rect) <= 0) return;
  const TkGeneralData& s = m->Sections()[sectionIndex];
  Layers l{color == kSkinKeyColor ? (hot ? s.HotColor : s.Color) : color, hot ? s.HotImagePercent : s.ImagePercent,
           hot ? s.HotGradientPercent : s.GradientPercent, hot ? s.HotTransparency : s.Transparency,
           hot ? &s.HotGradientArray : &s.GradientArray};
  if (l.imagePercent > 0) {
    int32_t index = hot ? hotTextureIndex : textureIndex;
    // Here -1 means look the texture up by name. A masked texture given by index is withheld from
    // the fill, since the overlay step further down deals with those. Without a usable mask entry
    // the pattern table is tried.
    if (index == -1)
      index = m->FindMaskIndex(sectionIndex, sectionName, hot ? "HOTPATTERN" : "PATTERN");
    else if (ValidMask(m, index) && m->Masks()[index].MaskMode != 0)
      index = -1;
    if (ValidMask(m, index)) {
      l.texture = &m->Masks()[index];
    } else {
      const int32_t p = m->FindPatternIndex(sectionIndex, sectionName, hot ? "HOTPATTERN" : "PATTERN");
      if (p >= 0 && p < static_cast<int32_t>(m->Patterns().size())) l.pattern = m->Patterns()[p].Image.get();
    }
  }
  if (l.gradientPercent == 0) l.gradient = nullptr;
  PaintWithTransparency(l, bitmap, rect, offset, cache);
  if (hot) return;
  // The overlay: a masked texture of draw mode 10 over everything.
  const TkMaskData* overlay = nullptr;
  if (textureIndex != -1 && ValidMask(m, textureIndex) && m->Masks()[textureIndex].MaskMode != 0)
    overlay = &m->Masks()[textureIndex];
  else if (hotTextureIndex != -1 && ValidMask(m, hotTextureIndex) && m->Masks()[hotTextureIndex].MaskMode != 0)
    overlay = &m->Masks()[hotTextureIndex];
  if (overlay && overlay->StretchMode == 10) {
    // A copy, because the call overwrites the rectangle it is given.
    TRect r = rect;
    FillWithMaskedTexture(bitmap, r, cache, 10, *overlay);
  }
}

void FillSkinSectionOf(TkCommonData* link, const TBgCacheRef& cache, bool hot, TBitmap* bitmap, forms::TPoint offset,
                       const TRect& rect) {
  if (!link) return;
  TColor color = kSkinKeyColor;
  if (link->CustomColor() && link->OwnerControl()) color = link->OwnerControl()->Color();
  FillSkinSection(link->SectionIndex, link->SkinSection(), cache, color, link->HotTextureIndex, link->TextureIndex,
                  link->SkinManager(), bitmap, offset, rect, hot);
}

// Any state other than 0 selects the hot fill, while the border receives the state number itself.
void PaintSectionFramed(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache,
                        int32_t hotTextureIndex, int32_t textureIndex, TkSkinManager* manager, TBitmap* bitmap,
                        forms::TPoint offset, const TRect& rect, int32_t state, bool fillCentre) {
  TkSkinManager* m = ManagerOr(manager);
  if (!RectInside(bitmap, rect) || !ValidSection(m, sectionIndex)) return;
  FillSkinSection(sectionIndex, sectionName, cache, kSkinKeyColor, hotTextureIndex, textureIndex, m, bitmap, offset,
                  rect, state != 0);
  const int32_t border = m->FindMaskIndex(sectionIndex, sectionName, "BORDERSMASK");
  // The fill adds `offset` to the cache offsets on its own, but the border painter gets no offset.
  // The shift is therefore made in a copy after the fill; passing that copy to the fill would
  // count the offset twice.
  TBgCacheRef shifted = cache;
  shifted.OffsetX += offset.x;
  shifted.OffsetY += offset.y;
  if (ValidMask(m, border)) DrawNinePart(bitmap, rect, fillCentre, state, m->Masks()[border], shifted);
}

// Unlike FillSkinSection it searches nothing and paints no overlay, so an index of -1 simply means
// no texture. A negative transparency leaves the bitmap untouched.
void FillSectionBackground(int32_t sectionIndex, int32_t textureIndex, int32_t hotTextureIndex, TkSkinManager* manager,
                           TBitmap* bitmap, forms::TPoint offset, const TRect& rect, bool hot, const TBgCacheRef& cache,
                           const String& sectionName) {
  (void)sectionName;  // the indices are given: nothing is looked up by name
  TkSkinManager* m = ManagerOr(manager);
  if (!ValidSection(m, sectionIndex) || !Is24(bitmap) || RectWidth(rect) <= 0 || RectHeight(rect) <= 0) return;
  const TkGeneralData& s = m->Sections()[sectionIndex];
  Layers l{hot ? s.HotColor : s.Color, hot ? s.HotImagePercent : s.ImagePercent,
           hot ? s.HotGradientPercent : s.GradientPercent, hot ? s.HotTransparency : s.Transparency,
           hot ? &s.HotGradientArray : &s.GradientArray};
  l.textureScale = 256;
  l.backgroundOnly = true;
  const int32_t index = hot ? hotTextureIndex : textureIndex;
  if (l.imagePercent > 0 && ValidMask(m, index)) l.texture = &m->Masks()[index];
  if (l.gradientPercent == 0) l.gradient = nullptr;
  if (l.transparency < 0) return;
  PaintWithTransparency(l, bitmap, rect, offset, cache);
}

// Mind the argument order: the hot index comes early here and the normal one last, while
// FillSectionBackground takes the normal one first. They are all plain integers, so a swap would
// compile unnoticed.
void PaintSectionFramedEx(int32_t sectionIndex, int32_t borderIndex, int32_t hotTextureIndex, TkSkinManager* manager,
                          TBitmap* bitmap, forms::TPoint offset, const TRect& rect, int32_t state, bool fillCentre,
                          const TBgCacheRef& cache, const String& sectionName, int32_t textureIndex) {
  TkSkinManager* m = ManagerOr(manager);
  if (!RectInside(bitmap, rect) || !ValidSection(m, sectionIndex)) return;
  FillSectionBackground(sectionIndex, textureIndex, hotTextureIndex, m, bitmap, offset, rect, state != 0, cache,
                        sectionName);
  TBgCacheRef shifted = cache;
  shifted.OffsetX += offset.x;
  shifted.OffsetY += offset.y;
  if (ValidMask(m, borderIndex)) DrawNinePart(bitmap, rect, fillCentre, state, m->Masks()[borderIndex], shifted);
}

// The section painters need a 24-bit bitmap, so the section is painted at the origin of a
// temporary one and copied to its place on the device context. Passing -1 for both textures has
// them looked up by name, and `offset` still tells where the area lies in the parent.
void PaintSectionOnDC(int32_t sectionIndex, const String& sectionName, const TBgCacheRef& cache, TkSkinManager* manager,
                      win::HDC dc, forms::TPoint offset, const TRect& rect, int32_t state, bool fillCentre) {
  TkSkinManager* m = ManagerOr(manager);
  if (!ValidSection(m, sectionIndex) || rect.left < 0 || rect.top < 0 || RectWidth(rect) <= 0 || RectHeight(rect) <= 0)
    return;
  const int saved = win::SaveDC(dc);
  auto temp = NewBitmap24(RectWidth(rect), RectHeight(rect));
  PaintSectionFramed(sectionIndex, sectionName, cache, -1, -1, m, temp.get(), offset,
                     forms::Rect(0, 0, RectWidth(rect), RectHeight(rect)), state, fillCentre);
  win::BitBlt(dc, rect.left, rect.top, RectWidth(rect), RectHeight(rect), temp->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  win::RestoreDC(dc, saved);
}

void PaintControlSkin(TkCommonData* link, const TBgCacheRef& cache, bool fillCentre, TBitmap* bitmap,
                      forms::TPoint offset, const TRect& rect, int32_t state) {
  if (!link || !Is24(bitmap)) return;
  TkSkinManager* m = link->SkinManager();
  if (!ValidSection(m, link->SectionIndex) || rect.left < 0 || rect.top < 0 || rect.right > bitmap->Width() ||
      rect.bottom > bitmap->Height())
    return;
  forms::TControl* control = link->OwnerControl();
  forms::TWinControl* parent = control ? control->Parent() : nullptr;
  ParentBackColor = kSkinKeyColor;
  // Without a parent image, the parent's colour stands in for it, both for an unlayered
  // transparent fill and for the strips around masked tiles.
  if (!cache.Valid && parent) {
    BorderBackColor = ParentBackColor = static_cast<TColor>(forms::ColorToRGB(parent->Color()));
  } else if (cache.Valid && !link->ShowsParent() && ParentBackColor == kSkinKeyColor) {
    AskBgColor(parent);
  }
  FillSkinSectionOf(link, cache, state != 0, bitmap, offset, rect);
  TBgCacheRef shifted = cache;
  shifted.OffsetX += offset.x;
  shifted.OffsetY += offset.y;
  if (ValidMask(m, link->BorderImageIndex))
    DrawNinePart(bitmap, rect, fillCentre, state, m->Masks()[link->BorderImageIndex], shifted);
  // Reset only after the fill and the border have read them; otherwise the next control painted
  // would inherit this parent's colour.
  ParentBackColor = BorderBackColor = kSkinKeyColor;
  struct Corner {
    const char* item;
    bool right, bottom;
  } corners[] = {{"IMGTOPLEFT", false, false},
                 {"IMGTOPRIGHT", true, false},
                 {"IMGBTMLEFT", false, true},
                 {"IMGBTMRIGHT", true, true}};
  for (const Corner& c : corners) {
    const int32_t i = m->FindMaskIndex(link->SectionIndex, link->SkinSection(), c.item);
    if (!ValidMask(m, i)) continue;
    const TkMaskData& e = m->Masks()[i];
    // The size of one state's picture: a 48 x 32 source with three states and MaskMode 1 gives 16
    // x 16. The lower bound of 1 avoids dividing by zero states.
    const int32_t w = RectWidth(e.SourceRect) / std::max<int32_t>(e.StateCount, 1),
                  h = RectHeight(e.SourceRect) / (e.MaskMode + 1);
    DrawStateImage(bitmap, forms::Point(c.right ? rect.right - w : rect.left, c.bottom ? rect.bottom - h : rect.top),
                   state, e, 1);
  }
}

// Works on the control's cached image: wherever the border picture has the key colour in a chosen
// corner, the pixel there is replaced by the parent's background. `corners` is a bit set: 1 top
// left, 2 bottom left, 4 top right, 8 bottom right.
void FillSkinCorners(TkCommonData* link, int32_t state, int32_t corners) {
  if (!link) return;
  TkSkinManager* m = link->SkinManager();
  if (!m || !ValidMask(m, link->BorderImageIndex)) return;
  const TkMaskData& e = m->Masks()[link->BorderImageIndex];
  TBitmap* cacheBitmap = link->CacheBitmap();
  TBitmap* master = m->MasterBitmap();
  forms::TControl* control = link->OwnerControl();
  if (e.OwnBitmap || !Is24(cacheBitmap) || !Is24(master) || e.StateCount <= 0 || !control) return;
  // The corners are placed by the control's size, but writing is limited to what the cached image
  // also covers.
  const int32_t width = std::min(control->Width(), cacheBitmap->Width());
  const int32_t height = std::min(control->Height(), cacheBitmap->Height());
  if (control->Width() <= 1 || control->Height() <= 1) return;
  TBgCacheRef ref = link->QueryParentImage();
  forms::TWinControl* parent = control->Parent();
  if (!parent) {
    ParentBackColor = kSkinKeyColor;
  } else if (ref.Valid) {
    if (link->ParentBgVariable())
      ParentBackColor = kSkinKeyColor;
    else if (ParentBackColor == kSkinKeyColor)
      AskBgColor(parent);
    else
      ParentBackColor = kSkinKeyColor;
  } else {
    ParentBackColor = static_cast<TColor>(forms::ColorToRGB(parent->Color()));
  }
  // The key colour here means copy the parent pixel by pixel. The control's position is then
  // added, so that a pixel of the cached image finds its counterpart in the parent's.
  const bool fromParent = ParentBackColor == kSkinKeyColor;
  if (fromParent) ref.OffsetX += control->Left(), ref.OffsetY += control->Top();
  TskFast24& fast = skFast24();
  const bool parentPixels = fromParent && ref.Valid && fast.BindBitmap(ref.Bitmap);
  const TColor fill = ParentBackColor;
  // The border's geometry, as the painter cut its corners.
  const int32_t n = e.StateCount, sw = RectWidth(e.SourceRect), sh = RectHeight(e.SourceRect);
  // A state past the last uses the last picture: with three states in 60 pixels, state 5 starts 40
  // pixels in.
  const int32_t stateX = e.SourceRect.left + std::min(state, n - 1) * sw / n;
  const int32_t picH = sh / (e.MaskMode + 1);
  const int32_t pw = sw / (n * 3), ph = sh / ((e.MaskMode + 1) * 3);
  // A side too short for two full corners is halved, the odd pixel going to the second: size 13
  // with a part of 8 gives 6 and 7. A CornerLimit of 4 would then cut both to 4.
  auto sizes = [&](int32_t size, int32_t part, int32_t& first, int32_t& last) {
    if (size < 2 * part)
      first = size / 2, last = size / 2 + size % 2;
    else
      first = last = part;
    if (e.CornerLimit > 0)
      first = std::min<int32_t>(first, e.CornerLimit), last = std::min<int32_t>(last, e.CornerLimit);
  };
  int32_t cw, cwr, ch, chb;
  sizes(control->Width(), pw, cw, cwr);
  sizes(control->Height(), ph, ch, chb);
  // Each entry holds the corner's bit, its place in the state's picture, its place in the control,
  // and its size. Shortened right and bottom corners are taken from the outer edge of the picture,
  // so the outline is kept.
  struct Piece {
    int32_t flag, sx, sy, dx, dy, w, h;
  } pieces[] = {
      {1, 0, 0, 0, 0, cw, ch},
      {2, 0, picH - chb, 0, control->Height() - chb, cw, chb},
      {4, 3 * pw - cwr, 0, control->Width() - cwr, 0, cwr, ch},
      {8, 3 * pw - cwr, picH - chb, control->Width() - cwr, control->Height() - chb, cwr, chb},
  };
  for (const Piece& p : pieces) {
    if (!(corners & p.flag)) continue;
    for (int32_t row = 0; row < p.h; ++row) {
      const int32_t sy = e.SourceRect.top + p.sy + row, dy = p.dy + row;
      if (sy < 0 || sy >= master->Height() || dy < 0 || dy >= height) continue;
      for (int32_t col = 0; col < p.w; ++col) {
        const int32_t sx = stateX + p.sx + col, dx = p.dx + col;
        if (sx < 0 || sx >= master->Width() || dx < 0 || dx >= width) continue;
        if (!PixelIs(PixelAddress(master, sx, sy), kSkinKeyColor)) continue;
        uint8_t* d = PixelAddress(cacheBitmap, dx, dy);
        TColor c = fill;
        if (fromParent) {
          if (!parentPixels) continue;
          const int32_t px = ref.OffsetX + dx, py = ref.OffsetY + dy;
          // `px` only grows along the row, so past the right edge the rest can be dropped. Left of
          // the image a later column may still fall inside, hence `continue` in the next test.
          if (px >= fast.Width()) break;
          if (px < 0 || py < 0 || py >= fast.Height()) continue;
          c = fast.PixelAt(px, py);
        }
        d[0] = static_cast<uint8_t>(c >> 16), d[1] = static_cast<uint8_t>(c >> 8), d[2] = static_cast<uint8_t>(c);
      }
    }
  }
  ParentBackColor = kSkinKeyColor;
}

// Graying comes first, so when both kinds are set the gray picture is blended with a parent that
// keeps its colours.
void PaintDisabledLook(TBitmap* bitmap, TkDisabledKind disabledKind, forms::TControl* control, forms::TPoint offset,
                       const TBgCacheRef& cache) {
  if (!Is24(bitmap)) return;
  if (disabledKind.Contains(dkGrayed)) MakeGray(bitmap);
  if (!disabledKind.Contains(dkBlended)) return;
  if (cache.Valid && Is24(cache.Bitmap)) {
    TBitmap* parent = cache.Bitmap;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      const int32_t py = cache.OffsetY + offset.y + y;
      if (py < 0 || py >= parent->Height()) continue;
      uint8_t* d = PixelAddress(bitmap, 0, y);
      for (int32_t x = 0; x < bitmap->Width(); ++x, d += 3) {
        const int32_t px = cache.OffsetX + offset.x + x;
        if (px < 0 || px >= parent->Width()) continue;
        const uint8_t* p = PixelAddress(parent, px, py);
        // This keeps 40 percent of the control and takes 60 percent of the parent: a pixel of 100
        // over a parent of 200 becomes 160.
        for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(std::nearbyint(p[ch] - 0.4 * (p[ch] - d[ch])));
      }
    }
    return;
  }
  TColor color = ParentBackColor;
  if (color == kSkinKeyColor && control) color = control->Color();
  // Without a parent image the mix is half and half with a plain colour. The full width and height
  // are accepted because BlendRectWithColor clips them to the last column and row.
  BlendRectWithColor(bitmap, forms::Rect(0, 0, bitmap->Width(), bitmap->Height()), 50, color);
}

}  // namespace skins
