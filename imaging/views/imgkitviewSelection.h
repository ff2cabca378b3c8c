#pragma once
// The image view's selection model: an outline of one or more polygons in
// bitmap coordinates, the 1-bit mask of the selected pixels, the
// rectangle geometry of a dragged selection, moving, the stream format the
// processing component's undo stack keeps, and the selection stack.
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/ikutilsMask.h"
#include "platform/rtl/Streams.h"

namespace imaging {

// One animated outline. The main selection uses the first.
struct TIKSelectionOutline {
  std::vector<TIKPoint> Points;
  forms::TColor Color1 = forms::clBlack;
  forms::TColor Color2 = forms::clWhite;
  bool Animated = true;
  int32_t Phase = 0;
  int32_t DashCounter = 0;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Visible = false;
  bool Sizeable = true;

  int32_t Count() const { return static_cast<int32_t>(Points.size()); }
  // A separator is never first and never follows another. The box comes
  // from the first two points and grows with every later one.
  void AddPoint(int32_t x, int32_t y);
  void AddSeparator() { AddPoint(IKPolygonSeparator, IKPolygonSeparator); }
  // The four corners of `r` in the order top-left, top-right,
  // bottom-right, bottom-left.
  void AddRectangle(const forms::TRect& r);
  void Clear();
  // Four points whose sides run alternately horizontal and vertical.
  bool IsRectangle() const;
  // Back to and including the last separator; all of it without one.
  void RemoveLastPolygon();
};

// The rectangle a drag from (x1, y1) to (x2, y2) selects on an image of
// width x height: squared or held to `ratio` (height/width; -1 free),
// optionally pushed back inside, then ordered and clamped.
struct TIKRectRequest {
  int32_t x1, y1, x2, y2;
  bool square = false;
  double ratio = -1.0;
  bool moveInside = false;
};
forms::TRect SelectionRectangle(TIKRectRequest r, int32_t width, int32_t height);

// Grips of a rectangular selection.
enum : int32_t {
  ikNoGrip = 0,
  ikTopLeft = 1,
  ikTopRight = 2,
  ikBottomRight = 3,
  ikBottomLeft = 4,
  ikLeftSide = 5,
  ikRightSide = 6,
  ikTopSide = 7,
  ikBottomSide = 8
};

// The points of an ellipse outline around (cx, cy) with radii in bitmap
// pixels: min(rx, ry) x 2 pi of them, at least 50, each clamped to the
// image.
std::vector<TIKPoint> EllipseOutline(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width, int32_t height);

// The selection timer's interval after the outline took `elapsedMs` to
// draw: with a negative divisor d, 100 / -d times the drawing time (five
// times with -20), never below 210 ms; 210 ms otherwise.
int32_t AdaptiveOutlineInterval(int64_t elapsedMs, int32_t divisor);

class TIKSelection {
public:
  TIKSelection();

  TIKSelectionOutline& Outline() { return outline_; }
  const TIKSelectionOutline& Outline() const { return outline_; }
  TIKMask& Mask() { return *mask_; }
  bool Present() const { return present_; }
  void SetPresent(bool value) { present_ = value; }

  // Sizes the mask to the image; the selection itself is removed.
  void Reset(int32_t width, int32_t height);
  // operation 0 replaces, 1 adds a polygon. Nothing for an empty rectangle.
  void SelectRect(const TIKRectRequest& request, int32_t operation, int32_t width, int32_t height);
  // Fills every polygon into the mask; an empty result deselects.
  void MakeMaskFromPolygon();
  void Deselect();

  // The drag of a selection: the mask follows at once unless the outline
  // is a rectangle, which refills the mask when the move completes.
  void DragSelectionBy(int32_t dx, int32_t dy, bool cutBorders, int32_t width, int32_t height);
  void MoveSelection(int32_t dx, int32_t dy, bool cutBorders, int32_t width, int32_t height);

  // Moves the edges a grip holds to the bitmap point (x, y) on a
  // rectangular outline and rebuilds it. Dragging an edge past the opposite
  // one flips the grip, which is returned so that the drag goes on with it.
  int32_t ResizeByGrip(int32_t grip, int32_t x, int32_t y, int32_t width, int32_t height);
  // The same keeping `start`'s shape: `ratio` is width / height. A side
  // grip drags as its neighbouring corner; the pointer is drawn back
  // towards the fixed corner until the other edge lands on the image.
  int32_t ResizeByGripKeepingAspect(int32_t grip, int32_t x, int32_t y, const forms::TRect& start, double ratio,
                                    int32_t width, int32_t height);

  void WriteToStream(rtl::TStream& stream);
  // False, with the selection unchanged, for a stream whose sizes and
  // counts do not fit the bytes it holds. A selection stored for another
  // image size is moved inside this one and the mask sized to it.
  bool ReadFromStream(rtl::TStream& stream, int32_t width, int32_t height);
  void Push();
  bool Pop(int32_t width, int32_t height);
  int32_t StackCount() const { return static_cast<int32_t>(stack_.size()); }

private:
  TIKSelectionOutline outline_;
  std::unique_ptr<TIKMask> mask_;
  bool present_ = false;
  std::vector<std::unique_ptr<rtl::TMemoryStream>> stack_;
};

}  // namespace imaging
