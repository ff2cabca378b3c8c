#pragma once
// What the alarm mail and upload workers read and change of the program's
// shared state. The program keeps the queues, texts and flags in its
// global settings record under that record's lock and talks to the main
// window by blocking messages; a worker sees all of it only through these
// calls, each of which is one guarded step, so it never holds the lock
// across a network wait.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace alarms {

// A copy of the mail settings, taken once at the start of a run.
struct TAlarmMailSettings {
  bool SendPictureOrOnlyHint = true;  // true: pictures; false: the alarm times
  bool bDefaultSend = true;           // true: the mail hand-off; false: our own SMTP
  int32_t EmailSendPictureNum = 5;
  std::string SendToAddress, CCAddress, BccAddress;  // each may list several
  std::string subject = "Alarm";
  std::string body = "then alarm is touch off !";
  std::string SMTPHost = "localhost";
  int32_t SMTPPort = 25;
  std::string SendFromAddress;
  std::string UserName, Pasword;
  bool bSMTPIdentity = true;
  long ConnectTimeoutMs = 5000;
  long ResponseTimeoutMs = 30000;
  // The wait for the server's word on a message it has in full.
  long FinalReplyTimeoutMs = 600000;
  // Certificates to trust for STARTTLS besides the system's (empty in the
  // program).
  std::string CaFile;
  // Language texts.
  std::string MailBodyHint = " happen Alarm!";
  std::string SendMailFail = "Send an e-mail failure!";
  std::string ConnectServerFail = "Connecting mail server, please check mail settings!";
  std::string DeleteFail = "Cannot delete the sent picture !";
  // Told with a failure that switched Send Mail off for this run.
  std::string SendMailOff =
      "Send Email is off until the program starts again; the pictures stay queued. To send them, tick Send Email again "
      "under Alarm Mode in the motion detection settings.";
};

// The mail hand-off list: name=value lines, in order.
using TMailList = std::vector<std::pair<std::string, std::string>>;

class TAlarmMailHost {
public:
  virtual ~TAlarmMailHost() = default;
  virtual TAlarmMailSettings MailSettings() = 0;
  // Tests the idle flag and clears it in one step; false when a run is on.
  virtual bool TakeMailIdle() = 0;
  virtual void SetMailIdle() = 0;
  virtual std::vector<std::string> MailQueue() = 0;
  // Removes the first entry equal to `path`.
  virtual void RemoveFromMailQueue(const std::string& path) = 0;
  virtual std::vector<std::string> AlarmTimes() = 0;
  // Removes the first `count` alarm times.
  virtual void RemoveAlarmTimes(size_t count) = 0;
  virtual std::string MailLogText() = 0;
  // Drops `sent` (what was mailed) from the front of the log text when it
  // is still there; blocks the alarm actions added meanwhile stay for the
  // next mail, and a text cleared meanwhile stays as it now is.
  virtual void ConsumeMailLogText(const std::string& sent) = 0;
  // Switches the alarm action off and stops the mail timer (on the GUI
  // thread).
  virtual void SwitchSendEmailOff() = 0;
  virtual void StopMailTimer() = 0;
  // The status steps of the mail progress window, as a blocking message.
  virtual void MailStatus(int32_t step) = 0;
  // Puts a text (ending in CR) into the hint window, as a blocking message.
  virtual void ShowHint(const std::string& text) = 0;
  // Hands the mail to the user's mail system; 0 when it took it, else
  // the mail system's reason in `detail`.
  virtual int32_t SendMailByMapi(const TMailList& list, std::string* detail) = 0;
};

struct TAlarmFtpSettings {
  std::string FTPHostAddress = "127.0.0.1";
  int32_t FTPPort = 21;
  std::string FTPUserName = "Name";
  std::string FTPPassword;
  std::string FTPFolder = "AlarmPicture";
  bool Passive = false;
  long ConnectTimeoutMs = 5000;
  long ResponseTimeoutMs = 30000;
  // How long a run keeps its session open for the next picture once the
  // queue is empty: an alarm saves one every few seconds, and a login for
  // each would leave the uploads ever further behind.
  long SessionIdleMs = 10000;
  // "Each interval" uploads: at most one picture per this many
  // milliseconds, within the session too; 0 uploads continuously.
  long PictureIntervalMs = 0;
  // Language texts.
  std::string FtpConnectFail = "Failure to connect to the FTP server,\rplease check the FTP settings!";
  std::string UploadFail = "Upload Fail !";
  std::string FolderFail = "Cannot use the FTP folder !";
  std::string DeleteFail = "Cannot delete the uploaded picture !";
  std::string UploadResumed = "The pictures reach the FTP server again.";
  std::string UploadOff =
      "FTP Upload is off until the program starts again; the pictures stay queued. To upload them, tick FTP Upload "
      "again under Alarm Mode in the motion detection settings.";
};

class TAlarmFtpHost {
public:
  virtual ~TAlarmFtpHost() = default;
  virtual TAlarmFtpSettings FtpSettings() = 0;
  // When pictures wait and no run is on, marks a run as on and returns
  // true; one step.
  virtual bool TakeUploadBusy() = 0;
  virtual void ClearUploadBusy() = 0;
  virtual std::vector<std::string> UploadQueue() = 0;
  virtual void RemoveFromUploadQueue(const std::string& path) = 0;
  // Moves the first entry equal to `path` behind all others.
  virtual void MoveToUploadQueueEnd(const std::string& path) = 0;
  virtual void SetFtpCurrentFolder(const std::string& folder) = 0;
  virtual void SetFtpStatusText(const std::string& text) = 0;
  virtual void SetFtpSpeedText(const std::string& text) = 0;
  // Switches the alarm action off and stops the upload timer (on the GUI
  // thread).
  virtual void SwitchFtpUploadOff() = 0;
  // Stops the upload timer and nothing else (on the GUI thread).
  virtual void StopUploadTimer() = 0;
  // Whether an alarm of this run queued a picture for upload; false while
  // the queue holds only pictures an earlier run left.
  virtual bool UploadQueuedThisRun() = 0;
  // The upload of the queued picture `path` has ended, stored on the server
  // or not (refused, cut, missing, or not to be tried in this run): the
  // alarm log names an upload only once it happened.
  virtual void UploadSettled(const std::string& path, bool stored) = 0;
  virtual void FtpStatus(int32_t code) = 0;
  virtual void ShowHint(const std::string& text) = 0;
  // Whether an open session may wait for more pictures: not once the
  // program closes or the user has switched uploads off.
  virtual bool UploadSessionWanted() { return true; }
};

}  // namespace alarms
