// The transition effects that reveal the new picture through a region
// growing with the progress: the region builders and, per effect, the
// region it draws through. Each part is OR-ed into the running region and
// freed at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/views/ikXtraTransitions.h"
#include "platform/win/GdiObject.h"

namespace imaging {

using win::HRGN;

namespace {

// The running region of a builder; parts join it by OR unless told.
// Rectangles and triangles are gathered and joined in one pass when the
// next other part comes or the region is taken: the union is the same as
// OR-ing them one by one, without one growing union per part.
class RegionSum {
public:
  ~RegionSum() {
    if (region_) win::DeleteObject(region_);
  }
  void Add(HRGN part, int mode = win::RGN_OR) {
    Flush();
    Join(part, mode);
  }
  void Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    // Reversed corners name the same rectangle, as the platform takes them.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < r && t < b) rects_.push_back({l, t, r, b});
  }
  void Triangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
    // The same triangle whatever its orientation: each joins as its own
    // region.
    triangles_.insert(triangles_.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
  }
  HRGN Release() {
    Flush();
    HRGN r = region_;
    region_ = nullptr;
    return r;
  }

private:
  void Join(HRGN part, int mode) {
    if (!part) return;
    if (!region_) {
      if (mode == win::RGN_OR || mode == win::RGN_XOR) {
        region_ = part;
      } else {
        win::DeleteObject(part);  // AND with nothing is nothing
      }
      return;
    }
    win::CombineRgn(region_, region_, part, mode);
    win::DeleteObject(part);
  }
  void Flush() {
    if (!rects_.empty()) {
      std::vector<uint8_t> data(sizeof(win::RGNDATAHEADER) + rects_.size() * sizeof(win::RECT));
      auto* d = reinterpret_cast<win::RGNDATA*>(data.data());
      d->rdh.dwSize = sizeof(win::RGNDATAHEADER);
      d->rdh.iType = win::RDH_RECTANGLES;
      d->rdh.nCount = static_cast<win::DWORD>(rects_.size());
      d->rdh.nRgnSize = static_cast<win::DWORD>(rects_.size() * sizeof(win::RECT));
      std::memcpy(d->Buffer, rects_.data(), rects_.size() * sizeof(win::RECT));
      rects_.clear();
      Join(win::ExtCreateRegion(nullptr, static_cast<win::DWORD>(data.size()), d), win::RGN_OR);
    }
    if (!triangles_.empty()) {
      // Joined pairwise, so many triangles are not as many unions with an
      // ever larger region.
      std::vector<HRGN> parts;
      for (size_t i = 0; i + 2 < triangles_.size(); i += 3)
        parts.push_back(win::CreatePolygonRgn(&triangles_[i], 3, win::WINDING));
      triangles_.clear();
      while (parts.size() > 1) {
        size_t k = 0;
        for (size_t i = 0; i < parts.size(); i += 2) {
          if (i + 1 < parts.size()) {
            win::CombineRgn(parts[i], parts[i], parts[i + 1], win::RGN_OR);
            win::DeleteObject(parts[i + 1]);
          }
          parts[k++] = parts[i];
        }
        parts.resize(k);
      }
      if (!parts.empty()) Join(parts[0], win::RGN_OR);
    }
  }
  HRGN region_ = nullptr;
  std::vector<win::RECT> rects_;
  std::vector<win::POINT> triangles_;
};

HRGN RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) {
  return win::CreateRoundRectRgn(l, t, r, b, ew, eh);
}

HRGN Polygon(const std::vector<win::POINT>& points) {
  return win::CreatePolygonRgn(points.data(), static_cast<int>(points.size()), win::WINDING);
}

// Bands along one axis: `along` is the axis the bands grow on (W for
// horizontal bands), `across` the other; `band` makes a rectangle from
// (start, end) along and (from, to) across.
template <typename Band>
void Bars(int32_t a, int32_t along, int32_t across, int32_t snap, int32_t mode, Band band) {
  if (mode == 0) return;
  if (a <= along) {
    const int32_t a2 = along < snap + a ? along : a;
    for (int32_t i = 0; i < across + 5; i += 10) {
      if (mode == 1 || mode == 5) band(along - a2, i, along, i + 5);
      if (mode == 2 || mode == 4) band(0, i, a2, i + 5);
      if (mode == 3) {
        band(0, i + 5, a2, i + 10);
        band(along - a2, i, along, i + 5);
      }
    }
  } else {
    for (int32_t i = 5; i < across + 5; i += 10) {
      band(0, i - 5, along, i);
      if (mode == 1 || mode == 4) band(2 * along - a, i, along, i + 5);
      if (mode == 2 || mode == 5) band(0, i, a - along, i + 5);
    }
  }
}

}  // namespace

HRGN BarsRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t snap, int32_t horizontalMode,
                int32_t verticalMode) {
  RegionSum sum;
  Bars(a, W, H, snap, horizontalMode,
       [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) { sum.Rect(x1, y1, x2, y2); });
  // Vertical bands: "from the bottom" is the far end of the column.
  Bars(b, H, W, snap, verticalMode, [&](int32_t y1, int32_t x1, int32_t y2, int32_t x2) { sum.Rect(x1, y1, x2, y2); });
  return sum.Release();
}

HRGN ShredRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t horizontalMode, int32_t verticalMode) {
  RegionSum sum;
  auto jitter = [](int32_t c) { return TransitionRandom(c) - TransitionRandom(c); };
  if (horizontalMode != 0) {
    const int32_t c = a < W ? W / 7 : 0;
    for (int32_t off = 0; off < H; off += 5) {
      const int32_t end = off + H % 5 + 5;
      switch (horizontalMode) {
        case 1: sum.Rect(W - a + jitter(c), off, W, end); break;
        case 2: sum.Rect(0, off, a + jitter(c), end); break;
        case 3:
          sum.Rect((W - a + jitter(c)) / 2, off, W / 2, end);
          sum.Rect(W / 2, off, (W + a + jitter(c)) / 2, end);
          break;
        case 4:
          sum.Rect(W - (a + jitter(c)) / 2, off, W, end);
          sum.Rect(0, off, (a + jitter(c)) / 2, end);
          break;
        default: break;
      }
    }
  }
  if (verticalMode != 0) {
    const int32_t c = b < H ? H / 7 : 0;
    for (int32_t off = 0; off < W; off += 5) {
      const int32_t end = off + W % 5 + 5;
      switch (verticalMode) {
        case 1: sum.Rect(off, H - b + jitter(c), end, H); break;
        case 2: sum.Rect(off, 0, end, b + jitter(c)); break;
        case 3:
          sum.Rect(off, (H - b + jitter(c)) / 2, end, H / 2);
          sum.Rect(off, H / 2, end, (H + b + jitter(c)) / 2);
          break;
        case 4:
          sum.Rect(off, H - (b + jitter(c)) / 2, end, H);
          sum.Rect(off, 0, end, (b + jitter(c)) / 2);
          break;
        default: break;
      }
    }
  }
  return sum.Release();
}

HRGN SpeckleRegion(int32_t a, int32_t b, int32_t W, int32_t H, int32_t horizontalMode, int32_t verticalMode) {
  RegionSum sum;
  // A solid part and loose cells ahead of it, fewer the further ahead.
  auto cells = [](int32_t extent, int32_t size, auto&& cell) {
    const int32_t e = extent < size ? size / 10 : 0;
    const int32_t f = std::max(e / 20, 2);
    const int32_t n = e / f, t = (3 * e / f) / 4;
    cell(e, f, n, t);
  };
  if (horizontalMode != 0) {
    cells(a, W, [&](int32_t, int32_t f, int32_t n, int32_t t) {
      for (int32_t s = 0; s < H; s += std::max(f / 2, 1)) {
        if (horizontalMode == 1) sum.Rect(W - a, s, W, s + f);
        if (horizontalMode == 2) sum.Rect(0, s, a, s + f);
        for (int32_t i = n; i >= 1; --i) {
          if (TransitionRandom(i) > (i <= t ? 1 : 0)) continue;
          if (horizontalMode == 1) sum.Rect(W - a - f * i, s, W - a - f * i + f, s + f);
          if (horizontalMode == 2) sum.Rect(a + f * i - f, s, a + f * i, s + f);
        }
      }
    });
  }
  if (verticalMode != 0) {
    cells(b, H, [&](int32_t, int32_t f, int32_t n, int32_t t) {
      for (int32_t s = 0; s < W; s += std::max(f / 2, 1)) {
        if (verticalMode == 1) sum.Rect(s, H - b, s + f, H);
        if (verticalMode == 2) sum.Rect(s, 0, s + f, b);
        for (int32_t i = n; i >= 1; --i) {
          if (TransitionRandom(i) > (i <= t ? 1 : 0)) continue;
          if (verticalMode == 1) sum.Rect(s, H - b - f * i, s + f, H - b - f * i + f);
          if (verticalMode == 2) sum.Rect(s, b + f * i - f, s + f, b + f * i);
        }
      }
    });
  }
  return sum.Release();
}

HRGN TriangleRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return Polygon({{x1, y1}, {x2, y2}, {x3, y3}});
}

HRGN PieRegion(int32_t cx, int32_t cy, int32_t r, double startAngle, double endAngle, int32_t n) {
  if (n <= 0) return nullptr;
  std::vector<win::POINT> points{{cx, cy}};
  // The last point lies one step short of the end angle: a sweep of one
  // step is the centre and one point, and reveals nothing.
  for (int32_t k = 0; k < n; ++k) {
    const double a = startAngle + k * (endAngle - startAngle) / n;
    points.push_back({cx + static_cast<int32_t>(std::nearbyint(r * std::cos(a))),
                      cy + static_cast<int32_t>(std::nearbyint(r * std::sin(a)))});
  }
  return Polygon(points);
}

void RotatePoints(std::vector<win::POINT>& points, int32_t cx, int32_t cy, double angle) {
  long double s = 0, c = 0;
  SinCos(angle, s, c);
  for (win::POINT& p : points) {
    const long double dx = p.x - cx, dy = p.y - cy;
    p.x = cx + static_cast<int32_t>(std::nearbyint(static_cast<double>(dx * c - dy * s)));
    p.y = cy + static_cast<int32_t>(std::nearbyint(static_cast<double>(dx * s + dy * c)));
  }
}

namespace {

// One frame of a region effect: its type, the frame's size, the percent
// and what the shared geometry makes of them.
struct RegionFrame {
  int32_t type, W, H, P;
  int32_t wp, hp;  // the extents at P percent
  int32_t step;    // at least 1: frames below 45 pixels give 0
};

// Curved wipes: an ellipse's side, corner or whole grows from an edge, a
// corner or the centre; to the centre, the frame less a shrinking one.
void CurvedWipeRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t W = f.W, H = f.H, wp = f.wp, hp = f.hp;
  switch (f.type) {
    case 77: sum.Add(RoundRect(-2 * W, -5, 2 * wp, H + 5, 2 * W, 2 * W)); break;
    case 78: sum.Add(RoundRect(W - 2 * wp, -5, 3 * W, H + 5, 2 * W, 2 * W)); break;
    case 79: sum.Add(RoundRect(-5, -2 * H, W + 5, 2 * hp, 2 * H, 2 * H)); break;
    case 80: sum.Add(RoundRect(-5, H - 2 * hp, W + 5, 3 * H, 2 * H, 2 * H)); break;
    case 111: sum.Add(RoundRect(-2 * W, -2 * H, 2 * wp, 2 * hp, 2 * W, 2 * H)); break;
    case 112: sum.Add(RoundRect(W - 2 * wp, -2 * H, 3 * W, 2 * hp, 2 * W, 2 * H)); break;
    case 113: sum.Add(RoundRect(-2 * W, H - 2 * hp, 2 * wp, 3 * H, 2 * W, 2 * H)); break;
    case 114: sum.Add(RoundRect(W - 2 * wp, H - 2 * hp, 3 * W, 3 * H, 2 * H, 2 * H)); break;
    case 115: sum.Add(RoundRect(W / 2 - wp, H / 2 - hp, W / 2 + wp, H / 2 + hp, 9 * wp / 5, 9 * hp / 5)); break;
    case 116:
      sum.Rect(0, 0, W, H);
      sum.Add(RoundRect(wp - W / 2, hp - H / 2, 3 * W / 2 - wp, 3 * H / 2 - hp, 9 * (W - wp) / 5, 9 * (H - hp) / 5),
              win::RGN_XOR);
      break;
    default: break;
  }
}

// The bars and crisscross wipes: bands along each axis, their reach a
// multiple of the extents, their modes as BarsRegion takes them, and
// whether a band near its end snaps to the whole length.
struct BarsRegionRow {
  int32_t type;
  int32_t aTimes, bTimes;  // the horizontal and vertical reach, in wp and hp
  int32_t vertical, horizontal;
  bool snaps;
};
constexpr BarsRegionRow kBarsRegionRows[] = {
    {81, 2, 0, 0, 2, true},  {82, 2, 0, 0, 1, true},   {83, 0, 2, 2, 0, true},  {84, 0, 2, 1, 0, true},
    {85, 2, 0, 0, 4, true},  {86, 2, 0, 0, 5, true},   {87, 0, 2, 4, 0, true},  {88, 0, 2, 5, 0, true},
    {89, 1, 0, 0, 3, false}, {90, 0, 1, 3, 0, false},  {117, 2, 2, 2, 2, true}, {118, 2, 2, 2, 1, true},
    {119, 2, 2, 1, 2, true}, {120, 2, 2, 1, 1, true},  {121, 2, 2, 4, 4, true}, {122, 2, 2, 4, 5, true},
    {123, 2, 2, 5, 4, true}, {124, 2, 2, 5, 5, true},  {125, 1, 1, 2, 3, true}, {126, 1, 1, 1, 3, true},
    {127, 1, 1, 3, 2, true}, {128, 1, 1, 3, 3, false}, {129, 1, 1, 3, 1, true},
};

HRGN BarsOfRow(const RegionFrame& f, const BarsRegionRow& row) {
  return BarsRegion(row.aTimes * f.wp, row.bTimes * f.hp, f.W, f.H, row.snaps ? f.step : 0, row.horizontal,
                    row.vertical);
}

void BarsRegionEffect(const RegionFrame& f, RegionSum& sum) {
  for (const BarsRegionRow& row : kBarsRegionRows)
    if (row.type == f.type) sum.Add(BarsOfRow(f, row));
}

// Crisscross from bottom left and top right: where the bars from the top
// left and those from the bottom right cross.
void CrossingBarsRegionEffect(const RegionFrame& f, RegionSum& sum) {
  sum.Add(BarsOfRow(f, {130, 2, 2, 1, 1, true}));
  sum.Add(BarsOfRow(f, {130, 2, 2, 2, 2, true}), win::RGN_AND);
}

// The shredded wipes: jittered strips, their reach in extents and their
// modes as ShredRegion takes them.
struct ShredRegionRow {
  int32_t type;
  int32_t aTimes, bTimes;
  int32_t vertical, horizontal;
};
constexpr ShredRegionRow kShredRegionRows[] = {
    {91, 1, 0, 0, 2},  {92, 1, 0, 0, 1},  {93, 0, 1, 2, 0},  {94, 0, 1, 1, 0},  {95, 1, 1, 2, 2},  {96, 1, 1, 2, 1},
    {97, 1, 1, 1, 2},  {98, 1, 1, 1, 1},  {99, 1, 1, 3, 2},  {100, 1, 1, 3, 1}, {101, 1, 1, 2, 3}, {102, 1, 1, 1, 3},
    {103, 1, 1, 4, 4}, {104, 1, 1, 3, 3}, {105, 0, 1, 4, 0}, {106, 1, 0, 0, 4}, {107, 0, 1, 3, 0}, {108, 1, 0, 0, 3},
};

void ShredRegionEffect(const RegionFrame& f, RegionSum& sum) {
  for (const ShredRegionRow& row : kShredRegionRows)
    if (row.type == f.type)
      sum.Add(ShredRegion(row.aTimes * f.wp, row.bTimes * f.hp, f.W, f.H, row.horizontal, row.vertical));
}

// Rectangular shred: a box growing round every point of a grid.
void RectangularShredRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t s = f.step;
  const int32_t w2 = f.wp / s, h2 = f.hp / s, k = s > 1 ? s / 2 : s;
  const int32_t W2 = f.W / k, H2 = f.H / k;
  for (int32_t c = k; c >= 0; --c)
    for (int32_t d = k; d >= 0; --d) sum.Rect(d * W2 - w2, c * H2 - h2, d * W2 + w2, c * H2 + h2);
}

// Triangular shred: a triangle growing from every point of a grid.
void TriangularShredRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t s = f.step;
  const int32_t k = s > 1 ? s / 2 : s;
  const int32_t w2 = f.wp / k, h2 = f.hp / k, W2 = f.W / k, H2 = f.H / k;
  for (int32_t c = k; c >= 0; --c)
    for (int32_t d = k; d >= 0; --d)
      sum.Triangle(d * W2 - w2, c * H2 - h2, d * W2 + w2, c * H2 - h2, d * W2 - w2, c * H2 + h2);
}

// Diagonal wipes from a corner and the diagonal sweeps from two.
void DiagonalRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t W = f.W, H = f.H, wp = f.wp, hp = f.hp;
  switch (f.type) {
    case 131: sum.Add(TriangleRegion(0, 0, 2 * wp, 0, 0, 2 * hp)); break;
    case 132: sum.Add(TriangleRegion(W, 0, W - 2 * wp, 0, W, 2 * hp)); break;
    case 133: sum.Add(TriangleRegion(0, H, 2 * wp, H, 0, H - 2 * hp)); break;
    case 134: sum.Add(TriangleRegion(W, H, W - 2 * wp, H, W, H - 2 * hp)); break;
    case 135:
      sum.Add(TriangleRegion(W, 0, 0, 0, W, hp));
      sum.Add(TriangleRegion(W, H, 0, H, 0, H - hp));
      break;
    case 136:
      sum.Add(TriangleRegion(0, H, 0, 0, wp, H));
      sum.Add(TriangleRegion(W, H, W, 0, W - wp, 0));
      break;
    default: break;
  }
}

// Sweeps: a pie from 12 o'clock, clockwise (137) or against it, one step
// per percent.
void SweepRegionEffect(const RegionFrame& f, RegionSum& sum) {
  if (f.P == 0) return;
  const int32_t W = f.W, H = f.H;
  const double pi = std::numbers::pi;
  const double half = std::sqrt(double(W / 2) * (W / 2) + double(H / 2) * (H / 2));
  const auto r = static_cast<int32_t>(std::ceil(half));
  const double sweep = (f.type == 137 ? 1 : -1) * f.P * pi / 50;
  sum.Add(PieRegion(W / 2, H / 2, r, -pi / 2, sweep - pi / 2, f.P));
}

// Starburst: four triangles from the centre, one along each edge.
void StarburstRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t W = f.W, H = f.H, wp = f.wp, hp = f.hp;
  const int32_t mx = W / 2, my = H / 2;
  sum.Add(TriangleRegion(mx, my, 0, H, 0, H - hp));
  sum.Add(TriangleRegion(0, 0, wp, 0, mx, my));
  sum.Add(TriangleRegion(W - wp, H, mx, my, W, H));
  sum.Add(TriangleRegion(mx, my, W, 0, W, hp));
}

// The rotational rectangle (140) and star: growing and turning about the
// centre.
void RotatingShapeRegionEffect(const RegionFrame& f, RegionSum& sum) {
  const int32_t wp = f.wp, hp = f.hp;
  const int32_t cx = f.W / 2, cy = f.H / 2;
  std::vector<win::POINT> pts;
  if (f.type == 140)
    pts = {
        {cx - wp / 2, cy - hp / 2}, {cx + wp / 2, cy - hp / 2}, {cx + wp / 2, cy + hp / 2}, {cx - wp / 2, cy + hp / 2}};
  else
    pts = {{cx - 2 * wp, cy}, {cx - wp / 2, cy - hp / 2}, {cx, cy - 2 * hp}, {cx + wp / 2, cy - hp / 2},
           {cx + 2 * wp, cy}, {cx + wp / 2, cy + hp / 2}, {cx, cy + 2 * hp}, {cx - wp / 2, cy + hp / 2}};
  RotatePoints(pts, cx, cy, f.P * std::numbers::pi / 50);
  sum.Add(Polygon(pts));
}

// Speckled wipes from the left, right, top and bottom: their modes as
// SpeckleRegion takes them.
void SpeckledRegionEffect(const RegionFrame& f, RegionSum& sum) {
  constexpr int32_t kModes[4][2] = {{2, 0}, {1, 0}, {0, 2}, {0, 1}};  // horizontal, vertical
  const int32_t* modes = kModes[f.type - 142];
  sum.Add(SpeckleRegion(f.wp, f.hp, f.W, f.H, modes[0], modes[1]));
}

// Periodic rectangles: blinds and uneven blinds, `open` of every `period`
// pixels from the start (or the end) of the frame.
void BlindsRegionPart(const RegionFrame& f, RegionSum& sum, bool vertical, bool fromEnd, int32_t period) {
  const int32_t c = std::max(period, 1);
  const int32_t size = vertical ? f.W : f.H;
  const int32_t open = f.P * c / 100;
  for (int32_t k = 0;; ++k) {
    const int32_t start = fromEnd ? size - open - k * c : k * c;
    const int32_t end = fromEnd ? size - k * c : k * c + open;
    if (fromEnd ? end < 0 : start >= size) break;
    if (vertical)
      sum.Rect(start, 0, end, f.H);
    else
      sum.Rect(0, start, f.W, end);
  }
}

// The rectangles effects' bands: opening from the middle of each of `step`
// equal parts.
void BandsRegionPart(const RegionFrame& f, RegionSum& sum, bool vertical) {
  const int32_t c = std::max((vertical ? f.W : f.H) / f.step, 1);
  const int32_t d = f.P * c / 200, size = vertical ? f.W : f.H;
  for (int32_t k = 0; c / 2 + k * c - d < size; ++k) {
    const int32_t a = c / 2 + k * c - d, b = c / 2 + k * c + d;
    if (vertical)
      sum.Rect(a, 0, b, f.H);
    else
      sum.Rect(0, a, f.W, b);
  }
}

// Blinds (154..159) and the rectangles (160..163): uneven blinds across
// the bands.
void BlindsRegionEffect(const RegionFrame& f, RegionSum& sum) {
  switch (f.type) {
    case 154: BlindsRegionPart(f, sum, false, false, f.H / f.step); break;
    case 155: BlindsRegionPart(f, sum, true, false, f.W / f.step); break;
    case 156: BlindsRegionPart(f, sum, true, false, f.wp); break;
    case 157: BlindsRegionPart(f, sum, true, true, f.wp); break;
    case 158: BlindsRegionPart(f, sum, false, false, f.hp); break;
    case 159: BlindsRegionPart(f, sum, false, true, f.hp); break;
    case 160:
    case 161:
      BandsRegionPart(f, sum, false);
      BlindsRegionPart(f, sum, true, f.type == 161, f.wp);
      break;
    case 162:
    case 163:
      BandsRegionPart(f, sum, true);
      BlindsRegionPart(f, sum, false, f.type == 163, f.hp);
      break;
    default: break;
  }
}

// The region effects by runs of types.
struct RegionEffectFamily {
  int32_t first, last;
  void (*draw)(const RegionFrame&, RegionSum&);
};
constexpr RegionEffectFamily kRegionEffectFamilies[] = {
    {77, 80, CurvedWipeRegionEffect},
    {81, 90, BarsRegionEffect},
    {91, 108, ShredRegionEffect},
    {109, 109, RectangularShredRegionEffect},
    {110, 110, TriangularShredRegionEffect},
    {111, 116, CurvedWipeRegionEffect},
    {117, 129, BarsRegionEffect},
    {130, 130, CrossingBarsRegionEffect},
    {131, 136, DiagonalRegionEffect},
    {137, 138, SweepRegionEffect},
    {139, 139, StarburstRegionEffect},
    {140, 141, RotatingShapeRegionEffect},
    {142, 145, SpeckledRegionEffect},
    {154, 163, BlindsRegionEffect},
};

}  // namespace

HRGN TransitionRegion(int32_t type, int32_t W, int32_t H, int32_t P) {
  if (W <= 0 || H <= 0) return nullptr;
  const TEffectGeometry g = EffectGeometry(forms::TRect{0, 0, W, H}, 1, P);
  const RegionFrame frame{type, W, H, P, g.wp, g.hp, std::max(g.step, 1)};
  RegionSum sum;
  for (const RegionEffectFamily& family : kRegionEffectFamilies)
    if (type >= family.first && type <= family.last) family.draw(frame, sum);
  return sum.Release();
}

}  // namespace imaging
