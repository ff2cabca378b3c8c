#pragma once
// The wide image: an image whose hint is wide and whose picture object is
// the wide library's picture class.
#include <memory>

#include "controls/uc/UcGraphics.h"
#include "platform/forms/Actions.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/rtl/Types.h"

namespace controls {

using rtl::WideString;

class TUcImage : public forms::TImage {
public:
  explicit TUcImage(forms::TComponent* owner);
  TUcPicture* Picture() const;
  void SetPicture(forms::TPicture* picture) { forms::TImage::SetPicture(picture); }
  WideString Hint() const;
  void SetHint(const WideString& hint);

protected:
  void Dispatch(forms::TMessage& m) override;
  std::shared_ptr<forms::TActionLink> CreateActionLink() override;
};

}  // namespace controls
