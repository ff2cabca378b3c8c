#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/win/Display.h"
#include "skins/kBitmapUtils.h"
#include "skins/kLabel.h"
#include "skins/tests/SkinLinkTestUtil.h"
#include "skins/tests/SkinTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_label_test {

// Exposes the text drawing for measuring.
class TMeasuredLabel : public TkLabel {
public:
  using TkLabel::DoDrawText;
  using TkLabel::TkLabel;
};

class SkinLabelTest : public SkinFormsFixture {
protected:
  forms::TForm* NewForm() {
    auto* f = new forms::TForm(forms::Application);
    f->SetBounds(0, 0, 320, 200);
    f->SetColor(0x00E0E0E0);
    return f;
  }
  template <class Label>
  Label* Place(forms::TForm* f, int x, int y, const char* caption, bool enabled) {
    auto* l = new Label(f);
    l->SetParent(f);
    l->Font()->SetName("DejaVu Sans");
    l->Font()->SetSize(12);
    l->Font()->SetColor(forms::clBlack);
    l->SetCaption(caption);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetEnabled(enabled);
    return l;
  }
  // The colours inside a control's rectangle of the shown form.
  static std::set<uint32_t> Colours(forms::TForm* f, forms::TControl* c) {
    std::set<uint32_t> colours;
    for (uint32_t p : Pixels(f, c)) colours.insert(p & 0xFFFFFF);
    return colours;
  }
  // A control's pixels as the shown form's window holds them, row by row.
  static std::vector<uint32_t> Pixels(forms::TForm* f, forms::TControl* c) {
    auto shot = win::CaptureWindow(f->Handle());
    std::vector<uint32_t> out;
    if (!shot) return out;
    win::RECT wr;
    win::GetWindowRect(f->Handle(), &wr);
    const forms::TPoint o = c->ClientToScreen(forms::Point(0, 0));
    for (int y = 0; y < c->Height(); ++y)
      for (int x = 0; x < c->Width(); ++x) out.push_back(shot->Pixel(o.x - wr.left + x, o.y - wr.top + y));
    return out;
  }
  TkSkinManager* LoadSkin() {
    TkSkinManager* m = NewManager();
    m->SetSkinDirectory(FixtureRoot());
    m->SetSkinName("TESTSKIN");
    EXPECT_TRUE(m->SkinData().Active);
    return m;
  }
};

// $00RRGGBB of the screen for a $00BBGGRR colour.
uint32_t Screen(TColor c) { return static_cast<uint32_t>((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF)); }

TEST_F(SkinLabelTest, WithoutAManagerItPaintsLikeTheStandardLabel) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  for (bool enabled : {true, false}) {
    forms::TForm* f = NewForm();
    auto* ours = Place<TkLabel>(f, 10, 10, "Video &width:", enabled);
    auto* standard = Place<forms::TLabel>(f, 10, 60, "Video &width:", enabled);
    f->Show();
    Pump();
    ASSERT_EQ(ours->Width(), standard->Width());
    ASSERT_EQ(ours->Height(), standard->Height());
    const auto a = Pixels(f, ours), b = Pixels(f, standard);
    EXPECT_EQ(a, b) << (enabled ? "enabled" : "disabled");
    EXPECT_GT(Colours(f, ours).size(), 2u) << "text was drawn";
    delete f;
  }
}

TEST_F(SkinLabelTest, AnActiveSkinGivesItsFontColourAndAFaintDisabledText) {
  TkSkinManager* m = LoadSkin();
  const TColor skinColour = m->GlobalSectionFontColor();
  ASSERT_EQ(skinColour, 0x000000FF) << "the fixture's GLOBALINFO font colour";
  forms::TForm* f = NewForm();
  auto* skinned = Place<TkLabel>(f, 10, 10, "Height", true);
  auto* own = Place<TkLabel>(f, 10, 50, "Height", true);
  own->SetUseSkinColor(false);
  auto* faint = Place<TkLabel>(f, 10, 90, "Height", false);
  faint->SetUseSkinColor(false);
  f->Show();
  Pump();
  EXPECT_TRUE(Colours(f, skinned).count(Screen(skinColour))) << "full-coverage pixels take the skin's colour";
  EXPECT_EQ(skinned->Font()->Color(), skinColour);
  EXPECT_TRUE(Colours(f, own).count(0)) << "UseSkinColor off keeps black";
  EXPECT_EQ(own->Font()->Color(), forms::clBlack);
  // 40 per cent black over the form's grey: round(0.6 * 224) = 134.
  const std::set<uint32_t> disabled = Colours(f, faint);
  EXPECT_TRUE(disabled.count(0x868686)) << "the faint text colour";
  EXPECT_FALSE(disabled.count(0)) << "no full-strength text";
  delete f;
}

// Edge pixels of the text lie between its colour and the background, so
// only the strongest pixel tells the colour: it must be four tenths the
// font's colour over six tenths the form's, channel by channel.
TEST_F(SkinLabelTest, DisabledTextIsFourTenthsItsColourOverTheBackground) {
  LoadSkin();
  forms::TForm* f = NewForm();
  f->SetColor(0x00C0E040);  // red 0x40, green 0xE0, blue 0xC0
  auto* faint = Place<TkLabel>(f, 10, 10, "WWW Height", false);
  faint->SetUseSkinColor(false);
  faint->Font()->SetColor(0x00200080);  // red 0x80, green 0, blue 0x20
  f->Show();
  Pump();
  const uint32_t back = 0x40E0C0;
  auto distance = [back](uint32_t p) {
    int d = 0;
    for (int shift : {0, 8, 16})
      d += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((back >> shift) & 0xFF));
    return d;
  };
  uint32_t strongest = back;
  for (uint32_t p : Pixels(f, faint))
    if (distance(p & 0xFFFFFF) > distance(strongest)) strongest = p & 0xFFFFFF;
  // red 0.4 * 128 + 0.6 * 64 = 89.6, green 0.6 * 224 = 134.4,
  // blue 0.4 * 32 + 0.6 * 192 = 128.
  EXPECT_EQ(strongest, 0x5A8680u) << std::hex << strongest;
  delete f;
}

TEST_F(SkinLabelTest, RemovingTheSkinResetsTheFontColourOnlyWhenItFollowsTheSkin) {
  TkSkinManager* m = LoadSkin();
  forms::TForm* f = NewForm();
  auto* follows = Place<TkLabel>(f, 10, 10, "A", true);
  auto* keeps = Place<TkLabel>(f, 10, 50, "B", true);
  keeps->SetUseSkinColor(false);
  auto* custom = Place<TkCustomLabel>(f, 10, 90, "C", true);
  for (forms::TControl* c : {static_cast<forms::TControl*>(follows), static_cast<forms::TControl*>(keeps),
                             static_cast<forms::TControl*>(custom)}) {
    c->Font()->SetColor(forms::clBlue);
    c->Perform(SM_SKINCMD, SkinCmdWParam(SMC_REMOVESKIN), reinterpret_cast<win::LPARAM>(m));
  }
  EXPECT_EQ(follows->Font()->Color(), forms::clWindowText);
  EXPECT_EQ(keeps->Font()->Color(), forms::clBlue);
  EXPECT_EQ(custom->Font()->Color(), forms::clWindowText);
  // News of another manager changes nothing.
  follows->Font()->SetColor(forms::clBlue);
  follows->Perform(SM_SKINCMD, SkinCmdWParam(SMC_REMOVESKIN), 12345);
  EXPECT_EQ(follows->Font()->Color(), forms::clBlue);
  delete f;
}

TEST_F(SkinLabelTest, ADisabledEmptyCaptionMeasuresOneSpace) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* empty = Place<TMeasuredLabel>(f, 10, 10, "", false);
  auto* space = Place<TMeasuredLabel>(f, 10, 50, " ", false);
  f->Show();
  Pump();
  forms::TRect a{0, 0, 0, 0}, b{0, 0, 0, 0};
  empty->DoDrawText(a, win::DT_CALCRECT);
  space->DoDrawText(b, win::DT_CALCRECT);
  EXPECT_GT(a.right, 0);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(a.bottom, b.bottom);
  delete f;
}

TEST_F(SkinLabelTest, AGoneEditLabelTellsItsBoundLabel) {
  forms::TForm* f = NewForm();
  bool told = false;
  auto* l = new TkEditLabel(f);
  l->OnGone = [&] { told = true; };
  delete l;
  EXPECT_TRUE(told);
  delete f;
}

}  // namespace skin_label_test
