/*
 * Gives fast access to the rows of 24-bit bitmaps and does colour arithmetic for the skins.
 * TskFast24 binds one bitmap and can rebind itself when that bitmap changes; TskFastSum24 binds a
 * source and a destination, after which BlendArea mixes the area set in its fields. Both are
 * reached through shared instances, so a new binding replaces the one before it. DesaturateColor
 * and RotateHue work on single colours and keep no state.
 */
#include "skins/kGraphUtils.h"

#include <algorithm>
#include <cmath>

namespace skins {

using forms::TBitmap;

TColor ParentBackColor = kSkinKeyColor;
TColor BorderBackColor = kSkinKeyColor;

TskFast24& skFast24() {
  static TskFast24 instance;
  return instance;
}

TskFastSum24& skFastSum24() {
  static TskFastSum24 instance;
  return instance;
}

namespace {

// Two rows are needed because RowDistanceOf measures from row 0 to row 1.
bool Bindable(TBitmap* bitmap) {
  return bitmap && bitmap->Width() >= 2 && bitmap->Height() >= 2 && bitmap->PixelFormat() == forms::pf24bit;
}

// The distance is signed and includes padding: rows of 10 pixels take 32 bytes, and a bitmap
// stored bottom up gives -32.
intptr_t RowDistanceOf(TBitmap* bitmap) {
  return static_cast<uint8_t*>(bitmap->ScanLine(1)) - static_cast<uint8_t*>(bitmap->ScanLine(0));
}

}  // namespace

bool TskFast24::BindBitmap(TBitmap* bitmap) {
  if (!Bindable(bitmap)) {
    // Width 0 marks the object as unbound; SetFollowChanges tests it before hooking.
    width_ = 0;
    return false;
  }
  bitmap_ = bitmap;
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  line0_ = static_cast<uint8_t*>(bitmap->ScanLine(0));
  rowDistance_ = RowDistanceOf(bitmap);
  if (followChanges_) Hook(bitmap);
  return true;
}

void TskFast24::SetFollowChanges(bool on) {
  followChanges_ = on;
  if (on && bitmap_ && width_ > 0) Hook(bitmap_);
}

void TskFast24::Hook(TBitmap* bitmap) {
  // Rebinding from inside the change handler comes through here again; without this test the
  // handler would be chained onto itself at each change.
  if (hooked_ == bitmap) return;
  hooked_ = bitmap;
  // The bitmap may outlive this object, so its handler holds only a weak reference and does
  // nothing once the object is gone. The earlier OnChange handler is still called first.
  std::weak_ptr<TskFast24*> weak = self_;
  auto previous = bitmap->OnChange;
  bitmap->OnChange = [weak, previous, bitmap](forms::TObject* sender) {
    if (previous) previous(sender);
    if (auto self = weak.lock()) {
      TskFast24* fast = *self;
      if (fast->followChanges_ && fast->bitmap_ == bitmap) fast->BindBitmap(bitmap);
    }
  };
}

// When either bitmap does not qualify, the previous pair stays bound, so the answer must be
// checked before blending.
bool TskFastSum24::BindPair(TBitmap* source, TBitmap* destination) {
  if (!Bindable(source) || !Bindable(destination)) return false;
  Source = source;
  Destination = destination;
  srcWidth_ = source->Width();
  srcHeight_ = source->Height();
  dstWidth_ = destination->Width();
  dstHeight_ = destination->Height();
  Width = std::min(srcWidth_, dstWidth_);
  Height = std::min(srcHeight_, dstHeight_);
  SrcLine0 = static_cast<uint8_t*>(source->ScanLine(0));
  DstLine0 = static_cast<uint8_t*>(destination->ScanLine(0));
  SrcRowDistance = RowDistanceOf(source);
  DstRowDistance = RowDistanceOf(destination);
  return true;
}

void TskFastSum24::BlendArea() {
  if (!SrcLine0 || !DstLine0) return;
  const uint32_t a = static_cast<uint32_t>(Alpha) & 0xFF;
  // Destination column x reads source column x + dx. With SrcLeft 0, DstLeft 10 and a source 50
  // wide, dx is -10 and the usable columns are 10 to 59. Rows are matched by their bottom edges in
  // the same way.
  const int32_t dx = SrcLeft - DstLeft;
  const int32_t dy = SrcBottom - DstBottom;
  // The area is cut to the columns and rows that lie inside both bitmaps;
  // an area larger than either would otherwise read or write past a row.
  const int32_t left = std::max({DstLeft, 0, -dx});
  const int32_t right = std::min({DstRight, dstWidth_, srcWidth_ - dx});
  const int32_t top = std::max({DstTop, 0, -dy});
  const int32_t bottom = std::min({DstBottom, dstHeight_, srcHeight_ - dy});
  if (left >= right || top >= bottom) return;
  for (int32_t y = bottom - 1; y >= top; --y) {
    uint8_t* d = DstLine0 + static_cast<intptr_t>(y) * DstRowDistance;
    const uint8_t* s = SrcLine0 + static_cast<intptr_t>(y + dy) * SrcRowDistance;
    for (int32_t i = right * 3 - 1; i >= left * 3; --i) {
      // Alpha is the destination's share. With Alpha 128, 200 over a source of 100 gives (25600 +
      // 12700 + 127) >> 8 = 150; the sum is at most 65152, so the result fits a byte.
      const uint32_t v = (d[i] * a + s[i + dx * 3] * (255 - a) + 127) >> 8;
      d[i] = static_cast<uint8_t>(v);
    }
  }
}

// Moves each channel towards the mean of the three: red 200, green 100, blue 0 at 50 percent
// become 150, 100, 50. A negative percent moves them away from the mean, up to the clamp. The top
// byte is kept.
TColor DesaturateColor(TColor color, int32_t percent) {
  if (percent == 0) return color;
  const int32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  const double grey = (r + g + b) / 3.0;
  auto move = [&](int32_t c) {
    const double v = std::nearbyint(c + percent * (grey - c) / 100.0);
    return static_cast<TColor>(std::clamp(v, 0.0, 255.0));
  };
  return (color & static_cast<TColor>(0xFF000000)) | move(r) | move(g) << 8 | move(b) << 16;
}

// Converts to hue, saturation and value, turns the hue and converts back; pure red turned by 120
// lands in sector 2 with f = 0 and becomes pure green. The hue is rounded to whole degrees.
TColor RotateHue(TColor color, int32_t degrees) {
  const int32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  const int32_t v = std::max({r, g, b});
  const int32_t delta = v - std::min({r, g, b});
  // Black and greys have no hue, and the divisions below need v and delta other than 0.
  if (v == 0 || delta == 0) return color;
  const double s = static_cast<double>(delta) / v;
  double h;
  if (r == v)
    h = 60.0 * (g - b) / delta;
  else if (g == v)
    h = 120.0 + 60.0 * (b - r) / delta;
  else
    h = 240.0 + 60.0 * (r - g) / delta;
  // Only the red case can go below 0, when blue exceeds green: 255, 0, 128 gives about -30, which
  // becomes 330.
  if (h < 0) h += 360.0;
  // A remainder with the dividend's sign would leave a negative hue, whose
  // sector no table row covers; it is brought into 0..359 first.
  int32_t hue = static_cast<int32_t>(std::nearbyint(h + degrees)) % 360;
  if (hue < 0) hue += 360;
  const int32_t sector = hue / 60;
  const double f = hue / 60.0 - sector;
  auto level = [](double x) { return static_cast<int32_t>(std::nearbyint(std::clamp(x, 0.0, 255.0))); };
  const int32_t p = level(v * (1 - s));
  const int32_t q = level(v * (1 - f * s));
  const int32_t t = level(v * (1 - (1 - f) * s));
  int32_t nr, ng, nb;
  switch (sector) {
    case 0: nr = v, ng = t, nb = p; break;
    case 1: nr = q, ng = v, nb = p; break;
    case 2: nr = p, ng = v, nb = t; break;
    case 3: nr = p, ng = q, nb = v; break;
    case 4: nr = t, ng = p, nb = v; break;
    default: nr = v, ng = p, nb = q; break;
  }
  return (color & static_cast<TColor>(0xFF000000)) | static_cast<TColor>(nr | ng << 8 | nb << 16);
}

}  // namespace skins
