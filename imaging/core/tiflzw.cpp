#include "imaging/core/tiflzw.h"

#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEoi = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxEntries = 4096;

thread_local int64_t nextDataLength = -1;

// The string table keeps every entry as its prefix code and last byte, so
// nothing is allocated per code; a string is unrolled backwards into the
// output.
struct Decoder {
  const uint8_t* data = nullptr;
  int64_t bitLength = 0;
  int64_t bitPos = 0;
  int32_t rowLength = 0;
  int32_t width = 9;
  int32_t previous = -1;
  int32_t entries = kFirstFree;
  bool ended = false;
  uint16_t prefix[kMaxEntries + 1]{};
  uint8_t suffix[kMaxEntries + 1]{};
  uint8_t first[kMaxEntries + 1]{};
  uint16_t length[kMaxEntries + 1]{};
  std::vector<uint8_t> out;
  size_t used = 0;    // bytes in `out` that are decoded
  size_t handed = 0;  // bytes of the last row handed out

  void Reset() {
    entries = kFirstFree;
    width = 9;
  }

  // -1 when the data is used up.
  int32_t ReadCode() {
    if (bitPos + width > bitLength) return -1;
    // A code of up to 12 bits at any bit offset lies within three bytes;
    // those beyond the data count as zeros.
    const int64_t at = bitPos >> 3, bytes = bitLength >> 3;
    uint32_t window = static_cast<uint32_t>(data[at]) << 16;
    if (at + 1 < bytes) window |= static_cast<uint32_t>(data[at + 1]) << 8;
    if (at + 2 < bytes) window |= data[at + 2];
    const int32_t code = static_cast<int32_t>((window >> (24 - (bitPos & 7) - width)) & ((1u << width) - 1));
    bitPos += width;
    return code;
  }

  void Emit(int32_t code) {
    const size_t n = length[code];
    if (out.size() < used + n) out.resize(std::max(out.size() * 2, used + n));
    uint8_t* end = out.data() + used + n;
    for (int32_t c = code; c >= 0;) {
      *--end = suffix[c];
      c = c < kFirstFree ? -1 : prefix[c];
    }
    used += n;
  }

  bool Add(int32_t pre, uint8_t byte) {
    if (entries >= kMaxEntries) return false;
    prefix[entries] = static_cast<uint16_t>(pre);
    suffix[entries] = byte;
    first[entries] = first[pre];
    length[entries] = static_cast<uint16_t>(length[pre] + 1);
    ++entries;
    // The early change: the width grows one code before the table would
    // need it.
    if (entries >= 2047) width = 12;
    else if (entries >= 1023) width = 11;
    else if (entries >= 511) width = 10;
    return true;
  }

  // False on bad data.
  bool DecodeRow() {
    if (handed > 0) {
      std::memmove(out.data(), out.data() + handed, used - handed);
      used -= handed;
      handed = 0;
    }
    while (used < static_cast<size_t>(rowLength) && !ended) {
      int32_t code = ReadCode();
      if (code < 0 || code == kEoi) {
        ended = true;
        break;
      }
      if (code == kClear) {
        Reset();
        code = ReadCode();
        if (code < 0 || code == kEoi) {
          ended = true;
          break;
        }
        if (code >= kClear) return false;
        Emit(code);
        previous = code;
        continue;
      }
      if (previous < 0) {
        if (code >= kClear) return false;
        Emit(code);
        previous = code;
        continue;
      }
      if (previous >= entries) return false;
      if (code < entries) {
        if (code == kClear || code == kEoi) return false;
        Emit(code);
        if (!Add(previous, first[code])) return false;
      } else if (code == entries) {
        if (!Add(previous, first[previous])) return false;
        Emit(code);
      } else {
        return false;
      }
      previous = code;
    }
    // A strip cut short leaves the rest of its rows zero.
    if (used < static_cast<size_t>(rowLength)) {
      if (out.size() < static_cast<size_t>(rowLength)) out.resize(static_cast<size_t>(rowLength));
      std::memset(out.data() + used, 0, static_cast<size_t>(rowLength) - used);
      used = static_cast<size_t>(rowLength);
    }
    handed = static_cast<size_t>(rowLength);
    return true;
  }
};

// The hashing encoder of the classic compress program: open addressing in
// a fixed 5003-slot table, so nothing is allocated per byte.
constexpr int32_t kHashSize = 5003;
constexpr int32_t kHashShift = 4;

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

  void ClearHash() { std::fill(std::begin(keys), std::end(keys), -1); }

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
      if (keys[index] >= 0) {
        const int32_t step = index == 0 ? 1 : kHashSize - index;
        do {
          index -= step;
          if (index < 0) index += kHashSize;
          if (keys[index] == key) {
            current = codes[index];
            found = true;
            break;
          }
        } while (keys[index] > 0);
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

void TiffLzwSetNextDataLength(int64_t length) { nextDataLength = length; }

uint8_t* TiffLzwDecompressRow(const uint8_t* data, int32_t rowLength, void*& state) {
  if (!data) {
    delete static_cast<Decoder*>(state);
    state = nullptr;
    return nullptr;
  }
  if (!state) {
    if (nextDataLength < 0 || rowLength <= 0) return nullptr;
    auto d = std::make_unique<Decoder>();
    d->data = data;
    d->bitLength = nextDataLength * 8;
    nextDataLength = -1;
    d->rowLength = rowLength;
    for (int32_t i = 0; i < kFirstFree; ++i) {
      d->suffix[i] = static_cast<uint8_t>(i);
      d->first[i] = static_cast<uint8_t>(i);
      d->length[i] = 1;
    }
    // The output holds a row and the longest string behind it.
    d->out.resize(static_cast<size_t>(rowLength) + kMaxEntries);
    state = d.release();
  }
  auto* d = static_cast<Decoder*>(state);
  if (!d->DecodeRow()) return nullptr;
  return d->out.data();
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
