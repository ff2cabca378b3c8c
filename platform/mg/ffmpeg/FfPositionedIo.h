#pragma once
// Reads and writes at a file position that go on until all is done: the
// finishers of cut files patch headers in place through them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/rtl/ByteOrder.h"

namespace mg::ff::detail {

inline bool ReadAt(int fd, void* buffer, size_t size, int64_t at) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, at);
    if (n <= 0) return false;
    p += n, at += n, size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool WriteAt(int fd, const void* buffer, size_t size, int64_t at) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, at);
    if (n <= 0) return false;
    p += n, at += n, size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool WriteLe32At(int fd, uint32_t value, int64_t at) {
  uint8_t b[4];
  rtl::PutLe32(b, value);
  return WriteAt(fd, b, 4, at);
}

}  // namespace mg::ff::detail
