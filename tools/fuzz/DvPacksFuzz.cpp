// libFuzzer driver for the bytes a DV camcorder or a DV clip hands over:
// the recording date read from a frame's auxiliary packs, and the AV/C
// responses of a tape recorder. The first byte picks which; a date that
// reads as valid must hold in-range fields and nothing may over-read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "capture/VcDvPacks.h"
#include "platform/mg/firewire/Avc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  if (pick & 1) {
    // Copied, so that reading past the end is caught.
    const std::vector<uint8_t> frame(data, data + size);
    capture::TDVDateRecord d;
    capture::ReadDVRecordingDate(frame.empty() ? nullptr : frame.data(), frame.size(), d);
    if (d.Valid && (d.Month < 0 || d.Month > 19 || d.Day > 39 || d.Hour > 23 || d.Minute > 59 || d.Second > 59))
      std::abort();
  } else {
    const std::vector<uint8_t> response(data, data + size);
    mg::firewire::TransportModeOfState(response);
    uint32_t bcd = 0;
    if (mg::firewire::TimeCodeOfResponse(response, &bcd) && (bcd >> 24) > 0x23) std::abort();
    mg::firewire::SignalOfResponse(response);
    mg::firewire::ResponseAccepted(response);
  }
  return 0;
}
