// The motion events, the recording on motion and the pipeline's timers.
#include "alarms/MotionAlarm.h"

#include <algorithm>
#include <cmath>

#include "alarms/MotionDetection.h"
#include "platform/rtl/Clock.h"
#include "state/DataFolders.h"
#include "state/ResStr.h"

namespace alarms {

using namespace forms;

namespace {
// A frame whose level stays at or below this counts as quiet.
constexpr double kQuietLevel = 0.9;
}  // namespace

TMotionAlarm::TMotionAlarm(state::TGlobalVars& globals, TAlarmHost& host, const TAlarmTimers& timers, TImage* image,
                           std::shared_ptr<mg::Scheduler> soundScheduler)
    : g_(globals),
      host_(host),
      timers_(timers),
      image_(image),
      player_(std::make_unique<mg::SoundPlayer>(std::move(soundScheduler))) {
  timers_.AlarmDelay->OnTimer = [this](TObject* s) { timerAlarmDelayTimer(s); };
  timers_.StopRecord->OnTimer = [this](TObject* s) { timerStopRecordTimer(s); };
  timers_.StartRecordVideo->OnTimer = [this](TObject* s) { timerStartRecordVideoTimer(s); };
  timers_.SavePicture->OnTimer = [this](TObject* s) { timerSavePictureTimer(s); };
  timers_.FreeSpaceDetection->OnTimer = [this](TObject* s) { timerFreeSpaceDetectionTimer(s); };
  launcher_.OnOpenFailed = [this](const String& program, const String& reason) { TellProgramFailure(program, reason); };
}

TMotionAlarm::~TMotionAlarm() {
  for (TTimer* t : {timers_.AlarmDelay, timers_.StopRecord, timers_.StartRecordVideo, timers_.SavePicture,
                    timers_.FreeSpaceDetection})
    if (t) t->OnTimer = nullptr;
  // The blocks still waiting for an upload are the alarms' record: kept,
  // without an upload no run will make now.
  logHold_.SettleAll();
  std::vector<String> failures;
  WriteHeldLog(&failures);
}

uint32_t TMotionAlarm::SecondsToMs(double seconds) {
  const double ms = std::trunc(seconds * 1000);
  if (!(ms >= 1)) return 1;  // NaN, zero and negative settings alike
  return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

uint32_t TMotionAlarm::WholeSecondsToMs(int32_t seconds) {
  return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 1, UINT32_MAX / 1000) * 1000);
}

void TMotionAlarm::SetIntervalIfChanged(TTimer* timer, uint32_t ms) {
  // A new interval restarts the count; a running countdown keeps its phase.
  if (timer->Interval() != ms) timer->SetInterval(ms);
}

void TMotionAlarm::ArmStopTimer() {
  SetIntervalIfChanged(timers_.StopRecord, WholeSecondsToMs(g_.NoMotionDetectionDelayStopTime));
  timers_.StopRecord->SetEnabled(true);
}

void TMotionAlarm::VidCapMotionDetected(TObject*, double GlobalMotionRatio, const capture::TFrameData& FrameData,
                                        bool&) {
  // A ratio outside 0..1 (or not a number) would make no sense of the level.
  const double ratio = GlobalMotionRatio >= 0 ? std::min(GlobalMotionRatio, 1.0) : 0.0;
  g_.MotionRatio = static_cast<double>(static_cast<int64_t>(ratio * 100000));
  if (!g_.isMotionDetector) return;
  const double level = g_.MotionRatio / 100;
  if (level <= kQuietLevel) {
    moving_ = false;
    ArmStopTimer();
    return;
  }
  moving_ = true;
  timers_.StopRecord->SetEnabled(false);

  const double threshold = g_.MotioningBeginRecord ? 0.001 : g_.AlarmLine / 1000.0;
  if (host_.RecordingOnMotion_MotionThreshold() != threshold) host_.SetRecordingOnMotion_MotionThreshold(threshold);

  const uint32_t now = rtl::GetTickCount();
  if (g_.bRecordVideo && !host_.RecordingOnMotion_Enabled() && (g_.MotioningBeginRecord || g_.AlarmLine <= level)) {
    // A refused start is not tried again on every frame: each try would
    // show the hint once more. A recording the user has just stopped is
    // not started again by the very motion it recorded.
    if ((refusedStart_ && (refusedUntilUser_ || now - refusedTick_ < kRefusedStartPauseMs)) || userStopped_) {
    } else if (host_.Recording()) {
      // A recording runs already: the alarm's own goes on writing on
      // motion; the user's goes on as the user started it, since the
      // toggle would end it.
      if (ownsRecording_) {
        host_.SetRecordingOnMotion_Enabled(true);
        g_.AlarmRecording = true;
      }
    } else {
      refusedStart_ = false;
      host_.SetRecordingOnMotion_Enabled(true);
      if (!timers_.StartRecordVideo->Enabled()) {
        startPending_ = true;
        timers_.StartRecordVideo->SetEnabled(true);
      }
      g_.AlarmRecording = true;
    }
  } else if (!g_.bRecordVideo && host_.RecordingOnMotion_Enabled()) {
    host_.SetRecordingOnMotion_Enabled(false);
    if (g_.AlarmRecording) {
      g_.AlarmRecording = false;
      if (ownsRecording_ && host_.Recording()) {
        startPending_ = false;
        timers_.StartRecordVideo->SetEnabled(true);
      }
    }
  }

  if (g_.AlarmLine > level) {
    timers_.SavePicture->SetEnabled(false);
    g_.SavePictureDue = false;
    g_.FirstMotion = true;
    MotionStartTick = MotionLastTick = 0;
    return;
  }

  if (g_.SaveEachPicture) {
    g_.SavePictureDue = false;
  } else {
    SetIntervalIfChanged(timers_.SavePicture, SecondsToMs(g_.AlternationSavePicureTime));
    timers_.SavePicture->SetEnabled(true);
  }

  if (g_.FirstMotion) {
    MotionStartTick = MotionLastTick = now;
    g_.FirstMotion = false;
  } else {
    MotionLastTick = now;
  }
  const double delay = std::trunc(g_.AlarmDelay * 1000);
  const uint32_t delayMs = delay > 0 ? (delay >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(delay)) : 0;
  // Unsigned, so a count across the wrap of the tick counter still holds.
  if (MotionLastTick - MotionStartTick < delayMs) return;
  // Alarms are due with every such frame. What each one does:
  // - its picture in the day's folder: under "save each picture" every
  //   alarm's; under "alternation save" only at the paced alarms below,
  //   once the run of motion at the line has lasted the picture interval,
  //   so none comes before the first interval ends and then one per
  //   interval. Copies for mail and upload come with the paced alarms'
  //   pictures only;
  // - the rest (the alarm-time line, sound, program, log block): at the
  //   first alarm, then once per picture interval, counted from the alarm
  //   that last ran them (a new run of motion brings them no sooner). A
  //   program that ends at once would otherwise start with every frame,
  //   and the log would grow by a block per frame.
  // Both count on the ticks of the frames, not on when a timer gets to run.
  const uint32_t intervalMs = SecondsToMs(g_.AlternationSavePicureTime);
  const bool actionsDue = !actionsRan_ || now - lastActionsTick_ >= intervalMs;
  const bool pictureDue =
      g_.SaveEachPicture || (actionsDue && (g_.SavePictureDue || MotionLastTick - MotionStartTick >= intervalMs));
  if (!actionsDue && !pictureDue) return;

  if (actionsDue) {
    actionsRan_ = true;
    lastActionsTick_ = now;
    actionsOwed_ = true;
  }
  // Taken now: a frame below the line before the alarm runs clears the
  // picture timer's flag, though this frame was due its picture.
  if (pictureDue) {
    pictureOwed_ = true;
    g_.SavePictureDue = false;
  }
  if (image_ && FrameData.Bitmap) image_->Picture()->Assign(FrameData.Bitmap);
  timers_.AlarmDelay->SetEnabled(true);
}

void TMotionAlarm::EndMotionRun() {
  moving_ = false;
  g_.MotionRatio = 0;
  g_.FirstMotion = true;
  MotionStartTick = MotionLastTick = 0;
  timers_.SavePicture->SetEnabled(false);
  g_.SavePictureDue = false;
  if (player_->Playing()) {
    player_->Stop();
    player_->Close();
  }
}

void TMotionAlarm::VidCapMotionNotDetected(TObject*, const capture::TFrameData&, bool&) {
  if (!g_.isMotionDetector) return;
  EndMotionRun();
  ArmStopTimer();
}

void TMotionAlarm::DetectionSwitchedOff() {
  EndMotionRun();
  userStopped_ = false;
  // Detection ticked again is a new start, often after the cause of a
  // refused recording was mended: it waits out no pause of the last one.
  refusedStart_ = false;
  timers_.StopRecord->SetEnabled(false);
  if (g_.AlarmRecording) StopAlarmRecording();
}

void TMotionAlarm::SettingsConfirmed() {
  refusedStart_ = false;
  // Uploads switched off stop: what waits for them in the log goes now.
  if (!g_.bFTPUpload) UploadsEnded();
}

void TMotionAlarm::timerStopRecordTimer(TObject*) {
  // The scene has been quiet for the stop delay: the next motion may start
  // an alarm recording again.
  userStopped_ = false;
  if (!g_.NoMotionStopRecording || !g_.AlarmRecording) return;
  StopAlarmRecording();
  timers_.StopRecord->SetEnabled(false);
}

void TMotionAlarm::StopAlarmRecording() {
  // A recording the user started goes on until the user stops it.
  if (host_.Recording() && !ownsRecording_) return;
  g_.AlarmRecording = false;
  if (!timers_.StartRecordVideo->Enabled() && host_.Recording()) {
    startPending_ = false;
    timers_.StartRecordVideo->SetEnabled(true);
  }
}

void TMotionAlarm::timerStartRecordVideoTimer(TObject*) {
  timers_.StartRecordVideo->SetEnabled(false);
  const bool wasRecording = host_.Recording();
  const bool wantStart = startPending_;
  startPending_ = false;
  // The toggle would start a recording where a stop was meant (the user
  // stopped it in between), or stop the user's where a start was meant.
  if (wantStart == wasRecording) return;
  // A refusal is told in a modal message whose loop goes on delivering the
  // motion: the pause before another try starts with this try, or that
  // motion would try again, and be told again, while the first is told.
  if (wantStart) {
    refusedStart_ = true;
    refusedTick_ = rtl::GetTickCount();
  }
  host_.ToggleRecording();
  const bool recording = host_.Recording();
  if (!wasRecording && recording) ownsRecording_ = true;
  if (!recording) ownsRecording_ = false;
  if (recording) refusedStart_ = false;
  refusedUntilUser_ = refusedStart_ && !host_.CanRecordOnMotion();
}

void TMotionAlarm::timerSavePictureTimer(TObject*) {
  timers_.SavePicture->SetEnabled(false);
  g_.SavePictureDue = true;
}

void TMotionAlarm::timerFreeSpaceDetectionTimer(TObject*) {
  // The disk that fills is the one the recording is written to, an album
  // or the day's alarm folder, which may lie elsewhere than the data root;
  // measured by the rule the start was allowed by.
  const String folder = host_.RecordingFolder();
  const state::TRecordingSpace space =
      state::MeasureRecordingSpace(folder.empty() ? g_.StoragePath : folder, g_.MinFreeSpace);
  g_.FreeSpaceMB = space.freeMB;
  if (space.Enough() || !g_.NoEnoughSpcaeStopRecord) return;
  timers_.FreeSpaceDetection->SetEnabled(false);
  const bool videoWasOn = g_.bRecordVideo;
  g_.bRecordVideo = false;
  // The toggle starts a recording when none runs; the watch only stops.
  if (host_.Recording()) {
    host_.ToggleRecording();
    ownsRecording_ = false;
  }
  String text = state::NotEnoughSpaceText(space);
  // The alarms record no more, though the settings window was never
  // opened: the user hears it with the reason, and how to undo it.
  if (videoWasOn) {
    text += " " + String(state::IDS_MOTIONDETECTION_RECORDVIDEOOFF());
    // Only a switch this watch turned off is unticked: a box the user
    // ticked in the open window since is theirs to confirm.
    host_.ActionSwitchedOff(TfrmMotionDetection::pgRecordVideo);
  }
  host_.ShowHint(text);
}

void TMotionAlarm::UserToggledRecording() {
  // Stop pressed while the alarm records: the recording ends for good, not
  // until the next frame with motion.
  userStopped_ = host_.Recording() && g_.AlarmRecording && moving_;
  ownsRecording_ = false;
  startPending_ = false;
  refusedStart_ = false;
}

}  // namespace alarms
