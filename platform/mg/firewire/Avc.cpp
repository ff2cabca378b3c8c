/*
 * Builds the short byte frames that drive a tape transport and decodes the frames that come back.
 * Nothing here keeps state or touches a bus: callers send a built frame, then hand the reply to
 * the matching reader. Each reader first checks the sender and the response code, and reports an
 * unusable reply as 0 or false, so callers can fall back on other knowledge.
 */
#include "platform/mg/firewire/Avc.h"

#include "platform/mg/Interfaces.h"

namespace mg::firewire {

namespace {

// Operands of the tape recorder's PLAY, WIND and RECORD commands.
enum : uint8_t {
  PLAY_NEXT_FRAME = 0x30,
  PLAY_SLOWEST_FORWARD = 0x31,
  PLAY_FASTEST_FORWARD = 0x3F,
  PLAY_PREVIOUS_FRAME = 0x40,
  PLAY_SLOWEST_REVERSE = 0x41,
  PLAY_FASTEST_REVERSE = 0x4F,
  PLAY_REVERSE = 0x65,
  PLAY_REVERSE_PAUSE = 0x6D,
  PLAY_FORWARD = 0x75,
  PLAY_FORWARD_PAUSE = 0x7D,
  // Operand values repeat between opcodes: 0x75 is forward play, fast forward or record. An
  // operand therefore means something only once the opcode is known.
  WIND_HIGH_SPEED_REWIND = 0x45,
  WIND_STOP = 0x60,
  WIND_REWIND = 0x65,
  WIND_FAST_FORWARD = 0x75,
  RECORD_RECORD = 0x75,
  RECORD_PAUSE = 0x7D,
};

std::vector<uint8_t> Frame(uint8_t ctype, uint8_t opcode, uint8_t operand) {
  return {ctype, kTapeSubunit, opcode, operand};
}

// The length test comes first, so a caller that got true may index r[0] to r[3]. A zero command
// type, as in an echoed control command, is refused.
bool FromTape(const std::vector<uint8_t>& r, uint8_t ctypeMask = 0x0F) {
  return r.size() >= 4 && (r[0] & ctypeMask) != 0 && r[1] == kTapeSubunit;
}

// Gives -1 when either nibble is not a decimal digit: 0x29 becomes 29, 0x2A becomes -1.
int Bcd(uint8_t v) { return (v >> 4) <= 9 && (v & 0x0F) <= 9 ? (v >> 4) * 10 + (v & 0x0F) : -1; }

}  // namespace

std::vector<uint8_t> TransportCommand(LONG mode) {
  struct Row {
    LONG mode;
    uint8_t opcode, operand;
  };
  static constexpr Row kRows[] = {
      {ED_MODE_PLAY, AVC_PLAY, PLAY_FORWARD},
      {ED_MODE_THAW, AVC_PLAY, PLAY_FORWARD},
      {ED_MODE_FREEZE, AVC_PLAY, PLAY_FORWARD_PAUSE},
      {ED_MODE_STOP, AVC_WIND, WIND_STOP},
      {ED_MODE_FF, AVC_WIND, WIND_FAST_FORWARD},
      {ED_MODE_REW, AVC_WIND, WIND_REWIND},
      {ED_MODE_REW_FASTEST, AVC_WIND, WIND_HIGH_SPEED_REWIND},
      {ED_MODE_RECORD, AVC_RECORD, RECORD_RECORD},
      {ED_MODE_RECORD_FREEZE, AVC_RECORD, RECORD_PAUSE},
      {ED_MODE_STEP_FWD, AVC_PLAY, PLAY_NEXT_FRAME},
      {ED_MODE_STEP_REV, AVC_PLAY, PLAY_PREVIOUS_FRAME},
      {ED_MODE_PLAY_FASTEST_FWD, AVC_PLAY, PLAY_FASTEST_FORWARD},
      {ED_MODE_PLAY_SLOWEST_FWD, AVC_PLAY, PLAY_SLOWEST_FORWARD},
      {ED_MODE_PLAY_FASTEST_REV, AVC_PLAY, PLAY_FASTEST_REVERSE},
      {ED_MODE_PLAY_SLOWEST_REV, AVC_PLAY, PLAY_SLOWEST_REVERSE},
  };
  // ED_MODE_FF, for example, yields the bytes 00 20 C4 75. A mode without a row falls through to
  // the empty vector, which put_Mode turns into E_NOTIMPL.
  for (const Row& r : kRows)
    if (r.mode == mode) return Frame(AVC_CONTROL, r.opcode, r.operand);
  return {};
}

std::vector<uint8_t> TransportStateInquiry() { return Frame(AVC_STATUS, AVC_TRANSPORT_STATE, 0x7F); }

std::vector<uint8_t> TimeCodeInquiry() {
  std::vector<uint8_t> f = Frame(AVC_STATUS, AVC_TIME_CODE, 0x71);
  // These four bytes reserve the places where the reply carries its digits.
  // LibraryAvcUnit::Transact returns as many bytes as were sent, so without them the reply would
  // fail the eight-byte check in TimeCodeOfResponse.
  f.insert(f.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  return f;
}

std::vector<uint8_t> SignalModeInquiry() { return Frame(AVC_STATUS, AVC_OUTPUT_SIGNAL_MODE, 0xFF); }

bool ResponseAccepted(const std::vector<uint8_t>& r) {
  return FromTape(r) && ((r[0] & 0x0F) == AVC_ACCEPTED || (r[0] & 0x0F) == AVC_STABLE);
}

LONG TransportModeOfState(const std::vector<uint8_t>& r) {
  if (!FromTape(r) || (r[0] & 0x0F) != AVC_STABLE) return 0;
  // The response names the transport's mode by its opcode and its state
  // by the operand of that command.
  const uint8_t state = r[3];
  switch (r[2]) {
    case AVC_PLAY:
      if (state == PLAY_FORWARD_PAUSE || state == PLAY_REVERSE_PAUSE) return ED_MODE_FREEZE;
      if (state == PLAY_FASTEST_FORWARD) return ED_MODE_PLAY_FASTEST_FWD;
      if (state == PLAY_FASTEST_REVERSE) return ED_MODE_PLAY_FASTEST_REV;
      // Both bounds are exclusive, so 0x31 to 0x3E all report the slowest forward mode, while 0x30
      // is left for the step test below.
      if (state > PLAY_NEXT_FRAME && state < PLAY_FASTEST_FORWARD) return ED_MODE_PLAY_SLOWEST_FWD;
      if (state > PLAY_PREVIOUS_FRAME && state < PLAY_FASTEST_REVERSE) return ED_MODE_PLAY_SLOWEST_REV;
      if (state == PLAY_NEXT_FRAME) return ED_MODE_STEP_FWD;
      if (state == PLAY_PREVIOUS_FRAME) return ED_MODE_STEP_REV;
      return ED_MODE_PLAY;
    case AVC_WIND:
      if (state == WIND_FAST_FORWARD) return ED_MODE_FF;
      if (state == WIND_REWIND) return ED_MODE_REW;
      if (state == WIND_HIGH_SPEED_REWIND) return ED_MODE_REW_FASTEST;
      return ED_MODE_STOP;
    case AVC_RECORD: return state == RECORD_PAUSE ? ED_MODE_RECORD_FREEZE : ED_MODE_RECORD;
    case AVC_LOAD_MEDIUM: return ED_MODE_STOP;
    default: return 0;
  }
}

bool TimeCodeOfResponse(const std::vector<uint8_t>& r, uint32_t* bcd) {
  if (!FromTape(r) || (r[0] & 0x0F) != AVC_STABLE || r.size() < 8 || r[2] != AVC_TIME_CODE) return false;
  // Frames, seconds, minutes, hours; the top bits of frames and seconds
  // carry flags, not digits.
  const uint8_t frames = r[4] & 0x3F, seconds = r[5] & 0x7F, minutes = r[6] & 0x7F, hours = r[7] & 0x3F;
  const int f = Bcd(frames), s = Bcd(seconds), m = Bcd(minutes), h = Bcd(hours);
  // A field of FF fails here: masked to 0x3F or 0x7F, its low nibble is still no digit, so Bcd
  // gave -1.
  if (f < 0 || s < 0 || m < 0 || h < 0 || f > 29 || s > 59 || m > 59 || h > 23) return false;
  // The masked bytes are packed undecoded, so the result stays BCD: 12 34 56 01 in r[4] to r[7]
  // becomes 0x01563412.
  if (bcd) *bcd = uint32_t{hours} << 24 | uint32_t{minutes} << 16 | uint32_t{seconds} << 8 | frames;
  return true;
}

LONG SignalOfResponse(const std::vector<uint8_t>& r) {
  if (!FromTape(r) || (r[0] & 0x0F) != AVC_STABLE || r[2] != AVC_OUTPUT_SIGNAL_MODE) return 0;
  switch (r[3]) {
    case 0x00: return ED_TRANSBASIC_SIGNAL_525_60_SD;
    case 0x04: return ED_TRANSBASIC_SIGNAL_525_60_SDL;
    case 0x80: return ED_TRANSBASIC_SIGNAL_625_50_SD;
    case 0x84: return ED_TRANSBASIC_SIGNAL_625_50_SDL;
    default: return 0;
  }
}

}  // namespace mg::firewire
