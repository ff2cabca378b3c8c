#pragma once
// Fields of files, streams and messages in a stated byte order, read and
// written a byte at a time so that neither the host's byte order nor
// alignment matters.
#include <cstdint>

namespace rtl {

inline uint16_t LeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LeU32(const uint8_t* p) {
  return static_cast<uint32_t>(LeU16(p)) | static_cast<uint32_t>(LeU16(p + 2)) << 16;
}
// Signed fields are stored in two's complement, as the unsigned ones.
inline int32_t LeI32(const uint8_t* p) { return static_cast<int32_t>(LeU32(p)); }
inline uint16_t BeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t BeU32(const uint8_t* p) {
  return static_cast<uint32_t>(BeU16(p)) << 16 | static_cast<uint32_t>(BeU16(p + 2));
}
// Formats that say their own byte order (TIFF, CIFF).
inline uint16_t U16In(const uint8_t* p, bool little) { return little ? LeU16(p) : BeU16(p); }
inline uint32_t U32In(const uint8_t* p, bool little) { return little ? LeU32(p) : BeU32(p); }
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

}  // namespace rtl
