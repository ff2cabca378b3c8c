#include <gtest/gtest.h>

#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinText.h"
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
    s.TCLeft = 0x0000FF, s.TCTop = 0x00FF00, s.TCRight = 0xFF0000, s.TCBottom = -1, s.FontColor = 0x202020;
    s.HotTCLeft = -1, s.HotTCTop = -1, s.HotTCRight = -1, s.HotTCBottom = 0x00FFFF, s.HotFontColor = 0x800080;
    manager->Tables().Sections.push_back(s);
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
  win::HDC dc = b->Canvas()->Handle();
  win::SetBkMode(dc, win::TRANSPARENT);
  for (auto [colour, dx, dy] : layers) {
    forms::TRect at{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    win::SetTextColor(dc, forms::ColorToRGB(colour));
    win::DrawTextA(dc, text, -1, &at, 0);
  }
}

bool SamePixels(forms::TBitmap* a, forms::TBitmap* b) {
  for (int y = 0; y < a->Height(); ++y)
    if (std::memcmp(PixelAddress(a, 0, y), PixelAddress(b, 0, y), static_cast<size_t>(a->Width()) * 3) != 0) return false;
  return true;
}

TEST(SkinTextTest, ContourColoursLieOnePixelOffInTheirDirections) {
  TextFixture f;
  struct Case {
    const char* name;
    bool hot;
    std::initializer_list<std::tuple<TColor, int, int>> layers;
  } cases[] = {
      {"normal: left, top, right, no bottom", false, {{0x0000FF, -1, 0}, {0x00FF00, 0, -1}, {0xFF0000, 1, 0}, {0x202020, 0, 0}}},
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
  Reference(expected.get(), "Ok", forms::Rect(10, 4, 70, 36), {{forms::clBtnHighlight, 1, 1}, {forms::clBtnShadow, 0, 0}});
  EXPECT_TRUE(SamePixels(actual.get(), expected.get()));

  auto untouched = Paper();
  auto blank = Paper();
  forms::TRect same = forms::Rect(10, 4, 70, 36);
  DrawSkinText(untouched->Canvas(), "Ok", true, f.manager.get(), false, 9999, 0, same);
  EXPECT_EQ(same.left, 10);
  EXPECT_TRUE(SamePixels(untouched.get(), blank.get()));
}

}  // namespace skin_text_test
