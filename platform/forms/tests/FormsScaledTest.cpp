// A form laid out at another screen density than this screen's is scaled
// when it finishes loading: its client size, its controls' bounds (edges
// scaled as edges) and the pixel heights of their own fonts. A form that is
// not Scaled keeps its pixels.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/tests/FormsTestUtil.h"

using namespace forms;

namespace {

class ScaledTest : public formstest::FormsFixture {};

TEST_F(ScaledTest, AFormLaidOutAtAnotherDensityIsScaledToTheScreensWhenLoaded) {
  const int screen = Screen->PixelsPerInch();
  struct Case {
    const char* name;
    int designed;  // the density it was laid out at
    bool scaled;
    int clientWidth, left, width, rightLeft, rightWidth, fontHeight;
  } cases[] = {
      // At 5/4 of the screen's density everything is 4/5 as large.
      {"denser", screen * 5 / 4, true, 400, 8, 26, 34, 27, -12},
      {"sparser", screen / 2, true, 1000, 20, 66, 86, 66, -30},
      {"same", screen, true, 500, 10, 33, 43, 33, -15},
      {"not scaled", screen * 5 / 4, false, 500, 10, 33, 43, 33, -15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = new TForm(nullptr);
    form->BeginLoad();
    form->SetScaled(c.scaled);
    form->SetPixelsPerInch(c.designed);
    form->SetClientWidth(500);
    // Two panels side by side, the left one with a font of its own.
    auto* left = new TPanel(form);
    left->SetParent(form);
    left->SetBounds(10, 10, 33, 20);
    left->Font()->SetHeight(-15);
    auto* right = new TPanel(form);
    right->SetParent(form);
    right->SetBounds(43, 10, 33, 20);
    form->EndLoad();
    EXPECT_EQ(form->ClientWidth(), c.clientWidth);
    EXPECT_EQ(left->Left(), c.left);
    EXPECT_EQ(left->Width(), c.width);
    EXPECT_EQ(right->Left(), c.rightLeft);
    EXPECT_EQ(right->Width(), c.rightWidth);
    EXPECT_EQ(left->Left() + left->Width(), right->Left()) << "panels that touched still touch";
    EXPECT_EQ(left->Font()->Height(), c.fontHeight);
    EXPECT_EQ(form->PixelsPerInch(), c.scaled ? screen : c.designed);
    delete form;
  }
}

}  // namespace
