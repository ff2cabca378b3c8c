#pragma once
// Text in a skin section's colours: a contour drawn one pixel off in each
// direction the section names a colour for, then the text in its font
// colour; disabled text has the class library's engraved look.
#include <cstdint>

#include "platform/forms/Graphics.h"

namespace skins {

class TkSkinManager;

// Nothing without an active manager and a valid section. Without
// DT_WORDBREAK the text is placed in a rectangle of its own size (centred
// vertically; horizontally by DT_CENTER or DT_RIGHT), and `rect` comes
// back as that rectangle grown by the contour's pixel on every side.
void DrawSkinText(forms::TCanvas* canvas, const rtl::String& text, bool enabled, TkSkinManager* manager, bool hot,
                  int32_t sectionIndex, uint32_t format, forms::TRect& rect);

}  // namespace skins
