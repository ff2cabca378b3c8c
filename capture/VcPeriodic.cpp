#include "capture/VcPeriodic.h"

#include <cmath>

#include "capture/VcEngine.h"
#include "capture/VidCap.h"

namespace capture {

void TVcEngine::PeriodicWork() {
  if (periodic_.Busy) return;
  periodic_.Busy = true;
  // Cleared also when a handler throws, or no pass would run again.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{periodic_.Busy};
  switch (state_) {
    case es_Preview:
    case es_Recording:
      PeriodicFrameProgress();
      TellPushBrokenOff();
      break;
    case es_Reencoding:
      if (++periodic_.ProgressCycles >= kProgressEvery) {
        periodic_.ProgressCycles = 0;
        ReportProgress();
      }
      break;
    case es_PlayerOpen: Player().PlayerPeriodicWork(); break;
    default: break;
  }
  // A paused mixing renderer does not repaint by itself.
  if (pausedWithVMR7_ && graphState_ == gs_Paused)
    for (TDisplayAttachment& a : Attachments()) Displays().RepaintAttachment(a);
}

void TVcEngine::PeriodicFrameProgress() {
  int32_t delivered = deliveredFrames_;
  if (const auto& counters = periodic_.DroppedFrames) {
    mg::LONG dropped = 0;
    mg::LONG notDropped = 0;
    counters->GetNumDropped(&dropped);
    counters->GetNumNotDropped(&notDropped);
    // Drops while the device settles (the first 10 frames) do not count.
    // A baseline asked for by a new frame base is taken at once, whatever
    // the count: left pending, it would be taken at the tenth frame and
    // swallow the drops before it.
    if (periodic_.TakeDroppedBaseline.exchange(false) || notDropped < 10) droppedBaseline_ = dropped;
    currentFrameInfo_.DroppedFrames = dropped - droppedBaseline_;
    delivered = notDropped;
  }
  if (periodic_.FrameGrabberDisabled) {
    // No frame reaches the grabber: progress follows the delivered count,
    // once per change, not once per pass.
    const bool timecodeChanged = ReadTimeCode(currentFrameInfo_);
    if (timecodeChanged || delivered != periodic_.LastDelivered) {
      periodic_.LastDelivered = delivered;
      Grabbing().CountDeliveredFrames(delivered);
      RaiseFrameProgress();
    }
  } else if (periodic_.NewFrame.exchange(false) && Grabbing().TakePendingFrame()) {
    RaiseFrameProgress();
  }
}

void TVcEngine::RaiseFrameProgress() {
  TVidCap* c = owner_;
  // A frame handed over just before the graph stopped is not reported:
  // the component already said the preview or recording ended.
  if (destroying_ || graphState_ == gs_Stopped) return;
  frameBusy_ = true;
  if (c && CanRaiseEvent(c->OnFrameProgress)) c->OnFrameProgress(c, currentFrameInfo_);
  Grabbing().ProcessFrame();
  frameBusy_ = false;
}

void TVcEngine::ReportProgress() {
  const auto& seeking = periodic_.ProgressSeeking;
  if (!seeking) return;
  int64_t position = 0;
  if (seeking->GetCurrentPosition(&position) != mg::S_OK) return;
  eventData_.ProgressInfo.Position = position;
  // A job cut short by a stop time ends there, not at the clip's end.
  const int64_t end = reencodingEndPosition_ > 0 ? reencodingEndPosition_ : eventData_.ProgressInfo.Duration;
  // A job of no length has no percentage.
  if (end <= 0) return;
  const auto percent =
      static_cast<int32_t>(std::nearbyint(static_cast<double>(position) / static_cast<double>(end) * 100.0));
  if (percent > 100 || percent == periodic_.LastPercent) return;
  periodic_.LastPercent = percent;
  eventData_.ProgressInfo.Percent = percent;
  PostEvent(periodic_.CopyingPreallocData ? qe_CopyPreallocDataProgress : qe_ReencodingProgress);
}

bool TVcEngine::HasDVTransport() const { return periodic_.ExtTransport != nullptr; }

bool TVcEngine::PollDVTransport() {
  if (++periodic_.DVPollCount < kDVPollEvery) return false;
  periodic_.DVPollCount = 0;
  mg::LONG mode = 0;
  if (!periodic_.ExtTransport || periodic_.ExtTransport->get_Mode(&mode) != mg::S_OK) return false;
  if (mode == periodic_.LastTransportMode) return false;
  periodic_.LastTransportMode = mode;
  periodic_.TransportState = mode;
  RaiseDVCommandCompleted();
  return true;
}

}  // namespace capture
