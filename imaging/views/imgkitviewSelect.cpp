// The image view's selection operations over its selection model.
#include <algorithm>

#include "imaging/views/imgkitview.h"
#include "imaging/views/imgkitprocSimilar.h"

namespace imaging {

TIKSelection& TImgKitView::SelectionModel() {
  if (selection_.Mask().Width() != SelectionWidth() || selection_.Mask().Height() != SelectionHeight())
    selection_.Reset(SelectionWidth(), SelectionHeight());
  return selection_;
}

void TImgKitView::SelectionChanged() {
  MarkBackBufferDirty();
  Invalidate();
}

void TImgKitView::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t operation) {
  if (x1 == x2 || y1 == y2) return;
  if (SelectionBase() == iksbClientArea) {
    x1 = LayerScreenToBitmapX(layersCurrent_, x1);
    y1 = LayerScreenToBitmapY(layersCurrent_, y1);
    x2 = LayerScreenToBitmapX(layersCurrent_, x2);
    y2 = LayerScreenToBitmapY(layersCurrent_, y2);
  }
  SelectionModel().SelectRect({x1, y1, x2, y2}, operation, SelectionWidth(), SelectionHeight());
  SelectionChanged();
}

void TImgKitView::SelectSimilarColors(int32_t x, int32_t y, int32_t operation) {
  if (SelectionBase() == iksbClientArea) {
    x = LayerScreenToBitmapX(layersCurrent_, x);
    y = LayerScreenToBitmapY(layersCurrent_, y);
  }
  if (!viewBitmap_ || x < 0 || y < 0 || x >= SelectionWidth() || y >= SelectionHeight()) return;
  TIKSelection& s = SelectionModel();
  TIKSelectionOutline& o = s.Outline();
  if (ColorSelectMode == 0) {
    const std::vector<forms::TPoint> points =
        TraceSimilarRegion(viewBitmap_, x, y, ColorSelectMaxFilter, ColorSelectTolerance);
    if (!points.empty()) {
      s.SetPresent(true);
      if (operation == 1 && o.Count() > 0) {
        o.AddSeparator();
      } else {
        o.Clear();
        s.Mask().Clear();
      }
      for (const forms::TPoint& p : points)
        o.AddPoint(std::clamp<int32_t>(p.x, 0, SelectionWidth()), std::clamp<int32_t>(p.y, 0, SelectionHeight()));
      s.MakeMaskFromPolygon();
    }
  } else {
    if (operation == 0) {
      o.Clear();
      s.Mask().Clear();
    }
    if (ColorSelectMode == 1)
      FillSimilarRegion(viewBitmap_, x, y, ColorSelectMaxFilter, ColorSelectTolerance, &s.Mask(), 1);
    else
      SelectColorToMask(viewBitmap_, x, y, ColorSelectTolerance, &s.Mask(), 1);
    s.SetPresent(!s.Mask().IsEmpty());
  }
  o.Visible = true;
  SelectionChanged();
}

void TImgKitView::Deselect() {
  if (!SelectionModel().Present()) return;
  selection_.Deselect();
  HideSelectionOutline(true);
  // Every selection gesture ends with the selection.
  gesture_.polygon = gesture_.lasso = gesture_.rectangle = gesture_.circle = false;
  gesture_.grip = ikNoGrip;
  gesture_.moving = -1;
  RestoreCursor();
  Update();
}

void TImgKitView::ZoomToSelection(bool keepAspect) {
  if (!SelectionModel().Present()) return;
  const TIKSelectionOutline& o = selection_.Outline();
  const int32_t left = o.Left, top = o.Top;
  const int32_t boxW = o.Right - o.Left, boxH = o.Bottom - o.Top;
  // A box of one pixel or one that starts off the picture gives no
  // sensible zoom; the selection is kept then.
  if (boxW < 2 || boxH < 2 || left < 0 || top < 0) return;
  Deselect();
  const double zx = ViewClientWidth() / (boxW / 100.0);
  const double zy = ViewClientHeight() / (boxH / 100.0);
  if (keepAspect) {
    SetZoom(std::min(zx, zy));
  } else {
    SetZoomX(zx);
    SetZoomY(zy);
  }
  const double fx = zoomX_ / 100.0, fy = zoomY_ / 100.0;
  SetViewOrigin(TruncToInt(left * fx) - (ViewClientWidth() - TruncToInt(boxW * fx)) / 2,
                TruncToInt(top * fy) - (ViewClientHeight() - TruncToInt(boxH * fy)) / 2);
}

void TImgKitView::MoveSelection(int32_t dx, int32_t dy) {
  SelectionModel().MoveSelection(dx, dy, selectionOptions_.Contains(iksoCutBorders), SelectionWidth(),
                                 SelectionHeight());
  SelectionChanged();
}

void TImgKitView::PushSelection() { SelectionModel().Push(); }

bool TImgKitView::PopSelection() {
  const bool ok = SelectionModel().Pop(SelectionWidth(), SelectionHeight());
  if (ok) SelectionChanged();
  return ok;
}

void TImgKitView::WriteSelectionToStream(rtl::TStream& stream) { SelectionModel().WriteToStream(stream); }

bool TImgKitView::ReadSelectionFromStream(rtl::TStream& stream) {
  const bool ok = SelectionModel().ReadFromStream(stream, SelectionWidth(), SelectionHeight());
  if (ok) SelectionChanged();
  return ok;
}

}  // namespace imaging
