#include "platform/mg/ffmpeg/FfAviFinish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mg/ffmpeg/FfPositionedIo.h"
#include "platform/rtl/ByteOrder.h"

namespace mg::ff {

namespace {

using detail::ReadAt;
using detail::WriteAt;
using detail::WriteLe32At;

constexpr uint32_t kOpenSize = 0xFFFFFFFFu;
constexpr uint32_t kKeyFrame = 0x10;
// A header list larger than this is no header the muxer wrote.
constexpr uint32_t kLargestHeader = 1u << 20;

bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

// "00dc", "01wb": a stream's number and what the chunk holds.
bool IsStreamChunk(const uint8_t* id) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (!digit(id[0]) || !digit(id[1])) return false;
  static const char* const kinds[] = {"dc", "db", "wb", "pc", "tx"};
  for (const char* k : kinds)
    if (id[2] == k[0] && id[3] == k[1]) return true;
  return false;
}

// "ix00" (a standard index the muxer puts between the chunks) and "JUNK".
bool IsSkippedChunk(const uint8_t* id) {
  return Is(id, "JUNK") ||
         (id[0] == 'i' && id[1] == 'x' && id[2] >= '0' && id[2] <= '9' && id[3] >= '0' && id[3] <= '9');
}

// Where the header keeps what the end of a file writes.
struct HeaderPlaces {
  int64_t totalFrames = -1;  // avih
  int64_t odmlFrames = -1;   // dmlh
  struct Stream {
    int64_t length = -1;  // strh dwLength
    bool video = false;
    uint32_t sampleSize = 0;
    uint8_t codec[4] = {};  // a video stream's compression (strf, else strh)
  };
  std::vector<Stream> streams;
};

void ReadHeaderList(const std::vector<uint8_t>& list, int64_t base, size_t from, size_t to, HeaderPlaces& places) {
  for (size_t at = from; at + 8 <= to;) {
    const uint8_t* c = list.data() + at;
    const uint32_t size = rtl::LeU32(c + 4);
    if (size > to - at - 8) return;
    if (Is(c, "avih") && size >= 20) places.totalFrames = base + static_cast<int64_t>(at) + 8 + 16;
    if (Is(c, "dmlh") && size >= 4) places.odmlFrames = base + static_cast<int64_t>(at) + 8;
    if (Is(c, "strh") && size >= 48) {
      HeaderPlaces::Stream s;
      s.length = base + static_cast<int64_t>(at) + 8 + 32;
      s.video = Is(c + 8, "vids") || Is(c + 8, "iavs");
      s.sampleSize = rtl::LeU32(c + 8 + 44);
      std::memcpy(s.codec, c + 8 + 4, 4);
      places.streams.push_back(s);
    }
    if (Is(c, "strf") && size >= 20 && !places.streams.empty() && places.streams.back().video)
      std::memcpy(places.streams.back().codec, c + 8 + 16, 4);
    if (Is(c, "LIST") && size >= 4) ReadHeaderList(list, base, at + 12, at + 8 + size, places);
    at += 8 + size + (size & 1);
  }
}

struct Chunk {
  uint8_t id[4];
  int64_t at;
  uint32_t size;
  int64_t End() const { return at + 8 + size + (size & 1); }
};

// The whole chunks of a movie list from `from` on, up to the first that is
// cut, unwritten (zeros of a preallocated file) or not the muxer's.
std::vector<Chunk> WholeChunks(int fd, int64_t from, int64_t fileSize) {
  std::vector<Chunk> chunks;
  for (int64_t at = from; at + 8 <= fileSize;) {
    uint8_t head[8];
    if (!ReadAt(fd, head, 8, at)) break;
    if (!IsStreamChunk(head) && !IsSkippedChunk(head)) break;
    Chunk c;
    std::memcpy(c.id, head, 4);
    c.at = at;
    c.size = rtl::LeU32(head + 4);
    if (at + 8 + static_cast<int64_t>(c.size) > fileSize) break;
    chunks.push_back(c);
    at = c.End();
  }
  return chunks;
}

// The "LIST....movi" list of the RIFF at `riff` (data from riff + 12): its
// offset, or -1.
int64_t FindMovie(int fd, int64_t riff, int64_t riffEnd, int64_t* hdrl, uint32_t* hdrlSize) {
  for (int64_t at = riff + 12; at + 12 <= riffEnd;) {
    uint8_t head[12];
    if (!ReadAt(fd, head, 12, at)) return -1;
    const uint32_t size = rtl::LeU32(head + 4);
    if (Is(head, "LIST") && Is(head + 8, "movi")) return at;
    if (size == kOpenSize) return -1;
    if (hdrl && Is(head, "LIST") && Is(head + 8, "hdrl")) *hdrl = at, *hdrlSize = size;
    at += 8 + static_cast<int64_t>(size) + (size & 1);
  }
  return -1;
}

// How a video codec's frames tell whether a decoder can start at them.
enum class KeyFrames { Every, Mpeg4Part2, H264 };

KeyFrames KeyFramesOf(const uint8_t* codec) {
  char name[5] = {};
  for (int i = 0; i < 4; ++i)
    name[i] = static_cast<char>(codec[i] >= 'a' && codec[i] <= 'z' ? codec[i] - 32 : codec[i]);
  for (const char* n : {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "M4S2", "MP4S", "3IV2", "XVIX"})
    if (std::memcmp(name, n, 4) == 0) return KeyFrames::Mpeg4Part2;
  for (const char* n : {"H264", "X264", "AVC1", "DAVC", "VSSH"})
    if (std::memcmp(name, n, 4) == 0) return KeyFrames::H264;
  // Pictures each whole by themselves: raw, MJPEG, DV.
  return KeyFrames::Every;
}

// Whether a frame of `rule` is one a decoder can start at, from its first
// bytes: an intra-coded VOP, an IDR slice.
bool StartsDecoding(KeyFrames rule, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t code = data[i + 3];
    if (rule == KeyFrames::Mpeg4Part2 && code == 0xB6) return (data[i + 4] >> 6) == 0;
    if (rule == KeyFrames::H264 && (code & 0x1F) == 5) return true;
  }
  return false;
}

// Which chunks a player may seek to. A chunk of sound, of a codec whose
// every picture is whole, or that cannot be read, is one; a compressed
// video's picture only when its data says so: an index that called every
// picture a keyframe sent players seeking to a predicted picture, which
// shows grey until the next real keyframe comes. A stream's first picture
// is always one.
std::vector<bool> KeyChunks(int fd, const std::vector<Chunk>& chunks, const HeaderPlaces& places) {
  constexpr size_t kLooked = 8192;
  std::vector<bool> key(chunks.size(), false);
  std::vector<bool> seen(places.streams.size(), false);
  std::vector<uint8_t> head;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (!IsStreamChunk(c.id) || c.size == 0) continue;
    const size_t n = static_cast<size_t>((c.id[0] - '0') * 10 + (c.id[1] - '0'));
    const KeyFrames rule =
        n < places.streams.size() && places.streams[n].video ? KeyFramesOf(places.streams[n].codec) : KeyFrames::Every;
    if (rule == KeyFrames::Every || !seen[n]) {
      key[i] = true;
    } else {
      head.resize(std::min<size_t>(c.size, kLooked));
      key[i] = !ReadAt(fd, head.data(), head.size(), c.at + 8) || StartsDecoding(rule, head.data(), head.size());
    }
    if (n < seen.size()) seen[n] = true;
  }
  return key;
}

std::vector<uint8_t> IndexOf(const std::vector<Chunk>& chunks, const std::vector<bool>& key, size_t count,
                             int64_t movieData) {
  std::vector<uint8_t> index(8);
  std::memcpy(index.data(), "idx1", 4);
  for (size_t i = 0; i < count; ++i) {
    const Chunk& c = chunks[i];
    if (!IsStreamChunk(c.id)) continue;
    uint8_t e[16];
    std::memcpy(e, c.id, 4);
    rtl::PutLe32(e + 4, key[i] ? kKeyFrame : 0);
    rtl::PutLe32(e + 8, static_cast<uint32_t>(c.at - movieData));
    rtl::PutLe32(e + 12, c.size);
    index.insert(index.end(), e, e + 16);
  }
  rtl::PutLe32(index.data() + 4, static_cast<uint32_t>(index.size() - 8));
  return index;
}

// The first RIFF left open: its chunks kept, its index and counts written.
AviFinishOutcome FinishFirstRiff(int fd, int64_t fileSize) {
  AviFinishOutcome out;
  out.result = AviFinish::Failed;
  int64_t hdrl = -1;
  uint32_t hdrlSize = 0;
  const int64_t movie = FindMovie(fd, 0, fileSize, &hdrl, &hdrlSize);
  if (movie < 0) return out;
  HeaderPlaces places;
  if (hdrl >= 0 && hdrlSize >= 4 && hdrlSize <= kLargestHeader) {
    std::vector<uint8_t> list(hdrlSize + 8);
    if (ReadAt(fd, list.data(), list.size(), hdrl)) ReadHeaderList(list, hdrl, 12, list.size(), places);
  }
  const int64_t movieData = movie + 8;  // the "movi" type, which index offsets count from
  const std::vector<Chunk> chunks = WholeChunks(fd, movie + 12, fileSize);
  const std::vector<bool> key = KeyChunks(fd, chunks, places);
  // The index goes where the kept chunks end; a file that cannot grow by
  // it gives up its last chunks, which frees the room.
  size_t kept = chunks.size();
  std::vector<uint8_t> index;
  int64_t end = 0;
  for (;;) {
    end = kept ? chunks[kept - 1].End() : movie + 12;
    index = IndexOf(chunks, key, kept, movieData);
    if (::ftruncate(fd, end) == 0 && WriteAt(fd, index.data(), index.size(), end)) {
      out.indexed = true;
      break;
    }
    if (kept == 0) {
      index.clear();
      break;
    }
    const int64_t room = end - static_cast<int64_t>(index.size()) - 65536;
    while (kept > 0 && chunks[kept - 1].End() > room) --kept;
  }
  const int64_t length = end + static_cast<int64_t>(index.size());
  if (::ftruncate(fd, length) != 0) return out;
  // The counts the muxer writes at the end: frames per stream, and for a
  // sound stream of fixed-size samples its length in samples.
  std::vector<int64_t> counts(places.streams.size(), 0);
  for (size_t i = 0; i < kept; ++i) {
    const Chunk& c = chunks[i];
    if (!IsStreamChunk(c.id)) continue;
    const size_t n = static_cast<size_t>((c.id[0] - '0') * 10 + (c.id[1] - '0'));
    if (n >= counts.size()) continue;
    const HeaderPlaces::Stream& s = places.streams[n];
    counts[n] += !s.video && s.sampleSize > 0 ? c.size / s.sampleSize : 1;
  }
  bool ok = WriteLe32At(fd, static_cast<uint32_t>(length - 8), 4) &&
            WriteLe32At(fd, static_cast<uint32_t>(end - movieData), movie + 4);
  int64_t frames = -1;
  for (size_t n = 0; n < places.streams.size(); ++n) {
    ok = ok && WriteLe32At(fd, static_cast<uint32_t>(counts[n]), places.streams[n].length);
    if (places.streams[n].video && frames < 0) frames = counts[n];
  }
  if (frames >= 0 && places.totalFrames >= 0)
    ok = ok && WriteLe32At(fd, static_cast<uint32_t>(frames), places.totalFrames);
  if (frames >= 0 && places.odmlFrames >= 0)
    ok = ok && WriteLe32At(fd, static_cast<uint32_t>(frames), places.odmlFrames);
  if (!ok) return out;
  out.result = AviFinish::Finished;
  out.chunks = static_cast<int64_t>(kept);
  out.length = length;
  return out;
}

// A later ("AVIX") RIFF left open: its chunks kept and its sizes written.
// Its frames are reached by reading through, as the extended index that
// would point at them is written only at the file's end.
AviFinishOutcome FinishLaterRiff(int fd, int64_t riff, int64_t fileSize) {
  AviFinishOutcome out;
  out.result = AviFinish::Failed;
  const int64_t movie = FindMovie(fd, riff, fileSize, nullptr, nullptr);
  if (movie < 0) return out;
  const std::vector<Chunk> chunks = WholeChunks(fd, movie + 12, fileSize);
  const int64_t end = chunks.empty() ? movie + 12 : chunks.back().End();
  if (::ftruncate(fd, end) != 0 || !WriteLe32At(fd, static_cast<uint32_t>(end - riff - 8), riff + 4) ||
      !WriteLe32At(fd, static_cast<uint32_t>(end - movie - 8), movie + 4))
    return out;
  out.result = AviFinish::Finished;
  out.chunks = static_cast<int64_t>(chunks.size());
  out.length = end;
  return out;
}

}  // namespace

AviFinishOutcome FinishCutAvi(int fd) {
  AviFinishOutcome out;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return out;
  const int64_t fileSize = st.st_size;
  out.length = fileSize;
  uint8_t head[12];
  if (fileSize < 12 || !ReadAt(fd, head, 12, 0) || !Is(head, "RIFF") || !Is(head + 8, "AVI ")) return out;
  // Each RIFF of the file in turn; only the last can be open.
  for (int64_t riff = 0;;) {
    if (!ReadAt(fd, head, 12, riff)) return out;
    const uint32_t size = rtl::LeU32(head + 4);
    const int64_t end = riff + 8 + static_cast<int64_t>(size) + (size & 1);
    bool open = size == kOpenSize || end > fileSize;
    if (!open) {
      // A RIFF may be closed with its movie list still open.
      const int64_t movie = FindMovie(fd, riff, end, nullptr, nullptr);
      uint8_t list[8];
      open = movie >= 0 && ReadAt(fd, list, 8, movie) && rtl::LeU32(list + 4) == kOpenSize;
    }
    if (open) return riff == 0 ? FinishFirstRiff(fd, fileSize) : FinishLaterRiff(fd, riff, fileSize);
    if (end + 12 > fileSize || !ReadAt(fd, head, 12, end) || !Is(head, "RIFF") || !Is(head + 8, "AVIX")) {
      out.result = AviFinish::Whole;
      return out;
    }
    riff = end;
  }
}

AviFinishOutcome FinishCutAvi(const std::string& path) {
  // Mended in place only as a regular file: never through a link put under
  // the name, nor a pipe or a device, whose opening could keep us waiting.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  const AviFinishOutcome out = FinishCutAvi(fd);
  ::close(fd);
  return out;
}

}  // namespace mg::ff
