#include "state/SettingsDialogKit.h"

#include <algorithm>

#include "platform/forms/Graphics.h"
#include "platform/rtl/Format.h"

namespace state {

using namespace forms;

bool IsIntegerText(const String& text) {
  int32_t v = 0;
  return rtl::TryStrToInt(text, v);
}

bool FilterEdit(TCustomEdit* edit, const std::function<bool(const String&)>& accepts) {
  const String text = edit->Text();
  if (text.empty() || accepts(text)) return !text.empty();
  // The last character, not the last byte: a typed letter may take several.
  size_t cut = text.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const String shorter = text.substr(0, cut);
  edit->SetText(shorter);
  edit->SetSelStart(static_cast<int>(shorter.size()));
  return false;
}

bool FilterIntegerEdit(TCustomEdit* edit) { return FilterEdit(edit, IsIntegerText); }

int32_t EditInt(const TCustomEdit* edit, int32_t fallback) { return rtl::StrToIntDef(edit->Text(), fallback); }

int32_t SliderPercent(const controls::TVxSlider* slider) {
  const int64_t range = static_cast<int64_t>(slider->MaxValue()) - slider->MinValue();
  if (range == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(slider->Value()) * 100 / range);
}

String PercentText(int32_t percent) { return rtl::IntToStr(percent) + "%"; }

namespace {

// The classic look's check mark or radio circle, the gap before the text,
// and the focus rectangle's margin after it.
constexpr int kMarkWithGap = 13 + 4, kFocusMargin = 1;
// Inside a push button: its edges and a little air on either side.
constexpr int kButtonAround = 2 * 6;
// Kept free before the next control on the row, and before the parent's
// edge (a group box draws its frame inside its client area).
constexpr int kNeighbourGap = 4;

// The caption as drawn: "&&" shows one "&", a lone "&" marks the key.
String ShownCaption(const String& caption) {
  String shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// How wide `c` must be to show its caption, 0 for a control not fitted.
int CaptionWidth(TControl* c) {
  const bool marked = dynamic_cast<TCustomCheckBox*>(c) || dynamic_cast<TRadioButton*>(c);
  const bool button = dynamic_cast<TButton*>(c);
  if (!marked && !button) return 0;
  const String shown = ShownCaption(c->Caption());
  if (shown.empty()) return 0;
  TBitmap measure;
  measure.Canvas()->Font()->Assign(c->Font());
  const int text = measure.Canvas()->TextWidth(shown);
  return marked ? kMarkWithGap + text + kFocusMargin : text + kButtonAround;
}

void FitChildren(TWinControl* parent);

// A page is laid out only while it shows; before that its client area is
// not the room its controls will have. The pages are shown in turn to be
// fitted, and the one that showed first is shown again.
void FitPages(TPageControl* pages) {
  TTabSheet* shown = pages->ActivePage();
  for (int k = 0; k < pages->PageCount(); ++k) {
    pages->SetActivePage(pages->Pages(k));
    FitChildren(pages->Pages(k));
  }
  pages->SetActivePage(shown);
}

void FitChildren(TWinControl* parent) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* pages = dynamic_cast<TPageControl*>(c)) {
      FitPages(pages);
      continue;
    }
    const int need = CaptionWidth(c);
    if (need > c->Width()) {
      int room = parent->ClientWidth() - kNeighbourGap - c->Left();
      const int right = c->Left() + c->Width();
      for (int k = 0; k < parent->ControlCount(); ++k) {
        TControl* o = parent->Controls(k);
        if (o == c || !o->Visible()) continue;
        const bool sameRow = o->Top() < c->Top() + c->Height() && c->Top() < o->Top() + o->Height();
        if (sameRow && o->Left() >= right) room = std::min(room, o->Left() - kNeighbourGap - c->Left());
      }
      const int width = std::min(need, room);
      if (width > c->Width()) c->SetWidth(width);
    }
    if (auto* w = dynamic_cast<TWinControl*>(c)) FitChildren(w);
  }
}

}  // namespace

void FitCaptionsToText(TWinControl* root) {
  if (root) FitChildren(root);
}

TLabel* TDialogBuilder::Label(TWinControl* parent, const char* name, const String& caption, int x, int y) {
  auto* l = new TLabel(owner_);
  l->SetName(name);
  l->SetParent(parent);
  l->SetLeft(x);
  l->SetTop(y);
  l->SetCaption(caption);
  return l;
}

TEdit* TDialogBuilder::Edit(TWinControl* parent, const char* name, const String& text, int x, int y, int w) {
  auto* e = Place(new TEdit(owner_), parent, name, x, y, w, 21);
  e->SetText(text);
  return e;
}

TButton* TDialogBuilder::Button(TWinControl* parent, const char* name, const String& caption, int x, int y, int w,
                                int h) {
  auto* b = Place(new TButton(owner_), parent, name, x, y, w, h);
  b->SetCaption(caption);
  return b;
}

TCheckBox* TDialogBuilder::Check(TWinControl* parent, const char* name, const String& caption, int x, int y, int w) {
  auto* c = Place(new TCheckBox(owner_), parent, name, x, y, w, 17);
  c->SetCaption(caption);
  return c;
}

TRadioButton* TDialogBuilder::Radio(TWinControl* parent, const char* name, const String& caption, int x, int y, int w) {
  auto* r = Place(new TRadioButton(owner_), parent, name, x, y, w, 17);
  r->SetCaption(caption);
  return r;
}

TGroupBox* TDialogBuilder::Group(TWinControl* parent, const char* name, const String& caption, int x, int y, int w,
                                 int h) {
  auto* g = Place(new TGroupBox(owner_), parent, name, x, y, w, h);
  g->SetCaption(caption);
  return g;
}

TComboBox* TDialogBuilder::Combo(TWinControl* parent, const char* name, int x, int y, int w) {
  auto* c = Place(new TComboBox(owner_), parent, name, x, y, w, 21);
  c->SetStyle(csDropDownList);
  return c;
}

TTabSheet* TDialogBuilder::Page(TPageControl* pages, const char* name, const String& caption) {
  auto* sheet = new TTabSheet(owner_);
  sheet->SetName(name);
  sheet->SetPageControl(pages);
  sheet->SetCaption(caption);
  return sheet;
}

controls::TVxSlider* TDialogBuilder::Slider(TWinControl* parent, const char* name, int x, int y, int w, int h,
                                            bool vertical) {
  auto* s = new controls::TVxSlider(owner_);
  if (vertical) s->SetOrientation(controls::soVertical);
  return Place(s, parent, name, x, y, w, h);
}

}  // namespace state
