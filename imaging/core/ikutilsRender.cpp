// Drawing a rectangle of an image buffer, scaled, into a 24-bit buffer:
// clipping, the column and row tables, the per-format row renderers,
// alpha blending and the combine operations.
#include "imaging/core/ikutilsRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/core/ikutils.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsConvert.h"
#include "imaging/core/imgkitprocPixels.h"

namespace imaging {

// One call's rectangles once clipped: where it draws in the destination
// (dx, dy, w, h), what it reads of the source (sx, sy, swid, shei), and
// the source pixels per destination pixel across and down.
struct RenderArea {
  int64_t dx, dy, w, h;
  int64_t sx, sy, swid, shei;
  double rx, ry;
};

namespace {

// Entry i: round(64 - 64 cos(i pi / 255)), the curve of operation 29.
const std::array<int32_t, 256>& CosineTable() {
  static const std::array<int32_t, 256> table = [] {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<int32_t>(std::nearbyint(64 - 64 * std::cos(i * M_PI / 255)));
    return t;
  }();
  return table;
}

struct THSL {
  double h, s, l;
};

// The combine operations mix hue, saturation and lightness through the
// processing unit's HSL conversion.
THSL ToHSL(const TRGB& c) {
  THSL out{};
  RGBToHSL(out.h, out.s, out.l, static_cast<uint32_t>(PackRGB(c)));
  return out;
}

TRGB FromHSL(double h, double s, double l) {
  TRGB out;
  HSLToRGB(out, h, s, l);
  return out;
}

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

// One channel of the operations 1..30; the result's low 8 bits count.
int32_t CombineChannel(int32_t s, int32_t d, uint8_t op) {
  switch (op) {
    case 1: return Clamp255(d + s);
    case 2: return std::abs(d - s);
    case 3: return d / std::max(s, 1);
    case 4: return (s * d) >> 8;
    case 5: return d | s;
    case 6: return d & s;
    case 7: return d ^ s;
    case 8: return std::max(d, s);
    case 9: return std::min(d, s);
    case 10: return (d + s) >> 1;
    case 11: return 255 - (((255 - d) * (255 - s)) >> 8);
    case 12: return 255 - std::abs(255 - s - d);
    case 13: return d + s - (s * d) / 128;
    case 14: return d >= 128 ? 255 - (((255 - d) * (255 - s)) >> 7) : (s * d) >> 7;
    case 15: return s >= 128 ? 255 - (((255 - d) * (255 - s)) >> 7) : (s * d) >> 7;
    case 16: {
      const double c = s / 255.0, e = d / 255.0;
      const double v = c >= 0.5 ? std::sqrt(e) * (2 * c - 1) + 2 * e * (1 - c) : e * e * (1 - 2 * c) + 2 * c * e;
      return static_cast<int32_t>(255 * v);
    }
    case 17: {
      const int32_t k = 255 - (((255 - d) * (255 - s)) >> 8) - ((s * d) >> 8);
      return ((s * d) >> 8) + ((d * k) >> 8);
    }
    case 18: return s == 255 ? 255 : std::min((d * 256) / (255 - s), 255);
    case 19: return s == 0 ? 0 : std::max(255 - ((255 - d) * 256) / s, 0);
    case 20: return d == 255 ? 255 : std::min((s * 256) / (255 - d), 255);
    case 21: return d == 0 ? 0 : std::max(255 - ((255 - s) * 256) / d, 0);
    case 22:
      if (s + d < 256) return s == 255 ? 255 : std::min((d * 128) / (255 - s), 255);
      return std::max(255 - ((255 - s) * 128) / d, 0);
    case 23:
      if (s + d < 256) return d == 255 ? 255 : std::min((s * 128) / (255 - d), 255);
      return std::max(255 - ((255 - d) * 128) / s, 0);
    case 24: return s == 255 ? 255 : std::min((d * d) / (255 - s), 255);
    case 25: return d == 255 ? 255 : std::min((s * s) / (255 - d), 255);
    case 26: return s == 0 ? 0 : std::max(255 - ((255 - d) * (255 - d)) / s, 0);
    case 27: return d == 0 ? 0 : std::max(255 - ((255 - s) * (255 - s)) / d, 0);
    case 28: return Clamp255(d + s - 256);
    case 29: return std::min(CosineTable()[s] + CosineTable()[d], 255);
    case 30: return Clamp255(d + 2 * s - 256);
    default: return s;
  }
}

// What one drawing call renders: the drawn destination range, the tables
// and the blending inputs.
struct RenderJob {
  uint8_t* const* rows;
  int32_t destRowLength;
  bool repeatRows;
  int32_t x1, x2, y1, y2;
  int32_t destX, destY;
  const int32_t* xTable;  // indexed by destination column - destX
  const int32_t* yTable;  // indexed by destination row - destY
  int32_t opacity;
  TIKBitmap* alphaPlane;  // when blending by the source's alpha plane
  uint8_t operation;
};

// The row renderer of one source format: `fetch` reads the colour of
// source column c from a source row. Plain renderers draw opaquely (and
// combine for the operations); the blending renderer mixes by
// min(opacity, alpha).
template <bool Blend, bool Combine, bool CanRepeat, class Fetch>
void RenderRows(TIKBitmap* source, const RenderJob& job, Fetch fetch) {
  int32_t previous = -1;
  for (int32_t y = job.y1; y <= job.y2; ++y) {
    const int32_t s = job.yTable[y - job.destY];
    uint8_t* out = job.rows[y];
    if (CanRepeat && !Blend && job.repeatRows && y > job.y1 && s == previous) {
      std::memcpy(out, job.rows[y - 1], static_cast<size_t>(job.destRowLength));
      continue;
    }
    previous = s;
    const auto* in = static_cast<const uint8_t*>(source->ScanLine(s));
    const uint8_t* alpha = Blend && job.alphaPlane ? static_cast<const uint8_t*>(job.alphaPlane->ScanLine(s)) : nullptr;
    for (int32_t x = job.x1; x <= job.x2; ++x) {
      const int32_t c = job.xTable[x - job.destX];
      TRGB t = fetch(in, c);
      uint8_t* px = out + static_cast<size_t>(x) * 3;
      TRGB d = IKLoad<TRGB>(px);
      if (Combine && job.operation != 0) {
        TRGB combined = d;
        CombinePixel(t, combined, job.operation);
        t = combined;
      }
      if (Blend) {
        const int32_t a = alpha ? std::min<int32_t>(job.opacity, alpha[c]) : job.opacity;
        auto mix = [a](uint8_t dv, uint8_t tv) { return static_cast<uint8_t>(dv + ((a * (tv - dv)) >> 8)); };
        d = CreateRGB(mix(d.r, t.r), mix(d.g, t.g), mix(d.b, t.b));
        IKStore(px, d);
      } else {
        IKStore(px, t);
      }
    }
  }
}

template <bool Combine, bool CanRepeat, class Fetch>
void RenderFormat(TIKBitmap* source, const RenderJob& job, bool blend, Fetch fetch) {
  if (blend)
    RenderRows<true, Combine, CanRepeat>(source, job, fetch);
  else
    RenderRows<false, Combine, CanRepeat>(source, job, fetch);
}

TRGB Gray(uint8_t v) { return CreateRGB(v, v, v); }

void RenderAnyFormat(TIKBitmap* source, const RenderJob& job, bool blend) {
  switch (source->PixelFormat()) {
    case ikMono1:
      RenderFormat<false, true>(source, job, blend, [](const uint8_t* in, int32_t c) {
        return Gray(GetBit(in, static_cast<uint32_t>(c)) ? 255 : 0);
      });
      break;
    case ikPalette8: {
      const TRGB* palette = source->PaletteLength() > 0 ? source->Palette() : nullptr;
      if (!palette) return;
      RenderFormat<false, false>(source, job, blend,
                                 [palette](const uint8_t* in, int32_t c) { return palette[in[c]]; });
      break;
    }
    case ikGray8:
      RenderFormat<false, false>(source, job, blend, [](const uint8_t* in, int32_t c) { return Gray(in[c]); });
      break;
    case ikGray16:
      RenderFormat<false, false>(source, job, blend, [](const uint8_t* in, int32_t c) {
        return Gray(static_cast<uint8_t>(IKLoad<uint16_t>(in + 2 * c) >> 8));
      });
      break;
    case ikRGB24:
      RenderFormat<true, true>(source, job, blend,
                               [](const uint8_t* in, int32_t c) { return IKLoad<TRGB>(in + 3 * c); });
      break;
    case ik32f:
      RenderFormat<false, false>(source, job, blend, [](const uint8_t* in, int32_t c) {
        return Gray(FloatToByte(IKLoad<float>(in + 4 * c)));
      });
      break;
    case ikCMYK:
      RenderFormat<false, false>(source, job, blend,
                                 [](const uint8_t* in, int32_t c) { return CMYKToRGB(IKLoad<TCMYK>(in + 4 * c)); });
      break;
    case ikCIELab:
      RenderFormat<false, false>(source, job, blend, [](const uint8_t* in, int32_t c) {
        return CIELabToRGB(PackCIELab(IKLoad<TCIELab>(in + 3 * c)));
      });
      break;
    case ikRGB48:
      RenderFormat<true, false>(source, job, blend, [](const uint8_t* in, int32_t c) {
        const TRGB48 p = IKLoad<TRGB48>(in + 6 * c);
        return CreateRGB(static_cast<uint8_t>(p.r >> 8), static_cast<uint8_t>(p.g >> 8),
                         static_cast<uint8_t>(p.b >> 8));
      });
      break;
    case ikNoFormat: break;
  }
}

// Builds a table of `count` entries: origin + trunc(i x ratio).
std::vector<int32_t> BuildTable(int32_t count, double ratio, int32_t origin) {
  std::vector<int32_t> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const double v = std::trunc(i * ratio + origin);
    table[i] = v >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  }
  return table;
}

// Cuts the drawn range [first, last] so that every table entry it uses
// names a column (or row) of the source: from the end while the last
// entry is beyond the source, and the whole range when any other entry
// is. Returns false when nothing is left.
bool FitRange(const std::vector<int32_t>& table, int32_t origin, int32_t& first, int32_t& last, int32_t sourceSize) {
  if (first - origin < 0 || last - origin >= static_cast<int32_t>(table.size())) return false;
  while (last >= first && (table[last - origin] >= sourceSize || table[last - origin] < 0)) --last;
  for (int32_t i = first; i <= last; ++i) {
    if (table[i - origin] < 0 || table[i - origin] >= sourceSize) return false;
  }
  return last >= first;
}

class ReadOnlyDuring {
public:
  explicit ReadOnlyDuring(TIKBaseBitmap* bmp) : bmp_(bmp), access_(bmp->Access()) { bmp_->SetAccess(ikaRead); }
  ~ReadOnlyDuring() { bmp_->SetAccess(access_); }
  ReadOnlyDuring(const ReadOnlyDuring&) = delete;
  ReadOnlyDuring& operator=(const ReadOnlyDuring&) = delete;

private:
  TIKBaseBitmap* bmp_;
  TIKDataAccess access_;
};

// The part of the destination a call draws, inclusive corners.
struct DrawnRange {
  int32_t x1, x2, y1, y2;
};

// The destination rectangle within the caller's clip and the destination.
DrawnRange ClipDrawnRange(const RenderArea& a, const forms::TRect* clip, int32_t dw, int32_t dh) {
  DrawnRange r{static_cast<int32_t>(a.dx), static_cast<int32_t>(a.dx + a.w - 1), static_cast<int32_t>(a.dy),
               static_cast<int32_t>(a.dy + a.h - 1)};
  if (clip) {
    r.y1 = std::max<int32_t>(r.y1, clip->top);
    r.y2 = std::min<int32_t>(r.y2, clip->bottom);
    r.x1 = std::max<int32_t>(r.x1, clip->left);
    r.x2 = std::min<int32_t>(r.x2, clip->right);
  }
  r.y1 = std::max(r.y1, 0);
  r.x1 = std::max(r.x1, 0);
  r.y2 = std::min(r.y2, dh - 1);
  r.x2 = std::min(r.x2, dw - 1);
  return r;
}

// Row addresses kept from another bitmap, or from before this one was
// reallocated, would be written through: they are checked at both ends.
// True when they were built anew.
bool RefreshDestRows(TIKRenderCache& tables, TIKBitmap* destination) {
  const int32_t dh = destination->Height();
  if (tables.DestRows.size() == static_cast<size_t>(dh) && tables.DestRows.front() == destination->ScanLine(0) &&
      tables.DestRows.back() == destination->ScanLine(dh - 1))
    return false;
  tables.DestRows.resize(static_cast<size_t>(dh));
  for (int32_t r = 0; r < dh; ++r) tables.DestRows[r] = static_cast<uint8_t*>(destination->ScanLine(r));
  return true;
}

// An opaque 24-bit source at 1:1: the rows are copied.
void CopyUnscaledRows(TIKBitmap* source, uint8_t* const* rows, const RenderArea& a, const DrawnRange& r) {
  const auto bytes = static_cast<size_t>(r.x2 - r.x1 + 1) * 3;
  for (int32_t y = r.y1; y <= r.y2; ++y) {
    const auto* in = static_cast<const uint8_t*>(source->ScanLine(static_cast<int32_t>(y + a.sy - a.dy)));
    std::memcpy(rows[y] + static_cast<size_t>(r.x1) * 3, in + (r.x1 + a.sx - a.dx) * 3, bytes);
  }
}

// Every other paint goes through the column and row tables, blending by
// opacity and by the alpha plane when one is given.
void DrawThroughTables(TIKBitmap* source, TIKBitmap* destination, TIKRenderCache& tables, const RenderArea& a,
                       DrawnRange r, bool repeatRows, int32_t opacity, TIKBitmap* alphaPlane, uint8_t operation,
                       bool& builtX, bool& builtY) {
  // Tables of another rectangle's size are rebuilt, never read past
  // their end.
  if (tables.XTable.size() != static_cast<size_t>(a.w)) {
    tables.XTable = BuildTable(static_cast<int32_t>(a.w), a.rx, static_cast<int32_t>(a.sx));
    builtX = true;
  }
  if (tables.YTable.size() != static_cast<size_t>(a.h)) {
    tables.YTable = BuildTable(static_cast<int32_t>(a.h), a.ry, static_cast<int32_t>(a.sy));
    builtY = true;
  }
  const bool fits = FitRange(tables.XTable, static_cast<int32_t>(a.dx), r.x1, r.x2, source->Width()) &&
                    FitRange(tables.YTable, static_cast<int32_t>(a.dy), r.y1, r.y2, source->Height());
  if (!fits) return;
  RenderJob job{tables.DestRows.data(),
                destination->RowLength(),
                repeatRows,
                r.x1,
                r.x2,
                r.y1,
                r.y2,
                static_cast<int32_t>(a.dx),
                static_cast<int32_t>(a.dy),
                tables.XTable.data(),
                tables.YTable.data(),
                opacity,
                alphaPlane,
                operation};
  // The alpha plane is read alongside the source; it is only read.
  std::unique_ptr<ReadOnlyDuring> alphaReadOnly;
  if (alphaPlane) alphaReadOnly = std::make_unique<ReadOnlyDuring>(alphaPlane);
  RenderAnyFormat(source, job, opacity < 255 || alphaPlane);
}

// A paint at the source's own size: 1:1 row copies where nothing blends,
// else the tables. The tables a caller's cache gains here go again with
// freeTables.
void RenderUnresized(TIKBitmap* source, TIKBitmap* destination, TIKRenderCache* cache, const forms::TRect* clip,
                     const RenderArea& a, TIKBitmap* alphaPlane, bool repeatRows, int32_t opacity, bool freeTables,
                     uint8_t operation) {
  TIKRenderCache local;
  TIKRenderCache& tables = cache ? *cache : local;
  const bool builtRows = RefreshDestRows(tables, destination);
  bool builtX = false, builtY = false;
  const int64_t yStep = static_cast<int64_t>(static_cast<double>(a.shei) / a.h * 16384);
  const int64_t xStep = static_cast<int64_t>(static_cast<double>(a.swid) / a.w * 16384);
  const DrawnRange r = ClipDrawnRange(a, clip, destination->Width(), destination->Height());
  const bool fastCopy = xStep == 16384 && yStep == 16384 && source->PixelFormat() == ikRGB24 && opacity >= 255 &&
                        !alphaPlane && operation == 0;
  if (r.y1 <= r.y2 && r.x1 <= r.x2) {
    try {
      if (fastCopy)
        CopyUnscaledRows(source, tables.DestRows.data(), a, r);
      else
        DrawThroughTables(source, destination, tables, a, r, repeatRows, opacity, alphaPlane, operation, builtX,
                          builtY);
    } catch (const std::exception&) {
      // A paint never fails: what could not be drawn stays as it was.
    }
  }
  if (cache && freeTables) {
    if (builtRows) cache->DestRows.clear();
    if (builtX) cache->XTable.clear();
    if (builtY) cache->YTable.clear();
  }
}

// Both rectangles cut to what lies inside their bitmaps, in 64 bits: the
// rectangles come from callers' arithmetic. A cut at one side moves the
// other rectangle's side by as much at the scale between them.
RenderArea ClipRenderArea(int32_t dw, int32_t dh, int32_t sw, int32_t sh, int32_t destX, int32_t destY,
                          int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                          int32_t sourceHeight) {
  RenderArea a{destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth, sourceHeight, 0, 0};
  a.rx = static_cast<double>(sourceWidth) / destWidth;
  a.ry = static_cast<double>(sourceHeight) / destHeight;
  if (a.dy < 0) {
    const auto cut = static_cast<int64_t>(std::trunc(-a.dy * a.ry));
    a.h += a.dy;
    a.sy += cut;
    a.shei -= cut;
    a.dy = 0;
  }
  if (a.dx < 0) {
    const auto cut = static_cast<int64_t>(std::trunc(-a.dx * a.rx));
    a.w += a.dx;
    a.sx += cut;
    a.swid -= cut;
    a.dx = 0;
  }
  if (a.dy + a.h > dh) {
    const int64_t over = a.dy + a.h - dh;
    a.h -= over;
    a.shei -= static_cast<int64_t>(std::trunc(over * a.ry));
  }
  if (a.dx + a.w > dw) {
    const int64_t over = a.dx + a.w - dw;
    a.w -= over;
    a.swid -= static_cast<int64_t>(std::trunc(over * a.rx));
  }
  a.dx = std::clamp<int64_t>(a.dx, 0, dw - 1);
  a.dy = std::clamp<int64_t>(a.dy, 0, dh - 1);
  a.w = std::clamp<int64_t>(a.w, 0, dw - a.dx);
  a.h = std::clamp<int64_t>(a.h, 0, dh - a.dy);
  a.sx = std::clamp<int64_t>(a.sx, 0, sw - 1);
  a.sy = std::clamp<int64_t>(a.sy, 0, sh - 1);
  // The source rectangle ends inside the source, not only starts there.
  a.swid = std::clamp<int64_t>(a.swid, 0, sw - a.sx);
  a.shei = std::clamp<int64_t>(a.shei, 0, sh - a.sy);
  return a;
}

}  // namespace

void CombinePixel(const TRGB& source, TRGB& destination, uint8_t operation) {
  if (operation > 37) return;
  switch (operation) {
    case 31: destination.r = source.r; return;
    case 32: destination.g = source.g; return;
    case 33: destination.b = source.b; return;
    case 34:
    case 35:
    case 36:
    case 37: {
      const THSL s = ToHSL(source), d = ToHSL(destination);
      if (operation == 34) destination = FromHSL(s.h, d.s, d.l);
      if (operation == 35) destination = FromHSL(d.h, s.s, d.l);
      if (operation == 36) destination = FromHSL(s.h, s.s, d.l);
      if (operation == 37) destination = FromHSL(s.h, d.s, s.l);
      return;
    }
    default: break;
  }
  destination.r = static_cast<uint8_t>(CombineChannel(source.r, destination.r, operation));
  destination.g = static_cast<uint8_t>(CombineChannel(source.g, destination.g, operation));
  destination.b = static_cast<uint8_t>(CombineChannel(source.b, destination.b, operation));
}

void TIKBitmap::RenderBitmapRect(TIKBitmap* destination, TIKRenderCache* cache, const forms::TRect* clip, int32_t destX,
                                 int32_t destY, int32_t destWidth, int32_t destHeight, int32_t sourceX, int32_t sourceY,
                                 int32_t sourceWidth, int32_t sourceHeight, bool useAlpha, bool repeatRows,
                                 int32_t opacity, TResampleFilter filter, bool freeTables, uint8_t operation) {
  if (!destination || destination == this) return;
  if (destination->PixelFormat() != ikRGB24 || destination->Location() == ikFile) {
    throw EIKError("RenderBitmapRect draws only into an ikRGB24 bitmap held in memory or in a TBitmap");
  }
  ReadOnlyDuring readOnly(this);
  const int32_t dw = destination->Width(), dh = destination->Height();
  const int32_t sw = Width(), sh = Height();
  const TIKPixelFormat format = PixelFormat();
  if (destWidth == 0 || destHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return;
  if (destY > dh - 1 || destX > dw - 1 || IsEmpty() || destination->IsEmpty()) return;
  opacity = std::clamp(opacity, 0, 255);
  const RenderArea area =
      ClipRenderArea(dw, dh, sw, sh, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth, sourceHeight);

  const bool alphaPresent = useAlpha && alpha_ != nullptr;
  if (filter != rfNone && (area.swid != area.w || area.shei != area.h) && (format == ikMono1 || format == ikRGB24)) {
    RenderResized(destination, cache, clip, area, useAlpha, repeatRows, opacity, filter, operation);
    return;
  }
  if (area.w <= 0 || area.h <= 0 || area.swid <= 0 || area.shei <= 0) return;
  const bool alphaUsed = alphaPresent && !alpha_->full_;
  RenderUnresized(this, destination, cache, clip, area, alphaUsed ? alpha_.get() : nullptr, repeatRows, opacity,
                  freeTables, operation);
}

// A filtered paint of a 24-bit or 1-bit source at another size: the
// source rectangle is resized to the destination rectangle, which is then
// drawn unresized.
void TIKBitmap::RenderResized(TIKBitmap* destination, TIKRenderCache* cache, const forms::TRect* clip,
                              const RenderArea& a, bool useAlpha, bool repeatRows, int32_t opacity,
                              TResampleFilter filter, uint8_t operation) {
  const TIKPixelFormat format = PixelFormat();
  const bool alphaPresent = useAlpha && alpha_ != nullptr;
  const bool projection = filter == rfProjectBW || filter == rfProjectWB;
  TIKRenderCache own;
  if (cache) own.DestRows = cache->DestRows;
  // A caller's cache keeps the resampled picture of an opaque 24-bit
  // paint: the resampler writes every pixel of it.
  const bool keep = cache && format == ikRGB24 && !alphaPresent;
  TIKBitmap local;
  if (keep && !cache->Sized) cache->Sized = std::make_shared<TIKBitmap>();
  TIKBitmap& sized = keep ? *cache->Sized : local;
  const bool reused = keep && sized.width_ == a.w && sized.height_ == a.h && sized.pixelFormat_ == ikRGB24 &&
                      !sized.HasAlphaChannel() && !sized.IsEmpty();
  if (!reused) {
    sized.memoryThreshold_ = memoryThreshold_;
    sized.location_ = ikMemory;
  }
  if (a.swid < a.w || format != ikMono1 || alphaPresent || projection) {
    if (a.swid < 1 || a.shei < 1 || a.w < 1 || a.h < 1) return;
    ResampleAreaInto(sized, reused, a, filter, alphaPresent, projection);
  } else {
    if (a.w < 1 || a.h < 1) return;
    sized.Allocate(static_cast<int32_t>(a.w), static_cast<int32_t>(a.h), ikRGB24);
    Stretch1BitRect(this, static_cast<int32_t>(a.sx), static_cast<int32_t>(a.sy), &sized,
                    static_cast<int32_t>(a.sy + a.shei - 1), static_cast<int32_t>(a.sx + a.swid - 1));
  }
  sized.RenderBitmapRect(destination, &own, clip, static_cast<int32_t>(a.dx), static_cast<int32_t>(a.dy),
                         static_cast<int32_t>(a.w), static_cast<int32_t>(a.h), 0, 0, static_cast<int32_t>(a.w),
                         static_cast<int32_t>(a.h), useAlpha, repeatRows, opacity, rfNone, true, operation);
}

// The source rectangle resampled into `sized` (allocated here unless it
// is reused), its alpha plane beside it.
void TIKBitmap::ResampleAreaInto(TIKBitmap& sized, bool reused, const RenderArea& a, TResampleFilter filter,
                                 bool alphaPresent, bool projection) {
  const TIKPixelFormat format = PixelFormat();
  // The picture fitted whole (the usual view) is read where it is: a
  // copy of a camera's picture cost more than the resampling itself.
  const bool whole = a.sx == 0 && a.sy == 0 && a.swid == Width() && a.shei == Height();
  TIKBitmap part;
  TIKBitmap* from = this;
  if (!whole) {
    part.memoryThreshold_ = memoryThreshold_;
    part.Allocate(static_cast<int32_t>(a.swid), static_cast<int32_t>(a.shei), format);
    CopyRectTo(&part, static_cast<int32_t>(a.sx), static_cast<int32_t>(a.sy), 0, 0, static_cast<int32_t>(a.swid),
               static_cast<int32_t>(a.shei));
    if (alphaPresent) {
      TIKBitmap* partAlpha = part.GetAlphaChannel();
      alpha_->CopyRectTo(partAlpha, static_cast<int32_t>(a.sx), static_cast<int32_t>(a.sy), 0, 0,
                         static_cast<int32_t>(a.swid), static_cast<int32_t>(a.shei));
      partAlpha->full_ = alpha_->full_;
    }
    from = &part;
  }
  if (!reused)
    sized.Allocate(static_cast<int32_t>(a.w), static_cast<int32_t>(a.h),
                   format == ikMono1 && projection ? ikMono1 : ikRGB24);
  if (format == ikMono1)
    Resample1Bit(from, &sized, filter);
  else
    Resample24(from, &sized, filter);
  if (alphaPresent) {
    TIKBitmap* sizedAlpha = sized.GetAlphaChannel();
    ResampleGray8(from->alpha_.get(), sizedAlpha, filter);
    sizedAlpha->full_ = from->alpha_->full_;
  }
}

void TIKBitmap::RenderToTIKBitmap(TIKBitmap* destination, int32_t destX, int32_t destY, int32_t destWidth,
                                  int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                  int32_t sourceHeight, int32_t opacity, TResampleFilter filter, uint8_t operation) {
  RenderBitmapRect(destination, nullptr, nullptr, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                   sourceHeight, true, false, opacity, filter, true, operation);
}

void TIKBitmap::RenderToTBitmapEx(forms::TBitmap* bitmap, TIKRenderCache* cache, const forms::TRect* clip,
                                  int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight, int32_t sourceX,
                                  int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, bool useAlpha,
                                  bool repeatRows, int32_t opacity, TResampleFilter filter, bool freeTables,
                                  uint8_t operation) {
  if (!bitmap) return;
  if (bitmap->PixelFormat() != forms::pf24bit) {
    throw EIKError("RenderToTBitmap draws only into a 24-bit TBitmap");
  }
  TIKBitmap wrapper;
  wrapper.EncapsulateTBitmap(bitmap, false);
  RenderBitmapRect(&wrapper, cache, clip, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                   sourceHeight, useAlpha, repeatRows, opacity, filter, freeTables, operation);
}

void TIKBitmap::RenderToTBitmap(forms::TBitmap* bitmap, int32_t destX, int32_t destY, int32_t destWidth,
                                int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                int32_t sourceHeight, int32_t opacity, TResampleFilter filter, uint8_t operation) {
  RenderToTBitmapEx(bitmap, nullptr, nullptr, destX, destY, destWidth, destHeight, sourceX, sourceY, sourceWidth,
                    sourceHeight, true, false, opacity, filter, true, operation);
}

}  // namespace imaging
