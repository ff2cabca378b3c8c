#pragma once
// Fresh memory about to be written whole. Each page of a fresh block costs
// a fault at its first write, and on a virtual machine a fault costs far
// more than the page's writing: a window-sized picture faulted in page by
// page took milliseconds of the splash's start. Asked for in one call, the
// kernel puts the pages in without the faults. Only for memory that is
// written whole at once: pages that would never be touched are put in too.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace win {

inline void PopulateForWriting(void* start, size_t bytes) {
#if defined(__linux__)
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it harmlessly
  constexpr uintptr_t kPage = 4096;
  // Small blocks share their pages with others, already in.
  if (bytes < 16 * kPage) return;
  const auto from = (reinterpret_cast<uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
  const auto to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(kPage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace win
