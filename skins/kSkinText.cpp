#include "skins/kSkinText.h"

#include "platform/forms/Controls.h"
#include "platform/win/Api.h"
#include "skins/kCommonData.h"
#include "skins/kSkinManager.h"

namespace skins {

using forms::TRect;

namespace {

// Without DT_WORDBREAK the text goes into a rectangle of its own size
// (centred vertically, horizontally by DT_CENTER or DT_RIGHT); `rect` comes
// back as that rectangle grown by the contour's pixel on every side.
TRect PlaceText(win::HDC dc, const rtl::String& text, uint32_t format, TRect& rect) {
  TRect r = rect;
  if (format & win::DT_WORDBREAK) return r;
  win::SIZE size{0, 0};
  win::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Half the difference off each side, as the centred text is placed.
  const int32_t dw = (w - size.cx) / 2, dh = (h - size.cy) / 2;
  if (format & win::DT_CENTER)
    r.left = rect.left + dw, r.right = rect.right - dw;
  else if (format & win::DT_RIGHT)
    r.left = rect.right - size.cx;
  else
    r.right = rect.left + size.cx;
  r.top = rect.top + dh;
  r.bottom = rect.bottom - dh;
  rect = TRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  return r;
}

void DrawAt(win::HDC dc, const rtl::String& text, const TRect& r, uint32_t format, TColor colour, int dx, int dy) {
  TRect at{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  win::SetTextColor(dc, forms::ColorToRGB(colour));
  win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &at, format);
}

void DrawEngraved(win::HDC dc, const rtl::String& text, const TRect& r, uint32_t format) {
  DrawAt(dc, text, r, format, forms::clBtnHighlight, 1, 1);
  DrawAt(dc, text, r, format, forms::clBtnShadow, 0, 0);
}

// The section's contour colours one pixel off in each direction that has
// one.
void DrawContour(win::HDC dc, const rtl::String& text, const TRect& r, uint32_t format, const TkGeneralData& s,
                 bool hot) {
  const int32_t contour[4] = {hot ? s.HotTCLeft : s.TCLeft, hot ? s.HotTCTop : s.TCTop, hot ? s.HotTCRight : s.TCRight,
                              hot ? s.HotTCBottom : s.TCBottom};
  const int offsets[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (int i = 0; i < 4; ++i)
    if (contour[i] != -1) DrawAt(dc, text, r, format, contour[i], offsets[i][0], offsets[i][1]);
}

}  // namespace

void DrawSkinText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, TkSkinManager* manager, bool hot,
                  int32_t sectionIndex, uint32_t format, TRect& rect) {
  if (!canvas || !manager || !manager->SkinData().Active || !manager->IsSectionIndexValid(sectionIndex)) return;
  const TkGeneralData& s = manager->Sections()[static_cast<size_t>(sectionIndex)];
  const win::HDC dc = canvas->Handle();
  const TRect r = PlaceText(dc, text, format, rect);
  canvas->Brush()->SetStyle(forms::bsClear);
  if (text.empty()) return;
  win::SetBkMode(dc, win::TRANSPARENT);
  if (!enabled) return DrawEngraved(dc, text, r, format);
  DrawContour(dc, text, r, format, s, hot);
  DrawAt(dc, text, r, format, hot ? s.HotFontColor : s.FontColor, 0, 0);
}

void DrawControlText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, bool hot, TkCommonData* link,
                     uint32_t format, TRect& rect) {
  if (!canvas || !link) return;
  forms::TControl* control = link->OwnerControl();
  if (control) canvas->Font()->Assign(control->Font());
  TkSkinManager* manager = link->SkinManager();
  const bool skinned = manager && manager->SkinData().Active && manager->IsSectionIndexValid(link->SectionIndex);
  if (skinned && hot && link->SkinSection() == "WEBBUTTON") {
    forms::TFontStyles style = canvas->Font()->Style();
    canvas->Font()->SetStyle(style.Include(forms::fsUnderline));
  }
  const win::HDC dc = canvas->Handle();
  const int saved = win::SaveDC(dc);
  win::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  format |= win::DT_NOCLIP;
  if (!skinned) {
    // The standard look: the canvas's own font colour, the caller's
    // rectangle as it is.
    win::SetBkMode(dc, win::TRANSPARENT);
    win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    win::RestoreDC(dc, saved);
    return;
  }
  const TkGeneralData& s = manager->Sections()[static_cast<size_t>(link->SectionIndex)];
  const TRect r = PlaceText(dc, text, format, rect);
  canvas->Brush()->SetStyle(forms::bsClear);
  win::SetBkMode(dc, win::TRANSPARENT);
  if (text.empty()) {
  } else if (!enabled) {
    DrawEngraved(dc, text, r, format);
  } else if (link->CustomFont()) {
    DrawAt(dc, text, r, format, canvas->Font()->Color(), 0, 0);
  } else {
    DrawContour(dc, text, r, format, s, hot);
    DrawAt(dc, text, r, format, hot ? s.HotFontColor : s.FontColor, 0, 0);
  }
  win::RestoreDC(dc, saved);
}

}  // namespace skins
