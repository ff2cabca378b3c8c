// The main window at start-up and close: device lists per mode, the mode
// commands' calls on the capture component, the capture buttons, the
// language menu, the splash, links, the storage root and the hints.
#include "app/tests/MainWindowFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/FormSetting.h"
#include "app/tests/CaptionRoom.h"
#include "platform/forms/HelpTopics.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Display.h"

namespace {

using namespace app;
using namespace state;
using namespace app::maintest;
using apptest::WriteFile;

TEST_F(MainWindowTest, StartUpSortsTheDevicesIntoTheModesLists) {
  PlugStandardSet();
  Start();
  const TGlobalVars& g = GlobalVars();
  EXPECT_EQ(g.DVVideoDeviceNames, "Sim DV (WDM)\r\n");
  EXPECT_EQ(g.TVVideoDeviceNames, "Sim TV (WDM)\r\n");
  EXPECT_EQ(g.ODVideoDeviceNames, "Sim Camera (WDM)\r\n");
  EXPECT_EQ(g.DVAudioDeviceNames, g.ODAudioDeviceNames);
  EXPECT_NE(g.ODAudioDeviceNames.find("Sim Audio"), std::string::npos);
  for (forms::TMenuItem* item : {main_->mniDV, main_->mniTV, main_->mniOD}) EXPECT_TRUE(item->Visible());
  for (int32_t index : {g.DVVideoDevice, g.TVVideoDevice, g.ODVideoDevice, g.ODAudioDevice}) EXPECT_EQ(index, 0);
  EXPECT_EQ(g.Mode, mmHome);
  EXPECT_TRUE(main_->pnlHome->Visible());
  EXPECT_FALSE(main_->pnlDV->Visible());
  // Started without its skin pictures, the window still has its controls.
  EXPECT_EQ(main_->lblMainTitle->Caption(), "Vorix Video Capture");
}

// Every capture mode records its sound from the sound device the control
// holds, so each offers the sound devices, and the TV mode's device
// settings name the one its recordings take their sound from: not "None",
// greyed, whether the TV card is sorted last (its answer puts every sound
// device on the TV side) or not (none there).
TEST_F(MainWindowTest, EachCaptureModeOffersTheSoundDeviceItsRecordingsUse) {
  for (const bool tvLast : {false, true}) {
    SCOPED_TRACE(tvLast ? "the TV card sorted last" : "the camcorder sorted last");
    sim_->Clear();
    sim_->PlugIn(mg::sim::CameraOptions{});
    if (!tvLast) sim_->PlugIn(mg::sim::TvOptions{});
    sim_->PlugIn(mg::sim::DvOptions{});
    if (tvLast) sim_->PlugIn(mg::sim::TvOptions{});
    sim_->PlugIn(mg::sim::AudioOptions{});
    Start();
    TGlobalVars& g = GlobalVars();
    for (const String* names : {&g.DVAudioDeviceNames, &g.TVAudioDeviceNames, &g.ODAudioDeviceNames})
      EXPECT_EQ(*names, "Sim Audio (WDM)\r\n");
    main_->ActionTVTunerCapture->Execute();
    ASSERT_EQ(g.Mode, mmTV);
    EXPECT_EQ(g.TVAudioDevice, 0);
    std::unique_ptr<TfrmDeviceSetting> dialog(new TfrmDeviceSetting(main_, main_->VidCap, g));
    dialog->LoadFromSettings();
    EXPECT_TRUE(dialog->cmbAudioDevice->Enabled());
    EXPECT_EQ(dialog->cmbAudioDevice->Text(), "Sim Audio (WDM)");
    EXPECT_EQ(main_->VidCap->GetAudioDeviceName(), "Sim Audio (WDM)");
    dialog.reset();
    EndProgram();
    capture::FreeSyncManager();
  }
}

TEST_F(MainWindowTest, WithoutDevicesEveryModeItemIsHiddenAndEveryIndexIsMinusOne) {
  // A stored choice does not survive when the devices are gone.
  WriteFile(exe_ + "Capture.ini",
            "[Device]\nDVVideoDevice=2\nTVVideoDevice=1\nODVideoDevice=0\nODAudioDevice=3\n[Shot]\nShotFrame=Mine\n");
  Start();
  // The prefix the user chose and the file kept survives the restart.
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Mine");
  for (const char* unusable : {"../up", "a/b", ""}) {
    EndProgram();
    WriteFile(exe_ + "Capture.ini", std::string("[Shot]\nShotFrame=") + unusable + "\n");
    Start();
    EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "File") << "the language's in place of " << unusable;
  }
  const TGlobalVars& g = GlobalVars();
  for (forms::TMenuItem* item : {main_->mniDV, main_->mniTV, main_->mniOD}) EXPECT_FALSE(item->Visible());
  for (int32_t index :
       {g.DVVideoDevice, g.DVAudioDevice, g.TVVideoDevice, g.TVAudioDevice, g.ODVideoDevice, g.ODAudioDevice})
    EXPECT_EQ(index, -1);
  EXPECT_EQ(g.DVVideoDeviceNames + g.TVVideoDeviceNames + g.ODVideoDeviceNames, "");
  EXPECT_TRUE(main_->pnlHome->Visible());
  // The browser then shows the other devices' albums.
  main_->ActionFileBrowse->Execute();
  EXPECT_EQ(g.Mode, mmBF);
  EXPECT_EQ(g.BF_Path, g.OD_Path);
  EXPECT_EQ(g.BFRootPath, g.ODRootPath);
  EXPECT_FALSE(main_->mniSelect_OD->Enabled());
  EXPECT_TRUE(main_->mniSelect_DV->Enabled());
  EXPECT_TRUE(main_->pnlBFCommand->Visible());
  EXPECT_FALSE(main_->btnPlay->Enabled());
}

TEST_F(MainWindowTest, ModeCommandsCallTheComponentInTheirOrder) {
  PlugStandardSet();
  Start();
  GlobalVars().isMotionDetector = true;
  GlobalVars().Sensitivity = 7;
  struct Case {
    forms::TAction* TfrmMain::*action;
    TMainMode mode;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {&TfrmMain::ActionDVCapture,
       mmDV,
       {"MotionOff", "Stop", "StartPreview", "FindVideoDevice Sim DV (WDM)", "SetVideoDevice",
        "FindAudioDevice Sim Audio (WDM)", "SetAudioDevice", "SetStoragePath"}},
      // Motion detection on: the box's click handler runs first, then the
      // mode's own steps, height read before width.
      {&TfrmMain::ActionOtherDeviceCapture,
       mmOD,
       {"FindVideoDevice Sim Camera (WDM)", "SetVideoDevice", "FindAudioDevice Sim Audio (WDM)", "SetAudioDevice",
        "SetStoragePath", "Stop", "StartPreview", "GetVideoWidth", "GetVideoHeight", "SetGridSize", "SetSensitivity 7",
        "MotionOn", "MotionOn", "GetVideoHeight", "GetVideoWidth", "SetGridSize", "SetSensitivity 7"}},
      {&TfrmMain::ActionFileBrowse, mmBF, {"Stop", "MotionOff", "SetStoragePath"}},
      {&TfrmMain::ActionHome, mmHome, {"Stop"}},
  };
  for (const Case& c : cases) {
    rec_->calls.clear();
    (main_->*c.action)->Execute();
    EXPECT_EQ(rec_->calls, c.calls) << c.mode;
    EXPECT_EQ(GlobalVars().Mode, c.mode);
    EXPECT_EQ(main_->pnlDV->Visible(), c.mode != mmHome) << c.mode;
  }
  // Home while on the start page stops nothing and switches nothing.
  rec_->calls.clear();
  main_->ActionHome->Execute();
  EXPECT_TRUE(rec_->calls.empty());
  EXPECT_TRUE(main_->pnlHome->Visible());
  // The panels of a mode: only its command panel shows.
  main_->ActionTVTunerCapture->Execute();
  EXPECT_TRUE(main_->pnlTVCommand->Visible());
  for (auto* p : {main_->pnlDVCommand, main_->pnlODCommand, main_->pnlBFCommand}) EXPECT_FALSE(p->Visible());
  EXPECT_FALSE(main_->mniTV->Enabled());
  EXPECT_TRUE(main_->mniDV->Enabled());
  // The same mode again changes nothing and restarts nothing.
  rec_->calls.clear();
  main_->ActionTVTunerCapture->Execute();
  EXPECT_TRUE(rec_->calls.empty());
}

TEST_F(MainWindowTest, AMissingDeviceGivesTheWarningAndChangesNothing) {
  sim_->PlugIn(mg::sim::CameraOptions{});
  Start();
  struct Case {
    forms::TAction* TfrmMain::*action;
    const String* text;
  };
  for (const Case& c : {Case{&TfrmMain::ActionDVCapture, &MSG_DVWARNING_INFORMATION()},
                        Case{&TfrmMain::ActionTVTunerCapture, &MSG_TVWARNING_INFORMATION()}}) {
    dialogs_.shown.clear();
    rec_->calls.clear();
    (main_->*c.action)->Execute();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].caption, "Warning");
    EXPECT_EQ(dialogs_.shown[0].message, *c.text);
    EXPECT_EQ(dialogs_.shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(rec_->calls.empty());
    EXPECT_EQ(GlobalVars().Mode, mmHome);
    EXPECT_TRUE(main_->pnlHome->Visible());
  }
}

TEST_F(MainWindowTest, EnteringAModeKeepsTheDeviceTheUserChose) {
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam A");
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam B");
  Start();
  ASSERT_EQ(GlobalVars().ODVideoDeviceNames, "Cam A (WDM)\r\nCam B (WDM)\r\n");
  GlobalVars().ODVideoDevice = 1;  // as the device dialog leaves it
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(rec_->calls[0], "FindVideoDevice Cam B (WDM)");
  EXPECT_EQ(GlobalVars().ODVideoDevice, 1);
  EXPECT_EQ(main_->VidCap->GetVideoDeviceName(), "Cam B (WDM)");
  main_->ActionHome->Execute();
  rec_->calls.clear();
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(rec_->calls[0], "FindVideoDevice Cam B (WDM)");
}

TEST_F(MainWindowTest, CaptureButtonsFollowTheCaptureState) {
  PlugStandardSet();
  Start();
  main_->ActionDVCapture->Execute();
  struct Row {
    uint8_t state;
    std::string connect, start;
    bool enabled;
  };
  for (const Row& r : {Row{0, "Disconnect", "Start", true}, Row{1, "Disconnect", "Stop", true},
                       Row{2, "   Connect", "Start", false}}) {
    main_->SetCaptureButtons(r.state);
    EXPECT_EQ(main_->btnConnect->Caption(), r.connect) << int(r.state);
    EXPECT_EQ(main_->btnDVStart->Caption(), r.start) << int(r.state);
    for (auto* b : {main_->btnDVStart, main_->btnDVShotFrame, main_->btnDVCommand})
      EXPECT_EQ(b->Enabled(), r.enabled) << b->Name() << " " << int(r.state);
  }
  // The browser and the start page keep their buttons as they are.
  main_->ActionHome->Execute();
  main_->btnDVStart->SetCaption("x");
  main_->SetCaptureButtons(1);
  EXPECT_EQ(main_->btnDVStart->Caption(), "x");
}

// In the browser nothing is connected and the Connect button is greyed: it
// reads "Connect" however the user got there, from the start page just
// after starting too.
TEST_F(MainWindowTest, TheGreyedConnectButtonReadsConnectInTheBrowser) {
  PlugStandardSet();
  Start();
  rec_->stopAnswer = rec_->startAnswer = true;
  const std::vector<std::pair<const char*, std::function<void()>>> routes{
      {"from the start page after starting", [] {}},
      {"from a capture mode", [this] { main_->ActionOtherDeviceCapture->Execute(); }},
      {"from a capture mode after Disconnect",
       [this] {
         main_->ActionOtherDeviceCapture->Execute();
         main_->ActionDisconnect->Execute();
       }},
      {"from the start page after a capture mode",
       [this] {
         main_->ActionTVTunerCapture->Execute();
         main_->ActionHome->Execute();
       }},
  };
  for (const auto& [what, route] : routes) {
    SCOPED_TRACE(what);
    route();
    main_->ActionFileBrowse->Execute();
    EXPECT_FALSE(main_->btnConnect->Enabled());
    EXPECT_EQ(main_->btnConnect->Caption(), "   Connect");
    EXPECT_EQ(main_->btnConnect->Hint(), "Connect");
    main_->ActionHome->Execute();
    main_->CaptureState = 0;  // as a Connect in a capture mode leaves it
  }
}

TEST_F(MainWindowTest, ConnectAndDisconnectChangeStateOnlyWhenTheCallSucceeds) {
  PlugStandardSet();
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  rec_->stopAnswer = false;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 0);
  rec_->stopAnswer = true;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 2);
  EXPECT_FALSE(main_->btnODStart->Enabled());
  rec_->startAnswer = false;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 2);
  rec_->startAnswer = true;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(main_->btnConnect->Caption(), "Disconnect");
  // In the browser it does nothing.
  main_->ActionFileBrowse->Execute();
  rec_->calls.clear();
  main_->ActionDisconnect->Execute();
  EXPECT_TRUE(rec_->calls.empty());
}

TEST_F(MainWindowTest, CloseSavesTheSettingsThenStopsTheComponentInOrder) {
  PlugStandardSet();
  Start();
  std::remove((exe_ + "Capture.ini").c_str());
  GlobalVars().Sensitivity = 4;
  bool savedFirst = false;
  rec_->onCall = [&](const std::string& c) {
    if (c == "StopPreview") savedFirst = std::filesystem::exists(exe_ + "Capture.ini");
  };
  rec_->calls.clear();
  main_->ActionClose->Execute();
  EXPECT_TRUE(savedFirst);
  EXPECT_EQ(rec_->calls, (std::vector<std::string>{"StopPreview", "StopRecording", "StopPlayer", "Stop"}));
  EXPECT_TRUE(main_->ShutDown());
}

TEST_F(MainWindowTest, ClosingTheWindowAnyOtherWaySavesAndStopsAsTheCloseCommand) {
  PlugStandardSet();
  Start();
  std::remove((exe_ + "Capture.ini").c_str());
  rec_->calls.clear();
  main_->Close();
  EXPECT_TRUE(std::filesystem::exists(exe_ + "Capture.ini"));
  EXPECT_EQ(rec_->calls, (std::vector<std::string>{"StopPreview", "StopRecording", "StopPlayer", "Stop"}));
  // Once is enough: the Close command after it does not stop again.
  rec_->calls.clear();
  main_->ActionClose->Execute();
  EXPECT_TRUE(rec_->calls.empty());
}

class LanguageMenuTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    WriteFile(exe_ + "Lang/english.ini", EnglishLanguageFileText());
    WriteFile(exe_ + "Lang/deutsch.ini",
              "[LANGRES]\nIDS_MAIN_BUTTON_EMAIL=E-Post\nIDS_MAIN_BUTTON_CONNECT=Verbinden\n"
              "IDS_MAIN_BUTTON_DISCONNECT=Trennen\nIDS_MAIN_BUTTON_STARTRECORDING=Los\n"
              "IDS_MAIN_BUTTON_STOPRECORDING=Halt\nIDS_MAIN_COMBO_PATH_1=Standard\n");
    PlugStandardSet();
    Start();
  }
  forms::TMenuItem* Item(const std::string& caption) {
    for (int i = 0; i < main_->mnuLanguage->Count(); ++i)
      if (main_->mnuLanguage->Items(i)->Caption() == caption) return main_->mnuLanguage->Items(i);
    return nullptr;
  }
};

TEST_F(LanguageMenuTest, PickingALanguageSwitchesTheTextsAndWritesTheChoiceAtOnce) {
  ASSERT_EQ(main_->mnuLanguage->Count(), 2);
  EXPECT_EQ(main_->mnuLanguage->Items(0)->Caption(), "deutsch");
  EXPECT_EQ(main_->btnEmail->Caption(), "E-mail");
  Item("deutsch")->Click();
  EXPECT_EQ(main_->btnEmail->Caption(), "E-Post");
  EXPECT_TRUE(Item("deutsch")->Checked());
  EXPECT_FALSE(Item("english")->Checked());
  EXPECT_EQ(Ini("General", "Language"), "deutsch.ini");
  // The capture component's own lists take the language's "Default" line.
  EXPECT_EQ(capture::AudioFormatNames().substr(0, 10), "Standard\r\n");
  Item("english")->Click();
  EXPECT_EQ(main_->btnEmail->Caption(), "E-mail");
  EXPECT_EQ(Ini("General", "Language"), "english.ini");
  EXPECT_EQ(capture::AudioFormatNames().substr(0, 9), "Default\r\n");
}

TEST_F(LanguageMenuTest, CaptureButtonsStayRightAfterAChangeOfLanguage) {
  main_->ActionOtherDeviceCapture->Execute();
  rec_->stopAnswer = rec_->startAnswer = true;
  main_->ActionDisconnect->Execute();
  ASSERT_EQ(main_->CaptureState, 2);
  Item("deutsch")->Click();
  EXPECT_EQ(main_->btnConnect->Caption(), "   Verbinden");
  EXPECT_FALSE(main_->btnODStart->Enabled());
  main_->ActionDisconnect->Execute();
  main_->CaptureState = 1;  // as a running recording leaves it
  main_->SetCaptureButtons(1);
  Item("english")->Click();
  EXPECT_EQ(main_->btnODStart->Caption(), "Stop");
  EXPECT_EQ(main_->btnConnect->Caption(), "Disconnect");
}

TEST_F(LanguageMenuTest, TheConnectCaptionKeepsItsLookInTheBrowser) {
  // Entering the browser stopped the component and showed "Connect"; the
  // capture buttons are not set in the browser, so only the language
  // change itself can keep that look.
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFileBrowse->Execute();
  ASSERT_EQ(main_->btnConnect->Caption(), "   Connect");
  ASSERT_EQ(main_->CaptureState, 0);
  Item("deutsch")->Click();
  EXPECT_EQ(main_->btnConnect->Caption(), "   Verbinden");
  EXPECT_EQ(main_->btnConnect->Hint(), "Verbinden");
}

TEST_F(LanguageMenuTest, ARecordingKeepsItsStopCaptionAndALanguageChangeEnablesNothing) {
  main_->ActionOtherDeviceCapture->Execute();
  main_->SetCaptureButtons(1);  // as a recording that starts leaves them
  Item("deutsch")->Click();
  EXPECT_EQ(main_->btnODStart->Caption(), "Halt");
  EXPECT_EQ(main_->btnConnect->Caption(), "Trennen");
  // After Disconnect a mode change shows the previewing look while the
  // state stays stopped; a language change must not turn that into the
  // stopped look.
  rec_->stopAnswer = true;
  main_->ActionDisconnect->Execute();
  main_->ActionHome->Execute();
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_EQ(main_->CaptureState, 2);
  ASSERT_TRUE(main_->btnODStart->Enabled());
  Item("english")->Click();
  EXPECT_TRUE(main_->btnODStart->Enabled());
  EXPECT_EQ(main_->btnConnect->Caption(), "Disconnect");
}

// A language file that lacks keys shows English for them, whatever the
// language before it said: after English, a German file and a Hebrew one
// that names neither the file prefix nor the settings button, the
// recording is named "File", not "Datei", and the button reads "Settings".
TEST_F(MainWindowTest, ALanguageLeftBehindLeavesNoTextOfItsOwn) {
  WriteFile(exe_ + "Lang/english.ini", EnglishLanguageFileText());
  WriteFile(exe_ + "Lang/deutsch.ini",
            "[LANGRES]\nIDS_SETTING_SHOTFRAME_FILEPREFIX=Datei\nIDS_MAIN_BUTTON_SETTINGS=Einstellungen\n"
            "IDS_MAIN_BUTTON_EMAIL=E-Post\n");
  WriteFile(exe_ + "Lang/hebrew.ini", "[LANGRES]\nIDS_MAIN_BUTTON_EMAIL=\xD7\x93\xD7\x95\xD7\x90\xD7\xA8\n");
  PlugStandardSet();
  BoxRecorder boxes;
  forms::ScopedMessageBoxPresenter boxPresenter{&boxes};
  Start();
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  auto item = [&](const std::string& caption) -> forms::TMenuItem* {
    for (int i = 0; i < main_->mnuLanguage->Count(); ++i)
      if (main_->mnuLanguage->Items(i)->Caption() == caption) return main_->mnuLanguage->Items(i);
    return nullptr;
  };
  auto recordOnce = [&] {
    rec_->startedAs.clear();
    main_->ToggleRecording();
    main_->ToggleRecording();
    return rec_->startedAs;
  };
  const String album = GlobalVars().OD_Path;
  struct Step {
    const char* language;
    const char* settings;
    const char* email;
    const char* prefix;
    forms::TBiDiMode reading;
  };
  const Step steps[] = {
      {"english", "Settings", "E-mail", "File", forms::bdLeftToRight},
      {"deutsch", "Einstellungen", "E-Post", "Datei", forms::bdLeftToRight},
      {"hebrew", "Settings", "\xD7\x93\xD7\x95\xD7\x90\xD7\xA8", "File", forms::bdRightToLeft},
      {"deutsch", "Einstellungen", "E-Post", "Datei", forms::bdLeftToRight},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.language);
    ASSERT_NE(item(step.language), nullptr);
    item(step.language)->Click();
    EXPECT_EQ(main_->btnSetting->Caption(), step.settings);
    EXPECT_EQ(main_->btnEmail->Caption(), step.email);
    EXPECT_EQ(IDS_SETTING_SHOTFRAME_FILEPREFIX(), step.prefix);
    EXPECT_EQ(forms::Application->BiDiMode(), step.reading);
    EXPECT_EQ(recordOnce(), std::vector<std::string>{album + " " + step.prefix});
  }
}

TEST_F(MainWindowTest, UnreadableSkinPicturesNeverStopTheStartUp) {
  PlugStandardSet();
  for (const char* name : {"imgMain.bmp", "imgMain02.bmp", "SoftName.png", "btnDV.png", "Splash.png"})
    WriteFile(exe_ + "skin/" + name, "not a picture");
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(GlobalVars().Mode, mmOD);
  EXPECT_TRUE(main_->imgSoftName->Picture()->Graphic() == nullptr || main_->imgSoftName->Picture()->Graphic()->Empty());
}

TEST_F(MainWindowTest, TheWindowHandsWorkerReportsToTheHintWindow) {
  Start();
  ASSERT_NE(frmHint, nullptr);
  const int before = frmHint->MemoErrorHint()->Lines()->Count();
  ShowErrorHint(main_->Handle(), "Upload Fail !\r");
  EXPECT_EQ(frmHint->MemoErrorHint()->Lines()->Count(), before + 1);
  EXPECT_TRUE(frmHint->Visible());
}

// A sound output that cannot be opened is reported by every graph that
// starts one, from its own thread; the user is told once, with the reason,
// in the hint window.
TEST_F(MainWindowTest, AMissingSoundDeviceIsToldOnceInTheHintWindow) {
  Start();
  ASSERT_NE(frmHint, nullptr);
  const String before = frmHint->MemoErrorHint()->Text();
  std::thread graphs([] {
    for (int i = 0; i < 3; ++i) mg::ReportAudioOutputMissing("ALSA playback device \"default\": No such device");
  });
  graphs.join();
  forms::Application->ProcessMessages();
  mg::ReportAudioOutputMissing("again");
  forms::Application->ProcessMessages();
  const String shown = frmHint->MemoErrorHint()->Text().substr(before.size());
  EXPECT_NE(shown.find("No sound device could be opened"), String::npos) << shown;
  EXPECT_NE(shown.find("No such device"), String::npos) << shown;
  EXPECT_EQ(shown.find("No sound device", shown.find("No sound device") + 1), String::npos) << "told twice: " << shown;
  EXPECT_EQ(shown.find("again"), String::npos) << shown;
  EXPECT_TRUE(frmHint->Visible());
}

TEST_F(MainWindowTest, ShowingTheWindowOpensTheStartPageAndBringsItForwardOnce) {
  PlugStandardSet();
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  rec_->calls.clear();
  main_->Show();
  EXPECT_EQ(GlobalVars().Mode, mmHome);
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"Stop"});
  EXPECT_TRUE(main_->TimerShowControls->Enabled());
  clock_.Advance(499);
  forms::Application->ProcessMessages();
  EXPECT_TRUE(main_->TimerShowControls->Enabled());
  clock_.Advance(1);
  forms::Application->ProcessMessages();
  EXPECT_FALSE(main_->TimerShowControls->Enabled());
}

TEST_F(MainWindowTest, AWindowOpenedBeforeTheStartEndsKeepsTheKeyboard) {
  PlugStandardSet();
  Start();
  main_->Show();
  auto* other = new forms::TForm(forms::Application);
  other->Show();
  ASSERT_EQ(win::GetActiveWindow(), other->Handle());
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  EXPECT_FALSE(main_->TimerShowControls->Enabled());
  EXPECT_EQ(win::GetActiveWindow(), other->Handle());
  delete other;
}

TEST_F(MainWindowTest, FullScreenIsTakenOnlyWhileAVideoShows) {
  PlugStandardSet();
  Start();
  main_->ActionFileBrowse->Execute();
  main_->ActionFullScreen->Execute();
  EXPECT_FALSE(main_->VidCap->Display_FullScreen()) << "the button, with nothing playing in the browser";
  main_->VidCapDblClick(nullptr);
  EXPECT_FALSE(main_->VidCap->Display_FullScreen()) << "a double click on the empty panel";
  main_->ActionHome->Execute();
  main_->ActionOtherDeviceCapture->Execute();
  ASSERT_TRUE(main_->VidCap->Engine()->GraphActive());
  EXPECT_FALSE(main_->VidCap->Display_FullScreen()) << "a mode opened later shows full screen";
  main_->ActionFullScreen->Execute();
  EXPECT_TRUE(main_->VidCap->Display_FullScreen());
  main_->ActionFullScreen->Execute();
  EXPECT_FALSE(main_->VidCap->Display_FullScreen());
}

// The component owns the form that shows the video full screen, which the
// screen lists too, first while it is active: the program ends with it up.
TEST_F(MainWindowTest, TheProgramEndsWhileTheVideoIsFullScreen) {
  PlugStandardSet();
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  main_->ActionFullScreen->Execute();
  forms::Application->ProcessMessages();
  ASSERT_TRUE(main_->VidCap->Display_FullScreen());
  ASSERT_NE(forms::Screen->Forms(0), main_) << "the video's form is not the active one";
  EndProgram();
  EXPECT_EQ(forms::Screen->FormCount(), 0);
}

TEST_F(MainWindowTest, HelpMailAndOnlineCommandsOpenTheirTargets) {
  std::vector<std::string> opened;
  SetShellOpener([&](const String& t) { opened.push_back(t); });
  Start();
  main_->ActionHelp->Execute();
  WriteFile(exe_ + "help/Help.chm", "book");
  main_->mniHelp->Click();
  main_->ActionEmail->Execute();
  main_->mniContactTechnicalSupport->Click();
  main_->mniOnlineResources->Click();
  SetShellOpener(nullptr);
  const std::string mail = std::string("mailto:") + SUPPORT_EMAIL;
  EXPECT_EQ(opened, (std::vector<std::string>{exe_ + "help/index.html", exe_ + "help/Help.chm", mail, mail,
                                              ONLINE_RESOURCES_URL}));
}

// The program's help file is the page installed beside it: the Help
// buttons of the message dialogs open it at their context's section
// through the desktop's opener.
TEST_F(MainWindowTest, MessageDialogsHelpOpensTheInstalledPageAtTheirSection) {
  std::filesystem::create_directories(exe_ + "help");
  std::filesystem::copy_file(std::string(VORIX_SOURCE_DIR) + "/assets/help/index.html", exe_ + "help/index.html");
  std::vector<std::string> opened;
  SetShellOpener([&](const String& t) { opened.push_back(t); });
  Start();
  EXPECT_EQ(forms::Application->HelpFile(), exe_ + "help/index.html");
  struct ClickHelp : forms::TDialogPresenter {
    int ShowDialog(forms::TCustomForm* dialog) override {
      static_cast<forms::TButton*>(dialog->FindComponent("Help"))->Click();
      return forms::mrOk;
    }
  } clickHelp;
  {
    forms::ScopedDialogPresenter scope(&clickHelp);
    forms::MessageDlg("Alarms?", forms::mtConfirmation, {forms::mbOK, forms::mbHelp}, 20);
  }
  forms::Application->HelpKeyword("trouble");
  SetShellOpener(nullptr);
  const std::string page = forms::HelpPageUrl(exe_ + "help/index.html", "");
  EXPECT_EQ(opened, (std::vector<std::string>{page + "#alarms", page + "#trouble"}));
}

TEST_F(MainWindowTest, WithoutAnOpenerTheLinksSaySoInAMessage) {
  Start();
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", root_.c_str(), 1);  // a folder without xdg-open
  main_->ActionHelp->Execute();
  main_->mniOnlineResources->Click();
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(dialogs_.shown.size(), 2u);
  EXPECT_EQ(dialogs_.shown[0].caption, "Warning");
  EXPECT_NE(dialogs_.shown[0].message.find("No program is installed to open " + exe_ + "help/index.html"),
            std::string::npos)
      << dialogs_.shown[0].message;
  EXPECT_NE(dialogs_.shown[1].message.find(ONLINE_RESOURCES_URL), std::string::npos);
}

// The start answers at once: the splash is on the screen before the slow
// work of the start (the device scan, the main window with its settings,
// language and skin) begins, and stays while that work runs.
TEST_F(MainWindowTest, TheSplashIsOnTheScreenBeforeTheDevicesAreAskedForAndTheMainWindowIsMade) {
  PlugStandardSet();
  auto splashOnScreen = [] {
    for (int i = 0; i < forms::Screen->FormCount(); ++i) {
      forms::TCustomForm* f = forms::Screen->Forms(i);
      if (dynamic_cast<TSplashForm*>(f) && f->HandleAllocated() && win::IsWindowVisible(f->Handle())) return true;
    }
    return false;
  };
  std::vector<std::string> steps;
  capture::TDeviceListHooks hooks = capture::DeviceListHooks();
  const std::function<void()> create = hooks.Create;
  hooks.Create = [&] {
    steps.push_back(std::string("devices listed, splash ") + (splashOnScreen() ? "on screen" : "not on screen"));
    if (create) create();
  };
  capture::SetDeviceListHooks(hooks);
  // Its moment passes once the start waits for it, in whichever order the
  // windows came.
  const int idle = forms::Application->AddIdleHandler([this](forms::TObject*, bool& done) {
    clock_.Advance(TSplashForm::kShowMs);
    done = false;
  });
  main_ = StartProgram(exe_, true, [&] {
    steps.push_back(std::string("work behind the splash, main window ") + (frmMain ? "made" : "not made") +
                    ", splash " + (splashOnScreen() ? "on screen" : "not on screen"));
  });
  forms::Application->RemoveIdleHandler(idle);
  EXPECT_EQ(steps, (std::vector<std::string>{"work behind the splash, main window not made, splash on screen",
                                             "devices listed, splash on screen"}));
  EXPECT_FALSE(splashOnScreen());
  EXPECT_EQ(GlobalVars().ODVideoDeviceNames, "Sim Camera (WDM)\r\n");
}

// A failure told while the splash stands (mail the last run left queued)
// waits until the main window has its place, then keeps off it.
TEST_F(MainWindowTest, AHintToldBeforeTheMainWindowShowsWaitsAndKeepsOffIt) {
  PlugStandardSet();
  const int idle = forms::Application->AddIdleHandler([this](forms::TObject*, bool& done) {
    clock_.Advance(TSplashForm::kShowMs);
    done = false;
  });
  main_ = StartProgram(exe_, true);
  forms::Application->RemoveIdleHandler(idle);
  ASSERT_NE(frmHint, nullptr);
  ShowErrorHint(main_->Handle(), "Connecting mail server, please check mail settings!\r");
  EXPECT_FALSE(frmHint->Visible());
  main_->Show();
  ASSERT_TRUE(frmHint->Visible());
  EXPECT_NE(frmHint->MemoErrorHint()->Text().find("Connecting mail server"), String::npos);
  const forms::TRect h = frmHint->BoundsRect(), m = main_->BoundsRect();
  EXPECT_FALSE(h.left < m.right && m.left < h.right && h.top < m.bottom && m.top < h.bottom)
      << "the hint at " << h.left << "," << h.top << " covers the main window at " << m.left << "," << m.top;
}

// Shown before the main window is made, the splash still finds its
// picture in the skin folder (made here by another tool).
TEST_F(MainWindowTest, TheSplashShownFirstShowsItsPicture) {
  VORIX_NEED_TOOL(testtools::OnPath("convert"), "ImageMagick's convert");
  const std::string skin = ShareFolder() + "skin/";
  std::filesystem::create_directories(skin);
  ASSERT_EQ(std::system(("convert -size 496x193 xc:'#e5484d' PNG32:'" + skin + "Splash.png'").c_str()), 0);
  InitDataPaths(exe_);  // the paths as the program has them before its main window
  TSplashForm* splash = ShowSplash();
  EXPECT_TRUE(splash->Visible());
  EXPECT_TRUE(splash->BackgroundImageLoaded());
  EXPECT_EQ(splash->MemPixel(100, 100) & 0xFFFFFFu, 0xE5484Du);
  delete splash;
}

TEST_F(MainWindowTest, TheSplashClosesItselfAfterItsMomentEvenWithoutItsPicture) {
  WriteFile(exe_ + "skin/Splash.png", "not a picture");
  auto* splash = new TSplashForm(forms::Application);
  splash->AfterConstruction();
  splash->Show();
  EXPECT_EQ(splash->ClientWidth(), 496);
  EXPECT_EQ(splash->ClientHeight(), 193);
  // Without its picture it shows a plain face, not an invisible window.
  EXPECT_EQ(splash->MemPixel(2, 2), TSplashForm::kPlainColor);
  EXPECT_EQ(splash->MemPixel(490, 190) >> 24, 0xFFu);
  clock_.Advance(1499);
  forms::Application->ProcessMessages();
  EXPECT_TRUE(splash->Visible());
  clock_.Advance(1);
  forms::Application->ProcessMessages();
  EXPECT_FALSE(splash->Visible());
  delete splash;
}

TEST_F(MainWindowTest, StartButtonsExplainThemselvesWhileThePointerIsOnThem) {
  Start();
  const std::pair<controls::TPbButton * TfrmMain::*, std::string> rows[] = {
      {&TfrmMain::btnDV, "Capture video and image from DV"},
      {&TfrmMain::btnTV, "Capture video and image from TV Tuner."},
      {&TfrmMain::btnOD, "Capture video and image from other device like WebCam."},
      {&TfrmMain::btnBF, "Browse and edit recorded media files."},
  };
  for (const auto& [button, text] : rows) {
    controls::TPbButton* b = main_->*button;
    ASSERT_TRUE(b->OnMouseEnter && b->OnMouseExit) << b->Name();
    b->OnMouseEnter(b);
    EXPECT_EQ(main_->lblExplain->Caption(), text);
    b->OnMouseExit(b);
    EXPECT_EQ(main_->lblExplain->Caption(), "Ready!");
  }
}

// Translations of the start buttons' names, each longer than its button
// is wide: German ones, longer ones of several lines, and ones with a
// word wider than the button and the gap beside it.
class StartPageCaptionsTest : public MainWindowTest {
protected:
  struct Language {
    std::string file;
    std::array<std::string, 4> names;  // DV, TV, other devices, browser
  };
  const std::vector<Language> languages_ = {
      {"deutsch",
       {"DV-Aufnahme über Firewire-Kamera", "Aufnahme vom TV-Tuner", "Aufnahme von anderen Geräten",
        "Dateien durchsuchen"}},
      {"lang",
       {"Aufnahme von einem DV-Camcorder, angeschlossen über die Firewire-Schnittstelle des Rechners",
        "Aufnahme von einer Fernsehkarte mit Tuner, Sender und Eingang nach Wahl",
        "Aufnahme von Webcams, Videokameras und anderen Geräten an diesem Rechner",
        "Aufgenommene Bilder und Videos durchsuchen, abspielen und bearbeiten"}},
      {"woerter",
       {"Digitalvideokassettenrekorderaufnahme", "Fernsehempfängerkartenaufnahmeeinstellungen", "Videogeräteaufnahme",
        "Mediendateienverwaltungsprogrammoberfläche"}},
  };
  void SetUp() override {
    MainWindowTest::SetUp();
    for (const Language& l : languages_)
      WriteFile(exe_ + "Lang/" + l.file + ".ini", "[LANGRES]\nIDS_MAIN_BUTTON_DVCAPTURE=" + l.names[0] +
                                                      "\nIDS_MAIN_BUTTON_TVTUNERCAPTURE=" + l.names[1] +
                                                      "\nIDS_MAIN_BUTTON_OTHERDEVICECAPTURE=" + l.names[2] +
                                                      "\nIDS_MAIN_BUTTON_FILEBROWSE=" + l.names[3] + "\n");
    PlugStandardSet();
    Start();
  }
  void Pick(const std::string& caption) {
    for (int i = 0; i < main_->mnuLanguage->Count(); ++i)
      if (main_->mnuLanguage->Items(i)->Caption() == caption) return main_->mnuLanguage->Items(i)->Click();
    FAIL() << "no language " << caption << " in the menu";
  }
};

// Each name shows whole under its button: its label holds every line the
// text wraps onto at the label's width, and no label reaches into another
// control of the start page (a neighbour's name, a button, the status line)
// or past the page's edge.
TEST_F(StartPageCaptionsTest, LongNamesOfTheStartButtonsShowWhole) {
  TfrmMain& m = *main_;
  m.Show();
  const std::array<THomeCaption*, 4> labels = {m.lblHomeDV, m.lblHomeTV, m.lblHomeOD, m.lblHomeBF};
  for (const Language& language : languages_) {
    SCOPED_TRACE(language.file);
    Pick(language.file);
    forms::Application->ProcessMessages();
    const std::shared_ptr<win::Surface> shown = win::CaptureWindow(m.Handle());
    ASSERT_TRUE(shown);
    win::RECT frame{};
    win::GetWindowRect(m.Handle(), &frame);
    for (size_t i = 0; i < labels.size(); ++i) {
      THomeCaption* l = labels[i];
      SCOPED_TRACE(l->Name() + " \"" + l->Caption() + "\"");
      ASSERT_EQ(l->Caption(), language.names[i]);
      const forms::TRect need = apptest::WrappedCaptionRoom(l);
      EXPECT_LE(need.right, l->Width()) << "the text runs past the label's sides";
      EXPECT_LE(need.bottom, l->Height()) << "the label cuts off lines at its bottom";
      // As painted, the text reaches down to the last of the lines it was
      // measured to need: a word drawn whole past the sides takes fewer.
      // The page shows through the label everywhere but the letters.
      const win::POINT at = m.pnlHome->ClientToScreen(forms::Point(l->Left(), l->Top()));
      const int left = at.x - frame.left, top = at.y - frame.top;
      const uint32_t page = shown->Pixel(left, top - 3) & 0xFFFFFF;
      int lowest = -1;
      for (int y = 0; y < l->Height(); ++y)
        for (int x = 0; x < l->Width(); ++x)
          if ((shown->Pixel(left + x, top + y) & 0xFFFFFF) != page) lowest = y;
      forms::TBitmap measure;
      measure.Canvas()->Font()->Assign(l->Font());
      const int oneLine = measure.Canvas()->TextHeight("Ag");
      EXPECT_GE(lowest, need.bottom - oneLine) << "the text is drawn on fewer lines than it needs";
      EXPECT_TRUE(l->Left() >= 0 && l->Left() + l->Width() <= m.pnlHome->ClientWidth() &&
                  l->Top() + l->Height() <= m.pnlHome->ClientHeight())
          << "the label runs past the start page";
      for (int k = 0; k < m.pnlHome->ControlCount(); ++k) {
        forms::TControl* o = m.pnlHome->Controls(k);
        if (o == l || !o->Visible()) continue;
        const bool overlap = o->Left() < l->Left() + l->Width() && l->Left() < o->Left() + o->Width() &&
                             o->Top() < l->Top() + l->Height() && l->Top() < o->Top() + o->Height();
        EXPECT_FALSE(overlap) << "the label overlaps " << o->Name();
      }
    }
  }
}

std::vector<std::string> ComboItems(controls::TstyComboBox* combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->Items()->Count(); ++i) items.push_back(combo->Items()->Strings(i));
  return items;
}

TEST_F(MainWindowTest, ChangingTheStorageRootMovesTheComponentAndTheAlbumList) {
  PlugStandardSet();
  Start();
  TGlobalVars& g = GlobalVars();
  main_->ActionOtherDeviceCapture->Execute();
  const std::string base = root_ + "/elsewhere/";
  std::filesystem::create_directories(base + "VorixVideoCapture/OtherDevices/Trip");
  g.OD_PathIndex = 2;
  main_->ChangeStorageRoot(base);
  const std::string newRoot = base + "VorixVideoCapture/";
  EXPECT_EQ(g.StoragePath, newRoot);
  EXPECT_EQ(g.OD_Path, newRoot + "OtherDevices/Default/");
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(ComboItems(main_->cmbPath), (std::vector<std::string>{"All", "Default", "Trip"}));
  EXPECT_EQ(main_->cmbPath->ItemIndex(), 0);
  EXPECT_FALSE(main_->btnDeletePath->Enabled());
  for (const String* f :
       {&g.DVDefaultPath, &g.TVDefaultPath, &g.ODDefaultPath, &g.TodayAlarmPicturePath, &g.TodayAlarmVideoPath})
    EXPECT_TRUE(IsDir(*f)) << *f;
  EXPECT_TRUE(dialogs_.shown.empty());

  // The current root again, or no folder at all, changes nothing.
  rec_->calls.clear();
  main_->ChangeStorageRoot(newRoot);
  main_->ChangeStorageRoot("");
  EXPECT_TRUE(rec_->calls.empty());
  EXPECT_EQ(g.StoragePath, newRoot);

  // In the browser the folders shown follow the new root too.
  main_->ActionFileBrowse->Execute();
  const std::string third = root_ + "/third/";
  main_->ChangeStorageRoot(third);
  EXPECT_EQ(g.BFRootPath, third + "VorixVideoCapture/OtherDevices/");
  EXPECT_EQ(g.BF_Path, g.ODDefaultPath);
  EXPECT_EQ(main_->VidCap->StoragePath(), g.BF_Path);
  EXPECT_EQ(ComboItems(main_->cmbPath), (std::vector<std::string>{"All", "Default"}));
}

TEST_F(MainWindowTest, ARootThatCannotBeCreatedIsToldAtOnce) {
  Start();
  WriteFile(root_ + "/plainfile", "x");
  main_->ChangeStorageRoot(root_ + "/plainfile/");
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].caption, "Warning");
  EXPECT_NE(dialogs_.shown[0].message.find(root_ + "/plainfile/VorixVideoCapture/"), std::string::npos);
  EXPECT_NE(dialogs_.shown[0].message.find("Not a directory"), std::string::npos) << dialogs_.shown[0].message;
}

// Root may write anywhere, so an unwritable place is made from a regular
// file: "Capture.ini" as a folder, a storage root below a file.
TEST_F(MainWindowTest, StartUpProblemsAreToldOnceOverTheShownWindow) {
  std::filesystem::create_directories(exe_ + "Capture.ini");
  WriteFile(root_ + "/plainfile", "x");
  Start();
  EXPECT_TRUE(dialogs_.shown.empty()) << "nothing is shown before the window";
  main_->Show();
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  const std::string& text = dialogs_.shown[0].message;
  EXPECT_NE(text.find("The settings cannot be saved to " + exe_ + "Capture.ini: Is a directory"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Can not open the file " + exe_ + "skin/"), std::string::npos) << text;
  // The close loses the settings as announced, without a second word.
  main_->ActionClose->Execute();
  EXPECT_EQ(dialogs_.shown.size(), 1u);
}

TEST_F(MainWindowTest, AStorageRootThatCannotBeCreatedIsToldAtStartUp) {
  WriteFile(root_ + "/plainfile", "x");
  WriteFile(exe_ + "Capture.ini", "[General]\nStoragePath=" + root_ + "/plainfile/VorixVideoCapture/\n");
  Start();
  main_->Show();
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("The folder " + root_ + "/plainfile/VorixVideoCapture/"), std::string::npos)
      << dialogs_.shown[0].message;
  EXPECT_NE(dialogs_.shown[0].message.find("Not a directory"), std::string::npos);
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAtCloseAreTold) {
  Start();
  ASSERT_TRUE(std::filesystem::remove(exe_ + "Capture.ini"));
  std::filesystem::create_directories(exe_ + "Capture.ini");
  main_->ActionClose->Execute();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("The settings cannot be saved to " + exe_ + "Capture.ini"),
            std::string::npos)
      << dialogs_.shown[0].message;
  EXPECT_TRUE(main_->ShutDown());
}

// Settings, with the auto-shot interval emptied and the overlay's text
// changed: OK is told the interval needs a number and the dialog stays
// open on it; with a number typed, OK writes every changed page and the
// settings file at once.
TEST_F(MainWindowTest, SettingsOkWaitsForAUsableIntervalThenSavesEveryChange) {
  Start();
  BoxRecorder boxes;
  forms::ScopedMessageBoxPresenter boxPresenter(&boxes);
  int okPresses = 0;
  const int id = forms::Application->AddIdleHandler([&](forms::TObject*, bool& done) {
    for (int i = 0; i < main_->ComponentCount(); ++i) {
      auto* d = dynamic_cast<TfrmSetting*>(main_->Components(i));
      if (!d || !d->Visible() || d->ModalResult() != forms::mrNone) continue;
      if (okPresses == 0) {
        d->mmoText->SetText("Cam 7");
        // Typed away from its end, as Backspace does: "6" marks the page.
        d->txtAutoShotInterval->SetText("6");
        d->txtAutoShotInterval->SetText("");
      } else if (okPresses == 1) {
        EXPECT_EQ(d->pageSetting->ActivePage(), d->tabShotFrame) << "the interval's page is not shown";
        EXPECT_TRUE(d->txtAutoShotInterval->Focused());
        d->txtAutoShotInterval->SetText("25");
      } else {
        d->btnCancel->Click();  // a dialog that never closes ends the case
        done = false;
        return;
      }
      ++okPresses;
      d->btnOK->Click();
      done = false;  // the loop looks at the result before it waits again
    }
  });
  const std::string ini = exe_ + "Capture.ini";
  std::filesystem::remove(ini);
  main_->ActionSettings->Execute();
  forms::Application->RemoveIdleHandler(id);
  EXPECT_EQ(okPresses, 2) << "the first OK closed the dialog";
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find(IDS_SETTING_SHOTFRAME_LABEL_AUTOSHOTINTERVAL()), std::string::npos)
      << boxes.shown[0].text;
  EXPECT_EQ(main_->VidCap->TextOverlay_String(), "Cam 7");
  ASSERT_TRUE(std::filesystem::exists(ini)) << "OK wrote no settings file";
  EXPECT_EQ(Ini("Overlay", "OverlayText"), "Cam 7");
  EXPECT_EQ(Ini("Shot", "AutoShotFrameInterval"), "25");
}

// Every caption of the main window in English, measured with the font the
// button draws it in, fits the room the button gives it: a caption wider
// than that is cut off on screen.
TEST_F(MainWindowTest, EveryButtonCaptionFitsItsButtonInEnglish) {
  PlugStandardSet();
  Start();
  forms::TBitmap scratch;
  scratch.SetWidth(4);
  scratch.SetHeight(4);
  std::vector<std::string> tooWide;
  auto check = [&](forms::TControl* c, const String& caption, forms::TFont* font, int room) {
    if (caption.empty()) return;
    scratch.Canvas()->SetFont(font);
    const int width = scratch.Canvas()->TextWidth(caption);
    if (width > room)
      tooWide.push_back(c->Name() + " \"" + caption + "\" " + std::to_string(width) + " > " + std::to_string(room));
  };
  auto checkAll = [&] {
    for (int i = 0; i < main_->ComponentCount(); ++i) {
      forms::TComponent* c = main_->Components(i);
      if (auto* b = dynamic_cast<controls::TPbButton*>(c)) {
        // A pressed button shifts its caption one pixel to the right.
        const int room = b->TextAlign() == controls::taCustom ? b->ClientWidth() - b->TextX() : b->ClientWidth() - 2;
        check(b, b->Caption(), b->Font(), room);
      } else if (auto* l = dynamic_cast<forms::TLabel*>(c); l && l->Parent() == main_->pnlHome) {
        check(l, l->Caption(), l->Font(), l->Width());
      }
    }
  };
  checkAll();
  main_->ActionDVCapture->Execute();
  for (uint8_t state : {0, 1, 2}) {
    main_->SetCaptureButtons(state);
    checkAll();
  }
  main_->ActionFileBrowse->Execute();
  checkAll();
  std::sort(tooWide.begin(), tooWide.end());
  tooWide.erase(std::unique(tooWide.begin(), tooWide.end()), tooWide.end());
  EXPECT_TRUE(tooWide.empty()) << ::testing::PrintToString(tooWide);
}

// The other-device mode's motion button names the window it opens, in its
// caption and its hint; the caption fits on one line under the icon
// (measured above with the others) on a button that takes the rest of the
// panel's row.
TEST_F(MainWindowTest, TheMotionButtonNamesTheMotionDetectionSettings) {
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(main_->btnMotinoDetectionSetting->Caption(), "Motion detection Setting");
  EXPECT_EQ(main_->btnMotinoDetectionSetting->Hint(), "Motion detection Setting");
  EXPECT_EQ(main_->btnMotinoDetectionSetting->Left() + main_->btnMotinoDetectionSetting->Width(),
            main_->pnlODCommand->Width() - 2)
      << "the row of buttons ends where the panel does";
}

// A language the settings name whose file is not there: the English texts
// show, and the user is told once why, naming the file; the name is kept
// for when the file is installed.
TEST_F(MainWindowTest, AMissingLanguageFileIsToldOnce) {
  WriteFile(exe_ + "Capture.ini", "[General]\nLanguage=klingon.ini\n");
  Start();
  EXPECT_EQ(IDS_SETTING_BUTTON_OK(), "OK");
  main_->Show();
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("The language file " + exe_ + "Lang/klingon.ini is not there"),
            std::string::npos)
      << dialogs_.shown[0].message;
  // It names where a language is chosen: the start page has no toolbar;
  // a page opened from it shows the Help button, whose menu holds the
  // languages.
  const std::string told = dialogs_.shown[0].message;
  const std::string where =
      "To choose another language, open a page from the start page and use Help → Language, or put the file back.";
  EXPECT_NE(told.find(where), std::string::npos) << told;
  main_->ActionFileBrowse->Execute();
  EXPECT_EQ(rtl::Trim(main_->btnHelp->Caption()), "Help");
  for (forms::TControl* c = main_->btnHelp; c; c = c->Parent()) EXPECT_TRUE(c->Visible()) << c->Name();
  forms::TMenuItem* languages = nullptr;
  for (int i = 0; i < main_->mnuHelp->Items()->Count(); ++i)
    if (main_->mnuHelp->Items()->Items(i)->Caption() == "Language") languages = main_->mnuHelp->Items()->Items(i);
  ASSERT_NE(languages, nullptr) << "no Language item in the Help button's menu";
  EXPECT_EQ(languages, main_->mnuLanguage);
  clock_.Advance(5000);
  forms::Application->ProcessMessages();
  EXPECT_EQ(dialogs_.shown.size(), 1u) << "told again";
  EXPECT_EQ(GlobalVars().LanguageFile, exe_ + "Lang/klingon.ini");
}

// The display as the X backend serves it: what is drawn into a top-level
// window's pixels goes to the screen at the GUI thread's next message
// retrieval. Notes the windows whose pixels wait for that.
class ScreenAtRetrieval : public win::DisplayBackend {
public:
  ScreenAtRetrieval() {
    // A descriptor that never turns readable: the service runs at each
    // retrieval only.
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    win::SetDisplayBackend(this);
    win::SetExternalWaitSource(wake_[0], [this] {
      std::lock_guard lock(mutex_);
      waiting_.clear();
    });
  }
  ~ScreenAtRetrieval() override {
    win::SetExternalWaitSource(-1, nullptr);
    win::SetDisplayBackend(nullptr);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  ScreenAtRetrieval(const ScreenAtRetrieval&) = delete;
  ScreenAtRetrieval& operator=(const ScreenAtRetrieval&) = delete;
  void SurfaceChanged(win::HWND topLevel, const win::RECT&) override {
    std::lock_guard lock(mutex_);
    waiting_.insert(topLevel);
  }
  bool Waiting(win::HWND topLevel) {
    std::lock_guard lock(mutex_);
    return waiting_.count(topLevel) != 0;
  }

private:
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::set<win::HWND> waiting_;
};

// What went wrong at start-up is told over a main window the user can
// already see: shown, restored and painted, its controls too, also when
// the start's restore has just asked for a paint (a start minimised
// before it ended), and its pixels gone to the screen, which takes a
// message retrieval. A message told first stood over an empty window.
TEST_F(MainWindowTest, StartUpProblemsAreToldOverThePaintedWindow) {
  WriteFile(exe_ + "Capture.ini", "[General]\nLanguage=klingon.ini\n");
  Start();
  main_->Show();
  forms::Application->ProcessMessages();
  forms::Application->Minimize();
  forms::Application->ProcessMessages();
  ASSERT_TRUE(win::IsIconic(main_->Handle()));
  ASSERT_TRUE(dialogs_.shown.empty()) << "told before the start ended";
  ScreenAtRetrieval screen;
  bool iconic = true, visible = false, pixelsWaiting = true;
  std::vector<std::string> unpainted;
  dialogs_.whileOpen = [&] {
    const win::HWND main = main_->Handle();
    pixelsWaiting = screen.Waiting(main);
    iconic = win::IsIconic(main);
    visible = win::IsWindowVisible(main);
    std::vector<win::HWND> windows{main};
    win::EnumChildWindows(
        main,
        [](win::HWND h, win::LPARAM p) {
          reinterpret_cast<std::vector<win::HWND>*>(p)->push_back(h);
          return win::TRUE;
        },
        reinterpret_cast<win::LPARAM>(&windows));
    for (win::HWND h : windows) {
      if (!win::IsWindowVisible(h) || !win::GetUpdateRect(h, nullptr, win::FALSE)) continue;
      char name[64] = {};
      win::GetClassNameA(h, name, sizeof name);
      unpainted.push_back(name);
    }
  };
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("klingon.ini"), std::string::npos) << dialogs_.shown[0].message;
  EXPECT_FALSE(iconic) << "told over a minimised window";
  EXPECT_TRUE(visible);
  EXPECT_TRUE(unpainted.empty()) << "told while these had a paint waiting: " << ::testing::PrintToString(unpainted);
  EXPECT_FALSE(pixelsWaiting) << "told before the window's pixels went to the screen";
}

TEST_F(MainWindowTest, UnreadableSettingsAreResetToldOnceAndWrittenBackClean) {
  WriteFile(exe_ + "Capture.ini",
            "[General]\nStoragePath=garbage\x01\nDV_Path=relative/album/\nLanguage=../klingon.ini\n"
            "line without an equals sign\n[Device]\nFrameRate=fast\nTVChannel=abc\nTVChannel=7\n"
            "[Shot]\nPictrueSize=huge\n[Capture]\nAlarmPictureSavePath=pictures\nMinFreeSpace=12\n");
  Start();
  TGlobalVars& g = GlobalVars();
  EXPECT_EQ(g.StoragePath, exe_) << "the default root";
  EXPECT_EQ(g.DV_Path, exe_ + "DV/Default/");
  EXPECT_EQ(g.AlarmPictureSavePath, exe_ + "AlarmImags/");
  EXPECT_EQ(g.MinFreeSpace, 12) << "a good value is kept";
  main_->Show();
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  const std::string text = dialogs_.shown[0].message;
  const std::string notice = "Some settings in " + exe_ +
                             "Capture.ini could not be read and were put back to their defaults: [General] "
                             "StoragePath, [General] DV_Path, [General] Language, [Device] FrameRate, [Device] "
                             "TVChannel, [Shot] PictrueSize, [Capture] AlarmPictureSavePath.";
  EXPECT_NE(text.find(notice), std::string::npos) << text;
  // Written back at once without the damage: a strict reader takes it.
  const std::string script = R"PY(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=True)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
print(p['General']['StoragePath'], p['General']['DV_Path'], p['Device']['TVChannel'], p['Capture']['MinFreeSpace'])
)PY";
  int status = -1;
  const std::string out = rtltest::RunPython(script, {exe_ + "Capture.ini"}, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, exe_ + " " + exe_ + "DV/Default/ 0 12\n");
  // The next start has nothing to tell.
  EndProgram();
  dialogs_.shown.clear();
  Start();
  main_->Show();
  clock_.Advance(500);
  forms::Application->ProcessMessages();
  for (const auto& shown : dialogs_.shown)
    EXPECT_EQ(shown.message.find("Some settings"), std::string::npos) << shown.message;
}

// Rests the pointer on `control` and lets the hint pause pass: the hint
// window then on the screen, or null after 3 s.
forms::THintWindow* HintOver(rtl::ScopedVirtualClock& clock, forms::TWinControl* control) {
  const win::POINT p = control->ClientToScreen(forms::Point(control->Width() / 2, control->Height() / 2));
  win::InjectMouseMove(p.x, p.y);
  forms::Application->ProcessMessages();
  EXPECT_EQ(win::WindowFromPoint(p), control->Handle());
  for (int i = 0; i < 30 && !forms::ShownHintWindow(); ++i) {
    clock.Advance(100);
    forms::Application->ProcessMessages();
  }
  return forms::ShownHintWindow();
}

// Tooltips are part of the start-up: hovering a button with a hint shows
// the hint window with its text.
TEST_F(MainWindowTest, StartUpInstallsTheHintWindowAndAButtonsHintShowsOnHover) {
  forms::Application->ShowHintWindow = nullptr;
  forms::Application->HideHintWindow = nullptr;
  PlugStandardSet();
  Start();
  ASSERT_TRUE(forms::Application->ShowHintWindow) << "no hint window installed";
  main_->Show();
  forms::Application->ProcessMessages();
  controls::TPbButton* button = main_->btnClose;
  ASSERT_FALSE(button->Hint().empty());
  ASSERT_TRUE(forms::Application->ShowHint());
  ASSERT_TRUE(button->ShowHint());
  forms::THintWindow* hint = HintOver(clock_, button);
  ASSERT_NE(hint, nullptr) << "no tooltip after 3 s over the button";
  EXPECT_EQ(hint->Caption(), forms::GetShortHint(button->Hint()));
  EXPECT_TRUE(win::IsWindowVisible(hint->Handle()));
}

// The snapshot button's tooltip, "Snapshot (F2)", shows whole: its text,
// drawn 2 pixels in from the client's corner, keeps every pixel it has
// when drawn with nothing around it (the descenders of "p" and the
// brackets included), and a margin as wide as the top one stays below it.
TEST_F(MainWindowTest, TheSnapshotTooltipShowsItsTextWhole) {
  PlugStandardSet();
  Start();
  main_->Show();
  main_->ActionOtherDeviceCapture->Execute();
  forms::Application->ProcessMessages();
  forms::THintWindow* hint = HintOver(clock_, main_->btnODShotFrame);
  ASSERT_NE(hint, nullptr) << "no tooltip after 3 s over the button";
  ASSERT_EQ(hint->Caption(), "Snapshot (F2)");
  forms::Application->ProcessMessages();

  const int margin = 2, width = hint->ClientWidth() - margin;
  forms::TBitmap text;
  text.SetPixelFormat(forms::pf32bit);
  text.SetSize(width, 3 * hint->ClientHeight());
  forms::TCanvas* c = text.Canvas();
  c->Brush()->SetColor(hint->Color());
  c->FillRect(forms::TRect{0, 0, text.Width(), text.Height()});
  c->Font()->Assign(forms::Screen->HintFont());
  win::TEXTMETRICA metrics{};
  win::GetTextMetricsA(c->Handle(), &metrics);
  win::SetBkMode(c->Handle(), win::TRANSPARENT);
  win::SetTextColor(c->Handle(), forms::ColorToRGB(forms::Screen->HintFont()->Color()));
  win::RECT r{0, 0, width, text.Height()};
  win::DrawTextA(c->Handle(), hint->Caption().c_str(), -1, &r, win::DT_LEFT | win::DT_WORDBREAK | win::DT_NOPREFIX);
  EXPECT_GE(hint->ClientHeight(), margin + metrics.tmHeight + margin) << "the font is " << metrics.tmHeight << " high";

  const std::shared_ptr<win::Surface> shown = win::CaptureWindow(hint->Handle());
  ASSERT_TRUE(shown);
  win::RECT frame{};
  win::GetWindowRect(hint->Handle(), &frame);
  const win::POINT client = hint->ClientToScreen(forms::Point(0, 0));
  const int left = client.x - frame.left + margin, top = client.y - frame.top + margin;
  const forms::TColor face = c->Pixels(0, 0);
  int ink = 0, lowest = -1, lost = 0;
  for (int y = 0; y < text.Height(); ++y)
    for (int x = 0; x < text.Width(); ++x) {
      const forms::TColor want = c->Pixels(x, y);
      if (want == face) continue;
      ++ink;
      lowest = std::max(lowest, y);
      const bool inside = margin + y < hint->ClientHeight() && margin + x < hint->ClientWidth();
      const uint32_t got = inside ? shown->Pixel(left + x, top + y) & 0xFFFFFF : 0xFFFFFFFFu;
      const uint32_t wantRgb = ((want & 0xFF) << 16) | (want & 0xFF00) | ((want >> 16) & 0xFF);
      if (got != wantRgb) ++lost;
    }
  ASSERT_GT(ink, 20) << "the text drew nothing";
  EXPECT_EQ(lost, 0) << lost << " of the text's " << ink << " pixels do not show";
  EXPECT_GE(hint->ClientHeight() - (margin + lowest + 1), margin) << "no margin below the text";
}

}  // namespace

// Where each command button's caption shows, as painted: the toolbar and
// the capture modes' commands carry it under the room of their icon, the
// player's snapshot beside its icon. A caption drawn over the
// icon's room hides the picture the button is known by.
TEST_F(MainWindowTest, CommandCaptionsStandClearOfTheirIcons) {
  PlugStandardSet();
  Start();
  main_->Show();
  enum Place { kUnder, kBeside };
  struct Case {
    forms::TBasicAction* mode;
    std::vector<controls::TPbButton*> buttons;
    Place place;
  };
  TfrmMain& m = *main_;
  const std::vector<Case> cases = {
      {m.ActionDVCapture,
       {m.btnHome, m.btnEmail, m.btnSetting, m.btnDeviceSetting, m.btnFullScreen, m.btnConnect, m.btnHelp,
        m.btnDVCaptureSetting, m.btnDVCommand, m.btnDVStart, m.btnDVShotFrame},
       kUnder},
      {m.ActionTVTunerCapture, {m.btnTVCaptureSetting, m.btnTVStart, m.btnTVShotFrame}, kUnder},
      {m.ActionOtherDeviceCapture,
       {m.btnODCaptureSetting, m.btnODStart, m.btnODShotFrame, m.btnMotinoDetectionSetting},
       kUnder},
      {m.ActionFileBrowse, {m.btnBFShotFrame}, kBeside},
  };
  for (const Case& c : cases) {
    c.mode->Execute();
    forms::Application->ProcessMessages();
    const std::shared_ptr<win::Surface> shown = win::CaptureWindow(m.Handle());
    ASSERT_TRUE(shown);
    win::RECT frame{};
    win::GetWindowRect(m.Handle(), &frame);
    for (controls::TPbButton* b : c.buttons) {
      SCOPED_TRACE(b->Name() + " \"" + b->Caption() + "\"");
      ASSERT_TRUE(b->Visible() && b->Parent()->Visible());
      const win::POINT at = b->ClientToScreen(forms::Point(0, 0));
      const int left = at.x - frame.left, top = at.y - frame.top, w = b->Width(), h = b->Height();
      // No icon is installed here: whatever differs from the background
      // behind the button's corner is the caption.
      const uint32_t face = shown->Pixel(left, top) & 0xFFFFFF;
      int inkLeft = w, inkTop = h;
      bool ink = false;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if ((shown->Pixel(left + x, top + y) & 0xFFFFFF) != face) {
            inkLeft = std::min(inkLeft, x), inkTop = std::min(inkTop, y);
            ink = true;
          }
      ASSERT_TRUE(ink) << "no caption drawn";
      if (c.place == kUnder)
        EXPECT_GE(inkTop, h / 2) << "the caption reaches into the icon's room";
      else
        EXPECT_GE(inkLeft, h * 2 / 3) << "the caption reaches into the icon's room";
    }
  }
}
