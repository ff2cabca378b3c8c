/*
 * Drives TkListBox on shown forms and checks it from outside: by its properties, by the window's
 * own messages and styles, by the events it fires and by the pixels it leaves on the form. The
 * base fixture builds lists and reads pixels; one derived fixture types into a list and the other
 * drags rows from it, both under a virtual clock so that pauses are exact. The usual course is to
 * change or inject something, call Pump so that queued input and painting are dealt with, and then
 * look at the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <string>

#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "platform/win/Input.h"
#include "skins/kDrawnListBox.h"
#include "skins/kScrollBar.h"
#include "skins/tests/SkinButtonsTestUtil.h"

using namespace skins::testutil;
using skins::TkListBox;

namespace skin_list_box_test {

class SkinListBoxTest : public SkinButtonsFixture {
protected:
  TkListBox* NewList(forms::TForm* f, std::initializer_list<const char*> rows, int h = 120) {
    auto* l = new TkListBox(f);
    l->SetParent(f);
    // Tests rely on this name: the skin bar is expected as "lstVSBar" and a refused count as
    // "Error setting lst.Count".
    l->SetName("lst");
    l->Font()->SetName("DejaVu Sans");
    l->Font()->SetSize(9);
    l->SetBounds(10, 10, 160, h);
    for (const char* r : rows) l->Items()->Add(r);
    return l;
  }
  forms::TButton* FocusHolder(forms::TForm* f) {
    auto* b = Place<forms::TButton>(f, 200, 10, 80, 24, "Other");
    return b;
  }
  // One client pixel of a control as the shown form holds it.
  static uint32_t At(forms::TForm* f, forms::TControl* c, int x, int y) {
    const std::vector<uint32_t> p = Pixels(f, c);
    // Pixels come row by row, so x = 5, y = 2 in a list 160 wide is entry 325. Each call takes the
    // picture again and shows the control as it is at that moment.
    return p[static_cast<size_t>(y * c->Width() + x)];
  }
  // The darkest level any channel reaches in a row, without its right
  // end where nothing is drawn but the background.
  static int DarkestInRow(forms::TForm* f, TkListBox* l, int row) {
    const forms::TRect r = l->RowRect(row);
    const std::vector<uint32_t> p = Pixels(f, l);
    // The lowest single channel counts, not the brightness: pure blue gives 0 just as black does,
    // and a row of plain white stays at 255.
    int darkest = 255;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const uint32_t c = p[static_cast<size_t>(y * l->Width() + x)];
        darkest = std::min({darkest, static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                            static_cast<int>((c >> 16) & 0xFF)});
      }
    return darkest;
  }
  // A colour as the screen's pixels hold it ($RRGGBB).
  static uint32_t Rgb(forms::TColor c) {
    const uint32_t v = forms::ColorToRGB(c);
    // A TColor keeps red in its low byte, so red and blue change places: 0x112233 becomes
    // 0x332211. ColorToRGB comes first because names such as clWindow stand for system colours and
    // hold no channels of their own.
    return (v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF);
  }
  // A row's background, right of any text.
  uint32_t RowBackground(forms::TForm* f, TkListBox* l, int row) {
    const forms::TRect r = l->RowRect(row);
    // Four pixels in from the right edge and two down, which short row texts starting at the left
    // do not reach.
    return At(f, l, r.right - 4, r.top + 2);
  }
};

TEST_F(SkinListBoxTest, EveryRowIsOwnerDrawnAndTheCurrentRowStaysHighlightedWithoutTheFocus) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {"alpha", "beta", "gamma"});
  forms::TButton* other = FocusHolder(f);
  f->Show();
  other->SetFocus();
  l->SetItemIndex(1);
  Pump();
  EXPECT_EQ(l->RowRect(1).top, 16) << "rows of the height given at construction";
  l->Font()->SetSize(10);
  EXPECT_EQ(l->ItemHeight(), 16) << "and through a new font";
  const win::DWORD style = static_cast<win::DWORD>(win::GetWindowLongA(l->Handle(), win::GWL_STYLE));
  EXPECT_TRUE(style & win::LBS_OWNERDRAWFIXED) << "the standard style is owner-drawn too";
  EXPECT_TRUE(style & win::LBS_HASSTRINGS);
  ASSERT_FALSE(l->Focused());
  EXPECT_EQ(RowBackground(f, l, 0), Rgb(forms::clWindow));
  EXPECT_EQ(RowBackground(f, l, 1), Rgb(forms::clHighlight)) << "the unfocused current row";
  EXPECT_EQ(RowBackground(f, l, 2), Rgb(forms::clWindow));
  for (int row = 0; row < 3; ++row) EXPECT_LT(DarkestInRow(f, l, row), 128) << "row " << row << " shows its text";
  // The row left behind is drawn again at once.
  l->SetItemIndex(2);
  Pump();
  EXPECT_EQ(RowBackground(f, l, 1), Rgb(forms::clWindow));
  EXPECT_EQ(RowBackground(f, l, 2), Rgb(forms::clHighlight));
  // Focused, the selected row is the window's own selection.
  l->SetFocus();
  Pump();
  EXPECT_EQ(RowBackground(f, l, 2), Rgb(forms::clHighlight));
  EXPECT_EQ(RowBackground(f, l, 0), Rgb(forms::clWindow));
  // With several rows selectable, the caret row shows as chosen only while
  // the list has no focus.
  l->SetMultiSelect(true);
  // With several rows selectable, the selection and the caret are apart: row 0 is selected while
  // SetItemIndex puts the caret on row 2 without selecting it.
  l->SetSelected(0, true);
  l->SetItemIndex(2);
  other->SetFocus();
  Pump();
  EXPECT_EQ(RowBackground(f, l, 0), Rgb(forms::clHighlight)) << "selected";
  EXPECT_EQ(RowBackground(f, l, 1), Rgb(forms::clWindow));
  EXPECT_EQ(RowBackground(f, l, 2), Rgb(forms::clHighlight)) << "the caret, unfocused";
  l->SetFocus();
  Pump();
  EXPECT_EQ(RowBackground(f, l, 2), Rgb(forms::clWindow)) << "the caret, focused, is not a selected row";
  EXPECT_EQ(RowBackground(f, l, 0), Rgb(forms::clHighlight));
  // An empty list draws nothing of its own.
  l->Items()->Clear();
  win::DRAWITEMSTRUCT dis{};
  dis.CtlType = win::ODT_LISTBOX;
  // The list is empty, so even row 0 is out of range, and there is no device context to draw on:
  // the handler has to return before it paints.
  dis.itemID = 0;
  dis.hDC = nullptr;
  EXPECT_NO_THROW(l->Perform(forms::CN_DRAWITEM, 0, reinterpret_cast<win::LPARAM>(&dis)));
}

// A row chosen with the mouse tells the change first, then OnClick.
TEST_F(SkinListBoxTest, AChosenRowSendsTheChangedNoticeBeforeOnClick) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {"alpha", "beta", "gamma"});
  f->Show();
  Pump();
  std::vector<std::string> order;
  forms::TWndMethod inner = l->WindowProc;
  // The wrapper notes CM_CHANGED before passing every message on to the procedure copied above, so
  // the list goes on working and the notes keep the order of arrival.
  l->WindowProc = [&order, inner](forms::TMessage& m) {
    if (m.Msg == forms::CM_CHANGED) order.push_back("changed");
    inner(m);
  };
  l->OnClick = [&order](forms::TObject*) { order.push_back("click"); };
  const forms::TRect r = l->RowRect(1);
  Click(l, r.left + 10, r.top + 4);
  EXPECT_EQ(l->ItemIndex(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"changed", "click"}));
  // The wrapper refers to the local vector, and the list lives on into the teardown, so the old
  // procedure goes back before the vector is gone.
  l->WindowProc = inner;
}

// A row's text starts two pixels in from the row's left edge.
TEST_F(SkinListBoxTest, AChangedThreeDLookMakesTheWindowAgainOnlyUnderTheSingleBorder) {
  forms::TForm* f = NewForm();
  TkListBox* framed = NewList(f, {"alpha", "beta"});
  framed->SetName("framed");
  TkListBox* bare = NewList(f, {"gamma"});
  bare->SetBorderStyle(forms::bsNone);
  f->Show();
  Pump();
  const win::HWND framedBefore = framed->Handle(), bareBefore = bare->Handle();
  framed->Perform(forms::CM_CTL3DCHANGED, 0, 0);
  bare->Perform(forms::CM_CTL3DCHANGED, 0, 0);
  Pump();
  EXPECT_NE(framed->Handle(), framedBefore);
  EXPECT_NE(win::GetWindowLongA(framed->Handle(), win::GWL_EXSTYLE) & win::WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(framed->Items()->Count(), 2);
  EXPECT_EQ(bare->Handle(), bareBefore);
}

TEST_F(SkinListBoxTest, ARowsTextIsIndentedByTwoPixels) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {"Hill", "Hill"});
  f->Show();
  Pump();
  // Where the text's ink begins when written at 0.
  forms::TBitmap probe;
  // The font may leave blank columns before a letter, so the text is first written at x = 0 on
  // white and its first inked column taken as the bearing. The row must then show its first ink at
  // its left edge plus 2 plus that bearing, which is left + 3 for a bearing of 1.
  probe.SetSize(60, 20);
  probe.Canvas()->Brush()->SetColor(forms::clWhite);
  probe.Canvas()->FillRect(forms::Rect(0, 0, 60, 20));
  probe.Canvas()->Font()->Assign(l->Font());
  probe.Canvas()->TextOut(0, 0, "Hill");
  int bearing = -1;
  for (int x = 0; x < 60 && bearing < 0; ++x)
    for (int y = 0; y < 20; ++y)
      if ((probe.Canvas()->Pixels(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        bearing = x;
        break;
      }
  ASSERT_GE(bearing, 0);
  const forms::TRect r = l->RowRect(1);
  const std::vector<uint32_t> p = Pixels(f, l);
  int first = -1;
  for (int x = r.left; x < r.right && first < 0; ++x)
    for (int y = r.top; y < r.bottom; ++y)
      if (p[static_cast<size_t>(y * l->Width() + x)] != Rgb(forms::clWindow)) {
        first = x;
        break;
      }
  EXPECT_EQ(first, r.left + 2 + bearing);
}

TEST_F(SkinListBoxTest, ADisabledListWritesInTheMixOfFontAndBackgroundUnlessTheFontIsTheUsersOwn) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {"HHIIll", "HHIIll"});
  // Stems wide enough to cover whole pixels.
  l->Font()->SetSize(20);
  l->Font()->SetStyle(forms::TFontStyles{forms::fsBold});
  // Rows do not grow with the font, so the height is set by hand to make room for size 20.
  l->SetItemHeight(36);
  l->Font()->SetColor(forms::clBlack);
  l->SetColor(forms::clWhite);
  forms::TButton* other = FocusHolder(f);
  f->Show();
  other->SetFocus();
  Pump();
  EXPECT_EQ(DarkestInRow(f, l, 0), 0) << "enabled: the font's own black";
  l->SetEnabled(false);
  Pump();
  // Text and background are pure black and white, so the mix is a grey and one channel stands for
  // all three. The check that it exceeds 100 keeps it well apart from the black of the enabled
  // text.
  const int mix = static_cast<int>(skins::AverageTwoColors(0x000000, 0xFFFFFF) & 0xFF);
  EXPECT_EQ(DarkestInRow(f, l, 0), mix);
  EXPECT_GT(mix, 100);
  l->SkinData()->SetCustomFont(true);
  l->Invalidate();
  Pump();
  EXPECT_EQ(DarkestInRow(f, l, 0), 0) << "the user's own font colour stays";
}

TEST_F(SkinListBoxTest, ItemIndexIsTheCaretWithMultipleSelectionAndTheSelectionOtherwise) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {"a", "b", "c", "d"});
  f->Show();
  l->SetItemIndex(2);
  EXPECT_EQ(l->GetItemIndex(), 2);
  EXPECT_TRUE(l->Selected(2));
  l->SetItemIndex(-1);
  EXPECT_EQ(l->GetItemIndex(), -1);
  l->SetMultiSelect(true);
  l->SetSelected(0, true);
  l->SetSelected(3, true);
  l->SetItemIndex(1);
  EXPECT_EQ(l->GetItemIndex(), 1) << "the caret, not the first selected row";
  EXPECT_TRUE(l->Selected(0));
  EXPECT_FALSE(l->Selected(1));
  EXPECT_TRUE(l->Selected(3));
  l->ClearSelection();
  EXPECT_FALSE(l->Selected(0) || l->Selected(3));
  try {
    l->Selected(9);
    ADD_FAILURE() << "a row past the end";
  } catch (const rtl::EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (9)");
  }
  EXPECT_THROW(l->SetSelected(9, true), rtl::EListError);
  // A row whose data is -1 cannot give its object.
  l->Items()->PutObject(1, reinterpret_cast<void*>(-1));
  try {
    l->Items()->GetObject(1);
    ADD_FAILURE() << "item data -1";
  } catch (const rtl::EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1)");
  }
}

class SkinListBoxTypingTest : public SkinListBoxTest {
protected:
  rtl::ScopedVirtualClock clock;
  TkListBox* list = nullptr;
  int clicks = 0;
  void Build(std::initializer_list<const char*> rows) {
    forms::TForm* f = NewForm();
    list = NewList(f, rows);
    list->OnClick = [this](forms::TObject*) { ++clicks; };
    f->Show();
    list->SetFocus();
    Pump();
  }
  // Lets the pause pass before the keys go in, so it counts from the previous keystroke, and
  // returns the row the list is on once the input is handled. The default of 100 is short enough
  // to extend the filter.
  int Type(const std::u16string& text, uint64_t pause = 100) {
    clock.Advance(pause);
    win::InjectText(text);
    Pump();
    return list->GetItemIndex();
  }
};

TEST_F(SkinListBoxTypingTest, QuickLettersFindTheRowAPauseStartsAfreshAndBackspaceToNothingGoesToTheTop) {
  Build({"bee", "bat", "bravo", "cow", "crow"});
  struct Step {
    std::u16string keys;
    uint64_t pause;
    int row;
    const char* filter;
  };
  // Traced through the rows: "b" finds bee at 0 and "br" bravo at 2. A pause of 500 starts afresh,
  // so "c" finds cow at 3, while 499 still extends it to "cr" and crow at 4. The backspaces go
  // back to "c" at 3 and then to the empty filter, which goes to row 0. Neither "q" nor "o"
  // matches, so the row stays, yet the filter keeps the letter. The first six steps each click,
  // the last two do not.
  const Step steps[] = {
      {u"b", 1000, 0, "b"}, {u"r", 100, 2, "br"}, {u"c", 500, 3, "c"}, {u"r", 499, 4, "cr"},
      {u"\b", 100, 3, "c"}, {u"\b", 100, 0, ""},  {u"q", 100, 0, "q"}, {u"o", 600, 0, "o"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Type(s.keys, s.pause), s.row) << "after a pause of " << s.pause;
    EXPECT_EQ(list->AutoCompleteFilter(), s.filter);
  }
  EXPECT_EQ(clicks, 6) << "every row found and the empty filter click; nothing found does not";
  // On "bee", a lone "b" finds "bee" again: the window's own search, which
  // would move on to the next "b" row, never ran.
  EXPECT_EQ(Type(u"b", 1000), 0);
  EXPECT_EQ(Type(u"b", 1000), 0);
  list->SetAutoComplete(false);
  EXPECT_EQ(Type(u"b", 1000), 1) << "without auto-complete the window's search runs";
}

TEST_F(SkinListBoxTypingTest, CharactersBeyondOneByteAreWholeInTheFilter) {
  // The rows are UTF-8. The second literal is split in two because a hex escape takes every hex
  // digit that follows, and the c of "clair" would otherwise become part of it.
  Build({"apple",
         "\xC3\xA9"
         "clair",
         "\xF0\x9F\x98\x80 smile", "zebra"});
  EXPECT_EQ(Type(u"\u00E9", 1000), 1);
  // The typed character is a surrogate pair, two UTF-16 units, and has to arrive in the filter as
  // one four-byte UTF-8 character. The pause of 1000 drops the earlier letter first.
  EXPECT_EQ(Type(u"\U0001F600", 1000), 2) << "both halves of the character, the second taken from the queue";
  EXPECT_EQ(list->AutoCompleteFilter(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Type(u"\b", 100), 0) << "one backspace takes the whole character";
  EXPECT_EQ(list->AutoCompleteFilter(), "");
}

TEST_F(SkinListBoxTest, VirtualStylesTakeTheirRowsFromTheEvents) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {});
  f->Show();
  l->SetStyle(skins::lbVirtual);
  std::vector<std::string> rows = {"red", "green", "blue"};
  int finds = 0;
  l->OnData = [&](forms::TWinControl*, int32_t i, forms::String& s) { s = rows[static_cast<size_t>(i)]; };
  l->OnDataFind = [&](forms::TWinControl*, const forms::String& s) {
    ++finds;
    // A prefix search: rfind with position 0 can match only at the start, so "g" finds "green" and
    // an unmatched text gives -1.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind(s, 0) == 0) return static_cast<int32_t>(i);
    return -1;
  };
  EXPECT_EQ(l->Items()->Add("more"), -1);
  EXPECT_EQ(l->Count(), 0) << "appending adds nothing";
  l->SetCount(3);
  EXPECT_EQ(l->Count(), 3);
  EXPECT_EQ(l->Items()->Get(1), "green");
  char buffer[16] = {};
  EXPECT_EQ(win::SendMessageA(l->Handle(), win::LB_GETTEXT, 2, reinterpret_cast<win::LPARAM>(buffer)), 4);
  EXPECT_STREQ(buffer, "blue") << "the control answers for the window";
  EXPECT_EQ(win::SendMessageA(l->Handle(), win::LB_GETTEXTLEN, 3, 0), win::LB_ERR);
  EXPECT_EQ(l->Items()->IndexOf("blue"), 2);
  EXPECT_EQ(finds, 1);
  l->SetFocus();
  Pump();
  win::InjectText(u"g");
  Pump();
  EXPECT_EQ(l->GetItemIndex(), 1) << "typing asks OnDataFind";
  EXPECT_EQ(finds, 2);
  try {
    l->SetCount(-1);
    ADD_FAILURE() << "a refused count";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Error setting lst.Count");
  }
  l->SetStyle(skins::lbStandard);
  try {
    l->SetCount(3);
    ADD_FAILURE() << "a count on a stored list";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Listbox (lst) style must be virtual in order to set Count");
  }
  // Assigning rows makes a virtual list a stored one.
  l->SetStyle(skins::lbVirtualOwnerDraw);
  rtl::TStringList copy;
  copy.Add("x");
  // A virtual list does not store rows, so the assignment changes the style to a stored one, here
  // from lbVirtualOwnerDraw to lbOwnerDrawFixed.
  l->SetItems(copy);
  EXPECT_EQ(l->Style(), skins::lbOwnerDrawFixed);
  EXPECT_EQ(l->Items()->Get(0), "x");
}

TEST_F(SkinListBoxTest, ChangingStyleSortingOrSelectionRecreatesTheWindowAndKeepsRowsTopAndCurrent) {
  struct Change {
    const char* name;
    std::function<void(TkListBox*)> apply;
  };
  const Change changes[] = {
      {"style", [](TkListBox* l) { l->SetStyle(skins::lbOwnerDrawFixed); }},
      {"sorted", [](TkListBox* l) { l->SetSorted(true); }},
      {"multi-select", [](TkListBox* l) { l->SetMultiSelect(true); }},
      {"border", [](TkListBox* l) { l->SetBorderStyle(forms::bsNone); }},
  };
  for (const Change& c : changes) {
    forms::TForm* f = NewForm();
    TkListBox* l = NewList(f, {}, 80);
    // Numbering from 100 gives every name the same length, so the order by text is the order of
    // adding. Turning sorting on therefore moves nothing, and the checks on row 19, the top and
    // the current row hold for it as well.
    for (int i = 0; i < 20; ++i) l->Items()->AddObject("row" + std::to_string(100 + i), reinterpret_cast<void*>(i + 7));
    f->Show();
    // About four rows fit in a height of 80, so row 8 is in view from top row 6 and choosing it
    // does not scroll.
    l->SetTopIndex(6);
    l->SetItemIndex(8);
    const win::HWND before = l->Handle();
    c.apply(l);
    EXPECT_NE(l->Handle(), before) << c.name;
    ASSERT_EQ(l->Items()->Count(), 20) << c.name;
    EXPECT_EQ(l->Items()->Get(19), "row119") << c.name;
    EXPECT_EQ(l->TopIndex(), 6) << c.name;
    EXPECT_EQ(l->GetItemIndex(), 8) << c.name;
    delete f;
  }
  // A virtual list keeps its count.
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {}, 80);
  l->SetStyle(skins::lbVirtual);
  l->OnData = [](forms::TWinControl*, int32_t i, forms::String& s) { s = "v" + std::to_string(i); };
  f->Show();
  l->SetCount(30);
  l->SetTopIndex(4);
  l->SetItemIndex(5);
  l->SetStyle(skins::lbVirtualOwnerDraw);
  EXPECT_EQ(l->Count(), 30);
  EXPECT_EQ(l->Items()->Count(), 30);
  EXPECT_EQ(l->TopIndex(), 4);
  EXPECT_EQ(l->GetItemIndex(), 5);
  EXPECT_EQ(l->Items()->Get(29), "v29");
}

TEST_F(SkinListBoxTest, SkinnedItLaysItsOwnBarOverTheWindowsAndFollowsIt) {
  LoadSkin();
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {}, 100);
  l->SkinData()->SetSkinSection("EDIT");
  int scrolls = 0;
  l->OnVScroll = [&](forms::TObject*) { ++scrolls; };
  f->Show();
  for (int i = 0; i < 40; ++i) l->Items()->Add("row " + std::to_string(i));
  Pump();
  skins::TkScrollBar* bar = l->VerticalSkinBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Visible());
  EXPECT_EQ(bar->Kind(), forms::sbVertical);
  EXPECT_EQ(bar->Name(), "lstVSBar");
  // The bar keeps two pixels inside the list's right, top and bottom edges. With the list at 10,
  // 10 and 160 by 100, a bar 16 wide would stand at x = 152, y = 12, with a height of 96.
  EXPECT_EQ(bar->Left(), l->Left() + l->Width() - bar->Width() - 2);
  EXPECT_EQ(bar->Top(), l->Top() + 2);
  EXPECT_EQ(bar->Height(), l->Height() - 4);
  win::SCROLLINFO si;
  si.fMask = win::SIF_ALL;
  ASSERT_TRUE(win::GetScrollInfo(l->Handle(), win::SB_VERT, &si));
  // The window's range counts rows, but the bar's position is the top row, so the last page has to
  // come off. With nMax 39 and a page of 6, Max is 34, the top row that brings row 39 to the
  // bottom.
  EXPECT_EQ(bar->Max(), si.nMax - static_cast<int>(si.nPage) + 1);
  EXPECT_EQ(bar->PageSize(), static_cast<int>(si.nPage));
  // The bar moves the list.
  bar->SetPosition(7);
  EXPECT_EQ(l->TopIndex(), 7);
  EXPECT_EQ(scrolls, 1);
  // The list moves the bar.
  l->SetItemIndex(30);
  EXPECT_EQ(bar->Position(), l->TopIndex());
  // A short list needs no bar.
  l->Items()->Clear();
  l->Items()->Add("one");
  EXPECT_EQ(l->VerticalSkinBar(), nullptr);
  // A list freed with its bar up takes the bar along.
  for (int i = 0; i < 40; ++i) l->Items()->Add("row " + std::to_string(i));
  ASSERT_NE(l->VerticalSkinBar(), nullptr);
  delete f;
}

TEST_F(SkinListBoxTest, WithoutASkinThereAreNoBarsOfItsOwn) {
  forms::TForm* f = NewForm();
  TkListBox* l = NewList(f, {}, 100);
  f->Show();
  for (int i = 0; i < 40; ++i) l->Items()->Add("row " + std::to_string(i));
  // Even an outright request to update the bars must not create one without a skin.
  l->UpdateScrolls();
  EXPECT_EQ(l->VerticalSkinBar(), nullptr);
  EXPECT_EQ(l->HorizontalSkinBar(), nullptr);
}

// Dragging rows out of the list in automatic mode, onto a panel beside it.
class SkinListBoxDragTest : public SkinListBoxTest {
protected:
  // Presses at one place a second apart, never a double click.
  rtl::ScopedVirtualClock clock;
  TkListBox* list = nullptr;
  forms::TPanel* panel = nullptr;
  int clicks = 0;
  std::vector<std::string> drops, ends;
  void TearDown() override {
    // Keys held by a test that stopped halfway are let go, and an open drag is ended while the
    // list still exists, before the base fixture clears up. The list is null if Build did not get
    // as far as making it.
    for (int vk : {win::VK_SHIFT, win::VK_CONTROL}) win::InjectKey(static_cast<win::UINT>(vk), false);
    if (list) list->EndDrag(false);
    SkinListBoxTest::TearDown();
  }
  void Build(bool skinned, bool multi) {
    if (skinned) LoadSkin();
    forms::TForm* f = NewForm();
    list = NewList(f, {"a", "b", "c", "d", "e"});
    list->SkinData()->SetSkinSection("EDIT");
    list->SetMultiSelect(multi);
    list->SetDragMode(forms::dmAutomatic);
    list->OnClick = [this](forms::TObject*) { ++clicks; };
    list->OnEndDrag = [this](forms::TObject*, forms::TObject* t, int, int) { ends.push_back(t ? "dropped" : "none"); };
    panel = new forms::TPanel(f);
    panel->SetParent(f);
    panel->SetBounds(200, 60, 120, 100);
    panel->OnDragOver = [](forms::TObject*, forms::TObject*, int, int, forms::TDragState, bool&) {};
    panel->OnDragDrop = [this](forms::TObject*, forms::TObject* s, int, int) {
      drops.push_back(s == list ? "list" : "?");
    };
    f->Show();
    Pump();
    ASSERT_EQ(list->SkinData()->IsSkinActive(true), skinned);
  }
  // Presses and leaves the button down, so a test chooses whether to move, cancel or let go. The
  // keys go down before the press and come up only after Pump, so that the press is handled with
  // them held.
  void PressRow(int row, const std::vector<int>& keys = {}) {
    const forms::TRect r = list->RowRect(row);
    MoveTo(list, r.left + 20, r.top + 4);
    for (int vk : keys) win::InjectKey(static_cast<win::UINT>(vk), true);
    clock.Advance(1000);
    win::InjectMouseButton(0, true);
    Pump();
    for (int vk : keys) win::InjectKey(static_cast<win::UINT>(vk), false);
  }
  void Release() {
    win::InjectMouseButton(0, false);
    Pump();
  }
  std::string LastEnd() const { return ends.empty() ? "(none yet)" : ends.back(); }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int i = 0; i < list->Items()->Count(); ++i)
      if (list->Selected(i)) rows.push_back(i);
    return rows;
  }
};

// A single selection takes the pressed row first; the drag waits for the
// pointer to move, and a release before that is the plain click it was.
TEST_F(SkinListBoxDragTest, SkinnedAPressSelectsTheRowThenDragsItAfterTheThreshold) {
  Build(true, false);
  PressRow(2);
  EXPECT_EQ(list->ItemIndex(), 2) << "the window had the press";
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(list->Dragging());
  MoveTo(panel, 10, 10);
  Release();
  EXPECT_EQ(drops, (std::vector<std::string>{"list"}));
  EXPECT_EQ(ends, (std::vector<std::string>{"dropped"}));
  EXPECT_EQ(list->ItemIndex(), 2);

  PressRow(1);
  Release();
  EXPECT_FALSE(list->Dragging());
  EXPECT_EQ(LastEnd(), "none") << "a click without a move is a drag refused";
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(win::GetCapture(), nullptr) << "the window's own tracking ended with the click it was sent";
  MoveTo(list, 20, list->RowRect(4).top + 4);
  EXPECT_EQ(list->ItemIndex(), 1) << "and moving over the rows no longer selects them";
}

// Which presses on a multiple selection drag, and whether the window has
// the press (and so changes the selection) first.
TEST_F(SkinListBoxDragTest, SkinnedMultipleSelectionDragsASelectedRowAsItIsAndOnlySelectsWithShiftOrCtrl) {
  // Here drags says whether the press leaves a drag open, and windowHadPress whether the window
  // got it, read off from the clicks. A press without Shift alone on a selected row is held back
  // from the window, which would otherwise change the selection of rows 1 and 3 before it could be
  // dragged.
  struct Case {
    const char* name;
    int row;
    std::vector<int> keys;
    bool drags;
    bool windowHadPress;
  } cases[] = {
      {"plain press on a selected row", 3, {}, true, false},
      {"Ctrl on a selected row", 3, {win::VK_CONTROL}, true, false},
      {"Shift and Ctrl on a selected row", 3, {win::VK_SHIFT, win::VK_CONTROL}, true, false},
      {"Shift on a selected row", 3, {win::VK_SHIFT}, false, true},
      {"plain press on another row", 2, {}, true, true},
      {"Ctrl on another row", 2, {win::VK_CONTROL}, false, true},
      {"Shift on another row", 2, {win::VK_SHIFT}, false, true},
  };
  Build(true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->ClearSelection();
    list->SetSelected(1, true);
    list->SetSelected(3, true);
    clicks = 0;
    PressRow(c.row, c.keys);
    EXPECT_EQ(list->Dragging(), c.drags);
    EXPECT_EQ(clicks > 0, c.windowHadPress);
    if (!c.windowHadPress) {
      EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 3}));
    }
    // A drag is finished on the panel and a plain press by a release in place, so that neither
    // reaches into the next case. Four cases drag, which is the count of drops expected at the
    // end.
    if (c.drags) {
      MoveTo(panel, 10, 10);
      Release();
      EXPECT_EQ(LastEnd(), "dropped");
    } else {
      Release();
    }
    EXPECT_FALSE(list->Dragging());
  }
  EXPECT_EQ(drops.size(), 4u);
}

// The window never had the press that started a cancelled drag: it is
// given one at the pointer, with its release, so the click still counts.
TEST_F(SkinListBoxDragTest, ACancelledDragGivesTheWindowAClickWhereThePointerIs) {
  Build(true, true);
  list->SetSelected(3, true);
  PressRow(3);
  ASSERT_TRUE(list->Dragging());
  ASSERT_EQ(clicks, 0);
  MoveTo(list, 20, list->RowRect(0).top + 4);
  Key(win::VK_ESCAPE);
  EXPECT_FALSE(list->Dragging());
  EXPECT_EQ(ends, (std::vector<std::string>{"none"}));
  EXPECT_EQ(clicks, 1) << "the window had a click";
  EXPECT_TRUE(list->Selected(0)) << "at the pointer, not where the drag began";
  EXPECT_TRUE(list->Selected(3));
  EXPECT_EQ(win::GetCapture(), nullptr);
  // The button is still down after Escape; its real release must not count as a second click.
  Release();
  EXPECT_EQ(clicks, 1);
}

// Without a skin the list leaves the press to the class library: the drag
// starts at once, and only a drag that ends without a drop selects.
TEST_F(SkinListBoxDragTest, UnskinnedThePressStartsTheDragAtOnceAndOnlyARefusedOneSelects) {
  Build(false, false);
  PressRow(2);
  EXPECT_TRUE(list->Dragging());
  EXPECT_EQ(clicks, 0) << "the window did not have the press";
  MoveTo(panel, 10, 10);
  Release();
  EXPECT_EQ(drops, (std::vector<std::string>{"list"}));
  // The drop went through, so the press was not handed on to the window and nothing is selected;
  // the second drag ends without a drop and selects row 1.
  EXPECT_EQ(list->ItemIndex(), -1);
  PressRow(1);
  Release();
  EXPECT_EQ(ends, (std::vector<std::string>{"dropped", "none"}));
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(win::GetCapture(), nullptr);
}

}  // namespace skin_list_box_test
