#pragma once
// The wide image: an image whose hint is wide and whose picture object is
// the wide library's picture class.
#include "controls/uc/UcGraphics.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

class TUcImage : public forms::TImage {
public:
  explicit TUcImage(forms::TComponent* owner);
  TUcPicture* Picture() const;
  void SetPicture(forms::TPicture* picture) { forms::TImage::SetPicture(picture); }
  const WideString& Hint() const { return hint_; }
  void SetHint(const WideString& hint);

protected:
  void Dispatch(forms::TMessage& m) override;

private:
  WideString hint_;
};

}  // namespace controls
