#pragma once
// The caption label a bound label places beside a skinned control: a
// standard label that says when it goes, so that whoever placed it stops
// pointing at it.
#include <functional>

#include "platform/forms/StdCtrls.h"

namespace skins {

class TkEditLabel : public forms::TLabel {
public:
  using forms::TLabel::TLabel;
  ~TkEditLabel() override {
    if (OnGone) OnGone();
  }
  std::function<void()> OnGone;
};

}  // namespace skins
