// One picture format's driver: the format its build names (VORIX_FUZZ_FORMAT,
// with what its writer does beyond the rest), fed to the body every format
// shares, which is compiled once for them all.
#include <cstddef>
#include <cstdint>

#include "imaging/core/ikformat.h"
#include "tools/fuzz/ImagingIOFormatFuzz.h"

#ifdef VORIX_BUILT_RAW_DECODER
#include "imaging/core/ikraw.h"
// The camera RAW probe and reader open the build's decoder library.
static const bool builtRawDecoder = (imaging::SetRawDecoderLibrary(VORIX_BUILT_RAW_DECODER), true);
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
  return imaging::fuzz::FuzzFormat(format, data, size);
}
