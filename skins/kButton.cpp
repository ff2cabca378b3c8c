/*
 * Draws a push button from a skin into a cache bitmap, which is then copied to the window, and
 * leaves the work to the standard button while no skin applies. WndProc is the hub: it answers
 * skin commands first, passes messages of an unskinned button to the base class, then tries the
 * shared parent-paint and push-button helpers before its own cases. WM_PAINT leads to
 * PaintWindowFromCache, which hands PaintCache on as a callback. The press, fade and region state
 * in look_ is shared by the mouse handlers, the message helpers and the painting.
 */
#include "skins/kButton.h"

#include <algorithm>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kControlSkin.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kButtonKind = 93;

}  // namespace

TkButton::TkButton(forms::TComponent* owner) : forms::TButton(owner) {
  controlStyle_.Exclude(forms::csOpaque);
  skinData_ = NewSkinLink(this, kButtonKind, true, Font());
}

TkButton::~TkButton() {
  // The fade is stopped through the skin link, so this must come before the link is released.
  StopFading();
  skinData_.reset();
}

void TkButton::Loaded() {
  forms::TButton::Loaded();
  skinData_->CacheBitmap()->Canvas()->Font()->Assign(Font());
  skinData_->AfterLoad();
}

void TkButton::SetDisabledKind(TkDisabledKind value) {
  if (disabledKind_ == value) return;
  disabledKind_ = value;
  skinData_->Invalidate();
}

void TkButton::SetDown(bool value) {
  if (downValue_ == value) return;
  downValue_ = value;
  // The latch is written into the press flag as well, so releasing it makes Down() false at once,
  // even if the mouse had set that flag.
  look_.Pressed = value;
  look_.Region.Changed = true;
  skinData_->CacheStale = true;
  Repaint();
}

int32_t TkButton::ButtonState() const {
  // Pressed is tested first, so a button that is both down and hot answers 2.
  if (Down()) return 2;
  if (skinData_->IsControlHot() || look_.DefaultLook) return 1;
  return 0;
}

bool TkButton::Skinned() const {
  return CanRepaintControl(const_cast<TkButton*>(this)) && skinData_->IsSkinActive(true);
}

void TkButton::RepaintNow() {
  skinData_->CacheStale = true;
  Repaint();
}

TRect TkButton::TextRect() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  const String text = Caption();
  // DT_CALCRECT wraps the text at this width and finds the height from it. The lower bound keeps a
  // button narrower than 2 pixels from giving a negative width.
  win::RECT r{0, 0, text.empty() ? 0 : std::max(0, Width() - 2), 0};
  if (!text.empty())
    win::DrawTextA(c->Handle(), text.c_str(), -1, &r, win::DT_CALCRECT | win::DT_EXPANDTABS | win::DT_WORDBREAK);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  const int32_t x = (Width() - w) / 2, y = (Height() - h) / 2;
  // A 40 x 13 text in a 100 x 25 button gives x = 30, y = 6 and the rectangle (29, 6, 72, 19);
  // while down it becomes (30, 7, 73, 20).
  TRect out = forms::Rect(x - 1, y, Width() - x + 2, Height() - y);
  if (Down()) out.left += 1, out.right += 1, out.top += 1, out.bottom += 1;
  return out;
}

void TkButton::PaintCaption() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  // The font must be set before TextRect runs, because that measures with this same canvas.
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(forms::bsClear);
  TRect r = TextRect();
  const bool hot = skinData_->IsControlHot() || look_.DefaultLook || downValue_;
  // The text is drawn as enabled even on a disabled button, since PaintCache lays the disabled
  // look over the finished picture.
  DrawControlText(c, Caption(), true, hot, skinData_.get(), win::DT_CENTER | win::DT_WORDBREAK | win::DT_EXPANDTABS, r);
  const TkGeneralData* s = skinData_->Section();
  if (Enabled() && Focused() && !Caption().empty() && s && s->ShowFocus) {
    TRect f = TextRect();
    f.left -= focusMargin_, f.top -= focusMargin_, f.right += focusMargin_, f.bottom += focusMargin_;
    DrawDottedFrame(c, f);
  }
}

void TkButton::PaintCache() {
  TkCommonData* link = skinData_.get();
  const int32_t state = ButtonState();
  PaintButtonSection(this, link, state);
  PaintButtonBorder(link, state, look_.Region.Fresh(Width(), Height()));
  PaintCaption();
  if (!Enabled()) PaintButtonDisabled(this, link, disabledKind_);
  link->CacheStale = false;
}

void TkButton::PaintWindowFromCache(win::HDC given) {
  TkButtonCopy copy;
  copy.State = ButtonState();
  copy.FreeSpentFade = true;
  CopyButtonCache(this, skinData_.get(), look_.Fade, look_.Region, given, copy, [this] { PaintCache(); });
}

void TkButton::MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this))
    PressPushButton(skinData_.get(), look_, button, Down(), animatEvents_);
  forms::TButton::MouseDown(button, shift, x, y);
}

void TkButton::MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this)) {
    // A fade still under way stops where it is.
    auto endFade = [this] {
      if (look_.Fade && look_.Fade->FrameIndex < look_.Fade->FrameCount) {
        look_.Fade->SetEnabled(false);
        RepaintNow();
      }
    };
    // A false answer ends the release here, and the standard button's handling is skipped.
    if (!ReleasePushButton(this, skinData_.get(), look_, button, x, y, animatEvents_, endFade)) return;
  }
  forms::TButton::MouseUp(button, shift, x, y);
}

void TkButton::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  switch (AnswerFadedSkinCmd(m, link, look_.Fade, [this] { PaintCache(); })) {
    case kSkinCmdNotTaken: break;
    case SMC_NEWSKIN: look_.Region.Changed = true; return;
    case SMC_REMOVESKIN:
      look_.Region.Drop();
      look_.Region.Changed = false;
      // A full rectangle undoes the cut to the border's shape. Windows owns the region once it is
      // set, so it is not deleted here.
      if (HandleAllocated()) win::SetWindowRgn(Handle(), win::CreateRectRgn(0, 0, Width(), Height()), win::TRUE);
      Repaint();
      return;
    case SMC_REFRESH:
      look_.Region.Changed = true;
      RepaintNow();
      return;
    default: return;
  }
  if (!Skinned()) {
    forms::TButton::WndProc(m);
    return;
  }
  if (AnswerParentPaintCmd(this, link, m, [this] { PaintCache(); })) return;
  if (AnswerPushButtonMessage(this, link, look_, Down(), m, [&] { forms::TButton::WndProc(m); })) return;
  const bool designing = Designing(this);
  switch (m.Msg) {
    case win::WM_MOVE: {
      const TkGeneralData* s = link->Section();
      // A translucent face contains what lies below it, so its picture is out of date as soon as
      // the button moves.
      if (s && (s->Transparency > 0 || (s->HotTransparency > 0 && link->IsControlHot()))) RepaintNow();
      break;
    }
    case win::WM_PAINT:
      PaintWindowFromCache(reinterpret_cast<win::HDC>(m.WParam));
      if (designing) forms::TButton::WndProc(m);
      return;
    case forms::CM_TEXTCHANGED: RepaintNow(); return;
    case forms::CM_MOUSEENTER:
    case forms::CM_MOUSELEAVE: {
      // A disabled or designed button leaves the switch here and takes the common route below,
      // without events or fade.
      if (!Enabled() || designing) break;
      const bool enter = m.Msg == forms::CM_MOUSEENTER;
      if (enter && OnMouseEnter) OnMouseEnter(this);
      if (!enter && OnMouseLeave) OnMouseLeave(this);
      link->MouseOverMark = enter;
      RepaintFaded(look_.Fade, link, false, 1, AnimEventAllowed(enter ? aeMouseEnter : aeMouseLeave, animatEvents_));
      // The events have fired; the class library's own handling would
      // fire them again.
      return;
    }
    default: break;
  }
  if (link->HandleCommonMessage(m)) return;
  forms::TButton::WndProc(m);
  if (m.Msg == win::WM_SETFONT) {
    link->SetUpdating(false);
    link->Invalidate();
  }
  AfterPushButtonMessage(this, link, m);
}

}  // namespace skins
