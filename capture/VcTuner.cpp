// Tuning channels, the channel scan and the tuner state of a TV card.
#include "capture/VcTuner.h"

#include <cstring>
#include <vector>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcGraphHelpers.h"
#include "capture/VcLog.h"
#include "capture/VidCap.h"
#include "platform/rtl/StringUtils.h"

namespace capture {

namespace {

// Line `Index` of a list, without its line break; empty past the end.
String LineAt(const String& List, int32_t Index) {
  size_t pos = 0;
  for (int32_t i = 0; i < Index; ++i) {
    pos = List.find('\n', pos);
    if (pos == String::npos) return String();
    ++pos;
  }
  // On the last line find gives npos, and the count, still at least as long as what remains, is
  // cut by substr to the end of the text.
  String line = List.substr(pos, List.find('\n', pos) - pos);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The tuner's standard goes on the decoder when the two differ.
void MatchDecoderStandard(const std::shared_ptr<mg::IAMTVTuner>& TvTuner,
                          const std::shared_ptr<mg::IAMAnalogVideoDecoder>& AnalogDecoder) {
  if (!AnalogDecoder || !TvTuner) return;
  mg::LONG tuner = 0, decoder = 0;
  if (TvTuner->get_TVFormat(&tuner) != mg::S_OK) return;
  // A decoder that cannot tell its standard is written to as well; only one known to agree is left
  // alone.
  if (AnalogDecoder->get_TVFormat(&decoder) == mg::S_OK && decoder == tuner) return;
  AnalogDecoder->put_TVFormat(tuner);
}

}  // namespace

// The input type is turned round in the key's name: country 49 with input type 0 gives TS49-1,
// with input type 1 TS49-0.
String AutoTuneKeyPath(int32_t Country, int32_t InputType) {
  return "\\Software\\Microsoft\\TV System Services\\TVAutoTune\\TS" + std::to_string(Country) + "-" +
         std::to_string(1 - InputType) + "\\";
}

std::unique_ptr<TRegistry2> OpenAutoTuneKey(int32_t Country, int32_t InputType) {
  auto reg = std::make_unique<TRegistry2>(true);
  if (!reg->OpenKey(AutoTuneKeyPath(Country, InputType), true)) return nullptr;
  return reg;
}

// The data is a row of 8-byte pairs of integers, and a partial pair at the end is ignored: 20
// bytes hold 2 pairs. They are copied out first because the bytes need not be aligned for int32_t.
// Data too short for one pair gives -1.
int32_t AutoTuneFrequencyIn(const uint8_t* Data, int32_t Size, int32_t Channel) {
  if (!Data || Size < 8) return -1;
  const int32_t count = Size / 8;
  std::vector<int32_t> pairs(static_cast<size_t>(count) * 2);
  std::memcpy(pairs.data(), Data, pairs.size() * sizeof(int32_t));
  return LookUpPair(pairs.data(), count, Channel);
}

int32_t ReadAutoTuneFrequency(TRegistry2& Registry, int32_t Channel) {
  rtl::TRegDataInfo info;
  if (!Registry.GetDataInfo("AutoTune", info)) return -1;
  if (info.RegData != rtl::rdBinary && info.RegData != rtl::rdUnknown) return -1;
  if (info.DataSize < 8) return -1;
  std::vector<uint8_t> data(static_cast<size_t>(info.DataSize));
  int32_t size = 0;
  TRegDataKind kind = rdk_Other;
  if (!Registry.QueryValue("AutoTune", data.data(), info.DataSize, size, kind)) return -1;
  // The size reported back is capped at the buffer's, so a larger one cannot lead to a read past
  // its end.
  return AutoTuneFrequencyIn(data.data(), std::min(size, info.DataSize), Channel);
}

// ---- tuning ------------------------------------------------------------------------------------------

TVcTuner::~TVcTuner() = default;

// A scan step skips the preparation, since StartChannelScan has already set the input type, tuning
// space, country and decoder standard for the whole scan.
bool TVcTuner::TuneChannel(int32_t Channel, int32_t SubChannel) {
  const bool scanStep = scanRunning_;
  return TuneChannelAs(Channel, SubChannel, !scanStep, !scanStep);
}

// Tunes and records the outcome for ChannelInfo. With Prepare it first looks up the stored
// frequencies and sets up the tuner; without it both frequencies start as -1, meaning not known.
// It returns false before touching the tuner when the chosen video input is not the one named
// Tuner.
bool TVcTuner::TuneChannelAs(int32_t Channel, int32_t SubChannel, bool Prepare, bool Cursor) {
  const auto& tuner = tvTuner_;
  if (!e_.Settings().Sel.TunerInputSelected || !tuner || e_.Destroying()) return false;
  if (LineAt(e_.Vds(vds_VideoInputs).StrValue, e_.Vds(vds_VideoInput).IntValue) != "Tuner") return false;
  const int32_t country = e_.Vds(vds_TVCountryCode).IntValue;
  const int32_t inputType = e_.Vds(vds_TVInputType).IntValue;
  int32_t frequency = -1;
  int32_t overrideFrequency = -1;
  // There must be no return between here and the matching call near the end, or the busy cursor
  // would stay on.
  if (Cursor) SetBusyCursor(&e_, true);
  if (Prepare) {
    if (auto reg = OpenAutoTuneKey(country, inputType)) frequency = ReadAutoTuneFrequency(*reg, Channel);
    if (e_.Settings().TVUseFrequencyOverrides) {
      auto reg = OpenAutoTuneKey(TVCountryTuningSpace(country), inputType);
      int32_t value = 0;
      // The override is stored under the channel's number as the value's name, in the key of the
      // country's tuning space rather than of the country itself.
      if (reg && reg->ReadInteger(std::to_string(Channel), value)) overrideFrequency = value;
    }
    mg::LONG connectInput = 0;
    if (tuner->get_ConnectInput(&connectInput) == mg::S_OK)
      tuner->put_InputType(connectInput, static_cast<mg::TunerInputType>(inputType));
    if (overrideFrequency == -1) {
      tuner->put_TuningSpace(country);
      tuner->put_CountryCode(country);
    } else {
      // The tuning space of the override key makes the tuner take its
      // frequencies from there.
      tuner->put_CountryCode(country);
      tuner->put_TuningSpace(TVCountryTuningSpace(country));
      tuner->put_CountryCode(country);
    }
    MatchDecoderStandard(tvTuner_, analogDecoder_);
    overridesInUse_ = overrideFrequency != -1;
  }
  bool result = tuner->put_Channel(Channel, SubChannel, SubChannel) == mg::S_OK;

  bool locked = false;
  // The decoder's horizontal lock decides when there is a decoder; otherwise any non-zero signal
  // answer from the tuner counts as locked.
  if (analogDecoder_) {
    mg::LONG h = 0;
    locked = analogDecoder_->get_HorizontalLocked(&h) == mg::S_OK && h == 1;
  } else {
    mg::LONG strength = 0;
    locked = tuner->SignalPresent(&strength) == mg::S_OK && strength != 0;
  }
  mg::LONG audio = 0, video = 0;
  if (tuner->get_AudioFrequency(&audio) != mg::S_OK) audio = 0;
  if (tuner->get_VideoFrequency(&video) != mg::S_OK) video = 0;
  // With an override the tuning counts as done whatever put_Channel answered. Otherwise a
  // frequency from the registry is kept, and the tuner's own fills in only when none was found, as
  // in each scan step.
  if (overrideFrequency != -1)
    result = true;
  else if (video != 0 && frequency == -1)
    frequency = video;

  TTVChannelInfo info;
  info.Channel = Channel;
  info.Locked = locked ? 1 : 0;
  info.Frequency = frequency;
  info.OverrideFrequency = overrideFrequency;
  info.VideoFrequency = video;
  info.AudioFrequency = audio;
  // Stored before the event is posted, because the event reports the last tuning.
  SetChannelInfo(info);
  if (Cursor) SetBusyCursor(&e_, false);
  e_.PostEvent(qe_TVChannelSelected);
  return result;
}

void TVcTuner::TuneCurrentChannel() {
  // Tuning now would move the tuner away from the channel the scan is testing.
  if (scanRunning_) {
    if (e_.Vds(vds_IsTVTunerAvail).BoolValue || tvTuner_)
      e_.ReportIf(true, SEV_ERROR, "TV commands not allowed during tv auto tuning",
                  e_tv_command_not_allowed_during_tv_tuning);
    return;
  }
  if (tvTuner_) TuneChannel(e_.Vds(vds_TVChannel).IntValue, mg::AMTUNER_SUBCHAN_DEFAULT);
}

TTVChannelInfo TVcTuner::ChannelInfo() const {
  // A copy is returned under the lock, since a scan step may be storing new values from another
  // thread.
  std::lock_guard lock(channelInfoLock_);
  return channelInfo_;
}

void TVcTuner::SetChannelInfo(const TTVChannelInfo& Info) {
  std::lock_guard lock(channelInfoLock_);
  channelInfo_ = Info;
}

void TVcTuner::SetScanRange(int32_t MinChannel, int32_t MaxChannel) {
  // StartChannelScan overwrites both bounds with the tuner's own range, so a range set before a
  // start does not outlast it.
  scanMinChannel_ = MinChannel;
  scanMaxChannel_ = MaxChannel;
}

void TVcTuner::ForgetScan() {
  // Only the flags go; the graph is not touched, and with ownership dropped CloseScanGraph will
  // leave it alone too.
  scanRunning_ = false;
  scanStopRequest_ = false;
  landingPending_ = false;
  scanGraphOwned_ = false;
}

void TVcTuner::EndStepThread() { stepThread_.reset(); }

void TVcTuner::SetInterfaces(std::shared_ptr<mg::IAMTVTuner> Tuner,
                             std::shared_ptr<mg::IAMAnalogVideoDecoder> Decoder) {
  tvTuner_ = std::move(Tuner);
  analogDecoder_ = std::move(Decoder);
}

void TVcTuner::ReleaseInterfaces() {
  tvTuner_.reset();
  analogDecoder_.reset();
}

// ---- the channel scan -----------------------------------------------------------------------------------

bool TVcTuner::OpenScanGraph() {
  // A graph that is already active is used as it is and gives true without being owned. With none
  // active, an engine that is busy, closing or without a capture device gives false.
  if (e_.GraphActive() || e_.State() != es_Idle || !e_.UsesCaptureDevice() || e_.Destroying()) return e_.GraphActive();
  TraceLine(CF_DEFAULT, "building the device graph for a channel scan");
  // The base graph finds the tuner and routes the crossbar's chosen input;
  // nothing is rendered, so the graph is never run.
  if (!e_.LatchSettings(false) || !e_.Builder().CreateBaseGraph() || !tvTuner_) {
    e_.ReleaseControlInterfaces();
    e_.ClearGraph(false);
    return false;
  }
  // Marks the graph as built for the scan, so that CloseScanGraph takes down this one and never
  // one the application had running.
  scanGraphOwned_ = true;
  e_.MarkGraphActive();
  return true;
}

void TVcTuner::CloseScanGraph() {
  if (!scanGraphOwned_) return;
  TraceLine(CF_DEFAULT, "channel scan ended: its device graph goes");
  e_.ReleaseControlInterfaces();
  e_.ClearGraph(false);
}

void TVcTuner::StartChannelScan() {
  scanCountryCode_ = e_.Vds(vds_TVCountryCode).IntValue;
  scanInputType_ = e_.Vds(vds_TVInputType).IntValue;
  const auto& tuner = tvTuner_;
  if (!e_.GraphActive() || !tuner) return;
  // A start that fails takes the scan's own graph down with it.
  struct Close {
    TVcTuner& t;
    ~Close() {
      if (!t.scanRunning_) t.CloseScanGraph();
    }
  } close{*this};
  // Each setting must be accepted before the next is tried; a refusal ends the start without an
  // event, and the guard above closes the scan's graph.
  mg::LONG connectInput = 0;
  if (tuner->get_ConnectInput(&connectInput) != mg::S_OK) return;
  if (tuner->put_InputType(connectInput, static_cast<mg::TunerInputType>(scanInputType_)) != mg::S_OK) return;
  if (tuner->put_TuningSpace(scanCountryCode_) != mg::S_OK) return;
  if (tuner->put_CountryCode(scanCountryCode_) != mg::S_OK) return;
  MatchDecoderStandard(tvTuner_, analogDecoder_);
  mg::LONG lo = 0, hi = 0;
  if (tuner->ChannelMinMax(&lo, &hi) != mg::S_OK) return;
  // The scan covers the tuner's full range with both ends included: 2 to 69 makes 68 channels.
  scanChannel_ = lo;
  scanMaxChannel_ = hi;
  scanMinChannel_ = lo;
  scanFirstFound_ = -1;
  landingPending_ = false;
  // Set before the thread starts, because a cycle that finds neither a scan nor a landing stops
  // the thread again.
  scanRunning_ = true;
  // The thread is kept from one scan to the next and made anew only after EndStepThread.
  if (!stepThread_) {
    stepThread_ = std::make_unique<TAutoTuningStepThread>("tuning", e_.Settings().NotificationMethod, e_.Owner(),
                                                          kChannelScanStepPeriod);
    stepThread_->SetPriority(e_.Settings().NotificationPriority);
  }
  stepThread_->Start();
  e_.PostEvent(qe_TVChannelScanStarted);
}

// Does one piece of the scan per call. With channels 2 to 4, three calls tune 2, 3 and 4, the
// third also ends the scan because the next channel would be 5, and a fourth call lands the tuner.
// A stop request skips the tuning and goes straight to the ending.
void TVcTuner::StepChannelScan() {
  // The exchange takes the flag and clears it in one move, so a landing is carried out once.
  if (landingPending_.exchange(false)) {
    LandAfterScan();
    return;
  }
  if (!e_.GraphActive() || !tvTuner_) {
    scanStopRequest_ = false;
    scanRunning_ = false;
    return;
  }
  // While this is set, Cycle asks for no further step, so a slow tuning is not overlapped; the
  // guard clears it on every way out.
  scanStepBusy_ = true;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{scanStepBusy_};
  bool stop = scanStopRequest_;
  if (!stop) {
    if (!scanRunning_ || !e_.GraphActive()) return;
    TuneChannel(scanChannel_, mg::AMTUNER_SUBCHAN_DEFAULT);
    // Checked again because the scan or the graph may have ended while the channel was being
    // tuned.
    if (!scanRunning_ || !e_.GraphActive()) return;
    // Only the first locked channel is kept; later ones do not replace it.
    if (scanFirstFound_ < 0 && ChannelInfo().Locked) scanFirstFound_ = scanChannel_;
    ++scanChannel_;
    stop = scanChannel_ > scanMaxChannel_;
  }
  if (!stop) return;
  if (tvTuner_) tvTuner_->StoreAutoTune();
  if (scanRunning_ && e_.GraphActive()) {
    // The channel found is the one to tune from now on; the tuner goes
    // there on the next step, once this step's channel has been told (its
    // event reports the last tuning when it is raised).
    if (scanFirstFound_ >= 0) e_.Vds(vds_TVChannel).IntValue = scanFirstFound_;
    // The landing is flagged before the scan is marked as over. The other way round, Cycle could
    // see neither and stop the thread before the tuner had landed.
    landingPending_ = true;
    scanRunning_ = false;
    scanStopRequest_ = false;
    TVidCap* c = e_.Owner();
    if (c && e_.CanRaiseEvent(c->OnTVChannelScanCompleted)) c->OnTVChannelScanCompleted(c);
    return;
  }
  CloseScanGraph();
}

void TVcTuner::LandAfterScan() {
  // The last channel tried is most often snow: the scan leaves the tuner
  // on the first channel it found a picture on, or back on the channel it
  // had when none was found, tuned as the user tunes a channel (with its
  // override), only without the busy cursor: the step may run on a thread
  // of its own.
  if (e_.GraphActive() && tvTuner_)
    TuneChannelAs(e_.Vds(vds_TVChannel).IntValue, mg::AMTUNER_SUBCHAN_DEFAULT, true, false);
  // The scan's graph is kept until here because the landing still needs its tuner.
  CloseScanGraph();
}

// False ends the stepping for good, as when the engine is going away. A finished scan gives true
// after Stop, so the thread only rests and can serve the next scan.
bool TAutoTuningStepThread::Cycle() {
  TVcEngine* e = Owner->Engine();
  if (!e || e->Destroying()) return false;
  if (!e->Tuner().ScanRunning() && !e->Tuner().LandingPending()) {
    Stop();
    return true;
  }
  if (!e->Tuner().ScanStepBusy()) e->RunTaskInCycle(TASK_STEP_CHANNEL_SCAN);
  return true;
}

void TAutoTuningStepThread::Execute() {
  while (PausePoint()) {
    if (BeginThreadCycle()) {
      bool goOn = false;
      try {
        goOn = Cycle();
      } catch (const std::exception& x) {
        TraceLine(CF_RED, String("tuning: ") + x.what());
        // A step that throws is logged and the thread goes on, so one failing channel does not end
        // the scan.
        goOn = true;
      }
      EndCycle();
      if (!goOn) {
        Terminate();
        break;
      }
      // Reached only after EndCycle, so the thread is never suspended inside an open cycle.
      if (Stopped()) SuspendThread();
    }
    SleepPeriod();
  }
}

// Runs the same cycle from a timer instead of a thread. A tick that arrives while an earlier one
// is still at work is dropped.
void TAutoTuningStepThread::TimerTick(forms::TObject*) {
  if (InTimer()) return;
  SetInTimer(true);
  if (TryBeginTimerCycle()) {
    const bool goOn = Cycle();
    EndCycle();
    if (!goOn && Timer()) Timer()->SetEnabled(false);
  }
  SetInTimer(false);
}

// ---- the tuner state of the device ------------------------------------------------------------------

void TVcTuner::ReadTunerState() {
  if (!tvTuner_) return;
  mg::LONG v = 0, video = 0, audio = 0;
  // Each value is stored only when the device answers; otherwise the setting keeps what it had.
  if (tvTuner_->get_Channel(&v, &video, &audio) == mg::S_OK) e_.Vds(vds_TVChannel).IntValue = v;
  if (tvTuner_->get_ConnectInput(&v) == mg::S_OK) e_.Vds(vds_TVConnectInput).IntValue = v;
  mg::TunerInputType type = mg::TunerInputCable;
  // Asks about the input index stored just above, so the connected input has to be read first.
  if (tvTuner_->get_InputType(e_.Vds(vds_TVConnectInput).IntValue, &type) == mg::S_OK)
    e_.Vds(vds_TVInputType).IntValue = type;
  if (tvTuner_->get_TuningSpace(&v) == mg::S_OK) e_.Vds(vds_TVTuningSpace).IntValue = v;
  if (tvTuner_->get_CountryCode(&v) == mg::S_OK) e_.Vds(vds_TVCountryCode).IntValue = v;
  mg::AMTunerModeType mode = mg::AMTUNER_MODE_DEFAULT;
  if (tvTuner_->get_Mode(&mode) == mg::S_OK) e_.Vds(vds_TVMode).IntValue = mode;
}

void TVcTuner::ApplyTunerState() {
  mg::LONG standard = 0;
  // The value read is not used: the read only shows that the decoder answers before the chosen
  // standard is written.
  if (analogDecoder_ && analogDecoder_->get_TVFormat(&standard) == mg::S_OK)
    analogDecoder_->put_TVFormat(e_.Vds(vds_ANTVFormat).IntValue);
  mg::AMTunerModeType mode = mg::AMTUNER_MODE_DEFAULT;
  // The mode is probed in the same way, then set to TV whatever mode ReadTunerState stored.
  if (tvTuner_ && tvTuner_->get_Mode(&mode) == mg::S_OK) tvTuner_->put_Mode(mg::AMTUNER_MODE_TV);
}

}  // namespace capture
