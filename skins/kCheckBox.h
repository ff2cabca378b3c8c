#pragma once
// The check box with a skin link and a read-only mode. Without a skin the
// system check box paints and acts, and read-only works by discarding the
// button's own state changes while the user presses it. With a skin the
// control paints its whole face (section, a check glyph from its own
// bitmaps, an image list or the skin, caption, focus frame), toggles
// itself on button or space release and sizes itself to glyph and caption.
#include <cstdint>
#include <memory>

#include "platform/forms/ImgList.h"
#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kFade.h"

namespace skins {

class TkCheckBox : public forms::TCustomCheckBox {
public:
  explicit TkCheckBox(forms::TComponent* owner);
  ~TkCheckBox() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  virtual bool IsReadOnly() const { return readOnly_; }
  // Ignored while the form is being read.
  void SetChecked(bool value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);
  forms::TBitmap* GlyphChecked() const { return glyphChecked_.get(); }
  void SetGlyphChecked(forms::TBitmap* value);
  forms::TBitmap* GlyphUnChecked() const { return glyphUnChecked_.get(); }
  void SetGlyphUnChecked(forms::TBitmap* value);
  forms::TCustomImageList* Images() const { return images_; }
  void SetImages(forms::TCustomImageList* value);
  int32_t ImgChecked() const { return imgChecked_; }
  void SetImgChecked(int32_t value);
  int32_t ImgUnchecked() const { return imgUnchecked_; }
  void SetImgUnchecked(int32_t value);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t value);
  int32_t TextIndent() const { return textIndent_; }
  void SetTextIndent(int32_t value);
  bool MultiLine() const { return multiLine_; }
  void SetMultiLine(bool value);
  bool ShowFocus() const { return showFocus_; }
  void SetShowFocus(bool value);
  TskAnimatEvents AnimatEvents() const { return animatEvents_; }
  void SetAnimatEvents(TskAnimatEvents value) { animatEvents_ = value; }
  // The user holds the mouse button or the space bar down on the box.
  bool Pressed() const { return pressed_; }

  bool Skinned() const;
  // The glyph's place in the control.
  forms::TRect GlyphRect();
  // Skinned: sizes the box to glyph and caption when AutoSize is on.
  void AdjustSize();
  void Invalidate() override;

  void WndProc(forms::TMessage& m) override;

protected:
  void Loaded() override;

private:
  enum class GlyphSource { None, ImageList, Bitmaps, Skin };
  GlyphSource Source() const;
  int32_t SkinGlyphMask() const;
  forms::TSize FrameSize() const;
  // 0 normal, 1 active, 2 pressed.
  int32_t FrameIndex() const;
  void PrepareCache();
  void DrawGlyph();
  void DrawCaption();
  void PaintSkinned(win::HDC given);
  void StopFading() { StopFade(fadeTimer_, skinData_.get()); }
  void Changed();
  // A press of the box ends: it toggles and shows the new state.
  void ReleaseAndToggle();
  void TakeFocusQuietly();
  bool Active() const { return Enabled() && !ComponentState().Contains(forms::csDesigning); }

  // The window procedure's handlers, one per message, listed in the tables
  // of MessageTables; each answers whether it finished the message (else
  // the message goes on down the procedure).
  using MessageHandler = bool (TkCheckBox::*)(forms::TMessage& m);
  struct MessageTables;
  bool AnswerSkinCmd(forms::TMessage& m);
  // Skinned, not designing: before the link's common messages.
  bool FocusGained(forms::TMessage& m);
  bool FocusLost(forms::TMessage& m);
  bool MouseEntered(forms::TMessage& m);
  bool MouseLeft(forms::TMessage& m);
  // Without a skin.
  bool StandardPress(forms::TMessage& m);
  bool StandardRelease(forms::TMessage& m);
  bool StandardStateChange(forms::TMessage& m);
  bool StandardDoubleClick(forms::TMessage& m);
  // With a skin.
  bool SkinnedMessage(forms::TMessage& m);
  bool SkinnedIgnore(forms::TMessage& m);
  bool SkinnedEraseBackground(forms::TMessage& m);
  bool SkinnedPaint(forms::TMessage& m);
  bool SkinnedSetCheck(forms::TMessage& m);
  bool SkinnedKeyDown(forms::TMessage& m);
  bool SkinnedKeyUp(forms::TMessage& m);
  bool SkinnedButtonDown(forms::TMessage& m);
  bool SkinnedButtonUp(forms::TMessage& m);
  bool SkinnedEnabledChanged(forms::TMessage& m);
  bool SkinnedTextChanged(forms::TMessage& m);
  bool SkinnedChanged(forms::TMessage& m);
  bool SkinnedParentPainted(forms::TMessage& m);

  std::unique_ptr<TkCommonData> skinData_;
  TkDisabledKind disabledKind_{dkBlended};
  std::unique_ptr<forms::TBitmap> glyphChecked_;
  std::unique_ptr<forms::TBitmap> glyphUnChecked_;
  forms::TCustomImageList* images_ = nullptr;
  int32_t imgChecked_ = 0;
  int32_t imgUnchecked_ = 0;
  int32_t margin_ = 2;
  int32_t textIndent_ = 0;
  bool multiLine_ = false;
  bool showFocus_ = true;
  bool readOnly_ = false;
  bool autoSize_ = true;
  TskAnimatEvents animatEvents_{aeGlobalDef};
  TkFadeTimer* fadeTimer_ = nullptr;
  bool pressed_ = false;
};

}  // namespace skins
