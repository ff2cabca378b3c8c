// The tree view's selection of several nodes, its delayed change, sorting,
// node classes, label editing, hot tracking and tips for cut-short labels.
#include <algorithm>
#include <utility>

#include "platform/forms/HintWindow.h"
#include "platform/forms/TreeView.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Input.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Metrics.h"

namespace forms {

using namespace win;

// The edit box over a label: Enter keeps the text, Escape drops it, and
// leaving the box keeps it too. It wants every key, so a form's default
// and cancel buttons do not take Enter and Escape from it.
class TTreeEdit : public TCustomEdit {
public:
  explicit TTreeEdit(TCustomTreeView* tree) : TCustomEdit(tree), tree_(tree) {}

protected:
  void Dispatch(TMessage& m) override {
    TCustomEdit::Dispatch(m);
    if (m.Msg == WM_GETDLGCODE)
      m.Result |= DLGC_WANTALLKEYS;
    else if (m.Msg == WM_KILLFOCUS && tree_->editing_)
      tree_->CloseEditor(false);
  }
  void KeyDown(uint16_t& key, TShiftState shift) override {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      const bool cancel = key == VK_ESCAPE;
      key = 0;
      tree_->CloseEditor(cancel);
      return;
    }
    TCustomEdit::KeyDown(key, shift);
  }
  void KeyPress(char& key) override {
    if (key == '\r' || key == '\x1b') {
      key = 0;
      return;
    }
    TCustomEdit::KeyPress(key);
  }

private:
  TCustomTreeView* tree_;
};

// The tip over a cut-short label; the mouse passes through it to the tree,
// which keeps tracking the rows under it.
class TTreeTip : public THintWindow {
public:
  using THintWindow::THintWindow;

protected:
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_NCHITTEST) {
      m.Result = HTTRANSPARENT;
      return;
    }
    THintWindow::Dispatch(m);
  }
};

void TCustomTreeView::ReleaseHelpers() {
  delete std::exchange(editor_, nullptr);
  delete std::exchange(toolTip_, nullptr);
}

// ---- several selected nodes ----

bool TCustomTreeView::InSelection(const TTreeNode* node) const {
  return node && std::find(selection_.begin(), selection_.end(), node) != selection_.end();
}

TTreeNode* TCustomTreeView::Selections(int index) const {
  if (index < 0 || index >= SelectionCount()) return nullptr;
  return selection_[static_cast<size_t>(index)];
}

void TCustomTreeView::SetMultiSelect(bool v) {
  if (multiSelect_ == v) return;
  multiSelect_ = v;
  if (!v) {
    selection_.assign(selected_ ? 1 : 0, selected_);
    anchor_ = selected_;
    Invalidate();
  }
}

void TCustomTreeView::Select(TTreeNode* node, TShiftState shift) {
  if (!node) return;
  if (!multiSelect_ || (!shift.Contains(ssCtrl) && !shift.Contains(ssShift))) {
    SetSelected(node);
    return;
  }
  SelectWithShift(node, shift);
}

void TCustomTreeView::Deselect(TTreeNode* node) {
  if (!InSelection(node)) return;
  std::erase(selection_, node);
  if (anchor_ == node) anchor_ = selection_.empty() ? nullptr : selection_.front();
  Invalidate();
}

void TCustomTreeView::ClearSelection(bool keepPrimary) {
  TTreeNode* keep = keepPrimary ? anchor_ : nullptr;
  selection_.assign(keep ? 1 : 0, keep);
  if (!keep) anchor_ = nullptr;
  Invalidate();
}

void TCustomTreeView::SelectWithShift(TTreeNode* node, TShiftState shift) {
  if (!node) return;
  const bool ctrl = multiSelect_ && shift.Contains(ssCtrl) && multiSelectStyle_.Contains(msControlSelect);
  const bool range = multiSelect_ && shift.Contains(ssShift) && multiSelectStyle_.Contains(msShiftSelect);
  if (!ctrl && !range) {
    SelectByUser(node);
    return;
  }
  if (!(range && anchor_) && InSelection(node)) {
    // A node Ctrl+clicked out of the selection is no longer the selected
    // node the tree tells of: that is one still selected, the last one
    // picked, or none, so whatever follows the selection (a page shown
    // for its node) follows it here too.
    TTreeNode* stays = node != selected_ && InSelection(selected_) ? selected_ : nullptr;
    for (auto it = selection_.rbegin(); !stays && it != selection_.rend(); ++it)
      if (*it != node) stays = *it;
    if (stays && stays != selected_ && !CanChange(stays)) return;
    Deselect(node);
    MoveCaret(stays);
    return;
  }
  if (node != selected_ && !CanChange(node)) return;
  if (range && anchor_) {
    SelectRange(anchor_, node);
  } else {
    // Kept to one set of siblings: a node of another set starts afresh.
    if (multiSelectStyle_.Contains(msSiblingOnly) && !selection_.empty() &&
        selection_.front()->parent_ != node->parent_)
      selection_.clear();
    selection_.push_back(node);
    if (!anchor_ || !InSelection(anchor_)) anchor_ = selection_.front();
  }
  MoveCaret(node);
}

void TCustomTreeView::SelectRange(TTreeNode* from, TTreeNode* to) {
  // The run counts the children of collapsed nodes unless only what shows
  // may be selected.
  std::vector<TTreeNode*> order;
  if (multiSelectStyle_.Contains(msVisibleOnly))
    order = VisibleNodes();
  else
    for (TTreeNode* n = items_->GetFirstNode(); n; n = n->GetNext()) order.push_back(n);
  auto at = [&order](const TTreeNode* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  auto a = at(from), b = at(to);
  if (a == static_cast<std::ptrdiff_t>(order.size())) a = b;
  if (a > b) std::swap(a, b);
  std::vector<TTreeNode*> picked;
  if (InSelection(from) || from == to) picked.push_back(from);
  for (auto i = a; i <= b && i < static_cast<std::ptrdiff_t>(order.size()); ++i) {
    TTreeNode* n = order[static_cast<size_t>(i)];
    if (n == from) continue;
    if (multiSelectStyle_.Contains(msSiblingOnly) && n->parent_ != from->parent_) continue;
    picked.push_back(n);
  }
  selection_ = std::move(picked);
  Invalidate();
}

void TCustomTreeView::MoveCaret(TTreeNode* node) {
  Invalidate();
  if (node == selected_) return;
  selected_ = node;
  if (node) node->MakeVisible();
  SelectionChanged(node);
}

void TCustomTreeView::SelectionChanged(TTreeNode* node) {
  if (changeDelay_ > 0 && HandleAllocated()) {
    changePending_ = true;
    SetTimer(Handle(), kChangeTimer, static_cast<UINT>(changeDelay_), nullptr);
    return;
  }
  Change(node);
}

void TCustomTreeView::TellChange() {
  if (HandleAllocated()) KillTimer(Handle(), kChangeTimer);
  if (!changePending_) return;
  changePending_ = false;
  Change(selected_);
}

void TCustomTreeView::SetChangeDelay(int ms) {
  changeDelay_ = std::max(0, ms);
  if (changeDelay_ == 0) TellChange();
}

void TCustomTreeView::OnTimer(UINT_PTR id) {
  if (id == kChangeTimer) {
    TellChange();
    return;
  }
  KillTimer(Handle(), kEditTimer);
  TTreeNode* node = std::exchange(slowClickNode_, nullptr);
  if (node && node == selected_) node->EditText();
}

// ---- sorting ----

namespace {

// Texts in the platform's word order: letters by their place in the
// alphabet first, case after (lower before upper).
int TextOrder(const String& a, const String& b) {
  if (const int byLetter = rtl::AnsiCompareText(a, b)) return byLetter;
  return -rtl::AnsiCompareStr(a, b);
}

// Nodes in order of the tree's comparison, equal ones kept as they were.
void SortChildren(std::vector<std::unique_ptr<TTreeNode>>& children, const TTVSortCompare& compare, int data) {
  std::stable_sort(children.begin(), children.end(),
                   [&](const auto& a, const auto& b) { return compare(a.get(), b.get(), data) < 0; });
}

}  // namespace

void TCustomTreeView::SortSiblings(TTreeNode* parent, bool recurse) {
  TTVSortCompare compare = [this](TTreeNode* a, TTreeNode* b, int data) {
    if (!OnCompare) return TextOrder(a->text_, b->text_);
    int result = 0;
    OnCompare(this, a, b, data, result);
    return result;
  };
  SortChildren(parent->children_, compare, 0);
  if (recurse)
    for (auto& c : parent->children_) SortSiblings(c.get(), true);
  NodeChanged();
}

bool TCustomTreeView::AlphaSort(bool recurse) {
  SortSiblings(items_->root_.get(), recurse);
  return true;
}

bool TCustomTreeView::CustomSort(const TTVSortCompare& compare, int data, bool recurse) {
  if (!compare) return AlphaSort(recurse);
  std::vector<TTreeNode*> parents{items_->root_.get()};
  while (!parents.empty()) {
    TTreeNode* p = parents.back();
    parents.pop_back();
    SortChildren(p->children_, compare, data);
    if (recurse)
      for (auto& c : p->children_) parents.push_back(c.get());
  }
  NodeChanged();
  return true;
}

bool TTreeNode::AlphaSort(bool recurse) {
  TreeView()->SortSiblings(this, recurse);
  return true;
}

void TCustomTreeView::SetSortType(TSortType v) {
  if (sortType_ == v) return;
  sortType_ = v;
  if (v != stNone) AlphaSort(true);
}

void TCustomTreeView::SortChanged(TTreeNode* node, bool byText) {
  if (sortType_ == stNone || destroying_ || !node->parent_) return;
  if (sortType_ == stBoth || sortType_ == (byText ? stText : stData)) SortSiblings(node->parent_, false);
}

// ---- node classes ----

TTreeNode* TCustomTreeView::CreateNode() {
  TTreeNodeClass make = [](TTreeNodes* owner) -> TTreeNode* { return new TTreeNode(owner); };
  if (OnCreateNodeClass) OnCreateNodeClass(this, make);
  TTreeNode* node = make ? make(items_.get()) : nullptr;
  if (!node) node = new TTreeNode(items_.get());
  node->owner_ = items_.get();
  return node;
}

void TCustomTreeView::Added(TTreeNode* node) {
  if (OnAddition) OnAddition(this, node);
}

// ---- label editing ----

bool TCustomTreeView::CanEdit(TTreeNode* node) {
  bool allow = true;
  if (OnEditing) OnEditing(this, node, allow);
  return allow;
}

bool TCustomTreeView::IsEditing() const { return editing_ != nullptr; }

TCustomEdit* TCustomTreeView::EditControl() const { return editor_; }

bool TTreeNode::IsEditing() const { return TreeView()->editing_ == this; }

bool TTreeNode::EditText() {
  TreeView()->OpenEditor(this);
  return IsEditing();
}

void TTreeNode::EndEdit(bool cancel) {
  if (IsEditing()) TreeView()->CloseEditor(cancel);
}

void TCustomTreeView::OpenEditor(TTreeNode* node) {
  if (readOnly_ || !node || editing_ == node || !HandleAllocated()) return;
  if (editing_) CloseEditor(false);
  if (!CanEdit(node)) return;
  node->MakeVisible();
  HideToolTip();
  if (!editor_) {
    editor_ = new TTreeEdit(this);
    editor_->SetParent(this);
  }
  const TRect r = node->DisplayRect(true);
  const int width =
      std::min(std::max(static_cast<int>(r.right - r.left) + 16, 48), std::max(16, ClientWidth() - r.left));
  editor_->SetBounds(r.left, r.top, width, itemHeight_);
  editor_->SetText(node->text_);
  editing_ = node;
  editor_->Show();
  editor_->SetFocus();
  editor_->SelectAll();
  Invalidate();
}

void TCustomTreeView::CloseEditor(bool cancel) {
  TTreeNode* node = std::exchange(editing_, nullptr);
  if (!node) return;
  String text = editor_->Text();
  // The focus comes back before the box goes, so nothing else takes it.
  if (editor_->Focused() && CanFocus()) SetFocus();
  editor_->Hide();
  Invalidate();
  if (cancel) {
    if (OnCancelEdit) OnCancelEdit(this, node);
    return;
  }
  if (OnEdited) OnEdited(this, node, text);
  node->SetText(text);
}

// ---- the mouse over the rows ----

void TCustomTreeView::SetRowSelect(bool v) {
  rowSelect_ = v;
  Invalidate();
}

void TCustomTreeView::SetHotTrack(bool v) {
  hotTrack_ = v;
  if (!v) SetHotNode(nullptr);
}

void TCustomTreeView::SetToolTips(bool v) {
  toolTips_ = v;
  if (!v) HideToolTip();
  if (HandleAllocated()) {
    const LONG_PTR style = GetWindowLongPtr(Handle(), GWL_STYLE);
    SetWindowLongPtr(Handle(), GWL_STYLE, v ? style & ~LONG_PTR{TVS_NOTOOLTIPS} : style | TVS_NOTOOLTIPS);
  }
}

void TCustomTreeView::SetHotNode(TTreeNode* node) {
  if (hotNode_ == node) return;
  hotNode_ = node;
  Invalidate();
}

void TCustomTreeView::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  TTreeNode* node = (GetHitTestInfoAt(x, y) & TVHT_ONITEM) ? GetNodeAt(x, y) : nullptr;
  SetHotNode(hotTrack_ ? node : nullptr);
  UpdateToolTip(node);
}

void TCustomTreeView::UpdateToolTip(TTreeNode* node) {
  // The window's style has the last word: a derived tree may take the
  // tips away when it makes its window.
  if (!toolTips_ || !node || editing_ || !HandleAllocated() ||
      (GetWindowLongPtr(Handle(), GWL_STYLE) & TVS_NOTOOLTIPS)) {
    HideToolTip();
    return;
  }
  const TRect label = node->DisplayRect(true);
  if (label.right <= ClientWidth()) {
    HideToolTip();
    return;
  }
  if (toolTipNode_ == node) return;
  if (!toolTip_) toolTip_ = new TTreeTip(this);
  const TPoint at = ClientToScreen(Point(label.left, label.top));
  const TRect size = toolTip_->CalcHintRect(4096, node->text_, nullptr);
  toolTip_->ActivateHint(TRect{at.x, at.y, at.x + size.right, at.y + size.bottom}, node->text_);
  toolTipNode_ = node;
}

void TCustomTreeView::HideToolTip() {
  if (toolTip_) toolTip_->ReleaseHandle();
  toolTipNode_ = nullptr;
}

String TCustomTreeView::ToolTipText() const { return toolTipNode_ && toolTip_ ? toolTip_->Caption() : String(); }

}  // namespace forms
