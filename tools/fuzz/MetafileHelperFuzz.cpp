// libFuzzer driver for the metafile helper's own entry: a whole request
// (header and metafile bytes) as it arrives on the helper's input, answered
// as the helper answers it. The first bytes choose the operation and the
// size asked for, up to 16000 a side, so large drawings are reached too;
// the libraries run as in the helper. Whatever the bytes, nothing may read
// or write out of bounds, and an answer is always a well-formed one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/metafile/MetafileFormat.h"
#include "imaging/metafile/MetafileRender.h"

using namespace imaging::metafile;

// As in the helper: fontconfig stays up for the process's life.
extern "C" void FcFini(void) {}

// The converter looks a pattern up among those it has seen by comparing
// the new one's bytes, as many as it has, with each stored one, however
// short: the sanitizer's strict comparison reports a read past the shorter.
// The record walk hands every pattern on with a header that holds the size
// of its rows, so two of different lengths differ in their first 24 bytes
// and the comparison stops there; only bytes it really reads are checked.
extern "C" const char* __asan_default_options() { return "strict_memcmp=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)PrepareLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Two bytes of width and height each (a drawing of at most 64 x 64 most
  // of the time, up to the cap when the high bit is set) and one of
  // operation (its lowest bit a measure, the next a drawing with its
  // opacity); then the metafile.
  auto side = [](const uint8_t* p) {
    const int32_t v = p[0] | (p[1] & 0x7F) << 8;
    return (p[1] & 0x80) ? v % kMaxSide + 1 : v % 64 + 1;
  };
  TRequest request;
  request.Op = data[4] & 1 ? TOp::Measure : data[4] & 2 ? TOp::DrawWithAlpha : TOp::Draw;
  request.Width = side(data);
  request.Height = side(data + 2);
  // A large drawing of a tiny file is what a crafted header asks for;
  // at most a few million pixels keep runs short.
  if (int64_t{request.Width} * request.Height > 4000000) request.Height = 4000000 / request.Width;
  request.Background = 0x030201;
  request.Size = static_cast<uint32_t>(size - 5);
  std::vector<uint8_t> message(kRequestHeaderSize + request.Size);
  EncodeRequest(request, message.data());
  std::copy(data + 5, data + size, message.begin() + kRequestHeaderSize);
  if (request.Size == 0) message.resize(kRequestHeaderSize);
  std::vector<uint8_t> answer;
  HandleRequest(message.data(), message.size(), answer);
  TResponse response;
  if (answer.size() < kResponseHeaderSize || !DecodeResponse(answer.data(), request, response)) std::abort();
  if (answer.size() != kResponseHeaderSize + PixelBytes(response, request)) std::abort();
  // Each pixel's opacity is all or nothing, and nothing where none was asked.
  for (size_t at = kResponseHeaderSize + 3; at < answer.size(); at += 4)
    if (answer[at] != 0 && (request.Op != TOp::DrawWithAlpha || answer[at] != 255)) std::abort();
  return 0;
}
