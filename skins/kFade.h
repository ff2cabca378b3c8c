#pragma once
// Cross-fading a skinned control from its old look to its new one over a
// few ticks of a 10 ms timer, and the test that says which mouse events
// may fade at all.
#include <cstdint>
#include <memory>

#include "platform/forms/Graphics.h"
#include "platform/forms/Timers.h"

namespace skins {

class TkCommonData;

enum TskAnimatEvent { aeMouseEnter, aeMouseLeave, aeMouseDown, aeMouseUp, aeGlobalDef };
using TskAnimatEvents = forms::SetOf<TskAnimatEvent>;
// The process-wide default: the four mouse events.
extern const TskAnimatEvents DefaultAnimatEvents;

bool AnimEventAllowed(TskAnimatEvent event, TskAnimatEvents events);

class TkFadeTimer : public forms::TTimer {
public:
  // Owned by the faded control; created disabled.
  explicit TkFadeTimer(forms::TComponent* owner);
  ~TkFadeTimer() override;

  // Stores the direction (0 idle, 1 and 2 fading) and runs the timer
  // exactly when it is not 0.
  void SetDirection(uint8_t direction);
  // Takes the image still showing and the number of frames.
  void PrepareFrom(TkCommonData* link);
  // True when the fade has run through (the control has been told).
  bool FadeFinished();
  void ShowNextFrame();

  // Frees the timer now, or, when called from inside its own tick (the
  // control's stop handler runs there), as soon as the tick returns.
  void FreeSafely();

  uint8_t FadeMode = 0;
  TkCommonData* OwnerLink = nullptr;
  int32_t FrameCount = 0;
  int32_t FrameIndex = 1;
  std::unique_ptr<forms::TBitmap> FromImage;

protected:
  void Timer() override;

private:
  bool inTick_ = false;
  bool freeAfterTick_ = false;
};

// Shows the control's new look: faded when allowed and the section fades,
// else at once.
void RepaintFaded(TkFadeTimer*& timer, TkCommonData* link, bool halve, uint8_t direction, bool allowed);
void StartFade(TkFadeTimer*& timer, TkCommonData* link, bool halve, uint8_t direction);
void StopFade(TkFadeTimer*& timer, TkCommonData* link);

}  // namespace skins
