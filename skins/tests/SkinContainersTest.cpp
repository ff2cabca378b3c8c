#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Api.h"
#include "skins/kGroupBox.h"
#include "skins/kPanel.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_containers_test {

class SkinContainersTest : public SkinButtonsFixture {};

TEST_F(SkinContainersTest, WithoutASkinTheGroupBoxPaintsAsTheStandardOneAndItsOffsetMovesItsClientArea) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  forms::TForm* f = NewForm();
  auto* ours = Place<TkGroupBox>(f, 10, 10, 150, 90, "ASF Settings");
  auto* standard = Place<forms::TGroupBox>(f, 180, 10, 150, 90, "ASF Settings");
  auto* inOurs = Place<forms::TPanel>(ours, 0, 0, 10, 20, "");
  inOurs->SetAlign(forms::alTop);
  auto* inStandard = Place<forms::TPanel>(standard, 0, 0, 10, 20, "");
  inStandard->SetAlign(forms::alTop);
  f->Show();
  Pump();
  EXPECT_EQ(Pixels(f, ours), Pixels(f, standard));
  EXPECT_EQ(inOurs->BoundsRect(), inStandard->BoundsRect());
  const int top = inOurs->Top();
  ours->SetCaptionYOffset(10);
  Pump();
  EXPECT_EQ(inOurs->Top(), top + 10) << "the client area starts 10 pixels lower";
  EXPECT_EQ(inOurs->Width(), inStandard->Width());
  ours->SetCaptionYOffset(0);
  Pump();
  EXPECT_EQ(inOurs->Top(), top);
}

TEST_F(SkinContainersTest, TheCaptionPlateFollowsItsLayoutAndStaysInsideTheBox) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* g = Place<TkGroupBox>(f, 10, 10, 150, 90, "Wide caption that does not fit");
  g->SkinData()->SetSkinSection("PANEL");
  f->Show();
  Pump();
  ASSERT_TRUE(g->Skinned());
  forms::TCanvas* c = g->SkinData()->CacheBitmap()->Canvas();
  c->Font()->Assign(g->Font());
  const int height = std::max(4, c->TextHeight("W")) + 2;
  g->SetCaptionLayout(TkGroupBox::clTopCenter);
  forms::TRect r = g->CaptionRect();
  EXPECT_EQ(r.left, 0) << "a caption wider than the box starts at its left edge";
  EXPECT_EQ(r.right, 150) << "and is cut at its width";
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, height);
  g->SetCaption("Ab");
  const int t = c->TextWidth("Ab");
  const struct {
    TkGroupBox::TkCaptionLayout layout;
    int left;
  } table[] = {{TkGroupBox::clTopLeft, 6},
               {TkGroupBox::clTopCenter, (150 - t - 10) / 2},
               {TkGroupBox::clTopRight, 150 - t - 14}};
  for (const auto& row : table) {
    g->SetCaptionLayout(row.layout);
    r = g->CaptionRect();
    EXPECT_EQ(r.left, row.left) << row.layout;
    EXPECT_EQ(r.right, row.left + t + 8) << row.layout;
  }
  // A negative offset raises the plate.
  g->SetCaptionYOffset(-3);
  r = g->CaptionRect();
  EXPECT_EQ(r.top, -3);
  EXPECT_EQ(r.bottom, height - 3);
}

TEST_F(SkinContainersTest, PanelOnPaintDrawsOverTheStandardPanelOrOnTheSkinCache) {
  forms::TForm* f = NewForm();
  auto* plain = Place<TkPanel>(f, 10, 10, 60, 40, "");
  auto* standard = Place<forms::TPanel>(f, 80, 10, 60, 40, "");
  int calls = 0;
  plain->OnPaint = [&calls](forms::TObject*, forms::TCanvas* c) {
    ++calls;
    c->Brush()->SetColor(0x000000FF);
    c->FillRect(forms::Rect(20, 10, 30, 20));
  };
  f->Show();
  Pump();
  EXPECT_GE(calls, 1);
  const auto a = Pixels(f, plain), b = Pixels(f, standard);
  ASSERT_EQ(a.size(), b.size());
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool drawn = x >= 20 && x < 30 && y >= 10 && y < 20;
      ASSERT_EQ(a[y * 60 + x], drawn ? 0xFF0000u : b[y * 60 + x]) << x << "," << y;
    }
  delete f;

  LoadSkin();
  f = NewForm();
  auto* skinned = Place<TkPanel>(f, 10, 10, 60, 40, "");
  calls = 0;
  forms::TCanvas* seen = nullptr;
  skinned->OnPaint = [&](forms::TObject*, forms::TCanvas* c) {
    ++calls;
    seen = c;
  };
  f->Show();
  Pump();
  ASSERT_TRUE(skinned->Skinned());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, skinned->SkinData()->CacheBitmap()->Canvas()) << "the handler draws on the cache";
  win::InvalidateRect(skinned->Handle(), nullptr, win::FALSE);
  Pump();
  EXPECT_EQ(calls, 1) << "a repaint of an unchanged background calls no handler";
  skinned->SkinData()->Invalidate();
  Pump();
  EXPECT_EQ(calls, 2);
}

TEST_F(SkinContainersTest, ANewGripIsASquareOfTwentyWithTheCheckBoxSection) {
  forms::TForm* f = NewForm();
  auto* g = new TkGrip(f);
  EXPECT_EQ(g->Width(), 20);
  EXPECT_EQ(g->Height(), 20);
  EXPECT_EQ(g->Caption(), " ");
  EXPECT_EQ(g->SkinData()->SkinSection(), "CHECKBOX");
  EXPECT_EQ(g->Align(), forms::alNone);
  EXPECT_FALSE(g->CopyFromLinked);
}

}  // namespace skin_containers_test
