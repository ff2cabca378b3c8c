// The capture modes' work: starting and stopping recordings into the
// mode's album, giving finished recordings their date-time stamp and their
// companion picture, snapshots, the tape commands of DV devices, timed
// snapshots and the progress of a re-encoding after recording. The rules
// a stop keeps with a recording's files are in app/RecordingFiles;
// recordings the program's end cut off are finished by app/StartupRecovery.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "alarms/MotionAlarm.h"
#include "app/MainUnit.h"
#include "app/RecordingFiles.h"
#include "app/WorkerStatus.h"
#include "platform/forms/Dialogs.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Sound.h"
#include "state/DataFolders.h"
#include "state/FormWaiting.h"
#include "state/RecordingNotes.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;
using capture::TFrameCaptureDest;

namespace {

bool IsCaptureMode(TMainMode m) { return m == mmDV || m == mmTV || m == mmOD; }

TFrameCaptureDest PictureKind(const TGlobalVars& g) {
  return g.ShotImageType ? capture::fc_JpegFile : capture::fc_BmpFile;
}

// The column shows its last thumbnail after every new file, whether or
// not the file joined it. A recording's end is answered at once; a
// burst's pictures arrive while frames are grabbed, so theirs waits for
// the message loop.
void ScrollToEnd(forms::TWinControl* column, bool now) {
  if (!column->HandleAllocated()) return;
  if (now)
    win::SendMessage(column->Handle(), win::WM_VSCROLL, win::SB_BOTTOM, 0);
  else
    win::PostMessage(column->Handle(), win::WM_VSCROLL, win::SB_BOTTOM, 0);
}

}  // namespace

// The file prefix of recordings and snapshots: the language's, unless a
// damaged language file gives one that cannot start a file name (empty of
// letters, a path separator, a control character, too long); then the
// English one.
String FilePrefix() {
  const String& text = IDS_SETTING_SHOTFRAME_FILEPREFIX();
  if (text.empty() || text.size() > 64 || !IsValidItemName(text)) return "File";
  return text;
}

// The component's events and the capture commands, bound once the
// controls exist.
void TfrmMain::BindCaptureEvents() {
  // The user's events bound here are held while a recording starts or
  // stops: HoldUserEventsWhileRecordingToggles (MainUnit.cpp) decides which.
  for (controls::TPbButton* b : {btnDVStart, btnTVStart, btnODStart})
    b->OnClick = [this](TObject* s) { btnStartClick(s); };
  actShotFrame->OnExecute = [this](TObject* s) { actShotFrameExecute(s); };
  btnDVCommand->OnClick = [this](TObject* s) { btnDVCommandClick(s); };
  for (TMenuItem* item : mniDVCommands) item->OnClick = [this](TObject* s) { SendDVCommand(s); };
  VidCap->OnDVCommandCompleted = [this](TObject* s, int32_t value, const String& label) {
    VidCapDVCommandCompleted(s, value, label);
  };
  VidCap->OnFrameProgress = [this](TObject* s, const capture::TFrameInfo& info) { VidCapFrameProgress(s, info); };
  btnDVCaptureSetting->OnClick = [this](TObject* s) { btnDVCaptureSettingClick(s); };
  btnTVCaptureSetting->OnClick = [this](TObject* s) { btnTVCaptureSettingClick(s); };
  btnODCaptureSetting->OnClick = [this](TObject* s) { btnODCaptureSettingClick(s); };
  tmrAutoShotFrame->OnTimer = [this](TObject* s) { tmrAutoShotFrameTimer(s); };
  OnKeyDown = [this](TObject* s, uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };
  VidCap->OnRecordingStarted = [this](TObject* s, const String& f) { VidCapRecordingStarted(s, f); };
  VidCap->OnRecordingCompleted = [this](TObject* s, const String& f, bool ok) { VidCapRecordingCompleted(s, f, ok); };
  VidCap->OnPreviewStarted = [this](TObject* s) { VidCapPreviewStarted(s); };
  VidCap->OnFrameCaptureCompleted = [this](TObject* s, const capture::TFrameData& d, TFrameCaptureDest k,
                                           const String& f, bool ok) { VidCapFrameCaptureCompleted(s, d, k, f, ok); };
  VidCap->OnReencodingStarted = [this](TObject* s, const String& a, const String& b) {
    VidCapReencodingStarted(s, a, b);
  };
  VidCap->OnReencodingProgress = [this](TObject* s, const capture::TProgressInfo& p) {
    VidCapReencodingProgress(s, p);
  };
  VidCap->OnReencodingCompleted = [this](TObject* s, const String& a, const String& b, bool ok) {
    VidCapReencodingCompleted(s, a, b, ok);
  };
  VidCap->OnLog = [this](TObject* s, capture::TLogType t, const String& severity, const String& msg) {
    VidCapLog(s, t, severity, msg);
  };
  VidCap->OnDeviceLost = [this](TObject* s) { VidCapDeviceLost(s); };
  VidCap->OnDiskFull = [this](TObject* s) { VidCapDiskFull(s); };
}

// Reports come from the component's threads too; only errors are kept. A
// failure is told with every error that led to it, in order: the first
// names the cause ("video compressor ... not suitable"), the last only the
// step that gave up ("failed to start Recording").
void TfrmMain::VidCapLog(TObject*, capture::TLogType LogType, const String& Severity, const String& Info) {
  if (Severity != "ERROR" || Info.empty()) return;
  // The player's refusal of a file is told as the file's (when the panel
  // still stands for it).
  if (LogType == capture::e_failed_to_render_file) NotePlayerRefusal(Info);
  // The component names its own property; the user is told where the
  // choice is made, and that is the whole reason: the start the component
  // then gives up ("failed to start Recording") would only say again what
  // the message opens with.
  const bool userChange = LogType == capture::e_recording_on_motion_failed;
  const String InfoMsg =
      userChange ? FormatLanguageText(MSG_MAIN_MOTIONNEEDSAVI(),
                                      {IDS_SETTING_TITLE(), IDS_SETTING_CODEC_CAPTION(),
                                       IDS_SETTING_CODEC_GROUP_CODECTYPE(), IDS_SETTING_CODEC_GROUP_CODECTYPE_0()})
                 : Info;
  std::lock_guard lock(reportLock_);
  if (LogType == capture::e_disk_full) reportDiskFull_ = true;
  if (reportComplete_) return;
  if (userChange) {
    lastReport_ = InfoMsg;
    reportCount_ = 1;
    reportComplete_ = true;
    return;
  }
  if (lastReport_.empty()) {
    lastReport_ = InfoMsg;
    reportCount_ = 1;
    return;
  }
  // A repeated error adds nothing, and a burst of them must not make the
  // message box taller than the screen.
  constexpr int kMostReasons = 4;
  if (reportCount_ >= kMostReasons || lastReport_.find(InfoMsg) != String::npos) return;
  lastReport_ += "; " + InfoMsg;
  ++reportCount_;
}

String TfrmMain::TakeComponentReport(bool* diskFull) {
  std::lock_guard lock(reportLock_);
  if (diskFull) *diskFull = reportDiskFull_;
  reportDiskFull_ = false;
  reportComplete_ = false;
  String report = std::move(lastReport_);
  lastReport_.clear();
  reportCount_ = 0;
  return report;
}

void TfrmMain::TellCaptureProblem(const String& text) {
  // A box opened inside the component's start would hold it until closed.
  if (launchingRecording_) {
    QueueCaptureProblem(text);
    return;
  }
  if (tellingProblem_) {
    ShowErrorHint(Handle(), text);
    return;
  }
  tellingProblem_ = true;
  Warn(text);
  tellingProblem_ = false;
}

// The component ended what ran on the device; nothing runs again until the
// user connects, so no preview is started against a device that is gone.
void TfrmMain::VidCapDeviceLost(TObject*) {
  TGlobalVars& g = GlobalVars();
  if (!IsCaptureMode(g.Mode)) return;
  const String& name = g.Mode == mmDV   ? g.DVVideoDeviceName
                       : g.Mode == mmTV ? g.TVVideoDeviceName
                                        : g.ODVideoDeviceName;
  timerFreeSpaceDetection->SetEnabled(false);
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  CaptureState = 2;
  SetCaptureButtons(2);
  TellCaptureProblem(FormatLanguageText(MSG_MAIN_DEVICELOST(), {name}));
}

// The component stopped the recording; what it wrote stays. A start it
// refused for lack of space was told by ToggleRecording already. The
// recording's end follows: it tells the full disk with where the recording
// is kept, in one message. Told here only when that end has come already.
void TfrmMain::VidCapDiskFull(TObject*) {
  TGlobalVars& g = GlobalVars();
  if (CaptureState != 1) {
    // Stopped, and compressed after it: the compression met the full disk.
    // The whole capture file is kept, and told so, by the recording's end.
    if (recordingOpen_ && CompressesAfterRecording()) {
      diskFullFolder_ = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(RecordingFileName));
      diskFullCompressing_ = true;
    }
    return;
  }
  diskFullCompressing_ = false;
  CaptureState = 0;
  timerFreeSpaceDetection->SetEnabled(false);
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  diskFullFolder_ = VidCap->StoragePath();
  if (!recordingOpen_)
    QueueCaptureProblem(FormatLanguageText(MSG_MAIN_DISKFULL(), {std::exchange(diskFullFolder_, String())}));
}

String TfrmMain::KeepRecording(const String& file, rtl::TDateTime endedAt) {
  if (!rtl::FileExists(file)) return file;
  // The capture file moves aside to a stamped name with its container's
  // extension, so it plays. A recording written under its own name (ASF,
  // or compressed while recorded) is stamped as a stop stamps it: left
  // unstamped, the next start takes it for what a crash left, and the name
  // the user was told no longer exists then.
  const bool capture = rtl::SameText(ExtensionOf(file), ".rec");
  if (!capture && IsStampedName(file)) return file;
  const String kept =
      WithoutExtension(StampedFileName(file, endedAt)) + (capture ? ContainerExtension(file) : ExtensionOf(file));
  if (kept != file && !rtl::FileExists(kept) && rtl::RenameFile(file, kept)) return kept;
  return file;
}

// At start, before anything records, and only while this process holds
// the program's folders: then no other one is writing them. Compressed as
// a stop would have compressed it, with the compressors it would have
// used; without one of them a stop would keep the capture file, and so
// does the recovery: under the recording's name.
void TfrmMain::RunStartupRecovery() {
  if (!ProgramFoldersClaimed() || recovery_) return;
  const TGlobalVars& g = GlobalVars();
  TRecoverySettings settings;
  settings.with = CompressionOfAStop(*VidCap);
  const capture::TCompressionType type = VidCap->CompressionType();
  settings.compress = CompressesAfterRecording() &&
                      (type == capture::ct_Audio || !settings.with.videoCompressor.empty()) &&
                      (type == capture::ct_Video || !settings.with.audioCompressor.empty());
  settings.dataFolders = {g.DVRootPath, g.TVRootPath, g.ODRootPath, g.AlarmVideoSavePath};
  // The names recordings take: the language's prefix, the alarm folder's,
  // and the user's own that an earlier version recorded with.
  settings.prefixes = {FilePrefix(), "AlarmVideoFile", VidCap->AutoFilePrefix()};
  settings.pictureQuality = VidCap->JPEGQuality();
  settings.minFreeMB = g.MinFreeSpace;
  TRecoveryNotices notices;
  notices.StartupProblem = [this](const String& text) { NoteStartupProblem(text); };
  notices.Problem = [this](const String& text) { QueueCaptureProblem(text); };
  notices.FilesChanged = [this] { RefreshBrowser(); };
  notices.AllFinished = [this] {
    if (!HandleAllocated() || !win::PostMessageA(Handle(), WM_STARTUPPROBLEMS, 0, 0)) TellStartupProblems();
  };
  recovery_ = std::make_unique<TStartupRecovery>(std::move(notices));
  recovery_->Run(settings);
}

void TfrmMain::btnStartClick(TObject*) {
  motionAlarm_->UserToggledRecording();
  ToggleRecording();
}

void TfrmMain::ToggleRecording() {
  // Starting can take a while with messages still handled (a preallocated
  // capture file is written in steps), so a press meanwhile reached a
  // half-started recording: its stop found nothing running, the window
  // said stopped while the recording went on, and no press could stop it
  // any more. Such a press is carried out once the toggle under way ends.
  if (togglingRecording_) {
    toggleOwed_ = true;
    return;
  }
  struct Done {
    TfrmMain* self;
    ~Done() {
      self->togglingRecording_ = self->toggleOwed_ = false;
      if (!self->heldCommands_.empty()) self->PostHeldCommands();
    }
  } done{this};
  togglingRecording_ = true;
  do {
    toggleOwed_ = false;
    const bool wasRecording = CaptureState == 1;
    ToggleRecordingNow();
    // A press while a start was under way meant to stop that recording.
    // When none started (refused, failed, told to the user), there is
    // nothing to stop, and carrying the press out would start again into
    // the same situation and tell the same warning a second time.
    if (!wasRecording && CaptureState != 1) toggleOwed_ = false;
  } while (toggleOwed_);
}

namespace {

// Puts `value` on the component through `set` for as long as it lives and
// the user's own `user` back after. Meanwhile `kept` holds the user's, so a
// save made while the call runs (a settings dialog confirmed from a message
// loop inside it) writes the user's value, never the passing one. `kept`
// is set before the passing value goes on and cleared only once the user's
// is back.
template <class T>
class LentValue {
public:
  template <class Set>
  LentValue(std::optional<T>& kept, const T& user, const T& value, Set&& set)
      : kept_(kept), previous_(kept), user_(user), set_(std::forward<Set>(set)) {
    kept_ = user_;
    set_(value);
  }
  ~LentValue() {
    set_(user_);
    kept_ = previous_;
  }
  LentValue(const LentValue&) = delete;
  LentValue& operator=(const LentValue&) = delete;

private:
  std::optional<T>& kept_;
  std::optional<T> previous_;
  T user_;
  std::function<void(const T&)> set_;
};

// Runs `call` (a start or stop of a recording) with the component naming
// its file from `prefix`; `userPrefix` is back as soon as it returns, or
// throws, and is what a save meanwhile writes.
template <class Call>
auto CallWithRecordingPrefix(TMainCapture& capture, state::TUserCaptureValues& lent, const String& prefix,
                             const String& userPrefix, Call&& call) {
  LentValue<String> onLoan(lent.AutoFilePrefix, userPrefix, prefix,
                           [&capture](const String& v) { capture.SetAutoFilePrefix(v); });
  return call();
}

}  // namespace

// Where a recording of the mode shown goes: the album the user chose, or
// the mode's default folder when the album is not there, or the alarm
// folder of the day. `album` and `fallback` are the settings themselves.
struct TfrmMain::RecordingTarget {
  String* album;
  const String* fallback;
  bool alarmFolder;
  String folder;
};

void TfrmMain::ToggleRecordingNow() {
  // The component names recordings and snapshots from one prefix and one
  // folder. A recording takes its own ("File", or "AlarmVideoFile" in the
  // alarm folder of the day) only for the call that names it: the user's
  // snapshot prefix, which is also what the settings file keeps, and the
  // album are back before anything else may run. A message box told after
  // a refusal runs a message loop, and the program may be quit from it,
  // saving the settings there and then.
  const String userPrefix = VidCap->AutoFilePrefix();
  TakeComponentReport();
  if (CaptureState == 1) {
    StopRecordingNow(userPrefix);
    return;
  }
  const std::optional<RecordingTarget> target = ReadyRecordingTarget();
  if (!target) return;
  EnterRecordingState(*target);
  LaunchRecording(*target, userPrefix);
}

void TfrmMain::StopRecordingNow(const String& userPrefix) {
  TGlobalVars& g = GlobalVars();
  // A folder deleted under a running recording: the writer puts what it
  // wrote back in its place when it closes; the user hears of it.
  const String folder = IncludeBackslash(VidCap->StoragePath());
  const bool folderGone = folder.size() > 1 && !rtl::DirectoryExists(folder);
  CaptureState = 0;
  timerFreeSpaceDetection->SetEnabled(false);
  if (recordingOpen_) recordingEndedAt_ = rtl::Now();
  CallWithRecordingPrefix(*capture_, lentCaptureValues_, FilePrefix(), userPrefix,
                          [this] { return capture_->StopRecording(); });
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  if (folderGone) TellCaptureProblem(FormatLanguageText(MSG_MAIN_FOLDERREMOVED(), {folder}));
}

// The folder a recording would go to now, once it is sure it can: none
// (the user told why, where there is a why) when nothing may start.
std::optional<TfrmMain::RecordingTarget> TfrmMain::ReadyRecordingTarget() {
  // Only a capture mode has a device to record from; elsewhere a call (an
  // alarm timer that fires late) starts nothing and claims nothing.
  if (!IsCaptureMode(GlobalVars().Mode)) return std::nullopt;
  if (!DVTapeGivesPicture()) return std::nullopt;
  RecordingTarget target = RecordingTargetOfMode();
  if (!RecordingSpaceEnough(target.folder) || !RecordingFolderWritable(target.folder)) return std::nullopt;
  return target;
}

// A stopped tape sends no picture: a recording started now would stay
// empty and fail only at Stop. The user hears it at once, and how to get a
// picture. A mode the camcorder has not told yet (Start pressed as the
// panel opens) is asked for now, so an unknown mode never passes for a
// playing tape.
bool TfrmMain::DVTapeStopped() {
  if (GlobalVars().Mode != mmDV) return false;
  if (dvTapeMode_ == -1) {
    dvTapeMode_ = capture_->DVTransportMode();
    UpdateDVPlayHint();
  }
  return dvTapeMode_ == mg::ED_MODE_STOP;
}

bool TfrmMain::DVTapeGivesPicture() {
  if (DVTapeStopped()) {
    TellCaptureProblem(MSG_MAIN_TAPESTOPPED());
    return false;
  }
  return true;
}

TfrmMain::RecordingTarget TfrmMain::RecordingTargetOfMode() {
  TGlobalVars& g = GlobalVars();
  String& album = g.Mode == mmDV ? g.DV_Path : g.Mode == mmTV ? g.TV_Path : g.OD_Path;
  const String& fallback = g.Mode == mmDV ? g.DVDefaultPath : g.Mode == mmTV ? g.TVDefaultPath : g.ODDefaultPath;
  const bool alarmFolder = g.Mode == mmOD && g.isMotionDetector;
  const bool albumThere = !album.empty() && rtl::DirectoryExists(album);
  return {&album, &fallback, alarmFolder, alarmFolder ? g.TodayAlarmVideoPath : albumThere ? album : fallback};
}

// The space is that of the folder the recording goes to, which may lie on
// another disk than the data root; the free-space watch measures the same
// folder. A capture file set aside before the first frame takes its share
// at once: a start that counted without it would leave less than the
// minimum, and the watch would end the recording a second later.
bool TfrmMain::RecordingSpaceEnough(const String& folder) {
  TGlobalVars& g = GlobalVars();
  const TRecordingSpace space = MeasureRecordingSpace(folder, g.MinFreeSpace, VidCap->CaptureFileReserveMB());
  g.FreeSpaceMB = space.freeMB;
  if (space.Enough()) return true;
  // Nothing records, and the state says so: the next press tries again
  // instead of taking the stopping branch in silence. The alarm's
  // recording flags are cleared for the same reason, so no stop timer
  // toggles a recording that never started into a new one.
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  ShowErrorHint(Handle(), NotEnoughSpaceText(space));
  return false;
}

// The folder the recording goes to must take a file: a folder that cannot
// is named with the system's reason, and nothing is promised.
bool TfrmMain::RecordingFolderWritable(const String& folder) {
  String why;
  if (MakeFolder(folder, &why) && FolderWritable(folder, &why)) return true;
  TellCaptureProblem(FormatLanguageText(MSG_MAIN_FOLDERNOTWRITABLE(), {folder, why}));
  return false;
}

// The window shows a recording from here on, and the component is pointed
// at its folder with the preview stopped.
void TfrmMain::EnterRecordingState(const RecordingTarget& target) {
  TGlobalVars& g = GlobalVars();
  String& album = *target.album;
  CaptureState = 1;
  timerFreeSpaceDetection->SetEnabled(true);

  if (!album.empty() && rtl::DirectoryExists(album)) {
    capture_->SetStoragePath(album);
  } else {
    forms::MessageBox(Handle(), MSG_MAIN_PATHNOTEXIST(),
                      g.Mode == mmOD ? MSG_APPLICATION_WARNING() : MSG_APPLICATION_INFORMATION(),
                      win::MB_OK | win::MB_ICONWARNING);
    album = *target.fallback;
    capture_->SetStoragePath(album);
    // The list shows where the recording goes; the stored album index is
    // left as the user chose it.
    if (cmbPath->Items()->Count() > 1) cmbPath->SetItemIndex(1);
    EnableAlbumButtons();
  }
  if (target.alarmFolder) capture_->SetStoragePath(g.TodayAlarmVideoPath);
  SetCaptureButtons(1);
  capture_->StopPreview();
}

void TfrmMain::LaunchRecording(const RecordingTarget& target, const String& userPrefix) {
  TGlobalVars& g = GlobalVars();
  // Recording in the native format is a choice of the DV mode, the only one
  // whose settings show it. Taken in the other modes, it sent the camera's
  // own stream to the file past the frame grabber, and the overlays the
  // preview shows were missing from the recording. The stored choice is
  // put back at once: the recording latched its own when its graph was built.
  const bool nativeChoice = VidCap->RecordingInNativeFormat();
  LentValue<bool> nativeOnLoan(lentCaptureValues_.RecordingInNativeFormat, nativeChoice, g.Mode == mmDV && nativeChoice,
                               [vidCap = VidCap](bool v) { vidCap->SetRecordingInNativeFormat(v); });
  const String recordingFolder = VidCap->StoragePath();
  recordingFolder_ = target.folder;
  const bool started = CallWithRecordingPrefix(
      *capture_, lentCaptureValues_, target.alarmFolder ? String("AlarmVideoFile") : FilePrefix(), userPrefix, [this] {
        launchingRecording_ = true;
        struct Launching {
          bool& flag;
          ~Launching() { flag = false; }
        } launching{launchingRecording_};
        return capture_->StartRecording();
      });
  if (target.alarmFolder) capture_->SetStoragePath(*target.album);
  if (!started) {
    RecordingNotStarted(recordingFolder);
    return;
  }
  if (g.Mode == mmOD) g.AlarmRecording = true;
  TellNativeDVOnce();
}

// The window goes back to previewing rather than showing a recording that
// does not run, and says why, as the component gave it. The reason is
// taken before the preview comes back, so that a preview that fails too is
// not told as the recording's reason.
void TfrmMain::RecordingNotStarted(const String& recordingFolder) {
  TGlobalVars& g = GlobalVars();
  bool diskFull = false;
  String why = TakeComponentReport(&diskFull);
  CaptureState = 0;
  timerFreeSpaceDetection->SetEnabled(false);
  // An alarm's recording on motion that never started is over: left on,
  // it is part of every graph the component builds, and a cause of the
  // refusal (an ASF recording on motion) would refuse the preview too.
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  SetCaptureButtons(0);
  capture_->StartPreview();
  if (diskFull) {
    // The component keeps a floor of its own below the user's minimum
    // (the folder may also lie on another drive than the data root):
    // told as the check above tells it, with the folder and the figures.
    ShowErrorHint(Handle(), NotEnoughSpaceText(MeasureRecordingSpace(recordingFolder, g.MinFreeSpace,
                                                                     VidCap->CaptureFileReserveMB())));
    return;
  }
  TellCaptureProblem(FormatLanguageText(MSG_MAIN_RECORDINGNOTSTARTED(), {ReasonInSentence(why)}));
}

// The camcorder's own stream is written as it comes when the native format
// is chosen, compressor or not: the user hears once why the file is DV
// rather than compressed.
void TfrmMain::TellNativeDVOnce() {
  const capture::TCompressionType type = VidCap->CompressionType();
  if (GlobalVars().Mode == mmDV && !nativeDVTold_ && VidCap->RecordingInNativeFormat() &&
      VidCap->RecordingMethod() == capture::rm_AVI && VidCap->CompressionMode() == capture::cm_CompressOnTheFly &&
      (type == capture::ct_Video || type == capture::ct_AudioVideo)) {
    nativeDVTold_ = true;
    ShowErrorHint(Handle(), MSG_MAIN_NATIVEDV());
  }
}

// With re-encoding after recording the preview comes back once the
// re-encoding ends. The component re-encodes AVI recordings only: an ASF
// recording is compressed as it is written and its capture file is final.
bool TfrmMain::CompressesAfterRecording() const {
  return VidCap->CompressionMode() == capture::cm_CompressAfterRecording &&
         VidCap->RecordingMethod() == capture::rm_AVI;
}

// A recording ended by leaving the capture modes (the mode commands stop
// the component) or after Disconnect brings no preview back.
// Not while the program ends: a recording it stops is finished, no
// preview follows.
bool TfrmMain::PreviewWanted() const {
  return IsCaptureMode(GlobalVars().Mode) && CaptureState != 2 && !recordingEndAwaited_;
}

void TfrmMain::NoteRecordingUnderWay(const std::vector<String>& files) {
  std::vector<String> absolute;
  for (const String& f : files)
    if (!f.empty()) absolute.push_back(rtl::ExpandFileName(f));
  // Unnoted, a recording the program dies in is left as it is at the next
  // start: told now, while the user can still stop it in time.
  if (String why; !state::NoteRecordingFiles(absolute, &why) && !recordingNoteFailureTold_) {
    recordingNoteFailureTold_ = true;
    ShowErrorHint(Handle(),
                  FormatLanguageText(MSG_MAIN_RECORDINGNOTNOTED(), {state::RecordingNotesFileName(), why}) + "\r");
  }
  // A file noted before it is made (the compressed recording, noted as
  // its compression starts) is noted again once it is there, with what
  // identifies it.
  for (const String& f : absolute)
    if (!rtl::FileExists(f) && std::find(notedUnmade_.begin(), notedUnmade_.end(), f) == notedUnmade_.end())
      notedUnmade_.push_back(f);
}

void TfrmMain::NoteMadeRecordingFiles() {
  std::vector<String> made;
  for (auto it = notedUnmade_.begin(); it != notedUnmade_.end();)
    if (rtl::FileExists(*it)) {
      made.push_back(*it);
      it = notedUnmade_.erase(it);
    } else {
      ++it;
    }
  if (!made.empty()) NoteRecordingUnderWay(made);
}

void TfrmMain::VidCapRecordingStarted(TObject*, const String& FileName) {
  // Noted before anything else is done for it: the program may die any
  // time from now on.
  NoteRecordingUnderWay({FileName, CaptureFileOf(FileName)});
  SetCaptureButtons(1);
  const String companion = CompanionPictureOf(FileName);
  RecordingFileName = FileName;
  recordingOpen_ = true;
  recordingEndedAt_ = 0;
  companionFailed_.clear();
  companionOwed_.clear();
  companionVideo_.clear();
  companionAsked_ = false;
  // Refused while an earlier picture is still to be taken, or when the
  // start is reported after the recording already ended (a busy machine):
  // the picture is owed, and asked for once frames flow again.
  if (!capture_->CaptureFrameTo(capture::fc_JpegFile, companion)) {
    companionOwed_ = companion;
    companionMode_ = GlobalVars().Mode;
  }
}

void TfrmMain::AskOwedCompanion() {
  if (companionOwed_.empty() || companionAsked_) return;
  // Another mode's device would give another picture than the recording's.
  if (GlobalVars().Mode != companionMode_) {
    if (companionVideo_.empty() || !ShowRecording(companionVideo_)) TellNoCompanion(companionOwed_);
    companionOwed_.clear();
    companionVideo_.clear();
    return;
  }
  companionAsked_ = capture_->CaptureFrameTo(capture::fc_JpegFile, companionOwed_);
}

// The owed picture's outcome: the video it goes with is shown once the
// picture is there. False for any other picture.
bool TfrmMain::TakeOwedCompanion(const String& FileName, bool Success) {
  if (!companionAsked_ || !rtl::SameText(FileName, companionOwed_)) return false;
  const String picture = companionOwed_, video = companionVideo_;
  companionOwed_.clear();
  companionVideo_.clear();
  companionAsked_ = false;
  if (!Success && video.empty() && recordingOpen_) {
    // The recording's end makes one of its first frame, or tells.
    companionFailed_ = picture;
  } else if (!Success && video.empty()) {
    TellNoCompanion(picture);
  } else if (!Success) {
    if (!ShowRecording(video)) TellNoCompanion(picture);
  } else if (!video.empty()) {
    // Asked for before the video got its stamped name: it follows it.
    const String companion = CompanionPictureOf(video);
    if (rtl::SameText(companion, picture) || rtl::RenameFile(picture, companion)) ShowNewMedia(companion, video, true);
  }
  return true;
}

// Told in the hint window: the recording itself is there, only its
// picture (and so its thumbnail) is missing.
void TfrmMain::TellNoCompanion(const String& picture) {
  String why;
  const String report = TakeComponentReport();
  if (FolderWritable(rtl::ExtractFilePath(picture), &why)) why = report.empty() ? String("?") : report;
  // The text names the picture once; the component's report names it too.
  for (size_t at; (at = why.find(": " + picture)) != String::npos;) why.erase(at, picture.size() + 2);
  ShowErrorHint(Handle(), FormatLanguageText(MSG_MAIN_NOCOMPANION(), {picture, why}) + "\r");
}

// A recording now under its final name: its companion picture, named
// after the recording's first name, takes the final one, and the column
// shows the video once the picture is there.
void TfrmMain::CompanionFollows(const String& before, const String& video, bool owed) {
  const String companion = CompanionPictureOf(video);
  // Listed under its first name by a refresh while it was compressed, its
  // slot would name a file that is gone: a click showed an empty panel.
  if (!rtl::SameText(before, video) && !rtl::FileExists(before))
    for (int32_t i = 0; i < imvViewer->GetImageCount(); ++i) {
      if (!rtl::SameText(MediaFileOfSlot(i), before)) continue;
      imvViewer->SetImageFileName(i, companion);
      if (imaging::TIKMText* text = imvViewer->GetImageBottomText(i)) text->SetCaption(rtl::Utf8ToWide(NameOf(video)));
      imvViewer->Invalidate();
    }
  if (owed) {
    // Still to be taken: it goes under the final name, and the video
    // shows once it is there.
    companionVideo_ = video;
    if (!companionAsked_) companionOwed_ = companion;
    return;
  }
  const String taken = CompanionPictureOf(before);
  if (!rtl::SameText(taken, companion) && rtl::FileExists(taken)) rtl::RenameFile(taken, companion);
  // A picture that failed is mended by the one of the first frame: nothing
  // is missing to tell of.
  if (ShowRecording(video) && !companionFailed_.empty()) {
    companionFailed_.clear();
    TakeComponentReport();
  }
}

bool TfrmMain::ShowRecording(const String& video) {
  const String picture = CompanionPictureOf(video);
  const bool pictured = rtl::FileExists(picture) || PictureOfFirstFrame(video, picture, VidCap->JPEGQuality());
  ShowNewMedia(picture, video, true);
  return pictured;
}

// What a recording that failed left is a recording like any other: kept
// under a stamped name, its picture beside it, so the column lists it; the
// user is told once why, and where it is.
void TfrmMain::KeepUnfinishedRecording(const String& FileName, rtl::TDateTime endedAt, bool owed) {
  const String why = TakeComponentReport();
  const String kept = KeepRecording(FileName, endedAt != 0 ? endedAt : rtl::Now());
  // The picture was taken under the recording's own name, which a capture
  // file of another name does not share.
  const String pictured = !rtl::FileExists(CompanionPictureOf(FileName)) && !RecordingFileName.empty() &&
                                  rtl::FileExists(CompanionPictureOf(RecordingFileName))
                              ? RecordingFileName
                              : FileName;
  if (!rtl::SameText(ExtensionOf(kept), ".rec")) CompanionFollows(pictured, kept, owed);
  // A capture file of a recording to be compressed after it holds the
  // pictures as they came: the user hears what was kept is that.
  String uncompressed;
  if (rtl::SameText(ExtensionOf(FileName), ".rec") && CompressesAfterRecording()) {
    uncompressed = " " + FormatLanguageText(MSG_MAIN_KEPTUNCOMPRESSED(),
                                            {std::to_string(std::max<int64_t>(0, rtl::FileSize(kept)) >> 20)});
    // Cut by a full disk, while it recorded or while it was compressed,
    // not by a compressor that fails: a later start, with room made,
    // compresses it as the stop would have.
    if (!diskFullFolder_.empty() && rtl::SameText(ExtensionOf(kept), ".avi"))
      if (const int64_t neededMB = MarkUncompressed(kept, GlobalVars().MinFreeSpace); neededMB > 0)
        uncompressed += " " + FormatLanguageText(MSG_MAIN_COMPRESSEDATNEXTSTART(), {std::to_string(neededMB)});
  }
  if (!diskFullFolder_.empty())
    QueueCaptureProblem(FormatLanguageText(std::exchange(diskFullCompressing_, false) ? MSG_MAIN_DISKFULLCOMPRESSING()
                                                                                      : MSG_MAIN_DISKFULLKEPT(),
                                           {std::exchange(diskFullFolder_, String()), kept}) +
                        uncompressed);
  else
    QueueCaptureProblem(FormatLanguageText(MSG_MAIN_RECORDINGKEPT(), {ReasonInSentence(why), kept}) + uncompressed);
}

void TfrmMain::VidCapRecordingCompleted(TObject*, const String& FileName, bool Success) {
  TGlobalVars& g = GlobalVars();
  // A recording that did not complete (a re-encoding that failed or was
  // stopped, a full disk) is named by what holds it, its capture file or
  // its own file: kept, it takes a stamped name of its own, so nothing
  // else takes its place and no later start takes it for a crash's.
  const bool owed = !companionOwed_.empty() && rtl::SameText(companionOwed_, CompanionPictureOf(FileName));
  const rtl::TDateTime endedAt = std::exchange(recordingEndedAt_, 0);
  if (Success) {
    const String video = StampedFileName(FileName, endedAt != 0 ? endedAt : rtl::Now());
    if (rtl::RenameFile(FileName, video)) CompanionFollows(FileName, video, owed);
    if (!captureFileLeft_.empty()) rtl::DeleteFile(std::exchange(captureFileLeft_, String()));
  } else {
    // A recording that failed is over, whether or not Stop was pressed: the
    // component ends one whose file the system refused. The window goes
    // back to previewing below.
    if (CaptureState == 1) {
      CaptureState = 0;
      timerFreeSpaceDetection->SetEnabled(false);
    }
    // A recording written under its own name that the writer could not
    // end (a full disk) is ended with what it holds, as the next start
    // would end it; cut before its first frame, it holds nothing.
    if (!rtl::SameText(ExtensionOf(FileName), ".rec") && rtl::FileExists(FileName) &&
        FinishCut(FileName, ContainerExtension(FileName)).empty)
      rtl::DeleteFile(FileName);
    if (!rtl::FileExists(FileName)) {
      // A recording that failed has no picture owed any more.
      if (owed) {
        companionOwed_.clear();
        companionVideo_.clear();
        companionAsked_ = false;
      }
      // Nothing was recorded (a camcorder whose tape never played): no file
      // is left to look like a recording, nor its companion picture. That
      // is the one thing to tell: the component's report names its
      // internal capture file, and a picture beside nothing is no loss.
      rtl::DeleteFile(CompanionPictureOf(FileName));
      TakeComponentReport();
      companionFailed_.clear();
      // Only a camcorder withholds its picture (its tape stopped); another
      // device's recording was stopped before its first picture came. A
      // full disk is the reason, told below.
      if (diskFullFolder_.empty())
        QueueCaptureProblem(
            FormatLanguageText(MSG_MAIN_NOTHINGRECORDED(),
                               {GlobalVars().Mode == mmDV ? MSG_MAIN_NOPICTURE() : MSG_MAIN_STOPPEDBEFOREPICTURE()}));
    } else {
      KeepUnfinishedRecording(FileName, endedAt, owed);
    }
  }
  if (!diskFullFolder_.empty())
    QueueCaptureProblem(FormatLanguageText(MSG_MAIN_DISKFULL(), {std::exchange(diskFullFolder_, String())}));
  recordingOpen_ = false;
  diskFullCompressing_ = false;
  captureFileLeft_.clear();
  if (!companionFailed_.empty()) TellNoCompanion(std::exchange(companionFailed_, String()));
  // With re-encoding after recording the preview came back when the
  // re-encoding ended. A recording without one (nothing in it, a job that
  // never ran) brings it back here, or the window kept the look of a
  // recording that is over, with no picture.
  const bool reencoded = std::exchange(reencodingSeen_, false);
  if ((!CompressesAfterRecording() || (!reencoded && CaptureState != 1)) && PreviewWanted()) {
    SetCaptureButtons(0);
    capture_->StartPreview();
  }
  ScrollToEnd(imvViewer, true);
  capture_->SetRecordingOnMotion_Enabled(false);
  g.AlarmRecording = false;
  recordingEndAwaited_ = false;
  // Ended and kept as it is to stay: its note has served. A file still
  // left to finish (one that could not take its stamp) stays noted.
  state::KeepNotedRecordings(&StillToRecover);
  notedUnmade_.clear();
}

void TfrmMain::VidCapPreviewStarted(TObject*) {
  SetCaptureButtons(0);
  AskOwedCompanion();
}

void TfrmMain::actShotFrameExecute(TObject*) { TakeSnapshot(); }

void TfrmMain::TakeSnapshot() {
  // A stopped tape sends no picture: the snapshot would wait for the next
  // frame and be taken, unasked, whenever the tape next plays. The user
  // hears it at once instead, as Start does.
  if (DVTapeStopped()) {
    TellCaptureProblem(MSG_MAIN_TAPESTOPPEDSNAPSHOT());
    return;
  }
  TakeComponentReport();
  capture_->SetBurstType(PictureKind(GlobalVars()));
  capture_->SetBurstMode(true);
}

// F3 takes a snapshot wherever the mode's snapshot button is enabled; the
// rename command, which shares the key, acts only in the browser.
void TfrmMain::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (Key != win::VK_F3) return;
  controls::TPbButton* shot = nullptr;
  switch (GlobalVars().Mode) {
    case mmDV: shot = btnDVShotFrame; break;
    case mmTV: shot = btnTVShotFrame; break;
    case mmOD: shot = btnODShotFrame; break;
    case mmBF: shot = btnBFShotFrame; break;
    default: break;
  }
  if (shot && shot->Enabled()) TakeSnapshot();
}

void TfrmMain::VidCapFrameCaptureCompleted(TObject*, const capture::TFrameData&, TFrameCaptureDest,
                                           const String& FileName, bool Success) {
  if (TakeOwedCompanion(FileName, Success)) return;
  // A recording's companion picture is no snapshot of its own; one that
  // could not be written is told, not passed over.
  String video;
  if (FindCompanionVideo(FileName, video) ||
      rtl::SameText(WithoutExtension(FileName), WithoutExtension(RecordingFileName))) {
    // While the recording is open it may yet end empty; then that alone
    // is told.
    if (!Success && recordingOpen_)
      companionFailed_ = FileName;
    else if (!Success)
      TellNoCompanion(FileName);
    AskOwedCompanion();
    return;
  }
  if (!Success) {
    // No slot for a file that was not written. The burst's other frames
    // would fail the same way: it ends, and the user is told once.
    capture_->SetBurstMode(false);
    const String folder = FileName.empty() ? VidCap->StoragePath() : rtl::ExtractFilePath(FileName);
    String why;
    const String report = TakeComponentReport();
    if (FolderWritable(folder, &why)) why = report.empty() ? String("?") : report;
    TellCaptureProblem(FormatLanguageText(MSG_MAIN_SNAPSHOTNOTSAVED(), {folder, why}));
  } else {
    ShowNewMedia(FileName, FileName, false);
  }
  ScrollToEnd(imvViewer, false);
  // The picture taken frees the component for the one still owed.
  AskOwedCompanion();
}

void TfrmMain::btnDVCommandClick(TObject*) {
  const TPoint p = btnDVCommand->ClientToScreen(TPoint{0, 0});
  mnuDVCommand->Popup(p.x, p.y);
}

void TfrmMain::SendDVCommand(TObject* Sender) {
  if (auto* item = dynamic_cast<TMenuItem*>(Sender)) capture_->DVCommand(static_cast<int32_t>(item->Tag()));
}

// The hint says no picture comes; it shows only while that is so.
void TfrmMain::VidCapDVCommandCompleted(TObject*, int32_t NewStateValue, const String&) {
  dvTapeMode_ = NewStateValue;
  // A stopped deck sends nothing: whatever moves the tape next must show
  // its first picture before the hint goes.
  if (NewStateValue == mg::ED_MODE_STOP) dvPictureSeen_ = false;
  UpdateDVPlayHint();
}

// Playing, the camcorder sends its tape; stopped, it sends nothing, and a
// picture straggling in after the tape stopped does not take the hint
// away. In the other modes (winding, shuttle, a still) and before the
// mode is told (the first entry, a camcorder without a transport) the
// pictures tell: a camcorder that shows the tape as it winds has the
// picture on the screen, and the hint would ask "No picture?" over it.
void TfrmMain::UpdateDVPlayHint() {
  const bool pictures = dvTapeMode_ == mg::ED_MODE_PLAY || (dvTapeMode_ != mg::ED_MODE_STOP && dvPictureSeen_);
  lblDVPlayHint->SetVisible(!pictures);
}

void TfrmMain::VidCapFrameProgress(TObject*, const capture::TFrameInfo& Info) {
  // After a clip's end the buttons rest as after Stop; a frame before the
  // last one shown since (the track bar stepped back) is a paused clip's,
  // which plays on and is snapshotted as any.
  if (clipEndShown_ && GlobalVars().Mode == mmBF && Info.FrameNumber < trkPlayProccess->Max()) SetPlayerButtons(3);
  if (GlobalVars().Mode != mmDV || dvPictureSeen_ || dvTapeMode_ == mg::ED_MODE_STOP) return;
  dvPictureSeen_ = true;
  UpdateDVPlayHint();
}

void TfrmMain::VidCapReencodingStarted(TObject*, const String& SourceFile, const String& DestFile) {
  // Killed while it compresses, the program leaves the compressed file
  // cut beside the whole capture file: both are this recording's.
  NoteRecordingUnderWay({SourceFile, DestFile});
  reencodingSeen_ = true;
  // A recording the component ended by itself ends as its job starts.
  if (recordingOpen_ && recordingEndedAt_ == 0) recordingEndedAt_ = rtl::Now();
  if (!reencodingWindow_) {
    auto* window = new TfrmWaiting(nullptr);
    window->AfterConstruction();
    // Freed with the program's other forms; forgotten when it goes.
    window->OnDestroy = [this, window](TObject*) {
      if (reencodingWindow_ == window) reencodingWindow_ = nullptr;
    };
    reencodingWindow_ = window;
  }
  SetEnabled(false);
  reencodingWindow_->SetStatusText(IDS_WAITING_LABEL_INFO());
  // At the bottom right, as the other progress windows: every alarm
  // recording ends in a re-encoding, and a window in the middle of the main
  // window would cover the picture each time.
  workerStatus_->PlaceProgressWindow(reencodingWindow_, 1);
  reencodingWindow_->Show();
}

void TfrmMain::VidCapReencodingProgress(TObject*, const capture::TProgressInfo& ProgressInfo) {
  NoteMadeRecordingFiles();
  if (!reencodingWindow_) return;
  reencodingWindow_->SetStatusText(std::to_string(ProgressInfo.Percent) + MSG_MAIN_COMPELETEDPERCENT());
  workerStatus_->KeepProgressWindowClear(reencodingWindow_);
}

void TfrmMain::VidCapReencodingCompleted(TObject*, const String& SourceFile, const String& DestFile, bool Success) {
  // The capture file is deleted only once the re-encoded file replaced it;
  // after a failure it is the only copy of the recording. A recording's
  // capture file goes only once the recording has its stamped name: killed
  // in between (the preview starts here), the program leaves the two, and
  // the next start keeps the whole recording stamped with the capture
  // file's last frame; without the capture file the recording stayed
  // unstamped, never listed.
  if (Success) {
    if (recordingOpen_)
      captureFileLeft_ = SourceFile;
    else
      rtl::DeleteFile(SourceFile);
  } else if (!DestFile.empty() && !rtl::SameText(SourceFile, DestFile) && rtl::FileExists(SourceFile)) {
    // What the compression wrote before it gave up (a full disk, a
    // compressor that failed) is part of what the capture file holds
    // whole, which is kept: left under the recording's name, it was one
    // more, shorter recording, and a later start took it for one a crash
    // cut.
    rtl::DeleteFile(DestFile);
  }
  if (PreviewWanted()) {
    capture_->StartPreview();
    SetCaptureButtons(0);
  }
  SetEnabled(true);
  if (reencodingWindow_) reencodingWindow_->Hide();
}

void TfrmMain::UpdateAutoShotTimer() {
  FollowAutoShotInterval();
  tmrAutoShotFrame->SetEnabled(GlobalVars().EnableAutoShotFrame);
  // Each run of timed snapshots may tell the stopped tape once more.
  autoShotTapeTold_ = false;
}

void TfrmMain::FollowAutoShotInterval() {
  const int32_t seconds = std::clamp<int32_t>(GlobalVars().AutoShotFrameInterval, 1, 24 * 60 * 60);
  // The timer counts afresh from a changed interval, so the next picture
  // comes one new interval after the change, not on the old schedule.
  tmrAutoShotFrame->SetInterval(static_cast<uint32_t>(seconds) * 1000);
}

void TfrmMain::tmrAutoShotFrameTimer(TObject*) {
  const TGlobalVars& g = GlobalVars();
  if (!g.EnableAutoShotFrame || CaptureState == 2 || !IsCaptureMode(g.Mode)) return;
  // Told as the Snapshot button tells it, but once: every tick would put
  // the same message up again while the tape stays stopped. The ticks go on
  // and take pictures again once the tape plays. Left untold, the timed
  // snapshot waited for a frame and failed as if the folder were at fault.
  if (DVTapeStopped()) {
    if (!std::exchange(autoShotTapeTold_, true)) TellCaptureProblem(MSG_MAIN_TAPESTOPPEDSNAPSHOT());
    return;
  }
  capture_->CaptureFrameTo(PictureKind(g), "");
}

}  // namespace app
