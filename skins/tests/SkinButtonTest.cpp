#include <gtest/gtest.h>

#include "platform/forms/StdCtrls.h"
#include "platform/win/Input.h"
#include "skins/kBitBtn.h"
#include "skins/kButton.h"
#include "skins/kPanel.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins;
using namespace skins::testutil;

namespace skin_button_test {

class SkinButtonTest : public SkinButtonsFixture {
protected:
  // Clicks a button gets from a press at one point released at another,
  // and from the space bar.
  struct Counts {
    int inside = 0, outside = 0, space = 0;
  };
  template <class B>
  Counts CountClicks(forms::TForm* f, B* b) {
    Counts n;
    int* target = &n.inside;
    b->OnClick = [&target](forms::TObject*) { ++*target; };
    Click(b, 20, 10);
    target = &n.outside;
    MoveTo(b, 20, 10);
    win::InjectMouseButton(0, true);
    Pump();
    MoveTo(f, 5, f->ClientHeight() - 5);
    win::InjectMouseButton(0, false);
    Pump();
    target = &n.space;
    b->SetFocus();
    Pump();
    Key(win::VK_SPACE);
    b->OnClick = nullptr;
    return n;
  }
  // A push button that painted while its skinned parent was stale waits
  // for the parent; the parent's paint wakes it, and it shows the caption
  // it took meanwhile. The end of a form's paint brings a stale cache up
  // to date.
  template <class B>
  void WaitsForItsStaleParent() {
    forms::TForm* f = NewForm();
    auto* panel = Place<TkPanel>(f, 0, 0, 200, 100, "");
    auto* b = Place<B>(panel, 10, 10, 100, 28, "One");
    f->Show();
    Pump();
    ASSERT_TRUE(b->Skinned());
    const auto one = Pixels(f, b);
    panel->SkinData()->CacheStale = true;
    b->SetCaption("Two");
    Pump();
    EXPECT_TRUE(b->SkinData()->UpdateLock) << "suspended behind its stale parent";
    EXPECT_EQ(Pixels(f, b), one) << "nothing painted while suspended";
    panel->Repaint();
    Pump();
    EXPECT_FALSE(b->SkinData()->UpdateLock) << "the parent's paint woke it";
    EXPECT_NE(Pixels(f, b), one) << "the new caption is shown";
    b->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETFORMPAINT, 1), 0);
    EXPECT_TRUE(b->SkinData()->FormPainting);
    b->SkinData()->CacheStale = true;
    b->Perform(SM_SKINCMD, SkinCmdWParam(SMC_SETFORMPAINT, 0), 0);
    EXPECT_FALSE(b->SkinData()->FormPainting);
    EXPECT_FALSE(b->SkinData()->CacheStale) << "the form's paint is over: the cache is painted";
    delete f;
  }
};

TEST_F(SkinButtonTest, SkinnedAPushButtonSuspendedBehindItsStaleParentRepaintsWhenTheParentHasPainted) {
  LoadSkin();
  WaitsForItsStaleParent<TkButton>();
  WaitsForItsStaleParent<TkBitBtn>();
}

TEST_F(SkinButtonTest, WithoutASkinItClicksFocusesAndPaintsAsTheStandardButton) {
  ASSERT_EQ(GlobalSkinManager, nullptr);
  forms::TForm* f = NewForm();
  auto* ours = Place<TkButton>(f, 10, 10, 100, 28, "Show &list");
  auto* standard = Place<forms::TButton>(f, 10, 60, 100, 28, "Show &list");
  f->Show();
  Pump();
  EXPECT_EQ(Pixels(f, ours), Pixels(f, standard)) << "normal";
  ours->SetFocus();
  Pump();
  const auto oursFocused = Pixels(f, ours);
  standard->SetFocus();
  Pump();
  EXPECT_EQ(oursFocused, Pixels(f, standard)) << "focused";
  EXPECT_NE(oursFocused, Pixels(f, ours)) << "the focus look went with the focus";
  // Held down by the mouse.
  MoveTo(ours, 20, 10);
  win::InjectMouseButton(0, true);
  Pump();
  const auto oursDown = Pixels(f, ours);
  win::InjectMouseButton(0, false);
  Pump();
  MoveTo(standard, 20, 10);
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(oursDown, Pixels(f, standard)) << "pressed";
  win::InjectMouseButton(0, false);
  Pump();

  const Counts a = CountClicks(f, ours), b = CountClicks(f, standard);
  EXPECT_EQ(a.inside, 1);
  EXPECT_EQ(a.outside, 0) << "a press released outside does not click";
  EXPECT_EQ(a.space, 1);
  EXPECT_EQ(a.inside, b.inside);
  EXPECT_EQ(a.outside, b.outside);
  EXPECT_EQ(a.space, b.space);
  // Down still reads as its own value.
  ours->SetDown(true);
  EXPECT_TRUE(ours->Down());
  EXPECT_EQ(ours->ButtonState(), 2);
  ours->SetDown(false);
  EXPECT_FALSE(ours->Down());
}

TEST_F(SkinButtonTest, SkinnedItsRegionLosesExactlyTheBordersKeyColouredCorners) {
  TkSkinManager* m = LoadSkin();
  const int32_t border = AddKeyedBorder(m, "BUTTON");
  forms::TForm* f = NewForm();
  auto* b = Place<TkButton>(f, 20, 20, 30, 20, "");
  ASSERT_TRUE(b->Skinned());
  b->SkinData()->BorderImageIndex = border;
  f->Show();
  b->Perform(SM_SKINCMD, SkinCmdWParam(SMC_REFRESH), reinterpret_cast<win::LPARAM>(m));
  Pump();
  win::HRGN rgn = win::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(win::GetWindowRgn(b->Handle(), rgn), 0) << "a region was given";
  int cut = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const int sx = x < 4 ? x : x >= 26 ? 12 - (30 - x) : -1;
      const int sy = y < 4 ? y : y >= 16 ? 12 - (20 - y) : -1;
      const bool corner = sx >= 0 && sy >= 0 && KeyedCorner(sx, sy);
      cut += corner;
      ASSERT_EQ(win::PtInRegion(rgn, x, y) != 0, !corner) << x << "," << y;
    }
  EXPECT_EQ(cut, 12) << "three pixels at each corner";
  win::DeleteObject(rgn);
  // Without the skin the button is whole again.
  b->Perform(SM_SKINCMD, SkinCmdWParam(SMC_REMOVESKIN), reinterpret_cast<win::LPARAM>(m));
  Pump();
  win::HRGN whole = win::CreateRectRgn(0, 0, 0, 0);
  if (win::GetWindowRgn(b->Handle(), whole) != 0) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_TRUE(win::PtInRegion(whole, x, y)) << x << "," << y;
  }
  win::DeleteObject(whole);
}

TEST_F(SkinButtonTest, SkinnedItGoesHotAndPressedAndClicksOnlyWhenReleasedOverItself) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* b = Place<TkButton>(f, 20, 20, 90, 28, "Press");
  auto* other = Place<forms::TEdit>(f, 20, 120, 90, 24, "");
  int clicks = 0;
  b->OnClick = [&clicks](forms::TObject*) { ++clicks; };
  f->Show();
  other->SetFocus();
  Pump();
  ASSERT_TRUE(b->Skinned());
  EXPECT_EQ(b->ButtonState(), 0);
  auto shotNormal = Pixels(f, b);
  MoveTo(b, 30, 10);
  EXPECT_EQ(b->ButtonState(), 1) << "under the mouse";
  auto shotHot = Pixels(f, b);
  EXPECT_NE(shotHot, shotNormal) << "the hot look is painted";
  win::InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(b->ButtonState(), 2) << "pressed";
  EXPECT_NE(Pixels(f, b), shotHot) << "the pressed look is painted";
  // Released away from it: no click, and the button is up again.
  MoveTo(f, 300, 180);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(b->Down());
  // Released over it: one click (the standard button's own is held back).
  Click(b, 30, 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b->Down());
  // The space bar: one click on release.
  b->SetFocus();
  Pump();
  win::InjectKey(win::VK_SPACE, true);
  Pump();
  EXPECT_EQ(b->ButtonState(), 2) << "held by the space bar";
  win::InjectKey(win::VK_SPACE, false);
  Pump();
  EXPECT_EQ(clicks, 2);
  // A release whose press began elsewhere is not the button's: no click
  // and no OnMouseUp.
  int ups = 0;
  b->OnMouseUp = [&ups](forms::TObject*, forms::TMouseButton, forms::TShiftState, int, int) { ++ups; };
  MoveTo(f, 300, 180);
  win::InjectMouseButton(0, true);
  Pump();
  MoveTo(b, 30, 10);
  win::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(ups, 0);
  Click(b, 30, 10);
  EXPECT_EQ(ups, 1) << "its own release tells";
  // Latched down by code.
  b->SetDown(true);
  EXPECT_EQ(b->ButtonState(), 2);
}

TEST_F(SkinButtonTest, SkinnedTheDefaultLookGoesToTheFocusedPushButton) {
  LoadSkin();
  forms::TForm* f = NewForm();
  auto* ok = Place<TkButton>(f, 20, 20, 90, 28, "OK");
  ok->SetDefault(true);
  auto* other = Place<TkButton>(f, 120, 20, 90, 28, "Other");
  auto* edit = Place<forms::TEdit>(f, 20, 120, 90, 24, "");
  f->Show();
  Pump();
  edit->SetFocus();
  Pump();
  EXPECT_TRUE(ok->ShowAsDefault()) << "focus on no push button: the default one shows it";
  EXPECT_EQ(ok->ButtonState(), 1);
  other->SetFocus();
  Pump();
  EXPECT_FALSE(ok->ShowAsDefault()) << "another push button took it";
  EXPECT_EQ(ok->ButtonState(), 0);
  EXPECT_EQ(other->ButtonState(), 1) << "focused";
  ok->SetFocus();
  Pump();
  EXPECT_TRUE(ok->ShowAsDefault());
  edit->SetFocus();
  Pump();
  EXPECT_TRUE(ok->ShowAsDefault());
  EXPECT_FALSE(other->ShowAsDefault()) << "only the default button shows it";
}

}  // namespace skin_button_test
