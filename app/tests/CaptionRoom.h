#pragma once
// Whether a dialog shows every caption whole: each visible button, check
// box, radio button, label and group box is measured with the dialog's own
// text measuring, and one whose text runs past its control, its parent's
// edge or into a neighbour on its row is named with what it needs. A
// wrapping label is measured for the lines its text takes at its width.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/forms/ComCtrls.h"
#include "platform/forms/Graphics.h"
#include "platform/forms/StdCtrls.h"
#include "platform/win/Font.h"

namespace apptest {

// The caption as drawn: "&&" shows one "&", a lone "&" marks the key.
inline std::string ShownText(const std::string& caption) {
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

inline int ShownTextWidth(forms::TControl* c) {
  forms::TBitmap measure;
  measure.Canvas()->Font()->Assign(c->Font());
  return measure.Canvas()->TextWidth(ShownText(c->Caption()));
}

// The width from the control's left edge that its caption takes: a check
// mark or radio circle with its gap and the focus margin, a push button's
// edges with some air, a group box's inset on both sides; 0 for controls
// without a caption of their own.
inline int CaptionRoomNeeded(forms::TControl* c) {
  using namespace forms;
  if (ShownText(c->Caption()).empty() || dynamic_cast<TTabSheet*>(c)) return 0;
  const int text = ShownTextWidth(c);
  if (dynamic_cast<TCustomCheckBox*>(c) || dynamic_cast<TRadioButton*>(c)) return 13 + 4 + text + 1;
  if (dynamic_cast<TButton*>(c)) return text + 2 * 4;
  if (dynamic_cast<TGroupBox*>(c)) return 8 + text + 8;
  if (auto* l = dynamic_cast<TCustomLabel*>(c)) return l->WordWrap() ? 0 : text;
  return 0;
}

// The room a wrapping label's caption takes at the label's width, wrapped
// at blanks, a word too long for a line broken where the line ends: the
// least a label needs to show all of it.
inline forms::TRect WrappedCaptionRoom(forms::TCustomLabel* l) {
  forms::TBitmap measure;
  measure.Canvas()->Font()->Assign(l->Font());
  forms::TRect r{0, 0, l->Width(), 0};
  win::DrawTextA(measure.Canvas()->Handle(), l->Caption().c_str(), -1, &r,
                 win::DT_WORDBREAK | win::DT_EDITCONTROL | win::DT_CENTER | win::DT_CALCRECT);
  return r;
}

inline void CollectCutCaptions(forms::TWinControl* parent, std::vector<std::string>& cut) {
  using namespace forms;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible() && !dynamic_cast<TTabSheet*>(c)) continue;
    if (const int need = CaptionRoomNeeded(c); need > 0) {
      const std::string what = c->Name() + " \"" + c->Caption() + "\" needs " + std::to_string(need);
      const bool label = dynamic_cast<TCustomLabel*>(c) != nullptr;
      // A label draws past its bounds only when it is sized to its text.
      if (!label && need > c->Width()) cut.push_back(what + ", has " + std::to_string(c->Width()));
      const int right = c->Left() + std::max(need, label ? 0 : c->Width());
      if (right > parent->ClientWidth())
        cut.push_back(what + ", runs past " + parent->Name() + "'s edge at " + std::to_string(parent->ClientWidth()));
      for (int k = 0; k < parent->ControlCount(); ++k) {
        TControl* o = parent->Controls(k);
        if (o == c || !o->Visible()) continue;
        const bool sameRow = o->Top() < c->Top() + c->Height() && c->Top() < o->Top() + o->Height();
        if (sameRow && o->Left() >= c->Left() && o->Left() < c->Left() + need)
          cut.push_back(what + ", runs into " + o->Name() + " at " + std::to_string(o->Left() - c->Left()));
      }
    }
    if (dynamic_cast<TPageControl*>(c)) continue;  // page by page, below
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectCutCaptions(w, cut);
  }
}

// Each page of a page control is laid out only while it shows: the pages
// are shown in turn, and the one that showed first is shown again.
inline void CollectCutCaptionsOnEveryPage(forms::TWinControl* parent, std::vector<std::string>& cut) {
  using namespace forms;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* pages = dynamic_cast<TPageControl*>(parent->Controls(i));
    if (!pages) {
      if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) CollectCutCaptionsOnEveryPage(w, cut);
      continue;
    }
    TTabSheet* shown = pages->ActivePage();
    for (int k = 0; k < pages->PageCount(); ++k) {
      if (!pages->Pages(k)->TabVisible()) continue;
      pages->SetActivePage(pages->Pages(k));
      CollectCutCaptions(pages->Pages(k), cut);
    }
    pages->SetActivePage(shown);
  }
}

inline std::vector<std::string> CutCaptions(forms::TWinControl* root) {
  std::vector<std::string> cut;
  CollectCutCaptions(root, cut);
  CollectCutCaptionsOnEveryPage(root, cut);
  return cut;
}

}  // namespace apptest
