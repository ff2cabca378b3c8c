#include "platform/mg/DvFrames.h"

#include "platform/rtl/ByteOrder.h"

namespace mg {

namespace {

// A pack is its id byte and four payload bytes, kept as one little-endian
// word.
uint32_t PackPayload(const uint8_t* pack) { return rtl::LeU32(pack + 1); }

}  // namespace

DVINFO DvInfoOf(const std::vector<uint8_t>& frame) {
  DVINFO info;
  bool aSrc = false, aCtl = false, aSrc1 = false, aCtl1 = false, vSrc = false, vCtl = false;
  const size_t blocks = frame.size() / 80;
  const size_t half = blocks / 2;
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* blk = &frame[b * 80];
    const int sct = blk[0] >> 5;
    if (sct == 3) {  // audio: one pack at byte 3; the second half of the frame is the second channel
      const uint8_t* pack = blk + 3;
      const bool second = b >= half;
      if (pack[0] == 0x50 && !(second ? aSrc1 : aSrc)) {
        (second ? info.dwDVAAuxSrc1 : info.dwDVAAuxSrc) = PackPayload(pack);
        (second ? aSrc1 : aSrc) = true;
      } else if (pack[0] == 0x51 && !(second ? aCtl1 : aCtl)) {
        (second ? info.dwDVAAuxCtl1 : info.dwDVAAuxCtl) = PackPayload(pack);
        (second ? aCtl1 : aCtl) = true;
      }
    } else if (sct == 2) {  // video AUX: fifteen packs
      for (int k = 0; k < 15; ++k) {
        const uint8_t* pack = blk + 3 + 5 * k;
        if (pack[0] == 0x60 && !vSrc) {
          info.dwDVVAuxSrc = PackPayload(pack);
          vSrc = true;
        } else if (pack[0] == 0x61 && !vCtl) {
          info.dwDVVAuxCtl = PackPayload(pack);
          vCtl = true;
        }
      }
    }
  }
  return info;
}

}  // namespace mg
