/*
 * Rounds a block's start up and its end down to 2 MiB and hands that range to madvise, whose
 * result is ignored as advice.
 */
#include "platform/rtl/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace rtl {

void AdviseLargePages(void* block, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  const auto begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace rtl
