// The window's work once it is built: the settings in and out, showing and
// closing, the live meter, the pages and the buttons. Its layout is in
// MotionDetectionLayout.cpp, the address check and the test mail in
// MotionDetectionMail.cpp.
#include "alarms/MotionDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "alarms/MotionDetectionParts.h"
#include "platform/forms/Dialogs.h"
#include "platform/mg/SoundPlayer.h"
#include "platform/rtl/FilePaths.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Text.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"

namespace alarms {

using namespace forms;
using namespace state;
using namespace alarms::motionwindow;
using controls::TVxSpinEdit;

namespace motionwindow {

// Turns whatever the control holds into a usable number. NaN or infinity becomes the minimum, and
// the clamp runs only when the minimum lies below the maximum: std::clamp needs ordered bounds,
// and a control whose two bounds are equal passes a finite value through unchanged.
double SpinValue(const TVxSpinEdit* e) {
  double v = e->Value();
  if (!std::isfinite(v)) v = e->MinValue();
  if (e->MinValue() < e->MaxValue()) v = std::clamp(v, e->MinValue(), e->MaxValue());
  return v;
}

// Drops the fraction toward zero (2.9 gives 2, -2.9 gives -2) and pins the result to the int32_t
// limits before the cast, since casting a double that does not fit is undefined behaviour.
// SpinValue has already replaced NaN, which would slip past both comparisons.
int32_t SpinInt(const TVxSpinEdit* e) {
  const double v = std::trunc(SpinValue(e));
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace motionwindow

namespace {

// The seven actions' switches, in the order of the alarm-mode tree.
bool TGlobalVarsFields::*const kActionSwitches[TfrmMotionDetection::kPageCount] = {
    &TGlobalVarsFields::bSavePicture, &TGlobalVarsFields::bSendEmail,   &TGlobalVarsFields::bPlaySound,
    &TGlobalVarsFields::bRunProgram,  &TGlobalVarsFields::bRecordVideo, &TGlobalVarsFields::bFTPUpload,
    &TGlobalVarsFields::bWriteLog};

// The disk label: the file system's mount point and its free space.
String DiskInfoCaption(const String& mountPoint, int64_t freeMB) {
  return mountPoint + FormatLanguageText(IDS_MOTIONDETECTION_FreeSpace(), {freeMB});
}

}  // namespace

// A share below one keeps its leading zero ("0.72", not ".72"); no level
// at all still shows nothing.
String MotionLevelText(double level) { return level == 0 ? String() : rtl::FormatFloat("0.###", level); }

// --- Settings in and out ---------------------------------------------------

void TfrmMotionDetection::LoadFromSettings() {
  // The window opens on the sensitivity settings, with the picture page ready behind them for when
  // the alarm-mode group is shown.
  FcTreeView->FullExpand();
  FctreeAlarmMode->FullExpand();
  FcTreeView->SetSelected(nodeSensitivity);
  grpAlarmSensitivitySetting->SetVisible(true);
  grpAlarmMode->SetVisible(false);
  ShowOptionPage(pgPicture);

  TGlobalVarsFields& g = g_;
  // One index serves the switch, its tree node and its page, so kActionSwitches, ActionNodes and
  // OptionPage have to keep the same order.
  for (int i = 0; i < kPageCount; ++i)
    FctreeAlarmMode->SetNodeCheckState(ActionNodes[i],
                                       g.*kActionSwitches[i] ? controls::csChecked : controls::csUnchecked);

  VxedtAlarmLine->SetValue(g.AlarmLine);
  trkSensitivityProccess->SetValue(g.Sensitivity);
  VxEditDelay->SetValue(g.AlarmDelay);
  // Puts the marker at the stored line directly, without relying on the spin edit's change handler
  // to run.
  PlaceMarker(g.AlarmLine);

  editAlarmPictureSavePath->SetText(g.AlarmPictureSavePath);
  editVideoSavePath->SetText(g.AlarmVideoSavePath);
  // Each pair of radio buttons is filled from one flag and its negation, so exactly one of the two
  // is ticked.
  rbtnSaveEachPicture->SetChecked(g.SaveEachPicture);
  rbtnAlternationSave->SetChecked(!g.SaveEachPicture);
  // Format 0 is BMP and any other value counts as JPEG, as in WritePictures. A stored 2 would
  // therefore tick JPEG and be saved back as 1.
  rbtnPictureSaveFormatBMP->SetChecked(g.AlarmPictureSaveFormat == 0);
  rbtnPictureSaveFormatJpg->SetChecked(g.AlarmPictureSaveFormat != 0);
  rbtnSendPicture->SetChecked(g.SendPictureOrOnlyHint);
  rbtnSendHint->SetChecked(!g.SendPictureOrOnlyHint);
  rbtnMonitoringBeganRecording->SetChecked(g.MotioningBeginRecord);
  WarningLineStartRecording->SetChecked(!g.MotioningBeginRecord);
  rbtnContinuedUpload->SetChecked(g.isContinuedUpload);
  rbtnIntervalUpload->SetChecked(!g.isContinuedUpload);
  rbtnDefaultAccounts->SetChecked(g.bDefaultSend);
  rbtnCustomAccounts->SetChecked(g.bCustomSend);
  // Here each group follows its own flag; once the mail page is shown, ShowAccountGroups decides
  // again from the default-account button alone.
  grpDefaultAccounts->SetVisible(g.bDefaultSend);
  grpCustomAccounts->SetVisible(g.bCustomSend);

  {
    // The mail and upload fields are read under the lock that SaveToSettings holds when it writes
    // them, so a half-changed account is never shown.
    std::lock_guard lock(g_.SharedLock);
    editReceiveAdress->SetText(g.Mail.SendToAddress);
    editCC->SetText(g.Mail.CCAddress);
    editBCC->SetText(g.Mail.BccAddress);
    editSubject->SetText(g.Mail.subject);
    MemoBody->SetText(g.Mail.body);
    editMailSMTP->SetText(g.Mail.SMTPHost);
    VxeditPort->SetValue(g.Mail.SMTPPort);
    editSendPersonAdress->SetText(g.Mail.SendFromAddress);
    editUserName->SetText(g.Mail.UserName);
    editPassWord->SetText(g.Mail.Pasword);
    ckboxSMTPServerIdentityValidate->SetChecked(g.Mail.bSMTPIdentity);
    VxeditEmaiSendDely->SetValue(g.EmaiSendsAlternation);
    VxeditEmaiSendPictureNum->SetValue(g.EmailSendPictureNum);
    editHostAddress->SetText(g.Ftp.FTPHostAddress);
    VxeditFTPPort->SetValue(g.Ftp.FTPPort);
    editAccountName->SetText(g.Ftp.FTPUserName);
    editFTPPassword->SetText(g.Ftp.FTPPassword);
    editFolder->SetText(g.Ftp.FTPFolder);
  }
  VxEditAlternationSaveTime->SetValue(g.AlternationSavePicureTime);
  editSoundFullFileName->SetText(g.PlaySoundFullFileName);
  editProgramFullFileName->SetText(g.RunProgramExeFullFileName);
  editRunParameter->SetText(g.ProgramRunParameter);
  ceckRunOnce->SetChecked(g.RunOnce);
  ckboxNoMotionStopRecording->SetChecked(g.NoMotionStopRecording);
  VxeditStopDelayTime->SetValue(g.NoMotionDetectionDelayStopTime);
  editFreeSpaceMinValue->SetValue(g.MinFreeSpace);
  rtbtnNoEnoughSpcaeStopRecording->SetChecked(g.NoEnoughSpcaeStopRecord);
  VxeditFTPIntervalUploadTime->SetValue(g.FTPIntervalUploadTime);
  rbtnFTPOnlyUploadPicture->SetChecked(g.OnlyUploadPicture);
  ckSendLogToMail->SetChecked(g.SendLog);

  // The label names the file system of the alarm videos, so its figure is
  // that file system's: the record's free space is the storage root's (or
  // the running recording's), which may lie on another disk.
  ShowDiskInfo(g.AlarmVideoSavePath);
  // The host may have no player, hence the null test.
  if (mg::SoundPlayer* player = host_.MediaPlayer2()) player->SetFileName(g.PlaySoundFullFileName);
  // Shown as one path, folder and file together; SaveToSettings does not read it back, and
  // btnLogOpenFolderClick splits the folder off again.
  editLogPath->SetText(g.LogPath + g.LogFileName);
  // Has to stay last: whatever filling the controls did to the button, the window starts with
  // nothing to apply.
  btnApply->SetEnabled(false);
}

// Answers true only if the text differs from the stored path and is exactly what UseChosenFolder
// builds from the chosen base. With a base of "/mnt/cam/" that is "/mnt/cam/", kDataRootName and
// the leaf, so the leaf must be spelled the same in both places. Any other text is refused with a
// message and the edit gets the stored path back.
bool TfrmMotionDetection::PathChoiceAccepted(TEdit* edit, const String& stored, const char* leaf) {
  const String text = edit->Text();
  // An unchanged path is no choice: without this early return, saving any other setting would
  // bring up the warning below.
  if (rtl::SameText(text, stored)) return false;
  // The folders follow the data root, so only a base chosen with Browse can
  // move them; a typed path has no base, and moving the root to an empty
  // one would put every album below the working folder.
  if (!ChosenBase.empty() && rtl::SameText(text, ChosenBase + kDataRootName + leaf)) return true;
  MessageBox(Handle(), text + " " + IDS_MOTIONDETECTION_MSGBOX_PATHBYBROWSE(), MSG_APPLICATION_WARNING(),
             MB_OK | MB_ICONWARNING);
  edit->SetText(stored);
  return false;
}

// Turns mail off in the three places that know of it: the setting, the running timer and the
// tree's tick. If the tick stayed, the next SaveToSettings would read it and switch mail on again.
// The lock is let go before the host is called, so the host may take it itself.
void TfrmMotionDetection::SwitchSendEmailOff() {
  {
    std::lock_guard lock(g_.SharedLock);
    g_.bSendEmail = false;
  }
  host_.StopMailTimer();
  FctreeAlarmMode->SetNodeCheckState(ActionNodes[pgEmail], controls::csUnchecked);
}

// Only takes the tick away; the caller clears the setting, as RunPacedActions does with
// bRunProgram. A page number outside the tree is ignored.
void TfrmMotionDetection::ActionSwitchedOff(int page) {
  if (page < 0 || page >= kPageCount) return;
  FctreeAlarmMode->SetNodeCheckState(ActionNodes[page], controls::csUnchecked);
}

// A bad main recipient switches mail off and clears `sendEmail`, so the caller skips its sender
// check. A bad copy address costs only that copy: its field is emptied and mail stays on.
void TfrmMotionDetection::SaveAddresses(bool& sendEmail) {
  auto invalid = [this](TEdit* edit) {
    MessageBox(Handle(), edit->Text() + " " + IDS_MOTIONDETECTION_MSGBOX_MAILFORMATERROR(), MSG_APPLICATION_WARNING(),
               MB_OK | MB_ICONWARNING);
    // A field on a page that is hidden at the moment cannot take the focus, so it is asked first.
    if (edit->CanFocus()) edit->SetFocus();
  };
  if (const String to = editReceiveAdress->Text(); !to.empty()) {
    if (IsValidMailAddress(to)) {
      std::lock_guard lock(g_.SharedLock);
      g_.Mail.SendToAddress = to;
    } else {
      invalid(editReceiveAdress);
      SwitchSendEmailOff();
      sendEmail = false;
    }
  }
  // Both copy fields go through one loop, each edit paired with a pointer to the member it fills.
  const std::pair<TEdit*, String MailInfo::*> copies[] = {{editCC, &MailInfo::CCAddress},
                                                          {editBCC, &MailInfo::BccAddress}};
  for (const auto& [edit, field] : copies) {
    const String text = edit->Text();
    if (text.empty()) continue;
    const bool valid = IsValidMailAddress(text);
    {
      std::lock_guard lock(g_.SharedLock);
      g_.Mail.*field = valid ? text : String();
    }
    // Told after the lock is released: the box waits for the user, and holding SharedLock that
    // long would stall the alarm and delivery code that needs it.
    if (!valid) invalid(edit);
  }
}

// Copies the controls into the settings step by step. A refused path or address does not stop the
// save; the steps after it still run. The lock is taken in short stretches because message boxes
// and host calls come in between, and only the last step holds it to the end.
void TfrmMotionDetection::SaveToSettings() {
  TGlobalVarsFields& g = g_;
  // 1. The detector's settings.
  g.AlarmLine = SpinInt(VxedtAlarmLine);
  g.Sensitivity = trkSensitivityProccess->Value();
  g.AlarmDelay = SpinValue(VxEditDelay);

  // 2. The action switches.
  {
    std::lock_guard lock(g_.SharedLock);
    for (int i = 0; i < kPageCount; ++i)
      g.*kActionSwitches[i] = FctreeAlarmMode->NodeCheckState(ActionNodes[i]) == controls::csChecked;
    // A switch the user ticks again is the user's choice again. One left
    // as a failure switched it off stays off for this run only, as the
    // failure's hint said: saving the window unchanged must not make it
    // off for good in the settings file.
    g.bSendEmailOffForRun = g.bSendEmailOffForRun && !g.bSendEmail;
    g.bFTPUploadOffForRun = g.bFTPUploadOffForRun && !g.bFTPUpload;
  }
  // The local copy carries the verdict onward: SaveAddresses may clear it, and step 7 then does
  // not complain about the sender as well.
  bool sendEmail = g.bSendEmail;
  if (!sendEmail) host_.StopMailTimer();

  // 3. The alarm folders move with the whole data root.
  if (PathChoiceAccepted(editAlarmPictureSavePath, g.AlarmPictureSavePath, "AlarmImags/")) {
    g.AlarmPictureSavePath = editAlarmPictureSavePath->Text();
    host_.ChangeStorageRoot(ChosenBase);
  }
  // Compared with the stored video path as it is now: if the host moved that path along with the
  // root just above, the text already matches and the root is not moved a second time.
  if (PathChoiceAccepted(editVideoSavePath, g.AlarmVideoSavePath, "AlarmVideos/")) {
    g.AlarmVideoSavePath = editVideoSavePath->Text();
    host_.ChangeStorageRoot(ChosenBase);
  }

  // 4. Pictures.
  g.SaveEachPicture = rbtnSaveEachPicture->Checked();
  // Keeps its fraction, unlike the upload interval in step 8, which is cut to whole seconds.
  g.AlternationSavePicureTime = SpinValue(VxEditAlternationSaveTime);
  // Two separate tests, so with neither button ticked the stored format stays as it was.
  if (rbtnPictureSaveFormatBMP->Checked()) g.AlarmPictureSaveFormat = 0;
  if (rbtnPictureSaveFormatJpg->Checked()) g.AlarmPictureSaveFormat = 1;

  // 5. Recipients, checked only while mail is on.
  if (sendEmail) SaveAddresses(sendEmail);

  // 6. The message and the account.
  {
    std::lock_guard lock(g_.SharedLock);
    g.Mail.subject = editSubject->Text();
    g.Mail.body = MemoBody->Text();
    g.bDefaultSend = rbtnDefaultAccounts->Checked();
    g.bCustomSend = rbtnCustomAccounts->Checked();
    g.Mail.SMTPHost = editMailSMTP->Text();
    g.Mail.SMTPPort = SpinInt(VxeditPort);
  }

  // 7. The sender of our own mail.
  if (sendEmail && rbtnCustomAccounts->Checked()) {
    const String from = editSendPersonAdress->Text();
    // The stored sender is replaced only by a valid address. A refused one switches mail off,
    // although the server and port from step 6 are already saved.
    if (IsValidMailAddress(from)) {
      std::lock_guard lock(g_.SharedLock);
      g.Mail.SendFromAddress = from;
    } else {
      MessageBox(Handle(), from + " " + IDS_MOTIONDETECTION_MSGBOX_MAILFORMATERROR(), MSG_APPLICATION_WARNING(),
                 MB_OK | MB_ICONWARNING);
      SwitchSendEmailOff();
      if (editSendPersonAdress->CanFocus()) editSendPersonAdress->SetFocus();
    }
  }

  // 8. The rest. Intervals and counts are at least 1: a timer of 0 ms
  // never fires, and a mail of no pictures sends nothing.
  std::lock_guard lock(g_.SharedLock);
  // The lock taken above lasts until the function returns, so nothing from here on may open a
  // message box or call SwitchSendEmailOff, which takes the same lock.
  g.Mail.UserName = editUserName->Text();
  g.Mail.Pasword = editPassWord->Text();
  g.Mail.bSMTPIdentity = ckboxSMTPServerIdentityValidate->Checked();
  g.EmaiSendsAlternation = std::max(1, SpinInt(VxeditEmaiSendDely));
  g.EmailSendPictureNum = std::max(1, SpinInt(VxeditEmaiSendPictureNum));
  g.SendPictureOrOnlyHint = rbtnSendPicture->Checked();
  g.PlaySoundFullFileName = editSoundFullFileName->Text();
  // With this on, RunPacedActions clears bRunProgram before it launches, so the program is tried
  // for one alarm and then waits until its tick is saved again.
  g.RunOnce = ceckRunOnce->Checked();
  g.RunProgramExeFullFileName = editProgramFullFileName->Text();
  g.ProgramRunParameter = editRunParameter->Text();
  g.MotioningBeginRecord = rbtnMonitoringBeganRecording->Checked();
  g.NoMotionStopRecording = ckboxNoMotionStopRecording->Checked();
  g.NoMotionDetectionDelayStopTime = std::max(1, SpinInt(VxeditStopDelayTime));
  g.MinFreeSpace = SpinInt(editFreeSpaceMinValue);
  g.NoEnoughSpcaeStopRecord = rtbtnNoEnoughSpcaeStopRecording->Checked();
  g.Ftp.FTPHostAddress = editHostAddress->Text();
  g.Ftp.FTPPort = SpinInt(VxeditFTPPort);
  g.Ftp.FTPUserName = editAccountName->Text();
  g.Ftp.FTPPassword = editFTPPassword->Text();
  g.Ftp.FTPFolder = editFolder->Text();
  // When set, the upload timer runs every 100 ms and the interval below is not used.
  g.isContinuedUpload = rbtnContinuedUpload->Checked();
  // Whole seconds (2.5 gives 2), and never below one.
  g.FTPIntervalUploadTime = std::max(1, SpinInt(VxeditFTPIntervalUploadTime));
  g.OnlyUploadPicture = rbtnFTPOnlyUploadPicture->Checked();
  // When this is off, the next paced alarm empties MailLogText, so log text gathered earlier is
  // not kept for a mail.
  g.SendLog = ckSendLogToMail->Checked();
}

// --- Showing, closing, the live meter -------------------------------------

void TfrmMotionDetection::FormShow(TObject*) {
  // The live meter needs a running detector even when monitoring is off; FormClose stops it again
  // in that case.
  if (!host_.MotionDetector_Enabled()) host_.SetMotionDetector_Enabled(true);
  timerRefreshRatio->SetEnabled(true);
  // The option pages lie on top of each other at the same place, and ShowOptionPage picks one by
  // visibility.
  for (int i = 0; i < kPageCount; ++i) OptionPage(i)->SetBounds(kPageLeft, kPageTop, kPageWidth, kPageHeight);
}

void TfrmMotionDetection::FormClose(TObject*, TCloseAction&) {
  // Moving the slider changes the detector at once, so closing puts the saved value back. After OK
  // the saved value is the new one; after a cancel the trial value is undone.
  host_.MotionDetector_SetGlobalSensitivity(g_.Sensitivity);
  if (!g_.isMotionDetector) host_.SetMotionDetector_Enabled(false);
  timerRefreshRatio->SetEnabled(false);
  // Ends a test sound still playing, which would otherwise outlast the window with no button left
  // to stop it.
  if (mg::SoundPlayer* player = host_.MediaPlayer2(); player && player->Playing()) {
    player->Stop();
    player->Close();
  }
}

// The meter's full width stands for 1000. On a meter 400 wide a value of 250.9 is cut to 250 and
// lands 100 pixels from its left edge. The product is formed in 64 bits so that a large value
// cannot overflow before the division.
int TfrmMotionDetection::MarkerLeft(double value) const {
  const int64_t line = static_cast<int64_t>(std::trunc(value));
  return FcMeter->Left() + static_cast<int>(static_cast<int64_t>(FcMeter->Width()) * line / 1000);
}

void TfrmMotionDetection::PlaceMarker(double value) {
  ImagAlarmLine->SetBounds(MarkerLeft(value), FcMeter->Top(), 2, FcMeter->Height());
}

void TfrmMotionDetection::timerRefreshRatioTimer(TObject*) {
  // The meter and the label's position use the whole part, the caption keeps the decimals: a
  // MotionRatio of 25050 gives a level of 250.5, a bar at 250 and the text "250.5". A ratio of 72
  // leaves the bar at 0 but still reads "0.72".
  const double level = g_.MotionRatio / 100;
  const int64_t whole = static_cast<int64_t>(std::trunc(level));
  FcMeter->SetValue(static_cast<int>(whole));
  lblMotionRati->SetCaption(MotionLevelText(level));
  lblMotionRati->SetLeft(FcMeter->Left() + static_cast<int>(static_cast<int64_t>(FcMeter->Width()) * whole / 1000));
}

void TfrmMotionDetection::trkSensitivityProccessChange(TObject*) {
  EnableApply();
  // Tried out on the detector immediately, but stored only by SaveToSettings.
  host_.MotionDetector_SetGlobalSensitivity(trkSensitivityProccess->Value());
}

void TfrmMotionDetection::VxedtAlarmLineChange(TObject*) {
  EnableApply();
  // Cut as SpinInt cuts it on saving, so the marker stands where the stored line will be. A value
  // such as 0.4 becomes 0 and hides the marker.
  const double value = std::trunc(VxedtAlarmLine->Value());
  if (value != 0) {
    PlaceMarker(value);
    ImagAlarmLine->SetVisible(true);
  } else {
    ImagAlarmLine->SetVisible(false);
  }
}

// --- Pages ------------------------------------------------------------------

TGroupBox* TfrmMotionDetection::OptionPage(int index) const {
  // The index is not checked, so callers must stay within 0 and kPageCount - 1.
  TGroupBox* const pages[kPageCount] = {grpPictureMode,     grpEmailMode, grpPlaySoundMode, grpRunProgramMode,
                                        grpRecordVideoMode, grpFTPMode,   grpLogMode};
  return pages[index];
}

// An index that matches no page, such as -1, hides them all, because it is only compared and never
// used to look a page up.
void TfrmMotionDetection::ShowOptionPage(int index) {
  for (int i = 0; i < kPageCount; ++i) OptionPage(i)->SetVisible(i == index);
  if (index == pgEmail) ShowAccountGroups();
}

void TfrmMotionDetection::ShowAccountGroups() {
  grpDefaultAccounts->SetVisible(rbtnDefaultAccounts->Checked());
  grpCustomAccounts->SetVisible(!rbtnDefaultAccounts->Checked());
}

void TfrmMotionDetection::FcTreeViewChange(TObject*, TTreeNode* Node) {
  // Only second-level nodes have settings behind them; selecting a heading, or nothing, leaves the
  // current group in view.
  if (!Node || Node->Level() != 1) return;
  const bool sensitivity = Node == nodeSensitivity;
  grpAlarmSensitivitySetting->SetVisible(sensitivity);
  grpAlarmMode->SetVisible(!sensitivity);
}

void TfrmMotionDetection::FctreeAlarmModeChange(TObject*, TTreeNode* Node) {
  EnableApply();
  // The page shown is the selected node's: a Ctrl+click that leaves no
  // node selected leaves no page showing either.
  if (!Node) {
    ShowOptionPage(-1);
    return;
  }
  // A top-level node's position is its page number, so the tree's order must match the page
  // constants. Deeper nodes leave the page as it is.
  if (Node->Level() != 0) return;
  ShowOptionPage(Node->Index());
}

void TfrmMotionDetection::rbtnAccountsClick(TObject*) {
  EnableApply();
  ShowAccountGroups();
}

// --- Buttons ------------------------------------------------------------------

void TfrmMotionDetection::ShowDiskInfo(const String& folder) {
  const String mountPoint = rtl::MountPointOf(folder);
  lblDeskinfoShow->SetCaption(DiskInfoCaption(mountPoint, FreeSpaceMB(mountPoint)));
}

// Fills both folder edits from one base, since the pictures and videos share a data root. Nothing
// is stored yet: SaveToSettings accepts these texts later because ChosenBase still matches them.
void TfrmMotionDetection::UseChosenFolder(const String& folder, bool videoFirst) {
  // A network share not mounted here has no path the alarm folders could
  // lie below: they would be made below the working folder.
  if (!IsFileSystemFolder(folder)) {
    MessageBox(Handle(), FormatLanguageText(MSG_APPLICATION_NOTAFILESYSTEMFOLDER(), {folder}),
               MSG_APPLICATION_WARNING(), MB_OK | MB_ICONWARNING);
    return;
  }
  // The root name is joined on directly, so the base has to end in a separator.
  ChosenBase = IncludeBackslash(folder);
  const String pictures = ChosenBase + kDataRootName + "AlarmImags/";
  const String videos = ChosenBase + kDataRootName + "AlarmVideos/";
  // Only the order of filling differs, with the folder whose button was pressed first; both edits
  // end up with the same texts either way.
  if (videoFirst) {
    editVideoSavePath->SetText(videos);
    editAlarmPictureSavePath->SetText(pictures);
  } else {
    editAlarmPictureSavePath->SetText(pictures);
    editVideoSavePath->SetText(videos);
  }
  ShowDiskInfo(ChosenBase);
}

void TfrmMotionDetection::btnSelectPictureSavePathClick(TObject*) {
  // The folder dialog works with wide strings, the rest of the window with UTF-8, so the title and
  // the chosen path are converted on the way in and out.
  dlgFolderBrowse->SetTitle(rtl::Utf8ToWide(IDS_CAPTURESETTING_BROWSEDIALOG_TITLE()));
  if (dlgFolderBrowse->Execute()) UseChosenFolder(rtl::WideToUtf8(dlgFolderBrowse->Path()), false);
}

void TfrmMotionDetection::btnSelectVideoSavePathClick(TObject*) {
  EnableApply();
  dlgFolderBrowse->SetTitle(rtl::Utf8ToWide(IDS_CAPTURESETTING_BROWSEDIALOG_TITLE()));
  if (dlgFolderBrowse->Execute()) UseChosenFolder(rtl::WideToUtf8(dlgFolderBrowse->Path()), true);
}

void TfrmMotionDetection::btnOpenPictureFolderClick(TObject*) { host_.ShellOpen(editAlarmPictureSavePath->Text()); }

void TfrmMotionDetection::btnOpenVideoFileForderClick(TObject*) {
  EnableApply();
  host_.ShellOpen(editVideoSavePath->Text());
}

void TfrmMotionDetection::btnLogOpenFolderClick(TObject*) {
  host_.ShellOpen(rtl::ExtractFilePath(editLogPath->Text()));
}

void TfrmMotionDetection::btnSelectSoundClick(TObject*) {
  EnableApply();
  const String sounds = ShareFolder() + "AlarmSound";
  // Without the supplied sounds folder the dialog keeps the starting folder it had.
  if (rtl::DirectoryExists(sounds)) OpenDialogSoundFile->SetInitialDir(sounds);
  if (OpenDialogSoundFile->Execute()) editSoundFullFileName->SetText(OpenDialogSoundFile->FileName());
}

// Works as a toggle: a press while a sound plays stops it, the next one starts the file named in
// the edit, saved or not.
void TfrmMotionDetection::btnTestSoundClick(TObject*) {
  EnableApply();
  mg::SoundPlayer* player = host_.MediaPlayer2();
  if (!player) return;
  player->SetFileName(editSoundFullFileName->Text());
  if (player->Playing()) {
    player->Stop();
    player->Close();
    return;
  }
  // A sound that cannot be played is said, or the press seems lost.
  if (std::string why; !player->Open(&why))
    MessageBox(Handle(),
               FormatLanguageText(IDS_MOTIONDETECTION_TESTSOUNDFAILED(), {editSoundFullFileName->Text(), why}),
               MSG_APPLICATION_WARNING(), MB_OK | MB_ICONWARNING);
  else
    player->Play();
}

void TfrmMotionDetection::btnSelectProgramClick(TObject*) {
  EnableApply();
  if (OpenDialogEXE->Execute()) editProgramFullFileName->SetText(OpenDialogEXE->FileName());
}

void TfrmMotionDetection::btnHelpClick(TObject*) {
  const String book = ShareFolder() + "help/Help.chm";
  // Falls back to the HTML pages when the compiled help book is not installed.
  host_.ShellOpen(rtl::FileExists(book) ? book : ShareFolder() + "help/index.html");
}

void TfrmMotionDetection::btnApplyClick(TObject*) {
  SaveToSettings();
  // Comes after the save, so the host finds the new values already in the settings.
  host_.SettingsConfirmed();
  btnApply->SetEnabled(false);
}

void TfrmMotionDetection::btnOKClick(TObject*) {
  SaveToSettings();
  host_.SettingsConfirmed();
  // Ends the loop of a window shown modally; for one shown without such a loop it closes nothing,
  // which is why the lines below do.
  SetModalResult(mrOk);
  if (!Visible()) return;
  // Shown without its own modal loop: close as the close box would.
  if (!FormState().Contains(fsModal)) Close();
}

}  // namespace alarms
