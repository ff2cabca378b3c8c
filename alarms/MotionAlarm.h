#pragma once
// The motion alarm of the other-devices mode. The capture component
// reports every compared frame as with or without motion; from those
// reports this object keeps the motion level, starts and stops recordings
// on motion, counts how long motion stays at or above the alarm line, and
// once it has stayed for the alarm delay runs the alarm actions: pictures
// into the day's folder and the two queue folders, the mail and upload
// timers, the alarm sound, the alarm program and the alarm log.
//
// Everything runs on the GUI thread: the component raises the motion events
// from its timer-driven notification, and the timers are the main window's.
#include <cstdint>
#include <functional>
#include <memory>

#include "alarms/AlarmLog.h"
#include "alarms/AlarmProgram.h"
#include "capture/VcTypes.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Timers.h"
#include "platform/mg/SoundPlayer.h"
#include "state/Globals.h"

namespace mg {
class Scheduler;
}

namespace alarms {

using rtl::String;

// What the alarm needs of the main window and its capture component.
class TAlarmHost {
public:
  virtual ~TAlarmHost() = default;
  // Starts a recording when none runs, stops the running one otherwise.
  virtual void ToggleRecording() = 0;
  // Whether a recording runs now.
  virtual bool Recording() const = 0;
  // Whether the settings as they stand let the component record on motion
  // (an ASF recording never does): a start refused for them is refused
  // again, however long the alarm waits, until the user changes them.
  virtual bool CanRecordOnMotion() const = 0;
  // The folder the running recording is written to, whose free space the
  // watch measures; empty before the first recording.
  virtual String RecordingFolder() const = 0;
  virtual bool RecordingOnMotion_Enabled() const = 0;
  virtual void SetRecordingOnMotion_Enabled(bool value) = 0;
  virtual double RecordingOnMotion_MotionThreshold() const = 0;
  virtual void SetRecordingOnMotion_MotionThreshold(double value) = 0;
  // Adds a line to the hint window (the text ends with a carriage return
  // when it comes from the language texts).
  virtual void ShowHint(const String& text) = 0;
  // The alarm switched one of its actions off by itself (`page` is the
  // settings window's page of it): a settings window open meanwhile must
  // show it off, or its OK would switch it back on unasked.
  virtual void ActionSwitchedOff(int page) = 0;
};

// The main window's timers the alarm drives (all disabled at the start).
struct TAlarmTimers {
  forms::TTimer* AlarmDelay = nullptr;
  forms::TTimer* StopRecord = nullptr;
  forms::TTimer* StartRecordVideo = nullptr;
  forms::TTimer* SavePicture = nullptr;
  forms::TTimer* FreeSpaceDetection = nullptr;
  // Started here, handled by the mail and upload workers.
  forms::TTimer* SendEmail = nullptr;
  forms::TTimer* FTPUpload = nullptr;
};

class TMotionAlarm {
public:
  // Binds the timers' handlers (all but the mail and upload timers).
  // `image` holds the frame of the latest alarm. The alarm sound's graph
  // runs on `soundScheduler` when one is given.
  TMotionAlarm(state::TGlobalVars& globals, TAlarmHost& host, const TAlarmTimers& timers, forms::TImage* image,
               std::shared_ptr<mg::Scheduler> soundScheduler = nullptr);
  ~TMotionAlarm();
  TMotionAlarm(const TMotionAlarm&) = delete;
  TMotionAlarm& operator=(const TMotionAlarm&) = delete;

  // The capture component's motion events.
  void VidCapMotionDetected(forms::TObject* Sender, double GlobalMotionRatio, const capture::TFrameData& FrameData,
                            bool& CaptureFrame);
  void VidCapMotionNotDetected(forms::TObject* Sender, const capture::TFrameData& FrameData, bool& CaptureFrame);

  void timerStopRecordTimer(forms::TObject* Sender);
  void timerStartRecordVideoTimer(forms::TObject* Sender);
  void timerSavePictureTimer(forms::TObject* Sender);
  void timerFreeSpaceDetectionTimer(forms::TObject* Sender);
  // The alarm actions, once per start of the alarm-delay timer: the
  // picture when the frame that started it owes one, the rest when the
  // picture interval has paced it in.
  void timerAlarmDelayTimer(forms::TObject* Sender);

  // The user pressed Start or Stop: a recording started by hand is the
  // user's, and no alarm toggle ends it.
  void UserToggledRecording();

  // The user switched motion detection off: no frame is judged any more,
  // so neither a quiet period nor a later frame would end the alarm; it
  // ends now, and a recording the alarm started stops (the user's own
  // goes on).
  void DetectionSwitchedOff();

  // The user confirmed a settings dialog: what refused the alarm's last
  // start (a recording method that cannot record on motion, a folder, a
  // device) may be mended now, so the next motion tries at once rather
  // than after the pause a refusal waits out.
  void SettingsConfirmed();

  // Tick counts (milliseconds, 32 bits) of the first and latest frame of
  // the current run of motion at or above the line; 0 when reset.
  uint32_t MotionStartTick = 0;
  uint32_t MotionLastTick = 0;

  // The alarm sound's player.
  mg::SoundPlayer& MediaPlayer2() { return *player_; }
  TProgramLauncher& ProgramLauncher() { return launcher_; }
  // Whether the recording running now was started by the alarm.
  bool OwnsRecording() const { return ownsRecording_; }

  // After the alarm's start of a recording was refused for too little
  // free space (which may come back by itself), no new start is tried for
  // this long, unless settings are confirmed in between. One refused for
  // settings that cannot record on motion waits for the user alone:
  // tried again by itself, it would only tell the same warning, unasked,
  // each time the pause ran out.
  static constexpr uint32_t kRefusedStartPauseMs = 60'000;
  // Most entries each in-memory delivery queue holds while alarms last;
  // older pictures stay in their queue folder, which the next start reads.
  static constexpr int kMaxQueued = 500;

  // Pictures an earlier run left queued go out now rather than at the next
  // alarm, each by its own action when that action is on.
  void ResumeDelivery();

  // The upload of the queued copy `path` has ended: its alarm's log block,
  // held until then, goes to the log naming the upload only when the
  // server has the picture.
  void UploadSettled(const String& path, bool stored);
  // No upload still waiting happens now (the action went off, the program
  // ends): the blocks held for them go to the log without an upload line.
  void UploadsEnded();

private:
  // Interval helpers: settings may hold 0 or negative values, and a timer
  // of 0 ms would never fire.
  static uint32_t SecondsToMs(double seconds);
  // A whole-seconds setting: at least one second.
  static uint32_t WholeSecondsToMs(int32_t seconds);
  static void SetIntervalIfChanged(forms::TTimer* timer, uint32_t ms);
  void ArmStopTimer();
  // The motion run is over: the picture timer, the due picture and the
  // alarm sound stop.
  void EndMotionRun();
  // A recording the alarm started stops through the start-record toggle.
  void StopAlarmRecording();
  void WritePictures(const String& stamp, bool withCopies, String* picturePath, String* uploadName,
                     std::vector<String>* failures);
  // The sound and the program, once per picture interval while alarms
  // last; `programFailure` is why the program could not start,
  // `soundFailure` why the sound could not be played.
  void RunPacedActions(String* programFailure, String* soundFailure);
  // Appends the held blocks that are free to go; failures are noted.
  void WriteHeldLog(std::vector<String>* failures);
  // The alarm program could not be started or opened.
  void TellProgramFailure(const String& program, const String& reason);
  // The alarm sound could not be played.
  void TellSoundFailure(const String& sound, const String& reason);

  state::TGlobalVars& g_;
  TAlarmHost& host_;
  TAlarmTimers timers_;
  forms::TImage* image_;
  std::unique_ptr<mg::SoundPlayer> player_;
  TProgramLauncher launcher_;
  // Set when the alarm's toggle started the recording that runs.
  bool ownsRecording_ = false;
  // The pending toggle of timerStartRecordVideo is meant to start.
  bool startPending_ = false;
  // Tick of the last refused start; 0 when none stands.
  bool refusedStart_ = false;
  uint32_t refusedTick_ = 0;
  // The refused start waits for the user (a settings dialog confirmed,
  // detection ticked again, Start or Stop pressed), not for the pause.
  bool refusedUntilUser_ = false;
  // Tick of the frame that last set the paced actions off (alarm time,
  // sound, program, log block): while motion lasts they run once per
  // picture interval, not with every frame.
  bool actionsRan_ = false;
  uint32_t lastActionsTick_ = 0;
  // What the frames since the alarm timer's last run set off: the paced
  // actions, a picture, or both. A start of the timer that no frame set
  // off runs a whole alarm.
  bool actionsOwed_ = false;
  bool pictureOwed_ = false;
  // Pictures may come with every frame: a failure to write them is told
  // with the paced actions, or at most once per picture interval.
  bool failuresTold_ = false;
  uint32_t failuresToldTick_ = 0;
  // The user stopped a recording while motion went on: no alarm recording
  // starts again before the scene has been quiet for the stop delay.
  bool userStopped_ = false;
  // The latest frame showed motion above the quiet level.
  bool moving_ = false;
  // Log blocks waiting for their picture's upload, and those behind them.
  TAlarmLogHold logHold_;
  // The alarm program whose failure the user was told of.
  String programFailureTold_;
  // The alarm sound whose failure the user was told of; cleared once a
  // sound plays.
  String soundFailureTold_;
};

}  // namespace alarms
