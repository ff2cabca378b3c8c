#pragma once
// DV camcorders on FireWire: the capture filter that hands the camcorder's
// DV frames to the graph and drives its tape through AV/C commands, and
// the device provider that lists the camcorders on the buses. The bus
// side sits behind two small interfaces (the AV/C unit and the DV frame
// receiver), which the libraries fill on a real machine and tests fill
// with recorded answers and recorded streams.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/Devices.h"
#include "platform/mg/DvCamcorder.h"
#include "platform/mg/Filter.h"
#include "platform/mg/firewire/FwLibraries.h"

namespace mg::firewire {

inline constexpr GUID CLSID_FwDvCamcorder =
    MakeGuid(0x5E1C0104, 0x7A3D, 0x4C21, 0x9B, 0x51, 0x56, 0x4F, 0x52, 0x49, 0x58, 0x02);

// One AV/C unit: a command frame out, its response frame back.
class AvcUnit {
public:
  virtual ~AvcUnit() = default;
  // False when no response came.
  virtual bool Transact(const std::vector<uint8_t>& command, std::vector<uint8_t>* response) = 0;
};

class FwDvCamcorder;

// The isochronous DV stream of one camcorder: started with the filter
// that takes its frames (FwDvCamcorder::ReceiveFrame), stopped with it.
class DvReceiver {
public:
  virtual ~DvReceiver() = default;
  virtual bool Start(FwDvCamcorder* sink) = 0;
  virtual void Stop() = 0;
};

class FwDvCamcorder : public DvCamcorderFilter {
public:
  FwDvCamcorder(std::shared_ptr<AvcUnit> unit, std::shared_ptr<DvReceiver> receiver);
  ~FwDvCamcorder() override;
  std::shared_ptr<Pin> InterleavedPin() const { return PinAt(0); }

  // A frame from the receiver, on its thread. Only whole frames of one of
  // the two DV sizes go on; the first one sets the signal (525 or 625
  // lines). A queue of a few frames absorbs a late graph; past it the
  // oldest frame is dropped and counted.
  void ReceiveFrame(const uint8_t* data, size_t length, bool complete);

  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT PushOne(REFERENCE_TIME streamTime) override;
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  ALLOCATOR_PROPERTIES DecideBufferSize(const Pin& pin) const override;

  // The modes become the tape recorder's commands; the mode, the signal
  // and the time code are read back from its status.
  HRESULT put_Mode(LONG Mode) override;
  HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) override;
  HRESULT GetAverageFrameSize(LONG* plAverageSize) override;

protected:
  bool Pal() const override;
  LONG CurrentMode() override;
  HRESULT ReadSignal(LONG* signal) override;
  HRESULT ReadTimecode(uint32_t* bcd, int64_t* tick) override;

private:
  AM_MEDIA_TYPE InterleavedType() const;

  std::shared_ptr<AvcUnit> unit_;
  std::shared_ptr<DvReceiver> receiver_;
  bool receiving_ = false;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::vector<uint8_t>> frames_;
  std::vector<uint8_t> firstFrame_;
  int lines_ = 0;  // 525 or 625 once a frame came; 625 until then
  LONG lastMode_ = ED_MODE_STOP;
};

// The camcorders on the FireWire buses, through the libraries when they
// are installed; nothing (and the reason, once) when they are not.
class FwDeviceProvider : public DeviceProvider {
public:
  explicit FwDeviceProvider(std::shared_ptr<FireWireApi> api);
  std::vector<std::shared_ptr<Moniker>> Enumerate(const GUID& category) override;

private:
  std::shared_ptr<FireWireApi> api_;
};

}  // namespace mg::firewire
