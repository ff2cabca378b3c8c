#pragma once
// The font object and the rendered-face cache behind it, shared by the
// font and text files.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win/Font.h"
#include "platform/win/GdiInternal.h"

namespace win::gdi {

// One face at one pixel size, rotation and style: metrics and a cache of
// rendered glyphs. Shared by every font object that asks for the same.
class FaceInstance;

struct Glyph {
  int advance = 0;  // pixels, along the baseline (unrotated)
  // Coverage bitmap (0..255) and its offset from the pen position, y down.
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> coverage;
  // Rotated text: the advance as a vector in device pixels (26.6).
  long advanceX26 = 0, advanceY26 = 0;
};

struct FaceMetrics {
  int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int aveCharWidth = 0, maxCharWidth = 0;
  int underlinePos = 0, underlineThickness = 1;  // below the baseline
  int strikePos = 0, strikeThickness = 1;        // above the baseline
  bool fixedPitch = false;
};

class Font : public GdiObject {
public:
  GdiKind Kind() const override { return GdiKind::Font; }
  LOGFONTW log;
  // Resolved on first use.
  std::shared_ptr<FaceInstance> Instance();

private:
  std::shared_ptr<FaceInstance> instance_;
};

// Glyph lookups for the text code.
const FaceMetrics& MetricsOf(FaceInstance& face);
// The font file the face was opened from.
const std::string& FileOf(const FaceInstance& face);
const Glyph& GlyphOf(FaceInstance& face, char32_t ch);
// Kerning-free advance of a run, as extents are measured.
int AdvanceOf(FaceInstance& face, char32_t ch);
// Synthesised bold adds to each advance, like the platform's overhang.
bool IsRotated(const FaceInstance& face);
double AngleOf(const FaceInstance& face);  // radians, counter-clockwise

std::u16string AnsiToWide(const char* text, int length);

// Glyph lookups by glyph index, for shaped text.
const Glyph& GlyphByIndex(FaceInstance& face, uint32_t index);
// Whether the face has a glyph of its own for the character.
bool HasChar(FaceInstance& face, char32_t ch);
// The face to draw a character the selected face lacks: the first face
// fontconfig sorts after the selected one that has it, at the same size and
// style; the selected face itself when none has it.
FaceInstance& FallbackFor(FaceInstance& face, char32_t ch);

// One shaped glyph of a run, positions in 26.6 pixels, y up as shaping
// reports it.
struct RunGlyph {
  uint32_t index = 0;
  uint32_t cluster = 0;  // code point index in the text given
  int32_t advance26 = 0, xOffset26 = 0, yOffset26 = 0;
};
// Shapes text[begin, end) with the rest of text as context; the glyphs come
// in visual order (right to left runs reversed already). `script` is an
// ISO 15924 tag as ScriptOf gives it.
void ShapeRun(FaceInstance& face, std::u32string_view text, size_t begin, size_t end, bool rtl, uint32_t script,
              std::vector<RunGlyph>& out);
// The script of a character; 0 for characters that take their neighbours'
// (spaces, digits, punctuation, combining marks).
uint32_t ScriptOf(char32_t ch);
bool IsMark(char32_t ch);

}  // namespace win::gdi
