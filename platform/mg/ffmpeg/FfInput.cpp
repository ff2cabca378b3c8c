#include "platform/mg/ffmpeg/FfInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/mg/ffmpeg/FfPositionedIo.h"
#include "platform/rtl/ByteOrder.h"

extern "C" {
#include <libavformat/avformat.h>
}

// libavformat's RIFF demuxers (WAVE and AVI) read header chunks such as the
// tags of an INFO list whole: they allocate and zero the size the chunk
// claims before reading, so 2 KB of file claiming 512 MB costs 512 MB and
// seconds of clearing it. The size is checked here, per
// file, against what the file holds, before libavformat sees it.
//
// A ceiling on libavformat's allocations (av_max_alloc) scaled to the
// file's size would bound every demuxer at once, but it is one value for
// the process: while one thread opened a small file, a clip decoding or a
// recording encoding on another would have its own larger allocations
// refused, and two opens restoring it would race. A custom I/O context
// reporting the file's size changes nothing here, as the file's size is
// known already; probe sizes bound only the probing. So the check walks
// the chunks, which costs a few reads of eight bytes.

namespace mg::ff {

namespace {

// Chunks nested deeper than this are not looked into: the headers of the
// forms read here nest a few lists at most.
constexpr int kDeepest = 8;
// The chunks walked at most: headers are a few dozen; the frames of a clip
// are not walked.
constexpr int kMostChunks = 100000;

bool Is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// Chunks of a form's top level whose contents the demuxers read a packet
// or an entry at a time, bounded by the file's end, or skip: a recording
// cut short leaves them claiming more than the file holds. Inside a list
// no chunk is: an INFO list's tags are read whole whatever their names.
bool ReadInPieces(const uint8_t* id, const uint8_t* listType) {
  if (listType) return Is(listType, "movi");
  return Is(id, "data") || Is(id, "idx1") || Is(id, "JUNK");
}

struct Walk {
  int fd;
  int64_t fileSize;
  bool little;
  int chunks = 0;

  // The chunks from `at` to `end`, at a form's top level or inside a list;
  // false at the first that claims more than the file holds after it.
  bool Fits(int64_t at, int64_t end, int depth, bool formLevel) {
    while (at + 8 <= end) {
      if (++chunks > kMostChunks) return true;
      uint8_t head[12];
      if (!detail::ReadAt(fd, head, 8, at)) return true;
      const int64_t size = rtl::U32In(head + 4, little);
      const int64_t after = at + 8 + size;
      // A list holds chunks after its type; so does a further RIFF form
      // (the continuation of a long AVI) after the first.
      const bool form = formLevel && Is(head, "RIFF");
      const bool list = (form || Is(head, "LIST")) && size >= 4 && detail::ReadAt(fd, head + 8, 4, at + 8);
      if (!formLevel || !ReadInPieces(head, list ? head + 8 : nullptr)) {
        if (list) {
          if (depth < kDeepest && !Fits(at + 12, std::min(after, fileSize), depth + 1, form)) return false;
        } else if (after > fileSize) {
          return false;
        }
      }
      at = after + (size & 1);
    }
    return true;
  }
};

// The RIFF forms the WAVE and AVI demuxers read.
bool DemuxedRiffForm(const uint8_t* form) {
  return Is(form, "WAVE") || Is(form, "AVI ") || Is(form, "AVIX") || Is(form, "AVI\x19") || Is(form, "AMV ");
}

}  // namespace

bool HeadersFitFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // What cannot be opened here is for libavformat to refuse.
  if (fd < 0) return true;
  bool fits = true;
  struct stat st {};
  uint8_t head[12];
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && detail::ReadAt(fd, head, sizeof head, 0) &&
      DemuxedRiffForm(head + 8)) {
    const bool riff = Is(head, "RIFF") || Is(head, "RF64") || Is(head, "BW64");
    if (riff || Is(head, "RIFX")) {
      Walk walk{fd, static_cast<int64_t>(st.st_size), riff};
      fits = walk.Fits(12, walk.fileSize, 0, true);
    }
  }
  ::close(fd);
  return fits;
}

int OpenInputFile(AVFormatContext** fmt, const std::string& path) {
  if (!HeadersFitFile(path)) {
    avformat_free_context(*fmt);
    *fmt = nullptr;
    return AVERROR_INVALIDDATA;
  }
  return avformat_open_input(fmt, path.c_str(), nullptr, nullptr);
}

}  // namespace mg::ff
