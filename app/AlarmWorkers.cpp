/*
 * Lets the mail and upload runs, which work on threads of their own, reach the settings record,
 * the main window and its two timers. A timer tick calls Prepare and then Start, and the run calls
 * back into the host. Its settings and queue calls go through WithRecord, which takes the host's
 * mutex and then the record's lock; timers and callbacks are reached through OnGuiThread. At the
 * end Shutdown closes the host first, so that a run still on finds empty queues and no session
 * wanted, and then waits for the runs.
 */
#include "app/AlarmWorkers.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "alarms/AlarmLog.h"
#include "alarms/MotionDetection.h"
#include "app/WorkerStatus.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Timers.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"
#include "state/MailHandoff.h"
#include "state/ResStr.h"

using namespace state;

namespace app {

namespace {

// Copies the list, so that a worker can go through it after the lock is released. A null list
// counts as empty.
std::vector<std::string> Lines(const rtl::TStrings* list) {
  std::vector<std::string> lines;
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i) lines.push_back(list->Get(i));
  return lines;
}

// Paths are compared exactly: two pictures whose names differ only in case
// are two pictures.
int32_t IndexOfPath(const rtl::TStrings* list, const std::string& path) {
  if (list)
    for (int32_t i = 0; i < list->Count(); ++i)
      if (list->Get(i) == path) return i;
  // A null list gives -1 too, so a caller that gets 0 or more may use the list without a null
  // check of its own.
  return -1;
}

}  // namespace

TAlarmWorkerHost::TAlarmWorkerHost(forms::TWinControl* mainWindow, forms::TTimer* mailTimer, forms::TTimer* uploadTimer,
                                   TGlobalVars& globals)
    : mainWindow_(mainWindow), mailTimer_(mailTimer), uploadTimer_(uploadTimer), g_(globals) {}

void TAlarmWorkerHost::Prepare() {
  // The texts and the handle are fetched before the lock, which is then held just for the two
  // assignments.
  Texts t{IDS_MOTIONDETECTION_MAILBODYHINT(),      IDS_MOTIONDETECTION_SENDMAILFAIL(),
          IDS_MOTIONDETECTION_CONNECTSERVERFAIL(), IDS_MOTIONDETECTION_MAILDELETEFAIL(),
          IDS_MOTIONDETECTION_FTPCONNECTFAIL(),    IDS_MOTIONDETECTION_FTPUPLOADFAIL(),
          IDS_MOTIONDETECTION_FTPFOLDERFAIL(),     IDS_MOTIONDETECTION_FTPDELETEFAIL(),
          IDS_MOTIONDETECTION_FTPUPLOADRESUMED(),  IDS_MOTIONDETECTION_SENDMAILOFF(),
          IDS_MOTIONDETECTION_FTPUPLOADOFF()};
  const win::HWND window = mainWindow_ ? mainWindow_->Handle() : win::HWND{};
  std::lock_guard lock(mutex_);
  texts_ = std::move(t);
  window_ = window;
}

void TAlarmWorkerHost::Close() {
  // WithRecord holds this mutex for the whole of its change, so Close waits for a change in
  // progress and none starts there afterwards.
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool TAlarmWorkerHost::Closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

// `change` must not call a host method that locks mutex_, such as Closed, since one thread cannot
// take a std::mutex twice. When the host is closed `change` does not run, and the caller's result
// variable keeps its starting value as the answer.
template <class F>
bool TAlarmWorkerHost::WithRecord(F&& change) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  std::lock_guard record(g_.SharedLock);
  change();
  return true;
}

void TAlarmWorkerHost::OnGuiThread(const std::function<void()>& action) {
  // Checked again on the GUI thread: the window may have closed the host
  // while the call waited for its turn.
  auto guarded = [this, &action] {
    // Closed gives the mutex back before the action starts, so the action may take locks itself.
    // Close belongs to the GUI thread too and cannot come between this check and the action.
    if (!Closed()) action();
  };
  if (rtl::IsMainThread()) {
    guarded();
    return;
  }
  if (Closed()) return;
  // `guarded` and the action are held by reference, which works because Synchronize returns after
  // the GUI thread has run them.
  rtl::TThread::Synchronize(nullptr, guarded);
}

// SendMessageA returns once the window has handled the message, so a worker stands still here
// until the GUI thread gets to it. Shutdown has to keep answering for that reason.
void TAlarmWorkerHost::Send(uint32_t msg, int32_t wParam) {
  win::HWND window;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    window = window_;
  }
  // No lock is held across the send: the window's handler takes the
  // record's lock itself.
  if (window) win::SendMessageA(window, msg, static_cast<win::WPARAM>(wParam), 0);
}

alarms::TAlarmMailSettings TAlarmWorkerHost::MailSettings() {
  alarms::TAlarmMailSettings s;
  {
    // This block must end before WithRecord, which takes the same mutex; holding it across that
    // call would block the thread on itself. After closing, the texts are still filled in but the
    // record's fields are not.
    std::lock_guard lock(mutex_);
    s.MailBodyHint = texts_.MailBodyHint;
    s.SendMailFail = texts_.SendMailFail;
    s.ConnectServerFail = texts_.ConnectServerFail;
    s.DeleteFail = texts_.MailDeleteFail;
    s.SendMailOff = texts_.SendMailOff;
  }
  WithRecord([&] {
    s.SendPictureOrOnlyHint = g_.SendPictureOrOnlyHint;
    s.bDefaultSend = g_.bDefaultSend;
    s.EmailSendPictureNum = g_.EmailSendPictureNum;
    s.SendToAddress = g_.Mail.SendToAddress;
    s.CCAddress = g_.Mail.CCAddress;
    s.BccAddress = g_.Mail.BccAddress;
    s.subject = g_.Mail.subject;
    s.body = g_.Mail.body;
    s.SMTPHost = g_.Mail.SMTPHost;
    s.SMTPPort = g_.Mail.SMTPPort;
    s.SendFromAddress = g_.Mail.SendFromAddress;
    s.UserName = g_.Mail.UserName;
    s.Pasword = g_.Mail.Pasword;
    s.bSMTPIdentity = g_.Mail.bSMTPIdentity;
  });
  return s;
}

// Reads the flag and clears it in one locked step: of two runs that ask at the same moment, one
// gets true and the other false.
bool TAlarmWorkerHost::TakeMailIdle() {
  bool taken = false;
  WithRecord([&] {
    taken = g_.MailIdle;
    g_.MailIdle = false;
  });
  return taken;
}

void TAlarmWorkerHost::SetMailIdle() {
  WithRecord([&] { g_.MailIdle = true; });
}

std::vector<std::string> TAlarmWorkerHost::MailQueue() {
  std::vector<std::string> queue;
  WithRecord([&] { queue = Lines(g_.MailQueue.get()); });
  return queue;
}

// Looks the path up afresh, because positions in the copy that MailQueue gave out may no longer
// fit. A path queued twice loses its first entry and keeps the second.
void TAlarmWorkerHost::RemoveFromMailQueue(const std::string& path) {
  WithRecord([&] {
    if (const int32_t i = IndexOfPath(g_.MailQueue.get(), path); i >= 0) g_.MailQueue->Delete(i);
  });
}

std::vector<std::string> TAlarmWorkerHost::AlarmTimes() {
  std::vector<std::string> times;
  WithRecord([&] { times = Lines(g_.AlarmTimes.get()); });
  return times;
}

void TAlarmWorkerHost::RemoveAlarmTimes(size_t count) {
  WithRecord([&] {
    // Index 0 goes each time as the rest move up. With 5 times listed a count of 2 leaves the last
    // three; with 2 listed a count of 5 stops after two.
    for (size_t i = 0; i < count && g_.AlarmTimes && g_.AlarmTimes->Count() > 0; ++i) g_.AlarmTimes->Delete(0);
  });
}

std::string TAlarmWorkerHost::MailLogText() {
  std::string text;
  WithRecord([&] { text = g_.MailLogText; });
  return text;
}

void TAlarmWorkerHost::ConsumeMailLogText(const std::string& sent) {
  WithRecord([&] { alarms::ConsumeMailLog(g_.MailLogText, sent); });
}

void TAlarmWorkerHost::SwitchSendEmailOff() {
  OnGuiThread([this] {
    {
      // Taken without mutex_, since OnGuiThread has already found the host open.
      std::lock_guard record(g_.SharedLock);
      // Must come before the option is cleared, as it notes that the option was on. On a second
      // call bSendEmail is already false and |= keeps the earlier mark.
      g_.bSendEmailOffForRun |= g_.bSendEmail;
      g_.bSendEmail = false;
    }
    // The record's lock is released by now, so the callback may take it.
    if (mailTimer_) mailTimer_->SetEnabled(false);
    if (OnActionSwitchedOff) OnActionSwitchedOff(alarms::TfrmMotionDetection::pgEmail);
  });
}

void TAlarmWorkerHost::StopMailTimer() {
  OnGuiThread([this] {
    // Unlike SwitchSendEmailOff, this leaves bSendEmail as it is.
    if (mailTimer_) mailTimer_->SetEnabled(false);
  });
}

void TAlarmWorkerHost::MailStatus(int32_t step) { Send(WM_MAILSTATUS, step); }

void TAlarmWorkerHost::ShowHint(const std::string& text) {
  win::HWND window;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    window = window_;
  }
  // Runs on the caller's own thread, outside the lock.
  ShowErrorHint(window, text);
}

int32_t TAlarmWorkerHost::SendMailByMapi(const alarms::TMailList& list, std::string* detail) {
  // No lock is held during the hand-off, so Close need not wait for a mail program to finish.
  if (Closed()) return MAIL_SEND_FAILED;
  rtl::TStringList lines;
  for (const auto& [name, value] : list) lines.Add(name + "=" + value);
  return state::SendMailByMapi(win::HWND{}, lines, detail);
}

alarms::TAlarmFtpSettings TAlarmWorkerHost::FtpSettings() {
  alarms::TAlarmFtpSettings s;
  {
    std::lock_guard lock(mutex_);
    s.FtpConnectFail = texts_.FtpConnectFail;
    s.UploadFail = texts_.UploadFail;
    s.FolderFail = texts_.FolderFail;
    s.DeleteFail = texts_.FtpDeleteFail;
    s.UploadResumed = texts_.FtpUploadResumed;
    s.UploadOff = texts_.FtpUploadOff;
  }
  const bool open = WithRecord([&] {
    s.FTPHostAddress = g_.Ftp.FTPHostAddress;
    s.FTPPort = g_.Ftp.FTPPort;
    s.FTPUserName = g_.Ftp.FTPUserName;
    s.FTPPassword = g_.Ftp.FTPPassword;
    s.FTPFolder = g_.Ftp.FTPFolder;
    // Seconds become whole milliseconds: 1.5 gives 1500, and a negative time gives 0, as continued
    // upload does.
    s.PictureIntervalMs = g_.isContinuedUpload ? 0 : std::lround(std::max(0.0, g_.FTPIntervalUploadTime) * 1000);
  });
  // A run that began as the program closed reaches no server.
  if (!open) s.FTPHostAddress.clear();
  return s;
}

bool TAlarmWorkerHost::TakeUploadBusy() {
  bool taken = false;
  WithRecord([&] {
    // Leaves the lambda with `taken` still false. An empty queue must not set the flag, or it
    // would stay set with no run to clear it.
    if (g_.UploadBusy || !g_.UploadQueue || g_.UploadQueue->Count() == 0) return;
    g_.UploadBusy = true;
    taken = true;
  });
  return taken;
}

void TAlarmWorkerHost::ClearUploadBusy() {
  WithRecord([&] { g_.UploadBusy = false; });
}

std::vector<std::string> TAlarmWorkerHost::UploadQueue() {
  std::vector<std::string> queue;
  WithRecord([&] { queue = Lines(g_.UploadQueue.get()); });
  return queue;
}

void TAlarmWorkerHost::RemoveFromUploadQueue(const std::string& path) {
  WithRecord([&] {
    if (const int32_t i = IndexOfPath(g_.UploadQueue.get(), path); i >= 0) g_.UploadQueue->Delete(i);
  });
}

void TAlarmWorkerHost::MoveToUploadQueueEnd(const std::string& path) {
  WithRecord([&] {
    // A path no longer queued is not added back. Moving a in a, b, c gives b, c, a.
    if (const int32_t i = IndexOfPath(g_.UploadQueue.get(), path); i >= 0) {
      g_.UploadQueue->Delete(i);
      g_.UploadQueue->Add(path);
    }
  });
}

void TAlarmWorkerHost::SetFtpCurrentFolder(const std::string& folder) {
  WithRecord([&] { g_.FtpCurrentFolder = folder; });
}

void TAlarmWorkerHost::SetFtpStatusText(const std::string& text) {
  WithRecord([&] { g_.FtpStatusText = text; });
}

void TAlarmWorkerHost::SetFtpSpeedText(const std::string& text) {
  WithRecord([&] { g_.FtpSpeedText = text; });
}

bool TAlarmWorkerHost::UploadSessionWanted() {
  bool on = false;
  // A closed host answers false whatever the option says, which tells a run to end its session.
  return WithRecord([&] { on = g_.bFTPUpload; }) && on;
}

void TAlarmWorkerHost::SwitchFtpUploadOff() {
  OnGuiThread([this] {
    {
      std::lock_guard record(g_.SharedLock);
      // Notes that upload was on before clearing it, as SwitchSendEmailOff does for mail.
      g_.bFTPUploadOffForRun |= g_.bFTPUpload;
      g_.bFTPUpload = false;
    }
    if (uploadTimer_) uploadTimer_->SetEnabled(false);
    if (OnActionSwitchedOff) OnActionSwitchedOff(alarms::TfrmMotionDetection::pgFTP);
  });
}

void TAlarmWorkerHost::StopUploadTimer() {
  OnGuiThread([this] {
    if (uploadTimer_) uploadTimer_->SetEnabled(false);
  });
}

bool TAlarmWorkerHost::UploadQueuedThisRun() {
  bool queued = false;
  WithRecord([&] { queued = g_.UploadQueuedThisRun; });
  return queued;
}

void TAlarmWorkerHost::UploadSettled(const std::string& path, bool stored) {
  OnGuiThread([&] {
    if (OnUploadSettled) OnUploadSettled(path, stored);
  });
}

void TAlarmWorkerHost::FtpStatus(int32_t code) { Send(WM_FTPSTATUS, code); }

TAlarmWorkers::TAlarmWorkers(forms::TWinControl* mainWindow, forms::TTimer* mailTimer, forms::TTimer* uploadTimer,
                             TGlobalVars& globals)
    : host_(mainWindow, mailTimer, uploadTimer, globals),
      uploadTimer_(uploadTimer),
      g_(globals),
      mail_(host_),
      upload_(host_) {}

void TAlarmWorkers::timerSendEmailTimer() {
  if (host_.Closed()) return;
  // Comes before Start, so that the run finds this moment's texts and window handle.
  host_.Prepare();
  mail_.Start();
}

void TAlarmWorkers::timerFTPUploadTimer() {
  if (host_.Closed()) return;
  bool busy, waiting;
  {
    // Both values are read under one lock so that they belong to the same moment. This is just a
    // look; the flag is claimed in TakeUploadBusy.
    std::lock_guard lock(g_.SharedLock);
    busy = g_.UploadBusy;
    waiting = g_.UploadQueue && g_.UploadQueue->Count() > 0;
  }
  if (busy) return;
  if (!waiting) {
    if (uploadTimer_) uploadTimer_->SetEnabled(false);
    return;
  }
  host_.Prepare();
  upload_.Start();
}

bool TAlarmWorkers::Shutdown(uint32_t limitMs) {
  host_.Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (!mail_.Busy() && !upload_.Busy()) {
      mail_.WaitForRuns();
      upload_.WaitForRuns();
      return true;
    }
    // Tested after the Busy check, so runs that have ended count as ended even with a limit of 0.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A run waiting in a blocking message or a call for this thread gets
    // its answer (the host being closed, nothing is done) and goes on to
    // its end. No message is taken from the queue: the filter matches none.
    constexpr win::UINT kNone = 0x7FFF;
    // PeekMessageA delivers messages sent by other threads as a side effect, even when it has none
    // to return; that frees a worker waiting in Send.
    win::MSG m;
    win::PeekMessageA(&m, nullptr, kNone, kNone, win::PM_NOREMOVE);
    rtl::CheckSynchronize(1);
  }
}

void EndAlarmWorkers(std::unique_ptr<TAlarmWorkers>& workers, uint32_t limitMs) {
  if (!workers) return;
  // `workers` is empty after either outcome, so a second call returns at once.
  if (workers->Shutdown(limitMs))
    workers.reset();
  else
    (void)workers.release();  // still used by a run; the process's end takes it
}

}  // namespace app
