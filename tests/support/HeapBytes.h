#pragma once
// The bytes the process's heap hands out now: those malloc holds for its
// callers, counted by glibc, or by the sanitizer's own allocator in a
// sanitizer build (where glibc's counts stay at zero and a check of them
// could not fail).
#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count; GCC ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace testsupport
