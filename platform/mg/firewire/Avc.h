#pragma once
// The AV/C frames a DV camcorder's tape transport (the tape recorder
// subunit) is driven with over FireWire: the control commands for each
// transport mode, the status inquiries for the transport state, the time
// code and the signal mode, and the reading of their responses. Plain
// bytes in and out, so they are tested without a device.
#include <cstdint>
#include <vector>

#include "platform/mg/Interfaces.h"

namespace mg::firewire {

// The frame's first byte: a command type or, in a response, the response
// code.
enum AvcCtype : uint8_t { AVC_CONTROL = 0x00, AVC_STATUS = 0x01 };
enum AvcResponse : uint8_t {
  AVC_NOT_IMPLEMENTED = 0x08,
  AVC_ACCEPTED = 0x09,
  AVC_REJECTED = 0x0A,
  AVC_IN_TRANSITION = 0x0B,
  AVC_STABLE = 0x0C,  // "implemented" for status inquiries
  AVC_CHANGED = 0x0D,
  AVC_INTERIM = 0x0F,
};
// The tape recorder subunit (type 4), instance 0.
inline constexpr uint8_t kTapeSubunit = 0x20;
// Opcodes of the tape recorder subunit.
enum AvcOpcode : uint8_t {
  AVC_TIME_CODE = 0x51,
  AVC_OUTPUT_SIGNAL_MODE = 0x78,
  AVC_LOAD_MEDIUM = 0xC1,
  AVC_RECORD = 0xC2,
  AVC_PLAY = 0xC3,
  AVC_WIND = 0xC4,
  AVC_TRANSPORT_STATE = 0xD0,
};

// The control command for a transport mode (ED_MODE_*), padded to whole
// quadlets; empty for a mode the tape recorder has no command for.
std::vector<uint8_t> TransportCommand(LONG mode);
// The status inquiries.
std::vector<uint8_t> TransportStateInquiry();
std::vector<uint8_t> TimeCodeInquiry();
std::vector<uint8_t> SignalModeInquiry();

// A response as the unit sent it: whether it is a stable answer to the
// inquiry or an accepted command, and what it says.
bool ResponseAccepted(const std::vector<uint8_t>& response);
// The transport mode (ED_MODE_*) a TRANSPORT STATE response reports; 0
// when the response is none.
LONG TransportModeOfState(const std::vector<uint8_t>& response);
// The time code of a TIME CODE response as BCD 0xHHMMSSFF; false when the
// response holds none (the unit answers FF where it cannot tell).
bool TimeCodeOfResponse(const std::vector<uint8_t>& response, uint32_t* bcd);
// The signal of an OUTPUT SIGNAL MODE response: ED_TRANSBASIC_SIGNAL_*,
// 0 when unknown.
LONG SignalOfResponse(const std::vector<uint8_t>& response);

}  // namespace mg::firewire
