#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "alarms/FTPThread.h"
#include "alarms/tests/WorkerTestHost.h"
#include "tests/support/Servers.h"
#include "platform/rtl/Clock.h"
#include "tests/support/MailServer.h"
#include "state/AlarmQueues.h"

namespace {

using alarms::TFTPThread;
using alarmtest::TestHost;
using mailtest::TempDir;

using nettest::FtpServer;

std::vector<std::string> MakePictures(const std::string& folder, int count, size_t size = 20000) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(folder + "/2026-12-11-10-0-" + std::to_string(i) + ".jpg");
    nettest::WriteFile(paths.back(), nettest::Binary(size, i + 1));
  }
  return paths;
}

void Configure(TestHost& host, const FtpServer& ftp) {
  host.ftp.FTPHostAddress = "127.0.0.1";
  host.ftp.FTPPort = ftp.server->Port();
  host.ftp.FTPUserName = "Name";
  host.ftp.FTPPassword = "pw";
  // The server answers at once, but a busy machine may take seconds to
  // let it; a port nobody listens on refuses at once whatever the bound.
  host.ftp.ConnectTimeoutMs = 10000;
  host.ftp.ResponseTimeoutMs = 1000;
}

// The line that tells uploads to the host's server go on again.
std::string Resumed(const TestHost& host) {
  return "The pictures reach the FTP server again. (FTP 127.0.0.1:" + std::to_string(host.ftp.FTPPort) + ")\r";
}

struct FolderCase {
  const char* name;
  const char* folder;
  std::vector<std::string> dirs, files;  // in the root beforehand
  int mkd;
  const char* lands;  // where the picture arrives, below the root; null: nowhere
};

TEST(FTPThread, PicturesArriveInTheFolderMadeOrFound) {
  const FolderCase cases[] = {
      {"absent", "AlarmPicture", {}, {}, 1, "AlarmPicture"},
      {"present", "AlarmPicture", {"AlarmPicture"}, {}, 0, "AlarmPicture"},
      {"only a longer name holds it", "AlarmPicture", {"OldAlarmPictures"}, {}, 1, "AlarmPicture"},
      // the folder is asked for, which the server cannot make beside the
      // file: the picture waits
      {"a file of that name", "AlarmPicture", {}, {"AlarmPicture"}, 1, nullptr},
      // every line of this server's listing names the owner "root"
      {"the owner's name", "root", {"other"}, {}, 1, "root"},
      {"nested with spaces", "cam 1/2026 12", {"cam 1"}, {}, 1, "cam 1/2026 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rtl::ScopedVirtualClock clock;
    FtpServer ftp;
    for (const auto& d : c.dirs) std::filesystem::create_directories(ftp.root + "/" + d);
    for (const auto& f : c.files) nettest::WriteFile(ftp.root + "/" + f, "not a folder");
    TempDir work;
    TestHost host;
    Configure(host, ftp);
    host.ftp.FTPFolder = c.folder;
    const auto pictures = MakePictures(work / "UploadTempFile", 2, 3 << 20);
    const std::string bytes = nettest::ReadFile(pictures[0]);
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    worker.UploadNextFile();
    EXPECT_EQ(ftp.Count("MKD"), c.mkd);
    EXPECT_FALSE(host.uploadBusy);
    if (!c.lands) {
      EXPECT_EQ(host.uploadQueue, pictures);
      EXPECT_EQ(host.hints, std::vector<std::string>{std::string(c.folder) + ":Cannot use the FTP folder !\r"});
      // No picture goes in this run: the alarm log stops waiting for them.
      EXPECT_EQ(host.settled, (std::vector<std::string>{"not stored " + pictures[0], "not stored " + pictures[1]}));
      continue;
    }
    // Each upload is reported once the server has the picture.
    EXPECT_EQ(host.settled, (std::vector<std::string>{"stored " + pictures[0], "stored " + pictures[1]}));
    EXPECT_TRUE(nettest::ReadFile(ftp.root + "/" + c.lands + "/" +
                                  std::filesystem::path(pictures[0]).filename().string()) == bytes);
    EXPECT_FALSE(std::filesystem::exists(pictures[0]));
    // The second follows over the same session.
    EXPECT_TRUE(std::filesystem::exists(ftp.root + "/" + c.lands + "/" +
                                        std::filesystem::path(pictures[1]).filename().string()));
    EXPECT_TRUE(host.uploadQueue.empty());
    EXPECT_EQ(host.ftpFolder, c.folder);
    EXPECT_TRUE(host.hints.empty());
    EXPECT_EQ(host.statuses.front(), 0);
    EXPECT_EQ(host.statuses.back(), 3);
    EXPECT_EQ(host.ftpStatus, "Disconnected.");
    EXPECT_EQ(alarms::FtpTransferSpeed(), 0);
    // The speed of the store, with the time left, at least once.
    const std::regex speed(R"(\d+\.\d\d KB/s; Time remaining \d+:\d\d:\d\d)");
    bool sawSpeed = false;
    for (const auto& t : host.speedTexts) sawSpeed |= std::regex_match(t, speed);
    EXPECT_TRUE(sawSpeed);
  }
}

TEST(FTPThread, SpeedTextShowsTheTimeLeft) {
  const std::tuple<double, int64_t, const char*> cases[] = {
      {0, 1000, ""},
      {1024, 0, "1.00 KB/s; Time remaining 0:00:00"},
      {2048, 2048 * 3725, "2.00 KB/s; Time remaining 1:02:05"},
      {1024, 1024 * 59, "1.00 KB/s; Time remaining 0:00:59"},
      // past what 16 bits of seconds hold
      {1024, 1024LL * 70000, "1.00 KB/s; Time remaining 19:26:40"},
      {1024, 1024LL * 400000, "1.00 KB/s; Time remaining 111:06:40"},
  };
  for (const auto& [bps, left, text] : cases) EXPECT_EQ(alarms::FtpSpeedText(bps, left), text);
}

TEST(FTPThread, MissingFilesAreDroppedBeforeTheUpload) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  const auto pictures = MakePictures(work / "q", 3);
  std::filesystem::remove(pictures[0]);
  std::filesystem::remove(pictures[1]);
  host.uploadQueue = pictures;
  TFTPThread worker(host);
  worker.UploadNextFile();
  EXPECT_TRUE(host.uploadQueue.empty());
  EXPECT_TRUE(
      std::filesystem::exists(ftp.root + "/AlarmPicture/" + std::filesystem::path(pictures[2]).filename().string()));
  EXPECT_EQ(ftp.Count("STOR"), 1);
}

TEST(FTPThread, AnUploadedPictureThatCannotBeDeletedIsNotUploadedAgain) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  // One of the kernel's files, which no one may remove.
  const std::string stuck = "/proc/version";
  const auto pictures = MakePictures(work / "q", 1);
  host.uploadQueue = {stuck, pictures[0]};
  TFTPThread worker(host);
  worker.UploadNextFile();
  EXPECT_EQ(nettest::ReadFile(ftp.root + "/AlarmPicture/version"), nettest::ReadFile(stuck));
  EXPECT_TRUE(host.uploadQueue.empty());
  EXPECT_EQ(host.hints, std::vector<std::string>{stuck + ":Cannot delete the uploaded picture !\r"});
  worker.UploadNextFile();
  EXPECT_EQ(ftp.Count("STOR"), 2);
}

TEST(FTPThread, ATickDuringARunEndsAtOnce) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  host.uploadQueue = MakePictures(work / "q", 2);
  TFTPThread worker(host);
  bool checked = false;
  host.onStatus = [&](int code) {
    if (code != 0 || checked) return;
    checked = true;
    // A second tick on a thread of its own, while this run is on.
    std::thread tick([&] { worker.UploadNextFile(); });
    tick.join();
    std::lock_guard l(host.m);
    EXPECT_EQ(host.statuses, std::vector<int>{0});
    EXPECT_EQ(host.uploadQueue.size(), 2u);
  };
  worker.UploadNextFile();
  EXPECT_TRUE(checked);
  EXPECT_EQ(ftp.Count("USER"), 1);
  EXPECT_TRUE(host.uploadQueue.empty());
}

// An alarm saves a picture every few seconds: one login carries them all,
// those queued while the session is open too, and the session closes
// once the queue has stayed empty for its idle time.
TEST(FTPThread, OneSessionCarriesTheWholeQueue) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  const auto pictures = MakePictures(work / "q", 8, 30000);
  host.uploadQueue = {pictures.begin(), pictures.begin() + 5};
  // Three more arrive while the first is on the way, as the alarm goes on.
  bool added = false;
  host.onStatus = [&](int code) {
    std::lock_guard lock(host.m);
    if (code != 4 || added || host.uploadQueue.size() == 5) return;
    added = true;
    host.uploadQueue.insert(host.uploadQueue.end(), pictures.begin() + 5, pictures.end());
  };
  const uint64_t began = rtl::GetTickCount64();
  TFTPThread worker(host);
  worker.UploadNextFile();
  EXPECT_TRUE(added);
  EXPECT_TRUE(host.uploadQueue.empty());
  for (const auto& p : pictures) {
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_TRUE(std::filesystem::exists(ftp.root + "/AlarmPicture/" + std::filesystem::path(p).filename().string()))
        << p;
  }
  EXPECT_EQ(ftp.Count("USER"), 1);
  EXPECT_EQ(ftp.Count("STOR"), 8);
  EXPECT_EQ(ftp.Count("QUIT"), 1);
  EXPECT_EQ(host.statuses.front(), 0);
  EXPECT_EQ(host.statuses.back(), 3);
  EXPECT_FALSE(host.uploadBusy);
  EXPECT_GE(rtl::GetTickCount64() - began, static_cast<uint64_t>(host.ftp.SessionIdleMs))
      << "closed before its idle time";
}

// "Each interval" uploads keep their pace within the one session.
TEST(FTPThread, IntervalUploadsKeepTheirPaceInOneSession) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  host.ftp.PictureIntervalMs = 5000;
  host.ftp.SessionIdleMs = 0;
  host.uploadQueue = MakePictures(work / "q", 3);
  const uint64_t began = rtl::GetTickCount64();
  TFTPThread worker(host);
  worker.UploadNextFile();
  EXPECT_TRUE(host.uploadQueue.empty());
  EXPECT_EQ(ftp.Count("USER"), 1);
  // Three pictures, two intervals between them; without the pace the
  // fixed pauses alone take about half of it.
  EXPECT_GE(rtl::GetTickCount64() - began, 2u * 5000u);
}

// The program closing, or uploads switched off: the session uploads what is
// queued and ends at once, without waiting for more.
TEST(FTPThread, ASessionNoLongerWantedEndsOnceTheQueueIsEmpty) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  host.sessionWanted = false;
  const auto pictures = MakePictures(work / "q", 2);
  host.uploadQueue = pictures;
  const uint64_t began = rtl::GetTickCount64();
  TFTPThread worker(host);
  worker.UploadNextFile();
  EXPECT_TRUE(host.uploadQueue.empty());
  EXPECT_EQ(ftp.Count("STOR"), 2);
  EXPECT_LT(rtl::GetTickCount64() - began, static_cast<uint64_t>(host.ftp.SessionIdleMs));
}

// A server that ends sessions between pictures, or cuts one picture on
// its way: the run logs in again and every picture arrives whole, none
// twice in the queue, nothing half-stored left behind.
TEST(FTPThread, ADroppedSessionIsOpenedAgainAndNothingIsLost) {
  for (const char* behaviour : {"drop", "cutonce"}) {
    SCOPED_TRACE(behaviour);
    rtl::ScopedVirtualClock clock;
    FtpServer ftp(behaviour);
    TempDir work;
    TestHost host;
    Configure(host, ftp);
    const auto pictures = MakePictures(work / "q", 5, 200000);
    std::vector<std::string> bytes;
    for (const auto& p : pictures) bytes.push_back(nettest::ReadFile(p));
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    worker.UploadNextFile();
    EXPECT_TRUE(host.uploadQueue.empty());
    EXPECT_TRUE(host.hints.empty()) << host.hints.front();
    for (size_t i = 0; i < pictures.size(); ++i) {
      const std::string remote = ftp.root + "/AlarmPicture/" + std::filesystem::path(pictures[i]).filename().string();
      EXPECT_TRUE(nettest::ReadFile(remote) == bytes[i]) << i;
      EXPECT_FALSE(std::filesystem::exists(remote + ".part")) << i;
    }
    EXPECT_GT(ftp.Count("USER"), 1) << "the server never dropped the session";
    EXPECT_TRUE(host.ftpUpload);
  }
}

// The time left covers the whole queue at the pace the session keeps, not
// only the end of the picture on its way.
TEST(FTPThread, TheTimeLeftCountsThePicturesBehind) {
  struct Case {
    const char* name;
    alarms::TUploadEstimate e;
    double seconds;
  } cases[] = {
      {"nothing behind", {1000, 500, 0, 0, 0, 1}, 0.5},
      // 46 pictures behind at the 3 s each the session has measured
      {"a backlog at the measured pace", {100000, 0, 46, 46 * 50000, 3, 1}, 138},
      // before any picture has gone: their bytes at the speed, and the
      // fixed pauses around each store
      {"a backlog before a picture went", {100000, 50000, 4, 400000, 0, 1}, 0.5 + 4 + 4},
      {"no speed yet", {0, 500, 9, 9000, 3, 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(alarms::SecondsLeft(c.e), c.seconds);
  }
  EXPECT_EQ(alarms::FtpSpeedTextFor(100000, 138), "97.66 KB/s; Time remaining 0:02:18");
}

struct UploadFault {
  const char* name;
  const char* behaviour;
  const char* user;
  const char* password;
  bool down;
  bool switchedOff;
  // What the hint gives as the reason: the server's reply or the
  // transport's failure; null for a failure to connect, whose hint does
  // not name a picture.
  std::vector<const char*> reasons;
};

TEST(FTPThread, FailuresLeaveEveryPictureQueued) {
  TempDir scratch;
  nettest::PythonServer silent(scratch.Path(), "silent", nettest::kSilentScript, {});
  const UploadFault faults[] = {
      {"server down", "normal", "Name", "pw", true, true, {}},
      {"login refused", "normal", "Name", "wrong", false, true, {}},
      {"store refused", "normal", "ro", "pw", false, false, {"550 Not enough privileges."}},
      // No room for any picture: the action goes off as for a server that
      // cannot be reached.
      {"quota exceeded", "quota", "Name", "pw", false, true, {"552 Disk quota exceeded."}},
      {"no room on the server", "nospace", "Name", "pw", false, true, {"452 Insufficient storage space in system."}},
      // The server's reply when libcurl read it before the data connection
      // failed, else the failed send.
      {"disk full mid-transfer",
       "full",
       "Name",
       "pw",
       false,
       false,
       {"426 No space left on device; transfer aborted.", "Failed sending data to the peer"}},
      {"connection dropped mid-transfer",
       "cut",
       "Name",
       "pw",
       false,
       false,
       {"Failed sending data to the peer", "Failure when receiving data from the peer", "Transferred a partial file"}},
      {"server stalls past the time-out", "stall", "Name", "pw", false, false, {"Timeout was reached"}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    rtl::ScopedVirtualClock clock;
    FtpServer ftp(f.behaviour);
    std::filesystem::create_directory(ftp.root + "/AlarmPicture");
    TempDir work;
    TestHost host;
    Configure(host, ftp);
    host.ftp.FTPUserName = f.user;
    host.ftp.FTPPassword = f.password;
    if (f.down) host.ftp.FTPPort = nettest::ClosedPort();
    const auto pictures = MakePictures(work / "q", 2, 1 << 20);
    host.uploadQueue = pictures;
    // The run counts as on until the progress window has been told to go,
    // so no second run can slip in while this one winds down.
    bool busyAtClose = false;
    host.onStatus = [&](int code) {
      if (code == 3) busyAtClose = host.uploadBusy;
    };
    TFTPThread worker(host);
    worker.UploadNextFile();
    EXPECT_TRUE(busyAtClose);
    EXPECT_EQ(host.uploadQueue, pictures);
    for (const auto& p : pictures) EXPECT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(host.ftpUpload, !f.switchedOff);
    EXPECT_FALSE(host.uploadBusy);
    // No upload is reported as done; the alarm log stops waiting for the
    // picture tried, or for every one when none can go in this run.
    const std::vector<std::string> notTried =
        f.switchedOff ? std::vector<std::string>{"not stored " + pictures[0], "not stored " + pictures[1]}
                      : std::vector<std::string>{"not stored " + pictures[0]};
    EXPECT_EQ(host.settled, notTried);
    EXPECT_EQ(host.statuses.back(), 3);
    ASSERT_EQ(host.hints.size(), 1u);
    if (!f.reasons.empty()) {
      // The picture, the system's own words, then which server and why.
      const std::string lead = pictures[0] + ":Upload Fail ! (FTP 127.0.0.1:" + std::to_string(host.ftp.FTPPort) + ": ";
      EXPECT_EQ(host.hints[0].rfind(lead, 0), 0u) << host.hints[0];
      // When that switched the action off, the hint says so and how to
      // switch it on again.
      const std::string tail = f.switchedOff ? "). " + host.ftp.UploadOff + "\r" : ")\r";
      EXPECT_TRUE(host.hints[0].size() > lead.size() + tail.size() &&
                  host.hints[0].substr(host.hints[0].size() - tail.size()) == tail)
          << host.hints[0];
      bool named = false;
      for (const char* r : f.reasons) named |= host.hints[0].find(r, lead.size()) != std::string::npos;
      EXPECT_TRUE(named) << host.hints[0];
    } else {
      // Which server, and why.
      const std::string lead = "Failure to connect to the FTP server,\rplease check the FTP settings! (FTP 127.0.0.1:" +
                               std::to_string(host.ftp.FTPPort) + ": ";
      EXPECT_EQ(host.hints[0].rfind(lead, 0), 0u) << host.hints[0];
      EXPECT_NE(host.hints[0].find(f.down ? "Failed to connect" : "530", lead.size()), std::string::npos)
          << host.hints[0];
      // And that the action is off, and how to switch it on again.
      EXPECT_NE(host.hints[0].find("). " + host.ftp.UploadOff), std::string::npos) << host.hints[0];
    }
    // Nothing of the picture stands on the server, under its name or the
    // temporary one.
    const std::string remote = ftp.root + "/AlarmPicture/" + std::filesystem::path(pictures[0]).filename().string();
    EXPECT_FALSE(std::filesystem::exists(remote));
    EXPECT_FALSE(std::filesystem::exists(remote + ".part"));
  }
}

// A server with no room (its quota used up) refuses every picture alike.
// One run tries one picture, switches the action off and tells it once;
// no second run starts and no further login comes. The pictures wait, and
// once the user has made room and switched the action on again they go,
// and the hint of the full server goes with them. Pictures only an earlier
// run left are not told, and the action stays as the user set it.
TEST(FTPThread, AServerWithNoRoomSwitchesUploadOffOnceAndKeepsThePictures) {
  for (const bool queuedThisRun : {true, false}) {
    SCOPED_TRACE(queuedThisRun ? "queued by this run" : "left by an earlier run");
    rtl::ScopedVirtualClock clock;
    FtpServer full("quota");
    std::filesystem::create_directory(full.root + "/AlarmPicture");
    TempDir work;
    TestHost host;
    Configure(host, full);
    host.queuedThisRun = queuedThisRun;
    const auto pictures = MakePictures(work / "q", 3);
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    // The timer ticks while the queue holds pictures and the action is on.
    for (int tick = 0; tick < 4 && host.uploadTimer && host.ftpUpload; ++tick) worker.UploadNextFile();
    EXPECT_EQ(full.Count("STOR"), 1);
    EXPECT_EQ(full.Count("USER"), 1);
    EXPECT_FALSE(host.uploadTimer);
    EXPECT_EQ(host.ftpUpload, !queuedThisRun);
    EXPECT_FALSE(host.uploadBusy);
    EXPECT_EQ(host.uploadQueue, pictures);
    for (const auto& p : pictures) EXPECT_TRUE(std::filesystem::exists(p));
    EXPECT_EQ(host.settled, (std::vector<std::string>{"not stored " + pictures[0], "not stored " + pictures[1],
                                                      "not stored " + pictures[2]}));
    if (!queuedThisRun) {
      EXPECT_TRUE(host.hints.empty());
      continue;
    }
    ASSERT_EQ(host.hints.size(), 1u);
    const std::string told = host.hints[0];
    EXPECT_EQ(told, pictures[0] + ":Upload Fail ! (FTP 127.0.0.1:" + std::to_string(host.ftp.FTPPort) +
                        ": 552 Disk quota exceeded.). " + host.ftp.UploadOff + "\r");

    FtpServer roomy;
    std::filesystem::create_directory(roomy.root + "/AlarmPicture");
    Configure(host, roomy);
    host.ftpUpload = true;
    host.uploadTimer = true;
    host.settled.clear();
    worker.UploadNextFile();
    EXPECT_TRUE(host.uploadQueue.empty());
    for (const auto& p : pictures)
      EXPECT_TRUE(
          std::filesystem::exists(roomy.root + "/AlarmPicture/" + std::filesystem::path(p).filename().string()));
    EXPECT_EQ(host.hints, (std::vector<std::string>{told, Resumed(host)}));
  }
}

// A server that cannot be reached while the queue holds only what an
// earlier run left (the program has just started): no alarm of this run
// failed, so the action stays on and nothing is told; the timer stops, so
// the pictures wait for this run's first upload, which tells a failure.
// Once an alarm of this run has queued one, the same failure switches the
// action off and says so.
TEST(FTPThread, AnEarlierRunsPicturesThatCannotGoAreNotToldAtStart) {
  for (const bool queuedThisRun : {false, true}) {
    SCOPED_TRACE(queuedThisRun ? "queued by this run" : "left by an earlier run");
    rtl::ScopedVirtualClock clock;
    TempDir work;
    TestHost host;
    host.ftp.FTPHostAddress = "127.0.0.1";
    host.ftp.FTPPort = nettest::ClosedPort();
    host.ftp.ConnectTimeoutMs = 300;
    host.queuedThisRun = queuedThisRun;
    const auto pictures = MakePictures(work / "q", 2);
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    worker.UploadNextFile();
    EXPECT_EQ(host.uploadQueue, pictures);
    EXPECT_FALSE(host.uploadTimer);
    EXPECT_FALSE(host.uploadBusy);
    EXPECT_EQ(host.ftpUpload, !queuedThisRun);
    EXPECT_EQ(host.hints.size(), queuedThisRun ? 1u : 0u);
    EXPECT_EQ(host.settled, (std::vector<std::string>{"not stored " + pictures[0], "not stored " + pictures[1]}));
  }
}

// A server on a slow line: the picture's bytes go into our socket at once,
// the server takes seconds to read them. The speed left shown is the
// picture's bytes over the time until the server confirmed it, never the
// rate at which the buffer filled; a busy machine only makes the true rate
// lower, so the bound holds however slow the run.
TEST(FTPThread, TheSpeedShownIsThePicturesBytesOverTheTimeTheServerTook) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp("slow");
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  host.ftp.ResponseTimeoutMs = 30000;
  const auto pictures = MakePictures(work / "q", 1, 32 << 10);
  host.uploadQueue = pictures;
  TFTPThread worker(host);
  const auto started = std::chrono::steady_clock::now();
  worker.UploadNextFile();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(host.uploadQueue.empty()) << "the picture did not arrive";
  ASSERT_FALSE(host.speedTexts.empty());
  const std::string& last = host.speedTexts.back();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(last, m, std::regex(R"((\d+\.\d\d) KB/s; Time remaining 0:00:00)"))) << last;
  // 32 KiB at 8 KiB a second take the server about four seconds; twice
  // the server's own limit leaves room for its bursts.
  EXPECT_LE(std::stod(m[1]), 16.0) << last << " after a run of " << seconds << " s";
  EXPECT_GT(std::stod(m[1]), 0.0) << last;
}

TEST(FTPThread, APictureTheServerKeepsRefusingGoesBehindTheOthers) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  std::filesystem::create_directory(ftp.root + "/AlarmPicture");
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  const auto pictures = MakePictures(work / "q", 2);
  // The server cannot create a file where a folder of that name stands.
  std::filesystem::create_directory(ftp.root + "/AlarmPicture/" +
                                    std::filesystem::path(pictures[0]).filename().string());
  host.uploadQueue = pictures;
  TFTPThread worker(host);
  for (int i = 0; i < TFTPThread::kTriesBeforeMovingOn; ++i) worker.UploadNextFile();
  EXPECT_EQ(host.uploadQueue, (std::vector<std::string>{pictures[1], pictures[0]}));
  worker.UploadNextFile();
  EXPECT_EQ(host.uploadQueue, std::vector<std::string>{pictures[0]});
  EXPECT_FALSE(std::filesystem::exists(pictures[1]));
  worker.UploadNextFile();
  EXPECT_EQ(host.uploadQueue, std::vector<std::string>{pictures[0]});
  EXPECT_TRUE(std::filesystem::exists(pictures[0]));
  ASSERT_EQ(host.hints.size(), 1u);
  EXPECT_EQ(host.hints[0].rfind(pictures[0] + ":Upload Fail ! (FTP 127.0.0.1:", 0), 0u) << host.hints[0];
  EXPECT_EQ(host.hints.size(), 1u) << "another picture going does not mend this one";
}

// The server gone: the failure is told. Back, and the user's upload
// switched on again, the next picture that goes tells, once, that uploads
// go on; the failure stays told, so a user who was away learns of the
// outage. The server gone once more is told again.
TEST(FTPThread, AFailureStaysToldAndTheRecoveryIsToldBelowIt) {
  rtl::ScopedVirtualClock clock;
  FtpServer ftp;
  std::filesystem::create_directory(ftp.root + "/AlarmPicture");
  TempDir work;
  TestHost host;
  Configure(host, ftp);
  const int32_t port = host.ftp.FTPPort;
  host.queuedThisRun = true;
  auto goAway = [&] {
    host.ftp.FTPPort = nettest::ClosedPort();
    host.ftp.ConnectTimeoutMs = 300;
  };
  goAway();
  host.uploadQueue = MakePictures(work / "q", 2);
  TFTPThread worker(host);
  worker.UploadNextFile();
  ASSERT_EQ(host.hints.size(), 1u);
  const std::string told = host.hints[0];
  EXPECT_EQ(told.rfind("Failure to connect to the FTP server", 0), 0u) << told;
  EXPECT_FALSE(host.ftpUpload);

  host.ftpUpload = true;
  host.ftp.FTPPort = port;
  host.ftp.ConnectTimeoutMs = 10000;
  worker.UploadNextFile();
  EXPECT_TRUE(host.uploadQueue.empty()) << "the pictures went";
  EXPECT_EQ(host.hints, (std::vector<std::string>{told, Resumed(host)})) << "two pictures went, one recovery told";

  goAway();
  host.uploadQueue = MakePictures(work / "q2", 1);
  worker.UploadNextFile();
  ASSERT_EQ(host.hints.size(), 3u) << "told again";
  EXPECT_EQ(host.hints[2].rfind("Failure to connect to the FTP server", 0), 0u) << host.hints[2];
}

TEST(FTPThread, BadFolderNamesNeverReachTheServer) {
  for (const char* folder : {"a\r\nDELE x", "", "..", "a/../b"}) {
    SCOPED_TRACE(folder);
    rtl::ScopedVirtualClock clock;
    FtpServer ftp;
    TempDir work;
    TestHost host;
    Configure(host, ftp);
    host.ftp.FTPFolder = folder;
    const auto pictures = MakePictures(work / "q", 1);
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    worker.UploadNextFile();
    worker.UploadNextFile();
    EXPECT_EQ(host.uploadQueue, pictures);
    EXPECT_EQ(ftp.Count("MKD") + ftp.Count("STOR") + ftp.Count("DELE"), 0);
    EXPECT_EQ(host.hints, std::vector<std::string>{std::string(folder) + ":Cannot use the FTP folder !\r"});
    EXPECT_FALSE(host.uploadBusy);
  }
}

TEST(FTPThread, AFullQueueSurvivesARestart) {
  rtl::ScopedVirtualClock clock;
  TempDir work;
  const auto pictures = MakePictures(work / "UploadTempFile", 3);
  std::vector<std::string> bytes;
  for (const auto& p : pictures) bytes.push_back(nettest::ReadFile(p));
  FtpServer ftp;
  {
    // The server is away; the program then stops.
    TestHost host;
    Configure(host, ftp);
    host.ftp.FTPPort = nettest::ClosedPort();
    host.uploadQueue = pictures;
    TFTPThread worker(host);
    worker.UploadNextFile();
    EXPECT_FALSE(host.ftpUpload);
  }
  // The next start finds the folder as it was left.
  TestHost host;
  Configure(host, ftp);
  host.uploadQueue = state::QueuedPictures(work / "UploadTempFile");
  EXPECT_EQ(host.uploadQueue.size(), 3u);
  TFTPThread worker(host);
  while (!host.uploadQueue.empty()) worker.UploadNextFile();
  for (size_t i = 0; i < pictures.size(); ++i)
    EXPECT_TRUE(nettest::ReadFile(ftp.root + "/AlarmPicture/" +
                                  std::filesystem::path(pictures[i]).filename().string()) == bytes[i])
        << i;
}

}  // namespace
