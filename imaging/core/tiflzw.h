#pragma once
// The LZW codec of TIFF compression 5: most significant bit first, 9 to 12
// bit codes with the early width change TIFF writers use. Both directions
// work one row at a time with a state the caller keeps per strip; these are
// the component-wide defaults of the parameters' TiffLzwDecompress and
// TiffLzwCompress.
#include <cstdint>
#include <vector>

#include "platform/rtl/Streams.h"

namespace imaging {

// Decodes one strip row after row. Each table entry is kept as where its
// string last stood in the decoded bytes and how long it is: an entry is
// the previous string followed by the first byte of the next, so it lies
// whole in the output, and a code is one copy from earlier output. Nothing
// is allocated per code; the output buffer keeps its memory from strip to
// strip, and on a Clear code the bytes already handed out are dropped.
class TiffLzwStripDecoder {
public:
  TiffLzwStripDecoder() = default;

  // Begins a strip of `length` bytes; the decoder never reads past them.
  void Start(const uint8_t* data, int64_t length);

  // The next `rowLength` bytes, valid until the next call; zero onwards
  // where the data ends (End of Information or the strip's last byte).
  // Null on bad data; the strip then stays failed.
  const uint8_t* NextRow(int32_t rowLength);

  static constexpr int32_t kMaxEntries = 4096;

private:
  int32_t ReadCode();
  void Reserve(size_t bytes);

  const uint8_t* data_ = nullptr;
  int64_t bytes_ = 0;
  int64_t bitLength_ = 0;
  int64_t bitPos_ = 0;
  int32_t width_ = 9;
  int32_t previous_ = -1;
  int32_t entries_ = 258;
  bool ended_ = false;
  bool failed_ = false;
  // Where the previous code's string was written, and its length.
  size_t previousAt_ = 0;
  uint32_t previousLength_ = 0;
  std::vector<uint8_t> out_;
  size_t used_ = 0;    // decoded bytes in out_
  size_t handed_ = 0;  // bytes of out_ handed out as rows
  uint32_t offset_[kMaxEntries] = {};
  uint16_t length_[kMaxEntries] = {};
};

// Returns the address of `rowLength` decoded bytes, or null on bad data.
// With `state` null the state is made for the strip `data`, whose length
// the caller gave TiffLzwSetNextDataLength (the decoder never reads past
// it); later calls continue the strip. `data` null releases the state and returns null.
uint8_t* TiffLzwDecompressRow(const uint8_t* data, int32_t rowLength, void*& state);

// Appends the codes of `count` bytes to the stream. With `state` null the
// code stream begins (Clear first); `data` null ends it (the string in
// progress, End of Information, padding to a byte) and releases the state.
void TiffLzwCompressRow(const uint8_t* data, int32_t count, rtl::TStream* stream, void*& state);

// The procedure's arguments carry no length, so the caller names the strip's
// length here (per thread) before the call that makes the state. Without
// one the decoder refuses the strip rather than read beyond it.
void TiffLzwSetNextDataLength(int64_t length);

}  // namespace imaging
