#pragma once
// The recording date and time a DV frame carries in its video auxiliary
// packs, read for the DV data grabber.
#include <cstddef>
#include <cstdint>

#include "capture/VcGrabbers.h"

namespace capture {

// Reads the recording date (pack 0x62) and time (pack 0x63) from the
// video auxiliary blocks of one DV frame (80-byte blocks, 150 to a DIF
// sequence). Valid only when both packs are present and hold BCD digits;
// a truncated frame or one without them leaves Date invalid and zeroed.
// The calendar check of the date is the engine's.
void ReadDVRecordingDate(const uint8_t* Frame, size_t Length, TDVDateRecord& Date);

}  // namespace capture
