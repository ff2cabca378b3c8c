/*
 * Lays out the ASF settings dialog in code, moves values between its fields and the capture
 * control, and lets the user pick a profile from the control's list. The constructor creates the
 * controls, wires the handlers and then sets the captions. LoadFromComponent fills the fields and
 * SaveToComponent writes them back; the class calls neither itself, so the opener does so around
 * showing the form. A change in an edit field or in the deinterlace list raises Modified_, which
 * enables OK. A click on a profile bypasses this round trip and writes to the control directly.
 */
#include "app/FormASFSetting.h"

#include <algorithm>

#include "platform/forms/Graphics.h"

#include "platform/rtl/Format.h"
#include "state/ResStr.h"
#include "state/SettingsDialogKit.h"

using namespace state;

namespace app {

using namespace forms;

namespace {

// The deinterlace items stand in the order of the mode they select.
constexpr const char* kDeinterlaceItems[6] = {"Not Interlaced",
                                              "Deinterlace Normal",
                                              "Deinterlace Half Size",
                                              "Deinterlace Half Size Double Rate",
                                              "Deinterlace Inverse Telecine",
                                              "Deinterlace Vertical Half Size Double Rate"};

}  // namespace

TfrmASFSetting::TfrmASFSetting(TComponent* owner, capture::TVidCap* vidCap) : TForm(owner), vidCap_(vidCap) {
  SetName("frmASFSetting");
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  TDialogBuilder b(this);
  // The button strip takes the bottom 40 pixels and pnlClient the 290 above it. The page starts 6
  // pixels in and is 330 - 52 = 278 high, which leaves 6 pixels free at its lower edge as well; a
  // new strip height has to be carried into all of these sizes.
  pnlApply = b.Place(new TPanel(this), this, "pnlApply", 0, kClientHeight - 40, kClientWidth, 40);
  pnlApply->SetBevelOuter(bvNone);
  pnlApply->SetCaption("");
  btnOK = b.Button(pnlApply, "btnOK", "OK", kClientWidth - 2 * 96, 8);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = b.Button(pnlApply, "btnCancel", "Cancel", kClientWidth - 96, 8);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);

  pnlClient = b.Place(new TPanel(this), this, "pnlClient", 0, 0, kClientWidth, kClientHeight - 40);
  pnlClient->SetBevelOuter(bvNone);
  pnlClient->SetCaption("");
  pageGeneral = b.Place(new TPageControl(this), pnlClient, "pageGeneral", 6, 6, kClientWidth - 12, kClientHeight - 52);
  tabGeneral = b.Page(pageGeneral, "tabGeneral", "General");

  grpASFSetting = b.Place(new TkGroupBox(this), tabGeneral, "grpASFSetting", 6, 4, 250, 244);
  // Each row carries the addresses of the two members it fills, so one loop can both place the
  // controls and set the named pointers the other methods use.
  struct Row {
    const char* label;
    const char* edit;
    TkLabel** lbl;
    TEdit** txt;
  };
  const Row rows[6] = {{"lblVideoWidth", "txtVideoWidth", &lblVideoWidth, &txtVideoWidth},
                       {"lblVideoHeight", "txtVideoHeight", &lblVideoHeight, &txtVideoHeight},
                       {"lblVideoBitRate", "txtVideoBitRate", &lblVideoBitRate, &txtVideoBitRate},
                       {"lblKeyFrame", "txtKeyFrame", &lblKeyFrame, &txtKeyFrame},
                       {"lblVideoQuality", "txtVideoQuality", &lblVideoQuality, &txtVideoQuality},
                       {"lblAudioChannels", "txtAudioChannels", &lblAudioChannels, &txtAudioChannels}};
  // Rows lie 24 pixels apart, the label 4 pixels below the top of its field: row 0 has them at 21
  // and 17, row 5 at 141 and 137. The deinterlace label at 164 clears that last row; a seventh row
  // would run into it.
  for (int i = 0; i < 6; ++i) {
    auto* l = b.Place(new TkLabel(this), grpASFSetting, rows[i].label, 10, 21 + i * 24, 120, 16);
    *rows[i].lbl = l;
    *rows[i].txt = b.Edit(grpASFSetting, rows[i].edit, "", 150, 17 + i * 24, 88);
  }
  lblDeinterlaceMode = b.Place(new TkLabel(this), grpASFSetting, "lblDeinterlaceMode", 10, 164, 120, 16);
  cmbDeinterlace = b.Place(new TkComboBox(this), grpASFSetting, "cmbDeinterlace", 10, 180, 228, 21);
  cmbDeinterlace->SetStyle(csDropDownList);
  for (const char* item : kDeinterlaceItems) cmbDeinterlace->Items()->Add(item);
  cmbDeinterlace->OnChange = [this](TObject*) { MarkModified(); };
  chkFixFrameRate = b.Place(new TkCheckBox(this), grpASFSetting, "chkFixFrameRate", 10, 205, 140, 17);
  // The note belongs to the group, under its last control, inside the page.
  lblInfo0 = b.Place(new TkLabel(this), grpASFSetting, "lblInfo0", 10, 224, 230, 14);

  grpASFProfiles = b.Place(new TkGroupBox(this), tabGeneral, "grpASFProfiles", 262, 4, 234, 244);
  lstProfile = b.Place(new TkListBox(this), grpASFProfiles, "lstProfile", 10, 18, 214, 110);
  lstProfile->SetItemHeight(13);
  lstProfile->SetColor(clWhite);
  lstProfile->SkinData()->SetSkinSection("EDIT");

  lstProfile->OnClick = [this](TObject* s) { lstProfileClick(s); };
  btnShowProfilesList = b.Place(new TkButton(this), grpASFProfiles, "btnShowProfilesList", 10, 134, 140, 25);
  btnShowProfilesList->OnClick = [this](TObject* s) { btnShowProfilesListClick(s); };
  lblProfileIndex = b.Place(new TkLabel(this), grpASFProfiles, "lblProfileIndex", 10, 166, 214, 16);
  txtProfileIndex = b.Edit(grpASFProfiles, "txtProfileIndex", "", 10, 184, 80);
  LabelTheASF = b.Place(new TkLabel(this), grpASFProfiles, "LabelTheASF", 10, 210, 214, 30);
  LabelTheASF->SetAutoSize(false);
  LabelTheASF->SetWordWrap(true);
  lblProfileIndex->SetAutoSize(false);
  lblProfileIndex->SetWordWrap(true);

  // The lambda copies the pointer e, as the loop variable is gone by the time a change arrives.
  // The field is filtered first, then the dialog is marked as changed.
  for (TEdit* e : {txtVideoWidth, txtVideoHeight, txtVideoBitRate, txtVideoQuality, txtKeyFrame, txtAudioChannels,
                   txtProfileIndex})
    e->OnChange = [this, e](TObject*) {
      FilterIntegerEdit(e);
      MarkModified();
    };

  // The groups' captions are bold; what they hold keeps the form's font.
  for (TkGroupBox* g : {grpASFSetting, grpASFProfiles}) {
    g->SkinData()->SetSkinSection("GROUPBOX");
    TFontStyles bold = g->Font()->Style();
    bold.Include(fsBold);
    g->Font()->SetStyle(bold);
    // Runs once the groups are filled, as it visits just the controls they hold at this moment;
    // one added further down would miss the reset to the form's font.
    for (int i = 0; i < g->ControlCount(); ++i) g->Controls(i)->Font()->Assign(Font());
  }

  Modified_ = false;
  UpdateOKButton();
  ApplyLanguageTexts();
}

// Called by the seven edit fields and the deinterlace list on a change. The flag is not lowered
// again after construction, so typing a value back to what it was leaves OK enabled.
void TfrmASFSetting::MarkModified() {
  Modified_ = true;
  UpdateOKButton();
}

void TfrmASFSetting::UpdateOKButton() { btnOK->SetEnabled(Modified_); }

void TfrmASFSetting::ApplyLanguageTexts() {
  SetCaption(IDS_ASFSETTING_TITLE());
  lblInfo0->SetCaption(IDS_ASFSETTING_LABEL_INFO());
  lblVideoWidth->SetCaption(IDS_ASFSETTING_LABEL_VIDEOWIDTH());
  lblVideoHeight->SetCaption(IDS_ASFSETTING_LABEL_VIDEOHEIGHT());
  lblVideoBitRate->SetCaption(IDS_ASFSETTING_LABEL_VIDEOBITRATE());
  lblKeyFrame->SetCaption(IDS_ASFSETTING_LABEL_KEYFRAMESPACING());
  lblVideoQuality->SetCaption(IDS_ASFSETTING_LABEL_VIDEOQUANLITY());
  lblAudioChannels->SetCaption(IDS_ASFSETTING_LABEL_AUDIOCHANNELS());
  lblDeinterlaceMode->SetCaption(IDS_ASFSETTING_LABEL_DEINTERLACE());
  lblProfileIndex->SetCaption(IDS_ASFSETTING_LABEL_INDEXOFPROFILE());
  btnOK->SetCaption(IDS_ASFSETTING_BUTTON_OK());
  btnCancel->SetCaption(IDS_ASFSETTING_BUTTON_CANCEL());
  btnShowProfilesList->SetCaption(IDS_ASFSETTING_BUTTON_SHOWPROFILELIST());
  chkFixFrameRate->SetCaption(IDS_ASFSETTING_CHECK_FIXFRAMERATE());
  grpASFSetting->SetCaption(IDS_ASFSETTING_GROUP_ASFSETTING());
  grpASFProfiles->SetCaption(IDS_ASFSETTING_GROUP_ASFPROFILE());
  LabelTheASF->SetCaption(IDS_ASFSETTINGS_THEASF());
  tabGeneral->SetCaption(IDS_CAPTURESETTING_GENERAL());
  // Item i names mode i; the texts of keys 4 and 5 follow that order.
  const String* items[6] = {&IDS_ASFSETTING_COMBO_DEINTERLACE_0(), &IDS_ASFSETTING_COMBO_DEINTERLACE_1(),
                            &IDS_ASFSETTING_COMBO_DEINTERLACE_2(), &IDS_ASFSETTING_COMBO_DEINTERLACE_3(),
                            &IDS_ASFSETTING_COMBO_DEINTERLACE_4(), &IDS_ASFSETTING_COMBO_DEINTERLACE_5()};
  // The chosen index is taken before the texts are replaced and put back afterwards, so a change
  // of language keeps the user's mode. In the constructor nothing has been chosen yet, and the
  // same two steps carry that state through.
  const int selected = cmbDeinterlace->ItemIndex();
  for (int i = 0; i < 6; ++i) cmbDeinterlace->Items()->Put(i, *items[i]);
  cmbDeinterlace->SetItemIndex(selected);
  // A language whose captions run longer than the English ones.
  FitCaptionsToText(this);
}

void TfrmASFSetting::LoadFromComponent() {
  txtVideoWidth->SetText(rtl::IntToStr(vidCap_->ASFVideoWidth()));
  txtVideoHeight->SetText(rtl::IntToStr(vidCap_->ASFVideoHeight()));
  txtVideoBitRate->SetText(rtl::IntToStr(vidCap_->ASFVideoBitRate()));
  txtVideoQuality->SetText(rtl::IntToStr(vidCap_->ASFVideoQuality()));
  txtKeyFrame->SetText(rtl::IntToStr(vidCap_->ASFVideoMaxKeyFrameSpacing()));
  txtAudioChannels->SetText(rtl::IntToStr(vidCap_->ASFAudioChannels()));
  txtProfileIndex->SetText(rtl::IntToStr(vidCap_->ASFProfile()));
  chkFixFrameRate->SetChecked(vidCap_->ASFFixedFrameRate());
  cmbDeinterlace->SetItemIndex(vidCap_->ASFDeinterlaceMode());
  FillProfiles();
}

void TfrmASFSetting::SaveToComponent() {
  // The -1 handed to EditInt is the value written for a field without a number, such as an empty
  // one.
  vidCap_->SetASFVideoWidth(EditInt(txtVideoWidth, -1));
  vidCap_->SetASFVideoHeight(EditInt(txtVideoHeight, -1));
  vidCap_->SetASFVideoBitRate(EditInt(txtVideoBitRate, -1));
  vidCap_->SetASFVideoQuality(EditInt(txtVideoQuality, -1));
  vidCap_->SetASFVideoMaxKeyFrameSpacing(EditInt(txtKeyFrame, -1));
  vidCap_->SetASFAudioChannels(EditInt(txtAudioChannels, -1));
  vidCap_->SetASFProfile(EditInt(txtProfileIndex, -1));
  vidCap_->SetASFFixedFrameRate(chkFixFrameRate->Checked());
  vidCap_->SetASFDeinterlaceMode(static_cast<capture::TASFDeinterlaceMode>(cmbDeinterlace->ItemIndex()));
}

// Rebuilds the list from the control, both on loading and on the button's click; old entries go
// first, so a repeat does not double them.
void TfrmASFSetting::FillProfiles() {
  lstProfile->Items()->Clear();
  lstProfile->Items()->SetText(vidCap_->GetASFProfiles());
  // Profile names run long: the list scrolls sideways to the widest, which
  // it would otherwise cut at its right edge.
  forms::TBitmap measure;
  measure.Canvas()->Font()->Assign(lstProfile->Font());
  // Starts at 0, so an empty list ends with a scroll width of 0. A widest name of 300 pixels gives
  // 304, more than the list's 214, and the list can scroll.
  int32_t widest = 0;
  for (int32_t i = 0; i < lstProfile->Items()->Count(); ++i)
    widest = std::max(widest, measure.Canvas()->TextWidth(lstProfile->Items()->Get(i)));
  // The rows' text starts 2 pixels in; as much room after it.
  lstProfile->SetScrollWidth(widest > 0 ? widest + 4 : 0);
}

void TfrmASFSetting::btnShowProfilesListClick(TObject*) { FillProfiles(); }

void TfrmASFSetting::lstProfileClick(TObject*) {
  // An empty list has no profile to choose, and its index must not reach the control.
  if (lstProfile->Items()->Count() < 1) return;
  vidCap_->SetASFProfile(lstProfile->GetItemIndex());
  // The number is read back from the control, so the field shows the profile it really holds.
  // SaveToComponent later writes this field, and an outdated number in it would undo the click.
  txtProfileIndex->SetText(rtl::IntToStr(vidCap_->ASFProfile()));
}

}  // namespace app
