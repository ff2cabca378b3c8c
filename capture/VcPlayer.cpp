// The clip player: the playback graph the media library renders from a
// file, run, pause and stop, the rate, frame-exact positioning with the
// track bar, and playback by stepping (forwards at a speed, fast forwards
// and backwards).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "capture/VcPlayer.h"

#include "capture/VcCustomClock.h"
#include "capture/VcDeviceManager.h"
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VcWorker.h"
#include "capture/VidCap.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/mg/Guids.h"
#include "platform/mg/Interfaces.h"
#include "platform/rtl/Clock.h"

namespace capture {

namespace {

int64_t RoundDiv(int64_t Value, int64_t Divisor) {
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(Value) / static_cast<double>(Divisor)));
}

// A filter with exactly one input and no output whose input carries the
// major type: where the media library ended a stream of the clip.
bool FindStreamRenderer(const mg::FilterGraph& Graph, const mg::GUID& MajorType,
                        std::shared_ptr<mg::BaseFilter>& Filter, std::shared_ptr<mg::Pin>& Input) {
  for (const auto& f : Graph.Filters()) {
    std::shared_ptr<mg::Pin> in;
    int inputs = 0, outputs = 0;
    for (const auto& p : f->Pins()) {
      if (p->Direction() == mg::PINDIR_INPUT) {
        ++inputs;
        in = p;
      } else {
        ++outputs;
      }
    }
    if (inputs != 1 || outputs != 0) continue;
    mg::AM_MEDIA_TYPE mt;
    if (in->ConnectionMediaType(&mt) != mg::S_OK || mt.majortype != MajorType) continue;
    Filter = f;
    Input = in;
    return true;
  }
  return false;
}

void PlayerMessage(const String& text) {
  forms::Application->MessageBox(text, forms::Application->Title(), forms::MB_OK);
}

}  // namespace

// Converted to the screen's depth, a 24-megapixel photo was held once more
// by the converter's buffer and once more by its padded copy of the input,
// and the grabber's pictures were made in the converted format beside the
// source's: twice what showing the photo needs.
TFrameGrabberRGBFormat PlayerGrabberFormat(const mg::Pin& Source, TFrameGrabberRGBFormat Asked,
                                           TFrameGrabberRGBFormat Effective) {
  if (Asked != fgf_Default) return Effective;
  for (const mg::AM_MEDIA_TYPE& t : Source.MediaTypes())
    if (t.majortype == mg::MEDIATYPE_Video &&
        (t.subtype == mg::MEDIASUBTYPE_RGB32 || t.subtype == mg::MEDIASUBTYPE_RGB24))
      return fgf_Default;
  return Effective;
}

void CountPins(const std::shared_ptr<mg::BaseFilter>& Filter, int32_t& Inputs, int32_t& Outputs) {
  Inputs = Outputs = 0;
  if (!Filter) return;
  for (const auto& p : Filter->Pins()) (p->Direction() == mg::PINDIR_INPUT ? Inputs : Outputs)++;
}

bool TVcPlayer::FindRenderer(const mg::GUID& MajorType, bool ReadVideoSize, std::shared_ptr<mg::BaseFilter>& Filter,
                             std::shared_ptr<mg::Pin>& InputPin) {
  if (!e_.Graph().FilterGraph || !FindStreamRenderer(*e_.Graph().FilterGraph, MajorType, Filter, InputPin))
    return false;
  if (ReadVideoSize) e_.Builder().ReadVideoSizeFromPin(InputPin);
  return true;
}

bool TVcPlayer::RenderClip(const String& FileName, bool KeepAudioThroughTee, std::shared_ptr<mg::Pin>& AudioOut,
                           std::shared_ptr<mg::Pin>& VideoOut) {
  AudioOut.reset();
  VideoOut.reset();
  if (!e_.Graph().FilterGraph || e_.Graph().FilterGraph->RenderFile(FileName, {}) < 0) {
    e_.ReportIf(true, SEV_TRACE_ONLY, "cannot render file", e_failed_to_render_file);
    return false;
  }
  if (e_.State() == es_PlayerOpen) {
    PreparePlayerSeeking();
  } else if (auto seeking = mg::QueryInterface<mg::IMediaSeeking>(e_.Graph().FilterGraph)) {
    // A clip as the source of a capture graph plays the part asked for.
    int64_t start = e_.Settings().VideoSource_FileOrURL_StartTime;
    int64_t stop = e_.Settings().VideoSource_FileOrURL_StopTime;
    if (start > 0 || stop >= 0) {
      if (start < 0) start = 0;
      const mg::DWORD stopFlags = stop > 0 ? mg::AM_SEEKING_AbsolutePositioning : mg::AM_SEEKING_NoPositioning;
      seeking->SetPositions(&start, mg::AM_SEEKING_AbsolutePositioning, stop > 0 ? &stop : nullptr, stopFlags);
    }
  }
  std::shared_ptr<mg::BaseFilter> renderer;
  std::shared_ptr<mg::Pin> input;
  if (FindRenderer(mg::MEDIATYPE_Audio, false, renderer, input)) {
    audioPresent_ = 2;
    std::shared_ptr<mg::Pin> upstream = input->ConnectedTo();
    if (e_.State() == es_PlayerOpen) {
      if (!e_.Latched().PlayerAudioRendering || e_.Latched().NetworkStreaming != ns_Disabled) {
        e_.Graph().FilterGraph->Disconnect(input);
        if (upstream) e_.Graph().FilterGraph->Disconnect(upstream);
        e_.Graph().FilterGraph->RemoveFilter(renderer);
        if (upstream) e_.Builder().TerminateWithNullRenderer(upstream, false);
      } else if (KeepAudioThroughTee && upstream) {
        e_.Graph().FilterGraph->Disconnect(input);
        e_.Graph().FilterGraph->Disconnect(upstream);
        std::shared_ptr<mg::BaseFilter> tee;
        std::shared_ptr<mg::Pin> pin = upstream;
        if (e_.Builder().InsertFilterInline(mg::CLSID_InfTee, "Inf Tee Vid", pin, &mg::MEDIATYPE_Audio, tee) && pin &&
            e_.Builder().ConnectPins(pin, input))
          AudioOut = FirstFreePin(tee, mg::PINDIR_OUTPUT);
      }
    } else {
      e_.Graph().FilterGraph->Disconnect(input);
      if (upstream) e_.Graph().FilterGraph->Disconnect(upstream);
      e_.Graph().FilterGraph->RemoveFilter(renderer);
      AudioOut = upstream;
    }
  } else {
    audioPresent_ = 1;
    e_.DisablePlayerAudioRendering();
  }
  if (FindRenderer(mg::MEDIATYPE_Video, true, renderer, input)) {
    std::shared_ptr<mg::Pin> upstream = input->ConnectedTo();
    e_.Graph().FilterGraph->Disconnect(input);
    if (upstream) e_.Graph().FilterGraph->Disconnect(upstream);
    e_.Graph().FilterGraph->RemoveFilter(renderer);
    if (upstream && upstream->Owner() && upstream->Owner()->ClassId() == mg::CLSID_ColorSpaceConverter) {
      // The display brings its own conversion.
      const std::shared_ptr<mg::BaseFilter> converter = upstream->Owner();
      std::shared_ptr<mg::Pin> before;
      for (const auto& p : converter->Pins())
        if (p->Direction() == mg::PINDIR_INPUT) before = p->ConnectedTo();
      DisconnectAllPins(converter);
      e_.Graph().FilterGraph->RemoveFilter(converter);
      upstream = before;
    }
    VideoOut = upstream;
  }
  return true;
}

bool TVcPlayer::PreparePlayerSeeking() {
  frameStep_ = mg::QueryInterface<mg::IVideoFrameStep>(e_.Graph().FilterGraph);
  if (!frameStep_) TraceLine(CF_RED, "video frame step");
  playerSeeking_ = mg::QueryInterface<mg::IMediaSeeking>(e_.Graph().FilterGraph);
  sourceSeeking_.reset();
  for (const auto& f : e_.Graph().FilterGraph->Filters())
    if (auto seeking = mg::QueryInterface<mg::IMediaSeeking>(f)) {
      sourceSeeking_ = seeking;
      break;
    }
  if (!playerSeeking_) {
    TraceLine(CF_RED, "find Media seeking");
    return false;
  }
  slowStepInterval_ = 0;
  if (e_.Latched().PlayerAudioRendering && playerSeeking_->SetRate(e_.Settings().PlayerSpeedRatio) < 0) {
    e_.ReportIf(true, SEV_WARNING, "cannot set player speed ratio, you should enable PlayerSpeedRatioWithoutAudio.",
                e_failed_to_set_player_speed_ratio_with_audio);
    slowStepInterval_ =
        static_cast<int32_t>(std::nearbyint(frameDuration_ / 10'000.0 / e_.Settings().PlayerSpeedRatio));
  }
  mg::DWORD caps = 0;
  playerSeeking_->GetCapabilities(&caps);
  canStep_ = caps == 0 || (caps & mg::AM_SEEKING_CanSeekAbsolute) != 0;
  clipFrameCount_ = 0;
  if (playerSeeking_->IsFormatSupported(&mg::TIME_FORMAT_FRAME) == mg::S_OK &&
      playerSeeking_->SetTimeFormat(&mg::TIME_FORMAT_FRAME) == mg::S_OK) {
    int64_t frames = 0;
    if (playerSeeking_->GetDuration(&frames) == mg::S_OK) clipFrameCount_ = frames;
    playerSeeking_->SetTimeFormat(&mg::TIME_FORMAT_MEDIA_TIME);
  }
  int64_t duration = 0;
  if (playerSeeking_->GetDuration(&duration) == mg::S_OK) clipDuration_ = duration;
  // A clip cut short keeps the frame count of its header while its length
  // is what is really there: the count then follows the length, or every
  // frame would be taken for a fraction of one.
  int64_t period = 0;
  if (clipFrameCount_ > 0 && clipDuration_ > 0 &&
      playerSeeking_->ConvertTimeFormat(&period, &mg::TIME_FORMAT_MEDIA_TIME, 1, &mg::TIME_FORMAT_FRAME) == mg::S_OK &&
      period > 0 && std::llabs(clipFrameCount_ * period - clipDuration_) > period)
    clipFrameCount_ = RoundDiv(clipDuration_, period);
  if (clipFrameCount_ <= 0) {
    frameDuration_ = kDefaultFrameDuration;
    clipFrameCount_ = RoundDiv(clipDuration_, kDefaultFrameDuration);
  }
  SetPlaybackRate(1.0);
  return true;
}

void TVcPlayer::SetPlaybackRate(double Rate) {
  if (!playerSeeking_ || Rate <= 0) return;
  if (e_.Latched().PlayerAudioRendering) {
    playerSeeking_->SetRate(Rate);
  } else {
    // The component's clock runs the graph at the rate (15000/23 at 1.0).
    playerClockValue_ = static_cast<int32_t>(CustomClockValue(Rate));
    if (auto control = mg::QueryInterface<IVcClockControl>(e_.GraphClock())) control->SetRateValue(playerClockValue_);
  }
  // A clip of no frames or no length has no frame duration of its own: the
  // default keeps every later division by it defined.
  if (clipFrameCount_ > 0 && clipDuration_ > 0) {
    const auto d = static_cast<int32_t>(RoundDiv(clipDuration_, clipFrameCount_));
    frameDuration_ = d > 0 ? d : kDefaultFrameDuration;
  } else if (frameDuration_ <= 0) {
    frameDuration_ = kDefaultFrameDuration;
  }
}

int64_t TVcPlayer::PlayerCurrentPosition() {
  int64_t position = playerPosition_;
  if (playerSeeking_) playerSeeking_->GetCurrentPosition(&position);
  return position;
}

// The graph's answer takes the graph's lock, which a change of state holds
// while it waits for the streaming threads: a frame callback asking the
// graph could wait for ever, and the clip stayed black.
int64_t TVcPlayer::StreamingPosition() const {
  int64_t position = 0;
  if (sourceSeeking_ && sourceSeeking_->GetCurrentPosition(&position) != mg::S_OK) position = 0;
  return position;
}

int32_t TVcPlayer::FrameOfPosition(int64_t Position) const {
  return static_cast<int32_t>(RoundDiv(Position, frameDuration_ > 0 ? frameDuration_ : kDefaultFrameDuration)) + 1;
}

int64_t TVcPlayer::SeekPlayer(int64_t Position) {
  if (e_.State() != es_PlayerOpen || e_.Latched().NetworkStreaming != ns_Disabled || !playerSeeking_) return Position;
  seeking_ = true;
  const int64_t last = clipDuration_ - frameDuration_;
  if (Position >= last) Position = last;
  // Checked last: a clip shorter than one frame has its last frame at 0.
  if (Position < 0) Position = 0;
  if (e_.Settings().PlayerTrackBar) {
    // Known before the bar moves, so that its change does not seek again.
    trackBarPosition_ = FrameOfPosition(Position);
    e_.Settings().PlayerTrackBar->SetPosition(trackBarPosition_);
  }
  playerPosition_ = Position;
  int64_t p = Position;
  playerSeeking_->SetPositions(&p, mg::AM_SEEKING_AbsolutePositioning | mg::AM_SEEKING_ReturnTime, nullptr,
                               mg::AM_SEEKING_NoPositioning);
  seeking_ = false;
  return Position;
}

void TVcPlayer::SeekPlayerToFrame(int32_t Frame) {
  if (!canStep_ || !e_.GraphActive()) return;
  if (Frame < 1) Frame = 1;
  SeekPlayer(static_cast<int64_t>(Frame - 1) * frameDuration_);
}

void TVcPlayer::SeekPlayerIfChanged(int64_t Position) {
  if (seeking_ || !e_.GraphActive() || Position < 0 || !canStep_) return;
  if (Position == PlayerCurrentPosition()) return;
  SeekPlayer(Position);
}

bool TVcPlayer::StopQueued() { return e_.TaskQueued(TASK_STOP_PLAYER); }

// A burst is served by the frames that pass the grabber, and a paused clip
// sends none: its picture stays in the window without going through the
// graph again. A clip stopped on its first picture (as one click in the
// browser leaves it) or paused with the display's refresh off would keep a
// snapshot asked of the picture shown waiting until the clip played on,
// and then take a later picture. The picture is sent again instead, as the
// paused display's refresh sends it; a reposition under way sends one of
// its own.
bool TVcPlayer::BurstWaitsForPicture() const {
  return repositionRequest_ == 0 && e_.Grabbing().GrabberIn(grs_Main) && e_.Grabbing().BurstModeOn();
}

void TVcPlayer::PausePlayerStep(bool Stop) {
  if (e_.Latched().NetworkStreaming != ns_Disabled) {
    e_.SetGraphState(Stop ? gs_Stopped : gs_Paused, "ppg");
    return;
  }
  steppedPlayback_ = false;
  backwardsPlayback_ = false;
  slowStepping_ = false;
  fastStepping_ = false;
  if (e_.GraphState() == gs_Running && e_.Latched().FrameGrabber == fg_Disabled) e_.SetGraphState(gs_Paused, "ppg");
  if (atEnd_) {
    atEnd_ = false;
    repositionRequest_ = 3;
  } else if (Stop) {
    repositionRequest_ = 1;
    pausedByRequest_ = false;
  } else {
    repositionRequest_ = 2;
    pausedByRequest_ = true;
  }
}

void TVcPlayer::RunPlayer() {
  if (e_.GraphState() == gs_Running) {
    // A stop asked for just before may still wait in the task queue, or
    // a stop, pause or end for the periodic pass that pauses the clip and
    // positions it: the run asked for after it follows it, or the clip
    // stayed paused while the caller took it for playing (a slow
    // machine's first frame, then Play).
    if (repositionRequest_ != 0 || StopQueued()) runAfterReposition_ = true;
    return;
  }
  if (e_.Latched().NetworkStreaming == ns_Disabled && StopQueued()) {
    // A stop given before, on a clip that is not running, has not been
    // carried out yet: run now, the stop would come after and undo the
    // run while the caller took the clip for playing. The run follows the
    // stop's repositioning instead, from the first frame.
    runAfterReposition_ = true;
    return;
  }
  runAfterReposition_ = false;
  if (e_.Latched().NetworkStreaming != ns_Disabled) {
    e_.SetGraphState(gs_Running, "ppg");
    return;
  }
  steppedPlayback_ = false;
  backwardsPlayback_ = false;
  fastStepping_ = false;
  repositionRequest_ = 0;
  if (PlayerCurrentPosition() >= clipDuration_ - frameDuration_ - 1'000 || atEnd_) SeekPlayerIfChanged(0);
  atEnd_ = false;
  // An end the graph reported before this run (a run that reached the
  // clip's end before the stop or seek since was carried out, as on a
  // slow machine) belongs to that run: handled later, it ended this one
  // after a few frames and said the clip had ended.
  e_.ProcessGraphEvents();
  e_.DropGraphComplete();
  if (slowStepInterval_ != 0)
    StartSlowStepping();
  else
    e_.SetGraphState(gs_Running, "dpr2");
}

bool TVcPlayer::StartStepping(bool Backward, bool Fast) {
  if (e_.State() != es_PlayerOpen) {
    e_.ReportIf(true, SEV_WARNING, "no clip opened", w_not_playing);
    return false;
  }
  if (e_.Latched().NetworkStreaming != ns_Disabled) {
    e_.ReportIf(true, SEV_WARNING, "not allowed during network streaming", e_failed_to_play_backwards);
    return false;
  }
  if (!canStep_) {
    e_.ReportIf(true, SEV_WARNING,
                Backward ? "this clip cannot be played backwards" : "this clip cannot be played forwards",
                e_failed_to_play_backwards);
    return false;
  }
  if (!e_.GraphActive()) return false;
  fastStepping_ = Fast;
  slowStepping_ = false;
  backwardsPlayback_ = Backward;
  if (!steppedPlayback_) {
    steppedPlayback_ = true;
    stepCycles_ = 0;
    e_.PostTask(TASK_PLAYER_STEP);
  }
  return true;
}

void TVcPlayer::StartSlowStepping() {
  if (!e_.GraphActive()) return;
  if (e_.GraphState() != gs_Paused) e_.SetGraphState(gs_Paused, "spf");
  if (!StartStepping(false, false)) return;
  slowStepping_ = true;
}

void TVcPlayer::PlayerStep(bool First) {
  if (!playerSeeking_ || frameDuration_ <= 0) return;
  const int64_t position = RoundDiv(PlayerCurrentPosition(), frameDuration_) * frameDuration_;
  if (First) {
    if (e_.GraphState() != gs_Paused) e_.SetGraphState(gs_Paused, "spbw");
    stepTarget_ = position;
    if (backwardsPlayback_ && position <= frameDuration_) {
      stepTarget_ = clipDuration_ - frameDuration_;
      SeekPlayer(stepTarget_);
    } else if (!backwardsPlayback_ && position >= clipDuration_ - frameDuration_) {
      stepTarget_ = 0;
      SeekPlayer(0);
    }
    stepAdvance_ = 0;
    stepLastTick_ = rtl::GetTickCount();
    return;
  }
  const uint32_t now = rtl::GetTickCount();
  const uint32_t elapsed = now - stepLastTick_;
  stepLastTick_ = now;
  const double speed =
      fastStepping_ ? static_cast<double>(e_.Settings().PlayerFastSeekSpeedRatio) : e_.Settings().PlayerSpeedRatio;
  stepAdvance_ += static_cast<int64_t>(std::nearbyint(elapsed * static_cast<double>(frameDuration_) * speed / 40.0));
  if (slowStepping_) {
    if (position < clipDuration_ && frameStep_) {
      frameStep_->Step(1, nullptr);
    } else {
      EndStepping();
      e_.PostGraphComplete();
    }
    return;
  }
  if (stepAdvance_ < frameDuration_) return;
  if (backwardsPlayback_) {
    stepTarget_ -= stepAdvance_;
    if (stepTarget_ <= 0) {
      EndStepping();
      SeekPlayer(0);
      stepAdvance_ = 0;
      return;
    }
  } else {
    stepTarget_ += stepAdvance_;
    if (stepTarget_ >= clipDuration_) {
      EndStepping();
      e_.PostGraphComplete();
      stepAdvance_ = 0;
      return;
    }
  }
  SeekPlayer(stepTarget_);
  stepAdvance_ = 0;
}

void TVcPlayer::EndStepping() {
  steppedPlayback_ = false;
  slowStepping_ = false;
  fastStepping_ = false;
}

void TVcPlayer::PlayerTrackBarChange() {
  if (!e_.Settings().PlayerTrackBar || e_.Latched().NetworkStreaming != ns_Disabled) return;
  if (e_.GraphState() != gs_Paused || e_.FrameBusy()) return;
  if (repositionRequest_ != 0 && e_.Latched().FrameGrabber != fg_Disabled) return;
  const int32_t position = e_.Settings().PlayerTrackBar->Position();
  if (position == trackBarPosition_) return;
  trackBarPosition_ = position;
  pendingTrackBarFrame_ = position;
  e_.PostTask(TASK_SEEK_PLAYER);
}

void TVcPlayer::ReleasePlayer() {
  playerSeeking_.reset();
  // The source's seeking is the source itself: kept, it would keep the
  // clip's file open after the graph has gone.
  sourceSeeking_.reset();
  frameStep_.reset();
  e_.Displays().ForgetQualityProperties();
  EndStepping();
  seeking_ = false;
  atEnd_ = false;
  pausedByRequest_ = false;
  repositionRequest_ = 0;
  runAfterReposition_ = false;
  pendingTrackBarFrame_ = 0;
  if (e_.Settings().PlayerTrackBar) e_.Settings().PlayerTrackBar->OnChange = nullptr;
}

void TVcPlayer::ReadDecoderNames() {
  audioDecoderName_ = "none";
  videoDecoderName_ = "none";
  if (!e_.Graph().FilterGraph) return;
  for (const auto& f : e_.Graph().FilterGraph->Filters()) {
    int32_t inputs = 0, outputs = 0;
    CountPins(f, inputs, outputs);
    if (inputs != 1 || outputs != 1) continue;
    const String name = f->Name();
    if (name.find("Splitter") != String::npos || name.find("Color Space Converter") != String::npos ||
        name.rfind("GRB", 0) == 0)
      continue;
    std::shared_ptr<mg::Pin> out;
    for (const auto& p : f->Pins())
      if (p->Direction() == mg::PINDIR_OUTPUT) out = p;
    mg::AM_MEDIA_TYPE mt;
    const bool audio = out && out->ConnectionMediaType(&mt) == mg::S_OK && mt.majortype == mg::MEDIATYPE_Audio;
    (audio ? audioDecoderName_ : videoDecoderName_) = name;
  }
}

// The DV stream's recording date reaches the frame records through a
// grabber that sits between the DV decoder and what feeds it.
void TVcPlayer::InsertDVDataGrabber(const std::shared_ptr<mg::BaseFilter>& Decoder) {
  std::shared_ptr<mg::Pin> decoderInput;
  for (const auto& p : Decoder->Pins())
    if (p->Direction() == mg::PINDIR_INPUT && p->IsConnected()) decoderInput = p;
  std::shared_ptr<mg::Pin> upstream = decoderInput ? decoderInput->ConnectedTo() : nullptr;
  if (!upstream) return;
  mg::AM_MEDIA_TYPE type;
  if (decoderInput->ConnectionMediaType(&type) != mg::S_OK) return;
  e_.Graph().FilterGraph->Disconnect(decoderInput);
  e_.Graph().FilterGraph->Disconnect(upstream);
  std::shared_ptr<mg::Pin> pin = upstream;
  std::shared_ptr<mg::BaseFilter> grabber;
  if (e_.Grabbing().InsertFrameGrabber(pin, gm_DvData, &type, grabber, fgf_Default) &&
      e_.Graph().FilterGraph->ConnectDirect(pin, decoderInput, &type) >= 0) {
    dvDataGrabber_ = true;
    return;
  }
  // Without the grabber the decoder is fed as before.
  if (grabber) {
    DisconnectAllPins(grabber);
    e_.Graph().FilterGraph->RemoveFilter(grabber);
  }
  if (e_.Graph().FilterGraph->ConnectDirect(upstream, decoderInput, &type) < 0)
    e_.ReportIf(true, SEV_ERROR, "cannot reconnect the DV decoder", e_failed);
}

bool TVcPlayer::AddClipASFOutput(bool UseSmartTee, std::shared_ptr<mg::Pin>& Pin) {
  if (e_.Recorder().AsfWriter()) return true;
  std::shared_ptr<mg::BaseFilter> tee;
  std::shared_ptr<mg::Pin> input;
  if (!AddFilterGetInput(e_, UseSmartTee ? mg::CLSID_SmartTee : mg::CLSID_InfTee, UseSmartTee ? "Tee1" : "Tee2", tee,
                         input) ||
      !e_.Builder().ConnectPins(Pin, input))
    return false;
  TSyncManager* manager = SyncManager();
  const String scratch = manager ? manager->GetTempFile("v~b") : String();
  if (scratch.empty()) {
    e_.ReportIf(true, SEV_ERROR, "cannot create asf output file name", e_failed_to_create_file);
    return false;
  }
  if (e_.Recorder().CreateWriter(mg::MEDIASUBTYPE_Asf, scratch) < 0 || !e_.Recorder().AsfWriter()) return false;
  // The writer's profile carries a sound stream only when the clip's sound
  // goes into it: one left waiting for sound would hold every frame back.
  e_.SetAudioRecording(audioPresent_ == 2 && e_.Latched().PlayerAudioRendering &&
                       e_.Builder().AudioBranchPin() != nullptr);
  e_.ConfigureASFWriter();
  std::shared_ptr<mg::Pin> first = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  if (!first || e_.Graph().CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Video, first, nullptr,
                                                             e_.Recorder().AsfWriter()) < 0)
    return false;
  Pin = FirstFreePin(tee, mg::PINDIR_OUTPUT);
  return Pin != nullptr;
}

bool TVcPlayer::BuildPlayerGraph() {
  e_.PostEvent(qe_Reinitializing);
  SetBusyCursor(&e_, true);
  clipFrameCount_ = 0;
  clipDuration_ = 0;
  frameDuration_ = kDefaultFrameDuration;
  playerPosition_ = 0;
  canStep_ = false;
  atEnd_ = false;
  repositionRequest_ = 0;
  runAfterReposition_ = false;
  trackBarPosition_ = 0;
  dvDataGrabber_ = false;
  e_.MarkPlayerOpen();
  e_.ApplyNotificationPeriod();
  bool ok = e_.LatchSettings(false);
  e_.MarkPlayerOpen();
  ok = ok && e_.Builder().CreateFilterGraph();
  if (ok && !e_.Settings().PlayerForcedCodec.empty()) {
    std::shared_ptr<mg::BaseFilter> codec;
    if (e_.Settings().PlayerForcedCodec[0] == '{') {
      mg::GUID clsid{};
      GuidFromText(e_.Settings().PlayerForcedCodec, clsid);
      if (clsid == mg::GUID{} || !CreateInstanceTraced(clsid, codec, "player codec") ||
          !e_.Builder().AddFilterToGraph(codec, "player codec"))
        e_.ReportIf(true, SEV_ERROR, "cannot bind player codec", e_failed_to_bind_codec);
    } else if (!e_.BindByName(mg::CLSID_LegacyAmFilterCategory, e_.Settings().PlayerForcedCodec, codec, 0) || !codec) {
      // Found by name, the filter is in the graph already.
      e_.ReportIf(true, SEV_ERROR, "player codec not found", e_failed_to_bind_codec);
    }
  }
  const bool tee = e_.Latched().PlayerAudioRendering && e_.Latched().NetworkStreaming != ns_Disabled;
  ok = ok && RenderClip(e_.Settings().PlayerFileName, tee, e_.Builder().AudioBranchPin(), e_.Builder().MainBranchPin());
  if (ok && e_.Builder().MainBranchPin()) {
    std::shared_ptr<mg::Pin> pin = e_.Builder().MainBranchPin();
    e_.Builder().InsertThirdPartyFilters(tpf_VideoSource, pin);
    e_.Builder().InsertThirdPartyFilters(tpf_VideoCapture, pin);
    ok = e_.Builder().InsertTransforms(pin);
    if (ok && e_.Latched().FrameGrabber != fg_Disabled &&
        !e_.Grabbing().InsertRGBGrabber(
            pin, PlayerGrabberFormat(*pin, e_.Latched().FrameGrabberRGBFormat, e_.EffectivePixelFormat()))) {
      // The clip still plays, only without snapshots and overlays.
      e_.DisableFrameGrabber();
      e_.ReportIf(true, SEV_ERROR,
                  "failed to bind the frame grabber, it is probable that the current decompressor does not accept "
                  "uncompressed RGB, you install another decompressor and use the PlayerForcedCodec property if "
                  "necessary.",
                  e_failed_to_bind_frame_grabber);
    }
    std::shared_ptr<mg::BaseFilter> dv;
    if (ok && e_.Graph().FilterGraph->FindFilterByName("DV Video Decoder", &dv) == mg::S_OK && dv) {
      InsertDVDataGrabber(dv);
      if (auto dec = mg::QueryInterface<mg::IIPDVDec>(dv))
        dec->put_IPDisplay(1000 + static_cast<int>(e_.Settings().PlayerDVSize));
      if (e_.Latched().VideoRenderer == vr_VMR9) e_.SettleVideoRenderer(vr_VMR7);
    }
    if (ok && e_.Latched().NetworkStreaming != ns_Disabled) {
      ok = AddClipASFOutput(true, pin);
      if (ok && e_.Builder().AudioBranchPin() && audioPresent_ == 2 && e_.Latched().PlayerAudioRendering &&
          e_.Recorder().AsfWriter() &&
          e_.Graph().CaptureGraphBuilder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, e_.Builder().AudioBranchPin(),
                                                       nullptr, e_.Recorder().AsfWriter()) < 0)
        e_.ReportIf(true, SEV_WARNING, "cannot stream the clip's audio", e_failed);
    }
    if (ok) e_.Builder().InsertThirdPartyFilters(tpf_VideoPreview, pin);
    e_.Builder().MainBranchPin() = pin;
    if (ok && !e_.Builder().InsertVideoDisplay(e_.Builder().MainBranchPin())) {
      // The media library's own rendering as a last resort.
      std::shared_ptr<mg::Pin> input;
      if (!e_.Builder().MainBranchPin() ||
          !e_.Builder().AddDisplayRendererGetInput("rndr", e_.Attachments()[da_Main], false, input) ||
          !e_.Builder().ConnectPins(e_.Builder().MainBranchPin(), input))
        ok = false;
      else
        e_.Builder().MainBranchPin().reset();
    }
  } else if (ok) {
    e_.DisableFrameGrabber();
  }
  ok = ok && e_.Builder().FinishGraph(true, false);
  if (ok) {
    ReadDecoderNames();
    e_.SetFrameTimeBase(0);
    if (e_.Settings().PlayerTrackBar) {
      e_.Settings().PlayerTrackBar->OnChange = [this](forms::TObject*) { PlayerTrackBarChange(); };
      e_.Settings().PlayerTrackBar->SetMin(1);
      e_.Settings().PlayerTrackBar->SetFrequency(1);
      e_.Settings().PlayerTrackBar->SetPageSize(1);
      e_.Settings().PlayerTrackBar->SetMax(static_cast<int>(clipFrameCount_));
    }
    e_.Builder().MarkGraphBuilt();
    e_.Displays().ShowDisplays();
    if (clipFrameCount_ <= 0 || clipDuration_ <= 0)
      e_.ReportIf(true, SEV_WARNING, "the clip holds no frames: " + e_.Settings().PlayerFileName,
                  e_failed_to_render_file);
  } else {
    e_.ReportIf(true, SEV_ERROR, "cannot play " + e_.Settings().PlayerFileName, e_failed_to_render_file);
    e_.ClearGraph(true);
  }
  SetBusyCursor(&e_, false);
  return ok;
}

void TVcPlayer::OpenPlayerTask() {
  if (!BuildPlayerGraph()) return;
  e_.PostEvent(qe_PlayerOpened);
  if (e_.Settings().AutoStartPlayer)
    RunPlayer();
  else
    e_.SetGraphState(gs_Paused, "opn");
}

void TVcPlayer::PlayerPeriodicWork() {
  if (e_.FrameBusy()) return;
  if (e_.GraphState() == gs_Paused && e_.Latched().NetworkStreaming == ns_Disabled) {
    if (steppedPlayback_) {
      if (++stepCycles_ >= stepInterval_) {
        stepCycles_ = 0;
        PlayerStep(false);
      }
    } else if (e_.Latched().FrameGrabber != fg_Disabled &&
               ((e_.Settings().PlayerRefreshPausedDisplay && pausedByRequest_) || BurstWaitsForPicture())) {
      if (++pausedRefreshCount_ >= 4) {
        pausedRefreshCount_ = 0;
        SeekPlayer(PlayerCurrentPosition());
      }
    }
  }
  if (e_.Latched().FrameGrabber != fg_Disabled) {
    // The grabber hands its frames over; each one is reported with its
    // picture, so snapshots, overlays and the detector see the clip.
    if (!ReportHandedOverFrame() && e_.GraphState() == gs_Paused && e_.Latched().NetworkStreaming != ns_Disabled &&
        frameDuration_ > 0) {
      // The grabber keeps no frame while one waits for a pass, so a pass
      // that comes late loses the frames between; a playing clip's next
      // frame makes up for it, but a stream that paused or ended has no
      // next frame and cannot be sought to show one again (its clients
      // would get it). The progress then follows the clip's position, or
      // it stayed short of the end for good.
      const int64_t rounded = RoundDiv(PlayerCurrentPosition(), frameDuration_) * frameDuration_;
      if (rounded > e_.CurrentFrameInfo().FrameTime) {
        lastFramePosition_ = rounded;
        TFrameInfo info = e_.CurrentFrameInfo();
        info.FrameTime = rounded;
        info.FrameNumber = FrameOfPosition(rounded);
        SplitFrameTimeParts(info);
        e_.SetCurrentFrameInfo(info);
        if (e_.Settings().PlayerTrackBar && pendingTrackBarFrame_ == 0)
          e_.Settings().PlayerTrackBar->SetPosition(e_.CurrentFrameInfo().FrameNumber);
        e_.RaiseFrameProgress();
      }
    }
  } else if (frameDuration_ > 0) {
    // Frame progress follows the position, one frame at a time.
    const int64_t rounded = RoundDiv(PlayerCurrentPosition(), frameDuration_) * frameDuration_;
    if (rounded != lastFramePosition_) {
      lastFramePosition_ = rounded;
      TFrameInfo info = e_.CurrentFrameInfo();
      info.FrameTime = rounded;
      info.FrameNumber = FrameOfPosition(rounded);
      e_.SetCurrentFrameInfo(info);
      if (e_.Settings().PlayerTrackBar && e_.GraphState() == gs_Running && pendingTrackBarFrame_ == 0)
        e_.Settings().PlayerTrackBar->SetPosition(e_.CurrentFrameInfo().FrameNumber);
      e_.RaiseFrameProgress();
    }
  }
  pendingTrackBarFrame_ = 0;
  if (repositionRequest_ != 0) {
    if (e_.GraphState() == gs_Running) {
      e_.SetGraphState(gs_Paused, "rpr");
      return;
    }
    const int32_t frame = repositionRequest_ == 1   ? 1
                          : repositionRequest_ == 2 ? e_.CurrentFrameInfo().FrameNumber
                                                    : static_cast<int32_t>(clipFrameCount_);
    // A clip of one frame (a photo) that came to its end shows that frame
    // already: sought to it once more, the whole picture went through the
    // graph again after it was on screen, and the grabber copied it into
    // a third full-size frame.
    const bool showsItsOnlyFrame = repositionRequest_ == 3 && clipFrameCount_ == 1;
    repositionRequest_ = 0;
    if (!showsItsOnlyFrame) SeekPlayerToFrame(frame);
    if (runAfterReposition_) {
      runAfterReposition_ = false;
      RunPlayer();
    }
  }
}

bool TVcPlayer::ReportHandedOverFrame() {
  if (e_.Latched().FrameGrabber == fg_Disabled || e_.FrameBusy()) return false;
  if (!e_.TakeNewFrame() || !e_.Grabbing().TakePendingFrame()) return false;
  lastFramePosition_ = e_.CurrentFrameInfo().FrameTime;
  if (e_.Settings().PlayerTrackBar && e_.GraphState() == gs_Running && pendingTrackBarFrame_ == 0)
    e_.Settings().PlayerTrackBar->SetPosition(e_.CurrentFrameInfo().FrameNumber);
  e_.RaiseFrameProgress();
  return true;
}

void TVcPlayer::StopSteppedPlayback() {
  steppedPlayback_ = false;
  backwardsPlayback_ = false;
}

void TVcPlayer::ResetRunCounters(int32_t StepInterval) {
  pausedRefreshCount_ = 3;
  lastFramePosition_ = -1;
  stepInterval_ = StepInterval;
}

void TVcPlayer::ReachedEnd() {
  atEnd_ = true;
  PausePlayerStep(false);
  atEnd_ = true;
}

// ---- the public side -------------------------------------------------------------------

bool TVidCap::OpenPlayer() {
  TVcEngine& e = *engine_;
  if (!e.CheckPreconditions({es_Idle, es_Preview, es_PlayerOpen}, SEV_ERROR, false)) return false;
  if (e.ReportIf(e.Settings().PlayerFileName.empty(), SEV_ERROR, "file name not specified", e_file_name_not_specified))
    return false;
  e.ClearGraph(true);
  e.PostTask(TASK_OPEN_PLAYER);
  return e.State() == es_PlayerOpen;
}

void TVidCap::RunPlayer() {
  TVcEngine& e = *engine_;
  if (e.State() != es_PlayerOpen) {
    PlayerMessage("no clip opened");
    e.ReportIf(true, SEV_TRACE_ONLY, "no clip opened", w_not_playing);
    return;
  }
  e.Player().RunPlayer();
}

void TVidCap::PausePlayer() {
  TVcEngine& e = *engine_;
  if (e.State() != es_PlayerOpen) {
    PlayerMessage("not playing");
    e.ReportIf(true, SEV_TRACE_ONLY, "not playing", w_not_playing);
    return;
  }
  e.Player().CancelRunAfterReposition();
  e.Player().PausePlayerStep(false);
}

void TVidCap::StopPlayer() {
  TVcEngine& e = *engine_;
  if (e.State() != es_PlayerOpen) {
    e.ReportIf(true, SEV_TRACE_ONLY, "not playing", w_not_playing);
    return;
  }
  e.Player().CancelRunAfterReposition();
  e.PostTask(TASK_STOP_PLAYER);
}

bool TVcEngine::RefuseDuringNetworkStreaming() {
  const TNetworkStreaming streaming = state_ == es_Idle ? NetworkStreaming : latched_.NetworkStreaming;
  return ReportIf(streaming != ns_Disabled, SEV_ERROR, "not allowed during network streaming",
                  e_not_allowed_during_network_streaming);
}

void TVidCap::RunPlayerBackwards() {
  if (engine_->RefuseDuringNetworkStreaming()) return;
  engine_->Player().StartStepping(true, false);
}

void TVidCap::FastBackwardPlayer() {
  if (engine_->RefuseDuringNetworkStreaming()) return;
  engine_->Player().StartStepping(true, true);
}

void TVidCap::FastForwardPlayer() {
  if (engine_->RefuseDuringNetworkStreaming()) return;
  engine_->Player().StartStepping(false, true);
}

void TVidCap::SetPlayerPosition(int64_t Position) {
  if (engine_->State() == es_PlayerOpen) engine_->Player().SeekPlayerIfChanged(Position);
}

}  // namespace capture
