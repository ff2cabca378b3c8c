/*
 * Runs the tabbed settings dialog for recording codecs, shot frames, text and bitmap overlays and
 * video effects. The constructor builds the pages, and LoadFromSettings then copies the values of
 * the capture control and of g_ into the controls. An edit marks its page in dirty_, which drives
 * the Apply button; Apply writes the open page and ApplyAll the marked ones, both through
 * ApplyPage. The compressors, the picture type, the overlay picture and the ASF values go past
 * this path and are stored when chosen. Load before showing, because FormShow clears the marks
 * that loading leaves behind.
 */
#include "app/FormSetting.h"

#include <memory>
#include <mutex>

#include "app/FormASFSetting.h"
#include "platform/forms/Dialogs.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringUtils.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

using namespace forms;
using controls::TVxSlider;

namespace {

// The page control's place in the form. The widest groups start at 8 and are 484 wide, so they end
// at 492, inside the 508 given here; narrowing the control means narrowing them too.
constexpr int kPageLeft = 6, kPageTop = 6, kPageWidth = 508, kPageHeight = 352;

// A group of choices is greyed as a whole: its buttons with it, as a radio
// group's are. A button left enabled in a disabled group looks as if it
// could still be chosen.
void SetChoiceGroupEnabled(TWinControl* group, bool enabled) {
  group->SetEnabled(enabled);
  // This reaches the group's direct children and goes no deeper, which is enough because the Build
  // methods place the radio buttons directly in their group.
  for (int i = 0; i < group->ControlCount(); ++i) group->Controls(i)->SetEnabled(enabled);
}

// Checks the button at the index. An index outside 0 to count - 1 changes nothing, so a caller
// that needs some button checked must replace a bad value first, as LoadFromSettings does for
// format, rotation and deinterlacing.
void SetCheckedIndex(TRadioButton* const* buttons, int count, int index) {
  if (index >= 0 && index < count) buttons[index]->SetChecked(true);
}

// Returns the position of the first checked button, or -1 when none is checked. Callers must deal
// with the -1 before casting the result to one of the capture control's enumerations.
int CheckedIndex(TRadioButton* const* buttons, int count) {
  for (int i = 0; i < count; ++i)
    if (buttons[i]->Checked()) return i;
  return -1;
}

}  // namespace

// Builds in a fixed order: page control and tabs, button row, page contents, then captions and the
// first state of Apply. The later steps use controls made by the earlier ones. No values are
// loaded here; that is left to LoadFromSettings.
TfrmSetting::TfrmSetting(TComponent* owner, capture::TVidCap* vidCap, TGlobalVars& g)
    : TForm(owner), vidCap_(vidCap), g_(g) {
  SetName("frmSetting");
  SetBorderStyle(bsDialog);
  SetFormStyle(fsStayOnTop);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  TDialogBuilder b(this);
  pageSetting = b.Place(new TPageControl(this), this, "pageSetting", kPageLeft, kPageTop, kPageWidth, kPageHeight);
  pageSetting->OnChange = [this](TObject* s) { pageSettingChange(s); };
  // The tabs must be created in the order of the pg constants. ActivePageIndex is used directly as
  // the page number for dirty_ and ApplyPage, so a tab inserted out of order would make Apply
  // write the wrong page.
  tabCodec = b.Page(pageSetting, "tabCodec", "Codec");
  tabShotFrame = b.Page(pageSetting, "tabShotFrame", "Shot Frame");
  tabOverlay = b.Page(pageSetting, "tabOverlay", "Overlay");
  tabVideoEffect = b.Page(pageSetting, "tabVideoEffect", "Video Effect");
  TabSheet1 = b.Page(pageSetting, "TabSheet1", "TabSheet");

  pnlBottom = b.Place(new TPanel(this), this, "pnlBottom", 0, kClientHeight - 38, kClientWidth, 38);
  pnlBottom->SetBevelOuter(bvNone);
  pnlBottom->SetCaption("");
  // The three buttons are placed from the right edge in steps of 94: OK at 282 from it, Cancel at
  // 188 and Apply at 94.
  btnOK = b.Button(pnlBottom, "btnOK", "OK", kClientWidth - 3 * 94, 6);
  btnOK->SetDefault(true);
  // OK only sets the modal result. The close query below may still refuse it, and the marked pages
  // are written by ApplyAll, not by the button.
  btnOK->SetModalResult(mrOk);
  btnCancel = b.Button(pnlBottom, "btnCancel", "Cancel", kClientWidth - 2 * 94, 6);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  // Apply is given no modal result, so pressing it writes the open page and leaves the dialog up.
  btnApply = b.Button(pnlBottom, "btnApply", "Apply", kClientWidth - 94, 6);
  btnApply->OnClick = [this](TObject* s) { btnApplyClick(s); };
  // Hooked up once btnApply exists, so a mark set or cleared from here on is reflected in the
  // button without the handlers having to touch it.
  dirty_.OnChange = [this] { UpdateApplyButton(); };

  DlgOpenDialog = new TOpenDialog(this);
  DlgOpenDialog->SetName("DlgOpenDialog");

  // These create the controls that ApplyLanguageTexts and LoadFromSettings use without testing for
  // null, so all five must run before either of them.
  BuildCodecPage();
  BuildShotFramePage();
  BuildOverlayPage();
  BuildVideoEffectPage();
  BuildFileNamesPage();

  OnShow = [this](TObject* s) { FormShow(s); };
  // OK stays in the dialog while a field holds what cannot be written, so
  // nothing changed on any page is lost; Cancel and the close box leave.
  OnCloseQuery = [this](TObject*, bool& canClose) {
    if (ModalResult() == mrOk && TellUnusableValue()) canClose = false;
  };

  ApplyLanguageTexts();
  // The tab is hidden but its two radio buttons stay in use: LoadFromSettings sets them from the
  // file naming mode and ApplyPage reads them back.
  TabSheet1->SetTabVisible(false);
  pageSetting->SetActivePageIndex(pgCodec);
  // Setting the page index from code is not relied on to raise the page control's OnChange, so the
  // button's state is worked out explicitly.
  UpdateApplyButton();
}

// Makes a click on the control mark the given page as changed. It takes the control's single
// OnClick slot, so a control that needs a handler of its own, such as the codec type buttons, must
// mark the page in that handler instead.
void TfrmSetting::MarkOnClick(TControl* control, int page) {
  control->OnClick = [this, page](TObject*) { dirty_.Set(page); };
}

void TfrmSetting::MarkOnIntegerChange(TEdit* edit, int page) {
  // The edit and page are captured by value because the handler runs long after this call has
  // returned. The page is marked only when FilterIntegerEdit returns true for the new text.
  edit->OnChange = [this, edit, page](TObject*) {
    if (FilterIntegerEdit(edit)) dirty_.Set(page);
  };
}

// --- Layout -------------------------------------------------------------

void TfrmSetting::BuildCodecPage() {
  TDialogBuilder b(this);
  // Each set of radio buttons gets a group box of its own, since radio buttons exclude one another
  // within their parent. Placed straight on the tab, codec type and compression mode would uncheck
  // each other.
  rdgCodecType = b.Group(tabCodec, "rdgCodecType", "Codec Type", 8, 6, 250, 46);
  rdgCodecType0 = b.Radio(rdgCodecType, "rdgCodecType0", "AVI/MPEG", 10, 20, 110);
  rdgCodecType1 = b.Radio(rdgCodecType, "rdgCodecType1", "ASF", 130, 20, 110);
  // These get rdgCodecTypeClick rather than MarkOnClick, because a change of type must also enable
  // and disable the controls that belong to it.
  for (TRadioButton* r : {rdgCodecType0, rdgCodecType1}) r->OnClick = [this](TObject* s) { rdgCodecTypeClick(s); };
  btnASFSetting = b.Button(tabCodec, "btnASFSetting", "ASF Setting...", 270, 20, 120);
  btnASFSetting->OnClick = [this](TObject* s) { btnASFSettingClick(s); };

  grpAVICodec = b.Group(tabCodec, "grpAVICodec", "AVI/MPEG", 8, 58, 484, 174);
  lblVideoCodec = b.Label(grpAVICodec, "lblVideoCodec", "Video Codec", 10, 24);
  cmbVideoCodec = b.Combo(grpAVICodec, "cmbVideoCodec", 110, 20, 220);
  cmbVideoCodec->OnChange = [this](TObject* s) { cmbVideoCodecChange(s); };
  btnVideoCodecSetting = b.Button(grpAVICodec, "btnVideoCodecSetting", "Setting...", 338, 18, 86);
  btnVideoCodecSetting->OnClick = [this](TObject* s) { btnVideoCodecSettingClick(s); };
  lblAudioCodec = b.Label(grpAVICodec, "lblAudioCodec", "Audio Codec", 10, 54);
  cmbAudioCodec = b.Combo(grpAVICodec, "cmbAudioCodec", 110, 50, 220);
  cmbAudioCodec->OnChange = [this](TObject* s) { cmbAudioCodecChange(s); };
  btnAudioCodecSetting = b.Button(grpAVICodec, "btnAudioCodecSetting", "Setting...", 338, 48, 86);
  btnAudioCodecSetting->OnClick = [this](TObject* s) { btnAudioCodecSettingClick(s); };
  chkEnaleVideoCompression = b.Check(grpAVICodec, "chkEnaleVideoCompression", "Enable Video Compression", 10, 82, 200);
  chkEnableAudioCompression =
      b.Check(grpAVICodec, "chkEnableAudioCompression", "Enable Audio Compression", 220, 82, 200);
  MarkOnClick(chkEnaleVideoCompression, pgCodec);
  MarkOnClick(chkEnableAudioCompression, pgCodec);
  rdgCompressionMode = b.Group(grpAVICodec, "rdgCompressionMode", "Compression Mode", 10, 108, 464, 54);
  rdgCompressionMode0 = b.Radio(rdgCompressionMode, "rdgCompressionMode0", "No", 10, 24, 140);
  rdgCompressionMode1 = b.Radio(rdgCompressionMode, "rdgCompressionMode1", "On the fly", 156, 24, 150);
  rdgCompressionMode2 = b.Radio(rdgCompressionMode, "rdgCompressionMode2", "After Capture", 310, 24, 150);
  for (TRadioButton* r : {rdgCompressionMode0, rdgCompressionMode1, rdgCompressionMode2}) MarkOnClick(r, pgCodec);

  GroupBoxAudioForma = b.Group(tabCodec, "GroupBoxAudioForma", "Audio Format", 8, 238, 484, 56);
  lblAudioformat = b.Label(GroupBoxAudioForma, "lblAudioformat", "Audio Format", 10, 26);
  cmbAudioFormat = b.Combo(GroupBoxAudioForma, "cmbAudioFormat", 110, 22, 220);
  // Unlike the two compressor lists above, the audio format waits for Apply, so choosing one only
  // marks the page.
  cmbAudioFormat->OnChange = [this](TObject*) { dirty_.Set(pgCodec); };
}

void TfrmSetting::BuildShotFramePage() {
  TDialogBuilder b(this);
  grpFileNamesGenerated = b.Group(tabShotFrame, "grpFileNamesGenerated", "File Names Generated", 8, 6, 434, 52);
  lblPrefix = b.Label(grpFileNamesGenerated, "lblPrefix", "Prefix", 10, 24);
  txtPrefix = b.Edit(grpFileNamesGenerated, "txtPrefix", "File", 200, 20, 160);
  txtPrefix->OnChange = [this](TObject*) { dirty_.Set(pgShotFrame); };

  grpShotFramesCapture = b.Group(tabShotFrame, "grpShotFramesCapture", "Shot Frame Capture", 8, 62, 434, 84);
  lblNumberOfFrames =
      b.Label(grpShotFramesCapture, "lblNumberOfFrames", "Number of frames to capture each time", 10, 24);
  txtCaptureCount = b.Edit(grpShotFramesCapture, "txtCaptureCount", "1", 300, 20, 60);
  MarkOnIntegerChange(txtCaptureCount, pgShotFrame);
  lblAutoShotInterval =
      b.Label(grpShotFramesCapture, "lblAutoShotInterval", "Auto shot frame interval (seconds)", 10, 54);
  txtAutoShotInterval = b.Edit(grpShotFramesCapture, "txtAutoShotInterval", "10", 300, 50, 60);
  MarkOnIntegerChange(txtAutoShotInterval, pgShotFrame);
  lblNumberOfSkip =
      b.Label(grpShotFramesCapture, "lblNumberOfSkip", "Number of frames to skip on each capture", 10, 84);
  // The skip count is hidden but still belongs to the page: LoadFromSettings fills the field from
  // the burst interval and ApplyPage writes it back. Dropping the field would mean changing both
  // of those as well.
  lblNumberOfSkip->SetVisible(false);
  txtSkipNumber = b.Edit(grpShotFramesCapture, "txtSkipNumber", "0", 370, 20, 50);
  txtSkipNumber->SetVisible(false);
  MarkOnIntegerChange(txtSkipNumber, pgShotFrame);

  rdgPictureType = b.Group(tabShotFrame, "rdgPictureType", "Picture Type", 8, 150, 140, 80);
  rdgPictureType0 = b.Radio(rdgPictureType, "rdgPictureType0", "BMP(Bitmap)", 10, 24, 120);
  rdgPictureType1 = b.Radio(rdgPictureType, "rdgPictureType1", "JPG(Jpeg)", 10, 50, 120);
  for (TRadioButton* r : {rdgPictureType0, rdgPictureType1})
    r->OnClick = [this](TObject* s) { rdgPictureTypeClick(s); };

  rdgBitmapFormat = b.Group(tabShotFrame, "rdgBitmapFormat", "Bitmap Format", 156, 150, 286, 80);
  // Each button is numbered after the grabber's format it selects; the
  // captions name those formats (RGB32 is format 1, RGB24 format 2).
  static constexpr const char* kFormats[6] = {"Default", "RGB32", "RGB24", "RGB565", "RGB555", "RGB8"};
  static constexpr const char* kNames[6] = {"rdgBitmapFormat0", "rdgBitmapFormat1", "rdgBitmapFormat2",
                                            "rdgBitmapFormat3", "rdgBitmapFormat4", "rdgBitmapFormat5"};
  for (int i = 0; i < 6; ++i) {
    // Lays the six buttons out in two rows of three. Button 4, for example, is in column 4 % 3 = 1
    // and row 4 / 3 = 1, which puts it at x = 10 + 92 = 102 and y = 24 + 26 = 50.
    rdgBitmapFormat_[i] = b.Radio(rdgBitmapFormat, kNames[i], kFormats[i], 10 + (i % 3) * 92, 24 + (i / 3) * 26, 86);
    MarkOnClick(rdgBitmapFormat_[i], pgShotFrame);
  }

  grpPictureSize = b.Group(tabShotFrame, "grpPictureSize", "Picture Size", 8, 236, 434, 64);
  trkPictureSize = b.Slider(grpPictureSize, "trkPictureSize", 10, 20, 290, 34, false);
  // The value is a zoom in percent and goes to the capture control unconverted. Reset sets it to
  // 100, so the slider reaches up to three times that.
  trkPictureSize->SetMaxValue(300);
  trkPictureSize->SetIncrement(1);
  trkPictureSize->SetOptions(controls::TSliderOptions{controls::soShowPoints});
  txtSize = b.Label(grpPictureSize, "txtSize", "0%", 308, 28);
  // Setting the value from code can run this too. The mark this leaves during loading does no
  // harm, since FormShow clears it before the user sees the dialog.
  trkPictureSize->OnChange = [this](TObject*) {
    dirty_.Set(pgShotFrame);
    txtSize->SetCaption(PercentText(trkPictureSize->Value()));
  };
  btnReset = b.Button(grpPictureSize, "btnReset", "Reset", 352, 24, 72);
  btnReset->OnClick = [this](TObject* s) { btnResetClick(s); };
}

void TfrmSetting::BuildOverlayPage() {
  TDialogBuilder b(this);
  grpTextOverlay = b.Group(tabOverlay, "grpTextOverlay", "Text Overlay", 8, 6, 434, 156);
  mmoText = b.Place(new TMemo(this), grpTextOverlay, "mmoText", 10, 20, 200, 80);
  mmoText->SetScrollBars(ssBoth);
  mmoText->OnChange = [this](TObject*) { dirty_.Set(pgOverlay); };
  lblTextLeft = b.Label(grpTextOverlay, "lblTextLeft", "Left", 222, 24);
  txtTextLeft = b.Edit(grpTextOverlay, "txtTextLeft", "", 272, 20, 60);
  lblTextTop = b.Label(grpTextOverlay, "lblTextTop", "Top", 222, 50);
  txtTextTop = b.Edit(grpTextOverlay, "txtTextTop", "", 272, 46, 60);
  lblTextWidth = b.Label(grpTextOverlay, "lblTextWidth", "Width:", 222, 76);
  txtTextWidth = b.Edit(grpTextOverlay, "txtTextWidth", "", 272, 72, 60);
  // All three fields go through the integer filter. One left empty is still accepted, because
  // ApplyPage has a fallback number for each of them.
  for (TEdit* e : {txtTextLeft, txtTextTop, txtTextWidth}) MarkOnIntegerChange(e, pgOverlay);
  chkIsTextTransparent = b.Check(grpTextOverlay, "chkIsTextTransparent", "Transparent", 10, 112, 120);
  MarkOnClick(chkIsTextTransparent, pgOverlay);
  rdgTextAlign = b.Group(grpTextOverlay, "rdgTextAlign", "Text Align", 150, 104, 274, 44);
  static constexpr const char* kAlign[3] = {"Left", "Center", "Right"};
  static constexpr const char* kAlignNames[3] = {"rdgTextAlign0", "rdgTextAlign1", "rdgTextAlign2"};
  for (int i = 0; i < 3; ++i) {
    // The array position is the alignment value that ApplyPage casts to TTextOverlayAlign, so the
    // order must not change. The buttons start at 10, 98 and 186, and the last ends at 270, just
    // inside the group's 274.
    rdgTextAlign_[i] = b.Radio(rdgTextAlign, kAlignNames[i], kAlign[i], 10 + i * 88, 20, 84);
    MarkOnClick(rdgTextAlign_[i], pgOverlay);
  }

  grpBitmapOverlay = b.Group(tabOverlay, "grpBitmapOverlay", "Bitmap Overlay", 8, 168, 434, 140);
  pnlBitmap = b.Place(new TPanel(this), grpBitmapOverlay, "pnlBitmap", 10, 20, 100, 76);
  pnlBitmap->SetBevelOuter(bvLowered);
  pnlBitmap->SetCaption("");
  // One pixel is left free on each side, 98 by 74 inside a panel of 100 by 76, so that the picture
  // does not cover the lowered bevel.
  imgOverlayBitmap = b.Place(new TImage(this), pnlBitmap, "imgOverlayBitmap", 1, 1, 98, 74);
  // The preview is stretched to fill the box whatever the picture's proportions, so it says
  // nothing about the size chosen with the slider below.
  imgOverlayBitmap->SetStretch(true);
  // Clicking the preview does the same as the Browse button.
  imgOverlayBitmap->OnClick = [this](TObject* s) { btnOverlayBrowseClick(s); };
  btnOverlayBrowse = b.Button(grpBitmapOverlay, "btnOverlayBrowse", "Browse...", 10, 104, 100);
  btnOverlayBrowse->OnClick = [this](TObject* s) { btnOverlayBrowseClick(s); };
  lblBitmapLeft = b.Label(grpBitmapOverlay, "lblBitmapLeft", "Left", 122, 24);
  txtBitmapLeft = b.Edit(grpBitmapOverlay, "txtBitmapLeft", "", 160, 20, 50);
  lblBitmapTop = b.Label(grpBitmapOverlay, "lblBitmapTop", "Top", 220, 24);
  txtBitmapTop = b.Edit(grpBitmapOverlay, "txtBitmapTop", "", 256, 20, 50);
  for (TEdit* e : {txtBitmapLeft, txtBitmapTop}) MarkOnIntegerChange(e, pgOverlay);
  chkIsBitmapTransparent = b.Check(grpBitmapOverlay, "chkIsBitmapTransparent", "Transparent", 318, 22, 106);
  MarkOnClick(chkIsBitmapTransparent, pgOverlay);
  rgpBitmapSize = b.Group(grpBitmapOverlay, "rgpBitmapSize", "Size", 122, 50, 302, 80);
  trkBitmapSize = b.Slider(rgpBitmapSize, "trkBitmapSize", 8, 20, 190, 34, false);
  trkBitmapSize->SetMaxValue(300);
  trkBitmapSize->SetIncrement(1);
  trkBitmapSize->SetOptions(controls::TSliderOptions{controls::soShowPoints});
  txtBitmapSize = b.Label(rgpBitmapSize, "txtBitmapSize", "0%", 204, 28);
  trkBitmapSize->OnChange = [this](TObject*) {
    dirty_.Set(pgOverlay);
    txtBitmapSize->SetCaption(PercentText(trkBitmapSize->Value()));
  };
  // A notice that the overlay as a whole is switched off elsewhere. Its text comes from
  // ApplyLanguageTexts, and LoadFromSettings shows it when g_.EnableOverlay is false.
  lblOverlayOff = b.Label(tabOverlay, "lblOverlayOff", "", 10, 312);
  lblOverlayOff->Font()->SetColor(clMaroon);
  lblOverlayOff->SetVisible(false);
  btnOverlayReset = b.Button(rgpBitmapSize, "btnOverlayReset", "Reset", 240, 24, 54);
  btnOverlayReset->OnClick = [this](TObject* s) { btnOverlayResetClick(s); };
}

void TfrmSetting::BuildVideoEffectPage() {
  TDialogBuilder b(this);
  rdgRotation = b.Group(tabVideoEffect, "rdgRotation", "Rotation", 8, 6, 210, 120);
  static constexpr const char* kRotation[8] = {"0",        "90",        "180",        "270",
                                               "0 Mirror", "90 Mirror", "180 Mirror", "270 Mirror"};
  static constexpr const char* kRotationNames[8] = {"rdgRotation0", "rdgRotation1", "rdgRotation2", "rdgRotation3",
                                                    "rdgRotation4", "rdgRotation5", "rdgRotation6", "rdgRotation7"};
  for (int i = 0; i < 8; ++i) {
    // Fills two columns of four, plain angles on the left and their mirrored forms on the right,
    // so button i + 4 mirrors button i. Button 5 is at x = 108, y = 44. The index is cast to
    // TVideoRotation when written, so the order of the captions is part of the stored value.
    rdgRotation_[i] = b.Radio(rdgRotation, kRotationNames[i], kRotation[i], 10 + (i / 4) * 98, 20 + (i % 4) * 24, 94);
    MarkOnClick(rdgRotation_[i], pgVideoEffect);
  }
  rdgDeinterlace = b.Group(tabVideoEffect, "rdgDeinterlace", "Deinterlace", 8, 130, 210, 90);
  static constexpr const char* kDeinterlace[3] = {"Disabled", "Half Size", "Full Size"};
  static constexpr const char* kDeinterlaceNames[3] = {"rdgDeinterlace0", "rdgDeinterlace1", "rdgDeinterlace2"};
  for (int i = 0; i < 3; ++i) {
    // The index is again the stored value: ApplyPage casts it to TVideoDeinterlacing, so a new
    // choice cannot simply be put between these.
    rdgDeinterlace_[i] = b.Radio(rdgDeinterlace, kDeinterlaceNames[i], kDeinterlace[i], 10, 20 + i * 24, 180);
    MarkOnClick(rdgDeinterlace_[i], pgVideoEffect);
  }
  // One box a row: side by side, the left one had no room to widen to a
  // language's longer caption, which ran under its neighbour.
  chkFlipVertical = b.Check(tabVideoEffect, "chkFlipVertical", "Flip Vertical", 8, 226, 104);
  chkFlipHorizontal = b.Check(tabVideoEffect, "chkFlipHorizontal", "Flip Horizontal", 8, 248, 104);
  chkGreyColor = b.Check(tabVideoEffect, "chkGreyColor", "Grey Color", 8, 270, 104);
  chkInvertColors = b.Check(tabVideoEffect, "chkInvertColors", "Invert Color", 8, 292, 104);
  for (TCheckBox* c : {chkFlipVertical, chkFlipHorizontal, chkGreyColor, chkInvertColors})
    MarkOnClick(c, pgVideoEffect);

  grpImageAdjust = b.Group(tabVideoEffect, "grpImageAdjust", "Image Adjust", 226, 6, 266, 308);
  // One row describes one slider with its caption and percent label. The last three fields point
  // at the form's member pointers, so the loop can both create the controls and store them where
  // the other methods look for them.
  struct Column {
    const char* label;
    const char* slider;
    const char* percent;
    const char* caption;
    int min, max, increment;
    TLabel** lbl;
    TVxSlider** trk;
    TLabel** pct;
  };
  // Brightness and contrast run one way from 0, while saturation and hue run both ways around 0.
  // For all four, 0 is the neutral position that Reset All returns to.
  const Column columns[4] = {
      {"lblBright", "trkBright", "lblBrightPercent", "Bright", 0, 128, 30, &lblBright, &trkBright, &lblBrightPercent},
      {"lblContrast", "trkContrast", "lblContrastPercent", "Contrast", 0, 128, 30, &lblContrast, &trkContrast,
       &lblContrastPercent},
      {"lblSaturation", "trkSaturation", "lblSaturationPercent", "Saturation", -64, 64, 15, &lblSaturation,
       &trkSaturation, &lblSaturationPercent},
      {"lblHue", "trkHue", "lblHuePercent", "Hue", -180, 180, 30, &lblHue, &trkHue, &lblHuePercent},
  };
  for (int i = 0; i < 4; ++i) {
    const Column& c = columns[i];
    // Columns are 64 apart, starting at 8, 72, 136 and 200 within a group 266 wide.
    const int x = 8 + i * 64;
    *c.lbl = b.Label(grpImageAdjust, c.label, c.caption, x, 18);
    TVxSlider* s = b.Slider(grpImageAdjust, c.slider, x + 6, 36, 30, 200, true);
    // The maximum goes first: a minimum is refused unless it lies below it.
    s->SetMaxValue(c.max);
    s->SetMinValue(c.min);
    s->SetIncrement(c.increment);
    *c.trk = s;
    *c.pct = b.Label(grpImageAdjust, c.percent, "0%", x + 6, 242);
    // The label pointer is copied into a local so that the handler can capture it by value.
    // Capturing c or the table by reference would leave the handler with dangling references once
    // this method returns.
    TLabel* pct = *c.pct;
    s->OnChange = [this, s, pct](TObject*) { EffectSliderChange(s, pct); };
  }
  btnResetAll = b.Button(grpImageAdjust, "btnResetAll", "Reset All", 88, 270, 90);
  btnResetAll->OnClick = [this](TObject* s) { btnResetAllClick(s); };
}

// Builds the page whose tab the constructor hides. It holds the choice between serial numbers and
// times in generated file names.
void TfrmSetting::BuildFileNamesPage() {
  TDialogBuilder b(this);
  rdgGenerateMode = b.Group(TabSheet1, "rdgGenerateMode", "", 8, 6, 300, 70);
  rdgGenerateMode0 = b.Radio(rdgGenerateMode, "rdgGenerateMode0", "Generate Base Serial Number ", 10, 18, 280);
  rdgGenerateMode1 = b.Radio(rdgGenerateMode, "rdgGenerateMode1", "Generate Base Time", 10, 42, 280);
  // These mark the shot frame page although they sit on another tab, because ApplyPage writes the
  // naming mode together with the shot frame values and has no case for this page.
  MarkOnClick(rdgGenerateMode0, pgShotFrame);
  MarkOnClick(rdgGenerateMode1, pgShotFrame);
}

// --- Texts --------------------------------------------------------------

void TfrmSetting::ApplyLanguageTexts() {
  // From here on the English captions given by the Build methods are replaced by the current
  // language's texts. Call this before LoadFromSettings: the slider updates near the end count as
  // edits outside a load, so they would drop the kept brightness and contrast.
  SetCaption(IDS_SETTING_TITLE());
  btnOK->SetCaption(IDS_SETTING_BUTTON_OK());
  btnApply->SetCaption(IDS_SETTING_BUTTON_APPLY());
  btnCancel->SetCaption(IDS_SETTING_BUTTON_CANCEL());
  tabCodec->SetCaption(IDS_SETTING_CODEC_CAPTION());
  tabShotFrame->SetCaption(IDS_SETTING_SHOTFRAME_CAPTION());
  tabOverlay->SetCaption(IDS_SETTING_OVERLAY_CAPTION());
  tabVideoEffect->SetCaption(IDS_SETTING_VIDEOEFFECT_CAPTION());

  lblVideoCodec->SetCaption(IDS_SETTING_CODEC_LABEL_VIDEOCODEC());
  lblAudioCodec->SetCaption(IDS_SETTING_CODEC_LABEL_AUDIOCODEC());
  lblAudioformat->SetCaption(IDS_SETTING_CODEC_LABEL_AUDIOFORMAT());
  GroupBoxAudioForma->SetCaption(IDS_SETTING_CODEC_LABEL_AUDIOFORMAT());
  btnVideoCodecSetting->SetCaption(IDS_SETTING_CODEC_BUTTON_VIDEOCODECSETTING());
  btnAudioCodecSetting->SetCaption(IDS_SETTING_CODEC_BUTTON_AUDIOCODECSETTING());
  btnASFSetting->SetCaption(IDS_SETTING_CODEC_BUTTON_ASFSETTING());
  chkEnaleVideoCompression->SetCaption(IDS_SETTING_CODEC_CHECK_ENABLEVIDEOCOMPRESSION());
  chkEnableAudioCompression->SetCaption(IDS_SETTING_CODEC_CHECK_ENABLEAUDIOCOMPRESSION());
  rdgCompressionMode->SetCaption(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE());
  rdgCompressionMode0->SetCaption(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_0());
  rdgCompressionMode1->SetCaption(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_1());
  rdgCompressionMode2->SetCaption(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_2());
  rdgCodecType->SetCaption(IDS_SETTING_CODEC_GROUP_CODECTYPE());
  rdgCodecType0->SetCaption(IDS_SETTING_CODEC_GROUP_CODECTYPE_0());
  rdgCodecType1->SetCaption(IDS_SETTING_CODEC_GROUP_CODECTYPE_1());
  grpAVICodec->SetCaption(IDS_SETTING_CODEC_GROUP_AVIMPEG());

  lblPrefix->SetCaption(IDS_SETTING_SHOTFRAME_LABEL_PREFIX());
  lblNumberOfFrames->SetCaption(IDS_SETTING_SHOTFRAME_LABEL_FRAMESEACHTIME());
  lblAutoShotInterval->SetCaption(IDS_SETTING_SHOTFRAME_LABEL_AUTOSHOTINTERVAL());
  lblNumberOfSkip->SetCaption(IDS_SETTING_SHOTFRAME_LABEL_FRAMESTOSKIP());
  btnReset->SetCaption(IDS_SETTING_SHOTFRAME_BUTTON_RESET());
  grpFileNamesGenerated->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_FILENAMESGENERATED());
  grpShotFramesCapture->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_SHOTFRAMECAPTURE());
  rdgPictureType->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE());
  rdgPictureType0->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE_0());
  rdgPictureType1->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE_1());
  rdgBitmapFormat->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT());
  // The texts of keys 1 and 2 read "RGB24" and "RGB32" while buttons 1 and
  // 2 select RGB32 and RGB24: each button takes the text naming its format.
  const String* formatTexts[6] = {
      &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_0(), &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_2(),
      &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_1(), &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_3(),
      &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_4(), &IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_5()};
  for (int i = 0; i < 6; ++i) rdgBitmapFormat_[i]->SetCaption(*formatTexts[i]);
  grpPictureSize->SetCaption(IDS_SETTING_SHOTFRAME_GROUP_PICTURESIZE());

  lblTextLeft->SetCaption(IDS_SETTING_OVERLAY_LABEL_TEXTLEFT());
  lblTextTop->SetCaption(IDS_SETTING_OVERLAY_LABEL_TEXTTOP());
  lblTextWidth->SetCaption(IDS_SETTING_OVERLAY_LABEL_WIDTH());
  lblBitmapLeft->SetCaption(IDS_SETTING_OVERLAY_LABEL_BITMAPLEFT());
  lblBitmapTop->SetCaption(IDS_SETTING_OVERLAY_LABEL_BITMAPTOP());
  btnOverlayReset->SetCaption(IDS_SETTING_OVERLAY_BUTTON_BITMAPRESET());
  btnOverlayBrowse->SetCaption(IDS_SETTING_OVERLAY_BUTTON_BROWSE());
  chkIsTextTransparent->SetCaption(IDS_SETTING_OVERLAY_CHECK_TEXTTRANSPARENT());
  chkIsBitmapTransparent->SetCaption(IDS_SETTING_OVERLAY_CHECK_BITMAPTRANSPARENT());
  grpTextOverlay->SetCaption(IDS_SETTING_OVERLAY_GROUP_TEXTOVERLAY());
  rdgTextAlign->SetCaption(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN());
  rdgTextAlign_[0]->SetCaption(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_0());
  rdgTextAlign_[1]->SetCaption(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_1());
  rdgTextAlign_[2]->SetCaption(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_2());
  grpBitmapOverlay->SetCaption(IDS_SETTING_OVERLAY_GROUP_BITMAPOVERLAY());
  // "Enable Overlay: Capture Setting > Overlay", the switch and the way to it.
  lblOverlayOff->SetCaption(IDS_CAPTURESETTING_CHECK_ENABLEOVERLAY() + ": " + IDS_CAPTURESETTING_TITLE() + " > " +
                            IDS_SETTINGS_OVERLAY());
  rgpBitmapSize->SetCaption(IDS_SETTING_OVERLAY_GROUP_BITMAPSIZE());

  lblBright->SetCaption(IDS_SETTING_VIDEOEFFECT_LABEL_BRIGHT());
  lblContrast->SetCaption(IDS_SETTING_VIDEOEFFECT_LABEL_CONTRAST());
  lblSaturation->SetCaption(IDS_SETTING_VIDEOEFFECT_LABEL_SATURATION());
  lblHue->SetCaption(IDS_SETTING_VIDEOEFFECT_LABEL_HUE());
  btnResetAll->SetCaption(IDS_SETTING_VIDEOEFFECT_BUTTON_RESETALL());
  chkFlipVertical->SetCaption(IDS_SETTING_VIDEOEFFECT_CHECK_FLIPVERTICAL());
  chkGreyColor->SetCaption(IDS_SETTING_VIDEOEFFECT_CHECK_GREYCOLOR());
  chkFlipHorizontal->SetCaption(IDS_SETTING_VIDEOEFFECT_CHECK_FLIPHORIZONTAL());
  chkInvertColors->SetCaption(IDS_SETTING_VIDEOEFFECT_CHECK_INVERTCOLOR());
  grpImageAdjust->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_IMAGEADJUST());
  rdgRotation->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION());
  // The texts are listed in button order, the four plain angles first and then the four mirrored
  // ones, because the loop pairs them by index.
  const String* rotationTexts[8] = {
      &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_0(), &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_1(),
      &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_2(), &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_3(),
      &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_4(), &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_5(),
      &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_6(), &IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_7()};
  for (int i = 0; i < 8; ++i) rdgRotation_[i]->SetCaption(*rotationTexts[i]);
  rdgDeinterlace->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE());
  rdgDeinterlace_[0]->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_0());
  rdgDeinterlace_[1]->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_1());
  rdgDeinterlace_[2]->SetCaption(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_2());

  // The hints carry the same percent text as the labels; the EffectSliderChange calls that follow
  // set both.
  for (TVxSlider* s : {trkBright, trkContrast, trkSaturation, trkHue}) s->SetShowHint(true);
  EffectSliderChange(trkBright, lblBrightPercent);
  EffectSliderChange(trkContrast, lblContrastPercent);
  EffectSliderChange(trkSaturation, lblSaturationPercent);
  EffectSliderChange(trkHue, lblHuePercent);
  // A language whose captions run longer than the English ones.
  FitCaptionsToText(this);
}

// --- Loading ------------------------------------------------------------

void TfrmSetting::LoadFromSettings() {
  // While this is set, EffectSliderChange refreshes the labels but neither marks the page nor
  // drops the kept values. The other handlers do not look at it.
  loading_ = true;
  // The list has to be in place before the index is set, as the index refers to it. The entries
  // must keep the capture control's order, because the item index is passed back as the
  // compressor's number.
  cmbVideoCodec->Items()->SetText(vidCap_->GetVideoCompressors());
  cmbVideoCodec->SetItemIndex(vidCap_->GetVideoCompressor());
  cmbAudioCodec->Items()->SetText(vidCap_->GetAudioCompressors());
  cmbAudioCodec->SetItemIndex(vidCap_->GetAudioCompressor());

  cmbAudioFormat->Items()->SetText(vidCap_->GetAudioFormats());
  // Only the wording of the first entry is translated; its position stays, because ApplyPage turns
  // the item index straight into a TAudioFormat. An empty list is left alone.
  if (cmbAudioFormat->Items()->Count() > 0 && rtl::SameText(cmbAudioFormat->Items()->Get(0), "default"))
    cmbAudioFormat->Items()->Put(0, IDS_SETTING_CODEC_COMBO_AUDIOFORMAT_0());
  cmbAudioFormat->SetItemIndex(vidCap_->AudioFormat());

  (vidCap_->RecordingMethod() == capture::rm_AVI ? rdgCodecType0 : rdgCodecType1)->SetChecked(true);
  switch (vidCap_->CompressionMode()) {
    case capture::cm_NoCompression: rdgCompressionMode0->SetChecked(true); break;
    case capture::cm_CompressOnTheFly: rdgCompressionMode1->SetChecked(true); break;
    default: rdgCompressionMode2->SetChecked(true); break;
  }
  // One value is spread over two check boxes: ct_Audio checks audio alone, ct_AudioVideo checks
  // both, and any other type checks video alone. ApplyPage puts the two back together.
  const capture::TCompressionType type = vidCap_->CompressionType();
  chkEnaleVideoCompression->SetChecked(type != capture::ct_Audio);
  chkEnableAudioCompression->SetChecked(type == capture::ct_Audio || type == capture::ct_AudioVideo);
  // Called directly because setting a check that is already in place raises no click, and the
  // enabled states would then not follow the loaded type.
  ApplyCodecTypeRule();

  txtPrefix->SetText(vidCap_->AutoFilePrefix());
  (vidCap_->AutoFileName() == capture::fn_Sequential ? rdgGenerateMode0 : rdgGenerateMode1)->SetChecked(true);
  txtCaptureCount->SetText(rtl::IntToStr(vidCap_->BurstCount()));
  txtSkipNumber->SetText(rtl::IntToStr(vidCap_->BurstInterval()));
  txtAutoShotInterval->SetText(rtl::IntToStr(g_.AutoShotFrameInterval));
  (g_.ShotImageType ? rdgPictureType1 : rdgPictureType0)->SetChecked(true);
  // The picture type's click runs only when the check moves; the group's
  // state must follow the type in any case.
  SetChoiceGroupEnabled(rdgBitmapFormat, !g_.ShotImageType);
  const int format = vidCap_->FrameGrabberRGBFormat();
  // A format outside 0 to 5 falls back to button 0, the default format, so that one button is
  // always checked.
  SetCheckedIndex(rdgBitmapFormat_, 6, format >= 0 && format <= 5 ? format : 0);
  trkPictureSize->SetValue(vidCap_->FrameCaptureZoomSize());
  // If the value equals the one the slider already had, no change event refreshes the label, so it
  // is set here as well.
  txtSize->SetCaption(PercentText(trkPictureSize->Value()));

  mmoText->SetText(vidCap_->TextOverlay_String());
  txtTextLeft->SetText(rtl::IntToStr(vidCap_->TextOverlay_Left()));
  txtTextTop->SetText(rtl::IntToStr(vidCap_->TextOverlay_Top()));
  // The field captioned as the width holds TextOverlay_Right as it is. ApplyPage writes it back
  // the same way, so no conversion may be added on one side alone.
  txtTextWidth->SetText(rtl::IntToStr(vidCap_->TextOverlay_Right()));
  chkIsTextTransparent->SetChecked(vidCap_->TextOverlay_Transparent());
  // There is no fallback here: an alignment outside 0 to 2 checks nothing new. ApplyPage in turn
  // skips writing the alignment when no button is checked.
  SetCheckedIndex(rdgTextAlign_, 3, vidCap_->TextOverlay_Align());
  LoadOverlayPreview();
  int32_t left, top, size;
  bool transparent, overlayOn;
  {
    // The shared values are copied into locals under the lock and shown after it is released, so
    // that the lock is not held while controls repaint and run their handlers.
    std::lock_guard lock(g_.SharedLock);
    overlayOn = g_.EnableOverlay;
    left = g_.BitmapOverlayLeft;
    top = g_.BitmapOverlayTop;
    size = g_.BitmapOverlaySize;
    transparent = g_.BitmapOverlayTransparent;
  }
  txtBitmapLeft->SetText(rtl::IntToStr(left));
  txtBitmapTop->SetText(rtl::IntToStr(top));
  trkBitmapSize->SetValue(size);
  txtBitmapSize->SetCaption(PercentText(trkBitmapSize->Value()));
  chkIsBitmapTransparent->SetChecked(transparent);
  lblOverlayOff->SetVisible(!overlayOn);

  const int rotation = vidCap_->VideoProcessing_Rotation();
  // A rotation outside 0 to 7 is shown as button 0, no rotation; applying the page then writes
  // that 0.
  SetCheckedIndex(rdgRotation_, 8, rotation >= 0 && rotation <= 7 ? rotation : 0);
  const int deinterlace = vidCap_->VideoProcessing_Deinterlacing();
  SetCheckedIndex(rdgDeinterlace_, 3, deinterlace >= 0 && deinterlace <= 2 ? deinterlace : 0);
  chkFlipVertical->SetChecked(vidCap_->VideoProcessing_FlipVertical());
  chkFlipHorizontal->SetChecked(vidCap_->VideoProcessing_FlipHorizontal());
  chkGreyColor->SetChecked(vidCap_->VideoProcessing_GrayScale());
  chkInvertColors->SetChecked(vidCap_->VideoProcessing_InvertColors());
  const int32_t brightness = vidCap_->VideoProcessing_Brightness();
  const int32_t contrast = vidCap_->VideoProcessing_Contrast();
  // Brightness, contrast and saturation are shown with their sign reversed, while hue keeps its
  // own. A stored brightness of -40 appears as 40, and EffectToWrite turns it back into -40.
  trkBright->SetValue(-brightness);
  trkContrast->SetValue(-contrast);
  trkSaturation->SetValue(-vidCap_->VideoProcessing_Saturation());
  trkHue->SetValue(vidCap_->VideoProcessing_Hue());
  // The slider starts at 0, so a positive stored brightness has no place on it: 40 would need the
  // position -40. The number is remembered here so that applying the page without moving the
  // slider does not replace it. Contrast is treated alike.
  keptBrightness_ = brightness > 0 ? std::optional<int32_t>(brightness) : std::nullopt;
  keptContrast_ = contrast > 0 ? std::optional<int32_t>(contrast) : std::nullopt;
  // A slider that did not move still needs its label.
  EffectSliderChange(trkBright, lblBrightPercent);
  EffectSliderChange(trkContrast, lblContrastPercent);
  EffectSliderChange(trkSaturation, lblSaturationPercent);
  EffectSliderChange(trkHue, lblHuePercent);
  loading_ = false;
}

// Shows the current overlay picture, or clears the preview when there is none.
void TfrmSetting::LoadOverlayPreview() {
  std::shared_ptr<TBitmap> picture;
  {
    std::lock_guard lock(g_.SharedLock);
    // Copying the shared pointer keeps the bitmap alive after the lock is released, even if
    // another picture takes its place in the record while the preview is being filled.
    picture = g_.OverlayBitmap;
  }
  if (picture)
    imgOverlayBitmap->Picture()->Assign(picture.get());
  else
    imgOverlayBitmap->Picture()->SetGraphic(nullptr);
}

// --- Handlers -----------------------------------------------------------

void TfrmSetting::FormShow(TObject*) {
  // By now loading has run change handlers that marked pages nobody edited. Clearing every page
  // makes the dialog open with Apply greyed and keeps ApplyAll from writing untouched pages.
  for (int page = pgCodec; page <= pgFileNames; ++page) dirty_.Clear(page);
  UpdateApplyButton();
}

void TfrmSetting::UpdateApplyButton() {
  // Apply follows the open page alone: with changes on the codec page and the overlay page open
  // and untouched, it is greyed until the user goes back. Without a page control the index asked
  // for is -1.
  if (btnApply) btnApply->SetEnabled(dirty_.IsSet(pageSetting ? pageSetting->ActivePageIndex() : -1));
}

void TfrmSetting::pageSettingChange(TObject*) { UpdateApplyButton(); }

// Writes the open page and leaves the marks of the others in place. A value that cannot be used
// stops it before anything is written, so the page stays marked and OnApplied is not called.
void TfrmSetting::btnApplyClick(TObject*) {
  const int page = pageSetting->ActivePageIndex();
  if (TellUnusableValue(page)) return;
  ApplyPage(page);
  dirty_.Clear(page);
  btnApply->SetEnabled(false);
  // Tells the owner that values have changed while the dialog stays open. It comes after the write
  // so that the owner reads the new values.
  if (OnApplied) OnApplied(this);
}

// Makes the enabled controls match the codec type: AVI/MPEG opens the compressors, their settings
// and the compression choices, ASF opens just its own dialog. The audio format is not touched and
// stays available for both.
void TfrmSetting::ApplyCodecTypeRule() {
  const bool avi = rdgCodecType0->Checked();
  btnASFSetting->SetEnabled(!avi);
  // The element type is spelled out because the list mixes combo boxes, buttons and check boxes,
  // from which no common type can be deduced.
  for (TControl* c :
       std::initializer_list<TControl*>{cmbVideoCodec, cmbAudioCodec, btnVideoCodecSetting, btnAudioCodecSetting,
                                        chkEnaleVideoCompression, chkEnableAudioCompression})
    c->SetEnabled(avi);
  SetChoiceGroupEnabled(rdgCompressionMode, avi);
}

void TfrmSetting::rdgCodecTypeClick(TObject*) {
  ApplyCodecTypeRule();
  dirty_.Set(pgCodec);
}

void TfrmSetting::rdgPictureTypeClick(TObject*) {
  const bool jpeg = rdgPictureType1->Checked();
  // The bitmap formats apply to BMP files alone, so choosing JPG greys the whole group.
  SetChoiceGroupEnabled(rdgBitmapFormat, !jpeg);
  // The type is stored at the click, ahead of Apply. Loading can get here as well, but then the
  // checked button already matches the stored value.
  g_.ShotImageType = jpeg;
  dirty_.Set(pgShotFrame);
}

// The choice reaches the component at once, as the codec's own settings
// do, and Cancel keeps it: there is nothing left for Apply to write, so
// the page stays as it was.
void TfrmSetting::cmbVideoCodecChange(TObject*) { vidCap_->SetVideoCompressor(cmbVideoCodec->ItemIndex()); }

void TfrmSetting::cmbAudioCodecChange(TObject*) { vidCap_->SetAudioCompressor(cmbAudioCodec->ItemIndex()); }

void TfrmSetting::btnVideoCodecSettingClick(TObject*) {
  vidCap_->ShowDialog(1);
  BringToFront();
  // The codec's dialog gives no result that is used here, so the page is marked whether or not
  // something was changed in it.
  dirty_.Set(pgCodec);
}

void TfrmSetting::btnAudioCodecSettingClick(TObject*) {
  vidCap_->ShowDialog(2);
  BringToFront();
  dirty_.Set(pgCodec);
}

// Opens the ASF values in a dialog of their own. OK there writes them to the capture control at
// once and reports through OnApplied; no page is marked, so a later Cancel of this dialog does not
// take them back. The unique_ptr frees the inner form on every way out, exceptions included.
void TfrmSetting::btnASFSettingClick(TObject*) {
  try {
    std::unique_ptr<TfrmASFSetting> asf(new TfrmASFSetting(this, vidCap_));
    asf->LoadFromComponent();
    if (asf->ShowModal() == mrOk) {
      asf->SaveToComponent();
      if (OnApplied) OnApplied(this);
    }
  } catch (...) {
    // The values already written stay; the dialog itself has nothing to add.
  }
}

void TfrmSetting::btnResetClick(TObject*) {
  trkPictureSize->SetValue(100);
  // The slider's handler marks the page when the value moves. Marking it here covers a slider that
  // already stood at 100.
  dirty_.Set(pgShotFrame);
}

void TfrmSetting::btnOverlayResetClick(TObject*) {
  trkBitmapSize->SetValue(100);
  dirty_.Set(pgOverlay);
}

void TfrmSetting::btnResetAllClick(TObject*) {
  rdgRotation_[0]->SetChecked(true);
  rdgDeinterlace_[0]->SetChecked(true);
  // Moving a slider updates its labels through EffectSliderChange, so the captions need no work
  // here.
  for (TVxSlider* s : {trkBright, trkContrast, trkSaturation, trkHue}) s->SetValue(0);
  // A slider already at 0 may raise no change, and its kept value would then survive: a stored
  // brightness of 40 would be written back as 40 after a reset. Clearing both by hand makes the
  // reset write 0.
  keptBrightness_.reset();
  keptContrast_.reset();
  for (TCheckBox* c : {chkGreyColor, chkInvertColors, chkFlipVertical, chkFlipHorizontal}) c->SetChecked(false);
  dirty_.Set(pgVideoEffect);
}

// Refreshes the percent label and the hint, and outside a load also records the edit. It serves
// both as the change handler and as a plain refresh after loading or a change of language.
void TfrmSetting::EffectSliderChange(TVxSlider* slider, TLabel* percent) {
  const String text = PercentText(SliderPercent(slider));
  percent->SetCaption(text);
  slider->SetHint(text);
  if (loading_) return;
  // Once the user moves the slider, its position is what counts, even if it comes back to 0. From
  // then on EffectToWrite returns the slider's own value.
  if (slider == trkBright) keptBrightness_.reset();
  if (slider == trkContrast) keptContrast_.reset();
  dirty_.Set(pgVideoEffect);
}

// Gives the value to store for a slider with a reversed sign. With 40 kept and the slider still at
// 0 it returns 40; with the slider at 25 it returns -25; with nothing kept and the slider at 0 it
// returns 0.
int32_t TfrmSetting::EffectToWrite(TVxSlider* slider, const std::optional<int32_t>& kept) const {
  if (kept && slider->Value() == 0) return *kept;
  return -slider->Value();
}

// The picture of the bitmap overlay. The streaming thread may be drawing
// the current picture, so a new one is loaded into a bitmap of its own and
// put in place under the record's lock; the old one goes when its last
// user lets go of it.
void TfrmSetting::btnOverlayBrowseClick(TObject*) {
  // The name is emptied first so that a file chosen earlier is not taken for a new choice.
  DlgOpenDialog->SetFileName("");
  DlgOpenDialog->SetTitle(MSG_SETTING_OVERLAY_OPENIMAGEFILE());
  DlgOpenDialog->SetFilter("Bitmap(*.bmp)|*.bmp|");
  const bool chosen = DlgOpenDialog->Execute() && !DlgOpenDialog->FileName().empty();
  try {
    // Leaving the file dialog without a file removes the overlay: picture and file name go from
    // the record at once, without waiting for Apply. The inner braces release the lock before the
    // preview is touched.
    if (!chosen) {
      {
        std::lock_guard lock(g_.SharedLock);
        g_.OverlayBitmap.reset();
        g_.BitmapFileName.clear();
      }
      imgOverlayBitmap->Picture()->SetGraphic(nullptr);
      return;
    }
    const String name = DlgOpenDialog->FileName();
    // The preview is loaded first. A file that cannot be read raises here, before the page is
    // marked or the record changed.
    imgOverlayBitmap->Picture()->LoadFromFile(name);
    dirty_.Set(pgOverlay);
    {
      std::lock_guard lock(g_.SharedLock);
      g_.BitmapFileName = name;
    }
    // The second copy is read from the file before the lock is taken, so drawing is not held up by
    // the disk. Only the pointer is exchanged under the lock.
    auto picture = std::make_shared<TBitmap>();
    picture->LoadFromFile(name);
    std::lock_guard lock(g_.SharedLock);
    g_.OverlayBitmap = std::move(picture);
  } catch (const std::exception&) {
    // A failed load ends here with an empty preview and no message.
    imgOverlayBitmap->Picture()->SetGraphic(nullptr);
  }
}

// --- Writing ------------------------------------------------------------

// The whole-number fields other than the interval write a fallback for a
// text that is no number; the interval has none, and the integer-only
// filter leaves it empty at worst.
bool TfrmSetting::TellUnusableValue(int page) {
  // A negative page asks about the whole dialog, as the close query does. Otherwise only the shot
  // frame page can hold an unusable value, so Apply on another page is not stopped by an empty
  // interval there.
  if (page >= 0 && page != pgShotFrame) return false;
  if (IsIntegerText(rtl::Trim(txtAutoShotInterval->Text()))) return false;
  // The field may be on a page that is not open, for instance when OK is pressed from the codec
  // page, so its tab is brought up before the message. The page change handler is called directly
  // so that Apply follows the switch.
  pageSetting->SetActivePage(tabShotFrame);
  pageSettingChange(pageSetting);
  MessageBox(Handle(), FormatLanguageText(MSG_SETTING_NUMBERNEEDED(), {lblAutoShotInterval->Caption()}),
             MSG_APPLICATION_WARNING(), MB_OK | MB_ICONWARNING);
  // Focus is set only if the field can take it, since focusing a control that cannot is an error
  // in form libraries of this kind.
  if (txtAutoShotInterval->CanFocus()) txtAutoShotInterval->SetFocus();
  return true;
}

// Writes one page's controls to the capture control and to g_, the reverse of LoadFromSettings. It
// neither checks for unusable values nor clears the page's mark; btnApplyClick does both around
// the call.
void TfrmSetting::ApplyPage(int PageIndex) {
  using namespace capture;
  switch (PageIndex) {
    case pgCodec: {
      vidCap_->SetAudioFormat(static_cast<TAudioFormat>(cmbAudioFormat->ItemIndex()));
      vidCap_->SetRecordingMethod(rdgCodecType0->Checked() ? rm_AVI : rm_ASF);
      vidCap_->SetCompressionMode(rdgCompressionMode0->Checked()   ? cm_NoCompression
                                  : rdgCompressionMode1->Checked() ? cm_CompressOnTheFly
                                                                   : cm_CompressAfterRecording);
      const bool video = chkEnaleVideoCompression->Checked(), audio = chkEnableAudioCompression->Checked();
      // With both boxes clear there is no type to name, so the capture control keeps the one it
      // had. Video alone gives ct_Video, audio alone ct_Audio, and both together ct_AudioVideo.
      if (video || audio) vidCap_->SetCompressionType(video && audio ? ct_AudioVideo : video ? ct_Video : ct_Audio);
      vidCap_->SetVideoCompressor(cmbVideoCodec->ItemIndex());
      vidCap_->SetAudioCompressor(cmbAudioCodec->ItemIndex());
      break;
    }
    case pgShotFrame: {
      vidCap_->SetAutoFilePrefix(txtPrefix->Text());
      vidCap_->SetAutoFileName(rdgGenerateMode0->Checked() ? fn_Sequential : fn_DateTime);
      // The second argument is written when the text is no number, so an emptied count becomes 1.
      vidCap_->SetBurstCount(EditInt(txtCaptureCount, 1));
      vidCap_->SetBurstInterval(EditInt(txtSkipNumber, 1));
      // Apply and OK tell an emptied interval before they write; reached
      // with one all the same, it raises here and the rest of the page
      // stays unwritten.
      g_.AutoShotFrameInterval = rtl::StrToInt(rtl::Trim(txtAutoShotInterval->Text()));
      g_.ShotImageType = rdgPictureType1->Checked();
      const int format = CheckedIndex(rdgBitmapFormat_, 6);
      // With no button checked the index is -1, which is no format; 0, the default, is written
      // instead.
      vidCap_->SetFrameGrabberRGBFormat(static_cast<TFrameGrabberRGBFormat>(format < 0 ? 0 : format));
      vidCap_->SetFrameCaptureZoomSize(trkPictureSize->Value());
      break;
    }
    case pgOverlay: {
      const String text = mmoText->Text();
      vidCap_->SetTextOverlay_String(text);
      // The text is drawn only if the general overlay switch is on and there is something to draw.
      // Emptying the memo therefore turns the text overlay off without a separate control.
      vidCap_->SetTextOverlay_Enabled(g_.EnableOverlay && !text.empty());
      vidCap_->SetTextOverlay_Left(EditInt(txtTextLeft, 0));
      vidCap_->SetTextOverlay_Top(EditInt(txtTextTop, 0));
      // Emptied fields fall back to 0 for left and top but to 100 here, so the text keeps some
      // room.
      vidCap_->SetTextOverlay_Right(EditInt(txtTextWidth, 100));
      vidCap_->SetTextOverlay_Transparent(chkIsTextTransparent->Checked());
      if (const int align = CheckedIndex(rdgTextAlign_, 3); align >= 0)
        vidCap_->SetTextOverlay_Align(static_cast<TTextOverlayAlign>(align));
      // The bitmap's values live in the shared record rather than the capture control, so they are
      // written under its lock. Holding it across all four lets a reader that takes the same lock
      // see them as one set. It is released at the end of this case.
      std::lock_guard lock(g_.SharedLock);
      g_.BitmapOverlayLeft = EditInt(txtBitmapLeft, 0);
      g_.BitmapOverlayTop = EditInt(txtBitmapTop, 0);
      g_.BitmapOverlaySize = trkBitmapSize->Value();
      g_.BitmapOverlayTransparent = chkIsBitmapTransparent->Checked();
      break;
    }
    case pgVideoEffect: {
      const int rotation = CheckedIndex(rdgRotation_, 8);
      vidCap_->SetVideoProcessing_Rotation(static_cast<TVideoRotation>(rotation < 0 ? 0 : rotation));
      const int deinterlace = CheckedIndex(rdgDeinterlace_, 3);
      vidCap_->SetVideoProcessing_Deinterlacing(static_cast<TVideoDeinterlacing>(deinterlace < 0 ? 0 : deinterlace));
      vidCap_->SetVideoProcessing_FlipVertical(chkFlipVertical->Checked());
      vidCap_->SetVideoProcessing_FlipHorizontal(chkFlipHorizontal->Checked());
      vidCap_->SetVideoProcessing_GrayScale(chkGreyColor->Checked());
      vidCap_->SetVideoProcessing_InvertColors(chkInvertColors->Checked());
      // The kept values come into play here, so applying the page for a change of rotation alone
      // leaves a positive stored brightness or contrast as it was.
      vidCap_->SetVideoProcessing_Brightness(EffectToWrite(trkBright, keptBrightness_));
      vidCap_->SetVideoProcessing_Contrast(EffectToWrite(trkContrast, keptContrast_));
      // The sign is reversed just as in loading: position 20 is stored as -20 and shows as 20
      // again. Hue is written as it stands.
      vidCap_->SetVideoProcessing_Saturation(-trkSaturation->Value());
      vidCap_->SetVideoProcessing_Hue(trkHue->Value());
      break;
    }
    // The hidden file names page ends up here, as its values are written with the shot frame page.
    default: break;
  }
}

// Writes the marked pages in tab order and skips the rest, so an untouched page cannot replace
// stored values with its fallbacks. The marks stay set; the next FormShow clears them.
void TfrmSetting::ApplyAll() {
  for (int page = 0; page < dirty_.Count(); ++page)
    if (dirty_.IsSet(page)) ApplyPage(page);
}

}  // namespace app
