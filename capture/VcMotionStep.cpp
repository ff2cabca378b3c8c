// The engine's side of motion detection: each frame the periodic work
// takes is compared with the one before, the two motion events are raised
// from the fourth frame of a graph on, and a recording on motion pauses
// after a quiet spell and resumes with the next motion.
#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/rtl/Clock.h"

namespace capture {

void TVcEngine::ResetMotionForGraph() {
  motionActive_ = latched_.MotionDetector_Enabled;
  if (motionDetector_) {
    motionDetector_->FrameSizeChanged = true;
    motionDetector_->LastCompareTime = -1;
  }
  ForgetPreviousFrame();
}

void TVcEngine::ForgetPreviousFrame() {
  previousFrame_.FreeBitmap();
  previousFrame_ = TFrameRecord{};
}

namespace {

TGrabberBlock* GrabberBlock(const std::shared_ptr<mg::BaseFilter>& Grabber, int32_t Mode) {
  auto control = Grabber ? mg::QueryInterface<IVcGrabberControl>(Grabber) : nullptr;
  return control ? control->Init(Mode) : nullptr;
}

TGrabberBlock* LockShiftBlock(const std::shared_ptr<mg::BaseFilter>& Grabber) {
  return GrabberBlock(Grabber, gm_LockAndShift);
}

}  // namespace

bool TVcFrameGrabbing::PauseRecordingStreams() {
  if (e_.GraphState() != gs_Running) return false;
  bool paused = false;
  if (TGrabberBlock* b = LockShiftBlock(grab_.VideoLockShift); b && !b->Paused) {
    b->Paused = true;
    grab_.RecordingPaused = true;
    grab_.PauseStart = b->LatestTime;
    paused = true;
  }
  if (TGrabberBlock* b = LockShiftBlock(grab_.AudioLockShift); b && !b->Paused) {
    b->Paused = true;
    paused = true;
  }
  return paused;
}

bool TVcFrameGrabbing::ResumeRecordingStreams() {
  bool resumed = false;
  TGrabberBlock* video = LockShiftBlock(grab_.VideoLockShift);
  TGrabberBlock* audio = LockShiftBlock(grab_.AudioLockShift);
  // Behind a compressor the file goes on at a frame that needs none of
  // those dropped: the compressor is told to start afresh, and the file
  // waits for that frame.
  for (auto [clear, lockShift] : {std::pair{GrabberBlock(grab_.VideoClear, gm_Clear), video},
                                  std::pair{GrabberBlock(grab_.AudioClear, gm_Clear), audio}}) {
    if (!clear) continue;
    clear->ResumeMark = true;
    if (lockShift && lockShift->Paused) lockShift->AwaitSyncPoint = true;
  }
  if (video && video->Paused) {
    // The time spent paused, from the last sample written to the latest
    // one seen, comes off every later sample of both streams.
    const int64_t paused = grab_.PausedDuration += video->LatestTime - grab_.PauseStart;
    grab_.PauseStart = 0;
    grab_.RecordingPaused = false;
    video->Shift = paused;
    if (audio) audio->Shift = paused;
    video->Paused = false;
    resumed = true;
  }
  if (audio && audio->Paused) {
    audio->Paused = false;
    resumed = true;
  }
  return resumed;
}

void TVcEngine::MotionStep() {
  TImplMotionDetector& d = *motionDetector_;
  TFrameRecord& current = Grabbing().CurrentFrame();
  const int64_t frameTime = current.Data.FrameTime;
  // Too soon after the last comparison: the frame is passed over entirely
  // and does not become the previous one.
  if (d.MinCompareInterval > 0 && d.LastCompareTime != -1 && frameTime - d.LastCompareTime < d.MinCompareInterval)
    return;
  const win::DIBSECTION* previous = previousFrame_.Bitmap ? &previousFrame_.Data.DIBSection : nullptr;
  const bool moved = d.Detect(previous, &current.Data.DIBSection, frameTime);
  previousFrame_.FreeBitmap();

  // The current frame becomes the previous one; the event's frame data
  // points at it, so the handler's picture stays valid until the next one.
  const int32_t frameNumber = current.Data.FrameNumber;
  previousFrame_.TakeFrom(current);
  if (frameNumber <= 3) return;

  bool captureFrame = false;
  if (moved) {
    if (CanRaiseEvent(owner_->OnMotionDetected))
      owner_->OnMotionDetected(owner_, d.GlobalMotionRatio, previousFrame_.Data, captureFrame);
  } else if (CanRaiseEvent(owner_->OnMotionNotDetected)) {
    owner_->OnMotionNotDetected(owner_, previousFrame_.Data, captureFrame);
  }

  if (!latched_.RecordingOnMotion_Enabled) return;
  const uint32_t now = rtl::GetTickCount();
  if (moved && d.GlobalMotionRatio >= latched_.RecordingOnMotion_MotionThreshold) {
    noMotionDeadline_ = now + static_cast<uint32_t>(latched_.RecordingOnMotion_NoMotionPauseDelayMs);
    if (Sel.PausedByNoMotion) owner_->ResumeRecording();
  } else if (!Sel.PausedByNoMotion && static_cast<int32_t>(now - noMotionDeadline_) > 0) {
    // Compared as a difference, so the deadline holds across the tick
    // count's wrap after 49.7 days.
    Sel.PausedByNoMotion = Grabbing().PauseRecordingStreams();
  }
}

}  // namespace capture
