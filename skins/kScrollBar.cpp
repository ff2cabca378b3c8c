/*
 * Runs a scroll bar in one of two forms: over the system's SCROLLBAR class, or as a plain window
 * that paints and tracks itself from a skin. CreateParams chooses the form and plainWindow_
 * records it. In the plain form mouse messages are matched against PartRect, change states_, and
 * move the position through UserPosition, while a timer repeats steps or follows a drag.
 * SetPosition leads to SetParams, which clamps the value and informs the listeners. Changes raise
 * repaintNeeded_, and RepaintIfNeeded then paints them together.
 */
#include "skins/kScrollBar.h"

#include <algorithm>
#include <cmath>

#include "platform/forms/Forms.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/win/Api.h"
#include "platform/win/MessageTable.h"
#include "skins/kBitmapUtils.h"
#include "skins/kBorders.h"
#include "skins/kDialogs.h"
#include "skins/kSectionPaint.h"
#include "skins/kSkinManager.h"
#include "skins/kSkinManagerTables.h"
#include "skins/kWndUtils.h"

namespace skins {

using forms::TMessage;
using forms::TRect;

namespace {

constexpr int32_t kScrollBarKind = 142;
// The least slider length in pixels, also used when there is no page size to scale by.
constexpr int32_t kMinSlider = 14;

// Raised while the bar makes its window again as a plain one.
bool PlainCreation = false;

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A frame of a picture strip: the own bitmap's thirds across and halves
// down, or the master rectangle split by its image count.
forms::TSize FrameOf(const TkMaskData& e) {
  if (e.OwnBitmap) return forms::TSize{e.OwnBitmap->Width() / 3, e.OwnBitmap->Height() / 2};
  // The height is split into one part more than the count: a 60 by 80 rectangle with 3 images
  // gives frames of 20 by 20. The lower bound of 1 keeps a count of zero from dividing by zero.
  const int32_t n = std::max<int32_t>(e.StateCount, 1);
  return forms::TSize{RectWidth(e.SourceRect) / n, RectHeight(e.SourceRect) / (n + 1)};
}

}  // namespace

TkScrollBar::TkScrollBar(forms::TComponent* owner) : forms::TWinControl(owner) {
  forms::RegisterScrollBarClass();
  SetControlStyle(forms::TControlStyle{forms::csOpaque, forms::csDoubleClicks});
  SetBounds(Left(), Top(), 121, win::GetSystemMetrics(win::SM_CYHSCROLL));
  SetTabStop(true);
  skinData_ = std::make_unique<TkCommonData>(this, false);
  skinData_->ControlKindCode = kScrollBarKind;
  skinData_->AfterLoad();
}

TkScrollBar::~TkScrollBar() {
  // The timer stops first because its tick works on the window and the link. The link goes last,
  // so that WndProc can still use it while the window is being destroyed.
  BeginDestruction();
  StopTimer();
  DestroyHandle();
  skinData_.reset();
}

void TkScrollBar::Loaded() {
  forms::TWinControl::Loaded();
  skinData_->AfterLoad();
  ActOnPlainWindowFlag();
}

bool TkScrollBar::Skinned() const {
  // A missing link counts as unskinned, which lets this be asked before the link is made and after
  // it is freed.
  if (!skinData_) return false;
  const TkSkinManager* m = skinData_->SkinManager();
  return m && m->Active() && m->SkinData().Active;
}

bool TkScrollBar::CanFocus() const { return forms::TWinControl::CanFocus() && TabStop(); }

bool TkScrollBar::PlainWindow() const { return HandleAllocated() && plainWindow_; }

// ---- window ----

void TkScrollBar::CreateParams(forms::TCreateParams& p) {
  forms::TWinControl::CreateParams(p);
  // Skinned, the bar paints and tracks itself: no system class under it.
  plainWindow_ = PlainCreation || Skinned();
  // From here on plainWindow_ says what the present window is. The system scroll calls elsewhere
  // are made only when it is false, and the skinned handlers run only when it is true.
  if (plainWindow_) return;
  CreateSubClass(p, "SCROLLBAR");
  p.Style |= kind_ == forms::sbVertical ? (win::SBS_VERT | win::SBS_RIGHTALIGN) : win::SBS_HORZ;
  sign_ = 1;
}

void TkScrollBar::CreateWnd() {
  forms::TWinControl::CreateWnd();
  if (plainWindow_) return;
  const win::HWND h = Handle();
  // A new system bar knows nothing of the fields, so range, page and position are handed over in
  // turn. The first two calls ask for no redraw and the last one draws the finished state.
  win::SetScrollRange(h, win::SB_CTL, min_, max_, win::FALSE);
  win::SCROLLINFO si;
  si.fMask = win::SIF_PAGE;
  si.nPage = static_cast<win::UINT>(pageSize_);
  win::SetScrollInfo(h, win::SB_CTL, &si, win::FALSE);
  // With a negative sign_ the system bar runs mirrored: position 30 with a maximum of 100 is shown
  // at 70.
  win::SetScrollPos(h, win::SB_CTL, sign_ < 0 ? max_ - position_ : position_, win::TRUE);
}

void TkScrollBar::RecreateAsPlain() {
  // CreateParams takes no argument for this, so the wish travels in a file-wide flag. It must be
  // lowered after a failure too, or the next bar created would come out plain without a skin.
  PlainCreation = true;
  try {
    RecreateWnd();
  } catch (...) {
    PlainCreation = false;
    throw;
  }
  PlainCreation = false;
}

void TkScrollBar::ActOnPlainWindowFlag() {
  if (!plainWindowWanted_ || !HandleAllocated() || IsDestroying(this)) return;
  // Lowered before the window is made again, so that messages arriving meanwhile do not start a
  // second round.
  plainWindowWanted_ = false;
  if (!plainWindow_ && Skinned()) RecreateAsPlain();
}

void ShowListScrollBar(TkScrollBar* bar, forms::TWinControl* listBox) {
  bar->Updating = false;
  // The bar becomes a sibling of the list box, not its child; a bar that already has a parent
  // keeps it.
  if (!bar->Parent()) bar->SetParent(listBox->Parent());
  bar->SetVisible(true);
  ShowNoActivate(bar);
}

// ---- values ----

void TkScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
  const bool skinned = Skinned();
  if (!skinned) {
    // An inverted range throws before any field has changed. An empty range such as 5 to 5 passes
    // here, while the skinned branch reports it and carries on.
    if (max < min) throw forms::EInvalidOperation("Scrollbar property out of range");
  } else if (max <= min) {
    const String owner = linkedControl_ ? "(Owner=" + linkedControl_->Name() + ")" : "(" + Name() + ")";
    ShowError("Scrollbar property out of range\r\nMax = " + std::to_string(max) + owner);
  }
  // The upper limit is applied last and so wins in an inverted range: position 5 with minimum 10
  // and maximum 3 becomes 10, then 3.
  if (position < min) position = min;
  if (position > max) position = max;
  // True when there is no system bar to inform, either because the window is plain or because none
  // exists yet.
  const bool plain = plainWindow_ || !HandleAllocated();
  if (min_ != min || max_ != max) {
    min_ = min;
    max_ = max;
    // Redraws here only if the position stays as it is; otherwise SetScrollPos below does the
    // drawing.
    if (!plain) win::SetScrollRange(Handle(), win::SB_CTL, min, max, position_ == position);
  }
  if (!skinned) {
    if (position_ == position) return;
    position_ = position;
    if (!plain) {
      win::SetScrollPos(Handle(), win::SB_CTL, sign_ < 0 ? max_ - position_ : position_, win::TRUE);
      win::EnableScrollBar(Handle(), win::SB_CTL, win::ESB_ENABLE_BOTH);
    }
    if (OnChange) OnChange(this);
    return;
  }
  if (position_ == position) {
    // A step against the end of the range is still announced: at minimum 0 a step to -1 is clamped
    // back to 0, and OnScroll hears of it. What the handler writes into the copy is dropped here.
    if (OnScroll && lastCode_ <= forms::scEndScroll) {
      int32_t p = position_;
      OnScroll(this, lastCode_, p);
    }
    return;
  }
  const int32_t old = position_;
  // The field is set before the listeners are called, because they read the position from the bar.
  position_ = position;
  repaintNeeded_ = true;
  ReportChange(old);
  const auto state = ComponentState();
  if (!state.Contains(forms::csLoading) && !state.Contains(forms::csReading) &&
      !ControlState().Contains(forms::csCreating) && Parent())
    RepaintIfNeeded();
}

void TkScrollBar::ReportChange(int32_t oldPosition) {
  (void)oldPosition;  // the listeners read the new position themselves
  // During a drag that is not smooth nothing is announced; MouseUpSkinned lowers the flag and
  // reports the whole move once.
  if (reportHeld_) return;
  if (OnLinkChange) OnLinkChange(linkedControl_);
  if (OnScroll && lastCode_ <= forms::scEndScroll) {
    int32_t p = position_;
    OnScroll(this, lastCode_, p);
    // OnScroll may correct the position through its reference, and the answer is clamped: 120 in a
    // range of 0 to 100 becomes 100. OnChange comes afterwards and so sees the final value.
    position_ = std::max(min_, std::min(p, max_));
  }
  if (OnChange) OnChange(this);
}

void TkScrollBar::SetPosition(int32_t value) {
  if (ControlState().Contains(forms::csCreating) || IsDestroying(this)) return;
  SetParams(value, min_, max_);
  // Costs nothing if SetParams has painted already, since painting lowers repaintNeeded_.
  RepaintIfNeeded();
}

void TkScrollBar::SetMin(int32_t value) {
  SetParams(position_, value, max_);
  // The slider's place and length depend on the range, so the bar is drawn again even if the
  // position did not move.
  Invalidate();
}

void TkScrollBar::SetMax(int32_t value) {
  SetParams(position_, min_, value);
  Invalidate();
}

void TkScrollBar::SetPageSize(int32_t value) {
  if (value < 0) return;
  pageSize_ = value;
  // A plain window has no system bar behind it; there the field alone is enough, as SliderLength
  // reads it.
  if (HandleAllocated() && !plainWindow_) {
    win::SCROLLINFO si;
    si.fMask = win::SIF_PAGE;
    si.nPage = static_cast<win::UINT>(value);
    win::SetScrollInfo(Handle(), win::SB_CTL, &si, win::TRUE);
  }
  repaintNeeded_ = true;
  Invalidate();
}

void TkScrollBar::SetKind(forms::TScrollBarKind value) {
  if (kind_ == value) return;
  kind_ = value;
  // Width and height change places: a bar of 121 by 17 becomes 17 by 121. During loading the
  // bounds are left alone.
  if (!ComponentState().Contains(forms::csLoading)) SetBounds(Left(), Top(), Height(), Width());
  // The direction of a system bar is a creation style, so it takes a new window to change it.
  RecreateWnd();
}

void TkScrollBar::SetDisabledKind(TkDisabledKind value) {
  disabledKind_ = value;
  skinData_->Invalidate();
}

void TkScrollBar::UserPosition(int32_t value) {
  // Listeners may scroll other windows during the call, and the bar neither paints nor erases
  // itself meanwhile. repaintNeeded_ stays raised, so the caller must finish with RepaintIfNeeded.
  paintHeld_ = true;
  SetPosition(value);
  paintHeld_ = false;
}

// ---- geometry ----

int32_t TkScrollBar::BarLength() const { return kind_ == forms::sbVertical ? Height() : Width(); }

int32_t TkScrollBar::ButtonSize() const {
  return win::GetSystemMetrics(kind_ == forms::sbVertical ? win::SM_CYVSCROLL : win::SM_CXHSCROLL);
}

int32_t TkScrollBar::SliderLength() const {
  if (pageSize_ == 0) return kMinSlider;
  // max_ is the highest position, not the end of the content, so the page is added to get the
  // whole length. With range 0 to 60, page 40, a bar of 134 and buttons of 17, the free length is
  // 100, the span is 100 and the slider is 40 long.
  const int32_t span = max_ + pageSize_ - min_;
  // An inverted range is reported but accepted while skinned: the slider
  // keeps its least length rather than dividing by nothing.
  if (span <= 0) return kMinSlider;
  const double free = BarLength() - 2 * ButtonSize();
  return std::max(kMinSlider, RoundHalfEven(free / span * pageSize_));
}

int32_t TkScrollBar::SliderCentre() const {
  // A disabled bar shows its slider in the middle, whatever the position.
  if (!Enabled()) return BarLength() / 2;
  if (max_ <= min_) return 0;
  const int32_t b = ButtonSize(), len = SliderLength();
  const double free = BarLength() - 2 * b - len;
  // The centre travels over what buttons and slider leave free. With a bar of 134, buttons of 17,
  // a slider of 40 and range 0 to 60, that is 60 pixels, and position 30 gives 17 + 20 + 30 = 67,
  // the middle of the bar.
  return b + len / 2 + RoundHalfEven(free / (max_ - min_) * (position_ - min_));
}

TRect TkScrollBar::PartRect(TkScrollPart part) const {
  // Each button gets at most half of the bar so that the two do not overlap: a bar of 20 with
  // system buttons of 17 has two of 10.
  const int32_t l = BarLength(), b = std::min(ButtonSize(), l / 2);
  int32_t from = 0, to = 0;
  switch (part) {
    case spFirstButton: from = 0, to = b; break;
    case spSecondButton: from = l - b, to = l; break;
    // The tracks run under the buttons and up to the slider's centre. Hit tests must therefore try
    // buttons and slider first, and painting must draw the tracks first.
    case spTrackBefore: from = 0, to = SliderCentre(); break;
    case spTrackAfter: from = SliderCentre(), to = l; break;
    case spSlider: {
      const int32_t len = SliderLength();
      from = SliderCentre() - len / 2, to = from + len;
      break;
    }
  }
  return kind_ == forms::sbVertical ? forms::Rect(0, from, Width(), to) : forms::Rect(from, 0, to, Height());
}

int32_t TkScrollBar::ValueAt(forms::TPoint p) const {
  if (!Enabled()) return 0;
  const int32_t b = ButtonSize(), len = SliderLength();
  const int32_t free = BarLength() - 2 * b - len;
  // A bar too short for its buttons and slider has no room to drag in.
  if (free <= 0) return 0;
  // The reverse of SliderCentre: in a bar of 134 with buttons of 17, a slider of 40 and range 0 to
  // 60, pixel 67 gives (67 - 17 - 20) * 60 / 60 = 30. Points past the ends give values outside the
  // range, which SetParams clamps.
  return RoundHalfEven((Along(p) - b - len / 2.0) * (max_ - min_) / free);
}

bool TkScrollBar::Over(TkScrollPart part, forms::TPoint p) const {
  const TRect r = PartRect(part);
  // The far edges do not belong to the part, so a point on the border of two neighbours counts for
  // one of them.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// ---- part states ----

int32_t TkScrollBar::SkinState() const { return skinData_->IsControlHot() ? 1 : 0; }

// A state is 0 for normal, 1 for hot and 2 for pressed. Raising one part puts the other buttons or
// slider back to 0 and makes the tracks hot, so two of them are not lit together. Setting a part
// to 0 leaves the rest alone. The new set is compared with the old one, so a repeated mouse move
// causes no repaint.
void TkScrollBar::SetPartState(TkScrollPart part, int32_t state) {
  int32_t next[5];
  std::copy(std::begin(states_), std::end(states_), next);
  next[part] = state;
  if (state > 0) {
    switch (part) {
      case spFirstButton:
      case spSecondButton:
        next[part == spFirstButton ? spSecondButton : spFirstButton] = 0;
        next[spSlider] = 0;
        next[spTrackBefore] = next[spTrackAfter] = 1;
        break;
      case spSlider:
        next[spFirstButton] = next[spSecondButton] = 0;
        next[spTrackBefore] = next[spTrackAfter] = 1;
        break;
      case spTrackBefore:
      case spTrackAfter:
        next[spFirstButton] = next[spSecondButton] = next[spSlider] = 0;
        next[part == spTrackBefore ? spTrackAfter : spTrackBefore] = 1;
        break;
    }
  }
  if (!std::equal(std::begin(states_), std::end(states_), next)) {
    std::copy(std::begin(next), std::end(next), states_);
    repaintNeeded_ = true;
  }
}

// ---- timers ----

void TkScrollBar::StartTimer(TimerKind kind) {
  StopTimer();
  timerKind_ = kind;
  // This runs from a press and not from a tick, so timers stopped earlier can be freed now.
  retired_.clear();
  owned_ = std::make_unique<forms::TTimer>(nullptr);
  timer_ = owned_.get();
  // A drag is polled every 10 ms. Line and page steps wait 500 ms before the first repeat, and
  // TimerTick shortens the wait after that.
  timer_->SetInterval(kind == TimerKind::Drag ? 10 : 500);
  timer_->OnTimer = [this](forms::TObject*) { TimerTick(); };
  if (kind == TimerKind::Drag && HandleAllocated()) win::SetCapture(Handle());
  timer_->SetEnabled(true);
}

void TkScrollBar::StopTimer() {
  if (!timer_) return;
  timer_->SetEnabled(false);
  timer_ = nullptr;
  // A timer stopped from its own tick is freed once the tick has
  // returned: at the next press, or with the bar.
  retired_.push_back(std::move(owned_));
}

forms::TPoint TkScrollBar::CursorClient() const {
  // A tick carries no mouse coordinates, so the pointer is asked for its place.
  win::POINT p;
  win::GetCursorPos(&p);
  return ScreenToClient(forms::Point(p.x, p.y));
}

void TkScrollBar::TimerTick() {
  if (!timer_) return;
  switch (timerKind_) {
    case TimerKind::Line:
      // The repeat lasts as long as the button is still marked pressed. Leaving the bar or moving
      // onto the other button clears the mark, and the next tick stops the timer.
      if (states_[spFirstButton] == 2)
        UserPosition(position_ - smallChange_);
      else if (states_[spSecondButton] == 2)
        UserPosition(position_ + smallChange_);
      else
        return StopTimer();
      break;
    case TimerKind::Page: {
      // Paging ends when the slider reaches the pointer: with the pointer at 50, position 30 and a
      // page step of 10, ticks move to 40 and 50, and the next one stops.
      const int32_t v = ValueAt(CursorClient());
      if (states_[spTrackBefore] == 2 && v < position_)
        UserPosition(position_ - largeChange_);
      else if (states_[spTrackAfter] == 2 && v > position_)
        UserPosition(position_ + largeChange_);
      else
        return StopTimer();
      break;
    }
    case TimerKind::Drag: {
      const forms::TPoint p = CursorClient();
      const bool overBar = p.x >= 0 && p.y >= 0 && p.x < Width() && p.y < Height();
      // Over the bar the hit test follows the drag.
      if (!overBar && states_[spSlider] == 2) {
        const int32_t v = ValueAt(p) - dragOffset_;
        if (v != position_) UserPosition(v);
      }
      // Taken again at each tick, so that a capture lost to another window during the drag comes
      // back.
      if (HandleAllocated()) win::SetCapture(Handle());
      break;
    }
  }
  // After the first repeat the 500 ms wait drops to 100, while a drag keeps its 10. The pointer is
  // tested because a listener called by the step may have stopped the timer.
  if (timer_ && timer_->Interval() > 100) timer_->SetInterval(100);
  RepaintIfNeeded();
}

// ---- mouse and keys ----

void TkScrollBar::MouseDownSkinned(forms::TPoint p) {
  // Hints stay off while the button is held; ReleaseMessage puts the saved setting back.
  savedHint_ = forms::Application->ShowHint();
  forms::Application->SetShowHint(false);
  dragOffset_ = 0;
  if (CanFocus() && !Focused()) SetFocus();
  if (Over(spFirstButton, p)) {
    if (states_[spFirstButton] != 2) {
      lastCode_ = forms::scLineUp;
      SetPartState(spFirstButton, 2);
      UserPosition(position_ - smallChange_);
      // The first step has been made already; the timer adds the repeats.
      StartTimer(TimerKind::Line);
    }
  } else if (Over(spSecondButton, p)) {
    if (states_[spSecondButton] != 2) {
      lastCode_ = forms::scLineDown;
      SetPartState(spSecondButton, 2);
      // At the end of the range the button still looks pressed, but there is nothing to step or
      // repeat.
      if (position_ != max_) {
        UserPosition(position_ + smallChange_);
        StartTimer(TimerKind::Line);
      }
    }
  } else if (Over(spSlider, p)) {
    lastCode_ = forms::scTrack;
    if (!smooth_) {
      // Without smooth tracking the slider moves but the listeners wait. heldStart_ lets
      // MouseUpSkinned see whether the drag ended somewhere else.
      reportHeld_ = true;
      heldStart_ += position_;
    }
    if (states_[spSlider] != 2) {
      // Keeps the slider from jumping to centre itself under the pointer: if the press maps to 33
      // at position 30 the offset is 3, and a later 43 gives 40.
      dragOffset_ = ValueAt(p) - position_;
      SetPartState(spSlider, 2);
      StartTimer(TimerKind::Drag);
    }
  } else {
    const bool before = Over(spTrackBefore, p);
    const TkScrollPart part = before ? spTrackBefore : spTrackAfter;
    if (states_[part] != 2) {
      lastCode_ = before ? forms::scPageUp : forms::scPageDown;
      SetPartState(part, 2);
      // Written past SetPartState, which has just made the opposite track hot; that track takes
      // the bar's general state instead.
      states_[before ? spTrackAfter : spTrackBefore] = SkinState();
      if (largeChange_ != 0) UserPosition(before ? position_ - largeChange_ : position_ + largeChange_);
      StartTimer(TimerKind::Page);
    }
  }
  RepaintIfNeeded();
}

void TkScrollBar::MouseUpSkinned(forms::TPoint p) {
  // Stopped first, so that no tick moves the bar after the release.
  StopTimer();
  // A pressed slider is released here even if the pointer is far outside the bar.
  if (Over(spSlider, p) || states_[spSlider] == 2) {
    lastCode_ = forms::scPosition;
    states_[spTrackBefore] = states_[spTrackAfter] = SkinState();
    repaintNeeded_ = true;
    if (states_[spSlider] == 2) {
      // The last move is made with the reports still held, so that a held drag is not announced
      // twice.
      UserPosition(ValueAt(p) - dragOffset_);
      states_[spSlider] = Over(spSlider, p) ? 1 : 0;
      if (reportHeld_) {
        // Must be lowered before the call below, which would otherwise return at once.
        reportHeld_ = false;
        const int32_t start = heldStart_;
        heldStart_ = 0;
        if (start != position_) ReportChange(start);
      }
    }
  } else {
    for (TkScrollPart b : {spFirstButton, spSecondButton})
      if (states_[b] == 2) SetPartState(b, Over(b, p) ? 1 : 0);
    for (TkScrollPart t : {spTrackBefore, spTrackAfter})
      if (states_[t] == 2) states_[t] = SkinState(), repaintNeeded_ = true;
  }
  RepaintIfNeeded();
  win::ReleaseCapture();
}

void TkScrollBar::HitTestSkinned(forms::TPoint p) {
  // While the slider is pressed it follows the pointer wherever that is, and no other part can
  // turn hot.
  if (Over(spSlider, p) || states_[spSlider] == 2) {
    if (states_[spSlider] == 2) {
      const int32_t v = ValueAt(p) - dragOffset_;
      if (v != position_) UserPosition(v);
    } else {
      SetPartState(spSlider, 1);
    }
  } else if (Over(spFirstButton, p) || Over(spSecondButton, p)) {
    const TkScrollPart b = Over(spFirstButton, p) ? spFirstButton : spSecondButton;
    if (states_[b] != 2) SetPartState(b, 1);
  } else {
    // The tracks are not touched here, so a page press goes on while the pointer rests on its
    // track.
    SetPartState(spSlider, 0);
    SetPartState(spFirstButton, 0);
    SetPartState(spSecondButton, 0);
  }
  RepaintIfNeeded();
}

void TkScrollBar::KeySkinned(uint16_t key) {
  switch (key) {
    // Steps may run past either end, since SetParams clamps them: 95 plus a page of 10 in a range
    // of 0 to 100 stops at 100.
    case win::VK_PRIOR: SetPosition(position_ - largeChange_); break;
    case win::VK_NEXT: SetPosition(position_ + largeChange_); break;
    case win::VK_END: SetPosition(max_); break;
    case win::VK_HOME: SetPosition(min_); break;
    case win::VK_LEFT:
    case win::VK_UP: SetPosition(position_ - smallChange_); break;
    case win::VK_RIGHT:
    case win::VK_DOWN: SetPosition(position_ + smallChange_); break;
    default: break;
  }
}

// ---- painting ----

bool TkScrollBar::PaintAllowed() const {
  // Gathers the conditions under which the bar must not draw. RepaintIfNeeded leaves
  // repaintNeeded_ raised when it is refused, so the change is drawn at a later chance.
  const auto state = ComponentState();
  return !paintHeld_ && CanRepaintControl(const_cast<TkScrollBar*>(this)) && !SkinAnnouncing &&
         !state.Contains(forms::csLoading) && !state.Contains(forms::csDestroying) && !skinData_->PaintingSuspended() &&
         Skinned() && HandleAllocated();
}

void TkScrollBar::RepaintIfNeeded() {
  if (!repaintNeeded_ || !PaintAllowed()) return;
  PaintSkinned(nullptr);
}

void TkScrollBar::PaintSkinned(win::HDC given) {
  if (!PaintAllowed()) return;
  repaintNeeded_ = false;
  TkCommonData* link = skinData_.get();
  TkSkinManager* m = link->SkinManager();
  link->EnsureCacheBitmap();
  forms::TBitmap* cache = link->CacheBitmap();
  if (cache->Width() <= 0 || cache->Height() <= 0) return;
  const bool enabled = Enabled();
  // The disabled look is laid over the finished bar, so a disabled bar is put together in a bitmap
  // of its own. The cache then holds just the background and tracks.
  std::unique_ptr<forms::TBitmap> own = enabled ? nullptr : NewBitmapLike(cache);
  forms::TBitmap* work = enabled ? cache : own.get();

  // The background: the linked control's cache under the bar, or the
  // parent's.
  TBgCacheRef bg;
  forms::TPoint offset = forms::Point(Left(), Top());
  if (linkedControl_ && linkedControl_->HandleAllocated()) {
    // Cleared before asking, so that an earlier answer is not taken for this one; the reply is
    // copied out at once because the reference is shared.
    SharedBgCacheRef().Valid = false;
    win::SendMessage(linkedControl_->Handle(), SM_SKINCMD, SkinCmdWParam(SMC_GETCACHE), 0);
    bg = SharedBgCacheRef();
    if (!dynamic_cast<forms::TCustomForm*>(linkedControl_))
      offset = forms::Point(Left() - linkedControl_->Left(), Top() - linkedControl_->Top());
  } else {
    bg = link->QueryParentImage();
  }

  const bool vertical = kind_ == forms::sbVertical;
  const TkConstantSkinData& c = m->ConstData();
  auto partState = [&](TkScrollPart part) { return !enabled ? 0 : states_[part] != 0 ? states_[part] : SkinState(); };
  auto track = [&](int i, TkScrollPart part, const char* name) {
    const TRect r = PartRect(part);
    // A track without area counts as painted. A missing track section answers false instead, which
    // skips buttons, slider and disabled look as well.
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0) return true;
    if (c.IndexScrollBar[i] < 0) return false;
    PaintSectionFramedEx(c.IndexScrollBar[i], c.MaskScrollBar[i], c.HotTextureScrollBar[i], m, cache,
                         forms::Point(offset.x + r.left, offset.y + r.top), r, partState(part), true, bg, name,
                         c.TextureScrollBar[i]);
    return true;
  };
  if (track(vertical ? 1 : 0, spTrackBefore, vertical ? "SCROLLBAR1V" : "SCROLLBAR1H") &&
      track(vertical ? 3 : 2, spTrackAfter, vertical ? "SCROLLBAR2V" : "SCROLLBAR2H")) {
    if (work != cache) CopyPixels(work, 0, 0, cache->Width(), cache->Height(), cache, 0, 0);
    const TBgCacheRef cacheRef = MakeBgCacheRef(cache, 0, 0);
    for (TkScrollPart part : {spFirstButton, spSecondButton}) {
      const int i = vertical ? (part == spFirstButton ? 0 : 1) : (part == spFirstButton ? 2 : 3);
      TRect r = PartRect(part);
      // A skin may ask for buttons as long as its arrow picture.
      const int32_t section = c.IndexScrollButton[i];
      if (m->IsSectionIndexValid(section) && m->Tables().Sections[section].ReservedBoolean &&
          m->IsImageIndexValid(c.GlyphScrollButton[i])) {
        const forms::TSize arrow = FrameOf(m->Masks()[c.GlyphScrollButton[i]]);
        // The longer of the two wins: a button of 17 with an arrow of 24 is drawn 24 long. The
        // first button grows away from the start of the bar and the second one back from its end.
        const int32_t length = std::max(ButtonSize(), vertical ? arrow.cy : arrow.cx);
        int32_t& from = vertical ? r.top : r.left;
        int32_t& to = vertical ? r.bottom : r.right;
        if (part == spFirstButton)
          to = from + length;
        else
          from = to - length;
      }
      PaintSectionFramedEx(c.IndexScrollButton[i], c.MaskScrollButton[i], c.HotTextureScrollButton[i], m, work,
                           forms::Point(r.left, r.top), r, enabled ? states_[part] : 0, true, cacheRef, "",
                           c.TextureScrollButton[i]);
      if (m->IsImageIndexValid(c.GlyphScrollButton[i])) {
        const TkMaskData& e = m->Masks()[c.GlyphScrollButton[i]];
        const forms::TSize s = FrameOf(e);
        // The arrow is centred in its button: 9 pixels in a button of 17 leave 4 before it.
        DrawStateImage(work, forms::Point(r.left + (RectWidth(r) - s.cx) / 2, r.top + (RectHeight(r) - s.cy) / 2),
                       enabled ? states_[part] : 0, e, 1);
      }
    }
    const int si = vertical ? 0 : 1;
    const TRect slider = PartRect(spSlider);
    // The slider is left out if it does not fit between the buttons, and also if the bar is
    // disabled while its linked control is enabled.
    const int32_t room = BarLength() - 2 * std::min(ButtonSize(), BarLength() / 2);
    const bool linkedEnabled = linkedControl_ && linkedControl_->Enabled();
    if (room >= SliderLength() && (enabled || !linkedEnabled) && RectWidth(slider) > 0 && RectHeight(slider) > 0) {
      // The slider is put together on a copy of the track beneath it, so that see-through parts of
      // its picture show the track.
      auto temp = NewBitmap24(RectWidth(slider), RectHeight(slider));
      CopyPixels(temp.get(), 0, 0, temp->Width(), temp->Height(), cache, slider.left, slider.top);
      PaintSectionFramedEx(c.IndexSlider[si], c.MaskSlider[si], c.HotTextureSlider[si], m, temp.get(),
                           forms::Point(0, 0), forms::Rect(0, 0, temp->Width(), temp->Height()),
                           enabled ? states_[spSlider] : 0, true, MakeBgCacheRef(temp.get(), 0, 0), "",
                           c.TextureSlider[si]);
      CopyPixels(work, slider.left, slider.top, temp->Width(), temp->Height(), temp.get(), 0, 0);
      if (m->IsImageIndexValid(c.GlyphSlider[si])) {
        const TkMaskData& e = m->Masks()[c.GlyphSlider[si]];
        const forms::TSize s = FrameOf(e);
        // The glyph of a pressed slider moves one pixel right and down.
        const int32_t shift = states_[spSlider] == 2 ? 1 : 0;
        DrawStateImage(work,
                       forms::Point(slider.left + (RectWidth(slider) - s.cx) / 2 + shift,
                                    slider.top + (RectHeight(slider) - s.cy) / 2 + shift),
                       enabled ? states_[spSlider] : 0, e, 1);
      }
    }
    if (!enabled) {
      // A linked control with a usable image supplies the background for the disabled look.
      // Without that image a soft rectangle in the track's colour covers the bar, and a bar with
      // no linked control uses its parent's image.
      if (linkedControl_ && bg.Valid) {
        PaintDisabledLook(work, disabledKind_, linkedControl_, offset, bg);
      } else if (linkedControl_) {
        const int32_t s = c.IndexScrollBar[vertical ? 1 : 0];
        const TColor colour = s >= 0 ? m->Sections()[s].Color : kSkinKeyColor;
        PaintSoftRoundRect(work, forms::Rect(0, 0, work->Width(), work->Height()), 60, 0, 0, colour);
      } else {
        PaintDisabledLook(work, disabledKind_, this, forms::Point(Left(), Top()), link->QueryParentImage());
      }
    }
  }
  // A DC passed in belongs to the caller; one fetched here must be released again.
  win::HDC dc = given ? given : win::GetDC(Handle());
  win::BitBlt(dc, 0, 0, work->Width(), work->Height(), work->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  if (!given) win::ReleaseDC(Handle(), dc);
}

// ---- messages ----

void TkScrollBar::Scroll(forms::TScrollCode code, int32_t& position) {
  if (OnScroll && code <= forms::scEndScroll) OnScroll(this, code, position);
}

void TkScrollBar::ScrollMessage(TMessage& m) {
  // During a held drag the position belongs to the mouse code, so scroll notifications are
  // ignored.
  if (Skinned() && reportHeld_) return;
  int32_t p = position_;
  forms::TScrollCode code = forms::scEndScroll;
  switch (win::LOWORD(m.WParam)) {
    case win::SB_LINEUP: code = forms::scLineUp, p -= smallChange_ * sign_; break;
    case win::SB_LINEDOWN: code = forms::scLineDown, p += smallChange_ * sign_; break;
    case win::SB_PAGEUP: code = forms::scPageUp, p -= largeChange_ * sign_; break;
    case win::SB_PAGEDOWN: code = forms::scPageDown, p += largeChange_ * sign_; break;
    case win::SB_TOP: code = forms::scTop, p = min_; break;
    case win::SB_BOTTOM: code = forms::scBottom, p = max_; break;
    case win::SB_THUMBPOSITION:
    case win::SB_THUMBTRACK: {
      code = win::LOWORD(m.WParam) == win::SB_THUMBTRACK ? forms::scTrack : forms::scPosition;
      // The message itself carries just 16 bits of thumb position, so the full value is read from
      // the bar.
      win::SCROLLINFO si;
      si.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS | win::SIF_TRACKPOS;
      if (HandleAllocated() && win::GetScrollInfo(Handle(), win::SB_CTL, &si))
        p = sign_ < 0 ? max_ - si.nTrackPos : si.nTrackPos;
      break;
    }
    default: break;
  }
  p = std::max(min_, std::min(p, max_));
  // The handler may change p through the reference, and SetPosition clamps the result once more.
  Scroll(code, p);
  SetPosition(p);
}

void TkScrollBar::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case forms::CN_HSCROLL:
    case forms::CN_VSCROLL: ScrollMessage(m); return;
    case win::WM_GETDLGCODE:
      forms::TWinControl::Dispatch(m);
      // Asks a dialog to deliver the arrow keys to the bar instead of moving the focus. The base
      // goes first because the bit is added to its answer.
      m.Result |= win::DLGC_WANTARROWS;
      return;
    default: break;
  }
  forms::TWinControl::Dispatch(m);
}

// ---- the window procedure ----

bool TkScrollBar::SkinNew(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // A command meant for another manager is declined, so WndProc offers it to its later steps.
  if (!link->ForThisManager(m)) return false;
  link->CommonSkinCmd(m);
  return true;
}

bool TkScrollBar::SkinRemoved(TMessage& m) {
  TkCommonData* link = skinData_.get();
  if (!link->ForThisManager(m)) return false;
  link->CommonSkinCmd(m);
  plainWindowWanted_ = false;
  // Must follow the link's own handling, because CreateParams asks Skinned() again to choose the
  // window's form.
  RecreateWnd();
  return true;
}

bool TkScrollBar::SkinRefreshed(TMessage& m) {
  TkCommonData* link = skinData_.get();
  if (!link->ForThisManager(m)) return false;
  link->CommonSkinCmd(m);
  link->CacheStale = true;
  if (HandleAllocated()) RecreateAsPlain();
  return true;
}

bool TkScrollBar::SkinParentPainted(TMessage&) {
  // The background under the bar has just changed, so the lock is lifted and a repaint is asked
  // for even if the bar itself is unchanged.
  skinData_->UpdateLock = false;
  repaintNeeded_ = true;
  RepaintIfNeeded();
  return true;
}

bool TkScrollBar::SkinAskedIfSkinned(TMessage& m) {
  m.LParam = 1;
  return true;
}

// Both are needed: after a change of skin the old window may still be of the other form until it
// is made again.
bool TkScrollBar::SkinnedNow() const { return Skinned() && plainWindow_; }

bool TkScrollBar::ActiveNow() const {
  return SkinnedNow() && Enabled() && !ComponentState().Contains(forms::csDesigning);
}

bool TkScrollBar::PrintMessage(TMessage& m) {
  if (!SkinnedNow()) return false;
  // WM_PRINT carries its DC in WParam, and PaintMessage draws into a DC it finds there.
  Perform(win::WM_PAINT, m.WParam, m.LParam);
  Perform(win::WM_NCPAINT, m.WParam, m.LParam);
  return true;
}

bool TkScrollBar::PaintMessage(TMessage& m) {
  // A waiting change of window form is made first, so that the test below sees the new window.
  ActOnPlainWindowFlag();
  if (!SkinnedNow() || paintHeld_) return false;
  win::PAINTSTRUCT ps{};
  // BeginPaint and EndPaint belong together and are used only when no DC came with the message.
  win::HDC dc = m.WParam ? reinterpret_cast<win::HDC>(m.WParam) : win::BeginPaint(Handle(), &ps);
  // If PaintSkinned is refused, the raised flag lets a later RepaintIfNeeded catch up.
  repaintNeeded_ = true;
  PaintSkinned(dc);
  if (!m.WParam) win::EndPaint(Handle(), &ps);
  return true;
}

// While the bar holds its painting back, nothing of it is erased either.
bool TkScrollBar::EraseMessage(TMessage& m) {
  if (!SkinnedNow() || !paintHeld_) return false;
  m.Result = 1;
  return true;
}

bool TkScrollBar::PressMessage(TMessage& m) {
  if (!ActiveNow()) return false;
  if (!CanRepaintControl(this)) return true;
  MouseDownSkinned(forms::Point(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)));
  // Unfinished on purpose, so that the base class sees the press too.
  return false;
}

bool TkScrollBar::ReleaseMessage(TMessage& m) {
  if (!ActiveNow()) return false;
  MouseUpSkinned(forms::Point(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)));
  // The base is called here because the message ends in this handler. The end of scrolling is
  // announced after it, once the position is final.
  forms::TWinControl::WndProc(m);
  if (OnScroll) {
    int32_t p = position_;
    OnScroll(this, forms::scEndScroll, p);
  }
  forms::Application->SetShowHint(savedHint_);
  return true;
}

bool TkScrollBar::HitTestMessage(TMessage& m) {
  ActOnPlainWindowFlag();
  if (!ActiveNow() || !CanRepaintControl(this)) return false;
  // WM_NCHITTEST gives screen coordinates, unlike the mouse messages, so they are converted first.
  HitTestSkinned(ScreenToClient(forms::Point(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam))));
  return false;
}

// Our windows get no hit test of their own on a move: the move stands in
// for it, so that the parts follow the pointer.
bool TkScrollBar::MoveMessage(TMessage& m) {
  if (!ActiveNow() || !CanRepaintControl(this)) return false;
  HitTestSkinned(forms::Point(win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)));
  return false;
}

bool TkScrollBar::EnterMessage(TMessage&) {
  if (!SkinnedNow()) return false;
  states_[spTrackBefore] = states_[spTrackAfter] = 1;
  repaintNeeded_ = true;
  RepaintIfNeeded();
  return false;
}

bool TkScrollBar::LeaveMessage(TMessage&) {
  if (!SkinnedNow()) return false;
  // Clearing the buttons also ends a repeating line step at its next tick. A pressed slider keeps
  // its state and that of the tracks, because the drag goes on outside the bar.
  states_[spFirstButton] = states_[spSecondButton] = 0;
  if (states_[spSlider] != 2) states_[spSlider] = states_[spTrackBefore] = states_[spTrackAfter] = 0;
  repaintNeeded_ = true;
  RepaintIfNeeded();
  return false;
}

bool TkScrollBar::KeyDownMessage(TMessage& m) {
  // The key goes on to the base in either case.
  if (ActiveNow()) KeySkinned(static_cast<uint16_t>(m.WParam));
  return false;
}

// Maps messages to handlers. A handler that answers true ends the message, and one that answers
// false lets WndProc carry on with the link and the base class.
struct TkScrollBar::MessageTables {
  using Entry = win::MessageEntry<MessageHandler>;
  // The skin's commands, by command.
  static constexpr Entry kSkinCommands[] = {
      {SMC_NEWSKIN, &TkScrollBar::SkinNew},
      {SMC_REMOVESKIN, &TkScrollBar::SkinRemoved},
      {SMC_REFRESH, &TkScrollBar::SkinRefreshed},
      {SMC_PARENTPAINTED, &TkScrollBar::SkinParentPainted},
      {SMC_ISSKINNED, &TkScrollBar::SkinAskedIfSkinned},
  };
  // Before the link's common messages; each looks at whether the bar is
  // skinned (and active) itself.
  static constexpr Entry kMessages[] = {
      {win::WM_PRINT, &TkScrollBar::PrintMessage},         {win::WM_PAINT, &TkScrollBar::PaintMessage},
      {win::WM_ERASEBKGND, &TkScrollBar::EraseMessage},    {win::WM_LBUTTONDOWN, &TkScrollBar::PressMessage},
      {win::WM_LBUTTONDBLCLK, &TkScrollBar::PressMessage}, {win::WM_LBUTTONUP, &TkScrollBar::ReleaseMessage},
      {win::WM_NCHITTEST, &TkScrollBar::HitTestMessage},   {win::WM_MOUSEMOVE, &TkScrollBar::MoveMessage},
      {forms::CM_MOUSEENTER, &TkScrollBar::EnterMessage},  {forms::CM_MOUSELEAVE, &TkScrollBar::LeaveMessage},
      {win::WM_KEYDOWN, &TkScrollBar::KeyDownMessage},
  };
  // Two entries with the same key would leave one of them unused, so a duplicate stops the build.
  static_assert(win::DistinctMessages(kSkinCommands));
  static_assert(win::DistinctMessages(kMessages));

  // Runs the entry of `key` in `table`; answers whether it finished the
  // message.
  template <std::size_t N>
  static bool Run(TkScrollBar* bar, const Entry (&table)[N], win::UINT key, TMessage& m) {
    const Entry* entry = win::FindMessageEntry(table, key);
    // A key without an entry answers false, just like a handler that declines.
    return entry && (bar->*entry->handle)(m);
  }
};

void TkScrollBar::WndProc(TMessage& m) {
  TkCommonData* link = skinData_.get();
  // The window's last messages come after the link has gone.
  if (!link) {
    forms::TWinControl::WndProc(m);
    return;
  }
  // The skin's command message is registered at run time, so no table can
  // hold it.
  if (m.Msg == SM_SKINCMD && !IsDestroying(this) &&
      MessageTables::Run(this, MessageTables::kSkinCommands, static_cast<win::UINT>(SkinCmdOf(m.WParam)), m))
    return;
  // The bar's own handlers come before the link's common ones, and the base class gets what
  // neither has finished.
  if (MessageTables::Run(this, MessageTables::kMessages, m.Msg, m)) return;
  if (link->HandleCommonMessage(m)) return;
  forms::TWinControl::WndProc(m);
}

}  // namespace skins
