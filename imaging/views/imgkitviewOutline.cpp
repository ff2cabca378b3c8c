// The image view's selection on screen: the animated dashed outline, the
// grips of a rectangle and what they do, the rubber band of a polygon in
// progress, the filled and outside-marked extras on the back buffer, and
// the timer that moves the dashes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ikutilsLists.h"
#include "imaging/views/ikutilsLine.h"
#include "imaging/views/imgkitview.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Dc.h"
#include "platform/win/Shapes.h"

namespace imaging {

using namespace forms;

// ---------------------------------------------------------------- settings

void TImgKitView::SetSelectionOptions(TIKSelectionOptions value) {
  // The two flags are copied into the outline because the drawing and grip code reads them there.
  selectionOptions_ = value;
  TIKSelectionOutline& o = selection_.Outline();
  o.Animated = value.Contains(iksoAnimated);
  o.Sizeable = value.Contains(iksoSizeable);
  Update();
}

// Zero stands for a fixed size and takes the resizing grips away; any other value, -1 included,
// brings them back. Going through SetSelectionOptions keeps the outline's own flag in step.
void TImgKitView::SetSelectionAspectRatio(double value) {
  if (value == selectionAspectRatio_) return;
  selectionAspectRatio_ = value;
  TIKSelectionOptions options = selectionOptions_;
  if (value != 0)
    options.Include(iksoSizeable);
  else
    options.Exclude(iksoSizeable);
  SetSelectionOptions(options);
}

void TImgKitView::SetSelectionColor1(TColor value) {
  selection_.Outline().Color1 = value;
  Invalidate();
}

void TImgKitView::SetSelectionColor2(TColor value) {
  selection_.Outline().Color2 = value;
  Invalidate();
}

// ---------------------------------------------------------------- outline

void TImgKitView::AddSelectionPoint(int32_t x, int32_t y) {
  // Under the client base x and y are screen positions and are mapped to the layer's bitmap. The
  // limits include the full width and height, so a point can lie on the far edge. Under another
  // base they are stored as passed.
  if (SelectionBase() == iksbClientArea) {
    x = std::clamp(LayerScreenToBitmapX(layersCurrent_, x), 0, SelectionWidth());
    y = std::clamp(LayerScreenToBitmapY(layersCurrent_, y), 0, SelectionHeight());
  }
  TIKSelection& s = SelectionModel();
  s.Outline().AddPoint(x, y);
  s.SetPresent(true);
  ShowSelectionOutline(false);
  Paint();
}

void TImgKitView::BeginSelectionPolygon() {
  TIKSelectionOutline& o = SelectionModel().Outline();
  // An empty outline gets no separator, as there is no earlier polygon to part from.
  if (o.Count() > 0) o.AddSeparator();
}

void TImgKitView::RemoveLastSelectionPolygon() {
  SelectionModel().Outline().RemoveLastPolygon();
  // While painting is locked the change is not announced.
  if (paintLock_ == 0) SelectionChanged();
}

void TImgKitView::MakeMaskFromPolygon() {
  SelectionModel().MakeMaskFromPolygon();
  SelectionChanged();
}

// Tells whether the outline is ahead of the mask. During these gestures the outline changes at
// each move but the mask is refilled only at the end, so the bounds below come from the outline.
// Moving = 0 means a selection is being dragged.
bool TImgKitView::AnySelectionGesture() const {
  return gesture_.polygon || gesture_.rectangle || gesture_.circle || gesture_.grip != 0 || gesture_.moving == 0;
}

int32_t TImgKitView::SelectionLeft() {
  if (AnySelectionGesture()) return SelectionModel().Outline().Left;
  return SelectionModel().Mask().X1();
}

int32_t TImgKitView::SelectionTop() {
  if (AnySelectionGesture()) return SelectionModel().Outline().Top;
  return SelectionModel().Mask().Y1();
}

int32_t TImgKitView::SelectionRight() {
  // The outline's right edge is one past the last column, while the mask gives the last column
  // itself. An outline ending at 50 therefore reports 49, and the bottom works the same way.
  if (AnySelectionGesture()) return SelectionModel().Outline().Right - 1;
  return SelectionModel().Mask().X2();
}

int32_t TImgKitView::SelectionBottom() {
  if (AnySelectionGesture()) return SelectionModel().Outline().Bottom - 1;
  return SelectionModel().Mask().Y2();
}

void TImgKitView::ShowSelectionOutline(bool drawNow) {
  selection_.Outline().Visible = true;
  if (drawNow) DrawSelections(false);
}

void TImgKitView::HideSelectionOutline(bool repaintNow) {
  selection_.Outline().Visible = false;
  // The filled and outside-marked extras are part of the back buffer, so it has to be rebuilt
  // before they disappear.
  MarkBackBufferDirty();
  if (repaintNow && HandleAllocated() && HasContainer()) Paint();
}

// ---------------------------------------------------------------- drawing

void TImgKitView::DrawGrips(TIKSelectionOutline& o) {
  TCanvas* canvas = Canvas();
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetMode(pmCopy);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(GripPenColor);
  canvas->Brush()->SetStyle(GripBrushStyle);
  canvas->Brush()->SetColor(GripBrushColor);
  const int32_t n = layersCurrent_;
  auto square = [&](int32_t x, int32_t y) {
    // GripSize is half the square: a value of 3 spans from 3 left of the point to 3 right of it.
    canvas->Rectangle(x - GripSize, y - GripSize, x + GripSize, y + GripSize);
  };
  const TIKPoint* p = o.Points.data();
  for (int32_t i = 0; i < 4; ++i) square(LayerBitmapToScreenX(n, p[i].x), LayerBitmapToScreenY(n, p[i].y));
  if (!SideGrips) return;
  const int32_t x1 = LayerBitmapToScreenX(n, o.Left), x2 = LayerBitmapToScreenX(n, o.Right);
  const int32_t y1 = LayerBitmapToScreenY(n, o.Top), y2 = LayerBitmapToScreenY(n, o.Bottom);
  square((x1 + x2) / 2, y1);
  square(x1, (y1 + y2) / 2);
  square(x2, (y1 + y2) / 2);
  square((x1 + x2) / 2, y2);
}

void TImgKitView::DrawOutline(TIKSelectionOutline& o, int32_t index) {
  TCanvas* canvas = Canvas();
  const win::HDC dc = canvas->Handle();
  const auto c1 = static_cast<win::COLORREF>(ColorToRGB(o.Color1)),
             c2 = static_cast<win::COLORREF>(ColorToRGB(o.Color2));
  // Dashes repeat every eight pixels, four in each colour, and the counter carries over from one
  // line to the next so corners do not break the pattern. Starting at phase 2 gives two pixels of
  // the first colour, then four of the second.
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pointIndex, TPoint reported) {
    EachLinePixel(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
      win::SetPixelV(dc, x, y, o.DashCounter < 4 ? c1 : c2);
      if (++o.DashCounter > 7) o.DashCounter = 0;
    });
    if (OnDrawPolygon) OnDrawPolygon(this, index, pointIndex, canvas, reported);
  };
  const int32_t n = layersCurrent_;
  o.DashCounter = o.Phase;
  if (o.IsRectangle()) {
    const int32_t left = LayerBitmapToScreenX(n, o.Points[0].x), top = LayerBitmapToScreenY(n, o.Points[0].y);
    // The right and bottom edges lie one past the selection, so the line is drawn on the last
    // pixel inside.
    const int32_t right = LayerBitmapToScreenX(n, o.Points[2].x) - 1;
    const int32_t bottom = LayerBitmapToScreenY(n, o.Points[2].y) - 1;
    const auto side = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pointIndex, TPoint reported) {
      // For the outline with index 0 each side starts its dashes afresh at the phase.
      if (index == 0) o.DashCounter = o.Phase;
      line(x1, y1, x2, y2, pointIndex, reported);
    };
    side(left, top, right, top, 1, Point(right, top));
    side(right, top, right, bottom, 2, Point(right, bottom));
    side(right, bottom, left, bottom, 3, Point(left, bottom));
    side(left, bottom, left, top, 0, Point(left, top));
    return;
  }
  int32_t first = 0;
  const int32_t count = o.Count();
  auto screen = [&](int32_t i) {
    return Point(LayerBitmapToScreenX(n, o.Points[i].x), LayerBitmapToScreenY(n, o.Points[i].y));
  };
  for (int32_t i = 0; i < count; ++i) {
    if (o.Points[i].x == IKPolygonSeparator) {
      // Remembers where the current polygon starts so that it can close back to it. With three
      // points, a separator and three more, the third point closes to index 0 and the last one to
      // index 4.
      first = i + 1;
      continue;
    }
    const bool last = i + 1 == count || o.Points[i + 1].x == IKPolygonSeparator;
    const TPoint a = screen(i);
    if (!last) {
      const TPoint b = screen(i + 1);
      line(a.x, a.y, b.x, b.y, i, a);
    } else if (i > first && (i + 1 < count || !gesture_.polygon)) {
      // Each polygon closes back to its start; the one still being drawn
      // stays open.
      const TPoint b = screen(first);
      line(a.x, a.y, b.x, b.y, i, a);
    }
  }
}

// Called with true from a timer tick and with false for a redraw. The countdowns and the timer
// switch at the end are handled even when nothing may be drawn.
void TImgKitView::DrawSelections(bool timerTick) {
  TIKSelectionOutline& o = selection_.Outline();
  const bool gesture = gesture_.polygon || gesture_.rectangle || gesture_.circle;
  if (HasContainer() && HandleAllocated() && DisplaySelection && o.Visible) {
    // The dashes advance only on ticks and stand still during a gesture, so redraws caused by
    // dragging do not make them run.
    if (o.Animated && timerTick && !gesture && gesture_.grip == 0 && gesture_.moving != 0) {
      o.Phase = o.Phase >= 9 ? 0 : o.Phase + 1;
      ++animationCounter_;
    }
    TCanvas* canvas = Canvas();
    const TRect clip = canvas->ClipRect();
    const bool clipEmpty = clip.right <= clip.left || clip.bottom <= clip.top;
    // A redraw asked for while someone else paints on the canvas waits for
    // the next tick rather than mixing into that drawing; the view's own
    // paint holds one lock itself.
    const bool canvasBusy = !timerTick && canvas->LockCount() > (inOwnPaint_ ? 1 : 0);
    if (!clipEmpty && paintLock_ == 0 && !canvasBusy && !gesture_.autoScrolling) {
      if (o.Sizeable && o.IsRectangle() && !gesture_.rectangle && gesture_.moving != 0) DrawGrips(o);
      TIKMask& mask = selection_.Mask();
      // A finished selection is traced from its mask, which also covers shapes the outline alone
      // does not describe. During a gesture, or with an empty mask, the outline's points are drawn
      // instead.
      const bool maskOutline = !mask.IsEmpty() && !AnySelectionGesture();
      if (maskOutline) {
        if (!(PauseOutline && DelayOutlineCountdown > 0)) {
          const uint64_t start = rtl::GetTickCount64();
          const std::array<int32_t, 8>& t = CurrentLayer()->DrawTransform;
          mask.DrawBorder(canvas, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], animationCounter_, o.Color1,
                          o.Color2);
          const auto elapsed = static_cast<int64_t>(rtl::GetTickCount64() - start);
          // A negative divisor asks for an interval that is worked out from the time the border
          // just took to draw.
          if (SelectionIntervalDivisor < 0 && timer_)
            timer_->SetInterval(static_cast<uint32_t>(AdaptiveOutlineInterval(elapsed, SelectionIntervalDivisor)));
        }
      } else if (o.Count() > 1) {
        DrawOutline(o, 0);
      }
    }
  }
  // The timer runs while dashes move or a countdown waits for its ticks.
  const bool animating = o.Visible && o.Animated && selection_.Present();
  if (timerTick) {
    if (DelayOutlineCountdown > 0) --DelayOutlineCountdown;
    // Update is called once, on the tick that brings the countdown to zero.
    if (DelayFilterCountdown > 0 && --DelayFilterCountdown == 0) Update();
  }
  // Set after the countdowns are lowered, so the timer stops on the tick that ends the last one
  // unless dashes are still moving.
  if (timer_) timer_->SetEnabled(DelayFilterCountdown > 0 || DelayOutlineCountdown > 0 || animating);
}

// Paints into the back buffer and not onto the screen, so a change to the selection shows here
// only after the buffer has been marked dirty.
void TImgKitView::DrawSelectionExtras(TBitmap* backBuffer) {
  TIKSelectionOutline& o = selection_.Outline();
  if (!DisplaySelection || !o.Visible || !selection_.Present()) return;
  TIKMask& mask = SelectionModel().Mask();
  if (mask.IsEmpty()) return;
  const std::array<int32_t, 8>& t = CurrentLayer()->DrawTransform;
  if (selectionOptions_.Contains(iksoFilled))
    mask.Draw(backBuffer->Canvas(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
  if (selectionOptions_.Contains(iksoMarkOuter))
    mask.MarkOuter(backBuffer, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
}

// The pen inverts what is beneath it, so a second call with the same last vertex and rubberEnd
// removes the line again. Callers use it in pairs around a change of the end point.
void TImgKitView::DrawRubberBand() {
  if (!gesture_.polygon || !HandleAllocated() || !HasContainer()) return;
  const TIKSelectionOutline& o = selection_.Outline();
  if (o.Count() == 0 || o.Points.back().x == IKPolygonSeparator) return;
  TCanvas* canvas = Canvas();
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetMode(pmNot);
  const int32_t n = layersCurrent_;
  canvas->MoveTo(LayerBitmapToScreenX(n, o.Points.back().x), LayerBitmapToScreenY(n, o.Points.back().y));
  canvas->LineTo(gesture_.rubberEnd.x, gesture_.rubberEnd.y);
  // The canvas is shared with other drawing, which must not inherit the inverting pen.
  canvas->Pen()->SetMode(pmCopy);
}

// ---------------------------------------------------------------- grips and moves

int32_t TImgKitView::GetGripAt(int32_t x, int32_t y) {
  TIKSelectionOutline& o = SelectionModel().Outline();
  if (!o.Visible || !o.Sizeable || !o.IsRectangle() || gesture_.rectangle) return ikNoGrip;
  const int32_t n = layersCurrent_;
  // Corners are tested before sides, because each corner also lies on two of the sides and would
  // otherwise be taken for one of them.
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t sx = LayerBitmapToScreenX(n, o.Points[i].x), sy = LayerBitmapToScreenY(n, o.Points[i].y);
    if (std::abs(x - sx) <= GripSize && std::abs(y - sy) <= GripSize) return ikTopLeft + i;
  }
  const int32_t left = LayerBitmapToScreenX(n, o.Left), right = LayerBitmapToScreenX(n, o.Right);
  const int32_t top = LayerBitmapToScreenY(n, o.Top), bottom = LayerBitmapToScreenY(n, o.Bottom);
  // A side can be gripped anywhere along its length within less than 3 pixels, whether or not its
  // middle square is drawn.
  if (DistanceToSegment(x, y, left, top, left, bottom) < 3) return ikLeftSide;
  if (DistanceToSegment(x, y, right, top, right, bottom) < 3) return ikRightSide;
  if (DistanceToSegment(x, y, left, top, right, top) < 3) return ikTopSide;
  if (DistanceToSegment(x, y, left, bottom, right, bottom) < 3) return ikBottomSide;
  return ikNoGrip;
}

// Gives 0 when the press would move the selection and -1 when it would not. Shift always means -1,
// as it is kept for adding, and so does a shape still being drawn.
int32_t TImgKitView::HitMovableSelection(int32_t x, int32_t y, bool shift) {
  TIKMask& mask = SelectionModel().Mask();
  if (shift || mask.IsEmpty() || gesture_.polygon || gesture_.rectangle || gesture_.circle) return -1;
  if (!selectionOptions_.Contains(iksoMoveable)) return -1;
  const int32_t bx = LayerScreenToBitmapX(layersCurrent_, x), by = LayerScreenToBitmapY(layersCurrent_, y);
  // The bounds are checked first so that the mask is not asked about a point outside it.
  if (bx < 0 || by < 0 || bx >= mask.Width() || by >= mask.Height() || !mask.IsPointInside(bx, by)) return -1;
  return 0;
}

// Returns the grip to go on with, which is the one passed in when the outline is no rectangle. A
// position under the client base is mapped to bitmap coordinates first.
int32_t TImgKitView::ResizeSelectionByGrip(int32_t grip, int32_t x, int32_t y, bool keepAspect) {
  TIKSelection& s = SelectionModel();
  if (!s.Outline().IsRectangle()) return grip;
  if (SelectionBase() == iksbClientArea) {
    x = LayerScreenToBitmapX(layersCurrent_, x);
    y = LayerScreenToBitmapY(layersCurrent_, y);
  }
  if (!keepAspect) return s.ResizeByGrip(grip, x, y, SelectionWidth(), SelectionHeight());
  // Outside a drag the rectangle as it stands keeps its shape.
  const TIKSelectionOutline& o = s.Outline();
  const TRect start = gesture_.grip != ikNoGrip ? gesture_.gripStart : Rect(o.Left, o.Top, o.Right, o.Bottom);
  // This is width over height, while selectionAspectRatio_ is height over width and is turned
  // round: 0.5 gives 2, as does a free rectangle of 200 by 100. A start rectangle without height
  // leaves 1 and avoids dividing by zero.
  double ratio = 1;
  if (selectionAspectRatio_ > 0)
    ratio = 1 / selectionAspectRatio_;
  else if (start.bottom > start.top)
    ratio = static_cast<double>(start.right - start.left) / (start.bottom - start.top);
  return s.ResizeByGripKeepingAspect(grip, x, y, start, ratio, SelectionWidth(), SelectionHeight());
}

// The step is in bitmap pixels. The cut-borders option is handed on together with the selection's
// limits, and the view is painted at once so that the selection keeps up with the pointer.
void TImgKitView::DragSelectionBy(int32_t dx, int32_t dy) {
  SelectionModel().DragSelectionBy(dx, dy, selectionOptions_.Contains(iksoCutBorders), SelectionWidth(),
                                   SelectionHeight());
  MarkBackBufferDirty();
  if (HandleAllocated() && HasContainer()) Paint();
}

}  // namespace imaging
