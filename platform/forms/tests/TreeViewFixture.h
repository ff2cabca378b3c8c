#pragma once
// A borderless form at (100, 100) holding a 200x250 borderless tree view at
// (10, 10), and the small tree most tree view tests work on.
#include <string>

#include "platform/forms/TreeView.h"
#include "platform/forms/tests/FormsTestUtil.h"

namespace formstest {

class TreeViewFixture : public FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    form = new forms::TForm(nullptr);
    form->SetBorderStyle(forms::bsNone);
    form->SetBounds(100, 100, 300, 300);
    tree = new forms::TTreeView(form);
    tree->SetParent(form);
    tree->SetBounds(10, 10, 200, 250);
    tree->SetBorderStyle(forms::bsNone);
  }
  // A (a1, a2 (a2x), a3), B, C (c1)
  void BuildTree() {
    a = Add(nullptr, "A");
    a1 = Add(a, "a1");
    a2 = Add(a, "a2");
    a2x = Add(a2, "a2x");
    a3 = Add(a, "a3");
    b = Add(nullptr, "B");
    c = Add(nullptr, "C");
    c1 = Add(c, "c1");
  }
  forms::TTreeNode* Add(forms::TTreeNode* parent, const std::string& text) {
    return tree->Items()->AddChild(parent, text);
  }
  void ShowForm() {
    form->Show();
    tree->SetFocus();
    Pump();
  }
  forms::TForm* form = nullptr;
  forms::TTreeView* tree = nullptr;
  forms::TTreeNode *a = nullptr, *a1 = nullptr, *a2 = nullptr, *a2x = nullptr, *a3 = nullptr, *b = nullptr,
                   *c = nullptr, *c1 = nullptr;
};

}  // namespace formstest
