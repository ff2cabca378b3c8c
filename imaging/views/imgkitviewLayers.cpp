// The image view's layers: the list over layer 0 (the image), mapping
// between the client area and a layer's pixels, hit tests, foreign
// bitmaps, the drawing of placed layers (lenses, clipping, mask layers),
// their boxes and grips, and resizing a layer by a grip.
#include <algorithm>
#include <cmath>

#include "imaging/core/ikutilsSupport.h"
#include "imaging/views/imgkitview.h"

namespace imaging {

using namespace forms;

namespace {}  // namespace

// Either adopts the given bitmap itself or makes a new one. Asking to adopt null also ends with a
// new, empty bitmap, so LayerBitmap is set on each path.
TIKLayer::TIKLayer(bool useGiven, TIKBitmap* bitmap) {
  if (useGiven && bitmap) {
    LayerBitmap = bitmap;
    return;
  }
  LayerBitmap = new TIKBitmap();
  if (!bitmap) return;
  // Shaped like the given bitmap; its pixels are not copied.
  LayerBitmap->SetLocation(bitmap->Location());
  // Without a size or pixel format there is nothing to allocate, and the new bitmap stays empty.
  if (bitmap->Width() > 0 && bitmap->Height() > 0 && bitmap->PixelFormat() != ikNoFormat)
    LayerBitmap->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
}

// The size in image pixels at which the layer is shown. A display size of 0 or less means the
// bitmap's own size, so shown size and pixel size can differ and the mappings below must scale
// between them.
int32_t TIKLayer::Width() const { return DisplayWidth > 0 ? DisplayWidth : LayerBitmap->Width(); }

int32_t TIKLayer::Height() const { return DisplayHeight > 0 ? DisplayHeight : LayerBitmap->Height(); }

// Out of range gives null rather than an error; BeginLayerMask relies on this when it asks for the
// layer above the topmost one.
TIKLayer* TImgKitView::GetLayer(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(layers_.size())) return nullptr;
  return layers_[static_cast<size_t>(index)].get();
}

// Puts the layer on top of the stack and returns its index, without making it current. The view
// takes ownership; a layer without a bitmap is refused with -1 and destroyed when the pointer goes
// out of scope.
int32_t TImgKitView::AddLayer(std::unique_ptr<TIKLayer> layer) {
  if (!layer || !layer->LayerBitmap) return -1;
  layers_.push_back(std::move(layer));
  Update();
  return static_cast<int32_t>(layers_.size()) - 1;
}

void TImgKitView::SetCurrentLayer(int32_t index) {
  // With no layers this test rejects any index, which also protects the access through
  // layersCurrent_ below.
  if (index < 0 || index >= static_cast<int32_t>(layers_.size()) || index == layersCurrent_) return;
  // viewBitmap_ is the working pointer for the current layer. It goes back to the outgoing layer
  // before the switch, so that layer does not keep an outdated one.
  layers_[static_cast<size_t>(layersCurrent_)]->LayerBitmap = viewBitmap_;
  // A layer that cannot be picked hands over to the nearest one below it.
  while (index > 0 && !layers_[static_cast<size_t>(index)]->Pickable) --index;
  // The walk down stops at layer 0 even if that is not pickable. Asking for 3 when 3 and 2 are not
  // pickable gives 1.
  layersCurrent_ = index;
  viewBitmap_ = layers_[static_cast<size_t>(index)]->LayerBitmap;
  wrappedTBitmap_ = viewBitmap_->Location() == ikTBitmap ? viewBitmap_->GetTBitmap() : nullptr;
  // The selection mask must match the bitmap pixel for pixel. A layer of another size therefore
  // ends the running selection gestures and clears the selection; one of equal size keeps both.
  if (selection_.Mask().Width() != viewBitmap_->Width() || selection_.Mask().Height() != viewBitmap_->Height()) {
    gesture_.polygon = gesture_.lasso = gesture_.rectangle = gesture_.circle = false;
    gesture_.grip = ikNoGrip;
    gesture_.moving = -1;
    selection_.Reset(viewBitmap_->Width(), viewBitmap_->Height());
  }
  NotifyObservers();
  Update();
}

// Brings the layer list and the view's image size back in line with the bitmaps. With
// LayersSameSize it also enlarges the smaller layers.
void TImgKitView::SyncLayers() {
  if (!layers_.empty()) layers_[static_cast<size_t>(layersCurrent_)]->LayerBitmap = viewBitmap_;
  // Layer 0's size, or the largest layer's when they are kept the same.
  const TIKBitmap* base = layers_.empty() ? viewBitmap_ : layers_.front()->LayerBitmap;
  imageWidth_ = const_cast<TIKBitmap*>(base)->Width();
  imageHeight_ = const_cast<TIKBitmap*>(base)->Height();
  if (!LayersSameSize || layers_.size() < 2) return;
  for (const auto& l : layers_) {
    // Width and height are maximised separately, so 100 x 50 and 60 x 80 give 100 x 80, a size
    // neither layer had. No layer is ever cut by the resize below.
    imageWidth_ = std::max(imageWidth_, l->LayerBitmap->Width());
    imageHeight_ = std::max(imageHeight_, l->LayerBitmap->Height());
  }
  const double fill = static_cast<double>(ColorToRGB(Background()));
  for (const auto& l : layers_) {
    TIKBitmap* b = l->LayerBitmap;
    if (b->Width() == imageWidth_ && b->Height() == imageHeight_) continue;
    // The new margin takes the background colour in 24-bit layers and its gray value in the other
    // formats.
    b->ResizeCanvas(imageWidth_, imageHeight_,
                    b->PixelFormat() == ikRGB24 ? fill : GrayOf(ColorToRGBRecord(uint32_t(fill))), 0, 0, 0);
  }
}

// ---------------------------------------------------------------- coordinates

int32_t TImgKitView::LayerScreenToBitmapX(int32_t layer, int32_t x) {
  // Undoes the layer's placement in steps: remove its offset in screen pixels, map through the
  // view's zoom and scroll, then scale from shown to bitmap pixels. The result is not clamped, so
  // a point beside the layer can give a column outside the bitmap.
  const TIKLayer* l = GetLayer(layer);
  if (!l) return ScreenToBitmapX(x);
  const int32_t d = l->Width();
  if (d == 0) return 0;
  // The offset is in image pixels and has to be zoomed first: 10 at 200 percent removes 20 screen
  // pixels. The 64-bit type keeps the product below from overflowing.
  const int64_t c = ScreenToBitmapX(x - TruncToInt(l->OffsetLeft * zoomX_ / 100));
  // A bitmap 100 wide shown at 50 turns column 5 into 10.
  return static_cast<int32_t>(c * l->LayerBitmap->Width() / d);
}

int32_t TImgKitView::LayerScreenToBitmapY(int32_t layer, int32_t y) {
  // The same steps as for columns, with the vertical offset, zoom and height.
  const TIKLayer* l = GetLayer(layer);
  if (!l) return ScreenToBitmapY(y);
  const int32_t d = l->Height();
  if (d == 0) return 0;
  const int64_t c = ScreenToBitmapY(y - TruncToInt(l->OffsetTop * zoomY_ / 100));
  return static_cast<int32_t>(c * l->LayerBitmap->Height() / d);
}

int32_t TImgKitView::LayerBitmapToScreenX(int32_t layer, int32_t x) {
  // The reverse path: scale to the shown size first, then zoom, then add the offset. Integer
  // division drops fractions, so a round trip can lose a pixel: in a bitmap 100 wide shown at 50,
  // column 11 becomes 5, which maps back to 10.
  const TIKLayer* l = GetLayer(layer);
  if (!l) return BitmapToScreenX(x);
  const int32_t w = l->LayerBitmap->Width();
  // An empty bitmap has no columns to scale by, so the layer's left edge is used.
  const int32_t column = w == 0 ? 0 : static_cast<int32_t>(int64_t{x} * l->Width() / w);
  return BitmapToScreenX(column) + TruncToInt(l->OffsetLeft * zoomX_ / 100);
}

int32_t TImgKitView::LayerBitmapToScreenY(int32_t layer, int32_t y) {
  const TIKLayer* l = GetLayer(layer);
  if (!l) return BitmapToScreenY(y);
  const int32_t h = l->LayerBitmap->Height();
  const int32_t row = h == 0 ? 0 : static_cast<int32_t>(int64_t{y} * l->Height() / h);
  return BitmapToScreenY(row) + TruncToInt(l->OffsetTop * zoomY_ / 100);
}

// Searches from the top of the stack down and returns the first layer hit, or -1.
int32_t TImgKitView::FindLayerAt(int32_t x, int32_t y) {
  for (int32_t i = static_cast<int32_t>(layers_.size()) - 1; i >= 0; --i) {
    TIKLayer& l = *layers_[static_cast<size_t>(i)];
    // This box is written by DrawPlacedLayer, so hits follow the layer's place at the last
    // drawing.
    const TRect& r = l.ScreenBox;
    if (!l.Pickable || x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
    TIKBitmap* b = l.LayerBitmap;
    // Without alpha, or with the option set, the whole box counts as a hit and no pixel is looked
    // up.
    if (!b->HasAlphaChannel() || selectionOptions_.Contains(iksoSelectTranspLayers)) return i;
    if (b->Width() < 1 || b->Height() < 1) continue;
    // The box includes its right and bottom edges, where the mapping can give a column or row just
    // past the bitmap; clamping keeps the lookup inside.
    const int32_t bx = std::clamp(LayerScreenToBitmapX(i, x), 0, b->Width() - 1);
    const int32_t by = std::clamp(LayerScreenToBitmapY(i, y), 0, b->Height() - 1);
    // Only fully transparent pixels let the search go on to the layers below.
    if (b->GetAlphaPixel(bx, by) != 0) return i;
  }
  return -1;
}

void TImgKitView::SetExternalIKBitmap(TIKBitmap* bitmap) {
  // The layer's pointer, viewBitmap_ and wrappedTBitmap_ must change together, before the
  // observers are told, or parts of the view would work on different bitmaps.
  TIKLayer* l = CurrentLayer();
  if (!l) return;
  if (!bitmap) {
    // The foreign bitmap goes back to its owner untouched.
    l->OwnsBitmap = true;
    l->LayerBitmap = new TIKBitmap();
    viewBitmap_ = l->LayerBitmap;
    wrappedTBitmap_ = nullptr;
    NotifyObservers();
    Update();
    return;
  }
  // A bitmap the layer owns is freed, unless it is the very one handed in, which would then be
  // used after its deletion. A foreign one is left to its owner.
  if (l->OwnsBitmap && l->LayerBitmap != bitmap) delete l->LayerBitmap;
  l->LayerBitmap = bitmap;
  // The caller keeps ownership, even of a bitmap that the layer owned until now.
  l->OwnsBitmap = false;
  viewBitmap_ = bitmap;
  wrappedTBitmap_ = bitmap->Location() == ikTBitmap ? bitmap->GetTBitmap() : nullptr;
  NotifyObservers();
  Update();
}

void TImgKitView::DoLayerNotify(int32_t layer, TIKLayerEvent event) {
  if (!OnLayerNotify) return;
  // The handler runs with the user's selection base in place of the one in force. That one is put
  // back afterwards, so a change the handler makes to selectionBase_ does not last.
  const TIKSelectionBase forced = selectionBase_;
  selectionBase_ = userSelectionBase_;
  OnLayerNotify(this, layer, event);
  selectionBase_ = forced;
}

// ---------------------------------------------------------------- drawing

void TImgKitView::DrawPlacedLayer(TBitmap* buffer, TIKLayer& layer, int32_t index, TResampleFilter filter,
                                  const TRect& clip) {
  // Draws one layer in up to three stages: a lens first refreshes its own bitmap, then the target
  // and source rectangles are worked out and clipped, and last the bitmap is rendered with any
  // mask applied for that moment. Layers must be drawn from the bottom up, since a lens may read
  // what the buffer already holds.
  TIKBitmap* bitmap = layer.LayerBitmap;
  if (layer.MaskLayer && index > 0) return;  // it shapes the layer below instead
  // While a grip is held the lens keeps its last content and is only stretched, so its bitmap is
  // not reallocated at each mouse move.
  if (index > 0 && layer.LensMode && layer.LensZoom >= 1 && gesture_.layerGrip == 0) {
    // A lens gets one bitmap pixel per shown pixel, so after a resize its bitmap takes on the
    // display size.
    if (layer.DisplayWidth > 0 && layer.DisplayHeight > 0 &&
        (bitmap->Width() != layer.DisplayWidth || bitmap->Height() != layer.DisplayHeight))
      bitmap->Allocate(layer.DisplayWidth, layer.DisplayHeight, ikRGB24);
    const int32_t bw = bitmap->Width(), bh = bitmap->Height();
    const int32_t cx = BitmapToScreenX(layer.OffsetLeft) + TruncToInt(bw * zoomX_ / 100 / 2);
    const int32_t cy = BitmapToScreenY(layer.OffsetTop) + TruncToInt(bh * zoomY_ / 100 / 2);
    // The size in screen pixels of the patch to magnify. A lens 100 wide with LensZoom 2 covers 50
    // at a view zoom of 100 percent and 100 at 200 percent, so LensZoom is measured against the
    // image and not the screen.
    const int32_t sw = TruncToInt(bw / (layer.LensZoom / (zoomX_ / 100))),
                  sh = TruncToInt(bh / (layer.LensZoom / (zoomY_ / 100)));
    // The patch shares its centre with the lens.
    const int32_t sx = cx - sw / 2, sy = cy - sh / 2;
    // Source 0 magnifies layer 0's own pixels; other values magnify the picture drawn so far,
    // lower layers included.
    if (layer.LensSource == 0) {
      if (bitmap->PixelFormat() != ikRGB24) bitmap->Allocate(bw, bh, ikRGB24);
      const int32_t rx = ScreenToBitmapX(sx), ry = ScreenToBitmapY(sy);
      const int32_t rw = ScreenToBitmapX(sx + sw) - rx, rh = ScreenToBitmapY(sy + sh) - ry;
      TIKBitmap* image = layers_.front()->LayerBitmap;
      // A patch that reaches beyond the image is not rendered, and the lens keeps what its bitmap
      // held.
      if (rx >= 0 && ry >= 0 && rw > 0 && rh > 0 && rx + rw <= image->Width() && ry + rh <= image->Height()) {
        bitmap->Fill(0);
        image->RenderToTIKBitmap(bitmap, 0, 0, bw, bh, rx, ry, rw, rh, 255, filter, 0);
      }
    } else if (sw > 0 && sh > 0) {
      if (bitmap->PixelFormat() != ikRGB24) bitmap->Allocate(bw, bh, ikRGB24);
      const int32_t W = buffer->Width(), H = buffer->Height();
      for (int32_t y = 0; y < bh; ++y) {
        // Nearest row without filtering: with sh 50 and bh 100, row 31 reads 15 rows below sy.
        const int32_t by = sy + static_cast<int32_t>(int64_t{y} * sh / bh);
        auto* dst = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int32_t x = 0; x < bw; ++x) {
          const int32_t bx = sx + static_cast<int32_t>(int64_t{x} * sw / bw);
          // Points outside the buffer are skipped, leaving the lens pixel as it was.
          if (bx < 0 || by < 0 || bx >= W || by >= H) continue;
          const auto* src = static_cast<const uint8_t*>(buffer->ScanLine(by)) + 3 * bx;
          std::copy(src, src + 3, dst + 3 * x);
        }
      }
    }
    TIKBitmap* alpha = bitmap->GetAlphaChannel();
    if (layer.LensShape == 0) {
      alpha->Fill(255);
    } else {
      // A round lens: opaque inside the ellipse that touches the edges.
      alpha->Fill(0);
      const double rx = bw / 2.0, ry = bh / 2.0;
      for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x) {
          // Measured at pixel centres, which keeps the ellipse symmetric: at a width of 4 the
          // outer columns give -0.75 and 0.75.
          const double u = (x + 0.5 - rx) / rx, v = (y + 0.5 - ry) / ry;
          if (u * u + v * v <= 1.0) alpha->SetPixelByte(x, y, 255);
        }
    }
    alpha->CheckFullyOpaque();
  }
  const int32_t D = layer.Width(), E = layer.Height();
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  int32_t x = BitmapToScreenX(layer.OffsetLeft), y = BitmapToScreenY(layer.OffsetTop);
  // The far edge is mapped and subtracted instead of zooming the size, so layers that meet in the
  // image also meet on screen despite rounding.
  int32_t w = BitmapToScreenX(layer.OffsetLeft + D) - x, h = BitmapToScreenY(layer.OffsetTop + E) - y;
  int32_t srcX = 0, srcY = 0, srcW = W, srcH = H;
  // Stored before clipping and before the early return, so boxes, grips and hit tests use the
  // layer's full extent.
  layer.ScreenBox = Rect(x, y, x + w, y + h);
  // Clipping cuts target and source by the same share, or the visible part would be drawn at
  // another scale.
  if (layer.ClipToImage && D > 0 && E > 0) {
    if (layer.OffsetLeft < 0) {
      // W / D is the number of bitmap pixels per image pixel. With W 200, D 100 and an offset of
      // -10, 20 source columns are skipped and 180 remain.
      srcX = TruncToInt(static_cast<double>(W) / D * -layer.OffsetLeft);
      srcW -= srcX;
      const int32_t left = BitmapToScreenX(0);
      // Has to come before x is overwritten, as it needs the old left edge.
      w -= left - x;
      x = left;
    }
    if (layer.OffsetTop < 0) {
      srcY = TruncToInt(static_cast<double>(H) / E * -layer.OffsetTop);
      srcH -= srcY;
      const int32_t top = BitmapToScreenY(0);
      h -= top - y;
      y = top;
    }
    const int32_t right = BitmapToScreenX(imageWidth_), bottom = BitmapToScreenY(imageHeight_);
    if (x + w > right && w > 0) {
      // The source shrinks in proportion while w still holds the old width: 180 columns for 90
      // pixels, with 45 left, become 90.
      srcW = TruncToInt(static_cast<double>(srcW) / w * (right - x));
      w = right - x;
    }
    if (y + h > bottom && h > 0) {
      srcH = TruncToInt(static_cast<double>(srcH) / h * (bottom - y));
      h = bottom - y;
    }
  }
  // Nothing is visible; DrawTransform then keeps the values of the last real drawing.
  if (w <= 0 || h <= 0 || srcW <= 0 || srcH <= 0) return;
  layer.DrawTransform = {x, y, w, h, srcX, srcY, srcW, srcH};

  std::unique_ptr<TIKBitmap> ownAlpha;
  // The mask is worked into the layer's own alpha, so this call and EndLayerMask must enclose the
  // rendering.
  const bool masked = BeginLayerMask(layer, index, ownAlpha);
  TIKRenderCache cache;
  // Alpha is honoured for lenses and masked layers even when the view has it switched off, because
  // their shape exists only there.
  bitmap->RenderToTBitmapEx(buffer, &cache, &clip, x, y, w, h, srcX, srcY, srcW, srcH,
                            enableAlphaChannel_ || layer.LensMode || masked, false, layer.Opacity, filter, true,
                            layer.BlendCode);
  if (masked) EndLayerMask(layer, ownAlpha);
}

// Returns true when the layer's alpha was changed, and EndLayerMask must then follow with the same
// saved pointer. On false nothing was touched.
bool TImgKitView::BeginLayerMask(TIKLayer& layer, int32_t index, std::unique_ptr<TIKBitmap>& saved) {
  // A mask layer right above limits this layer's alpha by its gray values.
  TIKLayer* mask = GetLayer(index + 1);
  if (!mask || !mask->MaskLayer || layer.MaskLayer) return false;
  TIKBitmap* bitmap = layer.LayerBitmap;
  const int32_t D = layer.Width(), E = layer.Height();
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  saved.reset();
  // The copy has to be taken before the loop overwrites the plane. If saved stays null, the layer
  // had no alpha of its own, which is how EndLayerMask knows to remove the plane.
  if (bitmap->HasAlphaChannel()) {
    saved = std::make_unique<TIKBitmap>();
    saved->Assign(bitmap->GetAlphaChannel());
  }
  TIKBitmap* alpha = bitmap->GetAlphaChannel();
  TIKBitmap* mb = mask->LayerBitmap;
  const int32_t mw = mb->Width(), mh = mb->Height(), md = mask->Width(), me = mask->Height();
  for (int32_t py = 0; py < H; ++py)
    for (int32_t px = 0; px < W; ++px) {
      // Through this layer's place to the image, then into the mask's.
      const int64_t ix = layer.OffsetLeft + int64_t{px} * D / std::max(W, 1);
      const int64_t iy = layer.OffsetTop + int64_t{py} * E / std::max(H, 1);
      // A layer of 100 pixels shown 50 wide at offset 10 puts px 40 at image column 30. A mask of
      // 200 pixels shown 100 wide at offset 20 then gives mask column 20.
      const int64_t mx = md > 0 ? (ix - mask->OffsetLeft) * mw / md : -1;
      const int64_t my = me > 0 ? (iy - mask->OffsetTop) * mh / me : -1;
      // Where the mask does not reach, the layer is hidden.
      uint8_t gray = 0;
      if (mx >= 0 && my >= 0 && mx < mw && my < mh)
        gray = static_cast<uint8_t>(GrayOf(mb->GetPixelRGB(static_cast<int32_t>(mx), static_cast<int32_t>(my))));
      const uint8_t own = saved ? saved->GetPixelByte(px, py) : 255;
      // The smaller value wins, so a mask can only take opacity away: own 200 with gray 120 gives
      // 120, own 50 stays 50.
      alpha->SetPixelByte(px, py, std::min(own, gray));
    }
  // The plane now holds the mask's values and must not count as fully opaque.
  alpha->SetFull(false);
  return true;
}

void TImgKitView::EndLayerMask(TIKLayer& layer, std::unique_ptr<TIKBitmap>& saved) {
  // The layer's own alpha plane comes back as it was, or goes again.
  if (saved)
    layer.LayerBitmap->GetAlphaChannel()->Assign(saved.get());
  else
    layer.LayerBitmap->RemoveAlphaChannel();
  saved.reset();
}

// A handler replaces the standard box completely.
void TImgKitView::DrawLayerBox(TBitmap* backBuffer, int32_t index) {
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, backBuffer, index);
    return;
  }
  TCanvas* c = backBuffer->Canvas();
  c->Pen()->SetStyle(psDot);
  // Inverting the pixels keeps the dotted line visible on light and dark images alike.
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetWidth(1);
  // Without a clear brush the rectangle would fill the layer's area.
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(layers_[static_cast<size_t>(index)]->ScreenBox);
  // Later drawing on this canvas expects normal copying, so the inverting pen must not stay set.
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetStyle(psSolid);
  c->Brush()->SetStyle(bsSolid);
}

// Corners clockwise from the top left, then the left, right, top and bottom sides. GetLayerGripAt
// turns this order into grip numbers, so the two must change together. An unknown layer gives
// eight empty rectangles.
std::array<TRect, 8> TImgKitView::GetLayerGripRects(int32_t layer) {
  std::array<TRect, 8> rects{};
  const TIKLayer* l = GetLayer(layer);
  if (!l) return rects;
  const TRect& b = l->ScreenBox;
  const int32_t mx = (b.left + b.right) / 2, my = (b.top + b.bottom) / 2;
  const TPoint points[8] = {Point(b.left, b.top),    Point(b.right, b.top), Point(b.right, b.bottom),
                            Point(b.left, b.bottom), Point(b.left, my),     Point(b.right, my),
                            Point(mx, b.top),        Point(mx, b.bottom)};
  // Each grip is centred on its point: (100, 50) gives 96, 46, 104, 54.
  for (int32_t i = 0; i < 8; ++i) rects[i] = Rect(points[i].x - 4, points[i].y - 4, points[i].x + 4, points[i].y + 4);
  return rects;
}

// Tests the current layer's grips and returns the position in the list plus one, leaving 0 for no
// grip.
int32_t TImgKitView::GetLayerGripAt(int32_t x, int32_t y) {
  const std::array<TRect, 8> rects = GetLayerGripRects(layersCurrent_);
  for (int32_t i = 0; i < 8; ++i) {
    const TRect& r = rects[i];
    // The first match wins, so on a very small box, where grips overlap, corners come before
    // sides.
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return i + 1;
  }
  return 0;
}

void TImgKitView::DrawLayerGrips(TBitmap* backBuffer, int32_t index) {
  const std::array<TRect, 8> rects = GetLayerGripRects(index);
  TCanvas* c = backBuffer->Canvas();
  for (int32_t i = 0; i < 8; ++i) {
    // The handler is asked for each grip and receives a number from 0, one less than
    // GetLayerGripAt returns.
    if (OnDrawLayerGrip) {
      OnDrawLayerGrip(this, backBuffer, index, i, rects[i]);
      continue;
    }
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetMode(pmCopy);
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    c->Rectangle(rects[i]);
  }
}

void TImgKitView::MarkOutsideLayer(TBitmap* backBuffer, int32_t index) {
  // The loop writes three bytes per pixel, which would be wrong for any other format.
  if (backBuffer->PixelFormat() != pf24bit) return;
  const TRect& b = layers_[static_cast<size_t>(index)]->ScreenBox;
  for (int32_t y = 0; y < backBuffer->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(backBuffer->ScanLine(y));
    for (int32_t x = 0; x < backBuffer->Width(); ++x) {
      // Only every second pixel is painted, in a checker pattern, so the picture outside the box
      // still shows through.
      if ((x + y) % 2 != 0 || (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom)) continue;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 97;
    }
  }
}

void TImgKitView::DrawLayerExtras(TBitmap* backBuffer) {
  // The current layer's box appears only while a tool that moves or resizes layers is active.
  const bool layerTools = mouseInteract_.Contains(miMoveLayers) || mouseInteract_.Contains(miResizeLayers);
  for (int32_t i = 0; i < static_cast<int32_t>(layers_.size()); ++i) {
    const TIKLayer& l = *layers_[static_cast<size_t>(i)];
    if (!l.Shown || !l.ShowBox) continue;
    if (i == layersCurrent_) {
      if (layerTools) DrawLayerBox(backBuffer, i);
      // A pinned layer shows its box but offers no grips.
      if (mouseInteract_.Contains(miResizeLayers) && !l.Pinned) DrawLayerGrips(backBuffer, i);
    } else if (ShowAllLayerBoxes) {
      DrawLayerBox(backBuffer, i);
    }
  }
  // Comes last, so the dots also fall on other layers' boxes and on the outer halves of the grips.
  if (CurrentLayer() && CurrentLayer()->MarkOutside) MarkOutsideLayer(backBuffer, layersCurrent_);
}

// ---------------------------------------------------------------- resizing

void TImgKitView::ResizeLayer(int32_t x, int32_t y, bool keepAspect) {
  // Turns the pointer position into a new shown size and, for left and top grips, a new offset.
  // The pointer is first mapped to image coordinates, then bent to the aspect ratio if asked, then
  // applied by grip.
  TIKLayer* l = CurrentLayer();
  if (!l || gesture_.layerGrip == 0) return;
  // The layer's box on screen when the drag began; measuring from it keeps rounding errors from
  // adding up over many mouse moves.
  const TRect& saved = gesture_.layerStart;
  auto imageX = [&](int32_t cx) { return ScreenToBitmapX(cx); };
  auto imageY = [&](int32_t cy) { return ScreenToBitmapY(cy); };
  int32_t grip = gesture_.layerGrip;
  int32_t f = imageX(x), g = imageY(y);
  // The previous pointer position, for the two sides that are moved by the distance since the last
  // call.
  const int32_t h = imageX(gesture_.prevRaw.x), lp = imageY(gesture_.prevRaw.y);
  if (keepAspect && l->LayerBitmap->Width() > 0) {
    // Height per width of the bitmap's pixels, so a layer already distorted returns to the
    // bitmap's proportions.
    const double r = static_cast<double>(l->LayerBitmap->Height()) / l->LayerBitmap->Width();
    switch (grip) {
      case ikTopRight: g = imageY(saved.top + TruncToInt(r * (saved.right - x))); break;
      case ikBottomLeft:
      case ikLeftSide:
        g = imageY(saved.bottom + TruncToInt(r * (saved.left - x)));
        // A side grip has to change both directions to keep the ratio, so it goes on as a
        // neighbouring corner.
        grip = ikBottomLeft;
        break;
      case ikTopLeft:
      case ikBottomRight:
      case ikRightSide:
        // With r 0.5, left 100 and top 50, a pointer at x 300 puts the lower edge at y 150: 200
        // wide, 100 high.
        g = imageY(saved.top + TruncToInt(r * (x - saved.left)));
        if (grip == ikRightSide) grip = ikBottomRight;
        break;
      case ikTopSide:
      case ikBottomSide:
        // Here the height leads and the width follows, so the ratio divides; an empty height would
        // make it zero.
        if (r > 0) f = imageX(saved.left + TruncToInt((y - saved.top) / r));
        grip = grip == ikTopSide ? ikTopLeft : ikBottomRight;
        break;
      default: break;
    }
  }
  const int32_t d = l->Width(), e = l->Height();
  int32_t width = d, height = e;
  auto moveLeft = [&] {
    // Keeps the right edge in place: offset 10, width 50 and a pointer at 20 give width 40 and
    // offset 20, still ending at 60. Pulled past that edge, the width stops at 1 and the offset
    // stays.
    width = std::max(1, l->OffsetLeft + d - f);
    if (width > 1) l->OffsetLeft = f;
  };
  auto moveTop = [&] {
    // The same for the top, with the bottom edge held.
    height = std::max(1, l->OffsetTop + e - g);
    if (height > 1) l->OffsetTop = g;
  };
  switch (grip) {
    case ikTopLeft:
      moveLeft();
      moveTop();
      break;
    case ikTopRight:
      width = std::max(1, f - l->OffsetLeft);
      moveTop();
      break;
    case ikBottomRight:
      width = std::max(1, f - imageX(saved.left));
      height = std::max(1, g - imageY(saved.top));
      break;
    case ikBottomLeft:
      moveLeft();
      height = std::max(1, g - imageY(saved.top));
      break;
    case ikLeftSide:
      // Moves with the pointer: width 50 and a step from 12 to 15 give 47, with the offset 3
      // further right. The caller must advance prevRaw between calls, or the step would count
      // twice.
      width = std::max(1, d + h - f);
      if (width > 1) l->OffsetLeft += f - h;
      break;
    case ikRightSide: width = std::max(1, f - imageX(saved.left)); break;
    case ikTopSide: moveTop(); break;
    // Also grows by the step since the last call.
    case ikBottomSide: height = std::max(1, e + g - lp); break;
    default: break;
  }
  // Only the shown size changes, not the bitmap's pixels. Both values are at least 1, so Width()
  // and Height() do not fall back to the bitmap's size.
  l->DisplayWidth = width;
  l->DisplayHeight = height;
}

}  // namespace imaging
