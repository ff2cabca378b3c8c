#pragma once
// The main window: a borderless, picture-skinned window with a start page
// and four working modes (DV capture, TV tuner capture, capture from other
// devices with motion detection, and the media browser).
//
// The window is split by concern: MainUnit.cpp builds the controls, menus,
// actions and timers; MainUnitStartup.cpp holds the creation steps, the
// title, the language menu and the close command; MainUnitModes.cpp the mode
// commands and the capture buttons; MainUnitCommands.cpp the small window
// commands (help, about, dragging, full screen, the settings openers);
// MainUnitCapture.cpp recording, snapshots, tape commands, timed snapshots
// and re-encoding; MainUnitOverlay.cpp the bitmap overlay on each frame;
// MainUnitBrowser.cpp the thumbnail column with its folders, albums and
// filters; MainUnitFiles.cpp the file actions and the album commands;
// MainUnitPlayback.cpp the slide show and the player buttons.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/PictureAhead.h"
#include "app/ShellOpen.h"
#include "app/StartupRecovery.h"
#include "capture/VidCap.h"
#include "controls/fc/FcRadChk.h"
#include "controls/pb/PbButton.h"
#include "controls/sty/STYComboBox.h"
#include "controls/sty/STYImagePanel.h"
#include "controls/sty/STYSkinForm.h"
#include "imaging/views/ikmview.h"
#include "platform/mg/StillPictures.h"
#include "platform/mg/ffmpeg/FfCompressFile.h"
#include "platform/forms/Actions.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/forms/Timers.h"
#include "state/Globals.h"
#include "state/RecordingNotes.h"
#include "state/SettingsStore.h"

namespace alarms {
class TAlarmHost;
class TMotionAlarm;
class TfrmMotionDetection;
}  // namespace alarms

namespace state {
class TfrmWaiting;
}  // namespace state

namespace app {

using rtl::String;

class TWorkerStatus;
class TAlarmWorkers;
class TfrmHint;

// The name under a start page button. A translation may run longer than
// the button is wide: the name wraps at its blanks, and a word too long
// for a line is broken there rather than drawn past the label's edges,
// where it would be cut off on both sides.
class THomeCaption : public forms::TLabel {
public:
  using forms::TLabel::TLabel;
  // The widest word of the caption, drawn in its font.
  int WidestWord();
  // The height the caption's lines take at `width`.
  int LinesHeight(int width);

protected:
  void DoDrawText(forms::TRect& r, win::UINT flags) override;

private:
  forms::TRect Measured(int width, win::UINT flags);
};

// The component calls the main window makes, gathered in one place: the
// order of these calls is what the modes and the close command promise,
// so a test can put a recorder in between. Every call goes to `vidCap`.
class TMainCapture {
public:
  explicit TMainCapture(capture::TVidCap* vidCap) : v_(vidCap) {}
  virtual ~TMainCapture() = default;
  capture::TVidCap* VidCap() const { return v_; }

  virtual bool StartPreview() { return v_->StartPreview(); }
  virtual bool Stop() { return v_->Stop(); }
  virtual void StopPreview() { v_->StopPreview(); }
  virtual void StopRecording() { v_->StopRecording(); }
  virtual void StopPlayer() { v_->StopPlayer(); }
  virtual void SetMotionDetector_Enabled(bool v) { v_->SetMotionDetector_Enabled(v); }
  virtual bool MotionDetector_SetGridSize(int32_t cols, int32_t rows) {
    return v_->MotionDetector_SetGridSize(cols, rows);
  }
  virtual void MotionDetector_SetGlobalSensitivity(int32_t v) { v_->MotionDetector_SetGlobalSensitivity(v); }
  virtual int32_t GetVideoWidth() { return v_->GetVideoWidth(); }
  virtual int32_t GetVideoHeight() { return v_->GetVideoHeight(); }
  virtual void SetVideoDevice(int32_t i) { v_->SetVideoDevice(i); }
  virtual void SetAudioDevice(int32_t i) { v_->SetAudioDevice(i); }
  virtual int32_t FindVideoDevice(const String& name) { return v_->FindVideoDevice(name); }
  virtual int32_t FindAudioDevice(const String& name) { return v_->FindAudioDevice(name); }
  virtual void SetStoragePath(const String& path) { v_->SetStoragePath(path); }
  virtual void SetDisplay_FullScreen(bool v) { v_->SetDisplay_FullScreen(v); }
  virtual bool StartRecording() { return v_->StartRecording(); }
  virtual void SetAutoFilePrefix(const String& v) { v_->SetAutoFilePrefix(v); }
  virtual void SetRecordingOnMotion_Enabled(bool v) { v_->SetRecordingOnMotion_Enabled(v); }
  virtual bool CaptureFrameTo(capture::TFrameCaptureDest dest, const String& fileName) {
    return v_->CaptureFrameTo(dest, fileName);
  }
  virtual void SetBurstType(capture::TFrameCaptureDest v) { v_->SetBurstType(v); }
  virtual void SetBurstMode(bool v) { v_->SetBurstMode(v); }
  virtual bool BurstMode() { return v_->BurstMode(); }
  virtual bool DVCommand(int32_t command) { return v_->DVCommand(command); }
  virtual int32_t DVTransportMode() { return v_->DVTransportMode(); }
  virtual void SetPlayerFileName(const String& v) { v_->SetPlayerFileName(v); }
  virtual void SetAutoStartPlayer(bool v) { v_->SetAutoStartPlayer(v); }
  virtual bool OpenPlayer() { return v_->OpenPlayer(); }
  virtual void RunPlayer() { v_->RunPlayer(); }
  virtual void PausePlayer() { v_->PausePlayer(); }
  virtual void RunPlayerBackwards() { v_->RunPlayerBackwards(); }
  virtual void FastBackwardPlayer() { v_->FastBackwardPlayer(); }
  virtual void FastForwardPlayer() { v_->FastForwardPlayer(); }
  virtual void SetPlayerPosition(int64_t position) { v_->SetPlayerPosition(position); }

private:
  capture::TVidCap* v_;
};

// A user's event of the main window held while a recording starts or
// stops (TfrmMain::HoldWhileRecordingToggles): asked then, `command` runs
// once the toggle has ended, with what it was first asked with; asked
// again before that, it still runs once. `key` names it.
template <typename... Args>
struct HeldEvent {
  std::function<void(forms::TObject*, Args...)> command;
  const void* key;
  std::function<bool(const void*, std::function<void()>)> hold;
  void operator()(forms::TObject* sender, Args... args) const {
    if (hold(key, [command = command, sender, args...]() mutable { command(sender, args...); })) return;
    command(sender, args...);
  }
};

template <typename... Args>
bool IsHeldEvent(const std::function<void(forms::TObject*, Args...)>& event) {
  return event.template target<HeldEvent<Args...>>() != nullptr;
}

class TfrmMain : public forms::TForm {
public:
  // Builds every control, menu, action and timer; the creation steps run
  // from OnCreate (FormCreate).
  explicit TfrmMain(forms::TComponent* owner);
  ~TfrmMain() override;

  // ---- controls, back to front ------------------------------------------
  controls::TstySkinForm* imgMain = nullptr;
  forms::TImage* imgSoftName = nullptr;
  forms::TLabel* lblMainTitle = nullptr;
  forms::TImage* ImagMotionDetection = nullptr;

  controls::TstyImagePanel* pnlHome = nullptr;
  forms::TLabel* lblWhatToDo = nullptr;
  forms::TLabel* lblExplain = nullptr;
  controls::TPbButton* btnDV = nullptr;
  controls::TPbButton* btnTV = nullptr;
  controls::TPbButton* btnOD = nullptr;
  controls::TPbButton* btnBF = nullptr;
  // The names of the four start buttons, under them.
  THomeCaption* lblHomeDV = nullptr;
  THomeCaption* lblHomeTV = nullptr;
  THomeCaption* lblHomeOD = nullptr;
  THomeCaption* lblHomeBF = nullptr;

  controls::TstyImagePanel* pnlDV = nullptr;
  controls::TstyImagePanel* pnlPathCommand = nullptr;
  controls::TstyComboBox* cmbPath = nullptr;
  controls::TPbButton* btnNewPath = nullptr;
  controls::TPbButton* btnSelectPath = nullptr;
  controls::TPbButton* btnRenamePath = nullptr;
  controls::TPbButton* btnDeletePath = nullptr;
  // The thumbnail view's place: imvViewer takes its bounds.
  controls::TstyImagePanel* pnlViewerPlace = nullptr;
  controls::TstyImagePanel* pnlBrowseCommand = nullptr;
  controls::TPbButton* btnShowAll = nullptr;
  controls::TPbButton* btnShowImage = nullptr;
  controls::TPbButton* btnShowVideo = nullptr;
  controls::TstyImagePanel* pnlWorkSpace = nullptr;
  controls::TstyImagePanel* pnlImage = nullptr;
  capture::TVidCap* VidCap = nullptr;

  controls::TstyImagePanel* pnlDVCommand = nullptr;
  controls::TPbButton* btnDVCaptureSetting = nullptr;
  controls::TPbButton* btnDVCommand = nullptr;
  controls::TPbButton* btnDVStart = nullptr;
  controls::TPbButton* btnDVShotFrame = nullptr;
  // Below the DV buttons: a camcorder sends pictures only while its tape
  // plays, so a black picture comes with the way to start it.
  forms::TLabel* lblDVPlayHint = nullptr;
  controls::TstyImagePanel* pnlTVCommand = nullptr;
  controls::TPbButton* btnTVCaptureSetting = nullptr;
  controls::TPbButton* btnTVStart = nullptr;
  controls::TPbButton* btnTVShotFrame = nullptr;
  controls::TstyImagePanel* pnlODCommand = nullptr;
  controls::TPbButton* btnODCaptureSetting = nullptr;
  controls::TPbButton* btnODStart = nullptr;
  controls::TPbButton* btnODShotFrame = nullptr;
  controls::TPbButton* btnMotinoDetectionSetting = nullptr;
  controls::TFcCheckBox* cekBoxMotionDetection = nullptr;
  controls::TstyImagePanel* pnlBFCommand = nullptr;
  forms::TTrackBar* trkPlayProccess = nullptr;
  controls::TPbButton* btnHead = nullptr;
  controls::TPbButton* btnBack = nullptr;
  controls::TPbButton* btnPause = nullptr;
  controls::TPbButton* btnPlay = nullptr;
  controls::TPbButton* btnStop = nullptr;
  controls::TPbButton* btnRewinds = nullptr;
  controls::TPbButton* btnFastForwards = nullptr;
  controls::TPbButton* btnEnd = nullptr;
  controls::TPbButton* btnBFShotFrame = nullptr;

  controls::TPbButton* btnHome = nullptr;
  controls::TPbButton* btnEmail = nullptr;
  controls::TPbButton* btnSetting = nullptr;
  controls::TPbButton* btnDeviceSetting = nullptr;
  controls::TPbButton* btnFullScreen = nullptr;
  controls::TPbButton* btnConnect = nullptr;
  controls::TPbButton* btnHelp = nullptr;
  controls::TPbButton* btnMin = nullptr;
  controls::TPbButton* btnClose = nullptr;

  // ---- actions ------------------------------------------------------------
  forms::TActionList* ActionList = nullptr;
  forms::TAction* ActionDVCapture = nullptr;
  forms::TAction* ActionTVTunerCapture = nullptr;
  forms::TAction* ActionOtherDeviceCapture = nullptr;
  forms::TAction* ActionFileBrowse = nullptr;
  forms::TAction* ActionHome = nullptr;
  forms::TAction* ActionEmail = nullptr;
  forms::TAction* ActionPrint = nullptr;
  forms::TAction* ActionSettings = nullptr;
  forms::TAction* ActionDeviceSettings = nullptr;
  forms::TAction* ActionFullScreen = nullptr;
  forms::TAction* ActionDisconnect = nullptr;
  forms::TAction* ActionNavigate = nullptr;
  forms::TAction* ActionClose = nullptr;
  forms::TAction* ActionHelp = nullptr;
  forms::TAction* ActionOpen = nullptr;
  forms::TAction* ActionCopy = nullptr;
  forms::TAction* ActionDelete = nullptr;
  forms::TAction* ActionRename = nullptr;
  forms::TAction* ActionPlay = nullptr;
  forms::TAction* ActionRefresh = nullptr;
  forms::TAction* actShotFrame = nullptr;

  // ---- menus --------------------------------------------------------------
  forms::TPopupMenu* PopupMenuNavigate = nullptr;
  forms::TMenuItem* mniDV = nullptr;
  forms::TMenuItem* mniTV = nullptr;
  forms::TMenuItem* mniOD = nullptr;
  forms::TMenuItem* mniBF = nullptr;
  forms::TPopupMenu* mnuDVCommand = nullptr;
  // The sixteen tape commands, by Tag 0..15.
  forms::TMenuItem* mniDVCommands[16] = {};
  forms::TPopupMenu* mnuFile = nullptr;
  forms::TMenuItem* mniFile_Open = nullptr;
  forms::TMenuItem* mniFile_Copy = nullptr;
  forms::TMenuItem* mniFile_Cut = nullptr;
  forms::TMenuItem* mniFile_Delete = nullptr;
  forms::TMenuItem* mniFile_Rename = nullptr;
  forms::TMenuItem* mniFile_Play = nullptr;
  forms::TMenuItem* mniFile_Refresh = nullptr;
  forms::TPopupMenu* mnuSelectDeviceType = nullptr;
  forms::TMenuItem* mniSelect_DV = nullptr;
  forms::TMenuItem* mniSelect_TV = nullptr;
  forms::TMenuItem* mniSelect_OD = nullptr;
  forms::TPopupMenu* mnuHelp = nullptr;
  forms::TMenuItem* mniHelp = nullptr;
  forms::TMenuItem* mnuLanguage = nullptr;
  forms::TMenuItem* mniOnlineResources = nullptr;
  forms::TMenuItem* mniContactTechnicalSupport = nullptr;
  forms::TMenuItem* mniAbout = nullptr;

  // ---- timers -------------------------------------------------------------
  forms::TTimer* TimerShowControls = nullptr;
  forms::TTimer* tmrPlayMediaFiles = nullptr;
  forms::TTimer* tmrAutoShotFrame = nullptr;
  forms::TTimer* timerAlarmDelay = nullptr;
  forms::TTimer* timerFreeSpaceDetection = nullptr;
  forms::TTimer* timerStopRecord = nullptr;
  forms::TTimer* timerStartRecordVideo = nullptr;
  forms::TTimer* timerSendEmail = nullptr;
  forms::TTimer* timerSavePicture = nullptr;
  forms::TTimer* timerFTPUpload = nullptr;

  // ---- state --------------------------------------------------------------
  // 0 previewing, 1 recording, 2 stopped.
  uint8_t CaptureState = 0;
  String RecordingFileName;
  bool togglingRecording_ = false;
  bool toggleOwed_ = false;
  // A recording's start, and its stop, handle messages while they write
  // or finish the capture file in steps. A command run from there runs
  // inside the half-done toggle: a dialog or message box it opens runs its
  // own loop there and holds the toggle, with the preview stopped, until
  // it closes (no alarm came and no recording started or stopped while the
  // user typed in it), and a mode change, Disconnect or a new album would
  // pull the graph or the folder from under it. So no user event of the
  // window runs inside a toggle: each asked for meanwhile waits for the
  // toggle to end and then runs once, however often it was asked for, from
  // the window's own loop (Start and Stop keep their own rule,
  // `toggleOwed_`). The boxes that tell problems found meanwhile wait
  // likewise. True when `command` (known by `key`) was put off.
  bool HoldWhileRecordingToggles(const void* key, std::function<void()> command);
  // The one place that decides which events are held: every action, every
  // menu item's and control's click and double click (but Start's), the
  // window's keys, the column's keys, mouse-up and selection, and the album
  // list's change, each made a HeldEvent. Run at the end of FormCreate, once
  // every event is bound; an event bound later is bound through BindHeld.
  void HoldUserEventsWhileRecordingToggles();
  // Binds `command` to `event` (a control's own), held while a recording
  // toggles; the event's address names it, so asking twice holds it once.
  template <typename... Args>
  void BindHeld(std::function<void(forms::TObject*, Args...)>& event,
                std::function<void(forms::TObject*, Args...)> command) {
    if (!command || IsHeldEvent(command)) {
      event = std::move(command);
      return;
    }
    event = HeldEvent<Args...>{std::move(command), &event, [this](const void* key, std::function<void()> held) {
                                 return HoldWhileRecordingToggles(key, std::move(held));
                               }};
  }
  void PostHeldCommands();
  void RunHeldCommands();
  std::deque<std::pair<const void*, std::function<void()>>> heldCommands_;
  // The component's start is under way (its call has not returned): a
  // problem found now is told once the start ends.
  bool launchingRecording_ = false;
  std::unique_ptr<rtl::TStringList> PlayList;
  int32_t PlayIndex = 0;
  int32_t PlayCount = 0;
  bool NextItemDue = true;
  bool PlayIdle = true;
  // A single click's opening of a browser item is under way (it handles
  // messages while the component opens the clip), and Play was pressed
  // meanwhile: carried out once the opening, which leaves the clip
  // stopped on its first frame, is done.
  bool OpeningItem = false;
  bool PlayAfterOpening = false;

  // ---- start-up and shutdown ------------------------------------------------
  void FormCreate(forms::TObject* Sender);
  void FormShow(forms::TObject* Sender);
  void TimerShowControlsTimer(forms::TObject* Sender);
  void UpdateTitle();
  void ActionCloseExecute(forms::TObject* Sender);
  // True once the settings were saved and the component stopped.
  bool ShutDown() const { return shutDown_; }

  // ---- language -------------------------------------------------------------
  void BuildLanguageMenu();
  void SelectLanguage(forms::TObject* Sender);
  void ApplyLanguageTexts();

  // ---- modes ------------------------------------------------------------------
  void ActionDVCaptureExecute(forms::TObject* Sender);
  void ActionTVTunerCaptureExecute(forms::TObject* Sender);
  void ActionOtherDeviceCaptureExecute(forms::TObject* Sender);
  void ActionFileBrowseExecute(forms::TObject* Sender);
  void ActionHomeExecute(forms::TObject* Sender);
  void SwitchMode(state::TMainMode Mode);
  void SetToolbarVisible(bool Visible);
  void SetCaptureButtons(uint8_t State);
  void ActionDisconnectExecute(forms::TObject* Sender);
  void btnDVMouseEnter(forms::TObject* Sender);
  void btnDVMouseExit(forms::TObject* Sender);
  void cekBoxMotionDetectionClick(forms::TObject* Sender);
  // Gives the motion detector the alarms' grid (one cell per video pixel)
  // and the chosen sensitivity, so every level it reports is on the scale
  // of the alarm line.
  void UseAlarmMotionGrid();
  // Opens the motion-detection settings window (one at a time, freed when
  // it closes).
  void btnMotinoDetectionSettingClick(forms::TObject* Sender);
  alarms::TfrmMotionDetection* MotionDetectionWindow() const { return motionDetectionWindow_; }
  // An alarm action switched off without the user (a failed delivery, a
  // full disk) is unticked in the settings window when one is open.
  void ActionSwitchedOff(int page);

  // Moves the data root below the folder `Base`: the folders of the new
  // root, the component's storage folder for the current mode, the free
  // space and the album list. Called by the dialogs that choose a folder.
  void ChangeStorageRoot(const String& Base);
  // Writes the settings file now, as a confirmed settings dialog asks;
  // nothing once the program is ending (Close writes it then).
  void SaveConfirmedSettings();
  // Writes the bound devices' own settings (the video size among them) to
  // the component's store now, as the settings file is written.
  void SaveConfirmedDeviceSettings();

  // ---- window commands ----------------------------------------------------------
  void ActionNavigateExecute(forms::TObject* Sender);
  void ActionHelpExecute(forms::TObject* Sender);
  void btnHelpClick(forms::TObject* Sender);
  void mniOnlineResourcesClick(forms::TObject* Sender);
  void mniContactTechnicalSupportClick(forms::TObject* Sender);
  void ActionEmailExecute(forms::TObject* Sender);
  void mniAboutClick(forms::TObject* Sender);
  void btnMinClick(forms::TObject* Sender);
  void ActionFullScreenExecute(forms::TObject* Sender);
  void VidCapDblClick(forms::TObject* Sender);
  void ToggleFullScreen();
  // The bitmap overlay, drawn on each frame on the media graph's
  // streaming thread.
  void VidCapFrameOverlayUsingDC(forms::TObject* Sender, const capture::TFrameInfo& FrameInfo, win::HDC Dc);
  // The overlays go on the frames of the capture modes only; `M` is the
  // mode being entered. Called by every mode switch and after the
  // settings dialog, which may have switched the text overlay on.
  void OverlayFollowsMode(state::TMainMode M);
  void ActionSettingsExecute(forms::TObject* Sender);
  void ActionDeviceSettingsExecute(forms::TObject* Sender);
  // Chosen: the size list's line the dialog left chosen ("" for Default),
  // read before the preview starts, since the capture control's selection
  // follows the size the device gives once it has refused one.
  void TellVideoSizeNotTaken(const String& Chosen);
  void ActionPrintExecute(forms::TObject* Sender);
  // Every dragging handler: the borderless window moves with the pointer.
  void StartWindowDrag();
  // The capture settings dialog of each capture mode's panel.
  void btnDVCaptureSettingClick(forms::TObject* Sender);
  void btnTVCaptureSettingClick(forms::TObject* Sender);
  void btnODCaptureSettingClick(forms::TObject* Sender);
  void OpenCaptureSettings();

  // ---- capture: recording, snapshots, tape commands, re-encoding ---------------
  // Starts a recording into the mode's album when none runs, else stops it.
  // A toggle asked for while one is under way is carried out after it.
  void ToggleRecording();
  void ToggleRecordingNow();
  // The folder the running (or last) recording is written to: the one whose
  // free space the start measured and the free-space watch measures.
  const String& RecordingFolder() const { return recordingFolder_; }
  void btnStartClick(forms::TObject* Sender);
  // A burst of snapshots into the component's storage folder.
  void TakeSnapshot();
  void actShotFrameExecute(forms::TObject* Sender);
  void FormKeyDown(forms::TObject* Sender, uint16_t& Key, forms::TShiftState Shift);
  void VidCapRecordingStarted(forms::TObject* Sender, const String& FileName);
  void VidCapRecordingCompleted(forms::TObject* Sender, const String& FileName, bool Success);
  void VidCapPreviewStarted(forms::TObject* Sender);
  void VidCapFrameCaptureCompleted(forms::TObject* Sender, const capture::TFrameData& FrameData,
                                   capture::TFrameCaptureDest DestType, const String& FileName, bool Success);
  void btnDVCommandClick(forms::TObject* Sender);
  void SendDVCommand(forms::TObject* Sender);
  void VidCapDVCommandCompleted(forms::TObject* Sender, int32_t NewStateValue, const String& NewStateLabel);
  // A picture came from the device (the component reports each frame).
  void VidCapFrameProgress(forms::TObject* Sender, const capture::TFrameInfo& FrameInfo);
  // Notes the files of the recording under way, for a start after the
  // program died to finish them; a note that cannot be written is told
  // once.
  void NoteRecordingUnderWay(const std::vector<String>& files);
  void NoteMadeRecordingFiles();
  void VidCapReencodingStarted(forms::TObject* Sender, const String& SourceFile, const String& DestFile);
  void VidCapReencodingProgress(forms::TObject* Sender, const capture::TProgressInfo& ProgressInfo);
  void VidCapReencodingCompleted(forms::TObject* Sender, const String& SourceFile, const String& DestFile,
                                 bool Success);
  void tmrAutoShotFrameTimer(forms::TObject* Sender);
  // The component's failures (kept for the message that tells them), the
  // loss of its device and a disk that ran full while recording.
  void VidCapLog(forms::TObject* Sender, capture::TLogType LogType, const String& Severity, const String& InfoMsg);
  void VidCapDeviceLost(forms::TObject* Sender);
  void VidCapDiskFull(forms::TObject* Sender);
  // The last error the component reported since the previous call; with
  // `diskFull`, whether one of them was its refusal for want of space.
  String TakeComponentReport(bool* diskFull = nullptr);
  // Timed snapshots run while they are switched on, at the interval the
  // settings give (seconds).
  void UpdateAutoShotTimer();
  // A new interval from the settings takes over from the change: the timer
  // starts again with it. An unchanged interval leaves the run as it is.
  void FollowAutoShotInterval();
  // The re-encoding progress window, once a re-encoding has shown it.
  state::TfrmWaiting* ReencodingWaitingWindow() const { return reencodingWindow_; }

  // The calls on the component; a test may put a recorder in its place.
  TMainCapture& Capture() { return *capture_; }
  void SetCapture(std::unique_ptr<TMainCapture> c) { capture_ = std::move(c); }

  void SetHintWindow(TfrmHint* hint);
  // The screen rectangles of the buttons, lists, check boxes and sliders
  // the user can work now; pop-ups keep clear of them.
  std::vector<forms::TRect> ControlRects() const;
  TWorkerStatus* WorkerStatus() const { return workerStatus_.get(); }
  // The motion alarm: the motion events, the alarm timers and actions.
  alarms::TMotionAlarm* MotionAlarm() const { return motionAlarm_.get(); }
  // The alarm mail and upload workers, started by their timers.
  TAlarmWorkers* AlarmWorkers() const { return alarmWorkers_.get(); }
  void timerSendEmailTimer(forms::TObject* Sender);
  void timerFTPUploadTimer(forms::TObject* Sender);

  void Dispatch(forms::TMessage& message) override;

  // ---- media browser: folders, albums, filters (MainUnitBrowser.cpp) ----------
  // The thumbnail column of the working area.
  imaging::TImgKitMView* imvViewer = nullptr;
  // Adds a slot at the end showing `Picture` (loaded in the background when
  // the slot comes into view), with `Caption` under it; the view selects
  // it, unless `Select` is false.
  void AppendMediaSlot(const String& Picture, const String& Caption, bool Select = true);
  // Appends the slots of one folder (and its sub-folders when Recursive).
  void ScanMediaFolder(uint8_t Filter, const String& Folder, bool Recursive);
  // Appends the slots of the mode's current album; the caller clears first.
  void ShowMediaFolder(state::TMainMode Mode);
  void FillAlbumCombo(state::TMainMode m);
  void cmbPathChange(forms::TObject* Sender);
  void ShowAllMedia();
  void ShowPicturesOnly();
  void ShowVideosOnly();
  void RefreshBrowser();
  void SelectBrowseSource(state::TMainMode Source);
  void btnSelectPathClick(forms::TObject* Sender);
  // The full name of the media file a slot stands for: the folder of its
  // picture and its caption.
  String MediaFileOfSlot(int32_t index) const;
  // A new recording (its companion picture and its name) or snapshot
  // joins the column when the mode's filter shows its kind; a recording
  // also only when it lies in a folder the column shows (as a refresh
  // would show it: an alarm recording too, while "All" shows the alarm
  // folders).
  void ShowNewMedia(const String& Picture, const String& Caption, bool IsVideo);
  // Whether a refresh of the column would list the files of `folder`.
  bool ColumnShowsFolder(const String& folder) const;
  // In the browser the marked thumbnail is the file the player panel
  // shows, or none: the view marks each slot it adds, which would mark a
  // file the panel does not show.
  // A shown file that is no longer in the column's folders (another
  // source or album, a deleted album, a file gone from the disk) is shown
  // no more; one a filter only hides stays.
  void MarkShownFile();
  // The browser's panel shows no file: dark, with the player's buttons
  // resting, as the browser opens.
  void ShowNoFile();
  // A file, or a folder (ending in "/"), deleted (`to` empty), moved or
  // renamed through the program: the player and a slide show let go of it.
  void LetGoOfFile(const String& from, const String& to);
  // The media file the browser's panel shows; empty while it shows none.
  String shownFile_;
  // The clip shown has no picture (a sound named as a clip, one that
  // cannot be opened): Snapshot stays greyed, as no frame would come to
  // serve it.
  bool shownWithoutPicture_ = false;
  // The clip shown came to its end and the buttons say so; a frame shown
  // off its end since (a step back) makes it a paused clip again.
  bool clipEndShown_ = false;
  // The selection's photo, shown once its decode ahead ends (empty: none).
  String pictureToShow_;
  std::unique_ptr<TPictureAhead> picturesAhead_;
  // The window the decode's end is posted to; cleared before it goes.
  std::atomic<win::HWND> aheadWindow_{nullptr};
  static constexpr win::UINT WM_PICTUREAHEAD = 0x0400 + 54;
  void ShowPictureAhead();
  void ForgetPictureAhead();
  // The player's reader of still pictures: a photo the column's selection
  // had decoded ahead is taken as it is, any other is decoded now.
  bool ReadStillPicture(const String& file, mg::StillPicture& picture);
  // Whether a selection in the column shows its file in the panel.
  bool SelectionShown() const;
  // The shown file already told unreadable: opened again (a double click
  // after the click), it is not told again until another file was shown.
  String refusalTold_;

  // ---- file actions and albums (MainUnitFiles.cpp) ------------------------------
  void imvViewerMouseUp(forms::TObject* Sender, forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
  void imvViewerDblClick(forms::TObject* Sender);
  void imvViewerKeyDown(forms::TObject* Sender, uint16_t& Key, forms::TShiftState Shift);
  void imvViewerImageSelect(forms::TObject* Sender, int32_t Index);
  // Shows one file in the panel, a clip stopped on its first frame.
  void PreviewFile(const String& file);
  // The photos the column's selection reaches are decoded ahead, off the
  // GUI thread; the latest is shown once its decode ends.
  TPictureAhead& PicturesAhead() { return *picturesAhead_; }
  void OpenSelectedFiles();
  void CopySelectedFiles();
  // Puts the files on the clipboard as copied files; false when nothing
  // could be put there.
  bool CopyFilesToClipboard(const std::vector<String>& Files);
  void DeleteSelectedFiles();
  void RenameMediaFile();
  void NewAlbum();
  void RenameAlbum();
  void DeleteAlbum();

  // ---- playback and the slide show (MainUnitPlayback.cpp) -----------------------
  void PlaySelection();
  void PlayMediaItem(const String& F);
  void SetPlayerButtons(uint8_t State);
  void DropPendingSnapshot();
  void tmrPlayMediaFilesTimer(forms::TObject* Sender);
  void VidCapPlayerEndOfStream(forms::TObject* Sender);
  void btnPlayClick(forms::TObject* Sender);
  void btnPauseClick(forms::TObject* Sender);
  void btnBackClick(forms::TObject* Sender);
  void btnStopClick(forms::TObject* Sender);
  void btnRewindsClick(forms::TObject* Sender);
  void btnFastForwardsClick(forms::TObject* Sender);
  void btnHeadClick(forms::TObject* Sender);
  void btnEndClick(forms::TObject* Sender);
  void btnBFShotFrameClick(forms::TObject* Sender);
  // Ends a running slide show without touching the component.
  void EndSlideShow();

protected:
  void DoClose(forms::TCloseAction& action) override;

private:
  // The steps of a press on Start: a stop, or the checks, the window's
  // state and the component's start of a recording.
  struct RecordingTarget;
  void StopRecordingNow(const String& userPrefix);
  std::optional<RecordingTarget> ReadyRecordingTarget();
  bool DVTapeGivesPicture();
  // In DV, the tape is stopped and sends no picture, for a recording or a
  // snapshot alike; a mode not told yet is asked of the camcorder.
  bool DVTapeStopped();
  RecordingTarget RecordingTargetOfMode();
  bool RecordingSpaceEnough(const String& folder);
  bool RecordingFolderWritable(const String& folder);
  void EnterRecordingState(const RecordingTarget& target);
  void LaunchRecording(const RecordingTarget& target, const String& userPrefix);
  void RecordingNotStarted(const String& recordingFolder);
  void TellNativeDVOnce();

  void BuildControls();
  // The areas of the window, each built back to front.
  void BuildTitleBar();
  void BuildHomePage();
  // Sizes the start buttons' names to their texts in the current language
  // and keeps the status line below them clear.
  void FitHomeCaptions();
  void BuildModeArea();
  void BuildAlbumColumn();
  void BuildVideoPanel();
  void BuildCaptureCommandPanels();
  void BuildPlayerCommandPanel();
  void BuildToolbar();
  // What a press on the window's background does: the window follows the
  // pointer.
  forms::TMouseEvent WindowDragHandler();
  void BuildActions();
  void BuildMenus();
  void BuildTimers();
  void BindCaptureEvents();
  bool CompressesAfterRecording() const;
  bool PreviewWanted() const;
  void LoadButtonPictures();
  void LoadSkinPicture(const String& fileName);
  void ModeDeviceSelection(state::TMainMode m);
  void DoCaptureMode(state::TMainMode m);
  // The mode commands' and the device settings' stop of the component,
  // which also ends a recording.
  void StopForModeChange();
  // A recording the component ended on a command other than Stop: its
  // free-space watch and the alarm's recording flags end with it.
  void EndRecordingWatch();
  bool RefuseMissingDevice(const String& names, const String& text);
  // The capture mode whose folders the browser shows.
  state::TMainMode BrowseSource() const;
  void EnableAlbumButtons();
  // A warning with an OK button, as the missing-device warning.
  void Warn(const String& text);
  // Start-up problems the user is told about once the window is up.
  void NoteStartupProblem(const String& text);
  // News for the user at start that is no problem, told once the window is up.
  void NoteStartupNotice(const String& text);
  // Hands the recordings the program's end cut off to the start's
  // recovery (TStartupRecovery), once, with what it needs of the window.
  void RunStartupRecovery();
  std::unique_ptr<TStartupRecovery> recovery_;
  // Read by the overlay handler on the streaming thread.
  std::atomic<bool> overlayOnFrames_{false};
  void CheckSkinFolder();
  // The start's lists of each mode's devices; every sound device gets the
  // level the settings file holds.
  void SortVideoDevices();
  void SortSoundDevices(int32_t level);
  void ChooseModeDevices();
  void TellStartupProblems();
  // Posted once the start page has painted; no parameters.
  static constexpr win::UINT WM_STARTUPPROBLEMS = 0x0400 + 53;
  void SaveAndStop();
  void SaveSettingsTellingOnce();
  // The user's own values of the settings a recording's start or stop
  // puts something else on for its length; what a save writes meanwhile.
  state::TUserCaptureValues lentCaptureValues_;

  std::unique_ptr<TMainCapture> capture_;
  // Capture problems are told one box at a time; what comes up while one
  // shows goes to the hint window.
  void TellCaptureProblem(const String& text);
  // Told from the message loop, not inside the component's event that
  // found it: the recording's end (its name, its picture, its place in the
  // column, the preview) goes on while the user reads.
  void QueueCaptureProblem(const String& text);
  // Tells the problems queued, in the order they came.
  void TellQueuedCaptureProblems();
  std::deque<String> queuedProblems_;
  // The folder whose disk filled during the recording that is ending: told
  // once, with where the recording is kept, when its end comes.
  String diskFullFolder_;
  // It filled after the user's Stop, as the recording was compressed: the
  // user stopped it, not the disk, and the recording is kept whole.
  bool diskFullCompressing_ = false;
  String recordingFolder_;
  // Gives a recording that could not be finished a name of its own beside
  // it (the next recording would write over its capture file), stamped
  // with `endedAt` as a stop stamps it, and answers where it is.
  String KeepRecording(const String& file, rtl::TDateTime endedAt);
  void KeepUnfinishedRecording(const String& FileName, rtl::TDateTime endedAt, bool owed);
  void CompanionFollows(const String& before, const String& video, bool owed);
  // Lists a finished recording with its picture, made from its first frame
  // when none was taken, else with the column's placeholder; true when it
  // has its picture.
  bool ShowRecording(const String& video);
  // The picture beside a recording that could not be asked for while the
  // recording ran (its start reached the window late, or an earlier
  // picture was still to be taken) is owed: asked for as soon as frames
  // flow again in the same mode, under the recording's stamped name once
  // it has one, and the video shown once it is there.
  void AskOwedCompanion();
  bool TakeOwedCompanion(const String& FileName, bool Success);
  void TellNoCompanion(const String& picture);
  String companionOwed_, companionVideo_;
  state::TMainMode companionMode_ = state::mmHome;
  // The DV tape's transport mode as the camcorder last reported it; -1
  // until it has (a device without a transport never does). Kept across
  // modes: the component reports the deck only when its mode changes, so
  // a tape left playing is not told again when DV is entered once more.
  int32_t dvTapeMode_ = -1;
  // A picture came from the camcorder since DV was entered: with the
  // tape's mode not told, that alone says the tape plays.
  bool dvPictureSeen_ = false;
  // The play hint under the DV buttons shows while no picture comes.
  void UpdateDVPlayHint();
  // Between a recording's start and its end; a companion picture that
  // failed meanwhile waits in companionFailed_ to be told with the end.
  bool recordingOpen_ = false;
  // The capture file of a recording re-encoded after it ended, deleted
  // once the recording took its stamped name.
  String captureFileLeft_;
  // A re-encoding ran for the recording that is ending.
  bool recordingNoteFailureTold_ = false;
  // Noted before they were made; noted again with their identity once
  // they are (NoteMadeRecordingFiles).
  std::vector<String> notedUnmade_;
  bool reencodingSeen_ = false;
  // When the recording under way was asked to end (0 while it runs): its
  // name is stamped with that moment, not with its completion, which a
  // re-encoding after it delays by as long as the job takes.
  rtl::TDateTime recordingEndedAt_ = 0;
  String companionFailed_;
  bool companionAsked_ = false;
  bool tellingProblem_ = false;
  // The stopped tape was told in this run of timed snapshots.
  bool autoShotTapeTold_ = false;
  std::mutex reportLock_;
  // A sound output that could not be opened, reported from the thread that
  // started its graph; the hint window tells it once per run.
  std::mutex soundLock_;
  String soundMissing_;
  bool soundMissingTold_ = false;
  void NoteAudioOutputMissing(const String& why);
  void TellAudioOutputMissing();
  // The player's refusal of a file, from the thread that opened it; told
  // from the message loop while the panel still stands for that file.
  String playerRefusal_;
  void NotePlayerRefusal(const String& report);
  void TellPlayerRefusal();
  String lastReport_;
  int reportCount_ = 0;
  bool reportDiskFull_ = false;
  // The report names the setting the user changes: it is the whole reason.
  bool reportComplete_ = false;
  std::unique_ptr<TWorkerStatus> workerStatus_;
  bool shutDown_ = false;
  // The look SetCaptureButtons last gave the buttons (0, 1 or 2); a change
  // of language shows the same look in the new texts.
  uint8_t captureLook_ = 0;
  // The record button's four faces (normal, hover, down, disabled) as it
  // starts a recording and as it stops one; the button shows the pair of
  // the state SetCaptureButtons gives it.
  std::array<std::unique_ptr<forms::TPicture>, 4> startFaces_, stopFaces_;
  void ShowRecordFaces(controls::TPbButton* button, bool stopping);
  // btnConnect's caption and hint: "Disconnect" while the component runs,
  // "   Connect" once it stopped.
  void SetConnectLook(bool running);
  std::vector<String> startupProblems_;
  // Set while a recording stopped by the program's end is still to be
  // reported finished (re-encoded when chosen, then stamped).
  bool recordingEndAwaited_ = false;
  void FinishRecordingBeforeQuit();
  // What the first start tells about where the user's files go: news, not
  // a problem, so it comes under its own title after any problems.
  String startupNotice_;
  state::TfrmWaiting* reencodingWindow_ = nullptr;
  // Set once the user knows the settings cannot be saved.
  bool settingsProblemTold_ = false;
  // The first skin picture that could not be read, for the start-up notice.
  String badSkinFile_;
  void NoteBadSkinFile(const String& path) {
    if (badSkinFile_.empty()) badSkinFile_ = path;
  }
  void BuildBrowser();
  // The root, Default folder, album folder, album index and filter byte of
  // a mode; null for the start page.
  struct AlbumSet {
    String* root;
    String* defaultFolder;
    String* album;
    int32_t* index;
    uint8_t* filter;
  };
  static std::optional<AlbumSet> AlbumSetOf(state::TMainMode m);
  void BuildMotionAlarm();
  std::unique_ptr<alarms::TAlarmHost> alarmHost_;
  std::unique_ptr<alarms::TMotionAlarm> motionAlarm_;
  // The note that a native DV recording is not compressed while recording
  // was told in this run.
  bool nativeDVTold_ = false;
  alarms::TfrmMotionDetection* motionDetectionWindow_ = nullptr;
  void BuildAlarmWorkers();
  std::unique_ptr<TAlarmWorkers> alarmWorkers_;
};

// A name without its last four characters (the extension); empty when it
// is shorter.
String WithoutLastFour(const String& name);
// The file prefix of recordings and snapshots: the language text, or
// "File" when that text cannot begin a file name.
String FilePrefix();

// What a file is to the browser, told by its last four characters.
enum TMediaKind { mkOther, mkPicture, mkVideo };
// The endings of the videos the browser lists, lower case; one list for
// telling a video, finding a picture's video and scanning a folder, so a
// picture never hides beside a video the browser does not list.
inline constexpr std::array<const char*, 4> kVideoExtensions{".avi", ".wmv", ".asf", ".mpg"};
TMediaKind MediaKindOfFile(const String& FileName);
// A picture file decoded by the reader the browser's thumbnails use, at
// full size and turned upright, as the frame the clip player shows; false
// when the reader cannot decode it, or `Cancel` was set meanwhile. Any
// thread.
bool ReadPictureForPlayer(const String& FileName, mg::StillPicture& Picture, const std::atomic<bool>* Cancel = nullptr);
// Its decode alone, into `Bitmap` in the reader's own pixel format.
bool ReadBitmapForPlayer(const String& FileName, imaging::TIKBitmap& Bitmap, const std::atomic<bool>* Cancel = nullptr);
// The companion picture of a video when it exists.
bool FindCompanionThumbnail(const String& Video, String& Companion);
// The video whose companion `Picture` is, when one exists.
bool FindCompanionVideo(const String& Picture, String& Video);
// A name the user gave an album or a file: refused when empty, "." or
// "..", or holding a path separator or a control character.
bool IsValidItemName(const String& Name);
// The clipboard's file-list block: a 20-byte header (list offset 20, drop
// point 0,0, non-client 0, wide characters) and the names in UTF-16, each
// ended by a zero character, the list by one more, then 8 zero bytes; a
// single name takes both its ends from those 8 bytes.
std::vector<uint8_t> BuildDropFiles(const std::vector<String>& Files);

// The running program's main window (set before its creation steps run).
extern TfrmMain* frmMain;

// The product's title, online page and support address.
extern const char* const PRODUCT_TITLE;
extern const char* const ONLINE_RESOURCES_URL;
extern const char* const SUPPORT_EMAIL;

}  // namespace app
