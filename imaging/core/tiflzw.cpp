#include "imaging/core/tiflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEoi = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxEntries = TiffLzwStripDecoder::kMaxEntries;

thread_local int64_t nextDataLength = -1;

// The hashing encoder of the classic compress program: open addressing in
// a fixed table, so nothing is allocated per byte. A table of about twice
// the 4096 codes keeps the probe chains short; its size is prime, so a
// chain's fixed step visits every slot before it repeats one.
constexpr int32_t kHashSize = 9001;
// A string's first probe is its next byte shifted by this, xor its code.
constexpr int32_t kHashShift = 5;
static_assert((255 << kHashShift | (kMaxEntries - 1)) < kHashSize, "a first probe lies inside the table");
// A key is the next byte and the string's code, (byte << 12) + code; the
// string of code 0 followed by byte 0 has the key 0, so an empty slot is
// marked by a value no key takes.
constexpr int32_t kEmpty = -1;

struct Encoder {
  rtl::TStream* stream = nullptr;
  uint32_t bitBuffer = 0;
  int32_t bitCount = 0;
  uint8_t packet[256]{};
  int32_t packetLength = 0;
  int32_t width = 9;
  int32_t maxCode = 511;
  int32_t nextFree = kFirstFree;
  int32_t current = -1;  // the code of the string being matched
  int32_t keys[kHashSize];
  uint16_t codes[kHashSize]{};

  void ClearHash() { std::fill(std::begin(keys), std::end(keys), kEmpty); }

  void FlushPacket() {
    if (packetLength > 0) stream->WriteBuffer(packet, packetLength);
    packetLength = 0;
  }

  void Output(int32_t code) {
    bitBuffer = bitBuffer << width | static_cast<uint32_t>(code);
    bitCount += width;
    while (bitCount >= 8) {
      packet[packetLength++] = static_cast<uint8_t>(bitBuffer >> (bitCount - 8));
      bitCount -= 8;
      if (packetLength > 253) FlushPacket();
    }
    if (code == kClear) {
      width = 9;
      maxCode = 511;
    } else if (nextFree >= maxCode && width < 12) {
      ++width;
      maxCode = (1 << width) - 1;
    }
  }

  void Finish() {
    if (current >= 0) Output(current);
    Output(kEoi);
    if (bitCount > 0) packet[packetLength++] = static_cast<uint8_t>(bitBuffer << (8 - bitCount));
    bitCount = 0;
    FlushPacket();
  }

  void Add(const uint8_t* data, int32_t count) {
    int32_t i = 0;
    if (current < 0 && count > 0) current = data[i++];
    for (; i < count; ++i) {
      const int32_t c = data[i];
      const int32_t key = (c << 12) + current;
      int32_t index = (c << kHashShift) ^ current;
      bool found = false;
      if (keys[index] == key) {
        current = codes[index];
        continue;
      }
      if (keys[index] != kEmpty) {
        const int32_t step = index == 0 ? 1 : kHashSize - index;
        do {
          index -= step;
          if (index < 0) index += kHashSize;
          if (keys[index] == key) {
            current = codes[index];
            found = true;
            break;
          }
        } while (keys[index] != kEmpty);
      }
      if (found) continue;
      Output(current);
      current = c;
      if (nextFree > 4093) {
        ClearHash();
        nextFree = kFirstFree;
        Output(kClear);
      } else {
        codes[index] = static_cast<uint16_t>(nextFree++);
        keys[index] = key;
      }
    }
  }
};

}  // namespace

void TiffLzwStripDecoder::Start(const uint8_t* data, int64_t length) {
  data_ = data;
  bytes_ = std::max<int64_t>(length, 0);
  bitLength_ = bytes_ * 8;
  bitPos_ = 0;
  width_ = 9;
  previous_ = -1;
  entries_ = kFirstFree;
  ended_ = false;
  failed_ = false;
  used_ = handed_ = 0;
}

// -1 when the data is used up.
inline int32_t TiffLzwStripDecoder::ReadCode() {
  if (bitPos_ + width_ > bitLength_) return -1;
  // A code of up to 12 bits at any bit offset lies within three bytes;
  // those beyond the data count as zeros.
  const int64_t at = bitPos_ >> 3;
  uint32_t window;
  if (at + 3 <= bytes_) {
    window = static_cast<uint32_t>(data_[at]) << 16 | static_cast<uint32_t>(data_[at + 1]) << 8 | data_[at + 2];
  } else {
    window = static_cast<uint32_t>(data_[at]) << 16;
    if (at + 1 < bytes_) window |= static_cast<uint32_t>(data_[at + 1]) << 8;
  }
  const int32_t code = static_cast<int32_t>((window >> (24 - (bitPos_ & 7) - width_)) & ((1u << width_) - 1));
  bitPos_ += width_;
  return code;
}

void TiffLzwStripDecoder::Reserve(size_t bytes) {
  if (out_.size() < bytes) out_.resize(std::max(out_.size() * 2, bytes));
}

namespace {

// Copies a string from earlier output in eight-byte steps. The source ends
// at or before `to`, and the buffer has room past the string's end, so the
// bytes written beyond it are overwritten later and never read as output.
inline void CopyString(uint8_t* to, const uint8_t* from, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 8) std::memcpy(to + i, from + i, 8);
}

}  // namespace

const uint8_t* TiffLzwStripDecoder::NextRow(int32_t rowLength) {
  if (failed_ || rowLength <= 0) return nullptr;
  const auto fail = [this]() -> const uint8_t* {
    failed_ = true;
    return nullptr;
  };
  if (ended_ && handed_ > 0) {
    // Nothing more is decoded, so nothing refers back: keep the buffer
    // from growing with the rows that follow the end.
    std::memmove(out_.data(), out_.data() + handed_, used_ - handed_);
    used_ -= handed_;
    handed_ = 0;
  }
  size_t want = handed_ + static_cast<size_t>(rowLength);
  // Room for the row, one string beyond it, and the copy's overrun.
  Reserve(want + kMaxEntries + 16);
  uint8_t* out = out_.data();
  size_t used = used_;
  while (used < want && !ended_) {
    int32_t code = ReadCode();
    if (code < 0 || code == kEoi) {
      ended_ = true;
      break;
    }
    if (code == kClear) {
      entries_ = kFirstFree;
      width_ = 9;
      // No entry points into the output any more: drop what was handed out.
      if (handed_ > 0) {
        std::memmove(out, out + handed_, used - handed_);
        used -= handed_;
        want -= handed_;
        handed_ = 0;
      }
      code = ReadCode();
      if (code < 0 || code == kEoi) {
        ended_ = true;
        break;
      }
      if (code >= kClear) return fail();
      previousAt_ = used;
      previousLength_ = 1;
      out[used++] = static_cast<uint8_t>(code);
      previous_ = code;
      continue;
    }
    if (previous_ < 0) {
      if (code >= kClear) return fail();
      previousAt_ = used;
      previousLength_ = 1;
      out[used++] = static_cast<uint8_t>(code);
      previous_ = code;
      continue;
    }
    if (previous_ >= entries_ || code > entries_ || entries_ >= kMaxEntries) return fail();
    // The new entry: the previous string and the first byte of this one,
    // which follows it in the output.
    offset_[entries_] = static_cast<uint32_t>(previousAt_);
    length_[entries_] = static_cast<uint16_t>(previousLength_ + 1);
    const size_t at = used;
    if (code < kClear) {
      out[used++] = static_cast<uint8_t>(code);
      previousLength_ = 1;
    } else if (code == entries_) {
      // The string being defined: the previous one and its own first byte.
      std::memcpy(out + used, out + previousAt_, previousLength_);
      out[used + previousLength_] = out[previousAt_];
      previousLength_ += 1;
      used += previousLength_;
    } else {
      previousLength_ = length_[code];
      CopyString(out + used, out + offset_[code], previousLength_);
      used += previousLength_;
    }
    previousAt_ = at;
    previous_ = code;
    ++entries_;
    // The early change: the width grows one code before the table would
    // need it.
    if (entries_ >= 2047)
      width_ = 12;
    else if (entries_ >= 1023)
      width_ = 11;
    else if (entries_ >= 511)
      width_ = 10;
  }
  const size_t rowAt = handed_;
  // A strip cut short leaves the rest of its rows zero.
  if (used < want) {
    std::memset(out + used, 0, want - used);
    used = want;
  }
  used_ = used;
  handed_ = want;
  return out + rowAt;
}

namespace {

// The state behind the row procedure.
struct RowState {
  TiffLzwStripDecoder decoder;
  int32_t rowLength = 0;
};

}  // namespace

void TiffLzwSetNextDataLength(int64_t length) { nextDataLength = length; }

uint8_t* TiffLzwDecompressRow(const uint8_t* data, int32_t rowLength, void*& state) {
  if (!data) {
    delete static_cast<RowState*>(state);
    state = nullptr;
    return nullptr;
  }
  if (!state) {
    if (nextDataLength < 0 || rowLength <= 0) return nullptr;
    auto s = std::make_unique<RowState>();
    s->decoder.Start(data, nextDataLength);
    nextDataLength = -1;
    // Every row of the strip has the first call's length.
    s->rowLength = rowLength;
    state = s.release();
  }
  auto* s = static_cast<RowState*>(state);
  return const_cast<uint8_t*>(s->decoder.NextRow(s->rowLength));
}

void TiffLzwCompressRow(const uint8_t* data, int32_t count, rtl::TStream* stream, void*& state) {
  auto* e = static_cast<Encoder*>(state);
  if (!data) {
    if (e) {
      e->Finish();
      delete e;
    }
    state = nullptr;
    return;
  }
  if (!e) {
    e = new Encoder;
    state = e;
    e->stream = stream;
    e->ClearHash();
    e->Output(kClear);
  }
  e->stream = stream;
  e->Add(data, count);
}

}  // namespace imaging
