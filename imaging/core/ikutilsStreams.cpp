/*
 * Serves decoders with sequential reads from three kinds of source (another stream, a memory
 * block, a file) and gives format writers their text, ASCII85 and RunLength output. Each reader
 * keeps its own position, and a seek may put it outside the data, where reads return 0 bytes. The
 * two buffering readers look in their buffer first and go back to the source only when the
 * position leaves it. The encoders write through raw pointers without checking for room, so
 * callers size the output with the matching MaxLength function first.
 */
#include "imaging/core/ikutilsStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <limits>

namespace imaging {

// ---- TIKBufferedReadStream ----

TIKBufferedReadStream::TIKBufferedReadStream(rtl::TStream* source, int32_t bufferSize) : source_(source) {
  if (!source_) throw EIKError("TIKBufferedReadStream needs a source stream");
  // Size and position must be known before SetBufferSize, because the Refill it ends with tests
  // both.
  sourceSize_ = source_->Size();
  position_ = source_->Position();
  SetBufferSize(bufferSize);
}

void TIKBufferedReadStream::SetBufferSize(int32_t size) {
  if (size < 1) size = 1;
  // The allocation comes before the size changes, so if it throws, the old buffer and its size
  // still match. Bytes already buffered are dropped and read again from position_.
  buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  bufferSize_ = size;
  Refill();
}

void TIKBufferedReadStream::Refill() {
  // Emptied first, so that each early return below leaves a buffer that holds nothing instead of
  // stale bytes.
  bufferIndex_ = 0;
  bufferFill_ = 0;
  // Outside the source there is nothing to read; a source that cannot move
  // to the position would otherwise hand over bytes from somewhere else.
  if (position_ < 0 || position_ >= sourceSize_) return;
  if (source_->Seek(position_, rtl::soBeginning) != position_) return;
  const int64_t got = source_->Read(buffer_.get(), bufferSize_);
  // A negative result from the source counts as nothing read.
  bufferFill_ = static_cast<int32_t>(std::clamp<int64_t>(got, 0, bufferSize_));
}

int64_t TIKBufferedReadStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0 || position_ >= sourceSize_) return 0;
  if (count > bufferSize_) {
    // With a 4096-byte buffer and 10000 bytes left, a request for 1000000 grows the buffer to
    // 10000 only. The int32 cap keeps the cast below exact.
    const int64_t want = std::min<int64_t>({count, sourceSize_ - position_, std::numeric_limits<int32_t>::max()});
    if (want > bufferSize_) SetBufferSize(static_cast<int32_t>(want));
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && position_ < sourceSize_) {
    if (bufferIndex_ >= bufferFill_) {
      Refill();
      // A refill that delivers nothing would repeat without end, so the read stops and returns
      // what it has so far.
      if (bufferFill_ == 0) break;
    }
    const int64_t n = std::min<int64_t>({count - done, bufferFill_ - bufferIndex_, sourceSize_ - position_});
    std::memcpy(out + done, buffer_.get() + bufferIndex_, static_cast<size_t>(n));
    // Index and position move together: position_ - bufferIndex_ stays the source offset of the
    // buffer's first byte, which Seek relies on.
    bufferIndex_ += static_cast<int32_t>(n);
    position_ += n;
    done += n;
  }
  return done;
}

int64_t TIKBufferedReadStream::Write(const void*, int64_t) { throw EIKError("TIKBufferedReadStream cannot write!"); }

int64_t TIKBufferedReadStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  int64_t target = position_;
  switch (origin) {
    case rtl::soBeginning: target = offset; break;
    case rtl::soCurrent: target = position_ + offset; break;
    case rtl::soEnd: target = sourceSize_ - offset; break;
  }
  if (target == position_) return position_;
  const int64_t bufferStart = position_ - bufferIndex_;
  // With position 110, index 10 and 64 bytes filled, the buffer covers 100 to 163, so a seek to
  // 150 only sets the index to 50.
  if (target >= bufferStart && target < bufferStart + bufferFill_) {
    bufferIndex_ = static_cast<int32_t>(target - bufferStart);
    position_ = target;
    return position_;
  }
  position_ = target;
  Refill();
  return position_;
}

// ---- TIKMemStream ----

TIKMemStream::TIKMemStream(const void* memory, int64_t size)
    : memory_(static_cast<const uint8_t*>(memory)), size_(memory && size > 0 ? size : 0) {}

// The constructor turns a null block or a negative size into size 0, so such a stream returns here
// before touching memory_.
int64_t TIKMemStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// The position is not clamped. From the end the offset is added, so -2 on 10 bytes gives 8, the
// opposite sign to TIKBufferedReadStream.
int64_t TIKMemStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  switch (origin) {
    case rtl::soBeginning: position_ = offset; break;
    case rtl::soCurrent: position_ += offset; break;
    case rtl::soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

// ---- file reading ----

namespace {
// As much as the format probes and the marker scans look at in one go, and
// no more than a reader's own buffer takes in one read.
constexpr int64_t kReadAheadBlock = 16384;
}  // namespace

TIKFileReadStream::TIKFileReadStream(const String& fileName)
    : file_(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite | rtl::fmRegularOnly) {
  struct stat st {};
  if (::fstat(file_.Handle(), &st) != 0) {
    // Saved at once, because building the message may itself change errno.
    const int code = errno;
    throw rtl::EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(code));
  }
  size_ = static_cast<int64_t>(st.st_size);
}

// Reads at an explicit offset, leaving the handle's own file position alone. It loops because
// pread may deliver less than asked; end of file or an error ends it with the bytes gathered so
// far.
int64_t TIKFileReadStream::ReadAt(int64_t at, uint8_t* to, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pread(file_.Handle(), to + done, static_cast<size_t>(count - done), static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TIKFileReadStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  auto* to = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  // What the block already holds from the position on.
  if (position_ >= blockStart_ && position_ < blockStart_ + blockFill_) {
    const int64_t n = std::min(count, blockStart_ + blockFill_ - position_);
    std::memcpy(to, block_.get() + (position_ - blockStart_), static_cast<size_t>(n));
    done = n;
    position_ += n;
  }
  if (done == count) return done;
  // A long remainder bypasses the block, which keeps its old range and can still serve a later
  // seek back into it.
  if (count - done >= kReadAheadBlock) {
    const int64_t n = ReadAt(position_, to + done, count - done);
    position_ += n;
    return done + n;
  }
  if (!block_) block_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kReadAheadBlock));
  // The block restarts at the current position. For example, 4 bytes wanted at 16382 with a block
  // covering 0 to 16383 take 2 from the old block and 2 from the one read here.
  blockStart_ = position_;
  blockFill_ = ReadAt(position_, block_.get(), kReadAheadBlock);
  const int64_t n = std::min(count - done, blockFill_);
  if (n > 0) std::memcpy(to + done, block_.get(), static_cast<size_t>(n));
  position_ += std::max<int64_t>(n, 0);
  return done + std::max<int64_t>(n, 0);
}

int64_t TIKFileReadStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  int64_t to = position_;
  switch (origin) {
    case rtl::soBeginning: to = offset; break;
    case rtl::soCurrent: to = position_ + offset; break;
    case rtl::soEnd: to = size_ + offset; break;
  }
  // Where the system would refuse to go, the position stays.
  if (to < 0) return -1;
  position_ = to;
  return position_;
}

int64_t TIKFileReadStream::Size() { return size_; }

// ---- text writers ----

void WriteText(rtl::TStream& stream, const String& text) {
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// An exception from the target counts as zero bytes taken, so a failed non-empty write sets the
// flag instead of unwinding through the writer. The flag is only set here, never cleared.
int64_t TIKCheckedWriteStream::Write(const void* buffer, int64_t count) {
  int64_t put = 0;
  try {
    put = target_.Write(buffer, count);
  } catch (...) {
    put = 0;
  }
  if (put != count) aborting_ = true;
  // Taken as whole, so that the writers' line helpers (which raise on a
  // short write) carry on to the end and the flag reports the failure.
  return count;
}

void WriteLineCRLF(rtl::TStream& stream, const String& text) { WriteText(stream, text + "\r\n"); }

void WriteLineLF(rtl::TStream& stream, const String& text) { WriteText(stream, text + "\n"); }

// ---- ASCII85 ----

int32_t EncodeAscii85Group(const uint8_t*& input, int32_t count, char*& output) {
  count = std::clamp(count, 1, 4);
  uint32_t v = 0;
  // Bytes are packed high byte first, and a short group is filled up with zeros on the right.
  for (int i = 0; i < 4; ++i) v = v << 8 | (i < count ? input[i] : 0);
  input += count;
  // Only a full group may shrink to one character: four zero bytes give "z", but a single zero
  // byte gives "!!", so the decoder can tell the lengths apart.
  if (v == 0 && count == 4) {
    *output++ = 'z';
    return 1;
  }
  char digits[5];
  // Five base-85 digits hold any 32-bit value. They come out lowest first, hence the backward
  // fill.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<char>(v % 85 + 33);
    v /= 85;
  }
  // A short group keeps one digit more than it has bytes, from the high end; the dropped digits
  // hold only padding.
  for (int i = 0; i <= count; ++i) *output++ = digits[i];
  return count + 1;
}

int32_t Ascii85Encode(const uint8_t*& input, int32_t length, char*& output, int32_t& outputCounter) {
  int32_t written = 0;
  int32_t lineChars = 0;
  while (length > 0) {
    // Only the last group can be shorter than 4 bytes, as the format requires.
    const int32_t n = std::min(4, length);
    const int32_t chars = EncodeAscii85Group(input, n, output);
    length -= n;
    written += chars;
    outputCounter += chars;
    lineChars += chars;
    // Groups are never split, so a line breaks at 75 to 79 characters, depending on how many "z"
    // groups it holds.
    if (lineChars > 74) {
      *output++ = '\r';
      *output++ = '\n';
      written += 2;
      lineChars = 0;
    }
  }
  for (char c : {'~', '>', '\r', '\n'}) *output++ = c;
  return written + 4;
}

// An upper bound that takes each group as five characters: 60 bytes make 15 groups and give 75 + 4
// + 4 = 83, where at most 81 are written.
int64_t Ascii85MaxLength(int64_t length) {
  const int64_t groups = length > 0 ? (length + 3) / 4 : 0;
  // Every line holds at least 75 characters before its break.
  return groups * 5 + 2 * (groups * 5 / 75 + 1) + 4;
}

// ---- RunLength ----

int32_t RunLengthEncode(const uint8_t* input, int32_t length, uint8_t* output) {
  int32_t j = 0;
  int32_t written = 0;
  while (j < length) {
    int32_t run = 1;
    while (j + run < length && run < 128 && input[j + run] == input[j]) ++run;
    if (run >= 2) {
      // Lengths 2 to 128 map to 255 down to 129, which leaves 128 free as the end mark.
      output[written++] = static_cast<uint8_t>(257 - run);
      output[written++] = input[j];
      j += run;
      continue;
    }
    // The literal stops once a byte equals the one before it, so it takes the first byte of a
    // following run. A B B B becomes 1 A B, 255 B, 128.
    int32_t literal = 1;
    while (j + literal < length && literal < 128 && input[j + literal] != input[j + literal - 1]) ++literal;
    output[written++] = static_cast<uint8_t>(literal - 1);
    std::memcpy(output + written, input + j, static_cast<size_t>(literal));
    written += literal;
    j += literal;
  }
  output[written++] = 128;
  return written;
}

int64_t RunLengthMaxLength(int64_t length) {
  // A literal of one byte costs two; nothing costs more.
  return length > 0 ? 2 * length + 1 : 1;
}

}  // namespace imaging
