#pragma once
// The alarm picture upload worker: one run connects to the FTP server,
// finds or makes the remote folder, then stores the queued pictures in it
// one after another over that one session, deleting each local copy once
// the server has it. The session stays open while pictures keep coming
// and closes once the queue has been empty for a while (or the program
// ends); a session the server drops is opened again and the picture on
// the way is sent again. The upload timer starts a run while pictures wait
// and no run is on.
//
// The object lives as long as the main window and remembers, across runs,
// how often each picture failed: one the server keeps refusing goes behind
// the others after three tries, so it never holds up the queue, and the
// user hears of it once. A server with no room for any picture (its quota
// used up, its disk full) switches the upload off instead, as one that
// cannot be reached does.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmWorkerHost.h"
#include "alarms/WorkerRuns.h"

namespace net {
class TFtpClient;
struct TFtpProgress;
struct TFtpResult;
}  // namespace net

namespace alarms {

// The average speed of the transfer on the way, in KB (1024 bytes) a
// second; 0 when none runs.
double FtpTransferSpeed();

// "12.34 KB/s; Time remaining 0:01:05" for a transfer at `bytesPerSecond`
// with `remainingBytes` to go; empty while the speed is 0.
std::string FtpSpeedText(double bytesPerSecond, int64_t remainingBytes);
// The same with the time left given in seconds.
std::string FtpSpeedTextFor(double bytesPerSecond, double secondsLeft);

// The time the whole queue still needs: the rest of the picture on the
// way at its speed, then each picture behind it at the time a picture has
// taken from one store to the next in this session (logins, folder
// changes and the pauses between pictures included), or, before any has
// gone, at its size over the speed plus the fixed pauses.
struct TUploadEstimate {
  double bytesPerSecond = 0;
  int64_t bytesLeftOfThis = 0;
  int64_t picturesBehind = 0;
  int64_t bytesBehind = 0;
  double secondsPerPicture = 0;  // measured; 0 before the first is done
  double pauseSecondsPerPicture = 0;
};
double SecondsLeft(const TUploadEstimate& e);

class TFTPThread {
public:
  static constexpr int kTriesBeforeMovingOn = 3;

  explicit TFTPThread(TAlarmFtpHost& host) : host_(host) {}
  ~TFTPThread();
  TFTPThread(const TFTPThread&) = delete;
  TFTPThread& operator=(const TFTPThread&) = delete;

  // One run on the calling thread: a session that uploads while pictures
  // are queued.
  void UploadNextFile();
  // One run on a thread of its own (a tick of the upload timer).
  void Start();
  void WaitForRuns();
  bool Busy();

private:
  // Changes into the folder, making each missing level; false on failure.
  bool EnterFolder(net::TFtpClient& client, const std::string& folder);
  // Stores queued pictures until the queue has stayed empty for the
  // session's idle time; false when the session ended on a failure.
  void UploadWhileQueued(net::TFtpClient& client, const TAlarmFtpSettings& s);
  // The first queued picture whose file exists (entries before it are
  // dropped), empty when none; fills the estimate's queue figures.
  std::string NextPicture();
  void Failed(const TAlarmFtpSettings& s, const std::string& path, const net::TFtpResult& why);
  // The server has no room for any picture: uploads stop for now.
  void ServerOutOfSpace(const TAlarmFtpSettings& s, const std::string& path, const net::TFtpResult& why);
  void SettleQueue();
  bool FirstReport(const std::string& key);
  // Tells the user of a failure to reach or use the server, remembered
  // until an upload succeeds; with `path`, the failure of that picture
  // alone, remembered until that picture goes.
  void TellServerFailure(const std::string& text, const std::string& path = {});
  // After `path` was uploaded: when a failure of the server or of that
  // picture was told, the user is told uploads go on again; each failure
  // is told again when it comes back.
  void ServerRecovered(const TAlarmFtpSettings& s, const std::string& path);
  void Work(const net::TFtpProgress& p);

  TAlarmFtpHost& host_;
  std::mutex mutex_;
  std::map<std::string, int> tries_;
  std::set<std::string> reported_;
  // The failures told and not yet followed by an upload: the picture they
  // are about (empty for the server's own), and the text.
  std::vector<std::pair<std::string, std::string>> toldFailures_;
  // Set when the worker goes: an open session ends at its next picture.
  std::atomic<bool> stopping_{false};
  // The queue behind the picture on the way, for the time left; only the
  // run's own thread touches it.
  TUploadEstimate estimate_;
  // Last, so the runs end before what they use goes.
  TWorkerRuns runs_;
};

}  // namespace alarms
