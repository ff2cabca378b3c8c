// A new application hint without an OnHint handler travels in a hint
// action: an action that no list or event of its own ran goes through the
// application window (CM_ACTIONEXECUTE, which its hooks see first) to the
// components of the active form, then of the main form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Actions.h"
#include "platform/forms/ControlMessages.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"

using namespace forms;

namespace {

// A status line of sorts: it shows the hints it is given.
class THintLine : public TPanel {
public:
  using TPanel::TPanel;
  bool ExecuteAction(TBasicAction* action) override {
    auto* hint = dynamic_cast<THintAction*>(action);
    if (!hint || !takesHints) return false;
    shown.push_back(hint->Hint());
    return true;
  }
  bool takesHints = true;
  std::vector<std::string> shown;
};

class HintActionTest : public formstest::FormsFixture {
protected:
  // The application window, which the program makes as it starts.
  void SetUp() override {
    FormsFixture::SetUp();
    Application->Handle();
  }
  THintLine* NewLine(TCustomForm* form) {
    auto* line = new THintLine(form);
    line->SetParent(form);
    line->SetBounds(0, 0, 100, 20);
    return line;
  }
  TForm* NewForm(int left) {
    auto* form = new TForm(nullptr);
    form->SetBounds(left, 20, 200, 120);
    return form;
  }
};

TEST_F(HintActionTest, TheHintReachesTheActiveFormsHintLineThenTheMainForms) {
  TForm* main = NewForm(20);
  TForm* other = NewForm(260);
  Application->SetMainForm(main);
  THintLine* mainLine = NewLine(main);
  THintLine* otherLine = NewLine(other);
  main->Show();
  other->Show();
  win::SetActiveWindow(other->Handle());
  Pump();
  ASSERT_EQ(Screen->ActiveForm(), other);
  Application->SetHint("Opens a clip");
  EXPECT_EQ(otherLine->shown, std::vector<std::string>{"Opens a clip"});
  EXPECT_TRUE(mainLine->shown.empty());
  // The active form shows no hints: the main form's line does.
  otherLine->takesHints = false;
  Application->SetHint("Saves it");
  EXPECT_EQ(mainLine->shown, std::vector<std::string>{"Saves it"});
  // An OnHint handler takes the hint instead.
  int told = 0;
  Application->OnHint = [&](TObject*) { ++told; };
  Application->SetHint("Quits");
  Application->OnHint = nullptr;
  EXPECT_EQ(told, 1);
  EXPECT_EQ(mainLine->shown.size(), 1u);
  Application->SetHint("");
}

TEST_F(HintActionTest, AnActionNobodyRunsIsOfferedThroughTheApplicationWindowsHooks) {
  TForm* main = NewForm(20);
  Application->SetMainForm(main);
  THintLine* line = NewLine(main);
  main->Show();
  Pump();
  std::vector<TBasicAction*> seen;
  bool take = false;
  const int hook = Application->HookMainWindow([&](TMessage& m) {
    if (m.Msg != CM_ACTIONEXECUTE) return false;
    seen.push_back(reinterpret_cast<TBasicAction*>(m.LParam));
    m.Result = 1;
    return take;
  });
  THintAction hint(nullptr);
  hint.SetHint("Mine");
  EXPECT_TRUE(hint.Execute());
  EXPECT_EQ(line->shown, std::vector<std::string>{"Mine"});
  // A hook that answers it keeps it from the forms.
  take = true;
  EXPECT_TRUE(hint.Execute());
  EXPECT_EQ(line->shown.size(), 1u);
  // An action with its own OnExecute never leaves it; one nobody takes
  // reports that it did not run.
  TAction own(nullptr);
  int ran = 0;
  own.OnExecute = [&](TObject*) { ++ran; };
  take = false;
  EXPECT_TRUE(own.Execute());
  EXPECT_EQ(ran, 1);
  TAction nobodys(nullptr);
  EXPECT_FALSE(nobodys.Execute());
  Application->UnhookMainWindow(hook);
  EXPECT_EQ(seen, (std::vector<TBasicAction*>{&hint, &hint, &nobodys}));
}

}  // namespace
