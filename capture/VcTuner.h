#pragma once
// The TV tuner: tuning a channel with the auto-tune table and the user's
// frequency overrides, the channel scan and its step thread, and the
// tuner state read from and put back on the device.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "capture/VcRegistry.h"
#include "capture/VcWorker.h"
#include "platform/mg/Interfaces.h"

namespace capture {

// "\Software\Microsoft\TV System Services\TVAutoTune\TS<country>-<1 - input type>\".
String AutoTuneKeyPath(int32_t Country, int32_t InputType);
// The key under the local machine, created when missing; nullptr when it
// cannot be opened.
std::unique_ptr<TRegistry2> OpenAutoTuneKey(int32_t Country, int32_t InputType);
// The frequency of a channel in the key's "AutoTune" pairs; -1 when none.
int32_t ReadAutoTuneFrequency(TRegistry2& Registry, int32_t Channel);
// The frequency of a channel in the pairs of an "AutoTune" value of `Size`
// bytes (whole pairs only); -1 when none.
int32_t AutoTuneFrequencyIn(const uint8_t* Data, int32_t Size, int32_t Channel);

// The step thread of the channel scan: one scan step per cycle while a
// scan runs; it stops itself when none does.
class TAutoTuningStepThread : public TVidCapThread {
public:
  TAutoTuningStepThread(const String& Name, int Mode, TVidCap* Owner, int Period)
      : TVidCapThread(Name, Mode, Owner, Period) {}
  ~TAutoTuningStepThread() override { EndThread(); }

protected:
  void Execute() override;
  void TimerTick(forms::TObject* Sender) override;

private:
  // False once the thread has nothing more to do.
  bool Cycle();
};

inline constexpr int32_t kChannelScanStepPeriod = 200;

class TVcEngine;

// The tuner part of an engine: tuning a channel, the channel scan with its
// step thread and the scan's own graph, and the tuner state read from and
// put back on the device. The tuner and decoder interfaces stay with the
// engine's device controls; this part owns what a tuning and a scan leave
// behind.
//
// The scan runs its steps on the step thread (in thread mode) while the
// GUI thread starts, stops and tears down; the flags both sides test are
// atomic, and the channel report a tuning leaves for its event sits under
// a lock of its own.
class TVcTuner {
public:
  explicit TVcTuner(TVcEngine& Engine) : e_(Engine) {}
  ~TVcTuner();
  TVcTuner(const TVcTuner&) = delete;
  TVcTuner& operator=(const TVcTuner&) = delete;

  bool TuneChannel(int32_t Channel, int32_t SubChannel);
  // The public TV setters' common end: retunes, or refuses during a scan.
  void TuneCurrentChannel();
  void StartChannelScan();
  void StepChannelScan();
  // A scan needs the tuner of a built graph: while idle, the device's
  // graph is built for the scan alone and torn down when it ends.
  bool OpenScanGraph();
  void CloseScanGraph();
  void ReadTunerState();
  void ApplyTunerState();

  bool ScanRunning() const { return scanRunning_; }
  // Marks a scan as running or not without touching the tuner (a scan the
  // caller drives by hand).
  void SetScanRunning(bool Running) { scanRunning_ = Running; }
  bool ScanStepBusy() const { return scanStepBusy_; }
  // A scan has ended and the next step puts the tuner on the channel it
  // leaves it on.
  bool LandingPending() const { return landingPending_; }
  // The next step ends the scan.
  void RequestScanStop() { scanStopRequest_ = true; }
  // The graph up is the device graph built for a scan started while idle.
  bool ScanGraphOwned() const { return scanGraphOwned_; }
  int32_t ScanMinChannel() const { return scanMinChannel_; }
  int32_t ScanMaxChannel() const { return scanMaxChannel_; }
  void SetScanRange(int32_t MinChannel, int32_t MaxChannel);
  // The last tuning took its frequency from a user override.
  bool OverridesInUse() const { return overridesInUse_; }
  void SetOverridesInUse(bool Value) { overridesInUse_ = Value; }
  // What the last tuning found, as the channel-selected event reports it.
  TTVChannelInfo ChannelInfo() const;
  void SetChannelInfo(const TTVChannelInfo& Info);
  // The teardown's part: any scan is over, its graph no longer the scan's.
  void ForgetScan();
  // The worker's end: the step thread ends with it.
  void EndStepThread();

  // The device's tuner and analog video decoder, found on the device's
  // graph and forgotten with it; null when the device has none.
  const std::shared_ptr<mg::IAMTVTuner>& TVTuner() const { return tvTuner_; }
  const std::shared_ptr<mg::IAMAnalogVideoDecoder>& AnalogDecoder() const { return analogDecoder_; }
  void SetInterfaces(std::shared_ptr<mg::IAMTVTuner> Tuner, std::shared_ptr<mg::IAMAnalogVideoDecoder> Decoder);
  void ReleaseInterfaces();

private:
  // Prepare: the tuner first takes the country, input type and any
  // override of the channel (a scan's step puts the channel alone).
  // Cursor: the busy cursor shows meanwhile.
  bool TuneChannelAs(int32_t Channel, int32_t SubChannel, bool Prepare, bool Cursor);
  // The step after a scan that ran its course or was stopped: the tuner
  // goes to the channel to tune, and the scan's own graph goes.
  void LandAfterScan();

  TVcEngine& e_;
  std::shared_ptr<mg::IAMTVTuner> tvTuner_;
  std::shared_ptr<mg::IAMAnalogVideoDecoder> analogDecoder_;
  std::atomic<bool> scanRunning_{false};
  std::atomic<bool> scanStopRequest_{false};
  std::atomic<bool> scanStepBusy_{false};
  std::atomic<bool> landingPending_{false};
  std::atomic<bool> scanGraphOwned_{false};  // asked from any thread, as the flags above
  std::atomic<bool> overridesInUse_{false};  // also set by the step that ends a scan
  // Set before the step thread starts; from then on only its steps touch
  // the channel.
  int32_t scanChannel_ = 0;
  int32_t scanMinChannel_ = 0;
  int32_t scanMaxChannel_ = 0;
  int32_t scanFirstFound_ = -1;  // the first channel with a picture, -1 none yet
  int32_t scanCountryCode_ = 0;
  int32_t scanInputType_ = 0;
  std::unique_ptr<TDualThread> stepThread_;
  mutable std::mutex channelInfoLock_;
  TTVChannelInfo channelInfo_;
};

}  // namespace capture
