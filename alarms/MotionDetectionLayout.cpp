// The window's layout: its controls, their places, their change handlers
// and their language texts.
#include "alarms/MotionDetection.h"

#include <algorithm>

#include "alarms/MotionDetectionParts.h"
#include "platform/forms/Graphics.h"
#include "state/ResStr.h"
#include "state/SettingsDialogKit.h"

namespace alarms {

using namespace forms;
using namespace state;
using namespace alarms::motionwindow;
using controls::TVxSpinEdit;

// Builds the whole window once: the page tree, the two main pages with their option pages, the
// bottom buttons, then the timer and dialogs. Nothing is read from the settings here.
// ApplyLanguageTexts has to come last, because it writes through the pointers the Build methods
// fill, and those pointers have no value before that.
TfrmMotionDetection::TfrmMotionDetection(TComponent* owner, TMotionDetectionHost& host, TGlobalVars& g)
    : TForm(owner), host_(host), g_(g) {
  SetName("frmMotionDetection");
  SetCaption("Motion Detection Setting");
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  FcTreeView = new controls::TFcTreeView(this);
  FcTreeView->SetName("FcTreeView");
  FcTreeView->SetParent(this);
  FcTreeView->SetBounds(8, 8, 136, 430);
  // The parent node must exist before its two children are added. The node pointers are kept as
  // members so that ApplyLanguageTexts can rename the nodes later without rebuilding the tree.
  nodeAlarmSetting = FcTreeView->Items()->Add(nullptr, IDS_MOTIONDETECTION_FcTree_AlarmSetting());
  nodeSensitivity = FcTreeView->Items()->AddChild(nodeAlarmSetting, IDS_MOTIONDETECTION_FcTree_sensitivity());
  nodeAlarmMode = FcTreeView->Items()->AddChild(nodeAlarmSetting, IDS_MOTIONDETECTION_FcTree_AlarmMode());

  // Both pages take the same rectangle right of the tree, so one of them has to be hidden for the
  // other to be used. The tree ends at x 144 and the pages start at 150.
  BuildSensitivityPage();
  BuildAlarmModePage();

  // The bottom row shares one top edge: 487 - 36 = 451, and with a height of 25 it ends at 476.
  // The tree and the pages end at 438, so a taller page would run into the buttons.
  auto button = [this](const char* name, const String& caption, int x) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetBounds(x, kClientHeight - 36, 88, 25);
    b->SetCaption(caption);
    return b;
  };
  btnHelp = button("btnHelp", "Help", 8);
  // The three right-hand buttons stand 94 apart, 88 wide with a gap of 6: OK at 649 - 376 = 273,
  // Cancel at 367, Apply at 461. OK gets no modal result here, so closing the window is left to
  // btnOKClick.
  btnOK = button("btnOK", "OK", kClientWidth - 4 * 94);
  btnOK->SetDefault(true);
  btnCancel = button("btnCancel", "Cancel", kClientWidth - 3 * 94);
  btnCancel->SetCancel(true);
  // Cancel needs no click handler: its modal result ends the dialog without passing through
  // btnOKClick or btnApplyClick.
  btnCancel->SetModalResult(mrCancel);
  btnApply = button("btnApply", "Apply", kClientWidth - 2 * 94);
  btnHelp->OnClick = [this](TObject* s) { btnHelpClick(s); };
  btnOK->OnClick = [this](TObject* s) { btnOKClick(s); };
  btnApply->OnClick = [this](TObject* s) { btnApplyClick(s); };

  timerRefreshRatio = new TTimer(this);
  // Created switched off and given its handler last, so no tick can reach timerRefreshRatioTimer
  // while the controls are still being built. The interval of 10 ms asks for up to a hundred ticks
  // a second, so the handler has to stay cheap.
  timerRefreshRatio->SetEnabled(false);
  timerRefreshRatio->SetInterval(10);
  timerRefreshRatio->OnTimer = [this](TObject* s) { timerRefreshRatioTimer(s); };
  OpenDialogSoundFile = new TOpenDialog(this);
  OpenDialogSoundFile->SetName("OpenDialogSoundFile");
  OpenDialogSoundFile->SetFilter("MP3|*.mp3|MIDI|*.mid|WAV|*.wav");
  OpenDialogEXE = new TOpenDialog(this);
  OpenDialogEXE->SetName("OpenDialogEXE");
  dlgFolderBrowse = new controls::TShBrowseForFolder(this);
  dlgFolderBrowse->SetName("dlgFolderBrowse");

  // Work that must happen each time the window opens or closes belongs in these two handlers,
  // since the constructor runs once per window object.
  OnShow = [this](TObject* s) { FormShow(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

  // FormCreate's ranges.
  FcMeter->SetMin(0);
  // The meter's top value, the upper limit of VxedtAlarmLine and the fixed hint "(0-1000)" state
  // the same scale in three places. Change them together, or the marker and the typed alarm line
  // no longer match the meter.
  FcMeter->SetMax(1000);
  // Nine whole steps, 1 to 9. The slider's OnChange is already attached at this point, so a change
  // raised while the range is set would run trkSensitivityProccessChange during construction.
  trkSensitivityProccess->SetMinValue(1);
  trkSensitivityProccess->SetMaxValue(9);
  ChosenBase.clear();
  ApplyLanguageTexts();
}

// Makes a user's change to the control switch the Apply button on. It assigns the handler slot and
// does not chain to an earlier handler, so a control with a handler of its own, such as
// VxedtAlarmLine or the two account radios, must not be passed here; its own handler has to enable
// Apply.
void TfrmMotionDetection::MarkOnChange(TControl* control) {
  // Edit controls report through OnChange, which also catches typing and pasting. Everything else,
  // here the radios and check boxes, reports through OnClick. The early return keeps an edit from
  // being marked by a mere click into it.
  if (auto* edit = dynamic_cast<TCustomEdit*>(control)) {
    edit->OnChange = [this](TObject*) { EnableApply(); };
    return;
  }
  control->OnClick = [this](TObject*) { EnableApply(); };
}

// --- Layout -----------------------------------------------------------

namespace {

// Creates a number field of fixed height 21 with its type, limits and step. No handler is attached
// here, so setting the limits cannot enable Apply or move the marker; callers attach theirs to the
// finished field.
TVxSpinEdit* MakeSpin(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w,
                      controls::TValueType type, double minValue, double maxValue, double step) {
  auto* e = new TVxSpinEdit(owner);
  e->SetName(name);
  e->SetParent(parent);
  e->SetBounds(x, y, w, 21);
  e->SetValueType(type);
  // One decimal matches the step of 0.1 that the float fields of this window use. A finer step
  // would need more decimals here, or the field could not show it.
  if (type == controls::vtFloat) e->SetDecimal(1);
  e->SetMinValue(minValue);
  e->SetMaxValue(maxValue);
  e->SetIncrement(step);
  return e;
}

// The dialogs' common placing, in the calls this window's layout makes.
TGroupBox* Group(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w, int h) {
  // The box starts without a title. ApplyLanguageTexts gives one to the boxes in its table; the
  // seven option pages and grpDefaultAccounts are not in it and stay untitled.
  return state::TDialogBuilder(owner).Group(parent, name, "", x, y, w, h);
}

TLabel* Label(TComponent* owner, TWinControl* parent, const char* name, const String& caption, int x, int y) {
  // Each of these helpers makes a temporary builder for a single call, so no placing state carries
  // over from one control to the next. The control itself belongs to the owner passed in, not to
  // the builder.
  return state::TDialogBuilder(owner).Label(parent, name, caption, x, y);
}

TEdit* Edit(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w) {
  return state::TDialogBuilder(owner).Edit(parent, name, "", x, y, w);
}

TButton* Button(TComponent* owner, TWinControl* parent, const char* name, const String& caption, int x, int y, int w) {
  // The height is fixed at 25 to match the buttons of the bottom row.
  return state::TDialogBuilder(owner).Button(parent, name, caption, x, y, w, 25);
}

TRadioButton* Radio(TComponent* owner, TWinControl* parent, const char* name, const String& caption, int x, int y,
                    int w) {
  return state::TDialogBuilder(owner).Radio(parent, name, caption, x, y, w);
}

TCheckBox* Check(TComponent* owner, TWinControl* parent, const char* name, const String& caption, int x, int y, int w) {
  return state::TDialogBuilder(owner).Check(parent, name, caption, x, y, w);
}

// A panel that cannot be seen, with no bevel and no caption. Its use is to be a separate parent
// for radio buttons, which exclude one another only within the same parent.
TPanel* Plain(TComponent* owner, TWinControl* parent, const char* name, int x, int y, int w, int h) {
  auto* p = new TPanel(owner);
  p->SetName(name);
  p->SetParent(parent);
  p->SetBounds(x, y, w, h);
  p->SetBevelOuter(bvNone);
  // Cleared after SetName, so that a caption taken over from the name would not show on the panel.
  p->SetCaption("");
  return p;
}

}  // namespace

// Builds the live meter with its marker, and below it the alarm line, the sensitivity slider and
// the alarm delay. The meter and the marker share one parent, so their coordinates can be compared
// directly.
void TfrmMotionDetection::BuildSensitivityPage() {
  grpAlarmSensitivitySetting = Group(this, this, "grpAlarmSensitivitySetting", 150, 8, 491, 430);
  FcMeter = new controls::TFcMeter(this);
  FcMeter->SetName("FcMeter");
  FcMeter->SetParent(grpAlarmSensitivitySetting);
  FcMeter->SetBounds(16, 28, 460, 30);
  FcMeter->SetMeterType(controls::mtLED);
  FcMeter->SetDirection(controls::dirRight);
  FcMeter->SetBackColor(clWhite);
  // Unlit segments have the colour of the background, so they vanish and just the lit part of the
  // bar is visible.
  FcMeter->SetSegOffColor(clWhite);
  // Three colour groups of 35 segments each, 105 in all, running from lime through blue to red as
  // the level rises to the right.
  for (int group = 1; group <= 3; ++group) FcMeter->SetSegCount(group, 35);
  FcMeter->SetSegColor(1, clLime);
  FcMeter->SetSegColor(2, clBlue);
  FcMeter->SetSegColor(3, clRed);
  // Made after the meter, so it paints over it.
  ImagAlarmLine = new TImage(this);
  ImagAlarmLine->SetName("ImagAlarmLine");
  ImagAlarmLine->SetParent(grpAlarmSensitivitySetting);
  ImagAlarmLine->SetStretch(true);
  {
    // The marker is a plain red bar of 2 by 30 pixels drawn in memory, so no image file is needed.
    // The bitmap is local to this block; it must be handed to the picture before the block ends.
    TBitmap mark;
    mark.SetPixelFormat(pf24bit);
    mark.SetSize(2, 30);
    mark.Canvas()->Brush()->SetColor(clRed);
    mark.Canvas()->FillRect(TRect{0, 0, 2, 30});
    ImagAlarmLine->Picture()->Assign(&mark);
  }
  // Starts at the meter's own left and top, 16 and 28, with the meter's height of 30. PlaceMarker
  // shifts it from there, so moving or resizing the meter means changing these numbers too.
  ImagAlarmLine->SetBounds(16, 28, 2, 30);
  lblMotionRati = Label(this, grpAlarmSensitivitySetting, "lblMotionRati", "", 16, 62);

  grpAlarmLine = Group(this, grpAlarmSensitivitySetting, "grpAlarmLine", 16, 90, 460, 56);
  VxedtAlarmLine = MakeSpin(this, grpAlarmLine, "VxedtAlarmLine", 12, 22, 80, controls::vtInteger, 0, 1000, 1);
  // Has its own handler in place of MarkOnChange, because a new alarm line also concerns the
  // marker on the meter and not just the Apply button.
  VxedtAlarmLine->OnChange = [this](TObject* s) { VxedtAlarmLineChange(s); };
  lblAlarmLineHint = Label(this, grpAlarmLine, "lblAlarmLineHint", "(0-1000)", 104, 25);

  grpSensitivity = Group(this, grpAlarmSensitivitySetting, "grpSensitivity", 16, 156, 460, 84);
  trkSensitivityProccess = new controls::TVxSlider(this);
  trkSensitivityProccess->SetName("trkSensitivityProccess");
  trkSensitivityProccess->SetParent(grpSensitivity);
  trkSensitivityProccess->SetBounds(12, 18, 300, 34);
  trkSensitivityProccess->SetIncrement(1);
  trkSensitivityProccess->SetOptions(controls::TSliderOptions{controls::soShowPoints});
  trkSensitivityProccess->OnChange = [this](TObject* s) { trkSensitivityProccessChange(s); };
  // Placed at x 16, which is 4 pixels inside the slider's left end at 12. SpreadUnderSlider counts
  // on this offset when it works out how wide the text may be.
  lblSensitivity = Label(this, grpSensitivity, "lblSensitivity", "", 16, 58);

  grpAlarmDelay = Group(this, grpAlarmSensitivitySetting, "grpAlarmDelay", 16, 250, 460, 56);
  // Zero is allowed here, unlike in the other float fields of the window, whose lower limits are
  // 0.1 and 1.
  VxEditDelay = MakeSpin(this, grpAlarmDelay, "VxEditDelay", 12, 22, 80, controls::vtFloat, 0, 3600, 0.1);
  MarkOnChange(VxEditDelay);

  // Attached after the nodes were added, so adding them could not call it. The alarm-mode controls
  // do not exist until BuildAlarmModePage has run, so no node should be selected in between.
  FcTreeView->OnChange = [this](TObject* s, TTreeNode* n) { FcTreeViewChange(s, n); };
}

// Builds the tree of alarm actions and, beside it, one option page per action. Position is what
// ties them together: entry i of the node names, the page names, the page members and the texts in
// ApplyLanguageTexts must all mean the same pg constant. With pgSound = 2, for example, index 2
// gives "Play Sound", grpPlaySoundMode and the playSound text.
void TfrmMotionDetection::BuildAlarmModePage() {
  grpAlarmMode = Group(this, this, "grpAlarmMode", 150, 8, 491, 430);
  FctreeAlarmMode = new controls::TFcCheckTree(this);
  FctreeAlarmMode->SetName("FctreeAlarmMode");
  FctreeAlarmMode->SetParent(grpAlarmMode);
  FctreeAlarmMode->SetBounds(8, kPageTop, 136, kPageHeight);
  FctreeAlarmMode->SetMultiSelect(true);
  FctreeAlarmMode->SetShowButtons(false);
  FctreeAlarmMode->SetShowLines(false);
  FctreeAlarmMode->SetAutoExpand(true);
  static const char* const kNames[kPageCount] = {"Save Picture", "Send Email", "Play Sound", "Run Program",
                                                 "Record Video", "FTP Upload", "Write Log"};
  // The nodes are added at the top level in enum order. These English names are replaced by
  // ApplyLanguageTexts before the constructor ends.
  for (int i = 0; i < kPageCount; ++i) ActionNodes[i] = FctreeAlarmMode->Items()->Add(nullptr, kNames[i]);
  // Selecting a node and ticking its box are separate events: the first goes to
  // FctreeAlarmModeChange, the second changes a setting and therefore enables Apply.
  FctreeAlarmMode->OnChange = [this](TObject* s, TTreeNode* n) { FctreeAlarmModeChange(s, n); };
  FctreeAlarmMode->OnStateChange = [this](TObject*, TTreeNode*, controls::TFcCheckState) { EnableApply(); };

  static const char* const kPages[kPageCount] = {"grpPictureMode",    "grpEmailMode",       "grpPlaySoundMode",
                                                 "grpRunProgramMode", "grpRecordVideoMode", "grpFTPMode",
                                                 "grpLogMode"};
  // Holds the addresses of the member pointers, so the loop below can fill the members themselves.
  // The seven pages get identical bounds and lie on top of one another; a new action needs an
  // entry here and in the other lists.
  TGroupBox** pages[kPageCount] = {&grpPictureMode,     &grpEmailMode, &grpPlaySoundMode, &grpRunProgramMode,
                                   &grpRecordVideoMode, &grpFTPMode,   &grpLogMode};
  for (int i = 0; i < kPageCount; ++i)
    *pages[i] = Group(this, grpAlarmMode, kPages[i], kPageLeft, kPageTop, kPageWidth, kPageHeight);

  // These may run only after the loop above, since each of them uses one or two of the page boxes
  // as the parent of its controls.
  BuildPicturePage();
  BuildEmailPage();
  BuildRecordVideoPage();
  BuildProgramAndSoundPages();
  BuildFtpAndLogPages();
}

// Builds the folder, the file format and the saving rhythm of alarm pictures. BMP and JPG sit in a
// box of their own, while the two rhythm radios sit directly on the page, so choosing in one pair
// leaves the other pair alone.
void TfrmMotionDetection::BuildPicturePage() {
  TGroupBox* p = grpPictureMode;
  grpPictureSavePath = Group(this, p, "grpPictureSavePath", 8, 16, 313, 84);
  editAlarmPictureSavePath = Edit(this, grpPictureSavePath, "editAlarmPictureSavePath", 8, 20, 297);
  MarkOnChange(editAlarmPictureSavePath);
  btnSelectPictureSavePath = Button(this, grpPictureSavePath, "btnSelectPictureSavePath", "Browse", 8, 50, 88);
  btnSelectPictureSavePath->OnClick = [this](TObject* s) { btnSelectPictureSavePathClick(s); };
  btnOpenPictureFolder = Button(this, grpPictureSavePath, "btnOpenPictureFolder", "Open Directory", 104, 50, 120);
  btnOpenPictureFolder->OnClick = [this](TObject* s) { btnOpenPictureFolderClick(s); };

  grpPictureSaveFormat = Group(this, p, "grpPictureSaveFormat", 8, 108, 313, 50);
  rbtnPictureSaveFormatBMP = Radio(this, grpPictureSaveFormat, "rbtnPictureSaveFormatBMP", "BMP", 12, 22, 80);
  rbtnPictureSaveFormatJpg = Radio(this, grpPictureSaveFormat, "rbtnPictureSaveFormatJpg", "JPG", 110, 22, 80);
  MarkOnChange(rbtnPictureSaveFormatBMP);
  MarkOnChange(rbtnPictureSaveFormatJpg);

  rbtnSaveEachPicture = Radio(this, p, "rbtnSaveEachPicture", "", 16, 172, 250);
  // Radio, number field and label read as one sentence across the row: the radio ends at x 134,
  // the field runs from 136 to 188 and the label starts at 192. The lower limit of 0.1 keeps an
  // interval of zero from being entered.
  rbtnAlternationSave = Radio(this, p, "rbtnAlternationSave", "", 16, 200, 118);
  VxEditAlternationSaveTime =
      MakeSpin(this, p, "VxEditAlternationSaveTime", 136, 197, 52, controls::vtFloat, 0.1, 86400, 0.1);
  lblSecondsSaveAPicture = Label(this, p, "lblSecondsSaveAPicture", "", 192, 201);
  // The list type is spelled out because the controls have different classes, and a bare braced
  // list of mixed pointer types would not compile.
  for (TControl* c :
       std::initializer_list<TControl*>{rbtnSaveEachPicture, rbtnAlternationSave, VxEditAlternationSaveTime})
    MarkOnChange(c);
}

// Builds the recipients and the text at the top, the choice of account in the middle, and the
// sending rhythm with the test button at the bottom. Captions are left empty where
// ApplyLanguageTexts supplies them.
void TfrmMotionDetection::BuildEmailPage() {
  TGroupBox* p = grpEmailMode;
  lblSendTo = Label(this, p, "lblSendTo", "", 8, 18);
  editReceiveAdress = Edit(this, p, "editReceiveAdress", 80, 14, 240);
  lblCC = Label(this, p, "lblCC", "", 8, 42);
  editCC = Edit(this, p, "editCC", 80, 38, 240);
  lablBCC = Label(this, p, "lablBCC", "", 8, 66);
  editBCC = Edit(this, p, "editBCC", 80, 62, 240);
  lblSubject = Label(this, p, "lblSubject", "", 8, 90);
  editSubject = Edit(this, p, "editSubject", 80, 86, 240);
  lblBody = Label(this, p, "lblBody", "", 8, 114);
  MemoBody = new TMemo(this);
  MemoBody->SetName("MemoBody");
  MemoBody->SetParent(p);
  MemoBody->SetBounds(80, 110, 240, 40);
  rbtnDefaultAccounts = Radio(this, p, "rbtnDefaultAccounts", "", 8, 156, 150);
  rbtnCustomAccounts = Radio(this, p, "rbtnCustomAccounts", "", 165, 156, 150);
  // These two radios get the account handler and are left out of the MarkOnChange list below,
  // which would overwrite it.
  for (TRadioButton* r : {rbtnDefaultAccounts, rbtnCustomAccounts})
    r->OnClick = [this](TObject* s) { rbtnAccountsClick(s); };

  // The two account boxes cover the same rectangle, and ShowAccountGroups decides between them.
  // The custom fields are children of their box, so hiding the box hides them together and their
  // coordinates count from its corner.
  grpDefaultAccounts = Group(this, p, "grpDefaultAccounts", 8, 176, 313, 112);
  lblDefaultHint = Label(this, grpDefaultAccounts, "lblDefaultHint", "", 8, 18);
  grpCustomAccounts = Group(this, p, "grpCustomAccounts", 8, 176, 313, 112);
  TGroupBox* c = grpCustomAccounts;
  lblEmaiSMTP = Label(this, c, "lblEmaiSMTP", "", 8, 20);
  editMailSMTP = Edit(this, c, "editMailSMTP", 80, 16, 130);
  lblPort = Label(this, c, "lblPort", "", 216, 20);
  // The limits are the usable TCP port numbers; 0 is excluded. The FTP port field has the same
  // limits.
  VxeditPort = MakeSpin(this, c, "VxeditPort", 248, 16, 57, controls::vtInteger, 1, 65535, 1);
  lblSendAddress = Label(this, c, "lblSendAddress", "", 8, 44);
  editSendPersonAdress = Edit(this, c, "editSendPersonAdress", 80, 40, 225);
  lblAccounts = Label(this, c, "lblAccounts", "", 8, 68);
  editUserName = Edit(this, c, "editUserName", 80, 64, 90);
  lblPassword = Label(this, c, "lblPassword", "", 176, 68);
  editPassWord = Edit(this, c, "editPassWord", 232, 64, 73);
  // Masks what is drawn on the screen; the text of the field is still the password as typed.
  editPassWord->SetPasswordChar('*');
  ckboxSMTPServerIdentityValidate = Check(this, c, "ckboxSMTPServerIdentityValidate", "", 8, 90, 250);

  lblMailSendAlternation = Label(this, p, "lblMailSendAlternation", "", 8, 298);
  VxeditEmaiSendDely = MakeSpin(this, p, "VxeditEmaiSendDely", 250, 294, 70, controls::vtInteger, 1, 86400, 1);
  lblSendPictureNumOnce = Label(this, p, "lblSendPictureNumOnce", "", 8, 322);
  VxeditEmaiSendPictureNum =
      MakeSpin(this, p, "VxeditEmaiSendPictureNum", 250, 318, 70, controls::vtInteger, 1, 1000, 1);
  // Its own panel, so its radios do not take the account radios' choice.
  pnlSendMode = Plain(this, p, "pnlSendMode", 4, 344, 220, 24);
  rbtnSendPicture = Radio(this, pnlSendMode, "rbtnSendPicture", "", 4, 4, 110);
  rbtnSendHint = Radio(this, pnlSendMode, "rbtnSendHint", "", 116, 4, 100);
  btnTestMail = Button(this, p, "btnTestMail", "", 230, 344, 90);
  btnTestMail->OnClick = [this](TObject* s) { btnTestMailClick(s); };

  // Lists the fields whose change counts as an unsaved setting. A new field on this page needs an
  // entry here, or editing it alone would leave Apply as it was. The test button is absent because
  // it has a handler of its own.
  for (TControl* x : std::initializer_list<TControl*>{editReceiveAdress, editCC, editBCC, editSubject, MemoBody,
                                                      editMailSMTP, VxeditPort, editSendPersonAdress, editUserName,
                                                      editPassWord, ckboxSMTPServerIdentityValidate, VxeditEmaiSendDely,
                                                      VxeditEmaiSendPictureNum, rbtnSendPicture, rbtnSendHint})
    MarkOnChange(x);
}

// Builds the video folder, the choice of when recording starts, the disk limit and the stop after
// a time without motion. The two start radios are the sole visible radios directly on this page,
// so they form one pair.
void TfrmMotionDetection::BuildRecordVideoPage() {
  TGroupBox* p = grpRecordVideoMode;
  grpVideoSavePath = Group(this, p, "grpVideoSavePath", 8, 16, 313, 84);
  editVideoSavePath = Edit(this, grpVideoSavePath, "editVideoSavePath", 8, 20, 297);
  MarkOnChange(editVideoSavePath);
  btnSelectVideoSavePath = Button(this, grpVideoSavePath, "btnSelectVideoSavePath", "Browse", 8, 50, 88);
  btnSelectVideoSavePath->OnClick = [this](TObject* s) { btnSelectVideoSavePathClick(s); };
  btnOpenVideoFileForder = Button(this, grpVideoSavePath, "btnOpenVideoFileForder", "Open Directory", 104, 50, 120);
  btnOpenVideoFileForder->OnClick = [this](TObject* s) { btnOpenVideoFileForderClick(s); };

  rbtnMonitoringBeganRecording = Radio(this, p, "rbtnMonitoringBeganRecording", "", 16, 108, 300);
  WarningLineStartRecording = Radio(this, p, "WarningLineStartRecording", "", 16, 132, 300);
  MarkOnChange(rbtnMonitoringBeganRecording);
  MarkOnChange(WarningLineStartRecording);

  grpDiskInformation = Group(this, p, "grpDiskInformation", 8, 158, 313, 84);
  lblDeskinfoShow = Label(this, grpDiskInformation, "lblDeskinfoShow", "", 8, 22);
  // The limit is entered in whole megabytes from 100 to 10000, so the user cannot set it to zero.
  editFreeSpaceMinValue =
      MakeSpin(this, grpDiskInformation, "editFreeSpaceMinValue", 8, 48, 80, controls::vtInteger, 100, 10000, 1);
  // The pointer is not kept, because the unit is the same in each language and nothing has to
  // change the label later. The form is its owner.
  Label(this, grpDiskInformation, "lblFreeSpaceMB", "MB", 92, 52);
  // Its sibling stays hidden: a radio alone could be ticked but never
  // cleared, so the one choice there is a check box.
  rtbtnNoEnoughSpcaeStopRecording =
      Check(this, grpDiskInformation, "rtbtnNoEnoughSpcaeStopRecording", "Stop Recording", 124, 50, 120);
  rbtnOverlayOldFile = Radio(this, grpDiskInformation, "rbtnOverlayOldFile", "Overlay Old File", 124, 70, 120);
  // Hidden and disabled, so neither mouse nor keyboard can choose it, and it is left out of the
  // MarkOnChange calls. The object still exists, so the member can be used without a null check.
  rbtnOverlayOldFile->SetVisible(false);
  rbtnOverlayOldFile->SetEnabled(false);
  MarkOnChange(editFreeSpaceMinValue);
  MarkOnChange(rtbtnNoEnoughSpcaeStopRecording);

  // The check box, number field and label form one row: the box ends at x 106, the field runs from
  // 110 to 170 and the label starts at 176.
  ckboxNoMotionStopRecording = Check(this, p, "ckboxNoMotionStopRecording", "", 16, 258, 90);
  VxeditStopDelayTime = MakeSpin(this, p, "VxeditStopDelayTime", 110, 255, 60, controls::vtInteger, 1, 86400, 1);
  lblSecond = Label(this, p, "lblSecond", "", 176, 259);
  MarkOnChange(ckboxNoMotionStopRecording);
  MarkOnChange(VxeditStopDelayTime);
}

// Fills two option pages in one go, as each has a single box. The file names can be typed as well
// as picked, so code that uses them must expect a name that does not exist.
void TfrmMotionDetection::BuildProgramAndSoundPages() {
  grpSelectSound = Group(this, grpPlaySoundMode, "grpSelectSound", 8, 16, 313, 84);
  editSoundFullFileName = Edit(this, grpSelectSound, "editSoundFullFileName", 8, 20, 260);
  btnSelectSound = Button(this, grpSelectSound, "btnSelectSound", "...", 272, 18, 33);
  btnTestSound = Button(this, grpSelectSound, "btnTestSound", "", 8, 50, 100);
  // The browse and test buttons have their own click handlers; of this box, just the file name
  // counts as a setting.
  MarkOnChange(editSoundFullFileName);
  btnSelectSound->OnClick = [this](TObject* s) { btnSelectSoundClick(s); };
  btnTestSound->OnClick = [this](TObject* s) { btnTestSoundClick(s); };

  grpSelectProgram = Group(this, grpRunProgramMode, "grpSelectProgram", 8, 16, 313, 130);
  editProgramFullFileName = Edit(this, grpSelectProgram, "editProgramFullFileName", 8, 20, 260);
  btnSelectProgram = Button(this, grpSelectProgram, "btnSelectProgram", "...", 272, 18, 33);
  lblRunParameter = Label(this, grpSelectProgram, "lblRunParameter", "", 8, 52);
  editRunParameter = Edit(this, grpSelectProgram, "editRunParameter", 8, 70, 297);
  ceckRunOnce = Check(this, grpSelectProgram, "ceckRunOnce", "", 8, 100, 200);
  btnSelectProgram->OnClick = [this](TObject* s) { btnSelectProgramClick(s); };
  for (TControl* c : std::initializer_list<TControl*>{editProgramFullFileName, editRunParameter, ceckRunOnce})
    MarkOnChange(c);
}

// Builds the upload server's page and the log page. In the click handler further down, the
// parameter s is the sender and hides the local s, which is the server box.
void TfrmMotionDetection::BuildFtpAndLogPages() {
  TGroupBox* p = grpFTPMode;
  grpfTPSetting = Group(this, p, "grpfTPSetting", 8, 16, 313, 156);
  TGroupBox* s = grpfTPSetting;
  lblHostAddress = Label(this, s, "lblHostAddress", "", 8, 24);
  editHostAddress = Edit(this, s, "editHostAddress", 120, 20, 185);
  lblFTPPort = Label(this, s, "lblFTPPort", "", 8, 50);
  VxeditFTPPort = MakeSpin(this, s, "VxeditFTPPort", 120, 46, 70, controls::vtInteger, 1, 65535, 1);
  lblAccountName = Label(this, s, "lblAccountName", "", 8, 76);
  editAccountName = Edit(this, s, "editAccountName", 120, 72, 185);
  lblFTPPassWord = Label(this, s, "lblFTPPassWord", "", 8, 102);
  editFTPPassword = Edit(this, s, "editFTPPassword", 120, 98, 185);
  editFTPPassword->SetPasswordChar('*');
  lblFolder = Label(this, s, "lblFolder", "", 8, 128);
  editFolder = Edit(this, s, "editFolder", 120, 124, 185);

  // Gives the two upload-mode radios a parent of their own, so they form one pair apart from
  // whatever else is put on the page.
  pnlUploadMode = Plain(this, p, "pnlUploadMode", 8, 184, 313, 52);
  rbtnContinuedUpload = Radio(this, pnlUploadMode, "rbtnContinuedUpload", "", 8, 4, 250);
  rbtnIntervalUpload = Radio(this, pnlUploadMode, "rbtnIntervalUpload", "", 8, 30, 100);
  VxeditFTPIntervalUploadTime =
      MakeSpin(this, pnlUploadMode, "VxeditFTPIntervalUploadTime", 110, 27, 60, controls::vtFloat, 1, 86400, 0.1);
  lblUpload = Label(this, pnlUploadMode, "lblUpload", "", 174, 31);
  rbtnFTPOnlyUploadPicture = Check(this, p, "rbtnFTPOnlyUploadPicture", "", 16, 244, 280);
  for (TControl* c : std::initializer_list<TControl*>{editHostAddress, VxeditFTPPort, editAccountName, editFTPPassword,
                                                      editFolder, rbtnContinuedUpload, rbtnIntervalUpload,
                                                      VxeditFTPIntervalUploadTime, rbtnFTPOnlyUploadPicture})
    MarkOnChange(c);

  grpLog = Group(this, grpLogMode, "grpLog", 8, 16, 313, 84);
  editLogPath = Edit(this, grpLog, "editLogPath", 8, 20, 297);
  // The log path is for display: it cannot be typed over, so it needs no change handler, and the
  // check box below is the one control on this page that enables Apply.
  editLogPath->SetReadOnly(true);
  btnLogOpenFolder = Button(this, grpLog, "btnLogOpenFolder", "Open Directory", 8, 50, 120);
  btnLogOpenFolder->OnClick = [this](TObject* s) { btnLogOpenFolderClick(s); };
  ckSendLogToMail = Check(this, grpLogMode, "ckSendLogToMail", "", 16, 110, 250);
  MarkOnChange(ckSendLogToMail);
}

// Writes the current language's texts into the finished controls. It changes captions and no
// settings, and it can run again after a language change, because each text is fetched anew and
// none is built from what a control shows. The OK button and the "..." of btnSelectSound are not
// in the table and keep the text given at creation.
void TfrmMotionDetection::ApplyLanguageTexts() {
  nodeAlarmSetting->SetText(IDS_MOTIONDETECTION_FcTree_AlarmSetting());
  nodeSensitivity->SetText(IDS_MOTIONDETECTION_FcTree_sensitivity());
  nodeAlarmMode->SetText(IDS_MOTIONDETECTION_FcTree_AlarmMode());
  // Must follow the order of the pg constants, as the loop below pairs text i with node i.
  const String* actions[kPageCount] = {
      &IDS_MOTIONDETECTION_Fctree_SavePicture(), &IDS_MOTIONDETECTION_Fctree_SendEmail(),
      &IDS_MOTIONDETECTION_Fctree_playSound(),   &IDS_MOTIONDETECTION_Fctree_RunProgram(),
      &IDS_MOTIONDETECTION_Fctree_RecordVideo(), &IDS_MOTIONDETECTION_Fctree_FTPUpload(),
      &IDS_MOTIONDETECTION_Fctree_WriteLog()};
  for (int i = 0; i < kPageCount; ++i) ActionNodes[i]->SetText(*actions[i]);

  // Pairs each control with the address of its text, so the strings are not copied. A new control
  // with a translated caption needs a row here; one that was created with an empty caption would
  // otherwise stay blank.
  const std::pair<TControl*, const String*> captions[] = {
      {grpAlarmSensitivitySetting, &IDS_MOTIONDETECTION_Sensitivity_grp_SensitivitySettings()},
      {grpAlarmLine, &IDS_MOTIONDETECTION_Sensitivity_grp_AlarmLine()},
      {grpSensitivity, &IDS_MOTIONDETECTION_Sensitivity_grp_Sensitivity()},
      {lblSensitivity, &IDS_MOTIONDETECTION_Sensitivity_lbl_SensitivityHint()},
      {grpAlarmDelay, &IDS_MOTIONDETECTION_Sensitivity_grp_AlarmDelay()},
      {grpAlarmMode, &IDS_MOTIONDETECTION_AlarmMode_grp_AlarmMode()},
      {rbtnSaveEachPicture, &IDS_MOTIONDETECTION_rbtn_SaveEachPicture()},
      {rbtnAlternationSave, &IDS_MOTIONDETECTION_rbtn_AlternationSave()},
      {grpPictureSaveFormat, &IDS_MOTIONDETECTION_grp_PictureSaveFormat()},
      {grpPictureSavePath, &IDS_MOTIONDETECTION_grp_PictureSavePath()},
      {btnSelectPictureSavePath, &IDS_MOTIONDETECTION_btn_Browse()},
      {btnSelectVideoSavePath, &IDS_MOTIONDETECTION_btn_Browse()},
      {btnOpenPictureFolder, &IDS_MOTIONDETECTION_btn_OpenDirectory()},
      {btnOpenVideoFileForder, &IDS_MOTIONDETECTION_btn_OpenDirectory()},
      {btnLogOpenFolder, &IDS_MOTIONDETECTION_btn_OpenDirectory()},
      {lblSecondsSaveAPicture, &IDS_MOTIONDETECTION_lbl_SecondsSaveAPicture()},
      {lblSendTo, &IDS_MOTIONDETECTION_lbl_SendTo()},
      {lblCC, &IDS_MOTIONDETECTION_lbl_CC()},
      {lablBCC, &IDS_MOTIONDETECTION_lbl_BCC()},
      {lblSubject, &IDS_MOTIONDETECTION_lbl_Subject()},
      {lblBody, &IDS_MOTIONDETECTION_lbl_Body()},
      {rbtnDefaultAccounts, &IDS_MOTIONDETECTION_rbtn_DefaultAccounts()},
      {rbtnCustomAccounts, &IDS_MOTIONDETECTION_rbtn_CustomAccounts()},
      {grpCustomAccounts, &IDS_MOTIONDETECTION_grp_CustomAccounts()},
      {lblEmaiSMTP, &IDS_MOTIONDETECTION_lbl_MailSMTP()},
      {lblPort, &IDS_MOTIONDETECTION_lbl_Port()},
      {lblSendAddress, &IDS_MOTIONDETECTION_SendPersonAddress()},
      {lblAccounts, &IDS_MOTIONDETECTION_lbl_Accounts()},
      {lblPassword, &IDS_MOTIONDETECTION_lbl_Password()},
      {ckboxSMTPServerIdentityValidate, &IDS_MOTIONDETECTION_ck_SMTPServerIdentityValidate()},
      {lblMailSendAlternation, &IDS_MOTIONDETECTION_lbl_MailSendAlternation()},
      {lblSendPictureNumOnce, &IDS_MOTIONDETECTION_lbl_SendPictureNumOnce()},
      {rbtnSendPicture, &IDS_MOTIONDETECTION_rbtn_SendPicture()},
      {rbtnSendHint, &IDS_MOTIONDETECTION_rbtn_OnlyHint()},
      {btnTestMail, &IDS_MOTIONDETECTION_btn_TestMail()},
      {grpSelectSound, &IDS_MOTIONDETECTION_grp_SelectSound()},
      {btnTestSound, &IDS_MOTIONDETECTION_btn_TestSound()},
      {ceckRunOnce, &IDS_MOTIONDETECTION_ck_RunOnce()},
      {grpSelectProgram, &IDS_MOTIONDETECTION_grp_SelectProgram()},
      {btnSelectProgram, &IDS_MOTIONDETECTION_btn_SelectProgram()},
      {lblRunParameter, &IDS_MOTIONDETECTION_lbl_RunParameter()},
      {btnApply, &IDS_SETTING_BUTTON_APPLY()},
      {btnCancel, &IDS_SETTING_BUTTON_CANCEL()},
      {btnHelp, &IDS_MAIN_BUTTON_HELP()},
      {rbtnMonitoringBeganRecording, &IDS_MOTIONDETECTION_rbtn_MonitoringBeganRecording()},
      {WarningLineStartRecording, &IDS_MOTIONDETECTION_rbtn_WarningLineStartRecording()},
      {ckboxNoMotionStopRecording, &IDS_MOTIONDETECTION_ck_NoMotionStopRecording()},
      {grpDiskInformation, &IDS_MOTIONDETECTION_grp_DiskInfo()},
      {grpVideoSavePath, &IDS_MOTIONDETECTION_grp_VideoSavePath()},
      {lblSecond, &IDS_MOTIONDETECTION_lbl_Second()},
      {grpfTPSetting, &IDS_MOTIONDETECTION_grp_FTPSetting()},
      {lblHostAddress, &IDS_MOTIONDETECTION_lbl_HostAddress()},
      {lblFTPPort, &IDS_MOTIONDETECTION_lbl_FTPPort()},
      {lblAccountName, &IDS_MOTIONDETECTION_lbl_FTPAccountName()},
      {lblFTPPassWord, &IDS_MOTIONDETECTION_lbl_FTPPassWord()},
      {lblFolder, &IDS_MOTIONDETECTION_lbl_Folder()},
      {rbtnContinuedUpload, &IDS_MOTIONDETECTION_rbtn_ContinuedUpload()},
      {rbtnIntervalUpload, &IDS_MOTIONDETECTION_rbtn_IntervalUpload()},
      {lblUpload, &IDS_MOTIONDETECTION_lbl_UploadTime()},
      {rbtnFTPOnlyUploadPicture, &IDS_MOTIONDETECTION_rbtn_OnlyUploadPicture()},
      {ckSendLogToMail, &IDS_MOTIONDETECTION_ck_SendLogToMail()},
      {grpLog, &IDS_MOTIONDETECTION_grp_LogPath()},
  };
  for (const auto& [control, text] : captions) control->SetCaption(*text);
  // Replaces the raw text the table has just set. The spread version is made from the language
  // text and not from the label, so running this again does not build on an earlier result.
  lblSensitivity->SetCaption(SpreadUnderSlider(IDS_MOTIONDETECTION_Sensitivity_lbl_SensitivityHint()));
  lblDefaultHint->SetCaption("      " + IDS_MOTIONDETECTION_lbl_OutLookSendMailHint());
  // A language whose captions run longer than the English ones.
  FitCaptionsToText(this);
}

// The scale's two words ("Low", "High") under the slider's two ends: the
// language's fixed run of spaces left the second word in the middle of
// the slider. A text that is not two words stays as it is.
String TfrmMotionDetection::SpreadUnderSlider(const String& text) const {
  // Splits at the first run of spaces. For "Low   High" firstEnd is 3 and secondStart is 6, which
  // gives "Low" and "High".
  const size_t firstEnd = text.find(' ');
  const size_t secondStart = text.find_first_not_of(' ', firstEnd == String::npos ? text.size() : firstEnd);
  // Three cases return the text untouched: no space at all, nothing but spaces after the first
  // word, and a further space behind the second word, which means a third word or a trailing
  // blank.
  if (firstEnd == String::npos || secondStart == String::npos || text.find(' ', secondStart) != String::npos)
    return text;
  const String low = text.substr(0, firstEnd), high = text.substr(secondStart);
  // A bitmap of one pixel serves purely to get a canvas for measuring. It must carry the label's
  // font, or the widths would not fit what the label draws.
  TBitmap probe;
  probe.SetSize(1, 1);
  probe.Canvas()->SetFont(lblSensitivity->Font());
  TCanvas* c = probe.Canvas();
  // At least 1, because this width is a divisor below.
  const int space = std::max(1, c->TextWidth(" "));
  // The slider's ends, less its thumb's half at each side.
  const int room = trkSensitivityProccess->Width() - 8 - c->TextWidth(low) - c->TextWidth(high);
  // With a slider 300 wide and, say, words of 24 and 28 pixels and a space of 4, room is 300 - 8 -
  // 24 - 28 = 240, which makes 60 spaces. The division rounds down, so the second word ends at or
  // before the right limit. If the words are too long, room turns negative and max still leaves
  // one space; it has to act before the cast, where a negative count would become huge.
  return low + String(static_cast<size_t>(std::max(1, room / space)), ' ') + high;
}

}  // namespace alarms
