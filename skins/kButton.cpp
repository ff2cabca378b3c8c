#include "skins/kButton.h"

#include <algorithm>

#include "platform/forms/Actions.h"
#include "platform/forms/Forms.h"
#include "platform/win/Api.h"
#include "skins/kBitBtn.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kButtonKind = 93;

bool Designing(const forms::TComponent* c) { return c->ComponentState().Contains(forms::csDesigning); }

}  // namespace

TkButton::TkButton(forms::TComponent* owner) : forms::TButton(owner) {
  controlStyle_.Exclude(forms::csOpaque);
  skinData_ = std::make_unique<TkCommonData>(this, true);
  skinData_->ControlKindCode = kButtonKind;
  skinData_->CacheBitmap()->Canvas()->Font()->Assign(Font());
  skinData_->AfterLoad();
}

TkButton::~TkButton() {
  StopFading();
  DropPendingRegion();
  skinData_.reset();
}

void TkButton::Loaded() {
  forms::TButton::Loaded();
  skinData_->CacheBitmap()->Canvas()->Font()->Assign(Font());
  skinData_->AfterLoad();
}

void TkButton::DropPendingRegion() {
  if (region_) win::DeleteObject(region_);
  region_ = nullptr;
}

void TkButton::SetDisabledKind(TkDisabledKind value) {
  if (disabledKind_ == value) return;
  disabledKind_ = value;
  skinData_->Invalidate();
}

void TkButton::SetDown(bool value) {
  if (downValue_ == value) return;
  downValue_ = value;
  pressed_ = value;
  regionChanged_ = true;
  skinData_->CacheStale = true;
  Repaint();
}

int32_t TkButton::ButtonState() const {
  if (Down()) return 2;
  if (skinData_->IsControlHot() || showAsDefault_) return 1;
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
  win::RECT r{0, 0, text.empty() ? 0 : std::max(0, Width() - 2), 0};
  if (!text.empty())
    win::DrawTextA(c->Handle(), text.c_str(), -1, &r, win::DT_CALCRECT | win::DT_EXPANDTABS | win::DT_WORDBREAK);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  const int32_t x = (Width() - w) / 2, y = (Height() - h) / 2;
  TRect out = forms::Rect(x - 1, y, Width() - x + 2, Height() - y);
  if (Down()) out.left += 1, out.right += 1, out.top += 1, out.bottom += 1;
  return out;
}

void TkButton::PaintCaption() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(forms::bsClear);
  TRect r = TextRect();
  const bool hot = skinData_->IsControlHot() || showAsDefault_ || downValue_;
  DrawControlText(c, Caption(), true, hot, skinData_.get(),
                  win::DT_CENTER | win::DT_WORDBREAK | win::DT_EXPANDTABS, r);
  const TkGeneralData* s = skinData_->Section();
  if (Enabled() && Focused() && !Caption().empty() && s && s->ShowFocus) {
    TRect f = TextRect();
    f.left -= focusMargin_, f.top -= focusMargin_, f.right += focusMargin_, f.bottom += focusMargin_;
    DrawDottedFrame(c, f);
  }
}

void TkButton::PaintCache() {
  TkCommonData* link = skinData_.get();
  TBgCacheRef ref = link->QueryParentImage();
  link->EnsureCacheBitmap();
  forms::TBitmap* cache = link->CacheBitmap();
  ParentBackColor = kSkinKeyColor;
  forms::TWinControl* parent = Parent();
  if (!ref.Valid && parent) {
    BorderBackColor = ParentBackColor = static_cast<TColor>(forms::ColorToRGB(parent->Color()));
  } else if (ref.Valid && parent && !link->ShowsParent() && ParentBackColor == kSkinKeyColor) {
    AskBgColor(parent);
  }
  const int32_t state = ButtonState();
  const TRect all = forms::Rect(0, 0, Width(), Height());
  FillSkinSectionOf(link, ref, state != 0, cache, forms::Point(Left(), Top()), all);
  bool fresh = false;
  if (regionChanged_) {
    DropPendingRegion();
    region_ = win::CreateRectRgn(0, 0, Width(), Height());
    fresh = true;
  }
  TkSkinManager* m = link->SkinManager();
  if (m && m->IsImageIndexValid(link->BorderImageIndex))
    DrawNinePartCutRegion(cache, fresh ? region_ : nullptr, true, state, m->Masks()[link->BorderImageIndex]);
  PaintCaption();
  if (!Enabled()) {
    ParentBackColor = kSkinKeyColor;
    const TBgCacheRef again = link->QueryParentImage();
    PaintDisabledLook(cache, disabledKind_, parent, forms::Point(Left(), Top()), again);
  }
  link->CacheStale = false;
}

void TkButton::PaintWindowFromCache(win::HDC given) {
  win::PAINTSTRUCT ps{};
  win::HWND hwnd = Handle();
  win::HDC dc = given ? given : win::BeginPaint(hwnd, &ps);
  const int saved = win::SaveDC(dc);
  try {
    TkCommonData* link = skinData_.get();
    link->SetUpdating(link->PaintingSuspended());
    const bool fading = fadeTimer_ && fadeTimer_->Enabled();
    if (!link->UpdateLock && !fading) {
      if (fadeTimer_) StopFading();
      link->CacheStale = link->CacheStale || link->OutsideParent || QuerySkinCmd(Parent(), SMC_ISOUTSIDEPARENT);
      const TRect pc = Parent()->ClientRect();
      link->OutsideParent = Left() < pc.left || Top() < pc.top || Left() + Width() > pc.right ||
                            Top() + Height() > pc.bottom;
      if (link->CacheStale && (!link->FormPainting || ButtonState() != 0)) PaintCache();
      FillAllSkinCorners(link, ButtonState());
      forms::TBitmap* cache = link->CacheBitmap();
      win::BitBlt(dc, 0, 0, Width(), Height(), cache->Canvas()->Handle(), 0, 0, win::SRCCOPY);
      if (regionChanged_ && !Designing(this) && region_) {
        win::HRGN r = region_;
        region_ = nullptr;
        win::SetWindowRgn(hwnd, r, win::FALSE);
        regionChanged_ = false;
      }
    }
  } catch (...) {
    win::RestoreDC(dc, saved);
    if (!given) win::EndPaint(hwnd, &ps);
    throw;
  }
  win::RestoreDC(dc, saved);
  if (!given) win::EndPaint(hwnd, &ps);
}

void TkButton::MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this)) {
    if (button == forms::mbLeft && forms::Application) {
      SavedShowHint = forms::Application->ShowHint();
      forms::Application->SetShowHint(false);
    }
    mouseHeld_ = true;
    if (button == forms::mbLeft && !Down()) {
      pressed_ = true;
      regionChanged_ = true;
      skinData_->SetUpdating(skinData_->PaintingSuspended());
      RepaintFaded(fadeTimer_, skinData_.get(), true, 1, AnimEventAllowed(aeMouseDown, animatEvents_));
    }
  }
  forms::TButton::MouseDown(button, shift, x, y);
}

void TkButton::MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) {
  if (Skinned() && Enabled() && !Designing(this)) {
    if (button == forms::mbLeft && forms::Application) forms::Application->SetShowHint(SavedShowHint);
    if (!mouseHeld_ || IsDestroying(this)) return;
    mouseHeld_ = false;
    if (button == forms::mbLeft) {
      if (fadeTimer_ && fadeTimer_->FrameIndex < fadeTimer_->FrameCount) {
        fadeTimer_->SetEnabled(false);
        RepaintNow();
      }
      pressed_ = false;
      // The click may free the button; its window's life tells.
      const win::HWND hwnd = HandleAllocated() ? Handle() : nullptr;
      if (x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight()) Click();
      if (!hwnd || !win::IsWindow(hwnd)) return;
      regionChanged_ = true;
      try {
        RepaintFaded(fadeTimer_, skinData_.get(), true, 1, AnimEventAllowed(aeMouseUp, animatEvents_));
      } catch (...) {
      }
    }
  }
  forms::TButton::MouseUp(button, shift, x, y);
}

void TkButton::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  if (m.Msg == SM_SKINCMD) {
    switch (SkinCmdOf(m.WParam)) {
      case SMC_NEWSKIN:
        if (!link->ForThisManager(m)) break;
        StopFading();
        regionChanged_ = true;
        link->HandleCommonMessage(m);
        return;
      case SMC_REMOVESKIN:
        if (!link->ForThisManager(m)) break;
        StopFading();
        link->HandleCommonMessage(m);
        DropPendingRegion();
        regionChanged_ = false;
        if (HandleAllocated()) win::SetWindowRgn(Handle(), win::CreateRectRgn(0, 0, Width(), Height()), win::TRUE);
        Repaint();
        return;
      case SMC_REFRESH:
        if (!link->ForThisManager(m)) break;
        StopFading();
        link->HandleCommonMessage(m);
        regionChanged_ = true;
        RepaintNow();
        return;
      case SMC_ISSKINNED:
        m.LParam = 1;
        return;
      case SMC_STOPFADE:
        StopFading();
        return;
      case SMC_FADESTEP:
        PaintCache();
        break;
      default:
        break;
    }
  }
  if (!Skinned()) {
    forms::TButton::WndProc(m);
    return;
  }
  const bool designing = Designing(this);
  switch (m.Msg) {
    case win::WM_MOVE: {
      const TkGeneralData* s = link->Section();
      if (s && (s->Transparency > 0 || (s->HotTransparency > 0 && link->IsControlHot()))) RepaintNow();
      break;
    }
    case win::WM_SIZE:
      regionChanged_ = true;
      break;
    case win::WM_SETFOCUS:
    case forms::CM_ENTER:
      if (designing) break;
      if (Enabled()) {
        forms::TButton::WndProc(m);
        if (fadeTimer_) fadeTimer_->ShowNextFrame();
        else link->Invalidate();
      }
      return;
    case win::WM_KILLFOCUS:
    case forms::CM_EXIT:
      if (designing) break;
      pressed_ = false;
      if (Enabled()) {
        StopFading();
        forms::TButton::WndProc(m);
        link->FocusMark = false;
        link->MouseOverMark = false;
        regionChanged_ = true;
        link->Invalidate();
      }
      return;
    case win::WM_ENABLE:
    case win::BM_SETSTATE:
    case forms::CN_DRAWITEM:
    case forms::CN_CTLCOLORBTN:
      return;
    case win::WM_PAINT:
      PaintWindowFromCache(reinterpret_cast<win::HDC>(m.WParam));
      if (designing) forms::TButton::WndProc(m);
      return;
    case win::WM_ERASEBKGND:
      m.Result = 1;
      return;
    case forms::CM_DIALOGCHAR:
      if (Enabled() && Focused() && m.WParam == ' ') {
        StopFading();
        pressed_ = true;
        regionChanged_ = true;
        RepaintNow();
      }
      break;
    case forms::CM_ENABLEDCHANGED:
      if (Visible()) {
        link->SetUpdating(false);
        link->Invalidate();
      }
      break;
    case forms::CM_TEXTCHANGED:
      RepaintNow();
      return;
    case forms::CM_MOUSEENTER:
    case forms::CM_MOUSELEAVE: {
      if (!Enabled() || designing) break;
      const bool enter = m.Msg == forms::CM_MOUSEENTER;
      if (enter && OnMouseEnter) OnMouseEnter(this);
      if (!enter && OnMouseLeave) OnMouseLeave(this);
      link->MouseOverMark = enter;
      RepaintFaded(fadeTimer_, link, false, 1, AnimEventAllowed(enter ? aeMouseEnter : aeMouseLeave, animatEvents_));
      // The events have fired; the class library's own handling would
      // fire them again.
      return;
    }
    case forms::CM_UIACTIVATE:
      link->SetUpdating(false);
      break;
    case forms::CM_FOCUSCHANGED:
      if (Default()) {
        auto* focused = reinterpret_cast<forms::TWinControl*>(m.LParam);
        const bool next = IsSkinPushButton(focused) ? focused == this : Default();
        if (next != showAsDefault_) {
          showAsDefault_ = next;
          link->Invalidate();
        }
      }
      break;
    case win::WM_KEYUP:
      if (Down() && m.WParam == win::VK_SPACE) {
        pressed_ = false;
        regionChanged_ = true;
        RepaintNow();
        Click();
      }
      break;
    default:
      break;
  }
  if (link->HandleCommonMessage(m)) return;
  forms::TButton::WndProc(m);
  switch (m.Msg) {
    case win::WM_SETFONT:
      link->SetUpdating(false);
      link->Invalidate();
      break;
    case forms::CM_VISIBLECHANGED:
      RepaintNow();
      break;
    case forms::CM_ACTIONUPDATE:
      if (auto* a = dynamic_cast<forms::TCustomAction*>(Action())) SetEnabled(a->Enabled());
      break;
    default:
      break;
  }
}

}  // namespace skins
