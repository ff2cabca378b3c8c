// The tree view beyond one selected node: several selected by Ctrl and
// Shift clicks under each selection style, the change told after a delay,
// sorting, node classes and the addition event, label editing by F2 and by
// a slow second click, hot tracking, whole-row selection and the tip for a
// cut-short label. Clicks and keys are injected; timers run on the virtual
// clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/TreeView.h"
#include "platform/forms/tests/TreeViewFixture.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Metrics.h"

using namespace forms;
using formstest::TreeViewFixture;

namespace tree_view_select_test {

class TreeViewSelectTest : public TreeViewFixture {
protected:
  void ShowForm() {
    tree->OnChange = [this](TObject*, TTreeNode* n) { changes.push_back(n ? n->Text() : "-"); };
    TreeViewFixture::ShowForm();
  }
  win::POINT OnLabel(TTreeNode* n) {
    const TRect r = n->DisplayRect(true);
    return win::POINT{r.left + 3, (r.top + r.bottom) / 2};
  }
  // A click on the node's label with the keys held; on the virtual clock,
  // far enough from the one before to make no double click.
  void ClickWith(TTreeNode* n, std::vector<win::UINT> keys) {
    if (clock) clock->Advance(win::GetDoubleClickTime() + 1);
    for (win::UINT k : keys) win::InjectKey(k, true);
    const win::POINT p = OnLabel(n);
    Click(tree, p.x, p.y);
    for (win::UINT k : keys) win::InjectKey(k, false);
    Pump();
  }
  rtl::ScopedVirtualClock* clock = nullptr;
  // The selected nodes' texts, the primary one first.
  std::string Selection() const {
    std::string s;
    for (int i = 0; i < tree->SelectionCount(); ++i) s += (i ? " " : "") + tree->Selections(i)->Text();
    return s;
  }
  // The texts of every node Selected() says is selected, in tree order.
  std::string SelectedNodes() const {
    std::string s;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
      if (n->Selected()) s += (s.empty() ? "" : " ") + n->Text();
    return s;
  }
  // The colour of a pixel of the tree as it shows on the screen.
  win::COLORREF Pixel(int x, int y) {
    Pump();
    auto screen = win::ComposeScreen();
    const win::POINT p = At(tree, x, y);
    const uint32_t argb = screen->Pixel(p.x, p.y);
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
  }
  std::vector<std::string> changes;
};

TEST_F(TreeViewSelectTest, ClicksWithCtrlAndShiftSelectSeveralByStyle) {
  rtl::ScopedVirtualClock virtualClock;
  clock = &virtualClock;
  BuildTree();
  // Each row: the style, then clicks (node name and keys: "^" Ctrl, "+"
  // Shift), and the selection after them (primary first) and the node the
  // keyboard is on.
  struct Row {
    TMultiSelectStyle style;
    bool collapseA2;
    std::vector<std::pair<const char*, const char*>> clicks;
    const char* selection;
    const char* focused;
  } rows[] = {
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"a3", "^"}, {"B", "^"}}, "a1 a3 B", "B"},
      // Ctrl+click on a selected node takes it away, and the tree's
      // selected node is one still selected: the one it was, else the last
      // picked, else none. A plain click starts afresh.
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"a3", "^"}, {"a1", "^"}}, "a3", "a3"},
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"B", "^"}, {"a3", "^"}, {"a3", "^"}}, "a1 B", "B"},
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"a1", "^"}}, "", ""},
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"a3", "^"}, {"B", ""}}, "B", "B"},
      // Without the shift style Shift is an ordinary click.
      {TMultiSelectStyle{msControlSelect}, false, {{"a1", ""}, {"B", "+"}}, "B", "B"},
      {TMultiSelectStyle{msShiftSelect}, false, {{"a1", ""}, {"B", "^"}}, "B", "B"},
      // The run from the last single selection, the others left.
      {TMultiSelectStyle{msControlSelect, msShiftSelect},
       false,
       {{"a2", ""}, {"c1", "^"}, {"B", "+"}},
       "a2 a2x a3 B",
       "B"},
      {TMultiSelectStyle{msControlSelect, msShiftSelect}, false, {{"B", ""}, {"a2", "+"}}, "B a2 a2x a3", "a2"},
      // A collapsed node's children are in the run unless only shown ones count.
      {TMultiSelectStyle{msShiftSelect}, true, {{"a1", ""}, {"B", "+"}}, "a1 a2 a2x a3 B", "B"},
      {TMultiSelectStyle{msShiftSelect, msVisibleOnly}, true, {{"a1", ""}, {"B", "+"}}, "a1 a2 a3 B", "B"},
      // Only one set of siblings: another set starts afresh, a run keeps to the set.
      {TMultiSelectStyle{msControlSelect, msSiblingOnly}, false, {{"a1", ""}, {"a3", "^"}, {"B", "^"}}, "B", "B"},
      {TMultiSelectStyle{msShiftSelect, msSiblingOnly}, false, {{"a1", ""}, {"c1", "+"}}, "a1 a2 a3", "c1"},
  };
  ShowForm();
  tree->FullExpand();
  tree->SetMultiSelect(true);
  auto byName = [&](const std::string& name) {
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
      if (n->Text() == name) return n;
    return static_cast<TTreeNode*>(nullptr);
  };
  int i = 0;
  for (const Row& row : rows) {
    tree->SetMultiSelectStyle(row.style);
    a2->SetExpanded(!row.collapseA2);
    for (const auto& [name, keys] : row.clicks) {
      std::vector<win::UINT> held;
      for (const char* k = keys; *k; ++k) held.push_back(*k == '^' ? win::VK_CONTROL : win::VK_SHIFT);
      ClickWith(byName(name), held);
    }
    std::string selection = Selection();
    EXPECT_EQ(selection, row.selection) << "row " << i;
    EXPECT_EQ(tree->Selected() ? tree->Selected()->Text() : "", row.focused) << "row " << i;
    EXPECT_TRUE(!tree->Selected() || tree->Selected()->Focused());
    // The change told last names the tree's selected node.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), tree->Selected() ? tree->Selected()->Text() : "-") << "row " << i;
    // Selected() of each node agrees with the list.
    std::vector<std::string> listed;
    for (int k = 0; k < tree->SelectionCount(); ++k) listed.push_back(tree->Selections(k)->Text());
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n; n = n->GetNext())
      EXPECT_EQ(n->Selected(), std::find(listed.begin(), listed.end(), n->Text()) != listed.end())
          << "row " << i << " node " << n->Text();
    ++i;
  }

  // Setting the selection by code leaves one node; MultiSelect off keeps
  // only the focused one.
  tree->SetMultiSelectStyle(TMultiSelectStyle{msControlSelect});
  ClickWith(a1, {});
  ClickWith(b, {win::VK_CONTROL});
  tree->SetSelected(c);
  EXPECT_EQ(SelectedNodes(), "C");
  ClickWith(a1, {win::VK_CONTROL});
  EXPECT_EQ(SelectedNodes(), "a1 C");
  c->SetSelected(false);
  EXPECT_EQ(SelectedNodes(), "a1");
  b->SetSelected(true);
  EXPECT_EQ(SelectedNodes(), "a1 B");
  tree->SetMultiSelect(false);
  EXPECT_EQ(SelectedNodes(), "a1");
  ClickWith(b, {win::VK_CONTROL});
  EXPECT_EQ(SelectedNodes(), "B") << "without MultiSelect Ctrl+click is an ordinary click";
}

TEST_F(TreeViewSelectTest, SeveralSelectedRowsAreLitAndDeletionLeavesTheSelection) {
  rtl::ScopedVirtualClock virtualClock;
  clock = &virtualClock;
  BuildTree();
  tree->SetShowLines(false);
  ShowForm();
  tree->FullExpand();
  tree->SetMultiSelect(true);
  ClickWith(a1, {});
  ClickWith(a3, {win::VK_CONTROL});
  ClickWith(b, {win::VK_CONTROL});
  auto lit = [&](TTreeNode* n) {
    const TRect r = n->DisplayRect(true);
    return Pixel(r.right - 2, r.top + 2) == ColorToRGB(clHighlight);
  };
  EXPECT_TRUE(lit(a1));
  EXPECT_TRUE(lit(a3));
  EXPECT_TRUE(lit(b));
  EXPECT_FALSE(lit(a2));
  a3->Delete();
  EXPECT_EQ(Selection(), "a1 B");
  b->Delete();
  EXPECT_EQ(SelectedNodes(), "a1 C") << "the focused node's neighbour takes its place";
}

TEST_F(TreeViewSelectTest, ShiftArrowsStretchTheRun) {
  BuildTree();
  ShowForm();
  tree->FullExpand();
  tree->SetMultiSelect(true);
  tree->SetMultiSelectStyle(TMultiSelectStyle{msControlSelect, msShiftSelect});
  ClickWith(a2, {});
  win::InjectKey(win::VK_SHIFT, true);
  Key(win::VK_DOWN);
  Key(win::VK_DOWN);
  win::InjectKey(win::VK_SHIFT, false);
  Pump();
  EXPECT_EQ(Selection(), "a2 a2x a3");
  Key(win::VK_DOWN);
  EXPECT_EQ(Selection(), "B") << "a move without Shift selects one";
}

TEST_F(TreeViewSelectTest, ChangeDelayTellsAQuickRunOfMovesOnce) {
  rtl::ScopedVirtualClock clock;
  for (const char* name : {"one", "two", "three", "four"}) Add(nullptr, name);
  ShowForm();
  tree->SetChangeDelay(300);
  Key(win::VK_DOWN);
  clock.Advance(100);
  Key(win::VK_DOWN);
  clock.Advance(100);
  Key(win::VK_DOWN);
  Pump();
  EXPECT_EQ(tree->Selected()->Text(), "three") << "the selection moves at once";
  EXPECT_TRUE(changes.empty()) << "the change waits";
  clock.Advance(299);
  Pump();
  EXPECT_TRUE(changes.empty()) << "the delay counts from the last move";
  clock.Advance(1);
  Pump();
  EXPECT_EQ(changes, (std::vector<std::string>{"three"}));
  clock.Advance(1000);
  Pump();
  EXPECT_EQ(changes.size(), 1u);
  // Without a delay each move is told as it happens.
  tree->SetChangeDelay(0);
  Key(win::VK_DOWN);
  EXPECT_EQ(changes, (std::vector<std::string>{"three", "four"}));
}

TEST_F(TreeViewSelectTest, SortTypeSortsWhenTextOrDataChange) {
  int d1 = 0, d2 = 0, d3 = 0;
  TTreeNode* pear = Add(nullptr, "pear");
  TTreeNode* apple = Add(nullptr, "apple");
  TTreeNode* fig = Add(nullptr, "Fig");
  Add(pear, "z");
  Add(pear, "b");
  auto order = [&](TTreeNode* parent) {
    std::string s;
    for (TTreeNode* n = parent ? parent->GetFirstChild() : tree->Items()->GetFirstNode(); n; n = n->getNextSibling())
      s += (s.empty() ? "" : " ") + n->Text();
    return s;
  };
  EXPECT_EQ(order(nullptr), "pear apple Fig") << "stNone keeps the order of adding";
  tree->SetSortType(stText);
  EXPECT_EQ(order(nullptr), "apple Fig pear");
  EXPECT_EQ(order(pear), "b z") << "every level";
  Add(nullptr, "banana");
  EXPECT_EQ(order(nullptr), "apple banana Fig pear") << "an added node takes its place";
  apple->SetText("zucchini");
  EXPECT_EQ(order(nullptr), "banana Fig pear zucchini");
  // By data: only data changes sort, by the program's comparison.
  tree->OnCompare = [](TObject*, TTreeNode* n1, TTreeNode* n2, int, int& compare) {
    auto rank = [](TTreeNode* n) { return n->Data() ? *static_cast<int*>(n->Data()) : 0; };
    compare = rank(n1) - rank(n2);
  };
  d1 = 3, d2 = 1, d3 = 2;
  tree->SetSortType(stData);
  fig->SetText("aaa");
  EXPECT_EQ(order(nullptr), "banana aaa pear zucchini") << "with stData a new text does not sort";
  fig->SetData(&d1);
  pear->SetData(&d2);
  EXPECT_EQ(order(nullptr), "banana zucchini pear aaa");
  apple->SetData(&d3);
  EXPECT_EQ(order(nullptr), "banana pear zucchini aaa");
  // A sort on demand with the program's own order.
  tree->CustomSort([](TTreeNode* n1, TTreeNode* n2, int) { return n2->Text().compare(n1->Text()); }, 0, false);
  EXPECT_EQ(order(nullptr), "zucchini pear banana aaa");
}

class TaggedNode : public TTreeNode {
public:
  explicit TaggedNode(TTreeNodes* owner) : TTreeNode(owner) {}
  int tag = 42;
};

TEST_F(TreeViewSelectTest, NodeClassAndAdditionEvent) {
  std::vector<std::string> added;
  tree->OnAddition = [&](TObject* sender, TTreeNode* n) {
    EXPECT_EQ(sender, tree);
    added.push_back(n->Text().empty() ? "(new)" : n->Text());
  };
  int asked = 0;
  tree->OnCreateNodeClass = [&](TCustomTreeView*, TTreeNodeClass& cls) {
    ++asked;
    cls = NodeClassOf<TaggedNode>();
  };
  TTreeNode* n = Add(nullptr, "Mail");
  TTreeNode* child = tree->Items()->AddChildFirst(n, "Server");
  ASSERT_NE(dynamic_cast<TaggedNode*>(n), nullptr);
  EXPECT_EQ(dynamic_cast<TaggedNode*>(child)->tag, 42);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(added, (std::vector<std::string>{"Mail", "Server"}));
  tree->OnCreateNodeClass = nullptr;
  EXPECT_EQ(dynamic_cast<TaggedNode*>(tree->Items()->Insert(n, "Upload")), nullptr);
  EXPECT_EQ(added.size(), 3u);
}

TEST_F(TreeViewSelectTest, F2EditsTheLabel) {
  BuildTree();
  std::vector<std::string> events;
  bool allow = true;
  tree->OnEditing = [&](TObject*, TTreeNode* n, bool& a) {
    events.push_back("editing " + n->Text());
    a = allow;
  };
  tree->OnEdited = [&](TObject*, TTreeNode* n, String& s) {
    events.push_back("edited " + n->Text() + " to " + s);
    if (s == "bad") s = "good";
  };
  tree->OnCancelEdit = [&](TObject*, TTreeNode* n) { events.push_back("cancelled " + n->Text()); };
  ShowForm();
  tree->SetSelected(b);
  Key(win::VK_F2);
  ASSERT_TRUE(tree->IsEditing());
  EXPECT_TRUE(b->IsEditing());
  ASSERT_NE(tree->EditControl(), nullptr);
  EXPECT_EQ(tree->EditControl()->Text(), "B");
  EXPECT_TRUE(tree->EditControl()->Focused());
  win::InjectText(u"Mail");
  Pump();
  Key(win::VK_RETURN);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(b->Text(), "Mail");
  EXPECT_TRUE(tree->Focused()) << "the focus comes back to the tree";
  EXPECT_FALSE(tree->EditControl()->Visible());
  // The program may change what was typed.
  Key(win::VK_F2);
  win::InjectText(u"bad");
  Pump();
  Key(win::VK_RETURN);
  EXPECT_EQ(b->Text(), "good");
  // Escape keeps the old text.
  Key(win::VK_F2);
  win::InjectText(u"lost");
  Pump();
  Key(win::VK_ESCAPE);
  EXPECT_EQ(b->Text(), "good");
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(events, (std::vector<std::string>{"editing B", "edited B to Mail", "editing Mail", "edited Mail to bad",
                                              "editing good", "cancelled good"}));
  events.clear();
  // Refused by OnEditing, or a read-only tree: no box.
  allow = false;
  Key(win::VK_F2);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(events, (std::vector<std::string>{"editing good"}));
  allow = true;
  tree->SetReadOnly(true);
  Key(win::VK_F2);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(events.size(), 1u);
  // Leaving the box keeps what was typed.
  tree->SetReadOnly(false);
  Key(win::VK_F2);
  win::InjectText(u"kept");
  Pump();
  Click(tree, 150, 240);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(b->Text(), "kept");
}

TEST_F(TreeViewSelectTest, SlowSecondClickOnTheSelectedLabelEdits) {
  rtl::ScopedVirtualClock clock;
  BuildTree();
  ShowForm();
  const win::UINT wait = win::GetDoubleClickTime();
  ClickWith(b, {});
  clock.Advance(wait + 1);
  Pump();
  EXPECT_FALSE(tree->IsEditing()) << "the first click only selects";
  ClickWith(b, {});
  Pump();
  clock.Advance(wait - 1);
  Pump();
  EXPECT_FALSE(tree->IsEditing()) << "the box waits for a double click that may come";
  clock.Advance(1);
  Pump();
  ASSERT_TRUE(tree->IsEditing());
  EXPECT_EQ(tree->EditingNode(), b);
  Key(win::VK_ESCAPE);
  // A double click expands instead; a click on another node only selects it.
  clock.Advance(wait + 1);
  const win::POINT p = OnLabel(b);
  const win::POINT screen = At(tree, p.x, p.y);
  win::InjectDoubleClick(screen.x, screen.y);
  Pump();
  clock.Advance(wait + 1);
  Pump();
  EXPECT_FALSE(tree->IsEditing()) << "a double click is no slow click";
  ClickWith(c, {});
  clock.Advance(wait + 1);
  Pump();
  EXPECT_FALSE(tree->IsEditing());
  // Read-only trees never edit.
  tree->SetReadOnly(true);
  ClickWith(c, {});
  clock.Advance(wait + 1);
  Pump();
  EXPECT_FALSE(tree->IsEditing());
}

TEST_F(TreeViewSelectTest, HotTrackingAndWholeRowSelection) {
  BuildTree();
  tree->SetShowLines(false);
  ShowForm();
  tree->SetHotTrack(true);
  const win::POINT p = OnLabel(b);
  MoveTo(tree, p.x, p.y);
  EXPECT_EQ(tree->HotNode(), b);
  // The hot label is drawn in the hot colour.
  const TRect r = b->DisplayRect(true);
  auto hasColour = [&](TColor colour, TRect area) {
    Pump();
    auto screen = win::ComposeScreen();
    const uint32_t want = ColorToRGB(colour);
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        const win::POINT s = At(tree, x, y);
        const uint32_t argb = screen->Pixel(s.x, s.y);
        if ((((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)) == want) return true;
      }
    return false;
  };
  EXPECT_TRUE(hasColour(clHotLight, r));
  MoveTo(tree, 150, 240);
  EXPECT_EQ(tree->HotNode(), nullptr);
  EXPECT_FALSE(hasColour(clHotLight, r));
  tree->SetHotTrack(false);
  MoveTo(tree, p.x, p.y);
  EXPECT_EQ(tree->HotNode(), nullptr);

  // A whole-row selection lights the row to the edge and takes a press on
  // its far end.
  Click(tree, tree->ClientWidth() - 5, (r.top + r.bottom) / 2);
  EXPECT_EQ(tree->Selected(), b) << "the empty end of the row selects even without RowSelect";
  EXPECT_NE(Pixel(tree->ClientWidth() - 3, r.top + 2), ColorToRGB(clHighlight));
  tree->SetRowSelect(true);
  EXPECT_EQ(Pixel(tree->ClientWidth() - 3, r.top + 2), ColorToRGB(clHighlight));
  EXPECT_EQ(Pixel(1, r.top + 2), ColorToRGB(clHighlight));
  Click(tree, 1, (c->DisplayRect(true).top + c->DisplayRect(true).bottom) / 2);
  EXPECT_EQ(tree->Selected(), c) << "a press left of the label selects the row";
}

TEST_F(TreeViewSelectTest, ATipShowsACutShortLabelWhole) {
  const std::string long_text = "A label much longer than the tree is wide, cut short at its right edge";
  TTreeNode* longNode = Add(nullptr, long_text);
  TTreeNode* shortNode = Add(nullptr, "Short");
  ShowForm();
  EXPECT_TRUE(tree->ToolTips());
  const win::POINT l = OnLabel(longNode);
  MoveTo(tree, l.x, l.y);
  EXPECT_EQ(tree->ToolTipText(), long_text);
  const win::POINT s = OnLabel(shortNode);
  MoveTo(tree, s.x, s.y);
  EXPECT_EQ(tree->ToolTipText(), "") << "a label that fits needs no tip";
  MoveTo(tree, l.x, l.y);
  EXPECT_EQ(tree->ToolTipText(), long_text);
  MoveTo(tree, l.x + 20, l.y);
  EXPECT_EQ(tree->ToolTipText(), long_text) << "the mouse passes through the tip to the tree";
  MoveTo(form, 260, 280);  // off the tree
  EXPECT_EQ(tree->ToolTipText(), "");
  tree->SetToolTips(false);
  MoveTo(tree, l.x, l.y);
  EXPECT_EQ(tree->ToolTipText(), "");
  tree->SetToolTips(true);
  MoveTo(tree, s.x, s.y);
  MoveTo(tree, l.x, l.y);
  EXPECT_EQ(tree->ToolTipText(), long_text);
  // A window made without tips shows none, whatever the property says.
  MoveTo(tree, s.x, s.y);
  const win::HWND h = tree->Handle();
  win::SetWindowLongPtr(h, win::GWL_STYLE, win::GetWindowLongPtr(h, win::GWL_STYLE) | forms::TVS_NOTOOLTIPS);
  MoveTo(tree, l.x, l.y);
  EXPECT_EQ(tree->ToolTipText(), "");
}

}  // namespace tree_view_select_test
