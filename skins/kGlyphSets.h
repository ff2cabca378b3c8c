#pragma once
// The skin library's fixed pictures, loaded from its own resources when the
// program starts and freed at its end: five button glyphs of edit controls
// with a button (file, folder, date, ellipsis, calculator; three frames of
// 17 rows side by side, their masks below) and four font-type marks
// (PostScript, TrueType, raster, unknown; 16 x 16).
#include <array>
#include <memory>

#include "platform/forms/Graphics.h"
#include "platform/rtl/Resources.h"

namespace skins {

// The library's resources (skins/res/, drawn by tools/make-skin-glyphs.py).
extern const rtl::ResourceTable skinsResources;

enum TskButtonGlyph { bgFile, bgFolder, bgDate, bgEllipsis, bgCalculator };
enum TskFontTypeMark { ftPostScript, ftTrueType, ftRaster, ftUnknown };

// Null until the unit starts, and for a glyph that could not be loaded
// (then the later ones are missing too).
forms::TBitmap* ButtonGlyph(TskButtonGlyph glyph);
// Made at start; a mark whose resource is missing stays empty.
forms::TBitmap* FontTypeMark(TskFontTypeMark mark);

// Loads `name` from the library's resources into `bitmap`; raises
// rtl::EResNotFound when there is no such resource.
void LoadSkinResourceBitmap(forms::TBitmap* bitmap, const char* name);

// The unit-wide object reference nothing in the program assigns: clear at
// start, freed at the end when present.
extern std::unique_ptr<forms::TPersistent> SkinUnitObject;

// Only the first start and the last end act.
void GlyphSetsUnitStartup();
void GlyphSetsUnitShutdown();

}  // namespace skins
