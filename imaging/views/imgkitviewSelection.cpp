#include "imaging/views/imgkitviewSelection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "imaging/core/ikutils.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

void TIKSelectionOutline::AddPoint(int32_t x, int32_t y) {
  const bool separator = x == IKPolygonSeparator;
  if (separator && (Points.empty() || Points.back().x == IKPolygonSeparator)) return;
  if (Points.size() == Points.capacity()) Points.reserve(Points.size() + 64);
  Points.push_back({x, y});
  if (separator) return;
  int32_t real = 0;
  for (const TIKPoint& p : Points)
    if (p.x != IKPolygonSeparator) ++real;
  if (real == 1) {
    Left = Right = x;
    Top = Bottom = y;
    return;
  }
  Left = std::min(Left, x);
  Right = std::max(Right, x);
  Top = std::min(Top, y);
  Bottom = std::max(Bottom, y);
}

void TIKSelectionOutline::AddRectangle(const forms::TRect& r) {
  AddPoint(r.left, r.top);
  AddPoint(r.right, r.top);
  AddPoint(r.right, r.bottom);
  AddPoint(r.left, r.bottom);
}

void TIKSelectionOutline::Clear() {
  Points.clear();
  Left = Top = Right = Bottom = 0;
}

bool TIKSelectionOutline::IsRectangle() const {
  if (Points.size() != 4) return false;
  const TIKPoint* p = Points.data();
  const bool hFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  const bool vFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  return hFirst || vFirst;
}

void TIKSelectionOutline::RemoveLastPolygon() {
  auto it = std::find_if(Points.rbegin(), Points.rend(), [](const TIKPoint& p) { return p.x == IKPolygonSeparator; });
  if (it == Points.rend()) {
    Clear();
    return;
  }
  Points.erase(std::next(it).base(), Points.end());
}

forms::TRect SelectionRectangle(TIKRectRequest r, int32_t width, int32_t height) {
  if (r.square && r.ratio == -1.0) {
    r.y2 = r.y1 + (r.x2 - r.x1);
  } else if (r.ratio > 0) {
    r.y2 = static_cast<int32_t>(std::nearbyint((r.x2 - r.x1) * r.ratio)) + r.y1;
    if (r.y2 >= height)
      r.x2 = static_cast<int32_t>(std::nearbyint(((height - r.y1 - 1) + r.x1 * r.ratio) / r.ratio));
    else if (r.y2 < 0)
      r.x2 = static_cast<int32_t>(std::nearbyint((r.x1 * r.ratio - r.y1) / r.ratio));
  }
  if (r.moveInside) {
    auto inside = [](int32_t& a, int32_t& b, int32_t size) {
      if (a < 0) {
        b -= a;
        a = 0;
      }
      if (b < 0) {
        a -= b;
        b = 0;
      }
      if (b >= size) {
        a -= b - (size - 1);
        b = size - 1;
      }
      if (a >= size) {
        b -= a - (size - 1);
        a = size - 1;
      }
    };
    inside(r.x1, r.x2, width);
    inside(r.y1, r.y2, height);
  }
  if (r.x1 > r.x2) std::swap(r.x1, r.x2);
  if (r.y1 > r.y2) std::swap(r.y1, r.y2);
  r.x1 = std::clamp(r.x1, 0, std::max(0, width - 1));
  r.y1 = std::clamp(r.y1, 0, std::max(0, height - 1));
  r.x2 = std::clamp(r.x2, 0, width);
  r.y2 = std::clamp(r.y2, 0, height);
  return forms::Rect(r.x1, r.y1, r.x2, r.y2);
}

std::vector<TIKPoint> EllipseOutline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width, int32_t height) {
  const double twoPi = 2.0 * M_PI;
  const int32_t n = std::max<int32_t>(50, static_cast<int32_t>(std::trunc(std::min(rx, ry) * twoPi)));
  std::vector<TIKPoint> points;
  points.reserve(static_cast<size_t>(n));
  for (int32_t h = 0; h < n; ++h) {
    const double a = twoPi * h / n;
    const int32_t x = static_cast<int32_t>(std::nearbyint(cx + std::cos(a) * rx));
    const int32_t y = static_cast<int32_t>(std::nearbyint(cy + std::sin(a) * ry));
    points.push_back({std::clamp(x, 0, width), std::clamp(y, 0, height)});
  }
  return points;
}

int32_t AdaptiveOutlineInterval(int64_t elapsedMs, int32_t divisor) {
  if (divisor >= 0 || elapsedMs <= 0) return 210;
  const int64_t interval = elapsedMs * 100 / -static_cast<int64_t>(divisor);
  return static_cast<int32_t>(std::clamp<int64_t>(interval, 210, INT32_MAX));
}

TIKSelection::TIKSelection() : mask_(std::make_unique<TIKMask>()) {}

void TIKSelection::Reset(int32_t width, int32_t height) {
  outline_.Clear();
  outline_.Visible = false;
  present_ = false;
  mask_->AllocateBits(width, height, 1);
}

void TIKSelection::SelectRect(const TIKRectRequest& request, int32_t operation, int32_t width, int32_t height) {
  if (request.x1 == request.x2 || request.y1 == request.y2) return;
  present_ = true;
  if (operation == 1 && outline_.Count() > 0)
    outline_.AddSeparator();
  else
    outline_.Clear();
  if (operation == 0) mask_->Clear();
  const forms::TRect r = SelectionRectangle(request, width, height);
  outline_.AddRectangle(r);
  outline_.Visible = true;
  MakeMaskFromPolygon();
}

void TIKSelection::MakeMaskFromPolygon() {
  mask_->FillPolygons(1, outline_.Points.data(), outline_.Count());
  if (mask_->IsEmpty()) {
    present_ = false;
    outline_.Clear();
  }
}

void TIKSelection::Deselect() {
  if (!present_) return;
  present_ = false;
  outline_.Visible = false;
  outline_.Clear();
  mask_->Clear();
}

void TIKSelection::DragSelectionBy(int32_t dx, int32_t dy, bool cutBorders, int32_t width, int32_t height) {
  if (!outline_.IsRectangle()) mask_->Translate(dx, dy, cutBorders);
  if (dx == 0 && dy == 0) return;
  TIKSelectionOutline& o = outline_;
  if (!cutBorders) {
    if (o.Left + dx < 0) dx = -o.Left;
    if (o.Right + dx > width) dx = width - o.Right;
    if (o.Top + dy < 0) dy = -o.Top;
    if (o.Bottom + dy > height) dy = height - o.Bottom;
    // A box larger than the image cannot be held inside it.
    if (o.Left + dx < 0 || o.Right + dx > width || o.Top + dy < 0 || o.Bottom + dy > height) return;
  } else {
    // Only a move that would take the whole box away is shortened, so
    // that one row and column stay on the image.
    if (o.Left + dx >= width) dx = width - 1 - o.Left;
    if (o.Right + dx <= 0) dx = 1 - o.Right;
    if (o.Top + dy >= height) dy = height - 1 - o.Top;
    if (o.Bottom + dy <= 0) dy = 1 - o.Bottom;
  }
  o.Left = std::clamp(o.Left + dx, 0, width);
  o.Right = std::clamp(o.Right + dx, 0, width);
  o.Top = std::clamp(o.Top + dy, 0, height);
  o.Bottom = std::clamp(o.Bottom + dy, 0, height);
  for (TIKPoint& p : o.Points) {
    if (p.x == IKPolygonSeparator) continue;
    p.x = std::clamp(p.x + dx, 0, width);
    p.y = std::clamp(p.y + dy, 0, height);
  }
}

void TIKSelection::MoveSelection(int32_t dx, int32_t dy, bool cutBorders, int32_t width, int32_t height) {
  const bool rectangle = outline_.IsRectangle();
  DragSelectionBy(dx, dy, cutBorders, width, height);
  if (rectangle) mask_->Clear();
  mask_->FillPolygons(1, outline_.Points.data(), outline_.Count());
}

int32_t TIKSelection::ResizeByGrip(int32_t grip, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!outline_.IsRectangle()) return grip;
  const TIKPoint* p = outline_.Points.data();
  int32_t left = std::min(p[0].x, p[2].x), right = std::max(p[0].x, p[2].x);
  int32_t top = std::min(p[0].y, p[2].y), bottom = std::max(p[0].y, p[2].y);
  const bool movesLeft = grip == ikTopLeft || grip == ikBottomLeft || grip == ikLeftSide;
  const bool movesRight = grip == ikTopRight || grip == ikBottomRight || grip == ikRightSide;
  const bool movesTop = grip == ikTopLeft || grip == ikTopRight || grip == ikTopSide;
  const bool movesBottom = grip == ikBottomRight || grip == ikBottomLeft || grip == ikBottomSide;
  if (movesLeft) {
    left = x;
    if (left == right) --left;
  }
  if (movesRight) {
    right = x + 1;
    if (right == left) ++right;
  }
  if (movesTop) {
    top = y;
    if (top == bottom) --top;
  }
  if (movesBottom) {
    bottom = y + 1;
    if (bottom == top) ++bottom;
  }
  if (right < left) {
    static constexpr int32_t kFlipH[9] = {0,           ikTopRight, ikTopLeft, ikBottomLeft, ikBottomRight,
                                          ikRightSide, ikLeftSide, ikTopSide, ikBottomSide};
    grip = kFlipH[grip];
  }
  if (bottom < top) {
    static constexpr int32_t kFlipV[9] = {0,          ikBottomLeft, ikBottomRight, ikTopRight, ikTopLeft,
                                          ikLeftSide, ikRightSide,  ikBottomSide,  ikTopSide};
    grip = kFlipV[grip];
  }
  const forms::TRect r = SelectionRectangle({left, top, right, bottom}, width, height);
  outline_.Clear();
  outline_.AddRectangle(r);
  return grip;
}

int32_t TIKSelection::ResizeByGripKeepingAspect(int32_t grip, int32_t x, int32_t y, const forms::TRect& start,
                                                double ratio, int32_t width, int32_t height) {
  if (!outline_.IsRectangle() || grip < ikTopLeft || grip > ikBottomSide || !(ratio > 0)) return grip;
  // The side grips move as a corner: left and top as the top-left one,
  // right and bottom as the bottom-right one.
  const bool side = grip >= ikLeftSide;
  const bool yDriven = grip == ikTopSide || grip == ikBottomSide;
  int32_t corner = grip;
  if (grip == ikLeftSide || grip == ikTopSide) corner = ikTopLeft;
  if (grip == ikRightSide || grip == ikBottomSide) corner = ikBottomRight;
  const bool cornerLeft = corner == ikTopLeft || corner == ikBottomLeft;
  const bool cornerTop = corner == ikTopLeft || corner == ikTopRight;
  // The corner across from the grip stays where the drag found it.
  const int32_t ax = cornerLeft ? start.right : start.left;
  const int32_t ay = cornerTop ? start.bottom : start.top;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool toLeft = cornerLeft, toTop = cornerTop;
  for (int32_t step = 0;; ++step) {
    if (!yDriven) {
      toLeft = x < ax;
      left = toLeft ? x : ax;
      right = toLeft ? ax : x + 1;
      const auto h = static_cast<int32_t>(std::nearbyint((right - left) / ratio));
      toTop = side ? cornerTop : y < ay;
      top = toTop ? ay - h : ay;
      bottom = toTop ? ay : ay + h;
      if ((top >= 0 && bottom <= height) || x == ax || step > width + height) break;
      x += x < ax ? 1 : -1;
    } else {
      toTop = y < ay;
      top = toTop ? y : ay;
      bottom = toTop ? ay : y + 1;
      const auto w = static_cast<int32_t>(std::nearbyint((bottom - top) * ratio));
      toLeft = cornerLeft;
      left = toLeft ? ax - w : ax;
      right = toLeft ? ax : ax + w;
      if ((left >= 0 && right <= width) || y == ay || step > width + height) break;
      y += y < ay ? 1 : -1;
    }
  }
  if (right == left) ++right;
  if (bottom == top) ++bottom;
  // A rectangle that still leaves the image at its edge is trimmed on the
  // other side as well, so that its shape stays.
  int32_t w = right - left, h = bottom - top;
  const int32_t roomW = toLeft ? right : width - left, roomH = toTop ? bottom : height - top;
  if (w > roomW) {
    w = roomW;
    h = static_cast<int32_t>(std::nearbyint(w / ratio));
  }
  if (h > roomH) {
    h = roomH;
    w = static_cast<int32_t>(std::nearbyint(h * ratio));
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (toLeft)
    left = right - w;
  else
    right = left + w;
  if (toTop)
    top = bottom - h;
  else
    bottom = top + h;
  const forms::TRect r = SelectionRectangle({left, top, right, bottom}, width, height);
  outline_.Clear();
  outline_.AddRectangle(r);
  if (side) {
    if (grip == ikLeftSide || grip == ikRightSide) return toLeft ? ikLeftSide : ikRightSide;
    return toTop ? ikTopSide : ikBottomSide;
  }
  if (toTop) return toLeft ? ikTopLeft : ikTopRight;
  return toLeft ? ikBottomLeft : ikBottomRight;
}

namespace {

void PutInt(rtl::TStream& s, int32_t v) {
  uint8_t b[4];
  rtl::PutLe32(b, static_cast<uint32_t>(v));
  s.WriteBuffer(b, 4);
}

// Reads from a byte range that knows how much is left, so that no count
// in the stream can make a read run past its end.
struct TReader {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;
  bool ok = true;
  int32_t Int() {
    if (bytes.size() - pos < 4) {
      ok = false;
      return 0;
    }
    const uint8_t* b = bytes.data() + pos;
    pos += 4;
    return rtl::LeI32(b);
  }
  uint8_t Byte() {
    if (bytes.size() - pos < 1) {
      ok = false;
      return 0;
    }
    return bytes[pos++];
  }
  size_t Left() const { return bytes.size() - pos; }
};

// Sizes beyond any image the component allocates.
constexpr int32_t kMaxMaskSide = 1 << 24;

}  // namespace

void TIKSelection::WriteToStream(rtl::TStream& stream) {
  PutInt(stream, mask_->Width());
  PutInt(stream, mask_->Height());
  PutInt(stream, outline_.Count());
  for (const TIKPoint& p : outline_.Points) {
    PutInt(stream, p.x);
    PutInt(stream, p.y);
  }
  PutInt(stream, outline_.Left);
  PutInt(stream, outline_.Top);
  PutInt(stream, outline_.Right);
  PutInt(stream, outline_.Bottom);
  const uint8_t present = present_ ? 1 : 0;
  stream.WriteBuffer(&present, 1);
  PutInt(stream, mask_->BitCount());
  PutInt(stream, mask_->X1());
  PutInt(stream, mask_->Y1());
  PutInt(stream, mask_->X2());
  PutInt(stream, mask_->Y2());
  const uint8_t full = mask_->Full() ? 1 : 0;
  stream.WriteBuffer(&full, 1);
  // Rows in the order the mask keeps them: bottom row first.
  for (int32_t row = mask_->Height() - 1; row >= 0; --row) stream.WriteBuffer(mask_->ScanLine(row), mask_->RowLength());
}

bool TIKSelection::ReadFromStream(rtl::TStream& stream, int32_t width, int32_t height) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size() - start;
  if (start < 0 || size < 50 || size > (int64_t(1) << 40)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (stream.Read(bytes.data(), size) != size) return false;
  TReader in{bytes};

  const int32_t maskW = in.Int(), maskH = in.Int(), count = in.Int();
  if (!in.ok || count < 0 || static_cast<uint64_t>(count) > in.Left() / 8) return false;
  TIKSelectionOutline outline;
  outline.Points.reserve(static_cast<size_t>(count) + 64);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = in.Int(), y = in.Int();
    outline.Points.push_back({x, y});
  }
  outline.Left = in.Int();
  outline.Top = in.Int();
  outline.Right = in.Int();
  outline.Bottom = in.Int();
  const bool present = in.Byte() != 0;
  const int32_t bits = in.Int();
  const int32_t bx1 = in.Int(), by1 = in.Int(), bx2 = in.Int(), by2 = in.Int();
  const bool full = in.Byte() != 0;
  if (!in.ok || maskW <= 0 || maskH <= 0 || maskW > kMaxMaskSide || maskH > kMaxMaskSide || (bits != 1 && bits != 8))
    return false;
  // The rows must be there before anything is allocated for them.
  const int64_t rowLength = BitmapRowLength(maskW, bits, 32);
  if (static_cast<uint64_t>(rowLength) * static_cast<uint64_t>(maskH) > in.Left()) return false;
  auto mask = std::make_unique<TIKMask>();
  mask->AllocateBits(maskW, maskH, bits);
  for (int32_t row = maskH - 1; row >= 0; --row) {
    std::memcpy(mask->ScanLine(row), bytes.data() + in.pos, static_cast<size_t>(mask->RowLength()));
    in.pos += static_cast<size_t>(mask->RowLength());
  }
  // The stored box decides where the move below goes; one that does not
  // fit the stored mask is recomputed from its rows.
  const bool boxFits =
      bx1 == TIKMask::EmptyBox || (bx1 >= 0 && by1 >= 0 && bx1 <= bx2 && by1 <= by2 && bx2 < maskW && by2 < maskH);
  mask->SetBox(bx1, by1, bx2, by2);
  mask->SetFull(full);
  if (!boxFits) mask->RecalcBox();
  stream.SetPosition(start + static_cast<int64_t>(in.pos));

  outline_ = std::move(outline);
  outline_.Visible = true;
  mask_ = std::move(mask);
  present_ = present;
  if (maskW != width || maskH != height) {
    if (!mask_->IsEmpty()) {
      if (width < mask_->X2()) MoveSelection(width - 1 - mask_->X2(), 0, false, width, height);
      if (height < mask_->Y2()) MoveSelection(0, height - 1 - mask_->Y2(), false, width, height);
    }
    // Even an empty mask takes the image's size: everything that reads it
    // afterwards indexes it with image coordinates.
    mask_->Resize(width, height);
    mask_->RecalcBox();
    mask_->RecheckFull();
  }
  return true;
}

void TIKSelection::Push() {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  WriteToStream(*stream);
  stack_.push_back(std::move(stream));
}

bool TIKSelection::Pop(int32_t width, int32_t height) {
  if (stack_.empty()) return false;
  std::unique_ptr<rtl::TMemoryStream> stream = std::move(stack_.back());
  stack_.pop_back();
  stream->SetPosition(0);
  return ReadFromStream(*stream, width, height);
}

}  // namespace imaging
