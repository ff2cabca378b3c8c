#pragma once
// Advice to the kernel on blocks of many megabytes that are written right
// after they are had: pictures and video frames.
#include <cstddef>

namespace rtl {

// A block of many megabytes is touched page by page as it is first
// written; with 2 MiB pages the kernel takes a few hundred faults instead
// of thousands, which costs more than decoding some pictures does on
// machines where faults are dear. Only the whole 2 MiB pages inside the
// block are marked; a block under 8 MiB is left alone.
void AdviseLargePages(void* block, size_t size);

}  // namespace rtl
