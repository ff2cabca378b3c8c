#pragma once
// The simulated DV camcorder with a tape. Each tape frame is made once, on
// first use, by libavcodec's DV encoder and libavformat's DV muxer from the
// test pattern, with the time code of its position and a fixed recording
// date, so the DIF bytes carry what a real tape's subcode and AUX packs do.
// The transport moves the head one frame period at a time while the graph
// runs; get_Mode reports a new mode only after a settable number of polls,
// as a real deck takes a moment to settle.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mg/DvCamcorder.h"
#include "platform/mg/DvFrames.h"
#include "platform/mg/sim/SimVideo.h"

namespace mg::sim {

inline constexpr GUID CLSID_SimDv =
    MakeGuid(0x5E1C0007, 0x7A3D, 0x4C21, 0x9B, 0x51, 0x56, 0x4F, 0x52, 0x49, 0x58, 0x01);

struct DvOptions {
  bool pal = true;
  // Only the interleaved pin, without the DV video pin.
  bool interleavedOnly = false;
  int tapeFrames = 250;
  // Polls of get_Mode that still answer the previous mode after put_Mode.
  int settlingPolls = 0;
};

// The recording date every tape frame carries: 2004-07-15 14:30:00.
struct DvRecordingDate {
  int year = 2004, month = 7, day = 15, hour = 14, minute = 30, second = 0;
};

// Time code of a tape position, "hh:mm:ss:ff" and as BCD 0xHHMMSSFF.
std::string DvTimecodeText(int64_t position, bool pal);
uint32_t DvTimecodeBcd(int64_t position, bool pal);
// One tape frame: the pattern with `caption`, encoded and muxed with 48 kHz
// stereo silence-free tone audio. Empty when FFmpeg fails.
std::vector<uint8_t> MakeDvFrame(bool pal, int64_t position, const std::string& caption);

// The tape and the transport of one camcorder, shared by every filter made
// for it.
struct DvDeck {
  std::mutex mutex;
  // What was recorded onto the tape; every other position holds the
  // pattern, made again when it is needed.
  std::map<int64_t, std::vector<uint8_t>> tape;
  // Pattern frames made lately, so a deck shuttling back and forth does
  // not encode them again; bounded, so an hour's tape played through does
  // not hold every frame in memory.
  std::map<int64_t, std::vector<uint8_t>> made;
  std::vector<uint8_t> lastInput;
  int64_t position = 0;
  LONG mode = ED_MODE_STOP;      // what the deck does
  LONG reported = ED_MODE_STOP;  // what get_Mode answers
  int pendingPolls = 0;
  LONG pendingMode = ED_MODE_STOP;
  double rate = 1.0;
  double fraction = 0.0;
};

// The sixteen transport modes the deck accepts.
const std::vector<LONG>& DvTransportModes();

class SimDvCamcorder : public DvCamcorderFilter {
public:
  SimDvCamcorder(std::shared_ptr<DevicePresence> presence, const DvOptions& options);

  // nullptr for the interleaved-only variant.
  std::shared_ptr<Pin> VideoPin() const;
  std::shared_ptr<Pin> InterleavedPin() const;
  std::shared_ptr<Pin> InputPin() const;
  int64_t Position() const;
  void SetPosition(int64_t frame);
  void SetSettlingPolls(int polls);
  // The bytes of a tape frame (made on first use).
  std::vector<uint8_t> TapeFrame(int64_t position);
  const DvOptions& Options() const { return options_; }
  // The tape and transport this filter shares with the camcorder's others.
  std::shared_ptr<DvDeck> Deck() const { return deck_; }

  HRESULT PushOne(REFERENCE_TIME streamTime) override;
  bool LiveFrames() const override { return true; }
  void FramesMissed(int64_t count) override;
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  ALLOCATOR_PROPERTIES DecideBufferSize(const Pin& pin) const override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT Stop() override;

  // The deck takes the sixteen modes and shuttles at a rate.
  HRESULT put_Mode(LONG Mode) override;
  HRESULT put_Rate(double dblRate) override;
  HRESULT get_Rate(double* pdblRate) override;
  HRESULT GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) override;
  HRESULT GetAverageFrameSize(LONG* plAverageSize) override;

protected:
  bool Pal() const override { return options_.pal; }
  // get_Mode answers the commanded mode once the deck has settled.
  LONG CurrentMode() override;
  HRESULT ReadSignal(LONG* signal) override;
  HRESULT ReadTimecode(uint32_t* bcd, int64_t* tick) override;

private:
  AM_MEDIA_TYPE VideoType() const;
  std::vector<uint8_t> FrameLocked(int64_t position);
  // Moves the head for one frame period; records when recording.
  void AdvanceLocked();

  std::shared_ptr<DevicePresence> presence_;
  DvOptions options_;
  DVINFO dvInfo_;
  std::shared_ptr<DvDeck> deck_;
  bool lostSent_ = false;
};

}  // namespace mg::sim
