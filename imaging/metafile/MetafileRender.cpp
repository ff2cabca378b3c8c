#include "imaging/metafile/MetafileRender.h"

#include <cairo.h>
#include <dlfcn.h>
#include <emf2svg.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <iconv.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

// The player's headers define short macros (U16, U32): they come last.
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/font.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
#include <libwmf/gd/gd.h>

#include "imaging/metafile/MetafileBitmaps.h"
#include "imaging/metafile/MetafileRecords.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging::metafile {

namespace {

constexpr auto Le16 = rtl::LeU16;
constexpr auto Le32 = rtl::LeU32;
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------------------
// Standard metafiles

// The picture's frame in the logical units the first records draw in,
// one unit larger all round so that no edge is left unpainted. With the
// placeable header it is the header's frame (the player maps it onto the
// picture until the records set a window). Without one the player starts
// in its default mapping, one logical unit to a point from the origin, so
// the frame is the box it measured in points, rounded outwards. False
// when the frame leaves the records' 16-bit coordinates.
struct TFrame {
  int32_t left, top, right, bottom;
};
bool BackgroundFrame(const THeaderInfo& p, const wmfD_Rect& box, TFrame& frame) {
  if (p.Kind == TKind::Placeable) {
    frame = {std::min(p.Left, p.Right) - 1, std::min(p.Top, p.Bottom) - 1, std::max(p.Left, p.Right) + 1,
             std::max(p.Top, p.Bottom) + 1};
  } else {
    const double left = std::floor(box.TL.x) - 1, top = std::floor(box.TL.y) - 1;
    const double right = std::ceil(box.BR.x) + 1, bottom = std::ceil(box.BR.y) + 1;
    if (!(left >= INT16_MIN && top >= INT16_MIN && right <= INT16_MAX && bottom <= INT16_MAX)) return false;
    frame = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  }
  frame.left = std::max<int32_t>(frame.left, INT16_MIN);
  frame.top = std::max<int32_t>(frame.top, INT16_MIN);
  frame.right = std::min<int32_t>(frame.right, INT16_MAX);
  frame.bottom = std::min<int32_t>(frame.bottom, INT16_MAX);
  return true;
}

// The records, in front of the metafile's own, that paint the background:
// a solid brush and a null pen in the first two object slots, a rectangle
// over the frame, and both objects deleted again, so that the metafile's
// own objects take the slots they would have taken. The device context is
// saved first and restored before the deletion, so that a metafile drawing
// with the default brush and pen gets them, not the deleted objects (the
// player divides by a deleted pattern's zero size).
std::vector<uint8_t> WithBackground(const uint8_t* data, size_t size, bool placeable, const TFrame& frame,
                                    uint32_t background) {
  const size_t at = placeable ? 22 : 0;
  if (size < at + 18 || Le16(data + at + 2) != 9) return {};
  std::vector<uint8_t> records;
  auto word = [&](int32_t v) {
    records.push_back(static_cast<uint8_t>(v));
    records.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto record = [&](uint16_t function, std::initializer_list<int32_t> words) {
    const uint32_t length = static_cast<uint32_t>(3 + words.size());
    word(static_cast<int32_t>(length & 0xFFFF));
    word(static_cast<int32_t>(length >> 16));
    word(function);
    for (int32_t w : words) word(w);
  };
  // The records hold colours as 0x00BBGGRR.
  const uint32_t colour = (background >> 16 & 0xFF) | (background & 0xFF00) | (background & 0xFF) << 16;
  record(0x001E, {});  // save the context
  record(0x02FC, {0, static_cast<int32_t>(colour & 0xFFFF), static_cast<int32_t>(colour >> 16), 0});  // brush
  record(0x012D, {0});
  record(0x02FA, {5, 0, 0, 0, 0});  // null pen
  record(0x012D, {1});
  record(0x041B, {frame.bottom, frame.right, frame.top, frame.left});
  record(0x0127, {-1});  // restore it
  record(0x01F0, {0});
  record(0x01F0, {1});
  std::vector<uint8_t> out(data, data + at + 18);
  uint8_t* header = out.data() + at;
  const uint32_t words = Le32(header + 6) + static_cast<uint32_t>(records.size() / 2);
  Put32(header + 6, words);
  if (Le16(header + 10) < 2) Put16(header + 10, 2);
  if (Le32(header + 12) < 8) Put32(header + 12, 8);
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), data + at + 18, data + size);
  return out;
}

// The picture device's own drawing, called for what it draws at a cost
// of the area drawn.
struct TDevice {
  void (*ellipse)(wmfAPI*, wmfDrawArc_t*);  // the outline alone
  void (*arc)(wmfAPI*, wmfDrawArc_t*);
  void (*pie)(wmfAPI*, wmfDrawArc_t*);
  void (*chord)(wmfAPI*, wmfDrawArc_t*);
  void (*line)(wmfAPI*, wmfDrawLine_t*);
  void (*polyline)(wmfAPI*, wmfPolyLine_t*);
  void (*polygon)(wmfAPI*, wmfPolyLine_t*);
  void (*polypolygon)(wmfAPI*, wmfPolyPoly_t*);
  void (*rectangle)(wmfAPI*, wmfDrawRectangle_t*);
  void (*text)(wmfAPI*, wmfDrawText_t*);
};
TDevice g_device{};
// The frame being drawn, in the player's points, and the picture's pixels
// per point across and down.
wmfD_Rect g_frame{};
double g_pixelsAcross = 1, g_pixelsDown = 1;

struct TPoint {
  double x, y;
};

// Adds the points of the ellipse around (cx, cy) with semi-axes rx and ry,
// `count` of them from angle 0, turning the other way when `backwards`;
// `closed` repeats the first point at the end.
void AddEllipse(std::vector<TPoint>& points, double cx, double cy, double rx, double ry, int count, bool backwards,
                bool closed) {
  const double turn = backwards ? -2.0 * M_PI : 2.0 * M_PI;
  for (int i = 0; i < count + (closed ? 1 : 0); ++i) {
    const double a = turn * (i % count) / count;
    points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

// So many points that the polygon strays from an ellipse of semi-axes rx
// and ry (in points) by about a quarter of a pixel, within bounds.
int EllipseSteps(double rx, double ry) {
  const double r = std::max(rx * g_pixelsAcross, ry * g_pixelsDown);
  if (!(r > 1)) return 16;
  const double steps = M_PI / std::acos(1.0 - 0.25 / r);
  return static_cast<int>(std::clamp(std::ceil(steps), 16.0, 2048.0));
}

// Cuts the polygon off at one side of the clip box: `inside` tells the
// points kept, `cross` where an edge meets that side.
template <typename Inside, typename Cross>
void ClipSide(std::vector<TPoint>& polygon, Inside inside, Cross cross) {
  std::vector<TPoint> out;
  out.reserve(polygon.size() + 8);
  for (size_t i = 0; i < polygon.size(); ++i) {
    const TPoint& a = polygon[i];
    const TPoint& b = polygon[(i + 1) % polygon.size()];
    const bool in = inside(a);
    if (in) out.push_back(a);
    if (in != inside(b)) out.push_back(cross(a, b));
  }
  polygon.swap(out);
}

// The picture with a margin of eight pixels round it, in points.
struct TBox {
  double left, top, right, bottom;
};
TBox ClipBox() {
  return {g_frame.TL.x - 8 / g_pixelsAcross, g_frame.TL.y - 8 / g_pixelsDown, g_frame.BR.x + 8 / g_pixelsAcross,
          g_frame.BR.y + 8 / g_pixelsDown};
}
// The polygon cut off a few pixels outside the picture, as the device's
// points; empty when nothing of it is left. The device fills every scan
// line a polygon spans, and a crafted file's coordinates reach a million
// pixels beyond it. The edges the cut adds lie outside the picture.
std::vector<wmfD_Coord> ClippedRing(std::vector<TPoint> polygon) {
  const TBox box = ClipBox();
  const double left = box.left, top = box.top, right = box.right, bottom = box.bottom;
  const auto atX = [](const TPoint& a, const TPoint& b, double x) {
    return TPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
  };
  const auto atY = [](const TPoint& a, const TPoint& b, double y) {
    return TPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
  };
  ClipSide(
      polygon, [&](const TPoint& p) { return p.x >= left; }, [&](auto& a, auto& b) { return atX(a, b, left); });
  ClipSide(
      polygon, [&](const TPoint& p) { return p.x <= right; }, [&](auto& a, auto& b) { return atX(a, b, right); });
  ClipSide(
      polygon, [&](const TPoint& p) { return p.y >= top; }, [&](auto& a, auto& b) { return atY(a, b, top); });
  ClipSide(
      polygon, [&](const TPoint& p) { return p.y <= bottom; }, [&](auto& a, auto& b) { return atY(a, b, bottom); });
  std::vector<wmfD_Coord> points;
  points.reserve(polygon.size());
  for (const TPoint& p : polygon) {
    const wmfD_Coord c{static_cast<float>(p.x), static_cast<float>(p.y)};
    if (points.empty() || c.x != points.back().x || c.y != points.back().y) points.push_back(c);
  }
  if (points.size() < 3 || points.size() > UINT16_MAX) points.clear();
  return points;
}

// Fills the polygon with `brush` and no pen, cut off a few pixels outside
// the picture first (`ClippedRing`).
void FillPolygon(wmfAPI* api, wmfDC* dc, wmfBrush* brush, std::vector<TPoint> polygon) {
  std::vector<wmfD_Coord> points = ClippedRing(std::move(polygon));
  if (points.empty()) return;
  wmfPen* pen = dc->pen;
  wmfBrush* savedBrush = dc->brush;
  wmfPen none = *pen;
  none.lopnStyle = static_cast<U16>((none.lopnStyle & ~PS_STYLE_MASK) | PS_NULL);
  dc->pen = &none;
  dc->brush = brush;
  wmfPolyLine_t shape{};
  shape.dc = dc;
  shape.pt = points.data();
  shape.count = static_cast<U16>(points.size());
  g_device.polygon(api, &shape);
  dc->pen = pen;
  dc->brush = savedBrush;
}

// Pens up to this many pixels wide are the device's own.
constexpr double kWidePenPixels = 4;
bool IsWide(const wmfPen* pen) {
  if ((pen->lopnStyle & PS_STYLE_MASK) == PS_NULL) return false;
  return std::max(std::fabs(pen->width) * g_pixelsAcross, std::fabs(pen->height) * g_pixelsDown) > kWidePenPixels;
}

// The device draws an outline by stamping the pen at every point of it,
// so a wide pen costs its area at every pixel of the outline: a crafted
// file's pen of ten thousand pixels around an ellipse reaching a million
// pixels outside the picture costs minutes. A wide pen's outline is drawn
// instead as the ring it covers, filled in the pen's colour: the ellipse
// grown by half the pen less the ellipse shrunk by half of it (inside the
// box: the ellipse less the ellipse shrunk by the whole pen), or the grown
// ellipse whole where the pen is wider than the ellipse. Its dashes are
// not drawn. False for thin and null pens.
bool DrawnAsRing(wmfAPI* api, wmfDrawArc_t* arc) {
  const wmfPen* pen = arc->dc->pen;
  if (!IsWide(pen)) return false;
  const uint32_t style = pen->lopnStyle & PS_STYLE_MASK;
  const double penX = std::fabs(pen->width), penY = std::fabs(pen->height);
  const double cx = (arc->TL.x + arc->BR.x) / 2.0, cy = (arc->TL.y + arc->BR.y) / 2.0;
  const double rx = std::fabs(arc->BR.x - arc->TL.x) / 2.0, ry = std::fabs(arc->BR.y - arc->TL.y) / 2.0;
  const bool inside = style == PS_INSIDEFRAME;
  const double outerX = inside ? rx : rx + penX / 2, outerY = inside ? ry : ry + penY / 2;
  const double innerX = inside ? rx - penX : rx - penX / 2, innerY = inside ? ry - penY : ry - penY / 2;
  wmfBrush colour = *arc->dc->brush;
  colour.lbStyle = BS_SOLID;
  colour.lbColor = pen->lopnColor;
  std::vector<TPoint> ring;
  if (innerX > 0 && innerY > 0) {
    // One polygon: around the outer ellipse, across to the inner one and
    // round it the other way, so that the hole stays empty under either
    // fill rule.
    AddEllipse(ring, cx, cy, outerX, outerY, EllipseSteps(outerX, outerY), false, true);
    AddEllipse(ring, cx, cy, innerX, innerY, EllipseSteps(innerX, innerY), true, true);
  } else {
    AddEllipse(ring, cx, cy, outerX, outerY, EllipseSteps(outerX, outerY), false, false);
  }
  FillPolygon(api, arc->dc, &colour, std::move(ring));
  return true;
}

// An ellipse filled with the brush as the polygon of its points every
// degree, without a pen, and then outlined (a polygon's outline drawn with
// a wide pen would cost a wide line per point).
void FilledEllipse(wmfAPI* api, wmfDrawArc_t* arc) {
  if (arc->dc->brush->lbStyle != BS_NULL) {
    std::vector<TPoint> points;
    AddEllipse(points, (arc->TL.x + arc->BR.x) / 2.0, (arc->TL.y + arc->BR.y) / 2.0, (arc->BR.x - arc->TL.x) / 2.0,
               (arc->BR.y - arc->TL.y) / 2.0, 360, false, false);
    FillPolygon(api, arc->dc, arc->dc->brush, std::move(points));
  }
  if (DrawnAsRing(api, arc)) return;
  g_device.ellipse(api, arc);
}

// Wide pens on the other shapes. The device stamps the pen's rectangle at
// every point of a line, arc or outline, at a cost of the pen's area per
// point; a wide pen's stroke is drawn instead as the shapes the rectangle
// sweeps, and the shape's fill by the device without its pen.

// The shape drawn by `draw` with the context's pen left out.
template <typename Shape>
void WithoutPen(wmfAPI* api, void (*draw)(wmfAPI*, Shape*), Shape* shape) {
  if (shape->dc->brush->lbStyle == BS_NULL) return;
  wmfPen* pen = shape->dc->pen;
  wmfPen none = *pen;
  none.lopnStyle = static_cast<U16>((none.lopnStyle & ~PS_STYLE_MASK) | PS_NULL);
  shape->dc->pen = &none;
  draw(api, shape);
  shape->dc->pen = pen;
}

// The convex hull of the points, counter-clockwise (in the device's
// coordinates, y down: clockwise on the picture).
std::vector<TPoint> Hull(std::vector<TPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const TPoint& a, const TPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  const auto turn = [](const TPoint& o, const TPoint& a, const TPoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<TPoint> hull(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

// Whether the convex polygon (as Hull gives it) holds the point.
bool HullHolds(const std::vector<TPoint>& hull, const TPoint& q) {
  if (hull.size() < 3) return false;
  for (size_t i = 0; i < hull.size(); ++i) {
    const TPoint& a = hull[i];
    const TPoint& b = hull[(i + 1) % hull.size()];
    if ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) < 0) return false;
  }
  return true;
}

// Strokes the path (`closed`: back to its first point) with the wide pen:
// each segment as the hull of the pen's rectangle at both its ends, in the
// pen's colour. Once one covers the whole picture, the rest adds nothing.
void StrokeWide(wmfAPI* api, wmfDC* dc, const std::vector<TPoint>& path, bool closed) {
  if (path.empty()) return;
  for (const TPoint& p : path)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  const wmfPen* pen = dc->pen;
  wmfBrush colour = *dc->brush;
  colour.lbStyle = BS_SOLID;
  colour.lbColor = pen->lopnColor;
  const double halfX = std::fabs(pen->width) / 2, halfY = std::fabs(pen->height) / 2;
  const TBox box = ClipBox();
  const std::vector<TPoint> picture = {
      {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
  const size_t segments = closed ? path.size() : std::max<size_t>(path.size() - 1, 1);
  for (size_t i = 0; i < segments; ++i) {
    std::vector<TPoint> corners;
    for (const TPoint& p : {path[i], path[(i + 1) % path.size()]})
      for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0}) corners.push_back({p.x + sx * halfX, p.y + sy * halfY});
    std::vector<TPoint> hull = Hull(std::move(corners));
    if (std::all_of(picture.begin(), picture.end(), [&](const TPoint& q) { return HullHolds(hull, q); })) {
      FillPolygon(api, dc, &colour, picture);
      return;
    }
    FillPolygon(api, dc, &colour, std::move(hull));
  }
}

std::vector<TPoint> PathOf(const wmfD_Coord* points, size_t count) {
  std::vector<TPoint> path;
  path.reserve(count);
  for (size_t i = 0; i < count; ++i) path.push_back({points[i].x, points[i].y});
  return path;
}

void WideLine(wmfAPI* api, wmfDrawLine_t* line) {
  if (!IsWide(line->dc->pen)) return g_device.line(api, line);
  StrokeWide(api, line->dc, {{line->from.x, line->from.y}, {line->to.x, line->to.y}}, false);
}

void WidePolyline(wmfAPI* api, wmfPolyLine_t* line) {
  if (!IsWide(line->dc->pen)) return g_device.polyline(api, line);
  StrokeWide(api, line->dc, PathOf(line->pt, line->count), false);
}

// The shape's outline drawn by `draw` with the context's brush left out.
template <typename Shape>
void WithoutBrush(wmfAPI* api, void (*draw)(wmfAPI*, Shape*), Shape* shape) {
  if ((shape->dc->pen->lopnStyle & PS_STYLE_MASK) == PS_NULL) return;
  wmfBrush* brush = shape->dc->brush;
  wmfBrush none = *brush;
  none.lbStyle = BS_NULL;
  shape->dc->brush = &none;
  draw(api, shape);
  shape->dc->brush = brush;
}

// Polygons are filled cut off at the picture (`ClippedRing`) whatever their
// pen, then outlined: by the device for a thin pen, whose lines it clips
// itself, or as the wide pen sweeps.
void WidePolygon(wmfAPI* api, wmfPolyLine_t* polygon) {
  if (polygon->dc->brush->lbStyle != BS_NULL)
    FillPolygon(api, polygon->dc, polygon->dc->brush, PathOf(polygon->pt, polygon->count));
  if (!IsWide(polygon->dc->pen)) return WithoutBrush(api, g_device.polygon, polygon);
  StrokeWide(api, polygon->dc, PathOf(polygon->pt, polygon->count), true);
}

// The rings filled together, as the context's fill mode takes them, each
// cut off at the picture; a ring with nothing left inside is left out.
void FillPolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons) {
  std::vector<std::vector<wmfD_Coord>> rings;
  for (U16 i = 0; i < polygons->npoly; ++i)
    if (auto ring = ClippedRing(PathOf(polygons->pt[i], polygons->count[i])); !ring.empty())
      rings.push_back(std::move(ring));
  if (rings.empty()) return;
  std::vector<wmfD_Coord*> points;
  std::vector<U16> counts;
  for (auto& ring : rings) {
    points.push_back(ring.data());
    counts.push_back(static_cast<U16>(ring.size()));
  }
  wmfPolyPoly_t clipped = *polygons;
  clipped.pt = points.data();
  clipped.count = counts.data();
  clipped.npoly = static_cast<U16>(rings.size());
  WithoutPen(api, g_device.polypolygon, &clipped);
}

void WidePolyPolygon(wmfAPI* api, wmfPolyPoly_t* polygons) {
  FillPolyPolygon(api, polygons);
  if (!IsWide(polygons->dc->pen)) return WithoutBrush(api, g_device.polypolygon, polygons);
  for (U16 i = 0; i < polygons->npoly; ++i)
    StrokeWide(api, polygons->dc, PathOf(polygons->pt[i], polygons->count[i]), true);
}

// A rectangle's outline, inside the box for an inside-frame pen. The
// device draws a rounded one's outline square, and so is this.
void WideRectangle(wmfAPI* api, wmfDrawRectangle_t* rect) {
  const wmfPen* pen = rect->dc->pen;
  if (!IsWide(pen)) return g_device.rectangle(api, rect);
  WithoutPen(api, g_device.rectangle, rect);
  double left = std::min(rect->TL.x, rect->BR.x), right = std::max(rect->TL.x, rect->BR.x);
  double top = std::min(rect->TL.y, rect->BR.y), bottom = std::max(rect->TL.y, rect->BR.y);
  if ((pen->lopnStyle & PS_STYLE_MASK) == PS_INSIDEFRAME) {
    const double halfX = std::min(std::fabs(pen->width) / 2, (right - left) / 2);
    const double halfY = std::min(std::fabs(pen->height) / 2, (bottom - top) / 2);
    left += halfX, right -= halfX, top += halfY, bottom -= halfY;
  }
  StrokeWide(api, rect->dc, {{left, top}, {right, top}, {right, bottom}, {left, bottom}}, true);
}

// The points of an arc of the ellipse in the box, from its start to its
// end (both relative to the centre) with the angle growing, as the device
// draws it.
std::vector<TPoint> ArcPath(const wmfDrawArc_t* arc) {
  const double cx = (arc->TL.x + arc->BR.x) / 2.0, cy = (arc->TL.y + arc->BR.y) / 2.0;
  const double rx = std::fabs(arc->BR.x - arc->TL.x) / 2.0, ry = std::fabs(arc->BR.y - arc->TL.y) / 2.0;
  const auto angle = [&](const wmfD_Coord& p) { return std::atan2(ry > 0 ? p.y / ry : 0, rx > 0 ? p.x / rx : 0); };
  const double from = angle(arc->start);
  double to = angle(arc->end);
  if (!(to > from)) to += 2 * M_PI;
  if (!std::isfinite(from) || !std::isfinite(to)) return {};
  const int steps = std::max(2, static_cast<int>(std::ceil(EllipseSteps(rx, ry) * (to - from) / (2 * M_PI))));
  std::vector<TPoint> path;
  for (int i = 0; i <= steps; ++i) {
    const double a = from + (to - from) * i / steps;
    path.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return path;
}

void WideArc(wmfAPI* api, wmfDrawArc_t* arc) {
  if (!IsWide(arc->dc->pen)) return g_device.arc(api, arc);
  StrokeWide(api, arc->dc, ArcPath(arc), false);
}

void WidePie(wmfAPI* api, wmfDrawArc_t* arc) {
  if (!IsWide(arc->dc->pen)) return g_device.pie(api, arc);
  WithoutPen(api, g_device.pie, arc);
  std::vector<TPoint> path = ArcPath(arc);
  path.push_back({(arc->TL.x + arc->BR.x) / 2.0, (arc->TL.y + arc->BR.y) / 2.0});
  StrokeWide(api, arc->dc, path, true);
}

void WideChord(wmfAPI* api, wmfDrawArc_t* arc) {
  if (!IsWide(arc->dc->pen)) return g_device.chord(api, arc);
  WithoutPen(api, g_device.chord, arc);
  StrokeWide(api, arc->dc, ArcPath(arc), true);
}

// ---------------------------------------------------------------------------
// Text

// The device renders every character as a whole glyph at the font's size
// before it sets the few pixels of it that fall in the picture: a crafted
// font 32767 units high over a frame of a few units makes each of them
// hundreds of millions of pixels, seconds a character, and an allocation
// the player does not check. Text whose glyphs together would cover more
// than the picture has pixels is filled here instead, as the outlines of
// its glyphs cut to the picture, and text that lies wholly outside the
// picture is not drawn at all.
constexpr double kLeastTextBudget = 256.0 * 256.0;

// The text's corners as the player estimates them, grown by the font's
// height all round, miss the clip box on one side.
bool TextOutside(const wmfDrawText_t* text) {
  const TBox box = ClipBox();
  const double grow = std::fabs(text->font_height) * std::max(1.0, std::fabs(text->font_ratio));
  const wmfD_Coord corners[] = {text->bbox.TL, text->bbox.TR, text->bbox.BL, text->bbox.BR, text->pt};
  double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
  for (const wmfD_Coord& c : corners) {
    left = std::min<double>(left, c.x);
    right = std::max<double>(right, c.x);
    top = std::min<double>(top, c.y);
    bottom = std::max<double>(bottom, c.y);
  }
  if (WMF_DC_OPAQUE(text->dc) && text->BR.x > text->TL.x && text->BR.y > text->TL.y) {
    left = std::min<double>(left, text->TL.x);
    right = std::max<double>(right, text->BR.x);
    top = std::min<double>(top, text->TL.y);
    bottom = std::max<double>(bottom, text->BR.y);
  }
  return right + grow < box.left || left - grow > box.right || bottom + grow < box.top || top - grow > box.bottom;
}

struct TOutlineSink {
  cairo_t* cr;
};
int OutlineMove(const FT_Vector* to, void* user) {
  cairo_move_to(static_cast<TOutlineSink*>(user)->cr, static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}
int OutlineLine(const FT_Vector* to, void* user) {
  cairo_line_to(static_cast<TOutlineSink*>(user)->cr, static_cast<double>(to->x), static_cast<double>(to->y));
  return 0;
}
int OutlineConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  cairo_t* cr = static_cast<TOutlineSink*>(user)->cr;
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  const double cx = static_cast<double>(control->x), cy = static_cast<double>(control->y);
  const double x = static_cast<double>(to->x), y = static_cast<double>(to->y);
  cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                 y + 2.0 / 3.0 * (cy - y), x, y);
  return 0;
}
int OutlineCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  cairo_curve_to(static_cast<TOutlineSink*>(user)->cr, static_cast<double>(c1->x), static_cast<double>(c1->y),
                 static_cast<double>(c2->x), static_cast<double>(c2->y), static_cast<double>(to->x),
                 static_cast<double>(to->y));
  return 0;
}

// Fills the current path of `cr` (device pixels) in `colour` over the
// player's picture, hard-edged as its shapes are, and leaves the filled
// pixels' high bytes as the device keeps them (opaque).
void FillOverPicture(cairo_t* cr, cairo_surface_t* surface, const wmfRGB& colour) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
  cairo_fill(cr);
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int left = std::clamp(static_cast<int>(std::floor(x0)), 0, w),
            right = std::clamp(static_cast<int>(std::ceil(x1)), 0, w);
  const int top = std::clamp(static_cast<int>(std::floor(y0)), 0, h),
            bottom = std::clamp(static_cast<int>(std::ceil(y1)), 0, h);
  auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) pixels[static_cast<size_t>(y) * stride + x] &= 0xFFFFFFu;
  cairo_surface_mark_dirty(surface);
}

// Draws the text as the device places it, character by character along
// the escapement, each glyph's outline scaled to the font and filled.
void OutlinedText(wmfAPI* api, wmfDrawText_t* text) {
  wmf_gd_t* device = WMF_GD_GetData(api);
  wmfFont* font = WMF_DC_FONT(text->dc);
  FT_Face face = font ? WMF_FONT_FTFACE(font) : nullptr;
  // While it plays, the device holds its picture as the first field of its
  // own data; it hands it to `gd_image` only when the play ends.
  void* image = device && device->gd_data ? *static_cast<void**>(device->gd_data) : nullptr;
  if (!image || !face || face->units_per_EM == 0) return;
  int* block = wmf_gd_image_pixels(image);
  const int width = static_cast<int>(device->width), height = static_cast<int>(device->height);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(block),
                                                                 CAIRO_FORMAT_RGB24, width, height, width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      width * 4 != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  const auto at = [](wmfD_Coord p) {
    return TPoint{(p.x - g_frame.TL.x) * g_pixelsAcross, (p.y - g_frame.TL.y) * g_pixelsDown};
  };
  if (WMF_DC_OPAQUE(text->dc)) {
    const bool rect = text->BR.x > text->TL.x && text->BR.y > text->TL.y;
    const wmfD_Coord tr{text->BR.x, text->TL.y}, bl{text->TL.x, text->BR.y};
    const wmfD_Coord ring[4] = {rect ? text->TL : text->bbox.TL, rect ? tr : text->bbox.TR,
                                rect ? text->BR : text->bbox.BR, rect ? bl : text->bbox.BL};
    for (const wmfD_Coord& c : ring) {
      const TPoint p = at(c);
      cairo_line_to(cr, p.x, p.y);
    }
    cairo_close_path(cr);
    FillOverPicture(cr, surface, *WMF_DC_BACKGROUND(text->dc));
  }
  // The device's geometry: the glyph's height in pixels, its width to
  // height in pixels, the turn of the glyphs and of the line.
  const double heightPx = text->font_height * g_pixelsDown;
  double ratio = text->font_height * text->font_ratio * g_pixelsAcross;
  ratio = heightPx != 0 ? ratio / heightPx : 0;
  const double theta = -WMF_TEXT_ANGLE(font);
  const double phi = std::atan2(std::sin(theta), ratio * std::cos(theta));
  const double em = static_cast<double>(face->units_per_EM);
  const double sx = heightPx * ratio / em, sy = heightPx / em;
  const bool kerning = FT_HAS_KERNING(face);
  const FT_Outline_Funcs funcs{OutlineMove, OutlineLine, OutlineConic, OutlineCubic, 0, 0};
  double advance = 0;  // in ems along the line
  FT_UInt previous = 0;
  for (const char* c = text->str; *c; ++c) {
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(*c)));
    if (kerning && previous && glyph) {
      FT_Vector delta{};
      if (!FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &delta)) advance += delta.x / em;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) continue;
    const double along = advance * text->font_height * text->font_ratio;
    const TPoint origin = at({static_cast<float>(text->pt.x + along * std::cos(theta)),
                              static_cast<float>(text->pt.y + along * std::sin(theta))});
    advance += static_cast<double>(face->glyph->advance.x) / em;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // Font units, y up, to the picture's pixels, y down.
    cairo_matrix_t m;
    cairo_matrix_init(&m, std::cos(phi) * sx, std::sin(phi) * sx, std::sin(phi) * sy, -std::cos(phi) * sy, origin.x,
                      origin.y);
    cairo_save(cr);
    cairo_transform(cr, &m);
    TOutlineSink sink{cr};
    cairo_new_path(cr);
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
    cairo_restore(cr);
    FillOverPicture(cr, surface, *WMF_DC_TEXTCOLOR(text->dc));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BoundedText(wmfAPI* api, wmfDrawText_t* text) {
  if (!text->str || TextOutside(text)) return;
  const double heightPx = std::fabs(text->font_height) * g_pixelsDown;
  const double widthPx = std::fabs(text->font_height * text->font_ratio) * g_pixelsAcross;
  wmf_gd_t* device = WMF_GD_GetData(api);
  const double picture = device ? static_cast<double>(device->width) * device->height : 0;
  const double glyphs =
      static_cast<double>(std::strlen(text->str)) * (heightPx + 1) * (std::max(widthPx, heightPx) + 1);
  if (glyphs <= std::max(picture, kLeastTextBudget))
    g_device.text(api, text);
  else
    OutlinedText(api, text);
}

// The picture the player leaves with the caller (its gd device hands the
// image over instead of freeing it): the pixel block, the row table, the
// polygon and style buffers, and the image record itself.
void FreePlayerImage(void* image) {
  if (!image) return;
  auto* im = static_cast<gdImagePtr>(image);
  int* block = wmf_gd_image_pixels(image);
  std::free(im->tpixels);
  std::free(block);
  std::free(im->polyInts);
  std::free(im->style);
  std::free(im);
}

// The helper's one player. Making one reads the font map and, at the first
// text, opens the Type 1 fonts it names (some milliseconds each time): the
// helper keeps a single player for all its pictures. Each picture starts
// the player afresh (a player scans a file once), and what it keeps of the
// pictures it played (their objects and record buffers, which it frees
// only when destroyed) is bounded: past kMostKept bytes claimed by the
// headers played, or after a picture it refused (which may leave its
// drawing half made), the player is made again.
class TPlayer {
public:
  // The player, ready for a picture of `data`; null when none can be made.
  static wmfAPI* Ready(const uint8_t* data, size_t size) {
    TPlayer& one = Instance();
    one.kept_ += Claimed(data, size);
    if (one.api_ && (one.refused_ || one.kept_ > kMostKept)) one.Destroy();
    if (!one.api_ && !one.Create()) return nullptr;
    one.refused_ = false;
    wmfAPI* api = one.api_;
    ReleaseImage(api);
    if (api->buffer_data) wmf_mem_close(api);
    api->err = wmf_E_None;
    // A fresh player state for this picture; the last one's goes back.
    void* last = api->player_data;
    if (wmf_player_init(api) != wmf_E_None) {
      one.Destroy();
      return nullptr;
    }
    wmf_free(api, last);
    return api;
  }
  // Ends a picture's use of the player, noting whether it was refused.
  static void Done(bool refused) {
    TPlayer& one = Instance();
    if (!one.api_) return;
    if (one.api_->buffer_data) wmf_mem_close(one.api_);
    one.refused_ = one.refused_ || refused;
  }
  // Makes the player now; the folders it reads its fonts from as it draws.
  static std::vector<std::string> Prepare() {
    TPlayer& one = Instance();
    if (!one.api_ && !one.Create()) return {};
    std::vector<std::string> folders;
    const auto* fonts = static_cast<const wmfFontData*>(one.api_->font_data);
    const auto* map = fonts ? static_cast<const wmfFontmapData*>(fonts->user_data) : nullptr;
    for (char** dir = map ? map->fontdirs : nullptr; dir && *dir; ++dir) folders.emplace_back(*dir);
    return folders;
  }

private:
  static constexpr uint64_t kMostKept = uint64_t{32} << 20;

  static TPlayer& Instance() {
    // Lives as long as the process: the player's fonts go with it.
    static TPlayer* one = new TPlayer;
    return *one;
  }
  // The bytes a picture's header makes the player keep: the largest
  // record's buffer and an object table of up to 65535 entries.
  static uint64_t Claimed(const uint8_t* data, size_t size) {
    const size_t at = size >= 22 && Le32(data) == 0x9AC6CDD7u ? 22 : 0;
    if (size < at + 18) return 0;
    return uint64_t{Le32(data + at + 12)} * 2 + uint64_t{Le16(data + at + 10)} * 256;
  }
  static void ReleaseImage(wmfAPI* api) {
    wmf_gd_t* device = WMF_GD_GetData(api);
    if (!device) return;
    FreePlayerImage(device->gd_image);
    device->gd_image = nullptr;
  }
  bool Create() {
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    if (wmf_api_create(&api_, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
      if (api_) wmf_api_destroy(api_);
      api_ = nullptr;
      return false;
    }
    kept_ = 0;
    // The player's picture device draws an ellipse's outline but never
    // fills it; it fills polygons with the brush, so the fill goes to it as
    // one. Wide pens are drawn as the area they cover.
    auto* functions = static_cast<wmfFunctionReference*>(api_->function_reference);
    g_device = {functions->draw_ellipse,   functions->draw_arc,  functions->draw_pie,     functions->draw_chord,
                functions->draw_line,      functions->poly_line, functions->draw_polygon, functions->draw_polypolygon,
                functions->draw_rectangle, functions->draw_text};
    functions->draw_ellipse = FilledEllipse;
    functions->draw_arc = WideArc;
    functions->draw_pie = WidePie;
    functions->draw_chord = WideChord;
    functions->draw_line = WideLine;
    functions->poly_line = WidePolyline;
    functions->draw_polygon = WidePolygon;
    functions->draw_polypolygon = WidePolyPolygon;
    functions->draw_rectangle = WideRectangle;
    functions->draw_text = BoundedText;
    return true;
  }
  void Destroy() {
    ReleaseImage(api_);
    if (api_->buffer_data) wmf_mem_close(api_);
    api_->err = wmf_E_None;
    wmf_api_destroy(api_);
    api_ = nullptr;
  }

  wmfAPI* api_ = nullptr;
  bool refused_ = false;
  uint64_t kept_ = 0;
};

// A picture's use of the player, ended however the drawing ends: a picture
// not drawn to its end counts as refused.
class TPlayerUse {
public:
  TPlayerUse(const uint8_t* data, size_t size) : api_(TPlayer::Ready(data, size)) {}
  ~TPlayerUse() { TPlayer::Done(!drawn_); }
  TPlayerUse(const TPlayerUse&) = delete;
  TPlayerUse& operator=(const TPlayerUse&) = delete;
  wmfAPI* api() const { return api_; }
  void Drawn() { drawn_ = true; }

private:
  wmfAPI* api_;
  bool drawn_ = false;
};

// What the records draw, in points; false when the player refuses them.
bool ScanBox(const uint8_t* data, size_t size, wmfD_Rect* box) {
  TPlayerUse player(data, size);
  if (!player.api()) return false;
  if (wmf_mem_open(player.api(), const_cast<unsigned char*>(data), static_cast<long>(size)) != wmf_E_None ||
      wmf_scan(player.api(), 0, box) != wmf_E_None)
    return false;
  player.Drawn();
  return true;
}

// The colour the player's picture starts from where the caller wants to
// know what it drew: no picture uses it, and the player blends nothing
// with it (its text is smoothed against the text's own background, its
// shapes are not smoothed), so a pixel holding it was not drawn on.
constexpr uint32_t kUndrawnKey = 0x010203;

uint32_t DrawStandard(const THeaderInfo& info, const uint8_t* data, size_t size, int32_t width, int32_t height,
                      uint32_t background, bool withAlpha, std::vector<uint32_t>& pixels) {
  wmfD_Rect box{};
  if (info.Kind == TKind::Placeable) {
    // The whole frame, in the player's points, fills the picture.
    const double scale = 72.0 / info.Inch;
    box.TL.x = static_cast<float>(std::min(info.Left, info.Right) * scale);
    box.TL.y = static_cast<float>(std::min(info.Top, info.Bottom) * scale);
    box.BR.x = static_cast<float>(std::max(info.Left, info.Right) * scale);
    box.BR.y = static_cast<float>(std::max(info.Top, info.Bottom) * scale);
  } else if (!ScanBox(data, size, &box)) {
    return stRefused;
  }
  if (!(box.BR.x > box.TL.x && box.BR.y > box.TL.y)) return stRefused;
  TFrame frame{};
  if (!BackgroundFrame(info, box, frame)) return stRefused;
  std::vector<uint8_t> painted =
      WithBackground(data, size, info.Kind == TKind::Placeable, frame, withAlpha ? kUndrawnKey : background);
  if (painted.empty()) return stRefused;

  TPlayerUse player(painted.data(), painted.size());
  if (!player.api()) return stRefused;
  g_frame = box;
  g_pixelsAcross = width / (box.BR.x - box.TL.x);
  g_pixelsDown = height / (box.BR.y - box.TL.y);
  wmfD_Rect scanned{};
  if (wmf_mem_open(player.api(), painted.data(), static_cast<long>(painted.size())) != wmf_E_None ||
      wmf_scan(player.api(), 0, &scanned) != wmf_E_None)
    return stRefused;
  wmf_gd_t* device = WMF_GD_GetData(player.api());
  device->type = wmf_gd_image;
  device->width = static_cast<unsigned int>(width);
  device->height = static_cast<unsigned int>(height);
  device->bbox = box;
  if (wmf_play(player.api(), 0, &box) != wmf_E_None || !device->gd_image) return stRefused;
  const int* drawn = wmf_gd_image_pixels(device->gd_image);
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t colour = static_cast<uint32_t>(drawn[i]) & 0xFFFFFFu;
    if (!withAlpha)
      pixels[i] = colour;
    else
      pixels[i] = colour == kUndrawnKey ? background : 0xFF000000u | colour;
  }
  FreePlayerImage(device->gd_image);
  device->gd_image = nullptr;
  player.Drawn();
  return stOk;
}

// ---------------------------------------------------------------------------
// Enhanced metafiles

// The renderer stops its process on a text size whose 1/1024 units pass 32
// bits (a font of some two million pixels, which the converter makes of a
// crafted height or scale); no picture the helper draws shows such text,
// so sizes are held to 100000 pixels, and to zero when they are no number.
//
// The converter names a pattern brush's pattern as a fill of "#img-N-ref",
// which is no paint (the renderer fills with black): it is made the
// reference to that pattern it means.
std::string Corrected(const char* svg, size_t length) {
  std::string out(svg, length);
  static constexpr char kPattern[] = "=\"#img-";
  for (size_t at = out.find(kPattern); at != std::string::npos; at = out.find(kPattern, at)) {
    const size_t end = out.find('"', at + 2);
    if (end == std::string::npos || out.compare(end - 4, 4, "-ref") != 0) {
      at += sizeof kPattern - 1;
      continue;
    }
    out.insert(end, ")");
    out.insert(at + 2, "url(");
    at = end + 5;
  }
  static constexpr char kKey[] = "font-size=\"";
  for (size_t at = out.find(kKey); at != std::string::npos; at = out.find(kKey, at)) {
    at += sizeof kKey - 1;
    const size_t end = out.find('"', at);
    if (end == std::string::npos) break;
    const double size = std::strtod(out.c_str() + at, nullptr);
    if (!(size >= 0 && size <= 100000)) {
      const std::string held = size > 100000 ? "100000" : "0";
      out.replace(at, end - at, held);
    }
  }
  return out;
}

// cairo objects released however the drawing ends.
struct TCairo {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~TCairo() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

// Where the converter's pictures go on a surface: the frame, in hundredths
// of a millimetre, is in the reference device's pixels; the records draw in
// those, and the converter's picture starts at the bounds' corner.
struct TPlacement {
  double scaleX = 1, scaleY = 1, moveX = 0, moveY = 0;
  void Apply(cairo_t* cr, double left, double top) const {
    cairo_translate(cr, -left, -top);
    cairo_scale(cr, scaleX, scaleY);
    cairo_translate(cr, moveX, moveY);
  }
};

// Converts `records` (the header, records, the end-of-file record) and
// draws them over what `cr` holds, its picture's corner at (left, top) of
// the whole; false when the converter or renderer refuses them. Records of
// nothing but their header and end draw nothing.
bool DrawRecords(std::vector<uint8_t>& records, const TPlacement& place, cairo_t* cr, double left = 0, double top = 0) {
  if (Le32(records.data() + 52) <= 2) return true;
  generatorOptions options{};
  char ns[] = "";
  options.nameSpace = ns;
  options.svgDelimiter = true;
  char* svg = nullptr;
  size_t svgLength = 0;
  const int converted = emf2svg(reinterpret_cast<char*>(records.data()), records.size(), &svg, &svgLength, &options);
  if (!converted || !svg) {
    std::free(svg);
    return false;
  }
  const std::string held = Corrected(svg, svgLength);
  std::free(svg);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(held.data()), held.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return false;
  }
  cairo_save(cr);
  place.Apply(cr, left, top);
  bool drawn = true;
  gdouble svgWidth = 0, svgHeight = 0;
  // Without a size it is a picture of nothing.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &svgWidth, &svgHeight) && svgWidth > 0 && svgHeight > 0) {
    const RsvgRectangle viewport{0, 0, svgWidth, svgHeight};
    drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
  }
  cairo_restore(cr);
  g_object_unref(handle);
  return drawn;
}

// Records as the converter takes them: `header` (the checked copy's), the
// records of `parts` in order, and the end of the file.
std::vector<uint8_t> Stream(const uint8_t* header, uint32_t headerSize,
                            std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
  static constexpr uint8_t kEndOfFile[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
  std::vector<uint8_t> out(header, header + headerSize);
  uint32_t count = 2;
  for (const auto& [bytes, size] : parts) {
    out.insert(out.end(), bytes, bytes + size);
    for (size_t at = 0; at + 8 <= size; at += Le32(bytes + at + 4)) ++count;
  }
  out.insert(out.end(), kEndOfFile, kEndOfFile + sizeof kEndOfFile);
  Put32(out.data() + 48, static_cast<uint32_t>(out.size()));
  Put32(out.data() + 52, count);
  return out;
}

// Keeps what records drawn already leave in the device context, for the
// records after them to be drawn alone: the records that only draw go,
// those that also move the current position become a move there, and a
// path filled or stroked is discarded instead. Records inside a path's
// brackets draw nothing and stay.
class TContextOnly {
public:
  void Add(const uint8_t* r, uint32_t length, std::vector<uint8_t>& out) {
    const uint32_t type = Le32(r);
    enum : uint32_t { kBeginPath = 59, kEndPath = 60, kAbortPath = 68 };
    if (type == kBeginPath) inPath_ = true;
    if (type == kEndPath || type == kAbortPath) inPath_ = false;
    if (inPath_) return out.insert(out.end(), r, r + length), void();
    switch (type) {
      case 62:  // fill, stroke and both of the path
      case 63:
      case 64: return Append(out, {kAbortPath, 8});
      case 54: return length >= 16 ? MoveTo(out, I32(r + 8), I32(r + 12)) : void();  // a line to
      case 5:  // Bezier curves and lines to, four or two bytes a coordinate
      case 6:
      case 56:
      case 88:
      case 89:
      case 92: {
        if (length < 28) return;
        const uint32_t count = Le32(r + 24), size = type >= 88 ? 4 : 8;
        if (count == 0 || count > (length - 28) / size) return;
        const uint8_t* last = r + 28 + size_t{count - 1} * size;
        if (size == 8) return MoveTo(out, I32(last), I32(last + 4));
        return MoveTo(out, static_cast<int16_t>(Le16(last)), static_cast<int16_t>(Le16(last + 2)));
      }
      case 41: {  // an arc by angles: it ends at the end of its sweep
        if (length < 28) return;
        const double angle = (F32(r + 20) + F32(r + 24)) * M_PI / 180, radius = Le32(r + 16);
        return MoveToNear(out, I32(r + 8) + radius * std::cos(angle), I32(r + 12) - radius * std::sin(angle));
      }
      case 55: {  // an arc to: it ends where the ellipse meets the line to its end point
        if (length < 40) return;
        const double cx = (I32(r + 8) + static_cast<double>(I32(r + 16))) / 2;
        const double cy = (I32(r + 12) + static_cast<double>(I32(r + 20))) / 2;
        const double rx = std::fabs(I32(r + 16) - static_cast<double>(I32(r + 8))) / 2;
        const double ry = std::fabs(I32(r + 20) - static_cast<double>(I32(r + 12))) / 2;
        const double dx = I32(r + 32) - cx, dy = I32(r + 36) - cy;
        const double reach = std::hypot(rx > 0 ? dx / rx : 0, ry > 0 ? dy / ry : 0);
        if (!(reach > 0)) return;
        return MoveToNear(out, cx + dx / reach, cy + dy / reach);
      }
      default: break;
    }
    if (Draws(type)) return;
    out.insert(out.end(), r, r + length);
  }

private:
  static float F32(const uint8_t* p) {
    const uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  static int32_t I32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
  static bool Draws(uint32_t type) {
    switch (type) {
      case 2:
      case 3:
      case 4:
      case 7:
      case 8:
      case 15:
      case 42:
      case 43:
      case 44:
      case 45:
      case 46:
      case 47:
      case 53:
      case 70:
      case 71:
      case 72:
      case 73:
      case 74:
      case 76:
      case 77:
      case 78:
      case 79:
      case 80:
      case 81:
      case 83:
      case 84:
      case 85:
      case 86:
      case 87:
      case 90:
      case 91:
      case 96:
      case 97:
      case 108:
      case 114:
      case 116:
      case 118: return true;
      default: return false;
    }
  }
  static void Append(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      out.resize(out.size() + 4);
      Put32(out.data() + out.size() - 4, w);
    }
  }
  static void MoveTo(std::vector<uint8_t>& out, int32_t x, int32_t y) {
    Append(out, {27, 16, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
  }
  static void MoveToNear(std::vector<uint8_t>& out, double x, double y) {
    if (std::fabs(x) < 2e9 && std::fabs(y) < 2e9)
      MoveTo(out, static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)));
  }
  bool inPath_ = false;
};

// The raster operation `index` on 32-bit words of brush, source and what
// is drawn: each bit of the result is the operation's bit for the three.
uint32_t RasterOperation(uint32_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(index >> i & 1)) continue;
    out |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
  }
  return out;
}

// A surface's colour as 0x00RRGGBB without the opacity it is multiplied by.
uint32_t Unmultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) return argb & 0xFFFFFFu;
  if (a == 0) return 0;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::min(255u, ((argb >> shift & 0xFF) * 255 + a / 2) / a) << shift;
  return out;
}

// A pixel of a surface with opacity (premultiplied) as it shows over
// `background`, 0x00RRGGBB; a surface without opacity's pixel as it is.
uint32_t OverBackground(uint32_t pixel, bool withOpacity, uint32_t background) {
  if (!withOpacity) return pixel & 0xFFFFFFu;
  const uint32_t a = pixel >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::min(255u, (pixel >> shift & 0xFF) + ((background >> shift & 0xFF) * (255 - a) + 127) / 255) << shift;
  return out;
}

// Draws the records of a composing record (MetafileBitmaps.h) after the
// records `context` leaves on the surface `target`, and combines them with
// it: where the black fill reaches, each pixel becomes the operation of
// the brush, the source and itself, in proportion to how much of the pixel
// the fill covers. A target with opacity holds the picture without its
// background: the operation reads each pixel as it shows over
// `background`, as on a target painted with it first.
bool Compose(const uint8_t* header, uint32_t headerSize, const std::vector<uint8_t>& context, const uint8_t* r,
             const TPlacement& place, cairo_surface_t* target, uint32_t background) {
  const uint32_t index = Le32(r + 8);
  const uint32_t lengths[3] = {Le32(r + 12), Le32(r + 16), Le32(r + 20)};
  const uint8_t* lists[3] = {r + kComposeFixedPart, r + kComposeFixedPart + lengths[0],
                             r + kComposeFixedPart + lengths[0] + lengths[1]};
  const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
  // Where the operation reaches, and the rectangle round it.
  TCairo cover;
  cover.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  if (cairo_surface_status(cover.surface) != CAIRO_STATUS_SUCCESS) return false;
  cover.cr = cairo_create(cover.surface);
  std::vector<uint8_t> stream = Stream(header, headerSize, {{context.data(), context.size()}, {lists[0], lengths[0]}});
  if (!DrawRecords(stream, place, cover.cr)) return false;
  cairo_surface_flush(cover.surface);
  const uint8_t* coverage = cairo_image_surface_get_data(cover.surface);
  const int coverStride = cairo_image_surface_get_stride(cover.surface);
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = coverage + static_cast<size_t>(y) * coverStride;
    for (int x = 0; x < width; ++x) {
      if (!row[x]) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return true;
  const int w = right - left + 1, h = bottom - top + 1;
  // The source and the brush drawn over that rectangle alone.
  TCairo layers[2];
  for (int i = 0; i < 2; ++i) {
    if (!lengths[i + 1]) continue;
    layers[i].surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(layers[i].surface) != CAIRO_STATUS_SUCCESS) return false;
    layers[i].cr = cairo_create(layers[i].surface);
    stream = Stream(header, headerSize, {{context.data(), context.size()}, {lists[i + 1], lengths[i + 1]}});
    if (!DrawRecords(stream, place, layers[i].cr, left, top)) return false;
    cairo_surface_flush(layers[i].surface);
  }
  auto layerAt = [&](int i, int x, int y) -> uint32_t {
    if (!layers[i].surface) return 0;
    const uint8_t* base = cairo_image_surface_get_data(layers[i].surface);
    const int stride = cairo_image_surface_get_stride(layers[i].surface);
    return Unmultiplied(reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * stride)[x]);
  };
  cairo_surface_flush(target);
  uint8_t* pixels = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const bool withOpacity = cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32;
  for (int y = top; y <= bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    const uint8_t* covered = coverage + static_cast<size_t>(y) * coverStride;
    for (int x = left; x <= right; ++x) {
      const uint32_t a = covered[x];
      if (!a) continue;
      const uint32_t d = OverBackground(row[x], withOpacity, background);
      const uint32_t made =
          RasterOperation(index, layerAt(1, x - left, y - top), layerAt(0, x - left, y - top), d) & 0xFFFFFFu;
      uint32_t out = 0xFF000000u | made;
      if (a < 255) {
        // What was there (premultiplied, its own opacity; opaque without
        // one) gives way to what the operation made by the fill's cover.
        const uint32_t was = withOpacity ? row[x] : 0xFF000000u | d, now = 0xFF000000u | made;
        out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t before = was >> shift & 0xFF, after = now >> shift & 0xFF;
          out |= ((before * (255 - a) + after * a + 127) / 255) << shift;
        }
      }
      row[x] = withOpacity ? out : out & 0xFFFFFFu;
    }
  }
  cairo_surface_mark_dirty(target);
  return true;
}

uint32_t DrawEnhanced(const THeaderInfo& info, const uint8_t* data, size_t size, int32_t width, int32_t height,
                      uint32_t background, bool withAlpha, std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> records = CheckedEnhancedRecords(data, size, std::max(width, height));
  if (records.empty()) return stNotMetafile;
  // The frame, in hundredths of a millimetre, in the reference device's
  // pixels: the records draw in those.
  if (info.DevicePixels[0] <= 0 || info.DevicePixels[1] <= 0 || info.DeviceMillimetres[0] <= 0 ||
      info.DeviceMillimetres[1] <= 0)
    return stRefused;
  const double perX = info.DevicePixels[0] / (info.DeviceMillimetres[0] * 100.0);
  const double perY = info.DevicePixels[1] / (info.DeviceMillimetres[1] * 100.0);
  const double frameLeft = info.Frame[0] * perX, frameTop = info.Frame[1] * perY;
  const double frameWidth = (static_cast<double>(info.Frame[2]) - info.Frame[0]) * perX;
  const double frameHeight = (static_cast<double>(info.Frame[3]) - info.Frame[1]) * perY;
  if (!(frameWidth > 0 && frameHeight > 0 && std::isfinite(frameLeft) && std::isfinite(frameTop))) return stRefused;
  // The converter's picture starts at the bounds' corner; the frame, moved
  // by the same, fills the picture.
  const TPlacement place{width / frameWidth, height / frameHeight, info.Bounds[0] - frameLeft,
                         info.Bounds[1] - frameTop};

  TCairo c;
  // Where the caller wants to know what was drawn, the picture is drawn
  // on nothing (a new surface is clear) and laid over the background at
  // the end, so that its opacity comes from the one drawing.
  c.surface = cairo_image_surface_create(withAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(c.surface) != CAIRO_STATUS_SUCCESS) return stTooLarge;
  c.cr = cairo_create(c.surface);
  if (!withAlpha) {
    cairo_set_source_rgb(c.cr, (background >> 16 & 0xFF) / 255.0, (background >> 8 & 0xFF) / 255.0,
                         (background & 0xFF) / 255.0);
    cairo_paint(c.cr);
  }
  // The records are drawn as far as each composing record, which is then
  // combined with what they drew; the records after it are drawn over that
  // with the device context the records before it left. A metafile that
  // records nothing draws its background alone: the converter refuses it
  // as a whole.
  const uint32_t headerSize = Le32(records.data() + 4);
  std::vector<uint8_t> context, part;
  TContextOnly contextOnly;
  for (size_t at = headerSize; at + 8 <= records.size();) {
    const uint8_t* r = records.data() + at;
    const uint32_t type = Le32(r), length = Le32(r + 4);
    at += length;
    if (type == 14) break;
    if (type != kComposeRecord) {
      part.insert(part.end(), r, r + length);
      continue;
    }
    std::vector<uint8_t> stream =
        Stream(records.data(), headerSize, {{context.data(), context.size()}, {part.data(), part.size()}});
    if (!DrawRecords(stream, place, c.cr)) return stRefused;
    for (size_t i = 0; i < part.size(); i += Le32(part.data() + i + 4))
      contextOnly.Add(part.data() + i, Le32(part.data() + i + 4), context);
    part.clear();
    if (!Compose(records.data(), headerSize, context, r, place, c.surface, background)) return stRefused;
  }
  std::vector<uint8_t> stream =
      Stream(records.data(), headerSize, {{context.data(), context.size()}, {part.data(), part.size()}});
  if (!DrawRecords(stream, place, c.cr)) return stRefused;
  cairo_surface_flush(c.surface);
  const unsigned char* base = cairo_image_surface_get_data(c.surface);
  const int stride = cairo_image_surface_get_stride(c.surface);
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * stride);
    uint32_t* out = pixels.data() + static_cast<size_t>(y) * width;
    if (!withAlpha) {
      for (int32_t x = 0; x < width; ++x) out[x] = row[x] & 0xFFFFFFu;
      continue;
    }
    // Any cover at all is drawn on, as a pixel the key colour would have
    // shown changed.
    for (int32_t x = 0; x < width; ++x)
      out[x] = (row[x] >> 24 ? 0xFF000000u : 0) | OverBackground(row[x], true, background);
  }
  return stOk;
}

}  // namespace

uint32_t DrawPicture(const uint8_t* data, size_t size, int32_t width, int32_t height, uint32_t background,
                     bool withAlpha, std::vector<uint32_t>& pixels) {
  THeaderInfo info;
  if (!ReadHeader(data, size, info)) return stNotMetafile;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return stTooLarge;
  try {
    if (info.Kind == TKind::Enhanced)
      return DrawEnhanced(info, data, size, width, height, background, withAlpha, pixels);
    return DrawStandard(info, data, size, width, height, background, withAlpha, pixels);
  } catch (const std::bad_alloc&) {
    return stTooLarge;
  }
}

uint32_t MeasurePicture(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  THeaderInfo info;
  if (!ReadHeader(data, size, info)) return stNotMetafile;
  width = info.Width;
  height = info.Height;
  if (info.Kind != TKind::Standard) return stOk;
  wmfD_Rect box{};
  if (!ScanBox(data, size, &box)) return stRefused;
  // The player measures in points.
  const double w = (box.BR.x - box.TL.x) * 96.0 / 72.0, h = (box.BR.y - box.TL.y) * 96.0 / 72.0;
  if (!(w >= 0 && h >= 0 && w < kMaxMeasured && h < kMaxMeasured)) return stTooLarge;
  width = static_cast<int32_t>(std::lround(w));
  height = static_cast<int32_t>(std::lround(h));
  return stOk;
}

void HandleRequest(const uint8_t* message, size_t size, std::vector<uint8_t>& answer) {
  TRequest request;
  TResponse response;
  std::vector<uint32_t> pixels;
  if (size < kRequestHeaderSize || !DecodeRequest(message, request) || request.Size != size - kRequestHeaderSize) {
    response.Status = stMalformedRequest;
  } else if (request.Op == TOp::Measure) {
    int32_t w = 0, h = 0;
    response.Status = MeasurePicture(message + kRequestHeaderSize, request.Size, w, h);
    if (response.Status == stOk) {
      response.Width = w;
      response.Height = h;
    }
  } else {
    response.Status = DrawPicture(message + kRequestHeaderSize, request.Size, request.Width, request.Height,
                                  request.Background, request.Op == TOp::DrawWithAlpha, pixels);
    if (response.Status == stOk) {
      response.Width = request.Width;
      response.Height = request.Height;
    }
  }
  answer.assign(kResponseHeaderSize, 0);
  EncodeResponse(response, answer.data());
  if (!pixels.empty() && response.Status == stOk) {
    const size_t at = answer.size();
    answer.resize(at + pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) Put32(answer.data() + at + 4 * i, pixels[i]);
  }
}

std::vector<std::string> PrepareLibraries() {
  FcInit();
  // Draws a line of text once, so that the renderer's font machinery and
  // the fonts it picks for the usual families are loaded.
  static const char kSvg[] =
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
      "<text x='0' y='6' font-family='sans-serif' font-size='6'>Aa</text>"
      "<text x='0' y='6' font-family='serif' font-size='6'>Aa</text>"
      "<text x='0' y='6' font-family='monospace' font-size='6'>Aa</text></svg>";
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(kSvg), sizeof kSvg - 1, nullptr);
  if (handle) {
    TCairo c;
    c.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    c.cr = cairo_create(c.surface);
    const RsvgRectangle viewport{0, 0, 8, 8};
    rsvg_handle_render_document(handle, c.cr, &viewport, nullptr);
    g_object_unref(handle);
  }
  // The renderer's picture loaders, for the bitmaps the converter embeds.
  g_slist_free(gdk_pixbuf_get_formats());

  // What the libraries read as they draw: the player's fonts, fontconfig's
  // fonts, caches and configuration (which it reads again when it finds it
  // changed), the converter's character set modules beside the C library,
  // and the renderer's picture loaders.
  std::vector<std::string> read = TPlayer::Prepare();
  for (FcStrList* list : {FcConfigGetFontDirs(nullptr), FcConfigGetCacheDirs(nullptr), FcConfigGetConfigDirs(nullptr),
                          FcConfigGetConfigFiles(nullptr)}) {
    if (!list) continue;
    while (const FcChar8* path = FcStrListNext(list)) read.emplace_back(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
  }
  Dl_info c{};
  if (dladdr(reinterpret_cast<void*>(&iconv_open), &c) && c.dli_fname) {
    const std::string library = c.dli_fname;
    read.push_back(library.substr(0, library.rfind('/') + 1) + "gconv");
  }
#if defined(VORIX_PIXBUF_MODULES)
  read.emplace_back(VORIX_PIXBUF_MODULES);
  read.emplace_back(VORIX_PIXBUF_CACHE);
#endif
  return read;
}

}  // namespace imaging::metafile
