#include "skins/kSkinText.h"

#include "platform/win/Api.h"
#include "skins/kSkinManager.h"

namespace skins {

using forms::TRect;

void DrawSkinText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, TkSkinManager* manager, bool hot,
                  int32_t sectionIndex, uint32_t format, TRect& rect) {
  if (!canvas || !manager || !manager->SkinData().Active || !manager->IsSectionIndexValid(sectionIndex)) return;
  const TkGeneralData& s = manager->Sections()[static_cast<size_t>(sectionIndex)];
  const win::HDC dc = canvas->Handle();
  TRect r = rect;
  if (!(format & win::DT_WORDBREAK)) {
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Half the difference off each side, as the centred text is placed.
    const int32_t dw = (w - size.cx) / 2, dh = (h - size.cy) / 2;
    if (format & win::DT_CENTER) r.left = rect.left + dw, r.right = rect.right - dw;
    else if (format & win::DT_RIGHT) r.left = rect.right - size.cx;
    else r.right = rect.left + size.cx;
    r.top = rect.top + dh;
    r.bottom = rect.bottom - dh;
    rect = TRect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
  }
  canvas->Brush()->SetStyle(forms::bsClear);
  if (text.empty()) return;
  win::SetBkMode(dc, win::TRANSPARENT);
  auto draw = [&](TColor colour, int dx, int dy) {
    TRect at{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    win::SetTextColor(dc, forms::ColorToRGB(colour));
    win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &at, format);
  };
  if (!enabled) {
    draw(forms::clBtnHighlight, 1, 1);
    draw(forms::clBtnShadow, 0, 0);
    return;
  }
  const int32_t contour[4] = {hot ? s.HotTCLeft : s.TCLeft, hot ? s.HotTCTop : s.TCTop, hot ? s.HotTCRight : s.TCRight,
                              hot ? s.HotTCBottom : s.TCBottom};
  const int offsets[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (int i = 0; i < 4; ++i)
    if (contour[i] != -1) draw(contour[i], offsets[i][0], offsets[i][1]);
  draw(hot ? s.HotFontColor : s.FontColor, 0, 0);
}

}  // namespace skins
