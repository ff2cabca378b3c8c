// The main a fuzz driver gets outside a libFuzzer build: it runs the
// driver once on each file of the seed folders named on its command line,
// in name order, so the suite builds every driver and feeds it what it was
// last fuzzed from. A finding aborts or crashes, as under libFuzzer.
//
// A run passes only when it proves the driver ran: every folder named is
// there and holds a seed, and every seed came back from the driver. A
// driver (or a library under it) that ends the process, even with status
// 0, fails the run, naming how many seeds got through; so does a folder
// moved or emptied. The count is printed.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

size_t seedsFound = 0;
size_t seedsRun = 0;  // calls of the driver that came back
bool finished = false;
pid_t runner = 0;

// Runs at any exit: one before the last seed came back was the driver's
// (a child a driver forked is left to end as it ends).
void RefuseAnEarlyExit() {
  if (finished || ::getpid() != runner) return;
  std::fprintf(stderr, "the process ended inside the driver: %zu of %zu seeds came back\n", seedsRun, seedsFound);
  std::fflush(nullptr);
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder>...\n", argv[0]);
    return 2;
  }
  runner = ::getpid();
  std::atexit(RefuseAnEarlyExit);
  std::at_quick_exit(RefuseAnEarlyExit);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    size_t inFolder = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
        ++inFolder;
      }
    if (error) {
      finished = true;
      std::fprintf(stderr, "%s: %s\n", argv[i], error.message().c_str());
      return 2;
    }
    if (inFolder == 0) {
      finished = true;
      std::fprintf(stderr, "%s: no seeds\n", argv[i]);
      return 2;
    }
  }
  seedsFound = files.size();
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty input gets a valid pointer, as libFuzzer gives it.
    static const uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    ++seedsRun;
  }
  finished = true;
  std::printf("%zu of %zu seeds ran through the driver\n", seedsRun, seedsFound);
  return seedsRun > 0 && seedsRun == seedsFound ? 0 : 2;
}
