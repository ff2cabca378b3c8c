#pragma once
// The clip player part of an engine: the playback graph rendered from a
// file, run, pause and stop, the rate, frame-exact positioning with the
// track bar, and playback by stepping. The graph itself, its state and the
// displays stay with the engine; this part owns the clip's seeking and
// stepping state.
#include <cstdint>
#include <memory>

#include "capture/VcTypes.h"
#include "platform/mg/Graph.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Types.h"

namespace capture {

using rtl::String;
class TVcEngine;

// The pixel format the player's grabber asks of a clip's frames leaving
// `Source`: what the user chose, else a picture or clip already in 32- or
// 24-bit RGB is taken as it comes, else `Effective` (the screen's depth).
TFrameGrabberRGBFormat PlayerGrabberFormat(const mg::Pin& Source, TFrameGrabberRGBFormat Asked,
                                           TFrameGrabberRGBFormat Effective);

class TVcPlayer {
public:
  explicit TVcPlayer(TVcEngine& Engine) : e_(Engine) {}
  TVcPlayer(const TVcPlayer&) = delete;
  TVcPlayer& operator=(const TVcPlayer&) = delete;

  // 100-ns units; a clip without frame times counts 24 frames a second.
  static constexpr int32_t kDefaultFrameDuration = 416'666;

  // The open-player task: the graph built, then run or paused.
  void OpenPlayerTask();
  bool BuildPlayerGraph();
  // Renders the clip into the engine's graph and takes the renderers the
  // media library chose out again; the streams' last outputs come back.
  bool RenderClip(const String& FileName, bool KeepAudioThroughTee, std::shared_ptr<mg::Pin>& AudioOut,
                  std::shared_ptr<mg::Pin>& VideoOut);
  void SetPlaybackRate(double Rate);
  int64_t SeekPlayer(int64_t Position);
  void SeekPlayerToFrame(int32_t Frame);
  void SeekPlayerIfChanged(int64_t Position);
  void PausePlayerStep(bool Stop);
  void RunPlayer();
  bool StartStepping(bool Backward, bool Fast);
  void StartSlowStepping();
  void PlayerStep(bool First);
  void PlayerPeriodicWork();
  // Reports the frame the grabber handed over and no pass has taken yet;
  // false when there is none, or a frame's report is under way.
  bool ReportHandedOverFrame();
  // The teardown's part: the clip's interfaces and the stepping state.
  void ReleasePlayer();
  // A graph end or a teardown stops stepped playback.
  void StopSteppedPlayback();
  // The graph reached the clip's end: the player pauses there.
  void ReachedEnd();
  // A new run: the paused display's refresh, the last frame position and
  // the worker cycles between two steps of stepped playback.
  void ResetRunCounters(int32_t StepInterval);
  // The worker's period changed: the steps keep their pace.
  void SetStepInterval(int32_t Cycles) { stepInterval_ = Cycles; }
  int32_t StepInterval() const { return stepInterval_; }
  int32_t PausedRefreshCount() const { return pausedRefreshCount_; }

  int64_t ClipDuration() const { return clipDuration_; }
  int64_t ClipFrameCount() const { return clipFrameCount_; }
  int32_t FrameDuration() const { return frameDuration_; }
  bool CanStep() const { return canStep_; }
  bool SteppedPlayback() const { return steppedPlayback_; }
  bool SlowStepping() const { return slowStepping_; }
  int64_t StepTarget() const { return stepTarget_; }
  bool AtEnd() const { return atEnd_; }
  bool PausedByRequest() const { return pausedByRequest_; }
  // 0 none, 1 first frame, 2 current frame, 3 remembered (last) frame.
  int32_t RepositionRequest() const { return repositionRequest_; }
  void CancelReposition() { repositionRequest_ = 0; }
  // A later pause or stop of the caller's overrides a run it asked for
  // while an earlier stop was still under way.
  void CancelRunAfterReposition() { runAfterReposition_ = false; }
  int32_t TrackBarPosition() const { return trackBarPosition_; }
  // 2 when the clip has an audio stream, 1 when not.
  int32_t AudioPresent() const { return audioPresent_; }
  // The rate value the component's clock would get without audio.
  int32_t PlayerClockValue() const { return playerClockValue_; }
  const String& AudioDecoderName() const { return audioDecoderName_; }
  const String& VideoDecoderName() const { return videoDecoderName_; }
  bool DVDataGrabber() const { return dvDataGrabber_; }
  // Where the clip is now (the last position set when it cannot tell).
  int64_t PlayerCurrentPosition();
  // The position for the frame grabber's callback, on the streaming thread:
  // asked of the clip's source itself, without the graph's lock.
  int64_t StreamingPosition() const;
  const std::shared_ptr<mg::IMediaSeeking>& PlayerSeeking() const { return playerSeeking_; }

private:
  bool FindRenderer(const mg::GUID& MajorType, bool ReadVideoSize, std::shared_ptr<mg::BaseFilter>& Filter,
                    std::shared_ptr<mg::Pin>& InputPin);
  bool PreparePlayerSeeking();
  // A stop of the clip waits in the engine's task queue.
  bool StopQueued();
  // A burst is armed on the paused clip and its picture must pass the
  // grabber again to serve it.
  bool BurstWaitsForPicture() const;
  // The 1-based frame a position falls on.
  int32_t FrameOfPosition(int64_t Position) const;
  void EndStepping();
  void PlayerTrackBarChange();
  void ReadDecoderNames();
  void InsertDVDataGrabber(const std::shared_ptr<mg::BaseFilter>& Decoder);
  // The clip streamed through the ASF writer beside the display: the tee's
  // other output comes back in Pin.
  bool AddClipASFOutput(bool UseSmartTee, std::shared_ptr<mg::Pin>& Pin);

  TVcEngine& e_;
  int64_t clipDuration_ = 0;
  int64_t clipFrameCount_ = 0;
  int32_t frameDuration_ = kDefaultFrameDuration;
  int64_t playerPosition_ = 0;
  std::shared_ptr<mg::IMediaSeeking> sourceSeeking_;
  bool canStep_ = false;
  bool seeking_ = false;
  bool steppedPlayback_ = false;
  bool backwardsPlayback_ = false;
  bool slowStepping_ = false;
  bool fastStepping_ = false;
  int32_t slowStepInterval_ = 0;
  int64_t stepTarget_ = 0;
  int64_t stepAdvance_ = 0;
  uint32_t stepLastTick_ = 0;
  int32_t stepCycles_ = 0;
  int32_t stepInterval_ = 7;
  // Worker cycles since a paused clip's display was last refreshed.
  int32_t pausedRefreshCount_ = 3;
  // The frame position progress was last raised for (-1 none).
  int64_t lastFramePosition_ = -1;
  bool atEnd_ = false;
  bool pausedByRequest_ = false;
  int32_t repositionRequest_ = 0;
  // Run was asked for while the graph still ran towards a reposition.
  bool runAfterReposition_ = false;
  int32_t trackBarPosition_ = 0;
  // A track-bar change waiting for the next pass (its frame, 0 none).
  int32_t pendingTrackBarFrame_ = 0;
  int32_t audioPresent_ = 1;
  bool dvDataGrabber_ = false;
  int32_t playerClockValue_ = 652;
  String audioDecoderName_ = "none";
  String videoDecoderName_ = "none";
  std::shared_ptr<mg::IMediaSeeking> playerSeeking_;
  std::shared_ptr<mg::IVideoFrameStep> frameStep_;
};

}  // namespace capture
