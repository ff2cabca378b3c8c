// The image view's 33 cursors, drawn here at 32 x 32 and registered as
// screen cursors 1778 to 1810 whenever a view is made: crosses for
// selecting, a hand for drag-scrolling, arrows for grips and moves, and
// magnifiers for zooming.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/views/ikutilsLine.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"

namespace imaging {

namespace {

// The cursor resources in the order of their numbers from 1778.
const std::array<const char*, 33> kCursorNames = {
    "ZOOMMENO", "ZOOMPIU", "CROCE",   "GOMMA",   "MANO",   "PENNA",   "CROCE1",  "CROCE3",  "MOVE2", "MOVEY", "MOVE1",
    "MOVEX",    "MOVE",    "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-", "CROCE2-", "1795",  "1796",  "1797",
    "1798",     "1799",    "1800",    "1801",    "1802",   "1803",    "1803",    "1805",    "1806",  "1807",  "1808"};

constexpr int kSide = 32;

// Black strokes with a white rim, on a transparent ground.
class CursorImage {
public:
  CursorImage() : ink_(kSide * kSide, 0) {}
  void Dot(int x, int y) {
    if (x >= 0 && y >= 0 && x < kSide && y < kSide) ink_[y * kSide + x] = 2;
  }
  void Line(int x1, int y1, int x2, int y2) {
    EachLinePixel(x1, y1, x2, y2, [this](int32_t x, int32_t y) { Dot(x, y); });
  }
  void Arrow(int x1, int y1, int x2, int y2) {
    Line(x1, y1, x2, y2);
    const int ux = (x2 > x1) - (x2 < x1), uy = (y2 > y1) - (y2 < y1);
    // Two barbs at each end, turned 45 degrees off the shaft.
    for (int end = 0; end < 2; ++end) {
      const int px = end ? x2 : x1, py = end ? y2 : y1, s = end ? -1 : 1;
      Line(px, py, px + s * (ux * 4 - uy * 4), py + s * (uy * 4 + ux * 4));
      Line(px, py, px + s * (ux * 4 + uy * 4), py + s * (uy * 4 - ux * 4));
    }
  }
  void Circle(int cx, int cy, int r) {
    for (int a = 0; a < 64; ++a) {
      const double t = a * 6.283185307179586 / 64;
      Dot(cx + static_cast<int>(r * std::cos(t)), cy + static_cast<int>(r * std::sin(t)));
    }
  }
  void Cross(int gap) {
    Line(15, 2, 15, 15 - gap);
    Line(15, 15 + gap, 15, 28);
    Line(2, 15, 15 - gap, 15);
    Line(15 + gap, 15, 28, 15);
  }
  void Sign(bool plus) {
    Line(21, 25, 27, 25);
    if (plus) Line(24, 22, 24, 28);
  }
  win::HCURSOR Make(int hotX, int hotY) {
    // The rim: every empty pixel beside a stroke turns white.
    std::vector<uint8_t> shape = ink_;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (ink_[y * kSide + x] != 2) continue;
        for (int v = -1; v <= 1; ++v)
          for (int u = -1; u <= 1; ++u) {
            const int nx = x + u, ny = y + v;
            if (nx >= 0 && ny >= 0 && nx < kSide && ny < kSide && shape[ny * kSide + nx] == 0)
              shape[ny * kSide + nx] = 1;
          }
      }
    std::vector<uint32_t> colour(kSide * kSide, 0);
    std::vector<uint8_t> mask(kSide * 4, 0);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint8_t s = shape[y * kSide + x];
        colour[y * kSide + x] = s == 2 ? 0xFF000000u : s == 1 ? 0xFFFFFFFFu : 0u;
        // A set mask bit leaves the screen showing through.
        if (s == 0) mask[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    win::HBITMAP c = win::CreateBitmap(kSide, kSide, 1, 32, colour.data());
    win::HBITMAP m = win::CreateBitmap(kSide, kSide, 1, 1, mask.data());
    win::ICONINFO info{};
    info.fIcon = win::FALSE;
    info.xHotspot = static_cast<win::DWORD>(hotX);
    info.yHotspot = static_cast<win::DWORD>(hotY);
    info.hbmMask = m;
    info.hbmColor = c;
    win::HCURSOR cursor = win::CreateIconIndirect(&info);
    win::DeleteObject(c);
    win::DeleteObject(m);
    return cursor;
  }

private:
  std::vector<uint8_t> ink_;
};

win::HCURSOR DrawCursor(const std::string& name) {
  CursorImage image;
  int hotX = 15, hotY = 15;
  if (name == "ZOOMMENO" || name == "ZOOMPIU") {
    image.Circle(12, 12, 8);
    image.Line(18, 18, 27, 27);
    image.Line(8, 12, 16, 12);
    if (name == "ZOOMPIU") image.Line(12, 8, 12, 16);
    hotX = hotY = 12;
  } else if (name == "MANO") {
    // An open hand: a palm and four fingers.
    for (int f = 0; f < 4; ++f) image.Line(9 + 4 * f, 6 + (f == 0 || f == 3 ? 3 : 0), 9 + 4 * f, 16);
    image.Line(8, 16, 8, 24);
    image.Line(22, 16, 22, 24);
    image.Line(8, 24, 22, 24);
    image.Line(5, 14, 8, 18);
  } else if (name == "PENNA") {
    image.Line(4, 27, 26, 5);
    image.Line(6, 27, 27, 6);
    hotX = 4;
    hotY = 27;
  } else if (name == "GOMMA") {
    image.Line(6, 10, 24, 10);
    image.Line(6, 22, 24, 22);
    image.Line(6, 10, 6, 22);
    image.Line(24, 10, 24, 22);
  } else if (name == "MOVE2") {
    image.Arrow(6, 6, 25, 25);
  } else if (name == "MOVE1") {
    image.Arrow(25, 6, 6, 25);
  } else if (name == "MOVEX") {
    image.Arrow(3, 15, 28, 15);
  } else if (name == "MOVEY") {
    image.Arrow(15, 3, 15, 28);
  } else if (name == "MOVE") {
    image.Arrow(3, 15, 28, 15);
    image.Arrow(15, 3, 15, 28);
  } else {
    // The crosses: open in the middle for the selection crosses, so the
    // pixel under the hot spot stays visible.
    const bool open = name.rfind("CROCE3", 0) == 0 || name.rfind("CROCE2", 0) == 0;
    image.Cross(open ? 3 : 0);
    if (name.size() > 6 && name.back() == '+') image.Sign(true);
    if (name.size() > 6 && name.back() == '-') image.Sign(false);
  }
  return image.Make(hotX, hotY);
}

}  // namespace

void RegisterViewCursors() {
  if (!forms::Screen) return;
  static std::array<win::HCURSOR, 33> made{};
  for (size_t n = 0; n < kCursorNames.size(); ++n) {
    if (!made[n]) made[n] = DrawCursor(kCursorNames[n]);
    forms::Screen->SetCursors(static_cast<forms::TCursor>(crIKFirst + n), made[n]);
  }
}

}  // namespace imaging
