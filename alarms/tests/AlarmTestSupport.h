/*
 * Drives a TMotionAlarm frame by frame on a clock that the test moves, and records what the alarm
 * asks of its host. SetUp fills the settings and creates the timers, the first call of Alarm()
 * joins them to a HostRecorder, and Frame() feeds one result and then advances the time. The
 * fixture, the host and the alarm work on the same TGlobalVars and the same free-space timer, so a
 * toggle in the host shows in the settings that the test reads. Tests change settings before the
 * first Alarm() or Frame() when the alarm's constructor has to see them.
 */
#pragma once
// What the alarm tests share: a program folder of their own, a settings
// record with its queues, the main window's alarm timers on the virtual
// clock, and a host that keeps the main window's recording toggle rules:
// the toggle stops a running recording (clearing recording on motion and
// the alarm-recording flag, switching the free-space watch off), and
// starts one otherwise unless free space is below the minimum, which it
// tells in the hint window and leaves nothing recording.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alarms/MotionAlarm.h"
#include "platform/forms/Graphics.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Files.h"
#include "state/Globals.h"
#include "state/ResStr.h"
#include "tests/support/TempFolder.h"

namespace alarmtest {

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// the same here. Binary mode keeps the bytes as they are on disk.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Owns neither the settings nor the timer: both must outlive it.
class HostRecorder : public alarms::TAlarmHost {
public:
  HostRecorder(state::TGlobalVars& g, forms::TTimer* freeSpace) : g_(g), freeSpace_(freeSpace) {}
  void ToggleRecording() override {
    if (recording) {
      calls.push_back("stop");
      recording = false;
      freeSpace_->SetEnabled(false);
      onMotion = false;
      g_.AlarmRecording = false;
      return;
    }
    // Logged before the checks, so "start" in calls means that a start was asked for; only the
    // recording flag tells whether it succeeded.
    calls.push_back("start");
    // This refusal comes before the space check and gives no hint, unlike the one below.
    if (!canRecordOnMotion) {
      onMotion = false;
      g_.AlarmRecording = false;
      return;
    }
    // Space equal to the minimum is enough: with freeMB at 1000000, a minimum of 1000000 starts
    // and 1000001 is refused.
    if (g_.MinFreeSpace > freeMB) {
      onMotion = false;
      g_.AlarmRecording = false;
      ShowHint(state::IDS_MOTIONDETECTION_NOSPACE());
      return;
    }
    recording = true;
    freeSpace_->SetEnabled(true);
    // Set on every successful start, whoever asked for it; onMotion keeps the value it had.
    g_.AlarmRecording = true;
  }
  bool Recording() const override { return recording; }
  bool CanRecordOnMotion() const override { return canRecordOnMotion; }
  rtl::String RecordingFolder() const override { return folder; }
  bool RecordingOnMotion_Enabled() const override { return onMotion; }
  void SetRecordingOnMotion_Enabled(bool v) override { onMotion = v; }
  double RecordingOnMotion_MotionThreshold() const override { return threshold; }
  void SetRecordingOnMotion_MotionThreshold(double v) override {
    threshold = v;
    // Counts every write, even one that leaves the value unchanged.
    ++thresholdWrites;
  }
  void ShowHint(const rtl::String& text) override { hints.push_back(text); }
  void ActionSwitchedOff(int page) override { switchedOff.push_back(page); }

  bool recording = false;
  // False stands for an ASF recording method: every start is refused.
  bool canRecordOnMotion = true;
  bool onMotion = false;
  double threshold = 0.5;
  int thresholdWrites = 0;
  int64_t freeMB = 1'000'000;
  rtl::String folder;
  std::vector<std::string> calls;
  std::vector<std::string> hints;
  std::vector<int> switchedOff;

private:
  state::TGlobalVars& g_;
  forms::TTimer* freeSpace_;
};

class AlarmTest : public ::testing::Test {
protected:
  // 5 March 2007, 09:04:07.045 on the wall clock.
  AlarmTest() : clock_(1'000'000, rtl::EncodeDateTime(2007, 3, 5, 9, 4, 7, 45)) {}

  void SetUp() override {
    root_ = temp_.Path();
    exe_ = root_ + "/prog/";
    // ExeFolder is global to the process, so the old value is kept for TearDown to put back.
    savedExe_ = state::ExeFolder;
    state::ExeFolder = exe_;
    std::filesystem::create_directories(exe_);
    g_.MailQueue = std::make_unique<rtl::TStringList>();
    g_.AlarmTimes = std::make_unique<rtl::TStringList>();
    g_.UploadQueue = std::make_unique<rtl::TStringList>();
    g_.AlarmPictureSavePath = root_ + "/AlarmImags/";
    g_.AlarmVideoSavePath = root_ + "/AlarmVideos/";
    // Month and day carry no leading zero, and the date is the one the fixture's clock starts on.
    // Of the two day folders only the picture one is created below.
    g_.TodayAlarmPicturePath = g_.AlarmPictureSavePath + "2007-3-5/";
    g_.TodayAlarmVideoPath = g_.AlarmVideoSavePath + "2007-3-5/";
    std::filesystem::create_directories(g_.TodayAlarmPicturePath);
    g_.LogPath = exe_ + "Log/";
    g_.StoragePath = root_ + "/";
    g_.isMotionDetector = true;
    for (auto* t : {&alarmDelay_, &stopRecord_, &startRecord_, &savePicture_, &freeSpace_, &sendEmail_, &upload_}) {
      *t = std::make_unique<forms::TTimer>(nullptr);
      (*t)->SetEnabled(false);
    }
    alarmDelay_->SetInterval(10);
    stopRecord_->SetInterval(2000);
    startRecord_->SetInterval(1);
    savePicture_->SetInterval(2000);
    freeSpace_->SetInterval(1000);
    sendEmail_->SetInterval(20000);
    upload_->SetInterval(2000);
    image_ = std::make_unique<forms::TImage>(nullptr);
    // Must follow the timer loop: before it freeSpace_ is null, and the host would keep that null
    // pointer.
    host_ = std::make_unique<HostRecorder>(g_, freeSpace_.get());
    frame_.SetPixelFormat(forms::pf24bit);
    frame_.SetSize(32, 24);
    frame_.Canvas()->Brush()->SetColor(forms::TColor(0x0000FF));
    frame_.Canvas()->FillRect(forms::TRect{0, 0, 32, 24});
    // Every Frame() passes this same bitmap, so drawing on frame_ changes what the next call hands
    // over.
    data_.Bitmap = &frame_;
  }

  void TearDown() override {
    // The alarm goes first, while the test's folder and texts are still in place.
    alarm_.reset();
    state::ExeFolder = savedExe_;
    state::RestoreEnglishTexts();
  }

  // Builds the alarm on the first call and returns the same one until alarm_ is reset. A sound
  // scheduler has to be set before that first call, since the constructor is given it there.
  alarms::TMotionAlarm& Alarm() {
    if (!alarm_) {
      alarms::TAlarmTimers t;
      t.AlarmDelay = alarmDelay_.get();
      t.StopRecord = stopRecord_.get();
      t.StartRecordVideo = startRecord_.get();
      t.SavePicture = savePicture_.get();
      t.FreeSpaceDetection = freeSpace_.get();
      t.SendEmail = sendEmail_.get();
      t.FTPUpload = upload_.get();
      alarm_ = std::make_unique<alarms::TMotionAlarm>(g_, *host_, t, image_.get(), soundScheduler_);
    }
    return *alarm_;
  }

  // One compared frame: `level` on the 0..1000 scale, 0 for a frame
  // without motion. The clock then moves on by `ms`.
  void Frame(double level, uint64_t ms = 0) {
    bool capture = false;
    // Only an exact 0 counts as no motion. Other levels become a ratio half a step of 1/100000
    // above level/1000: level 50 gives 5000.5/100000 = 0.050005, so cutting it to whole steps
    // still yields 5000 despite floating-point error.
    if (level == 0)
      Alarm().VidCapMotionNotDetected(nullptr, data_, capture);
    else
      Alarm().VidCapMotionDetected(nullptr, (level * 100 + 0.5) / 100000, data_, capture);
    if (ms) clock_.Advance(ms);
  }

  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // The error code keeps a missing folder from throwing; the list is then empty. Names are
    // sorted because directory order is unspecified, and subfolders are listed too but not
    // entered.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order, so the clock outlasts all the others.
  rtl::ScopedVirtualClock clock_;
  state::TGlobalVars g_;
  testsupport::TempFolder temp_{"vorix-alarm"};
  std::string root_, exe_, savedExe_;
  // Declared ahead of host_ and alarm_, which are given raw pointers to these timers and so must
  // be destroyed before them.
  std::unique_ptr<forms::TTimer> alarmDelay_, stopRecord_, startRecord_, savePicture_, freeSpace_, sendEmail_, upload_;
  std::unique_ptr<forms::TImage> image_;
  std::unique_ptr<HostRecorder> host_;
  forms::TBitmap frame_;
  capture::TFrameData data_;
  std::shared_ptr<mg::Scheduler> soundScheduler_;
  std::unique_ptr<alarms::TMotionAlarm> alarm_;
};

}  // namespace alarmtest
