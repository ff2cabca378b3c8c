#pragma once
// The simulated card with a video port: a camera's capture pin, and beside
// it an output that streams the card's picture as a video port does, to
// an overlay mixer (OverlayMixer.h). No Linux device has a video port: this
// one is there for tests, which plug it in themselves.
#include <atomic>
#include <memory>

#include "platform/mg/sim/SimCamera.h"

namespace mg::sim {

inline constexpr GUID CLSID_SimVideoPortCard =
    MakeGuid(0x5E1C0010, 0x7A3D, 0x4C21, 0x9B, 0x51, 0x56, 0x4F, 0x52, 0x49, 0x58, 0x01);

struct VideoPortOptions {
  // The capture pin "Capture", as the camera's.
  CameraOptions camera;
  // The port's picture, which need not be the capture pin's size.
  int portWidth = 720;
  int portHeight = 576;
  // The port's format block: FORMAT_VideoInfo or FORMAT_VideoInfo2, or
  // FORMAT_MPEGVideo (a video-info block under the MPEG kind, as a driver
  // that labels its block oddly: the picture shows, its size is not read).
  GUID portFormat = FORMAT_VideoInfo2;
  // Rows stored top row first (a negative height in the header).
  bool topDown = false;
  // The header's compression and bit count: 32-bit RGB by default, which
  // the mixer hands on as it is. A code the mixer does not know makes a
  // port it cannot show.
  uint32_t portCompression = BI_RGB;
  uint16_t portBitCount = 32;
  // False: the port's output carries no pin category, as a driver that
  // forgot it (the stream is there, the port cannot be found by category).
  bool videoPortCategory = true;
};

class SimVideoPortCard : public SimVideoSource {
public:
  SimVideoPortCard(std::shared_ptr<DevicePresence> presence, const VideoPortOptions& options);

  std::shared_ptr<Pin> PortOutput() const { return PinAt(1); }
  // The type the port's output offers: video, subtype VPVideo, the
  // options' format block.
  AM_MEDIA_TYPE PortType() const { return portType_; }
  int64_t PortFrames() const { return portFrames_.load(); }

  HRESULT PushOne(REFERENCE_TIME streamTime) override;
  HRESULT Stop() override;
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnConnect(Pin& pin) override;

protected:
  void DrawScene(int64_t index, const PictureSettings& settings, RgbImage& image) override;
  bool StillScene() const override { return true; }

private:
  bool IsPort(const Pin& pin) const { return &pin == PortOutput().get(); }
  // The port's picture of frame `index` into the sample; the bytes used.
  uint32_t FillPort(int64_t index, MediaSample& sample);
  AM_MEDIA_TYPE portType_;
  // The layout of the port's bytes, as the header names it.
  GUID portSubtype_;
  bool topDown_;
  std::atomic<int64_t> portFrames_{0};
};

}  // namespace mg::sim
