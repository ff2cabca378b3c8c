#include "platform/forms/ColorDialog.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Format.h"

namespace forms {

bool TColorDialog::Execute() {
  if (OnShow) OnShow(this);
  const bool ok = ColorDialogPresenter()->Present(*this);
  if (OnClose) OnClose(this);
  return ok;
}

void TColorDialog::Accept(TColor color) { color_ = static_cast<TColor>(ColorToRGB(color)); }

// ---- the modal window ----

namespace {

// Six rows of eight basic colours to click, the red, green and blue values
// of the colour to type, and a swatch of it.
constexpr win::COLORREF kBasicColors[48] = {
    win::RGB(255, 128, 128), win::RGB(255, 255, 128), win::RGB(128, 255, 128), win::RGB(0, 255, 128),
    win::RGB(128, 255, 255), win::RGB(0, 128, 255),   win::RGB(255, 128, 192), win::RGB(255, 128, 255),
    win::RGB(255, 0, 0),     win::RGB(255, 255, 0),   win::RGB(128, 255, 0),   win::RGB(0, 255, 64),
    win::RGB(0, 255, 255),   win::RGB(0, 128, 192),   win::RGB(128, 128, 192), win::RGB(255, 0, 255),
    win::RGB(128, 64, 64),   win::RGB(255, 128, 64),  win::RGB(0, 255, 0),     win::RGB(0, 128, 128),
    win::RGB(0, 64, 128),    win::RGB(128, 128, 255), win::RGB(128, 0, 64),    win::RGB(255, 0, 128),
    win::RGB(128, 0, 0),     win::RGB(255, 128, 0),   win::RGB(0, 128, 0),     win::RGB(0, 128, 64),
    win::RGB(0, 0, 255),     win::RGB(0, 0, 160),     win::RGB(128, 0, 128),   win::RGB(128, 0, 255),
    win::RGB(64, 0, 0),      win::RGB(128, 64, 0),    win::RGB(0, 64, 0),      win::RGB(0, 64, 64),
    win::RGB(0, 0, 128),     win::RGB(0, 0, 64),      win::RGB(64, 0, 64),     win::RGB(64, 0, 128),
    win::RGB(0, 0, 0),       win::RGB(128, 128, 0),   win::RGB(128, 128, 64),  win::RGB(128, 128, 128),
    win::RGB(64, 128, 128),  win::RGB(192, 192, 192), win::RGB(224, 224, 224), win::RGB(255, 255, 255),
};

class TColorDialogForm : public TForm {
public:
  explicit TColorDialogForm(TColorDialog& dialog) : TForm(Application), dialog_(dialog) {
    SetBorderStyle(bsDialog);
    SetColor(clBtnFace);
    SetPosition(poScreenCenter);
    SetCaption("Color");
    SetClientWidth(232);
    SetClientHeight(264);
    for (int i = 0; i < 48; ++i) {
      auto* swatch = Make<TPanel>(8 + (i % 8) * 27, 8 + (i / 8) * 23, 22, 18);
      swatch->SetName("Basic" + std::to_string(i));
      swatch->SetBevelOuter(bvLowered);
      swatch->SetColor(static_cast<TColor>(kBasicColors[i]));
      swatch->OnClick = [this, i](TObject*) { Show(static_cast<TColor>(kBasicColors[i])); };
    }
    const char* names[3] = {"&Red:", "&Green:", "&Blue:"};
    for (int c = 0; c < 3; ++c) {
      auto* label = Make<TLabel>(8, 152 + c * 26, 44, 15);
      label->SetCaption(names[c]);
      fields_[c] = Make<TEdit>(56, 148 + c * 26, 40, 21);
      label->SetFocusControl(fields_[c]);
      fields_[c]->OnChange = [this](TObject*) { Typed(); };
    }
    swatch_ = Make<TPanel>(112, 148, 112, 73);
    swatch_->SetBevelOuter(bvLowered);
    auto* ok = Make<TButton>(68, 234, 76, 23);
    ok->SetName("OK");
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->OnClick = [this](TObject*) {
      dialog_.Accept(shown_);
      SetModalResult(mrOk);
    };
    auto* cancel = Make<TButton>(150, 234, 76, 23);
    cancel->SetName("Cancel");
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    Show(dialog.Color());
  }

private:
  template <class T>
  T* Make(int x, int y, int w, int h) {
    auto* c = new T(this);
    c->SetParent(this);
    c->SetBounds(x, y, w, h);
    return c;
  }

  // The colour shown in the swatch and the three fields.
  void Show(TColor color) {
    const win::COLORREF rgb = ColorToRGB(color);
    shown_ = static_cast<TColor>(rgb);
    swatch_->SetColor(shown_);
    filling_ = true;
    fields_[0]->SetText(std::to_string(win::GetRValue(rgb)));
    fields_[1]->SetText(std::to_string(win::GetGValue(rgb)));
    fields_[2]->SetText(std::to_string(win::GetBValue(rgb)));
    filling_ = false;
  }

  void Typed() {
    if (filling_) return;
    int v[3];
    for (int c = 0; c < 3; ++c) v[c] = std::clamp(rtl::StrToIntDef(fields_[c]->Text(), 0), 0, 255);
    shown_ = static_cast<TColor>(
        win::RGB(static_cast<win::BYTE>(v[0]), static_cast<win::BYTE>(v[1]), static_cast<win::BYTE>(v[2])));
    swatch_->SetColor(shown_);
  }

  TColorDialog& dialog_;
  TEdit* fields_[3] = {};
  TPanel* swatch_ = nullptr;
  TColor shown_ = clBlack;
  bool filling_ = false;
};

class ColorWindowPresenter : public TColorDialogPresenter {
public:
  bool Present(TColorDialog& dialog) override {
    std::unique_ptr<TColorDialogForm> form(new TColorDialogForm(dialog));
    return form->ShowModal() == mrOk;
  }
};

ColorWindowPresenter g_colorWindowPresenter;
TColorDialogPresenter* g_colorDialogPresenter = nullptr;

}  // namespace

void SetColorDialogPresenter(TColorDialogPresenter* presenter) { g_colorDialogPresenter = presenter; }

TColorDialogPresenter* ColorDialogPresenter() {
  return g_colorDialogPresenter ? g_colorDialogPresenter : &g_colorWindowPresenter;
}

}  // namespace forms
