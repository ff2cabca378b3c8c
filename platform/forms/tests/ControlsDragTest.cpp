// Dragging one control onto another with the mouse: automatic and manual
// starts, the threshold, the questions to the controls under the pointer,
// the drop, and the ways a drag ends without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Shape.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Input.h"

namespace controls_drag_test {

using forms::TObject;

class ControlsDragTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new forms::TForm(forms::Application);
    form->SetBounds(0, 0, 400, 200);
    source = Panel(10, 10);
    target = Panel(200, 10);
    form->Show();
    Pump();
    source->OnStartDrag = [this](TObject*) { log.push_back("start"); };
    source->OnEndDrag = [this](TObject*, TObject* t, int x, int y) {
      log.push_back(std::string("end ") +
                    (t == target ? "target"
                     : t         ? "other"
                                 : "none") +
                    " " + std::to_string(x) + "," + std::to_string(y));
    };
    source->OnMouseDown = [this](TObject*, forms::TMouseButton, forms::TShiftState, int, int) {
      log.push_back("mousedown");
    };
    target->OnDragDrop = [this](TObject*, TObject* s, int x, int y) {
      log.push_back(std::string("drop ") + (s == source ? "source" : "?") + " " + std::to_string(x) + "," +
                    std::to_string(y));
    };
  }
  void TearDown() override {
    if (source) source->EndDrag(false);
    FormsFixture::TearDown();
  }
  forms::TPanel* Panel(int x, int y) {
    auto* p = new forms::TPanel(form);
    p->SetParent(form);
    p->SetBounds(x, y, 120, 100);
    return p;
  }
  // The target accepts while `accept` holds and logs what it was asked.
  void Accepting(const bool& accept) {
    target->OnDragOver = [this, &accept](TObject*, TObject* s, int x, int y, forms::TDragState st, bool& a) {
      static const char* names[] = {"enter", "leave", "move"};
      log.push_back(std::string(names[st]) + (s == source ? "" : " ?") + " " + std::to_string(x) + "," +
                    std::to_string(y));
      a = accept;
    };
  }
  static void Press(forms::TControl* c, int x, int y) {
    MoveTo(c, x, y);
    win::InjectMouseButton(0, true);
    Pump();
  }
  static void Release() {
    win::InjectMouseButton(0, false);
    Pump();
  }
  static win::HCURSOR Shape(forms::TCursor c) { return forms::Screen->Cursors(c); }

  forms::TForm* form = nullptr;
  forms::TPanel* source = nullptr;
  forms::TPanel* target = nullptr;
  std::vector<std::string> log;
};

TEST_F(ControlsDragTest, AnAutomaticPressDragsAtOnceAndAnAcceptingControlTakesTheDrop) {
  bool accept = true;
  Accepting(accept);
  source->SetDragMode(forms::dmAutomatic);
  source->SetDragCursor(forms::crHandPoint);
  Press(source, 20, 30);
  EXPECT_TRUE(source->Dragging());
  EXPECT_EQ(log, (std::vector<std::string>{"start"})) << "the press goes no further than the drag";
  EXPECT_EQ(win::GetCursor(), Shape(forms::crNoDrop)) << "the source itself accepts nothing";
  MoveTo(target, 5, 6);
  MoveTo(target, 7, 8);
  EXPECT_EQ(win::GetCursor(), Shape(forms::crHandPoint)) << "the source's drag cursor over an accepting control";
  Release();
  EXPECT_FALSE(source->Dragging());
  EXPECT_EQ(win::GetCapture(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "enter 5,6", "move 5,6", "move 7,8", "move 7,8", "leave 7,8",
                                           "drop source 7,8", "end target 7,8"}));
  EXPECT_NE(win::GetCursor(), Shape(forms::crHandPoint)) << "the pointer's own shape comes back";
}

TEST_F(ControlsDragTest, ARefusedDropEndsTheDragWithoutATarget) {
  struct Case {
    const char* name;
    bool hasHandler;
    bool lastAnswer;
  } cases[] = {{"the handler refuses at the drop", true, false}, {"no handler: nothing is accepted", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    bool accept = true;
    if (c.hasHandler)
      Accepting(accept);
    else
      target->OnDragOver = nullptr;
    source->BeginDrag(true);
    MoveTo(target, 30, 40);
    EXPECT_EQ(win::GetCursor(), Shape(c.hasHandler ? forms::crDrag : forms::crNoDrop));
    accept = c.lastAnswer;
    MoveTo(target, 31, 41);
    EXPECT_EQ(win::GetCursor(), Shape(forms::crNoDrop));
    Release();
    EXPECT_FALSE(source->Dragging());
    ASSERT_FALSE(log.empty());
    const forms::TPoint local = source->ScreenToClient(target->ClientToScreen(forms::Point(31, 41)));
    EXPECT_EQ(log.back(), "end none " + std::to_string(local.x) + "," + std::to_string(local.y))
        << "in the source's own coordinates";
    for (const std::string& l : log) EXPECT_NE(l.rfind("drop", 0), 0u) << l;
  }
}

TEST_F(ControlsDragTest, EscapeTheRightButtonOrALostCaptureCancel) {
  bool accept = true;
  Accepting(accept);
  forms::TPanel* focusHolder = Panel(10, 120);
  int keys = 0;
  focusHolder->OnKeyDown = [&](TObject*, uint16_t&, forms::TShiftState) { ++keys; };
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Escape", [] { Key(win::VK_ESCAPE); }},
      {"right button",
       [] {
         win::InjectMouseButton(1, true);
         win::InjectMouseButton(1, false);
         Pump();
       }},
      {"capture taken",
       [this] {
         win::SetCapture(form->Handle());
         win::ReleaseCapture();
         Pump();
       }},
  };
  for (const auto& [name, cancel] : ways) {
    SCOPED_TRACE(name);
    focusHolder->SetFocus();
    ASSERT_TRUE(focusHolder->Focused());
    log.clear();
    source->BeginDrag(true);
    MoveTo(target, 30, 40);
    ASSERT_TRUE(source->Dragging());
    cancel();
    EXPECT_FALSE(source->Dragging());
    EXPECT_EQ(log.back().rfind("end none", 0), 0u) << log.back();
    EXPECT_EQ(log[log.size() - 2], "leave 30,40") << "the target hears the pointer leave";
    // Later moves and a release ask nobody.
    const size_t n = log.size();
    MoveTo(target, 50, 50);
    Release();
    EXPECT_EQ(log.size(), n);
  }
  EXPECT_EQ(keys, 0) << "the Escape that cancels goes to no control";
}

TEST_F(ControlsDragTest, ADragNotImmediateWaitsForThePointerToMovePastTheThreshold) {
  bool accept = true;
  Accepting(accept);
  for (const int threshold : {-1, 10}) {
    SCOPED_TRACE(threshold);
    const int past = threshold < 0 ? 5 : threshold;
    // The target lies under the start: any question would show.
    MoveTo(target, 50, 50);
    log.clear();
    source->BeginDrag(false, threshold);
    EXPECT_TRUE(source->Dragging()) << "dragging from the start, waiting or not";
    MoveTo(target, 50 + past - 1, 50 - (past - 1));
    EXPECT_EQ(log, (std::vector<std::string>{"start"})) << "nobody asked short of the threshold";
    MoveTo(target, 50, 50 + past);
    EXPECT_EQ(log.size(), 3u) << "enter and move once past it";
    source->EndDrag(false);
  }
  // Released before the threshold: refused, though the target would take it.
  MoveTo(target, 50, 50);
  log.clear();
  source->BeginDrag(false);
  MoveTo(target, 52, 52);
  Release();
  EXPECT_EQ(log.back().rfind("end none", 0), 0u);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlsDragTest, AGraphicControlIsAskedAndControlsGoingAwayEndTheirPart) {
  auto* shape = new forms::TShape(form);
  shape->SetParent(target);
  shape->SetBounds(10, 10, 40, 40);
  int asked = 0;
  shape->OnDragOver = [&](TObject*, TObject*, int, int, forms::TDragState, bool& a) {
    ++asked;
    a = true;
  };
  source->BeginDrag(true);
  MoveTo(shape, 5, 5);
  EXPECT_GT(asked, 0) << "the graphic child under the pointer is asked, not its parent";
  EXPECT_EQ(win::GetCursor(), Shape(forms::crDrag));
  // The target goes while it is under the pointer; the drop finds nobody.
  delete shape;
  Release();
  EXPECT_EQ(log.back().rfind("end none", 0), 0u);
  // The source goes in the middle of its drag: the drag ends quietly.
  source->BeginDrag(true);
  MoveTo(target, 20, 20);
  delete source;
  source = nullptr;
  EXPECT_EQ(win::GetCapture(), nullptr);
  MoveTo(target, 30, 30);
  Release();
  target->BeginDrag(true);
  EXPECT_TRUE(target->Dragging()) << "a new drag can start";
  target->EndDrag(false);
}

}  // namespace controls_drag_test
