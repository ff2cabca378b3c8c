/*
 * Sets up and tears down the state of one capture engine, keeps the links between multiplexed
 * engines, and decides whether an operation may run in the present state. Callers name the states
 * they allow and get a yes or no after the refusals are reported. Stopping and preview refreshes
 * build on the same state field, one posting a teardown task and the other going back through the
 * owning control.
 */
#include "capture/VcEngine.h"

#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/rtl/Files.h"

namespace capture {

TVcEngine::TVcEngine(TVidCap* owner) : owner_(owner) {
  // Folders default to where the process was started.
  VideoFromImages_SourceDirectory = rtl::GetCurrentDir();
  StoragePath = rtl::GetCurrentDir();
  Sel.VideoSizes.SetSorted(true);
  Sel.VideoSizes.SetDuplicates(rtl::dupIgnore);
  Sel.TextOverlayFont = std::make_unique<forms::TFont>();
  if (owner_) Sel.TextOverlayFont->Assign(owner_->Font());
  // Comes after Assign so that this colour wins over the one of the owner's font.
  Sel.TextOverlayFont->SetColor(0xFFFF00);
  ResetAudioDeviceSettings();
  ResetGlobalSettings();
  motionDetector_ = std::make_unique<TImplMotionDetector>();
  ResetVideoDeviceSettings();
  if (!DesignTime()) LoadGlobalSettings();
  // Latched last, so the first snapshot holds the defaults as overridden by the stored global
  // settings.
  LatchSettings(true);
  ResetRunCounters();
}

TVcEngine::~TVcEngine() {
  if (!DesignTime()) {
    ClearGraph(true);
    SaveGlobalSettings();
    // The worker ends inside the body, before the fields its tasks work on are destroyed.
    EndWorker();
    if (boundVideoDevice_ != -1) SaveVideoDeviceSettings();
    if (boundAudioDevice_ != -1) SaveAudioDeviceSettings();
  }
}

bool TVcEngine::OwnerHandleAllocated() const { return owner_ && owner_->HandleAllocated(); }

void TVcEngine::LinkSlave(int32_t Index, TVcEngine* Engine) {
  slave_[Index] = Engine;
  Engine->master_ = this;
}

void TVcEngine::UnlinkMultiplexing() {
  for (TVcEngine*& slave : slave_) {
    if (slave) {
      slave->master_ = nullptr;
      slave = nullptr;
    }
  }
  // A slave does not store its own index, so the master's slots are searched for it.
  if (master_) {
    for (TVcEngine*& entry : master_->slave_)
      if (entry == this) entry = nullptr;
    master_ = nullptr;
  }
}

// Compares addresses only and never reads through Gone, so the engine may already be partly
// destroyed.
void TVcEngine::ForgetMultiplexedEngine(const TVcEngine* Gone) {
  for (TVcEngine*& slave : slave_)
    if (slave && slave == Gone) slave = nullptr;
  if (master_ && master_ == Gone) master_ = nullptr;
}

bool TVcEngine::UsesCaptureDevice() const {
  return VideoSource == vs_VideoCaptureDevice && MultiplexedRole != mr_MultiplexedSlave;
}

bool TVcEngine::IsAudioAssociated() const { return AssociateAudioAndVideoDevices && boundVideoDevice_ != -1; }

bool TVcEngine::CheckPreconditions(TEngineStates Allowed, int32_t Severity, bool DeviceCheck) {
  // Every check runs, so that each refusal is reported, not only the first.
  bool failed = false;
  const bool noDevice = VideoDevice == -1 && (Allowed.Contains(es_Recording) ||
                                              (Allowed.Contains(es_Preview) && DeviceCheck && UsesCaptureDevice()));
  failed |= ReportIf(noDevice, Severity, "no video device selected", e_no_video_device_selected);
  failed |= ReportIf(state_ == es_Recording && !Allowed.Contains(es_Recording), Severity, "first stop recording",
                     e_stop_recording_first);
  failed |= ReportIf(state_ == es_Reencoding && !Allowed.Contains(es_Reencoding), Severity, "first stop reencoding",
                     e_reencoding);
  failed |= ReportIf(state_ == es_PlayerOpen && !Allowed.Contains(es_PlayerOpen), Severity, "first close player",
                     e_stop_player_first);
  failed |= ReportIf(state_ == es_Preview && !Allowed.Contains(es_Preview), Severity, "first stop preview",
                     e_stop_preview_first);
  // An exact comparison: idle is refused for {es_Preview} alone, while {es_Preview, es_Recording}
  // lets it pass.
  failed |= ReportIf(state_ == es_Idle && Allowed == TEngineStates{es_Preview}, Severity, "first start preview",
                     e_start_preview_first);
  return !failed;
}

bool TVcEngine::CheckIndex(int32_t Index, int32_t Count, const String& What) {
  if (Count == 0) {
    ReportIf(true, SEV_INFO, "no " + What + " available", e_no_device_available);
    return true;
  }
  // A negative index means no selection and passes: with Count 3, index 3 is refused but 2 and -1
  // are not.
  return ReportIf(Index >= 0 && Index >= Count, SEV_ERROR, "index of " + What + " out of range", e_index_out_of_range);
}

void TVcEngine::StopAll() {
  // A start still waiting for a publishing point is given up, wherever it
  // waits; its build clears what it made.
  if (CancelServerWait()) return;
  // This code is above 4, so PostTask runs it at once in the caller's thread rather than queuing
  // it.
  if (state_ != es_Idle) PostTask(TASK_END_ACTIVITY);
}

void TVcEngine::RequestPreviewRefresh(const String& Code) {
  if (DesignTime() || !AutoRefreshPreview || VideoDevice == -1) return;
  // Run for its messages: a recording, player or re-encoding is reported.
  CheckPreconditions({es_Idle, es_Preview}, SEV_ERROR, true);
  // From idle, only a preview still marked as wanted comes back; one that was cancelled stays
  // down.
  if (state_ == es_Preview || (state_ == es_Idle && previewPending_)) {
    TraceLine(CF_PURPLE, "REFRESHING PREVIEW FROM " + Code);
    owner_->StartPreview();
  }
}

}  // namespace capture
