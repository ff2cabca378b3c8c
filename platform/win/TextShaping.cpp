// Line layout: FriBidi's embedding levels give the direction of each
// character, runs of one level, script and face are shaped by HarfBuzz,
// and the runs are reordered for display by the levels.
#include "platform/win/TextShaping.h"

#include <fribidi.h>

#include <algorithm>

namespace win::gdi {

namespace {

constexpr char32_t kLatinEnd = 0x250;

bool IsLineBreak(char32_t c) { return c == U'\r' || c == U'\n'; }

// Plain text: characters of the Latin blocks the face has, in a paragraph
// read left to right. These need neither shaping nor reordering.
bool Plain(FaceInstance& face, std::u32string_view text, bool rtlReading) {
  if (rtlReading) return false;
  for (char32_t c : text) {
    if (c >= kLatinEnd) return false;
    if (c >= 0x20 && !HasChar(face, c)) return false;
  }
  return true;
}

int PlainAdvance(FaceInstance& face, char32_t c, int x, const LineOptions& o) {
  if (c == U'\t' && o.tabWidth > 0) return (x / o.tabWidth + 1) * o.tabWidth - x;
  if (IsLineBreak(c)) return 0;
  return AdvanceOf(face, c) + o.charExtra;
}

struct Run {
  size_t begin = 0, end = 0;
  int level = 0;
  FaceInstance* face = nullptr;
  uint32_t script = 0;
};

// The face for each character: a mark, space, digit or punctuation stays
// with the face of what precedes it when that face has it, so a run lent
// by another face is not cut at every space.
std::vector<FaceInstance*> Faces(FaceInstance& base, std::u32string_view text) {
  std::vector<FaceInstance*> faces(text.size(), &base);
  FaceInstance* previous = nullptr;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    FaceInstance* f = &base;
    if (c < 0x20) {
      f = previous ? previous : &base;
    } else if (previous && previous != &base && (ScriptOf(c) == 0 || IsMark(c)) && HasChar(*previous, c)) {
      f = previous;
    } else {
      f = &FallbackFor(base, c);
    }
    faces[i] = f;
    previous = f;
  }
  return faces;
}

}  // namespace

bool NeedsShaping(FaceInstance& face, std::u32string_view text, bool rtlReading) {
  return !Plain(face, text, rtlReading);
}

int LineWidth(FaceInstance& face, std::u32string_view text, const LineOptions& o) {
  if (!Plain(face, text, o.rtlReading)) return ShapeLine(face, text, o).width;
  int x = 0;
  for (size_t i = 0; i < text.size(); ++i) x += o.dx ? o.dx[i] : PlainAdvance(face, text[i], x, o);
  return x;
}

ShapedLine ShapeLine(FaceInstance& face, std::u32string_view text, const LineOptions& o) {
  ShapedLine line;
  const size_t n = text.size();
  line.advance.resize(n);
  if (Plain(face, text, o.rtlReading)) {
    line.glyphs.reserve(n);
    int x = 0;
    for (size_t i = 0; i < n; ++i) {
      const char32_t c = text[i];
      const int step = o.dx ? o.dx[i] : PlainAdvance(face, c, x, o);
      line.glyphs.push_back({&face, true, o.tabsAsSpaces && c == U'\t' ? U' ' : c, x, 0, 0});
      line.advance[i] = step;
      x += step;
    }
    line.width = x;
    return line;
  }

  // Directions.
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, static_cast<FriBidiStrIndex>(n), types.data());
  fribidi_get_bracket_types(chars, static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
  FriBidiParType direction = o.rtlReading ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &direction,
                                           levels.data()))
    std::fill(levels.begin(), levels.end(), o.rtlReading ? 1 : 0);
  line.rtlParagraph = FRIBIDI_IS_RTL(direction);

  // Runs of one level, face and script.
  const std::vector<FaceInstance*> faces = Faces(face, text);
  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t script = ScriptOf(text[i]);
    Run* last = runs.empty() ? nullptr : &runs.back();
    if (last && last->level == levels[i] && last->face == faces[i] &&
        (!script || !last->script || script == last->script)) {
      last->end = i + 1;
      if (!last->script) last->script = script;
      continue;
    }
    runs.push_back({i, i + 1, levels[i], faces[i], script});
  }

  // Display order: from the highest level down to the lowest odd one,
  // every stretch of runs at that level or above turns around.
  int maxLevel = 0, minOdd = 1000;
  for (const Run& r : runs) {
    maxLevel = std::max(maxLevel, r.level);
    if (r.level & 1) minOdd = std::min(minOdd, r.level);
  }
  for (int level = maxLevel; level >= minOdd; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<ptrdiff_t>(i), runs.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }

  line.left_.assign(n, 0);
  line.right_.assign(n, 0);
  line.rtl_.assign(n, 0);
  for (size_t i = 0; i < n; ++i) line.rtl_[i] = levels[i] & 1;
  std::vector<RunGlyph> shaped;
  int64_t pen = 0;  // 26.6
  auto px = [](int64_t v) { return static_cast<int>((v + 32) >> 6); };
  for (const Run& r : runs) {
    shaped.clear();
    const bool rtl = r.level & 1;
    ShapeRun(*r.face, text, r.begin, r.end, rtl, r.script, shaped);
    // Glyphs of one cluster stand together; the cluster covers the
    // characters from its first to the next cluster's first.
    for (size_t g = 0; g < shaped.size();) {
      const uint32_t cluster = shaped[g].cluster;
      size_t h = g;
      while (h < shaped.size() && shaped[h].cluster == cluster) ++h;
      size_t clusterEnd = r.end;
      for (const RunGlyph& other : shaped)
        if (other.cluster > cluster && other.cluster < clusterEnd) clusterEnd = other.cluster;
      const int64_t start = pen;
      int64_t inner = 0;
      for (size_t k = g; k < h; ++k) {
        const RunGlyph& rg = shaped[k];
        PlacedGlyph pg;
        pg.face = r.face;
        pg.code = rg.index;
        // The origin is rounded once, offset included, so a mark stands
        // within half a pixel of where the font puts it.
        pg.x = px(start + inner);
        pg.dx = px(start + inner + rg.xOffset26) - pg.x;
        pg.dy = -px(rg.yOffset26);
        // Tabs and line breaks show nothing.
        if (text[cluster] >= 0x20) line.glyphs.push_back(pg);
        inner += rg.advance26;
      }
      int64_t end = start + inner;
      const size_t count = clusterEnd - cluster;
      if (o.dx) {
        int64_t sum = 0;
        for (size_t k = cluster; k < clusterEnd; ++k) sum += o.dx[k];
        end = start + sum * 64;
      } else if (text[cluster] == U'\t' && o.tabWidth > 0) {
        const int x = px(start);
        end = static_cast<int64_t>((x / o.tabWidth + 1) * o.tabWidth) * 64;
      } else if (IsLineBreak(text[cluster])) {
        end = start;
      } else {
        end += static_cast<int64_t>(o.charExtra) * 64 * static_cast<int64_t>(count);
      }
      // The cluster's width is shared among its characters, in reading
      // order, so a caret can stand inside a ligature.
      const int x0 = px(start), x1 = px(end);
      for (size_t k = 0; k < count; ++k) {
        const size_t ci = cluster + k;
        const int a = x0 + static_cast<int>((x1 - x0) * static_cast<int64_t>(k) / static_cast<int64_t>(count));
        const int b = x0 + static_cast<int>((x1 - x0) * static_cast<int64_t>(k + 1) / static_cast<int64_t>(count));
        if (rtl) {
          line.left_[ci] = x1 - (b - x0);
          line.right_[ci] = x1 - (a - x0);
        } else {
          line.left_[ci] = a;
          line.right_[ci] = b;
        }
        line.advance[ci] = b - a;
      }
      pen = end;
      g = h;
    }
  }
  line.width = px(pen);
  return line;
}

std::pair<int, int> ShapedLine::Span(size_t index) const {
  if (!left_.empty()) return {left_[index], right_[index]};
  int x = 0;
  for (size_t i = 0; i < index; ++i) x += advance[i];
  return {x, x + advance[index]};
}

int ShapedLine::CaretX(size_t pos) const {
  const size_t n = advance.size();
  if (n == 0) return 0;
  if (left_.empty()) {
    int x = 0;
    for (size_t i = 0; i < pos && i < n; ++i) x += advance[i];
    return x;
  }
  if (pos < n) return rtl_[pos] ? right_[pos] : left_[pos];
  return rtl_[n - 1] ? left_[n - 1] : right_[n - 1];
}

size_t ShapedLine::PositionAt(int x) const {
  const size_t n = advance.size();
  if (n == 0) return 0;
  if (left_.empty()) {
    int a = 0;
    for (size_t i = 0; i < n; ++i) {
      const int b = a + advance[i];
      if (x < b) return x < (a + b + 1) / 2 ? i : i + 1;
      a = b;
    }
    return n;
  }
  size_t leftmost = 0, rightmost = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto [a, b] = Span(i);
    if (x >= a && x < b) {
      const bool before = x < (a + b + 1) / 2;
      return IsRtl(i) == before ? i + 1 : i;
    }
    if (a < Span(leftmost).first) leftmost = i;
    if (b >= Span(rightmost).second) rightmost = i;
  }
  if (x < Span(leftmost).first || x < 0) return IsRtl(leftmost) ? leftmost + 1 : leftmost;
  return IsRtl(rightmost) ? rightmost : rightmost + 1;
}

}  // namespace win::gdi

namespace win {

int TextBaseDirectionW(std::u16string_view text) {
  std::vector<FriBidiChar> chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    FriBidiChar c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    chars.push_back(c);
  }
  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(chars.size()), types.data());
  const FriBidiParType direction = fribidi_get_par_direction(types.data(), static_cast<FriBidiStrIndex>(types.size()));
  return FRIBIDI_IS_RTL(direction) ? -1 : direction == FRIBIDI_PAR_LTR ? 1 : 0;
}

}  // namespace win
