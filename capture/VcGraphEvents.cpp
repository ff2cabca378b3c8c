// The running graph's events: drained on the GUI thread when the graph's
// message arrives, turned into flags, and acted on by the graph-event task
// outside the window procedure.
#include <cerrno>

#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/mg/ErrnoResult.h"
#include "platform/mg/Events.h"
#include "platform/rtl/Files.h"

namespace capture {

bool HasFreeSpace(const String& Path);

void TVcEngine::PostGraphComplete() {
  flagComplete_ = true;
  PostTask(TASK_GRAPH_NOTIFICATIONS);
}

void TVcEngine::ProcessGraphEvents() {
  while (graph_.MediaEvents) {
    long code = 0;
    intptr_t p1 = 0, p2 = 0;
    if (graph_.MediaEvents->GetEvent(&code, &p1, &p2, 0) < 0) break;
    switch (code) {
      case mg::EC_COMPLETE: PostGraphComplete(); break;
      case mg::EC_ERRORABORT:
        // A clip that cannot be read on (cut short, damaged) would leave the
        // player waiting for an end that never comes: it ends here, told.
        if (state_ == es_PlayerOpen && graphActive_) {
          ReportIf(true, SEV_WARNING, "the clip cannot be read to its end", e_failed_to_render_file);
          PostGraphComplete();
          break;
        }
        // A write the system refused for another reason than space (a
        // file system turned read-only, a failing disk) ends the recording
        // or the job, told with the system's reason: left running, it went
        // on with nothing written and ended as a success.
        if ((state_ == es_Recording || state_ == es_Reencoding) && graphActive_ && mg::ErrnoOf(p1) != 0 &&
            mg::ErrnoOf(p1) != ENOSPC && HasFreeSpace(Sel.FinalRecordingPath)) {
          int none = 0;
          writeFailureErrno_.compare_exchange_strong(none, mg::ErrnoOf(p1));
          flagWriteFailed_ = true;
          PostTask(TASK_GRAPH_NOTIFICATIONS);
          break;
        }
        [[fallthrough]];
      case mg::EC_PAUSED:
        if ((state_ == es_Recording || state_ == es_Reencoding) && graphActive_ &&
            !HasFreeSpace(Sel.FinalRecordingPath)) {
          flagDiskFull_ = true;
          PostTask(TASK_GRAPH_NOTIFICATIONS);
        }
        break;
      case mg::EC_BUFFERING_DATA:
        if ((p1 & 0xFF) != 0) {
          flagBufferingStarted_ = true;
        } else {
          flagLoading_ = false;
          flagBufferingEnded_ = true;
        }
        PostTask(TASK_GRAPH_NOTIFICATIONS);
        break;
      case mg::EC_STREAM_CONTROL_STOPPED:
        flagStreamControlStopped_ = true;
        PostTask(TASK_GRAPH_NOTIFICATIONS);
        break;
      case mg::EC_DEVICE_LOST:
        if (graphActive_) {
          flagDeviceLost_ = true;
          PostTask(TASK_GRAPH_NOTIFICATIONS);
        }
        break;
      case mg::EC_LOADSTATUS: flagLoading_ = true; break;
      case mg::EC_VIDEO_SIZE_CHANGED:
        // The new size is read from the renderer's connection.
        if (const auto& renderer = Attachments()[da_Main].Renderer)
          for (const auto& pin : renderer->Pins())
            if (pin->Direction() == mg::PINDIR_INPUT) Builder().ReadVideoSizeFromPin(pin);
        Displays().LayoutDisplays();
        break;
      default: break;
    }
    if (graph_.MediaEvents) graph_.MediaEvents->FreeEventParams(code, p1, p2);
  }
}

// Each flag is taken and cleared in one step: an event that sets it again
// meanwhile is acted on by the next run instead of being cleared unseen.
void TVcEngine::HandleGraphNotifications() {
  if (flagDeviceLost_.exchange(false)) PostTask(TASK_DEVICE_LOST);
  if (flagStreamControlStopped_.exchange(false)) flagComplete_ = true;
  if (flagDiskFull_.exchange(false)) {
    recordingCutShort_ = recordingStarted_ && state_ == es_Recording;
    recordingStarted_ = false;
    // The file written so far stays: the teardown must not take it for a
    // recording that never started and delete it with its number.
    Recorder().ForgetSequenceNumber();
    ReportIf(true, SEV_ERROR, "disk full!", e_disk_full);
    StopAll();
    if (CanRaiseEvent(owner_->OnDiskFull)) owner_->OnDiskFull(owner_);
  }
  if (flagWriteFailed_.exchange(false) && (state_ == es_Recording || state_ == es_Reencoding)) {
    const int err = writeFailureErrno_.exchange(0);
    const String file = state_ == es_Reencoding ? reencodingDest_ : Sel.CaptureFilePath;
    if (state_ == es_Recording) {
      // As on a full disk: what was written stays, and the recording ends
      // as one that failed.
      recordingCutShort_ = recordingStarted_;
      recordingStarted_ = false;
      Recorder().ForgetSequenceNumber();
    }
    ReportIf(true, SEV_ERROR, "cannot write " + file + ": " + rtl::SysErrorMessage(err), e_failed_to_create_file);
    StopAll();
  }
  if (flagBufferingStarted_.exchange(false)) {
    if (CanRaiseEvent(owner_->OnPlayerBufferingData)) owner_->OnPlayerBufferingData(owner_, true);
  }
  if (flagBufferingEnded_.exchange(false)) {
    if (CanRaiseEvent(owner_->OnPlayerBufferingData)) owner_->OnPlayerBufferingData(owner_, false);
  }
  if (flagComplete_.exchange(false)) {
    if (state_ == es_Reencoding) {
      reencodingEnded_ = true;
      StopAll();
    } else if (state_ == es_PlayerOpen) {
      // The clip ended: the next run starts it again from the beginning.
      // A frame handed over before the end and not yet reported (the
      // periodic pass came late) is reported first: after the end, it
      // would read as a frame shown since, as if the clip were stepped
      // back and paused.
      Player().ReportHandedOverFrame();
      Player().ReachedEnd();
      if (CanRaiseEvent(owner_->OnPlayerEndOfStream)) owner_->OnPlayerEndOfStream(owner_);
    } else if (latched_.VideoSource != vs_VideoCaptureDevice && !VideoFromImages_RepeatIndefinitely) {
      EndGraphActivity();
      if (CanRaiseEvent(owner_->OnPlayerEndOfStream)) owner_->OnPlayerEndOfStream(owner_);
    }
  }
}

// A flag raised by a graph that is gone must not act on the next one: a
// stale end of stream would end a fresh source, a stale device loss would
// announce a device that works.
void TVcEngine::ClearGraphNotificationFlags() {
  flagDeviceLost_ = flagDiskFull_ = flagComplete_ = flagStreamControlStopped_ = flagWriteFailed_ = false;
  writeFailureErrno_ = 0;
  flagBufferingStarted_ = flagBufferingEnded_ = flagLoading_ = false;
}

}  // namespace capture
