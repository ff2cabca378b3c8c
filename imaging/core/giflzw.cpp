#include "imaging/core/giflzw.h"

#include <algorithm>
#include <array>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t MaxCodes = 4096;
constexpr int32_t MaxWidth = 12;

// Rows in the order the data holds them: top-down, or the four interlace
// passes (0, 8, 16..; 4, 12..; 2, 6..; 1, 3..). A pass that would start at
// or past the height is skipped.
class RowOrder {
public:
  RowOrder(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) {}
  int32_t Row() const { return row_; }
  void Next() {
    if (!interlaced_ || pass_ >= 4) {
      ++row_;
      return;
    }
    row_ += Steps[pass_];
    while (pass_ < 4 && row_ >= height_) {
      ++pass_;
      if (pass_ < 4) {
        row_ = Starts[pass_];
      } else {
        // Data beyond the last pass writes rows from the top again.
        row_ = 0;
      }
    }
  }

private:
  static constexpr int32_t Starts[4] = {0, 4, 2, 1};
  static constexpr int32_t Steps[4] = {8, 8, 4, 2};
  int32_t height_;
  bool interlaced_;
  int32_t pass_ = 0;
  int32_t row_ = 0;
};

class IndexSink {
public:
  IndexSink(uint8_t* indices, int32_t width, int32_t height, bool interlaced)
      : indices_(indices), width_(width), height_(height), rows_(height, interlaced) {}
  // Room for `n` indices written at once: none here, indices go one by one.
  uint8_t* Reserve(int32_t) { return nullptr; }
  void Commit(int32_t) {}
  void Put(uint8_t index) {
    const int32_t row = rows_.Row();
    if (row < height_) indices_[static_cast<int64_t>(row) * width_ + column_] = index;
    if (++column_ >= width_) {
      column_ = 0;
      rows_.Next();
    }
  }

private:
  uint8_t* indices_;
  int32_t width_;
  int32_t height_;
  int32_t column_ = 0;
  RowOrder rows_;
};

// Indices gathered one row at a time and handed on as each row is
// completed, so a frame never needs a buffer of its own size.
class RowSink {
public:
  RowSink(int32_t width, int32_t height, bool interlaced, const TGifRowProc& proc)
      : line_(static_cast<size_t>(width)),
        done_(static_cast<size_t>(height)),
        width_(width),
        height_(height),
        rows_(height, interlaced),
        proc_(proc) {}
  // Room for `n` indices when they fit in the row being gathered, then
  // Commit(n) once they are written; nullptr when they would run past it.
  uint8_t* Reserve(int32_t n) { return column_ + n <= width_ ? line_.data() + column_ : nullptr; }
  void Commit(int32_t n) {
    column_ += n;
    if (column_ >= width_) EndRow();
  }
  void Put(uint8_t index) {
    line_[static_cast<size_t>(column_)] = index;
    if (++column_ >= width_) EndRow();
  }
  void EndRow() {
    column_ = 0;
    const int32_t row = rows_.Row();
    if (row < height_) {
      proc_(row, line_.data(), width_);
      done_[static_cast<size_t>(row)] = 1;
    }
    rows_.Next();
  }
  // The row the data ended inside and the rows it never reached, as a
  // buffer cleared beforehand would have held them.
  void Finish() {
    const int32_t row = rows_.Row();
    if (column_ > 0 && row < height_) {
      if (done_[static_cast<size_t>(row)]) {
        proc_(row, line_.data(), column_);
      } else {
        std::fill(line_.begin() + column_, line_.end(), 0);
        proc_(row, line_.data(), width_);
        done_[static_cast<size_t>(row)] = 1;
      }
    }
    std::fill(line_.begin(), line_.end(), 0);
    for (int32_t y = 0; y < height_; ++y)
      if (!done_[static_cast<size_t>(y)]) proc_(y, line_.data(), width_);
  }

private:
  std::vector<uint8_t> line_;
  std::vector<uint8_t> done_;
  int32_t width_;
  int32_t height_;
  int32_t column_ = 0;
  RowOrder rows_;
  const TGifRowProc& proc_;
};

// The data sub-blocks joined into one array; stops at a length byte 0 or
// the end of the stream.
std::vector<uint8_t> ReadSubBlocks(rtl::TStream& s) {
  std::vector<uint8_t> data;
  // The blocks cannot hold more than the stream has left: room for them at
  // once, instead of copying a frame of megabytes on each growth.
  data.reserve(static_cast<size_t>(std::clamp<int64_t>(s.Size() - s.Position(), 0, int64_t{1} << 28)));
  for (;;) {
    uint8_t length = 0;
    if (s.Read(&length, 1) != 1 || length == 0) break;
    const size_t at = data.size();
    data.resize(at + length);
    const int64_t got = std::max<int64_t>(0, s.Read(data.data() + at, length));
    if (got < length) {
      data.resize(at + static_cast<size_t>(got));
      break;
    }
  }
  return data;
}

class CodeReader {
public:
  explicit CodeReader(const std::vector<uint8_t>& data) : data_(data), bits_(static_cast<int64_t>(data.size()) * 8) {}
  // A whole code of `width` bits is left.
  bool More(int32_t width) const { return pos_ + width <= bits_; }
  bool BytesLeft() const { return (pos_ + 7) / 8 < static_cast<int64_t>(data_.size()); }
  // A code of at most 12 bits starting anywhere in a byte spans at most
  // three bytes: they are taken at once rather than a bit run at a time,
  // the decoder's busiest step. Near the end only the bytes there are.
  int32_t Read(int32_t width) {
    const uint8_t* d = data_.data();
    const size_t byte = static_cast<size_t>(pos_ >> 3);
    uint32_t v = d[byte];
    if (byte + 2 < data_.size()) {
      v |= static_cast<uint32_t>(d[byte + 1]) << 8 | static_cast<uint32_t>(d[byte + 2]) << 16;
    } else if (byte + 1 < data_.size()) {
      v |= static_cast<uint32_t>(d[byte + 1]) << 8;
    }
    v >>= static_cast<uint32_t>(pos_ & 7);
    pos_ += width;
    return static_cast<int32_t>(v & ((uint32_t{1} << width) - 1));
  }

private:
  const std::vector<uint8_t>& data_;
  int64_t bits_;
  int64_t pos_ = 0;
};

template <typename Sink>
void Decode(rtl::TStream& s, Sink& sink) {
  const int64_t start = s.Position();
  uint8_t size = 0;
  if (s.Read(&size, 1) != 1 || size < 2 || size > 9) {
    s.SetPosition(start);
    return;
  }
  const std::vector<uint8_t> data = ReadSubBlocks(s);
  if (data.empty()) return;

  const int32_t clear = 1 << size, end = clear + 1;
  std::array<uint16_t, MaxCodes> prefix{};
  std::array<uint8_t, MaxCodes> suffix{};
  std::array<uint8_t, MaxCodes> first{};
  std::array<uint8_t, MaxCodes + 1> stack{};
  // How many indices each code stands for.
  std::array<uint16_t, MaxCodes> length{};
  for (int32_t i = 0; i < clear; ++i) {
    suffix[static_cast<size_t>(i)] = first[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    length[static_cast<size_t>(i)] = 1;
  }
  int32_t w = size + 1, next = end + 1, limit = 1 << w;
  bool full = false;
  int32_t prev = -1;
  CodeReader codes(data);
  auto refuse = [&] { s.SetPosition(start); };
  auto emit = [&](int32_t code) {
    // Most strings fit in the row: written last index first, in place.
    const int32_t count = code < clear ? 1 : length[static_cast<size_t>(code)];
    if (uint8_t* to = sink.Reserve(count)) {
      for (int32_t i = count - 1; i > 0; --i) {
        to[i] = suffix[static_cast<size_t>(code)];
        code = prefix[static_cast<size_t>(code)];
      }
      to[0] = static_cast<uint8_t>(code);
      sink.Commit(count);
      return;
    }
    int32_t n = 0;
    while (code >= clear) {
      stack[static_cast<size_t>(n++)] = suffix[static_cast<size_t>(code)];
      code = prefix[static_cast<size_t>(code)];
    }
    stack[static_cast<size_t>(n++)] = static_cast<uint8_t>(code);
    while (n > 0) sink.Put(stack[static_cast<size_t>(--n)]);
  };
  auto add = [&](int32_t p, uint8_t k) {
    prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(p);
    suffix[static_cast<size_t>(next)] = k;
    length[static_cast<size_t>(next)] = static_cast<uint16_t>((p < clear ? 1 : length[static_cast<size_t>(p)]) + 1);
    first[static_cast<size_t>(next)] = first[static_cast<size_t>(p)];
    ++next;
    if (next >= limit) {
      if (w < MaxWidth) {
        ++w;
        limit <<= 1;
      } else {
        full = true;
      }
    }
  };

  while (codes.More(w)) {
    const int32_t c = codes.Read(w);
    if (full && c != clear) {
      // A full table must be followed by a clear code: deferred clears are
      // refused, not decoded.
      refuse();
      return;
    }
    if (c == end) return;
    if (c == clear) {
      w = size + 1;
      next = end + 1;
      limit = 1 << w;
      full = false;
      int32_t after = clear;
      while (after == clear) {
        if (!codes.More(w)) return;
        after = codes.Read(w);
      }
      if (after == end) {
        if (codes.BytesLeft()) refuse();
        return;
      }
      if (after >= next) after = 0;
      // Codes above the index range of this code size name no colour.
      emit(after);
      prev = after;
      continue;
    }
    if (prev < 0) {
      // Data that does not start with a clear code: its first code can
      // only be a plain index.
      if (c >= clear) {
        refuse();
        return;
      }
      emit(c);
      prev = c;
      continue;
    }
    if (c < next) {
      emit(c);
      add(prev, first[static_cast<size_t>(c)]);
    } else if (c == next) {
      add(prev, first[static_cast<size_t>(prev)]);
      emit(c);
    } else {
      refuse();
      return;
    }
    prev = c;
  }
}

}  // namespace

void GifLzwDecode(rtl::TStream* stream, int32_t height, int32_t width, uint8_t* indices, bool interlaced) {
  if (!stream || !indices || width <= 0 || height <= 0) return;
  IndexSink sink(indices, width, height, interlaced);
  Decode(*stream, sink);
}

void GifLzwDecodeRows(rtl::TStream* stream, int32_t height, int32_t width, bool interlaced, const TGifRowProc& row) {
  if (!stream || width <= 0 || height <= 0) return;
  RowSink sink(width, height, interlaced, row);
  Decode(*stream, sink);
  sink.Finish();
}

// ---------------------------------------------------------------------------
// encoder

namespace {

constexpr int32_t HashSize = 5003;

class CodeWriter {
public:
  explicit CodeWriter(rtl::TStream& s) : s_(s) {}
  void Put(int32_t code, int32_t width) {
    pending_ |= static_cast<uint32_t>(code) << pendingBits_;
    pendingBits_ += width;
    while (pendingBits_ >= 8) {
      Byte(static_cast<uint8_t>(pending_));
      pending_ >>= 8;
      pendingBits_ -= 8;
    }
  }
  void Finish() {
    if (pendingBits_ > 0) Byte(static_cast<uint8_t>(pending_));
    pending_ = 0;
    pendingBits_ = 0;
    if (count_ > 0) Flush();
    const uint8_t zero = 0;
    s_.Write(&zero, 1);
  }

private:
  void Byte(uint8_t b) {
    block_[static_cast<size_t>(1 + count_++)] = b;
    if (count_ == 254) Flush();
  }
  void Flush() {
    block_[0] = static_cast<uint8_t>(count_);
    s_.Write(block_.data(), count_ + 1);
    count_ = 0;
  }
  rtl::TStream& s_;
  uint32_t pending_ = 0;
  int32_t pendingBits_ = 0;
  std::array<uint8_t, 255> block_{};
  int32_t count_ = 0;
};

}  // namespace

void GifLzwEncode(rtl::TStream* stream, int32_t height, int32_t width, int32_t bits, const uint8_t* indices,
                  bool interlaced) {
  if (!stream) return;
  rtl::TStream& s = *stream;
  const int32_t size = std::clamp(bits, 2, 8);
  const uint8_t sizeByte = static_cast<uint8_t>(size);
  s.Write(&sizeByte, 1);
  CodeWriter out(s);
  const int32_t initWidth = size + 1, clear = 1 << size, end = clear + 1;
  int32_t w = initWidth, limit = (1 << w) - 1, next = clear + 2;
  bool clearing = false;
  std::array<int32_t, HashSize> keys;
  std::array<uint16_t, HashSize> values{};
  keys.fill(-1);
  auto output = [&](int32_t code) {
    out.Put(code, w);
    if (clearing) {
      w = initWidth;
      limit = (1 << w) - 1;
      clearing = false;
    } else if (next > limit) {
      ++w;
      limit = w == MaxWidth ? MaxCodes : (1 << w) - 1;
    }
  };

  const int64_t total = width > 0 && height > 0 && indices ? static_cast<int64_t>(width) * height : 0;
  if (total == 0) {
    output(clear);
    output(end);
    out.Finish();
    return;
  }
  RowOrder rows(height, interlaced);
  int32_t column = 0;
  auto pixel = [&]() -> int32_t {
    const uint8_t v = indices[static_cast<int64_t>(rows.Row()) * width + column];
    if (++column >= width) {
      column = 0;
      rows.Next();
    }
    return v & ((1 << size) - 1);
  };

  output(clear);
  int32_t ent = pixel();
  for (int64_t n = 1; n < total; ++n) {
    const int32_t k = pixel();
    const int32_t key = (k << 12) + ent;
    int32_t slot = (k << 4) ^ ent;
    bool found = false;
    if (keys[static_cast<size_t>(slot)] != -1) {
      const int32_t disp = slot == 0 ? 1 : HashSize - slot;
      while (keys[static_cast<size_t>(slot)] != -1) {
        if (keys[static_cast<size_t>(slot)] == key) {
          found = true;
          break;
        }
        slot -= disp;
        if (slot < 0) slot += HashSize;
      }
    }
    if (found) {
      ent = values[static_cast<size_t>(slot)];
      continue;
    }
    output(ent);
    if (next < MaxCodes) {
      keys[static_cast<size_t>(slot)] = key;
      values[static_cast<size_t>(slot)] = static_cast<uint16_t>(next++);
    } else {
      keys.fill(-1);
      next = clear + 2;
      clearing = true;
      output(clear);
    }
    ent = k;
  }
  output(ent);
  output(end);
  out.Finish();
}

}  // namespace imaging
