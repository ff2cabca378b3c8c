// The main window started as the program starts it, without a display,
// against simulated capture devices: device lists per mode, the mode
// commands' calls on the capture component, the capture buttons, the
// language menu and the close command.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/FormDeviceSetting.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "platform/rtl/tests/ToolCheck.h"
#include "app/WorkerStatus.h"
#include "app/frmErrorHint.h"
#include "app/frmSplash.h"
#include "capture/VcDevices.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcProperties.h"
#include "capture/VcRegistry.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/HintWindow.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/AudioOutput.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/mg/tests/FfTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Files.h"
#include "platform/win/Api.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Sound.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/tests/PythonRunner.h"
#include "platform/rtl/tests/ToolCheck.h"
#include "state/DataFolders.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace app;
using namespace state;
using apptest::WriteFile;

// Forwards every call to the component and writes it down; answers of
// Stop and StartPreview can be forced.
class RecordingCapture : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  std::vector<std::string> calls;
  std::optional<bool> stopAnswer, startAnswer;
  std::function<void(const std::string&)> onCall;

  void Note(const std::string& c) {
    calls.push_back(c);
    if (onCall) onCall(c);
  }
  bool StartPreview() override {
    Note("StartPreview");
    const bool r = TMainCapture::StartPreview();
    return startAnswer.value_or(r);
  }
  bool Stop() override {
    Note("Stop");
    const bool r = TMainCapture::Stop();
    return stopAnswer.value_or(r);
  }
  void StopPreview() override { Note("StopPreview"), TMainCapture::StopPreview(); }
  void StopRecording() override { Note("StopRecording"), TMainCapture::StopRecording(); }
  void StopPlayer() override { Note("StopPlayer"), TMainCapture::StopPlayer(); }
  void SetMotionDetector_Enabled(bool v) override {
    Note(v ? "MotionOn" : "MotionOff");
    TMainCapture::SetMotionDetector_Enabled(v);
  }
  bool MotionDetector_SetGridSize(int32_t c, int32_t r) override {
    Note("SetGridSize");
    return TMainCapture::MotionDetector_SetGridSize(c, r);
  }
  void MotionDetector_SetGlobalSensitivity(int32_t v) override {
    Note("SetSensitivity " + std::to_string(v));
    TMainCapture::MotionDetector_SetGlobalSensitivity(v);
  }
  int32_t GetVideoWidth() override { return Note("GetVideoWidth"), TMainCapture::GetVideoWidth(); }
  int32_t GetVideoHeight() override { return Note("GetVideoHeight"), TMainCapture::GetVideoHeight(); }
  void SetVideoDevice(int32_t i) override { Note("SetVideoDevice"), TMainCapture::SetVideoDevice(i); }
  void SetAudioDevice(int32_t i) override { Note("SetAudioDevice"), TMainCapture::SetAudioDevice(i); }
  int32_t FindVideoDevice(const String& n) override {
    Note("FindVideoDevice " + n);
    return TMainCapture::FindVideoDevice(n);
  }
  int32_t FindAudioDevice(const String& n) override {
    Note("FindAudioDevice " + n);
    return TMainCapture::FindAudioDevice(n);
  }
  void SetStoragePath(const String& p) override { Note("SetStoragePath"), TMainCapture::SetStoragePath(p); }
  // Recordings and pictures are only written down: the component's own
  // tests record for real.
  std::optional<bool> recordAnswer;
  // The folder and prefix each recording is named from, as the component
  // holds them when it starts.
  std::vector<std::string> startedAs;
  std::vector<bool> nativeAtStart;
  // Runs inside the start, as the messages the component handles while it
  // prepares the capture file do.
  std::function<void()> whileStarting;
  bool StartRecording() override {
    startedAs.push_back(VidCap()->StoragePath() + " " + VidCap()->AutoFilePrefix());
    nativeAtStart.push_back(VidCap()->RecordingInNativeFormat());
    if (auto inside = std::exchange(whileStarting, nullptr)) inside();
    return Note("StartRecording"), recordAnswer.value_or(true);
  }
  void SetAutoFilePrefix(const String& v) override { Note("Prefix " + v), TMainCapture::SetAutoFilePrefix(v); }
  void SetRecordingOnMotion_Enabled(bool v) override { Note(v ? "RecordOnMotionOn" : "RecordOnMotionOff"); }
  std::optional<bool> frameAnswer;
  bool CaptureFrameTo(capture::TFrameCaptureDest d, const String& f) override {
    return Note("CaptureFrameTo " + std::to_string(d) + " " + f), frameAnswer.value_or(true);
  }
  void SetBurstType(capture::TFrameCaptureDest v) override { Note("BurstType " + std::to_string(v)); }
  void SetBurstMode(bool v) override { Note(v ? "BurstOn" : "BurstOff"); }
  bool DVCommand(int32_t c) override { return Note("DVCommand " + std::to_string(c)), false; }
};

// Answers every message box with OK and keeps what it showed.
class BoxRecorder : public forms::TMessageBoxPresenter {
public:
  struct Shown {
    std::string text, caption;
    win::UINT flags;
  };
  std::vector<Shown> shown;
  int MessageBox(win::HWND, const String& text, const String& caption, win::UINT flags) override {
    shown.push_back({text, caption, flags});
    return forms::IDOK;
  }
};

// Answers every dialog with OK and keeps what it showed.
class DialogRecorder : public forms::TDialogPresenter {
public:
  struct Shown {
    std::string caption, message;
    std::vector<std::string> buttons;
  };
  std::vector<Shown> shown;
  // Runs while the next dialog is open, as a click the user makes then.
  std::function<void()> whileOpen;
  int ShowDialog(forms::TCustomForm* dialog) override {
    if (auto inside = std::exchange(whileOpen, nullptr)) inside();
    Shown s{dialog->Caption(), "", {}};
    for (int i = 0; i < dialog->ComponentCount(); ++i) {
      forms::TComponent* c = dialog->Components(i);
      if (auto* b = dynamic_cast<forms::TButton*>(c)) s.buttons.push_back(b->Caption());
      if (c->Name() == "Message") s.message = static_cast<forms::TControl*>(c)->Caption();
    }
    shown.push_back(s);
    return forms::mrOk;
  }
};

class MainWindowTest : public apptest::AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    // The program's filters, as its start registers them: the DV
    // camcorder is told by building its graph.
    mg::ff::RegisterFfmpegFilters();
    sim_ = mg::sim::SimDeviceProvider::Instance();
    sim_->Clear();
    mg::SystemDeviceEnum::AddProvider(sim_);
  }
  void TearDown() override {
    EndProgram();
    // The component's manager holds the device lists of this case; the next
    // case builds its own.
    capture::FreeSyncManager();
    // Close ends the program by posting the quit message, which no loop
    // took here; left queued it would end the next case's modal loops.
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    RestoreEnglishTexts();  // a case that switched the language leaves English behind
    capture::SetDiscoveryHooks({});
    capture::SetDeviceListHooks({});
    mg::SystemDeviceEnum::RemoveProvider(sim_);
    sim_->Clear();
    AppTest::TearDown();
  }
  // The standard set: camera, TV card, DV camcorder, sound card.
  void PlugStandardSet() { sim_->Reset(); }

  TfrmMain* Start() {
    main_ = StartProgram(exe_, false);
    auto rec = std::make_unique<RecordingCapture>(main_->VidCap);
    rec_ = rec.get();
    main_->SetCapture(std::move(rec));
    return main_;
  }
  std::string Ini(const std::string& section, const std::string& key) {
    rtl::TIniFile ini(exe_ + "Capture.ini");
    return ini.ReadString(section, key, "<none>");
  }

  rtl::ScopedVirtualClock clock_;
  DialogRecorder dialogs_;
  forms::ScopedDialogPresenter presenter_{&dialogs_};
  std::shared_ptr<mg::sim::SimDeviceProvider> sim_;
  TfrmMain* main_ = nullptr;
  RecordingCapture* rec_ = nullptr;
};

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
  for (int32_t index : {g.DVVideoDevice, g.DVAudioDevice, g.TVVideoDevice, g.TVAudioDevice, g.ODVideoDevice,
                        g.ODAudioDevice})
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
       {"MotionOff", "Stop", "StartPreview", "FindVideoDevice Sim DV (WDM)", "SetVideoDevice", "FindAudioDevice Sim Audio (WDM)",
        "SetAudioDevice", "SetStoragePath"}},
      // Motion detection on: the box's click handler runs first, then the
      // mode's own steps, height read before width.
      {&TfrmMain::ActionOtherDeviceCapture,
       mmOD,
       {"FindVideoDevice Sim Camera (WDM)", "SetVideoDevice", "FindAudioDevice Sim Audio (WDM)", "SetAudioDevice",
        "SetStoragePath", "Stop", "StartPreview", "GetVideoWidth", "GetVideoHeight", "SetGridSize",
        "SetSensitivity 7", "MotionOn", "MotionOn", "GetVideoHeight", "GetVideoWidth", "SetGridSize",
        "SetSensitivity 7"}},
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
  for (const Case& c : {Case{&TfrmMain::ActionDVCapture, &MSG_DVWARNING_INFORMATION},
                        Case{&TfrmMain::ActionTVTunerCapture, &MSG_TVWARNING_INFORMATION}}) {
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

TEST_F(MainWindowTest, UnreadableSkinPicturesNeverStopTheStartUp) {
  PlugStandardSet();
  for (const char* name : {"imgMain.bmp", "imgMain02.bmp", "SoftName.png", "btnDV.png", "Splash.png"})
    WriteFile(exe_ + "skin/" + name, "not a picture");
  Start();
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(GlobalVars().Mode, mmOD);
  EXPECT_TRUE(main_->imgSoftName->Picture()->Graphic() == nullptr ||
              main_->imgSoftName->Picture()->Graphic()->Empty());
}

}  // namespace

namespace {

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

}  // namespace

namespace {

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

}  // namespace

namespace {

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

}  // namespace

namespace {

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

}  // namespace

namespace {

TEST_F(MainWindowTest, StartButtonsExplainThemselvesWhileThePointerIsOnThem) {
  Start();
  const std::pair<controls::TPbButton* TfrmMain::*, std::string> rows[] = {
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

}  // namespace

namespace {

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
  for (const String* f : {&g.DVDefaultPath, &g.TVDefaultPath, &g.ODDefaultPath, &g.TodayAlarmPicturePath,
                          &g.TodayAlarmVideoPath})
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
  EXPECT_NE(dialogs_.shown[0].message.find("The folder " + root_ + "/plainfile/VorixVideoCapture/"),
            std::string::npos)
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

}  // namespace

namespace {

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

}  // namespace

namespace {

// The main window's bitmap overlay reaches the picture: the preview's
// frames carry it at its place and size, and not where it is not.
class MainWindowOverlayTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    capture::SetGraphSchedulerFactory([] { return std::make_shared<mg::ManualScheduler>(); });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    capture::SetGraphSchedulerFactory(nullptr);
    // The record outlives the case; a picture left in it would be freed
    // after the window system at exit.
    TGlobalVars& g = GlobalVars();
    std::lock_guard lock(g.SharedLock);
    g.OverlayBitmap.reset();
    g.EnableOverlay = false;
  }
  // The colour (0xRRGGBB) of pixel (x, y), counted from the top left, of
  // the last frame the main display got.
  // Other Device mode previewing with this picture overlaid at (30, 20)
  // at `size` percent; one frame pumped through.
  capture::TVcEngine& PreviewOneFrameWithOverlay(const std::shared_ptr<forms::TBitmap>& picture, int size,
                                                  bool transparent) {
    TGlobalVars& g = GlobalVars();
    {
      std::lock_guard lock(g.SharedLock);
      g.EnableOverlay = true;
      g.OverlayBitmap = picture;
      g.BitmapOverlayLeft = 30;
      g.BitmapOverlayTop = 20;
      g.BitmapOverlaySize = size;
      g.BitmapOverlayTransparent = transparent;
    }
    main_->ActionOtherDeviceCapture->Execute();
    capture::TVcEngine& e = *main_->VidCap->Engine();
    EXPECT_EQ(e.State, capture::es_Preview);
    auto scheduler = std::dynamic_pointer_cast<mg::ManualScheduler>(e.FilterGraph->GetScheduler());
    EXPECT_NE(scheduler, nullptr);
    if (scheduler) scheduler->Pump(1);
    return e;
  }
  static uint32_t RenderedPixel(capture::TVcEngine& e, int x, int y) {
    auto renderer = std::dynamic_pointer_cast<mg::VideoRenderer>(e.Attachments[capture::da_Main].Renderer);
    if (!renderer) return 0xFFFFFFFF;
    const mg::BITMAPINFOHEADER* bih = renderer->Input()->CurrentType().BitmapHeader();
    const std::vector<uint8_t> frame = renderer->LastFrame();
    if (!bih || frame.empty()) return 0xFFFFFFFF;
    const int bpp = bih->biBitCount / 8, h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    const int stride = (bih->biWidth * bpp + 3) & ~3;
    const int row = bih->biHeight > 0 ? h - 1 - y : y;
    const uint8_t* p = frame.data() + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bpp;
    return (p[2] << 16) | (p[1] << 8) | p[0];
  }
};

TEST_F(MainWindowOverlayTest, BitmapOverlayIsDrawnIntoThePreviewFrames) {
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam");
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetPixelFormat(forms::pf24bit);
  picture->SetSize(20, 10);
  picture->Canvas()->Brush()->SetColor(forms::clRed);
  picture->Canvas()->FillRect(forms::Rect(0, 0, 20, 10));
  // The bottom half is blue; the bottom-left pixel gives the transparent
  // colour.
  picture->Canvas()->Brush()->SetColor(forms::clBlue);
  picture->Canvas()->FillRect(forms::Rect(0, 5, 20, 10));
  capture::TVcEngine& e = PreviewOneFrameWithOverlay(picture, 100, false);
  ASSERT_EQ(e.State, capture::es_Preview);
  TGlobalVars& g = GlobalVars();
  auto scheduler = std::dynamic_pointer_cast<mg::ManualScheduler>(e.FilterGraph->GetScheduler());
  EXPECT_EQ(RenderedPixel(e, 30, 20), 0xFF0000u);
  EXPECT_EQ(RenderedPixel(e, 49, 24), 0xFF0000u);
  EXPECT_EQ(RenderedPixel(e, 49, 29), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 50, 24), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 29, 20), 0xFF0000u);

  // Twice the size, with the blue half transparent.
  {
    std::lock_guard lock(g.SharedLock);
    g.BitmapOverlaySize = 200;
    g.BitmapOverlayTransparent = true;
  }
  scheduler->Pump(1);
  EXPECT_EQ(RenderedPixel(e, 69, 29), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 69, 30), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 40, 35), 0x0000FFu);
  EXPECT_NE(RenderedPixel(e, 70, 29), 0xFF0000u);

  // Switched off, the frames are the camera's own.
  {
    std::lock_guard lock(g.SharedLock);
    g.EnableOverlay = false;
  }
  scheduler->Pump(1);
  EXPECT_NE(RenderedPixel(e, 30, 20), 0xFF0000u);
}

}  // namespace

namespace {

// Recording, snapshots and re-encoding as the capture modes drive them.
class CaptureControlTest : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    PlugStandardSet();
    Start();
  }
  bool Called(const std::string& call) const {
    return std::find(rec_->calls.begin(), rec_->calls.end(), call) != rec_->calls.end();
  }
  std::string HintLines() const { return frmHint->MemoErrorHint()->Text(); }
  BoxRecorder boxes_;
  forms::ScopedMessageBoxPresenter boxPresenter_{&boxes_};
};

TEST_F(CaptureControlTest, BelowTheFreeSpaceMinimumTheHintShowsAndNothingRecords) {
  main_->ActionOtherDeviceCapture->Execute();
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = INT32_MAX;
  for (int press = 1; press <= 2; ++press) {
    rec_->calls.clear();
    main_->btnODStart->Click();
    EXPECT_FALSE(Called("StartRecording")) << press;
    EXPECT_FALSE(Called("StopPreview")) << press;
    // Every press tries again: the state never claims a recording.
    EXPECT_EQ(main_->CaptureState, 0) << press;
    EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
    EXPECT_EQ(main_->btnODStart->Caption(), "Start");
  }
  EXPECT_NE(HintLines().find("Do not have enough space!"), std::string::npos) << HintLines();
  // The hint names the folder and the figures the refusal came from.
  EXPECT_EQ(g.HintText.rfind("Do not have enough space! " + g.StoragePath + " has ", 0), 0u) << g.HintText;
  EXPECT_NE(g.HintText.find(std::to_string(g.MinFreeSpace) + " MB kept free"), std::string::npos) << g.HintText;
  EXPECT_FALSE(g.AlarmRecording);
  // Free space equal to the minimum and the capture file set aside is
  // enough. The file system is held still: the real one changes between two
  // looks on a busy disk.
  const int64_t reserve = main_->VidCap->CaptureFileReserveMB();
  EXPECT_GT(reserve, 100) << "the default compression after recording sets a capture file aside";
  static int64_t heldFree;
  rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
    free = ((heldFree + 1) << 20) - 1;
    total = 1ll << 40;
    return true;
  });
  g.MinFreeSpace = 500;
  heldFree = 500 + reserve - 1;
  main_->btnODStart->Click();
  EXPECT_FALSE(Called("StartRecording")) << "one megabyte short of the capture file";
  heldFree = 500 + reserve;
  main_->btnODStart->Click();
  rtl::SetDiskSpaceQuery(nullptr);
  EXPECT_EQ(g.FreeSpaceMB, 500 + reserve);
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// The native format is the DV mode's choice: a recording in another mode
// takes the grabber's picture, which carries the overlays, and the stored
// choice is left as the user made it.
TEST_F(CaptureControlTest, OnlyTheDVModeRecordsInTheNativeFormat) {
  main_->VidCap->SetRecordingInNativeFormat(true);
  main_->ActionOtherDeviceCapture->Execute();
  main_->btnODStart->Click();
  ASSERT_EQ(rec_->nativeAtStart.size(), 1u);
  EXPECT_FALSE(rec_->nativeAtStart[0]) << "the other-devices recording went past the frame grabber";
  EXPECT_TRUE(main_->VidCap->RecordingInNativeFormat());
  main_->btnODStart->Click();
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  ASSERT_EQ(rec_->nativeAtStart.size(), 2u);
  EXPECT_TRUE(rec_->nativeAtStart[1]);
  EXPECT_TRUE(main_->VidCap->RecordingInNativeFormat());
}

// With the camcorder's tape stopped no picture comes: Start says so at once
// and records nothing; once the tape plays, Start records.
TEST_F(CaptureControlTest, DVStartWithTheTapeStoppedIsToldAtOnce) {
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  EXPECT_FALSE(Called("StopPreview")) << "the picture the user watches stays";
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(main_->btnDVStart->Caption(), "Start");
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED);
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// Start pressed as the DV panel opens, before the camcorder has told its
// tape's mode: the simulated tape is stopped, and Start learns so from the
// camcorder itself instead of taking the unknown mode for a playing tape.
// Once the tape plays, the next Start records.
TEST_F(CaptureControlTest, DVStartBeforeTheTapeModeIsToldAsksTheCamcorder) {
  main_->ActionDVCapture->Execute();
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 0);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED);
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());

  // Play sent to the camcorder (past the recorder, which only notes
  // commands): it answers play, and its poll tells so.
  ASSERT_TRUE(main_->VidCap->DVCommand(0));
  EXPECT_EQ(main_->VidCap->DVTransportMode(), mg::ED_MODE_PLAY);
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  main_->btnDVStart->Click();
  EXPECT_TRUE(Called("StartRecording"));
  EXPECT_EQ(main_->CaptureState, 1);
}

// The play hint under the DV buttons shows while no picture comes: until
// the first picture while the camcorder has not told its tape's mode, and
// after that as the tape's mode says. Left and entered again, the mode the
// camcorder last told still holds: it tells only changes.
TEST_F(CaptureControlTest, TheDVPlayHintShowsOnlyWhileNoPictureComes) {
  main_->ActionDVCapture->Execute();
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "a picture came";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_TRUE(main_->lblDVPlayHint->Visible()) << "a picture that came late took the hint of a stopped tape";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible());
  // Wound from play, the camcorder shows the tape as it winds: the picture
  // is on the screen, and no hint asks where it is.
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_FF, "fast forward");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "winding on from play, the picture shown";
  // Wound from a stopped tape: the hint until the winding tape's first
  // picture comes.
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_REW, "rewind");
  EXPECT_TRUE(main_->lblDVPlayHint->Visible()) << "winding from a stop, no picture yet";
  main_->VidCapFrameProgress(nullptr, capture::TFrameInfo{});
  EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "the winding tape's picture came";
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_PLAY, "play");
  EXPECT_FALSE(main_->lblDVPlayHint->Visible());
  for (forms::TAction* away : {main_->ActionHome, main_->ActionOtherDeviceCapture, main_->ActionFileBrowse}) {
    away->Execute();
    main_->ActionDVCapture->Execute();
    EXPECT_FALSE(main_->lblDVPlayHint->Visible()) << "back from " << away->Name() << " with the tape playing";
  }
  // Stopped, left and entered again: the hint, and Start says why nothing records.
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  main_->ActionHome->Execute();
  main_->ActionDVCapture->Execute();
  EXPECT_TRUE(main_->lblDVPlayHint->Visible());
  dialogs_.shown.clear();
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_FALSE(Called("StartRecording"));
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].message, MSG_MAIN_TAPESTOPPED);
}

// A second press on Start while the first one's start is refused or fails
// meets the same situation: one warning tells it, and no second start is
// tried. The press may come while the start is under way or while its
// warning is open.
TEST_F(CaptureControlTest, APressDuringAStartThatDoesNotHappenOpensNoSecondWarning) {
  main_->ActionDVCapture->Execute();
  main_->VidCapDVCommandCompleted(nullptr, mg::ED_MODE_STOP, "stop");
  dialogs_.shown.clear();
  rec_->calls.clear();
  dialogs_.whileOpen = [this] { main_->btnDVStart->Click(); };
  main_->btnDVStart->Click();
  ASSERT_EQ(dialogs_.shown.size(), 1u) << "the tape-stopped warning twice";
  EXPECT_FALSE(Called("StartRecording"));

  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  rec_->recordAnswer = false;
  for (bool duringStart : {true, false}) {
    SCOPED_TRACE(duringStart ? "pressed while starting" : "pressed while the warning is open");
    dialogs_.shown.clear();
    rec_->calls.clear();
    if (duringStart)
      rec_->whileStarting = [this] { main_->btnODStart->Click(); };
    else
      dialogs_.whileOpen = [this] { main_->btnODStart->Click(); };
    main_->btnODStart->Click();
    EXPECT_EQ(std::count(rec_->calls.begin(), rec_->calls.end(), "StartRecording"), 1);
    ASSERT_EQ(dialogs_.shown.size(), 1u) << "the failed start told twice";
    EXPECT_EQ(main_->CaptureState, 0);
    EXPECT_EQ(main_->btnODStart->Caption(), "Start");
  }
}

// The record button shows what a press does: its record face and "Start",
// or its stop face and "Stop" while a recording runs; also when Stop was
// pressed while the start was under way and the recording ended with
// nothing in it, no re-encoding following to bring the preview back.
TEST_F(CaptureControlTest, TheRecordButtonsFaceFollowsTheRecording) {
  EndProgram();
  // Faces of two sizes, to be told apart; made by another tool.
  const std::string skin = state::ShareFolder() + "skin/";
  std::filesystem::create_directories(skin);
  bool made = true;
  for (const auto& [face, size] : {std::pair{"btnStart", "96x44"}, std::pair{"btnStopRecording", "90x40"}})
    for (const char* state : {"", "_hover", "_down", "_disabled"})
      made = made && std::system(("convert -size " + std::string(size) + " xc:'#e5484d' '" + skin + face +
                                  state + ".png'")
                                     .c_str()) == 0;
  ASSERT_TRUE(made);
  Start();
  auto face = [this] { return std::pair{main_->btnODStart->PicNormal()->Width(), main_->btnODStart->Caption()}; };
  const std::pair<int, std::string> starts{96, "Start"}, stops{90, "Stop"};
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  EXPECT_EQ(face(), starts);
  main_->btnODStart->Click();
  EXPECT_EQ(face(), stops);
  EXPECT_EQ(main_->btnODStart->PicMouseHover()->Width(), 90);
  EXPECT_EQ(main_->btnODStart->PicMouseDown()->Width(), 90);
  main_->btnODStart->Click();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/File0001.avi", true);
  EXPECT_EQ(face(), starts);

  // Stop pressed during the start, re-encoding after recording: the start
  // is told late, then the end of a recording that holds nothing.
  main_->VidCap->SetCompressionMode(capture::cm_CompressAfterRecording);
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  rec_->whileStarting = [this] { main_->btnODStart->Click(); };
  main_->btnODStart->Click();
  main_->VidCapRecordingStarted(nullptr, root_ + "/File0002.avi");
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/File0002.avi", false);
  forms::Application->ProcessMessages();
  EXPECT_EQ(face(), starts) << "the button still offers to stop a recording that is over";
  EXPECT_TRUE(Called("StartPreview")) << "no picture after the recording";
  EXPECT_EQ(main_->CaptureState, 0);

  // A recording the component ended by itself as failed (its file system
  // refused the writes), re-encoding after recording: no Stop was pressed,
  // and the window is back to previewing, the reason told.
  rec_->whileStarting = nullptr;
  main_->btnODStart->Click();
  ASSERT_EQ(face(), stops);
  main_->VidCapRecordingStarted(nullptr, root_ + "/File0003.avi");
  rec_->calls.clear();
  dialogs_.shown.clear();
  const std::string kept = root_ + "/File0003.rec";
  WriteFile(kept, "RIFF");
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "cannot write " + kept + ": Read-only file system");
  main_->VidCapRecordingCompleted(nullptr, kept, false);
  EXPECT_EQ(face(), starts);
  EXPECT_TRUE(Called("StartPreview")) << "no picture after the recording";
  EXPECT_EQ(main_->CaptureState, 0);
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_NE(dialogs_.shown[0].message.find("Read-only file system"), std::string::npos) << dialogs_.shown[0].message;
}

// A recording that ends with nothing in it is told once, naming no
// internal file; its picture, which failed for the same reason, is not
// told besides. A picture that failed beside a recording that worked is
// told once it ends, naming the picture once.
TEST_F(CaptureControlTest, AnEmptyRecordingIsToldOnceAtStop) {
  main_->ActionDVCapture->Execute();
  const std::string video = root_ + "/VidCap.avi", picture = root_ + "/VidCap.jpg";
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty);
    dialogs_.shown.clear();
    const std::string hintsBefore = HintLines();
    main_->VidCapRecordingStarted(nullptr, video);
    main_->VidCapLog(nullptr, capture::e_reencoding, "ERROR", "no frame was grabbed for the snapshot: " + picture);
    main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, picture, false);
    if (!empty) WriteFile(video, "video");
    main_->VidCapRecordingCompleted(nullptr, video, !empty);
    forms::Application->ProcessMessages();
    const std::string hints = HintLines().substr(hintsBefore.size());
    if (empty) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].message, "Nothing was recorded: " + MSG_MAIN_NOPICTURE + ".");
      EXPECT_EQ(hints.find("No picture could be saved"), std::string::npos) << hints;
    } else {
      EXPECT_TRUE(dialogs_.shown.empty());
      const std::string told = "No picture could be saved beside the recording as " + picture;
      const size_t at = hints.find(told);
      ASSERT_NE(at, std::string::npos) << hints;
      EXPECT_EQ(hints.find(picture, at + told.size()), std::string::npos) << "named twice: " << hints;
    }
    for (const auto& e : std::filesystem::directory_iterator(root_))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
}

TEST_F(CaptureControlTest, StartAndStopGoToTheModesAlbumInTheirOrder) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionDVCapture->Execute();
  // The tape plays, so there is a picture to record.
  ASSERT_TRUE(main_->VidCap->DVCommand(0));
  rec_->calls.clear();
  main_->ToggleRecording();
  // The recording's prefix is set for the call that names it and the
  // user's put back at once.
  EXPECT_EQ(rec_->calls,
            (std::vector<std::string>{"SetStoragePath", "StopPreview", "Prefix File", "StartRecording", "Prefix File"}));
  EXPECT_EQ(main_->VidCap->StoragePath(), g.DV_Path);
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_EQ(main_->btnDVStart->Caption(), "Stop");
  EXPECT_FALSE(g.AlarmRecording) << "only the other-devices mode counts as an alarm recording";
  EXPECT_TRUE(boxes_.shown.empty()) << "a first run records into the Default album without a word";
  rec_->calls.clear();
  main_->btnDVStart->Click();
  EXPECT_EQ(rec_->calls, (std::vector<std::string>{"Prefix File", "StopRecording", "Prefix File", "RecordOnMotionOff"}));
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());

  // A start the component refuses leaves the window previewing.
  rec_->recordAnswer = false;
  rec_->calls.clear();
  main_->ToggleRecording();
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(rec_->calls.back(), "StartPreview");
  EXPECT_EQ(main_->btnDVStart->Caption(), "Start");
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
}

// Stop pressed while the start still prepares the capture file: the
// recording that then starts is stopped, and the window says so.
TEST_F(CaptureControlTest, StopPressedWhileTheStartIsUnderWayStopsThatRecording) {
  GlobalVars().MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  rec_->whileStarting = [this] { main_->btnODStart->Click(); };
  rec_->calls.clear();
  main_->btnODStart->Click();
  const auto& calls = rec_->calls;
  const auto start = std::find(calls.begin(), calls.end(), "StartRecording");
  ASSERT_NE(start, calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopRecording"), 1);
  EXPECT_NE(std::find(start, calls.end(), "StopRecording"), calls.end()) << "stopped before it started";
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  // The next press starts a recording again.
  main_->btnODStart->Click();
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_EQ(main_->btnODStart->Caption(), "Stop");
  main_->btnODStart->Click();
}

// Disconnect during a recording ends it, and with it the free-space
// watch and the alarm's recording.
TEST_F(CaptureControlTest, DisconnectDuringARecordingEndsItsFreeSpaceWatch) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  ASSERT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  ASSERT_TRUE(g.AlarmRecording);
  rec_->stopAnswer = rec_->startAnswer = true;
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 2);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_FALSE(g.AlarmRecording);
  EXPECT_FALSE(main_->VidCap->RecordingOnMotion_Enabled());
  // Connect brings the preview back; the next Start records again.
  main_->ActionDisconnect->Execute();
  EXPECT_EQ(main_->CaptureState, 0);
  main_->btnODStart->Click();
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_TRUE(main_->timerFreeSpaceDetection->Enabled());
  main_->btnODStart->Click();
}

TEST_F(CaptureControlTest, AMissingAlbumIsToldAndTheRecordingGoesToDefault) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  struct Case {
    forms::TAction* TfrmMain::*action;
    String TGlobalVarsFields::*album;
    String TGlobalVarsFields::*fallback;
    std::string caption;
  };
  for (const Case& c : {Case{&TfrmMain::ActionDVCapture, &TGlobalVarsFields::DV_Path, &TGlobalVarsFields::DVDefaultPath,
                             "Information"},
                        Case{&TfrmMain::ActionTVTunerCapture, &TGlobalVarsFields::TV_Path,
                             &TGlobalVarsFields::TVDefaultPath, "Information"},
                        Case{&TfrmMain::ActionOtherDeviceCapture, &TGlobalVarsFields::OD_Path,
                             &TGlobalVarsFields::ODDefaultPath, "Warning"}}) {
    (main_->*c.action)->Execute();
    // A DV tape records only while it plays.
    if (c.action == &TfrmMain::ActionDVCapture) {
      ASSERT_TRUE(main_->VidCap->DVCommand(0));
    }
    g.*c.album = root_ + "/gone/";
    boxes_.shown.clear();
    main_->ToggleRecording();
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.caption;
    EXPECT_EQ(boxes_.shown[0].text, "StoragePath Not Exist.\rIt will use the default path");
    EXPECT_EQ(boxes_.shown[0].caption, c.caption);
    EXPECT_EQ(boxes_.shown[0].flags, win::MB_OK | win::MB_ICONWARNING);
    EXPECT_EQ(g.*c.album, g.*c.fallback);
    EXPECT_EQ(main_->VidCap->StoragePath(), g.*c.fallback);
    EXPECT_EQ(main_->cmbPath->ItemIndex(), 1);
    main_->ToggleRecording();
  }
}

// The recording is named from the alarm folder of the day; the user's
// snapshot prefix and album are back once it has its name, so neither the
// settings file nor the next snapshot takes the alarm's.
TEST_F(CaptureControlTest, WithMotionDetectionOnTheOtherDevicesModeRecordsIntoTheDaysAlarmFolder) {
  TGlobalVars& g = GlobalVars();
  g.MinFreeSpace = 0;
  main_->ActionOtherDeviceCapture->Execute();
  main_->VidCap->SetAutoFilePrefix("Snap");
  main_->cekBoxMotionDetection->SetChecked(true);
  rec_->startedAs.clear();
  main_->ToggleRecording();
  EXPECT_TRUE(g.AlarmRecording);
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  main_->ToggleRecording();
  EXPECT_FALSE(g.AlarmRecording);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  // The next start by hand without the detector is an ordinary one.
  main_->cekBoxMotionDetection->SetChecked(false);
  main_->ToggleRecording();
  main_->ToggleRecording();
  EXPECT_EQ(rec_->startedAs, (std::vector<std::string>{g.TodayAlarmVideoPath + " AlarmVideoFile", g.OD_Path + " File"}));
  EXPECT_EQ(main_->VidCap->StoragePath(), g.OD_Path);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Snap");
  EXPECT_EQ(ReadCaptureSettings(*main_->VidCap).AutoFilePrefix, "Snap") << "what the settings file keeps";
}

TEST_F(CaptureControlTest, AStartedRecordingAsksForItsCompanionPicture) {
  main_->ActionOtherDeviceCapture->Execute();
  rec_->calls.clear();
  main_->VidCapRecordingStarted(nullptr, "/v/File0001.avi");
  EXPECT_EQ(rec_->calls, std::vector<std::string>{"CaptureFrameTo 2 /v/File0001.jpg"});
  EXPECT_EQ(main_->RecordingFileName, "/v/File0001.avi");
  EXPECT_EQ(main_->btnODStart->Caption(), "Stop");
}

// The picture beside a recording whose start was reported too late to ask
// for it (the component refused) is owed: asked for once frames flow
// again, under the recording's stamped name, and the video shows with it.
// A picture that could not be written is told in the hint window, whether
// it was asked for at the start or later.
TEST_F(CaptureControlTest, APictureRefusedAtTheRecordingsStartIsTakenOnceFramesFlowAgain) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string dir = root_ + "/album/";
  main_->VidCap->SetStoragePath(dir);
  clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0));
  const std::string video = dir + "File0001-240308_140509.avi", picture = dir + "File0001-240308_140509.jpg";
  struct Case {
    const char* name;
    bool written;
  } cases[] = {{"written", true}, {"not written", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    WriteFile(dir + "File0001.avi", "video");
    rec_->frameAnswer = false;
    main_->VidCapRecordingStarted(nullptr, dir + "File0001.avi");
    rec_->frameAnswer.reset();
    main_->VidCapRecordingCompleted(nullptr, dir + "File0001.avi", true);
    ASSERT_TRUE(std::filesystem::exists(video));
    rec_->calls.clear();
    main_->VidCapPreviewStarted(nullptr);
    EXPECT_TRUE(Called("CaptureFrameTo 2 " + picture)) << ::testing::PrintToString(rec_->calls);
    const int32_t slots = main_->imvViewer->GetImageCount();
    const std::string hints = HintLines();
    if (c.written) WriteFile(picture, "picture");
    main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, picture, c.written);
    EXPECT_EQ(main_->imvViewer->GetImageCount(), slots + (c.written ? 1 : 0));
    EXPECT_EQ(HintLines().find("No picture could be saved beside the recording as " + picture) != std::string::npos,
              !c.written)
        << HintLines();
    // Owed once only.
    rec_->calls.clear();
    main_->VidCapPreviewStarted(nullptr);
    EXPECT_FALSE(Called("CaptureFrameTo 2 " + picture));
  }
  // Asked for at the start, then not written: told too, once the
  // recording is there.
  main_->VidCapRecordingStarted(nullptr, dir + "File0002.avi");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, dir + "File0002.jpg",
                                     false);
  WriteFile(dir + "File0002.avi", "video");
  main_->VidCapRecordingCompleted(nullptr, dir + "File0002.avi", true);
  EXPECT_NE(HintLines().find("No picture could be saved beside the recording as " + dir + "File0002.jpg"),
            std::string::npos)
      << HintLines();
}

TEST_F(CaptureControlTest, AFinishedRecordingAndItsCompanionGetTheDateTimeStamp) {
  EXPECT_EQ(StampedFileName("/a/file0001.asf", rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0)),
            "/a/file0001-240308_140509.asf");
  EXPECT_EQ(CompanionPictureOf("/a/file0001-240308_140509.asf"), "/a/file0001-240308_140509.jpg");
  main_->ActionOtherDeviceCapture->Execute();
  const std::string dir = root_ + "/album/";
  clock_.clock().SetNow(rtl::EncodeDateTime(2024, 3, 8, 14, 5, 9, 0));
  struct Case {
    bool success, companion;
    std::vector<std::string> after;
  };
  for (const Case& c : {Case{true, true, {"file0001-240308_140509.asf", "file0001-240308_140509.jpg"}},
                        // Without its picture the video is renamed all the same.
                        Case{true, false, {"file0001-240308_140509.asf"}},
                        // A recording that did not complete keeps its name.
                        Case{false, true, {"file0001.asf", "file0001.jpg"}}}) {
    std::filesystem::remove_all(dir);
    WriteFile(dir + "file0001.asf", "video");
    if (c.companion) WriteFile(dir + "file0001.jpg", "picture");
    main_->VidCapRecordingCompleted(nullptr, dir + "file0001.asf", c.success);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after) << c.success << c.companion;
  }
  // A name already taken is never overwritten.
  std::filesystem::remove_all(dir);
  WriteFile(dir + "file0001.asf", "new");
  WriteFile(dir + "file0001-240308_140509.asf", "old");
  main_->VidCapRecordingCompleted(nullptr, dir + "file0001.asf", true);
  EXPECT_EQ(apptest::ReadFile(dir + "file0001-240308_140509.asf"), "old");
  EXPECT_EQ(apptest::ReadFile(dir + "file0001.asf"), "new");
}

TEST_F(CaptureControlTest, ThePreviewComesBackAfterTheRecordingUnlessARencodingFollows) {
  main_->ActionOtherDeviceCapture->Execute();
  GlobalVars().AlarmRecording = true;
  struct Case {
    capture::TCompressionMode mode;
    capture::TRecordingMethod method;
    bool reencoded;  // the component ends a re-encoding before the recording
    bool restarts;
  };
  for (const Case& c : {Case{capture::cm_NoCompression, capture::rm_AVI, false, true},
                        Case{capture::cm_CompressOnTheFly, capture::rm_AVI, false, true},
                        Case{capture::cm_CompressAfterRecording, capture::rm_AVI, true, false},
                        // Nothing recorded, or the job never ran: nothing else
                        // brings the preview back.
                        Case{capture::cm_CompressAfterRecording, capture::rm_AVI, false, true},
                        // ASF is compressed while it is written: no re-encoding follows.
                        Case{capture::cm_CompressAfterRecording, capture::rm_ASF, false, true}}) {
    main_->VidCap->SetCompressionMode(c.mode);
    main_->VidCap->SetRecordingMethod(c.method);
    if (c.reencoded) {
      main_->VidCapReencodingStarted(nullptr, root_ + "/none.rec", root_ + "/none.avi");
      main_->VidCapReencodingCompleted(nullptr, root_ + "/none.rec", root_ + "/none.avi", true);
    }
    rec_->calls.clear();
    main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
    EXPECT_EQ(Called("StartPreview"), c.restarts) << c.mode << " " << c.method;
    EXPECT_TRUE(Called("RecordOnMotionOff"));
    EXPECT_FALSE(GlobalVars().AlarmRecording);
  }
  // A recording ended by leaving the mode brings no preview to the browser.
  main_->VidCap->SetCompressionMode(capture::cm_NoCompression);
  main_->ActionFileBrowse->Execute();
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
  main_->VidCapReencodingCompleted(nullptr, root_ + "/none.rec", root_ + "/none.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

TEST_F(CaptureControlTest, ReencodingShowsItsProgressAndDeletesTheCaptureFileOnlyOnSuccess) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string rec = root_ + "/VidCap1.rec";
  for (bool success : {false, true}) {
    WriteFile(rec, "capture");
    main_->VidCapReencodingStarted(nullptr, rec, root_ + "/File0001.avi");
    TfrmWaiting* window = main_->ReencodingWaitingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(main_->Enabled());
    // At the right edge of the screen, off the main window's picture: an
    // alarm recording's end must not cover the picture each time.
    const forms::TRect work = forms::Screen->WorkAreaRect(), shown = window->BoundsRect(), main = main_->BoundsRect();
    EXPECT_EQ(shown.right, work.right);
    EXPECT_TRUE(shown.left >= main.right || shown.top >= main.bottom || shown.bottom <= main.top)
        << "over the main window at " << shown.left << "," << shown.top;
    capture::TProgressInfo progress;
    progress.Percent = 42;
    main_->VidCapReencodingProgress(nullptr, progress);
    EXPECT_EQ(window->pnlWaiting()->Caption(), "42%  completed...");
    rec_->calls.clear();
    main_->VidCapReencodingCompleted(nullptr, rec, root_ + "/File0001.avi", success);
    EXPECT_EQ(std::filesystem::exists(rec), !success) << success;
    EXPECT_TRUE(Called("StartPreview"));
    EXPECT_TRUE(main_->Enabled());
    EXPECT_FALSE(window->Visible());
    EXPECT_EQ(main_->ReencodingWaitingWindow(), window) << "one window, kept";
  }
  // Disconnected meanwhile: the preview stays off.
  main_->CaptureState = 2;
  rec_->calls.clear();
  main_->VidCapReencodingCompleted(nullptr, rec, root_ + "/File0001.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

// However the re-encoding ends, its window closes and the program takes
// input again; a recording that got no frame is told as such and leaves
// neither a file nor a companion picture behind.
TEST_F(CaptureControlTest, EveryEndingOfTheReencodingClosesItsWindow) {
  main_->ActionOtherDeviceCapture->Execute();
  const std::string rec = root_ + "/File0001.rec", video = root_ + "/File0001.avi";
  struct Case {
    const char* ending;
    bool success, captureKept;
    std::string report, told;
  };
  const std::vector<Case> cases{
      {"success", true, false, "", ""},
      // The component's report names its internal capture file; the user
      // is told what happened instead.
      // Stopped before the webcam's first picture: no tape to speak of.
      {"no frames", false, false, "no frame reached the capture file " + rec,
       "Nothing was recorded: " + MSG_MAIN_STOPPEDBEFOREPICTURE + "."},
      {"unreadable capture", false, true, "source not found or not suitable", ""},
      {"encoder failure", false, true, "video compressor X not suitable", ""},
      {"cancelled", false, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    dialogs_.shown.clear();
    WriteFile(rec, "capture");
    WriteFile(CompanionPictureOf(video), "jpeg");
    main_->VidCapRecordingStarted(nullptr, video);
    main_->VidCapReencodingStarted(nullptr, rec, video);
    TfrmWaiting* window = main_->ReencodingWaitingWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Visible());
    if (!c.report.empty()) main_->VidCapLog(nullptr, capture::e_reencoding, "ERROR", c.report);
    if (c.success) WriteFile(video, "video");
    if (!c.captureKept && !c.success) std::filesystem::remove(rec);  // the component removed the empty capture
    main_->VidCapReencodingCompleted(nullptr, rec, video, c.success);
    main_->VidCapRecordingCompleted(nullptr, c.success ? video : c.captureKept ? rec : video, c.success);
    forms::Application->ProcessMessages();
    EXPECT_FALSE(window->Visible());
    EXPECT_TRUE(main_->Enabled());
    if (!c.told.empty()) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].message, c.told);
      EXPECT_FALSE(std::filesystem::exists(CompanionPictureOf(video))) << "a picture of nothing";
    }
    if (c.captureKept) {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_NE(dialogs_.shown[0].message.find("What was recorded is kept in"), std::string::npos);
    }
    for (const auto& e : std::filesystem::directory_iterator(root_))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
}

TEST_F(CaptureControlTest, SnapshotsGoThroughBurstModeFromTheButtonF2AndF3) {
  main_->ActionOtherDeviceCapture->Execute();
  auto key = [&](uint16_t vk) {
    rec_->calls.clear();
    win::SendMessage(main_->Handle(), win::WM_KEYDOWN, vk, 0);
    return rec_->calls;
  };
  const std::vector<std::string> jpeg{"BurstType 2", "BurstOn"};
  rec_->calls.clear();
  main_->btnODShotFrame->Click();
  EXPECT_EQ(rec_->calls, jpeg);
  EXPECT_EQ(key(win::VK_F2), jpeg);
  EXPECT_EQ(key(win::VK_F3), jpeg);
  GlobalVars().ShotImageType = false;
  EXPECT_EQ(key(win::VK_F3), (std::vector<std::string>{"BurstType 1", "BurstOn"}));
  // With the snapshot button disabled (stopped) F3 takes nothing.
  main_->SetCaptureButtons(2);
  EXPECT_TRUE(key(win::VK_F3).empty());
  // The rename command keeps F3 in the browser only.
  EXPECT_FALSE(main_->ActionRename->Enabled());
  main_->ActionFileBrowse->Execute();
  EXPECT_TRUE(main_->ActionRename->Enabled());
}

TEST_F(CaptureControlTest, EachTapeCommandSendsItsOwnNumber) {
  main_->ActionDVCapture->Execute();
  for (int i = 0; i < 16; ++i) {
    rec_->calls.clear();
    main_->mniDVCommands[i]->Click();
    EXPECT_EQ(rec_->calls, std::vector<std::string>{"DVCommand " + std::to_string(i)});
  }
}

}  // namespace

namespace {

// Timed snapshots switched on in the settings file run from the start, at
// the file's interval.
class AutoShotTest : public MainWindowTest {};

TEST_F(AutoShotTest, TimedSnapshotsRunFromTheStartAtTheirInterval) {
  PlugStandardSet();
  WriteFile(exe_ + "Capture.ini", "[Shot]\nAutoShotFrameInterval=3\nShotImageType=0\n[Capture]\nEnableAutoShotFrame=1\n");
  Start();
  EXPECT_TRUE(main_->tmrAutoShotFrame->Enabled());
  EXPECT_EQ(main_->tmrAutoShotFrame->Interval(), 3000u);
  main_->ActionOtherDeviceCapture->Execute();
  auto shots = [&] {
    return std::count(rec_->calls.begin(), rec_->calls.end(), std::string("CaptureFrameTo 1 "));
  };
  rec_->calls.clear();
  clock_.Advance(2999);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 0);
  clock_.Advance(1);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 1);
  // Stopped, or outside the capture modes, no picture is taken.
  main_->CaptureState = 2;
  clock_.Advance(3000);
  forms::Application->ProcessMessages();
  main_->CaptureState = 0;
  main_->ActionFileBrowse->Execute();
  clock_.Advance(3000);
  forms::Application->ProcessMessages();
  EXPECT_EQ(shots(), 1);
}

}  // namespace

namespace {

// Half size of an odd picture: 101 x 51 at 50 % covers 50 x 26 pixels
// (halves to the even neighbour), and its key colour lets the camera's
// picture through.
TEST_F(MainWindowOverlayTest, AHalfSizeOverlayCoversItsRoundedSizeAndKeepsTheKeyColourTransparent) {
  sim_->PlugIn(mg::sim::CameraOptions{}, "Cam");
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetPixelFormat(forms::pf24bit);
  picture->SetSize(101, 51);
  // The left half blue, which the bottom-left pixel makes the key colour.
  picture->Canvas()->Brush()->SetColor(forms::clBlue);
  picture->Canvas()->FillRect(forms::Rect(0, 0, 50, 51));
  picture->Canvas()->Brush()->SetColor(forms::clRed);
  picture->Canvas()->FillRect(forms::Rect(50, 0, 101, 51));
  capture::TVcEngine& e = PreviewOneFrameWithOverlay(picture, 50, true);
  ASSERT_EQ(e.State, capture::es_Preview);
  EXPECT_EQ(RenderedPixel(e, 79, 45), 0xFF0000u);  // the last column and row of 50 x 26
  EXPECT_EQ(RenderedPixel(e, 60, 20), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 80, 45), 0xFF0000u);
  EXPECT_NE(RenderedPixel(e, 79, 46), 0xFF0000u);
  for (auto [x, y] : {std::pair{30, 20}, std::pair{40, 30}, std::pair{50, 45}})
    EXPECT_NE(RenderedPixel(e, x, y), 0x0000FFu) << x << "," << y;
}

}  // namespace

namespace {

TEST_F(MainWindowTest, TheOverlayPictureGoesWithTheWindowsBeforeTheWindowSystem) {
  Start();
  auto picture = std::make_shared<forms::TBitmap>();
  picture->SetSize(4, 4);
  std::weak_ptr<forms::TBitmap> watch = picture;
  GlobalVars().OverlayBitmap = std::move(picture);
  EndProgram();
  EXPECT_TRUE(watch.expired());
}

}  // namespace

namespace {

// A folder no file can be made in, whoever runs the test: a read-only bind
// mount for root (whom permissions do not stop), else a folder without
// write permission.
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    if (::geteuid() == 0) {
      const std::string q = "'" + path + "'";
      mounted_ = std::system(("mount --bind " + q + " " + q + " 2>/dev/null && mount -o remount,ro,bind " + q +
                              " 2>/dev/null")
                                 .c_str()) == 0;
    } else {
      ::chmod(path.c_str(), 0555);
    }
  }
  ~ReadOnlyFolder() {
    if (!mounted_ || std::system(("umount '" + path_ + "'").c_str()) == 0) ::chmod(path_.c_str(), 0755);
  }
  // Empty when files can still be made there (no way to forbid it here).
  std::string Reason() const {
    String why;
    return FolderWritable(path_, &why) ? std::string() : why;
  }

private:
  std::string path_;
  bool mounted_ = false;
};

// The program's folders, copied as an installation lays them out below
// `share`, with the program in `bin` (which may be the same folder).
void InstallProgramFolders(const std::string& share) {
  std::filesystem::create_directories(share);
  for (const char* folder : {"skin", "Lang"})
    std::filesystem::copy(std::string(VORIX_SOURCE_DIR) + "/assets/" + folder, share + folder,
                          std::filesystem::copy_options::recursive);
}

// Where the program cannot keep the user's files beside itself (installed
// under a prefix, or in a folder the user cannot write), the first start
// tells where they went, the settings come back from there at the next
// start, and that start says nothing.
TEST_F(MainWindowTest, FilesAwayFromTheProgramAreToldOnceAndKeptAcrossARestart) {
  setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
  struct Case {
    const char* what;
    std::string bin, share;
    bool readOnly;
  };
  const std::vector<Case> cases = {
      {"installed", root_ + "/usr/bin/", root_ + "/usr/share/vorix/", false},
      {"read-only copy", root_ + "/ro/", root_ + "/ro/", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(home_ + "/.config/vorix");
    std::filesystem::remove_all(home_ + "/state");
    std::filesystem::create_directories(c.bin);
    InstallProgramFolders(c.share);
    std::optional<ReadOnlyFolder> locked;
    if (c.readOnly) {
      locked.emplace(c.bin);
      if (locked->Reason().empty()) continue;  // nothing here can forbid writing
    }
    dialogs_.shown.clear();
    main_ = StartProgram(c.bin, false);
    main_->Show();
    clock_.Advance(500);
    forms::Application->ProcessMessages();
    ASSERT_EQ(dialogs_.shown.size(), 1u) << c.what;
    // News of where the files go, not a warning of something wrong.
    EXPECT_EQ(dialogs_.shown[0].caption, "Information") << c.what;
    const std::string& text = dialogs_.shown[0].message;
    EXPECT_NE(text.find(home_ + "/.config/vorix/"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(home_ + "/state/vorix/"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(GlobalVars().StoragePath), std::string::npos) << c.what << ": where the recordings go: " << text;
    EXPECT_TRUE(IsDir(home_ + "/state/vorix/Log/")) << c.what;
    GlobalVars().Sensitivity = 4;
    main_->ActionClose->Execute();
    EndProgram();
    win::MSG quit;
    while (win::PeekMessageA(&quit, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    EXPECT_FALSE(std::filesystem::exists(c.bin + "Capture.ini")) << c.what;
    ASSERT_TRUE(std::filesystem::exists(home_ + "/.config/vorix/Capture.ini")) << c.what;

    dialogs_.shown.clear();
    main_ = StartProgram(c.bin, false);
    main_->Show();
    clock_.Advance(500);
    forms::Application->ProcessMessages();
    EXPECT_TRUE(dialogs_.shown.empty()) << c.what << ": " << (dialogs_.shown.empty() ? "" : dialogs_.shown[0].message);
    EXPECT_EQ(GlobalVars().Sensitivity, 4) << c.what;
    EndProgram();
  }
}

class CaptureTroubleTest : public CaptureControlTest {
protected:
  void SetUp() override {
    CaptureControlTest::SetUp();
    GlobalVars().MinFreeSpace = 0;
    main_->ActionOtherDeviceCapture->Execute();
    dialogs_.shown.clear();
    rec_->calls.clear();
  }
  std::string Told(size_t i = 0) const { return i < dialogs_.shown.size() ? dialogs_.shown[i].message : "<nothing>"; }
};

TEST_F(CaptureTroubleTest, ASnapshotThatWasNotWrittenIsToldWithItsFolderAndGetsNoSlot) {
  ReadOnlyFolder folder(root_ + "/ro");
  const std::string why = folder.Reason();
  if (why.empty()) GTEST_SKIP() << "no folder can be made read-only here";
  const int32_t slots = main_->imvViewer->GetImageCount();
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "Cannot create file");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root_ + "/ro/File1.jpg",
                                     false);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].caption, "Warning");
  EXPECT_EQ(Told(), "The snapshot could not be saved in the folder " + root_ + "/ro/: " + why + ".");
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots) << "a slot for a file that is not there";
  EXPECT_TRUE(Called("BurstOff")) << "the burst goes on failing";

  // Where the folder takes files the component's own reason is told (a
  // full disk, a name too long).
  dialogs_.shown.clear();
  main_->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "Cannot create file \"x\". No space left");
  main_->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root_ + "/File2.jpg",
                                     false);
  EXPECT_EQ(Told(), "The snapshot could not be saved in the folder " + root_ + "/: Cannot create file \"x\". No "
                    "space left.");
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots);
}

TEST_F(CaptureTroubleTest, ARecordingIsRefusedWithTheFolderAndTheReasonWhenNothingCanBeWrittenThere) {
  TGlobalVars& g = GlobalVars();
  ReadOnlyFolder folder(root_ + "/album");
  const std::string why = folder.Reason();
  WriteFile(root_ + "/plainfile", "x");
  struct Case {
    const char* what;
    std::string album, fallback, told;
  } cases[] = {
      {"a read-only album", root_ + "/album/", g.ODDefaultPath, root_ + "/album/"},
      // The Default album cannot be made: no promise of "the default path".
      {"a missing album and no Default", root_ + "/gone/", root_ + "/plainfile/Default/",
       root_ + "/plainfile/Default/"},
  };
  for (const Case& c : cases) {
    if (c.told == root_ + "/album/" && why.empty()) {
      continue;
    }
    g.OD_Path = c.album;
    g.ODDefaultPath = c.fallback;
    dialogs_.shown.clear();
    boxes_.shown.clear();
    rec_->calls.clear();
    main_->btnODStart->Click();
    EXPECT_FALSE(Called("StartRecording")) << c.what;
    EXPECT_EQ(main_->CaptureState, 0) << c.what;
    EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled()) << c.what;
    EXPECT_TRUE(boxes_.shown.empty()) << c.what << ": " << (boxes_.shown.empty() ? "" : boxes_.shown[0].text);
    ASSERT_EQ(dialogs_.shown.size(), 1u) << c.what;
    EXPECT_EQ(Told().rfind("Cannot record into the folder " + c.told + ": ", 0), 0u) << Told();
    const bool readOnly = c.told == root_ + "/album/";
    if (readOnly) {
      EXPECT_NE(Told().find(why), std::string::npos) << Told();
    }
    EXPECT_EQ(Told().find("Not a directory") != std::string::npos, !readOnly) << Told();
  }
}

TEST_F(CaptureTroubleTest, ARecordingTheComponentRefusesIsToldWithItsReason) {
  rec_->recordAnswer = false;
  rec_->onCall = [this](const std::string& call) {
    if (call == "StartRecording") {
      // The cause comes first, the step that gave up last; the same error
      // twice is told once.
      main_->VidCapLog(nullptr, capture::e_video_compressor_not_suitable, "ERROR",
                       "video compressor DV Video Encoder not suitable");
      main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
      main_->VidCapLog(nullptr, capture::e_failed_to_start_recording, "ERROR", "failed to start Recording");
    }
    // The preview that comes back after the refusal is not the reason.
    if (call == "StartPreview")
      main_->VidCapLog(nullptr, capture::e_failed_to_start_preview, "ERROR", "failed to start preview");
  };
  main_->btnODStart->Click();
  rec_->onCall = nullptr;
  EXPECT_EQ(main_->CaptureState, 0);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(),
            "The recording could not start: video compressor DV Video Encoder not suitable; failed to start "
            "Recording.");
  main_->TakeComponentReport();
  // Warnings and reports of other threads' noise stand for no reason.
  main_->VidCapLog(nullptr, capture::w_information, "WARNING", "just so");
  EXPECT_EQ(main_->TakeComponentReport(), "");
}

TEST_F(CaptureTroubleTest, ALostDeviceIsToldAndNothingWaitsForItsPicture) {
  TGlobalVars& g = GlobalVars();
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  main_->VidCapDeviceLost(nullptr);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(), "The capture device " + g.ODVideoDeviceName + " was disconnected.\rConnect it again, then "
                    "press Connect.");
  EXPECT_FALSE(g.ODVideoDeviceName.empty());
  EXPECT_EQ(main_->CaptureState, 2);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  EXPECT_FALSE(g.AlarmRecording);
  // The recording the component ended finishes without a preview against
  // the missing device.
  rec_->calls.clear();
  main_->VidCapRecordingCompleted(nullptr, root_ + "/none.avi", true);
  EXPECT_FALSE(Called("StartPreview"));
}

TEST_F(CaptureTroubleTest, AFullDiskStopsTheRecordingAndNamesItsFolder) {
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  main_->VidCapDiskFull(nullptr);
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
  // Told from the message loop, not inside the component's event.
  EXPECT_TRUE(dialogs_.shown.empty());
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told().rfind("The disk that holds " + main_->VidCap->StoragePath() + " is full", 0), 0u) << Told();
  // A start the component refused for space was told where it was refused.
  dialogs_.shown.clear();
  main_->VidCapDiskFull(nullptr);
  forms::Application->ProcessMessages();
  EXPECT_TRUE(dialogs_.shown.empty());
}

// The disk fills while the recording runs: the component stops it, then
// ends it with its capture file. The recording is kept, stamped, its
// picture beside it and in the column before the user has read a word,
// and the user is told once: the full disk and where the recording is.
TEST_F(CaptureTroubleTest, ARecordingCutByAFullDiskIsKeptListedAndToldOnce) {
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  const std::string album = IncludeBackslash(main_->VidCap->StoragePath());
  const std::string rec = album + "VidCap.rec";
  WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + "frames");
  WriteFile(album + "VidCap.jpg", "picture");
  main_->VidCapRecordingStarted(nullptr, rec);
  const int32_t slots = main_->imvViewer->GetImageCount();
  main_->VidCapLog(nullptr, capture::e_disk_full, "ERROR", "disk full!");
  main_->VidCapDiskFull(nullptr);
  main_->VidCapRecordingCompleted(nullptr, rec, false);
  EXPECT_TRUE(dialogs_.shown.empty()) << "told inside the component's event: " << Told();
  EXPECT_FALSE(std::filesystem::exists(rec));
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(album))
    if (e.path().extension() == ".avi") kept = e.path().string();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(apptest::ReadFile(CompanionPictureOf(kept)), "picture") << "the picture did not follow the recording";
  EXPECT_EQ(main_->imvViewer->GetImageCount(), slots + 1) << "the column does not list the recording";
  forms::Application->ProcessMessages();
  ASSERT_EQ(dialogs_.shown.size(), 1u) << Told(1);
  EXPECT_EQ(Told(), "The disk that holds " + main_->VidCap->StoragePath() + " is full: the recording was stopped.\r"
                    "What was recorded up to then is kept in " + kept + ".");
  EXPECT_EQ(HintLines().find("full"), std::string::npos) << "told again in the hint window: " << HintLines();
}

TEST_F(CaptureTroubleTest, ARecordingThatCouldNotBeFinishedIsKeptUnderANameOfItsOwn) {
  const std::string rec = root_ + "/VidCap.rec";
  WriteFile(rec, std::string("RIFF\x10\0\0\0AVI LIST", 16) + "frames");
  main_->VidCapLog(nullptr, capture::e_failed_to_render_file, "ERROR", "cannot write the final file");
  main_->VidCapRecordingCompleted(nullptr, rec, false);
  forms::Application->ProcessMessages();
  EXPECT_FALSE(std::filesystem::exists(rec)) << "the next recording would write over it";
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    if (e.path().extension() == ".avi") kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::path(kept[0]).filename().string().rfind("VidCap-", 0), 0u) << kept[0];
  EXPECT_EQ(apptest::ReadFile(kept[0]).size(), 22u);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(Told(), "The recording could not be finished: cannot write the final file.\rWhat was recorded is "
                    "kept in " + kept[0] + ".");
}

// What a recording killed with its program left: its capture file with
// the sizes still open, no index, the last frame half written. The next
// start finishes each and keeps it under its stamped name with its
// picture, the picture made from its first frame when the program died
// before taking it or while writing it; a capture file that holds no frame
// goes.
TEST_F(MainWindowTest, CutRecordingsAreFinishedAndKeptWithTheirPictures) {
  VORIX_NEED_TOOL(testtools::OnPath("ffmpeg") && testtools::OnPath("ffprobe") && testtools::OnPath("compare"),
                  "ffmpeg and ImageMagick");
  const std::string whole = root_ + "/whole.avi";
  bool ok = false;
  mg::fftest::Run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 3 "
                  "-c:v mjpeg -q:v 3 -c:a pcm_s16le '" + whole + "'",
                  &ok);
  ASSERT_TRUE(ok);
  const std::string bytes = apptest::ReadFile(whole);
  const size_t movie = bytes.find("movi");
  ASSERT_NE(movie, std::string::npos);
  // Cut within the movie list, its sizes left as the muxer leaves them
  // while it writes.
  auto cut = [&](size_t at) {
    std::string b = bytes.substr(0, at);
    b.replace(4, 4, "\xFF\xFF\xFF\xFF");
    b.replace(movie - 4, 4, "\xFF\xFF\xFF\xFF");
    return b;
  };
  // The picture taken while the recording ran.
  mg::fftest::Run("convert -size 32x24 xc:'#e01010' -quality 90 '" + root_ + "/taken.jpg'", &ok);
  ASSERT_TRUE(ok);
  const std::string taken = apptest::ReadFile(root_ + "/taken.jpg");
  struct Case {
    const char* what;
    std::string capture;
    std::string picture;  // what the program wrote of it before it died
    bool kept;
  } cases[] = {
      {"with its picture", cut(movie + (bytes.size() - movie) * 3 / 5), taken, true},
      {"killed before its picture was taken", cut(movie + (bytes.size() - movie) / 2), "", true},
      {"killed while its picture was written", cut(movie + (bytes.size() - movie) / 2), taken.substr(0, 200), true},
      {"killed before its first frame", cut(movie + 4), "", false},
      {"an empty capture file", std::string(), taken, false},
  };
  std::vector<std::string> roots;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string album = root_ + "/case" + std::to_string(i) + "/Default/";
    roots.push_back(root_ + "/case" + std::to_string(i) + "/");
    WriteFile(album + "VidCap.rec", cases[i].capture);
    if (!cases[i].picture.empty()) WriteFile(album + "VidCap.jpg", cases[i].picture);
  }
  const std::vector<std::string> kept = RecoverCutRecordings(roots, 90);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string album = roots[i] + "Default/";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(album)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    if (!c.kept) {
      EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
      continue;
    }
    ASSERT_EQ(files.size(), 2u);
    const std::string video = album + files[0];
    EXPECT_EQ(files[0].rfind("VidCap-", 0), 0u) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".avi");
    EXPECT_EQ(files[1], files[0].substr(0, files[0].size() - 4) + ".jpg");
    EXPECT_NE(std::find(kept.begin(), kept.end(), video), kept.end()) << "not among the names told";
    EXPECT_EQ(mg::fftest::Run("ffmpeg -v error -i '" + video + "' -f null - 2>&1"), "") << "ffmpeg while decoding";
    const std::string picture = CompanionPictureOf(video);
    if (c.picture == taken) {
      EXPECT_EQ(apptest::ReadFile(picture), taken);
      continue;
    }
    // The video's own first frame as ffmpeg decodes it, near as a JPEG
    // with its colours halved can be; a later frame is far from it.
    EXPECT_EQ(mg::fftest::Run("identify -format '%m %wx%h' '" + picture + "'"), "JPEG 160x120");
    auto distance = [&](int frame) {
      const std::string png = roots[i] + "frame" + std::to_string(frame) + ".png";
      mg::fftest::Run("ffmpeg -v error -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(frame) +
                      ")' -frames:v 1 '" + png + "'");
      const std::string rmse = mg::fftest::Run("(compare -metric RMSE '" + picture + "' '" + png + "' null: 2>&1)");
      const size_t open = rmse.find('(');
      return open == std::string::npos ? 1.0 : std::stod(rmse.substr(open + 1));
    };
    const double first = distance(0), later = distance(10);
    EXPECT_LT(first, 0.1) << "not the video's first frame";
    EXPECT_LT(first * 2, later) << "nearer a later frame than the first";
  }
  EXPECT_EQ(kept.size(), 3u);
}

TEST_F(CaptureTroubleTest, ProblemsFoundWhileOneIsToldGoToTheHintWindow) {
  rec_->onCall = nullptr;
  // The first box is up while the second problem comes.
  struct Nested : forms::TDialogPresenter {
    TfrmMain* main;
    std::string root;
    std::vector<std::string> shown;
    int ShowDialog(forms::TCustomForm* d) override {
      shown.push_back(d->Caption());
      if (shown.size() == 1) {
        main->VidCapLog(nullptr, capture::e_failed_to_create_file, "ERROR", "no device to take it from");
        main->VidCapFrameCaptureCompleted(nullptr, capture::TFrameData{}, capture::fc_JpegFile, root + "/F.jpg", false);
      }
      return forms::mrOk;
    }
  } nested;
  nested.main = main_;
  nested.root = root_;
  forms::ScopedDialogPresenter scoped(&nested);
  main_->VidCapDeviceLost(nullptr);
  EXPECT_EQ(nested.shown.size(), 1u);
  EXPECT_NE(HintLines().find("The snapshot could not be saved in the folder " + root_ + "/"), std::string::npos)
      << HintLines();
}

TEST_F(CaptureTroubleTest, ABrokenLanguageFileGivesNoPrefixThatCannotStartAFileName) {
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {{"Datei", "Datei"}, {"Fi/le", "File"}, {"..", "File"}, {"a\x01z", "File"}};
  for (const Case& c : cases) {
    WriteFile(exe_ + "Lang/broken.ini", std::string("[LANGRES]\nIDS_SETTING_SHOTFRAME_FILEPREFIX=") + c.text + "\n");
    LoadLanguage(exe_ + "Lang/broken.ini");
    EXPECT_EQ(FilePrefix(), c.prefix) << c.text;
  }
  RestoreEnglishTexts();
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

// The window's outline is the skin picture's alone: the skin's key colour
// delivered by a camera into the live video stays on the screen, while the
// skin's own keyed corners stay outside the window.
TEST_F(MainWindowTest, KeyColouredVideoStaysOpaqueAndTheOutlineComesFromTheSkin) {
  std::filesystem::copy(std::string(VORIX_SOURCE_DIR) + "/assets/skin", exe_ + "skin",
                        std::filesystem::copy_options::recursive);
  PlugStandardSet();
  Start();
  main_->Show();
  forms::Application->ProcessMessages();
  // Whatever window lies in the middle of the main window (the video's
  // place in the capture modes) gets a key-coloured area, as a renderer
  // painting a camera's frame gives it.
  win::RECT whole{};
  win::GetWindowRect(main_->Handle(), &whole);
  const win::HWND video = win::WindowFromPoint(win::POINT{whole.left + 320, whole.top + 240});
  ASSERT_TRUE(video == main_->Handle() || win::IsChild(main_->Handle(), video));
  // A frame with a key-coloured area, as the renderer paints it.
  win::POINT centre{whole.left + 320, whole.top + 240};
  win::ScreenToClient(video, &centre);
  win::HDC dc = win::GetDC(video);
  win::HBRUSH key = win::CreateSolidBrush(win::RGB(255, 0, 255));
  win::RECT area{centre.x - 20, centre.y - 15, centre.x + 20, centre.y + 15};
  win::FillRect(dc, &area, key);
  win::DeleteObject(key);
  win::ReleaseDC(video, dc);
  EXPECT_EQ(win::GetScreenPixel(whole.left + 320, whole.top + 240), win::RGB(255, 0, 255));
  EXPECT_EQ(win::GetScreenPixel(whole.left + 323, whole.top + 243), win::RGB(255, 0, 255));

  // The skin's rounded corner is keyed out by the window's shape.
  win::RECT window{};
  win::GetWindowRect(main_->Handle(), &window);
  const win::COLORREF corner = win::GetScreenPixel(window.left, window.top);
  EXPECT_NE(corner, win::RGB(255, 0, 255));
  EXPECT_NE(corner, win::GetScreenPixel(window.left + 20, window.top + 20)) << "the corner is the window's";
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
  const win::POINT p = button->ClientToScreen(forms::Point(button->Width() / 2, button->Height() / 2));
  win::InjectMouseMove(p.x, p.y);
  forms::Application->ProcessMessages();
  ASSERT_TRUE(forms::Application->ShowHint());
  ASSERT_TRUE(button->ShowHint());
  ASSERT_EQ(win::WindowFromPoint(p), button->Handle());
  for (int i = 0; i < 30 && !forms::ShownHintWindow(); ++i) {
    clock_.Advance(100);
    forms::Application->ProcessMessages();
  }
  forms::THintWindow* hint = forms::ShownHintWindow();
  ASSERT_NE(hint, nullptr) << "no tooltip after 3 s over the button";
  EXPECT_EQ(hint->Caption(), forms::GetShortHint(button->Hint()));
  EXPECT_TRUE(win::IsWindowVisible(hint->Handle()));
}

}  // namespace
