#pragma once
// What every DV source reads from the DIF frames it delivers, the
// FireWire camcorder and the simulated one alike: a frame's size and the
// DVINFO block its media type carries.
#include <cstdint>
#include <vector>

#include "platform/mg/MediaType.h"

namespace mg {

// Bytes of one DIF frame.
inline constexpr uint32_t DvFrameBytes(bool pal) { return pal ? 144000u : 120000u; }
// The DVINFO block of a DIF frame (its audio and video AUX source and control packs).
DVINFO DvInfoOf(const std::vector<uint8_t>& frame);

}  // namespace mg
