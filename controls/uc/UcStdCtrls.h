#pragma once
// The wide label and push button. Each keeps its caption and hint as wide
// strings; the class library's 8-bit caption follows the wide one (in the
// ANSI code page), so layout and accelerators of the base keep working.
#include <memory>

#include "platform/forms/Actions.h"
#include "platform/forms/StdCtrls.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

// Whether a typed character code (CM_DIALOGCHAR's) is the hot key of a wide
// caption, compared without regard to case. Codes below 256 are bytes of
// the keyboard's code page.
bool IsWideCharAccel(uint16_t charCode, const WideString& caption);

// The wide caption and hint live beside the 8-bit ones (UcControls.h).
class TUcCustomLabel : public forms::TCustomLabel {
public:
  using forms::TCustomLabel::TCustomLabel;
  WideString Caption() const;
  void SetCaption(const WideString& caption);
  WideString Hint() const;
  void SetHint(const WideString& hint);
  // The wide text the label draws.
  virtual WideString GetLabelText() const { return Caption(); }

protected:
  void Paint() override;
  void Dispatch(forms::TMessage& m) override;
  std::shared_ptr<forms::TActionLink> CreateActionLink() override;
  // Draws (or with DT_CALCRECT measures) the wide text in `r`.
  void DoDrawWideText(forms::TRect& r, win::UINT flags);
};

class TUcLabel : public TUcCustomLabel {
public:
  using TUcCustomLabel::TUcCustomLabel;
};

class TUcButton : public forms::TButton {
public:
  using forms::TButton::TButton;
  WideString Caption() const;
  void SetCaption(const WideString& caption);
  WideString Hint() const;
  void SetHint(const WideString& hint);

protected:
  // The window is a Unicode twin of the system's push button.
  void CreateWindowHandle(const forms::TCreateParams& params) override;
  void Dispatch(forms::TMessage& m) override;
  std::shared_ptr<forms::TActionLink> CreateActionLink() override;
};

}  // namespace controls
