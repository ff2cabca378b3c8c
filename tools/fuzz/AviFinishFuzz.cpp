// libFuzzer driver for finishing a cut AVI file: the bytes are what a
// recording left behind, finished in place in a memory file. Whatever the
// bytes, this must neither crash nor hang, and the file never grows by
// more than its index.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/mg/ffmpeg/FfAviFinish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("cut", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    const mg::ff::AviFinishOutcome out = mg::ff::FinishCutAvi(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(size) + 8 + 16 * (static_cast<off_t>(size) / 8 + 1))
      std::abort();
    (void)out;
  }
  ::close(fd);
  return 0;
}
