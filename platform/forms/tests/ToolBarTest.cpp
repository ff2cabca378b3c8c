// The tool bar: where buttons made in code go, how its rows wrap and its
// height follows them, owner drawing, and buttons bound to menu items
// (their caption and state, and a click that runs the item).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/ToolBar.h"
#include "platform/forms/tests/FormsTestUtil.h"

using namespace forms;

namespace {

class ToolBarTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBounds(20, 20, 300, 200);
    bar = new TToolBar(form);
    bar->SetParent(form);
    bar->SetShowCaptions(true);
  }
  TToolButton* AddButton(const char* caption) {
    auto* b = new TToolButton(form);
    b->SetParent(bar);
    b->SetCaption(caption);
    b->SetAutoSize(true);
    return b;
  }
  std::vector<std::string> Row() const {
    std::vector<std::string> out;
    for (int i = 0; i < bar->ButtonCount(); ++i) out.push_back(bar->Buttons(i)->Caption());
    return out;
  }
  TForm* form = nullptr;
  TToolBar* bar = nullptr;
};

TEST_F(ToolBarTest, ButtonsMadeInCodeGoFirstAndWrapIntoRowsTheBarGrowsTo) {
  AddButton("One");
  AddButton("Two");
  AddButton("Three");
  EXPECT_EQ(Row(), (std::vector<std::string>{"Three", "Two", "One"}));
  for (int i = 1; i < bar->ButtonCount(); ++i)
    EXPECT_EQ(bar->Buttons(i)->Left(), bar->Buttons(i - 1)->Left() + bar->Buttons(i - 1)->Width());
  // A button placed at the right of the others joins the end.
  auto* last = new TToolButton(form);
  last->SetLeft(10000);
  last->SetParent(bar);
  EXPECT_EQ(bar->Buttons(3), last);

  bar->SetAutoSize(true);
  EXPECT_EQ(bar->Height(), bar->ButtonHeight());
  form->SetWidth(bar->Buttons(1)->Left() + bar->Buttons(1)->Width() + 20);
  EXPECT_EQ(bar->Buttons(2)->Left(), 0) << "the third button starts the second row";
  EXPECT_EQ(bar->Buttons(2)->Top(), bar->ButtonHeight());
  EXPECT_EQ(bar->Height(), 2 * bar->ButtonHeight());
  delete bar->Buttons(0);
  EXPECT_EQ(bar->ButtonCount(), 3);
}

TEST_F(ToolBarTest, MenuItemButtonsFollowTheirItemAndOwnerDrawingReplacesTheLook) {
  auto* menu = new TMainMenu(form);
  auto* item = new TMenuItem(form);
  item->SetCaption("&Run");
  menu->Items()->Add(item);
  int runs = 0;
  item->OnClick = [&](TObject*) { ++runs; };
  TToolButton* b = AddButton("");
  b->SetMenuItem(item);
  EXPECT_EQ(b->Caption(), "&Run");
  item->SetEnabled(false);
  b->RefreshFromItem();
  EXPECT_FALSE(b->Enabled());
  item->SetEnabled(true);
  b->RefreshFromItem();

  std::vector<TToolButton*> drawn;
  bool background = false;
  bar->OnCustomDraw = [&](TToolBar*, const TRect&, bool& defaultDraw) {
    background = true;
    defaultDraw = false;
  };
  bar->OnCustomDrawButton = [&](TToolBar*, TToolButton* button, TCustomDrawState, bool& defaultDraw) {
    drawn.push_back(button);
    defaultDraw = false;
  };
  form->Show();
  Pump();
  EXPECT_TRUE(background);
  EXPECT_EQ(drawn, std::vector<TToolButton*>{b});

  Click(bar, b->Left() + 3, b->Top() + 3);
  Pump();
  EXPECT_EQ(runs, 1);
  delete item;
  EXPECT_EQ(b->MenuItem(), nullptr) << "the button forgets an item that is gone";
}

}  // namespace
