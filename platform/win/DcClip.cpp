// Clip regions selected into DCs, and regions painted through them.
#include "platform/win/Dc.h"
#include "platform/win/GdiInternal.h"
#include "platform/win/Region.h"
#include "platform/win/Shapes.h"

namespace win {

using namespace gdi;

// Keeps a DC's clip as an optional list of device rectangles and paints regions through it. Clip
// changes combine the given region with the stored list and answer with the kind that GetClipBox
// reports. The painting calls share one helper, which resolves both handles, opens a draw scope,
// asks its caller for a paint and fills the region one rectangle at a time. Framing builds a
// temporary region and hands it to the fill.
int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  auto dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (!region) {
    if (mode != RGN_COPY) return ERROR;
    dc->s.clip.reset();
  } else {
    auto r = FindRegion(region);
    if (!r || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // With no clip set, the region combines with kEverything, so RGN_DIFF on a fresh DC leaves all
    // but the region.
    const Region current = Region::FromRects(dc->s.clip ? *dc->s.clip : RectList{kEverything});
    Region result;
    switch (mode) {
      case RGN_AND: result = current.Intersect(r->region); break;
      case RGN_OR: result = current.Union(r->region); break;
      case RGN_XOR: result = current.Xor(r->region); break;
      case RGN_DIFF: result = current.Subtract(r->region); break;
      default: result = r->region; break;
    }
    // An empty result is stored as an empty list, which still counts as a clip: GetClipRgn then
    // returns 1, not 0.
    dc->s.clip = result.Rects();
  }
  RECT box;
  return GetClipBox(hdc, &box);
}

int GetClipRgn(HDC hdc, HRGN region) {
  auto dc = FindDC(hdc);
  auto r = FindRegion(region);
  if (!dc || !r) return -1;
  if (!dc->s.clip) return 0;
  r->region = Region::FromRects(*dc->s.clip);
  return 1;
}

namespace {

template <class F>
BOOL PaintRegion(HDC hdc, HRGN region, F paintFor) {
  auto dc = FindDC(hdc);
  auto r = FindRegion(region);
  if (!dc || !r) return FALSE;
  DrawScope scope(*dc, true);
  Raster raster(scope);
  auto paint = paintFor(*dc);
  if (!paint) return TRUE;
  // Painted regions are logical and move with the origins, unlike clip regions, which are taken as
  // device coordinates.
  for (const RECT& rect : r->region.Rects()) raster.Rect(dc->ToDevice(rect), *paint);
  return TRUE;
}

}  // namespace

namespace gdi {
std::shared_ptr<Brush> ResolveBrush(HBRUSH brush);
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  auto b = ResolveBrush(brush);
  if (!b) return FALSE;
  return PaintRegion(hdc, region, [&](DeviceContext& dc) {
    auto p = BrushPaint(dc, b.get());
    // A fill ignores the DC's mix mode; PaintRgn keeps what BrushPaint gives.
    if (p) p->rop2 = R2_COPYPEN;
    return p;
  });
}

BOOL PaintRgn(HDC hdc, HRGN region) {
  return PaintRegion(hdc, region, [&](DeviceContext& dc) { return BrushPaint(dc); });
}

BOOL InvertRgn(HDC hdc, HRGN region) {
  return PaintRegion(hdc, region, [&](DeviceContext& dc) { return std::optional<Paint>(SolidPaint(dc, 0, R2_NOT)); });
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
  auto r = FindRegion(region);
  if (!r || width < 0 || height < 0) return FALSE;
  // The frame is what the region loses when shrunk by the frame's width
  // and height from every side.
  const Region& whole = r->region;
  // For a region spanning x 0 to 10 and width 2, the shifted copies span 2 to 12 and -2 to 8, so
  // the inner part spans 2 to 8 and the frame keeps 0 to 2 and 8 to 10.
  const Region inner = whole.Intersect(whole.Offsetted(width, 0))
                           .Intersect(whole.Offsetted(-width, 0))
                           .Intersect(whole.Offsetted(0, height))
                           .Intersect(whole.Offsetted(0, -height));
  HRGN frame = CreateRegionHandle(whole.Subtract(inner));
  const BOOL ok = FillRgn(hdc, frame, brush);
  DeleteObject(frame);
  return ok;
}

}  // namespace win
