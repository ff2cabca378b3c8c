// The alarm mail and upload workers as the program runs them: their ticks
// start runs on threads of their own, the runs read and change the
// settings record and report to a main window that handles the status
// messages, against real loopback servers; and the window's end never
// waits on a run that waits on the window.
#include "app/AlarmWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/WorkerStatus.h"
#include "app/frmErrorHint.h"
#include "platform/forms/Timers.h"
#include "platform/forms/tests/FormsTestUtil.h"
#include "tests/support/Servers.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringUtils.h"
#include "platform/rtl/Threads.h"
#include "tests/support/MailServer.h"
#include "state/AlarmQueues.h"
#include "state/FormWaiting.h"
#include "state/ResStr.h"
#include "state/SettingsStore.h"

namespace {

using namespace forms;
using app::TAlarmWorkers;
using mailtest::TempDir;

// The main window's part that matters here: the status messages go to
// TWorkerStatus, and each one is noted with the thread it was handled on.
class MainWindow : public TForm {
public:
  explicit MainWindow(TComponent* owner) : TForm(owner) {}
  void Dispatch(TMessage& m) override {
    if (status && (m.Msg == state::WM_MAILSTATUS || m.Msg == state::WM_FTPSTATUS))
      steps.emplace_back(m.Msg, static_cast<int>(m.WParam));
    if (status && m.Msg >= state::WM_MAILSTATUS && m.Msg <= state::WM_SHOWERRORHINT && !rtl::IsMainThread())
      offGuiThread = true;
    if (!status || !status->Dispatch(m)) TForm::Dispatch(m);
  }
  app::TWorkerStatus* status = nullptr;
  std::vector<std::pair<win::UINT, int>> steps;
  bool offGuiThread = false;
};

std::vector<std::string> Entries(const rtl::TStringList* list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; list && i < list->Count(); ++i) lines.push_back(list->Get(i));
  return lines;
}

class AlarmWorkersTest : public formstest::FormsFixture {
protected:
  void SetUp() override {
    FormsFixture::SetUp();
    main = new MainWindow(Application);
    hint = new app::TfrmHint(Application);
    mailTimer = new TTimer(main);
    mailTimer->SetInterval(50000);
    uploadTimer = new TTimer(main);
    uploadTimer->SetInterval(100000);
    status = std::make_unique<app::TWorkerStatus>(main, hint, mailTimer, g);
    main->status = status.get();
    g.MailQueue = std::make_unique<rtl::TStringList>();
    g.AlarmTimes = std::make_unique<rtl::TStringList>();
    g.UploadQueue = std::make_unique<rtl::TStringList>();
    workers = std::make_unique<TAlarmWorkers>(main, mailTimer, uploadTimer, g);
  }
  void TearDown() override {
    // A run a case left on may sleep on this case's clock: time passes
    // while the window's end waits for it, and a run that outlives the wait
    // fails its own case, not a later one that finds the clock gone.
    if (workers) {
      const bool ended = ShutdownWhileTimePasses(20000);
      EXPECT_TRUE(ended) << "a run outlived its case";
      if (ended)
        workers.reset();
      else
        (void)workers.release();
    }
    main->status = nullptr;
    status.reset();
    FormsFixture::TearDown();
    state::RestoreEnglishTexts();
  }

  // Alarm pictures as the alarm actions leave them in a queue folder.
  std::vector<std::string> Pictures(const std::string& sub, int count) {
    const std::string folder = work / sub;
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string path = folder + "/2026-12-11-10-0-" + std::to_string(i) + "-5.jpg";
      const std::string cmd = "convert -size 64x48 -seed " + std::to_string(i + 1) + " plasma:fractal '" + path + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      paths.push_back(path);
    }
    return paths;
  }
  void Queue(std::unique_ptr<rtl::TStringList>& list, const std::vector<std::string>& paths) {
    std::lock_guard lock(g.SharedLock);
    for (const auto& p : paths) list->Add(p);
  }
  // Handles the runs' messages and calls on this (the GUI) thread and
  // moves the clock on while they pace themselves, until `done`.
  // The limit is real time: a count of rounds takes as long as a busy
  // machine makes each round take.
  void PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      Pump();
      clock.Advance(20);
      std::this_thread::yield();
    }
    ASSERT_TRUE(done()) << "the runs did not get there within " << kRealLimit.count() << " s";
  }
  // Waits without pumping, as long as PumpUntil would.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  }
  static constexpr std::chrono::seconds kRealLimit{120};
  void RunOut() {
    PumpUntil([this] { return !workers->Mail().Busy() && !workers->Upload().Busy(); });
    Pump();
  }
  // The window's end, with time passing meanwhile on another thread: the
  // runs' waits end, but nothing on this thread is pumped by the clock.
  bool ShutdownWhileTimePasses(uint32_t limitMs) {
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop) {
        clock.Advance(20);
        std::this_thread::yield();
      }
    });
    const bool ended = workers->Shutdown(limitMs);
    stop = true;
    ticker.join();
    return ended;
  }
  std::vector<String> HintLines() const {
    std::vector<String> lines;
    for (int i = 0; i < hint->MemoErrorHint()->Lines()->Count(); ++i)
      lines.push_back(hint->MemoErrorHint()->Lines()->Get(i));
    return lines;
  }
  template <class T>
  T Shared(T state::TGlobalVarsFields::*field) {
    std::lock_guard lock(g.SharedLock);
    return g.*field;
  }

  rtl::ScopedVirtualClock clock;
  TempDir work;
  state::TGlobalVars g;
  MainWindow* main = nullptr;
  app::TfrmHint* hint = nullptr;
  TTimer* mailTimer = nullptr;
  TTimer* uploadTimer = nullptr;
  std::unique_ptr<app::TWorkerStatus> status;
  std::unique_ptr<TAlarmWorkers> workers;
};

struct MailServer {
  TempDir dir;
  nettest::PythonServer server;
  explicit MailServer(const char* mode = "noauth")
      : server(dir.Path(), "smtpd", nettest::kSmtpScript, {dir.Path(), mode}) {}
  std::string Message(int n) const { return dir / ("msg" + std::to_string(n) + ".eml"); }
};

void ConfigureMail(state::TGlobalVars& g, int port) {
  std::lock_guard lock(g.SharedLock);
  g.bSendEmail = true;
  g.bDefaultSend = false;
  g.Mail.bSMTPIdentity = false;
  g.Mail.SMTPHost = "127.0.0.1";
  g.Mail.SMTPPort = port;
  g.Mail.SendFromAddress = "camera@example.org";
  g.Mail.SendToAddress = "one@example.org";
  g.Mail.subject = "Alarm";
  g.Mail.body = "then alarm is touch off !";
  g.EmailSendPictureNum = 2;
}

// A mail body far past the 2047 characters a profile reader hands back
// goes through the settings file, a new start's reading of it and the mail
// whole.
TEST_F(AlarmWorkersTest, ALongMailBodyGoesWholeThroughTheSettingsFileIntoTheMail) {
  std::string body;
  for (int i = 0; body.size() < 10000; ++i) body += "Line " + std::to_string(i) + ": motion in the hall, door 3\r\n";
  body.resize(10000);
  const std::string oldExe = state::ExeFolder;
  state::ExeFolder = work.Path() + "/";
  {
    state::TGlobalVars saved;
    state::SetDefaultSettings(saved);
    saved.Mail.body = body;
    state::TCaptureSettings cs;
    ASSERT_TRUE(state::SaveSettings(static_cast<const state::TGlobalVarsFields&>(saved), cs));
  }
  state::TCaptureSettings cs;
  std::vector<app::String> reset;
  state::LoadSettings(static_cast<state::TGlobalVarsFields&>(g), cs, &reset);
  state::ExeFolder = oldExe;
  EXPECT_TRUE(reset.empty());
  ASSERT_EQ(g.Mail.body, body);

  MailServer server;
  const std::string read = g.Mail.body;
  ConfigureMail(g, server.server.Port());
  {
    std::lock_guard lock(g.SharedLock);
    g.Mail.body = read;
  }
  Queue(g.MailQueue, Pictures("SendMailtempFile", 1));
  mailTimer->SetEnabled(true);
  workers->timerSendEmailTimer();
  RunOut();
  ASSERT_TRUE(std::filesystem::exists(server.Message(1)));
  const auto mail = mailtest::ParseMail(server.Message(1));
  EXPECT_TRUE(mail.body.starts_with(rtl::ReplaceStr(body, "\r\n", "\n"))) << mail.body.size();
}

TEST_F(AlarmWorkersTest, MailTicksSendTheQueueFromTheRecordAndStopTheTimerOnceItIsEmpty) {
  MailServer server;
  ConfigureMail(g, server.server.Port());
  const auto pictures = Pictures("SendMailtempFile", 3);
  std::vector<std::string> bytes;
  for (const auto& p : pictures) bytes.push_back(nettest::ReadFile(p));
  Queue(g.MailQueue, pictures);
  {
    std::lock_guard lock(g.SharedLock);
    g.MailLogText = "\r\nblock one";
  }
  mailTimer->SetEnabled(true);

  workers->timerSendEmailTimer();
  RunOut();
  ASSERT_TRUE(std::filesystem::exists(server.Message(1)));
  const auto first = mailtest::ParseMail(server.Message(1));
  ASSERT_EQ(first.attachments.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(first.attachments[i].fileName, std::filesystem::path(pictures[i]).filename().string());
    EXPECT_EQ(first.attachments[i].bytes, bytes[i]) << i;
    EXPECT_FALSE(std::filesystem::exists(pictures[i])) << "sent, so deleted";
  }
  EXPECT_NE(first.body.find("block one"), std::string::npos) << first.body;
  EXPECT_EQ(Entries(g.MailQueue.get()), std::vector<std::string>{pictures[2]});
  EXPECT_EQ(Shared(&state::TGlobalVarsFields::MailLogText), "") << "what was mailed is not mailed again";
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::MailIdle));
  EXPECT_TRUE(mailTimer->Enabled());
  // The progress window saw the whole run and went at its end.
  EXPECT_EQ(main->steps.front(), std::make_pair(state::WM_MAILSTATUS, 0));
  EXPECT_EQ(main->steps.back(), std::make_pair(state::WM_MAILSTATUS, 3));
  EXPECT_EQ(status->MailWaitingWindow(), nullptr);
  EXPECT_FALSE(main->offGuiThread);

  workers->timerSendEmailTimer();
  RunOut();
  const auto second = mailtest::ParseMail(server.Message(2));
  ASSERT_EQ(second.attachments.size(), 1u);
  EXPECT_EQ(second.attachments[0].bytes, bytes[2]);
  EXPECT_TRUE(Entries(g.MailQueue.get()).empty());

  // Nothing left: the run stops the timer, on the GUI thread, and mails
  // nothing.
  workers->timerSendEmailTimer();
  RunOut();
  EXPECT_FALSE(mailTimer->Enabled());
  EXPECT_FALSE(std::filesystem::exists(server.Message(3)));
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bSendEmail));
}

TEST_F(AlarmWorkersTest, FailuresSwitchTheActionOffAndTellTheUserInTheLoadedLanguage) {
  // The texts of a loaded language, as they stand when the tick comes.
  state::IDS_MOTIONDETECTION_CONNECTSERVERFAIL() = "Kein Mailserver!";
  state::IDS_MOTIONDETECTION_FTPCONNECTFAIL() = "Kein FTP-Server!";
  const nettest::RefusingPort refusing;
  const int closed = refusing.Port();
  ASSERT_GT(closed, 0);
  ConfigureMail(g, closed);
  const auto mailed = Pictures("SendMailtempFile", 1);
  const auto uploads = Pictures("UploadTempFile", 2);
  Queue(g.MailQueue, mailed);
  Queue(g.UploadQueue, uploads);
  {
    std::lock_guard lock(g.SharedLock);
    g.bFTPUpload = true;
    g.Ftp.FTPHostAddress = "127.0.0.1";
    g.Ftp.FTPPort = closed;
    // Queued by this run's alarms, as the alarm actions mark them.
    g.UploadQueuedThisRun = true;
  }
  mailTimer->SetEnabled(true);
  uploadTimer->SetEnabled(true);

  workers->timerSendEmailTimer();
  workers->timerFTPUploadTimer();
  RunOut();
  EXPECT_FALSE(Shared(&state::TGlobalVarsFields::bSendEmail));
  EXPECT_FALSE(Shared(&state::TGlobalVarsFields::bFTPUpload));
  EXPECT_FALSE(mailTimer->Enabled());
  EXPECT_FALSE(uploadTimer->Enabled());
  // Both queues wait, files and entries, for the mended settings.
  EXPECT_EQ(Entries(g.MailQueue.get()), mailed);
  EXPECT_EQ(Entries(g.UploadQueue.get()), uploads);
  for (const auto& p : mailed) EXPECT_TRUE(std::filesystem::exists(p));
  for (const auto& p : uploads) EXPECT_TRUE(std::filesystem::exists(p));
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::MailIdle));
  EXPECT_FALSE(Shared(&state::TGlobalVarsFields::UploadBusy));
  std::string hints;
  for (const auto& line : HintLines()) hints += line + "\n";
  EXPECT_NE(hints.find("Kein Mailserver!"), std::string::npos) << hints;
  EXPECT_NE(hints.find("Kein FTP-Server!"), std::string::npos) << hints;
  // The hints name the server that failed.
  EXPECT_NE(hints.find("(SMTP 127.0.0.1:" + std::to_string(closed) + ": "), std::string::npos) << hints;
  EXPECT_NE(hints.find("(FTP 127.0.0.1:" + std::to_string(closed) + ": "), std::string::npos) << hints;
  EXPECT_FALSE(main->offGuiThread);
  // Off for this run only: the user's choice is what a save keeps.
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bSendEmailOffForRun));
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bFTPUploadOffForRun));
}

struct FtpServer {
  TempDir dir;
  std::string root = dir / "root";
  nettest::PythonServer server;
  FtpServer()
      : server((std::filesystem::create_directory(dir / "root"), dir.Path()), "ftpd", nettest::kFtpScript,
               {dir / "root", dir / "ftpd.log", "normal"}) {}
};

TEST_F(AlarmWorkersTest, UploadTicksStoreTheQueueInOneRunAndStopTheTimerOnceItIsEmpty) {
  FtpServer server;
  const auto pictures = Pictures("UploadTempFile", 2);
  std::vector<std::string> bytes;
  for (const auto& p : pictures) bytes.push_back(nettest::ReadFile(p));
  Queue(g.UploadQueue, pictures);
  {
    std::lock_guard lock(g.SharedLock);
    g.bFTPUpload = true;
    g.Ftp.FTPHostAddress = "127.0.0.1";
    g.Ftp.FTPPort = server.server.Port();
    g.Ftp.FTPPassword = "pw";
    g.Ftp.FTPFolder = "cam/door";
  }
  uploadTimer->SetEnabled(true);

  // A tick while a run is on starts none: each picture goes once, both
  // over the run's one session.
  workers->timerFTPUploadTimer();
  PumpUntil([this] { return Shared(&state::TGlobalVarsFields::UploadBusy) || !workers->Upload().Busy(); });
  workers->timerFTPUploadTimer();
  RunOut();
  const std::string remote = server.root + "/cam/door/";
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(nettest::ReadFile(remote + std::filesystem::path(pictures[i]).filename().string()), bytes[i]);
    EXPECT_FALSE(std::filesystem::exists(pictures[i]));
  }
  EXPECT_TRUE(Entries(g.UploadQueue.get()).empty());
  EXPECT_EQ(Shared(&state::TGlobalVarsFields::FtpCurrentFolder), "cam/door");
  EXPECT_FALSE(Shared(&state::TGlobalVarsFields::UploadBusy));
  EXPECT_EQ(main->steps.front(), std::make_pair(state::WM_FTPSTATUS, 0));
  EXPECT_EQ(main->steps.back(), std::make_pair(state::WM_FTPSTATUS, 3));
  ASSERT_NE(status->FtpWaitingWindow(), nullptr);
  EXPECT_FALSE(status->FtpWaitingWindow()->Visible()) << "closed at the run's end";
  EXPECT_TRUE(uploadTimer->Enabled());

  workers->timerFTPUploadTimer();
  EXPECT_FALSE(uploadTimer->Enabled()) << "an empty queue stops the timer";
  EXPECT_FALSE(workers->Upload().Busy());
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bFTPUpload));
}

// The server cannot be reached: the failure is told. Once it takes
// pictures again (the user switched uploads back on), the hint keeps the
// failure, so a user who was away reads that pictures were missed, and
// says below it, in the loaded language, that uploads go on.
TEST_F(AlarmWorkersTest, AnUploadFailureStaysInTheHintAfterUploadsGoOnAgain) {
  state::IDS_MOTIONDETECTION_FTPUPLOADRESUMED() = "Die Bilder gehen wieder hoch.";
  const nettest::RefusingPort refusing;
  ASSERT_GT(refusing.Port(), 0);
  const auto pictures = Pictures("UploadTempFile", 1);
  Queue(g.UploadQueue, pictures);
  {
    std::lock_guard lock(g.SharedLock);
    g.bFTPUpload = true;
    g.Ftp.FTPHostAddress = "127.0.0.1";
    g.Ftp.FTPPort = refusing.Port();
    g.Ftp.FTPPassword = "pw";
    g.UploadQueuedThisRun = true;
  }
  uploadTimer->SetEnabled(true);
  workers->timerFTPUploadTimer();
  RunOut();
  ASSERT_FALSE(Shared(&state::TGlobalVarsFields::bFTPUpload));
  const std::vector<String> told = HintLines();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].rfind("Failure to connect to the FTP server", 0), 0u) << told[0];

  FtpServer server;
  {
    std::lock_guard lock(g.SharedLock);
    g.bFTPUpload = true;
    g.Ftp.FTPPort = server.server.Port();
  }
  uploadTimer->SetEnabled(true);
  workers->timerFTPUploadTimer();
  RunOut();
  ASSERT_TRUE(Entries(g.UploadQueue.get()).empty()) << "the picture went";
  std::vector<String> both = told;
  both.push_back("Die Bilder gehen wieder hoch. (FTP 127.0.0.1:" + std::to_string(server.server.Port()) + ")");
  EXPECT_EQ(HintLines(), both);
  EXPECT_TRUE(hint->Visible());
}

TEST_F(AlarmWorkersTest, TheWindowsEndAnswersARunWaitingOnItAndTheRunChangesNothingAfterwards) {
  FtpServer server;
  const auto pictures = Pictures("UploadTempFile", 1);
  Queue(g.UploadQueue, pictures);
  {
    std::lock_guard lock(g.SharedLock);
    g.bFTPUpload = true;
    g.Ftp.FTPHostAddress = "127.0.0.1";
    g.Ftp.FTPPort = server.server.Port();
    g.Ftp.FTPPassword = "pw";
  }
  uploadTimer->SetEnabled(true);
  workers->timerFTPUploadTimer();
  // The run's first message is answered; then nothing is pumped while it
  // connects. Once it has written the client's first status text it is on
  // its way to, or already in, the blocking message that tells it.
  PumpUntil([this] { return !main->steps.empty(); });
  ASSERT_TRUE(WaitUntil([this] { return !Shared(&state::TGlobalVarsFields::FtpStatusText).empty(); }))
      << "no status text from the run";
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  const size_t stepsBefore = main->steps.size();
  ASSERT_TRUE(ShutdownWhileTimePasses(20000));
  EXPECT_LE(main->steps.size(), stepsBefore + 1) << "only the message already on its way is handled";
  EXPECT_FALSE(workers->Upload().Busy());
  EXPECT_TRUE(workers->Host().Closed());
  // Closed before it stored anything: the picture waits in its folder for
  // the next start, and the record and the timer are as they were.
  EXPECT_TRUE(std::filesystem::exists(pictures[0]));
  EXPECT_FALSE(
      std::filesystem::exists(server.root + "/AlarmPicture/" + std::filesystem::path(pictures[0]).filename().string()));
  EXPECT_EQ(Entries(g.UploadQueue.get()), pictures);
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bFTPUpload));
  EXPECT_TRUE(uploadTimer->Enabled());
  // Ticks after the end start nothing.
  workers->timerFTPUploadTimer();
  workers->timerSendEmailTimer();
  EXPECT_FALSE(workers->Upload().Busy());
  EXPECT_FALSE(workers->Mail().Busy());
}

// The server took the pictures (its 250 came) and then never answers
// QUIT; the program closes meanwhile. The run ends within the window's
// wait with the pictures gone from the queue folder, so the next start
// does not mail them again.
TEST_F(AlarmWorkersTest, PicturesTheServerTookAreNotMailedAgainAfterARestart) {
  MailServer server("quitstall");
  ConfigureMail(g, server.server.Port());
  const auto pictures = Pictures("SendMailtempFile", 2);
  Queue(g.MailQueue, pictures);
  mailTimer->SetEnabled(true);
  workers->timerSendEmailTimer();
  PumpUntil([&] { return std::filesystem::exists(server.Message(1)); });
  const bool ended = ShutdownWhileTimePasses(app::kAlarmWorkersShutdownMs);
  EXPECT_TRUE(ended) << "the run still waits on the reply to QUIT";
  if (!ended) server.server.Stop();
  EXPECT_TRUE(state::QueuedPictures(work / "SendMailtempFile").empty()) << "the next start mails them again";
}

TEST_F(AlarmWorkersTest, TheWindowsEndGivesUpOnARunStuckInTheNetworkAndWaitsAgainLater) {
  MailServer server("stall");
  ConfigureMail(g, server.server.Port());
  const auto pictures = Pictures("SendMailtempFile", 1);
  Queue(g.MailQueue, pictures);
  mailTimer->SetEnabled(true);
  workers->timerSendEmailTimer();
  // The message is out; the server never answers it, and the progress
  // window says what the run waits for.
  PumpUntil([this] { return !main->steps.empty() && main->steps.back() == std::make_pair(state::WM_MAILSTATUS, 7); });
  ASSERT_TRUE(status->MailWaitingWindow());
  EXPECT_EQ(status->MailWaitingWindow()->pnlWaiting()->Caption(), state::IDS_MOTIONDETECTION_AWAITINGREPLY());
  EXPECT_FALSE(ShutdownWhileTimePasses(300)) << "the run is still on";
  EXPECT_TRUE(workers->Mail().Busy());
  // The server goes; the run fails, after the window's end, and changes
  // nothing: mail stays on and the picture stays queued.
  const size_t stepsBefore = main->steps.size();
  server.server.Stop();
  EXPECT_TRUE(ShutdownWhileTimePasses(20000));
  EXPECT_EQ(main->steps.size(), stepsBefore);
  EXPECT_TRUE(Shared(&state::TGlobalVarsFields::bSendEmail));
  EXPECT_TRUE(mailTimer->Enabled());
  EXPECT_EQ(Entries(g.MailQueue.get()), pictures);
  EXPECT_TRUE(std::filesystem::exists(pictures[0]));
}

}  // namespace
