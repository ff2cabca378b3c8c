// A stand-in driver for the check of the seed runner (SeedMainCheck.cmake):
// it does what VORIX_SEED_CHECK says, so the check can show that a run
// whose driver ends the process, or never gets a seed, fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  static int calls = 0;
  const char* what = std::getenv("VORIX_SEED_CHECK");
  // Ends the process, status 0, on the second seed, as a library that
  // calls exit would.
  if (what && std::strcmp(what, "exit") == 0 && ++calls == 2) std::exit(0);
  if (what && std::strcmp(what, "quick_exit") == 0 && ++calls == 2) std::quick_exit(0);
  return 0;
}
