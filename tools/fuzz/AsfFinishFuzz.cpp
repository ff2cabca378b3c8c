// libFuzzer driver for finishing a cut ASF file: the bytes are what a
// recording left behind, finished in place in a memory file. Whatever the
// bytes, this must neither crash nor hang, the file never grows, and a
// file it finished reads as whole afterwards.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/mg/ffmpeg/FfAsfFinish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("cut", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    const mg::ff::AsfFinishOutcome out = mg::ff::FinishCutAsf(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(size)) std::abort();
    if (out.result == mg::ff::AsfFinish::Finished && out.packets > 0 &&
        mg::ff::FinishCutAsf(fd).result != mg::ff::AsfFinish::Whole)
      std::abort();
  }
  ::close(fd);
  return 0;
}
