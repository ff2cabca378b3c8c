#include "platform/mg/CaptureFormats.h"

#include <cstring>

#include "platform/mg/Graph.h"

namespace mg {

HRESULT SetFormatReconnecting(Pin& pin, const AM_MEDIA_TYPE& mt,
                              const std::function<HRESULT(const AM_MEDIA_TYPE&)>& apply) {
  if (!pin.IsConnected()) return apply(mt);
  if (mt.Equals(pin.CurrentType())) return S_OK;
  // A connected pin changes its format by reconnecting, when the other
  // side takes the new type.
  auto other = pin.ConnectedTo();
  FilterGraph* graph = pin.OwnerFilter() ? pin.OwnerFilter()->Graph() : nullptr;
  if (!graph) return VFW_E_NOT_IN_GRAPH;
  if (other->QueryAccept(mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  const AM_MEDIA_TYPE old = pin.CurrentType();
  HRESULT hr = apply(mt);
  if (FAILED(hr)) return hr;
  hr = graph->ReconnectEx(std::static_pointer_cast<Pin>(pin.shared_from_this()), &mt);
  if (FAILED(hr)) apply(old);
  return hr;
}

std::vector<AM_MEDIA_TYPE> AudioFormats() {
  static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  std::vector<AM_MEDIA_TYPE> list;
  for (uint32_t rate : kRates)
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}})
      for (uint16_t ch : {uint16_t{1}, uint16_t{2}}) list.push_back(MakePcmAudioType(rate, ch, bits));
  return list;
}

HRESULT AudioFormatCount(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(AudioFormats().size());
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT AudioFormatCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc) {
  if (!pmt || !scc) return E_POINTER;
  const auto formats = AudioFormats();
  if (index < 0 || index >= static_cast<int>(formats.size())) return S_FALSE;
  *pmt = formats[static_cast<size_t>(index)];
  const WAVEFORMATEX* wf = pmt->FormatAs<WAVEFORMATEX>();
  AUDIO_STREAM_CONFIG_CAPS c;
  c.guid = MEDIATYPE_Audio;
  c.MinimumChannels = c.MaximumChannels = wf->nChannels;
  c.ChannelsGranularity = 1;
  c.MinimumBitsPerSample = c.MaximumBitsPerSample = wf->wBitsPerSample;
  c.BitsPerSampleGranularity = 8;
  c.MinimumSampleFrequency = c.MaximumSampleFrequency = wf->nSamplesPerSec;
  c.SampleFrequencyGranularity = 1;
  std::memcpy(scc, &c, sizeof c);
  return S_OK;
}

}  // namespace mg
