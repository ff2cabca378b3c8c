/*
 * Checks skin text drawing pixel by pixel. Each test draws a string through DrawSkinText or
 * DrawControlText on one bitmap, paints the expected colour layers on a second one with plain
 * DrawTextA calls, and compares the two. Both bitmaps start from the same paper, size and font, so
 * the expected glyphs come from the same text engine and no stored image is needed. The colours
 * come from a section that the fixture appends to the manager's tables, and its index is what the
 * drawing routines receive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinText.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;

namespace skin_text_test {

struct TextFixture {
  std::unique_ptr<TkSkinManager> manager = std::make_unique<TkSkinManager>(nullptr);
  int32_t index = -1;
  TextFixture() {
    manager->SetSkinDirectory(skins::testutil::FixtureRoot());
    manager->SetSkinName("TESTSKIN");
    TkGeneralData s;
    s.SectionName = "K3TEXT";
    // Colours are $00BBGGRR, so left is red, top green and right blue. A side set to -1 has no
    // contour: the normal state lacks the bottom one, the hot state has the bottom one alone. The
    // layer lists in the tests repeat these values and must change with them.
    s.TCLeft = 0x0000FF, s.TCTop = 0x00FF00, s.TCRight = 0xFF0000, s.TCBottom = -1, s.FontColor = 0x202020;
    s.HotTCLeft = -1, s.HotTCTop = -1, s.HotTCRight = -1, s.HotTCBottom = 0x00FFFF, s.HotFontColor = 0x800080;
    manager->Tables().Sections.push_back(s);
    // The section was appended last, so its index is the size less one, however many sections the
    // fixture skin brings.
    index = static_cast<int32_t>(manager->Sections().size()) - 1;
  }
};

std::unique_ptr<forms::TBitmap> Paper() {
  auto b = skins::testutil::Bitmap24(80, 40, forms::clWhite);
  b->Canvas()->Font()->SetName("DejaVu Sans");
  b->Canvas()->Font()->SetSize(14);
  return b;
}

// The text drawn at (dx, dy) off the rectangle in each colour, in order.
void Reference(forms::TBitmap* b, const char* text, forms::TRect r,
               std::initializer_list<std::tuple<TColor, int, int>> layers) {
  // With an opaque background each layer would wipe out the ones below it. Layers are painted in
  // list order, so the text's own colour has to come last to lie over its contour.
  win::HDC dc = b->Canvas()->Handle();
  win::SetBkMode(dc, win::TRANSPARENT);
  for (auto [colour, dx, dy] : layers) {
    forms::TRect at{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    win::SetTextColor(dc, forms::ColorToRGB(colour));
    win::DrawTextA(dc, text, -1, &at, 0);
  }
}

// Compares width times three bytes per row, which leaves out any padding at the row ends. Both
// bitmaps must be 24-bit and of equal size, since b is read with a's dimensions.
bool SamePixels(forms::TBitmap* a, forms::TBitmap* b) {
  for (int y = 0; y < a->Height(); ++y)
    if (std::memcmp(PixelAddress(a, 0, y), PixelAddress(b, 0, y), static_cast<size_t>(a->Width()) * 3) != 0)
      return false;
  return true;
}

TEST(SkinTextTest, ContourColoursLieOnePixelOffInTheirDirections) {
  TextFixture f;
  struct Case {
    const char* name;
    bool hot;
    std::initializer_list<std::tuple<TColor, int, int>> layers;
  } cases[] = {
      {"normal: left, top, right, no bottom",
       false,
       {{0x0000FF, -1, 0}, {0x00FF00, 0, -1}, {0xFF0000, 1, 0}, {0x202020, 0, 0}}},
      {"hot: bottom only", true, {{0x00FFFF, 0, 1}, {0x800080, 0, 0}}},
  };
  for (const Case& c : cases) {
    auto actual = Paper();
    auto expected = Paper();
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32(actual->Canvas()->Handle(), "Hl", 2, &size);
    forms::TRect r = forms::Rect(10, 4, 70, 36);
    DrawSkinText(actual->Canvas(), "Hl", true, f.manager.get(), c.hot, f.index, 0, r);
    // Left-aligned, centred vertically in its own size; back one pixel
    // larger on every side.
    const int top = 4 + (32 - size.cy) / 2;
    EXPECT_EQ(r.left, 9) << c.name;
    EXPECT_EQ(r.right, 10 + size.cx + 1) << c.name;
    EXPECT_EQ(r.top, top - 1) << c.name;
    // The reference uses the text's own box, without the one-pixel margin returned in r. A text 22
    // high gets top 4 + (32 - 22) / 2 = 9 and bottom 36 - 5 = 31.
    Reference(expected.get(), "Hl", forms::Rect(10, top, 10 + size.cx, 36 - (32 - size.cy) / 2), c.layers);
    EXPECT_TRUE(SamePixels(actual.get(), expected.get())) << c.name;
  }
}

TEST(SkinTextTest, DisabledTextIsEngravedAndNothingHappensWithoutASection) {
  TextFixture f;
  auto actual = Paper();
  auto expected = Paper();
  forms::TRect r = forms::Rect(10, 4, 70, 36);
  DrawSkinText(actual->Canvas(), "Ok", false, f.manager.get(), false, f.index, win::DT_WORDBREAK, r);
  EXPECT_EQ(r.left, 10) << "word-broken text keeps the caller's rectangle";
  // The highlight goes down first, one pixel right and below, and the shadow colour then covers it
  // where they overlap.
  Reference(expected.get(), "Ok", forms::Rect(10, 4, 70, 36),
            {{forms::clBtnHighlight, 1, 1}, {forms::clBtnShadow, 0, 0}});
  EXPECT_TRUE(SamePixels(actual.get(), expected.get()));

  auto untouched = Paper();
  auto blank = Paper();
  forms::TRect same = forms::Rect(10, 4, 70, 36);
  DrawSkinText(untouched->Canvas(), "Ok", true, f.manager.get(), false, 9999, 0, same);
  EXPECT_EQ(same.left, 10);
  EXPECT_TRUE(SamePixels(untouched.get(), blank.get()));
}

// A control whose link the text routine reads: its font in DejaVu Sans.
struct TextControl {
  skins::testutil::TSpyWinControl control{nullptr};
  explicit TextControl(TkSkinManager* manager, int32_t index, const char* section = nullptr) {
    control.Font()->SetName("DejaVu Sans");
    control.Font()->SetSize(14);
    control.Font()->SetColor(0x00A000);
    if (section) control.link.SetSkinSection(section);
    control.link.SetSkinManager(manager);
    // Set after the manager, so the index given here stands whatever the link did on receiving its
    // manager.
    control.link.SectionIndex = index;
  }
};

TEST(SkinTextTest, ControlTextFollowsTheLinkAndStaysInsideItsRectangle) {
  TextFixture f;
  f.manager->Tables().Sections[f.index].SectionName = "WEBBUTTON";
  struct Case {
    const char* name;
    bool skinned, hot, customFont, underlined;
    std::initializer_list<std::tuple<TColor, int, int>> layers;
  } cases[] = {
      {"no skin: the control's font colour", false, false, false, false, {{0x00A000, 0, 0}}},
      {"skinned: contour and font colour",
       true,
       false,
       false,
       false,
       {{0x0000FF, -1, 0}, {0x00FF00, 0, -1}, {0xFF0000, 1, 0}, {0x202020, 0, 0}}},
      {"skinned, custom font: its own colour alone", true, false, true, false, {{0x00A000, 0, 0}}},
      {"hot web button: underlined", true, true, false, true, {{0x00FFFF, 0, 1}, {0x800080, 0, 0}}},
  };
  for (const Case& c : cases) {
    TextControl t(c.skinned ? f.manager.get() : nullptr, c.skinned ? f.index : -1, "WEBBUTTON");
    if (!c.skinned) t.control.link.SectionIndex = -1;
    t.control.link.SetCustomFont(c.customFont);
    auto actual = Paper();
    // Narrower than the text: nothing may reach past it.
    const forms::TRect clip = forms::Rect(10, 4, 24, 36);
    forms::TRect r = clip;
    DrawControlText(actual->Canvas(), "Hlw", true, c.hot, &t.control.link, 0, r);

    auto expected = Paper();
    // Takes over the control's font so that both the measuring and the reference glyphs match; the
    // underline must be added before the extent is read.
    expected->Canvas()->Font()->Assign(t.control.Font());
    if (c.underlined) expected->Canvas()->Font()->SetStyle(forms::TFontStyles{forms::fsUnderline});
    win::SIZE size{0, 0};
    win::GetTextExtentPoint32(expected->Canvas()->Handle(), "Hlw", 3, &size);
    forms::TRect at = clip;
    if (c.skinned) {
      const int top = 4 + (32 - size.cy) / 2;
      at = forms::Rect(10, top, 10 + size.cx, 36 - (32 - size.cy) / 2);
      // The skinned routine reports the full text box plus its margin even where that is wider
      // than the rectangle passed in. Only the painting is held to the clip.
      EXPECT_EQ(r, forms::Rect(at.left - 1, at.top - 1, at.right + 1, at.bottom + 1)) << c.name;
    } else {
      EXPECT_EQ(r, clip) << c.name;
    }
    Reference(expected.get(), "Hlw", at, c.layers);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) {
        // The reference is painted from the full text box, so its pixels count only inside the
        // clip: columns 10 to 23 and rows 4 to 35. Outside, the paper must still be white.
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        const TColor want = inside ? skins::testutil::Pixel24(*expected, x, y) : forms::clWhite;
        // ASSERT ends the test at the first wrong pixel, where EXPECT could report up to 3200 per
        // case.
        ASSERT_EQ(skins::testutil::Pixel24(*actual, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

}  // namespace skin_text_test
