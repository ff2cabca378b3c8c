#pragma once
// What the capture devices' output pins share, real and simulated: the
// stream-config rule for a format change on a connected pin, and the PCM
// formats an audio capture pin offers.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mg/Filter.h"
#include "platform/mg/MediaType.h"

namespace mg {

// IAMStreamConfig::SetFormat's rule for a pin: `apply` checks and takes
// the type; a connected pin is then reconnected with it through its graph.
HRESULT SetFormatReconnecting(Pin& pin, const AM_MEDIA_TYPE& mt,
                              const std::function<HRESULT(const AM_MEDIA_TYPE&)>& apply);

// The PCM formats an audio capture pin offers: 8000..48000 Hz x 8/16 bits
// x mono/stereo.
std::vector<AM_MEDIA_TYPE> AudioFormats();
// The stream-config answers over those formats, for every audio capture pin.
HRESULT AudioFormatCount(int* count, int* size);
HRESULT AudioFormatCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc);

}  // namespace mg
