// The image view's mouse tools: which tools may be on together, the press,
// move and release of each (zoom clicks, drag-scrolling, rectangle,
// ellipse, polygon, lasso and colour selections, moving and resizing
// selections and layers), the keyboard modifiers, automatic scrolling
// while dragging, and the cursors the view shows for them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/views/ikutilsPalette.h"
#include "imaging/views/imgkitview.h"
#include "platform/forms/Forms.h"
#include "platform/win/Input.h"

namespace imaging {

using namespace forms;

namespace {

// Alt, or the view's own setting, turns constraint on. Each tool reads it its own way: a square
// rectangle, a circular ellipse, a snapped polygon vertex, or a resize that keeps its proportions.
bool Squared(TShiftState shift, bool forceSquare) { return forceSquare || shift.Contains(ssAlt); }

}  // namespace

// ---------------------------------------------------------------- tools

void TImgKitView::SetMouseInteract(TIKMouseInteract value) {
  if (value == mouseInteract_) return;
  if (gesture_.polygon && mouseInteract_.Contains(miSelectPolygon)) {
    // The polygon in progress is closed as it stands: its last point is
    // the one the pointer was about to place.
    TIKSelectionOutline& o = SelectionModel().Outline();
    if (!o.Points.empty()) o.Points.pop_back();
    while (!o.Points.empty() && o.Points.back().x == IKPolygonSeparator) o.Points.pop_back();
    // The mask is emptied first so that it is built from the outline alone. These calls go
    // straight to the selection object, which is why SelectionChanged has to be called by hand
    // afterwards.
    selection_.Mask().Clear();
    selection_.MakeMaskFromPolygon();
    gesture_.polygon = gesture_.lasso = false;
    SelectionChanged();
  }
  // Only tools that were not on before decide what must go, so the newest choice wins. With zoom
  // and select on, asking for zoom, select and scroll leaves scroll as the one added, and the
  // result is zoom and scroll.
  const TIKMouseInteract added = value - mouseInteract_;
  const TIKMouseInteract layerItems{miMoveLayers, miResizeLayers};
  // Stays the full request when nothing below matches, for example when tools are only taken away
  // and no layer tool remains.
  TIKMouseInteract kept = value;
  if (added.Contains(miScroll))
    kept = value * TIKMouseInteract{miZoom, miScroll};
  else if (added.Contains(miSelect))
    kept = value * TIKMouseInteract{miZoom, miSelect};
  else if (added.Contains(miSelectPolygon))
    kept = value * TIKMouseInteract{miSelectPolygon};
  else if (added.Contains(miSelectCircle))
    kept = value * TIKMouseInteract{miZoom, miSelectCircle};
  else if (added.Contains(miSelectLasso))
    kept = value * TIKMouseInteract{miZoom, miSelectLasso};
  else if (added.Contains(miSelectZoom))
    kept = value * TIKMouseInteract{miZoom, miSelectZoom};
  else if (added.Contains(miZoom))
    kept = value - TIKMouseInteract{miSelectPolygon, miSelectSimilar, miMoveLayers, miResizeLayers};
  else if (added.Contains(miSelectSimilar))
    kept = value * TIKMouseInteract{miSelectSimilar};
  else if (value.Contains(miMoveLayers) || value.Contains(miResizeLayers))
    kept = value * layerItems;
  mouseInteract_ = kept;
  MarkBackBufferDirty();
  Invalidate();
}

// ---------------------------------------------------------------- cursors

void TImgKitView::SetCursor(TCursor value) {
  // The cursor to go back to is stored here and not in SetTemporaryCursor, so a tool's cursor does
  // not replace the one the user of the view chose.
  normalCursor_ = value;
  shownCursor_ = value;
  TIKView::SetCursor(value);
  // Windows asks for a cursor again only when the mouse next moves, so the new one is put up at
  // once.
  if (Screen) win::SetCursor(Screen->Cursors(value));
}

void TImgKitView::SetTemporaryCursor(TCursor value) {
  if (!Owner()) return;
  TIKView::SetCursor(value);
  shownCursor_ = value;
  if (Screen) win::SetCursor(Screen->Cursors(value));
}

// ---------------------------------------------------------------- helpers

void TImgKitView::ForceClientBase() {
  // The mouse handlers work in client coordinates whatever base the caller has set. Calls must not
  // nest: a second one before RestoreSelectionBase would save the forced base over the user's.
  userSelectionBase_ = selectionBase_;
  selectionBase_ = iksbClientArea;
}

void TImgKitView::RestoreSelectionBase() { selectionBase_ = userSelectionBase_; }

// Keeps selection points on the current layer's screen box. The right and bottom limits are
// included, so a drag past the edge ends on the edge itself. An empty box is passed over because
// std::clamp needs its lower bound not to exceed the upper.
TPoint TImgKitView::ClampToLayer(int32_t x, int32_t y) {
  const TIKLayer* l = CurrentLayer();
  if (!l) return Point(x, y);
  const TRect& b = l->ScreenBox;
  if (b.right <= b.left || b.bottom <= b.top) return Point(x, y);
  return Point(std::clamp(x, b.left, b.right), std::clamp(y, b.top, b.bottom));
}

// Changes x and y, which are screen coordinates, in place. The last vertex is held in bitmap
// coordinates and so is mapped to the screen first. With no vertex yet, or just after a separator,
// there is nothing to line up with and the point stays as given.
void TImgKitView::SnapToLastVertex(int32_t& x, int32_t& y) {
  const TIKSelectionOutline& o = selection_.Outline();
  if (o.Points.empty() || o.Points.back().x == IKPolygonSeparator) return;
  const TIKPoint last = o.Points.back();
  ConstrainLineAngle(LayerBitmapToScreenX(layersCurrent_, last.x), LayerBitmapToScreenY(layersCurrent_, last.y), x, y);
}

namespace {

// Raises a view event with the selection base the caller chose.
template <typename Event, typename... Args>
void RaiseWithBase(TIKSelectionBase& base, TIKSelectionBase user, const Event& event, Args&&... args) {
  // An unassigned event is skipped. Otherwise the handler runs under the user's base, and the
  // forced one returns afterwards so that the rest of the mouse handler still measures in client
  // coordinates.
  if (!event) return;
  const TIKSelectionBase forced = base;
  base = user;
  event(std::forward<Args>(args)...);
  base = forced;
}

}  // namespace

// Use this only between ForceClientBase and RestoreSelectionBase, because userSelectionBase_ is
// set by the first of them.
#define IK_RAISE(event, ...) RaiseWithBase(selectionBase_, userSelectionBase_, event, __VA_ARGS__)

// Scrolls while the pointer lies outside the drawn picture and tells whether the view moved. It
// reads the live pointer position, not the coordinates of the message being handled, and shifts
// the gesture's stored points, so callers must read those after this call.
bool TImgKitView::AutoScrollToPointer() {
  if (!HandleAllocated()) return false;
  win::POINT cursor{};
  win::GetCursorPos(&cursor);
  const TPoint p = ScreenToClient(Point(cursor.x, cursor.y));
  bool scrolled = false;
  // While this is set, DrawSelections draws neither outline nor grips, so no half-scrolled state
  // gets painted over.
  gesture_.autoScrolling = true;
  // The pointer is read once, so each pass works from the same position. With the picture drawn
  // from 0 to 399 and the pointer at 430, dx is 31, and the view moves by up to 31 a pass until it
  // can go no further. The guard bounds the loop in any case.
  for (int32_t guard = 0; guard < 10000; ++guard) {
    int32_t dx = 0, dy = 0;
    if (p.x < imageOffsetX_) dx = p.x - imageOffsetX_;
    if (p.x > imageOffsetX_ + drawnWidth_ - 1) dx = p.x - (imageOffsetX_ + drawnWidth_ - 1);
    if (p.y < imageOffsetY_) dy = p.y - imageOffsetY_;
    if (p.y > imageOffsetY_ + drawnHeight_ - 1) dy = p.y - (imageOffsetY_ + drawnHeight_ - 1);
    if (dx == 0 && dy == 0) break;
    const int32_t ox = viewOriginX_, oy = viewOriginY_;
    SetViewOrigin(ox + dx, oy + dy);
    // What counts is how far the origin really moved, which may be less than was asked for. No
    // movement on either axis means the limit is reached.
    const int32_t mx = viewOriginX_ - ox, my = viewOriginY_ - oy;
    if (mx == 0 && my == 0) break;
    scrolled = true;
    // The gesture keeps its place on the picture.
    gesture_.press.x -= mx;
    gesture_.press.y -= my;
    gesture_.prev.x -= mx;
    gesture_.prev.y -= my;
    gesture_.prevRaw.x -= mx;
    gesture_.prevRaw.y -= my;
  }
  gesture_.autoScrolling = false;
  return scrolled;
}

// Rebuilds the rectangle from scratch at each step of a drag, from the press point to
// gesture_.prev, so the caller must store the current pointer in prev first.
void TImgKitView::BuildDragRectangle(TShiftState shift) {
  AutoScrollToPointer();
  TPoint a = gesture_.press, b = gesture_.prev;
  // A ratio of 0 means a fixed size centred on the pointer. A width of 100 at 200 percent is 200
  // screen pixels, so the box runs from 100 left of the pointer to 99 right of it.
  if (selectionAspectRatio_ == 0) {
    const int32_t hx = RoundToInt(SelectionFixedWidth * zoomX_ / 100) / 2,
                  hy = RoundToInt(SelectionFixedHeight * zoomY_ / 100) / 2;
    a = Point(b.x - hx, b.y - hy);
    b = Point(b.x + hx - 1, b.y + hy - 1);
  }
  TIKSelection& s = SelectionModel();
  const bool adds = shift.Contains(ssShift) && ShiftAddsSelection;
  // A point count that differs from the one at the press means an earlier step of this drag has
  // already added its rectangle. That one is removed, so the drag adds one rectangle and not one
  // per move.
  if (adds && s.Outline().Count() != gesture_.pressCount) s.Outline().RemoveLastPolygon();
  TIKRectRequest r{LayerScreenToBitmapX(layersCurrent_, a.x), LayerScreenToBitmapY(layersCurrent_, a.y),
                   LayerScreenToBitmapX(layersCurrent_, b.x), LayerScreenToBitmapY(layersCurrent_, b.y)};
  r.square = Squared(shift, ForceSquare);
  r.ratio = selectionAspectRatio_;
  r.moveInside = !selectionOptions_.Contains(iksoSizeable);
  // Corners that fall in the same bitmap column or row enclose nothing, so no rectangle is added
  // for them.
  if (r.x1 != r.x2 && r.y1 != r.y2) {
    s.SetPresent(true);
    TIKSelectionOutline& o = s.Outline();
    if (adds && o.Count() > 0)
      o.AddSeparator();
    else
      o.Clear();
    const TRect box = SelectionRectangle(r, SelectionWidth(), SelectionHeight());
    o.AddRectangle(box);
    o.Visible = true;
  }
  MarkBackBufferDirty();
  Paint();
  IK_RAISE(OnSelectionChanging, this);
}

// Works like BuildDragRectangle, but the press point is the centre and the distances to the
// pointer are the two radii.
void TImgKitView::BuildDragEllipse(TShiftState shift) {
  AutoScrollToPointer();
  TPoint c = gesture_.press, p = gesture_.prev;
  int32_t rx = std::abs(p.x - c.x), ry = std::abs(p.y - c.y);
  // For a drag 80 across and 30 down, a ratio of -1 gives radii 80 and 30, or 80 and 80 when
  // constrained. A ratio of 0.5 gives 80 and 40. A ratio of 0 ignores the drag and centres the
  // fixed size on the pointer.
  if (selectionAspectRatio_ == 0) {
    c = p;
    rx = RoundToInt(SelectionFixedWidth * zoomX_ / 100) / 2;
    ry = RoundToInt(SelectionFixedHeight * zoomY_ / 100) / 2;
  } else if (selectionAspectRatio_ == -1 && Squared(shift, ForceSquare)) {
    rx = ry = std::max(rx, ry);
  } else if (selectionAspectRatio_ > 0) {
    rx = std::max(rx, ry);
    ry = RoundToInt(rx * selectionAspectRatio_);
  }
  TIKSelection& s = SelectionModel();
  TIKSelectionOutline& o = s.Outline();
  if (shift.Contains(ssShift) && ShiftAddsSelection) {
    if (o.Count() != gesture_.pressCount) o.RemoveLastPolygon();
    if (o.Count() > 0) o.AddSeparator();
  } else {
    o.Clear();
  }
  const int32_t bx = LayerScreenToBitmapX(layersCurrent_, c.x), by = LayerScreenToBitmapY(layersCurrent_, c.y);
  // The radii are still screen lengths and are scaled back by the zoom: 80 pixels at 200 percent
  // become 40 bitmap pixels.
  const std::vector<TIKPoint> points = EllipseOutline(
      bx, by, TruncToInt(rx * 100.0 / zoomX_), TruncToInt(ry * 100.0 / zoomY_), SelectionWidth(), SelectionHeight());
  for (const TIKPoint& q : points) o.AddPoint(q.x, q.y);
  s.SetPresent(true);
  o.Visible = true;
  MarkBackBufferDirty();
  Paint();
  IK_RAISE(OnSelectionChanging, this);
}

// ---------------------------------------------------------------- press

void TImgKitView::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TIKView::MouseDown(button, shift, x, y);
  TCustomForm* form = GetParentForm();
  if (form && form->Visible() && CanFocus()) SetFocus();
  // Saved ahead of the early returns below, because MouseUp puts this value back even after a
  // press that was ignored here.
  pressZoomFilter_ = zoomFilter_;
  const bool polygonTool = mouseInteract_.Contains(miSelectPolygon) || mouseInteract_.Contains(miSelectLasso);
  // The second press of a double click belongs to the click that closes a
  // polygon, not to a new one.
  if (button == mbLeft && shift.Contains(ssDouble) && polygonTool) return;
  // A right press during a left drag must not overwrite the start points of that drag.
  if (button == mbRight && (win::GetKeyState(win::VK_LBUTTON) & 0x8000) != 0) return;
  if (button != mbLeft && !mouseInteract_.Contains(miZoom)) return;
  // Dragging a selection repaints at every move, so the view can go without its filter until the
  // release. The scroll tool keeps it.
  if (!mouseInteract_.Contains(miScroll) && DelayZoomFilter()) zoomFilter_ = rfNone;
  ForceClientBase();
  const TPoint p = ClampToLayer(x, y);
  gesture_.press = gesture_.prev = gesture_.rubberEnd = p;
  // Both the clamped and the raw press are kept. MouseUp compares them to tell whether the press
  // was inside the layer, and layer moves need the raw one.
  gesture_.prevRaw = gesture_.pressRaw = Point(x, y);
  gesture_.pressOriginX = viewOriginX_;
  gesture_.pressOriginY = viewOriginY_;
  gesture_.pressCount = SelectionModel().Outline().Count();
  const bool shifted = shift.Contains(ssShift);
  if (button == mbLeft) {
    if (polygonTool) {
      IK_RAISE(OnBeforeSelectionChange, this);
      // Zero means the press took hold of the existing selection, anything else that a new shape
      // begins. While a polygon is open the test cannot give zero, so further clicks inside an
      // older selection still place vertices.
      gesture_.moving = HitMovableSelection(x, y, shifted);
      if (gesture_.moving != 0) {
        int32_t px = p.x, py = p.y;
        if (Squared(shift, ForceSquare)) SnapToLastVertex(px, py);
        // Only the first vertex decides what happens to the old selection: Shift keeps it and
        // starts another polygon behind a separator, otherwise it is dropped. Later clicks just
        // add points.
        if (!gesture_.polygon) {
          if (shifted && ShiftAddsSelection)
            BeginSelectionPolygon();
          else
            Deselect();
        }
        AddSelectionPoint(px, py);
        gesture_.polygon = true;
        gesture_.lasso = mouseInteract_.Contains(miSelectLasso);
        gesture_.rubberEnd = Point(px, py);
      }
      IK_RAISE(OnSelectionChanging, this);
    } else if (mouseInteract_.Contains(miSelect)) {
      IK_RAISE(OnBeforeSelectionChange, this);
      // With Shift held the grips are ignored, so an added rectangle can start on top of the
      // present one.
      gesture_.grip = shifted ? ikNoGrip : GetGripAt(x, y);
      if (gesture_.grip == ikNoGrip) gesture_.moving = HitMovableSelection(x, y, shifted);
      if (gesture_.grip == ikNoGrip && gesture_.moving != 0) {
        gesture_.rectangle = true;
        // A fixed-size box is complete without any dragging and is shown at the press.
        if (selectionAspectRatio_ == 0) BuildDragRectangle(shift);
      }
      if (gesture_.grip != ikNoGrip) {
        const TIKSelectionOutline& o = selection_.Outline();
        // The rectangle as it was at the press gives ResizeSelectionByGrip its proportions for the
        // whole drag.
        gesture_.gripStart = Rect(o.Left, o.Top, o.Right, o.Bottom);
      }
      IK_RAISE(OnSelectionChanging, this);
    } else if (mouseInteract_.Contains(miSelectZoom)) {
      gesture_.rectangle = true;
      IK_RAISE(OnSelectionChanging, this);
      // The zoom box is drawn through the same selection, so the user's is put aside here and
      // brought back by PopSelection in MouseUp.
      PushSelection();
    } else if (mouseInteract_.Contains(miSelectCircle)) {
      IK_RAISE(OnBeforeSelectionChange, this);
      gesture_.moving = HitMovableSelection(x, y, shifted);
      if (gesture_.moving != 0) {
        gesture_.circle = true;
        selection_.Outline().Visible = true;
        if (selectionAspectRatio_ == 0) BuildDragEllipse(shift);
      }
      IK_RAISE(OnSelectionChanging, this);
    } else if (mouseInteract_.Contains(miSelectSimilar)) {
      IK_RAISE(OnBeforeSelectionChange, this);
      gesture_.moving = HitMovableSelection(x, y, shifted);
    } else if (mouseInteract_.Contains(miMoveLayers) || mouseInteract_.Contains(miResizeLayers)) {
      if (mouseInteract_.Contains(miResizeLayers)) {
        gesture_.layerGrip = GetLayerGripAt(x, y);
        if (gesture_.layerGrip != 0) gesture_.layerStart = CurrentLayer()->ScreenBox;
      }
      if (gesture_.layerGrip == 0 && mouseInteract_.Contains(miMoveLayers)) {
        const int32_t hit = FindLayerAt(x, y);
        if (hit >= 0) {
          SetCurrentLayer(hit);
          // A pinned layer can still be picked and is reported as selected, but it gets no move
          // cursor and MouseMove leaves it where it is.
          gesture_.layerMoving = layersCurrent_;
          DoLayerNotify(layersCurrent_, iklSelected);
          if (!CurrentLayer()->Pinned) SetTemporaryCursor(crIKMove);
        }
      }
    }
    int32_t maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    if (mouseInteract_.Contains(miScroll) && (maxX > 0 || maxY > 0)) SetTemporaryCursor(crIKHand);
  }
  RestoreSelectionBase();
}

// ---------------------------------------------------------------- move

void TImgKitView::UpdateHoverCursor(TShiftState shift, int32_t x, int32_t y) {
  // Grips are tried first, then the inside of a movable selection, then the normal cursor. The
  // grip event is raised on each call, also when no grip is under the pointer.
  const TIKMouseInteract selectionTools{miSelect, miSelectPolygon, miSelectCircle, miSelectSimilar, miSelectLasso};
  if (!(mouseInteract_ * selectionTools).Empty()) {
    const int32_t grip = shift.Contains(ssShift) ? ikNoGrip : GetGripAt(x, y);
    IK_RAISE(OnMouseInResizingGrip, this, grip);
    // Indexed by grip number, with the first entry only filling the place of no grip. Opposite
    // corners share a cursor, and so do opposite sides.
    static constexpr TCursor kGripCursors[9] = {0,         crIKMove2, crIKMove1, crIKMove2, crIKMove1,
                                                crIKMoveX, crIKMoveX, crIKMoveY, crIKMoveY};
    if (grip != ikNoGrip)
      SetTemporaryCursor(kGripCursors[grip]);
    else if (HitMovableSelection(x, y, shift.Contains(ssShift)) == 0)
      SetTemporaryCursor(crIKMove);
    else
      RestoreCursor();
    return;
  }
  if (mouseInteract_.Contains(miMoveLayers) || mouseInteract_.Contains(miResizeLayers)) {
    static constexpr TCursor kLayerGripCursors[9] = {0,         crIKMove2, crIKMove1, crIKMove2, crIKMove1,
                                                     crIKMoveX, crIKMoveX, crIKMoveY, crIKMoveY};
    const TIKLayer* current = CurrentLayer();
    const int32_t grip =
        mouseInteract_.Contains(miResizeLayers) && current && !current->Pinned ? GetLayerGripAt(x, y) : 0;
    if (grip != 0) {
      SetTemporaryCursor(kLayerGripCursors[grip]);
      return;
    }
    const int32_t hit = mouseInteract_.Contains(miMoveLayers) ? FindLayerAt(x, y) : -1;
    if (hit >= 0 && !layers_[static_cast<size_t>(hit)]->Pinned)
      SetTemporaryCursor(crIKMove);
    else
      RestoreCursor();
  }
}

// With the mouse captured, the first matching branch carries on the gesture that MouseDown began.
// Without capture, only the hover cursor or the rubber band of an open polygon follows the
// pointer.
void TImgKitView::MouseMove(TShiftState shift, int x, int y) {
  TIKView::MouseMove(shift, x, y);
  ForceClientBase();
  const TPoint p = ClampToLayer(x, y);
  const bool held = MouseCapture();
  const bool keepAspect = Squared(shift, ForceSquare);
  if (held) {
    if (mouseInteract_.Contains(miScroll)) {
      // Worked out from the origin at the press and not from the last move, so rounding does not
      // add up. An origin of 50, a press at 300, the pointer at 260 and a rate of 2 give 50 + 80 =
      // 130.
      SetViewOrigin(gesture_.pressOriginX - TruncToInt((x - gesture_.press.x) * MouseScrollRate),
                    gesture_.pressOriginY - TruncToInt((y - gesture_.press.y) * MouseScrollRate));
    } else if (gesture_.grip != ikNoGrip) {
      AutoScrollToPointer();
      // The grip that comes back is kept for the next move, as it may differ from the one passed
      // in.
      gesture_.grip = ResizeSelectionByGrip(gesture_.grip, p.x, p.y, keepAspect || selectionAspectRatio_ > 0);
      MarkBackBufferDirty();
      Paint();
      IK_RAISE(OnSelectionChanging, this);
    } else if (gesture_.moving == 0) {
      if (selectionOptions_.Contains(iksoCanScroll)) AutoScrollToPointer();
      // Both positions are mapped before subtracting. At 300 percent, moving from screen pixel 2
      // to 3 goes from bitmap pixel 0 to 1, while scaling the single pixel moved would give 0 each
      // time and the selection would never follow a slow drag.
      const int32_t dx =
          LayerScreenToBitmapX(layersCurrent_, p.x) - LayerScreenToBitmapX(layersCurrent_, gesture_.prev.x);
      const int32_t dy =
          LayerScreenToBitmapY(layersCurrent_, p.y) - LayerScreenToBitmapY(layersCurrent_, gesture_.prev.y);
      DragSelectionBy(dx, dy);
      IK_RAISE(OnSelectionChanging, this);
    } else if (gesture_.rectangle) {
      gesture_.prev = p;
      BuildDragRectangle(shift);
    } else if (gesture_.polygon) {
      // A move that does not move (as capturing the mouse sends) adds no
      // point: a click would otherwise leave its vertex twice, and an Alt
      // click its unsnapped pointer after the snapped vertex.
      if (p == gesture_.prev) {
        // This early way out has to undo ForceClientBase as well.
        RestoreSelectionBase();
        return;
      }
      AutoScrollToPointer();
      Paint();
      DrawRubberBand();
      // Dragging with the button down draws freehand: each move to a new position adds a vertex,
      // for the polygon tool as well as the lasso.
      AddSelectionPoint(p.x, p.y);
      DrawSelections(false);
      IK_RAISE(OnSelectionChanging, this);
    } else if (gesture_.circle) {
      gesture_.prev = p;
      BuildDragEllipse(shift);
    } else if (gesture_.layerGrip != 0 && CurrentLayer() && !CurrentLayer()->Pinned) {
      AutoScrollToPointer();
      // The raw pointer is passed, since a point clamped to the layer's own box could not make the
      // layer larger.
      ResizeLayer(x, y, keepAspect);
      Update();
      DoLayerNotify(layersCurrent_, iklResizing);
    } else if (gesture_.layerMoving >= 0 && CurrentLayer() && !CurrentLayer()->Pinned) {
      AutoScrollToPointer();
      TIKLayer* l = CurrentLayer();
      // Scrolling has shifted prevRaw by the distance the view moved, so that distance is part of
      // the step and the layer stays under the pointer.
      l->OffsetLeft += ScreenToBitmapX(x) - ScreenToBitmapX(gesture_.prevRaw.x);
      l->OffsetTop += ScreenToBitmapY(y) - ScreenToBitmapY(gesture_.prevRaw.y);
      Update();
      DoLayerNotify(layersCurrent_, iklMoving);
    }
  } else if (!gesture_.polygon || gesture_.lasso) {
    UpdateHoverCursor(shift, x, y);
  }
  if (!held && gesture_.polygon && !gesture_.lasso) {
    // The band is drawn by inverting pixels. This first call wipes the old line and must come
    // before rubberEnd changes; the second draws the new one.
    DrawRubberBand();
    int32_t px = p.x, py = p.y;
    if (keepAspect) SnapToLastVertex(px, py);
    gesture_.rubberEnd = Point(px, py);
    DrawRubberBand();
    IK_RAISE(OnSelectionChanging, this);
  }
  TIKMask& mask = SelectionModel().Mask();
  // Taken from the raw pointer, so a position off the layer is not reported as inside, and checked
  // against the mask's size before the mask is read.
  const int32_t bx = LayerScreenToBitmapX(layersCurrent_, x), by = LayerScreenToBitmapY(layersCurrent_, y);
  if (bx >= 0 && by >= 0 && bx < mask.Width() && by < mask.Height() && mask.IsPointInside(bx, by))
    IK_RAISE(OnMouseInSel, this);
  // Stored last because the branches above need the previous position to find the step.
  gesture_.prev = p;
  gesture_.prevRaw = Point(x, y);
  RestoreSelectionBase();
}

// ---------------------------------------------------------------- release

void TImgKitView::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TIKView::MouseUp(button, shift, x, y);
  ForceClientBase();
  const TPoint p = ClampToLayer(x, y);
  const bool adds = shift.Contains(ssShift) && ShiftAddsSelection;
  const bool moved = p.x != gesture_.press.x || p.y != gesture_.press.y;
  // Noted now, because the gesture is wiped before the handler ends and the outline may be dropped
  // on the way.
  const bool wasRectangleMove = gesture_.moving == 0 && selection_.Outline().IsRectangle();
  bool changed = false;
  int32_t maxX = 0, maxY = 0;
  GetMaxViewOrigin(maxX, maxY);
  const bool scrollable = maxX > 0 || maxY > 0;
  // With Shift the old mask stays and the new shape is filled into it; without it the mask starts
  // empty.
  auto refill = [&] {
    if (!adds) selection_.Mask().Clear();
    selection_.MakeMaskFromPolygon();
  };
  // A zoom click is released where it was pressed, inside the picture.
  if (mouseInteract_.Contains(miZoom) && Point(x, y) == gesture_.pressRaw && gesture_.pressRaw == gesture_.press &&
      !IsEmpty() && (button == mbLeft || button == mbRight)) {
    static constexpr double kUp[] = {2, 5, 10, 25, 33, 50, 75, 100};
    static constexpr double kDown[] = {100, 75, 50, 33, 25, 10, 5, 2};
    double zoom = zoomX_;
    if (button == mbLeft) {
      if (mouseInteract_.Contains(miScroll)) RestoreCursor();
      // From 100 up the zoom grows by 100 a click, so 150 becomes 250. Below that it takes the
      // next larger step, so 60 becomes 75.
      if (zoomX_ >= 100) {
        zoom = zoomX_ + 100;
      } else {
        for (double z : kUp)
          if (z > zoomX_) {
            zoom = z;
            break;
          }
      }
      IK_RAISE(OnZoomIn, this, zoom);
    } else {
      if (zoomX_ >= 200) {
        zoom = zoomX_ - 100;
      } else {
        // Stands when no smaller step is found, so a view at 2 percent stays there. Otherwise the
        // next lower step is taken: 150 goes to 100, and 100 to 75.
        zoom = 2;
        for (double z : kDown)
          if (z < zoomX_) {
            zoom = z;
            break;
          }
      }
      IK_RAISE(OnZoomOut, this, zoom);
    }
    // Both axes are compared, so a view with unequal zooms is evened out even when the horizontal
    // value stays the same.
    if (zoom != zoomX_ || zoom != zoomY_) ZoomAtPoint(x, y, false, zoom);
    gesture_.polygon = false;
  } else if (button == mbLeft && mouseInteract_.Contains(miScroll) && scrollable) {
    SetViewOrigin(gesture_.pressOriginX - TruncToInt((x - gesture_.press.x) * MouseScrollRate),
                  gesture_.pressOriginY - TruncToInt((y - gesture_.press.y) * MouseScrollRate));
    RestoreCursor();
  } else if (button == mbLeft && mouseInteract_.Contains(miSelectZoom)) {
    // The box dragged is only a view request; the selection comes back.
    if (gesture_.rectangle) ZoomToSelection(true);
    gesture_.rectangle = false;
    PopSelection();
  } else if (button == mbLeft && mouseInteract_.Contains(miSelect)) {
    // A click that neither moved, resized nor dragged anything clears the selection. A plain move
    // is not refilled here, since the common part below does that.
    if (moved || gesture_.grip != ikNoGrip || gesture_.moving == 0) {
      if (gesture_.rectangle || gesture_.grip != ikNoGrip) refill();
      changed = true;
      Update();
    } else {
      Deselect();
      changed = true;
    }
  } else if (button == mbLeft && mouseInteract_.Contains(miSelectCircle)) {
    // A fixed-size ellipse is already in place after a bare click, so only the other ratios treat
    // such a click as a deselect.
    if (!moved && gesture_.moving != 0 && selectionAspectRatio_ != 0) {
      Deselect();
    } else {
      if (gesture_.circle) refill();
      Update();
    }
    changed = true;
  } else if (button == mbLeft && mouseInteract_.Contains(miSelectPolygon)) {
    if (gesture_.moving == 0) {
      changed = true;
      Update();
    }
  } else if (button == mbLeft && mouseInteract_.Contains(miSelectSimilar)) {
    if (gesture_.moving != 0) {
      SetTemporaryCursor(crHourGlass);
      SelectSimilarColors(x, y, adds ? 1 : 0);
      RestoreCursor();
    }
    changed = true;
    Update();
  } else if (button == mbLeft && mouseInteract_.Contains(miSelectLasso)) {
    if (!moved && gesture_.moving != 0) {
      Deselect();
    } else if (gesture_.moving != 0) {
      refill();
      Update();
    }
    gesture_.lasso = gesture_.polygon = false;
    changed = true;
  }
  if (button == mbLeft) {
    const bool polygonOpen = gesture_.polygon && mouseInteract_.Contains(miSelectPolygon);
    // A moved rectangle is fully described by its outline, so its mask is made anew from it.
    if (wasRectangleMove) {
      selection_.Mask().Clear();
      selection_.MakeMaskFromPolygon();
    } else if (gesture_.moving == 0) {
      // The translated mask takes the moved outline's fill as well.
      selection_.MakeMaskFromPolygon();
    }
    if (gesture_.layerMoving >= 0) {
      RestoreCursor();
      DoLayerNotify(layersCurrent_, iklMoved);
    }
    if (gesture_.layerGrip != 0) {
      DoLayerNotify(layersCurrent_, iklResized);
      Update();
    }
    gesture_ = Gesture{};
    // A polygon stays open for the next click until a double click.
    gesture_.polygon = polygonOpen;
    MarkBackBufferDirty();
    Invalidate();
    // Raised after the gesture is cleared, so a handler that asks for the selection's bounds gets
    // them from the finished mask and not from the outline of a drag.
    if (changed) IK_RAISE(OnSelectionChange, this);
  }
  zoomFilter_ = pressZoomFilter_;
  RestoreSelectionBase();
}

// ---------------------------------------------------------------- double click and keys

void TImgKitView::DblClick() {
  TIKView::DblClick();
  if (!gesture_.polygon || gesture_.lasso) return;
  TIKSelectionOutline& o = SelectionModel().Outline();
  // The first press of the double click has already placed a vertex, which is taken off again.
  // Three clicks and then a double click place four vertices, and three remain.
  if (!o.Points.empty()) o.Points.pop_back();
  while (!o.Points.empty() && o.Points.back().x == IKPolygonSeparator) o.Points.pop_back();
  // A double click comes without a shift state, so the key is read directly.
  const bool adds = (win::GetKeyState(win::VK_SHIFT) & 0x8000) != 0 && ShiftAddsSelection;
  if (!adds) selection_.Mask().Clear();
  selection_.MakeMaskFromPolygon();
  gesture_.polygon = false;
  Update();
  if (OnSelectionChange) OnSelectionChange(this);
}

void TImgKitView::KeyDown(uint16_t& key, TShiftState shift) {
  TIKView::KeyDown(key, shift);
  if (!shift.Contains(ssShift) || !ShiftAddsSelection) return;
  if (shownCursor_ == crIKCross) SetTemporaryCursor(crIKCrossAdd);
  if (shownCursor_ == crIKCross2) SetTemporaryCursor(crIKCross2Add);
}

void TImgKitView::KeyUp(uint16_t& key, TShiftState shift) {
  TIKView::KeyUp(key, shift);
  // Here shift is the state after the release, so the normal cursor returns once Shift is no
  // longer held.
  if (!shift.Contains(ssShift) && ShiftAddsSelection) RestoreCursor();
}

#undef IK_RAISE

}  // namespace imaging
