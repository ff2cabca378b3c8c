// One picture format's driver: the format its build names (VORIX_FUZZ_FORMAT,
// with what its writer does beyond the rest), fed to the body every format
// shares, which is compiled once for them all.
#include <cstddef>
#include <cstdint>

#include "imaging/core/ikformat.h"
#include "tools/fuzz/ImagingIOFormatFuzz.h"

#ifdef VORIX_BUILT_RAW_DECODER
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsStreams.h"
// The camera RAW probe and reader open the build's decoder library.
static const bool builtRawDecoder = (imaging::SetRawDecoderLibrary(VORIX_BUILT_RAW_DECODER), true);

// A file is probed through a mapping of it rather than from memory: the
// input as a file of its own.
static void ProbeRawAsAFile(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("raw-probe", 0);
  if (fd < 0) return;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    try {
      imaging::TIKFileReadStream file("/proc/self/fd/" + std::to_string(fd));
      (void)imaging::IsRawStream(file);
    } catch (...) {
    }
  }
  ::close(fd);
}
#endif

#ifdef VORIX_FUZZ_BY_ID
constexpr bool kById = true;
#else
constexpr bool kById = false;
#endif
#ifdef VORIX_FUZZ_SIZES_WRITTEN
constexpr bool kSizesWritten = true;
#else
constexpr bool kSizesWritten = false;
#endif
#ifdef VORIX_FUZZ_WIDEST_WRITTEN
constexpr int kWidestWritten = VORIX_FUZZ_WIDEST_WRITTEN;
#else
constexpr int kWidestWritten = 0;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const imaging::fuzz::FormatUnderTest format{imaging::VORIX_FUZZ_FORMAT, kById, kSizesWritten, kWidestWritten};
#ifdef VORIX_BUILT_RAW_DECODER
  ProbeRawAsAFile(data, size);
#endif
  return imaging::fuzz::FuzzFormat(format, data, size);
}
