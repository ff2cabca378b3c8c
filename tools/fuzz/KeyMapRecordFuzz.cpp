// The pieces of the X server's record of other clients' requests and key
// events, as the keyboard map's watcher reads them. The first byte picks
// request or event and the sender's byte order; the rest is the piece.
#include <cstddef>
#include <cstdint>

#include "platform/win/KeyMapRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fromClient = data[0] & 1, swapped = data[0] & 2;
  const auto r = win::detail::ReadRecordedKeys(data + 1, size - 1, fromClient, swapped, 135);
  // Every keysym read was inside the piece.
  if (r.keysyms.size() * 4 + 8 > size - 1 && !r.keysyms.empty()) __builtin_trap();
  return 0;
}
