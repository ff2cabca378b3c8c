/*
 * Paints a skinned group box into an off-screen cache and shows it from there. Paint hands
 * PaintCache to the container painter as the way to refill the cache, and PaintCache lays down the
 * parent's pixels behind the caption band, the frame, the caption plate and the corners, in that
 * order. WndProc decides which messages make the cache stale, repaint at once or go on to the
 * standard box. Without an active skin, painting is left to the base class.
 */
#include "skins/kGroupBox.h"

#include <algorithm>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kControlSkin.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kGroupBoxKind = 74;

// The width of the border that frames a section's pictures: the plate
// grows by it on both sides when it would be narrower than two of them.
int32_t PlateBevelWidth(TkSkinManager* m, const String& section) {
  // No manager, an unknown section or a section without a valid border mask gives 0, and
  // CaptionRect then leaves the plate as wide as the text asks.
  if (!m) return 0;
  const int32_t s = m->FindSectionIndex(section);
  if (s < 0) return 0;
  const int32_t b = m->FindMaskIndex(s, section, "BORDERSMASK");
  return m->IsImageIndexValid(b) ? m->Masks()[b].MarginLeft : 0;
}

}  // namespace

TkGroupBox::TkGroupBox(forms::TComponent* owner) : forms::TGroupBox(owner) {
  // The parent's picture shows behind the caption band, so the box must not claim to cover its
  // whole rectangle.
  controlStyle_.Exclude(forms::csOpaque);
  skinData_ = NewSkinLink(this, kGroupBoxKind, true);
}

TkGroupBox::~TkGroupBox() { skinData_.reset(); }

void TkGroupBox::Loaded() {
  forms::TGroupBox::Loaded();
  skinData_->AfterLoad();
}

bool TkGroupBox::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

void TkGroupBox::SetCaptionLayout(TkCaptionLayout value) {
  if (captionLayout_ == value) return;
  captionLayout_ = value;
  // The layout moves just the plate, so without a caption there is nothing to repaint.
  if (!Caption().empty()) skinData_->Invalidate();
}

void TkGroupBox::SetCaptionYOffset(int32_t value) {
  if (captionYOffset_ == value) return;
  captionYOffset_ = value;
  // The client area moved: the children follow it.
  Realign();
  skinData_->Invalidate();
}

void TkGroupBox::SetCaptionSkin(const String& value) {
  if (captionSkin_ == value) return;
  captionSkin_ = value;
  skinData_->Invalidate();
}

void TkGroupBox::AdjustClientRect(TRect& rect) const {
  if (IsDestroying(this)) return;
  forms::TGroupBox::AdjustClientRect(rect);
  rect.top += captionYOffset_;
}

int32_t TkGroupBox::TextWidth(const String& text) {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  c->Font()->Assign(Font());
  return c->TextWidth(text);
}

// Measures a fixed letter instead of the caption, so the band keeps its height when the caption is
// empty; the least result is 6.
int32_t TkGroupBox::CaptionHeight() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  c->Font()->Assign(Font());
  return std::max(4, c->TextHeight("W")) + 2;
}

TRect TkGroupBox::CaptionRect() {
  TRect r;
  r.top = 0;
  r.bottom = CaptionHeight();
  // A positive offset stretches the band downward from row 0, while a negative one moves both
  // edges up: with a height of 15, an offset of 5 gives 0 to 20 and one of -3 gives -3 to 12.
  if (Skinned()) {
    r.bottom += captionYOffset_;
    if (captionYOffset_ < 0) r.top += captionYOffset_;
  }
  // In a box 200 wide, text of 50 puts the left edge at 6, 70 or 136 and the right edge 58 further
  // on, at 64, 128 or 194. Text too long for the box is cut at the box's width.
  const int32_t t = TextWidth(Caption());
  switch (captionLayout_) {
    case clTopLeft: r.left = 6; break;
    case clTopCenter: r.left = (Width() - t - 10) / 2; break;
    case clTopRight: r.left = Width() - t - 14; break;
  }
  r.left = std::max(0, r.left);
  r.right = std::min(r.left + t + 8, Width());
  const int32_t bevel =
      PlateBevelWidth(skinData_->SkinManager(), captionSkin_.empty() ? String("CHECKBOX") : captionSkin_);
  // Text 5 wide makes a plate of 13; with a border of 10 that is under 20, so the plate grows to
  // 33.
  if (r.right - r.left < 2 * bevel) r.left -= bevel, r.right += bevel;
  return r;
}

void TkGroupBox::PaintCaptionPlate(const TRect& rect, const TBgCacheRef& ref) {
  TkCommonData* link = skinData_.get();
  forms::TBitmap* cache = link->CacheBitmap();
  TkSkinManager* m = link->SkinManager();
  const int32_t state = Focused() ? 1 : 0;
  if (!captionSkin_.empty()) {
    // With a section of its own the plate takes the cache as its background and so lies over the
    // frame, which PaintCache must have painted by then.
    const TBgCacheRef self = MakeBgCacheRef(cache, 0, 0);
    PaintSectionFramed(m ? m->FindSectionIndex(captionSkin_) : -1, captionSkin_, self, -1, -1, m, cache,
                       forms::Point(0, 0), rect, state, true);
  } else if (ref.Valid || !Parent()) {
    PaintSectionFramed(m ? m->FindSectionIndex("CHECKBOX") : -1, "CHECKBOX", ref, -1, -1, m, cache,
                       forms::Point(Left() + rect.left, Top() + rect.top), rect, state, true);
  } else {
    FillRectSolid(cache->Canvas()->Handle(), rect, static_cast<TColor>(forms::ColorToRGB(Parent()->Color())));
  }
  forms::TCanvas* c = cache->Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(forms::bsClear);
  TRect tr = rect;
  DrawControlText(c, Caption(), true, false, link, win::DT_CENTER | win::DT_NOPREFIX, tr);
}

void TkGroupBox::PaintCache() {
  TkCommonData* link = skinData_.get();
  // The cache comes before CaptionRect, which measures the text on the cache's canvas.
  link->EnsureCacheBitmap();
  const TBgCacheRef ref = link->QueryParentImage();
  forms::TBitmap* cache = link->CacheBitmap();
  const TRect caption = CaptionRect();
  const int32_t bandHeight = caption.bottom - caption.top;
  if (ref.Valid) {
    CopyPixels(cache, 0, 0, Width(), bandHeight, ref.Bitmap, Left() + ref.OffsetX, Top() + ref.OffsetY);
  } else if (Parent()) {
    FillRectSolid(cache->Canvas()->Handle(), forms::Rect(0, 0, Width(), caption.bottom),
                  static_cast<TColor>(forms::ColorToRGB(Parent()->Color())));
  }
  // The frame's top edge runs through the middle of the caption band: a band of 16 starts it at
  // row 8. The same shift goes into the position in the parent, which keeps the background in
  // register.
  const int32_t y0 = captionYOffset_ < 0 ? 0 : bandHeight / 2;
  PaintControlSkin(link, ref, false, cache, forms::Point(Left(), Top() + y0), forms::Rect(0, y0, Width(), Height()), 0);
  if (!Caption().empty()) PaintCaptionPlate(caption, ref);
  FillSkinCorners(link, 0, 10);
  link->CacheStale = false;
}

void TkGroupBox::Paint() {
  if (!Skinned()) {
    forms::TGroupBox::Paint();
    return;
  }
  if (IsDestroying(this) || (!Visible() && !ComponentState().Contains(forms::csDesigning))) return;
  // The cache paint fills the corners itself.
  PaintContainerFromCache(this, skinData_.get(), Canvas()->Handle(), false, [this] { PaintCache(); });
}

void TkGroupBox::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // Removal comes ahead of the skinned test below: the link takes the message first, then the
  // children hear of it, and the repaint comes last.
  if (m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_REMOVESKIN && link->ForThisManager(m)) {
    link->HandleCommonMessage(m);
    BroadcastSkinCommand(this, m);
    Repaint();
    return;
  }
  if (AnswerContainerSkinCmd(this, link, m)) return;
  if (!CanRepaintControl(this) || !Skinned()) {
    forms::TGroupBox::WndProc(m);
    return;
  }
  if (m.Msg == SM_SKINCMD) {
    switch (SkinCmdOf(m.WParam)) {
      case SMC_PARENTPAINTED:
        link->SetUpdating(false);
        if (Visible() || ComponentState().Contains(forms::csDesigning)) Repaint();
        return;
      case SMC_SETFORMPAINT:
        link->HandleCommonMessage(m);
        if (link->FormPainting) PaintCache();
        return;
      default: break;
    }
  }
  switch (m.Msg) {
    case win::WM_MOVE:
      // A moved box has other parent pixels behind it.
      if (link->ShowsParent()) link->CacheStale = true;
      break;
    case win::WM_SETFOCUS:
    // Focus changes go straight to the standard box and skip the link's common handling.
    case win::WM_KILLFOCUS: forms::TGroupBox::WndProc(m); return;
    // Reporting the erase as done keeps the background from flashing up before the cached image is
    // drawn.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_WINDOWPOSCHANGED:
    case forms::CM_VISIBLECHANGED: link->CacheStale = true; break;
    case forms::CM_TEXTCHANGED: link->Invalidate(); return;
    case forms::CM_FONTCHANGED:
      forms::TGroupBox::WndProc(m);
      skinData_->CacheBitmap()->Canvas()->Font()->Assign(Font());
      if (!Caption().empty()) link->Invalidate();
      return;
    default: break;
  }
  if (link->HandleCommonMessage(m)) return;
  forms::TGroupBox::WndProc(m);
  if (m.Msg == win::WM_SIZE && ComponentState().Contains(forms::csDesigning)) Repaint();
}

}  // namespace skins
