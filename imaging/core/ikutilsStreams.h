#pragma once
// Small streams and encoders the input/output class and the format filters
// share: a buffered reader over another stream (decoders read byte by byte
// through it), a read-only stream over a caller's memory block, line
// writers, and the ASCII85 and RunLength encoders of the PostScript and PDF
// writers.
#include <atomic>
#include <cstdint>
#include <memory>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

// Reads the source through a buffer. The source is not owned; its size is
// taken once, at creation, and its position is moved by every refill.
//
// Seek from the end takes a distance back from the end as a positive number
// (Seek(2, soEnd) on 10 bytes is position 8), unlike other streams.
class TIKBufferedReadStream : public rtl::TStream {
public:
  TIKBufferedReadStream(rtl::TStream* source, int32_t bufferSize);

  // The buffer grows to the largest read asked for, but never beyond what
  // the source still holds, so a count taken from a damaged header cannot
  // claim memory for bytes that do not exist.
  int64_t Read(void* buffer, int64_t count) override;
  // Raises EIKError "TIKBufferedReadStream cannot write!".
  int64_t Write(const void* buffer, int64_t count) override;
  // A position inside the buffered bytes is reached without reading them
  // again: directory readers seek before every value they read.
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  // The source's size when the stream was made, asked of no one: the
  // base class would find it by seeking to the end and back, which here
  // costs a refill.
  int64_t Size() override { return sourceSize_; }

  void SetBufferSize(int32_t size);
  // Reads the buffer afresh from the source at Position.
  void Refill();

  int32_t BufferSize() const { return bufferSize_; }
  int64_t SourceSize() const { return sourceSize_; }

private:
  rtl::TStream* source_;
  int32_t bufferSize_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t position_ = 0;
  int32_t bufferIndex_ = 0;
  // Bytes the last refill really delivered; the rest of the buffer is stale.
  int32_t bufferFill_ = 0;
  int64_t sourceSize_ = 0;
};

// A read-only stream over a block the caller owns and keeps alive; it never
// allocates. Writes and SetSize do nothing.
class TIKMemStream : public rtl::TStream {
public:
  TIKMemStream(const void* memory, int64_t size);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t) override {}
  const uint8_t* Memory() const { return memory_; }

private:
  const uint8_t* memory_;
  int64_t size_;
  int64_t position_ = 0;
};

// A file opened for reading as the loaders read it: many small reads and
// position queries near the start (format probes, marker scans), then long
// runs. The small ones are served from a block read ahead and the long ones
// go straight into the caller's buffer; the position and size are kept here
// instead of being asked of the system each time. The size is the file's
// at the opening. Only a regular file opens: a pipe or a device under a
// picture's name would hold its reader (and whoever waits for it) for
// ever. Opening raises as rtl::TFileStream does.
class TIKFileReadStream : public rtl::TStream {
public:
  explicit TIKFileReadStream(const String& fileName);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  int64_t Size() override;
  // The open file, for a reader that maps it rather than reading it.
  int Handle() const { return file_.Handle(); }

private:
  int64_t ReadAt(int64_t at, uint8_t* to, int64_t count);

  rtl::TFileStream file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> block_;
  int64_t blockStart_ = 0;
  int64_t blockFill_ = 0;
};

// Writes through to another stream and sets `aborting` when it takes fewer
// bytes than given (a full disk), so that writers built from many small
// writes report the failure once instead of checking each. Every write
// reports the whole count, so nothing raises halfway.
class TIKCheckedWriteStream : public rtl::TStream {
public:
  TIKCheckedWriteStream(rtl::TStream& target, std::atomic<bool>& aborting) : target_(target), aborting_(aborting) {}

  int64_t Read(void* buffer, int64_t count) override { return target_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override { return target_.Seek(offset, origin); }
  int64_t Size() override { return target_.Size(); }
  void SetSize(int64_t size) override { target_.SetSize(size); }

private:
  rtl::TStream& target_;
  std::atomic<bool>& aborting_;
};

// The text followed by CR LF, by LF, or alone (8-bit characters).
void WriteLineCRLF(rtl::TStream& stream, const String& text);
void WriteLineLF(rtl::TStream& stream, const String& text);
void WriteText(rtl::TStream& stream, const String& text);

// One group of 1 to 4 bytes as ASCII85 ("z" for four zero bytes); returns
// the characters written. The cursors advance.
int32_t EncodeAscii85Group(const uint8_t*& input, int32_t count, char*& output);
// The whole input as ASCII85 with a CR LF once a line passes 74 characters,
// then "~>" and CR LF. Returns every character written; `outputCounter`
// grows by the group characters only. The output must hold
// Ascii85MaxLength(length) characters.
int32_t Ascii85Encode(const uint8_t*& input, int32_t length, char*& output, int32_t& outputCounter);
int64_t Ascii85MaxLength(int64_t length);

// RunLength (PostScript and PDF) of the input, ending with the
// end-of-data byte 128; returns the bytes written. The output must hold
// RunLengthMaxLength(length) bytes.
int32_t RunLengthEncode(const uint8_t* input, int32_t length, uint8_t* output);
int64_t RunLengthMaxLength(int64_t length);

}  // namespace imaging
