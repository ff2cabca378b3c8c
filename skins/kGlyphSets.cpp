/*
 * Keeps the skin library's fixed bitmaps in two arrays, filled from the resource table by the
 * first GlyphSetsUnitStartup and emptied by the last GlyphSetsUnitShutdown. Glyphs, marks and
 * SkinUnitObject each have their own use counter, so starts and ends must come in pairs. The
 * pointers handed out stay owned by the arrays and end with the last shutdown.
 */
#include "skins/kGlyphSets.h"

#include "platform/rtl/Streams.h"

namespace skins {

namespace {

// Indexed by TskButtonGlyph, so the order must match that enum.
const char* const kButtonGlyphNames[] = {"SF", "SR", "SD", "SE", "SC"};
const char* const kFontTypeNames[] = {"PS", "TTF", "RASTER"};

int g_glyphCount = 0;
int g_markCount = 0;
int g_holderCount = 0;
std::array<std::unique_ptr<forms::TBitmap>, 5> g_glyphs;
std::array<std::unique_ptr<forms::TBitmap>, 4> g_marks;

}  // namespace

std::unique_ptr<forms::TPersistent> SkinUnitObject;

// The bytes are copied into a stream, which must be rewound because writing leaves its position at
// the end.
void LoadSkinResourceBitmap(forms::TBitmap* bitmap, const char* name) {
  const rtl::ResourceEntry& res = rtl::GetResource(skinsResources, name);
  rtl::TMemoryStream stream;
  stream.Write(res.Data, static_cast<int64_t>(res.Size));
  stream.Seek(0, rtl::soBeginning);
  bitmap->LoadFromStream(&stream);
}

forms::TBitmap* ButtonGlyph(TskButtonGlyph glyph) { return g_glyphs.at(static_cast<size_t>(glyph)).get(); }
forms::TBitmap* FontTypeMark(TskFontTypeMark mark) { return g_marks.at(static_cast<size_t>(mark)).get(); }

void GlyphSetsUnitStartup() {
  if (g_glyphCount++ == 0) {
    // Nothing draws these glyphs yet; a missing one must not stop the
    // program, so loading stops quietly at the first failure.
    try {
      for (size_t i = 0; i < g_glyphs.size(); ++i) {
        g_glyphs[i] = std::make_unique<forms::TBitmap>();
        LoadSkinResourceBitmap(g_glyphs[i].get(), kButtonGlyphNames[i]);
      }
    } catch (const std::exception&) {
    }
  }
  if (g_markCount++ == 0) {
    // All marks are made before any is loaded, so a failed load still leaves a bitmap to return.
    for (auto& mark : g_marks) mark = std::make_unique<forms::TBitmap>();
    for (size_t i = 0; i < g_marks.size(); ++i) {
      const char* name = i < std::size(kFontTypeNames) ? kFontTypeNames[i] : "UNKNOWN";
      if (rtl::FindResource(skinsResources, name)) {
        try {
          LoadSkinResourceBitmap(g_marks[i].get(), name);
        } catch (const std::exception&) {
          // A picture that does not read leaves an empty mark.
        }
      }
    }
  }
  if (g_holderCount++ == 0) SkinUnitObject.reset();
}

void GlyphSetsUnitShutdown() {
  // The test for a positive count makes a surplus shutdown do nothing.
  if (g_glyphCount > 0 && --g_glyphCount == 0)
    for (auto& glyph : g_glyphs) glyph.reset();
  if (g_markCount > 0 && --g_markCount == 0)
    for (auto& mark : g_marks) mark.reset();
  if (g_holderCount > 0 && --g_holderCount == 0) SkinUnitObject.reset();
}

}  // namespace skins
