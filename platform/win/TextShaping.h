#pragma once
// One line of text laid out as it is shown: split into runs by direction,
// script and face, each run shaped, the runs placed in visual order. Every
// call that draws or measures text goes through here, so what is measured
// is what is drawn. Plain left-to-right Latin that needs no shaping keeps
// the per-character layout it always had.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/FontInternal.h"

namespace win::gdi {

struct PlacedGlyph {
  FaceInstance* face = nullptr;  // the selected face or the one lending the glyph
  bool byChar = false;           // `code` is a character, drawn as plain text is
  uint32_t code = 0;             // glyph index, or the character
  int x = 0;                     // pen position from the line's left edge
  int dx = 0, dy = 0;            // offset from the pen, y down
};

struct LineOptions {
  // The paragraph reads right to left; otherwise its first strong
  // character decides.
  bool rtlReading = false;
  const int* dx = nullptr;  // the caller's step for each character
  int charExtra = 0;
  int tabWidth = 0;  // > 0: a tab steps to the next multiple
  bool tabsAsSpaces = false;
};

class ShapedLine {
public:
  std::vector<PlacedGlyph> glyphs;  // visual order
  int width = 0;
  bool rtlParagraph = false;
  // Each character's step in logical order (a shaped cluster's width is
  // shared among its characters); the sum is the width.
  std::vector<int> advance;

  // Where the caret stands for a logical position (0..size).
  int CaretX(size_t pos) const;
  // The visual span of a character.
  std::pair<int, int> Span(size_t index) const;
  // The logical position nearest to x.
  size_t PositionAt(int x) const;
  bool IsRtl(size_t index) const { return !rtl_.empty() && rtl_[index]; }

private:
  friend ShapedLine ShapeLine(FaceInstance& face, std::u32string_view text, const LineOptions& options);
  // Filled for shaped text only; plain text runs left to right from 0.
  std::vector<int> left_, right_;
  std::vector<uint8_t> rtl_;
};

// True when the text needs more than one face's glyphs laid side by side.
bool NeedsShaping(FaceInstance& face, std::u32string_view text, bool rtlReading);
ShapedLine ShapeLine(FaceInstance& face, std::u32string_view text, const LineOptions& options);
// The width alone, without placing glyphs where the text is plain.
int LineWidth(FaceInstance& face, std::u32string_view text, const LineOptions& options);

}  // namespace win::gdi
