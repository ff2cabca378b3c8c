// The reading order a control inherits from its parent: set on a form it
// reaches the controls that follow their parent, at any depth, and a
// control given its own keeps it.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/tests/FormsTestUtil.h"

namespace controls_bidi_test {

using namespace forms;

class ControlsBiDiMode : public formstest::FormsFixture {};

TEST_F(ControlsBiDiMode, TheParentsReadingOrderReachesTheControlsThatFollowIt) {
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* inner = new TPanel(form);
  inner->SetParent(panel);
  auto* own = new TPanel(form);
  own->SetParent(panel);
  own->SetBiDiMode(bdRightToLeftReadingOnly);
  EXPECT_FALSE(own->ParentBiDiMode()) << "a mode of its own ends following the parent";

  form->SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(panel->BiDiMode(), bdRightToLeft);
  EXPECT_EQ(inner->BiDiMode(), bdRightToLeft);
  EXPECT_EQ(own->BiDiMode(), bdRightToLeftReadingOnly);
  EXPECT_TRUE(inner->UseRightToLeftAlignment());
  EXPECT_TRUE(own->UseRightToLeftReading());
  EXPECT_FALSE(own->UseRightToLeftAlignment());
  EXPECT_FALSE(own->UseRightToLeftScrollBar());

  // Following the parent again takes its mode at once; a control put on
  // another parent takes that one's.
  own->SetParentBiDiMode(true);
  EXPECT_EQ(own->BiDiMode(), bdRightToLeft);
  auto* other = new TForm(nullptr);
  other->SetBiDiMode(bdRightToLeftNoAlign);
  inner->SetParent(other);
  EXPECT_EQ(inner->BiDiMode(), bdRightToLeftNoAlign);
  EXPECT_TRUE(inner->UseRightToLeftScrollBar());
  EXPECT_FALSE(inner->UseRightToLeftAlignment());
  delete other;
  delete form;
}

// Text drawn in a control's reading order: the alignment turns around only
// where the control is aligned from the right, the reading-order flag joins
// in every right-to-left mode.
TEST_F(ControlsBiDiMode, DrawTextFlagsFollowTheReadingOrder) {
  using win::DT_CENTER, win::DT_LEFT, win::DT_RIGHT, win::DT_RTLREADING, win::DT_WORDBREAK;
  struct Case {
    TBiDiMode mode;
    win::UINT given, drawn;
  } cases[] = {
      {bdLeftToRight, DT_LEFT | DT_WORDBREAK, DT_LEFT | DT_WORDBREAK},
      {bdLeftToRight, DT_RIGHT, DT_RIGHT},
      {bdRightToLeft, DT_LEFT | DT_WORDBREAK, DT_RIGHT | DT_WORDBREAK | DT_RTLREADING},
      {bdRightToLeft, DT_RIGHT, DT_LEFT | DT_RTLREADING},
      {bdRightToLeft, DT_CENTER, DT_CENTER | DT_RTLREADING},
      {bdRightToLeftNoAlign, DT_LEFT, DT_LEFT | DT_RTLREADING},
      {bdRightToLeftReadingOnly, DT_RIGHT, DT_RIGHT | DT_RTLREADING},
  };
  auto* form = new TForm(nullptr);
  for (const Case& c : cases) {
    form->SetBiDiMode(c.mode);
    EXPECT_EQ(form->DrawTextBiDiModeFlags(c.given), c.drawn) << int(c.mode) << " " << c.given;
    EXPECT_EQ(form->DrawTextBiDiModeFlagsReadingOnly(), c.mode == bdLeftToRight ? 0u : DT_RTLREADING);
  }
  delete form;
}

}  // namespace controls_bidi_test
