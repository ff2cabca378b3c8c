// A change of size asks OnCanResize (which may change or refuse it) and
// OnConstrainedResize (which may move the limits) before the Constraints
// bring it within them, for graphic and windowed controls alike, and for a
// size the window is given from outside.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Shape.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"

using namespace forms;

namespace {

class ControlsResizeTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(20, 20, 400, 300);
  }
  TForm* form = nullptr;
};

TEST_F(ControlsResizeTest, CanResizeAndConstrainedResizeShapeEveryChangeOfSize) {
  auto* shape = new TShape(form);
  shape->SetParent(form);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  form->Show();
  Pump();
  for (TControl* c : {static_cast<TControl*>(shape), static_cast<TControl*>(panel)}) {
    SCOPED_TRACE(c == shape ? "graphic" : "windowed");
    c->SetBounds(10, 10, 100, 50);
    c->Constraints()->SetMaxWidth(150);
    // Refused: neither the size nor the place changes.
    c->OnCanResize = [](TObject*, int& w, int&, bool& resize) { resize = w < 300; };
    c->SetBounds(40, 40, 300, 60);
    EXPECT_EQ(c->BoundsRect(), Rect(10, 10, 110, 60));
    // Changed by the handler (snapped to steps of 40), then held to the
    // limits.
    c->OnCanResize = [](TObject*, int& w, int& h, bool&) { w = (w + 39) / 40 * 40, h = 70; };
    c->SetBounds(10, 10, 60, 20);
    EXPECT_EQ(c->Width(), 80);
    EXPECT_EQ(c->Height(), 70);
    c->SetBounds(10, 10, 130, 20);
    EXPECT_EQ(c->Width(), 150) << "the constraints still hold";
    // The limits of one change, loosened and tightened.
    c->OnCanResize = nullptr;
    c->OnConstrainedResize = [](TObject*, int& minW, int&, int& maxW, int&) { maxW = 200, minW = 130; };
    c->SetBounds(10, 10, 250, 20);
    EXPECT_EQ(c->Width(), 200);
    c->SetBounds(10, 10, 40, 20);
    EXPECT_EQ(c->Width(), 130);
    c->OnCanResize = nullptr;
    c->OnConstrainedResize = nullptr;
  }
}

TEST_F(ControlsResizeTest, ASizeGivenFromOutsideIsAskedToo) {
  form->Show();
  Pump();
  int asked = 0;
  form->OnCanResize = [&](TObject*, int& w, int&, bool& resize) {
    ++asked;
    resize = w <= 500;
  };
  win::SetWindowPos(form->Handle(), nullptr, 0, 0, 600, 300, win::SWP_NOMOVE | win::SWP_NOZORDER);
  Pump();
  EXPECT_GT(asked, 0);
  EXPECT_EQ(form->Width(), 400);
  form->OnConstrainedResize = [](TObject*, int&, int&, int& maxW, int&) { maxW = 450; };
  win::SetWindowPos(form->Handle(), nullptr, 0, 0, 480, 300, win::SWP_NOMOVE | win::SWP_NOZORDER);
  Pump();
  EXPECT_EQ(form->Width(), 450);
  form->OnCanResize = nullptr;
  form->OnConstrainedResize = nullptr;
}

}  // namespace
