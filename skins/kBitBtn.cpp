/*
 * Implements a push button with a picture and a caption, painted from a skin or as the standard
 * Windows face. Skinned, PrepareCache composes background, border, caption and glyph in the link's
 * cache bitmap, and PaintWindowFromCache passes it on for copying to the window; unskinned,
 * PaintStandardFace draws straight on the device context. Both paths fill a TkBitBtnGeometry and
 * let free functions compute the places. WndProc chooses the path for each message, while look_
 * carries the pressed state, the fade and the window region between input and painting.
 */
#include "skins/kBitBtn.h"

#include <algorithm>

#include "platform/forms/Actions.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kButton.h"
#include "skins/kControlSkin.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TBitmap;
using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kBitBtnKind = 94;

// A negative amount shrinks the rectangle, which is how the standard face steps inside a frame it
// has just drawn.
win::RECT Grown(win::RECT r, int32_t by) { return win::RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }
win::RECT Moved(win::RECT r, int32_t dx, int32_t dy) {
  return win::RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Pixels are stored blue, green, red, while a TColor has red in its low byte: the bytes FF 00 00
// are pure blue and give 0xFF0000.
TColor PixelAt(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = PixelAddress(b, x, y);
  return static_cast<TColor>(p[2] | p[1] << 8 | p[0] << 16);
}

}  // namespace

// A null control gives false, since dynamic_cast of null is null.
bool IsSkinPushButton(const forms::TControl* control) {
  return dynamic_cast<const TkButton*>(control) || dynamic_cast<const TkBitBtn*>(control);
}

int32_t ImageListCount(forms::TCustomImageList* list) { return list ? list->Count() : 0; }

// Builds a two-cell glyph, the enabled picture on the left and the disabled one on the right; a 16
// x 16 list gives a 32 x 16 bitmap. A missing list or glyph, or an index out of range, leaves
// glyph and numGlyphs as they were.
void ImageListToGlyph(forms::TCustomImageList* list, int32_t index, TBitmap* glyph, int32_t& numGlyphs,
                      TkDisabledGlyphKind disabledKind) {
  if (!list || !glyph || index < 0 || index >= list->Count()) return;
  const int32_t w = list->Width(), h = list->Height();
  const TColor key = list->BkColor() == forms::clNone ? kSkinKeyColor : list->BkColor();
  auto image = ImageListPicture24(list, index);
  auto cells = NewBitmap24(2 * w, h);
  CopyPixels(cells.get(), 0, 0, w, h, image.get(), 0, 0);
  // With no disabled effect chosen the second cell repeats the enabled picture, so the cell count
  // is 2 either way.
  if (disabledKind.Empty()) {
    CopyPixels(cells.get(), w, 0, w, h, image.get(), 0, 0);
  } else {
    FillPixels(cells.get(), forms::Rect(w, 0, 2 * w, h), static_cast<TColor>(forms::ColorToRGB(forms::clBtnFace)));
    DrawDisabledGlyph(cells.get(), w, 0, image.get(), key, disabledKind);
    if (!disabledKind.Contains(dgBlended)) {
      uint8_t* p = PixelAddress(cells.get(), w, h - 1);
      p[0] = 0xFF, p[1] = 0x00, p[2] = 0xFF;
    }
  }
  // The format has to be read before Assign replaces the bitmap. A glyph that already had a
  // picture keeps its pixel format; an empty one becomes 24-bit.
  const forms::TPixelFormat format = glyph->Empty() ? forms::pf24bit : glyph->PixelFormat();
  glyph->Assign(cells.get());
  glyph->SetPixelFormat(format);
  glyph->SetTransparentColor(key);
  glyph->SetTransparent(true);
  // Must agree with the cells laid out above, because the glyph's width is divided by this count
  // to get one cell.
  numGlyphs = 2;
}

// Top left corner of the glyph on a skinned button. For a 100 x 30 button, a 16 x 16 glyph, a 40
// pixel caption, spacing 4, margin -1, glyph left and centred: fx is (100 - 16 - 4 - 40) / 2 = 20,
// so the glyph is at (20, 7). BitBtnCaptionRect puts the caption at 40 for the same input, 4
// pixels after the glyph; change the two together.
forms::TPoint BitBtnGlyphPos(const TkBitBtnGeometry& g) {
  const int32_t m = g.Margin < 0 ? 0 : g.Margin + 3;
  const int32_t gap = g.ShowCaption && g.GlyphWidth > 0 && g.HasCaption ? g.Spacing : 0;
  // The margin is taken off here and added back below, so it cancels out for a centred glyph and
  // for the top and bottom layouts.
  const int32_t fx = (g.Width - g.GlyphWidth - gap - g.CaptionWidth) / 2 - m;
  const int32_t fy = (g.Height - g.GlyphHeight - gap - g.CaptionHeight) / 2 - m;
  forms::TPoint p{0, (g.Height - g.GlyphHeight) / 2};
  switch (g.Layout) {
    case blGlyphLeft:
      p.x = g.Alignment == forms::taLeftJustify ? m : g.Alignment == forms::taRightJustify ? m + 2 * fx : m + fx;
      break;
    case blGlyphRight:
      p.x = g.Alignment == forms::taLeftJustify    ? g.Width - m - 2 * fx - gap - g.GlyphWidth
            : g.Alignment == forms::taRightJustify ? g.Width - g.GlyphWidth - m
                                                   : (g.Width + g.CaptionWidth + gap - g.GlyphWidth) / 2;
      break;
    case blGlyphTop: p = forms::TPoint{(g.Width - g.GlyphWidth) / 2 + 1, m + fy}; break;
    case blGlyphBottom: p = forms::TPoint{(g.Width - g.GlyphWidth) / 2 + 1, g.Height - m - fy - g.GlyphHeight}; break;
  }
  // The pressed look moves the glyph by one pixel each way; the caption rectangle gets the same
  // shift.
  if (g.Down) p.x += 1, p.y += 1;
  return p;
}

// Rectangle of the caption on a skinned button, in the same coordinates as BitBtnGlyphPos. The
// axis across the layout is centred first, then the switch sets the axis along it.
TRect BitBtnCaptionRect(const TkBitBtnGeometry& g) {
  const int32_t cw = g.Width, ch = g.Height, gw = g.GlyphWidth, gh = g.GlyphHeight;
  const int32_t tw = g.CaptionWidth, th = g.CaptionHeight;
  int32_t s = g.Spacing, mg = g.Margin;
  const bool vertical = g.Layout == blGlyphTop || g.Layout == blGlyphBottom;
  TRect r = forms::Rect(0, 0, tw, th);
  if (vertical)
    r.left = (cw + 1 - tw) / 2;
  else
    r.top = (ch + 1 - th) / 2;
  r.right = r.left + tw;
  r.bottom = r.top + th;
  // Spacing separates two things, so without a caption or a glyph it does not count.
  if (tw == 0 || gw == 0) s = 0;
  const int32_t length = vertical ? ch : cw;
  const int32_t glyph = vertical ? gh : gw;
  const int32_t caption = vertical ? th : tw;
  // Margin -1 asks for a computed margin and a negative spacing for a computed gap. With length
  // 100, glyph 16 and caption 40, both unset give (100 - 56) / 3 = 14 each; with spacing 4 the
  // margin becomes (100 - 16 - 4 - 40 + 1) / 2 = 20.
  if (mg == -1) {
    if (s < 0)
      s = mg = (length - glyph - caption) / 3;
    else
      mg = (length - glyph - s - caption + 1) / 2;
  } else if (s < 0) {
    // The margin is fixed, so the gap takes half of what is left: with margin 5, (100 - 5 - 16 -
    // 40) / 2 = 19.
    s = (length - mg - glyph - caption) / 2;
  }
  auto placeLeft = [&](int32_t left) { r.left = left, r.right = left + tw; };
  switch (g.Layout) {
    case blGlyphLeft:
      if (g.Alignment == forms::taLeftJustify) {
        placeLeft(mg + gw + s);
        // A caption too long for the button is cut at the right margin instead of running over it.
        r.right = std::min(r.right, cw - mg);
      } else if (g.Alignment == forms::taRightJustify) {
        placeLeft(cw - mg - tw);
      } else {
        placeLeft((cw - tw - s - gw) / 2 + gw + s);
      }
      break;
    case blGlyphRight:
      if (g.Alignment == forms::taLeftJustify) {
        placeLeft(mg);
      } else if (g.Alignment == forms::taRightJustify) {
        // This rectangle spans the room beside the glyph and not the width of the text. With width
        // 100, margin 5, spacing 4 and a 16 pixel glyph it runs from 4 to 4 + (100 - 10 - 4 - 16)
        // = 74.
        r.left = s;
        r.right = s + (cw - 2 * mg - s - gw);
      } else {
        placeLeft((cw - tw - s - gw) / 2);
      }
      break;
    case blGlyphTop:
      r.top = (ch - gh - s - th) / 2 + gh + s;
      r.bottom = r.top + th;
      break;
    case blGlyphBottom:
      // Mirrors the top layout. With height 60, glyph 16, spacing 4 and caption 13 the caption
      // starts at 60 - 16 - 13 - 4 - 13 = 14 and ends at 27, and BitBtnGlyphPos puts the glyph at
      // 31.
      r.top = ch - gh - (ch - gh - s - th) / 2 - s - th;
      r.bottom = r.top + th;
      break;
  }
  if (g.Down) r.left += 1, r.right += 1, r.top += 1, r.bottom += 1;
  return r;
}

// Places for the unskinned face, relative to a client rectangle that need not start at zero.
// Alignment and Down are not read; the caller moves the rectangle itself for a pushed button. For
// client (2, 2, 98, 28), a 16 x 16 glyph on the left, a 40 x 13 caption, spacing 4 and margin -1,
// the margin is (96 - 16 - 4 - 40 + 1) / 2 = 18, the glyph lands at (20, 7) and the caption at
// (40, 9).
TkStandardBitBtnPlaces StandardBitBtnPlaces(const TRect& client, const TkBitBtnGeometry& g) {
  const bool across = g.Layout == blGlyphLeft || g.Layout == blGlyphRight;
  const int32_t cw = client.Width(), ch = client.Height();
  forms::TPoint glyph{0, 0}, text{0, 0};
  if (across) {
    glyph.y = (ch - g.GlyphHeight + 1) / 2;
    text.y = (ch - g.CaptionHeight + 1) / 2;
  } else {
    glyph.x = (cw - g.GlyphWidth + 1) / 2;
    text.x = (cw - g.CaptionWidth + 1) / 2;
  }
  int32_t spacing = g.CaptionWidth == 0 || g.GlyphWidth == 0 ? 0 : g.Spacing;
  int32_t margin = g.Margin;
  const int32_t length = across ? cw : ch;
  const int32_t glyphLength = across ? g.GlyphWidth : g.GlyphHeight;
  const int32_t textLength = across ? g.CaptionWidth : g.CaptionHeight;
  if (margin == -1) {
    // Here just the value -1 means computed; other negative values are used as they are, unlike in
    // BitBtnCaptionRect.
    if (spacing == -1) {
      margin = (length - glyphLength - textLength) / 3;
      spacing = margin;
    } else {
      margin = (length - glyphLength - spacing - textLength + 1) / 2;
    }
  } else if (spacing == -1) {
    spacing = (length - margin - glyphLength - textLength) / 2;
  }
  switch (g.Layout) {
    case blGlyphLeft:
      glyph.x = margin;
      text.x = glyph.x + g.GlyphWidth + spacing;
      break;
    case blGlyphRight:
      glyph.x = cw - margin - g.GlyphWidth;
      text.x = glyph.x - spacing - g.CaptionWidth;
      break;
    case blGlyphTop:
      glyph.y = margin;
      text.y = glyph.y + g.GlyphHeight + spacing;
      break;
    case blGlyphBottom:
      glyph.y = ch - margin - g.GlyphHeight;
      text.y = glyph.y - spacing - g.CaptionHeight;
      break;
  }
  TkStandardBitBtnPlaces out;
  // Up to here the places count from the client's corner; adding left and top turns them into
  // device context coordinates.
  out.Glyph = forms::TPoint{client.left + glyph.x, client.top + glyph.y};
  out.Caption = forms::Rect(client.left + text.x, client.top + text.y, client.left + text.x + g.CaptionWidth,
                            client.top + text.y + g.CaptionHeight);
  return out;
}

TkBitBtn::TkBitBtn(forms::TComponent* owner) : forms::TButton(owner), glyph_(std::make_unique<TBitmap>()) {
  // An opaque control promises to fill its whole area, which a see-through section or a border
  // with cut corners does not do.
  controlStyle_.Exclude(forms::csOpaque);
  skinData_ = NewSkinLink(this, kBitBtnKind, true, Font());
}

TkBitBtn::~TkBitBtn() {
  // The fade is stopped while the link still exists, and the list is told to forget this button
  // before the button's memory goes.
  StopFading();
  if (images_) images_->RemoveFreeNotification(this);
  skinData_.reset();
}

void TkBitBtn::Loaded() {
  forms::TButton::Loaded();
  // The cache canvas takes the font once the stored properties have been read, and before the link
  // does its own work after loading.
  skinData_->CacheBitmap()->Canvas()->Font()->Assign(Font());
  skinData_->AfterLoad();
}

void TkBitBtn::Notification(forms::TComponent* component, forms::TOperation operation) {
  forms::TButton::Notification(component, operation);
  // The list is being destroyed elsewhere; keeping the pointer would make the next paint use a
  // dead object.
  if (operation == forms::opRemove && component == images_) images_ = nullptr;
}

// The cast is there because CanRepaintControl takes a non-const control. Both conditions must
// hold, and the mouse handlers, the glyph rebuild and WndProc branch on the result.
bool TkBitBtn::Skinned() const {
  return CanRepaintControl(const_cast<TkBitBtn*>(this)) && skinData_->IsSkinActive(true);
}

void TkBitBtn::RepaintNow() {
  // Marked before Repaint, so that the paint it causes finds the cache out of date and does not
  // reuse the old picture.
  skinData_->CacheStale = true;
  Repaint();
}

void TkBitBtn::SetGlyph(TBitmap* value) {
  glyph_->Assign(value);
  skinData_->Invalidate();
}

void TkBitBtn::SetNumGlyphs(int32_t value) {
  // Keeps the count from 1 to 4, so 0 becomes 1 and 9 becomes 4; the glyph's width is divided by
  // it.
  value = std::clamp(value, 1, 4);
  if (numGlyphs_ == value) return;
  numGlyphs_ = value;
  skinData_->Invalidate();
}

// An unchanged value returns early and costs no repaint. No range is checked, so -1 passes through
// as the margin and spacing that ask for computed places.
#define KBITBTN_SETTER(Name, field, Type) \
  void TkBitBtn::Set##Name(Type value) {  \
    if (field == value) return;           \
    field = value;                        \
    skinData_->Invalidate();              \
  }
KBITBTN_SETTER(Layout, layout_, TButtonLayout)
KBITBTN_SETTER(Margin, margin_, int32_t)
KBITBTN_SETTER(Spacing, spacing_, int32_t)
KBITBTN_SETTER(Alignment, alignment_, forms::TAlignment)
KBITBTN_SETTER(TextAlignment, textAlignment_, forms::TAlignment)
KBITBTN_SETTER(Grayed, grayed_, bool)
KBITBTN_SETTER(DisabledKind, disabledKind_, TkDisabledKind)
KBITBTN_SETTER(TextOffset, textOffset_, int32_t)
KBITBTN_SETTER(ShowCaption, showCaption_, bool)
KBITBTN_SETTER(ShowFocus, showFocus_, bool)
KBITBTN_SETTER(DrawOverBorder, drawOverBorder_, bool)
#undef KBITBTN_SETTER

void TkBitBtn::SetBlend(int32_t value) {
  // A percentage: PaintGlyph divides it by 100, so 30 is passed on as 0.3.
  value = std::clamp(value, 0, 100);
  if (blend_ == value) return;
  blend_ = value;
  skinData_->Invalidate();
}

void TkBitBtn::SetDown(bool value) {
  down_ = value;
  // The pressed look follows the value, so setting false also ends a press shown by the mouse.
  // There is no early return for an equal value: the region is marked and the button repainted
  // each time.
  look_.Pressed = value;
  look_.Region.Changed = true;
  RepaintNow();
}

void TkBitBtn::RebuildGlyphFromImages() {
  if (ComponentState().Contains(forms::csLoading) && Designing(this)) return;
  // While skinned, PaintGlyph draws from the list, but it prefers a filled glyph_; a copy built
  // now would take the list's place.
  if (Skinned() || !images_ || imageIndex_ < 0 || imageIndex_ >= images_->Count()) return;
  ImageListToGlyph(images_, imageIndex_, glyph_.get(), numGlyphs_, disabledGlyphKind_);
}

void TkBitBtn::SetImages(forms::TCustomImageList* value) {
  if (images_ == value) return;
  // The old list's notification is removed while images_ still points to it. The new list is then
  // asked to report its destruction, which Notification turns into a null pointer.
  if (images_) images_->RemoveFreeNotification(this);
  images_ = value;
  if (images_) images_->FreeNotification(this);
  RebuildGlyphFromImages();
  skinData_->Invalidate();
}

void TkBitBtn::SetImageIndex(int32_t value) {
  if (imageIndex_ == value) return;
  imageIndex_ = value;
  RebuildGlyphFromImages();
  skinData_->Invalidate();
}

void TkBitBtn::SetDisabledGlyphKind(TkDisabledGlyphKind value) {
  if (disabledGlyphKind_ == value) return;
  disabledGlyphKind_ = value;
  RebuildGlyphFromImages();
  skinData_->Invalidate();
}

// Picks the skin state: 0 normal, 1 hot, 2 pressed. Pressed is tested first and so wins over hot,
// and a default button looks hot without the mouse.
int32_t TkBitBtn::CurrentState() const {
  if (look_.Pressed || down_) return 2;
  if (skinData_->IsControlHot() || look_.DefaultLook) return 1;
  return 0;
}

forms::TSize TkBitBtn::GlyphSize() const {
  // Size of one cell: a 64 pixel wide bitmap with 4 cells gives 16. The glyph bitmap goes before
  // the image list, in the same order as PaintGlyph.
  if (!glyph_->Empty()) return forms::TSize{glyph_->Width() / std::max(1, numGlyphs_), glyph_->Height()};
  if (images_ && imageIndex_ >= 0) return forms::TSize{images_->Width(), images_->Height()};
  return forms::TSize{0, 0};
}

TkBitBtnGeometry TkBitBtn::Geometry() {
  TkBitBtnGeometry g;
  g.Width = ClientWidth();
  g.Height = ClientHeight();
  const forms::TSize gs = GlyphSize();
  g.GlyphWidth = gs.cx;
  g.GlyphHeight = gs.cy;
  g.Margin = margin_;
  g.Spacing = spacing_;
  g.ShowCaption = showCaption_;
  const String text = Caption();
  g.HasCaption = !text.empty();
  if (showCaption_ && !text.empty()) {
    forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
    // The font must be set before measuring, or the caption would be sized in whatever font the
    // canvas had.
    c->Font()->Assign(Font());
    // Width left for wrapping the caption: a 100 pixel button with margin 5, a 16 pixel glyph and
    // spacing 4 leaves 100 - 10 - 20 = 70. DT_CALCRECT then measures into r without drawing, and a
    // negative room is raised to 0.
    const int32_t room = Width() - 2 * margin_ - (gs.cx > 0 ? gs.cx + spacing_ : 0);
    win::RECT r{0, 0, std::max(0, room), 0};
    win::DrawTextA(c->Handle(), text.c_str(), -1, &r, win::DT_CALCRECT | win::DT_EXPANDTABS | win::DT_WORDBREAK);
    g.CaptionWidth = r.right - r.left;
    g.CaptionHeight = r.bottom - r.top;
  }
  g.Layout = layout_;
  g.Alignment = alignment_;
  g.Down = CurrentState() == 2;
  return g;
}

void TkBitBtn::PaintCaption() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(forms::bsClear);
  const TkBitBtnGeometry g = Geometry();
  TRect r = BitBtnCaptionRect(g);
  const bool hot = skinData_->IsControlHot() || look_.DefaultLook || down_;
  // The text is drawn with a copy, so the focus frame below starts from the rectangle as computed.
  TRect drawn = r;
  DrawControlText(c, Caption(), true, hot, skinData_.get(),
                  TextAlignFlags(this, textAlignment_) | win::DT_WORDBREAK | win::DT_EXPANDTABS, drawn);
  const TkGeneralData* s = skinData_->Section();
  // The dotted frame needs the skin section and the button to allow it both, and a caption to go
  // round; a missing section means no frame.
  if (Enabled() && Focused() && !Caption().empty() && s && s->ShowFocus && showFocus_ && showCaption_) {
    r.left -= focusMargin_, r.top -= focusMargin_, r.right += focusMargin_, r.bottom += focusMargin_;
    DrawDottedFrame(c, r);
  }
}

// Draws the glyph bitmap if there is one, otherwise the picture from the image list; an index
// outside the list draws nothing. The place comes from the same Geometry as the caption, so the
// two stay matched.
void TkBitBtn::PaintGlyph() {
  TBitmap* cache = skinData_->CacheBitmap();
  const TkBitBtnGeometry g = Geometry();
  const forms::TPoint p = BitBtnGlyphPos(g);
  const int32_t state = CurrentState();
  if (!glyph_->Empty()) {
    DrawGlyphWithState(glyph_.get(), cache, forms::Rect(p.x, p.y, p.x + g.GlyphWidth, p.y + g.GlyphHeight), blend_,
                       state != 0, disabledGlyphKind_, grayed_, Enabled(), numGlyphs_);
    return;
  }
  if (!images_ || imageIndex_ < 0 || imageIndex_ >= images_->Count()) return;
  auto picture = NewBitmap24(images_->Width(), images_->Height());
  // Filled with the key colour first, so that what the list leaves transparent can be skipped when
  // the picture is copied to the cache.
  FillPixels(picture.get(), forms::Rect(0, 0, picture->Width(), picture->Height()), kSkinKeyColor);
  images_->Draw(picture->Canvas(), 0, 0, imageIndex_, true);
  picture->SetPixelFormat(forms::pf24bit);
  const TRect all = forms::Rect(0, 0, picture->Width(), picture->Height());
  if (Enabled()) {
    TColor key = kSkinKeyColor;
    // Greying applies to the normal state alone; the colours come back when the button is hot or
    // pressed.
    if (state == 0 && grayed_) {
      key = PixelAt(picture.get(), 0, 0);
      MakeGrayExcept(picture.get(), key);
    }
    // Blending too is for the normal state: a hot or pressed button, or a blend of 0, gets the
    // full picture.
    if (state != 0 || blend_ < 1)
      CopyKeyedBitmap(cache, picture.get(), p.x, key, p.y);
    else
      BlendPictureAt(cache, p.x, p.y, key, blend_ / 100.0, all, picture.get());
    return;
  }
  DrawDisabledGlyph(cache, p.x, p.y, picture.get(), kSkinKeyColor, disabledGlyphKind_);
}

// Composes the whole button in the cache, back to front, so the order of the calls decides what
// covers what. It is also handed as a callback to the helpers that answer skin commands, parent
// paint requests and window painting.
void TkBitBtn::PrepareCache() {
  TkCommonData* link = skinData_.get();
  const int32_t state = CurrentState();
  PaintButtonSection(this, link, state);
  // The region is started whether or not the skin has a border to cut it.
  const win::HRGN region = look_.Region.Fresh(Width(), Height());
  // With drawOverBorder_ the border goes first and caption and glyph may cover it; otherwise it is
  // painted after them and covers what reaches into it.
  if (drawOverBorder_) PaintButtonBorder(link, state, region);
  if (showCaption_) PaintCaption();
  PaintGlyph();
  if (!drawOverBorder_) PaintButtonBorder(link, state, region);
  auto* action = dynamic_cast<forms::TCustomAction*>(Action());
  // The disabled effect comes after the contents so that it covers them all, and a disabled action
  // brings it on even if the control itself is enabled. OnPaint follows and draws over the result.
  if (!Enabled() || (action && !action->Enabled())) PaintButtonDisabled(this, link, disabledKind_);
  if (OnPaint) OnPaint(this, link->CacheBitmap());
  // Cleared last, once the cache holds the finished picture.
  link->CacheStale = false;
}

void TkBitBtn::PaintWindowFromCache(win::HDC given) {
  TkButtonCopy copy;
  copy.State = CurrentState();
  copy.Stale = paintedSpacing_ != spacing_;
  copy.PaintAlways = Designing(this);
  // The spacing is recorded only when the copy reports success; until then the next paint still
  // sees a difference and asks for a fresh cache.
  if (CopyButtonCache(this, skinData_.get(), look_.Fade, look_.Region, given, copy, [this] { PrepareCache(); }))
    paintedSpacing_ = spacing_;
}

// Unskinned, the face of the standard bitmap button: the push frame (a
// dark outline while focused or default), the glyph's cell for the state
// with its transparent colour showing the face, the caption beside it, and
// the focus rectangle.
void TkBitBtn::PaintStandardFace(win::HDC dc) {
  const win::HWND wnd = Handle();
  win::RECT r;
  win::GetClientRect(wnd, &r);
  // The pushed look is read from the window itself, not from look_, which the skinned mouse
  // handlers maintain.
  const bool pushed = (win::SendMessage(wnd, win::BM_GETSTATE, 0, 0) & win::BST_PUSHED) != 0;
  const bool focused = win::GetFocus() == wnd;
  const bool isDefault = focused || (static_cast<win::UINT>(win::GetWindowLongA(wnd, win::GWL_STYLE)) &
                                     win::BS_TYPEMASK) == static_cast<win::UINT>(win::BS_DEFPUSHBUTTON);
  const bool enabled = Enabled();
  if (isDefault) {
    // The outline takes one pixel on each side, and the push frame is drawn inside it.
    win::FrameRect(dc, &r, win::GetSysColorBrush(win::COLOR_WINDOWFRAME));
    r = Grown(r, -1);
  }
  if (pushed) {
    win::FrameRect(dc, &r, win::GetSysColorBrush(win::COLOR_BTNSHADOW));
    r = Grown(r, -1);
    win::FillRect(dc, &r, win::GetSysColorBrush(win::COLOR_BTNFACE));
    // Moving the rectangle shifts the glyph and caption placed in it, which gives the pushed look.
    r = Moved(r, 1, 1);
  } else {
    // DFCS_ADJUSTRECT shrinks r to the inside of the frame, so the contents are centred between
    // the edges.
    win::DrawFrameControl(dc, &r, win::DFC_BUTTON,
                          win::DFCS_BUTTONPUSH | win::DFCS_ADJUSTRECT | (enabled ? 0 : win::DFCS_INACTIVE));
  }
  forms::TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font()->Assign(Font());
  const String text = Caption();
  TkBitBtnGeometry g;
  g.Layout = layout_;
  g.Margin = margin_;
  g.Spacing = spacing_;
  if (!glyph_->Empty()) g.GlyphWidth = glyph_->Width() / std::max(1, numGlyphs_), g.GlyphHeight = glyph_->Height();
  if (!text.empty()) {
    win::RECT calc{0, 0, r.right - r.left, 0};
    win::DrawTextA(canvas.Handle(), text.c_str(), -1, &calc, win::DT_CALCRECT);
    g.CaptionWidth = calc.right - calc.left, g.CaptionHeight = calc.bottom - calc.top;
  }
  const TkStandardBitBtnPlaces at = StandardBitBtnPlaces(forms::Rect(r.left, r.top, r.right, r.bottom), g);
  if (g.GlyphWidth > 0) {
    // Cells: up, disabled, down; a missing one falls back to the first.
    const int32_t wanted = !enabled ? 1 : pushed ? 2 : 0;
    // With 1 cell a disabled button wants cell 1 and gets 0, which leads to the engraving below;
    // with 2 cells a pushed button wants 2 and also gets 0.
    const int32_t cell = wanted < numGlyphs_ ? wanted : 0;
    const TRect dest = forms::Rect(at.Glyph.x, at.Glyph.y, at.Glyph.x + g.GlyphWidth, at.Glyph.y + g.GlyphHeight);
    const TRect source = forms::Rect(cell * g.GlyphWidth, 0, (cell + 1) * g.GlyphWidth, g.GlyphHeight);
    const TColor key = glyph_->TransparentColor();
    if (!enabled && cell == 0) {
      // No disabled cell: the glyph's ink engraved, a highlight below and
      // right of a shadow; white and the transparent colour stay face.
      const TColor highlight = static_cast<TColor>(forms::ColorToRGB(forms::clBtnHighlight));
      // The highlight is drawn for the whole glyph first, one pixel right and down, then the
      // shadow in place. Doing both pixel by pixel would let a later highlight cover shadow
      // already drawn.
      const TColor shadow = static_cast<TColor>(forms::ColorToRGB(forms::clBtnShadow));
      for (int pass = 0; pass < 2; ++pass)
        for (int32_t y = 0; y < g.GlyphHeight; ++y)
          for (int32_t x = 0; x < g.GlyphWidth; ++x) {
            const TColor c = glyph_->Canvas()->Pixels(x, y);
            if (c == key || c == 0x00FFFFFF) continue;
            win::SetPixel(dc, dest.left + x + (pass == 0), dest.top + y + (pass == 0), pass == 0 ? highlight : shadow);
          }
    } else {
      // BrushCopy replaces the key colour with the brush colour, so the brush must hold the button
      // face.
      canvas.Brush()->SetColor(forms::clBtnFace);
      canvas.BrushCopy(dest, glyph_.get(), source, key);
    }
  }
  if (!text.empty()) {
    canvas.Brush()->SetStyle(forms::bsClear);
    win::SetBkMode(canvas.Handle(), win::TRANSPARENT);
    win::RECT tr{at.Caption.left, at.Caption.top, at.Caption.right, at.Caption.bottom};
    const win::UINT flags = win::DT_CENTER | win::DT_VCENTER;
    if (!enabled) {
      // The disabled caption is engraved like the glyph: a highlight one pixel right and down,
      // then the shadow text over it.
      win::RECT lit = Moved(tr, 1, 1);
      win::SetTextColor(canvas.Handle(), forms::ColorToRGB(forms::clBtnHighlight));
      win::DrawTextA(canvas.Handle(), text.c_str(), -1, &lit, flags);
      win::SetTextColor(canvas.Handle(), forms::ColorToRGB(forms::clBtnShadow));
    } else {
      win::SetTextColor(canvas.Handle(), forms::ColorToRGB(Font()->Color()));
    }
    win::DrawTextA(canvas.Handle(), text.c_str(), -1, &tr, flags);
  }
  // The device context is the caller's, so it is taken off the canvas before the canvas is
  // destroyed.
  canvas.SetHandle(nullptr);
  if (focused) {
    win::RECT fr;
    // The focus rectangle is measured from the full client area again, so it stays put while the
    // pushed contents move: 100 x 30 gives (4, 4, 96, 26).
    win::GetClientRect(wnd, &fr);
    fr = Grown(fr, -4);
    win::DrawFocusRect(dc, &fr);
  }
}

void TkBitBtn::MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this)) {
    skinData_->UpdateLock = false;
    PressPushButton(skinData_.get(), look_, button, down_, animatEvents_);
  }
  // Runs skinned or not, after the pressed look has been set up.
  forms::TButton::MouseDown(button, shift, x, y);
}

void TkBitBtn::MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this)) {
    // A fade under way gives way to the look as it now is.
    auto endFade = [this] {
      if (look_.Fade) {
        StopFading();
        RepaintNow();
      }
      skinData_->UpdateLock = false;
    };
    // When the helper returns false the inherited handler is skipped.
    if (!ReleasePushButton(this, skinData_.get(), look_, button, x, y, animatEvents_, endFade)) return;
  }
  forms::TButton::MouseUp(button, shift, x, y);
}

// Skin commands are handled first, then an unskinned button takes the standard path, and the rest
// is for a skinned one. The order matters, as a command may change whether the button counts as
// skinned.
void TkBitBtn::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // A button on its way out keeps its glyph and region as they are.
  const bool leaving = m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_REMOVESKIN && IsDestroying(this);
  switch (leaving ? kSkinCmdNotTaken : AnswerFadedSkinCmd(m, link, look_.Fade, [this] { PrepareCache(); })) {
    case kSkinCmdNotTaken: break;
    // Emptying the glyph sends PaintGlyph to the list. A button without list pictures keeps the
    // glyph it was given.
    case SMC_NEWSKIN:
      // Skinned, the picture is drawn from the list itself.
      if (ImageListCount(images_) > 0 && !glyph_->Empty()) glyph_->Assign(nullptr), numGlyphs_ = 1;
      return;
    // The standard face draws glyph_ and does not look at the list, so the two-cell glyph is built
    // again. The window region is cleared as well, or the button would stay cut to the skin's
    // shape.
    case SMC_REMOVESKIN:
      if (ImageListCount(images_) > 0 && imageIndex_ >= 0 && imageIndex_ < images_->Count())
        ImageListToGlyph(images_, imageIndex_, glyph_.get(), numGlyphs_, disabledGlyphKind_);
      look_.Region.Drop();
      look_.Region.Changed = false;
      if (HandleAllocated()) win::SetWindowRgn(Handle(), nullptr, win::TRUE);
      Repaint();
      return;
    case SMC_REFRESH:
      look_.Region.Changed = true;
      RepaintNow();
      return;
    default: return;
  }
  if (!Skinned()) {
    if (m.Msg == win::WM_PAINT && HandleAllocated()) {
      PaintOnWindowDC(Handle(), reinterpret_cast<win::HDC>(m.WParam), [this](win::HDC dc) { PaintStandardFace(dc); });
      return;
    }
    forms::TButton::WndProc(m);
    return;
  }
  const bool designing = Designing(this);
  if (AnswerParentPaintCmd(this, link, m, [this] { PrepareCache(); })) return;
  if (AnswerPushButtonMessage(this, link, look_, look_.Pressed || down_, m, [&] { forms::TButton::WndProc(m); }))
    return;
  switch (m.Msg) {
    case win::WM_MOVE: {
      const TkGeneralData* s = link->Section();
      // A see-through button shows what lies behind it, so a move makes its cached background
      // wrong. HotTransparency counts just while the button is hot or pressed.
      if (s && (s->Transparency > 0 || (s->HotTransparency > 0 && CurrentState() != 0))) RepaintNow();
      break;
    }
    case win::WM_PAINT:
      PaintWindowFromCache(reinterpret_cast<win::HDC>(m.WParam));
      if (designing) forms::TButton::WndProc(m);
      return;
    case forms::CM_TEXTCHANGED: link->Invalidate(); return;
    case forms::CM_MOUSEENTER:
      // The mark stops a second enter message from raising the event and starting the fade again
      // before the mouse has left.
      if (!Enabled() || designing || link->MouseOverMark) break;
      if (OnMouseEnter) OnMouseEnter(this);
      link->MouseOverMark = true;
      RepaintFaded(look_.Fade, link, false, 1, AnimEventAllowed(aeMouseEnter, animatEvents_));
      return;
    case forms::CM_MOUSELEAVE:
      if (!Enabled() || designing) break;
      if (OnMouseLeave) OnMouseLeave(this);
      link->MouseOverMark = false;
      RepaintFaded(look_.Fade, link, false, 1, AnimEventAllowed(aeMouseLeave, animatEvents_));
      return;
    default: break;
  }
  if (link->HandleCommonMessage(m)) return;
  forms::TButton::WndProc(m);
  // Done after the inherited handler has taken the new font, so that the repaint measures and
  // draws with it.
  if (m.Msg == win::WM_SETFONT && Visible()) {
    link->UpdateLock = false;
    link->Invalidate();
  }
  AfterPushButtonMessage(this, link, m);
}

}  // namespace skins
