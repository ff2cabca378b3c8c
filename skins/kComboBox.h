#pragma once
// The combo box of the skin engine: the standard combo box with a skin
// link, a read-only mode, a bound caption label and its own drawing of the
// owner-drawn face. Read-only, the user can neither type, paste, drop the
// list nor choose with the arrow keys, but may copy the text, focus the box
// and double-click it. With an active skin its frame, arrow button and
// (unfocused) face come from the skin section.
#include <cstdint>
#include <memory>

#include "platform/forms/StdCtrls.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"

namespace skins {

class TkCustomComboBox : public forms::TCustomComboBox {
public:
  explicit TkCustomComboBox(forms::TComponent* owner);
  ~TkCustomComboBox() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  TkBoundLabel* BoundLabel() const { return boundLabel_.get(); }
  bool ReadOnly() const { return readOnly_; }
  // Taken at once, without a repaint.
  void SetReadOnly(bool value) { readOnly_ = value; }
  forms::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(forms::TAlignment value);
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);
  // The list is dropped down (as far as the skinned arrow is concerned).
  bool Dropped() const { return dropped_; }

  // The edit window has the keyboard focus, or the skin link holds the
  // focus mark.
  bool Focused() const;
  bool Skinned() const;
  // The arrow button's place in the control.
  forms::TRect ButtonRect() const;
  void Invalidate() override;
  virtual bool IsSpecialSkin() const { return false; }
  // Writes Text into the skin cache (for descendants that want it).
  virtual void PaintText();

  void WndProc(forms::TMessage& m) override;

protected:
  void CreateWnd() override;
  void DestroyWnd() override;
  void Loaded() override;
  void Dispatch(forms::TMessage& m) override;
  void DrawItem(int index, forms::TRect rect, forms::TOwnerDrawState state) override;
  // The read-only filter of the edit and list windows; true: discarded.
  virtual bool InnerFilter(win::UINT msg);

private:
  static win::LRESULT InnerProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l);
  void Subclass(win::HWND inner);
  void Unsubclass(win::HWND inner);
  void PrepareCache();
  void PaintFrame(win::HDC given);
  void PaintFace(win::HDC dc);
  bool ReadOnlyDiscards(const forms::TMessage& m) const;

  // The window procedure's handlers, listed in the tables of MessageTables;
  // each answers whether it finished the message (else the message goes on
  // down the procedure). The follow-ups run after the window's own
  // handling of a skinned box's message.
  using MessageHandler = bool (TkCustomComboBox::*)(forms::TMessage& m);
  using FollowUp = void (TkCustomComboBox::*)();
  struct MessageTables;
  // The skin's commands.
  bool SkinNew(forms::TMessage& m);
  bool SkinRemoved(forms::TMessage& m);
  bool SkinRefreshed(forms::TMessage& m);
  bool SkinParentPainted(forms::TMessage& m);
  bool SkinAskedIfSkinned(forms::TMessage& m);
  bool SkinAskedIfDropped(forms::TMessage& m);
  // Skinned or not.
  bool FocusMarkGone(forms::TMessage& m);
  bool ReadOnlyPress(forms::TMessage& m);
  // With a skin.
  bool SkinnedMessage(forms::TMessage& m);
  bool SkinnedFocusGained(forms::TMessage& m);
  bool SkinnedFocusLost(forms::TMessage& m);
  bool SkinnedPaint(forms::TMessage& m);
  bool SkinnedNcPaint(forms::TMessage& m);
  bool SkinnedCommand(forms::TMessage& m);
  bool SkinnedHover(forms::TMessage& m);
  bool SkinnedNotification(forms::TMessage& m);
  void FrameChanged();
  void SelectionChanged();

  std::unique_ptr<TkCommonData> skinData_;
  std::unique_ptr<TkBoundLabel> boundLabel_;
  forms::TAlignment alignment_ = forms::taLeftJustify;
  bool readOnly_ = false;
  TkDisabledKind disabledKind_{dkBlended};
  int32_t buttonMargin_ = 2;
  bool dropped_ = false;
};

class TkComboBox : public TkCustomComboBox {
public:
  using TkCustomComboBox::TkCustomComboBox;
};

}  // namespace skins
