/*
 * Builds the device settings dialog and keeps three parties in step: the mode's device names and
 * indices in the settings record, the capture control, and the controls on the two pages.
 * LoadFromSettings selects the mode's devices in the control before it asks for their inputs,
 * sizes and levels; SaveToSettings writes the choice back, and RestoreTuning is its counterpart
 * for leaving without saving. Picking a device, a scan and the override buttons act on the control
 * at once. Scan events arrive through handlers that capture this dialog, so they are detached
 * before saving, before restoring and on destruction.
 */
#include "app/FormDeviceSetting.h"

#include <cmath>
#include <memory>

#include "app/FormCameraControl.h"
#include "app/FormVideoQuality.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Format.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

// The page keeps a margin of 6 pixels on each side; the 52 taken from the height are the 40 of the
// button strip plus 6 above and 6 below the page.
constexpr int kDevicePageWidth = TfrmDeviceSetting::kClientWidth - 12;
constexpr int kDevicePageHeight = TfrmDeviceSetting::kClientHeight - 52;

// Reaches the direct children, not the group itself. It also leaves a mark that matters later:
// SavePage takes an enabled device combo as the sign that the mode has such a device.
void EnableGroup(TGroupBox* group, bool enabled) {
  for (int i = 0; i < group->ControlCount(); ++i) group->Controls(i)->SetEnabled(enabled);
}

// A list from the capture control, one entry a line, with its selection.
void FillCombo(TComboBox* combo, const String& lines, int32_t selected) {
  combo->Items()->Clear();
  combo->Items()->SetText(lines);
  combo->SetItemIndex(selected);
}

// The entry is selected like a real one, so ItemIndex gives 0 and not -1. That is why SavePage
// cannot go by the index alone and also asks whether there is a device.
void FillNone(TComboBox* combo, const String& none) {
  combo->Items()->Clear();
  combo->Items()->Add(none);
  combo->SetItemIndex(0);
}

// Gives an empty string for no selection or an index outside the list, instead of reading past its
// ends.
String SelectedText(TComboBox* combo) {
  const int i = combo->ItemIndex();
  return i >= 0 && i < combo->Items()->Count() ? combo->Items()->Strings(i) : String();
}

// The number-only rule for the frame rate: a text that is not a number in
// the user's notation loses its last character, which is a change again,
// until it is a number or empty.
void FilterFloatEdit(TCustomEdit* edit) {
  FilterEdit(edit, [](const String& text) {
    double value = 0;
    return rtl::TryStrToFloat(text, value);
  });
}

}  // namespace

TfrmDeviceSetting::TfrmDeviceSetting(TComponent* owner, capture::TVidCap* vidCap, TGlobalVars& g)
    : TForm(owner), vidCap_(vidCap), g_(g) {
  SetName("frmDeviceSetting");
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  TDialogBuilder b(this);
  pageDeviceSetting =
      b.Place(new TPageControl(this), this, "pageDeviceSetting", 6, 6, kDevicePageWidth, kDevicePageHeight);
  tabVideoDeviceSetting = b.Page(pageDeviceSetting, "tabVideoDeviceSetting", "General");
  tabTVTuner = b.Page(pageDeviceSetting, "tabTVTuner", "TV Tuner");
  pnlButton = b.Place(new TPanel(this), this, "pnlButton", 0, kClientHeight - 40, kClientWidth, 40);
  pnlButton->SetBevelOuter(bvNone);
  pnlButton->SetCaption("");
  btnOK = b.Button(pnlButton, "btnOK", "OK", kClientWidth - 2 * 94, 8);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = b.Button(pnlButton, "btnCancel", "Cancel", kClientWidth - 94, 8);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);

  // Asks to be told when the capture control is destroyed; Notification then clears the pointer.
  // The destructor takes the request back.
  if (vidCap_) vidCap_->FreeNotification(this);
  // Both pages are built before FormCreate, which sets captions on their controls and would
  // otherwise use pointers not yet assigned.
  BuildGeneralPage();
  BuildTunerPage();
  pageDeviceSetting->SetActivePageIndex(0);
  FormCreate(this);
}

// The handlers hold this, so a control that outlives the dialog must not keep them. If the control
// went first, vidCap_ is null by now and both steps are skipped.
TfrmDeviceSetting::~TfrmDeviceSetting() {
  DetachTunerHandlers();
  if (vidCap_) vidCap_->RemoveFreeNotification(this);
}

void TfrmDeviceSetting::Notification(TComponent* component, TOperation operation) {
  TForm::Notification(component, operation);
  if (operation == opRemove && component == vidCap_) vidCap_ = nullptr;
}

// The empty captions are filled by ApplyLanguageTexts, which FormCreate runs after the pages are
// built.
void TfrmDeviceSetting::BuildGeneralPage() {
  TDialogBuilder b(this);
  TTabSheet* p = tabVideoDeviceSetting;
  grpVideoDeviceSetting = b.Group(p, "grpVideoDeviceSetting", "", 8, 4, 264, 52);
  lblVideoDevice = b.Label(grpVideoDeviceSetting, "lblVideoDevice", "", 10, 24);
  cmbVideoDevice = b.Combo(grpVideoDeviceSetting, "cmbVideoDevice", 96, 20, 158);
  cmbVideoDevice->OnChange = [this](TObject* s) { cmbVideoDeviceChange(s); };

  GroupBoxVideoInput = b.Group(p, "GroupBoxVideoInput", "", 8, 60, 264, 132);
  lblVideoInput = b.Label(GroupBoxVideoInput, "lblVideoInput", "", 10, 24);
  cmbVideoInput = b.Combo(GroupBoxVideoInput, "cmbVideoInput", 124, 20, 130);
  lblVideoSubType = b.Label(GroupBoxVideoInput, "lblVideoSubType", "", 10, 52);
  cmbVideoSubType = b.Combo(GroupBoxVideoInput, "cmbVideoSubType", 124, 48, 130);
  lblVideoInputSize = b.Label(GroupBoxVideoInput, "lblVideoInputSize", "", 10, 80);
  cmbVideoInputSize = b.Combo(GroupBoxVideoInput, "cmbVideoInputSize", 124, 76, 130);
  lblAnalogVideoStandard = b.Label(GroupBoxVideoInput, "lblAnalogVideoStandard", "", 10, 108);
  cmbAnalogVideoStandard = b.Combo(GroupBoxVideoInput, "cmbAnalogVideoStandard", 124, 104, 130);

  GroupBoxVideoFrameRate = b.Group(p, "GroupBoxVideoFrameRate", "", 8, 196, 264, 52);
  lblFrameRate = b.Label(GroupBoxVideoFrameRate, "lblFrameRate", "", 10, 24);
  txtFrameRate = b.Edit(GroupBoxVideoFrameRate, "txtFrameRate", "", 124, 20, 80);
  txtFrameRate->OnChange = [this](TObject* s) { txtFrameRateChange(s); };

  grpAudioDeviceSetting = b.Group(p, "grpAudioDeviceSetting", "", 278, 4, 256, 80);
  lblAudioDevice = b.Label(grpAudioDeviceSetting, "lblAudioDevice", "", 10, 24);
  cmbAudioDevice = b.Combo(grpAudioDeviceSetting, "cmbAudioDevice", 96, 20, 150);
  cmbAudioDevice->OnChange = [this](TObject* s) { cmbAudioDeviceChange(s); };
  lblAudioInput = b.Label(grpAudioDeviceSetting, "lblAudioInput", "", 10, 52);
  cmbAudioInput = b.Combo(grpAudioDeviceSetting, "cmbAudioInput", 96, 48, 150);

  // Both track bars share this shape. Their ranges, 0 to 65535 and -32768 to 32767, each span
  // 65535 steps, so a mark every 900 gives about 73 divisions on either.
  auto bar = [&](TGroupBox* group, const char* name, int min, int max) {
    auto* t = b.Place(new TTrackBar(this), group, name, 8, 18, 190, 36);
    t->SetRange(min, max);
    t->SetFrequency(900);
    t->SetTickMarks(tmBoth);
    return t;
  };
  GroupBoxAudiolnputLevel = b.Group(p, "GroupBoxAudiolnputLevel", "", 278, 88, 256, 62);
  trkAudioInputLevel = bar(GroupBoxAudiolnputLevel, "trkAudioInputLevel", 0, 65535);
  txtAudioInputLevel = b.Label(GroupBoxAudiolnputLevel, "txtAudioInputLevel", "0%", 206, 28);
  trkAudioInputLevel->OnChange = [this](TObject* s) { trkAudioInputLevelChange(s); };
  GroupBoxAudioInputBalance = b.Group(p, "GroupBoxAudioInputBalance", "", 278, 154, 256, 62);
  trkAudioInputBalance = bar(GroupBoxAudioInputBalance, "trkAudioInputBalance", -32768, 32767);
  txtAudioInputBalance = b.Label(GroupBoxAudioInputBalance, "txtAudioInputBalance", "0%", 206, 28);
  trkAudioInputBalance->OnChange = [this](TObject* s) { trkAudioInputBalanceChange(s); };

  GroupBoxOtherSetting = b.Group(p, "GroupBoxOtherSetting", "", 8, 256, 526, 58);
  btnDeviceSetting = b.Button(GroupBoxOtherSetting, "btnDeviceSetting", "", 10, 22, 120);
  btnDeviceSetting->OnClick = [this](TObject* s) { btnDeviceSettingClick(s); };
  btnStreamSetting = b.Button(GroupBoxOtherSetting, "btnStreamSetting", "", 138, 22, 120);
  btnStreamSetting->OnClick = [this](TObject* s) { btnStreamSettingClick(s); };
  btnCameraSetting = b.Button(GroupBoxOtherSetting, "btnCameraSetting", "", 266, 22, 120);
  btnCameraSetting->OnClick = [this](TObject* s) { btnCameraSettingClick(s); };
  btnVideoSetting = b.Button(GroupBoxOtherSetting, "btnVideoSetting", "", 394, 22, 120);
  btnVideoSetting->OnClick = [this](TObject* s) { btnVideoSettingClick(s); };
}

// Built in every mode, as ApplyLanguageTexts writes to these controls whatever the mode is;
// FormCreate hides the tab outside TV mode.
void TfrmDeviceSetting::BuildTunerPage() {
  TDialogBuilder b(this);
  TTabSheet* p = tabTVTuner;
  rdgInputType = b.Group(p, "rdgInputType", "", 8, 4, 256, 52);
  RadioButtonCable = b.Radio(rdgInputType, "RadioButtonCable", "", 10, 24, 110);
  RadioButtonAntenna = b.Radio(rdgInputType, "RadioButtonAntenna", "", 130, 24, 110);

  GroupBoxCountryCode = b.Group(p, "GroupBoxCountryCode", "", 8, 60, 256, 52);
  txtCountryCode = b.Edit(GroupBoxCountryCode, "txtCountryCode", "", 10, 20, 100);
  txtCountryCode->OnChange = [this](TObject* s) { txtCountryCodeChange(s); };

  grpFrequencyOverrides = b.Group(p, "grpFrequencyOverrides", "", 8, 116, 256, 150);
  lblChannel = b.Label(grpFrequencyOverrides, "lblChannel", "", 10, 26);
  txtChannel = b.Edit(grpFrequencyOverrides, "txtChannel", "", 96, 22, 150);
  txtChannel->OnChange = [this](TObject* s) { txtChannelChange(s); };
  lblFrequency = b.Label(grpFrequencyOverrides, "lblFrequency", "", 10, 54);
  txtFrequency = b.Edit(grpFrequencyOverrides, "txtFrequency", "", 96, 50, 150);
  txtFrequency->OnChange = [this](TObject* s) { txtFrequencyChange(s); };
  chkEnableFrequencyOverride = b.Check(grpFrequencyOverrides, "chkEnableFrequencyOverride", "", 10, 82, 236);
  btnApplyOverride = b.Button(grpFrequencyOverrides, "btnApplyOverride", "", 10, 110, 88);
  btnApplyOverride->OnClick = [this](TObject* s) { btnApplyOverrideClick(s); };
  btnClearOverride = b.Button(grpFrequencyOverrides, "btnClearOverride", "", 106, 110, 88);
  btnClearOverride->OnClick = [this](TObject* s) { btnClearOverrideClick(s); };

  lstChannels = b.Place(new TListBox(this), p, "lstChannels", 272, 10, 262, 256);
  lstChannels->OnClick = [this](TObject* s) { lstChannelsClick(s); };
  btnScan = b.Button(p, "btnScan", "", 272, 274, 110);
  btnScan->OnClick = [this](TObject* s) { btnScanClick(s); };
  lblChannelInfo = b.Label(p, "lblChannelInfo", "", 8, kDevicePageHeight - 50);
}

void TfrmDeviceSetting::FormCreate(TObject*) {
  tabTVTuner->SetTabVisible(g_.Mode == mmTV);
  ApplyLanguageTexts();
  vidCap_->OnTVChannelScanStarted = [this](TObject* s, int32_t lo, int32_t hi) { TVScanStarted(s, lo, hi); };
  vidCap_->OnTVChannelSelected = [this](TObject* s, const capture::TTVChannelInfo& i) { TVChannelSelected(s, i); };
  vidCap_->OnTVChannelScanCompleted = [this](TObject* s) { TVScanCompleted(s); };
  lblChannelInfo->SetCaption("");
}

// Called on saving, on restoring and from the destructor, so it can run twice for one dialog; the
// second time just assigns null again.
void TfrmDeviceSetting::DetachTunerHandlers() {
  if (!vidCap_) return;
  vidCap_->OnTVChannelScanStarted = nullptr;
  vidCap_->OnTVChannelSelected = nullptr;
  vidCap_->OnTVChannelScanCompleted = nullptr;
}

void TfrmDeviceSetting::ApplyLanguageTexts() {
  SetCaption(IDS_DEVICESETTING_TITLE());
  tabVideoDeviceSetting->SetCaption(IDS_DEVICESETTING_GENERAL_CAPTION());
  tabTVTuner->SetCaption(IDS_DEVICESETTING_TVTUNER_CAPTION());
  btnOK->SetCaption(IDS_DEVICESETTING_BUTTON_OK());
  btnCancel->SetCaption(IDS_DEVICESETTING_BUTTON_CANCEL());
  lblVideoDevice->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_VIDEODEVICE());
  lblFrameRate->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_FRAMERATE());
  lblVideoInput->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOINPUT());
  lblAnalogVideoStandard->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_ANOLOGVIDEOSTANDARD());
  lblVideoInputSize->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOINPUTSIZE());
  lblAudioDevice->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_AUDIODEVICE());
  lblAudioInput->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUT());
  GroupBoxAudiolnputLevel->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUTLEVEL());
  GroupBoxAudioInputBalance->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUTBALANCE());
  lblVideoSubType->SetCaption(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOSUBTYPE());
  btnDeviceSetting->SetCaption(IDS_DEVICESETTING_GENERAL_BUTTON_DEVICEPROPERTY());
  btnCameraSetting->SetCaption(IDS_DEVICESETTING_GENERAL_BUTTON_CAMERAPROPERTY());
  btnVideoSetting->SetCaption(IDS_DEVICESETTING_GENERAL_BUTTON_VIDEOSETTING());
  btnStreamSetting->SetCaption(IDS_DEVICESETTING_GENERAL_BUTTON_STREAMSETTING());
  grpVideoDeviceSetting->SetCaption(IDS_DEVICESETTING_GENERAL_GROUP_VIDEODEVICESETTING());
  grpAudioDeviceSetting->SetCaption(IDS_DEVICESETTING_GENERAL_GROUP_AUDIODEVICESETTING());
  GroupBoxCountryCode->SetCaption(IDS_DEVICESETTING_TVTUNER_LABEL_COUNTRYCODE());
  lblChannel->SetCaption(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNEL());
  lblFrequency->SetCaption(IDS_DEVICESETTING_TVTUNER_LABEL_FREQUENCY());
  // Follows the scan flag, so a change of language during a scan keeps the button offering to stop
  // it.
  btnScan->SetCaption(Scanning_ ? IDS_DEVICESETTING_TVTUNER_BUTTON_STOPSCAN()
                                : IDS_DEVICESETTING_TVTUNER_BUTTON_STARTSCAN());
  btnApplyOverride->SetCaption(IDS_DEVICESETTING_TVTUNER_BUTTON_APPLY());
  btnClearOverride->SetCaption(IDS_DEVICESETTING_TVTUNER_BUTTON_CLEAR());
  grpFrequencyOverrides->SetCaption(IDS_DEVICESETTING_TVTUNER_GROUP_FREQUENCYOVERRIDE());
  chkEnableFrequencyOverride->SetCaption(IDS_DEVICESETTING_TVTUNER_CHECK_FREQUENCYOVERRIDE());
  rdgInputType->SetCaption(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE());
  RadioButtonCable->SetCaption(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE_0());
  RadioButtonAntenna->SetCaption(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE_1());
  GroupBoxVideoInput->SetCaption(IDS_DEVICE_SETTINGS_VIDEO_INPUT_SETTINGS());
  GroupBoxVideoFrameRate->SetCaption(IDS_DEVICE_SETTINGS_VIDEO_FRAME_RATE());
  GroupBoxOtherSetting->SetCaption(IDS_DEVICE_SETTINGS_OTHER_SETTINGS());
  lblChannelInfo->SetCaption("");
  // A language whose captions run longer than the English ones.
  FitCaptionsToText(this);
}

// Hands out pointers into the settings record, not copies: SavePage writes the new index through
// them. In a mode other than these three it returns false with the arguments untouched, and the
// callers stop there.
bool TfrmDeviceSetting::ModeLists(String*& videoNames, String*& audioNames, int32_t*& videoIndex,
                                  int32_t*& audioIndex) {
  switch (g_.Mode) {
    case mmDV:
      videoNames = &g_.DVVideoDeviceNames, audioNames = &g_.DVAudioDeviceNames;
      videoIndex = &g_.DVVideoDevice, audioIndex = &g_.DVAudioDevice;
      return true;
    case mmTV:
      videoNames = &g_.TVVideoDeviceNames, audioNames = &g_.TVAudioDeviceNames;
      videoIndex = &g_.TVVideoDevice, audioIndex = &g_.TVAudioDevice;
      return true;
    case mmOD:
      videoNames = &g_.ODVideoDeviceNames, audioNames = &g_.ODAudioDeviceNames;
      videoIndex = &g_.ODVideoDevice, audioIndex = &g_.ODAudioDevice;
      return true;
    default: return false;
  }
}

// Each answer is about the device the capture control holds now.
void TfrmDeviceSetting::ApplyAvailabilityRule() {
  // SavePage asks the input and standard combos whether they are enabled, so switching one off
  // here also keeps its value from being written. LoadFromSettings skips this rule in DV mode.
  btnStreamSetting->SetEnabled(!vidCap_->IsDVDevice());
  btnCameraSetting->SetEnabled(vidCap_->IsCameraControlAvailable());
  btnVideoSetting->SetEnabled(vidCap_->IsVideoQualityAvailable());
  cmbAnalogVideoStandard->SetEnabled(vidCap_->IsAnalogVideoDecoderAvailable());
  cmbVideoInput->SetEnabled(vidCap_->IsVideoCrossbarAvailable());
}

void TfrmDeviceSetting::FillVideoLists() {
  // The lists keep the control's order, so a position in one is the number SavePage hands back to
  // the control.
  FillCombo(cmbAnalogVideoStandard, vidCap_->GetAnalogVideoStandards(), vidCap_->GetAnalogVideoStandard());
  FillCombo(cmbVideoInputSize, vidCap_->GetVideoSizes(), vidCap_->GetVideoSize());
  FillCombo(cmbVideoSubType, vidCap_->GetVideoSubtypes(), vidCap_->GetVideoSubtype());
  FillCombo(cmbVideoInput, vidCap_->GetVideoInputs(), vidCap_->GetVideoInput());
}

void TfrmDeviceSetting::FillAudioControls() {
  FillCombo(cmbAudioInput, vidCap_->GetAudioInputs(), vidCap_->GetAudioInput());
  trkAudioInputLevel->SetPosition(vidCap_->GetAudioInputLevel());
  trkAudioInputBalance->SetPosition(vidCap_->GetAudioInputBalance());
  // Called by hand so that the percentages are right even if setting the position changed nothing
  // and raised no event.
  trkAudioInputLevelChange(trkAudioInputLevel);
  trkAudioInputBalanceChange(trkAudioInputBalance);
}

void TfrmDeviceSetting::LoadFromSettings() {
  for (TComboBox* c :
       {cmbVideoDevice, cmbVideoInput, cmbAnalogVideoStandard, cmbVideoInputSize, cmbAudioDevice, cmbAudioInput})
    c->Items()->Clear();
  // Stays empty in DV mode and without a video device. SavePage then finds no number in it and
  // leaves the control's frame rate alone.
  txtFrameRate->SetText("");

  String *videoNames = nullptr, *audioNames = nullptr;
  int32_t *videoIndex = nullptr, *audioIndex = nullptr;
  // In a mode ModeLists does not know, the dialog stays with the lists just emptied. Video and
  // audio are then handled apart, so a mode may have one without the other.
  if (!ModeLists(videoNames, audioNames, videoIndex, audioIndex)) return;
  const bool dv = g_.Mode == mmDV;

  if (!videoNames->empty()) {
    EnableGroup(grpVideoDeviceSetting, true);
    cmbVideoDevice->Items()->SetText(*videoNames);
    cmbVideoDevice->SetItemIndex(*videoIndex);
    // The index counts within the mode's own list, while the control has its own device numbers,
    // so the name is what connects the two.
    vidCap_->SetVideoDevice(vidCap_->FindVideoDevice(SelectedText(cmbVideoDevice)));
    // The device's abilities and frame rate are asked once the mode's
    // device is the one the control holds.
    if (!dv) {
      ApplyAvailabilityRule();
      // A rate of 29.97003 appears as 29.97, and this rounded figure is what SavePage parses.
      txtFrameRate->SetText(rtl::FormatFloat("0.00", vidCap_->GetFrameRate()));
    }
    FillCombo(cmbVideoInput, vidCap_->GetVideoInputs(), vidCap_->GetVideoInput());
    FillCombo(cmbVideoInputSize, vidCap_->GetVideoSizes(), vidCap_->GetVideoSize());
    FillCombo(cmbVideoSubType, vidCap_->GetVideoSubtypes(), vidCap_->GetVideoSubtype());
    FillCombo(cmbAnalogVideoStandard, vidCap_->GetAnalogVideoStandards(), vidCap_->GetAnalogVideoStandard());
  } else {
    EnableGroup(grpVideoDeviceSetting, false);
    FillNone(cmbVideoDevice, IDS_DEVICESETTING_GENERAL_COMBO_VIDEODEVICE_NONE());
    FillNone(cmbVideoInput, IDS_DEVICESETTING_GENERAL_COMBO_VIDEOINPUT_NONE());
    FillNone(cmbAnalogVideoStandard, IDS_DEVICESETTING_GENERAL_COMBO_ANALOGVIDEOSTANDARD_NONE());
    FillNone(cmbVideoInputSize, IDS_DEVICESETTING_GENERAL_COMBO_VIDEOINPUTSIZE_NONE());
    FillNone(cmbVideoSubType, IDS_DEVICESETTING_GENERAL_COMBO_VIDEOSUBTYPE_NONE());
  }

  if (!audioNames->empty()) {
    EnableGroup(grpAudioDeviceSetting, true);
    cmbAudioDevice->Items()->SetText(*audioNames);
    cmbAudioDevice->SetItemIndex(*audioIndex);
    // The device is set first, since the inputs and levels read next are those of the device in
    // use.
    vidCap_->SetAudioDevice(vidCap_->FindAudioDevice(SelectedText(cmbAudioDevice)));
    FillAudioControls();
  } else {
    EnableGroup(grpAudioDeviceSetting, false);
    FillNone(cmbAudioDevice, IDS_DEVICESETTING_GENERAL_COMBO_AUDIODEVICE_NONE());
    FillNone(cmbAudioInput, IDS_DEVICESETTING_GENERAL_COMBO_AUDIOINPUT_NONE());
  }

  if (g_.Mode == mmTV) {
    // 0 selects cable and 1 antenna, the same numbers SavePage writes; with other values neither
    // button is touched.
    const int32_t inputType = vidCap_->GetTVInputType();
    if (inputType == 0) RadioButtonCable->SetChecked(true);
    if (inputType == 1) RadioButtonAntenna->SetChecked(true);
    txtCountryCode->SetText(rtl::IntToStr(vidCap_->GetTVCountryCode()));
    // Kept for RestoreTuning, which goes back to this channel after a scan.
    openedChannel_ = vidCap_->GetTVChannel();
    txtChannel->SetText(rtl::IntToStr(openedChannel_));
    txtFrequency->SetText("0");
    chkEnableFrequencyOverride->SetChecked(vidCap_->TVUseFrequencyOverrides());
  }
}

// The handlers go first, so that tuning done while saving cannot call back into the fields
// SavePage is reading. Page 0 goes before page 1 because it selects the device that the tuner
// values are meant for.
void TfrmDeviceSetting::SaveToSettings() {
  DetachTunerHandlers();
  SavePage(0);
  if (g_.Mode == mmTV) SavePage(1);
}

// For leaving the dialog without saving. It tunes just when a scan was started and the opening
// channel is known: opened on 5, with a scan that ended on 69, the tuner goes back to 5. An
// opening channel of -1 means there is none to return to.
void TfrmDeviceSetting::RestoreTuning() {
  DetachTunerHandlers();
  // The override in use goes with the channel: tuning it reads it again.
  if (scanTuned_ && openedChannel_ != -1) vidCap_->SetTVChannel(openedChannel_);
}

void TfrmDeviceSetting::SavePage(int PageIndex) {
  String *videoNames = nullptr, *audioNames = nullptr;
  int32_t *videoIndex = nullptr, *audioIndex = nullptr;
  if (!ModeLists(videoNames, audioNames, videoIndex, audioIndex)) return;
  if (PageIndex == 0) {
    const bool hasVideo = cmbVideoDevice->Enabled();
    const bool hasAudio = cmbAudioDevice->Enabled();
    if (hasVideo) {
      *videoIndex = cmbVideoDevice->ItemIndex();
      // The device comes before the input, subtype, size and standard, whose indices were listed
      // for it; sent earlier, they would go to whichever device was held until then.
      vidCap_->SetVideoDevice(vidCap_->FindVideoDevice(SelectedText(cmbVideoDevice)));
    }
    if (hasAudio) {
      *audioIndex = cmbAudioDevice->ItemIndex();
      vidCap_->SetAudioDevice(vidCap_->FindAudioDevice(SelectedText(cmbAudioDevice)));
    }
    // A list only counts when it belongs to a device and shows a choice:
    // the "None" entry or an empty list (a camcorder has no inputs to
    // route) would pass an index the control refuses.
    auto chosen = [](TComboBox* c, bool device) { return device && c->Enabled() && c->ItemIndex() >= 0; };
    if (chosen(cmbVideoInput, hasVideo)) vidCap_->SetVideoInput(cmbVideoInput->ItemIndex());
    if (chosen(cmbVideoSubType, hasVideo)) vidCap_->SetVideoSubtype(cmbVideoSubType->ItemIndex());
    if (chosen(cmbVideoInputSize, hasVideo)) vidCap_->SetVideoSize(cmbVideoInputSize->ItemIndex());
    if (chosen(cmbAnalogVideoStandard, hasVideo)) vidCap_->SetAnalogVideoStandard(cmbAnalogVideoStandard->ItemIndex());
    if (chosen(cmbAudioInput, hasAudio)) vidCap_->SetAudioInput(cmbAudioInput->ItemIndex());
    double frameRate = 0;
    if (rtl::TryStrToFloat(txtFrameRate->Text(), frameRate)) vidCap_->SetFrameRate(frameRate);
    // Without an audio device the track bars were never loaded; their
    // zero would silence the next device.
    if (hasAudio) {
      vidCap_->SetAudioInputLevel(trkAudioInputLevel->Position());
      vidCap_->SetAudioInputBalance(trkAudioInputBalance->Position());
    }
  } else if (PageIndex == 1) {
    if (RadioButtonCable->Checked()) vidCap_->SetTVInputType(0);
    if (RadioButtonAntenna->Checked()) vidCap_->SetTVInputType(1);
    // A field without a number yields -1 here, and -1 leaves the country code and the channel as
    // they are.
    const int32_t country = EditInt(txtCountryCode, -1);
    if (country >= 0) vidCap_->SetTVCountryCode(country);
    const int32_t channel = EditInt(txtChannel, -1);
    if (channel != -1) vidCap_->SetTVChannel(channel);
    // The field opens at 0 until a channel is tuned; an override of 0 Hz
    // would leave the channel without a picture, so only a frequency is
    // written.
    const int32_t frequency = EditInt(txtFrequency, -1);
    if (channel != -1 && frequency > 0) vidCap_->SetTVFrequencyOverride(channel, frequency);
    vidCap_->SetTVUseFrequencyOverrides(chkEnableFrequencyOverride->Checked());
  }
}

// Relates the position to the width of the range, without taking off the minimum, so a balance
// reads around zero: -32768 of a span of 65535 gives -50%, 0 gives 0% and 32767 gives 50%. The
// level at 65535 gives 100%. Rounding is to the nearest whole number, and a range of zero width
// gives 0% instead of a division by zero.
String TfrmDeviceSetting::TrackBarPercent(const TTrackBar* bar) {
  // Converted before subtracting, so that the difference of far-apart limits cannot overflow an
  // integer.
  const double range = static_cast<double>(bar->Max()) - bar->Min();
  const double percent = range == 0 ? 0 : std::nearbyint(bar->Position() / range * 100);
  return rtl::IntToStr(static_cast<int32_t>(percent)) + "%";
}

// An OverrideFrequency of -1 means none. Channel 5 locked at 77250000 Hz reads "5: 77.25 Mhz
// (77250000 Hz)", with a note inside the brackets when overridden; a channel that is not locked
// reads "5..." and shows no frequency.
String TfrmDeviceSetting::ChannelLine(const capture::TTVChannelInfo& Info) {
  const String channel = rtl::IntToStr(Info.Channel);
  const bool overridden = Info.OverrideFrequency != -1;
  if (Info.Locked)
    return channel + ": " + rtl::FormatFloat("0.00", Info.VideoFrequency / 1000000.0) + " Mhz (" +
           rtl::IntToStr(Info.VideoFrequency) + " Hz" + (overridden ? ", overridden" : "") + ")";
  return channel + (overridden ? "... overridden and not locked" : "...");
}

void TfrmDeviceSetting::TVScanStarted(TObject*, int32_t MinChannel, int32_t MaxChannel) {
  lblChannelInfo->SetCaption(
      FormatLanguageText(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO(), {MinChannel, MaxChannel}));
}

// The list and channelLines_ grow together, so row n of one describes entry n of the other and
// lstChannelsClick can use the index for both. Whatever clears or sorts one has to do the same to
// the other. The fields follow along, so they end on the last channel reported.
void TfrmDeviceSetting::TVChannelSelected(TObject*, const capture::TTVChannelInfo& Info) {
  lstChannels->Items()->Add(ChannelLine(Info));
  channelLines_.push_back(Info);
  ShowChannel(Info);
}

// An override wins over the found frequency: with 77300000 set and 77250000 found the field shows
// 77300000, so that OK writes the same override again instead of the found value.
void TfrmDeviceSetting::ShowChannel(const capture::TTVChannelInfo& Info) {
  txtChannel->SetText(rtl::IntToStr(Info.Channel));
  txtFrequency->SetText(rtl::IntToStr(Info.OverrideFrequency != -1 ? Info.OverrideFrequency : Info.VideoFrequency));
}

// Without this the fields keep the channel tuned last (the one a scan
// leaves the tuner on), and OK would tune that one (and give it that
// frequency) whatever line the user picked. The frequency goes with the channel: OK writes the pair as an
// override, and a frequency of another line would retune the channel.
void TfrmDeviceSetting::lstChannelsClick(TObject*) {
  const int index = lstChannels->ItemIndex();
  // The index is tested for -1 before the cast, which would turn it into a huge number.
  if (index >= 0 && static_cast<size_t>(index) < channelLines_.size()) ShowChannel(channelLines_[index]);
}

// scanTuned_ stays set: the scan has moved the tuner, and RestoreTuning still has to bring it
// back.
void TfrmDeviceSetting::TVScanCompleted(TObject*) {
  lblChannelInfo->SetCaption(MSG_DEVICESETTING_TVTUNER_SCANCOMPELETED());
  // A scan that ended by itself leaves nothing to stop: the button offers
  // a new scan again.
  Scanning_ = false;
  btnScan->SetCaption(IDS_DEVICESETTING_TVTUNER_BUTTON_STARTSCAN());
}

// Switches the control's device at once, as the lists are read from the device it holds. The
// settings record keeps its old index until SavePage.
void TfrmDeviceSetting::cmbVideoDeviceChange(TObject*) {
  vidCap_->SetVideoDevice(vidCap_->FindVideoDevice(SelectedText(cmbVideoDevice)));
  // The device settles before its lists are asked for.
  rtl::Sleep(20);
  FillVideoLists();
}

void TfrmDeviceSetting::cmbAudioDeviceChange(TObject*) {
  vidCap_->SetAudioDevice(vidCap_->FindAudioDevice(SelectedText(cmbAudioDevice)));
  // The same pause as after a change of video device, before the input list and levels are read.
  rtl::Sleep(20);
  FillAudioControls();
}

void TfrmDeviceSetting::txtFrameRateChange(TObject*) { FilterFloatEdit(txtFrameRate); }

void TfrmDeviceSetting::trkAudioInputLevelChange(TObject*) {
  txtAudioInputLevel->SetCaption(TrackBarPercent(trkAudioInputLevel));
}

void TfrmDeviceSetting::trkAudioInputBalanceChange(TObject*) {
  txtAudioInputBalance->SetCaption(TrackBarPercent(trkAudioInputBalance));
}

void TfrmDeviceSetting::btnDeviceSettingClick(TObject*) { vidCap_->ShowDialog(0); }

void TfrmDeviceSetting::btnStreamSettingClick(TObject*) { vidCap_->ShowDialog(3); }

// A new dialog per click, owned by this one and freed with it.
void TfrmDeviceSetting::btnCameraSettingClick(TObject*) {
  // Works on the same capture control, and its sliders write to the device as they move, so
  // leaving this dialog with Cancel does not take those changes back.
  auto* dialog = new TfrmCameraControl(this, vidCap_);
  dialog->ShowModal();
}

void TfrmDeviceSetting::btnVideoSettingClick(TObject*) {
  auto* dialog = new TfrmVideoQuality(this, vidCap_);
  dialog->ShowModal();
}

void TfrmDeviceSetting::txtCountryCodeChange(TObject*) { FilterIntegerEdit(txtCountryCode); }

void TfrmDeviceSetting::txtChannelChange(TObject*) { FilterIntegerEdit(txtChannel); }

void TfrmDeviceSetting::txtFrequencyChange(TObject*) { FilterIntegerEdit(txtFrequency); }

// Acts on the control without waiting for OK, and just when both fields hold a number; half a pair
// is ignored.
void TfrmDeviceSetting::btnApplyOverrideClick(TObject*) {
  const int32_t channel = EditInt(txtChannel, -1);
  const int32_t frequency = EditInt(txtFrequency, -1);
  if (channel != -1 && frequency != -1) vidCap_->SetTVFrequencyOverride(channel, frequency);
}

// Unlike Apply, this passes no channel, so the number in the field plays no part in it.
void TfrmDeviceSetting::btnClearOverrideClick(TObject*) { vidCap_->ClearTVFrequencyOverrides(); }

void TfrmDeviceSetting::btnScanClick(TObject*) {
  if (Scanning_) {
    // Flag and caption change before the stop request, so a completion event raised by it finds
    // the dialog already in its idle state.
    Scanning_ = false;
    btnScan->SetCaption(IDS_DEVICESETTING_TVTUNER_BUTTON_STARTSCAN());
    vidCap_->StopTVChannelScan();
  } else {
    // The call stands left of the operator so that it always runs; the other way round, an earlier
    // success would skip the start. Once true the flag stays true: after a second scan that fails
    // to start, RestoreTuning still has to undo the first.
    scanTuned_ = vidCap_->StartTVChannelScan() || scanTuned_;
    Scanning_ = true;
    btnScan->SetCaption(IDS_DEVICESETTING_TVTUNER_BUTTON_STOPSCAN());
  }
}

}  // namespace app
