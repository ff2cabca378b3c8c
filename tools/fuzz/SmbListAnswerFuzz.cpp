// libFuzzer driver for what the program reads of its SMB helper's answers,
// which carry what a server said. Whatever the bytes, nothing may read or
// write out of bounds, an answer accepted holds only entries of a known
// kind with plain names, a failure holds none, and it reads back the same
// once written again. The same bytes also come in as the socket gives
// them, in pieces, with progress messages before them: the pieces' sizes
// change nothing of what is taken.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/shell/smblist/SmbList.h"

using namespace shell::smblist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Answer answer;
  if (DecodeAnswer(data, size, answer)) {
    if (answer.error != 0 && (!answer.entries.empty() || answer.isFolder)) std::abort();
    for (const Entry& e : answer.entries)
      if (e.kind > EntryKind::File || e.name.empty() || e.name.size() > kMaxNameBytes ||
          e.name.find('/') != std::string::npos)
        std::abort();
    const std::vector<uint8_t> again = EncodeAnswer(answer);
    if (again.size() != size + 4 || MessageLength(again.data()) != size) std::abort();
    for (size_t i = 0; i < size; ++i)
      if (again[i + 4] != data[i]) std::abort();
  }
  // The bytes as read off the socket: a length word of progress first,
  // then the bytes themselves as an answer, in pieces of the first byte's
  // size.
  const size_t piece = size > 0 ? size_t{data[0]} % 16 + 1 : 1;
  std::vector<uint8_t> wire = EncodeProgress();
  const std::vector<uint8_t> length = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                       static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  wire.insert(wire.end(), length.begin(), length.end());
  wire.insert(wire.end(), data, data + size);
  std::vector<uint8_t> in;
  size_t progress = 0;
  Received got = Received::More;
  for (size_t at = 0; at < wire.size() && got == Received::More; at += piece) {
    in.insert(in.end(), wire.begin() + static_cast<long>(at),
              wire.begin() + static_cast<long>(std::min(at + piece, wire.size())));
    got = TakeFromHelper(in, progress);
  }
  // An empty body is progress itself; any other is an answer once whole.
  if (size == 0 ? progress != 2 || got != Received::More : progress != 1 || got != Received::Answer) std::abort();
  if (size > 0 && (in.size() != size + 4 || (size >= 4 && in[4] != data[0]))) std::abort();
  // The raw bytes taken as they are: whatever they hold, never more than
  // they are.
  std::vector<uint8_t> raw(data, data + size);
  size_t rawProgress = 0;
  if (TakeFromHelper(raw, rawProgress) == Received::Answer && raw.size() != 4 + MessageLength(raw.data())) std::abort();
  if (raw.size() + rawProgress * 4 != size) std::abort();
  // The helper's side reads the program's requests the same way.
  Request request;
  if (DecodeRequest(data, size, request)) {
    const std::vector<uint8_t> again = EncodeRequest(request);
    if (again.size() != size + 4) std::abort();
  }
  return 0;
}
