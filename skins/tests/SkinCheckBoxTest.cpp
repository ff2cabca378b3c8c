#include <gtest/gtest.h>

#include "platform/forms/StdCtrls.h"
#include "platform/win/Input.h"
#include "skins/kCheckBox.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_check_box_test {

class SkinCheckBoxTest : public SkinButtonsFixture {
protected:
  // The state after each user action, and the clicks it fired.
  struct Trace {
    std::vector<forms::TCheckBoxState> states;
    int clicks = 0;
    friend bool operator==(const Trace&, const Trace&) = default;
  };
  template <class C>
  Trace Drive(C* c) {
    Trace t;
    c->OnClick = [&t](forms::TObject*) { ++t.clicks; };
    Click(c, 6, 8);
    t.states.push_back(c->State());
    c->SetFocus();
    Pump();
    Key(win::VK_SPACE);
    t.states.push_back(c->State());
    const win::POINT p = At(c, 6, 8);
    win::InjectDoubleClick(p.x, p.y);
    Pump();
    t.states.push_back(c->State());
    c->OnClick = nullptr;
    return t;
  }
};

TEST_F(SkinCheckBoxTest, WithoutASkinItActsAndPaintsAsTheStandardCheckBox) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  forms::TForm* f = NewForm();
  auto* ours = Place<TkCheckBox>(f, 10, 10, 140, 17, "Fixed frame rate");
  auto* standard = Place<forms::TCheckBox>(f, 10, 60, 140, 17, "Fixed frame rate");
  f->Show();
  Pump();
  EXPECT_EQ(ours->Width(), 140) << "no sizing of its own without a skin";
  EXPECT_EQ(Pixels(f, ours), Pixels(f, standard));
  const Trace a = Drive(ours), b = Drive(standard);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.states.front(), forms::cbChecked) << "a click checks it";
  EXPECT_GE(a.clicks, 3);
  ours->SetChecked(true);
  standard->SetChecked(true);
  ours->SetFocus();
  Pump();
  const auto oursFocused = Pixels(f, ours);
  standard->SetFocus();
  Pump();
  EXPECT_EQ(oursFocused, Pixels(f, standard)) << "checked and focused";
}

TEST_F(SkinCheckBoxTest, ReadOnlyIgnoresClicksSpaceAndDoubleClicksAndFiresNothing) {
  // Unskinned, as the program has it; then skinned.
  for (bool skinned : {false, true}) {
    if (skinned) LoadSkin();
    forms::TForm* f = NewForm();
    auto* c = Place<TkCheckBox>(f, 10, 10, 140, 20, "Read only");
    if (skinned) c->SkinData()->SetSkinSection("BUTTON");
    ASSERT_EQ(c->Skinned(), skinned);
    c->SetReadOnly(true);
    f->Show();
    Pump();
    const Trace t = Drive(c);
    EXPECT_EQ(t.states, std::vector<forms::TCheckBoxState>(3, forms::cbUnchecked)) << skinned;
    EXPECT_EQ(t.clicks, 0) << skinned;
    EXPECT_TRUE(c->Focused()) << "the box still takes the focus";
    // Code still sets it.
    c->SetChecked(true);
    EXPECT_TRUE(c->Checked());
    c->SetReadOnly(false);
    Click(c, 6, 8);
    EXPECT_FALSE(c->Checked()) << "writable again " << skinned;
    delete f;
  }
}

TEST_F(SkinCheckBoxTest, CheckedSetWhileTheFormIsReadIsIgnored) {
  forms::TForm* f = NewForm();
  auto* c = Place<TkCheckBox>(f, 10, 10, 140, 17, "Box");
  c->BeginLoad();
  c->SetChecked(true);
  EXPECT_FALSE(c->Checked());
  c->EndLoad();
  c->SetChecked(true);
  EXPECT_TRUE(c->Checked());
}

TEST_F(SkinCheckBoxTest, MultiLineAndAutoSizeExcludeEachOther) {
  forms::TForm* f = NewForm();
  auto* c = Place<TkCheckBox>(f, 10, 10, 140, 17, "Box");
  EXPECT_TRUE(c->AutoSize());
  c->SetMultiLine(true);
  EXPECT_TRUE(c->MultiLine());
  EXPECT_FALSE(c->AutoSize()) << "wrapping turns sizing off";
  c->SetAutoSize(true);
  c->Invalidate();
  EXPECT_FALSE(c->MultiLine()) << "with sizing on, an invalidation turns wrapping off";
}

TEST_F(SkinCheckBoxTest, SkinnedItShowsTheGlyphFrameOfItsStateAndSizesToGlyphAndCaption) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* edit = Place<forms::TEdit>(f, 10, 150, 90, 24, "");
  auto* c = Place<TkCheckBox>(f, 10, 10, 140, 40, "Glyph box");
  c->SkinData()->SetSkinSection("BUTTON");
  auto frames = ThreeFrames();
  c->SetGlyphChecked(frames.get());
  c->SetChecked(true);
  f->Show();
  edit->SetFocus();
  Pump();
  ASSERT_TRUE(c->Skinned());
  // Glyph plus margins, caption plus indent and its gap; the taller of
  // glyph and caption plus margins and two.
  forms::TCanvas* canvas = c->SkinData()->CacheBitmap()->Canvas();
  canvas->Font()->Assign(c->Font());
  const forms::TSize text = canvas->TextExtent("Glyph box");
  EXPECT_EQ(c->Width(), 10 + 2 * 2 + text.cx + 8);
  EXPECT_EQ(c->Height(), std::max(10, static_cast<int>(text.cy)) + 2 * 2 + 2);
  const forms::TRect g = c->GlyphRect();
  EXPECT_EQ(g.left, 2);
  EXPECT_EQ(g.right - g.left, 10);
  EXPECT_EQ(g.top, (c->Height() - 10) / 2);
  auto glyphCentre = [&] {
    c->Repaint();
    Pump();
    return Pixel24(*c->SkinData()->CacheBitmap(), g.left + 5, g.top + 5);
  };
  EXPECT_EQ(glyphCentre(), 0x000000FF) << "normal: the first frame";
  c->SetFocus();
  Pump();
  EXPECT_EQ(glyphCentre(), 0x0000FF00) << "focused: the active frame";
  MoveTo(c, g.left + 5, g.top + 5);
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_TRUE(c->Pressed());
  EXPECT_EQ(glyphCentre(), 0x00FF0000) << "pressed: the third frame";
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_FALSE(c->Checked()) << "released over it: toggled";
  // An unchecked box without its own bitmap draws no glyph there.
  const TColor unchecked = glyphCentre();
  EXPECT_NE(unchecked, 0x000000FF);
  EXPECT_NE(unchecked, 0x0000FF00);
  EXPECT_NE(unchecked, 0x00FF0000);
}

// The caption stands after the glyph, its margin, its indent and a gap of
// four; on the other side, it ends that far from the right. With the focus
// a dotted frame surrounds it, a pixel outside the caption's rectangle.
TEST_F(SkinCheckBoxTest, TheCaptionKeepsItsIndentFromTheGlyphAndTheFocusFrameSurroundsIt) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* edit = Place<forms::TEdit>(f, 10, 150, 90, 24, "");
  auto* c = Place<TkCheckBox>(f, 10, 10, 200, 30, "Indented");
  c->SkinData()->SetSkinSection("BUTTON");
  c->SetAutoSize(false);
  c->SetBounds(10, 10, 200, 30);
  auto frames = ThreeFrames();
  c->SetGlyphChecked(frames.get());
  c->SetGlyphUnChecked(frames.get());
  f->Show();
  edit->SetFocus();
  Pump();
  ASSERT_TRUE(c->Skinned());
  ASSERT_EQ(c->Width(), 200);
  auto cache = [&] {
    c->Repaint();
    Pump();
    forms::TBitmap* b = c->SkinData()->CacheBitmap();
    std::vector<TColor> px;
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) px.push_back(Pixel24(*b, x, y));
    return px;
  };
  // The columns where the caption put ink: the first and the last that
  // differ from the box drawn without it.
  auto inkColumns = [&] {
    const std::vector<TColor> with = cache();
    c->SetCaption("");
    const std::vector<TColor> without = cache();
    c->SetCaption("Indented");
    int first = INT32_MAX, last = -1;
    for (size_t i = 0; i < with.size(); ++i)
      if (with[i] != without[i]) {
        const int x = static_cast<int>(i % 200);
        first = std::min(first, x), last = std::max(last, x);
      }
    return std::pair{first, last};
  };
  constexpr int kGlyph = 10, kMargin = 2;
  for (int indent : {0, 14}) {
    SCOPED_TRACE(indent);
    c->SetTextIndent(indent);
    const int start = kGlyph + indent + kMargin + 4;
    c->SetAlignment(forms::taRightJustify);
    const auto [first, last] = inkColumns();
    EXPECT_GE(first, start);
    EXPECT_LE(first, start + 2) << "the first stroke within a pixel or two of its start";
    c->SetAlignment(forms::taLeftJustify);
    const auto [lFirst, lLast] = inkColumns();
    EXPECT_LT(lLast, 200 - start - 2);
    EXPECT_GE(lLast, 200 - start - 2 - 3) << "right-aligned to the glyph's side";
    EXPECT_GT(lLast - lFirst, 20);
  }

  // With the focus, black dots three apart outline the caption, a pixel or
  // two clear of its ink on every side; none without it, or when the focus
  // is not to be shown.
  c->SetTextIndent(5);
  c->SetAlignment(forms::taRightJustify);
  const std::vector<TColor> with = cache();
  c->SetCaption("");
  const std::vector<TColor> without = cache();
  c->SetCaption("Indented");
  int inkLeft = 200, inkRight = -1, inkTop = 30, inkBottom = -1;
  for (size_t i = 0; i < with.size(); ++i)
    if (with[i] != without[i]) {
      const int x = static_cast<int>(i % 200), y = static_cast<int>(i / 200);
      inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
      inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
    }
  ASSERT_GT(inkRight, inkLeft);
  struct Dots {
    int left = 200, right = -1, top = 30, bottom = -1, count = 0;
  };
  // Black pixels right of the glyph that the unfocused box does not have.
  auto dots = [&](const std::vector<TColor>& px) {
    Dots d;
    for (size_t i = 0; i < px.size(); ++i) {
      const int x = static_cast<int>(i % 200), y = static_cast<int>(i / 200);
      if (x < kGlyph + kMargin || px[i] != 0 || with[i] == 0) continue;
      d.left = std::min(d.left, x), d.right = std::max(d.right, x);
      d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
      ++d.count;
    }
    return d;
  };
  EXPECT_EQ(dots(with).count, 0);
  c->SetFocus();
  Pump();
  ASSERT_TRUE(c->Focused());
  const std::vector<TColor> focused = cache();
  const Dots d = dots(focused);
  EXPECT_LT(d.left, inkLeft);
  EXPECT_GE(d.left, inkLeft - 3);
  EXPECT_GT(d.right, inkRight);
  EXPECT_LE(d.right, inkRight + 4);
  EXPECT_LT(d.top, inkTop);
  EXPECT_GT(d.bottom, inkBottom);
  // Every third pixel of the top and bottom rows, every third of the sides.
  auto black = [&](int x, int y) { return focused[static_cast<size_t>(y * 200 + x)] == 0; };
  for (int x = d.left; x <= d.right - 3; x += 3) {
    EXPECT_TRUE(black(x, d.top)) << x;
    EXPECT_TRUE(black(x, d.bottom)) << x;
  }
  for (int y = d.top; y <= d.bottom; y += 3) {
    EXPECT_TRUE(black(d.left, y)) << y;
    EXPECT_TRUE(black(d.right, y)) << y;
  }
  c->SetShowFocus(false);
  EXPECT_EQ(dots(cache()).count, 0) << "no frame when the focus is not to be shown";
}

TEST_F(SkinCheckBoxTest, AnImageListAloneIsTheGlyphSourceForBothStates) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* c = Place<TkCheckBox>(f, 10, 10, 140, 40, "Listed");
  c->SkinData()->SetSkinSection("BUTTON");
  forms::TImageList list(nullptr, 30, 20);
  auto frames = ThreeFrames();
  list.Add(frames.get(), nullptr);
  EXPECT_EQ(c->ImgChecked(), 0);
  EXPECT_EQ(c->ImgUnchecked(), 0);
  c->SetImages(&list);
  f->Show();
  Pump();
  const forms::TRect g = c->GlyphRect();
  EXPECT_EQ(g.right - g.left, 10) << "a third of the list's width";
  EXPECT_EQ(g.bottom - g.top, 10) << "half its height";
  for (bool checked : {false, true}) {
    c->SetChecked(checked);
    c->Repaint();
    Pump();
    EXPECT_EQ(Pixel24(*c->SkinData()->CacheBitmap(), g.left + 5, g.top + 5), 0x000000FF) << checked;
  }
  c->SetImages(nullptr);
}

}  // namespace skin_check_box_test
