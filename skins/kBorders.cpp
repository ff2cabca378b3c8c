/*
 * Paints skin elements onto 24-bit bitmaps, either stretched out from a grid of three by three
 * parts or as one whole state picture. The pixels come from the manager's master bitmap or from a
 * bitmap the entry owns, with the mask, where there is one, below the picture in the same bitmap.
 * For a grid, the part sizes are worked out first, then each piece is placed and handed to a
 * copier that blends it row by row through the mask. The copiers differ mainly in what a
 * key-coloured pixel becomes: the parent's background, BorderBackColor, the pixel already there,
 * or a hole in a window region. BorderBackColor is read at drawing time, so it has to be set
 * before the call.
 */
#include "skins/kBorders.h"

#include <algorithm>

#include "platform/win/Blit.h"
#include "skins/kBitmapUtils.h"
#include "skins/kConst.h"
#include "skins/kSkinManager.h"

namespace skins {

using forms::TBitmap;
using forms::TRect;

namespace {

TBitmap* MasterOf(const TkMaskData& entry) { return entry.OwnerManager ? entry.OwnerManager->MasterBitmap() : nullptr; }

// A masked copy of w x h pixels from (sx, sy) of `source` (mask `maskRows`
// lower) to (dx, dy) of `bitmap`. `parentForKeys`: key pixels take the
// parent's pixel (or BorderBackColor first when `borderColourFirst`);
// otherwise a key pixel takes BorderBackColor when set, else stays, or is
// blended like any other when `blendKeys`.
struct MaskedCopy {
  TBitmap* bitmap;
  TBitmap* source;
  // The distance from a picture row down to its mask row, which also limits how many source rows
  // can be read.
  int32_t maskRows;
  // Used only when it is marked valid and its bitmap can be bound; otherwise key pixels are
  // handled as if there were no parent.
  const TBgCacheRef* parent;
  bool borderColourFirst;
  bool blendKeys;
};

// Only the left and top of the two rectangles are used; the extent comes from rows and cols. A
// destination left of -3 with source left 10 and 8 columns becomes destination 0, source 13 and 5
// columns, so the visible pixels stay where they were.
void Run(const MaskedCopy& c, TRect dst, TRect src, int32_t rows, int32_t cols) {
  // A negative left or top on either side moves the other side with it.
  if (dst.left < 0) src.left -= dst.left, cols += dst.left, dst.left = 0;
  if (dst.top < 0) src.top -= dst.top, rows += dst.top, dst.top = 0;
  if (src.left < 0) dst.left -= src.left, cols += src.left, src.left = 0;
  if (src.top < 0) dst.top -= src.top, rows += src.top, src.top = 0;
  cols = std::min({cols, c.bitmap->Width() - dst.left, c.source->Width() - src.left});
  // The source height is reduced by maskRows because each picture row also reads the row that far
  // below it.
  rows = std::min({rows, c.bitmap->Height() - dst.top, c.source->Height() - c.maskRows - src.top});
  if (rows <= 0 || cols <= 0) return;
  TskFast24& fast = skFast24();
  // The test for Valid comes first, so an invalid cache is not bound at all. The binding must
  // precede the Width, Height and PixelAt calls in the loop.
  const bool useParent = c.parent && c.parent->Valid && fast.BindBitmap(c.parent->Bitmap);
  const bool borderSet = BorderBackColor != kSkinKeyColor;
  // Blue goes first to match the byte order of the pixels: a TColor of 0x112233 becomes 0x11,
  // 0x22, 0x33.
  const uint8_t border[3] = {static_cast<uint8_t>(BorderBackColor >> 16), static_cast<uint8_t>(BorderBackColor >> 8),
                             static_cast<uint8_t>(BorderBackColor)};
  for (int32_t row = 0; row < rows; ++row) {
    uint8_t* d = PixelAddress(c.bitmap, dst.left, dst.top + row);
    const uint8_t* p = PixelAddress(c.source, src.left, src.top + row);
    const uint8_t* k = PixelAddress(c.source, src.left, src.top + row + c.maskRows);
    const int32_t py = (c.parent ? c.parent->OffsetY : 0) + dst.top + row;
    for (int32_t col = 0; col < cols; ++col, d += 3, p += 3, k += 3) {
      // A key pixel falls through to the blend in one case: blendKeys is set and there is no
      // usable parent.
      if (PixelIs(p, kSkinKeyColor) && !(c.blendKeys && !useParent)) {
        if (useParent) {
          if (c.borderColourFirst && borderSet) {
            std::copy(border, border + 3, d);
            continue;
          }
          const int32_t px = c.parent->OffsetX + dst.left + col;
          // px grows with the column, so once it passes the right end the rest of the row is
          // outside too. A negative px may still come into range, which is why the next test
          // continues instead.
          if (px >= fast.Width()) break;
          if (px < 0 || py < 0 || py >= fast.Height()) continue;
          const TColor pc = fast.PixelAt(px, py);
          d[0] = static_cast<uint8_t>(pc >> 16), d[1] = static_cast<uint8_t>(pc >> 8), d[2] = static_cast<uint8_t>(pc);
        } else if (borderSet) {
          std::copy(border, border + 3, d);
        }
        continue;
      }
      // The mask is read per channel, so its three bytes may differ.
      for (int ch = 0; ch < 3; ++ch) d[ch] = MaskBlend(d[ch], p[ch], k[ch]);
    }
  }
}

// A plain copy of w x h pixels, cut to both bitmaps.
void PlainCopy(TBitmap* bitmap, int32_t dx, int32_t dy, int32_t w, int32_t h, TBitmap* source, int32_t sx, int32_t sy) {
  CopyPixels(bitmap, dx, dy, w, h, source, sx, sy);
}

void KeyedCopy(TBitmap* bitmap, int32_t dx, int32_t dy, int32_t w, int32_t h, TBitmap* source, int32_t sx, int32_t sy) {
  // The rectangle below is inclusive, so an empty size would turn it inside out.
  if (w <= 0 || h <= 0) return;
  CopyKeyedRect(bitmap, source, dx, kSkinKeyColor, forms::Rect(sx, sy, sx + w - 1, sy + h - 1), dy);
}

// The nine pieces, each handed to `piece(dstX, dstY, w, h, srcX, srcY,
// corner)` with source coordinates relative to the state's picture and the
// size already cut to the destination.
template <class Piece>
void ForEachPiece(const TkNinePartGeometry& g, const TRect& d, bool own, bool fillCentre, Piece piece) {
  // Pieces may overlap, and a later one paints over an earlier one, so the order of the calls
  // below is part of the result.
  const int32_t pw = g.PartWidth, ph = g.PartHeight, cw = g.CornerWidth, cwr = g.CornerWidthRight;
  const int32_t ch = g.CornerHeight, chb = g.CornerHeightBottom, pic = g.PictureHeight;
  const int32_t L = d.left, T = d.top, R = d.right, B = d.bottom;
  // An own bitmap's sides are laid in whole parts as long as they end above the bottom edge. Other
  // sides stop a corner earlier and finish with a cut piece: from T = 0 to B = 47 with ph and ch
  // of 10, they start at 10, 20 and 30, the last one 7 high.
  const int32_t leftStop = own ? B - ph : B - ph - ch;
  auto vertical = [&](int32_t dx, int32_t w, int32_t sx) {
    int32_t y = T + ph;
    for (; y < leftStop; y += ph) piece(dx, y, w, ph, sx, ph, false);
    if (!own && y < B - ch) piece(dx, y, w, std::min(ph, B - ch - y), sx, ph, false);
  };
  auto horizontal = [&](int32_t dy, int32_t h, int32_t sy) {
    int32_t x = L + pw;
    // Whole parts first, then one cut to the rest. From 0 to 50 with pw = 12 they start at 12 and
    // 24, and the last, at 36, is 2 wide.
    for (; x < R - 2 * pw; x += pw) piece(x, dy, pw, h, pw, sy, false);
    if (x < R - pw) piece(x, dy, std::min(pw, R - pw - x), h, pw, sy, false);
  };
  piece(L, T, cw, ch, 0, 0, true);
  vertical(L, cw, 0);
  horizontal(T, ch, 0);
  piece(L, B - chb, cw, chb, 0, pic - chb, true);
  horizontal(B - chb, chb, pic - chb);
  // Right corners are taken from the picture's outer end, so a narrowed corner keeps its outside
  // edge: with pw = 10 and cwr = 7 it reads columns 23 to 29.
  piece(R - cwr, B - chb, cwr, chb, 3 * pw - cwr, pic - chb, true);
  piece(R - cwr, T, cwr, ch, 3 * pw - cwr, 0, true);
  vertical(R - cwr, cwr, 3 * pw - cwr);
  if (!fillCentre) return;
  for (int32_t y = T + ph; y < B - chb; y += ph)
    for (int32_t x = L + pw; x < R - cwr; x += pw)
      piece(x, y, std::min(pw, R - cwr - x), std::min(ph, B - chb - y), pw, ph, false);
}

}  // namespace

// Turns an entry and a target size into part and corner sizes, for either kind of source. The
// result in g may be read only after true; on false it can be partly filled. States out of range
// are clamped to the nearest one.
bool NinePartGeometry(const TkMaskData& entry, int32_t state, int32_t width, int32_t height, TkNinePartGeometry& g) {
  if (width < 2 || height < 2) return false;
  bool master = !entry.OwnBitmap;
  if (!master) {
    TBitmap* own = entry.OwnBitmap.get();
    // An own bitmap has a fixed layout: three states of three parts across, and three part rows of
    // picture above three of mask.
    g.PartWidth = own->Width() / 9;
    g.PartHeight = own->Height() / 6;
    g.StateLeft = std::clamp(state, 0, 2) * 3 * g.PartWidth;
    g.SourceTop = 0;
    g.PictureHeight = own->Height() / 2;
  } else {
    const int32_t n = entry.StateCount, m = entry.MaskMode;
    if (!MasterOf(entry) || n <= 0) return false;
    const int32_t w = RectWidth(entry.SourceRect), h = RectHeight(entry.SourceRect);
    // Multiplying before dividing keeps the states from drifting when the width does not divide
    // evenly: width 101 with 3 states puts state 2 at 67, not 66.
    g.StateLeft = entry.SourceRect.left + std::clamp(state, 0, n - 1) * w / n;
    g.SourceTop = entry.SourceRect.top;
    g.PictureHeight = h / (m + 1);
    g.PartWidth = w / (n * 3);
    g.PartHeight = h / ((m + 1) * 3);
  }
  // The drawing loops step by these sizes, so a zero would keep them from ending.
  if (g.PartWidth <= 0 || g.PartHeight <= 0) return false;
  // A target too small for two full parts is split in half, and the second corner takes the odd
  // pixel: size 15 with part 10 gives 7 and 8. A master entry's CornerLimit then caps the first,
  // so a limit of 5 gives 5 and 6.
  auto corner = [&](int32_t size, int32_t part, int32_t& first, int32_t& second) {
    const bool halved = size < 2 * part;
    first = halved ? size / 2 : part;
    if (master && entry.CornerLimit > 0) first = std::min<int32_t>(first, entry.CornerLimit);
    second = first + (halved && size % 2 ? 1 : 0);
  };
  corner(width, g.PartWidth, g.CornerWidth, g.CornerWidthRight);
  corner(height, g.PartHeight, g.CornerHeight, g.CornerHeightBottom);
  return true;
}

// Key pixels take BorderBackColor when it is set, then the parent's pixel when there is a usable
// parent, and otherwise leave the bitmap as it is. Nothing is scaled: the smaller of the two
// rectangles decides the extent.
void CopyMaskedFromMaster(TRect destination, TRect source, TBitmap* bitmap, const TkMaskData& entry,
                          const TBgCacheRef& parent) {
  TBitmap* master = MasterOf(entry);
  if (!Is24(bitmap) || !Is24(master)) return;
  const int32_t maskRows = RectHeight(entry.SourceRect) / (entry.MaskMode + 1);
  MaskedCopy c{bitmap, master, maskRows, &parent, true, false};
  Run(c, destination, source, std::min(RectHeight(source), RectHeight(destination)),
      std::min(RectWidth(source), RectWidth(destination)));
}

// Here the parent's pixel comes first for key pixels, whatever BorderBackColor holds. Without a
// usable parent they are blended through the mask like the others.
void CopyMaskedOwnBitmap(TRect destination, TRect source, TBitmap* bitmap, const TBgCacheRef& parent,
                         TBitmap* sourceBitmap) {
  if (!Is24(bitmap) || !Is24(sourceBitmap)) return;
  MaskedCopy c{bitmap, sourceBitmap, sourceBitmap->Height() / 2, &parent, false, true};
  Run(c, destination, source, std::min(RectHeight(source), RectHeight(destination)),
      std::min(RectWidth(source), RectWidth(destination)));
}

void CopyMaskedPart(TRect destination, TRect source, TBitmap* bitmap, const TkMaskData& entry, int32_t blendMode,
                    TBitmap* sourceBitmap) {
  if (!Is24(bitmap) || !Is24(sourceBitmap)) return;
  // Unlike Run, this copier does not shift negative origins but draws nothing, so callers have to
  // cut the rectangles first.
  if (destination.left < 0 || destination.top < 0 || source.left < 0 || source.top < 0) return;
  const int32_t pic = RectHeight(entry.SourceRect) / (entry.MaskMode + 1);
  // The counts read one row and column more than the sizes: the
  // rectangles are taken as inclusive, as the region cutter's are, and the
  // bitmap terms keep the last row inside the picture half.
  int32_t rows = std::min({RectHeight(source), RectHeight(destination), bitmap->Height() - destination.top - 1});
  // Rows past the picture half would read the mask as picture.
  rows = std::min(rows, entry.SourceRect.top + pic - source.top - 1);
  int32_t cols = std::min({RectWidth(source), RectWidth(destination), bitmap->Width() - destination.left - 1,
                           sourceBitmap->Width() - source.left - 1});
  rows += 1;
  cols += 1;
  if (rows <= 0 || cols <= 0) return;
  // Without a mask there is nothing to blend by, so blendMode has no effect on this path.
  if (entry.MaskMode == 0) {
    CopyKeyedRect(bitmap, sourceBitmap, destination.left, kSkinKeyColor,
                  forms::Rect(source.left, source.top, source.left + cols - 1, source.top + rows - 1), destination.top);
    return;
  }
  // The mask rows must lie inside the bitmap as well, so the count is cut again by their position.
  if (source.top + pic + rows > sourceBitmap->Height()) rows = sourceBitmap->Height() - pic - source.top;
  for (int32_t row = 0; row < rows; ++row) {
    uint8_t* d = PixelAddress(bitmap, destination.left, destination.top + row);
    const uint8_t* p = PixelAddress(sourceBitmap, source.left, source.top + row);
    const uint8_t* k = PixelAddress(sourceBitmap, source.left, source.top + row + pic);
    for (int32_t col = 0; col < cols; ++col, d += 3, p += 3, k += 3) {
      if (PixelIs(p, kSkinKeyColor)) continue;
      for (int ch = 0; ch < 3; ++ch) {
        // Any other mode draws the picture fainter by raising the mask by 100, up to 255, which
        // keeps more of the target. With target 200, picture 100 and mask 56 the weight is 156 and
        // the result 160; a weight of 56 would give 121.
        if (blendMode == 1)
          d[ch] = MaskBlend(d[ch], p[ch], k[ch]);
        else
          d[ch] = ClampByte((std::min(k[ch] + 100, 255) * (d[ch] - p[ch]) + p[ch] * 256) >> 8);
      }
    }
  }
}

// Blends a piece like the other copiers, but takes its key pixels out of the region instead of
// colouring them. The rectangles are inclusive, hence the added 1 in the counts. The region must
// use the bitmap's coordinates.
void CopyMaskedCutRegion(TRect destination, TRect source, TBitmap* bitmap, const TkMaskData& entry, TColor key,
                         win::HRGN region, TBitmap* sourceBitmap) {
  if (destination.left < 0 || destination.top < 0 || source.left < 0 || source.top < 0) return;
  if (!bitmap || bitmap->Width() < 2 || bitmap->Height() < 2) return;
  // A master entry without a mask is copied as it stands and leaves the region alone.
  if (!entry.OwnBitmap && entry.MaskMode == 0) {
    if (sourceBitmap)
      PlainCopy(bitmap, destination.left, destination.top, RectWidth(source) + 1, RectHeight(source) + 1, sourceBitmap,
                source.left, source.top);
    return;
  }
  if (!entry.OwnerManager || !Is24(bitmap) || !Is24(sourceBitmap)) return;
  const int32_t maskRows = entry.OwnBitmap ? sourceBitmap->Height() / 2 : RectHeight(entry.SourceRect) / 2;
  // The last picture row, in the source bitmap's own coordinates.
  const int32_t lastRow = (entry.OwnBitmap ? 0 : entry.SourceRect.top) + maskRows - 1;
  int32_t rows = std::min({RectHeight(source), RectHeight(destination), bitmap->Height() - destination.top - 1,
                           lastRow - source.top}) +
                 1;
  int32_t cols = std::min(RectWidth(destination), RectWidth(source)) + 1;
  cols = std::min({cols, bitmap->Width() - destination.left, sourceBitmap->Width() - source.left});
  rows = std::min(rows, sourceBitmap->Height() - maskRows - source.top);
  // Resolves a system colour to its real value, since the pixels hold plain colours.
  const uint32_t rgb = forms::ColorToRGB(key);
  // Removes columns from up to but not including to in one row. With no region the picture is
  // still drawn, just not cut. The helper region is made here and so must be deleted here, or each
  // run would leak a handle.
  auto cut = [&](int32_t y, int32_t from, int32_t to) {
    if (from >= to || !region) return;
    win::HRGN piece = win::CreateRectRgn(from, y, to, y + 1);
    win::CombineRgn(region, region, piece, win::RGN_DIFF);
    win::DeleteObject(piece);
  };
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t y = destination.top + row;
    uint8_t* d = PixelAddress(bitmap, destination.left, y);
    const uint8_t* p = PixelAddress(sourceBitmap, source.left, source.top + row);
    const uint8_t* k = PixelAddress(sourceBitmap, source.left, source.top + row + maskRows);
    // Neighbouring key pixels are gathered into one run, so the region is changed once per run and
    // not once per pixel.
    int32_t runStart = -1;
    for (int32_t col = 0; col < cols; ++col, d += 3, p += 3, k += 3) {
      const int32_t x = destination.left + col;
      if (PixelIs(p, static_cast<TColor>(rgb))) {
        if (runStart < 0) runStart = x;
        continue;
      }
      if (runStart >= 0) cut(y, runStart, x), runStart = -1;
      for (int ch = 0; ch < 3; ++ch) d[ch] = MaskBlend(d[ch], p[ch], k[ch]);
    }
    // A run that reaches the end of the row has no following pixel to close it.
    if (runStart >= 0) cut(y, runStart, destination.left + cols);
  }
}

// Takes one of three ways: own bitmap with mask, master with mask, or master without. In the
// masked ways only the corners get the parent's background; edges and centre are given an empty
// reference, so their key pixels follow the copier's rule for no parent.
void DrawNinePart(TBitmap* bitmap, TRect d, bool fillCentre, int32_t state, const TkMaskData& entry,
                  const TBgCacheRef& parent) {
  if (!Is24(bitmap)) return;
  TkNinePartGeometry g;
  if (!NinePartGeometry(entry, state, RectWidth(d), RectHeight(d), g)) return;
  const TBgCacheRef none{};
  if (entry.OwnBitmap) {
    TBitmap* own = entry.OwnBitmap.get();
    ForEachPiece(g, d, true, fillCentre,
                 [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, bool corner) {
                   // The pieces come relative to the state's picture; this makes them positions in
                   // the whole source bitmap.
                   const int32_t ax = g.StateLeft + sx, ay = g.SourceTop + sy;
                   CopyMaskedOwnBitmap(forms::Rect(x, y, x + w, y + h), forms::Rect(ax, ay, ax + w, ay + h), bitmap,
                                       corner ? parent : none, own);
                 });
    return;
  }
  TBitmap* master = MasterOf(entry);
  if (!Is24(master)) return;
  if (entry.MaskMode > 0) {
    ForEachPiece(g, d, false, fillCentre,
                 [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, bool corner) {
                   const int32_t ax = g.StateLeft + sx, ay = g.SourceTop + sy;
                   CopyMaskedFromMaster(forms::Rect(x, y, x + w, y + h), forms::Rect(ax, ay, ax + w, ay + h), bitmap,
                                        entry, corner ? parent : none);
                 });
    return;
  }
  // No mask: keyed corners, plain edges that start right after them.
  const int32_t pw = g.PartWidth, ph = g.PartHeight, cw = g.CornerWidth, cwr = g.CornerWidthRight;
  const int32_t ch = g.CornerHeight, chb = g.CornerHeightBottom, pic = g.PictureHeight;
  const int32_t sl = g.StateLeft, st = g.SourceTop;
  KeyedCopy(bitmap, d.left, d.top, cw, ch, master, sl, st);
  KeyedCopy(bitmap, d.left, d.bottom - chb, cw, chb, master, sl, st + pic - chb);
  KeyedCopy(bitmap, d.right - cwr, d.bottom - chb, cwr, chb, master, sl + 3 * pw - cwr, st + pic - chb);
  KeyedCopy(bitmap, d.right - cwr, d.top, cwr, ch, master, sl + 3 * pw - cwr, st);
  forms::TCanvas* dc = bitmap->Canvas();
  forms::TCanvas* mc = master->Canvas();
  // Fills one side between two corners. In stretch mode a single part is drawn out over the whole
  // length; otherwise it is repeated and the last copy cut, so length 25 with step 10 gives 10, 10
  // and 5.
  auto edge = [&](int32_t x, int32_t y, int32_t length, bool vertical, int32_t thick, int32_t sx, int32_t sy) {
    if (length <= 0 || thick <= 0) return;
    const int32_t step = vertical ? ph : pw;
    if (entry.StretchMode) {
      if (vertical)
        win::StretchBlt(dc->Handle(), x, y, thick, length, mc->Handle(), sx, sy, thick, ph, win::SRCCOPY);
      else
        win::StretchBlt(dc->Handle(), x, y, length, thick, mc->Handle(), sx, sy, pw, thick, win::SRCCOPY);
      return;
    }
    for (int32_t at = 0; at < length; at += step) {
      const int32_t n = std::min(step, length - at);
      if (vertical)
        PlainCopy(bitmap, x, y + at, thick, n, master, sx, sy);
      else
        PlainCopy(bitmap, x + at, y, n, thick, master, sx, sy);
    }
  };
  edge(d.left, d.top + ch, d.bottom - chb - d.top - ch, true, cw, sl, st + ph);
  edge(d.right - cwr, d.top + ch, d.bottom - chb - d.top - ch, true, cwr, sl + 3 * pw - cwr, st + ph);
  edge(d.left + cw, d.top, d.right - cwr - d.left - cw, false, ch, sl + pw, st);
  edge(d.left + cw, d.bottom - chb, d.right - cwr - d.left - cw, false, chb, sl + pw, st + pic - chb);
  // A corner limit also leaves the centre unpainted on this path, even when fillCentre is set.
  if (!fillCentre || entry.CornerLimit != 0) return;
  if (entry.StretchMode) {
    win::StretchBlt(dc->Handle(), d.left + pw, d.top + ch, d.right - cw - d.left - pw, d.bottom - ch - d.top - ch,
                    mc->Handle(), sl + pw, st + ph, cw, ch, win::SRCCOPY);
    return;
  }
  for (int32_t y = d.top + ch; y < d.bottom - chb; y += ph)
    for (int32_t x = d.left + pw; x < d.right - cwr; x += pw)
      PlainCopy(bitmap, x, y, std::min(pw, d.right - cwr - x), std::min(ph, d.bottom - chb - y), master, sl + pw,
                st + ph);
}

// Covers the whole bitmap, so the region has to share its origin at the top left. Key pixels in
// edges and centre are cut out as well as those in corners.
void DrawNinePartCutRegion(TBitmap* bitmap, win::HRGN region, bool fillCentre, int32_t state, const TkMaskData& entry) {
  if (!Is24(bitmap)) return;
  const TRect d = forms::Rect(0, 0, bitmap->Width(), bitmap->Height());
  if (entry.OwnBitmap && (d.right <= 2 || d.bottom <= 2)) return;
  TkNinePartGeometry g;
  if (!NinePartGeometry(entry, state, d.right, d.bottom, g)) return;
  TBitmap* source = entry.OwnBitmap ? entry.OwnBitmap.get() : MasterOf(entry);
  if (!Is24(source)) return;
  const bool plain = !entry.OwnBitmap && entry.MaskMode == 0;
  ForEachPiece(g, d, static_cast<bool>(entry.OwnBitmap), fillCentre,
               [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, bool) {
                 const int32_t ax = g.StateLeft + sx, ay = g.SourceTop + sy;
                 // An empty piece has to stop here: made inclusive below, its right or bottom
                 // would lie before its left or top, and the copier adds 1 again.
                 if (w <= 0 || h <= 0) return;
                 if (plain) return PlainCopy(bitmap, x, y, w, h, source, ax, ay);
                 CopyMaskedCutRegion(forms::Rect(x, y, x + w - 1, y + h - 1),
                                     forms::Rect(ax, ay, ax + w - 1, ay + h - 1), bitmap, entry, kSkinKeyColor, region,
                                     source);
               });
}

void DrawStateImage(TBitmap* bitmap, forms::TPoint point, int32_t state, const TkMaskData& entry, int32_t blendMode) {
  if (!Is24(bitmap)) return;
  // At least one state keeps the division below valid. An own bitmap is thus still drawn with a
  // count of 0, while a master entry is turned away further down.
  const int32_t n = std::max<int32_t>(entry.StateCount, 1);
  const int32_t w = RectWidth(entry.SourceRect) / n, h = RectHeight(entry.SourceRect) / (entry.MaskMode + 1);
  // With a source rectangle from 40 to 100 and 3 states, w is 20 and state 1 is read from 60 to
  // 80.
  const int32_t s = std::clamp(state, 0, n - 1);
  TRect src = forms::Rect(entry.SourceRect.left + s * w, entry.SourceRect.top, entry.SourceRect.left + (s + 1) * w,
                          entry.SourceRect.top + h);
  // The part that would fall left of or above the bitmap is cut off.
  if (point.x < 0) src.left -= point.x, point.x = 0;
  if (point.y < 0) src.top -= point.y, point.y = 0;
  if (RectWidth(src) <= 0 || RectHeight(src) <= 0) return;
  const TRect dst = forms::Rect(point.x, point.y, point.x + RectWidth(src), point.y + RectHeight(src));
  if (entry.OwnBitmap) {
    // The own bitmap's picture starts at its top-left; its state columns
    // are relative to it.
    TRect own = src;
    own.left -= entry.SourceRect.left, own.right -= entry.SourceRect.left;
    own.top -= entry.SourceRect.top, own.bottom -= entry.SourceRect.top;
    CopyMaskedPart(dst, forms::Rect(own.left, own.top, own.right - 1, own.bottom - 1), bitmap, entry, blendMode,
                   entry.OwnBitmap.get());
    return;
  }
  TBitmap* master = MasterOf(entry);
  if (!Is24(master) || entry.StateCount <= 0) return;
  if (entry.MaskMode == 0) {
    // Without a mask, mode 1 draws the picture at full strength and any other mode mixes it half
    // and half; both leave out the key colour.
    if (blendMode == 1)
      KeyedCopy(bitmap, dst.left, dst.top, RectWidth(src), RectHeight(src), master, src.left, src.top);
    else
      BlendPictureAt(bitmap, dst.left, dst.top, kSkinKeyColor, 0.5, src, master);
    return;
  }
  // CopyMaskedPart counts its rectangles as inclusive, so the exclusive right and bottom are taken
  // back by one.
  CopyMaskedPart(forms::Rect(dst.left, dst.top, dst.right - 1, dst.bottom - 1),
                 forms::Rect(src.left, src.top, src.right - 1, src.bottom - 1), bitmap, entry, blendMode, master);
}

}  // namespace skins
