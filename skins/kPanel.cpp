/*
 * Paints a panel through a cache bitmap while a skin is active and falls back to the standard
 * panel otherwise. A paint message runs from WndProc through PaintThroughCanvas to PaintSkin,
 * which hands PaintCache on as the step that builds the bitmap. PaintCache lays down the skin,
 * then the caption, then whatever OnPaint draws, so each lies over the one before. CacheStale
 * marks the bitmap as out of date. The grip can instead copy a corner out of another control's
 * cache.
 */
#include "skins/kPanel.h"

#include "platform/win/Api.h"
#include "skins/kControlSkin.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinText.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kPanelKind = 51;

}  // namespace

TkPanel::TkPanel(forms::TComponent* owner) : forms::TPanel(owner) {
  controlStyle_.Include(forms::csOpaque);
  skinData_ = NewSkinLink(this, kPanelKind, true);
}

TkPanel::~TkPanel() { skinData_.reset(); }

void TkPanel::Loaded() {
  forms::TPanel::Loaded();
  skinData_->AfterLoad();
}

bool TkPanel::Skinned() const { return skinData_ && skinData_->IsSkinActive(true); }

void TkPanel::PaintWindow(win::HDC dc) {
  forms::TPanel::PaintWindow(dc);
  PaintSkin(dc);
}

void TkPanel::PaintCaption() {
  forms::TCanvas* c = skinData_->CacheBitmap()->Canvas();
  c->Font()->Assign(Font());
  // A clear brush leaves the skin visible between the letters.
  c->Brush()->SetStyle(forms::bsClear);
  if (Caption().empty()) return;
  TRect r = ClientRect();
  const int32_t h = c->TextHeight("W");
  // The line is centred by its height: in a panel 40 high with text 16 high it runs from 12 to 28.
  r.top = (r.top + r.bottom - h) / 2;
  r.bottom = r.top + h;
  DrawControlText(c, Caption(), Enabled(), false, skinData_.get(), TextAlignFlags(this, Alignment()) | win::DT_NOPREFIX,
                  r);
}

void TkPanel::PaintCache(bool withHandler) {
  TkCommonData* link = skinData_.get();
  link->EnsureCacheBitmap();
  const TBgCacheRef ref = link->QueryParentImage();
  PaintControlSkin(link, ref, false, link->CacheBitmap(), forms::Point(Left(), Top()),
                   forms::Rect(0, 0, Width(), Height()), 0);
  PaintCaption();
  // The mark falls before the handler runs, so a handler that sets it again is not overruled.
  link->CacheStale = false;
  if (withHandler && OnPaint) OnPaint(this, link->CacheBitmap()->Canvas());
}

void TkPanel::PaintSkin(win::HDC dc) {
  TkCommonData* link = skinData_.get();
  if (IsDestroying(this) || !link) return;
  if (Parent() && Parent()->ControlState().Contains(forms::csCreating)) return;
  if (!link->IsSkinActive(true)) return;
  TkSkinManager* m = link->SkinManager();
  if (!m || !m->SkinData().Active) return;
  PaintContainerFromCache(this, link, dc ? dc : Canvas()->Handle(), true, [this] { PaintCache(true); });
}

void TkPanel::PaintThroughCanvas(win::HDC given) {
  // The state flag must come down on both ways out, hence the catch that clears it and throws on.
  controlState_.Include(forms::csCustomPaint);
  auto* canvas = dynamic_cast<forms::TControlCanvas*>(Canvas());
  try {
    PaintOnWindowDC(Handle(), given, [&](win::HDC dc) {
      if (canvas)
        canvas->PaintOn(dc, painting_, [&] { PaintSkin(dc); });
      else
        PaintSkin(dc);
    });
  } catch (...) {
    controlState_.Exclude(forms::csCustomPaint);
    throw;
  }
  controlState_.Exclude(forms::csCustomPaint);
}

void TkPanel::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // The removal is taken before the skinned branch below, so it is handled whether or not the skin
  // still counts as active.
  if (m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_REMOVESKIN && link->ForThisManager(m)) {
    link->HandleCommonMessage(m);
    Invalidate();
    BroadcastSkinCommand(this, m);
    return;
  }
  if (AnswerContainerSkinCmd(this, link, m)) return;
  if (CanRepaintControl(this) && Skinned()) {
    if (m.Msg == SM_SKINCMD) {
      switch (SkinCmdOf(m.WParam)) {
        case SMC_PARENTPAINTED:
          link->SetUpdating(false);
          // With no DC in WParam this comes back to the WM_PAINT case below, which paints at once.
          if (HandleAllocated()) win::SendMessageA(Handle(), win::WM_PAINT, 0, 0);
          return;
        case SMC_SETFORMPAINT:
          link->HandleCommonMessage(m);
          // The form is collecting its picture here, so the cache is built without calling
          // OnPaint.
          if (link->FormPainting) PaintCache(false);
          return;
        default: link->CommonSkinCmd(m); return;
      }
    }
    switch (m.Msg) {
      case win::WM_SETFOCUS:
      case win::WM_KILLFOCUS: forms::TPanel::WndProc(m); return;
      case win::WM_PAINT:
        if (Visible() || ComponentState().Contains(forms::csDesigning)) {
          PaintThroughCanvas(reinterpret_cast<win::HDC>(m.WParam));
          return;
        }
        forms::TPanel::WndProc(m);
        return;
      // A result of 1 tells Windows that the background is done, which avoids a flash before the
      // cache is copied.
      case win::WM_ERASEBKGND: m.Result = 1; return;
      case forms::CM_VISIBLECHANGED:
        link->CacheStale = true;
        link->SetUpdating(false);
        Repaint();
        forms::TPanel::WndProc(m);
        return;
      case forms::CM_TEXTCHANGED:
        if (Parent()) link->Invalidate();
        return;
      default: break;
    }
    if (link->HandleCommonMessage(m)) return;
    forms::TPanel::WndProc(m);
    // The base has taken the new font by now, so the repaint measures the caption with it.
    if (m.Msg == win::WM_SETFONT && !Caption().empty()) {
      link->CacheStale = true;
      Repaint();
    }
    return;
  }
  if (m.Msg == win::WM_ERASEBKGND && OnPaint) {
    m.Result = 1;
    return;
  }
  forms::TPanel::WndProc(m);
  if (m.Msg == win::WM_PAINT && OnPaint && !IsDestroying(this)) OnPaint(this, Canvas());
}

TkGrip::TkGrip(forms::TComponent* owner) : TkPanel(owner) {
  SetCaption(" ");
  SkinData()->SetSkinSection("CHECKBOX");
  SetAlign(forms::alNone);
  SetBounds(Left(), Top(), 20, 20);
}

void TkGrip::Paint() {
  TkCommonData* link = SkinData();
  link->CacheStale = false;
  if (CopyFromLinked && LinkedControl) {
    TBgCacheRef& shared = SharedBgCacheRef();
    // Cleared before the request, so that a control which does not answer leaves it false and the
    // grip paints as a panel.
    shared.Valid = false;
    SendSkinCmd(LinkedControl, SMC_GETCACHE);
    if (shared.Valid && shared.Bitmap) {
      // The source is the last corner of the image: a cache 300 wide with offset 0 and a grip 20
      // wide gives a start of 280.
      const int32_t sx = shared.Bitmap->Width() + shared.OffsetX - Width();
      const int32_t sy = shared.Bitmap->Height() + shared.OffsetY - Height();
      win::BitBlt(Canvas()->Handle(), 0, 0, Width(), Height(), shared.Bitmap->Canvas()->Handle(), sx, sy, win::SRCCOPY);
      return;
    }
  }
  TkPanel::Paint();
}

}  // namespace skins
