/*
 * Fades a control by blending the image it last showed with its current cache bitmap, one frame
 * per timer tick. RepaintFaded marks the cache stale, then either hands over to StartFade or stops
 * a running fade and invalidates the control. StartFade prepares the frames and arms the timer; on
 * each tick Timer asks FadeFinished first and draws only while a fade is on. The control takes
 * part through SM_SKINCMD messages: SMC_FADESTEP before the start, SMC_FADEPAINT for a frame and
 * SMC_STOPFADE at the end.
 */
#include "skins/kFade.h"

#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win/Api.h"
#include "skins/kBitmapUtils.h"
#include "skins/kCommonData.h"
#include "skins/kConst.h"
#include "skins/kDialogs.h"
#include "skins/kSkinManagerTables.h"

namespace skins {

using forms::TBitmap;
using forms::TControl;

const TskAnimatEvents DefaultAnimatEvents{aeMouseEnter, aeMouseLeave, aeMouseDown, aeMouseUp};

// aeGlobalDef stands for the default set: a control holding only aeGlobalDef admits aeMouseDown,
// while an empty set admits nothing.
bool AnimEventAllowed(TskAnimatEvent event, TskAnimatEvents events) {
  if (events.Contains(event)) return true;
  return events.Contains(aeGlobalDef) && DefaultAnimatEvents.Contains(event);
}

namespace {

TControl* ControlOf(TkCommonData* link) { return link ? link->OwnerControl() : nullptr; }

// A missing control counts as going, so one test covers both cases.
bool Going(TControl* control) { return !control || control->ComponentState().Contains(forms::csDestroying); }

bool SectionFades(TkCommonData* link) {
  const TkGeneralData* s = link ? link->Section() : nullptr;
  return s && s->FadingEnabled;
}

}  // namespace

TkFadeTimer::TkFadeTimer(forms::TComponent* owner) : forms::TTimer(owner), FromImage(NewBitmap24(0, 0)) {
  SetDirection(0);
  // A timer without a handler would never be armed.
  OnTimer = [](forms::TObject*) {};
}

TkFadeTimer::~TkFadeTimer() = default;

void TkFadeTimer::SetDirection(uint8_t direction) {
  FadeMode = direction;
  SetEnabled(direction != 0);
}

// Must run before SetDirection, because FadeMode still tells the direction of the interrupted
// fade. With 8 iterations in the section and FrameIndex at 3, mode 1 gives 3 frames and mode 2
// gives 8 - 3 = 5; an idle timer takes all 8.
void TkFadeTimer::PrepareFrom(TkCommonData* link) {
  OwnerLink = link;
  if (link && link->CacheBitmap()) FromImage->Assign(link->CacheBitmap());
  SetInterval(10);
  const TkGeneralData* s = link ? link->Section() : nullptr;
  FrameCount = s ? s->FadingIterations : 5;
  // A fade still running goes on from where it stands: forwards it takes
  // back the frames shown, backwards the ones of the new count left.
  if (FadeMode == 1)
    FrameCount = FrameIndex;
  else if (FadeMode == 2)
    FrameCount -= FrameIndex;
}

// With FrameCount 0 the index 1 is already past the end, so such a fade closes on its first tick.
// For a control that is going away the answer is false, but FadeMode 0 keeps Timer from drawing.
bool TkFadeTimer::FadeFinished() {
  TControl* control = ControlOf(OwnerLink);
  if (Going(control) || (forms::Application && forms::Application->Terminated())) {
    FadeMode = 0;
    return false;
  }
  if (FrameIndex > FrameCount || FrameIndex < 0) {
    try {
      control->Perform(SM_SKINCMD, SkinCmdWParam(SMC_STOPFADE), 0);
    } catch (...) {
      return false;
    }
    return true;
  }
  return false;
}

void TkFadeTimer::ShowNextFrame() {
  TControl* control = ControlOf(OwnerLink);
  if (Going(control) || FrameCount == 0) return;
  auto* window = dynamic_cast<forms::TWinControl*>(control);
  auto frame = NewBitmap24(FromImage->Width(), FromImage->Height());
  frame->Assign(FromImage.get());
  frame->SetPixelFormat(forms::pf24bit);
  // Falls frame by frame: with 5 frames, frame 1 gives 255 - 51 = 204 and frame 5 gives 255 - 256
  // = -1, clamped to 0.
  const int32_t weight = std::clamp(255 - FrameIndex * 256 / FrameCount, 0, 255);
  if (OwnerLink->CacheBitmap()) BlendBitmaps(frame.get(), OwnerLink->CacheBitmap(), weight);
  win::HDC dc = window && window->HandleAllocated() ? win::GetDC(window->Handle()) : nullptr;
  const int saved = dc ? win::SaveDC(dc) : 0;
  try {
    const auto painted =
        control->Perform(SM_SKINCMD, SkinCmdWParam(SMC_FADEPAINT), reinterpret_cast<win::LPARAM>(frame.get()));
    if (painted == 0 && dc)
      win::BitBlt(dc, 0, 0, frame->Width(), frame->Height(), frame->Canvas()->Handle(), 0, 0, win::SRCCOPY);
  } catch (...) {
    // The index moves on for a failed frame too, so the fade still reaches its end.
    ++FrameIndex;
    if (dc) win::RestoreDC(dc, saved), win::ReleaseDC(window->Handle(), dc);
    throw;
  }
  ++FrameIndex;
  if (dc && !Going(control)) {
    win::RestoreDC(dc, saved);
    win::ReleaseDC(window->Handle(), dc);
  }
}

void TkFadeTimer::Timer() {
  if (ComponentState().Contains(forms::csDestroying)) return;
  inTick_ = true;
  try {
    if (!FadeFinished() && (FadeMode == 1 || FadeMode == 2)) ShowNextFrame();
  } catch (const rtl::Exception& e) {
    // inTick_ is still set while the error is shown, so a FreeSafely called meanwhile only marks
    // the timer.
    ShowError(e.Message());
  } catch (...) {
    inTick_ = false;
    if (freeAfterTick_) Free();
    throw;
  }
  inTick_ = false;
  // The control's stop handler asked for the timer's end while this tick
  // ran; nothing of the timer is touched after this.
  if (freeAfterTick_) Free();
}

void TkFadeTimer::FreeSafely() {
  SetDirection(0);
  if (inTick_)
    freeAfterTick_ = true;
  else
    Free();
}

void StopFade(TkFadeTimer*& timer, TkCommonData*) {
  if (!timer || timer->ComponentState().Contains(forms::csDestroying)) return;
  TkFadeTimer* t = timer;
  // The caller's reference is cleared before the timer goes, so the next fade makes a new one.
  timer = nullptr;
  t->FreeSafely();
}

void StartFade(TkFadeTimer*& timer, TkCommonData* link, bool halve, uint8_t direction) {
  if (!SectionFades(link)) return;
  TControl* control = ControlOf(link);
  if (!timer) {
    timer = new TkFadeTimer(control);  // owned by the control, which frees it with itself
    timer->SetEnabled(false);
    timer->FrameIndex = 1;
  }
  timer->PrepareFrom(link);
  if (halve) timer->FrameCount /= 2;
  // After PrepareFrom an index of 3 with 3 frames goes back to 1, while 3 with 5 frames carries on
  // from 3.
  if (timer->FrameIndex >= timer->FrameCount || timer->FrameIndex <= 0) timer->FrameIndex = 1;
  if (control) control->Perform(SM_SKINCMD, SkinCmdWParam(SMC_FADESTEP), 0);
  if (timer->FrameIndex < 0) timer->FrameIndex = 1;
  timer->SetDirection(direction);
}

void RepaintFaded(TkFadeTimer*& timer, TkCommonData* link, bool halve, uint8_t direction, bool allowed) {
  if (!link) return;
  link->CacheStale = true;
  if (allowed && SectionFades(link) && link->CacheBitmap()) {
    StartFade(timer, link, halve, direction);
    return;
  }
  if (timer) StopFade(timer, link);
  if (TControl* control = ControlOf(link)) control->Invalidate();
}

}  // namespace skins
