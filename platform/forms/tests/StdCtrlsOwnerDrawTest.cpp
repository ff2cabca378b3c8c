/*
 * Checks what controls draw and which messages reach them when the application takes a hand in it:
 * owner-drawn and virtual lists, owner-drawn combos, notifications a parent passes back to its
 * child, the blinking caret and the Tab key. The drawing tests install a handler that notes the
 * arguments of a call and paints the row red, then force one repaint and examine the notes and, in
 * the fixed list, the screen as well. Handlers that measure rows have to be in place before items
 * are added, because that is when the heights are asked for. Time-dependent checks run on a
 * virtual clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/StdCtrls.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"

using namespace forms;
using formstest::FormsFixture;

namespace {

// The arguments of one OnDrawItem call, kept as they were passed.
struct Drawn {
  int index;
  TRect rect;
  TOwnerDrawState state;
};

// The handler installed by Record appends to drawn and Repaint empties it first, so after Repaint
// the vector describes the drawing since that call. A test that repaints a different window, such
// as a combo's list, has to clear the vector itself.
class OwnerDrawTest : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new TForm(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(100, 100, 400, 300);
  }
  template <class T>
  T* Make(int x, int y, int w, int h) {
    auto* c = new T(form);
    c->SetParent(form);
    c->SetBounds(x, y, w, h);
    return c;
  }
  void ShowForm() {
    form->Show();
    Pump();
  }
  // Records every row drawn and paints it red, so the screen shows where
  // the canvas drew.
  template <class T>
  void Record(T* control) {
    // The handler refers to the fixture and the control, so it has to be replaced or die with the
    // control before either goes away.
    control->OnDrawItem = [this, control](TWinControl* sender, int index, TRect rect, TOwnerDrawState state) {
      EXPECT_EQ(sender, control);
      drawn.push_back({index, rect, state});
      control->Canvas()->Brush()->SetColor(clRed);
      control->Canvas()->FillRect(rect);
    };
  }
  void Repaint(TWinControl* c) {
    // Drops what showing or selecting has already drawn. Invalidating the whole client and
    // updating at once then makes the visible rows draw again without waiting for a queued paint.
    drawn.clear();
    win::InvalidateRect(c->Handle(), nullptr, win::TRUE);
    win::UpdateWindow(c->Handle());
    Pump();
  }
  // Gives the first record for the index, or null if the row was not drawn. The pointer leads into
  // drawn and goes stale as soon as that vector is cleared or grows.
  const Drawn* Find(int index) const {
    for (const Drawn& d : drawn)
      if (d.index == index) return &d;
    return nullptr;
  }
  TForm* form = nullptr;
  std::vector<Drawn> drawn;
};

TEST_F(OwnerDrawTest, FixedListDrawsEachVisibleRowThroughOnDrawItem) {
  auto* list = Make<TListBox>(10, 10, 120, 50);
  list->SetStyle(lbOwnerDrawFixed);
  list->SetItemHeight(20);
  for (const char* s : {"a", "b", "c", "d"}) list->Items()->Add(s);
  Record(list);
  ShowForm();
  // Both focus and selection are needed: row 1 is expected to report odFocused as well as
  // odSelected, and row 0 neither.
  list->SetFocus();
  list->SetItemIndex(1);
  Repaint(list);

  const int w = list->ClientWidth();
  // Rows 0..2 reach into the 50-pixel client; row 3 lies below it.
  ASSERT_NE(Find(0), nullptr);
  ASSERT_NE(Find(1), nullptr);
  ASSERT_NE(Find(2), nullptr);
  EXPECT_EQ(Find(3), nullptr);
  EXPECT_EQ(Find(0)->rect, Rect(0, 0, w, 20));
  EXPECT_EQ(Find(1)->rect, Rect(0, 20, w, 40));
  // Row 2 is cut off by the bottom of the client, yet its rectangle keeps the full 20 pixels, so a
  // handler can lay out the row as if it were all visible.
  EXPECT_EQ(Find(2)->rect, Rect(0, 40, w, 60));
  EXPECT_TRUE(Find(1)->state.Contains(odSelected));
  EXPECT_TRUE(Find(1)->state.Contains(odFocused));
  EXPECT_FALSE(Find(0)->state.Contains(odSelected));
  EXPECT_FALSE(Find(0)->state.Contains(odFocused));
  EXPECT_EQ(list->ItemRect(2), Rect(0, 40, w, 60));
  // The canvas drew into the list's rows on screen.
  const win::POINT p = At(list, 5, 5);
  // The point 5,5 lies in row 0, which the handler filled with red.
  EXPECT_EQ(win::GetScreenPixel(p.x, p.y), win::RGB(255, 0, 0));

  // Without OnDrawItem a row shows its own text on the selection colour.
  list->OnDrawItem = nullptr;
  Repaint(list);
  // Height 30 is the middle of row 1, which covers 20 to 40, and 3 pixels from the right edge is
  // clear of its one-letter text, so just the background is sampled.
  const win::POINT q = At(list, list->ClientWidth() - 3, 30);
  EXPECT_EQ(win::GetScreenPixel(q.x, q.y), win::GetSysColor(win::COLOR_HIGHLIGHT));
}

TEST_F(OwnerDrawTest, VariableListTakesEachRowsHeightFromOnMeasureItem) {
  auto* list = Make<TListBox>(10, 10, 120, 40);
  list->SetStyle(lbOwnerDrawVariable);
  std::vector<int> measured;
  // Set before the items are added, since rows are measured as they come in. The heights are 10,
  // 15, 20 and 25, which puts the row tops at 0, 10, 25 and 45.
  list->OnMeasureItem = [&](TWinControl*, int index, int& height) {
    measured.push_back(index);
    height = 10 + 5 * index;
  };
  for (const char* s : {"a", "b", "c", "d"}) list->Items()->Add(s);
  EXPECT_EQ(measured, (std::vector<int>{0, 1, 2, 3}));
  Record(list);
  ShowForm();
  Repaint(list);

  const int w = list->ClientWidth();
  const TRect want[] = {Rect(0, 0, w, 10), Rect(0, 10, w, 25), Rect(0, 25, w, 45), Rect(0, 45, w, 70)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->ItemRect(i), want[i]) << i;
  // The client is under 45 pixels high: row 3 is not drawn.
  ASSERT_LT(list->ClientHeight(), 45);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(Find(i), nullptr) << i;
    EXPECT_EQ(Find(i)->rect, want[i]) << i;
  }
  EXPECT_EQ(Find(3), nullptr);
  // The bottom of a row belongs to the next one: row 1 covers 10 to 25, so 24 is its last pixel
  // and 25 the first of row 2.
  EXPECT_EQ(list->ItemAtPos(Point(5, 24), true), 1);
  EXPECT_EQ(list->ItemAtPos(Point(5, 25), true), 2);
  // Row 2 reaches down to 45, but the border leaves the 40-pixel list a client that ends before
  // 39, and a point outside the client has no item.
  EXPECT_EQ(list->ItemAtPos(Point(5, 39), true), -1);
  // Scrolled down one row, the rows below move up by that row's height.
  list->SetTopIndex(1);
  // Row 1's top, 10, has become the origin, so row 2 moves from 25..45 to 15..35.
  EXPECT_EQ(list->ItemRect(2), Rect(0, 15, w, 35));
  // An inserted row is measured at its own index.
  measured.clear();
  list->Items()->Insert(0, "z");
  // Just the new row is measured; the rows pushed down by it keep the heights they have.
  EXPECT_EQ(measured, (std::vector<int>{0}));
}

TEST_F(OwnerDrawTest, VirtualListAsksOnDataOnlyForTheRowsItShows) {
  auto* list = Make<TListBox>(10, 10, 120, 60);
  list->SetStyle(lbVirtual);
  list->SetItemHeight(20);
  std::vector<int> asked;
  list->OnData = [&](TWinControl*, int index, String& data) {
    asked.push_back(index);
    data = "row " + std::to_string(index);
  };
  list->SetCount(100000);
  ShowForm();
  // Showing the list has asked for its first rows already, and those must not be counted.
  asked.clear();
  list->SetTopIndex(500);
  Repaint(list);
  // Three rows of 20 reach into the client. Each index appears once, so neither the scrolling nor
  // the repaint may ask for a row twice or for one out of sight.
  EXPECT_EQ(asked, (std::vector<int>{500, 501, 502}));
  EXPECT_EQ(list->Count(), 100000);
  // Reading an item by index also goes through OnData, even for a row far from those on show.
  EXPECT_EQ(list->Items()->Get(77), "row 77");
  EXPECT_EQ(win::SendMessageA(list->Handle(), win::LB_GETCOUNT, 0, 0), 100000);

  // A new window keeps the count, not the rows.
  list->SetBorderStyle(bsNone);
  EXPECT_EQ(list->Count(), 100000);
  // Only a virtual list takes a bare count.
  auto* plain = Make<TListBox>(10, 100, 50, 50);
  EXPECT_THROW(plain->SetCount(3), rtl::EListError);
  // The raw message is refused too, with an error result where the method throws.
  EXPECT_EQ(win::SendMessageA(plain->Handle(), win::LB_SETCOUNT, 3, 0), win::LB_ERR);
}

TEST_F(OwnerDrawTest, OwnerDrawComboDrawsItsFaceAndItsDroppedRowsThroughOnDrawItem) {
  auto* combo = Make<TComboBox>(10, 10, 150, 24);
  combo->SetStyle(csOwnerDrawFixed);
  combo->SetItemHeight(18);
  for (const char* s : {"one", "two", "three"}) combo->Items()->Add(s);
  Record(combo);
  ShowForm();
  combo->SetItemIndex(2);
  Repaint(combo);

  // A closed combo draws one thing, its face, and passes the chosen item's index together with
  // odComboBoxEdit to tell it from a row.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].index, 2);
  EXPECT_TRUE(drawn[0].state.Contains(odComboBoxEdit));

  combo->SetDroppedDown(true);
  Pump();
  // The dropped list is a window of its own, so Repaint on the combo would not reach it; the same
  // steps are done by hand on the list handle.
  drawn.clear();
  win::InvalidateRect(combo->ListHandle(), nullptr, win::TRUE);
  win::UpdateWindow(combo->ListHandle());
  Pump();
  // The face may be drawn in the meantime through the same handler, so records marked
  // odComboBoxEdit are left out.
  std::vector<int> rows;
  for (const Drawn& d : drawn)
    if (!d.state.Contains(odComboBoxEdit)) rows.push_back(d.index);
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
  const Drawn* last = nullptr;
  for (const Drawn& d : drawn)
    if (d.index == 2 && !d.state.Contains(odComboBoxEdit)) last = &d;
  ASSERT_NE(last, nullptr);
  // Row 2 starts after two rows of 18 pixels, at 36, and ends at 54.
  EXPECT_EQ(last->rect.top, 36);
  EXPECT_EQ(last->rect.bottom, 54);
  EXPECT_TRUE(last->state.Contains(odSelected));

  // The combo describes its parts.
  win::COMBOBOXINFO info;
  // The caller has to state the structure's size before the call; with a size of 0, tried at the
  // end, the call fails.
  info.cbSize = sizeof info;
  ASSERT_TRUE(win::GetComboBoxInfo(combo->Handle(), &info));
  EXPECT_EQ(info.hwndList, combo->ListHandle());
  EXPECT_EQ(info.hwndItem, nullptr) << "a drop-down list has no edit";
  EXPECT_EQ(info.rcButton.right, combo->ClientWidth());
  // The button counts as pressed for as long as the list is down, and goes back to 0 once it is
  // closed.
  EXPECT_EQ(info.stateButton, win::STATE_SYSTEM_PRESSED);
  combo->SetDroppedDown(false);
  ASSERT_TRUE(win::GetComboBoxInfo(combo->Handle(), &info));
  EXPECT_EQ(info.stateButton, 0u);
  info.cbSize = 0;
  EXPECT_FALSE(win::GetComboBoxInfo(combo->Handle(), &info));
}

TEST_F(OwnerDrawTest, VariableComboMeasuresEachRowAndDefaultDrawingShowsTheRowsOwnText) {
  auto* combo = Make<TComboBox>(10, 10, 150, 24);
  combo->SetStyle(csOwnerDrawVariable);
  // Row 2 becomes 12 + 2 = 14 pixels high and row 0 stays at 12, so the two answers below show
  // that the heights are kept per row.
  combo->OnMeasureItem = [](TWinControl*, int index, int& height) { height = 12 + index; };
  for (const char* s : {"one", "two", "three"}) combo->Items()->Add(s);
  ShowForm();
  EXPECT_EQ(win::SendMessageA(combo->Handle(), win::CB_GETITEMHEIGHT, 2, 0), 14);
  EXPECT_EQ(win::SendMessageA(combo->Handle(), win::CB_GETITEMHEIGHT, 0, 0), 12);
}

// A control that records the reflected messages it gets.
class Reflected : public TCustomControl {
public:
  using TCustomControl::TCustomControl;
  std::vector<win::UINT> got;
  win::LPARAM lastParam = 0;

protected:
  void Dispatch(TMessage& m) override {
    // Reflected messages lie in their own range from CN_BASE upwards. They are noted and answered
    // here without the base class; other messages go on to it.
    if (m.Msg >= CN_BASE && m.Msg < CN_BASE + 0x1000) {
      got.push_back(m.Msg);
      lastParam = m.LParam;
      // A distinctive value, so that the test can see the child's answer come back as the result
      // of the message sent to the parent.
      m.Result = 42;
      return;
    }
    TCustomControl::Dispatch(m);
  }
};

TEST_F(OwnerDrawTest, ParentReflectsNotificationsAndOwnerDrawingToTheChildNamed) {
  auto* child = Make<Reflected>(10, 10, 50, 50);
  ShowForm();
  win::HWND parent = form->Handle();
  win::NMHDR nm;
  // The parent finds the child by this handle, and hands on the structure's address unchanged, as
  // lastParam shows.
  nm.hwndFrom = child->Handle();
  nm.code = static_cast<win::UINT>(win::NM_CLICK);
  EXPECT_EQ(win::SendMessageA(parent, win::WM_NOTIFY, 0, reinterpret_cast<win::LPARAM>(&nm)), 42);
  EXPECT_EQ(child->lastParam, reinterpret_cast<win::LPARAM>(&nm));

  win::DRAWITEMSTRUCT dis;
  dis.CtlType = win::ODT_BUTTON;
  dis.hwndItem = child->Handle();
  win::SendMessageA(parent, win::WM_DRAWITEM, 0, reinterpret_cast<win::LPARAM>(&dis));
  win::MEASUREITEMSTRUCT mis;
  mis.CtlType = win::ODT_LISTBOX;
  // This structure has no window handle, so the parent has to find the child by its control id.
  mis.CtlID = static_cast<win::UINT>(win::GetDlgCtrlID(child->Handle()));
  win::SendMessageA(parent, win::WM_MEASUREITEM, mis.CtlID, reinterpret_cast<win::LPARAM>(&mis));
  win::DELETEITEMSTRUCT del;
  del.hwndItem = child->Handle();
  win::SendMessageA(parent, win::WM_DELETEITEM, 0, reinterpret_cast<win::LPARAM>(&del));
  win::COMPAREITEMSTRUCT cmp;
  cmp.hwndItem = child->Handle();
  win::SendMessageA(parent, win::WM_COMPAREITEM, 0, reinterpret_cast<win::LPARAM>(&cmp));
  EXPECT_EQ(child->got,
            (std::vector<win::UINT>{CN_NOTIFY, CN_DRAWITEM, CN_MEASUREITEM, CN_DELETEITEM, CN_COMPAREITEM}));

  // A menu's item is not a child's, and a notice from nobody we know stays put.
  child->got.clear();
  // The structure still holds the child's handle, so the control type is what has to keep the
  // message from being passed on.
  dis.CtlType = win::ODT_MENU;
  win::SendMessageA(parent, win::WM_DRAWITEM, 0, reinterpret_cast<win::LPARAM>(&dis));
  nm.hwndFrom = nullptr;
  win::SendMessageA(parent, win::WM_NOTIFY, 0, reinterpret_cast<win::LPARAM>(&nm));
  EXPECT_TRUE(child->got.empty());
}

TEST_F(OwnerDrawTest, EditCaretBlinksOnTheClock) {
  // Made before the edit, so the blinking runs on this clock and moves when the test advances it.
  rtl::ScopedVirtualClock clock;
  auto* edit = Make<TEdit>(10, 10, 150, 24);
  edit->SetText("hello");
  ShowForm();
  edit->SetFocus();
  edit->SetSelStart(2);
  Pump();
  win::POINT caret;
  ASSERT_TRUE(win::GetCaretPos(&caret));
  EXPECT_GT(caret.x, 2);
  win::POINT at = caret;
  win::ClientToScreen(edit->Handle(), &at);
  // Samples the caret's own column, 2 pixels below its top, where the colour differs between caret
  // shown and caret hidden.
  const auto pixel = [&] { return win::GetScreenPixel(at.x, at.y + 2); };
  const win::COLORREF shown = pixel();
  std::vector<win::COLORREF> seen;
  // One blink period per step flips the caret, so the samples must alternate: hidden, shown,
  // hidden, shown.
  for (int i = 0; i < 4; ++i) {
    clock.Advance(win::GetCaretBlinkTime());
    Pump();
    seen.push_back(pixel());
  }
  EXPECT_NE(seen[0], shown);
  EXPECT_EQ(seen[1], shown);
  EXPECT_NE(seen[2], shown);
  EXPECT_EQ(seen[3], shown);
  // Losing the focus takes the caret away: the spot stays as painted.
  auto* other = Make<TButton>(10, 50, 80, 24);
  // The last sample had the caret showing, so losing the focus really has to erase it and not
  // merely stop the blinking.
  other->SetFocus();
  Pump();
  const win::COLORREF left = pixel();
  EXPECT_EQ(left, seen[0]) << "the caret was shown first, then blinked off";
  // Two further periods would catch a caret that was still blinking, whichever phase it was in.
  for (int i = 0; i < 2; ++i) {
    clock.Advance(win::GetCaretBlinkTime());
    Pump();
    EXPECT_EQ(pixel(), left);
  }
}

TEST_F(OwnerDrawTest, TabLeavesAControlThatWantsAllKeysButNotTab) {
  auto* memo = Make<TMemo>(10, 10, 150, 60);
  auto* edit = Make<TEdit>(10, 100, 150, 24);
  ShowForm();
  memo->SetFocus();
  Pump();
  const win::LRESULT code = win::SendMessageA(memo->Handle(), win::WM_GETDLGCODE, 0, 0);
  // These two codes are the premise of the test: the memo asks for all keys, but not for Tab, and
  // the form must heed the second.
  ASSERT_TRUE(code & win::DLGC_WANTALLKEYS);
  ASSERT_FALSE(code & win::DLGC_WANTTAB);
  Key(win::VK_TAB);
  EXPECT_EQ(win::GetFocus(), edit->Handle());
  // The Tab that moved the focus must not also have been typed into the memo.
  EXPECT_EQ(memo->Text(), "");

  // With WantTabs on, the same key stays in the memo and becomes a character in its text.
  memo->SetWantTabs(true);
  memo->SetFocus();
  Pump();
  Key(win::VK_TAB);
  EXPECT_EQ(win::GetFocus(), memo->Handle());
  EXPECT_EQ(memo->Text(), "\t");
}

}  // namespace
