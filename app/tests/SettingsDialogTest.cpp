#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "app/FormASFSetting.h"
#include "app/FormSetting.h"
#include "app/tests/CaptionRoom.h"
#include "capture/VcDevices.h"
#include "capture/VidCap.h"
#include "platform/forms/FileDialogs.h"
#include "platform/forms/Graphics.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/rtl/Clock.h"
#include "tests/support/ToolCheck.h"
#include "platform/win/Input.h"
#include "platform/win/Metrics.h"
#include "state/ResStr.h"
#include "state/tests/AppTestUtil.h"
#include "state/tests/UserChanges.h"

using namespace app;
using namespace state;
using namespace forms;

namespace {

// Answers the file dialog: with a name, or as a cancel when empty.
class FileAnswer : public TFileDialogPresenter {
public:
  bool Present(TOpenDialog& dialog) override {
    titles.push_back(dialog.DisplayTitle());
    filters.push_back(dialog.Filter());
    if (name.empty()) return false;
    const std::filesystem::path p(name);
    return dialog.Accept(p.parent_path().string(), p.filename().string(), 1);
  }
  std::string name;
  std::vector<std::string> titles, filters;
};

// The dialogs over a real capture control (no device plugged in; the
// compressor lists are the installed encoders).
class SettingsDialogTest : public apptest::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    win::ResetInputState();
    mg::ff::RegisterFfmpegFilters();
    capture::CreateDeviceLists();
    host = new TForm(Application);
    vc = new capture::TVidCap(host);
    vc->SetParent(host);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    while (Screen->FormCount() > 0) delete Screen->Forms(0);
    capture::FreeDeviceLists();
    win::ResetInputState();
    Application->ProcessMessages();
    AppTest::TearDown();
  }
  // Created, loaded and shown as the Settings command does, without the
  // modal loop: the dirty flags then mean the test's own changes.
  TfrmSetting* Open() {
    dialog = new TfrmSetting(host, vc, g);
    dialog->LoadFromSettings();
    dialog->Show();
    Application->ProcessMessages();
    return dialog;
  }
  void ShowPage(int page) {
    dialog->pageSetting->SetActivePageIndex(page);
    dialog->pageSettingChange(dialog->pageSetting);
  }
  static void ClickAt(TControl* c) {
    const win::POINT p = c->ClientToScreen(Point(c->Width() / 2, c->Height() / 2));
    win::InjectClick(p.x, p.y);
    Application->ProcessMessages();
  }
  // ImageMagick is there (the test checks first): a picture it cannot
  // write is a broken command, so the test fails rather than skips.
  std::string MakeBmp(const std::string& name, const std::string& size) {
    const std::string path = root_ + "/" + name;
    const std::string cmd = "convert -size " + size + " xc:red BMP3:" + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }

  rtl::ScopedVirtualClock clock;
  formstest::RecordingPresenter boxes;
  ScopedMessageBoxPresenter boxPresenter{&boxes};
  FileAnswer files;
  ScopedFileDialogPresenter filePresenter{&files};
  TForm* host = nullptr;
  capture::TVidCap* vc = nullptr;
  TfrmSetting* dialog = nullptr;
  TGlobalVars g;
};

TEST_F(SettingsDialogTest, OkWithoutChangesWritesNothing) {
  vc->SetVideoProcessing_Brightness(40);
  Open();
  for (int page = 0; page < 6; ++page) EXPECT_FALSE(dialog->PageDirty(page)) << "page " << page;
  EXPECT_FALSE(dialog->btnApply->Enabled());
  // Values changed behind the dialog's back show whether it writes anything.
  vc->SetBurstCount(7);
  vc->SetRecordingMethod(capture::rm_ASF);
  vc->SetTextOverlay_Left(33);
  vc->SetVideoProcessing_Hue(45);
  g.AutoShotFrameInterval = 99;
  dialog->ApplyAll();
  EXPECT_EQ(vc->BurstCount(), 7);
  EXPECT_EQ(vc->RecordingMethod(), capture::rm_ASF);
  EXPECT_EQ(vc->TextOverlay_Left(), 33);
  EXPECT_EQ(vc->VideoProcessing_Hue(), 45);
  EXPECT_EQ(vc->VideoProcessing_Brightness(), 40);
  EXPECT_EQ(g.AutoShotFrameInterval, 99);
}

TEST_F(SettingsDialogTest, ApplyWritesThePageOnViewAndFollowsItsFlag) {
  Open();
  ShowPage(TfrmSetting::pgShotFrame);
  dialog->txtPrefix->SetText("Snap");
  dialog->chkFlipVertical->SetChecked(true);
  EXPECT_TRUE(dialog->btnApply->Enabled());
  ShowPage(TfrmSetting::pgOverlay);
  EXPECT_FALSE(dialog->btnApply->Enabled()) << "nothing changed on this page";
  ShowPage(TfrmSetting::pgShotFrame);
  ASSERT_TRUE(dialog->btnApply->Enabled());
  dialog->btnApplyClick(dialog->btnApply);
  EXPECT_EQ(vc->AutoFilePrefix(), "Snap");
  EXPECT_FALSE(vc->VideoProcessing_FlipVertical()) << "the effects page was not on view";
  EXPECT_FALSE(dialog->PageDirty(TfrmSetting::pgShotFrame));
  EXPECT_TRUE(dialog->PageDirty(TfrmSetting::pgVideoEffect));
  EXPECT_FALSE(dialog->btnApply->Enabled());
  dialog->ApplyAll();
  EXPECT_TRUE(vc->VideoProcessing_FlipVertical()) << "OK writes the other changed page";
}

// Each control of the four pages, changed as the user changes it, lights
// Apply on its page; Apply then writes the page and goes dark again.
TEST_F(SettingsDialogTest, EveryChangeAUserCanMakeLightsApply) {
  Open();
  TTabSheet* const sheets[] = {dialog->tabCodec, dialog->tabShotFrame, dialog->tabOverlay, dialog->tabVideoEffect};
  std::vector<std::string> missed;
  for (int page = 0; page < 4; ++page) {
    ShowPage(page);
    auto controls = apptest::SettingControls(sheets[page]);
    // The codec lists act at once and leave Apply as it was (their own
    // test below).
    std::erase_if(controls, [this](TControl* c) { return c == dialog->cmbVideoCodec || c == dialog->cmbAudioCodec; });
    EXPECT_GE(controls.size(), 4u) << "page " << page;
    // Each control is reached as the user reaches it: AVI and BMP chosen
    // again, since ASF and JPG grey out the controls they do not use.
    auto reachable = [this](TControl*) {
      for (TRadioButton* r : {dialog->rdgCodecType0, dialog->rdgPictureType0}) r->SetChecked(true);
      dialog->btnApplyClick(dialog->btnApply);
    };
    for (const std::string& name : apptest::ChangesThatLeaveApplyOff(
             controls, reachable, [this] { return dialog->btnApply->Enabled(); },
             [this] { dialog->btnApplyClick(dialog->btnApply); }))
      missed.push_back(name);
  }
  EXPECT_TRUE(missed.empty()) << "Apply stays off after a change of " << ::testing::PrintToString(missed);
}

TEST_F(SettingsDialogTest, IntegerEditsDropTrailingCharactersUntilANumberRemains) {
  struct Case {
    const char* typed;
    const char* left;
    bool marks;
  };
  const Case cases[] = {{"-", "", false},
                        {"12a", "12", true},
                        {"7-x", "7", true},
                        {"34b", "34", true},
                        {"abc", "", false},
                        {"-5", "-5", true},
                        {"99999999999", "999999999", true},
                        {"12\xC3\xA9", "12", true}};
  Open();
  ShowPage(TfrmSetting::pgShotFrame);
  for (const Case& c : cases) {
    dialog->FormShow(dialog);
    dialog->txtCaptureCount->SetText(c.typed);
    EXPECT_EQ(dialog->txtCaptureCount->Text(), c.left) << c.typed;
    if (std::string(c.typed) != c.left) {
      EXPECT_EQ(dialog->txtCaptureCount->SelStart(), static_cast<int>(std::string(c.left).size())) << c.typed;
    }
    EXPECT_EQ(dialog->PageDirty(TfrmSetting::pgShotFrame), c.marks) << c.typed;
  }
}

TEST_F(SettingsDialogTest, CompressionBoxesMapToTheCompressionType) {
  using namespace capture;
  struct Load {
    TCompressionType type;
    bool video, audio;
  };
  for (const Load& l : {Load{ct_Video, true, false}, Load{ct_Audio, false, true}, Load{ct_AudioVideo, true, true}}) {
    vc->SetCompressionType(l.type);
    Open();
    EXPECT_EQ(dialog->chkEnaleVideoCompression->Checked(), l.video) << l.type;
    EXPECT_EQ(dialog->chkEnableAudioCompression->Checked(), l.audio) << l.type;
    delete dialog;
  }
  struct Save {
    TCompressionType before;
    bool video, audio;
    TCompressionType after;
  };
  for (const Save& s : {Save{ct_Audio, true, false, ct_Video}, Save{ct_Video, false, true, ct_Audio},
                        Save{ct_Video, true, true, ct_AudioVideo}, Save{ct_Audio, false, false, ct_Audio}}) {
    vc->SetCompressionType(s.before);
    Open();
    dialog->chkEnaleVideoCompression->SetChecked(s.video);
    dialog->chkEnableAudioCompression->SetChecked(s.audio);
    dialog->ApplyAll();
    EXPECT_EQ(vc->CompressionType(), s.after) << s.video << s.audio << " (neither box leaves the type as it was)";
    delete dialog;
  }
}

TEST_F(SettingsDialogTest, AsfDisablesTheAviControlsAndEnablesItsOwnButton) {
  vc->SetRecordingMethod(capture::rm_AVI);
  Open();
  // The compression mode's buttons grey with their group.
  std::vector<TControl*> avi = {dialog->cmbVideoCodec,
                                dialog->cmbAudioCodec,
                                dialog->btnVideoCodecSetting,
                                dialog->btnAudioCodecSetting,
                                dialog->rdgCompressionMode,
                                dialog->rdgCompressionMode0,
                                dialog->rdgCompressionMode1,
                                dialog->rdgCompressionMode2,
                                dialog->chkEnaleVideoCompression,
                                dialog->chkEnableAudioCompression};
  for (TControl* c : avi) EXPECT_TRUE(c->Enabled()) << c->Name();
  EXPECT_FALSE(dialog->btnASFSetting->Enabled());
  dialog->rdgCodecType1->SetChecked(true);
  for (TControl* c : avi) EXPECT_FALSE(c->Enabled()) << c->Name();
  EXPECT_TRUE(dialog->btnASFSetting->Enabled());
  EXPECT_TRUE(dialog->PageDirty(TfrmSetting::pgCodec));
  dialog->ApplyAll();
  EXPECT_EQ(vc->RecordingMethod(), capture::rm_ASF);
}

// A codec chosen in either list reaches the component at once and stays
// there whatever closes the dialog; the page is not marked for it, so
// Apply stays off and OK writes nothing of the page.
TEST_F(SettingsDialogTest, ACodecChoiceActsAtOnceAndLeavesThePageUnmarked) {
  struct Case {
    const char* list;
    TComboBox* TfrmSetting::*combo;
    int32_t (capture::TVidCap::*chosen)() const;
  };
  for (const Case& c : {Case{"video", &TfrmSetting::cmbVideoCodec, &capture::TVidCap::GetVideoCompressor},
                        Case{"audio", &TfrmSetting::cmbAudioCodec, &capture::TVidCap::GetAudioCompressor}}) {
    SCOPED_TRACE(c.list);
    Open();
    TComboBox* combo = dialog->*c.combo;
    ASSERT_GT(combo->Items()->Count(), 1);
    const int32_t before = (vc->*c.chosen)();
    ASSERT_TRUE(apptest::ChangeAsUser(combo));
    const int32_t picked = combo->ItemIndex();
    ASSERT_NE(picked, before);
    EXPECT_EQ((vc->*c.chosen)(), picked) << "the choice reaches the component at once";
    EXPECT_FALSE(dialog->PageDirty(TfrmSetting::pgCodec));
    EXPECT_FALSE(dialog->btnApply->Enabled());
    // Written behind the dialog's back: OK leaves it, as the page is unmarked.
    vc->SetBurstCount(7);
    vc->SetRecordingMethod(capture::rm_ASF);
    dialog->ApplyAll();
    EXPECT_EQ(vc->RecordingMethod(), capture::rm_ASF);
    // Cancel: the dialog goes without writing, and the choice stays.
    delete dialog;
    dialog = nullptr;
    EXPECT_EQ((vc->*c.chosen)(), picked);
    vc->SetRecordingMethod(capture::rm_AVI);
  }
}

// A codec list shows each name cut to its width: what shows of a name is
// enough to tell it from every other name in the list.
TEST_F(SettingsDialogTest, EachCodecNameShowsApartFromTheOthersInItsList) {
  Open();
  for (TComboBox* combo : {dialog->cmbVideoCodec, dialog->cmbAudioCodec}) {
    TBitmap measure;
    measure.Canvas()->Font()->Assign(combo->Font());
    const int room = combo->ClientWidth() - win::GetSystemMetrics(win::SM_CXVSCROLL) - 4;
    std::map<std::string, std::string> shown;  // what shows -> the name
    for (int i = 0; i < combo->Items()->Count(); ++i) {
      const std::string name = combo->Items()->Strings(i);
      std::string part = name;
      while (!part.empty() && measure.Canvas()->TextWidth(part) > room) part.pop_back();
      const auto [it, fresh] = shown.emplace(part, name);
      EXPECT_TRUE(fresh) << "\"" << name << "\" and \"" << it->second << "\" both show as \"" << part << "\"";
    }
  }
}

TEST_F(SettingsDialogTest, EffectSlidersShowTheNegatedValueAndItsShare) {
  struct Case {
    int32_t brightness, saturation, hue;
    int32_t brightSlider;
    const char *brightLabel, *saturationLabel, *hueLabel;
  };
  const Case cases[] = {{40, 64, 180, 0, "0%", "-50%", "50%"},
                        {-64, -64, -90, 64, "50%", "50%", "-25%"},
                        {-128, 0, 0, 128, "100%", "0%", "0%"}};
  for (const Case& c : cases) {
    vc->SetVideoProcessing_Brightness(c.brightness);
    vc->SetVideoProcessing_Saturation(c.saturation);
    vc->SetVideoProcessing_Hue(c.hue);
    Open();
    EXPECT_EQ(dialog->trkBright->Value(), c.brightSlider) << c.brightness;
    EXPECT_EQ(dialog->lblBrightPercent->Caption(), c.brightLabel) << c.brightness;
    EXPECT_EQ(dialog->trkBright->Hint(), c.brightLabel) << c.brightness;
    EXPECT_EQ(dialog->lblSaturationPercent->Caption(), c.saturationLabel) << c.saturation;
    EXPECT_EQ(dialog->lblHuePercent->Caption(), c.hueLabel) << c.hue;
    delete dialog;
  }
}

// The slider cannot show a brightness above 0; a change elsewhere on the
// page must not turn such a value into 0, while moving the slider does set it.
TEST_F(SettingsDialogTest, APositiveBrightnessSurvivesUntilItsSliderMoves) {
  vc->SetVideoProcessing_Brightness(40);
  vc->SetVideoProcessing_Contrast(25);
  Open();
  dialog->chkGreyColor->SetChecked(true);
  dialog->ApplyAll();
  EXPECT_EQ(vc->VideoProcessing_Brightness(), 40);
  EXPECT_EQ(vc->VideoProcessing_Contrast(), 25);
  EXPECT_TRUE(vc->VideoProcessing_GrayScale());
  dialog->trkBright->SetValue(30);
  dialog->ApplyAll();
  EXPECT_EQ(vc->VideoProcessing_Brightness(), -30);
  EXPECT_EQ(vc->VideoProcessing_Contrast(), 25);
  dialog->btnResetAllClick(dialog->btnResetAll);
  dialog->ApplyAll();
  EXPECT_EQ(vc->VideoProcessing_Brightness(), 0);
  EXPECT_EQ(vc->VideoProcessing_Contrast(), 0) << "Reset All means 0";
  EXPECT_FALSE(vc->VideoProcessing_GrayScale());
}

TEST_F(SettingsDialogTest, JpegDisablesTheBitmapFormatsAndActsAtOnce) {
  g.ShotImageType = false;
  Open();
  // The format buttons grey with their group.
  auto formatsEnabled = [this](bool enabled) {
    EXPECT_EQ(dialog->rdgBitmapFormat->Enabled(), enabled);
    for (TRadioButton* r : dialog->rdgBitmapFormat_) EXPECT_EQ(r->Enabled(), enabled) << r->Name();
  };
  formatsEnabled(true);
  dialog->rdgPictureType1->SetChecked(true);
  formatsEnabled(false);
  EXPECT_TRUE(g.ShotImageType) << "written before any button closes the dialog";
  dialog->rdgPictureType0->SetChecked(true);
  formatsEnabled(true);
  EXPECT_FALSE(g.ShotImageType);
}

TEST_F(SettingsDialogTest, BitmapFormatButtonsAreNamedAfterTheFormatTheySelect) {
  using namespace capture;
  const std::pair<TFrameGrabberRGBFormat, const char*> cases[] = {
      {fgf_Default, "Default"}, {fgf_RGB32, "RGB32"}, {fgf_RGB24, "RGB24"}, {fgf_RGB555, "RGB555"}};
  for (const auto& c : cases) {
    vc->SetFrameGrabberRGBFormat(c.first);
    Open();
    dialog->rdgPictureType0->SetChecked(true);
    TRadioButton* checked = nullptr;
    for (TRadioButton* r : dialog->rdgBitmapFormat_)
      if (r->Checked()) checked = r;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->Caption(), c.second);
    vc->SetFrameGrabberRGBFormat(fgf_RGB8);
    dialog->txtPrefix->SetText(c.second);  // any change marks the page
    dialog->ApplyAll();
    EXPECT_EQ(vc->FrameGrabberRGBFormat(), c.first);
    delete dialog;
  }
}

// The first deinterlacing choice keeps one field and halves the picture:
// snapshots and recordings come out at half the camera's size, which its
// name must say ("Mix Fields" promised the whole picture).
TEST_F(SettingsDialogTest, DeinterlaceButtonsSayWhatSizeThePictureKeeps) {
  using namespace capture;
  const std::pair<TVideoDeinterlacing, const char*> cases[] = {
      {di_Disabled, "Disabled"}, {di_HalfSize, "Half Size"}, {di_FullSize, "Full Size"}};
  for (const auto& c : cases) {
    vc->SetVideoProcessing_Deinterlacing(c.first);
    Open();
    TRadioButton* checked = nullptr;
    for (TRadioButton* r : dialog->rdgDeinterlace_)
      if (r->Checked()) checked = r;
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->Caption(), c.second);
    delete dialog;
  }
}

TEST_F(SettingsDialogTest, BrowsingLoadsAPictureAndCancellingDropsIt) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick's convert");
  const std::string bmp = MakeBmp("o.bmp", "101x51");
  Open();
  files.name = bmp;
  dialog->btnOverlayBrowseClick(dialog->btnOverlayBrowse);
  ASSERT_TRUE(g.OverlayBitmap);
  EXPECT_EQ(g.OverlayBitmap->Width(), 101);
  EXPECT_EQ(g.OverlayBitmap->Height(), 51);
  EXPECT_EQ(g.BitmapFileName, bmp);
  EXPECT_EQ(dialog->imgOverlayBitmap->Picture()->Width(), 101);
  EXPECT_TRUE(dialog->PageDirty(TfrmSetting::pgOverlay));
  EXPECT_EQ(files.titles.back(), MSG_SETTING_OVERLAY_OPENIMAGEFILE());
  EXPECT_EQ(files.filters.back(), "Bitmap(*.bmp)|*.bmp|");

  // A frame being drawn keeps the picture it took; the next one is new.
  const std::shared_ptr<TBitmap> drawing = g.OverlayBitmap;
  const std::string second = MakeBmp("p.bmp", "20x10");
  files.name = second;
  dialog->btnOverlayBrowseClick(dialog->btnOverlayBrowse);
  EXPECT_EQ(drawing->Width(), 101) << "the picture in use is never reloaded in place";
  EXPECT_EQ(g.OverlayBitmap->Width(), 20);

  files.name.clear();
  dialog->btnOverlayBrowseClick(dialog->btnOverlayBrowse);
  EXPECT_FALSE(g.OverlayBitmap);
  EXPECT_TRUE(g.BitmapFileName.empty());
  EXPECT_TRUE(dialog->imgOverlayBitmap->Picture()->Graphic() == nullptr);
}

TEST_F(SettingsDialogTest, AFileThatIsNoPictureLeavesThePreviewEmpty) {
  const std::string bad = root_ + "/bad.bmp";
  apptest::WriteFile(bad, "not a picture");
  Open();
  files.name = bad;
  dialog->btnOverlayBrowseClick(dialog->btnOverlayBrowse);
  EXPECT_TRUE(dialog->imgOverlayBitmap->Picture()->Graphic() == nullptr);
  EXPECT_FALSE(g.OverlayBitmap);
  EXPECT_TRUE(boxes.boxes.empty());
}

// The interval of timed snapshots has no fallback: emptied, OK says which
// field needs a number, shows its page with the field focused and keeps
// the dialog open, with every change of every page still there to write.
// Cancel leaves without a word.
TEST_F(SettingsDialogTest, OkWithAnEmptiedIntervalIsToldAndLosesNoChange) {
  Open();
  dialog->txtPrefix->SetText("Snap");
  dialog->txtAutoShotInterval->SetText("6");
  dialog->txtAutoShotInterval->SetText("");
  dialog->trkPictureSize->SetValue(150);
  dialog->mmoText->SetText("Cam 1");
  dialog->chkInvertColors->SetChecked(true);
  ShowPage(TfrmSetting::pgOverlay);
  g.AutoShotFrameInterval = 30;
  dialog->btnOK->Click();
  EXPECT_FALSE(dialog->CloseQuery()) << "OK closed the dialog";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            FormatLanguageText(MSG_SETTING_NUMBERNEEDED(), {IDS_SETTING_SHOTFRAME_LABEL_AUTOSHOTINTERVAL()}));
  EXPECT_EQ(boxes.boxes[0].caption, MSG_APPLICATION_WARNING());
  EXPECT_EQ(dialog->pageSetting->ActivePage(), dialog->tabShotFrame);
  EXPECT_TRUE(dialog->txtAutoShotInterval->Focused());
  EXPECT_EQ(dialog->ActiveControl(), dialog->txtAutoShotInterval);
  EXPECT_NE(vc->AutoFilePrefix(), "Snap") << "nothing is written while the dialog is open";

  dialog->txtAutoShotInterval->SetText("25");
  EXPECT_TRUE(dialog->CloseQuery());
  EXPECT_EQ(boxes.boxes.size(), 1u);
  dialog->ApplyAll();
  EXPECT_EQ(vc->AutoFilePrefix(), "Snap");
  EXPECT_EQ(g.AutoShotFrameInterval, 25);
  EXPECT_EQ(vc->FrameCaptureZoomSize(), 150);
  EXPECT_EQ(vc->TextOverlay_String(), "Cam 1");
  EXPECT_TRUE(vc->VideoProcessing_InvertColors());

  dialog->txtAutoShotInterval->SetText("");
  dialog->btnCancel->Click();
  EXPECT_TRUE(dialog->CloseQuery());
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Apply on the Shot Frame page with the interval emptied: told as OK tells
// it, and nothing of the page is written; it stays changed.
TEST_F(SettingsDialogTest, ApplyWithAnEmptiedIntervalIsToldAndWritesNothingOfThePage) {
  Open();
  ShowPage(TfrmSetting::pgShotFrame);
  dialog->txtAutoShotInterval->SetText("");
  dialog->txtPrefix->SetText("Snap");
  ClickAt(dialog->btnApply);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(IDS_SETTING_SHOTFRAME_LABEL_AUTOSHOTINTERVAL()), std::string::npos)
      << boxes.boxes[0].text;
  EXPECT_NE(vc->AutoFilePrefix(), "Snap");
  EXPECT_TRUE(dialog->PageDirty(TfrmSetting::pgShotFrame));
  EXPECT_TRUE(dialog->btnApply->Enabled());
  EXPECT_TRUE(dialog->txtAutoShotInterval->Focused());
}

TEST_F(SettingsDialogTest, OverlayPageWritesTextAndPlacement) {
  g.EnableOverlay = true;
  Open();
  dialog->mmoText->SetText("Cam 1");
  dialog->txtTextLeft->SetText("");
  dialog->txtTextWidth->SetText("");
  dialog->txtBitmapLeft->SetText("12");
  dialog->btnOverlayResetClick(dialog->btnOverlayReset);
  dialog->rdgTextAlign_[2]->SetChecked(true);
  dialog->ApplyAll();
  EXPECT_EQ(vc->TextOverlay_String(), "Cam 1");
  EXPECT_TRUE(vc->TextOverlay_Enabled());
  EXPECT_EQ(vc->TextOverlay_Left(), 0);
  EXPECT_EQ(vc->TextOverlay_Right(), 100);
  EXPECT_EQ(vc->TextOverlay_Align(), capture::tf_Right);
  EXPECT_EQ(g.BitmapOverlayLeft, 12);
  EXPECT_EQ(g.BitmapOverlaySize, 100);
  EXPECT_EQ(dialog->txtBitmapSize->Caption(), "100%");
  dialog->mmoText->SetText("");
  dialog->ApplyAll();
  EXPECT_FALSE(vc->TextOverlay_Enabled()) << "no text, no text overlay";
}

// The overlay's text and picture show only while "Enable Overlay" is ticked
// in the capture settings; while it is not, the overlay page names that
// switch and where it is, in the language's texts.
TEST_F(SettingsDialogTest, TheOverlayPageSaysWhereTheOverlayIsSwitchedOn) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "overlay on" : "overlay off");
    g.EnableOverlay = on;
    Open();
    ShowPage(TfrmSetting::pgOverlay);
    const String said = dialog->lblOverlayOff->Caption();
    EXPECT_EQ(dialog->lblOverlayOff->Visible(), !on);
    for (const String* part : {&IDS_CAPTURESETTING_CHECK_ENABLEOVERLAY(), &IDS_CAPTURESETTING_TITLE()})
      EXPECT_NE(said.find(*part), String::npos) << said;
    // Inside the page, below the two groups, and whole.
    const TRect page = dialog->tabOverlay->ClientRect();
    EXPECT_GE(dialog->lblOverlayOff->Top(), dialog->grpBitmapOverlay->Top() + dialog->grpBitmapOverlay->Height());
    EXPECT_LE(dialog->lblOverlayOff->Top() + dialog->lblOverlayOff->Height(), page.bottom);
    EXPECT_LE(dialog->lblOverlayOff->Left() + dialog->lblOverlayOff->Width(), page.right);
    delete dialog;
    dialog = nullptr;
  }
}

// Every English caption of the settings dialog and of the ASF dialog shows
// whole: none runs past its control, its parent's edge or into the next
// control on its row, on any page.
TEST_F(SettingsDialogTest, EveryEnglishCaptionShowsWhole) {
  Open();
  for (const std::string& cut : apptest::CutCaptions(dialog)) ADD_FAILURE() << cut;
  TfrmASFSetting asfDialog(dialog, vc);
  for (const std::string& cut : apptest::CutCaptions(&asfDialog)) ADD_FAILURE() << cut;
}

// --- Captions of another language --------------------------------------

// The width a check box or radio button needs for its caption: the mark,
// its gap, the text and the focus margin.
int MarkedCaptionWidth(TControl* c) {
  TBitmap measure;
  measure.Canvas()->Font()->Assign(c->Font());
  return 13 + 4 + measure.Canvas()->TextWidth(c->Caption()) + 1;
}

// A caption longer than its control widens it as far as its parent's
// client area and the next control on its row allow; one that fits moves
// nothing, and a control with no room keeps its width.
TEST_F(SettingsDialogTest, LongCaptionsWidenTheirControlsWhereTheLayoutAllows) {
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 400, 300);
  auto* group = new TGroupBox(form);
  group->SetParent(form);
  group->SetBounds(8, 8, 300, 200);
  state::TDialogBuilder b(form);
  const String longText = "A caption far longer than any English one";
  TCheckBox* alone = b.Check(group, "alone", longText, 10, 20, 80);
  TRadioButton* left = b.Radio(group, "left", longText, 10, 44, 80);
  TRadioButton* right = b.Radio(group, "right", "Fits", 150, 44, 80);
  TCheckBox* fits = b.Check(group, "fits", "Fits", 10, 68, 80);
  TButton* button = b.Button(group, "button", longText, 10, 92, 88);
  TCheckBox* edge = b.Check(group, "edge", "x", 10, 120, 80);
  edge->SetLeft(group->ClientWidth() - 80);
  edge->SetCaption(longText);
  state::FitCaptionsToText(form);
  ASSERT_LT(MarkedCaptionWidth(alone), group->ClientWidth() - 4 - 10) << "the test's caption fits the group";
  EXPECT_EQ(alone->Width(), MarkedCaptionWidth(alone)) << "widened to its whole caption";
  EXPECT_EQ(left->Width(), 150 - 4 - 10) << "up to the next control on its row";
  EXPECT_EQ(right->Width(), 80);
  EXPECT_EQ(fits->Width(), 80) << "a caption that fits moves nothing";
  EXPECT_GT(button->Width(), 88);
  EXPECT_LE(button->Left() + button->Width(), group->ClientWidth() - 4) << "clear of the group's frame";
  EXPECT_EQ(edge->Width(), 80) << "no room past its parent's edge";
  for (TControl* c : std::initializer_list<TControl*>{alone, left, fits, button}) EXPECT_EQ(c->Left(), 10);
  EXPECT_EQ(right->Left(), 150) << "nothing moves";
}

// The settings dialog under a language file whose captions run long: its
// radio buttons and check boxes show them whole where the page has room,
// and in English every control keeps the width it was laid out with.
TEST_F(SettingsDialogTest, ALanguageWithLongerCaptionsWidensTheCodecPagesControls) {
  Open();
  const int englishRadio = dialog->rdgCodecType1->Width();
  const int englishCheck = dialog->chkEnaleVideoCompression->Width();
  EXPECT_EQ(englishRadio, 110);
  EXPECT_EQ(englishCheck, 200);
  delete dialog;
  std::filesystem::create_directories(exe_ + "Lang");
  apptest::WriteFile(exe_ + "Lang/long.ini",
                     "[LANGRES]\nIDS_SETTING_CODEC_GROUP_CODECTYPE_1=ASF / WMV (Windows Media)\n"
                     "IDS_SETTING_CODEC_CHECK_ENABLEVIDEOCOMPRESSION=Videokomprimierung beim Aufnehmen einschalten\n");
  ASSERT_TRUE(LoadLanguage(exe_ + "Lang/long.ini"));
  Open();
  TRadioButton* radio = dialog->rdgCodecType1;
  EXPECT_GT(radio->Width(), englishRadio);
  EXPECT_TRUE(radio->Width() >= MarkedCaptionWidth(radio) ||
              radio->Left() + radio->Width() == radio->Parent()->ClientWidth() - 4)
      << radio->Width() << " for " << MarkedCaptionWidth(radio);
  TCheckBox* check = dialog->chkEnaleVideoCompression;
  EXPECT_GT(check->Width(), englishCheck);
  EXPECT_LE(check->Left() + check->Width(), check->Parent()->ClientWidth() - 4);
  RestoreEnglishTexts();
}

// The Video Effect page's four check boxes under captions longer than the
// English ones: each widens to show its caption whole, clear of the
// others and of the Image Adjust group, and stays inside the page.
TEST_F(SettingsDialogTest, ALanguageWithLongerCaptionsWidensTheVideoEffectCheckBoxes) {
  auto boxesOnPage = [this] {
    return std::array<TCheckBox*, 4>{dialog->chkFlipVertical, dialog->chkFlipHorizontal, dialog->chkGreyColor,
                                     dialog->chkInvertColors};
  };
  Open();
  for (TCheckBox* c : boxesOnPage()) EXPECT_EQ(c->Width(), 104) << c->Name() << " in English";
  delete dialog;
  std::filesystem::create_directories(exe_ + "Lang");
  apptest::WriteFile(exe_ + "Lang/long.ini",
                     "[LANGRES]\nIDS_SETTING_VIDEOEFFECT_CHECK_FLIPVERTICAL=Vertikal spiegeln\n"
                     "IDS_SETTING_VIDEOEFFECT_CHECK_FLIPHORIZONTAL=Horizontal spiegeln\n"
                     "IDS_SETTING_VIDEOEFFECT_CHECK_GREYCOLOR=In Graustufen zeigen\n"
                     "IDS_SETTING_VIDEOEFFECT_CHECK_INVERTCOLOR=Farben umkehren\n");
  ASSERT_TRUE(LoadLanguage(exe_ + "Lang/long.ini"));
  Open();
  ShowPage(TfrmSetting::pgVideoEffect);
  for (TCheckBox* c : boxesOnPage()) {
    EXPECT_GE(c->Width(), MarkedCaptionWidth(c)) << c->Name() << " \"" << c->Caption() << "\"";
    EXPECT_LE(c->Top() + c->Height(), dialog->tabVideoEffect->ClientHeight()) << c->Name();
  }
  for (const std::string& cut : apptest::CutCaptions(dialog)) ADD_FAILURE() << cut;
  RestoreEnglishTexts();
}

// --- The ASF dialog -----------------------------------------------------

class AsfDialogTest : public SettingsDialogTest {
protected:
  TfrmASFSetting* OpenAsf() {
    asf = new TfrmASFSetting(host, vc);
    asf->LoadFromComponent();
    return asf;
  }
  TfrmASFSetting* asf = nullptr;
};

TEST_F(AsfDialogTest, EditsTakeWholeNumbersAndEmptyMeansDefault) {
  vc->SetASFVideoWidth(320);
  vc->SetASFVideoBitRate(500000);
  asf = new TfrmASFSetting(host, vc);
  EXPECT_FALSE(asf->btnOK->Enabled());
  asf->LoadFromComponent();
  EXPECT_TRUE(asf->btnOK->Enabled()) << "showing the values counts as a change";
  EXPECT_EQ(asf->txtVideoWidth->Text(), "320");
  asf->txtVideoWidth->SetText("");
  asf->txtVideoBitRate->SetText("7");
  asf->txtVideoBitRate->SetText("7a");
  EXPECT_EQ(asf->txtVideoBitRate->Text(), "7");
  asf->SaveToComponent();
  EXPECT_EQ(vc->ASFVideoWidth(), -1);
  EXPECT_EQ(vc->ASFVideoBitRate(), 7);
}

// The profile list's rows are 13 pixels high on white; the groups' captions
// are bold, what they hold is not; the note under the settings is inside
// its page, where it can be seen.
TEST_F(AsfDialogTest, TheListRowsTheBoldGroupCaptionsAndTheNoteSitWhereTheyShow) {
  OpenAsf();
  asf->Show();
  Application->ProcessMessages();
  EXPECT_EQ(asf->lstProfile->ItemHeight(), 13);
  EXPECT_EQ(asf->lstProfile->Color(), clWhite);
  for (skins::TkGroupBox* g : {asf->grpASFSetting, asf->grpASFProfiles}) {
    EXPECT_TRUE(g->Font()->Style().Contains(fsBold)) << g->Name();
    for (int i = 0; i < g->ControlCount(); ++i)
      EXPECT_FALSE(g->Controls(i)->Font()->Style().Contains(fsBold)) << g->Controls(i)->Name();
  }
  EXPECT_EQ(asf->lblInfo0->Caption(), "(-1 = Use default or profile value)");
  // The note's whole rectangle lies inside its group, and the group's
  // inside the page's client area.
  const TPoint noteTop = asf->lblInfo0->ClientToScreen(Point(0, 0));
  const TPoint noteBottom = asf->lblInfo0->ClientToScreen(Point(asf->lblInfo0->Width(), asf->lblInfo0->Height()));
  const TPoint pageTop = asf->tabGeneral->ClientToScreen(Point(0, 0));
  const TPoint pageBottom =
      asf->tabGeneral->ClientToScreen(Point(asf->tabGeneral->ClientWidth(), asf->tabGeneral->ClientHeight()));
  EXPECT_GE(noteTop.y, pageTop.y);
  EXPECT_LE(noteBottom.y, pageBottom.y) << "the note is not below the page";
  EXPECT_LE(noteBottom.x, pageBottom.x);
  const TPoint groupBottom =
      asf->grpASFSetting->ClientToScreen(Point(asf->grpASFSetting->Width(), asf->grpASFSetting->Height()));
  EXPECT_LE(noteBottom.y, groupBottom.y) << "inside its group";
  EXPECT_LE(asf->chkFixFrameRate->Top() + asf->chkFixFrameRate->Height(), asf->lblInfo0->Top())
      << "under the last control";
}

TEST_F(AsfDialogTest, AClickedProfileReachesTheComponentAtOnce) {
  vc->SetASFProfile(-1);
  OpenAsf();
  const int count = asf->lstProfile->Items()->Count();
  ASSERT_GE(count, 3) << "the profile catalogue";
  asf->lstProfile->Items()->Clear();
  asf->lstProfileClick(asf->lstProfile);
  EXPECT_EQ(vc->ASFProfile(), -1) << "an empty list does nothing";
  asf->btnShowProfilesListClick(asf->btnShowProfilesList);
  EXPECT_EQ(asf->lstProfile->Items()->Count(), count);
  asf->lstProfile->SetItemIndex(2);
  asf->lstProfileClick(asf->lstProfile);
  EXPECT_EQ(vc->ASFProfile(), 2);
  EXPECT_EQ(asf->txtProfileIndex->Text(), "2");
}

// Profile names are longer than the list is wide: the list scrolls
// sideways as far as the widest, and its rows survive the list taking its
// horizontal bar.
TEST_F(AsfDialogTest, TheProfileListScrollsSidewaysToItsWidestName) {
  OpenAsf();
  asf->Show();
  Application->ProcessMessages();
  asf->btnShowProfilesListClick(asf->btnShowProfilesList);
  Application->ProcessMessages();
  skins::TkListBox* list = asf->lstProfile;
  ASSERT_GE(list->Items()->Count(), 3);
  TBitmap measure;
  measure.Canvas()->Font()->Assign(list->Font());
  int widest = 0;
  for (int i = 0; i < list->Items()->Count(); ++i)
    widest = std::max(widest, measure.Canvas()->TextWidth(list->Items()->Get(i)));
  const win::HWND h = list->Handle();
  win::RECT client{};
  win::GetClientRect(h, &client);
  ASSERT_GT(widest, client.right) << "the catalogue's names are wider than the list";
  EXPECT_GE(list->ScrollWidth(), widest + 2) << "the text starts 2 pixels in";
  EXPECT_EQ(win::SendMessageA(h, win::LB_GETHORIZONTALEXTENT, 0, 0), list->ScrollWidth());
  EXPECT_NE(win::GetWindowLongA(h, win::GWL_STYLE) & win::WS_HSCROLL, 0) << "a horizontal bar to reach the rest";
  win::SendMessageA(h, win::WM_HSCROLL, win::MAKEWPARAM(win::SB_RIGHT, 0), 0);
  win::GetClientRect(h, &client);
  win::RECT row{};
  win::SendMessageA(h, win::LB_GETITEMRECT, 0, reinterpret_cast<win::LPARAM>(&row));
  EXPECT_EQ(row.right, client.right) << "scrolled to the end, the widest name ends in view";
  EXPECT_LE(row.left + 2 + widest, row.right);
  list->SetItemIndex(2);
  asf->lstProfileClick(list);
  EXPECT_EQ(vc->ASFProfile(), 2) << "the rows are still the catalogue's";
}

TEST_F(AsfDialogTest, CancelKeepsTheClickedProfileAndDropsTheEdits) {
  vc->SetRecordingMethod(capture::rm_ASF);
  vc->SetASFVideoWidth(320);
  vc->SetASFProfile(-1);
  Open();
  int step = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    TfrmASFSetting* shown = nullptr;
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TfrmASFSetting*>(Screen->Forms(i)); f && f->Visible()) shown = f;
    if (!shown) return;
    switch (step++) {
      case 0:
        shown->txtVideoWidth->SetText("640");
        shown->lstProfile->SetItemIndex(1);
        shown->lstProfileClick(shown->lstProfile);
        break;
      case 1: win::InjectKeyPress(win::VK_ESCAPE); break;
      default: break;
    }
  };
  dialog->btnASFSettingClick(dialog->btnASFSetting);
  EXPECT_GE(step, 2);
  EXPECT_EQ(vc->ASFProfile(), 1);
  EXPECT_EQ(vc->ASFVideoWidth(), 320);
  EXPECT_FALSE(dialog->PageDirty(TfrmSetting::pgCodec)) << "the ASF values are not a page change";
}

TEST_F(AsfDialogTest, DeinterlaceItemsFollowTheModesAndKeepTheirSelection) {
  vc->SetASFDeinterlaceMode(capture::adm_DeinterlaceInverseTelecine);
  OpenAsf();
  EXPECT_EQ(asf->cmbDeinterlace->ItemIndex(), 4);
  EXPECT_EQ(asf->cmbDeinterlace->Items()->Get(4), "Deinterlace Inverse Telecine");
  EXPECT_EQ(asf->cmbDeinterlace->Items()->Get(5), "Deinterlace Vertical Half Size Double Rate");
  IDS_ASFSETTING_COMBO_DEINTERLACE_4() = "Inverse Telecine";
  asf->ApplyLanguageTexts();
  EXPECT_EQ(asf->cmbDeinterlace->ItemIndex(), 4);
  EXPECT_EQ(asf->cmbDeinterlace->Items()->Get(4), "Inverse Telecine");
  asf->cmbDeinterlace->SetItemIndex(5);
  asf->SaveToComponent();
  EXPECT_EQ(vc->ASFDeinterlaceMode(), capture::adm_DeinterlaceVerticalHalfSizeDoubleRate);
}

}  // namespace
