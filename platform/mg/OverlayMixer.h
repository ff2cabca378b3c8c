#pragma once
// The overlay mixer: an in-line video filter that stands where a capture
// card's overlay hardware would mix its picture into a window. Its input
// takes uncompressed video, or a video port's stream, whose format block
// describes the picture the port carries; its output hands the same frames
// on as plain video of that picture. The input pin answers IOverlay: the
// colour key a display sets there is kept and handed to the renderer
// downstream, whose window is where the key applies, and to a renderer
// connected to the output later.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mg/Filter.h"
#include "platform/mg/Interfaces.h"

namespace mg {

class OverlayMixer;

class OverlayMixerInputPin : public Pin, public IOverlay {
public:
  explicit OverlayMixerInputPin(OverlayMixer* owner);
  // A key whose type names neither a palette index nor a colour range, or
  // names anything else, is refused (E_INVALIDARG).
  HRESULT GetColorKey(COLORKEY* pColorKey) override;
  HRESULT SetColorKey(COLORKEY* pColorKey) override;

private:
  OverlayMixer* mixer_;
};

class OverlayMixer : public BaseFilter {
public:
  OverlayMixer();
  std::shared_ptr<Pin> Input() const { return PinAt(0); }
  std::shared_ptr<Pin> Output() const { return PinAt(1); }
  int64_t Samples() const { return samples_.load(); }

  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;
  HRESULT OnConnect(Pin& pin) override;
  HRESULT OnReceive(Pin& pin, MediaSample& sample) override;
  HRESULT OnEndOfStream(Pin& pin) override;

  // The type the output offers for an input type: itself, or for a video
  // port's stream the plain video its bitmap header describes. False when
  // the mixer cannot show that input.
  static bool OutputTypeFor(const AM_MEDIA_TYPE& input, AM_MEDIA_TYPE* output);

private:
  friend class OverlayMixerInputPin;
  HRESULT KeepColorKey(const COLORKEY& key);
  HRESULT ReadColorKey(COLORKEY* key) const;
  // Hands the key kept to the renderer down the output's line.
  void PassColorKeyDown();

  mutable std::mutex keyMutex_;
  bool hasKey_ = false;
  COLORKEY key_;
  std::atomic<int64_t> samples_{0};
};

}  // namespace mg
