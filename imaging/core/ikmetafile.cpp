#include "imaging/core/ikmetafile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutilsBitmap.h"

// The player's headers define short macros (U16, U32) that clash with
// names of the component's headers: they come last.
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/gd/gd.h>

namespace imaging {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
// The largest side a metafile may claim before it is drawn; bigger
// pictures are reduced by the import, never allocated at their own size.
constexpr double kMaxPixels = 1e6;

struct TPlaceable {
  bool present = false;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t inch = 0;
};

TPlaceable ReadPlaceable(const uint8_t* data, size_t size) {
  TPlaceable p;
  if (size < 22 || LeU32(data) != kPlaceableKey) return p;
  p.present = true;
  p.left = static_cast<int16_t>(LeU16(data + 6));
  p.top = static_cast<int16_t>(LeU16(data + 8));
  p.right = static_cast<int16_t>(LeU16(data + 10));
  p.bottom = static_cast<int16_t>(LeU16(data + 12));
  p.inch = LeU16(data + 14);
  return p;
}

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
bool BackgroundFrame(const TPlaceable& p, const wmfD_Rect& box, TFrame& frame) {
  if (p.present) {
    frame = {std::min(p.left, p.right) - 1, std::min(p.top, p.bottom) - 1, std::max(p.left, p.right) + 1,
             std::max(p.top, p.bottom) + 1};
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
// player's division by a deleted pattern's zero size stopped the program).
std::vector<uint8_t> WithBackground(const uint8_t* data, size_t size, const TFrame& frame, TRGB background) {
  const size_t at = ReadPlaceable(data, size).present ? 22 : 0;
  if (size < at + 18 || LeU16(data + at + 2) != 9) return {};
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
  const uint32_t colour =
      background.r | static_cast<uint32_t>(background.g) << 8 | static_cast<uint32_t>(background.b) << 16;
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
  const uint32_t words = LeU32(header + 6) + static_cast<uint32_t>(records.size() / 2);
  PutLe32(header + 6, words);
  if (LeU16(header + 10) < 2) PutLe16(header + 10, 2);
  if (LeU32(header + 12) < 8) PutLe32(header + 12, 8);
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), data + at + 18, data + size);
  return out;
}

// libwmf keeps process-wide state (its font setup) while it creates and
// destroys a player; one player at a time is enough for imports.
std::mutex& PlayerLock() {
  static std::mutex lock;
  return lock;
}

// The picture device's own ellipse, which draws the outline alone.
void (*g_deviceEllipse)(wmfAPI*, wmfDrawArc_t*) = nullptr;

// An ellipse filled with the brush as the polygon of its points every
// degree, without a pen, and then outlined by the device's own ellipse (a
// polygon's outline drawn with a wide pen would cost a wide line per
// point).
void FilledEllipse(wmfAPI* api, wmfDrawArc_t* arc) {
  if (arc->dc->brush->lbStyle != BS_NULL) {
    constexpr int kPoints = 360;
    wmfD_Coord points[kPoints];
    const double cx = (arc->TL.x + arc->BR.x) / 2.0, cy = (arc->TL.y + arc->BR.y) / 2.0;
    const double rx = (arc->BR.x - arc->TL.x) / 2.0, ry = (arc->BR.y - arc->TL.y) / 2.0;
    for (int i = 0; i < kPoints; ++i) {
      const double a = 2.0 * M_PI * i / kPoints;
      points[i].x = static_cast<float>(cx + rx * std::cos(a));
      points[i].y = static_cast<float>(cy + ry * std::sin(a));
    }
    wmfPen* pen = arc->dc->pen;
    wmfPen none = *pen;
    none.lopnStyle = static_cast<U16>((none.lopnStyle & ~PS_STYLE_MASK) | PS_NULL);
    arc->dc->pen = &none;
    wmfPolyLine_t polygon{};
    polygon.dc = arc->dc;
    polygon.pt = points;
    polygon.count = kPoints;
    static_cast<wmfFunctionReference*>(api->function_reference)->draw_polygon(api, &polygon);
    arc->dc->pen = pen;
  }
  g_deviceEllipse(api, arc);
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

// What the records draw, in points; false when the player refuses them.
bool ScanBox(const uint8_t* data, size_t size, wmfD_Rect* box) {
  std::lock_guard lock(PlayerLock());
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return false;
  }
  const bool ok = wmf_mem_open(api, const_cast<unsigned char*>(data), static_cast<long>(size)) == wmf_E_None &&
                  wmf_scan(api, 0, box) == wmf_E_None;
  wmf_api_destroy(api);
  return ok;
}

}  // namespace

bool ReadMetafileInfo(const uint8_t* data, size_t size, TIKMetafileInfo& info) {
  info = TIKMetafileInfo{};
  if (!data) return false;
  if (size >= 88 && LeU32(data) == 1 && LeU32(data + 40) == 0x464D4520u) {
    // The picture frame is in hundredths of a millimetre.
    const auto frame = [&](size_t at) { return static_cast<int32_t>(LeU32(data + at)); };
    const double w = (static_cast<double>(frame(32)) - frame(24)) * 96.0 / 2540.0;
    const double h = (static_cast<double>(frame(36)) - frame(28)) * 96.0 / 2540.0;
    if (!(w >= 0 && h >= 0 && w < kMaxPixels && h < kMaxPixels)) return false;
    info.Enhanced = true;
    info.Width = static_cast<int32_t>(std::lround(w));
    info.Height = static_cast<int32_t>(std::lround(h));
    return true;
  }
  const TPlaceable p = ReadPlaceable(data, size);
  const uint8_t* header = p.present ? data + 22 : data;
  const size_t left = p.present ? size - 22 : size;
  if (left < 18 || LeU16(header) > 2 || LeU16(header + 2) != 9) return false;
  // The player sizes its record buffer from the header's largest record,
  // before reading any: a record longer than the file is refused here.
  const uint64_t largestRecord = uint64_t{LeU32(header + 12)} * 2;
  if (largestRecord > left) return false;
  if (p.present) {
    if (p.inch == 0) return false;
    const double w = std::abs(p.right - p.left) * 96.0 / p.inch, h = std::abs(p.bottom - p.top) * 96.0 / p.inch;
    info.Width = static_cast<int32_t>(std::lround(w));
    info.Height = static_cast<int32_t>(std::lround(h));
    return true;
  }
  // Without a frame the size is that of what the records draw.
  wmfD_Rect box{};
  if (!ScanBox(data, size, &box)) return false;
  // The player measures in points.
  const double w = (box.BR.x - box.TL.x) * 96.0 / 72.0, h = (box.BR.y - box.TL.y) * 96.0 / 72.0;
  if (!(w >= 0 && h >= 0 && w < kMaxPixels && h < kMaxPixels)) return false;
  info.Width = static_cast<int32_t>(std::lround(w));
  info.Height = static_cast<int32_t>(std::lround(h));
  return true;
}

bool DrawMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height, TRGB background, TIKBitmap& bitmap) {
  TIKMetafileInfo info;
  if (!ReadMetafileInfo(data, size, info) || info.Enhanced || width <= 0 || height <= 0) return false;
  wmfD_Rect box{};
  const TPlaceable p = ReadPlaceable(data, size);
  if (p.present) {
    // The whole frame, in the player's points, fills the picture.
    const double scale = 72.0 / p.inch;
    box.TL.x = static_cast<float>(std::min(p.left, p.right) * scale);
    box.TL.y = static_cast<float>(std::min(p.top, p.bottom) * scale);
    box.BR.x = static_cast<float>(std::max(p.left, p.right) * scale);
    box.BR.y = static_cast<float>(std::max(p.top, p.bottom) * scale);
  } else if (!ScanBox(data, size, &box)) {
    return false;
  }
  if (!(box.BR.x > box.TL.x && box.BR.y > box.TL.y)) return false;
  TFrame frame{};
  if (!BackgroundFrame(p, box, frame)) return false;
  std::vector<uint8_t> painted = WithBackground(data, size, frame, background);
  if (painted.empty()) return false;

  std::lock_guard lock(PlayerLock());
  wmfAPI* api = nullptr;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return false;
  }
  // The player's picture device draws an ellipse's outline but never fills
  // it; it fills polygons with the brush, so the fill goes to it as one.
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  g_deviceEllipse = functions->draw_ellipse;
  functions->draw_ellipse = FilledEllipse;
  bool ok = false;
  wmfD_Rect scanned{};
  if (wmf_mem_open(api, painted.data(), static_cast<long>(painted.size())) == wmf_E_None &&
      wmf_scan(api, 0, &scanned) == wmf_E_None) {
    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_image;
    device->width = static_cast<unsigned int>(width);
    device->height = static_cast<unsigned int>(height);
    device->bbox = box;
    if (wmf_play(api, 0, &box) == wmf_E_None && device->gd_image) {
      const int* pixels = wmf_gd_image_pixels(device->gd_image);
      bitmap.Allocate(width, height, ikRGB24);
      for (int32_t y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
        const int* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
          row[3 * x] = static_cast<uint8_t>(in[x]);
          row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
      }
      ok = true;
    }
    FreePlayerImage(device->gd_image);
    device->gd_image = nullptr;
  }
  wmf_api_destroy(api);
  return ok;
}

}  // namespace imaging
