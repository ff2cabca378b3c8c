#pragma once
// The push button with a skin link. With an active skin it paints its own
// face from its section (border with a window region cut to the border's
// shape, caption in the skin's text colours, focus dots, disabled look)
// and fades between its normal, hot and pressed looks; without one every
// message goes to the standard button, which it then is in all respects.
#include <cstdint>
#include <memory>

#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kControlSkin.h"
#include "skins/kFade.h"

namespace skins {

class TkButton : public forms::TButton {
public:
  explicit TkButton(forms::TComponent* owner);
  ~TkButton() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);
  // The pressed look, whether held by the mouse or latched by code.
  bool Down() const { return look_.Pressed || downValue_; }
  void SetDown(bool value);
  int32_t FocusMargin() const { return focusMargin_; }
  void SetFocusMargin(int32_t value) { focusMargin_ = value; }
  TskAnimatEvents AnimatEvents() const { return animatEvents_; }
  void SetAnimatEvents(TskAnimatEvents value) { animatEvents_ = value; }
  // The default button shows the hot look while focus is on no other
  // push button.
  bool ShowAsDefault() const { return look_.DefaultLook; }
  // 2 pressed, 1 hot (focused, under the mouse, or shown as default), 0.
  int32_t ButtonState() const;
  // Whether the button paints itself from the skin.
  bool Skinned() const;

  void WndProc(forms::TMessage& m) override;

protected:
  void Loaded() override;
  void MouseDown(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  void MouseUp(forms::TMouseButton button, forms::TShiftState shift, int x, int y) override;
  // The caption's place: its measured extent centred, moved by a pixel
  // while down.
  virtual forms::TRect TextRect();
  virtual void PaintCaption();

private:
  void PaintCache();
  void PaintWindowFromCache(win::HDC given);
  void StopFading() { StopFade(look_.Fade, skinData_.get()); }
  void RepaintNow();

  std::unique_ptr<TkCommonData> skinData_;
  TkButtonLook look_;
  int32_t focusMargin_ = 1;
  TkDisabledKind disabledKind_{dkBlended};
  bool downValue_ = false;
  TskAnimatEvents animatEvents_{aeGlobalDef};
};

}  // namespace skins
