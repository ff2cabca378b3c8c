#pragma once
// The DV camcorder filter every DV source builds on: what the transport,
// time code and dropped-frame interfaces answer the same way whatever
// drives the tape (the argument checks, the controls no camcorder here
// offers, the time code's frame rate, the delivered and dropped counts and
// the delivery of a frame that keeps them), with the little a camcorder
// does itself left to it: moving the tape, the mode it reads back, the
// signal it receives and the time code under the head.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/Filter.h"

namespace mg {

class DvCamcorderFilter : public BaseFilter,
                          public StreamSource,
                          public IAMExtTransport,
                          public IAMTimecodeReader,
                          public IAMDroppedFrames {
public:
  // A frame period of the signal: 25 frames a second on 625 lines, 29.97
  // on 525.
  REFERENCE_TIME FramePeriod() const override;

  // IAMExtTransport: the tape's mode and its signal come from the
  // camcorder; the media, local control, capability and status items and
  // the other basic parameters are not offered.
  HRESULT GetCapability(LONG Capability, LONG* pValue, double* pdblValue) override;
  HRESULT put_MediaState(LONG State) override;
  HRESULT get_MediaState(LONG* pState) override;
  HRESULT put_LocalControl(LONG State) override;
  HRESULT get_LocalControl(LONG* pState) override;
  HRESULT GetStatus(LONG StatusItem, LONG* pValue) override;
  HRESULT GetTransportBasicParameters(LONG Param, LONG* pValue, std::string* ppszData) override;
  HRESULT SetTransportBasicParameters(LONG Param, LONG Value, const std::string& pszData) override;
  HRESULT get_Mode(LONG* pMode) override;
  // A camcorder whose tape shuttles at a rate says so by taking these over.
  HRESULT put_Rate(double dblRate) override;
  HRESULT get_Rate(double* pdblRate) override;
  // IAMTimecodeReader: only the time code itself is read.
  HRESULT GetTCRMode(LONG Param, LONG* pValue) override;
  HRESULT SetTCRMode(LONG Param, LONG Value) override;
  HRESULT put_VITCLine(LONG Line) override;
  HRESULT get_VITCLine(LONG* pLine) override;
  HRESULT GetTimecode(TIMECODE_SAMPLE* pTimecodeSample) override;
  // IAMDroppedFrames: the counts of the frames handed on and lost.
  HRESULT GetNumDropped(LONG* plDropped) override;
  HRESULT GetNumNotDropped(LONG* plNotDropped) override;

protected:
  explicit DvCamcorderFilter(const CLSID& clsid);

  // The camcorder's part. None is called with the counts' lock held.
  //
  // Whether the signal has 625 lines (else 525).
  virtual bool Pal() const = 0;
  // The transport mode (ED_MODE_*) the tape is in.
  virtual LONG CurrentMode() = 0;
  // The signal the camcorder receives (ED_TRANSBASIC_SIGNAL_*).
  virtual HRESULT ReadSignal(LONG* signal) = 0;
  // The time code under the head as BCD 0xHHMMSSFF, and the tick it is
  // stamped with.
  virtual HRESULT ReadTimecode(uint32_t* bcd, int64_t* tick) = 0;

  // The interleaved DV type of a signal, with the format block of its frames.
  static AM_MEDIA_TYPE InterleavedDvType(bool pal, const DVINFO& info);

  // Hands a DV frame stamped `streamTime` on through `pin`, if it is
  // connected, and counts it delivered or dropped. VFW_E_WRONG_STATE when
  // the graph stopped under it, else S_OK.
  HRESULT DeliverFrame(Pin& pin, const std::vector<uint8_t>& frame, REFERENCE_TIME streamTime);
  void CountDropped();
  void ResetCounts();
  // The average bytes of the frames delivered; 0 before the first.
  LONG AverageDeliveredBytes() const;

private:
  mutable std::mutex countsMutex_;
  int64_t delivered_ = 0, dropped_ = 0, bytes_ = 0;
};

}  // namespace mg
