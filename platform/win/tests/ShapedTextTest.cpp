// Text in scripts that need shaping, bidirectional ordering or another
// face's glyphs, against HarfBuzz's own tools for the same font at the same
// size: each glyph as the text calls lay it out, against hb-shape, within a
// pixel; and the ink ExtTextOut and DrawText draw, against hb-view's
// drawing, stretch of ink by stretch in the same order; and the direction
// a text reads in of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/rtl/Text.h"
#include "platform/win/Font.h"
#include "platform/win/FontInternal.h"
#include "platform/win/GdiInternal.h"
#include "platform/win/PenBrush.h"
#include "platform/win/TextShaping.h"
#include "platform/win/tests/GdiTestUtil.h"
#include "tests/support/ToolCheck.h"

namespace {

using namespace win;
using gditest::Canvas;

constexpr int kPx = 24;

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Ink as a mask, one row of bools per line.
struct Ink {
  int width = 0, height = 0;
  std::vector<uint8_t> on;
  bool At(int x, int y) const {
    return on[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Reads a binary PGM as ImageMagick writes it.
bool ReadPgm(const std::string& path, Ink& ink, std::vector<uint8_t>& gray) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> ink.width >> ink.height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255 || ink.width <= 0 || ink.height <= 0) return false;
  gray.resize(static_cast<size_t>(ink.width) * static_cast<size_t>(ink.height));
  in.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
  return static_cast<size_t>(in.gcount()) == gray.size();
}

// The reference: each piece drawn by hb-view, side by side in the order
// given (the visual order the string must show in).
bool HbViewInk(const std::string& font, const std::vector<std::string>& pieces, const char* features, Ink& ink) {
  const auto dir = std::filesystem::temp_directory_path() / ("vorix-hbview-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Ink> parts;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string png = (dir / ("p" + std::to_string(i) + ".png")).string();
    const std::string pgm = (dir / ("p" + std::to_string(i) + ".pgm")).string();
    const std::string cmd = "hb-view --font-file=" + Quote(font) + " --font-size=" + std::to_string(kPx) +
                            " --margin=0 --features=" + Quote(features) + " -O png -o " + Quote(png) + " -- " +
                            Quote(pieces[i]) + " && convert " + Quote(png) + " -colorspace Gray -depth 8 " + Quote(pgm);
    if (std::system(cmd.c_str()) != 0) return false;
    Ink part;
    std::vector<uint8_t> gray;
    if (!ReadPgm(pgm, part, gray)) return false;
    part.on.resize(gray.size());
    for (size_t k = 0; k < gray.size(); ++k) part.on[k] = gray[k] < 128;
    parts.push_back(std::move(part));
  }
  std::filesystem::remove_all(dir);
  ink.width = 0;
  ink.height = 0;
  for (const Ink& p : parts) ink.width += p.width, ink.height = std::max(ink.height, p.height);
  ink.on.assign(static_cast<size_t>(ink.width) * static_cast<size_t>(ink.height), 0);
  int x0 = 0;
  for (const Ink& p : parts) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y))
          ink.on[static_cast<size_t>(y) * static_cast<size_t>(ink.width) + static_cast<size_t>(x0 + x)] = 1;
    x0 += p.width;
  }
  return true;
}

Ink CanvasInk(const Canvas& c, int w, int h) {
  Ink ink;
  ink.width = w;
  ink.height = h;
  ink.on.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ink.on[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          ((c.At(x, y) >> 8) & 0xFF) < 128;
  return ink;
}

// Stretches of columns holding ink, from the first inked column, and the
// height of the ink.
struct Profile {
  std::vector<std::pair<int, int>> stretches;
  int inkHeight = 0;
  // Bands of rows holding ink, from the top of the ink: marks stacked on
  // their bases show as bands of their own.
  std::vector<std::pair<int, int>> bands;
};

Profile ProfileOf(const Ink& ink) {
  Profile p;
  int first = -1, top = ink.height, bottom = -1;
  bool inside = false;
  for (int x = 0; x < ink.width; ++x) {
    bool any = false;
    for (int y = 0; y < ink.height; ++y)
      if (ink.At(x, y)) {
        any = true;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    if (any && first < 0) first = x;
    if (any && !inside) p.stretches.push_back({x - first, x - first + 1});
    if (any) p.stretches.back().second = x - first + 1;
    inside = any;
  }
  p.inkHeight = bottom - top + 1;
  inside = false;
  for (int y = top; y <= bottom; ++y) {
    bool any = false;
    for (int x = 0; x < ink.width && !any; ++x) any = ink.At(x, y);
    if (any && !inside) p.bands.push_back({y - top, y - top + 1});
    if (any) p.bands.back().second = y - top + 1;
    inside = any;
  }
  return p;
}

std::string Show(const Profile& p) {
  std::ostringstream s;
  for (auto [a, b] : p.stretches) s << "[" << a << "," << b << ")";
  s << " h" << p.inkHeight << " bands";
  for (auto [a, b] : p.bands) s << "[" << a << "," << b << ")";
  return s.str();
}

// The same stretches of ink in the same order: each one's width and the
// gap before it agree within a pixel of placement and a pixel of hinting
// and anti-aliasing where the ink crosses half coverage (our glyphs are
// hinted and stand on whole pixels; hb-view's are neither). The whole line
// may drift by a pixel per few glyphs.
bool Near(const Profile& a, const Profile& b, bool stacked) {
  constexpr int kSlack = 2;
  // Heights are not placed, only hinted: a pixel apart at most, so marks
  // that fail to rise above a capital show.
  if (a.stretches.size() != b.stretches.size() || std::abs(a.inkHeight - b.inkHeight) > 1) return false;
  if (stacked && a.bands.size() != b.bands.size()) return false;
  for (size_t i = 0; i < a.stretches.size(); ++i) {
    const int wa = a.stretches[i].second - a.stretches[i].first, wb = b.stretches[i].second - b.stretches[i].first;
    const int ga = i ? a.stretches[i].first - a.stretches[i - 1].second : 0;
    const int gb = i ? b.stretches[i].first - b.stretches[i - 1].second : 0;
    if (std::abs(wa - wb) > kSlack || std::abs(ga - gb) > kSlack) return false;
  }
  return std::abs(a.stretches.back().second - b.stretches.back().second) <=
         2 + static_cast<int>(a.stretches.size()) / 3;
}

struct Row {
  const char* name;
  const char* text;                 // logical order, UTF-8
  std::vector<std::string> pieces;  // what must show, left to right
  const char* lends;                // a character whose face fontconfig names for the row
  const char* features = "";
  bool stacked = false;  // marks stack: the bands of ink must agree
  // Plain text keeps whole-pixel (hinted) advances, as it always had.
  bool plain = false;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"Hebrew", "שלום עולם", {"שלום עולם"}, "ש"},
      {"Arabic", "مرحبا بالعالم", {"مرحبا بالعالم"}, "م"},
      // Numbers and a Latin word keep their own order inside right to left.
      {"Hebrew with digits and Latin", "שלום 2024 Vorix עולם", {"עולם", " Vorix ", "2024", " ", "שלום"}, "ש"},
      // Brackets inside right to left show mirrored, each facing its word
      // (ones that keep to the line: the oracle's picture cuts descenders).
      {"Hebrew with brackets", "שלום <עולם> «טוב»", {"שלום <עולם> «טוב»"}, "ש"},
      // Decomposed: the marks must stack on their bases, above a capital too.
      {"Vietnamese",
       "Tie\xcc\x82\xcc\x81ng VIE\xcc\xa3\xcc\x82T",
       {"Tie\xcc\x82\xcc\x81ng VIE\xcc\xa3\xcc\x82T"},
       "e",
       "",
       true},
      {"Devanagari", "नमस्ते दुनिया", {"नमस्ते दुनिया"}, "न"},
      {"Chinese", "你好世界", {"你好世界"}, "你"},
      {"Thai", "สวัสดีครับ", {"สวัสดีครับ"}, "ส"},
      // Plain Latin keeps the layout it always had, without kerning.
      {"Latin", "Hello, World", {"Hello, World"}, "H", "-kern", false, true},
  };
  return rows;
}

// The file fontconfig names for a character, asked as the selected face.
std::string FileFor(const char* utf8) {
  const std::u16string w = rtl::Utf8ToWide(utf8);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(w[0]));
  return Capture(std::string("fc-match 'DejaVu Sans:charset=") + hex + "' file | sed 's/^:file=//'");
}

// One glyph as HarfBuzz places it: its origin (pen plus offset) in
// pixels, y down, and the character its cluster starts at.
struct HbGlyph {
  uint32_t index = 0;
  char32_t first = 0;
  double x = 0, y = 0;
};

std::u32string CodePoints(const std::string& utf8) {
  const std::u16string w = rtl::Utf8ToWide(utf8);
  std::u32string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// hb-shape's glyphs for the pieces side by side, in 1/64 pixel (the size
// given as 64 times the pixel size). With `wholeAdvances`, each advance is
// rounded to a whole pixel before it adds up, as hinted plain text steps.
bool HbShapeGlyphs(const std::string& font, const Row& row, std::vector<HbGlyph>& out) {
  double pen = 0;
  for (const std::string& piece : row.pieces) {
    const std::string json =
        Capture("hb-shape --font-file=" + Quote(font) + " --font-size=" + std::to_string(kPx * 64) +
                " --no-glyph-names --output-format=json --features=" + Quote(row.features) + " -- " + Quote(piece));
    size_t at = 0;
    int found = 0;
    while ((at = json.find("{\"g\":", at)) != std::string::npos) {
      unsigned g = 0, cl = 0;
      int dx = 0, dy = 0, ax = 0, ay = 0;
      if (std::sscanf(json.c_str() + at, "{\"g\":%u,\"cl\":%u,\"dx\":%d,\"dy\":%d,\"ax\":%d,\"ay\":%d}", &g, &cl, &dx,
                      &dy, &ax, &ay) != 6)
        return false;
      const std::u32string chars = CodePoints(piece);  // clusters count characters
      out.push_back({g, cl < chars.size() ? chars[cl] : 0, pen + dx / 64.0, -dy / 64.0});
      pen += row.plain ? std::round(ax / 64.0) : ax / 64.0;
      ++at;
      ++found;
    }
    if (!found) return false;
  }
  return true;
}

std::string ShowGlyphs(const std::vector<HbGlyph>& glyphs) {
  std::ostringstream s;
  for (const HbGlyph& g : glyphs) s << " " << g.index << "@" << g.x << "," << g.y;
  return s.str();
}

// Each glyph as the text calls place it, against HarfBuzz's own shaping of
// the same font at the same size (hb-shape): the same glyphs from the face
// fontconfig names, in the same visual order, each origin within a pixel.
TEST(ShapedText, EachGlyphStandsWhereHarfBuzzPlacesIt) {
  VORIX_NEED_TOOL(testtools::OnPath("hb-shape"), "hb-shape (libharfbuzz-bin)");
  LOGFONTA lf;
  lf.lfHeight = -kPx;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&lf);
  Canvas canvas(10, 10);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  auto dc = gdi::FindDC(canvas.dc());
  ASSERT_TRUE(dc && dc->s.font);
  const std::shared_ptr<gdi::FaceInstance> face = dc->s.font->Instance();
  ASSERT_TRUE(face);
  for (const Row& row : Rows()) {
    const std::string file = FileFor(row.lends);
    std::vector<HbGlyph> want;
    ASSERT_TRUE(HbShapeGlyphs(file, row, want)) << row.name;
    const std::u16string wide = rtl::Utf8ToWide(row.text);
    const std::u32string text = CodePoints(row.text);
    const gdi::ShapedLine line = gdi::ShapeLine(*face, text, gdi::LineOptions{});
    std::vector<HbGlyph> got;
    for (const gdi::PlacedGlyph& g : line.glyphs)
      got.push_back(
          {g.byChar ? 0 : g.code, g.byChar ? g.code : 0, static_cast<double>(g.x + g.dx), static_cast<double>(g.dy)});
    if (got.size() != want.size()) {
      ADD_FAILURE() << row.name << ": " << got.size() << " glyphs placed, HarfBuzz's " << want.size() << "\n  placed  "
                    << ShowGlyphs(got) << "\n  hb-shape" << ShowGlyphs(want);
      continue;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      const gdi::PlacedGlyph& g = line.glyphs[i];
      SCOPED_TRACE(std::string(row.name) + " glyph " + std::to_string(i));
      EXPECT_EQ(gdi::FileOf(*g.face), file);
      if (g.byChar)
        EXPECT_EQ(static_cast<uint32_t>(g.code), static_cast<uint32_t>(want[i].first));
      else
        EXPECT_EQ(g.code, want[i].index);
      EXPECT_LE(std::abs(got[i].x - want[i].x), 1.0) << "x " << got[i].x << " against " << want[i].x;
      EXPECT_LE(std::abs(got[i].y - want[i].y), 1.0) << "y " << got[i].y << " against " << want[i].y;
    }
    // The drawing calls lay the line out the same way: their extent is
    // the line's width.
    SIZE size{};
    GetTextExtentPoint32W(canvas.dc(), wide.c_str(), static_cast<int>(wide.size()), &size);
    EXPECT_EQ(size.cx, line.width) << row.name;
  }
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
}

TEST(ShapedText, DrawsAsHarfBuzzDoesInVisualOrder) {
  VORIX_NEED_TOOL(testtools::OnPath("hb-view"), "hb-view (libharfbuzz-bin)");
  LOGFONTA lf;
  lf.lfHeight = -kPx;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  HFONT font = CreateFontIndirectA(&lf);
  for (const Row& row : Rows()) {
    Ink expected;
    const std::string file = FileFor(row.lends);
    ASSERT_TRUE(HbViewInk(file, row.pieces, row.features, expected)) << row.name;
    const Profile want = ProfileOf(expected);
    const std::u16string text = rtl::Utf8ToWide(row.text);
    for (int call = 0; call < 2; ++call) {
      Canvas canvas(700, 80);
      HGDIOBJ old = SelectObject(canvas.dc(), font);
      SetBkMode(canvas.dc(), TRANSPARENT);
      RECT box{10, 10, 690, 78};
      if (call == 0)
        ExtTextOutW(canvas.dc(), 10, 10, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
      else
        // Unclipped: a lent face may reach above the selected face's
        // line, whose height the line keeps.
        DrawTextW(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &box,
                  DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
      SIZE size{};
      GetTextExtentPoint32W(canvas.dc(), text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(canvas.dc(), old);
      const Profile got = ProfileOf(CanvasInk(canvas, 700, 80));
      EXPECT_TRUE(Near(got, want, row.stacked)) << row.name << (call ? " DrawText" : " ExtTextOut") << "\n  drawn   "
                                                << Show(got) << "\n  hb-view " << Show(want) << " (" << file << ")";
      // What is measured is what is drawn: the extent covers the ink.
      // (hb-view rounds each piece's picture up to whole pixels).
      EXPECT_NEAR(size.cx, expected.width, 2 + static_cast<int>(row.pieces.size())) << row.name;
    }
  }
  DeleteObject(font);
}

// The direction text reads in of itself is its first strong character's;
// digits, signs and blanks lean neither way, and a character beyond the
// basic plane counts as itself, not as its two halves.
TEST(ShapedText, BaseDirectionIsTheFirstStrongCharacters) {
  const struct {
    const char16_t* text;
    int direction;
  } cases[] = {
      {u"", 0},
      {u"12 + 3 !", 0},
      {u"Vorix", 1},
      {u"\u05e9\u05dc\u05d5\u05dd", -1},
      {u"\u0645\u0631\u062d\u0628\u0627", -1},
      {u"42% \u05e9\u05dc\u05d5\u05dd Vorix", -1},
      {u"DV \u05e9\u05dc\u05d5\u05dd", 1},
      {u"\U00010800 abc", -1},    // Cypriot, written right to left
      {u"\U0001D400 \u05e9", 1},  // mathematical bold A
  };
  for (const auto& c : cases) EXPECT_EQ(TextBaseDirectionW(c.text), c.direction) << rtl::WideToUtf8(c.text);
}

}  // namespace
