/*
 * Drives a form's main menu bar through real window messages and injected input, checking where
 * its items lie, how they wrap, what a click or Alt with a letter opens, and how owner-drawn items
 * paint. The fixture builds a form with File, Edit and Help and wraps its WindowProc, which
 * records menu messages and runs a test's script when the open menu idles. A test sets that script
 * before it injects the input that opens a popup, then pumps messages and reads what was recorded.
 * Item rectangles are in screen coordinates, so they serve directly as mouse positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/ControlMessages.h"
#include "platform/forms/Menus.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"

namespace {

using namespace forms;
using formstest::FormsFixture;

// The owner frees the item, while the parent decides where it shows. With a log given, a click
// appends the caption as it is at that moment without its hotkey mark, so "&Open" is logged as
// "Open". The log is held by pointer and must outlive the clicks.
TMenuItem* BarItem(TComponent* owner, TMenuItem* parent, const String& caption, std::vector<String>* clicks = nullptr) {
  auto* item = new TMenuItem(owner);
  item->SetCaption(caption);
  if (clicks) item->OnClick = [clicks, item](TObject*) { clicks->push_back(StripHotkey(item->Caption())); };
  parent->Add(item);
  return item;
}

class MenuBarTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form_ = new TForm(nullptr);
    form_->SetBounds(60, 60, 320, 200);
    form_->SetCaption("Menu bar");
    menu_ = new TMainMenu(form_);
    file_ = BarItem(form_, menu_->Items(), "&File");
    open_ = BarItem(form_, file_, "&Open", &clicks_);
    BarItem(form_, file_, "&Close", &clicks_);
    edit_ = BarItem(form_, menu_->Items(), "&Edit");
    BarItem(form_, edit_, "&Copy", &clicks_);
    help_ = BarItem(form_, menu_->Items(), "&Help", &clicks_);  // no popup: a command itself
    // What the form hears of the menu loop; a script runs while it idles.
    inner_ = form_->WindowProc;
    // Messages are noted before they go on to the saved procedure, so the log keeps their order of
    // arrival and the form still reacts as usual.
    form_->WindowProc = [this](TMessage& m) {
      if (m.Msg == win::WM_INITMENUPOPUP || m.Msg == win::WM_MENUSELECT || m.Msg == win::WM_ENTERMENULOOP)
        heard_.push_back(m.Msg);
      if (m.Msg == win::WM_MENUSELECT) selected_.push_back(win::LOWORD(m.WParam));
      if (m.Msg == win::WM_ENTERIDLE && onIdle_) {
        // The count rises before the script runs, so a script sees 1 on its first call and can use
        // that to act once. The 51st idle presses Escape in its place, so a menu that nobody
        // closes cannot hang the test.
        if (++idles_ > 50)
          win::InjectKeyPress(win::VK_ESCAPE);  // a stuck script ends the menu
        else
          onIdle_();
      }
      inner_(m);
    };
  }
  void TearDown() override {
    // Scripts capture locals of the test body by reference. Those are gone by now, so the script
    // is dropped before the base class tears down.
    onIdle_ = nullptr;
    FormsFixture::TearDown();
  }
  void ShowWithMenu() {
    form_->SetMenu(menu_);
    form_->Show();
    form_->SetFocus();
    Pump();
  }
  // Positions count visible items from 0: with Edit hidden, position 1 is Help. A failed lookup is
  // reported but does not stop the test, and the rectangle comes back as zeros.
  win::RECT ItemRect(int position) {
    win::RECT r{};
    EXPECT_TRUE(GetMenuItemRect(form_->Handle(), menu_, position, r)) << position;
    return r;
  }
  win::RECT ClientOnScreen() {
    win::RECT c{};
    win::GetClientRect(form_->Handle(), &c);
    win::POINT p{0, 0};
    win::ClientToScreen(form_->Handle(), &p);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height that
    // Bounds takes after the corner.
    return forms::Bounds(p.x, p.y, c.right, c.bottom);
  }
  // WM_NCHITTEST takes screen coordinates packed into LParam, so callers pass points from ItemRect
  // or ClientOnScreen unchanged.
  win::LRESULT HitAt(int x, int y) {
    return win::SendMessage(form_->Handle(), win::WM_NCHITTEST, 0,
                            win::MAKELPARAM(static_cast<win::WORD>(x), static_cast<win::WORD>(y)));
  }

  TForm* form_ = nullptr;
  TMainMenu* menu_ = nullptr;
  TMenuItem *file_ = nullptr, *open_ = nullptr, *edit_ = nullptr, *help_ = nullptr;
  TWndMethod inner_;
  std::vector<String> clicks_;
  std::vector<win::UINT> heard_;
  std::vector<win::WORD> selected_;
  std::function<void()> onIdle_;
  // A test that opens a second menu sets this back to 0 first, or a script waiting for idle number
  // 1 would not act.
  int idles_ = 0;
};

TEST_F(MenuBarTest, TheBarTakesRowsAboveTheClientAreaAndAnswersHtMenu) {
  form_->Show();
  Pump();
  const int plainHeight = form_->ClientHeight();
  // A one-row bar costs the client SM_CYMENU lines: the row itself plus one line below it. If the
  // metric were 20, the row would be 19 high and the client 20 lines shorter.
  const int row = win::GetSystemMetrics(win::SM_CYMENU) - 1;
  form_->SetMenu(menu_);
  Pump();
  EXPECT_EQ(form_->ClientHeight(), plainHeight - row - 1);
  EXPECT_EQ(form_->Height(), 200) << "the window keeps its size";

  const win::RECT client = ClientOnScreen();
  const win::RECT first = ItemRect(0), second = ItemRect(1), third = ItemRect(2);
  EXPECT_EQ(first.left, client.left);
  EXPECT_EQ(first.bottom, client.top - 1) << "one line of menu colour under the row";
  EXPECT_EQ(first.bottom - first.top, row);
  EXPECT_EQ(second.left, first.right);
  EXPECT_EQ(third.left, second.right);
  EXPECT_EQ(second.top, first.top);
  win::RECT none{};
  EXPECT_FALSE(GetMenuItemRect(form_->Handle(), menu_, 3, none));
  EXPECT_EQ(HitAt(first.left + 3, first.top + 3), win::HTMENU);
  EXPECT_EQ(HitAt(client.right - 3, first.top + 3), win::HTMENU) << "the empty end of the bar";
  EXPECT_EQ(HitAt(first.left + 3, client.top + 3), win::HTCLIENT);
  EXPECT_EQ(HitAt((client.left + client.right) / 2, first.top - 4), win::HTCAPTION);

  // The bar is painted in the menu colour; the caption is above it.
  auto shot = win::CaptureWindow(form_->Handle());
  win::RECT w{};
  win::GetWindowRect(form_->Handle(), &w);
  // A COLORREF keeps red in its low byte while the captured pixel has it in the third, so the
  // expected value is put together from its parts. The capture starts at the window's corner,
  // hence the subtraction of w.
  const win::COLORREF menuColour = ColorToRGB(clMenu);
  EXPECT_EQ(shot->Pixel(client.right - 3 - w.left, first.top + 3 - w.top) & 0xFFFFFF,
            (static_cast<uint32_t>(win::GetRValue(menuColour)) << 16) | (win::GetGValue(menuColour) << 8) |
                win::GetBValue(menuColour));

  // A hidden item leaves its place; a changed caption moves what follows.
  edit_->SetVisible(false);
  Pump();
  EXPECT_EQ(ItemRect(1).left, first.right);
  EXPECT_EQ(ItemRect(1).right - ItemRect(1).left, third.right - third.left) << "Help moved up";
  file_->SetCaption("&File and more");
  Pump();
  EXPECT_GT(ItemRect(1).left, first.right);

  form_->SetMenu(nullptr);
  Pump();
  EXPECT_EQ(form_->ClientHeight(), plainHeight);
  EXPECT_EQ(HitAt(first.left + 3, first.top + 3), win::HTCLIENT) << "the client reaches up again";
  EXPECT_FALSE(GetMenuItemRect(form_->Handle(), menu_, 0, none));
}

TEST_F(MenuBarTest, ItemsWrapIntoRowsOnANarrowFormAndAFreedMenuTakesTheBarAlong) {
  file_->SetCaption("&File and folders");
  edit_->SetCaption("&Edit the pictures");
  ShowWithMenu();
  const int row = win::GetSystemMetrics(win::SM_CYMENU) - 1;
  const int oneRow = form_->ClientHeight();
  const win::RECT file = ItemRect(0), edit = ItemRect(1), help = ItemRect(2);
  ASSERT_EQ(help.top, file.top);
  // The part of the width taken by the borders. Adding it to a wanted client width gives the value
  // for SetWidth; the 5 pixels less or more then make the items just miss or just fit.
  const int frames = form_->Width() - form_->ClientWidth();
  // Help no longer fits after Edit: it starts the second row.
  form_->SetWidth((help.right - file.left) + frames - 5);
  Pump();
  EXPECT_EQ(ItemRect(1).top, file.top);
  EXPECT_EQ(ItemRect(2).top, file.top + row);
  EXPECT_EQ(ItemRect(2).left, file.left);
  // A further row costs its own height and no more, as the line under the bar is there once
  // however many rows there are.
  EXPECT_EQ(form_->ClientHeight(), oneRow - row);
  // One item a row: three rows.
  form_->SetWidth(std::max(file.right - file.left, edit.right - edit.left) + frames + 5);
  Pump();
  EXPECT_EQ(ItemRect(1).top, file.top + row);
  EXPECT_EQ(ItemRect(2).top, file.top + 2 * row);
  EXPECT_EQ(form_->ClientHeight(), oneRow - 2 * row);
  // A menu freed before its form takes the bar with it.
  delete menu_;
  menu_ = nullptr;
  Pump();
  EXPECT_EQ(form_->Menu(), nullptr);
  // oneRow was measured with a single row showing, so losing the bar gives back that row and the
  // line under it.
  EXPECT_EQ(form_->ClientHeight(), oneRow + row + 1);
}

TEST_F(MenuBarTest, AClickDropsThePopupUnderTheItemAndTheChoiceRuns) {
  ShowWithMenu();
  const win::RECT edit = ItemRect(1);
  win::RECT placed{};
  onIdle_ = [&]() {
    // The menu idles repeatedly, and a second pass would inject the click again.
    if (idles_ != 1) return;
    win::GetWindowRect(OpenMenuWindow(), &placed);
    EXPECT_EQ(OpenMenuItems().at(0)->Caption(), "&Copy");
    const win::RECT r = OpenMenuItemRects().at(0);
    // The popup reports its item rectangles in its own client coordinates, so the point is
    // converted through the popup's window before the mouse goes there.
    win::POINT p{r.left + 5, r.top + 3};
    win::ClientToScreen(OpenMenuWindow(), &p);
    win::InjectMouseMove(p.x, p.y);
    win::InjectClick(p.x, p.y);
  };
  win::InjectMouseMove(edit.left + 4, edit.top + 4);
  win::InjectClick(edit.left + 4, edit.top + 4);
  Pump();
  EXPECT_EQ(placed.left, edit.left);
  EXPECT_EQ(placed.top, edit.bottom);
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  Pump();
  EXPECT_EQ(clicks_, std::vector<String>{"Copy"});
  // Stops the test here if fewer than three messages came, since the next lines index them. The
  // item is selected first, then its popup is announced, then the menu loop is entered.
  ASSERT_GE(heard_.size(), 3u);
  EXPECT_EQ(heard_[0], win::WM_MENUSELECT);
  EXPECT_EQ(heard_[1], win::WM_INITMENUPOPUP);
  EXPECT_EQ(heard_[2], win::WM_ENTERMENULOOP);
  EXPECT_EQ(selected_.front(), edit_->Command());

  // A bar item without a popup is a command; a click outside the popup
  // closes it with no choice.
  const win::RECT help = ItemRect(2);
  win::InjectClick(help.left + 4, help.top + 4);
  Pump();
  EXPECT_EQ(clicks_, (std::vector<String>{"Copy", "Help"}));
  // The first popup already used up idle number 1, so without this reset the next script would not
  // click.
  idles_ = 0;
  onIdle_ = [&]() {
    if (idles_ == 1) win::InjectClick(edit.left + 4, edit.bottom + 80);
  };
  const win::RECT file = ItemRect(0);
  win::InjectClick(file.left + 4, file.top + 4);
  Pump();
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(clicks_.size(), 2u);
}

TEST_F(MenuBarTest, AltAndTheItemsLetterDropsItsPopup) {
  ShowWithMenu();
  std::vector<std::string> opened;
  onIdle_ = [&]() {
    // Captions are read on the first idle, while the popup is still open; the letter O then picks
    // Open and closes it.
    if (idles_ != 1) return;
    for (TMenuItem* i : OpenMenuItems()) opened.push_back(StripHotkey(i->Caption()));
    win::InjectKeyPress('O');
  };
  // Alt stays down while F is pressed, which makes it a menu key rather than typed text, and is
  // let go afterwards so that it does not affect later keys.
  win::InjectKey(win::VK_MENU, true);
  win::InjectKeyPress('F');
  win::InjectKey(win::VK_MENU, false);
  Pump();
  Pump();
  EXPECT_EQ(opened, (std::vector<std::string>{"Open", "Close"}));
  EXPECT_EQ(clicks_, std::vector<String>{"Open"});
}

TEST_F(MenuBarTest, OwnerDrawnItemsMeasureAndDrawThemselvesHotAndPressed) {
  struct Drawn {
    TMenuItem* item;
    win::RECT rect;
    bool hot, selected;
  };
  std::vector<Drawn> drawn;
  int measured = 0;
  for (TMenuItem* item : {file_, edit_, help_}) {
    // Sets a width of 50 and leaves the height as it was given; the test later finds File exactly
    // 50 wide.
    item->OnMeasureItem = [&measured](TObject*, TCanvas*, int& w, int&) {
      ++measured;
      w = 50;
    };
    item->OnAdvancedDrawItem = [&drawn](TObject* s, TCanvas* c, TRect r, TOwnerDrawState st) {
      c->Brush()->SetColor(static_cast<TColor>(0x00FF00));
      c->FillRect(r);
      drawn.push_back({static_cast<TMenuItem*>(s), r, st.Contains(odHotLight), st.Contains(odSelected)});
    };
  }
  std::vector<win::UINT> measureMessages;
  // Puts a second wrapper around the one from SetUp, so a message passes this one, then the
  // recorder, then the form. It is in place before the menu is attached, so the first measuring is
  // caught.
  TWndMethod traced = form_->WindowProc;
  form_->WindowProc = [&](TMessage& m) {
    if (m.Msg == win::WM_MEASUREITEM)
      measureMessages.push_back(reinterpret_cast<win::MEASUREITEMSTRUCT*>(m.LParam)->itemID);
    traced(m);
  };
  ShowWithMenu();
  EXPECT_GT(measured, 0);
  EXPECT_FALSE(measureMessages.empty()) << "the form hears of the measuring";
  const win::RECT file = ItemRect(0), edit = ItemRect(1);
  EXPECT_EQ(file.right - file.left, 50);
  EXPECT_EQ(edit.left, file.right);
  win::RECT w{};
  win::GetWindowRect(form_->Handle(), &w);
  // One matching draw is enough. The drawn rectangle counts from the window's corner, so adding w
  // must give the item's place on the screen.
  bool editDrawnInPlace = false;
  for (const Drawn& d : drawn)
    editDrawnInPlace = editDrawnInPlace || (d.item == edit_ && d.rect.left + w.left == edit.left &&
                                            d.rect.top + w.top == edit.top && d.rect.right + w.left == edit.right);
  EXPECT_TRUE(editDrawnInPlace) << "items draw at window coordinates";
  auto shot = win::CaptureWindow(form_->Handle());
  // Pure green has the same value whether red or blue comes first, so the pixel needs no
  // reordering here.
  EXPECT_EQ(shot->Pixel(edit.left + 10 - w.left, edit.top + 5 - w.top) & 0xFFFFFF, 0x00FF00u);

  // Emptied before each step so that back() can come only from the drawing which that step caused.
  drawn.clear();
  win::InjectMouseMove(edit.left + 5, edit.top + 5);
  Pump();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().item, edit_);
  EXPECT_TRUE(drawn.back().hot);
  drawn.clear();
  win::InjectMouseMove(edit.left + 5, edit.bottom + 40);
  Pump();
  ASSERT_FALSE(drawn.empty()) << "leaving the bar draws the hot item plain";
  EXPECT_EQ(drawn.back().item, edit_);
  EXPECT_FALSE(drawn.back().hot);

  drawn.clear();
  bool selectedWhileOpen = false;
  onIdle_ = [&]() {
    if (idles_ != 1) return;
    // Looks through the drawings made between the click and the first idle, when the popup is up,
    // for one of Edit in its pressed state.
    for (const Drawn& d : drawn) selectedWhileOpen = selectedWhileOpen || (d.item == edit_ && d.selected);
    win::InjectKeyPress(win::VK_ESCAPE);
  };
  win::InjectClick(edit.left + 5, edit.top + 5);
  Pump();
  EXPECT_TRUE(selectedWhileOpen);
  EXPECT_FALSE(drawn.back().selected) << "drawn plain again once closed";
}

}  // namespace
