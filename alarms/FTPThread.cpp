#include "alarms/FTPThread.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "platform/net/FtpClient.h"
#include "platform/net/FtpListing.h"
#include "platform/rtl/Clock.h"

namespace alarms {

namespace {

constexpr char CR = '\r';

std::atomic<double> g_speed{0};

bool UploadFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

double FtpTransferSpeed() { return g_speed.load(); }

std::string FtpSpeedText(double bytesPerSecond, int64_t remainingBytes) {
  const double left =
      remainingBytes > 0 && bytesPerSecond > 0 ? static_cast<double>(remainingBytes) / bytesPerSecond : 0;
  return FtpSpeedTextFor(bytesPerSecond, left);
}

double SecondsLeft(const TUploadEstimate& e) {
  if (!(e.bytesPerSecond > 0)) return 0;
  const double thisOne = static_cast<double>(std::max<int64_t>(0, e.bytesLeftOfThis)) / e.bytesPerSecond;
  const double behind = e.secondsPerPicture > 0 ? static_cast<double>(e.picturesBehind) * e.secondsPerPicture
                                                : static_cast<double>(e.bytesBehind) / e.bytesPerSecond +
                                                      static_cast<double>(e.picturesBehind) * e.pauseSecondsPerPicture;
  return thisOne + behind;
}

std::string FtpSpeedTextFor(double bytesPerSecond, double secondsLeft) {
  const double kb = bytesPerSecond / 1024;
  if (!(kb > 0)) return {};
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.2f KB/s", kb);
  // In whole seconds, wide enough for any queue.
  const double left = secondsLeft > 0 ? secondsLeft : 0;
  const uint64_t secs = left < 1e12 ? static_cast<uint64_t>(left) : 999999999999ULL;
  char remaining[96];
  // Hours, then minutes and seconds of two digits each: "0:01:05", not a
  // space-padded "0: 1: 5" that reads as a broken time.
  std::snprintf(remaining, sizeof remaining, "Time remaining %llu:%02llu:%02llu",
                static_cast<unsigned long long>(secs / 3600), static_cast<unsigned long long>(secs / 60 % 60),
                static_cast<unsigned long long>(secs % 60));
  return std::string(speed) + "; " + remaining;
}

TFTPThread::~TFTPThread() {
  stopping_ = true;
  WaitForRuns();
}

void TFTPThread::Start() {
  runs_.Start([this] { UploadNextFile(); });
}

bool TFTPThread::Busy() { return runs_.Busy(); }

void TFTPThread::WaitForRuns() { runs_.WaitForRuns(); }

bool TFTPThread::FirstReport(const std::string& key) {
  std::lock_guard lock(mutex_);
  return reported_.insert(key).second;
}

void TFTPThread::TellServerFailure(const std::string& text, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    toldFailures_.emplace_back(path, text);
  }
  host_.ShowHint(text);
}

void TFTPThread::ServerRecovered(const TAlarmFtpSettings& s, const std::string& path) {
  bool mended = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = toldFailures_.begin(); it != toldFailures_.end();) {
      if (it->first.empty() || it->first == path) {
        mended = true;
        it = toldFailures_.erase(it);
      } else {
        ++it;
      }
    }
    reported_.erase("store:" + path);
    for (auto it = reported_.begin(); it != reported_.end();)
      it = it->rfind("folder:", 0) == 0 ? reported_.erase(it) : std::next(it);
  }
  // The failures stay in the hint: a user who was away reads there that
  // pictures were missed. A line below them says the outage is over, once.
  // A picture the server still refuses stays told.
  if (mended)
    host_.ShowHint(s.UploadResumed + " (FTP " + s.FTPHostAddress + ":" + std::to_string(s.FTPPort) + ")" + CR);
}

void TFTPThread::Work(const net::TFtpProgress& p) {
  host_.FtpStatus(4);
  g_speed = p.BytesPerSecond / 1024;
  TUploadEstimate e = estimate_;
  e.bytesPerSecond = p.BytesPerSecond;
  e.bytesLeftOfThis = p.Total >= 0 ? p.Total - p.Bytes : 0;
  host_.SetFtpSpeedText(FtpSpeedTextFor(p.BytesPerSecond, SecondsLeft(e)));
  host_.FtpStatus(4);
}

std::string TFTPThread::NextPicture() {
  const std::vector<std::string> queue = host_.UploadQueue();
  size_t first = queue.size();
  for (size_t i = 0; i < queue.size(); ++i) {
    if (UploadFileExists(queue[i])) {
      first = i;
      break;
    }
    host_.RemoveFromUploadQueue(queue[i]);
    host_.UploadSettled(queue[i], false);
  }
  if (first == queue.size()) return {};
  estimate_.picturesBehind = 0;
  estimate_.bytesBehind = 0;
  for (size_t i = first + 1; i < queue.size(); ++i) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(queue[i], ec);
    if (ec) continue;
    ++estimate_.picturesBehind;
    estimate_.bytesBehind += static_cast<int64_t>(size);
  }
  return queue[first];
}

namespace {

// What ends the session rather than refuses one picture: the server went
// away or stopped answering.
bool SessionLost(const net::TFtpResult& r) {
  return r.Error == net::TFtpError::Transfer || r.Error == net::TFtpError::TimedOut ||
         r.Error == net::TFtpError::Connect;
}

// The fixed pauses around each store, in milliseconds.
constexpr uint32_t kBeforeStoreMs = 500, kAfterStoreMs = 500;
constexpr uint32_t kQueuePollMs = 100;

}  // namespace

void TFTPThread::UploadWhileQueued(net::TFtpClient& client, const TAlarmFtpSettings& s) {
  estimate_ = TUploadEstimate{};
  estimate_.pauseSecondsPerPicture = (kBeforeStoreMs + kAfterStoreMs) / 1000.0;
  uint64_t idleSince = rtl::GetTickCount64();
  // The time spent on pictures, not on waiting for them.
  uint64_t busyMs = 0, lastStart = 0;
  int64_t done = 0;
  while (!stopping_) {
    const std::string path = NextPicture();
    if (path.empty()) {
      if (rtl::GetTickCount64() - idleSince >= static_cast<uint64_t>(std::max(0L, s.SessionIdleMs)) ||
          !host_.UploadSessionWanted())
        return;
      rtl::Sleep(kQueuePollMs);
      continue;
    }
    // Uploads paced by the user's interval keep that pace.
    if (done > 0 && s.PictureIntervalMs > 0) {
      while (!stopping_ && rtl::GetTickCount64() - lastStart < static_cast<uint64_t>(s.PictureIntervalMs))
        rtl::Sleep(kQueuePollMs);
      if (stopping_) return;
    }
    const uint64_t started = rtl::GetTickCount64();
    lastStart = started;
    rtl::Sleep(kBeforeStoreMs);
    const std::string name = std::filesystem::path(path).filename().string();
    net::TFtpResult stored = client.Store(path, name);
    if (!stored.Ok() && SessionLost(stored) && !stopping_) {
      // The server dropped the session (an idle limit, a restart) or cut
      // this picture: a new login, and the picture goes again from its
      // start; the temporary name keeps a half of it from showing.
      host_.SetFtpStatusText("Reconnecting: " + stored.Reason());
      host_.FtpStatus(4);
      client.Disconnect();
      if (client.Connect().Ok() && EnterFolder(client, s.FTPFolder)) stored = client.Store(path, name);
    }
    rtl::Sleep(kAfterStoreMs);
    if (!stored.Ok()) {
      Failed(s, path, stored);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      tries_.erase(path);
    }
    ServerRecovered(s, path);
    std::error_code ec;
    // Uploaded all the same: it leaves the queue and is never uploaded
    // again, whether or not its file could go.
    if (!std::filesystem::remove(path, ec) && std::filesystem::exists(path, ec) && FirstReport("delete:" + path))
      host_.ShowHint(path + ":" + s.DeleteFail + CR);
    host_.RemoveFromUploadQueue(path);
    host_.UploadSettled(path, true);
    ++done;
    idleSince = rtl::GetTickCount64();
    busyMs += idleSince - started;
    estimate_.secondsPerPicture = std::max(static_cast<double>(busyMs) / 1000.0 / static_cast<double>(done),
                                           static_cast<double>(s.PictureIntervalMs) / 1000.0);
  }
}

bool TFTPThread::EnterFolder(net::TFtpClient& client, const std::string& folder) {
  std::string path;
  for (const auto& part : net::SplitFtpPath(folder)) {
    if (!client.ChangeDir(path.empty() ? "/" : path).Ok()) return false;
    std::string listing;
    if (!client.List(listing).Ok()) return false;
    // The name must be the folder's own: a longer name, or an owner or
    // date that happens to hold the text, is another folder.
    bool present = false;
    for (const auto& e : net::ParseFtpListing(listing))
      if ((e.IsDirectory || e.IsLink) && e.Name == part) {
        present = true;
        break;
      }
    if (!present && !client.MakeDir(part).Ok()) return false;
    path += "/" + part;
  }
  return client.ChangeDir(path).Ok();
}

namespace {

// Which server, and its own words (a full disk, a quota) or the
// connection's failure, as a failure to connect is told.
std::string UploadFailureText(const TAlarmFtpSettings& s, const std::string& path, const net::TFtpResult& why) {
  return path + ":" + s.UploadFail + " (FTP " + s.FTPHostAddress + ":" + std::to_string(s.FTPPort) + ": " +
         why.Reason() + ")";
}

// A refusal of the server's space (the account's quota used up, its disk
// full) rather than of the picture: every picture meets it alike, and it
// lasts until someone on the server side makes room.
bool OutOfSpace(const net::TFtpResult& why) {
  if (why.Error != net::TFtpError::Refused) return false;
  return why.ServerReply.rfind("552", 0) == 0 || why.ServerReply.rfind("452", 0) == 0;
}

}  // namespace

// None of the queued pictures goes in this run.
void TFTPThread::SettleQueue() {
  for (const std::string& path : host_.UploadQueue()) host_.UploadSettled(path, false);
}

void TFTPThread::ServerOutOfSpace(const TAlarmFtpSettings& s, const std::string& path, const net::TFtpResult& why) {
  // Trying again at once would only log in again and be refused again, a
  // new line in the hint each time: the action goes off as for a server
  // that cannot be reached, told once, and the pictures stay queued for
  // when the user has made room and switches it on again. Pictures only
  // an earlier run left wait quietly for this run's first upload.
  if (host_.UploadQueuedThisRun()) {
    host_.SwitchFtpUploadOff();
    TellServerFailure(UploadFailureText(s, path, why) + ". " + s.UploadOff + CR);
  } else {
    host_.StopUploadTimer();
  }
  SettleQueue();
}

void TFTPThread::Failed(const TAlarmFtpSettings& s, const std::string& path, const net::TFtpResult& why) {
  if (OutOfSpace(why)) {
    ServerOutOfSpace(s, path, why);
    return;
  }
  bool moveOn = false;
  {
    std::lock_guard lock(mutex_);
    if (++tries_[path] >= kTriesBeforeMovingOn) {
      tries_.erase(path);
      moveOn = true;
    }
  }
  if (FirstReport("store:" + path)) TellServerFailure(UploadFailureText(s, path, why) + CR, path);
  if (moveOn) host_.MoveToUploadQueueEnd(path);
  host_.UploadSettled(path, false);
}

void TFTPThread::UploadNextFile() {
  if (!host_.TakeUploadBusy()) return;
  const TAlarmFtpSettings s = host_.FtpSettings();
  net::TFtpSettings fs;
  fs.Host = s.FTPHostAddress;
  fs.Port = s.FTPPort;
  fs.UserName = s.FTPUserName;
  fs.Password = s.FTPPassword;
  fs.Passive = s.Passive;
  fs.ConnectTimeoutMs = s.ConnectTimeoutMs;
  fs.ResponseTimeoutMs = s.ResponseTimeoutMs;
  fs.LowSpeedSeconds = std::max(1L, s.ResponseTimeoutMs / 1000);
  net::TFtpClient client(fs);
  client.OnStatus = [this](const std::string& text) {
    host_.SetFtpStatusText(text);
    host_.FtpStatus(4);
  };
  client.OnWorkBegin = [this](int64_t) {
    g_speed = 0;
    host_.FtpStatus(4);
  };
  client.OnWork = [this](const net::TFtpProgress& p) { Work(p); };
  client.OnWorkEnd = [this](const net::TFtpProgress&) {
    g_speed = 0;
    host_.FtpStatus(4);
  };

  host_.FtpStatus(0);
  if (const net::TFtpResult connected = client.Connect(); !connected.Ok()) {
    // The queue stays, files and entries alike; the action goes off until
    // the user mends the settings. The run counts as on until its very
    // end, so no second run can start while this one winds down.
    rtl::Sleep(2000);
    host_.FtpStatus(3);
    if (host_.UploadQueuedThisRun()) {
      host_.SwitchFtpUploadOff();
      TellServerFailure(s.FtpConnectFail + " (FTP " + s.FTPHostAddress + ":" + std::to_string(s.FTPPort) + ": " +
                        connected.Reason() + "). " + s.UploadOff + CR);
    } else {
      // Only pictures an earlier run left wait. No alarm of this run has
      // failed, so the action stays as the user set it and nothing is
      // told: they go with the first upload of this run's alarms, which
      // tells its failure then. Told here, the hint would come at every
      // start, before the user had opened a device, and call off an
      // action the next start switches on again.
      host_.StopUploadTimer();
    }
    SettleQueue();
    host_.ClearUploadBusy();
    return;
  }
  rtl::Sleep(500);
  host_.SetFtpCurrentFolder(s.FTPFolder);
  if (!net::IsValidFtpFolder(s.FTPFolder) || !EnterFolder(client, s.FTPFolder)) {
    if (FirstReport("folder:" + s.FTPFolder)) TellServerFailure(s.FTPFolder + ":" + s.FolderFail + CR);
    SettleQueue();
  } else {
    UploadWhileQueued(client, s);
  }
  rtl::Sleep(1500);
  // Closed first, so the progress window has seen the last status text
  // when it is told to go.
  client.Disconnect();
  host_.FtpStatus(3);
  host_.ClearUploadBusy();
}

}  // namespace alarms
