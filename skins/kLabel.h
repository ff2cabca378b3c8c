#pragma once
// Labels that follow the process-wide default skin manager: with an active
// skin they take its global font colour and draw disabled text as a faint
// mix of font and background; without one they paint exactly like the
// class library's label. The edit label is the caption a bound label
// places beside a skinned control.
#include <functional>

#include "platform/forms/StdCtrls.h"

namespace skins {

// Set while a label writes its paint colour into its font, so that the
// font change it causes does not size and repaint the label again.
extern bool LabelFontGuard;

class TkCustomLabel : public forms::TCustomLabel {
public:
  explicit TkCustomLabel(forms::TComponent* owner);
  void WndProc(forms::TMessage& m) override;

protected:
  void Paint() override;
  void DoDrawText(forms::TRect& r, win::UINT flags) override;
  // The font to paint with: the label's, in the skin's colour when a skin
  // is active and names one.
  virtual forms::TFont* GetPaintFont();
};

class TkLabel : public TkCustomLabel {
public:
  explicit TkLabel(forms::TComponent* owner) : TkCustomLabel(owner) {}
  void WndProc(forms::TMessage& m) override;
  bool UseSkinColor() const { return useSkinColor_; }
  void SetUseSkinColor(bool value) { useSkinColor_ = value; }

protected:
  forms::TFont* GetPaintFont() override;

private:
  bool useSkinColor_ = true;
};

// Says when it goes, so that the bound label that placed it stops
// pointing at it.
class TkEditLabel : public TkLabel {
public:
  using TkLabel::TkLabel;
  ~TkEditLabel() override {
    if (OnGone) OnGone();
  }
  std::function<void()> OnGone;
};

}  // namespace skins
