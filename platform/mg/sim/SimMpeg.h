#pragma once
// The simulated MPEG encoder card: the test pattern with the frame number,
// encoded as it is captured by libavcodec's MPEG-2 video and MPEG audio
// layer II encoders and multiplexed by libavformat into an MPEG-2 program
// stream, delivered on one output of the stream media type as a hardware
// encoder card delivers it. Every byte is a function of the frame index,
// so a recording of it can be checked byte for byte.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/mg/sim/SimVideo.h"

namespace mg::sim {

inline constexpr GUID CLSID_SimMpeg =
    MakeGuid(0x5E1C0008, 0x7A3D, 0x4C21, 0x9B, 0x51, 0x56, 0x4F, 0x52, 0x49, 0x58, 0x01);

struct MpegOptions {
  // The PAL picture of the encoder cards.
  int width = 720;
  int height = 576;
  // A 1 kHz tone beside the picture, as the card's audio input.
  bool audio = true;
};

class SimMpegCard : public BaseFilter, public StreamSource {
public:
  SimMpegCard(std::shared_ptr<DevicePresence> presence, const MpegOptions& options);
  ~SimMpegCard() override;

  std::shared_ptr<Pin> Output() const { return PinAt(0); }
  const MpegOptions& Options() const { return options_; }
  // What went out since the graph last started: the byte count and their
  // 64-bit FNV-1a hash, so a test can tell a file holds them unchanged
  // without the card keeping an hour's stream in memory.
  int64_t DeliveredBytes() const;
  uint64_t DeliveredHash() const;

  HRESULT PushOne(REFERENCE_TIME streamTime) override;
  REFERENCE_TIME FramePeriod() const override { return 400'000; }
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  ALLOCATOR_PROPERTIES DecideBufferSize(const Pin& pin) const override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  // The FNV-1a hash the card keeps, continued over `size` more bytes.
  static uint64_t ContinueHash(uint64_t hash, const uint8_t* data, size_t size);
  static constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

private:
  struct Encoder;
  std::shared_ptr<DevicePresence> presence_;
  MpegOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<Encoder> encoder_;
  int64_t frame_ = 0;
  int64_t deliveredBytes_ = 0;
  uint64_t deliveredHash_ = kHashStart;
  bool lostSent_ = false;
};

}  // namespace mg::sim
