#pragma once
// Results that carry the system's error number. A failure of the file
// system (a write refused, a file that cannot be opened) keeps it, so
// whoever tells the user gives the system's own reason ("Read-only file
// system") rather than a code or nothing.
#include <cerrno>
#include <cstdint>

#include "platform/mg/Types.h"

namespace mg {

inline constexpr uint32_t kErrnoFacility = 0x077;

constexpr HRESULT HResultFromErrno(int err) {
  return MakeHr(0x80000000u | (kErrnoFacility << 16) | (static_cast<uint32_t>(err > 0 ? err : EIO) & 0xFFFFu));
}

// The error number `hr` carries; 0 for any other result.
constexpr int ErrnoOf(HRESULT hr) {
  const auto v = static_cast<uint32_t>(hr);
  return (v & 0xFFFF0000u) == (0x80000000u | (kErrnoFacility << 16)) ? static_cast<int>(v & 0xFFFFu) : 0;
}

}  // namespace mg
