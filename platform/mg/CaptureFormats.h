#pragma once
// What the capture devices' output pins share, real and simulated: the
// stream-config rule for a format change on a connected pin, the property
// page of a video pin's stream configuration, and the PCM formats an audio
// capture pin offers.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mg/Filter.h"
#include "platform/mg/Interfaces.h"
#include "platform/mg/MediaType.h"

namespace mg {

// IAMStreamConfig::SetFormat's rule for a pin: `apply` checks and takes
// the type; a connected pin is then reconnected with it through its graph.
HRESULT SetFormatReconnecting(Pin& pin, const AM_MEDIA_TYPE& mt,
                              const std::function<HRESULT(const AM_MEDIA_TYPE&)>& apply);

// The "Stream Format" page of a video capture pin that offers
// IAMStreamConfig: its colour spaces, its output sizes and the frame rate,
// each written through SetFormat with the other two kept. The page holds
// the pin weakly; it reads the pin's format each time it is shown.
PropertyPage StreamFormatPage(const std::shared_ptr<Object>& pin);

// The PCM formats an audio capture pin offers: 8000..48000 Hz x 8/16 bits
// x mono/stereo.
std::vector<AM_MEDIA_TYPE> AudioFormats();
// The stream-config answers over those formats, for every audio capture pin.
HRESULT AudioFormatCount(int* count, int* size);
HRESULT AudioFormatCaps(int index, AM_MEDIA_TYPE* pmt, uint8_t* scc);

}  // namespace mg
