// A metafile helper that fails the way a helper whose libraries a crafted
// file took over fails, for the tests of the program's side. It reads the
// request and then does what VORIX_METAFILE_FAULT names: segfault, abort,
// loop, allocate (without bound), garbage (a malformed answer), short (half
// an answer, then exit), exit (no answer), closes (its output, then
// loops), or hangs (waits for nothing, using no CPU). "small" is a sound
// helper that may draw only small pictures, as one under a tight memory
// limit: a grey picture for a drawing of at most 1000 x 1000, "too large"
// for any other request, until its input ends. "slow" is "small" held up
// before its first answer for VORIX_METAFILE_SLOW_MS milliseconds of wall
// time after the request came while using next to no CPU, as a helper
// that a busy machine seldom runs. With VORIX_METAFILE_REQUESTS naming a
// file, "small" and "slow" add a line to it for each request they answer:
// its operation's number, width and height, for tests of what the program
// asks.
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/metafile/MetafileFormat.h"

using namespace imaging::metafile;

namespace {

volatile uint64_t g_spin = 0;

bool ReadAll(uint8_t* to, size_t size) {
  while (size > 0) {
    const ssize_t n = read(0, to, size);
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

[[noreturn]] void Spin() {
  for (;;) g_spin = g_spin + 1;
}

}  // namespace

int main() {
  const char* fault = std::getenv("VORIX_METAFILE_FAULT");
  const std::string mode = fault ? fault : "";
  uint8_t header[kRequestHeaderSize];
  TRequest request;
  if (!ReadAll(header, sizeof header) || !DecodeRequest(header, request)) return 1;
  std::vector<uint8_t> bytes(request.Size);
  if (!ReadAll(bytes.data(), bytes.size())) return 1;
  const char* slowMs = std::getenv("VORIX_METAFILE_SLOW_MS");
  // Held up until this much wall time after the request came, however long
  // each nap of a busy machine's takes.
  const long slow = mode == "slow" && slowMs ? std::atol(slowMs) : 0;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += slow / 1000;
  until.tv_nsec += slow % 1000 * 1000000;
  if (until.tv_nsec >= 1000000000) {
    ++until.tv_sec;
    until.tv_nsec -= 1000000000;
  }
  while (mode == "small" || mode == "slow") {
    while (slow > 0 && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
    if (const char* log = std::getenv("VORIX_METAFILE_REQUESTS")) {
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%u %d %d\n", static_cast<unsigned>(request.Op), request.Width, request.Height);
        std::fclose(f);
      }
    }
    TResponse response{stOk, request.Width, request.Height};
    if (!Draws(request.Op) || request.Width > 1000 || request.Height > 1000) response = TResponse{stTooLarge, 0, 0};
    uint8_t answer[kResponseHeaderSize];
    EncodeResponse(response, answer);
    std::vector<uint8_t> grey(PixelBytes(response, request), 0x80);
    // Drawn all over, when asked where.
    if (request.Op == TOp::DrawWithAlpha)
      for (size_t at = 3; at < grey.size(); at += 4) grey[at] = 0xFF;
    if (write(1, answer, sizeof answer) < 0 || write(1, grey.data(), grey.size()) < 0) return 1;
    if (!ReadAll(header, sizeof header)) return 0;
    if (!DecodeRequest(header, request)) return 1;
    bytes.resize(request.Size);
    if (!ReadAll(bytes.data(), bytes.size())) return 1;
  }
  if (mode == "segfault") std::raise(SIGSEGV);
  if (mode == "abort") std::abort();
  if (mode == "loop") Spin();
  if (mode == "allocate") {
    std::vector<void*> blocks;
    for (;;) {
      void* block = std::malloc(size_t{64} << 20);
      if (!block) return 2;
      std::memset(block, 1, size_t{64} << 20);
      blocks.push_back(block);
    }
  }
  if (mode == "garbage") {
    const char text[] = "<svg>this is no answer</svg>";
    return write(1, text, sizeof text) < 0;
  }
  if (mode == "short") {
    TResponse response{stOk, request.Width, request.Height};
    uint8_t answer[kResponseHeaderSize];
    EncodeResponse(response, answer);
    std::vector<uint8_t> half(PixelBytes(response, request) / 2, 0x40);
    if (write(1, answer, sizeof answer) < 0 || write(1, half.data(), half.size()) < 0) return 1;
    return 0;
  }
  if (mode == "hangs")
    for (;;) pause();
  if (mode == "closes") {
    close(1);
    Spin();
  }
  return 0;  // "exit" and anything else: no answer
}
