// The motion-detection settings window over a settings record of its own:
// what it loads and stores (read back from the settings file by Python's
// own INI reader), the address checks, the limits of its number edits, the
// folder choice, the live meter and its alarm-line marker on the headless
// screen, and the test mail against a loopback SMTP server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "alarms/MotionDetection.h"
#include "platform/forms/Dialogs.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/SoundPlayer.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "tests/support/Servers.h"
#include "platform/rtl/Clock.h"
#include "tests/support/MailServer.h"
#include "platform/win/Display.h"
#include "platform/win/Messages.h"
#include "platform/win/Metrics.h"
#include "state/DataFolders.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"
#include "state/tests/UserChanges.h"
#include "tests/support/TempFolder.h"

namespace {

using alarms::TfrmMotionDetection;
using rtl::String;
using state::TGlobalVars;

// Drives the motion-detection settings window against a TGlobalVars record that belongs to the
// test, with this recorder standing in for the main window. A test fills the record, opens the
// window, changes controls, then saves through Apply or SaveToSettings and checks the record, the
// recorder's lists, the message boxes or the screen. Window and recorder share that one record, so
// a storage move made through the recorder shows up in the window's later reads. Posted messages
// and timers take effect when a test pumps, which is why changes are followed by Pump before
// results are read.
class HostRecorder : public alarms::TMotionDetectionHost {
public:
  explicit HostRecorder(TGlobalVars& g) : g_(g) {}
  bool MotionDetector_Enabled() override { return detector; }
  void SetMotionDetector_Enabled(bool v) override { detector = v; }
  void MotionDetector_SetGlobalSensitivity(int32_t v) override { sensitivities.push_back(v); }
  // Besides noting the base, this re-forms the folders in the shared record, because the window
  // and the tests read the new paths back from it. The date is fixed to the one SetUp uses.
  void ChangeStorageRoot(const String& base) override {
    bases.push_back(base);
    state::ChangeStorageRootFolders(g_, base, "2026-12-11");
  }
  void StopMailTimer() override { ++mailTimerStops; }
  mg::SoundPlayer* MediaPlayer2() override { return player; }
  win::HWND MainWindowHandle() override { return nullptr; }
  void ShellOpen(const String& target) override { opened.push_back(target); }
  // Copies the alarm line at the moment of the call, so the list shows both how often the window
  // confirmed and what the record held then.
  void SettingsConfirmed() override { confirmed.push_back(g_.AlarmLine); }

  bool detector = false;
  std::vector<int32_t> sensitivities;
  std::vector<String> bases;
  int mailTimerStops = 0;
  // Null in tests without sound. The sound test points it at a player on its own stack and sets it
  // back to null before that player goes away.
  mg::SoundPlayer* player = nullptr;
  std::vector<String> opened;
  // The alarm line the record held at each confirmation: the file must be
  // written after the window handed its values over, not before.
  std::vector<int32_t> confirmed;

private:
  // Refers to the fixture's record, which the fixture declares before the host so that it exists
  // first and is destroyed last.
  TGlobalVars& g_;
};

// Gives each test a fresh record, recorder, virtual clock and temporary folder. What outlives a
// test, the program folder and the language texts, is put back in TearDown.
class MotionDetectionTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    root_ = temp_.Path();
    savedExe_ = state::ExeFolder;
    // ExeFolder is global to the process, so it is pointed into the temporary folder here and the
    // saved value returns in TearDown.
    state::ExeFolder = root_ + "/prog/";
    std::filesystem::create_directories(state::ExeFolder);
    // The storage path is set ahead of the three Form calls, which get the record, and the last of
    // them a date, as their whole input.
    g.StoragePath = root_ + "/data/VorixVideoCapture/";
    state::FormRootFolders(g);
    state::FormAlarmRoots(g);
    state::FormTodayAlarmFolders(g, "2026-12-11");
    g.LogPath = state::ExeFolder + "Log/";
  }
  void TearDown() override {
    // The window is null when a test has deleted it itself. Otherwise a test mail still under way
    // is waited for and the queue pumped, so that its result arrives while the window still
    // exists.
    if (window) window->WaitForTestMail();
    Pump();
    window = nullptr;
    FormsFixture::TearDown();
    state::ExeFolder = savedExe_;
    state::RestoreEnglishTexts();
  }
  // Made, loaded and shown as the main window does, without the modal
  // loop.
  TfrmMotionDetection* Open() {
    // Overwrites the pointer without deleting an earlier window, so the tests that open one per
    // case delete it and reset the pointer first. Loading comes before Show, so the window appears
    // with the record's values.
    window = new TfrmMotionDetection(nullptr, host, g);
    window->LoadFromSettings();
    window->Show();
    Pump();
    return window;
  }
  // Two steps, since the option pages lie inside the group of the alarm mode node: the left tree
  // shows that group, then the action row brings up its page. The index is the pg constant, which
  // is also the index into ActionNodes.
  void ShowOptionPage(int page) {
    window->FcTreeView->SetSelected(window->nodeAlarmMode);
    window->FctreeAlarmMode->SetSelected(window->ActionNodes[page]);
    Pump();
  }
  // Ticking switches an action on or off and is separate from selecting its row, which chooses the
  // page shown.
  void Tick(int page, bool on) {
    window->FctreeAlarmMode->SetNodeCheckState(window->ActionNodes[page],
                                               on ? controls::csChecked : controls::csUnchecked);
  }
  // Reduces the recorded boxes to their texts, in the order they appeared, so a test can compare
  // the whole list and notice an extra box as well as a missing one.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes.boxes) texts.push_back(b.text);
    return texts;
  }

  // The [Capture] section of the settings file as Python's INI reader
  // sees it.
  std::map<std::string, std::string> ReadBackWithPython() {
    // RawConfigParser leaves percent signs in values alone, strict=False accepts repeated keys,
    // and replacing optionxform keeps the case of the keys, which the parser would otherwise turn
    // to lower case. The script prints key, tab, value, one pair a line.
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.RawConfigParser(strict=False)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "for k, v in c['Capture'].items():\n"
        "    print(k + '\\t' + v)\n";
    const std::string scriptPath = root_ + "/read.py";
    std::ofstream(scriptPath) << script;
    const std::string cmd = "/usr/bin/python3 " + scriptPath + " " + state::SettingsFileName();
    std::map<std::string, std::string> values;
    FILE* p = popen(cmd.c_str(), "r");
    // Without the process the map stays empty, and the caller then reports the first key it looks
    // for as missing.
    if (!p) return values;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      // Splits at the first tab, so "SMTPPort<tab>587" becomes key SMTPPort with value 587 and a
      // further tab would stay in the value. Lines without a tab are dropped.
      const size_t tab = s.find('\t');
      if (tab != std::string::npos) values[s.substr(0, tab)] = s.substr(tab + 1);
    }
    // Waits for Python to end and checks its status. A file without the [Capture] section makes
    // the script raise an error, which shows here as a status other than 0.
    EXPECT_EQ(pclose(p), 0);
    return values;
  }

  rtl::ScopedVirtualClock clock;
  formstest::RecordingPresenter boxes;
  // Holds a pointer to the recorder above, so it is declared after it and destroyed before it.
  // While it lives, message boxes are recorded and a test need not answer them.
  forms::ScopedMessageBoxPresenter boxPresenter{&boxes};
  TGlobalVars g;
  HostRecorder host{g};
  TfrmMotionDetection* window = nullptr;
  testsupport::TempFolder temp_{"vorix-motionwin"};
  std::string root_, savedExe_;
};

// The pattern is searched for within the text and need not cover it, which is what lets a display
// name or a second address pass. The part behind "@" needs some text, a dot and more text:
// "ops@example" and "ops@.org" both fail.
TEST(MotionDetectionTexts, AddressPatternMatchesAnywhereInTheText) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"ops@example.org", true},
      {"first.last+tag@mail.example.co.uk", true},
      {"Night Watch <watch@example.com>", true},  // a display name in front
      {"a@b.org, c@d.net", true},                 // several: one match is enough
      {"ops@example", false},                     // no dot after the part behind "@"
      {"@example.org", false},
      {"ops.example.org", false},
      {"ops@.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(alarms::IsValidMailAddress(c.text), c.valid) << c.text;
}

// Trailing zeros are dropped, so 1000 has no decimals and 7.12345 is cut to 7.123. Just the exact
// zero gives an empty text: 0.0004 is not zero and shows as "0" after rounding.
TEST(MotionDetectionTexts, LiveLevelShowsUpToThreeDecimalsAndNothingForZero) {
  const struct {
    double level;
    const char* text;
  } cases[] = {{0, ""},      {123.45, "123.45"}, {1000, "1000"}, {7.12345, "7.123"},
               {0.5, "0.5"}, {0.72, "0.72"},     {0.0004, "0"}};
  for (const auto& c : cases) EXPECT_EQ(alarms::MotionLevelText(c.level), c.text) << c.level;
}

TEST_F(MotionDetectionTest, LoadShowsTheRecordAndLeavesApplyOff) {
  g.AlarmLine = 250;
  g.Sensitivity = 6;
  g.AlarmDelay = 1.5;
  g.bSendEmail = true;
  g.bWriteLog = true;
  g.bSavePicture = false;
  g.Mail.SendToAddress = "ops@example.org";
  g.Mail.SMTPPort = 2525;
  g.Ftp.FTPPassword = "ftp-secret";
  // A whole number of seconds in the record, yet the edit shows it with one decimal, as "7.0" in
  // the table below.
  g.FTPIntervalUploadTime = 7;
  g.bDefaultSend = false;
  g.bCustomSend = true;
  Open();
  const std::pair<forms::TCustomEdit*, std::string> edits[] = {
      {window->VxedtAlarmLine, "250"},
      {window->VxEditDelay, "1.5"},
      {window->editReceiveAdress, "ops@example.org"},
      {window->VxeditPort, "2525"},
      {window->editFTPPassword, "ftp-secret"},
      {window->VxeditFTPIntervalUploadTime, "7.0"},
      {window->editAlarmPictureSavePath, g.AlarmPictureSavePath},
      {window->editVideoSavePath, g.AlarmVideoSavePath},
      {window->editLogPath, g.LogPath + "AlarmLogFile.txt"},
  };
  for (const auto& [edit, text] : edits) EXPECT_EQ(edit->Text(), text) << edit->Name();
  EXPECT_EQ(window->trkSensitivityProccess->Value(), 6);
  // In page order: picture, mail, sound, program, video, FTP, log. The record above switches on
  // mail and the log, hence entries 1 and 6.
  const bool ticked[] = {false, true, false, false, false, false, true};
  for (int i = 0; i < TfrmMotionDetection::kPageCount; ++i)
    EXPECT_EQ(window->FctreeAlarmMode->NodeCheckState(window->ActionNodes[i]) == controls::csChecked, ticked[i])
        << "action " << i;
  EXPECT_TRUE(window->grpAlarmSensitivitySetting->Visible());
  EXPECT_FALSE(window->grpAlarmMode->Visible());
  EXPECT_FALSE(window->btnApply->Enabled());
  EXPECT_TRUE(host.detector) << "the meter needs the detector on while the window shows";
  // The free-space label names the mount point, never a drive letter.
  EXPECT_EQ(window->lblDeskinfoShow->Caption().rfind("/", 0), 0u) << window->lblDeskinfoShow->Caption();
  // The sensitivity scale runs from low to high (not "Height"), and the
  // mail page's default account names what the system here does.
  const String scale = window->lblSensitivity->Caption();
  EXPECT_EQ(scale.rfind("Low ", 0), 0u) << scale;
  // Finds the last character that is not a space and steps back three to the start of a
  // four-letter word. In "Low   High" the last letter is at 9, so the text from 6 on is "High".
  // Spaces after the word would stay in the substring and fail the comparison.
  EXPECT_EQ(scale.substr(scale.find_last_not_of(' ') - 3), "High") << scale;
  // ... with "High" under the slider's right end, not in its middle.
  forms::TBitmap probe;
  // A bitmap of one pixel is enough, since it just supplies a canvas on which text can be measured
  // in the label's own font.
  probe.SetSize(1, 1);
  probe.Canvas()->SetFont(window->lblSensitivity->Font());
  // The caption spreads its two words with spaces, so its width decides where "High" ends. The
  // room is the slider's width less 8 pixels.
  const int spread = probe.Canvas()->TextWidth(scale), room = window->trkSensitivityProccess->Width() - 8;
  EXPECT_LE(spread, room);
  // Together with the line above this pins the width from both sides: the caption fits, but two
  // more spaces would fill or overrun the room.
  EXPECT_GT(spread, room - probe.Canvas()->TextWidth("  "));
  const String account = window->lblDefaultHint->Caption();
  EXPECT_NE(account.find("sendmail"), String::npos) << account;
  EXPECT_EQ(account.find("OutLook"), String::npos) << account;
}

// Each control on each page of the window, changed as the user changes
// it, lights Apply; Apply then stores it and goes dark again.
// A second file system for the alarm videos: a small tmpfs mounted in the
// test's folder (root may), else /dev/shm when it lies on another file
// system than the test's folder. Empty when neither can be had.
class SecondFileSystem {
public:
  explicit SecondFileSystem(const std::string& under) {
    const std::string dir = under + "/videodisk";
    std::filesystem::create_directories(dir);
    // Mounting needs the right to do so; when it fails the code falls through to /dev/shm. Only a
    // successful mount sets mounted_, which tells the destructor that there is something to
    // unmount.
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64m") == 0) {
      mounted_ = path = dir;
      return;
    }
    struct stat here {
    }, shm{};
    // Differing device numbers prove that the two paths lie on different file systems. Without
    // that check /dev/shm could be the very file system the temporary folder is on, and the
    // comparison in the test would mean nothing.
    if (::stat(under.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
        ::access("/dev/shm", W_OK) == 0)
      path = "/dev/shm";
  }
  ~SecondFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open, so
    // the temporary folder can be removed afterwards.
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
  }
  // A copy would carry the same mount path and unmount it a second time, so copying is ruled out.
  SecondFileSystem(const SecondFileSystem&) = delete;
  SecondFileSystem& operator=(const SecondFileSystem&) = delete;
  std::string path;

private:
  // Stays empty when /dev/shm is used, which this class did not mount and so leaves in place.
  std::string mounted_;
};

// Counts the blocks open to ordinary users and widens to 64 bits before multiplying, so large
// disks do not overflow. The division rounds down to whole megabytes: 15104 blocks of 4096 bytes
// give 59. A path that cannot be queried gives -1.
int64_t StatvfsFreeMB(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize) / 1024 / 1024;
}

// The storage root on one file system and the alarm videos on another: the
// disk information names the videos' file system and shows its free space,
// not the storage root's the record holds.
TEST_F(MotionDetectionTest, DiskInformationShowsTheFreeSpaceOfTheFileSystemItNames) {
  // Declared first, so it outlives the rest of the test and the unmount comes last.
  SecondFileSystem disk(root_);
  if (disk.path.empty()) GTEST_SKIP() << "no second file system: tmpfs cannot be mounted and /dev/shm is no other";
  // Some of it taken, so its figure is not a round size by chance.
  const std::string videos = disk.path + "/vorix-videos-" + std::to_string(::getpid());
  std::filesystem::create_directories(videos);
  {
    // The inner block closes the stream, which writes out what it still buffers. Measured before
    // that, the free space would not yet count the full 5 MB.
    std::ofstream fill(videos + "/taken.bin", std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 5; ++i) fill << block;
  }
  // Since this folder does not exist, its free space cannot be read from the path itself; the
  // window has to get it by way of a parent that does exist.
  g.AlarmVideoSavePath = videos + "/VorixVideoCapture/AlarmVideos/";  // not made yet
  g.FreeSpaceMB = state::FreeSpaceMB(g.StoragePath);
  const int64_t videoFree = StatvfsFreeMB(videos);
  // With equal figures, a label showing the storage root's free space would pass unnoticed.
  ASSERT_NE(videoFree, g.FreeSpaceMB) << "the two file systems must tell apart";
  Open();
  EXPECT_EQ(window->lblDeskinfoShow->Caption(), disk.path + ":Free Space  " + std::to_string(videoFree) + " MB");
  // Needed when the folder lies in /dev/shm, which no unmount clears.
  std::filesystem::remove_all(videos);
}

// Visits the sensitivity page and the seven option pages, changes the controls found there one
// after another and gathers the names of those that left Apply dark, so one run reports the whole
// list.
TEST_F(MotionDetectionTest, EveryChangeAUserCanMakeLightsApply) {
  Open();
  window->rbtnCustomAccounts->SetChecked(true);  // its group's fields shown
  // Stores the switch to custom accounts, so that Apply is dark again before the first control is
  // tried.
  window->btnApplyClick(window->btnApply);
  std::vector<std::string> missed;
  // The helper gets the page's controls, a step that does nothing here, a test for whether Apply
  // is lit and a way to press it. Pressing Apply between changes makes it dark again, so that one
  // change cannot pass for the next.
  auto walk = [&](forms::TWinControl* page) {
    const auto controls = apptest::SettingControls(page);
    // A page on which no controls were found would otherwise pass without having been tested.
    EXPECT_FALSE(controls.empty()) << page->Name();
    for (const std::string& name : apptest::ChangesThatLeaveApplyOff(
             controls, [](forms::TControl*) {}, [this] { return window->btnApply->Enabled(); },
             [this] { window->btnApplyClick(window->btnApply); }))
      missed.push_back(name);
  };
  window->FcTreeView->SetSelected(window->nodeSensitivity);
  Pump();
  walk(window->grpAlarmSensitivitySetting);
  // In the order of ActionNodes, because the loop below uses one index for both the row it selects
  // and the page it walks.
  forms::TGroupBox* const pages[] = {window->grpPictureMode,    window->grpEmailMode,       window->grpPlaySoundMode,
                                     window->grpRunProgramMode, window->grpRecordVideoMode, window->grpFTPMode,
                                     window->grpLogMode};
  for (int page = 0; page < TfrmMotionDetection::kPageCount; ++page) {
    ShowOptionPage(page);
    walk(pages[page]);
  }
  EXPECT_TRUE(missed.empty()) << "Apply stays off after a change of " << ::testing::PrintToString(missed);
}

// OK and Apply ask the main window to write the settings file, after the
// window's values are in the record (the file must hold them, not the
// ones before); Cancel writes nothing. The button is clicked as a user
// clicks it.
TEST_F(MotionDetectionTest, OkAndApplyHaveTheSettingsFileWritten) {
  struct Case {
    // A pointer to member, because the table is built before any window exists and a new window is
    // opened for each case.
    forms::TButton* TfrmMotionDetection::*button;
    std::vector<int32_t> confirmed;
  } cases[] = {
      {&TfrmMotionDetection::btnApply, {40}},
      {&TfrmMotionDetection::btnOK, {40}},
      {&TfrmMotionDetection::btnCancel, {}},
  };
  for (const Case& c : cases) {
    // Set back for each case, since Apply and OK leave 40 in the record. Had the window confirmed
    // before storing, the list would hold 500.
    g.AlarmLine = 500;
    host.confirmed.clear();
    Open();
    SCOPED_TRACE((window->*c.button)->Name());
    window->VxedtAlarmLine->SetText("40");
    Pump();
    win::SendMessageA((window->*c.button)->Handle(), win::BM_CLICK, 0, 0);
    Pump();
    // Compares the whole list, so a second confirmation from one click would fail too. For Cancel
    // the list has to stay empty.
    EXPECT_EQ(host.confirmed, c.confirmed);
    window->WaitForTestMail();
    // The next case opens a window of its own; clearing the pointer keeps TearDown from touching
    // the deleted one.
    delete window;
    window = nullptr;
    Pump();
  }
}

// A choice that stands alone is a check box: the user can clear it again
// (a lone radio button, once set, could not be), and clearing it is a
// change Apply saves.
TEST_F(MotionDetectionTest, LoneChoicesCanBeClearedAgain) {
  Open();
  forms::TControl* const lone[] = {window->rtbtnNoEnoughSpcaeStopRecording, window->rbtnFTPOnlyUploadPicture};
  for (forms::TControl* box : lone) {
    SCOPED_TRACE(box->Name());
    // The cast gives null for a control that is not a check box, so turning one of these back into
    // a radio button stops the test here.
    auto* check = dynamic_cast<forms::TCheckBox*>(box);
    ASSERT_NE(check, nullptr);
    check->SetChecked(true);
    // Makes Apply dark, so that finding it lit further down is the work of the click that clears
    // the box.
    window->btnApplyClick(window->btnApply);
    win::SendMessageA(check->Handle(), win::BM_CLICK, 0, 0);  // as the user's click
    Pump();
    EXPECT_FALSE(check->Checked());
    EXPECT_TRUE(window->btnApply->Enabled());
    win::SendMessageA(check->Handle(), win::BM_CLICK, 0, 0);
    Pump();
    EXPECT_TRUE(check->Checked());
  }
  // The clicks left both boxes ticked. Clearing and applying them now shows that the cleared state
  // reaches the record as well.
  window->rtbtnNoEnoughSpcaeStopRecording->SetChecked(false);
  window->rbtnFTPOnlyUploadPicture->SetChecked(false);
  window->btnApplyClick(window->btnApply);
  EXPECT_FALSE(g.NoEnoughSpcaeStopRecord);
  EXPECT_FALSE(g.OnlyUploadPicture);
}

TEST_F(MotionDetectionTest, EveryControlRoundTripsThroughTheSettingsFile) {
  // These three start as the opposite of what is set below, so the values in the file have to come
  // from the controls.
  g.NoEnoughSpcaeStopRecord = false;
  g.OnlyUploadPicture = false;
  g.SendLog = false;
  Open();
  // In page order again, mixed on and off, so that two actions stored under each other's keys
  // would mostly show up in the file.
  const bool ticks[] = {false, true, true, false, true, false, true};
  for (int i = 0; i < TfrmMotionDetection::kPageCount; ++i) Tick(i, ticks[i]);
  window->VxedtAlarmLine->SetText("640");
  window->trkSensitivityProccess->SetValue(4);
  window->VxEditDelay->SetText("2.5");
  // Moves the picture and the video folder together; the expected paths below are this base with
  // VorixVideoCapture/ and the folder's own name added.
  window->UseChosenFolder(root_ + "/media", false);
  window->rbtnSaveEachPicture->SetChecked(true);
  window->VxEditAlternationSaveTime->SetText("3.5");
  window->rbtnPictureSaveFormatBMP->SetChecked(true);
  window->editReceiveAdress->SetText("ops@example.org");
  window->editCC->SetText("Boss <boss@example.com>");
  window->editBCC->SetText("audit@example.net");
  window->editSubject->SetText("Motion!");
  // An INI value is a single line, so the line break goes to the file as #13#10 and has to come
  // back as a real break in the second window.
  window->MemoBody->SetText("line one\r\nline two");
  window->rbtnCustomAccounts->SetChecked(true);
  window->editMailSMTP->SetText("smtp.example.org");
  window->VxeditPort->SetText("587");
  window->editSendPersonAdress->SetText("cam@example.org");
  window->editUserName->SetText("camuser");
  // The equals sign is there on purpose: it also separates key and value in the file, so a reader
  // that split at the last one would lose part of the password.
  window->editPassWord->SetText("p=ss");
  window->ckboxSMTPServerIdentityValidate->SetChecked(false);
  window->VxeditEmaiSendDely->SetText("90");
  window->VxeditEmaiSendPictureNum->SetText("3");
  // Choosing the hint stores SendPictureOrOnlyHint as 0. The choices of recording from the warning
  // line and of uploading at intervals likewise store a 0, under MotioningBeginRecord and
  // isContinuedUpload.
  window->rbtnSendHint->SetChecked(true);
  window->editSoundFullFileName->SetText("/opt/sounds/bell.wav");
  window->ceckRunOnce->SetChecked(false);
  window->editProgramFullFileName->SetText("/usr/bin/true");
  window->editRunParameter->SetText("--flag x");
  window->WarningLineStartRecording->SetChecked(true);
  window->ckboxNoMotionStopRecording->SetChecked(false);
  window->VxeditStopDelayTime->SetText("12");
  window->editFreeSpaceMinValue->SetText("750");
  window->rtbtnNoEnoughSpcaeStopRecording->SetChecked(true);
  window->editHostAddress->SetText("ftp.example.org");
  window->VxeditFTPPort->SetText("2121");
  window->editAccountName->SetText("up");
  window->editFTPPassword->SetText("pw");
  window->editFolder->SetText("cams");
  window->rbtnIntervalUpload->SetChecked(true);
  window->VxeditFTPIntervalUploadTime->SetText("2.5");
  window->rbtnFTPOnlyUploadPicture->SetChecked(true);
  window->ckSendLogToMail->SetChecked(true);
  EXPECT_TRUE(window->btnApply->Enabled());
  window->btnApplyClick(window->btnApply);
  EXPECT_FALSE(window->btnApply->Enabled());
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;

  state::TCaptureSettings cs;
  // The recorder merely notes a confirmation, so the test writes the file itself from the record
  // that Apply has filled.
  ASSERT_TRUE(state::SaveSettings(g, cs));
  const auto ini = ReadBackWithPython();
  const std::string media = root_ + "/media/VorixVideoCapture/";
  const std::pair<const char*, std::string> expected[] = {
      {"AlarmLine", "640"},
      {"Sensitivity", "4"},
      {"AlarmDelay", "2.5"},
      {"bSavePicture", "0"},
      {"bSendEmail", "1"},
      {"bPlaySound", "1"},
      {"bRunProgram", "0"},
      {"bRecordVideo", "1"},
      {"bFTPUpload", "0"},
      {"bWriteLog", "1"},
      {"AlarmPictureSavePath", media + "AlarmImags/"},
      {"AlarmVideoSavePath", media + "AlarmVideos/"},
      {"SaveEachPicture", "1"},
      {"AlternationSavePicureTime", "3.5"},
      {"AlarmPictureSaveFormat", "0"},
      {"SendToAddress", "ops@example.org"},
      {"CCAddress", "Boss <boss@example.com>"},
      {"BccAddress", "audit@example.net"},
      {"subject", "Motion!"},
      {"body", "line one#13#10line two"},
      {"bDefaultSend", "0"},
      {"bCustomSend", "1"},
      {"SMTPHost", "smtp.example.org"},
      {"SMTPPort", "587"},
      {"SendFromAddress", "cam@example.org"},
      {"UserName", "camuser"},
      {"Pasword", "p=ss"},
      {"bSMTPIdentity", "0"},
      {"EmaiSendsAlternation", "90"},
      {"EmailSendPictureNum", "3"},
      {"SendPictureOrOnlyHint", "0"},
      {"PlaySoundFullFileName", "/opt/sounds/bell.wav"},
      {"RunOnce", "0"},
      {"RunProgramExeFullFileName", "/usr/bin/true"},
      {"ProgramRunParameter", "--flag x"},
      {"MotioningBeginRecord", "0"},
      {"NoMotionStopRecording", "0"},
      {"NoMotionDetectionDelayStopTime", "12"},
      {"MinFreeSpace", "750"},
      {"NoEnoughSpcaeStopRecord", "1"},
      {"FTPHostAddress", "ftp.example.org"},
      {"FTPPort", "2121"},
      {"FTPUserName", "up"},
      {"FTPPassword", "pw"},
      {"FTPFolder", "cams"},
      {"isContinuedUpload", "0"},
      {"FTPIntervalUploadTime", "2"},  // whole seconds
      {"OnlyUploadPicture", "1"},
      {"SendLog", "1"},
  };
  for (const auto& [key, value] : expected) {
    const auto it = ini.find(key);
    // Stops at a missing key, because the next line reads through the iterator.
    ASSERT_NE(it, ini.end()) << key << " missing from " << state::SettingsFileName();
    EXPECT_EQ(it->second, value) << key;
  }

  // And back: a new window shows what the file holds.
  window->Close();
  Pump();
  // A fresh record, so what the second window shows can only have come through the file and not
  // from the values left in g.
  TGlobalVars again;
  state::TCaptureSettings cs2;
  state::LoadSettings(again, cs2);
  // Lives on the stack and is never shown: loading alone fills its controls.
  TfrmMotionDetection second(nullptr, host, again);
  second.LoadFromSettings();
  EXPECT_EQ(second.VxedtAlarmLine->Text(), "640");
  EXPECT_EQ(second.MemoBody->Text(), "line one\r\nline two");
  EXPECT_EQ(second.editPassWord->Text(), "p=ss");
  EXPECT_TRUE(second.rbtnIntervalUpload->Checked());
  EXPECT_TRUE(second.WarningLineStartRecording->Checked());
  EXPECT_EQ(second.FctreeAlarmMode->NodeCheckState(second.ActionNodes[TfrmMotionDetection::pgSound]),
            controls::csChecked);
}

// The table fixes how the addresses differ. An empty To, CC or BCC keeps the stored one. A
// malformed CC or BCC is cleared and mail stays on. A malformed To keeps the stored addresses and
// switches mail off, and so does an empty sender with the own account, though the new To is stored
// by then.
TEST_F(MotionDetectionTest, AddressChecksWhileMailIsOn) {
  // The box shows the rejected address followed by this text. For an empty sender nothing stands
  // in front, so the message is this text alone, with its leading space.
  const String fmt = " " + state::IDS_MOTIONDETECTION_MSGBOX_MAILFORMATERROR();
  const struct {
    const char *name, *to, *cc, *bcc, *from;
    bool custom;
    // Expected afterwards.
    const char *storedTo, *storedCc, *storedBcc, *storedFrom;
    bool sendEmail;
    std::vector<std::string> messages;
  } cases[] = {
      {"all valid",
       "new@example.org",
       "cc@example.org",
       "Audit <bcc@example.org>",
       "",
       false,
       "new@example.org",
       "cc@example.org",
       "Audit <bcc@example.org>",
       "old-from@example.org",
       true,
       {}},
      {"To without a dot after @",
       "new@example",
       "",
       "",
       "",
       false,
       "old-to@example.org",
       "old-cc@example.org",
       "old-bcc@example.org",
       "old-from@example.org",
       false,
       {"new@example" + fmt}},
      {"empty To keeps the old one",
       "",
       "",
       "",
       "",
       false,
       "old-to@example.org",
       "old-cc@example.org",
       "old-bcc@example.org",
       "old-from@example.org",
       true,
       {}},
      {"bad BCC clears only BCC",
       "new@example.org",
       "",
       "nobody",
       "",
       false,
       "new@example.org",
       "old-cc@example.org",
       "",
       "old-from@example.org",
       true,
       {"nobody" + fmt}},
      {"bad CC clears only CC",
       "",
       "cc-at-nowhere",
       "",
       "",
       false,
       "old-to@example.org",
       "",
       "old-bcc@example.org",
       "old-from@example.org",
       true,
       {"cc-at-nowhere" + fmt}},
      {"empty sender with own account",
       "new@example.org",
       "",
       "",
       "",
       true,
       "new@example.org",
       "old-cc@example.org",
       "old-bcc@example.org",
       "old-from@example.org",
       false,
       {fmt}},
      {"valid sender with own account",
       "new@example.org",
       "",
       "",
       "Cam <cam@example.org>",
       true,
       "new@example.org",
       "old-cc@example.org",
       "old-bcc@example.org",
       "Cam <cam@example.org>",
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded anew for each case, because a case may switch mail off or replace addresses. The
    // "old-" values make it visible whether an address was kept, replaced or cleared.
    g.bSendEmail = true;
    g.Mail.SendToAddress = "old-to@example.org";
    g.Mail.CCAddress = "old-cc@example.org";
    g.Mail.BccAddress = "old-bcc@example.org";
    g.Mail.SendFromAddress = "old-from@example.org";
    boxes.boxes.clear();
    host.mailTimerStops = 0;
    Open();
    ShowOptionPage(TfrmMotionDetection::pgEmail);
    window->editReceiveAdress->SetText(c.to);
    window->editCC->SetText(c.cc);
    window->editBCC->SetText(c.bcc);
    window->editSendPersonAdress->SetText(c.from);
    (c.custom ? window->rbtnCustomAccounts : window->rbtnDefaultAccounts)->SetChecked(true);
    window->SaveToSettings();
    EXPECT_EQ(g.Mail.SendToAddress, c.storedTo);
    EXPECT_EQ(g.Mail.CCAddress, c.storedCc);
    EXPECT_EQ(g.Mail.BccAddress, c.storedBcc);
    EXPECT_EQ(g.Mail.SendFromAddress, c.storedFrom);
    EXPECT_EQ(g.bSendEmail, c.sendEmail);
    // Checks both directions: the timer is stopped when mail ended up off and left alone when it
    // stayed on.
    EXPECT_EQ(host.mailTimerStops > 0, !c.sendEmail) << "the mail timer stops with the action";
    // The tick in the tree has to follow the record, or the next save would switch the action on
    // again.
    EXPECT_EQ(window->FctreeAlarmMode->NodeCheckState(window->ActionNodes[TfrmMotionDetection::pgEmail]) ==
                  controls::csChecked,
              c.sendEmail);
    EXPECT_EQ(BoxTexts(), c.messages);
    delete window;
    window = nullptr;
  }
}

// Switched off by a failure, mail shows off. Ticked again, it is the user's
// choice again; left as the failure set it, it stays off for this run
// only and the settings file keeps it on, as the failure's hint says.
TEST_F(MotionDetectionTest, SavingKeepsAFailuresSwitchOffForThisRunOnly) {
  // The first round leaves the mail row as loaded, the second ticks it before saving.
  for (bool tick : {false, true}) {
    SCOPED_TRACE(tick);
    g.bSendEmail = g.bFTPUpload = false;
    // The state after a failure: the setting itself is off, and the OffForRun flag tells this
    // apart from a choice of the user.
    g.bSendEmailOffForRun = g.bFTPUploadOffForRun = true;
    g.Mail.SendToAddress = "ops@example.org";
    Open();
    EXPECT_EQ(window->FctreeAlarmMode->NodeCheckState(window->ActionNodes[TfrmMotionDetection::pgEmail]),
              controls::csUnchecked);
    if (tick)
      window->FctreeAlarmMode->SetNodeCheckState(window->ActionNodes[TfrmMotionDetection::pgEmail],
                                                 controls::csChecked);
    window->SaveToSettings();
    EXPECT_EQ(g.bSendEmail, tick);
    EXPECT_EQ(g.bSendEmailOffForRun, !tick);
    // The FTP row is not touched in either round, so its flag survives even when the mail flag is
    // cleared.
    EXPECT_TRUE(g.bFTPUploadOffForRun);
    delete window;
    window = nullptr;
  }
}

TEST_F(MotionDetectionTest, BadAddressPutsTheFocusOnItsEdit) {
  g.bSendEmail = true;
  Open();
  // The mail page is brought up first, since an edit on a hidden page cannot take the focus.
  ShowOptionPage(TfrmMotionDetection::pgEmail);
  window->editBCC->SetText("no address");
  window->SaveToSettings();
  EXPECT_TRUE(window->editBCC->Focused());
}

// With mail off the address edits are neither checked nor stored: the malformed text raises no
// box, and the record keeps its old address.
TEST_F(MotionDetectionTest, AddressesAreNotCheckedWhileMailIsOff) {
  g.bSendEmail = false;
  g.Mail.SendToAddress = "old@example.org";
  Open();
  window->editReceiveAdress->SetText("not an address");
  window->SaveToSettings();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(g.Mail.SendToAddress, "old@example.org");
  EXPECT_GT(host.mailTimerStops, 0) << "mail off stops the mail timer";
}

TEST_F(MotionDetectionTest, NumberEditsKeepTheLimitsTheirSettingsNeed) {
  const struct {
    const char* name;
    controls::TVxSpinEdit* TfrmMotionDetection::*edit;
    const char* text;
    // Returns double so that whole and fractional settings fit the same table; the integers used
    // here convert exactly.
    std::function<double(const TGlobalVars&)> stored;
    double expected;
  } cases[] = {
      {"upload interval 2.5", &TfrmMotionDetection::VxeditFTPIntervalUploadTime, "2.5",
       [](const TGlobalVars& v) { return v.FTPIntervalUploadTime; }, 2},
      {"upload interval 0.5 still fires", &TfrmMotionDetection::VxeditFTPIntervalUploadTime, "0.5",
       [](const TGlobalVars& v) { return v.FTPIntervalUploadTime; }, 1},
      {"mail port 0", &TfrmMotionDetection::VxeditPort, "0", [](const TGlobalVars& v) { return v.Mail.SMTPPort; }, 1},
      {"mail port past the range", &TfrmMotionDetection::VxeditPort, "70000",
       [](const TGlobalVars& v) { return v.Mail.SMTPPort; }, 65535},
      {"upload port no number", &TfrmMotionDetection::VxeditFTPPort, "abc",
       [](const TGlobalVars& v) { return v.Ftp.FTPPort; }, 1},
      {"mail interval 0", &TfrmMotionDetection::VxeditEmaiSendDely, "0",
       [](const TGlobalVars& v) { return v.EmaiSendsAlternation; }, 1},
      {"pictures per mail -3", &TfrmMotionDetection::VxeditEmaiSendPictureNum, "-3",
       [](const TGlobalVars& v) { return v.EmailSendPictureNum; }, 1},
      {"stop delay empty", &TfrmMotionDetection::VxeditStopDelayTime, "",
       [](const TGlobalVars& v) { return v.NoMotionDetectionDelayStopTime; }, 1},
      {"free space below 100", &TfrmMotionDetection::editFreeSpaceMinValue, "20",
       [](const TGlobalVars& v) { return v.MinFreeSpace; }, 100},
      {"alarm line past 1000", &TfrmMotionDetection::VxedtAlarmLine, "1500",
       [](const TGlobalVars& v) { return v.AlarmLine; }, 1000},
      {"picture interval 0", &TfrmMotionDetection::VxEditAlternationSaveTime, "0",
       [](const TGlobalVars& v) { return v.AlternationSavePicureTime; }, 0.1},
  };
  // One window serves the whole table: a case sets its own edit, saves, and reads back just the
  // setting that belongs to it.
  Open();
  for (const auto& c : cases) {
    (window->*c.edit)->SetText(c.text);
    window->SaveToSettings();
    // Compares within a few units of the last place, which suits 0.1, a value with no exact binary
    // form.
    EXPECT_DOUBLE_EQ(c.stored(g), c.expected) << c.name;
  }
}

// Typing a path leaves no chosen base behind, so saving tells the user to browse, puts the old
// path back into the edit and leaves the storage root alone. The second half takes the route
// through UseChosenFolder, where the move does happen.
TEST_F(MotionDetectionTest, HandTypedPathIsRefusedAndTheRootStays) {
  const String picturesBefore = g.AlarmPictureSavePath, storageBefore = g.StoragePath;
  Open();
  window->editAlarmPictureSavePath->SetText(root_ + "/typed/");
  window->SaveToSettings();
  // The size is asserted first because the next line reads the first box.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, root_ + "/typed/ " + state::IDS_MOTIONDETECTION_MSGBOX_PATHBYBROWSE());
  EXPECT_TRUE(host.bases.empty()) << "the data root never moves to an empty base";
  EXPECT_EQ(g.AlarmPictureSavePath, picturesBefore);
  EXPECT_EQ(g.StoragePath, storageBefore);
  EXPECT_EQ(window->editAlarmPictureSavePath->Text(), picturesBefore) << "the edit shows what is kept";

  // A base chosen with Browse moves the root, and both folders with it.
  boxes.boxes.clear();
  window->UseChosenFolder(root_ + "/chosen", true);
  // The base is kept with a slash at its end, though the folder was passed without one.
  EXPECT_EQ(window->ChosenBase, root_ + "/chosen/");
  window->SaveToSettings();
  EXPECT_TRUE(boxes.boxes.empty());
  // Both edits hold paths under the new base, yet the host is asked once. The first move re-forms
  // the video folder in the record too, so nothing is left to move for it.
  ASSERT_EQ(host.bases.size(), 1u) << "the video folder already follows the moved root";
  EXPECT_EQ(g.StoragePath, root_ + "/chosen/VorixVideoCapture/");
  EXPECT_EQ(g.AlarmPictureSavePath, root_ + "/chosen/VorixVideoCapture/AlarmImags/");
  EXPECT_EQ(g.AlarmVideoSavePath, root_ + "/chosen/VorixVideoCapture/AlarmVideos/");
  EXPECT_TRUE(std::filesystem::is_directory(g.TodayAlarmPicturePath));
}

// A network share not mounted here, as the picker names it, would put the
// alarm folders below the working folder.
TEST_F(MotionDetectionTest, ANetworkPlaceWithoutAPathIsToldAndMovesNothing) {
  const String picturesBefore = g.AlarmPictureSavePath, videosBefore = g.AlarmVideoSavePath,
               storageBefore = g.StoragePath;
  Open();
  const String share = "\\\\127.0.0.1:445\\public";
  window->UseChosenFolder(share, false);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, state::FormatLanguageText(state::MSG_APPLICATION_NOTAFILESYSTEMFOLDER(), {share}));
  EXPECT_EQ(window->editAlarmPictureSavePath->Text(), picturesBefore);
  EXPECT_EQ(window->editVideoSavePath->Text(), videosBefore);
  // No base is remembered, which is why the save that follows asks for no move and raises no
  // further box.
  EXPECT_TRUE(window->ChosenBase.empty());
  window->SaveToSettings();
  EXPECT_TRUE(host.bases.empty());
  EXPECT_EQ(g.StoragePath, storageBefore);
  EXPECT_EQ(g.AlarmPictureSavePath, picturesBefore);
  EXPECT_EQ(g.AlarmVideoSavePath, videosBefore);
}

TEST_F(MotionDetectionTest, PagesFollowTheTreesAndTheAccountChoice) {
  // Starts from the default account, so that the click on the custom one further down is a real
  // change.
  g.bDefaultSend = true;
  g.bCustomSend = false;
  Open();
  window->FcTreeView->SetSelected(window->nodeAlarmMode);
  EXPECT_FALSE(window->grpAlarmSensitivitySetting->Visible());
  EXPECT_TRUE(window->grpAlarmMode->Visible());
  const forms::TGroupBox* byNode[] = {window->grpPictureMode,    window->grpEmailMode,       window->grpPlaySoundMode,
                                      window->grpRunProgramMode, window->grpRecordVideoMode, window->grpFTPMode,
                                      window->grpLogMode};
  // Tries each row against each page, 49 checks in all, so a page left visible behind another one
  // is found as well.
  for (int page = 0; page < TfrmMotionDetection::kPageCount; ++page) {
    window->FctreeAlarmMode->SetSelected(window->ActionNodes[page]);
    for (int other = 0; other < TfrmMotionDetection::kPageCount; ++other)
      EXPECT_EQ(byNode[other]->Visible(), other == page) << "node " << page << ", page " << other;
  }
  window->FctreeAlarmMode->SetSelected(window->ActionNodes[TfrmMotionDetection::pgEmail]);
  EXPECT_TRUE(window->grpDefaultAccounts->Visible());
  EXPECT_FALSE(window->grpCustomAccounts->Visible());
  // A real mouse click inside the button and not SetChecked, so the path from the input to the
  // swapped account groups is covered too.
  Click(window->rbtnCustomAccounts, 6, 8);
  EXPECT_FALSE(window->grpDefaultAccounts->Visible());
  EXPECT_TRUE(window->grpCustomAccounts->Visible());
  EXPECT_TRUE(window->btnApply->Enabled());
  window->FcTreeView->SetSelected(window->nodeSensitivity);
  EXPECT_TRUE(window->grpAlarmSensitivitySetting->Visible());
  EXPECT_FALSE(window->grpAlarmMode->Visible());
}

// Several action rows may be selected with Ctrl; the page shown is always
// that of a selected row: a Ctrl+click taking the shown row out of the
// selection shows the page of the row picked last of those left, and none
// once no row is selected.
TEST_F(MotionDetectionTest, ThePageShownFollowsTheSelectionOfTheActionRows) {
  Open();
  window->FcTreeView->SetSelected(window->nodeAlarmMode);
  Pump();
  const forms::TGroupBox* byNode[] = {window->grpPictureMode,    window->grpEmailMode,       window->grpPlaySoundMode,
                                      window->grpRunProgramMode, window->grpRecordVideoMode, window->grpFTPMode,
                                      window->grpLogMode};
  // Returns the visible pages as a list, so that two pages at once, or none, can be told from the
  // one expected.
  auto shown = [&] {
    std::vector<int> pages;
    for (int i = 0; i < TfrmMotionDetection::kPageCount; ++i)
      if (byNode[i]->Visible()) pages.push_back(i);
    return pages;
  };
  auto click = [&](int node, bool ctrl) {
    // Moves the clock past the double-click time, so that two clicks on the same row count as two
    // single ones.
    clock.Advance(win::GetDoubleClickTime() + 1);
    // Asks for the rectangle of the row's text; clicking 4 pixels into it selects the row without
    // hitting its check box.
    const forms::TRect r = window->ActionNodes[node]->DisplayRect(true);
    // Ctrl is pressed before the click and let go after it, so that it does not carry over to the
    // next step.
    if (ctrl) win::InjectKey(win::VK_CONTROL, true);
    Click(window->FctreeAlarmMode, r.left + 4, (r.top + r.bottom) / 2);
    if (ctrl) win::InjectKey(win::VK_CONTROL, false);
    Pump();
  };
  using P = TfrmMotionDetection;
  // The selection grows and shrinks from step to step: mail; mail and video; mail, video and FTP;
  // then video leaves, then FTP, then mail, which empties it; at last the log alone. The expected
  // list names the page shown after the click.
  struct Step {
    int node;
    bool ctrl;
    std::vector<int> page;
  } steps[] = {
      {P::pgEmail, false, {P::pgEmail}},
      {P::pgRecordVideo, true, {P::pgRecordVideo}},
      {P::pgFTP, true, {P::pgFTP}},
      // Not the shown row: the FTP page stays.
      {P::pgRecordVideo, true, {P::pgFTP}},
      // The shown row: the page of the row left, Send Email.
      {P::pgFTP, true, {P::pgEmail}},
      {P::pgEmail, true, {}},
      {P::pgLog, true, {P::pgLog}},
  };
  int i = 0;
  for (const Step& step : steps) {
    click(step.node, step.ctrl);
    EXPECT_EQ(shown(), step.page) << "step " << i;
    ++i;
  }
}

TEST_F(MotionDetectionTest, SliderActsAtOnceAndClosingRestoresTheDetector) {
  g.Sensitivity = 7;
  // Detection is off in the main window, but the open window switches the detector on for its
  // meter. Closing has to bring back this value.
  g.isMotionDetector = false;
  Open();
  // Drops what opening the window may have sent, so that the list holds just the slider's own
  // changes.
  host.sensitivities.clear();
  window->trkSensitivityProccess->SetValue(3);
  EXPECT_EQ(host.sensitivities, std::vector<int32_t>{3});
  EXPECT_TRUE(window->btnApply->Enabled());
  window->Close();
  Pump();
  // The 3 went out as the slider moved; the 7 is the record's value, sent again on closing because
  // Apply was not pressed.
  EXPECT_EQ(host.sensitivities, (std::vector<int32_t>{3, 7})) << "an unapplied slider change is undone";
  EXPECT_FALSE(host.detector) << "detection is off in the main window";
  EXPECT_EQ(g.Sensitivity, 7);
  EXPECT_FALSE(window->timerRefreshRatio->Enabled());
}

TEST_F(MotionDetectionTest, MeterFollowsTheLevelAndTheMarkerSitsAtTheLine) {
  g.AlarmLine = 250;
  Open();
  forms::TControl* meter = window->FcMeter;
  EXPECT_EQ(window->ImagAlarmLine->Left(), meter->Left() + meter->Width() * 250 / 1000);
  EXPECT_EQ(window->ImagAlarmLine->Width(), 2);
  EXPECT_EQ(window->ImagAlarmLine->Top(), meter->Top());
  EXPECT_EQ(window->ImagAlarmLine->Height(), meter->Height());

  // Reads the pixel from the screen and not from the control, so overlapping controls count as the
  // user sees them.
  auto screen = [](forms::TControl* c, int x, int y) {
    const win::POINT p = c->ClientToScreen(forms::Point(x, y));
    return win::GetScreenPixel(p.x, p.y);
  };
  // A segment near the start of the meter, left of the marker.
  const int probeX = 8, probeY = meter->Height() / 2;
  g.MotionRatio = 0;
  // The refresh timer runs on the virtual clock: time is moved on, then Pump lets the timer fire
  // and the window repaint.
  clock.Advance(10);
  Pump();
  const win::COLORREF unlit = screen(meter, probeX, probeY);
  EXPECT_EQ(window->lblMotionRati->Caption(), "");

  // The record holds the level in hundredths. The meter takes the whole part, 123, while the label
  // shows the decimals as well.
  g.MotionRatio = 12345;  // level 123.45 on the meter's 0..1000 scale
  clock.Advance(10);
  Pump();
  EXPECT_EQ(window->FcMeter->Value(), 123);
  EXPECT_EQ(window->lblMotionRati->Caption(), "123.45");
  // The label starts where the lit part ends, worked out from the meter's whole value of 123.
  EXPECT_EQ(window->lblMotionRati->Left(), meter->Left() + meter->Width() * 123 / 1000);
  EXPECT_NE(screen(meter, probeX, probeY), unlit) << "the first segments light up";
  EXPECT_EQ(screen(window->ImagAlarmLine, 0, meter->Height() / 2), win::RGB(255, 0, 0)) << "the marker shows";

  // The level drops: the opaque level label moves left with a shorter
  // text, and where it stood the group shows again, with no old digits.
  forms::TLabel* label = window->lblMotionRati;
  ASSERT_FALSE(label->Transparent());
  // Place and size are taken before the level changes, because both change with the caption.
  const forms::TPoint was = label->ClientToScreen(forms::Point(0, 0));
  const int wasW = label->Width(), wasH = label->Height();
  g.MotionRatio = 500;
  clock.Advance(10);
  Pump();
  EXPECT_EQ(label->Caption(), "5");
  const forms::TPoint now = label->ClientToScreen(forms::Point(0, 0));
  // The old rectangle may be scanned for the plain group colour only if the label no longer covers
  // a part of it.
  ASSERT_LE(now.x + label->Width(), was.x) << "the label left its old place entirely";
  const win::COLORREF group = forms::ColorToRGB(window->grpAlarmSensitivitySetting->Color());
  int strays = 0;
  // Goes over the label's whole former rectangle and counts pixels that differ, so that even a
  // remnant of one digit is noticed.
  for (int y = was.y; y < was.y + wasH; ++y)
    for (int x = was.x; x < was.x + wasW; ++x)
      if (win::GetScreenPixel(x, y) != group) ++strays;
  EXPECT_EQ(strays, 0) << "the old level's text is gone";

  // The line moves with its edit; 0 hides it.
  window->VxedtAlarmLine->SetText("800");
  EXPECT_EQ(window->ImagAlarmLine->Left(), meter->Left() + meter->Width() * 800 / 1000);
  window->VxedtAlarmLine->SetText("0");
  EXPECT_FALSE(window->ImagAlarmLine->Visible());
}

TEST_F(MotionDetectionTest, OpenDirectoryButtonsOpenTheirFolders) {
  std::vector<String>& opened = host.opened;
  Open();
  const struct {
    forms::TButton* TfrmMotionDetection::*button;
    // Copied from the record after Open, so the comparison is with the paths the window itself was
    // loaded from.
    std::string target;
    bool enablesApply;
  } cases[] = {
      {&TfrmMotionDetection::btnOpenPictureFolder, g.AlarmPictureSavePath, false},
      {&TfrmMotionDetection::btnOpenVideoFileForder, g.AlarmVideoSavePath, true},
      {&TfrmMotionDetection::btnLogOpenFolder, g.LogPath, false},
  };
  for (const auto& c : cases) {
    opened.clear();
    // Made dark by hand for each case, because the video button lights Apply while the other two
    // leave it as it is.
    window->btnApply->SetEnabled(false);
    (window->*c.button)->Click();
    EXPECT_EQ(opened, std::vector<String>{c.target}) << (window->*c.button)->Name();
    EXPECT_EQ(window->btnApply->Enabled(), c.enablesApply) << (window->*c.button)->Name();
  }
}

TEST_F(MotionDetectionTest, TestSoundTogglesAndClosingStopsIt) {
  mg::ff::RegisterFfmpegFilters();
  // Sends the sound nowhere, so the test needs no audio device. The setting is global and is taken
  // back at the end of the test.
  mg::ff::AudioRenderer::ForceNullOutput(true);
  mg::SoundPlayer player(std::make_shared<mg::ManualScheduler>());
  host.player = &player;
  // Set before Open, since the window hands the stored file to the player when it is opened.
  g.PlaySoundFullFileName = state::ExeFolder + "AlarmSound/AlarmSound.wav";
  std::filesystem::create_directories(state::ExeFolder + "AlarmSound");
  std::filesystem::copy_file(VORIX_SOURCE_DIR "/assets/AlarmSound/AlarmSound.wav", g.PlaySoundFullFileName);
  Open();
  EXPECT_EQ(player.FileName(), g.PlaySoundFullFileName) << "the player gets the stored sound";
  window->btnTestSound->Click();
  EXPECT_TRUE(player.Playing());
  window->btnTestSound->Click();
  EXPECT_FALSE(player.Playing());
  // The second click closes the file as well as stopping it, and the third has to open it again.
  EXPECT_FALSE(player.IsOpen());
  window->btnTestSound->Click();
  EXPECT_TRUE(player.Playing());
  window->Close();
  Pump();
  EXPECT_FALSE(player.Playing()) << "closing the window ends the preview";
  // A file that is no sound plays nothing, raises nothing, and says so.
  window->editSoundFullFileName->SetText(root_ + "/missing.wav");
  window->btnTestSound->Click();
  EXPECT_FALSE(player.Playing());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "The sound " + root_ + "/missing.wav could not be played: No such file or directory.");
  // The window goes while the player still exists, and the host then forgets the player. In the
  // reverse order the window could reach a player that is already gone.
  delete window;
  window = nullptr;
  host.player = nullptr;
  mg::ff::AudioRenderer::ForceNullOutput(false);
}

// A port on the loopback where nothing listens.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves the port at 0, which makes bind choose a free one; getsockname then tells
  // which. As listen is not called and the socket is closed again, a connection to that port is
  // refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Adds a full run of the test mail to the window fixture. A derived test chooses the server by its
// port and may set cc beforehand.
class MotionDetectionMailTest : public MotionDetectionTest {
protected:
  // Fills the account from `port` and runs the test mail to its end.
  void RunTestMail(int port) {
    g.bSendEmail = true;
    g.bDefaultSend = false;
    g.bCustomSend = true;
    Open();
    ShowOptionPage(TfrmMotionDetection::pgEmail);
    window->editMailSMTP->SetText("127.0.0.1");
    window->VxeditPort->SetText(std::to_string(port));
    window->editUserName->SetText("alarm");
    window->editPassWord->SetText("secret");
    window->editSendPersonAdress->SetText("camera@example.org");
    window->editReceiveAdress->SetText("ops@example.org");
    window->editCC->SetText(cc);
    window->editSubject->SetText("Test");
    window->MemoBody->SetText("Test body");
    // Calls the handler directly after the edits are filled, with no Apply in between, so the mail
    // is made from what the window shows.
    window->btnTestMailClick(window->btnTestMail);
    // The click comes back at once: the mail goes on its own thread while
    // the window shows its progress.
    ASSERT_NE(window->TestMailWindow(), nullptr);
    EXPECT_TRUE(window->TestMailWindow()->Visible());
    EXPECT_FALSE(window->btnTestMail->Enabled());
    // Uses the real clock, because the mail thread and the server run in real time. After 30
    // seconds without a box the loop ends, and the checks behind it fail instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (boxes.boxes.empty() && std::chrono::steady_clock::now() < deadline) {
      // First waits for the thread, then pumps so that its result reaches the window, which closes
      // the progress display and raises the box that ends the loop.
      window->WaitForTestMail();
      Pump();
    }
    EXPECT_EQ(window->TestMailWindow(), nullptr);
    EXPECT_TRUE(window->btnTestMail->Enabled());
  }
  mailtest::TempDir dir;
  // Empty unless a test sets it before RunTestMail, which copies it into the CC edit.
  std::string cc;
};

TEST_F(MotionDetectionMailTest, TestMailGoesToTheServer) {
  // A server that asks for no login: the account's password stays unsent.
  nettest::PythonServer server{dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), "noauth"}};
  cc = "Night Desk <desk@example.org>";
  RunTestMail(server.Port());
  // Says that it went, to whom and through which server.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The test mail was sent to ops@example.org through SMTP 127.0.0.1:" +
                                                 std::to_string(server.Port()) + "."});
  ASSERT_TRUE(std::filesystem::exists(dir / "msg1.eml"));
  // Two recipients, but one message: the server has to get a single mail with both in its
  // envelope.
  EXPECT_FALSE(std::filesystem::exists(dir / "msg2.eml"));
  const auto mail = mailtest::ParseMail(dir / "msg1.eml");
  EXPECT_EQ(mail.body.find("Test body"), 0u) << mail.body;
  // The copy goes by the envelope and is named in the header.
  EXPECT_EQ(mail.envelopeTo, (std::vector<std::string>{"ops@example.org", "desk@example.org"}));
  EXPECT_EQ(mail.Header("Cc"), std::vector<std::string>{"Night Desk <desk@example.org>"});
  EXPECT_TRUE(g.bSendEmail);
}

TEST_F(MotionDetectionMailTest, FailedTestMailReportsAndLeavesSendMailOn) {
  // Taken right before the run, so that there is little time for another process to be given the
  // same port.
  const int port = ClosedPort();
  RunTestMail(port);
  // Which server failed, and why in libcurl's words.
  ASSERT_EQ(BoxTexts().size(), 1u);
  const std::string text = BoxTexts()[0];
  const std::string head =
      state::IDS_MOTIONDETECTION_SENDMAILFAIL() + " (SMTP 127.0.0.1:" + std::to_string(port) + ": ";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  // The part up to the colon would also be there without a reason. Asking for more than five
  // further characters makes sure that something follows it besides the closing punctuation.
  EXPECT_GT(text.size(), head.size() + 5) << "no reason: " << text;
  EXPECT_NE(text.find("connect"), std::string::npos) << text;
  EXPECT_TRUE(g.bSendEmail) << "a test changes no setting";
  // Saving with a bad address switches mail off and stops the timer; a failed test mail must do
  // neither, so the count stays at 0 and the row stays ticked.
  EXPECT_EQ(host.mailTimerStops, 0);
  EXPECT_EQ(window->FctreeAlarmMode->NodeCheckState(window->ActionNodes[TfrmMotionDetection::pgEmail]),
            controls::csChecked);
}

}  // namespace
