// The motion alarm's place in the main window: the capture component's
// motion events and the alarm timers go to the alarm object, which reaches
// back for the recording toggle, the recording-on-motion switches, the
// hint window and the settings window open meanwhile.
#include "alarms/MotionAlarm.h"
#include "alarms/MotionDetection.h"
#include "app/AlarmWorkers.h"
#include "app/MainUnit.h"
#include "app/WorkerStatus.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

class TMainAlarmHost : public alarms::TAlarmHost {
public:
  explicit TMainAlarmHost(TfrmMain* main) : main_(main) {}
  void ToggleRecording() override { main_->ToggleRecording(); }
  bool Recording() const override { return main_->CaptureState == 1; }
  bool CanRecordOnMotion() const override { return main_->VidCap->RecordingMethod() == capture::rm_AVI; }
  String RecordingFolder() const override { return main_->RecordingFolder(); }
  bool RecordingOnMotion_Enabled() const override { return main_->VidCap->RecordingOnMotion_Enabled(); }
  void SetRecordingOnMotion_Enabled(bool value) override { main_->Capture().SetRecordingOnMotion_Enabled(value); }
  double RecordingOnMotion_MotionThreshold() const override {
    return main_->VidCap->RecordingOnMotion_MotionThreshold();
  }
  void SetRecordingOnMotion_MotionThreshold(double value) override {
    main_->VidCap->SetRecordingOnMotion_MotionThreshold(value);
  }
  void ShowHint(const String& text) override { ShowErrorHint(main_->Handle(), text); }
  void ActionSwitchedOff(int page) override { main_->ActionSwitchedOff(page); }

private:
  TfrmMain* main_;
};

class TMainMotionDetectionHost : public alarms::TMotionDetectionHost {
public:
  explicit TMainMotionDetectionHost(TfrmMain* main) : main_(main) {}
  bool MotionDetector_Enabled() override { return main_->VidCap->MotionDetector_Enabled(); }
  void SetMotionDetector_Enabled(bool value) override {
    // The window's meter must read what the alarm line is compared with:
    // switched on for it, the detector measures on the alarms' own grid,
    // not on the component's default one.
    if (value) main_->UseAlarmMotionGrid();
    main_->Capture().SetMotionDetector_Enabled(value);
  }
  void MotionDetector_SetGlobalSensitivity(int32_t value) override {
    main_->Capture().MotionDetector_SetGlobalSensitivity(value);
  }
  void ChangeStorageRoot(const String& base) override { main_->ChangeStorageRoot(base); }
  void StopMailTimer() override { main_->timerSendEmail->SetEnabled(false); }
  mg::SoundPlayer* MediaPlayer2() override {
    return main_->MotionAlarm() ? &main_->MotionAlarm()->MediaPlayer2() : nullptr;
  }
  win::HWND MainWindowHandle() override { return main_->Handle(); }
  void ShellOpen(const String& target) override { app::ShellOpen(target); }
  void SettingsConfirmed() override { main_->SaveConfirmedSettings(); }

private:
  TfrmMain* main_;
};

}  // namespace

void TfrmMain::BuildMotionAlarm() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  alarmHost_ = std::make_unique<TMainAlarmHost>(this);
  alarms::TAlarmTimers timers;
  timers.AlarmDelay = timerAlarmDelay;
  timers.StopRecord = timerStopRecord;
  timers.StartRecordVideo = timerStartRecordVideo;
  timers.SavePicture = timerSavePicture;
  timers.FreeSpaceDetection = timerFreeSpaceDetection;
  timers.SendEmail = timerSendEmail;
  timers.FTPUpload = timerFTPUpload;
  motionAlarm_ = std::make_unique<alarms::TMotionAlarm>(GlobalVars(), *alarmHost_, timers, ImagMotionDetection);
  VidCap->OnMotionDetected = [this](TObject* s, double ratio, const capture::TFrameData& frame, bool& capture) {
    if (motionAlarm_) motionAlarm_->VidCapMotionDetected(s, ratio, frame, capture);
  };
  VidCap->OnMotionNotDetected = [this](TObject* s, const capture::TFrameData& frame, bool& capture) {
    if (motionAlarm_) motionAlarm_->VidCapMotionNotDetected(s, frame, capture);
  };
  btnMotinoDetectionSetting->OnClick = [this](TObject* s) { btnMotinoDetectionSettingClick(s); };
}

void TfrmMain::btnMotinoDetectionSettingClick(TObject*) {
  // Modal, so a second click cannot come while it is open; the window is
  // made for this one use and freed when it closes.
  if (motionDetectionWindow_) return;
  TMainMotionDetectionHost host(this);
  std::unique_ptr<alarms::TfrmMotionDetection> window(new alarms::TfrmMotionDetection(this, host, GlobalVars()));
  motionDetectionWindow_ = window.get();
  struct Forget {
    alarms::TfrmMotionDetection*& slot;
    ~Forget() { slot = nullptr; }
  } forget{motionDetectionWindow_};
  window->LoadFromSettings();
  // Pictures a failed run left queued go out as soon as the user switches
  // their action back on, not only when the next alarm comes.
  if (window->ShowModal() == mrOk && motionAlarm_) {
    motionAlarm_->ResumeDelivery();
    motionAlarm_->SettingsConfirmed();
  }
}

// An action switched off meanwhile is unticked in the open settings
// window: OK there must not switch it back on unasked, and the box must
// show what the hint says.
void TfrmMain::ActionSwitchedOff(int page) {
  if (motionDetectionWindow_) motionDetectionWindow_->ActionSwitchedOff(page);
}

// The mail and upload timers start the workers' runs.
void TfrmMain::BuildAlarmWorkers() {
  alarmWorkers_ = std::make_unique<TAlarmWorkers>(this, timerSendEmail, timerFTPUpload);
  alarmWorkers_->Host().OnUploadSettled = [this](const std::string& path, bool stored) {
    if (motionAlarm_) motionAlarm_->UploadSettled(path, stored);
  };
  alarmWorkers_->Host().OnActionSwitchedOff = [this](int page) { ActionSwitchedOff(page); };
  timerSendEmail->OnTimer = [this](TObject* s) { timerSendEmailTimer(s); };
  timerFTPUpload->OnTimer = [this](TObject* s) { timerFTPUploadTimer(s); };
}

void TfrmMain::timerSendEmailTimer(TObject*) {
  if (alarmWorkers_) alarmWorkers_->timerSendEmailTimer();
}

void TfrmMain::timerFTPUploadTimer(TObject*) {
  if (alarmWorkers_) alarmWorkers_->timerFTPUploadTimer();
}

}  // namespace app
