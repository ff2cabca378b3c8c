#pragma once
// The shared state of the workers as the program holds it, in memory, with
// every call one locked step, and a record of what the main window was
// told. The mail hand-off is the program's own, which pipes to the
// sendmail that VORIX_SENDMAIL names.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmWorkerHost.h"
#include "state/MailHandoff.h"

namespace alarmtest {

// A test's own limit on real time, whatever the virtual clock does: a run
// that never comes back (a queue entry that is never taken off, say) fails
// its test instead of holding the suite until its limit. When the limit
// passes, `onExpiry` runs (the host empties its queues so that the workers'
// loops find nothing more and end) and the test fails; a test still held a
// further limit later ends the program with its name.
class RealTimeLimit {
public:
  RealTimeLimit(std::chrono::seconds limit, std::function<void()> onExpiry)
      : watcher_([this, limit, onExpiry = std::move(onExpiry)] {
          std::unique_lock l(m_);
          if (cv_.wait_for(l, limit, [this] { return done_; })) return;
          const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
          const std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "a test";
          ADD_FAILURE() << name << " still waits after " << limit.count() << " s: its run did not end";
          l.unlock();
          if (onExpiry) onExpiry();
          l.lock();
          if (cv_.wait_for(l, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "%s still held %lld s after its limit: ending the program\n", name.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~RealTimeLimit() {
    {
      std::lock_guard l(m_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  RealTimeLimit(const RealTimeLimit&) = delete;
  RealTimeLimit& operator=(const RealTimeLimit&) = delete;

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

class TestHost : public alarms::TAlarmMailHost, public alarms::TAlarmFtpHost {
public:
  std::mutex m;
  alarms::TAlarmMailSettings mail;
  alarms::TAlarmFtpSettings ftp;
  bool mailIdle = true, uploadBusy = false;
  bool sendEmail = true, ftpUpload = true, mailTimer = true;
  bool sessionWanted = true;
  // Whether an alarm of this run queued an upload; false plays a start
  // whose queue an earlier run left.
  bool queuedThisRun = true;
  bool uploadTimer = true;
  // Each settled upload as "stored <path>" or "not stored <path>".
  std::vector<std::string> settled;
  std::vector<std::string> mailQueue, alarmTimes, uploadQueue;
  std::string mailLog, ftpFolder, ftpStatus;
  std::vector<std::string> speedTexts;
  std::vector<int> statuses;
  std::vector<std::string> hints;
  std::function<void(int)> onStatus;
  alarms::TMailList lastList;  // the latest hand-off

  static void Remove(std::vector<std::string>& q, const std::string& path) {
    for (auto it = q.begin(); it != q.end(); ++it)
      if (*it == path) {
        q.erase(it);
        return;
      }
  }

  alarms::TAlarmMailSettings MailSettings() override {
    std::lock_guard l(m);
    return mail;
  }
  bool TakeMailIdle() override {
    std::lock_guard l(m);
    const bool was = mailIdle;
    mailIdle = false;
    return was;
  }
  void SetMailIdle() override {
    std::lock_guard l(m);
    mailIdle = true;
  }
  std::vector<std::string> MailQueue() override {
    std::lock_guard l(m);
    return mailQueue;
  }
  void RemoveFromMailQueue(const std::string& path) override {
    std::lock_guard l(m);
    Remove(mailQueue, path);
  }
  std::vector<std::string> AlarmTimes() override {
    std::lock_guard l(m);
    return alarmTimes;
  }
  void RemoveAlarmTimes(size_t count) override {
    std::lock_guard l(m);
    alarmTimes.erase(alarmTimes.begin(), alarmTimes.begin() + std::min(count, alarmTimes.size()));
  }
  std::string MailLogText() override {
    std::lock_guard l(m);
    return mailLog;
  }
  void ConsumeMailLogText(const std::string& sent) override {
    std::lock_guard l(m);
    if (mailLog.compare(0, sent.size(), sent) == 0) mailLog.erase(0, sent.size());
  }
  void SwitchSendEmailOff() override {
    std::lock_guard l(m);
    sendEmail = false;
    mailTimer = false;
  }
  void StopMailTimer() override {
    std::lock_guard l(m);
    mailTimer = false;
  }
  void MailStatus(int32_t step) override {
    {
      std::lock_guard l(m);
      statuses.push_back(step);
      // What the main window does on step 1.
      if (step == 1) sendEmail = mailTimer = false;
    }
    if (onStatus) onStatus(step);
  }
  void ShowHint(const std::string& text) override {
    std::lock_guard l(m);
    hints.push_back(text);
  }
  int32_t SendMailByMapi(const alarms::TMailList& list, std::string* detail) override {
    {
      std::lock_guard g(m);
      lastList = list;
    }
    rtl::TStringList l;
    for (const auto& [k, v] : list) l.Add(k + "=" + v);
    return state::SendMailByMapi(0, l, detail);
  }

  alarms::TAlarmFtpSettings FtpSettings() override {
    std::lock_guard l(m);
    return ftp;
  }
  bool TakeUploadBusy() override {
    std::lock_guard l(m);
    if (uploadBusy || uploadQueue.empty()) return false;
    return uploadBusy = true;
  }
  void ClearUploadBusy() override {
    std::lock_guard l(m);
    uploadBusy = false;
  }
  std::vector<std::string> UploadQueue() override {
    std::lock_guard l(m);
    return uploadQueue;
  }
  void RemoveFromUploadQueue(const std::string& path) override {
    std::lock_guard l(m);
    Remove(uploadQueue, path);
  }
  void MoveToUploadQueueEnd(const std::string& path) override {
    std::lock_guard l(m);
    Remove(uploadQueue, path);
    uploadQueue.push_back(path);
  }
  void SetFtpCurrentFolder(const std::string& folder) override {
    std::lock_guard l(m);
    ftpFolder = folder;
  }
  void SetFtpStatusText(const std::string& text) override {
    std::lock_guard l(m);
    ftpStatus = text;
  }
  void SetFtpSpeedText(const std::string& text) override {
    std::lock_guard l(m);
    speedTexts.push_back(text);
  }
  bool UploadSessionWanted() override {
    std::lock_guard l(m);
    return sessionWanted;
  }
  void SwitchFtpUploadOff() override {
    std::lock_guard l(m);
    ftpUpload = false;
    uploadTimer = false;
  }
  void StopUploadTimer() override {
    std::lock_guard l(m);
    uploadTimer = false;
  }
  bool UploadQueuedThisRun() override {
    std::lock_guard l(m);
    return queuedThisRun;
  }
  void UploadSettled(const std::string& path, bool stored) override {
    std::lock_guard l(m);
    settled.push_back((stored ? "stored " : "not stored ") + path);
  }
  void FtpStatus(int32_t code) override {
    {
      std::lock_guard l(m);
      statuses.push_back(code);
    }
    if (onStatus) onStatus(code);
  }

  // Two minutes is many times what any run of these tests takes on a busy
  // machine; past it, nothing is queued and no session is wanted.
  void Expire() {
    std::lock_guard l(m);
    expired = true;
    sessionWanted = false;
    mailQueue.clear();
    alarmTimes.clear();
    uploadQueue.clear();
  }
  bool expired = false;

private:
  RealTimeLimit limit_{std::chrono::seconds(120), [this] { Expire(); }};
};

}  // namespace alarmtest
