// The motion alarm in the main window started as the program starts it,
// against the simulated devices: the component's motion events start and
// stop alarm recordings through the window's own recording toggle, and a
// recording the user started with Start is left alone.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "alarms/MotionAlarm.h"
#include "alarms/MotionDetection.h"
#include "app/AlarmWorkers.h"
#include "app/MainUnit.h"
#include "app/Program.h"
#include "app/tests/SimProgramTest.h"
#include "capture/VcDeviceManager.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/MsgDialogs.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Api.h"
#include "state/SettingsStore.h"
#include "state/tests/AppTestUtil.h"

namespace {

using namespace app;
using namespace state;

// Recordings are only counted: the component's own tests record for real.
class CountingCapture : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  ~CountingCapture() override {
    if (reporter.joinable()) reporter.join();
  }
  int starts = 0, stops = 0;
  std::string startedAs;
  // When set, a stop is reported finished from another thread, as the
  // component's worker reports it once its file is written.
  std::function<void()> onStopped;
  std::thread reporter;
  // Runs inside the next start or stop, as the messages the component
  // handles meanwhile do.
  std::function<void()> whileCalled;
  bool StartRecording() override {
    startedAs = VidCap()->StoragePath() + " " + VidCap()->AutoFilePrefix();
    if (auto inside = std::exchange(whileCalled, nullptr)) inside();
    return ++starts, true;
  }
  void StopRecording() override {
    if (auto inside = std::exchange(whileCalled, nullptr)) inside();
    ++stops;
    if (!onStopped) return;
    if (reporter.joinable()) reporter.join();
    // One recording, one report: a later stop finds nothing running.
    reporter = std::thread([report = std::exchange(onStopped, nullptr)] { rtl::TThread::Queue(nullptr, report); });
  }
};

// Answers every message box and dialog with OK, counting them.
// What the program does meanwhile, as a modal loop goes on delivering the
// camera's events, is up to the test.
class Answers : public forms::TMessageBoxPresenter, public forms::TDialogPresenter {
public:
  int shown = 0;
  String lastText;
  std::function<void()> whileShown;
  int MessageBox(win::HWND, const String& text, const String&, win::UINT) override {
    lastText = text;
    return Shown(), forms::IDOK;
  }
  int ShowDialog(forms::TCustomForm* dialog) override {
    for (int i = 0; i < dialog->ComponentCount(); ++i)
      if (dialog->Components(i)->Name() == "Message")
        lastText = static_cast<forms::TControl*>(dialog->Components(i))->Caption();
    return Shown(), forms::mrOk;
  }

private:
  void Shown() {
    ++shown;
    if (auto meanwhile = std::exchange(whileShown, nullptr)) meanwhile();
  }
};

class MainWindowAlarm : public apptest::SimProgramTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    mg::ff::RegisterFfmpegFilters();
    sim_ = mg::sim::SimDeviceProvider::Instance();
    sim_->Clear();
    sim_->Reset();
    mg::SystemDeviceEnum::AddProvider(sim_);
    main_ = StartProgram(exe_, false);
    auto c = std::make_unique<CountingCapture>(main_->VidCap);
    capture_ = c.get();
    main_->SetCapture(std::move(c));
    TGlobalVars& g = GlobalVars();
    g.MinFreeSpace = 0;
    g.bRecordVideo = true;
    g.bSavePicture = false;
    g.isMotionDetector = true;
    main_->ActionOtherDeviceCapture->Execute();
  }
  void TearDown() override {
    EndProgramAndUnplug();
    AppTest::TearDown();
  }
  void Motion(double ratio, uint64_t ms) {
    bool captureFrame = false;
    capture::TFrameData frame;
    if (ratio > 0)
      main_->VidCap->OnMotionDetected(main_->VidCap, ratio, frame, captureFrame);
    else
      main_->VidCap->OnMotionNotDetected(main_->VidCap, frame, captureFrame);
    clock_.Advance(ms);
  }

  rtl::ScopedVirtualClock clock_;
  Answers answers_;
  forms::ScopedDialogPresenter dialogs_{&answers_};
  forms::ScopedMessageBoxPresenter boxes_{&answers_};
  TfrmMain* main_ = nullptr;
  CountingCapture* capture_ = nullptr;
};

TEST_F(MainWindowAlarm, MotionRecordsIntoTheDaysAlarmFolderUntilItIsQuiet) {
  Motion(0.5, 20);
  EXPECT_EQ(capture_->starts, 1);
  EXPECT_EQ(main_->CaptureState, 1);
  EXPECT_TRUE(GlobalVars().AlarmRecording);
  EXPECT_EQ(capture_->startedAs, GlobalVars().TodayAlarmVideoPath + " AlarmVideoFile");
  EXPECT_EQ(main_->VidCap->StoragePath(), GlobalVars().OD_Path) << "the album is back for snapshots";
  EXPECT_TRUE(main_->MotionAlarm()->OwnsRecording());
  EXPECT_EQ(answers_.shown, 0);
  Motion(0, 5020);
  EXPECT_EQ(capture_->stops, 1);
  EXPECT_EQ(main_->CaptureState, 0);
}

// The alarm's recording is named from a prefix of its own and recorded
// past the native format; a save while its start or stop runs (the motion
// settings confirmed then) writes the user's own values: the file is what
// the next start reads after a crash.
TEST_F(MainWindowAlarm, ASaveWhileTheAlarmRecordingStartsOrStopsKeepsTheUsersValues) {
  main_->VidCap->SetAutoFilePrefix("Walk");
  main_->VidCap->SetRecordingInNativeFormat(true);
  struct Saved {
    String prefix;
    int32_t native = -1;
  };
  auto saveNow = [this](Saved& into) {
    return [this, &into] {
      main_->SaveConfirmedSettings();
      const rtl::TMemIniFile file(SettingsFileName());
      into = {file.ReadString("Shot", "ShotFrame", ""), file.ReadInteger("Capture", "EnableNativeFormat", -1)};
    };
  };
  Saved atStart, atStop;
  capture_->whileCalled = saveNow(atStart);
  Motion(0.5, 20);
  ASSERT_EQ(capture_->starts, 1);
  EXPECT_EQ(capture_->startedAs, GlobalVars().TodayAlarmVideoPath + " AlarmVideoFile");
  capture_->whileCalled = saveNow(atStop);
  Motion(0, 5020);
  ASSERT_EQ(capture_->stops, 1);
  for (const Saved* s : {&atStart, &atStop}) {
    EXPECT_EQ(s->prefix, "Walk") << (s == &atStart ? "start" : "stop");
    EXPECT_EQ(s->native, 1) << (s == &atStart ? "start" : "stop");
  }
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Walk");
  EXPECT_TRUE(main_->VidCap->RecordingInNativeFormat());
}

TEST_F(MainWindowAlarm, ARecordingStartedWithStartGoesOnThroughMotionAndQuiet) {
  main_->btnODStart->Click();
  ASSERT_EQ(main_->CaptureState, 1);
  Motion(0.5, 20);
  Motion(0.5, 20);
  Motion(0, 10'000);
  EXPECT_EQ(capture_->starts, 1);
  EXPECT_EQ(capture_->stops, 0);
  EXPECT_EQ(main_->CaptureState, 1);
  main_->btnODStart->Click();
  EXPECT_EQ(capture_->stops, 1);
}

// The component's own answers: an ASF recording on motion is refused, and
// so is every graph built while recording on motion stays on. A refused
// alarm recording must leave the window previewing, and the alarm free
// to try again later.
class RealStartsCapture : public TMainCapture {
public:
  using TMainCapture::TMainCapture;
  std::vector<bool> previews;
  int recordings = 0;
  bool StartRecording() override { return ++recordings, TMainCapture::StartRecording(); }
  bool StartPreview() override {
    previews.push_back(TMainCapture::StartPreview());
    return previews.back();
  }
};

TEST_F(MainWindowAlarm, AnAlarmRecordingTheComponentRefusesLeavesThePreviewRunning) {
  auto real = std::make_unique<RealStartsCapture>(main_->VidCap);
  RealStartsCapture* starts = real.get();
  main_->SetCapture(std::move(real));
  capture_ = nullptr;
  main_->VidCap->SetRecordingMethod(capture::rm_ASF);
  main_->VidCap->SetAutoFilePrefix("Mine");
  // The motion goes on while the refusal is told; it tries no second
  // recording, which would be refused and told over the first telling.
  // The program may be quit from the message box, saving the settings
  // then: they must find the user's prefix, not the alarm's.
  String prefixWhileTold;
  answers_.whileShown = [this, &prefixWhileTold] {
    prefixWhileTold = main_->VidCap->AutoFilePrefix();
    for (int i = 0; i < 5; ++i) Motion(0.5, 40);
  };
  Motion(0.5, 20);
  EXPECT_EQ(starts->recordings, 1);
  EXPECT_EQ(main_->CaptureState, 0);
  EXPECT_EQ(answers_.shown, 1) << "the refusal is told";
  // Told once, with what the user changes; the component's step that gave
  // up adds nothing to the reason.
  EXPECT_EQ(answers_.lastText,
            "The recording could not start: recording on motion records AVI files only; choose Setting → Codec → "
            "Codec Type → AVI/MPEG.");
  EXPECT_EQ(prefixWhileTold, "Mine") << "the settings saved from the refusal's message box keep the alarm's prefix";
  ASSERT_FALSE(starts->previews.empty());
  EXPECT_TRUE(starts->previews.back()) << "the preview after the refused recording was refused too";
  EXPECT_FALSE(main_->VidCap->RecordingOnMotion_Enabled());
  EXPECT_FALSE(GlobalVars().AlarmRecording);
  EXPECT_EQ(main_->VidCap->AutoFilePrefix(), "Mine") << "the alarm's prefix stayed for snapshots";

  // The motion goes on for minutes: nothing but the user mends the
  // method, so the warning is not told again by itself.
  for (int i = 0; i < 30; ++i) Motion(0.5, 10'000);
  EXPECT_EQ(starts->recordings, 1);
  EXPECT_EQ(answers_.shown, 1) << "the warning came back with no input";

  // The user mends the cause and ticks motion detection again: the next
  // motion records at once, not after the pause that spares a refusal
  // being told with every frame.
  main_->VidCap->SetRecordingMethod(capture::rm_AVI);
  main_->cekBoxMotionDetection->SetChecked(false);
  main_->cekBoxMotionDetection->SetChecked(true);
  Motion(0.5, 20);
  EXPECT_EQ(starts->recordings, 2);
}

// Stop pressed while the alarm records and the motion goes on: the
// recording ends and the same motion does not start the next one.
TEST_F(MainWindowAlarm, StopDuringAnAlarmRecordingDoesNotStartANewOne) {
  Motion(0.5, 20);
  ASSERT_EQ(main_->CaptureState, 1);
  Motion(0.5, 20);
  main_->btnODStart->Click();  // Stop
  EXPECT_EQ(capture_->stops, 1);
  for (int i = 0; i < 20; ++i) Motion(0.5, 40);
  EXPECT_EQ(capture_->starts, 1);
  EXPECT_EQ(main_->CaptureState, 0);
  // Once the scene was quiet for the stop delay, motion records again.
  Motion(0, 5020);
  Motion(0.5, 20);
  EXPECT_EQ(capture_->starts, 2);
  EXPECT_EQ(main_->CaptureState, 1);
}

// Close while an alarm records: the recording is stopped as Stop stops it
// and the program waits for the component's report that it is finished,
// so the file and its picture get their stamped names before the end.
TEST_F(MainWindowAlarm, CloseFinishesTheAlarmRecordingUnderItsStampedName) {
  Motion(0.5, 20);
  ASSERT_EQ(main_->CaptureState, 1);
  const std::string base = GlobalVars().TodayAlarmVideoPath + "AlarmVideoFile0001";
  std::ofstream(base + ".avi") << "video";
  std::ofstream(base + ".jpg") << "picture";
  capture_->onStopped = [this, base] { main_->VidCapRecordingCompleted(nullptr, base + ".avi", true); };
  main_->ActionClose->Execute();
  EXPECT_GE(capture_->stops, 1);
  EXPECT_FALSE(std::filesystem::exists(base + ".avi")) << "the start-only name is left";
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(GlobalVars().TodayAlarmVideoPath))
    names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  const std::regex stamped(R"(AlarmVideoFile0001-\d{6}_\d{6}\.(avi|jpg))");
  EXPECT_TRUE(std::regex_match(names[0], stamped)) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], stamped)) << names[1];
  EXPECT_EQ(names[0].substr(0, names[0].size() - 4), names[1].substr(0, names[1].size() - 4));
  EXPECT_EQ(main_->CaptureState, 0);
}

// Leaving the mode ends the running recording (the component stops). Back
// in the mode, the motion that goes on records again at once, and Start
// starts a recording rather than stopping the ended one, whichever mode
// command left it.
TEST_F(MainWindowAlarm, ARecordingEndedByLeavingTheModeLeavesNothingBehind) {
  struct Leave {
    const char* name;
    forms::TAction* TfrmMain::*action;
  };
  const Leave leaves[] = {{"start page", &TfrmMain::ActionHome},
                          {"browser", &TfrmMain::ActionFileBrowse},
                          {"TV mode", &TfrmMain::ActionTVTunerCapture}};
  int starts = 0;
  for (const Leave& leave : leaves) {
    SCOPED_TRACE(leave.name);
    Motion(0.5, 20);
    ASSERT_EQ(capture_->starts, ++starts);
    ASSERT_EQ(main_->CaptureState, 1);
    (main_->*leave.action)->Execute();
    EXPECT_EQ(main_->CaptureState, 0);
    EXPECT_FALSE(GlobalVars().AlarmRecording);
    EXPECT_FALSE(main_->timerFreeSpaceDetection->Enabled());
    main_->ActionOtherDeviceCapture->Execute();
    Motion(0.5, 20);
    Motion(0.5, 20);
    EXPECT_EQ(capture_->starts, ++starts) << "the motion records again";
    EXPECT_EQ(main_->CaptureState, 1);
    EXPECT_TRUE(GlobalVars().AlarmRecording);
    // The same for a recording the user started: Start starts again.
    main_->btnODStart->Click();  // the user's Stop
    main_->btnODStart->Click();
    ASSERT_EQ(capture_->starts, ++starts);
    (main_->*leave.action)->Execute();
    main_->ActionOtherDeviceCapture->Execute();
    main_->btnODStart->Click();
    EXPECT_EQ(capture_->starts, ++starts) << "Start after the mode change starts";
    EXPECT_EQ(main_->CaptureState, 1);
    main_->btnODStart->Click();
    Motion(0, 5020);  // quiet: the next round starts from rest
  }
}

// The motion settings button opens the settings window loaded from the
// record, with the detector on for its meter; OK stores what it shows, the
// detector goes back off as detection is off, and the window is freed.
TEST_F(MainWindowAlarm, MotionSettingsButtonOpensTheWindowAndOkStoresIt) {
  TGlobalVars& g = GlobalVars();
  g.AlarmLine = 420;
  g.Sensitivity = 8;
  g.isMotionDetector = false;
  main_->Capture().SetMotionDetector_Enabled(false);
  std::string loadedLine, gridWhileOpen;
  bool detectorWhileOpen = false;
  int step = 0;
  alarms::TfrmMotionDetection* seen = nullptr;
  // The window opens folders through the main window, whose opener tells
  // the user when the desktop has none.
  std::vector<String> opened;
  SetShellOpener([&](const String& target) { opened.push_back(target); });
  forms::Application->OnIdle = [&](forms::TObject*, bool& done) {
    done = false;
    alarms::TfrmMotionDetection* w = main_->MotionDetectionWindow();
    if (!w || !w->Visible() || step++ > 0) return;
    seen = w;
    loadedLine = w->VxedtAlarmLine->Text();
    detectorWhileOpen = main_->VidCap->MotionDetector_Enabled();
    gridWhileOpen = main_->VidCap->MotionDetector_Grid();
    w->btnOpenPictureFolder->Click();
    w->trkSensitivityProccess->SetValue(2);
    w->VxEditAlternationSaveTime->SetText("4.5");
    w->btnOKClick(w->btnOK);
  };
  main_->btnMotinoDetectionSetting->Click();
  forms::Application->OnIdle = nullptr;
  SetShellOpener(nullptr);
  ASSERT_NE(seen, nullptr) << "the window did not open";
  EXPECT_EQ(loadedLine, "420");
  EXPECT_EQ(opened, std::vector<String>{g.AlarmPictureSavePath});
  EXPECT_TRUE(detectorWhileOpen);
  // The meter reads the level on the alarm line's scale: the detector runs
  // on the alarms' grid, one cell per video pixel, at the chosen digit, as
  // with detection switched on.
  {
    const int32_t cols = main_->VidCap->GetVideoWidth(), rows = main_->VidCap->GetVideoHeight();
    ASSERT_GT(cols, 0);
    std::string want;
    for (int32_t r = 0; r < rows; ++r) want += (r ? " " : "") + std::string(static_cast<size_t>(cols), '8');
    EXPECT_EQ(gridWhileOpen, want);
  }
  EXPECT_EQ(g.Sensitivity, 2);
  EXPECT_DOUBLE_EQ(g.AlternationSavePicureTime, 4.5);
  EXPECT_FALSE(main_->VidCap->MotionDetector_Enabled());
  EXPECT_EQ(main_->MotionDetectionWindow(), nullptr);
  for (int i = 0; i < forms::Screen->FormCount(); ++i)
    EXPECT_EQ(dynamic_cast<alarms::TfrmMotionDetection*>(forms::Screen->Forms(i)), nullptr) << "the window is freed";
}

// A failed run switched mail and upload off for the run; switching them
// back on in the window sends what waited at once, Cancel leaves them off.
TEST_F(MainWindowAlarm, SwitchingDeliveryBackOnSendsWhatWaited) {
  TGlobalVars& g = GlobalVars();
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    {
      std::lock_guard lock(g.SharedLock);
      g.bSendEmail = g.bFTPUpload = false;
      g.bSendEmailOffForRun = g.bFTPUploadOffForRun = true;
      g.SendPictureOrOnlyHint = true;
      g.MailQueue->Clear();
      g.UploadQueue->Clear();
      g.MailQueue->Add("/nonexistent/waiting-for-mail.jpg");
      g.UploadQueue->Add("/nonexistent/waiting-for-upload.jpg");
    }
    main_->timerSendEmail->SetEnabled(false);
    main_->timerFTPUpload->SetEnabled(false);
    forms::Application->OnIdle = [&](forms::TObject*, bool& done) {
      done = false;
      alarms::TfrmMotionDetection* w = main_->MotionDetectionWindow();
      if (!w || !w->Visible()) return;
      forms::Application->OnIdle = nullptr;
      if (!ok) {
        w->btnCancel->Click();
        return;
      }
      w->FctreeAlarmMode->SetNodeCheckState(w->ActionNodes[1], controls::csChecked);
      w->FctreeAlarmMode->SetNodeCheckState(w->ActionNodes[5], controls::csChecked);
      w->btnOKClick(w->btnOK);
    };
    main_->btnMotinoDetectionSetting->Click();
    forms::Application->OnIdle = nullptr;
    EXPECT_EQ(main_->timerSendEmail->Enabled(), ok);
    EXPECT_EQ(main_->timerFTPUpload->Enabled(), ok);
    main_->timerSendEmail->SetEnabled(false);
    main_->timerFTPUpload->SetEnabled(false);
  }
}

// An action switched off while the settings window is open (it is modal,
// the alarms go on): a failed delivery, the free-space watch finding the
// recording's disk full, or a program set to run once having run. Its box is unticked at once, so it shows what the
// hint says, and OK pressed after it keeps the action off for this run
// instead of switching it back on unasked. The file keeps the user's choice
// for mail and upload, which may work at the next start; a full disk stays
// full, so Record Video is stored off, and a program to run once has run.
TEST_F(MainWindowAlarm, AnActionSwitchedOffMeanwhileIsUntickedInTheOpenWindow) {
  TGlobalVars& g = GlobalVars();
  struct Case {
    const char* name;
    std::function<void()> switchOff;
    int page;
    bool TGlobalVarsFields::*action;
    const char* key;
    bool filed;
  };
  TAlarmWorkerHost& host = main_->AlarmWorkers()->Host();
  const auto diskFills = [&] {
    Motion(0.5, 20);
    ASSERT_EQ(main_->CaptureState, 1) << "no alarm recording for the watch to stop";
    g.MinFreeSpace = 500;
    g.NoEnoughSpcaeStopRecord = true;
    rtl::SetDiskSpaceQuery([](const rtl::String&, int64_t& free, int64_t& total) {
      free = 1ll << 20;
      total = 1ll << 40;
      return true;
    });
    clock_.Advance(1000);
    rtl::SetDiskSpaceQuery(nullptr);
    EXPECT_EQ(main_->CaptureState, 0) << "the watch did not stop the recording";
  };
  const Case cases[] = {
      {"upload", [&] { host.SwitchFtpUploadOff(); }, alarms::TfrmMotionDetection::pgFTP, &TGlobalVarsFields::bFTPUpload,
       "bFTPUpload", true},
      {"mail", [&] { host.SwitchSendEmailOff(); }, alarms::TfrmMotionDetection::pgEmail, &TGlobalVarsFields::bSendEmail,
       "bSendEmail", true},
      {"record video", diskFills, alarms::TfrmMotionDetection::pgRecordVideo, &TGlobalVarsFields::bRecordVideo,
       "bRecordVideo", false},
      // The program set to run once has run: the alarm switched it off.
      {"run once",
       [&] {
         // Past the picture interval of an earlier case's alarm, which
         // holds the actions back.
         clock_.Advance(static_cast<uint64_t>(g.AlternationSavePicureTime * 1000) + 1000);
         Motion(0.5, 20);
         clock_.Advance(2000);
       },
       alarms::TfrmMotionDetection::pgProgram, &TGlobalVarsFields::bRunProgram, "bRunProgram", false},
  };
  const std::string ini = exe_ + "Capture.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(g.SharedLock);
      g.bSendEmail = g.bFTPUpload = g.bRecordVideo = true;
      g.bSendEmailOffForRun = g.bFTPUploadOffForRun = false;
      g.Mail.SendToAddress = "to@example.org";
    }
    g.bRunProgram = c.page == alarms::TfrmMotionDetection::pgProgram;
    g.RunOnce = true;
    g.RunProgramExeFullFileName = "/bin/true";
    g.AlarmDelay = 0;
    g.MinFreeSpace = 0;
    std::filesystem::remove(ini);
    int shown = -1;
    bool acted = false;
    // Left in place while it runs (clearing it there would free the running
    // handler); it acts once.
    forms::Application->OnIdle = [&](forms::TObject*, bool& done) {
      done = false;
      alarms::TfrmMotionDetection* w = main_->MotionDetectionWindow();
      if (acted || !w || !w->Visible()) return;
      acted = true;
      c.switchOff();
      shown = w->FctreeAlarmMode->NodeCheckState(w->ActionNodes[c.page]);
      w->btnOKClick(w->btnOK);
    };
    main_->btnMotinoDetectionSetting->Click();
    forms::Application->OnIdle = nullptr;
    EXPECT_EQ(shown, controls::csUnchecked) << "the box still shows the action on";
    EXPECT_FALSE(g.*c.action) << "OK switched the action back on";
    ASSERT_TRUE(std::filesystem::exists(ini)) << "OK stored nothing";
    EXPECT_EQ(rtl::TIniFile(ini).ReadBool("Capture", c.key, !c.filed), c.filed) << "the settings file has it wrong";
  }
}

}  // namespace
