// The alarm actions on a fixed clock: pictures in the day's folder and the
// queue folders, the mail and upload timers, the alarm program, the sound,
// and the alarm log block byte for byte.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "alarms/AlarmLog.h"
#include "alarms/tests/AlarmTestSupport.h"
#include "platform/rtl/Threads.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/ffmpeg/FfRegister.h"

namespace {

using alarmtest::AlarmTest;
using alarmtest::ReadFile;

const std::string kBegin = std::string(17, '-') + "begin" + std::string(65, '-');
const std::string kEnd = std::string(17, '-') + "End" + std::string(65, '-');
// The alarm runs 10 ms after the frame, on a clock started at 09:04:07.045.
const std::string kStamp = "2007-3-5-9-4-7-55";

class AlarmActions : public AlarmTest {
protected:
  void SetUp() override {
    AlarmTest::SetUp();
    g_.Sensitivity = 7;
    g_.AlarmLine = 250;
    g_.MotionRatio = 12345;
    g_.AlarmDelay = 1.9;
    g_.Mail.SendToAddress = "to@example.org";
    g_.Mail.CCAddress = "cc@example.org";
    g_.Mail.BccAddress = "";
    g_.Mail.SendFromAddress = "me@example.org";
    g_.PlaySoundFullFileName = exe_ + "AlarmSound/AlarmSound.wav";
    g_.RunProgramExeFullFileName = exe_ + "alarm.sh";
    g_.Ftp.FTPHostAddress = "10.0.0.2";
    g_.SaveEachPicture = true;
    image_->Picture()->Assign(&frame_);
  }
  // Runs the actions as the alarm-delay timer does.
  void RunAlarm() {
    Alarm();
    alarmDelay_->SetEnabled(true);
    clock_.Advance(10);
  }
  std::string Log() { return ReadFile(g_.LogPath + "AlarmLogFile.txt"); }
  // Whether the started process `pid` ended and was waited for: then it
  // has left the process table (a zombie stays in it), within a deadline,
  // and the launcher knows it ended.
  bool Gone(pid_t pid) {
    const std::string entry = "/proc/" + std::to_string(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(entry) || Alarm().ProgramLauncher().Running()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::string MailFolder() { return exe_ + "SendMailtempFile/"; }
  // An episode of its own, not paced by the last one: empty picture folders,
  // queues and log.
  void NewEpisode() {
    clock_.Advance(2000);
    for (const std::string& folder : {g_.TodayAlarmPicturePath, MailFolder(), UploadFolder()}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    std::filesystem::remove(g_.LogPath + "AlarmLogFile.txt");
    g_.MailQueue->Clear();
    g_.UploadQueue->Clear();
  }
  std::string UploadFolder() { return exe_ + "UploadTempFile/"; }
};

TEST_F(AlarmActions, TheLogBlockIsByteExact) {
  struct Case {
    const char* name;
    bool save, mail, sound, program, video, ftp;
    alarms::TAlarmLogFacts facts;
    std::vector<std::string> lines;
  };
  const std::string head = "Time:      " + kStamp +
                           "\r\nSensitivity:      7\r\nAlarm Line:      250\r\n"
                           "Motion Ratio:      123\r\nDelay Alarm Time:      1.9(s)";
  g_.AlarmVideoSavePath = "/v/AlarmVideos/";
  // No upload run has entered a folder yet; the block still names the
  // folder this picture is queued for.
  g_.FtpCurrentFolder = "";
  g_.Ftp.FTPFolder = "cams";
  for (const Case& c :
       {Case{"all",
             true,
             true,
             true,
             true,
             true,
             true,
             {kStamp, "/p/2007-3-5/" + kStamp + ".jpg", kStamp + ".jpg", "", true},
             {"Alarm Mode:     Save Picture.  Send Email.  Play Sound.  Run Program.  Record Video.  FTP Upload.  ",
              "[Save Picture]", "Picture Path:      /p/2007-3-5/" + kStamp + ".jpg", "[Send E-Mail]",
              "To:      to@example.org", "CC:      cc@example.org", "BCC:      ", "From:      me@example.org",
              "[Play Sound]", "Sound Path:      " + g_.PlaySoundFullFileName, "[Run Program]",
              "Program Path:      " + g_.RunProgramExeFullFileName, "[Record Video]",
              "Video Path:      /v/AlarmVideos/", "[FTP Upload]", "FTP Server Address(IP):      10.0.0.2",
              "Upload File Path:FTP://10.0.0.2/cams/" + kStamp + ".jpg"}},
        Case{"none", false, false, false, false, false, false, {kStamp, "", "", "", false}, {"Alarm Mode:     "}},
        // Record Video is on but its recording was refused (an ASF
        // recording on motion, too little space): no file exists, and the
        // block names none.
        Case{"recording refused",
             false,
             false,
             false,
             false,
             true,
             false,
             {kStamp, "", "", "", false},
             {"Alarm Mode:     "}},
        Case{"recording",
             false,
             false,
             false,
             false,
             true,
             false,
             {kStamp, "", "", "", true},
             {"Alarm Mode:     Record Video.  ", "[Record Video]", "Video Path:      /v/AlarmVideos/"}},
        // The picture could not be written: the header stays, no path is named.
        Case{"no picture",
             true,
             false,
             false,
             false,
             false,
             true,
             {kStamp, "", "", "", false},
             {"Alarm Mode:     Save Picture.  FTP Upload.  ", "[Save Picture]", "[FTP Upload]",
              "FTP Server Address(IP):      10.0.0.2"}},
        // A program that could not be started is listed with the reason,
        // also once Run Once has switched its action off.
        Case{"program not started",
             false,
             false,
             false,
             true,
             false,
             false,
             {kStamp, "", "", "No such file or directory"},
             {"Alarm Mode:     Run Program.  ", "[Run Program]", "Program Path:      " + g_.RunProgramExeFullFileName,
              "Not started:      No such file or directory"}},
        Case{"run once, not started",
             false,
             false,
             false,
             false,
             false,
             false,
             {kStamp, "", "", "No such file or directory"},
             {"Alarm Mode:     Run Program.  ", "[Run Program]", "Program Path:      " + g_.RunProgramExeFullFileName,
              "Not started:      No such file or directory"}}}) {
    SCOPED_TRACE(c.name);
    g_.bSavePicture = c.save;
    g_.bSendEmail = c.mail;
    g_.bPlaySound = c.sound;
    g_.bRunProgram = c.program;
    g_.bRecordVideo = c.video;
    g_.bFTPUpload = c.ftp;
    std::string expected = kBegin + "\r\n" + head + "\r\n";
    for (const std::string& l : c.lines) expected += l + "\r\n";
    expected += kEnd;
    EXPECT_EQ(alarms::AlarmLogBlock(g_, c.facts), expected);
  }
  EXPECT_EQ(kBegin.size(), 87u);
  EXPECT_EQ(kEnd.size(), 85u);
}

// A dead server lets the queues grow for as long as the alarms last: each
// keeps the newest entries up to its cap; the older pictures stay in the
// queue folder for the next start.
TEST_F(AlarmActions, TheDeliveryQueuesKeepTheNewestUpToTheirCap) {
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  const int cap = alarms::TMotionAlarm::kMaxQueued;
  for (int i = 0; i < cap; ++i) {
    g_.MailQueue->Add("old mail " + std::to_string(i));
    g_.UploadQueue->Add("old upload " + std::to_string(i));
  }
  RunAlarm();
  for (rtl::TStringList* q : {g_.MailQueue.get(), g_.UploadQueue.get()}) {
    ASSERT_EQ(q->Count(), cap);
    EXPECT_NE(q->Get(0).find(" 1"), std::string::npos) << q->Get(0);
    EXPECT_EQ(q->Get(cap - 1).substr(q->Get(cap - 1).size() - 4), ".jpg");
  }
  EXPECT_EQ(FilesIn(MailFolder()).size(), 1u) << "the new picture is queued on disk";
  // The alarm-time mode's list is held to the same cap.
  g_.SendPictureOrOnlyHint = false;
  for (int i = 0; i < cap; ++i) g_.AlarmTimes->Add("old time");
  RunAlarm();
  EXPECT_EQ(g_.AlarmTimes->Count(), cap);
  EXPECT_EQ(g_.AlarmTimes->Get(cap - 1), kStamp.substr(0, kStamp.rfind('-')) + "-" +
                                             std::to_string(std::stoi(kStamp.substr(kStamp.rfind('-') + 1)) + 10));
}

// The delay line says the delay as set, to the millisecond the pipeline
// counts in.
TEST_F(AlarmActions, TheLogNamesTheDelayAsSet) {
  const std::pair<double, std::string> cases[] = {{0, "0(s)"},       {0.5, "0.5(s)"},      {1, "1(s)"},
                                                  {1.25, "1.25(s)"}, {2.0005, "2.001(s)"}, {3600, "3600(s)"}};
  for (const auto& [delay, text] : cases) {
    SCOPED_TRACE(delay);
    g_.AlarmDelay = delay;
    const std::string block = alarms::AlarmLogBlock(g_, {kStamp, "", "", "", false});
    EXPECT_NE(block.find("\r\nDelay Alarm Time:      " + text + "\r\n"), std::string::npos) << block;
  }
}

// The log block of an alarm whose recording was refused names no video;
// once the recording runs, the next block does.
TEST_F(AlarmActions, TheLogNamesTheVideoOnlyWhileTheAlarmRecords) {
  g_.bRecordVideo = true;
  g_.bWriteLog = true;
  g_.bSavePicture = false;
  g_.AlarmVideoSavePath = "/v/AlarmVideos/";
  host_->recording = false;
  RunAlarm();
  EXPECT_EQ(Log().find("[Record Video]"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Record Video."), std::string::npos) << Log();
  host_->recording = true;
  clock_.Advance(5000);
  RunAlarm();
  const std::string log = Log();
  const size_t second = log.rfind(kBegin);
  ASSERT_NE(second, 0u) << log;
  EXPECT_NE(log.find("[Record Video]\r\nVideo Path:      /v/AlarmVideos/\r\n", second), std::string::npos) << log;
}

TEST_F(AlarmActions, AnAlarmWritesItsPicturesQueuesAndLogInOrder) {
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  g_.bWriteLog = true;
  g_.SendPictureOrOnlyHint = false;
  g_.EmaiSendsAlternation = 50;
  g_.isContinuedUpload = false;
  g_.FTPIntervalUploadTime = 2.5;
  RunAlarm();
  const std::string name = kStamp + ".jpg";
  EXPECT_EQ(FilesIn(g_.TodayAlarmPicturePath), std::vector<std::string>{name});
  // The alarm-time mail carries no pictures, so none is queued for it.
  EXPECT_TRUE(FilesIn(MailFolder()).empty());
  EXPECT_EQ(FilesIn(UploadFolder()), std::vector<std::string>{name});
  const std::string jpeg = ReadFile(g_.TodayAlarmPicturePath + name);
  ASSERT_GE(jpeg.size(), 3u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(g_.MailQueue->Count(), 0);
  ASSERT_EQ(g_.UploadQueue->Count(), 1);
  EXPECT_EQ(g_.UploadQueue->Strings(0), UploadFolder() + name);
  ASSERT_EQ(g_.AlarmTimes->Count(), 1);
  EXPECT_EQ(g_.AlarmTimes->Strings(0), kStamp);
  EXPECT_TRUE(sendEmail_->Enabled());
  EXPECT_EQ(sendEmail_->Interval(), 50'000u);
  EXPECT_TRUE(upload_->Enabled());
  EXPECT_EQ(upload_->Interval(), 2500u);
  EXPECT_FALSE(alarmDelay_->Enabled()) << "one run per start";
  // The block waits for the upload of its picture.
  EXPECT_EQ(Log(), "");
  Alarm().UploadSettled(UploadFolder() + name, true);
  const std::string log = Log();
  EXPECT_EQ(log.substr(0, kBegin.size() + 2), kBegin + "\r\n");
  EXPECT_EQ(log.substr(log.size() - kEnd.size() - 2), kEnd + "\r\n");
  EXPECT_NE(log.find("Picture Path:      " + g_.TodayAlarmPicturePath + name + "\r\n"), std::string::npos);
  EXPECT_TRUE(host_->hints.empty());
  // The mail log keeps nothing unless asked to.
  EXPECT_EQ(g_.MailLogText, "");

  // BMP, pictures by mail, continued upload: 100 ms.
  g_.AlarmPictureSaveFormat = 0;
  g_.SendPictureOrOnlyHint = true;
  g_.isContinuedUpload = true;
  clock_.Advance(2000);
  RunAlarm();
  EXPECT_EQ(FilesIn(g_.TodayAlarmPicturePath).size(), 2u);
  EXPECT_EQ(upload_->Interval(), 100u);
  const auto bmps = FilesIn(MailFolder());
  ASSERT_EQ(bmps.size(), 1u);
  EXPECT_EQ(ReadFile(MailFolder() + bmps.back()).substr(0, 2), "BM");
  ASSERT_EQ(g_.MailQueue->Count(), 1);
  EXPECT_EQ(g_.MailQueue->Strings(0), MailFolder() + bmps.back());
}

// The block of an alarm whose picture waits for its upload names the
// upload only once the server has it: it waits in order, goes as it is
// when the picture was stored, and without its upload line when the
// upload failed, the action went off, its wait passed its bound or the
// program ended. Blocks of alarms without an upload wait behind it.
TEST_F(AlarmActions, TheLogNamesAnUploadOnlyOnceTheServerHasThePicture) {
  g_.bSavePicture = false;
  g_.bFTPUpload = true;
  g_.bWriteLog = true;
  g_.SendLog = true;
  g_.bSendEmail = false;
  const std::string uploadLine = "Upload File Path:FTP://10.0.0.2/AlarmPicture/";
  // Runs an alarm; answers the copy it queued.
  auto alarm = [this] {
    clock_.Advance(1000);
    RunAlarm();
    return g_.UploadQueue->Strings(g_.UploadQueue->Count() - 1);
  };
  auto blocks = [this] {
    std::vector<std::string> out;
    const std::string log = Log();
    for (size_t at = log.find(kBegin); at != std::string::npos; at = log.find(kBegin, at + 1))
      out.push_back(log.substr(at, log.find(kEnd, at) + kEnd.size() - at));
    return out;
  };
  auto named = [&](const std::string& block, const std::string& queued) {
    return block.find(uploadLine + std::filesystem::path(queued).filename().string() + "\r\n") != std::string::npos;
  };
  const std::string first = alarm();
  const std::string second = alarm();
  EXPECT_TRUE(blocks().empty()) << "a block named an upload that had not happened";
  Alarm().UploadSettled(second, true);
  EXPECT_TRUE(blocks().empty()) << "the second block went before the first";
  Alarm().UploadSettled(first, false);
  auto b = blocks();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].find(uploadLine), std::string::npos) << "the failed upload is named: " << b[0];
  EXPECT_NE(b[0].find("[FTP Upload]\r\nFTP Server Address(IP):      10.0.0.2\r\n"), std::string::npos) << b[0];
  EXPECT_TRUE(named(b[1], second)) << b[1];

  // Without an upload of its own a block waits behind one that waits.
  alarm();
  g_.bFTPUpload = false;
  alarm();
  EXPECT_EQ(blocks().size(), 2u);
  // The user switched uploads off: nothing waits any more.
  Alarm().SettingsConfirmed();
  b = blocks();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2].find(uploadLine), std::string::npos) << b[2];
  EXPECT_EQ(b[3].find("[FTP Upload]"), std::string::npos) << b[3];

  // An upload that never ends holds the log only for its bound.
  g_.bFTPUpload = true;
  alarm();
  clock_.Advance(alarms::kMaxUploadLogHoldMs);
  const std::string late = alarm();
  b = blocks();
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[4].find(uploadLine), std::string::npos) << b[4];
  Alarm().UploadSettled(late, true);
  b = blocks();
  ASSERT_EQ(b.size(), 6u);
  EXPECT_TRUE(named(b[5], late)) << b[5];
  // What the mail carries follows the file, block for block.
  EXPECT_EQ(g_.MailLogText, "");
  g_.bSendEmail = true;
  const std::string mailed = alarm();
  EXPECT_EQ(g_.MailLogText, "");
  Alarm().UploadSettled(mailed, true);
  EXPECT_TRUE(named(g_.MailLogText, mailed)) << g_.MailLogText;
  // The program ends with an upload waiting: its block is kept without it.
  alarm();
  alarm_.reset();
  b = blocks();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b[7].find(uploadLine), std::string::npos) << b[7];
}

// Mail and upload switched off, by a failure or by the user: what was
// queued before stays queued, and the alarms that follow write no copies
// into the queue folders, however long the camera keeps raising them. The
// day's folder still gets every picture.
TEST_F(AlarmActions, AlarmsWhileDeliveryIsOffQueueNothing) {
  for (const bool byFailure : {true, false}) {
    SCOPED_TRACE(byFailure ? "off after a failure" : "off by the user");
    g_.SendPictureOrOnlyHint = true;
    g_.bSendEmail = g_.bFTPUpload = true;
    g_.bSendEmailOffForRun = g_.bFTPUploadOffForRun = false;
    g_.MailQueue->Clear();
    g_.UploadQueue->Clear();
    std::filesystem::remove_all(MailFolder());
    std::filesystem::remove_all(UploadFolder());
    clock_.Advance(60'000);
    RunAlarm();
    ASSERT_EQ(g_.MailQueue->Count(), 1);
    ASSERT_EQ(g_.UploadQueue->Count(), 1);
    const std::string mailQueued = g_.MailQueue->Strings(0), uploadQueued = g_.UploadQueue->Strings(0);

    g_.bSendEmail = g_.bFTPUpload = false;
    g_.bSendEmailOffForRun = g_.bFTPUploadOffForRun = byFailure;
    sendEmail_->SetEnabled(false);
    upload_->SetEnabled(false);
    const size_t pictures = FilesIn(g_.TodayAlarmPicturePath).size();
    for (int i = 0; i < 20; ++i) {  // an alarm every two seconds for 40 s
      clock_.Advance(2000);
      RunAlarm();
    }
    EXPECT_EQ(FilesIn(g_.TodayAlarmPicturePath).size(), pictures + 20);
    EXPECT_EQ(FilesIn(MailFolder()).size(), 1u);
    EXPECT_EQ(FilesIn(UploadFolder()).size(), 1u);
    ASSERT_EQ(g_.MailQueue->Count(), 1);
    EXPECT_EQ(g_.MailQueue->Strings(0), mailQueued);
    ASSERT_EQ(g_.UploadQueue->Count(), 1);
    EXPECT_EQ(g_.UploadQueue->Strings(0), uploadQueued);
    EXPECT_TRUE(rtl::FileExists(uploadQueued));
    EXPECT_FALSE(sendEmail_->Enabled());
    EXPECT_FALSE(upload_->Enabled());
  }
}

// What an earlier run left queued goes out without waiting for an alarm,
// each queue only by its own action and only when something waits in it.
TEST_F(AlarmActions, QueuedPicturesResumeTheirDeliveryAtStartUp) {
  struct Case {
    bool sendEmail, pictures, upload;
    int mailQueued, uploadQueued;
    bool mailTimer, uploadTimer;
  } cases[] = {
      {true, true, true, 2, 1, true, true},
      {true, true, true, 0, 0, false, false},
      {false, true, false, 2, 1, false, false},
      {true, false, true, 2, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sendEmail << c.pictures << c.upload << c.mailQueued << c.uploadQueued);
    sendEmail_->SetEnabled(false);
    upload_->SetEnabled(false);
    g_.MailQueue->Clear();
    g_.UploadQueue->Clear();
    for (int i = 0; i < c.mailQueued; ++i) g_.MailQueue->Add(MailFolder() + std::to_string(i) + ".jpg");
    for (int i = 0; i < c.uploadQueued; ++i) g_.UploadQueue->Add(UploadFolder() + std::to_string(i) + ".jpg");
    g_.bSendEmail = c.sendEmail;
    g_.SendPictureOrOnlyHint = c.pictures;
    g_.bFTPUpload = c.upload;
    g_.EmaiSendsAlternation = 0;
    g_.isContinuedUpload = false;
    g_.FTPIntervalUploadTime = 0;
    Alarm().ResumeDelivery();
    EXPECT_EQ(sendEmail_->Enabled(), c.mailTimer);
    EXPECT_EQ(upload_->Enabled(), c.uploadTimer);
    // Settings of 0 still give timers that fire.
    if (c.mailTimer) {
      EXPECT_EQ(sendEmail_->Interval(), 1000u);
    }
    if (c.uploadTimer) {
      EXPECT_GE(upload_->Interval(), 1u);
    }
  }
}

// A wall clock that moves on a little at every reading, as the real one
// does while the actions write their pictures and start their program.
class MovingWallClock : public rtl::Clock {
public:
  explicit MovingWallClock(rtl::Clock& inner) : inner_(inner) { rtl::SetClock(this); }
  ~MovingWallClock() override { rtl::SetClock(&inner_); }
  uint64_t TickCount64() override { return inner_.TickCount64(); }
  rtl::TDateTime Now() override { return inner_.Now() + ++reads_ * 7 / 86'400'000.0; }
  void Sleep(uint32_t ms) override { inner_.Sleep(ms); }

private:
  rtl::Clock& inner_;
  int reads_ = 0;
};

// The pictures, the alarm-time mail's line and the log block's time all
// carry the one stamp of the alarm, so each is found from the others.
TEST_F(AlarmActions, ThePicturesTheMailedTimeAndTheLoggedTimeShareOneStamp) {
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  g_.bWriteLog = true;
  g_.SendPictureOrOnlyHint = false;
  {
    MovingWallClock moving(clock_.clock());
    RunAlarm();
  }
  const std::vector<std::string> pictures = FilesIn(g_.TodayAlarmPicturePath);
  ASSERT_EQ(pictures.size(), 1u);
  const std::string stamp = pictures[0].substr(0, pictures[0].rfind('.'));
  EXPECT_EQ(FilesIn(UploadFolder()), pictures);
  ASSERT_EQ(g_.AlarmTimes->Count(), 1);
  EXPECT_EQ(g_.AlarmTimes->Strings(0), stamp);
  // The block waits for its picture's upload, which no worker makes here.
  Alarm().UploadsEnded();
  const std::string log = Log();
  EXPECT_NE(log.find("\r\nTime:      " + stamp + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nPicture Path:      " + g_.TodayAlarmPicturePath + pictures[0] + "\r\n"), std::string::npos)
      << log;
}

TEST_F(AlarmActions, NoPictureSwitchMeansNoQueueFoldersAndNoNames) {
  g_.bSavePicture = false;
  g_.bWriteLog = true;
  RunAlarm();
  EXPECT_FALSE(std::filesystem::exists(MailFolder()));
  EXPECT_FALSE(std::filesystem::exists(UploadFolder()));
  EXPECT_TRUE(FilesIn(g_.TodayAlarmPicturePath).empty());
  EXPECT_EQ(Log().find("Path"), std::string::npos);
}

// The blocks of the log, and the picture each names ("" for none).
std::vector<std::string> NamedPerBlock(const std::string& log) {
  const std::string label = "[Save Picture]\r\nPicture Path:      ";
  std::vector<std::string> named;
  for (size_t at = log.find(kBegin); at != std::string::npos; at = log.find(kBegin, at + 1)) {
    const std::string block = log.substr(at, log.find(kBegin, at + 1) - at);
    const size_t path = block.find(label);
    named.push_back(
        path == std::string::npos
            ? std::string()
            : block.substr(path + label.size(), block.find("\r\n", path + label.size()) - path - label.size()));
  }
  return named;
}

// Alarms are due with every frame while motion holds the line. "Save each
// picture" writes every alarm's picture; "alternation save" writes one
// per picture interval, none before the run has lasted the first. The log
// block, like the program and the sound, comes once per interval from the
// run's first alarm on, and names only a picture that is on the disk.
TEST_F(AlarmActions, EachPictureAndAlternationSaveTellApartAlarmsAtFrameRate) {
  struct Case {
    bool each;
    std::vector<int> picturesAfter;  // after each of five alarms 500 ms apart
    std::vector<bool> blockNamesPicture;
  };
  g_.AlternationSavePicureTime = 1.0;
  g_.AlarmDelay = 0;
  g_.bWriteLog = true;
  for (const Case& c :
       {Case{true, {1, 2, 3, 4, 5}, {true, true, true}}, Case{false, {0, 0, 1, 1, 2}, {false, true, true}}}) {
    SCOPED_TRACE(c.each ? "save each picture" : "alternation save");
    clock_.Advance(1000);  // an episode of its own, not paced by the last one
    std::filesystem::remove_all(g_.TodayAlarmPicturePath);
    std::filesystem::create_directories(g_.TodayAlarmPicturePath);
    std::filesystem::remove(g_.LogPath + "AlarmLogFile.txt");
    g_.SaveEachPicture = c.each;
    Frame(0);
    std::vector<int> counts;
    for (int i = 0; i < 5; ++i) {
      Frame(500, 10);  // the frame arms the alarm, which runs 10 ms later
      counts.push_back(static_cast<int>(FilesIn(g_.TodayAlarmPicturePath).size()));
      clock_.Advance(490);
    }
    EXPECT_EQ(counts, c.picturesAfter);
    // Five frames at the line, 500 ms apart: the paced actions ran at the
    // first and then once a second, three times.
    const std::vector<std::string> named = NamedPerBlock(Log());
    ASSERT_EQ(named.size(), c.blockNamesPicture.size()) << Log();
    for (size_t i = 0; i < named.size(); ++i) {
      EXPECT_EQ(!named[i].empty(), c.blockNamesPicture[i]) << "block " << i;
      if (!named[i].empty()) {
        EXPECT_EQ(named[i].rfind(g_.TodayAlarmPicturePath, 0), 0u) << named[i];
        EXPECT_TRUE(std::filesystem::exists(named[i])) << "block " << i << " names " << named[i];
      }
    }
  }
}

// A camera that sees motion in bursts with quiet between them. Under
// "alternation save" a burst shorter than the picture interval writes no
// picture, and its block names none; a longer one writes its picture once
// it has lasted the interval. Under "save each picture" every alarm of a
// burst writes its picture. The mail and upload copies are those of the
// paced alarms' pictures, the ones the blocks name: a copy of every frame
// would queue faster than a server takes them.
TEST_F(AlarmActions, PicturesOfBurstsFollowTheOption) {
  struct Case {
    const char* name;
    bool each;
    int burstFrames;  // frames 100 ms apart at the line, then 2 s of quiet
    size_t pictures, copies, blocks, named;
  };
  g_.AlternationSavePicureTime = 2.0;
  g_.AlarmLine = 50;
  g_.AlarmDelay = 0;
  g_.bWriteLog = true;
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  g_.SendPictureOrOnlyHint = true;
  for (const Case& c : {Case{"alternation, bursts of 0.8 s", false, 8, 0, 0, 4, 0},
                        Case{"alternation, bursts of 2.5 s", false, 25, 4, 4, 8, 4},
                        Case{"each picture, bursts of 0.8 s", true, 8, 32, 4, 4, 4}}) {
    SCOPED_TRACE(c.name);
    NewEpisode();
    g_.SaveEachPicture = c.each;
    for (int burst = 0; burst < 4; ++burst) {
      for (int f = 0; f < c.burstFrames; ++f) Frame(300, 100);
      for (int f = 0; f < 20; ++f) Frame(0, 100);
    }
    const std::vector<std::string> pictures = FilesIn(g_.TodayAlarmPicturePath);
    EXPECT_EQ(pictures.size(), c.pictures);
    EXPECT_EQ(FilesIn(MailFolder()).size(), c.copies);
    EXPECT_EQ(FilesIn(UploadFolder()).size(), c.copies);
    EXPECT_EQ(static_cast<size_t>(g_.MailQueue->Count()), c.copies);
    EXPECT_EQ(static_cast<size_t>(g_.UploadQueue->Count()), c.copies);
    // The blocks wait for their pictures' uploads, which no worker makes
    // here.
    Alarm().UploadsEnded();
    const std::vector<std::string> named = NamedPerBlock(Log());
    EXPECT_EQ(named.size(), c.blocks);
    size_t naming = 0;
    for (const std::string& path : named)
      if (!path.empty()) {
        ++naming;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        // Each copy queued is the picture of a block.
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(std::filesystem::exists(UploadFolder() + name)) << name;
        EXPECT_TRUE(std::filesystem::exists(MailFolder() + name)) << name;
      }
    EXPECT_EQ(naming, c.named);
  }
}

// Two alarms in one millisecond (or a clock set back) make the same stamp:
// the later picture takes a suffix in all three folders, and the earlier
// one, in the day's folder and in both queues, stays as it was written.
TEST_F(AlarmActions, PicturesOfOneStampDoNotOverwriteEachOther) {
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  g_.SendPictureOrOnlyHint = true;
  g_.AlarmPictureSaveFormat = 0;
  Alarm().timerAlarmDelayTimer(nullptr);
  const std::vector<std::string> first = FilesIn(g_.TodayAlarmPicturePath);
  ASSERT_EQ(first.size(), 1u);
  const std::string kept = ReadFile(g_.TodayAlarmPicturePath + first[0]);
  // Another frame, at the same moment.
  frame_.Canvas()->Brush()->SetColor(forms::TColor(0x00FF00));
  frame_.Canvas()->FillRect(forms::TRect{0, 0, 32, 24});
  image_->Picture()->Assign(&frame_);
  Alarm().timerAlarmDelayTimer(nullptr);
  // A copy of the next stamp left in the upload queue only (by a run
  // before a restart): the name is taken in every folder.
  const std::string stem = first[0].substr(0, first[0].size() - 4);
  std::ofstream(UploadFolder() + stem + "_3.bmp") << "left";
  Alarm().timerAlarmDelayTimer(nullptr);
  const std::vector<std::string> names{stem + ".bmp", stem + "_2.bmp", stem + "_4.bmp"};
  EXPECT_EQ(FilesIn(g_.TodayAlarmPicturePath), names);
  EXPECT_EQ(FilesIn(MailFolder()), names);
  EXPECT_EQ(ReadFile(g_.TodayAlarmPicturePath + first[0]), kept);
  EXPECT_EQ(ReadFile(MailFolder() + first[0]), kept);
  EXPECT_EQ(ReadFile(UploadFolder() + first[0]), kept);
  EXPECT_NE(ReadFile(g_.TodayAlarmPicturePath + names[1]), kept);
  EXPECT_EQ(ReadFile(UploadFolder() + stem + "_3.bmp"), "left");
  ASSERT_EQ(g_.UploadQueue->Count(), 3);
  EXPECT_EQ(g_.UploadQueue->Strings(2), UploadFolder() + names[2]);
  ASSERT_EQ(g_.MailQueue->Count(), 3);
  EXPECT_EQ(g_.MailQueue->Strings(1), MailFolder() + names[1]);
}

// Pictures come with every frame under "save each picture", and so would a
// failure to write them: it is told with the paced alarms, once per
// picture interval, not with every frame.
TEST_F(AlarmActions, AFailureOfPicturesAtFrameRateIsToldOncePerInterval) {
  g_.AlternationSavePicureTime = 1.0;
  g_.AlarmDelay = 0;
  std::filesystem::remove_all(g_.TodayAlarmPicturePath);
  std::ofstream(g_.TodayAlarmPicturePath.substr(0, g_.TodayAlarmPicturePath.size() - 1)) << "x";
  // Three seconds of frames at the line, 25 a second.
  for (int i = 0; i < 75; ++i) Frame(500, 40);
  EXPECT_EQ(host_->hints.size(), 3u);
  for (const std::string& hint : host_->hints)
    EXPECT_NE(hint.find("The alarm picture " + g_.TodayAlarmPicturePath), std::string::npos) << hint;
}

// The alarm-delay timer runs when the busy message loop gets to it, some
// milliseconds after its frame, and not the same number every time. Under
// "save each picture" every alarm the frames pace takes its picture all the
// same: it is written, named in the log and queued for mail and upload.
TEST_F(AlarmActions, EachPacedAlarmTakesItsPictureHoweverLateItsTimerRuns) {
  struct Case {
    const char* name;
    std::vector<uint32_t> late;  // how long after each frame the timer runs, ms
  };
  g_.AlternationSavePicureTime = 2.0;
  g_.AlarmDelay = 0;
  g_.bWriteLog = true;
  g_.bSendEmail = true;
  g_.bFTPUpload = true;
  g_.SendPictureOrOnlyHint = true;
  for (const Case& c : {Case{"a millisecond later after the first frame", {11, 10, 10}},
                        Case{"long after the first frame, then at once", {60, 1, 1}},
                        Case{"on time every time", {10, 10, 10}}, Case{"later every time", {10, 25, 40}}}) {
    SCOPED_TRACE(c.name);
    NewEpisode();
    Frame(0);
    for (const uint32_t late : c.late) {
      alarmDelay_->SetInterval(late);
      Frame(500, late);             // the frame sets the alarm off; its timer runs `late` ms on
      clock_.Advance(2000 - late);  // the next frame a picture interval after this one
    }
    const size_t alarms = c.late.size();
    EXPECT_EQ(FilesIn(g_.TodayAlarmPicturePath).size(), alarms);
    EXPECT_EQ(FilesIn(MailFolder()).size(), alarms);
    EXPECT_EQ(FilesIn(UploadFolder()).size(), alarms);
    EXPECT_EQ(static_cast<size_t>(g_.MailQueue->Count()), alarms);
    EXPECT_EQ(static_cast<size_t>(g_.UploadQueue->Count()), alarms);
    // The blocks wait for their pictures' uploads, which no worker makes
    // here.
    Alarm().UploadsEnded();
    const std::string log = Log();
    size_t blocks = 0, paths = 0;
    for (size_t at = log.find(kBegin); at != std::string::npos; at = log.find(kBegin, at + 1)) ++blocks;
    for (size_t at = log.find("Picture Path:"); at != std::string::npos; at = log.find("Picture Path:", at + 1))
      ++paths;
    EXPECT_EQ(blocks, alarms);
    EXPECT_EQ(paths, alarms) << log;
  }
}

TEST_F(AlarmActions, AFailedWriteIsToldAndTheOtherActionsStillRun) {
  g_.bSendEmail = true;
  g_.bWriteLog = true;
  g_.SendLog = true;
  // The day's folder is a file, and so is the log's folder.
  std::filesystem::remove_all(g_.TodayAlarmPicturePath);
  std::ofstream(g_.TodayAlarmPicturePath.substr(0, g_.TodayAlarmPicturePath.size() - 1)) << "x";
  std::ofstream(exe_ + "Log") << "x";
  RunAlarm();
  ASSERT_EQ(host_->hints.size(), 2u);
  EXPECT_NE(host_->hints[0].find("The alarm picture " + g_.TodayAlarmPicturePath), std::string::npos);
  EXPECT_NE(host_->hints[1].find("The alarm log "), std::string::npos);
  EXPECT_EQ(host_->hints[1].back(), '\r');
  // The mail copy and its queue entry are there all the same, and the
  // block kept for mail names no picture that does not exist.
  EXPECT_EQ(FilesIn(MailFolder()).size(), 1u);
  EXPECT_EQ(g_.MailQueue->Count(), 1);
  EXPECT_TRUE(sendEmail_->Enabled());
  EXPECT_NE(g_.MailLogText.find(kBegin), std::string::npos);
  EXPECT_EQ(g_.MailLogText.find("Picture Path"), std::string::npos);
}

TEST_F(AlarmActions, TheMailLogFollowsSendLogAndSendMail) {
  struct Case {
    bool sendLog, mail;
    std::string before;
    bool grows, cleared;
  };
  g_.bWriteLog = true;
  g_.bSavePicture = false;
  for (const Case& c : {Case{true, true, "old", true, false}, Case{true, false, "old", false, false},
                        Case{false, true, "old", false, true}}) {
    g_.SendLog = c.sendLog;
    g_.bSendEmail = c.mail;
    g_.MailLogText = c.before;
    RunAlarm();
    if (c.grows) {
      EXPECT_EQ(g_.MailLogText.substr(0, 5 + kBegin.size()), "old\r\n" + kBegin);
      EXPECT_EQ(g_.MailLogText.substr(g_.MailLogText.size() - kEnd.size()), kEnd);
    } else {
      EXPECT_EQ(g_.MailLogText, c.cleared ? "" : c.before);
    }
  }
  g_.bWriteLog = false;
  g_.MailLogText = "old";
  RunAlarm();
  EXPECT_EQ(g_.MailLogText, "");
}

// A block of the mail log as an alarm writes it: rules around `lines` lines.
std::string MailBlock(const std::string& name, int lines) {
  std::string b = kBegin;
  for (int i = 0; i < lines; ++i) b += "\r\n" + name + " line " + std::to_string(i);
  return b + "\r\n" + kEnd;
}

size_t Lines(const std::string& text) {
  size_t n = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// The log file keeps the newest alarms within its bound: past it the file
// is set aside once (".1") and a new one begins; both hold whole blocks,
// the newest last, and nothing between them is lost.
TEST_F(AlarmActions, TheLogFileIsSetAsideWholeOnceItReachesItsBound) {
  const std::string file = g_.LogPath + "AlarmLogFile.txt";
  const std::string block = MailBlock("alarm 00", 8);  // the same size for every alarm
  const uint64_t bound = 3 * (block.size() + 2) + 10;  // three blocks and a bit
  for (int i = 0; i < 10; ++i) {
    std::string reason;
    ASSERT_TRUE(alarms::AppendAlarmLog(file, MailBlock("alarm " + std::to_string(10 + i), 8), &reason, bound))
        << reason;
    ASSERT_LE(std::filesystem::file_size(file), bound) << i;
  }
  auto blocksIn = [](const std::string& text) {
    std::vector<std::string> names;
    for (size_t at = text.find("alarm "); at != std::string::npos; at = text.find("alarm ", at + 1)) {
      if (text.compare(at + 8, 7, " line 0") == 0) names.push_back(text.substr(at, 8));
    }
    return names;
  };
  const std::string now = ReadFile(file), before = ReadFile(file + ".1");
  EXPECT_EQ(blocksIn(now), (std::vector<std::string>{"alarm 19"}));
  EXPECT_EQ(blocksIn(before), (std::vector<std::string>{"alarm 16", "alarm 17", "alarm 18"}));
  for (const std::string* text : {&now, &before}) {
    EXPECT_TRUE(text->starts_with(kBegin)) << text->substr(0, 40);
    EXPECT_TRUE(text->ends_with("\r\n"));
  }
}

TEST(MailLog, KeepsTheNewestWholeBlocksWithinTheLineBound) {
  // Blocks of 20 line breaks each (one before the block): 49 fit the bound.
  std::string text;
  for (int i = 0; i < 500; ++i) {
    alarms::AppendMailLog(text, MailBlock("alarm " + std::to_string(i), 18));
    ASSERT_LE(Lines(text), alarms::kMaxMailLogLines) << i;
  }
  EXPECT_TRUE(text.starts_with("\r\n" + kBegin + "\r\nalarm 451 line 0")) << text.substr(0, 200);
  EXPECT_TRUE(text.ends_with(MailBlock("alarm 499", 18)));

  // Text from before the blocks leaves first; a newest block longer than
  // the bound is kept whole.
  text = "old";
  alarms::AppendMailLog(text, MailBlock("huge", 1500));
  EXPECT_EQ(text, "\r\n" + MailBlock("huge", 1500));
  alarms::AppendMailLog(text, MailBlock("small", 1));
  EXPECT_EQ(text, "\r\n" + MailBlock("small", 1));
}

TEST(MailLog, WhatWasMailedGoesEvenWhenItsOldestBlocksWereDroppedMeanwhile) {
  const std::string a = "\r\n" + MailBlock("a", 1), b = "\r\n" + MailBlock("b", 1), c = "\r\n" + MailBlock("c", 1);
  struct Case {
    const char* what;
    std::string text, sent, left;
  } cases[] = {
      {"nothing changed", a + b, a + b, ""},
      {"blocks added since stay", a + b + c, a + b, c},
      {"the oldest sent block was dropped", b + c, a + b, c},
      {"every sent block was dropped", c, a + b, c},
      {"nothing was sent", a, "", a},
      {"the text was cleared and refilled", c, a, c},
  };
  for (const auto& k : cases) {
    std::string text = k.text;
    alarms::ConsumeMailLog(text, k.sent);
    EXPECT_EQ(text, k.left) << k.what;
  }
}

TEST_F(AlarmActions, AlarmsKeepTheMailLogWithinItsBound) {
  g_.bWriteLog = true;
  g_.SendLog = true;
  g_.bSendEmail = true;
  g_.bSavePicture = false;
  std::string full;
  for (int i = 0; Lines(full) + 20 <= alarms::kMaxMailLogLines; ++i) full += "\r\n" + MailBlock(std::to_string(i), 18);
  // Filled to the last line.
  full += "\r\n" + MailBlock("last", static_cast<int>(alarms::kMaxMailLogLines - Lines(full)) - 2);
  ASSERT_EQ(Lines(full), alarms::kMaxMailLogLines);
  g_.MailLogText = full;
  RunAlarm();
  EXPECT_LE(Lines(g_.MailLogText), alarms::kMaxMailLogLines);
  EXPECT_TRUE(g_.MailLogText.starts_with("\r\n" + kBegin + "\r\n")) << "whole blocks left";
  EXPECT_EQ(g_.MailLogText.find("\r\n0 line 0"), std::string::npos) << "the oldest block left";
  EXPECT_NE(g_.MailLogText.find("\r\nlast line 0"), std::string::npos) << "the newer ones stayed";
  EXPECT_TRUE(g_.MailLogText.ends_with(kEnd));
  EXPECT_NE(g_.MailLogText.find(state::IDS_MOTIONDETECTION_LOG_DATETIME()), std::string::npos)
      << "the new block is there";
}

TEST_F(AlarmActions, TheProgramRunsWithItsArgumentsAndNotAgainWhileItRuns) {
  // The script notes its arguments, then waits for its fifo to be written,
  // so the test decides when it ends.
  const std::string fifo = root_ + "/go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string notes = root_ + "/notes";
  {
    std::ofstream s(g_.RunProgramExeFullFileName);
    s << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" << notes << "'; done\necho end >> '" << notes
      << "'\nread x < '" << fifo << "'\n";
  }
  chmod(g_.RunProgramExeFullFileName.c_str(), 0755);
  g_.bSavePicture = false;
  g_.bRunProgram = true;
  g_.RunOnce = false;
  g_.bWriteLog = true;
  g_.ProgramRunParameter = "one \"two words\" 'it''s' $HOME;rm";
  RunAlarm();
  const pid_t first = Alarm().ProgramLauncher().LastPid();
  ASSERT_GT(first, 0);
  RunAlarm();
  RunAlarm();
  EXPECT_EQ(Alarm().ProgramLauncher().LastPid(), first) << "not started again while it runs";
  EXPECT_TRUE(Alarm().ProgramLauncher().Running());
  { std::ofstream(fifo) << "go\n"; }
  ASSERT_TRUE(Gone(first)) << "the program ended and nobody waited for it";
  EXPECT_FALSE(Alarm().ProgramLauncher().Running());
  EXPECT_EQ(ReadFile(notes), "[one]\n[two words]\n[its]\n[$HOME;rm]\nend\n");
  EXPECT_NE(Log().find("[Run Program]"), std::string::npos);

  // Run once: the first alarm switches the action off before its block is
  // made, so not even its own block lists the program; it ran all the same.
  g_.RunOnce = true;
  g_.RunProgramExeFullFileName = "/bin/true";
  std::filesystem::remove(g_.LogPath + "AlarmLogFile.txt");
  RunAlarm();
  EXPECT_FALSE(g_.bRunProgram);
  EXPECT_EQ(Log().find("Run Program"), std::string::npos) << Log();
  const pid_t second = Alarm().ProgramLauncher().LastPid();
  EXPECT_NE(second, first);
  EXPECT_TRUE(Gone(second));
  std::filesystem::remove(g_.LogPath + "AlarmLogFile.txt");
  RunAlarm();
  EXPECT_EQ(Log().find("Run Program"), std::string::npos);
  EXPECT_EQ(Alarm().ProgramLauncher().LastPid(), second);
  EXPECT_TRUE(host_->hints.empty());
}

// A program that cannot be started is no success: each alarm's block says
// it was not started and why, and the user is told once, not with every
// alarm. A file the desktop's opener cannot open is told once it has said
// so.
TEST_F(AlarmActions, AProgramThatCannotStartIsLoggedWithEveryAlarmAndToldOnce) {
  g_.bSavePicture = false;
  g_.bRunProgram = true;
  g_.RunOnce = false;
  g_.bWriteLog = true;
  g_.RunProgramExeFullFileName = root_ + "/no such program";
  for (int i = 0; i < 3; ++i) RunAlarm();
  const std::string failed = "[Run Program]\r\nProgram Path:      " + g_.RunProgramExeFullFileName +
                             "\r\nNot started:      No such file or directory\r\n";
  size_t blocks = 0;
  for (size_t at = 0; (at = Log().find(failed, at)) != std::string::npos; at += failed.size()) ++blocks;
  EXPECT_EQ(blocks, 3u) << Log();
  ASSERT_EQ(host_->hints.size(), 1u);
  EXPECT_NE(host_->hints[0].find(g_.RunProgramExeFullFileName), std::string::npos) << host_->hints[0];
  EXPECT_NE(host_->hints[0].find("No such file or directory"), std::string::npos) << host_->hints[0];
  EXPECT_EQ(Alarm().ProgramLauncher().LastPid(), 0) << "the desktop's opener was asked to open nothing";

  // A name without a folder is looked for on the PATH.
  g_.RunProgramExeFullFileName = "true";
  std::filesystem::remove(g_.LogPath + "AlarmLogFile.txt");
  RunAlarm();
  EXPECT_GT(Alarm().ProgramLauncher().LastPid(), 0);
  EXPECT_TRUE(Gone(Alarm().ProgramLauncher().LastPid()));
  EXPECT_EQ(Log().find("Not started"), std::string::npos) << Log();

  // A document handed to the desktop's opener, which finds nothing to open
  // it with (an opener of our own on the PATH, ending as xdg-open does
  // then).
  const std::string bin = root_ + "/bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream s(bin + "/xdg-open");
    s << "#!/bin/sh\nexit 3\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  g_.RunProgramExeFullFileName = root_ + "/notes.odt";
  { std::ofstream(g_.RunProgramExeFullFileName) << "text\n"; }
  RunAlarm();
  const pid_t opener = Alarm().ProgramLauncher().LastPid();
  EXPECT_TRUE(Gone(opener));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host_->hints.size() < 2 && std::chrono::steady_clock::now() < deadline) rtl::CheckSynchronize(10);
  ASSERT_EQ(host_->hints.size(), 2u);
  EXPECT_NE(host_->hints[1].find(g_.RunProgramExeFullFileName), std::string::npos) << host_->hints[1];
  EXPECT_NE(host_->hints[1].find("no program is set up"), std::string::npos) << host_->hints[1];
  RunAlarm();
  EXPECT_TRUE(Gone(Alarm().ProgramLauncher().LastPid()));
  for (int i = 0; i < 20; ++i) rtl::CheckSynchronize(10);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(host_->hints.size(), 2u) << "told again";
}

// A program that ends at once would start with every frame at the line;
// it starts once per picture interval.
TEST_F(AlarmActions, AQuicklyEndingProgramRunsOncePerPictureInterval) {
  g_.bSavePicture = false;
  g_.bRunProgram = true;
  g_.RunOnce = false;
  g_.RunProgramExeFullFileName = "/bin/true";
  g_.AlternationSavePicureTime = 1.0;
  g_.AlarmDelay = 0;
  std::set<pid_t> pids;
  // Five seconds of frames at the line, 25 a second; each started program
  // has ended before the next frame, so each start shows as a new pid.
  for (int i = 0; i < 125; ++i) {
    Frame(500, 10);
    const pid_t pid = Alarm().ProgramLauncher().LastPid();
    if (pid > 0 && pids.insert(pid).second) {
      EXPECT_TRUE(Gone(pid));
    }
    clock_.Advance(30);
  }
  EXPECT_EQ(pids.size(), 5u);
}

TEST(SplitParameters, ReadsLikeACommandLineWithoutExpansion) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{"", {}}, Case{"  a  b ", {"a", "b"}}, Case{"\"a b\" c", {"a b", "c"}},
                        Case{"'a \"b' c", {"a \"b", "c"}}, Case{"a\\ b", {"a b"}}, Case{"\"a\\\"b\"", {"a\"b"}},
                        Case{"'$(x)' `y` *", {"$(x)", "`y`", "*"}}, Case{"\"\"", {""}}, Case{"\"open", {"open"}}}) {
    EXPECT_EQ(alarms::SplitParameters(c.text), c.args) << c.text;
  }
}

TEST_F(AlarmActions, TheSoundPlaysOnceAndEndsWithTheMotion) {
  mg::ff::RegisterFfmpegFilters();
  mg::ff::AudioRenderer::ForceNullOutput(true);
  auto scheduler = std::make_shared<mg::ManualScheduler>();
  soundScheduler_ = scheduler;
  std::filesystem::create_directories(exe_ + "AlarmSound");
  std::filesystem::copy_file(VORIX_SOURCE_DIR "/assets/AlarmSound/AlarmSound.wav", g_.PlaySoundFullFileName);
  g_.bSavePicture = false;
  g_.bPlaySound = true;
  RunAlarm();
  EXPECT_TRUE(Alarm().MediaPlayer2().Playing());
  const auto graph = Alarm().MediaPlayer2().Graph();
  RunAlarm();
  EXPECT_EQ(Alarm().MediaPlayer2().Graph(), graph) << "a sound still playing is not restarted";
  scheduler->Pump(2);
  // A frame without motion ends it.
  Frame(0);
  EXPECT_FALSE(Alarm().MediaPlayer2().Playing());
  EXPECT_FALSE(Alarm().MediaPlayer2().IsOpen());
  mg::ff::AudioRenderer::ForceNullOutput(false);
}

// A sound that cannot be played is no sound played: every alarm's log
// block says so with the reason, and the user hears it once in the hint
// window, again only once a sound has played between.
TEST_F(AlarmActions, ASoundThatCannotBePlayedIsToldOnceAndLoggedEachTime) {
  mg::ff::RegisterFfmpegFilters();
  mg::ff::AudioRenderer::ForceNullOutput(true);
  soundScheduler_ = std::make_shared<mg::ManualScheduler>();
  std::filesystem::create_directories(exe_ + "AlarmSound");
  // 2 KB of a WAVE whose LIST chunk claims 512 MB.
  std::string lying = std::string("RIFF") + std::string("\xF8\x07\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0", 4) +
                      std::string("\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0", 16) + "LIST" +
                      std::string("\0\0\0\x20", 4) + "INFO";
  lying.resize(2048, 'x');
  std::ofstream(exe_ + "AlarmSound/lying.wav", std::ios::binary) << lying;
  // A MIDI header chunk whose track is cut off.
  std::ofstream(exe_ + "AlarmSound/cut.mid", std::ios::binary)
      << std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x40\0\x90\x3C", 25);
  const std::string good = exe_ + "AlarmSound/good.wav";
  std::filesystem::copy_file(VORIX_SOURCE_DIR "/assets/AlarmSound/AlarmSound.wav", good);
  g_.bSavePicture = false;
  g_.bPlaySound = true;
  g_.bWriteLog = true;
  struct Case {
    std::string sound, reason;
  };
  for (const Case& c : {Case{exe_ + "AlarmSound/lying.wav", "it cannot be read as a sound file"},
                        Case{exe_ + "AlarmSound/missing.wav", "No such file or directory"},
                        Case{exe_ + "AlarmSound/cut.mid", "it cannot be read as a MIDI file"}}) {
    SCOPED_TRACE(c.sound);
    NewEpisode();
    host_->hints.clear();
    g_.PlaySoundFullFileName = c.sound;
    RunAlarm();
    NewEpisode();
    RunAlarm();
    EXPECT_FALSE(Alarm().MediaPlayer2().IsOpen());
    ASSERT_EQ(host_->hints.size(), 1u) << "told with every alarm";
    EXPECT_EQ(host_->hints[0], "The alarm sound " + c.sound + " could not be played: " + c.reason +
                                   ". Alarms go on without it; the alarm log notes each one it missed.\r");
    EXPECT_NE(Log().find("Sound Path:      " + c.sound + "\r\nNot played:      " + c.reason + "\r\n"),
              std::string::npos)
        << Log();
    // Once one has played, a failure is news again.
    g_.PlaySoundFullFileName = good;
    NewEpisode();
    RunAlarm();
    EXPECT_TRUE(Alarm().MediaPlayer2().Playing());
    EXPECT_EQ(Log().find("Not played:"), std::string::npos) << Log();
    Frame(0);
  }
  EXPECT_EQ(host_->hints.size(), 1u);
  mg::ff::AudioRenderer::ForceNullOutput(false);
}

// A sound that plays to no device (ALSA's default names a card that is not
// there) is not heard: each alarm's log block says so with the device and
// the system's reason, also while the sound an earlier alarm started still
// plays on to nothing. The alarm adds no hint of its own: the program tells
// the missing device once. With a device that opens, no block says so.
TEST_F(AlarmActions, ASoundPlayedToNoDeviceIsLoggedAsNotPlayed) {
  mg::ff::RegisterFfmpegFilters();
  mg::ff::AudioRenderer::ForceNullOutput(false);
  struct Restore {
    bool had;
    std::string path;
    ~Restore() {
      if (had)
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
      else
        ::unsetenv("ALSA_CONFIG_PATH");
      mg::ff::AudioRenderer::ForceNullOutput(false);
    }
  } restore{std::getenv("ALSA_CONFIG_PATH") != nullptr,
            std::getenv("ALSA_CONFIG_PATH") ? std::getenv("ALSA_CONFIG_PATH") : ""};
  // Each configuration a file of its own: ALSA keeps the one it parsed
  // while the file list looks unchanged.
  auto useDefault = [this](const std::string& name, const std::string& text) {
    const std::string conf = exe_ + name;
    std::ofstream(conf) << text;
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  };
  soundScheduler_ = std::make_shared<mg::ManualScheduler>();
  std::filesystem::create_directories(exe_ + "AlarmSound");
  std::filesystem::copy_file(VORIX_SOURCE_DIR "/assets/AlarmSound/AlarmSound.wav", g_.PlaySoundFullFileName);
  g_.bSavePicture = false;
  g_.bPlaySound = true;
  g_.bWriteLog = true;
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string notPlayed = "Sound Path:      " + g_.PlaySoundFullFileName +
                                "\r\nNot played:      no sound device could be opened (ALSA playback device "
                                "\"default\": ";

  useDefault("no-card.conf", "pcm.!default {\n  type hw\n  card 97\n}\n");
  NewEpisode();
  host_->hints.clear();
  RunAlarm();
  EXPECT_TRUE(Alarm().MediaPlayer2().Playing()) << "it plays on, to nothing";
  EXPECT_EQ(count(Log(), notPlayed), 1u) << Log();
  RunAlarm();
  EXPECT_TRUE(Alarm().MediaPlayer2().Playing());
  EXPECT_EQ(count(Log(), notPlayed), 2u) << "the sound still playing to nothing is not heard either\n" << Log();
  EXPECT_TRUE(host_->hints.empty()) << ::testing::PrintToString(host_->hints);
  Frame(0);
  EXPECT_FALSE(Alarm().MediaPlayer2().Playing());

  useDefault("to-nothing.conf", "pcm.!default {\n  type null\n}\n");
  NewEpisode();
  RunAlarm();
  EXPECT_TRUE(Alarm().MediaPlayer2().Playing());
  EXPECT_NE(Log().find("Sound Path:      " + g_.PlaySoundFullFileName + "\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Not played:"), std::string::npos) << Log();
  Frame(0);
}

}  // namespace
