/*
 * Drives list boxes and combo boxes through their own methods, raw window messages and injected
 * input, and checks that these views of a control agree. A test puts its controls on a borderless
 * form, shows the form where input has to reach it, injects clicks or keys, pumps the messages and
 * then reads the state back. Much of it concerns events: a choice made by mouse or key is
 * reported, while the same choice made by code is silent. Other tests change a style or property
 * after the control is filled, so that items and choice have to outlast the change. Positions are
 * worked out from measured row heights and window rectangles, because the font decides how high a
 * row is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/TypeAhead.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"

using namespace forms;
using formstest::FormsFixture;

namespace {

// The form is both owner and parent of the controls Make builds. A test that wants to delete a
// control earlier, as the auto drop-down one does, can simply do so.
class ListTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    // With no border the client area starts at the form's own corner, so a control placed at 10,10
    // lies at 110,110 on the screen.
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 400, 300);
  }
  template <class T>
  T* Make(int x, int y, int w, int h) {
    // Owner and parent are separate things: passing the form to the constructor ties the control's
    // lifetime to it, while SetParent is what puts the control on it.
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(x, y, w, h);
    return c;
  }
  void ShowForm() {
    form->Show();
    // The messages raised by showing the form are handled here, before the test injects any input.
    Pump();
  }
  // Adds in the order given, so in an unsorted list a text's position in the braces is its item
  // index.
  static void Fill(rtl::TStrings* items, std::initializer_list<const char*> texts) {
    for (const char* t : texts) items->Add(t);
  }
  TForm* form = nullptr;
};

// Rows start as pear, apple, fig with the tag on apple. Sorting gives apple, fig, pear: the tag
// has to move with its text to row 0, while the selected index stays the number 2 and so now means
// pear instead of fig.
TEST_F(ListTest, ListBoxItemsLiveInItsWindowAndSurviveItBeingMadeAgain) {
  auto* list = Make<TListBox>(10, 10, 120, 100);
  Fill(list->Items(), {"pear", "apple", "fig"});
  int tag = 7;
  list->Items()->PutObject(1, &tag);
  // Asking for Handle makes the window although the form is not shown, so the items are already in
  // a real list window when sorting is switched on below.
  EXPECT_EQ(win::SendMessageA(list->Handle(), win::LB_GETCOUNT, 0, 0), 3);
  list->SetItemIndex(2);

  list->SetSorted(true);
  EXPECT_EQ(list->Items()->CommaText(), "apple,fig,pear");
  EXPECT_EQ(list->Items()->GetObject(0), &tag);
  EXPECT_EQ(list->ItemIndex(), 2) << "the index is kept across the new window";
  list->Items()->Delete(0);
  // With apple gone the rows are fig and pear, which puts pear at 1 and index 5 out of range.
  EXPECT_EQ(list->Items()->IndexOf("pear"), 1);
  EXPECT_THROW(list->Items()->Get(5), rtl::EListError);
  // Starting at -1 searches the whole list from the top, and the match ignores case, so "PEAR"
  // finds "pear". The handle is asked for afresh because the earlier window may be gone.
  EXPECT_EQ(win::SendMessageA(list->Handle(), win::LB_FINDSTRINGEXACT, static_cast<win::WPARAM>(-1),
                              reinterpret_cast<win::LPARAM>("PEAR")),
            1);
}

TEST_F(ListTest, ListBoxBarComesBackWhenRowsOutgrowTheListAgain) {
  auto* list = Make<TListBox>(10, 10, 120, 100);
  ShowForm();
  // Reads the live style bits at the moment of the call, since the list switches WS_VSCROLL on and
  // off as its rows come and go.
  auto hasBar = [&] { return (win::GetWindowLongA(list->Handle(), win::GWL_STYLE) & win::WS_VSCROLL) != 0; };
  EXPECT_FALSE(hasBar()) << "nothing to scroll while empty";
  // Thirty rows are far more than a list 100 pixels high can show: even at 6 pixels a row they
  // would need 180.
  for (int i = 0; i < 30; ++i) list->Items()->Add("row");
  EXPECT_TRUE(hasBar());
  list->Items()->Clear();
  EXPECT_FALSE(hasBar());
  // The second filling is the point of the test: taking the bar away on Clear must not keep the
  // list from bringing it back.
  for (int i = 0; i < 30; ++i) list->Items()->Add("row");
  EXPECT_TRUE(hasBar());
}

// A list made with a horizontal bar shows it only while its rows are wider
// than it, as the horizontal extent says; the bar moves the rows sideways
// within that extent, and an extent that fits takes the bar away and puts
// the rows back at the left edge.
class HorizontallyScrolledList : public TListBox {
public:
  using TListBox::TListBox;

protected:
  void CreateParams(TCreateParams& p) override {
    TListBox::CreateParams(p);
    // The base class fills in the style first, so the bit is added to its value instead of being
    // overwritten by it.
    p.Style |= win::WS_HSCROLL;
  }
};

TEST_F(ListTest, ListBoxScrollsSidewaysWithinItsHorizontalExtent) {
  auto* list = Make<HorizontallyScrolledList>(10, 10, 120, 100);
  Fill(list->Items(), {"a row far wider than the list itself is", "short"});
  ShowForm();
  const win::HWND h = list->Handle();
  auto hasBar = [&] { return (win::GetWindowLongA(h, win::GWL_STYLE) & win::WS_HSCROLL) != 0; };
  // Left edge of row 0 in client coordinates: 0 at rest and negative once the rows have moved
  // left, so -30 means scrolled by 30 pixels.
  auto rowLeft = [&] {
    win::RECT r{};
    win::SendMessageA(h, win::LB_GETITEMRECT, 0, reinterpret_cast<win::LPARAM>(&r));
    return static_cast<int>(r.left);
  };
  EXPECT_FALSE(hasBar()) << "no extent: nothing to scroll";
  win::SendMessageA(h, win::LB_SETHORIZONTALEXTENT, 400, 0);
  EXPECT_EQ(win::SendMessageA(h, win::LB_GETHORIZONTALEXTENT, 0, 0), 400);
  ASSERT_TRUE(hasBar()) << "rows wider than the list";
  win::RECT client{};
  win::GetClientRect(h, &client);
  win::RECT row{};
  win::SendMessageA(h, win::LB_GETITEMRECT, 0, reinterpret_cast<win::LPARAM>(&row));
  EXPECT_EQ(row.right - row.left, 400) << "a row reaches as far as the extent";

  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_LINERIGHT, 0), 0);
  EXPECT_LT(rowLeft(), 0);
  // The size of a line step is left open; what has to hold is that the bar's position equals the
  // distance the rows have moved.
  EXPECT_EQ(win::GetScrollPos(h, win::SB_HORZ), -rowLeft());
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_RIGHT, 0), 0);
  // The furthest offset is the extent less the client width. A client 116 pixels wide, for
  // example, would stop at -284.
  EXPECT_EQ(rowLeft(), -(400 - client.right)) << "the far end of the rows at the right edge, no further";
  // Already at the far end, a further page has to be clamped and change nothing.
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_PAGERIGHT, 0), 0);
  EXPECT_EQ(rowLeft(), -(400 - client.right));
  // For a thumb message the high word carries the position, here 30, and the low word the scroll
  // code.
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_THUMBPOSITION, 30), 0);
  EXPECT_EQ(rowLeft(), -30);
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_LEFT, 0), 0);
  EXPECT_EQ(rowLeft(), 0);

  // Goes to the far end first, so that the smaller extent has a real offset to undo as well as a
  // bar to remove.
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_RIGHT, 0), 0);
  win::SendMessageA(h, win::LB_SETHORIZONTALEXTENT, 50, 0);
  EXPECT_FALSE(hasBar()) << "rows that fit";
  EXPECT_EQ(rowLeft(), 0);
}

// Without a horizontal bar of its own a list keeps its rows in place,
// whatever extent it is given.
TEST_F(ListTest, ListBoxWithoutAHorizontalBarIgnoresTheExtentForScrolling) {
  auto* list = Make<TListBox>(10, 10, 120, 100);
  Fill(list->Items(), {"a row far wider than the list itself is"});
  ShowForm();
  const win::HWND h = list->Handle();
  win::SendMessageA(h, win::LB_SETHORIZONTALEXTENT, 400, 0);
  // Asks for the far end, the largest move there is, so a list that did scroll would show it
  // clearly in row 0's left edge.
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_RIGHT, 0), 0);
  EXPECT_EQ(win::GetWindowLongA(h, win::GWL_STYLE) & win::WS_HSCROLL, 0);
  win::RECT row{};
  win::SendMessageA(h, win::LB_GETITEMRECT, 0, reinterpret_cast<win::LPARAM>(&row));
  EXPECT_EQ(row.left, 0);
}

// Clicks are counted through the whole sequence: none for SetItemIndex, one for the mouse, one for
// Down from 2 to 3 and one for Home from 3 to 0, which makes three.
TEST_F(ListTest, ListBoxClicksAndKeysSelectAndTellButCodeDoesNot) {
  auto* list = Make<TListBox>(10, 10, 120, 100);
  Fill(list->Items(), {"a", "b", "c", "d"});
  int clicks = 0, doubles = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  list->OnDblClick = [&](TObject*) { ++doubles; };
  ShowForm();
  const int ih = list->ItemHeight();
  // The clicks below land up to 2 pixels into a row, so a row has to be higher than that for them
  // to hit the intended one.
  ASSERT_GT(ih, 5);

  list->SetItemIndex(1);
  EXPECT_EQ(clicks, 0);
  // Two pixels into the third row: with rows of 13 pixels y is 28, and row 2 covers 26 to 38.
  Click(list, 10, ih * 2 + 2);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  Key(win::VK_DOWN);
  EXPECT_EQ(list->ItemIndex(), 3);
  Key(win::VK_HOME);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(clicks, 3);
  Key(win::VK_HOME);
  EXPECT_EQ(clicks, 3) << "no change, no click";
  const win::POINT p = At(list, 10, 2);
  win::InjectDoubleClick(p.x, p.y);
  Pump();
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(list->ItemAtPos(Point(5, ih + 1), true), 1);
  // Ten rows down is past the four items there are. The true argument asks for existing items
  // only, so the answer is -1.
  EXPECT_EQ(list->ItemAtPos(Point(5, ih * 10), true), -1);
  EXPECT_EQ(list->ItemRect(1).top, ih);
}

// A list box finds its items by the letters typed in quick succession, as
// tree views do (the shared search is tested there in full).
TEST_F(ListTest, ListBoxFindsTheItemATypedPrefixBegins) {
  // Time moves when the test advances it, so the three letters count as one quick run however
  // slowly the test itself is executed.
  rtl::ScopedVirtualClock clock;
  auto* list = Make<TListBox>(10, 10, 120, 100);
  Fill(list->Items(), {"lib", "mnt", "proc", "tmp", "walk"});
  int clicks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  ShowForm();
  list->SetFocus();
  // T alone already lands on "tmp" at index 3; M and P lengthen the prefix and stay there, which
  // is why a single click is expected.
  for (win::UINT vk : {'T', 'M', 'P'}) Key(vk);
  EXPECT_EQ(list->ItemIndex(), 3);
  EXPECT_EQ(clicks, 1) << "one move, one click";
  // One past the timeout, so the typed prefix has expired. M then starts anew and finds "mnt" at
  // 1; added to the old letters it would have made "tmpm", which begins no item.
  clock.Advance(TTypeAhead::Timeout() + 1);
  Key('M');
  EXPECT_EQ(list->ItemIndex(), 1) << "after a pause a new prefix";
}

TEST_F(ListTest, MultiSelectListTogglesItemsAndCounts) {
  auto* list = Make<TListBox>(10, 10, 120, 100);
  Fill(list->Items(), {"a", "b", "c"});
  list->SetMultiSelect(true);
  ShowForm();
  // Multiple selection was switched on after the list was filled, and the three items have to
  // outlast that switch.
  EXPECT_EQ(list->Items()->Count(), 3);
  list->SetSelected(0, true);
  list->SetSelected(2, true);
  EXPECT_EQ(list->SelCount(), 2);
  // In a multiple-selection list a click toggles its row and leaves the others alone: rows 0 and 2
  // were selected, so clicking row 2 leaves just row 0.
  Click(list, 10, list->ItemHeight() * 2 + 1);
  EXPECT_FALSE(list->Selected(2));
  EXPECT_EQ(list->SelCount(), 1);
  list->ClearSelection();
  EXPECT_EQ(list->SelCount(), 0);
  EXPECT_THROW(list->Selected(9), rtl::EListError);
}

TEST_F(ListTest, DropDownListDropsOnThePressAndTheChoiceClosesIt) {
  auto* combo = Make<TComboBox>(10, 10, 120, 21);
  combo->SetStyle(csDropDownList);
  Fill(combo->Items(), {"one", "two", "three", "four"});
  std::vector<std::string> events;
  combo->OnChange = [&](TObject*) { events.push_back("change"); };
  combo->OnDropDown = [&](TObject*) { events.push_back("drop"); };
  combo->OnCloseUp = [&](TObject*) { events.push_back("closeup"); };
  combo->SetDropDownCount(3);
  ShowForm();

  // A subclass of the combo sees the press that drops the list.
  int presses = 0;
  // The old procedure is kept by value in the new one. Calling through combo->WindowProc instead
  // would reach the replacement itself and recurse without end.
  auto inner = combo->WindowProc;
  combo->WindowProc = [&, inner](TMessage& m) {
    if (m.Msg == win::WM_LBUTTONDOWN) ++presses;
    inner(m);
  };
  Click(combo, 20, 10);
  ASSERT_TRUE(combo->DroppedDown());
  EXPECT_EQ(presses, 1);
  const win::HWND list = combo->ListHandle();
  EXPECT_TRUE(win::IsWindowVisible(list));
  win::RECT lr, cr;
  win::GetWindowRect(list, &lr);
  win::GetWindowRect(combo->Handle(), &cr);
  EXPECT_EQ(lr.top, cr.bottom) << "just under the combo";
  // The row height also aims the click that follows the size check. With 13-pixel rows the list is
  // 3 * 13 + 2 = 41 high, one border pixel above and one below, and the click falls 1 + 13 + 6 =
  // 20 below its top, in the middle of row 1.
  const int ih = static_cast<int>(win::SendMessageA(combo->Handle(), win::CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(lr.bottom - lr.top, 3 * ih + 2) << "DropDownCount rows";

  // Choosing the second item.
  win::InjectClick(lr.left + 10, lr.top + 1 + ih + ih / 2);
  Pump();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_FALSE(win::IsWindowVisible(list));
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), "two");
  // The list closes before the new choice is reported, so an OnChange handler runs with the list
  // already up.
  EXPECT_EQ(events, (std::vector<std::string>{"drop", "closeup", "change"}));

  // Code sets the index quietly; the keys do not.
  events.clear();
  combo->SetItemIndex(3);
  EXPECT_EQ(combo->Text(), "four");
  EXPECT_TRUE(events.empty());
  combo->SetFocus();
  Pump();
  // Starts from index 3, set by code just above, so Up arrives at 2.
  Key(win::VK_UP);
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"change"}));

  // Escape closes a dropped list and keeps the choice it had.
  events.clear();
  Key(win::VK_F4);
  ASSERT_TRUE(combo->DroppedDown());
  // Down moves off item 2 inside the open list. Escape has to bring back 2 and report no change,
  // since the choice was not accepted.
  Key(win::VK_DOWN);
  Key(win::VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"drop", "closeup"}));
}

// The flag alone is not enough: Escape types no character, so it leaves the list closed even with
// AutoDropDown on.
TEST_F(ListTest, AutoDropDownOpensTheListAtAKeyTyped) {
  struct Case {
    const char* name;
    TComboBoxStyle style;
    bool autoDropDown;
    win::UINT key;
    bool dropped;
  } cases[] = {
      {"list, a letter", csDropDownList, true, 'T', true},
      {"typed box, a letter", csDropDown, true, 'T', true},
      {"list, escape", csDropDownList, true, win::VK_ESCAPE, false},
      {"not asked", csDropDownList, false, 'T', false},
  };
  // The form is shown before the loop, so a combo made later sits on a visible form and can take
  // the focus.
  ShowForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* combo = Make<TComboBox>(10, 10, 120, 21);
    combo->SetStyle(c.style);
    Fill(combo->Items(), {"one", "two", "three"});
    combo->SetAutoDropDown(c.autoDropDown);
    combo->SetFocus();
    Pump();
    Key(c.key);
    EXPECT_EQ(combo->DroppedDown(), c.dropped);
    // The cases share one place on the form, and deleting the combo keeps an open list or a held
    // focus from reaching the next case.
    delete combo;
    Pump();
  }
}

TEST_F(ListTest, ADroppedListScrollsByItsArrowsAndTheWheelWithoutChoosing) {
  auto* combo = Make<TComboBox>(10, 10, 120, 21);
  combo->SetStyle(csDropDownList);
  for (int i = 0; i < 20; ++i) combo->Items()->Add("item " + std::to_string(i));
  combo->SetDropDownCount(5);
  combo->SetItemIndex(0);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  ShowForm();
  Click(combo, 20, 10);
  ASSERT_TRUE(combo->DroppedDown());
  const win::HWND list = combo->ListHandle();
  win::RECT lr;
  win::GetWindowRect(list, &lr);
  // Asks the list window itself which row is on top, since scrolling is not meant to show in the
  // combo's own index.
  auto top = [&] { return static_cast<int>(win::SendMessageA(list, win::LB_GETTOPINDEX, 0, 0)); };
  ASSERT_EQ(top(), 0);

  // The bar's lower arrow: a line down, the list stays open, nothing chosen.
  const int bar = win::GetSystemMetrics(win::SM_CXVSCROLL);
  // Aims at the middle of the lower arrow: one border pixel in from the right and bottom edges,
  // then half a bar further.
  win::InjectClick(lr.right - 1 - bar / 2, lr.bottom - 1 - bar / 2);
  Pump();
  EXPECT_TRUE(combo->DroppedDown()) << "a press on the scroll bar keeps the list open";
  EXPECT_EQ(top(), 1);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(changes, 0);

  // The wheel scrolls the open list.
  win::InjectMouseMove(lr.left + 10, lr.top + 10);
  // A negative delta turns the wheel towards the user and scrolls down. One notch moves three
  // lines here, so the top row goes from 1 to 4.
  win::InjectMouseWheel(-win::WHEEL_DELTA);
  Pump();
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_EQ(top(), 4);
  EXPECT_EQ(changes, 0);

  // A press outside still closes it; a press on a row still chooses it.
  const int ih = static_cast<int>(win::SendMessageA(combo->Handle(), win::CB_GETITEMHEIGHT, 0, 0));
  // The list is scrolled, so its first visible row is item 4: the click half a row below the top
  // border chooses 4 and not 0.
  win::InjectClick(lr.left + 10, lr.top + 1 + ih / 2);
  Pump();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 4);
  EXPECT_EQ(changes, 1);
}

TEST_F(ListTest, DropDownComboTypesInItsOwnEditWindow) {
  auto* combo = Make<TComboBox>(10, 10, 120, 21);
  // No style is set, so this covers the default kind of combo, the one with an edit window.
  Fill(combo->Items(), {"alpha", "beta"});
  int changes = 0, selects = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  combo->OnSelect = [&](TObject*) { ++selects; };
  ShowForm();
  const win::HWND edit = combo->EditHandle();
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit, combo->ListHandle());
  char cls[32] = {};
  win::GetClassNameA(edit, cls, sizeof cls);
  EXPECT_STREQ(cls, "EDIT");

  Click(combo, 10, 10);
  EXPECT_FALSE(combo->DroppedDown()) << "the text part types; only the button drops";
  win::InjectText(u"xy");
  Pump();
  EXPECT_EQ(combo->Text(), "xy");
  // One change per character typed, two for "xy". The choice by code that follows sets the text to
  // "beta" and adds none.
  EXPECT_EQ(changes, 2);
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "beta");
  EXPECT_EQ(changes, 2);

  // The combo is 120 pixels wide, so x 115 is on the button at its right end, where the earlier
  // click at x 10 was on the text.
  Click(combo, 115, 10);
  ASSERT_TRUE(combo->DroppedDown());
  win::RECT lr;
  win::GetWindowRect(combo->ListHandle(), &lr);
  win::InjectClick(lr.left + 5, lr.top + 3);
  Pump();
  EXPECT_EQ(combo->Text(), "alpha");
  EXPECT_EQ(selects, 1) << "OnSelect, when set, stands in for OnChange";
  EXPECT_EQ(changes, 2);

  // From the edit window the arrows move in the list and Tab leaves.
  auto* next = Make<TEdit>(10, 100, 80, 21);
  combo->SetFocus();
  Pump();
  // Focus given to the combo ends up in its edit window, so it is the edit that receives the arrow
  // and Tab keys below.
  EXPECT_EQ(win::GetFocus(), edit);
  // The choice was "alpha" at 0, so Down arrives at "beta"; a key counts as the user's choice and
  // raises OnSelect a second time.
  Key(win::VK_DOWN);
  EXPECT_EQ(combo->Text(), "beta");
  EXPECT_EQ(selects, 2);
  Key(win::VK_TAB);
  EXPECT_TRUE(next->Focused());

  // The items and the choice survive a change of style.
  combo->SetStyle(csSimple);
  // Two items and index 1 are what the combo had before the change. The list handle is asked for
  // again below and not kept from the earlier style.
  EXPECT_EQ(combo->Items()->Count(), 2);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_TRUE(win::IsWindowVisible(combo->ListHandle())) << "a simple combo always shows its list";
}

}  // namespace
