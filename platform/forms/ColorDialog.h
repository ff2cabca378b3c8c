#pragma once
// The colour dialog. Execute hands the dialog to a replaceable presenter:
// the default one shows our own modal window of basic colours and red,
// green and blue fields; tests install one that answers by calling Accept,
// the same call the window makes when OK is pressed.
#include "platform/forms/Components.h"
#include "platform/forms/Graphics.h"

namespace forms {

class TColorDialog : public TComponent {
public:
  using TComponent::TComponent;

  // The colour shown first, and the one chosen after Execute answered true.
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; }

  // Shows the dialog; true when the user chose a colour, which is then in
  // Color. Cancelling leaves Color as it was.
  bool Execute();
  // The choice: Color becomes `color` (a system colour as its RGB value).
  void Accept(TColor color);

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

private:
  TColor color_ = clBlack;
};

class TColorDialogPresenter {
public:
  virtual ~TColorDialogPresenter() = default;
  // Answers true when the dialog accepted a colour (through Accept).
  virtual bool Present(TColorDialog& dialog) = 0;
};

// Installs a presenter (not owned); null restores the modal window.
void SetColorDialogPresenter(TColorDialogPresenter* presenter);
TColorDialogPresenter* ColorDialogPresenter();

class ScopedColorDialogPresenter {
public:
  explicit ScopedColorDialogPresenter(TColorDialogPresenter* p) : previous_(ColorDialogPresenter()) {
    SetColorDialogPresenter(p);
  }
  ~ScopedColorDialogPresenter() { SetColorDialogPresenter(previous_); }
  ScopedColorDialogPresenter(const ScopedColorDialogPresenter&) = delete;
  ScopedColorDialogPresenter& operator=(const ScopedColorDialogPresenter&) = delete;

private:
  TColorDialogPresenter* previous_;
};

}  // namespace forms
