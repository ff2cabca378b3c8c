// libFuzzer driver for what the program reads of its SMB helper's answers,
// which carry what a server said. Whatever the bytes, nothing may read or
// write out of bounds, an answer accepted holds only entries of a known
// kind with plain names, a failure holds none, and it reads back the same
// once written again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shell/smb/NetworkPipe.h"

using namespace shell::smbpipe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Answer answer;
  if (DecodeAnswer(data, size, answer)) {
    if (answer.error != 0 && (!answer.entries.empty() || answer.isFolder)) std::abort();
    for (const Entry& e : answer.entries)
      if (e.kind > 4 || e.name.empty() || e.name.size() > kMaxNameBytes || e.name.find('/') != std::string::npos)
        std::abort();
    const std::vector<uint8_t> again = EncodeAnswer(answer);
    if (again.size() != size + 4 || MessageLength(again.data()) != size) std::abort();
    for (size_t i = 0; i < size; ++i)
      if (again[i + 4] != data[i]) std::abort();
  }
  // The helper's side reads the program's requests the same way.
  Request request;
  if (DecodeRequest(data, size, request)) {
    const std::vector<uint8_t> again = EncodeRequest(request);
    if (again.size() != size + 4) std::abort();
  }
  return 0;
}
