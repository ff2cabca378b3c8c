#pragma once
// The group box with a skin link. With an active skin it paints its frame
// from its section and its caption on a small framed plate (a section of
// its own choosing, or the check box's), at the left, centre or right and
// lowered by a vertical offset; without one it paints exactly like the
// standard group box, and only the offset of its client area applies.
#include <cstdint>
#include <memory>

#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"

namespace skins {

class TkGroupBox : public forms::TGroupBox {
public:
  // Where the caption sits on the top edge (the engine-wide layout of the
  // same name has more places).
  enum TkCaptionLayout { clTopLeft, clTopCenter, clTopRight };

  explicit TkGroupBox(forms::TComponent* owner);
  ~TkGroupBox() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  TkCaptionLayout CaptionLayout() const { return captionLayout_; }
  void SetCaptionLayout(TkCaptionLayout value);
  // Moves the client area down (and, skinned, the caption band with it).
  int32_t CaptionYOffset() const { return captionYOffset_; }
  void SetCaptionYOffset(int32_t value);
  const String& CaptionSkin() const { return captionSkin_; }
  void SetCaptionSkin(const String& value);

  // The caption plate in the box's coordinates.
  forms::TRect CaptionRect();
  bool Skinned() const;

  void WndProc(forms::TMessage& m) override;

protected:
  void Loaded() override;
  void AdjustClientRect(forms::TRect& rect) const override;
  void Paint() override;

private:
  int32_t CaptionHeight();
  int32_t TextWidth(const String& text);
  void PaintCache();
  void PaintCaptionPlate(const forms::TRect& rect, const TBgCacheRef& ref);

  TkCaptionLayout captionLayout_ = clTopLeft;
  int32_t captionYOffset_ = 0;
  std::unique_ptr<TkCommonData> skinData_;
  String captionSkin_;
};

}  // namespace skins
