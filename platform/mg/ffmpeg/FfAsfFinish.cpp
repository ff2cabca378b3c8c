#include "platform/mg/ffmpeg/FfAsfFinish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/mg/ffmpeg/FfPositionedIo.h"
#include "platform/rtl/ByteOrder.h"

namespace mg::ff {

namespace {

using detail::ReadAt;
using detail::WriteAt;
using detail::WriteLe32At;

constexpr uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr int64_t kHeaderFixed = 30;  // GUID, size, object count, two reserved bytes
constexpr int64_t kDataFixed = 50;    // GUID, size, file id, packet count, reserved
constexpr int64_t kFilePropertiesSize = 104;
// A header or packet larger than these is none the muxer wrote.
constexpr int64_t kLargestAsfHeader = 16 << 20;
constexpr uint32_t kLargestAsfPacket = 1 << 20;

// Places in the file properties object.
constexpr int64_t kFileSizeAt = 40, kPacketCountAt = 56, kPlayDurationAt = 64, kSendDurationAt = 72, kPrerollAt = 80,
                  kFlagsAt = 88, kMinPacketAt = 92, kMaxPacketAt = 96;
constexpr uint32_t kBroadcast = 1, kSeekable = 2;

uint64_t LeU64(const uint8_t* p) { return rtl::LeU32(p) | static_cast<uint64_t>(rtl::LeU32(p + 4)) << 32; }

bool WriteLe64At(int fd, uint64_t value, int64_t at) {
  uint8_t b[8];
  rtl::PutLe32(b, static_cast<uint32_t>(value));
  rtl::PutLe32(b + 4, static_cast<uint32_t>(value >> 32));
  return WriteAt(fd, b, 8, at);
}

// The times a packet's payloads carry, in milliseconds with the preroll:
// each stream's last presentation time and the step before it, which
// stands for how long its last frame lasts.
struct StreamTimes {
  int64_t last = -1;
  int64_t step = 0;
};

struct Times {
  std::map<int, StreamTimes> streams;
  int64_t sentUntil = 0;  // the last packet's send time and duration

  void Presented(int stream, int64_t at) {
    StreamTimes& s = streams[stream];
    if (at > s.last) {
      if (s.last >= 0) s.step = at - s.last;
      s.last = at;
    }
  }
  int64_t End() const {
    int64_t end = sentUntil;
    for (const auto& [n, s] : streams) end = std::max(end, s.last + s.step);
    return end;
  }
};

// One data packet of `size` bytes, its payloads read against its bounds.
// False when it is not a packet the muxer could have written: then it and
// all after it are the cut.
class PacketReader {
public:
  PacketReader(const uint8_t* p, size_t size) : p_(p), size_(size) {}

  bool Read(Times& times) {
    uint8_t flags = 0;
    if (!Byte(flags)) return false;
    if (flags & 0x80) {
      // Error correction data: its length in the low bits, no other kind.
      if (flags & 0x70) return false;
      at_ += flags & 0x0F;
      if (!Byte(flags)) return false;
    }
    uint8_t property = 0;
    if (!Byte(property)) return false;
    // A stream number is always one byte.
    if ((property >> 6 & 3) != 1) return false;
    uint32_t packetLength = 0, sequence = 0, padding = 0, sendTime = 0, duration = 0;
    if (!Field(flags >> 5 & 3, packetLength) || !Field(flags >> 1 & 3, sequence) || !Field(flags >> 3 & 3, padding) ||
        !Field(3, sendTime) || !Field(2, duration))
      return false;
    (void)sequence;
    const size_t length = packetLength ? packetLength : size_;
    if (length > size_ || padding > length || length - padding < at_) return false;
    end_ = length - padding;
    const int replicatedType = property & 3, offsetType = property >> 2 & 3, objectType = property >> 4 & 3;
    if (flags & 1) {
      uint8_t payloadFlags = 0;
      if (!Byte(payloadFlags)) return false;
      const int count = payloadFlags & 0x3F, lengthType = payloadFlags >> 6;
      if (count == 0 || lengthType == 0) return false;
      for (int i = 0; i < count; ++i)
        if (!Payload(times, objectType, offsetType, replicatedType, lengthType)) return false;
    } else if (!Payload(times, objectType, offsetType, replicatedType, 0)) {
      return false;
    }
    times.sentUntil = std::max<int64_t>(times.sentUntil, static_cast<int64_t>(sendTime) + duration);
    return true;
  }

private:
  bool Byte(uint8_t& v) {
    if (at_ >= size_) return false;
    v = p_[at_++];
    return true;
  }
  // A field of the width its two type bits give (none, byte, word, dword).
  bool Field(int type, uint32_t& v) {
    const size_t n = type == 3 ? 4 : static_cast<size_t>(type);
    if (at_ + n > size_) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(p_[at_ + i]) << (8 * i);
    at_ += n;
    return true;
  }
  // One payload: lengthType 0 is a packet's single payload, filling it.
  bool Payload(Times& times, int objectType, int offsetType, int replicatedType, int lengthType) {
    uint8_t stream = 0;
    uint32_t object = 0, offset = 0, replicated = 0;
    if (at_ >= end_ || !Byte(stream) || !Field(objectType, object) || !Field(offsetType, offset) ||
        !Field(replicatedType, replicated))
      return false;
    stream &= 0x7F;
    if (at_ > end_ || stream == 0 || replicated > end_ - at_) return false;
    if (replicated >= 8) {
      times.Presented(stream, rtl::LeU32(p_ + at_ + 4));
    } else if (replicated == 1) {
      // Compressed payloads: the offset field is their presentation time.
      times.Presented(stream, offset);
    } else if (replicated != 0) {
      return false;
    }
    at_ += replicated;
    uint32_t length = 0;
    if (lengthType == 0) {
      length = static_cast<uint32_t>(end_ - at_);
    } else if (!Field(lengthType, length)) {
      return false;
    }
    if (at_ > end_ || length > end_ - at_) return false;
    at_ += length;
    return true;
  }

  const uint8_t* p_;
  size_t size_;
  size_t at_ = 0;
  size_t end_ = 0;
};

}  // namespace

AsfFinishOutcome FinishCutAsf(int fd) {
  AsfFinishOutcome out;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return out;
  const int64_t fileSize = st.st_size;
  out.length = fileSize;
  uint8_t head[kHeaderFixed];
  if (fileSize < kHeaderFixed || !ReadAt(fd, head, sizeof head, 0) ||
      std::memcmp(head, kHeaderObject, sizeof kHeaderObject) != 0)
    return out;
  out.result = AsfFinish::Failed;
  const uint64_t headerSize = LeU64(head + 16);
  if (headerSize < static_cast<uint64_t>(kHeaderFixed) || headerSize > static_cast<uint64_t>(kLargestAsfHeader) ||
      static_cast<int64_t>(headerSize) + kDataFixed > fileSize)
    return out;
  std::vector<uint8_t> header(headerSize);
  if (!ReadAt(fd, header.data(), header.size(), 0)) return out;
  int64_t properties = -1;
  for (uint64_t at = kHeaderFixed; at + 24 <= headerSize;) {
    const uint64_t size = LeU64(header.data() + at + 16);
    if (size < 24 || size > headerSize - at) return out;
    if (std::memcmp(header.data() + at, kFileProperties, 16) == 0 && size >= kFilePropertiesSize)
      properties = static_cast<int64_t>(at);
    at += size;
  }
  if (properties < 0) return out;
  const uint8_t* fp = header.data() + properties;
  const uint32_t packetSize = rtl::LeU32(fp + kMinPacketAt);
  // Packets of one size, as every file the muxer writes has them.
  if (packetSize < 16 || packetSize > kLargestAsfPacket || rtl::LeU32(fp + kMaxPacketAt) != packetSize) return out;
  const int64_t data = static_cast<int64_t>(headerSize);
  uint8_t dataHead[kDataFixed];
  if (!ReadAt(fd, dataHead, sizeof dataHead, data) || std::memcmp(dataHead, kDataObject, sizeof kDataObject) != 0)
    return out;
  const uint64_t dataSize = LeU64(dataHead + 16);
  const uint32_t flags = rtl::LeU32(fp + kFlagsAt);
  if (!(flags & kBroadcast) && LeU64(fp + kFileSizeAt) == static_cast<uint64_t>(fileSize) &&
      LeU64(fp + kPacketCountAt) > 0 && dataSize > static_cast<uint64_t>(kDataFixed) &&
      dataSize <= static_cast<uint64_t>(fileSize - data)) {
    out.result = AsfFinish::Whole;
    return out;
  }
  // The packets run to where the data object says it ends, when it says
  // so within the file (then an index may follow), else to the file's end.
  int64_t limit = fileSize;
  if (dataSize > static_cast<uint64_t>(kDataFixed) && dataSize <= static_cast<uint64_t>(fileSize - data))
    limit = data + static_cast<int64_t>(dataSize);
  const int64_t first = data + kDataFixed;
  Times times;
  int64_t packets = 0;
  std::vector<uint8_t> packet(packetSize);
  for (int64_t at = first; at + packetSize <= limit; at += packetSize) {
    if (!ReadAt(fd, packet.data(), packet.size(), at) || !PacketReader(packet.data(), packet.size()).Read(times)) break;
    ++packets;
  }
  const int64_t length = first + packets * packetSize;
  // The preroll (milliseconds) is counted in the presentation times; the
  // play duration keeps it, the send duration does not.
  const int64_t preroll = static_cast<int64_t>(std::min<uint64_t>(LeU64(fp + kPrerollAt), 1u << 30));
  const int64_t endMs = packets > 0 ? std::max(times.End(), preroll) : preroll;
  const int64_t play = endMs * 10000, send = (endMs - preroll) * 10000;
  // The data object first, the file size last: a finish cut off itself is
  // finished again at the next start, its file size not yet the file's.
  if (::ftruncate(fd, length) != 0 ||
      !WriteLe64At(fd, static_cast<uint64_t>(kDataFixed + packets * packetSize), data + 16) ||
      !WriteLe64At(fd, static_cast<uint64_t>(packets), data + 40) ||
      !WriteLe64At(fd, static_cast<uint64_t>(packets), properties + kPacketCountAt) ||
      !WriteLe64At(fd, static_cast<uint64_t>(play), properties + kPlayDurationAt) ||
      !WriteLe64At(fd, static_cast<uint64_t>(send), properties + kSendDurationAt) ||
      !WriteLe32At(fd, (flags & ~kBroadcast) | kSeekable, properties + kFlagsAt) || ::fdatasync(fd) != 0 ||
      !WriteLe64At(fd, static_cast<uint64_t>(length), properties + kFileSizeAt))
    return out;
  out.result = AsfFinish::Finished;
  out.packets = packets;
  out.length = length;
  out.duration = send;
  return out;
}

AsfFinishOutcome FinishCutAsf(const std::string& path) {
  // Mended in place only as a regular file: never through a link put under
  // the name, nor a pipe or a device, whose opening could keep us waiting.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  const AsfFinishOutcome out = FinishCutAsf(fd);
  ::close(fd);
  return out;
}

}  // namespace mg::ff
