/*
 * Converts rows of two-colour pixels to and from CCITT fax codes: byte-aligned modified Huffman
 * rows, Group 3 in one or two dimensions, and Group 4. Both directions work through a list of the
 * positions where the colour changes; a row is taken to begin white, so entries at even indexes
 * start black runs. The two-dimensional schemes code a row against the list of the row above, kept
 * in reference_ and swapped in after each row, so rows must be handled in order from the top. The
 * encoder gathers bytes until Finish hands them over and resets it for new data.
 */
#include "imaging/core/tifccitt.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imaging {

namespace {

struct Code {
  uint16_t bits;
  uint8_t length;
};

// Terminating codes 0..63 of each colour (T.4 tables 2 and 3), as binary.
constexpr const char* kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
// Make-up codes for 64, 128, ... 1728.
constexpr const char* kWhiteMakeup[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                                          "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                                          "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                                          "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                                          "010011010", "011000",    "010011011"};
constexpr const char* kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Make-up codes for 1792 .. 2560, shared by both colours.
constexpr const char* kExtendedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

// Leading zeros are part of a code, so the length is kept beside the value: "0111" becomes bits 7,
// length 4, and would otherwise be confused with "00111".
constexpr Code ToCode(const char* s) {
  Code c{0, 0};
  for (; *s; ++s, ++c.length) c.bits = static_cast<uint16_t>(c.bits << 1 | (*s == '1'));
  return c;
}

// A run code's length in bits and its run (make-up runs are >= 64).
struct Entry {
  uint8_t length = 0;
  uint16_t run = 0;
};
// The longest codes, among the black make-up codes, have 13 bits, so one look at 13 bits is enough
// to recognise any code.
constexpr int32_t kLookBits = 13;
// The run of an entry that is passed over: the invalid prefixes of 9, 10
// and 11 bits (zeros ended by a one) that damaged fax data carries.
constexpr uint16_t kIgnoredRun = 0xFFFF;

// Holds the codes in two forms: white and black are indexed by the next 13 bits of data for
// decoding, while the Code arrays are indexed by run for encoding.
struct Tables {
  std::array<Entry, 1 << kLookBits> white{}, black{};
  Code whiteTerm[64], blackTerm[64], whiteMakeup[27], blackMakeup[27], extended[13];

  // Fills every slot whose leading bits are the code, whatever bits follow it. White "0111" (run
  // 2) has a shift of 9, so it takes slots 3584 to 4095. No code is the beginning of another, so
  // the order of the calls does not matter.
  static void Put(std::array<Entry, 1 << kLookBits>& t, Code c, int32_t run) {
    const int32_t shift = kLookBits - c.length;
    for (int32_t i = 0; i < (1 << shift); ++i)
      t[static_cast<size_t>(c.bits << shift | i)] = {c.length, static_cast<uint16_t>(run)};
  }

  Tables() {
    for (int32_t i = 0; i < 64; ++i) {
      whiteTerm[i] = ToCode(kWhiteTerm[i]);
      blackTerm[i] = ToCode(kBlackTerm[i]);
      Put(white, whiteTerm[i], i);
      Put(black, blackTerm[i], i);
    }
    for (int32_t i = 0; i < 27; ++i) {
      whiteMakeup[i] = ToCode(kWhiteMakeup[i]);
      blackMakeup[i] = ToCode(kBlackMakeup[i]);
      Put(white, whiteMakeup[i], (i + 1) * 64);
      Put(black, blackMakeup[i], (i + 1) * 64);
    }
    for (int32_t i = 0; i < 13; ++i) {
      extended[i] = ToCode(kExtendedMakeup[i]);
      Put(white, extended[i], 1792 + i * 64);
      Put(black, extended[i], 1792 + i * 64);
    }
    // These prefixes have 8, 9 and 10 leading zeros, while no run code has more than 7, so they
    // overwrite no real entry.
    for (const char* prefix : {"000000001", "0000000001", "00000000001"}) {
      Put(white, ToCode(prefix), kIgnoredRun);
      Put(black, ToCode(prefix), kIgnoredRun);
    }
  }
};

// The tables are built on the first call and then shared by decoder and encoder; the language
// makes other threads wait while the static is being initialised.
const Tables& CodeTables() {
  static const Tables tables;
  return tables;
}

// Swaps the nibbles, then the bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally
// 0x80. Applying it twice restores the byte, so it serves both reading and writing of fill order
// 2.
uint8_t ReverseByte(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Two-dimensional mode codes.
enum Mode { mPass, mHorizontal, mV0, mVR1, mVR2, mVR3, mVL1, mVL2, mVL3, mExtension, mEol, mInvalid };

// b1 of the reference line: the first changing element right of a0 whose
// colour is the opposite of a0's (`color`: 0 white, 1 black); the list
// ends with two sentinels at the width.
size_t FindB1(const std::vector<int32_t>& ref, int32_t a0, int32_t color, bool start) {
  // At the start of a row a0 stands before the first pixel, so a change at position 0 still
  // counts. Afterwards a change must lie strictly to the right of a0.
  size_t i = 0;
  while (i < ref.size() - 2 && (start ? ref[i] < 0 : ref[i] <= a0)) ++i;
  // Elements at even indexes start black runs.
  if ((i & 1) != static_cast<size_t>(color)) ++i;
  // With ref {3, 6, 8, 8}, a0 4 and colour white, the loop stops at 6, which starts a white run,
  // so the parity step moves on to index 2. The clamp keeps the index at most size - 2, because
  // callers also read the next element as b2.
  return std::min(i, ref.size() - 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// decoding

TCcittDecoder::TCcittDecoder(const uint8_t* data, int64_t length, int32_t fillOrder, int32_t width)
    : data_(data), bits_(length * 8), width_(std::max(0, width)) {
  // Bits are read from the top of each byte down, so data of fill order 2 is turned round once
  // into an own copy. For other fill orders only the pointer is kept, and the caller's buffer must
  // outlive the decoding.
  if (fillOrder == 2) {
    reversed_.resize(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) reversed_[static_cast<size_t>(i)] = ReverseByte(data[i]);
    data_ = reversed_.data();
  }
  // The row above the first one counts as all white: no changes, just the two sentinels.
  reference_ = {width_, width_};
}

uint32_t TCcittDecoder::Peek(int32_t n) const {
  // Bits beyond the data read as zeros, and the caller sees AtEnd.
  uint32_t v = 0;
  int64_t p = pos_;
  for (int32_t i = 0; i < n; ++i, ++p) {
    v <<= 1;
    if (p < bits_) v |= (data_[p >> 3] >> (7 - (p & 7))) & 1;
  }
  return v;
}

bool TCcittDecoder::IsEolHere() const {
  // Eleven zeros cannot begin any code, so they and the one after them
  // (with any fill zeros before) are an end of line.
  if (Peek(11) != 0) return false;
  int64_t p = pos_ + 11;
  while (p < bits_ && !((data_[p >> 3] >> (7 - (p & 7))) & 1)) ++p;
  return p < bits_;
}

bool TCcittDecoder::SkipEols() {
  bool seen = false;
  // Consecutive end-of-line codes are passed in one call, each with its fill zeros and closing one
  // bit.
  while (pos_ < bits_ && IsEolHere()) {
    pos_ += 11;
    while (pos_ < bits_ && !((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1)) ++pos_;
    ++pos_;
    seen = true;
  }
  return seen;
}

// Adds up make-up codes until a terminating code (below 64) completes the run: white "11011" then
// "1000" gives 64 + 3 = 67. Returns -1 if there is no run to be had; if the data ends after
// make-up codes, their sum is returned.
int32_t TCcittDecoder::ReadRun(bool black, bool skipUnknown) {
  const auto& table = black ? CodeTables().black : CodeTables().white;
  int32_t total = 0;
  for (;;) {
    if (pos_ >= bits_) return total > 0 ? total : -1;
    // This must come before the table lookup. Eleven zeros have no table entry, so with
    // skipUnknown the loop would step through the end of line bit by bit and read into the next
    // row.
    if (IsEolHere()) return -1;
    const Entry e = table[Peek(kLookBits)];
    if (e.length == 0 && skipUnknown) {
      // A damaged bit: the row goes on with the next one.
      ++pos_;
      continue;
    }
    if (e.length == 0) return -1;
    pos_ += e.length;
    if (e.run == kIgnoredRun) continue;
    total += e.run;
    if (e.run < 64) return total;
  }
}

void TCcittDecoder::StartRow() { current_.clear(); }

// Runs alternate from white, so a row that begins black starts with a white run of 0 and has its
// first change at 0. A failed run ends the row early and leaves the changes found so far.
bool TCcittDecoder::Decode1D(std::vector<int32_t>& changes) {
  int32_t a0 = 0;
  bool black = false;
  while (a0 < width_) {
    const int32_t run = ReadRun(black, true);
    if (run < 0) break;
    a0 = std::min(width_, a0 + run);
    changes.push_back(a0);
    black = !black;
  }
  return true;
}

// Keeps the number of entries in changes even while color is white and odd while it is black:
// vertical modes add one, horizontal adds two, pass adds none. Render relies on this parity, since
// it gets no colours.
bool TCcittDecoder::Decode2D(std::vector<int32_t>& changes) {
  int32_t a0 = 0;
  int32_t color = 0;
  bool start = true;
  const std::vector<int32_t>& ref = reference_;
  while (a0 < width_ && pos_ < bits_) {
    Mode mode = mInvalid;
    int32_t len = 0;
    // The pass, horizontal and vertical codes have at most 7 bits, so one look settles them. For
    // example, 0000010 gives 2, which is mVL3.
    const uint32_t look = Peek(7);
    if (look & 0x40)
      mode = mV0, len = 1;
    else if ((look >> 4) == 3)
      mode = mVR1, len = 3;
    else if ((look >> 4) == 2)
      mode = mVL1, len = 3;
    else if ((look >> 4) == 1)
      mode = mHorizontal, len = 3;
    else if ((look >> 3) == 1)
      mode = mPass, len = 4;
    else if ((look >> 1) == 3)
      mode = mVR2, len = 6;
    else if ((look >> 1) == 2)
      mode = mVL2, len = 6;
    else if (look == 3)
      mode = mVR3, len = 7;
    else if (look == 2)
      mode = mVL3, len = 7;
    else if (Peek(10) == 0x00F)
      mode = mExtension, len = 10;
    else if (Peek(12) == 0x00F)
      mode = mExtension, len = 12;
    else
      mode = IsEolHere() ? mEol : mInvalid;
    // Nothing has been consumed at this point, so an end of line is still there for the SkipEols
    // call of the next row.
    if (mode == mEol || mode == mInvalid) break;
    pos_ += len;
    if (mode == mExtension) {
      a0 = ReadUncompressed(a0, color, changes);
      start = false;
      continue;
    }
    const size_t i1 = FindB1(ref, a0, color, start);
    const int32_t b1 = ref[i1], b2 = ref[i1 + 1];
    if (mode == mPass) {
      // The run in hand reaches the edge of the row. No change is recorded; Render extends a black
      // run to the width by itself.
      if (b2 >= width_) {
        a0 = width_;
        break;
      }
      a0 = b2;
      start = false;
      continue;
    }
    if (mode == mHorizontal) {
      // Two runs follow, the first in the current colour and the second in the other, so the
      // colour is the same afterwards. Neither is recorded unless both could be read.
      const int32_t r1 = ReadRun(color == 1);
      const int32_t r2 = r1 < 0 ? -1 : ReadRun(color == 0);
      if (r1 < 0 || r2 < 0) break;
      const int32_t a1 = std::min(width_, a0 + r1);
      const int32_t a2 = std::min(width_, a1 + r2);
      changes.push_back(a1);
      changes.push_back(a2);
      a0 = a2;
      start = false;
      continue;
    }
    // Indexed by Mode, so its order has to follow that of the enumerators.
    static constexpr int32_t kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
    const int32_t a1 = b1 + kDelta[mode];
    // A change outside the row or left of a0 would break the rising order of the list, so the row
    // ends here.
    if (a1 < 0 || a1 > width_ || (!start && a1 < a0)) break;
    changes.push_back(a1);
    a0 = a1;
    color ^= 1;
    start = false;
  }
  return true;
}

// color is changed for the caller, because the data itself tells which colour follows the stretch.
// Closing an open black run first, and recording a change only if black follows, keeps the parity
// of changes in step with color.
int32_t TCcittDecoder::ReadUncompressed(int32_t a0, int32_t& color, std::vector<int32_t>& changes) {
  // The stretch is left white; a black run open at its start ends there.
  if (color == 1) changes.push_back(a0);
  while (pos_ < bits_ && a0 < width_) {
    int32_t zeros = 0;
    while (pos_ < bits_ && Peek(1) == 0) ++zeros, ++pos_;
    if (pos_ >= bits_) break;
    ++pos_;
    if (zeros <= 5) {
      a0 = std::min(width_, a0 + zeros);
    } else if (zeros == 6) {
      a0 = std::min(width_, a0 + 5);
    } else if (zeros <= 11) {
      // The exit: a few more white pixels, then the colour that follows.
      a0 = std::min(width_, a0 + zeros - 7);
      int32_t next = 0;
      if (pos_ < bits_) next = Peek(1) == 1 ? 1 : 0, ++pos_;
      if (next == 1) changes.push_back(a0);
      color = next;
      return a0;
    } else {
      break;
    }
  }
  color = 0;
  return a0;
}

namespace {
// Clears pixels [from, to) of a packed row: the whole bytes of a long run
// at once, since a row of one colour may cost a single bit of data.
void ClearRun(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  while (from < to && (from & 7) != 0) {
    row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
    ++from;
  }
  const int32_t bytes = (to - from) / 8;
  if (bytes > 0) std::memset(row + (from >> 3), 0, static_cast<size_t>(bytes));
  for (from += bytes * 8; from < to; ++from) row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
}
}  // namespace

// White is written as set bits and black as clear ones, so changes {3, 6} at width 8 give
// 11100011. The row buffer needs (width + 7) / 8 bytes, and the unused bits of the last one stay
// set.
void TCcittDecoder::Render(const std::vector<int32_t>& changes, uint8_t* row) const {
  const int32_t bytes = (width_ + 7) / 8;
  std::memset(row, 0xFF, static_cast<size_t>(bytes));
  int32_t from = 0;
  bool black = false;
  for (int32_t to : changes) {
    to = std::min(to, width_);
    if (black) ClearRun(row, from, to);
    // Never moves back, so a position left of the previous one yields an empty run.
    from = std::max(from, to);
    black = !black;
  }
  if (black) ClearRun(row, from, width_);
}

namespace {
// The changing elements of a row as the next reference: increasing, closed
// by the two sentinels at the width.
void CloseLine(std::vector<int32_t>& changes, int32_t width) {
  // Dropping both entries of an empty run keeps even indexes as black starts: {5, 5, 9} at width
  // 20 becomes {9, 20, 20}. last starts at -1 so that a first change at 0 is not taken for a
  // repeat.
  std::vector<int32_t> out;
  out.reserve(changes.size() + 2);
  int32_t last = -1;
  for (int32_t c : changes) {
    if (c >= width) break;
    if (c < last) break;
    if (c == last) {
      // An empty run: the colour changes twice at one position.
      out.pop_back();
      last = out.empty() ? -1 : out.back();
      continue;
    }
    out.push_back(c);
    last = c;
  }
  out.push_back(width);
  out.push_back(width);
  changes.swap(out);
}
}  // namespace

// The result tells only whether data was left when the row began; a row cut short by a bad code
// also returns true. This holds for the other row methods too.
bool TCcittDecoder::DecodeMHRow(uint8_t* row) {
  if (pos_ >= bits_) return false;
  StartRow();
  Decode1D(current_);
  Render(current_, row);
  // Each row starts on a byte boundary: a row that ends at bit 13 moves on to 16.
  pos_ = (pos_ + 7) & ~int64_t{7};
  return true;
}

bool TCcittDecoder::DecodeG3Row(uint8_t* row) {
  SkipEols();
  if (pos_ >= bits_) return false;
  StartRow();
  Decode1D(current_);
  Render(current_, row);
  return true;
}

bool TCcittDecoder::DecodeG3Row2D(uint8_t* row) {
  const bool eol = SkipEols();
  if (pos_ >= bits_) return false;
  StartRow();
  // The tag bit after the end of line: 1 one-dimensional, 0 two.
  bool oneD = reference_.size() <= 2 && reference_[0] == width_ && !eol;
  // Without an end of line there is no tag bit to read. The row is then taken as one-dimensional
  // if the reference has no changes, and as two-dimensional otherwise.
  if (eol) oneD = Peek(1) == 1, ++pos_;
  if (oneD)
    Decode1D(current_);
  else
    Decode2D(current_);
  Render(current_, row);
  // The closing must come before the swap, since FindB1 reads size() - 2 and needs both sentinels
  // in the reference.
  CloseLine(current_, width_);
  reference_.swap(current_);
  return true;
}

bool TCcittDecoder::DecodeG4Row(uint8_t* row, bool eolAllowed) {
  if (eolAllowed) SkipEols();
  if (pos_ >= bits_) return false;
  StartRow();
  Decode2D(current_);
  Render(current_, row);
  CloseLine(current_, width_);
  reference_.swap(current_);
  return true;
}

// ---------------------------------------------------------------------------
// encoding

TCcittEncoder::TCcittEncoder(int32_t width, int32_t fillOrder) : width_(std::max(0, width)), fillOrder_(fillOrder) {
  reference_ = {width_, width_};
}

// Writes the lowest count bits of value, highest first. Up to 7 bits wait in pending_ for the next
// call, so codes run on across byte boundaries.
void TCcittEncoder::PutBits(uint32_t value, int32_t count) {
  for (int32_t i = count - 1; i >= 0; --i) {
    pending_ = pending_ << 1 | ((value >> i) & 1);
    if (++pendingBits_ == 8) {
      out_.push_back(static_cast<uint8_t>(pending_));
      pending_ = 0;
      pendingBits_ = 0;
    }
  }
}

void TCcittEncoder::AlignToByte() {
  if (pendingBits_ > 0) PutBits(0, 8 - pendingBits_);
}

// A terminating code always closes the run, even for 0, because ReadRun goes on until it finds
// one. A run of 3000 is written as 2560, 384 and 56. The length must not be negative, as it ends
// up as an index.
void TCcittEncoder::EncodeRun(int32_t length, bool black) {
  const Tables& t = CodeTables();
  while (length >= 64) {
    if (length > 2560) {
      PutBits(t.extended[12].bits, t.extended[12].length);
      length -= 2560;
      continue;
    }
    const int32_t m = length / 64;
    // m counts units of 64. Up to 27 (1728) each colour has its own codes; from 28 (1792) on both
    // share the extended ones.
    const Code c = m <= 27 ? (black ? t.blackMakeup[m - 1] : t.whiteMakeup[m - 1]) : t.extended[m - 28];
    PutBits(c.bits, c.length);
    length -= m * 64;
  }
  const Code c = black ? t.blackTerm[length] : t.whiteTerm[length];
  PutBits(c.bits, c.length);
}

// A set bit is black here, the reverse of what Render writes. Row 00011100 at width 8 gives {3, 6,
// 8, 8}; the two closing entries let the list serve directly as a reference.
void TCcittEncoder::Changes(const uint8_t* row, std::vector<int32_t>& changes) const {
  changes.clear();
  bool black = false;
  for (int32_t x = 0; x < width_;) {
    const uint8_t byte = row[x >> 3];
    // Whole bytes of the colour in hand are passed at once.
    if ((x & 7) == 0 && x + 8 <= width_ && byte == (black ? 0xFF : 0x00)) {
      x += 8;
      continue;
    }
    const bool bit = (byte >> (7 - (x & 7))) & 1;
    if (bit != black) {
      changes.push_back(x);
      black = bit;
    }
    ++x;
  }
  changes.push_back(width_);
  changes.push_back(width_);
}

void TCcittEncoder::Encode1D(const std::vector<int32_t>& changes) {
  int32_t a0 = 0;
  bool black = false;
  // The loop runs up to the first sentinel, which closes the last run; the second is there for the
  // two-dimensional coding.
  for (size_t i = 0; i + 2 <= changes.size(); ++i) {
    const int32_t a1 = changes[i];
    EncodeRun(a1 - a0, black);
    a0 = a1;
    black = !black;
    if (a1 >= width_) break;
  }
}

// Mirrors Decode2D, and a0, color and start must advance exactly as they do there. With reference
// {3, 6, 8, 8} and cur {4, 6, 8, 8}, the changes lie 1, 0 and 0 from their b1, so the whole row is
// written as 011, 1, 1.
void TCcittEncoder::Encode2D(const std::vector<int32_t>& cur) {
  const std::vector<int32_t>& ref = reference_;
  int32_t a0 = 0;
  int32_t color = 0;
  bool start = true;
  size_t ia1 = 0;  // index in cur of a1
  for (;;) {
    const int32_t a1 = cur[ia1];
    const size_t i1 = FindB1(ref, a0, color, start);
    const int32_t b1 = ref[i1], b2 = ref[i1 + 1];
    // The run above ends before a1, so it has no counterpart in this row. Only a0 moves; the
    // colour and a1 stay, and the loop tries again.
    if (b2 < a1) {
      PutBits(0x1, 4);  // pass
      a0 = b2;
      start = false;
      continue;
    }
    const int32_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      // Indexed by d + 3, from three to the left up to three to the right; the bits match those
      // tested in Decode2D.
      static constexpr Code kVertical[7] = {{2, 7}, {2, 6}, {2, 3}, {1, 1}, {3, 3}, {3, 6}, {3, 7}};
      PutBits(kVertical[d + 3].bits, kVertical[d + 3].length);
      a0 = a1;
      color ^= 1;
      start = false;
      ++ia1;
      if (a0 >= width_) break;
      continue;
    }
    // When a1 is already the width, a2 is the sentinel after it and the second run is 0 long.
    const int32_t a2 = cur[std::min(ia1 + 1, cur.size() - 1)];
    PutBits(0x1, 3);  // horizontal
    EncodeRun(a1 - a0, color == 1);
    EncodeRun(a2 - a1, color == 0);
    a0 = a2;
    start = false;
    ia1 += 2;
    if (a0 >= width_) break;
  }
}

void TCcittEncoder::EncodeMHRow(const uint8_t* row) {
  Changes(row, current_);
  Encode1D(current_);
  AlignToByte();
}

void TCcittEncoder::EncodeG3Row(const uint8_t* row) {
  Changes(row, current_);
  PutEol();
  Encode1D(current_);
}

void TCcittEncoder::EncodeG3Row2D(const uint8_t* row) {
  Changes(row, current_);
  PutEol();
  // The first row has no row above to refer to, so it goes out one-dimensionally with tag 1. Later
  // rows get tag 0 and are coded against reference_.
  if (firstRow_) {
    PutBits(1, 1);
    Encode1D(current_);
  } else {
    PutBits(0, 1);
    Encode2D(current_);
  }
  firstRow_ = false;
  reference_.swap(current_);
}

void TCcittEncoder::EncodeG4Row(const uint8_t* row) {
  Changes(row, current_);
  Encode2D(current_);
  firstRow_ = false;
  reference_.swap(current_);
}

// Framing 2 ends the data with one end of line, 4 with two, and other values add none. The end
// codes must go in before the padding, and the bits are turned round last, when all bytes are
// complete.
std::vector<uint8_t> TCcittEncoder::Finish(int32_t framing) {
  if (framing == 2) PutEol();
  if (framing == 4) {
    PutEol();
    PutEol();
  }
  AlignToByte();
  std::vector<uint8_t> bytes;
  bytes.swap(out_);
  if (fillOrder_ == 2)
    for (uint8_t& b : bytes) b = ReverseByte(b);
  // The next data starts afresh with a white row above it, matching a newly constructed decoder.
  firstRow_ = true;
  reference_ = {width_, width_};
  return bytes;
}

}  // namespace imaging
