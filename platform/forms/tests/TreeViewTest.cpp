/*
 * Exercises the tree view control through its node API, its window messages, injected keys and
 * clicks, and the pixels it paints. The tests start from the fixture's eight nodes: A with a1, a2
 * (holding a2x) and a3, then B, then C with c1. Handlers installed on the tree write to a shared
 * log or to locals, and each test compares the recorded sequence with the exact one it expects.
 * Tests that type, click or read pixels show the form first, and pump messages before checking
 * painted output. Captured pixels are in form coordinates, so the tree's own offset of 10,10 is
 * added to positions inside the tree.
 */
#include "platform/forms/TreeView.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/tests/TreeViewFixture.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/ScrollBars.h"

using namespace forms;
using formstest::TreeViewFixture;

namespace {

class TreeViewTest : public TreeViewFixture {
protected:
  // The base set-up must come first because it supplies the tree that BuildTree fills. OnChange is
  // attached after the nodes are in, so the log holds nothing from building them.
  void SetUp() override {
    TreeViewFixture::SetUp();
    BuildTree();
    tree->OnChange = [this](TObject*, TTreeNode* n) { log.push_back("change " + (n ? n->Text() : "-")); };
  }
  // Returns "-" when nothing is selected, the same mark OnChange logs for a null node, so tests
  // can compare plain strings without a null check.
  String Sel() const { return tree->Selected() ? tree->Selected()->Text() : "-"; }
  // The middle of a node's label on the screen-facing client area.
  win::POINT LabelCentre(TTreeNode* n) {
    // True asks for the label's rectangle; false, used elsewhere in these tests, gives the whole
    // row. The result is in the tree's client coordinates, which Click takes together with the
    // tree.
    const TRect r = n->DisplayRect(true);
    return win::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Shared by OnChange and the handlers a test adds, so one vector shows the order across
  // different events. Tests clear it just before the action they measure.
  std::vector<std::string> log;
};

// The three insertions cover the front of the root level, a place before a given sibling, and the
// front of a child list. Positions are then checked both across the whole tree and among siblings.
TEST_F(TreeViewTest, NodesKeepTheirPlaceLevelAndOrder) {
  TTreeNode* first = tree->Items()->AddFirst(b, "first");
  TTreeNode* beforeC = tree->Items()->Insert(c, "beforeC");
  TTreeNode* a0 = tree->Items()->AddChildFirst(a, "a0");
  std::string order;
  // GetNext goes depth first and ignores whether a node is expanded, so the children of collapsed
  // nodes appear too. Item and AbsoluteIndex count in this same order: first is 0, A 1, a0 2, a1
  // 3, a2 4, a2x 5.
  for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext()) order += n->Text() + ",";
  EXPECT_EQ(order, "first,A,a0,a1,a2,a2x,a3,B,beforeC,C,c1,");
  EXPECT_EQ(tree->Items()->Count(), 11);
  EXPECT_EQ(tree->Items()->Item(5), a2x);
  EXPECT_EQ(a2x->AbsoluteIndex(), 5);
  EXPECT_EQ(a2x->Level(), 2);
  EXPECT_EQ(a2x->Parent()->Parent(), a);
  EXPECT_EQ(first->Parent(), nullptr);
  // Index counts siblings only: first, A and B come before it at the root level, although its
  // absolute index is 8.
  EXPECT_EQ(beforeC->Index(), 3);
  EXPECT_EQ(a0->getNextSibling(), a1);
  EXPECT_EQ(a3->getNextSibling(), nullptr);
  EXPECT_EQ(a->Count(), 4);
  EXPECT_EQ(a->Item(2), a2);
  // Valid indexes run from 0 to Count() - 1. A now has four children and the tree eleven nodes, so
  // 4 and 11 are each the first index past the end.
  EXPECT_THROW(a->Item(4), rtl::EListError);
  EXPECT_THROW(tree->Items()->Item(11), rtl::EListError);
  EXPECT_TRUE(a->HasChildren());
  EXPECT_FALSE(b->HasChildren());
  b->SetHasChildren(true);
  EXPECT_TRUE(b->HasChildren()) << "a node can promise children before it has them";
  int data = 3;
  TTreeNode* withData = tree->Items()->AddChildObject(b, "d", &data);
  EXPECT_EQ(withData->Data(), &data);
  // GetPrev undoes GetNext rather than stepping between siblings. The node before beforeC is
  // therefore the child just added to B, not B itself.
  EXPECT_EQ(c1->GetPrev(), c);
  EXPECT_EQ(c->GetPrev(), beforeC);
  EXPECT_EQ(beforeC->GetPrev(), withData);
}

TEST_F(TreeViewTest, DeletingTellsEachNodeAndMovesTheSelection) {
  std::vector<std::string> deleted;
  // The handler reads the node's text, so the node must still be intact when the event fires.
  // Children are told before their parent, which is why a2x precedes a2 in the list below.
  tree->OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(n->Text()); };
  tree->SetSelected(a2x);
  EXPECT_TRUE(a->Expanded() && a2->Expanded()) << "selecting shows the node";
  log.clear();
  a2->Delete();
  EXPECT_EQ(deleted, (std::vector<std::string>{"a2x", "a2"}));
  EXPECT_EQ(Sel(), "a3") << "the selection goes to the next sibling of the removed branch";
  // Exactly one change is logged: the selection goes from a2x straight to a3, without stopping at
  // a2 while the branch is being taken down.
  EXPECT_EQ(log, (std::vector<std::string>{"change a3"}));
  EXPECT_EQ(a->Count(), 2);
  a3->Delete();
  EXPECT_EQ(Sel(), "a1") << "else to the previous one";
  a1->Delete();
  EXPECT_EQ(Sel(), "A") << "else to the parent";
  deleted.clear();
  tree->Items()->Clear();
  EXPECT_EQ(tree->Items()->Count(), 0);
  EXPECT_EQ(tree->Selected(), nullptr);
  // With A's whole branch gone, A, B, C and c1 are left, and Clear reports each of them once.
  EXPECT_EQ(deleted.size(), 4u);
}

// Each handler logs its question and answers from a flag, so the test can switch a refusal on and
// off between calls. A refused step must leave the selection or the expanded state as it was.
TEST_F(TreeViewTest, ChangingAndExpandingCanBeRefused) {
  bool allowChange = true, allowExpand = true, allowCollapse = true;
  tree->OnChanging = [&](TObject*, TTreeNode* n, bool& allow) {
    log.push_back("changing " + n->Text());
    allow = allowChange;
  };
  tree->OnExpanding = [&](TObject*, TTreeNode* n, bool& allow) {
    log.push_back("expanding " + n->Text());
    allow = allowExpand;
  };
  tree->OnCollapsing = [&](TObject*, TTreeNode* n, bool& allow) {
    log.push_back("collapsing " + n->Text());
    allow = allowCollapse;
  };
  tree->SetSelected(b);
  allowChange = false;
  tree->SetSelected(c);
  EXPECT_EQ(Sel(), "B");
  allowChange = true;
  allowExpand = false;
  a->Expand(false);
  EXPECT_FALSE(a->Expanded());
  allowExpand = true;
  b->Expand(false);
  EXPECT_FALSE(b->Expanded()) << "a node without children does not expand and asks nobody";
  // True expands the descendants as well, so a2 opens along with A. That open a2 is what the later
  // plain collapse must preserve.
  a->Expand(true);
  EXPECT_TRUE(a2->Expanded());
  tree->SetSelected(a2x);
  allowCollapse = false;
  a->Collapse(false);
  EXPECT_TRUE(a->Expanded());
  allowCollapse = true;
  log.clear();
  a->Collapse(false);
  EXPECT_EQ(Sel(), "A") << "a selection hidden by a collapse moves up to the collapsed node";
  // The order matters: the collapse is asked about first, and only once it is allowed does the
  // selection move, which asks its own question before reporting the change.
  EXPECT_EQ(log, (std::vector<std::string>{"collapsing A", "changing A", "change A"}));
  EXPECT_TRUE(a2->Expanded()) << "a plain collapse leaves the children's state alone";
  tree->FullExpand();
  EXPECT_TRUE(a->Expanded() && a2->Expanded() && c->Expanded());
  tree->FullCollapse();
  EXPECT_FALSE(a->Expanded() || a2->Expanded() || c->Expanded());
}

TEST_F(TreeViewTest, KeysWalkTheVisibleRows) {
  rtl::ScopedVirtualClock clock;
  ShowForm();
  // The steps form one chain, each starting from the selection and expansion the previous one
  // left. Inserting or reordering a row changes what the later rows must expect.
  struct Step {
    win::UINT key;
    const char* selected;
  } steps[] = {
      {win::VK_DOWN, "A"},                         // nothing selected: the first row
      {win::VK_DOWN, "B"},                         // A is collapsed
      {win::VK_UP, "A"},    {win::VK_RIGHT, "A"},  // expands
      {win::VK_DOWN, "a1"}, {win::VK_DOWN, "a2"},
      {win::VK_ADD, "a2"},  {win::VK_DOWN, "a2x"},
      {win::VK_LEFT, "a2"},  // a leaf goes to its parent
      {win::VK_LEFT, "a2"},  // an expanded node collapses
      {win::VK_DOWN, "a3"}, {win::VK_END, "C"},
      {win::VK_RIGHT, "C"}, {win::VK_RIGHT, "c1"},
      {win::VK_HOME, "A"},  {win::VK_SUBTRACT, "A"},
      {win::VK_DOWN, "B"},  {win::VK_UP, "A"},
      {win::VK_UP, "A"},  // stays on the first row
      {'C', "C"},         // a letter goes to the next node starting with it
      {'A', "A"},         // round from the end
      {'C', "C"},           {'C', "c1"},
      {'C', "C"},  // letters ignore case; hidden nodes are skipped
      {'Q', "C"},
  };
  for (const auto& s : steps) {
    Key(s.key);
    EXPECT_EQ(Sel(), s.selected) << "after key " << s.key;
    // Each letter on its own, not a prefix.
    clock.Advance(TTypeAhead::Timeout() + 1);
  }
  // The end state follows from the keys: Left closed a2, Subtract closed A, and the first Right on
  // C opened it. Typing letters changed none of this.
  EXPECT_FALSE(a2->Expanded());
  EXPECT_FALSE(a->Expanded());
  EXPECT_TRUE(c->Expanded());
}

// Letters typed in quick succession make one prefix: "tmp" finds tmp, not
// the next rows starting with t, m and p. A pause longer than the time-out
// starts a new prefix; one letter typed again steps through the rows it
// begins.
TEST_F(TreeViewTest, TypedLettersFindTheNodeTheyBeginUntilAPause) {
  rtl::ScopedVirtualClock clock;
  // A null parent puts these at the root, after C. The search order is thus A, B, C, lib, mnt,
  // proc, tmp, tmpfiles, walk, and then round to A.
  for (const char* name : {"lib", "mnt", "proc", "tmp", "tmpfiles", "walk"}) tree->Items()->Add(nullptr, name);
  ShowForm();
  // Each row starts where the last one ended. For "tmq" the selection is on tmp: "t" moves on to
  // tmpfiles, "tm" still fits it and stays, and "tmq" fits nothing.
  struct Step {
    const char* typed;
    const char* selected;
  } steps[] = {
      {"tmp", "tmp"},      {"walk", "walk"}, {"TMPF", "tmpfiles"},  // case is ignored
      {"t", "tmp"},                                                 // round from the end
      {"tt", "tmp"},        // the same letter again: on to the next row it begins, tmpfiles, and round
      {"tmq", "tmpfiles"},  // no row begins "tmq": the selection stays where "tm" put it
      {"x", "tmpfiles"},
  };
  for (const auto& s : steps) {
    for (const char* c = s.typed; *c; ++c) {
      // Virtual-key codes for letters equal their uppercase ASCII codes, so "tmp" has to be raised
      // before it is sent. The cast to unsigned char is needed because toupper is undefined for
      // negative values other than EOF.
      Key(static_cast<win::UINT>(std::toupper(static_cast<unsigned char>(*c))));
      clock.Advance(TTypeAhead::Timeout() / 2);  // typing on, within the time-out
    }
    EXPECT_EQ(Sel(), s.selected) << "after typing " << s.typed;
    clock.Advance(TTypeAhead::Timeout() + 1);
  }
  // The time-out counts from the last letter: "p" a moment too late starts
  // afresh and finds proc.
  Key('T');
  // T moves from tmpfiles round to tmp, and M half a time-out later extends the prefix to "tm".
  // Were P still joined to it, "tmp" would match the current row and the selection would not reach
  // proc.
  clock.Advance(TTypeAhead::Timeout() / 2);
  Key('M');
  clock.Advance(TTypeAhead::Timeout() + 1);
  Key('P');
  EXPECT_EQ(Sel(), "proc");
}

TEST_F(TreeViewTest, ClickSelectsAndClicksOnTheButtonExpand) {
  ShowForm();
  int clicks = 0;
  tree->OnClick = [&](TObject*) { ++clicks; };
  win::POINT p = LabelCentre(b);
  Click(tree, p.x, p.y);
  EXPECT_EQ(Sel(), "B");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(tree->Focused());

  // The button sits in the indent left of the node; the hit test finds it.
  const int y = (a->DisplayRect(false).top + a->DisplayRect(false).bottom) / 2;
  int buttonX = -1;
  // Sweeps the row from the left and stops at the first x reported as the button, so buttonX is
  // its left edge. The clicks below add 2 to land inside it. If nothing is found it stays -1 and
  // the assertion ends the test.
  for (int x = 0; x < 40 && buttonX < 0; ++x) {
    TVHITTESTINFO info{{x, y}, 0, nullptr};
    win::SendMessageA(tree->Handle(), TVM_HITTEST, 0, reinterpret_cast<win::LPARAM>(&info));
    if (info.flags & TVHT_ONITEMBUTTON) {
      buttonX = x;
      EXPECT_EQ(info.hItem, a);
    }
  }
  ASSERT_GE(buttonX, 0);
  Click(tree, buttonX + 2, y);
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(Sel(), "B") << "the button does not select";
  p = LabelCentre(a2);
  Click(tree, p.x, p.y);
  EXPECT_EQ(Sel(), "a2");
  Click(tree, p.x, 240);  // below the last row
  EXPECT_EQ(Sel(), "a2");
  Click(tree, buttonX + 2, y);
  EXPECT_FALSE(a->Expanded());
  // a2 was selected when the button closed A, so the selection moves up to A. This comes from
  // hiding the selected node, not from the click selecting a row.
  EXPECT_EQ(Sel(), "A");
}

// Drives the control by raw tree-view messages and checks the answers against the node objects.
// The item handle in these messages is the TTreeNode's address, so the pointers can be passed and
// compared directly.
TEST_F(TreeViewTest, MessagesReachTheNodes) {
  const win::HWND h = tree->Handle();
  auto send = [h](win::UINT msg, win::WPARAM w, const void* l) {
    return win::SendMessageA(h, msg, w, reinterpret_cast<win::LPARAM>(l));
  };
  auto item = [](win::LRESULT r) { return reinterpret_cast<TTreeNode*>(r); };
  char cls[64] = {};
  win::GetClassNameA(h, cls, sizeof cls);
  EXPECT_STREQ(cls, kTreeViewClassName);
  EXPECT_EQ(send(TVM_GETCOUNT, 0, nullptr), 8);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_ROOT, nullptr)), a);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_CHILD, a)), a1);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_NEXT, a1)), a2);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_PREVIOUS, a1)), nullptr);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_PARENT, a2x)), a2);
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, a)), b) << "a is collapsed";
  // TVM_EXPAND answers nonzero when the state changed. The toggle opens A and gives 1; asking to
  // expand it again changes nothing and gives 0.
  EXPECT_EQ(send(TVM_EXPAND, TVE_TOGGLE, a), 1);
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(send(TVM_EXPAND, TVE_EXPAND, a), 0) << "already expanded";
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_LASTVISIBLE, nullptr)), c);
  send(TVM_SELECTITEM, TVGN_CARET, c1);
  EXPECT_EQ(Sel(), "c1");
  EXPECT_TRUE(c->Expanded());
  EXPECT_EQ(item(send(TVM_GETNEXTITEM, TVGN_CARET, nullptr)), c1);
  win::RECT r{};
  // TVM_GETITEMRECT takes its item handle in the first bytes of the rectangle it will fill, so the
  // pointer is copied over those bytes. The 1 in wParam asks for the label alone. With A open and
  // nothing scrolled, a1 is the second row and its top equals one item height.
  std::memcpy(static_cast<void*>(&r), &a1, sizeof a1);
  ASSERT_EQ(send(TVM_GETITEMRECT, 1, &r), 1);
  EXPECT_EQ(r.top, tree->ItemHeight());
  EXPECT_GT(r.left, a->DisplayRect(true).left) << "children are indented";
  // Deleting A takes its four descendants along: 8 - 5 leaves B, C and c1. A null item then
  // removes everything.
  send(TVM_DELETEITEM, 0, a);
  EXPECT_EQ(send(TVM_GETCOUNT, 0, nullptr), 3);
  send(TVM_DELETEITEM, 0, nullptr);
  EXPECT_EQ(send(TVM_GETCOUNT, 0, nullptr), 0);
}

// Checks the per-row hook and the stage hook over one full paint, then again after the focus
// moves. The white background is set explicitly so that an untouched row has a known colour to
// compare with.
TEST_F(TreeViewTest, CustomDrawSeesEachRowAndCanTakeOverIt) {
  tree->SetColor(clWhite);
  tree->SetHideSelection(true);
  tree->SetSelected(b);
  std::vector<std::string> rows;
  bool bSelectedState = false;
  tree->OnCustomDrawItem = [&](TCustomTreeView* sender, TTreeNode* n, TCustomDrawState st, bool& def) {
    rows.push_back(n->Text());
    if (n == b) bSelectedState = st.Contains(cdsSelected);
    if (n == c) {
      // The row is ours: paint it red and skip the standard drawing.
      auto* cv = static_cast<TTreeView*>(sender)->Canvas();
      cv->Brush()->SetColor(clRed);
      cv->FillRect(n->DisplayRect(false));
      def = false;
    }
  };
  std::vector<int> stages;
  tree->OnAdvancedCustomDraw = [&](TCustomTreeView*, const TRect&, TCustomDrawStage s, bool&) { stages.push_back(s); };
  form->Show();
  // Puts the focus on the form rather than the tree. B is selected, but HideSelection keeps
  // cdsSelected out of its draw state until the tree gets the focus further down.
  form->SetFocus();
  Pump();
  EXPECT_EQ(rows, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(stages, (std::vector<int>{cdPrePaint, cdPostPaint}));
  EXPECT_FALSE(bSelectedState) << "HideSelection hides it while the tree has no focus";
  auto shot = win::CaptureWindow(form->Handle());
  const TRect cr = c->DisplayRect(false);
  // The sample lies 150 pixels into the tree, beyond the short label, so it shows the row's
  // background. C is red there from the handler's fill, while B keeps the tree's white.
  EXPECT_EQ(shot->Pixel(10 + 150, 10 + cr.top + 3) & 0xFFFFFF, 0xFF0000u);
  const TRect br = b->DisplayRect(false);
  EXPECT_EQ(shot->Pixel(10 + 150, 10 + br.top + 3) & 0xFFFFFF, 0xFFFFFFu);
  rows.clear();
  tree->SetFocus();
  Pump();
  EXPECT_TRUE(bSelectedState);
  EXPECT_FALSE(rows.empty());
}

// Scroll positions count visible rows, whereas AbsoluteIndex counts every node. The expectations
// below convert between the two.
TEST_F(TreeViewTest, LongTreesScrollToTheSelectionAndByTheBar) {
  for (int i = 0; i < 40; ++i) tree->Items()->AddChild(c1, "n" + std::to_string(i));
  // Expanding recursively opens both C and c1, which brings the forty rows into view. A stays
  // collapsed, so its four descendants take no rows.
  c->Expand(true);
  ShowForm();
  const win::HWND h = tree->Handle();
  const int rowsShown = tree->ClientHeight() / tree->ItemHeight();
  win::SCROLLINFO si;
  si.fMask = win::SIF_ALL;
  ASSERT_TRUE(win::GetScrollInfo(h, win::SB_VERT, &si));
  EXPECT_EQ(si.nMax, 3 + 1 + 40 - 1) << "A, B, C, c1 and the forty";
  EXPECT_EQ(static_cast<int>(si.nPage), rowsShown);
  EXPECT_EQ(si.nPos, 0);

  Key(win::VK_END);
  EXPECT_EQ(Sel(), "n39");
  // The highest scroll position that still fills the page: 44 visible rows less those that fit.
  // For instance, 10 fitting rows would make it 34, and the top node's absolute index 38.
  const int lastTop = 44 - rowsShown;
  EXPECT_EQ(tree->TopItem()->AbsoluteIndex(), lastTop + 4)
      << "the last row is shown at the bottom (a's four children hidden)";
  EXPECT_EQ(win::GetScrollPos(h, win::SB_VERT), lastTop);
  Key(win::VK_HOME);
  EXPECT_EQ(tree->TopItem(), a);

  // The low word carries the scroll code and the high word the position. Row 10 is n6, since A, B,
  // C and c1 take rows 0 to 3 and n0 is row 4.
  win::SendMessageA(h, win::WM_VSCROLL, win::MAKEWPARAM(win::SB_THUMBPOSITION, 10), 0);
  EXPECT_EQ(tree->TopItem()->Text(), "n6");
  EXPECT_EQ(win::GetScrollPos(h, win::SB_VERT), 10);
  win::SendMessageA(h, win::WM_VSCROLL, win::SB_BOTTOM, 0);
  EXPECT_EQ(win::GetScrollPos(h, win::SB_VERT), lastTop);
  win::SendMessageA(h, win::WM_VSCROLL, win::SB_LINEDOWN, 0);
  EXPECT_EQ(win::GetScrollPos(h, win::SB_VERT), lastTop) << "no further than the last page";

  MoveTo(tree, 50, 50);
  // A value of 120 is one wheel notch, and positive turns upward, so the view goes back three rows
  // from the last page.
  win::InjectMouseWheel(120);
  Pump();
  EXPECT_EQ(win::GetScrollPos(h, win::SB_VERT), lastTop - 3);
  // The rows under the pointer are the ones shown now.
  EXPECT_EQ(tree->GetNodeAt(50, 1), tree->TopItem());

  // Collapsing the long branch leaves nothing to scroll.
  Key(win::VK_END);
  // Only A, B and C remain visible, so the old scroll position is past the end and must fall back
  // to the top. The selection on n39 moves to C because its branch is hidden.
  c->Collapse(false);
  EXPECT_EQ(tree->TopItem(), a);
  EXPECT_EQ(Sel(), "C");
}

TEST_F(TreeViewTest, SelectionIsHighlightedOnlyWhileFocusedUnlessShownAlways) {
  // A second control gives the focus somewhere to go within the same form. The first reading below
  // relies on the tree holding the focus after ShowForm.
  auto* other = new TTreeView(form);
  other->SetParent(form);
  other->SetBounds(220, 10, 70, 40);
  a->Expand(true);
  tree->SetSelected(a2x);
  ShowForm();
  const TRect r = a2x->DisplayRect(true);
  // Inside the label, clear of the focus frame and of the letters.
  const int x = 10 + r.left - 2, y = 10 + r.top + 1;
  auto rgb = [this](int px, int py) { return win::CaptureWindow(form->Handle())->Pixel(px, py) & 0xFFFFFF; };
  const win::COLORREF hl = win::GetSysColor(win::COLOR_HIGHLIGHT);
  // GetSysColor puts red in the low byte, while captured pixels have it in the high one. The
  // channels are reordered so that the two can be compared.
  const uint32_t highlight = (win::GetRValue(hl) << 16) | (win::GetGValue(hl) << 8) | win::GetBValue(hl);
  EXPECT_EQ(rgb(x + 3, y), highlight);
  ASSERT_TRUE(win::SaveWindowPng(form->Handle(), ::testing::TempDir() + "treeview_sheet.png"));
  other->SetFocus();
  Pump();
  EXPECT_NE(rgb(x + 3, y), highlight);
  // Keeps the unfocused colour as the reference. The focus stays on the other tree from here on,
  // so a difference afterwards can only come from turning HideSelection off.
  const uint32_t hidden = rgb(x + 3, y);
  tree->SetHideSelection(false);
  Pump();
  EXPECT_NE(rgb(x + 3, y), hidden) << "an unfocused selection still shows";
}

TEST_F(TreeViewTest, ClicksAreToldToTheParentAndComeBackReflected) {
  ShowForm();
  std::vector<int> codes;
  bool answerRightClick = false;
  TWndMethod old = tree->WindowProc;
  // Wraps the tree's window procedure to watch for CN_NOTIFY, the form in which the parent hands a
  // notification back to the control that sent it. The old procedure runs first, so a Result set
  // here is not overwritten by it. The lambda refers to locals, hence the old procedure is put
  // back before the test ends.
  tree->WindowProc = [&](TMessage& m) {
    old(m);
    if (m.Msg != CN_NOTIFY) return;
    const auto* nm = reinterpret_cast<const win::NMHDR*>(m.LParam);
    EXPECT_EQ(nm->hwndFrom, tree->Handle());
    codes.push_back(static_cast<int>(nm->code));
    // Notification codes are negative numbers held in an unsigned field, so the cast is needed to
    // compare them with the constant. A nonzero result marks the right click as dealt with.
    if (static_cast<int>(nm->code) == win::NM_RCLICK && answerRightClick) m.Result = 1;
  };
  int menus = 0;
  tree->OnContextPopup = [&](TObject*, TPoint, bool& handled) {
    ++menus;
    handled = true;
  };
  const win::POINT p = LabelCentre(c);
  Click(tree, p.x, p.y);
  EXPECT_EQ(codes, (std::vector<int>{win::NM_CLICK}));
  codes.clear();
  // InjectClick does not take the tree as an argument, so the client position is converted by At
  // first. Its last argument, 1, selects the right button.
  win::POINT s = At(tree, p.x, p.y);
  win::InjectClick(s.x, s.y, 1);
  Pump();
  EXPECT_EQ(codes, (std::vector<int>{win::NM_RCLICK}));
  EXPECT_EQ(menus, 1) << "an unanswered right click brings the context menu";
  EXPECT_EQ(Sel(), "C") << "a right click selects the node under it";
  answerRightClick = true;
  win::InjectClick(s.x, s.y, 1);
  Pump();
  EXPECT_EQ(menus, 1) << "an answered one does not";
  tree->WindowProc = old;
}

TEST_F(TreeViewTest, StateAndNodeImagesTakeTheirPlaceBeforeTheLabel) {
  // Three 16x16 images: blue, red, lime.
  TBitmap strip;
  strip.SetPixelFormat(pf24bit);
  strip.SetSize(48, 16);
  const TColor colours[] = {clBlue, clRed, clLime};
  for (int k = 0; k < 3; ++k) {
    strip.Canvas()->Brush()->SetColor(colours[k]);
    strip.Canvas()->FillRect(Rect(k * 16, 0, k * 16 + 16, 16));
  }
  TImageList states(nullptr, 16, 16), images(nullptr, 16, 16);
  states.Add(&strip, nullptr);
  images.Add(&strip, nullptr);
  // Read before the lists are attached, as the base for all the offsets below. A state image adds
  // 16 pixels and a node image 18, which moves B's label by 34.
  const int plainLeft = b->DisplayRect(true).left;
  tree->SetStateImages(&states);
  tree->SetImages(&images);
  b->SetStateIndex(1);     // red box
  b->SetImageIndex(0);     // blue when not selected
  b->SetSelectedIndex(2);  // lime when selected
  c->SetStateIndex(0);     // index 0 means no state image
  int asked = 0;
  // Adds 1 only when the question is about B; calls for other nodes add 0.
  tree->OnGetImageIndex = [&](TObject*, TTreeNode* n) { asked += n == b; };
  ShowForm();
  const int y = b->DisplayRect(false).top + 8;
  EXPECT_EQ(b->DisplayRect(true).left, plainLeft + 16 + 18);
  // C gets only the 18 pixels of the node image. State index 0 reserves no room, so its node image
  // starts where B's state image does.
  EXPECT_EQ(c->DisplayRect(true).left, plainLeft + 18);
  EXPECT_EQ(tree->GetHitTestInfoAt(plainLeft + 4, y), TVHT_ONITEMSTATEICON);
  EXPECT_EQ(tree->GetHitTestInfoAt(plainLeft + 20, y), TVHT_ONITEMICON);
  EXPECT_EQ(tree->GetHitTestInfoAt(b->DisplayRect(true).left + 2, y), TVHT_ONITEMLABEL);
  EXPECT_EQ(tree->GetHitTestInfoAt(190, y), TVHT_ONITEMRIGHT);
  auto rgb = [this](int x, int yy) { return win::CaptureWindow(form->Handle())->Pixel(10 + x, 10 + yy) & 0xFFFFFF; };
  // The samples are the centres of the two images: 8 is the middle of the state image, and 24 is
  // 16 + 8, the middle of the node image behind it.
  EXPECT_EQ(rgb(plainLeft + 8, y), 0xFF0000u);
  EXPECT_EQ(rgb(plainLeft + 24, y), 0x0000FFu);
  EXPECT_GT(asked, 0);
  tree->SetSelected(b);
  Pump();
  EXPECT_EQ(rgb(plainLeft + 24, y), 0x00FF00u) << "the selected image";

  // The question comes back reflected, where the control may answer it.
  TWndMethod old = tree->WindowProc;
  tree->WindowProc = [&](TMessage& m) {
    old(m);
    auto* info = reinterpret_cast<NMTVDISPINFOA*>(m.LParam);
    // The pointer is cast for every message but read only once Msg has proved to be CN_NOTIFY, and
    // the item only after the code matches. The order of these conditions must stay. Writing
    // iImage after the old procedure has run makes this answer the final one.
    if (m.Msg == CN_NOTIFY && static_cast<int>(info->hdr.code) == win::TVN_GETDISPINFOA && info->item.hItem == c)
      info->item.iImage = 1;
  };
  tree->Invalidate();
  Pump();
  const int cy = c->DisplayRect(false).top + 8;
  EXPECT_EQ(rgb(plainLeft + 8, cy), 0xFF0000u) << "c has no image of its own";
  tree->WindowProc = old;
}

}  // namespace

namespace {

// A derived tree sees each expand, collapse and deletion once, after the
// change (before it, for a deletion), through its own overrides.
class HookedTree : public TTreeView {
public:
  using TTreeView::TTreeView;
  // One entry for each override call, in order, so a hook called twice or not at all would show
  // up.
  std::vector<std::string> seen;

protected:
  // Adds "(not yet)" if the node is not open at the time of the call, so the plain "expanded p"
  // expected later also proves that the hook runs after the change. The call to the base keeps the
  // normal handling going.
  void Expand(TTreeNode* n) override {
    seen.push_back("expanded " + n->Text() + (n->Expanded() ? "" : " (not yet)"));
    TTreeView::Expand(n);
  }
  void Collapse(TTreeNode* n) override {
    seen.push_back("collapsed " + n->Text());
    TTreeView::Collapse(n);
  }
  // Records the parent's name as well, which shows that a child being deleted can still reach its
  // parent. The node is read before the base is called.
  void Delete(TTreeNode* n) override {
    seen.push_back("delete " + n->Text() + (n->Parent() ? " of " + n->Parent()->Text() : ""));
    TTreeView::Delete(n);
  }
};

TEST_F(TreeViewTest, DerivedTreesSeeExpandCollapseAndDeletion) {
  auto* h = new HookedTree(form);
  h->SetParent(form);
  TTreeNode* p = h->Items()->AddChild(nullptr, "p");
  h->Items()->AddChild(p, "q");
  int events = 0;
  // One counter serves all three events. The total of 4 is one expansion, one collapse and two
  // deletions, for q and then p.
  h->OnExpanded = h->OnCollapsed = h->OnDeletion = [&](TObject*, TTreeNode*) { ++events; };
  p->Expand(false);
  p->Collapse(false);
  h->Items()->Delete(p);
  EXPECT_EQ(h->seen, (std::vector<std::string>{"expanded p", "collapsed p", "delete q of p", "delete p"}));
  EXPECT_EQ(events, 4) << "the events still fire";
}

TEST_F(TreeViewTest, SettingTheSameIndexRepaintsNothing) {
  ShowForm();
  a->SetImageIndex(2);
  a->SetStateIndex(1);
  // Flushes the painting caused by showing the form and setting the first indexes. The paint
  // counter is attached only afterwards and so starts from a quiet window.
  Pump();
  int paints = 0;
  tree->OnCustomDraw = [&](TCustomTreeView*, const TRect&, bool&) { ++paints; };
  a->SetImageIndex(2);
  a->SetSelectedIndex(a->SelectedIndex());
  a->SetStateIndex(1);
  Pump();
  EXPECT_EQ(paints, 0) << "an unchanged index does not invalidate (a handler that sets it while painting would loop)";
  // The counterpart to the check above: a real change, from 1 to 2, must cause exactly one paint.
  // It also shows that the counter does see repaints.
  a->SetStateIndex(2);
  Pump();
  EXPECT_EQ(paints, 1);
}

}  // namespace
