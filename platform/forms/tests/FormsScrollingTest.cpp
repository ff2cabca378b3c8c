// A form's own scroll bars: the auto range from the controls, the window's
// bars and their messages, and scrolling by moving the controls.
#include <gtest/gtest.h>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/ScrollBars.h"

namespace forms_scrolling_test {

using namespace forms;

class FormScrolling : public formstest::FormsFixture {
protected:
  TForm* NewForm() {
    auto* f = new TForm(nullptr);
    f->SetBorderStyle(bsSingle);
    f->SetBounds(40, 40, 300, 220);
    f->SetClientWidth(200);
    f->SetClientHeight(150);
    return f;
  }
  TPanel* Panel(TForm* f, int left, int top, int width, int height, TAlign align = alNone) {
    auto* p = new TPanel(f);
    p->SetParent(f);
    p->SetBounds(left, top, width, height);
    p->SetAlign(align);
    return p;
  }
  static void Send(TForm* f, win::UINT msg, int code) {
    win::SendMessage(f->Handle(), msg, static_cast<win::WPARAM>(code), 0);
    Pump();
  }
};

TEST_F(FormScrolling, TheAutoRangeFollowsTheControlsThatScroll) {
  TForm* f = NewForm();
  f->SetAutoScroll(true);
  f->Show();
  Pump();
  TPanel* low = Panel(f, 10, 300, 50, 40);
  EXPECT_EQ(f->VertScrollBar()->Range(), 340);
  EXPECT_EQ(f->HorzScrollBar()->Range(), 60);
  EXPECT_TRUE(f->VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(f->HorzScrollBar()->IsScrollBarVisible());

  // Controls on the far side add their size; stretched and client-aligned
  // ones do not count.
  Panel(f, 0, 0, 10, 30, alBottom);
  TPanel* stretched = Panel(f, 0, 0, 500, 900);
  stretched->SetAnchors({akLeft, akTop, akRight, akBottom});
  Panel(f, 0, 0, 10, 10, alClient);
  EXPECT_EQ(f->VertScrollBar()->Range(), 370);
  EXPECT_EQ(f->HorzScrollBar()->Range(), 60);
  f->VertScrollBar()->SetMargin(5);
  EXPECT_EQ(f->VertScrollBar()->Range(), 375);

  // Shrinking the content takes the bar away and the controls back.
  f->VertScrollBar()->SetPosition(50);
  EXPECT_EQ(low->Top(), 250);
  // Placed at 20 in the scrolled view, its content ends at 50 + 20 + 40:
  // within the client, so the view goes back to the top.
  low->SetTop(20);
  EXPECT_EQ(f->VertScrollBar()->Position(), 0);
  EXPECT_EQ(low->Top(), 70);
  EXPECT_FALSE(f->VertScrollBar()->IsScrollBarVisible());
}

// Each bar measures the content in the unscrolled view: a control placed
// while the view is scrolled ends at the scrolled distance plus its place.
TEST_F(FormScrolling, EachBarsAutoRangeCountsTheScrolledDistance) {
  for (const bool horizontal : {false, true}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    TForm* f = NewForm();
    f->SetAutoScroll(true);
    f->Show();
    Pump();
    TControlScrollBar* bar = horizontal ? f->HorzScrollBar() : f->VertScrollBar();
    auto place = [&](TPanel* p) { return horizontal ? p->Left() : p->Top(); };
    auto moveTo = [&](TPanel* p, int v) { horizontal ? p->SetLeft(v) : p->SetTop(v); };
    TPanel* far = horizontal ? Panel(f, 400, 10, 180, 20) : Panel(f, 10, 400, 20, 180);
    EXPECT_EQ(bar->Range(), 580);
    bar->SetPosition(50);
    EXPECT_EQ(place(far), 350);
    // Put at 20 in the scrolled view it ends at 50 + 20 + 180, past the
    // client (200 wide, 150 high): the view stays where it is.
    moveTo(far, 20);
    EXPECT_EQ(bar->Range(), 250);
    EXPECT_EQ(bar->Position(), 50);
    EXPECT_EQ(place(far), 20);
    EXPECT_TRUE(bar->IsScrollBarVisible());
    // At the start of the view it ends within reach of the page: the bar
    // can no longer scroll as far.
    moveTo(far, -50);
    EXPECT_EQ(bar->Range(), 180);
    EXPECT_EQ(bar->Position(), horizontal ? 0 : 30);
  }
}

TEST_F(FormScrolling, TheBarsMessagesMoveTheControlsByLinesPagesAndTheThumb) {
  TForm* f = NewForm();
  f->SetAutoScroll(true);
  TPanel* low = Panel(f, 10, 500, 50, 40);
  TPanel* top = Panel(f, 0, 0, 10, 20, alTop);
  f->Show();
  Pump();
  ASSERT_TRUE(f->VertScrollBar()->IsScrollBarVisible());
  const int client = f->ClientHeight();
  const int last = 540 - client;
  struct Step {
    int code;
    int position;
  } steps[] = {
      {win::SB_LINEDOWN, 8},  {win::SB_LINEDOWN, 16},   {win::SB_LINEUP, 8}, {win::SB_PAGEDOWN, 8 + client * 9 / 10},
      {win::SB_BOTTOM, last}, {win::SB_LINEDOWN, last}, {win::SB_TOP, 0},    {win::SB_LINEUP, 0}};
  for (const Step& s : steps) {
    Send(f, win::WM_VSCROLL, s.code);
    EXPECT_EQ(f->VertScrollBar()->Position(), s.position) << s.code;
    EXPECT_EQ(low->Top(), 500 - s.position) << s.code;
    EXPECT_EQ(top->Top(), -s.position) << "an aligned control scrolls along";
    EXPECT_EQ(win::GetScrollPos(f->Handle(), win::SB_VERT), s.position);
  }
  // The thumb let go moves the controls; dragged, only with Tracking.
  Send(f, win::WM_VSCROLL, win::MAKEWPARAM(win::SB_THUMBTRACK, 60));
  EXPECT_EQ(low->Top(), 500);
  Send(f, win::WM_VSCROLL, win::MAKEWPARAM(win::SB_THUMBPOSITION, 120));
  EXPECT_EQ(low->Top(), 380);
  f->VertScrollBar()->SetTracking(true);
  Send(f, win::WM_VSCROLL, win::MAKEWPARAM(win::SB_THUMBTRACK, 90));
  EXPECT_EQ(low->Top(), 410);
  Send(f, win::WM_VSCROLL, win::MAKEWPARAM(win::SB_THUMBPOSITION, 120));

  // A smooth bar's line is a tenth of its page.
  f->VertScrollBar()->SetSmooth(true);
  EXPECT_EQ(f->VertScrollBar()->Increment(), client * 9 / 10 / 10);
  Send(f, win::WM_VSCROLL, win::SB_LINEDOWN);
  EXPECT_EQ(f->VertScrollBar()->Position(), 120 + client * 9 / 10 / 10);
}

TEST_F(FormScrolling, ARangeSetByHandEndsAutoScrollAndAHiddenBarScrollsBack) {
  TForm* f = NewForm();
  f->SetAutoScroll(true);
  TPanel* p = Panel(f, 10, 10, 50, 40);
  f->Show();
  Pump();
  EXPECT_FALSE(f->VertScrollBar()->IsScrollBarVisible());
  f->VertScrollBar()->SetRange(600);
  EXPECT_FALSE(f->AutoScroll());
  EXPECT_TRUE(f->VertScrollBar()->IsScrollBarVisible());
  f->VertScrollBar()->SetPosition(1000);
  EXPECT_EQ(f->VertScrollBar()->Position(), 600 - f->ClientHeight());
  EXPECT_EQ(p->Top(), 10 - f->VertScrollBar()->Position());
  // Hidden, the bar goes and the controls come back.
  f->VertScrollBar()->SetVisible(false);
  EXPECT_FALSE(f->VertScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(f->VertScrollBar()->Position(), 0);
  EXPECT_EQ(p->Top(), 10);
  f->VertScrollBar()->SetVisible(true);
  // AutoScroll again measures the controls; off, the ranges are 0.
  f->SetAutoScroll(true);
  EXPECT_EQ(f->VertScrollBar()->Range(), 50);
  f->VertScrollBar()->SetRange(700);
  f->VertScrollBar()->SetPosition(100);
  f->SetAutoScroll(true);
  f->SetAutoScroll(false);
  EXPECT_EQ(f->VertScrollBar()->Range(), 0);
  EXPECT_EQ(f->VertScrollBar()->Position(), 0);
  EXPECT_EQ(p->Top(), 10);
  // The increment keeps within its bounds.
  f->HorzScrollBar()->SetIncrement(0);
  EXPECT_EQ(f->HorzScrollBar()->Increment(), 1);
}

}  // namespace forms_scrolling_test
