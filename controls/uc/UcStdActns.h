#pragma once
// The wide hint action: a hint action whose hint is wide text, kept by the
// wide actions' companion and shown on linked wide clients.
#include "controls/uc/UcActnList.h"

namespace controls {

class TUcHintAction : public forms::THintAction, public IWideCaptionAction {
public:
  explicit TUcHintAction(forms::TComponent* owner) : forms::THintAction(owner) {}
  WideString Hint() { return GetActionWideHint(this); }
  void SetHint(const WideString& v) { SetActionWideHint(this, v); }
  void Assign(forms::TPersistent* source) override;
};

}  // namespace controls
