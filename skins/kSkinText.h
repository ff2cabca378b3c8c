#pragma once
// Text in a skin section's colours: a contour drawn one pixel off in each
// direction the section names a colour for, then the text in its font
// colour; disabled text has the class library's engraved look.
#include <cstdint>

#include "platform/forms/Graphics.h"

namespace skins {

class TkSkinManager;
class TkCommonData;

// Nothing without an active manager and a valid section. Without
// DT_WORDBREAK the text is placed in a rectangle of its own size (centred
// vertically; horizontally by DT_CENTER or DT_RIGHT), and `rect` comes
// back as that rectangle grown by the contour's pixel on every side.
void DrawSkinText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, TkSkinManager* manager, bool hot,
                  int32_t sectionIndex, uint32_t format, forms::TRect& rect);
// The same for a control's skin link, in the control's font and clipped to
// `rect`; a hot "WEBBUTTON" is underlined and a custom font keeps its own
// colour without contour. Without a skin the text is drawn plainly in the
// canvas's font colour and `rect` is left as it is.
void DrawControlText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, bool hot, TkCommonData* link,
                     uint32_t format, forms::TRect& rect);

}  // namespace skins
