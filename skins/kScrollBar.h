#pragma once
// The scroll bar of the skin engine. Without a skin it is the standard
// scroll-bar window. With one it turns itself into a plain window and does
// everything itself: it lays out and hit-tests its five parts (two arrow
// buttons, the track on either side of the slider, the slider), repeats
// arrow and track presses on a timer, follows a dragged slider, and paints
// every part from the skin's scroll-bar sections. A skinned list box lays
// two of them over its own bars and links them back to itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/ScrollBars.h"
#include "platform/forms/Timers.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"

namespace skins {

// The bar's parts, in the order their states are kept.
enum TkScrollPart { spFirstButton, spSecondButton, spTrackBefore, spTrackAfter, spSlider };

class TkScrollBar : public forms::TWinControl {
public:
  explicit TkScrollBar(forms::TComponent* owner);
  ~TkScrollBar() override;

  TkCommonData* SkinData() const { return skinData_.get(); }
  forms::TScrollBarKind Kind() const { return kind_; }
  void SetKind(forms::TScrollBarKind value);
  int32_t Position() const { return position_; }
  void SetPosition(int32_t value);
  int32_t Min() const { return min_; }
  void SetMin(int32_t value);
  int32_t Max() const { return max_; }
  void SetMax(int32_t value);
  // Unskinned a maximum below the minimum raises; skinned it is told in a
  // message box and taken.
  void SetParams(int32_t position, int32_t min, int32_t max);
  int32_t PageSize() const { return pageSize_; }
  void SetPageSize(int32_t value);
  int32_t SmallChange() const { return smallChange_; }
  void SetSmallChange(int32_t value) { smallChange_ = value; }
  int32_t LargeChange() const { return largeChange_; }
  void SetLargeChange(int32_t value) { largeChange_ = value; }
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool value) { smooth_ = value; }
  TkDisabledKind DisabledKind() const { return disabledKind_; }
  void SetDisabledKind(TkDisabledKind value);

  // The control the bar serves: it gives the background and hears every
  // reported change through OnLinkChange.
  forms::TWinControl* LinkedControl() const { return linkedControl_; }
  void SetLinkedControl(forms::TWinControl* control) { linkedControl_ = control; }
  std::function<void(forms::TWinControl* Linked)> OnLinkChange;
  // Set by the list box while it brings the bar in line.
  bool Updating = false;

  bool Skinned() const;
  bool CanFocus() const;
  // The window is a plain one of the control's own class (skinned).
  bool PlainWindow() const;

  // Geometry of the skinned bar, along its length.
  int32_t BarLength() const;
  int32_t ButtonSize() const;
  int32_t SliderLength() const;
  int32_t SliderCentre() const;
  forms::TRect PartRect(TkScrollPart part) const;
  // The value under a point along the bar (a difference against the value
  // at the press is all that is used).
  int32_t ValueAt(forms::TPoint p) const;
  int32_t PartState(TkScrollPart part) const { return states_[part]; }
  forms::TScrollCode LastScrollCode() const { return lastCode_; }
  // The repeat or drag timer while one runs.
  forms::TTimer* RepeatTimer() const { return timer_; }

  forms::TNotifyEvent OnChange;
  forms::TScrollEvent OnScroll;

  void WndProc(forms::TMessage& m) override;

protected:
  void CreateParams(forms::TCreateParams& p) override;
  void CreateWnd() override;
  void Loaded() override;
  void Dispatch(forms::TMessage& m) override;

private:
  enum class TimerKind { Line, Page, Drag };
  void Scroll(forms::TScrollCode code, int32_t& position);
  void ReportChange(int32_t oldPosition);
  void ActOnPlainWindowFlag();
  void RecreateAsPlain();
  void SetPartState(TkScrollPart part, int32_t state);
  int32_t SkinState() const;
  int32_t Along(forms::TPoint p) const { return kind_ == forms::sbVertical ? p.y : p.x; }
  bool Over(TkScrollPart part, forms::TPoint p) const;
  void StartTimer(TimerKind kind);
  void StopTimer();
  void TimerTick();
  void MouseDownSkinned(forms::TPoint p);
  void MouseUpSkinned(forms::TPoint p);
  void HitTestSkinned(forms::TPoint p);
  void KeySkinned(uint16_t key);
  void RepaintIfNeeded();
  void PaintSkinned(win::HDC given);
  bool PaintAllowed() const;
  void ScrollMessage(forms::TMessage& m);
  forms::TPoint CursorClient() const;
  void UserPosition(int32_t value);

  // The window procedure's handlers, listed in the tables of MessageTables;
  // each answers whether it finished the message (else the message goes on
  // to the link's common messages and the window's own handling).
  using MessageHandler = bool (TkScrollBar::*)(forms::TMessage& m);
  struct MessageTables;
  // The skin's commands.
  bool SkinNew(forms::TMessage& m);
  bool SkinRemoved(forms::TMessage& m);
  bool SkinRefreshed(forms::TMessage& m);
  bool SkinParentPainted(forms::TMessage& m);
  bool SkinAskedIfSkinned(forms::TMessage& m);
  // Skinned in a plain window of its own; and besides enabled, not being
  // designed.
  bool SkinnedNow() const;
  bool ActiveNow() const;
  bool PrintMessage(forms::TMessage& m);
  bool PaintMessage(forms::TMessage& m);
  bool EraseMessage(forms::TMessage& m);
  bool PressMessage(forms::TMessage& m);
  bool ReleaseMessage(forms::TMessage& m);
  bool HitTestMessage(forms::TMessage& m);
  bool MoveMessage(forms::TMessage& m);
  bool EnterMessage(forms::TMessage& m);
  bool LeaveMessage(forms::TMessage& m);
  bool KeyDownMessage(forms::TMessage& m);

  std::unique_ptr<TkCommonData> skinData_;
  forms::TScrollBarKind kind_ = forms::sbHorizontal;
  int32_t position_ = 0;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t pageSize_ = 0;
  int32_t smallChange_ = 1;
  int32_t largeChange_ = 1;
  bool smooth_ = true;
  TkDisabledKind disabledKind_{dkBlended};
  int32_t sign_ = 1;
  int32_t states_[5] = {0, 0, 0, 0, 0};
  forms::TScrollCode lastCode_ = forms::scEndScroll;
  forms::TTimer* timer_ = nullptr;
  std::unique_ptr<forms::TTimer> owned_;
  std::vector<std::unique_ptr<forms::TTimer>> retired_;
  TimerKind timerKind_ = TimerKind::Line;
  int32_t dragOffset_ = 0;
  bool savedHint_ = false;
  bool paintHeld_ = false;
  bool repaintNeeded_ = false;
  bool reportHeld_ = false;
  int32_t heldStart_ = 0;
  bool plainWindowWanted_ = false;
  bool plainWindow_ = false;
  forms::TWinControl* linkedControl_ = nullptr;
};

// Shows a list box's skinned bar over the list: no longer being updated,
// beside the list, visible and above its siblings, without activation.
void ShowListScrollBar(TkScrollBar* bar, forms::TWinControl* listBox);

}  // namespace skins
