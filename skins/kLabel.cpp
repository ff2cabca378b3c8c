/*
 * Colours a label's font from the default skin manager just before the base class draws the text.
 * That change sends the label a font-change message, so Paint sets LabelFontGuard around it and
 * WndProc drops the message meanwhile. DoDrawText takes over just for disabled text under an
 * active skin. When the default manager's skin is removed, labels that use the skin colour go back
 * to the system's window text colour.
 */
#include "skins/kLabel.h"

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kConst.h"
#include "skins/kSkinManager.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TFont;

bool LabelFontGuard = false;

namespace {

bool SkinActive() { return GlobalSkinManager && GlobalSkinManager->SkinData().Active; }

bool IsRemoveSkinFromDefault(const forms::TMessage& m) {
  return m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_REMOVESKIN && GlobalSkinManager &&
         m.LParam == reinterpret_cast<win::LPARAM>(GlobalSkinManager);
}

}  // namespace

TkCustomLabel::TkCustomLabel(forms::TComponent* owner) : forms::TCustomLabel(owner) { SetTransparent(true); }

TFont* TkCustomLabel::GetPaintFont() {
  if (SkinActive()) {
    const TColor c = GlobalSkinManager->GlobalSectionFontColor();
    if (c != kSkinKeyColor) Font()->SetColor(c);
  }
  return Font();
}

TFont* TkLabel::GetPaintFont() { return useSkinColor_ ? TkCustomLabel::GetPaintFont() : Font(); }

void TkCustomLabel::Paint() {
  if (!LabelFontGuard) {
    LabelFontGuard = true;
    TFont* f = GetPaintFont();
    if (f != Font()) Font()->Assign(f);
    LabelFontGuard = false;
  }
  forms::TCustomLabel::Paint();
}

void TkCustomLabel::DoDrawText(forms::TRect& r, win::UINT flags) {
  if (Enabled() || !SkinActive()) {
    forms::TCustomLabel::DoDrawText(r, flags);
    return;
  }
  String text = Caption();
  // A space gives an empty caption one line of height when measured, and keeps a lone "&" from
  // vanishing as a prefix.
  if (((flags & win::DT_CALCRECT) && text.empty()) || (ShowAccelChar() && text == "&")) text += ' ';
  if (!ShowAccelChar()) flags |= win::DT_NOPREFIX;
  forms::TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  AskBgColor(Parent());
  const TColor colour = MixTwoColors(static_cast<TColor>(forms::ColorToRGB(Font()->Color())), ParentBackColor, 0.4);
  // The mix has used the parent's colour; the key goes back so that later painting does not pick
  // it up.
  ParentBackColor = kSkinKeyColor;
  win::SetBkMode(c->Handle(), win::TRANSPARENT);
  win::SetTextColor(c->Handle(), static_cast<win::COLORREF>(colour));
  win::DrawTextA(c->Handle(), text.c_str(), -1, &r, flags);
}

void TkCustomLabel::WndProc(forms::TMessage& m) {
  if (m.Msg == forms::CM_FONTCHANGED) {
    if (LabelFontGuard) return;
    AdjustBounds();
    Invalidate();
    return;
  }
  forms::TCustomLabel::WndProc(m);
  if (IsRemoveSkinFromDefault(m)) Font()->SetColor(forms::clWindowText);
}

void TkLabel::WndProc(forms::TMessage& m) {
  // Handled here in full, so that the base class does not recolour a label that keeps its own
  // colour.
  if (m.Msg == SM_SKINCMD && SkinCmdOf(m.WParam) == SMC_REMOVESKIN) {
    if (IsRemoveSkinFromDefault(m) && useSkinColor_) Font()->SetColor(forms::clWindowText);
    return;
  }
  TkCustomLabel::WndProc(m);
}

}  // namespace skins
