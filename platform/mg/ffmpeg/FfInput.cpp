#include "platform/mg/ffmpeg/FfInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/mg/MediaType.h"
#include "platform/mg/ffmpeg/FfCodecs.h"
#include "platform/mg/ffmpeg/FfPositionedIo.h"
#include "platform/rtl/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

// libavformat's RIFF demuxers (WAVE and AVI) read header chunks such as the
// tags of an INFO list whole: they allocate and zero the size the chunk
// claims before reading, so 2 KB of file claiming 512 MB costs 512 MB and
// seconds of clearing it. The size is checked here, per file, against what
// the file holds after it, before libavformat sees it.
//
// The check steps through the file exactly as the two demuxers do: the AVI
// reader walks its header flat (a list's chunks follow its type, whatever
// the list claims), skips some chunks without their pad byte and reads
// fixed fields of others; the WAVE reader takes the data's length from
// ds64 in RF64 and BW64, reads RIFX sizes big-endian but INFO tags
// little-endian, and pads by the offset; both read an INFO tag again one
// byte earlier when its size does not fit the list. A walk that stepped
// otherwise would drift from the demuxer's and judge bytes it never reads.
// Where the demuxer's next step depends on more than the walk follows (an
// odd-sized chunk it skips unpadded, a chunk cut by its list), or the walk
// cannot finish (too many chunks, a RIFF form some other demuxer reads),
// the file is refused: a clip of our own or a common tool's never is.
//
// A ceiling on libavformat's allocations (av_max_alloc) scaled to the
// file's size would bound every demuxer at once, but it is one value for
// the process: while one thread opened a small file, a clip decoding or a
// recording encoding on another would have its own larger allocations
// refused, and two opens restoring it would race. The fixed ceiling
// InitLibrary sets, above any block of our own, is only the second guard.

namespace mg::ff {

namespace {

// The chunks (and INFO tags) walked at most: headers hold a few dozen.
constexpr int kMostChunks = 100000;

uint32_t Tag(const char* name) { return rtl::LeU32(reinterpret_cast<const uint8_t*>(name)); }

// Reads of the file through one window, so walking a hundred thousand
// small chunks costs a few reads, not a system call each.
// Offsets are counted from `Base`, where the demuxer starts reading.
class Bytes {
public:
  Bytes(int fd, int64_t size) : fd_(fd), size_(size) {}
  // What follows the base.
  int64_t Size() const { return size_ - base_; }
  int64_t Base() const { return base_; }
  void SetBase(int64_t base) { base_ = base; }
  // False when fewer than `n` bytes follow `at`.
  bool Read(int64_t at, size_t n, uint8_t* out) {
    at += base_;
    if (at < 0 || at > size_ || static_cast<int64_t>(n) > size_ - at) return false;
    if (at < start_ || at + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(window_.size())) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(kWindow, size_ - at));
      window_.resize(std::max(want, n));
      if (!detail::ReadAt(fd_, window_.data(), window_.size(), at)) {
        window_.clear();
        return false;
      }
      start_ = at;
    }
    std::memcpy(out, window_.data() + (at - start_), n);
    return true;
  }

private:
  static constexpr int64_t kWindow = 64 * 1024;
  int fd_;
  int64_t size_;
  int64_t base_ = 0;
  int64_t start_ = 0;
  std::vector<uint8_t> window_;
};

// A 28-bit size stored 7 bits a byte, as ID3v2 stores its sizes.
int64_t Syncsafe(const uint8_t* b) {
  return (b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F);
}

// Where libavformat's demuxer starts: before any demuxer reads (whatever
// format its probe found), libavformat steps over the ID3v2 tags in a row
// at the file's start, each by its header: its size, its extended
// header's when that is sound, and a version 4 tag's footer. A RIFF file
// behind such tags is read from there, so it is walked from there. -1
// when the tags are more than a walk takes.
int64_t AfterId3Tags(Bytes& in) {
  int64_t at = 0;
  for (int tags = 0; tags <= kMostChunks; ++tags) {
    uint8_t h[10];
    if (!in.Read(at, sizeof h, h) || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80))
      return at;
    const int version = h[3], flags = h[5];
    const int64_t size = Syncsafe(h + 6), end = at + 10 + size;
    // A tag it cannot read, or whose extended header is unsound, it steps
    // over by its size alone, footer or not.
    bool read = version == 3 || version == 4 || (version == 2 && !(flags & 0x40));
    if (read && version != 2 && (flags & 0x40)) {
      uint8_t e[4] = {};  // past the end of the file, the library reads zeros
      for (int i = 0; i < 4; ++i) in.Read(at + 10 + i, 1, e + i);
      const int64_t extended = Syncsafe(e) - (version == 4 ? 4 : 0);
      read = extended >= 0 && extended + 4 <= size;
    }
    at = end + (read && version == 4 && (flags & 0x10) ? 10 : 0);
  }
  return -1;
}

class Walk {
public:
  explicit Walk(Bytes& in) : in_(in) {}
  bool Refused() const { return refused_; }

  // The WAVE reader's header, from the chunk after the form's type.
  void Wave(uint32_t id, bool little) {
    const bool rf64 = id == Tag("RF64"), bw64 = id == Tag("BW64");
    int64_t at = 12, dataSize = 0;
    if (rf64 || bw64) {
      uint8_t ds[32];
      if (!in_.Read(at, sizeof ds, ds) || rtl::LeU32(ds) != Tag("ds64")) return;
      const int64_t size = rtl::LeU32(ds + 4);
      dataSize = static_cast<int64_t>(rtl::LeU32(ds + 16) | uint64_t{rtl::LeU32(ds + 20)} << 32);
      if (size < 24 || dataSize < 0) return;  // the demuxer refuses it
      at += 8 + size;
    }
    for (;;) {
      uint8_t head[12];
      if (!Count() || !in_.Read(at, 8, head)) return;
      const uint32_t tag = rtl::LeU32(head);
      const int64_t size = rtl::U32In(head + 4, little), body = at + 8;
      int64_t next = body + size;
      if (tag == Tag("data")) {
        if (rf64 || bw64)
          next = body + dataSize;
        else if (size == 0xFFFFFFFF)
          return;
        if (size == 0 && !rf64) return;
      } else if (tag == Tag("SMV0")) {
        return;  // its size field is a version; the header ends there
      } else if (tag == Tag("LIST") || tag == Tag("list")) {
        // The list may claim past the end; its tags may not.
        if (size < 4) return;
        if (in_.Read(body, 4, head + 8) && rtl::LeU32(head + 8) == Tag("INFO")) Info(body + 4, size - 4);
      } else if (tag != Tag("JUNK") && tag != Tag("idx1") && !Fits(body, size)) {
        return;
      }
      if (refused_ || next >= in_.Size()) return;
      // Even from where the sound starts, behind a tag or not.
      at = next + (next & 1);
    }
  }

  // The AVI reader's header: flat up to the frames' list, then the chunks
  // after that list, where it looks for the index and INFO lists.
  void Avi() {
    uint8_t head[48];
    in_.Read(4, 4, head);
    const int64_t riffEnd = int64_t{rtl::LeU32(head)} + 8;
    const int64_t fsize = in_.Size() < riffEnd ? riffEnd : in_.Size();
    struct Stream {
      uint32_t type;
      bool described = false;
    };
    std::vector<Stream> streams;
    bool amv = false, dv = false;
    int64_t at = 12, listEnd = 0;
    while (Count() && in_.Read(at, 8, head)) {
      const uint32_t tag = rtl::LeU32(head);
      const uint32_t size = rtl::LeU32(head + 4);
      const int64_t body = at + 8;
      const int64_t padded = body + size + (size & 1);
      if (tag == Tag("LIST")) {
        listEnd = body + size;
        const uint32_t type = in_.Read(body, 4, head) ? rtl::LeU32(head) : 0;
        if (type == Tag("movi")) return AfterFrames(size ? padded : fsize);
        if (type == Tag("INFO"))
          at = Info(body + 4, static_cast<uint32_t>(size - 4));
        else if (type == Tag("ncdt"))
          at = Nikon(body + 4, listEnd);
        else
          at = body + 4;
      } else if (tag == Tag("avih") || tag == Tag("amvh")) {
        amv = amv || tag == Tag("amvh");
        at = body + 40 + static_cast<uint32_t>(size - 40);
      } else if (tag == Tag("strh")) {
        if (!in_.Read(body, 8, head)) return;
        uint32_t type = rtl::LeU32(head);
        if (type == Tag("pads")) {
          at = body + 8 + static_cast<uint32_t>(size - 8);
          continue;
        }
        if (amv) type = streams.empty() ? Tag("vids") : Tag("auds");
        streams.push_back({type});
        if (type == Tag("iavs") || type == Tag("ivas")) {
          if (streams.size() != 1) return;  // the demuxer gives up here
          dv = true;
          at = body + 36 + static_cast<uint32_t>(size - 36);
        } else {
          at = body + 48 + static_cast<uint32_t>(size - 48);
        }
      } else if (tag == Tag("strf")) {
        if (!Fits(body, size)) return;
        at = StreamFormat(body, size, listEnd, fsize, streams.empty() || dv ? nullptr : &streams.back().described,
                          streams.empty() ? 0 : streams.back().type, amv);
      } else if (tag == Tag("strd")) {
        // Read whole or skipped as the stream's earlier format decides;
        // both end at the same place only when even and within its list.
        if (!Fits(body, size) || (size & 1) || (body < listEnd && size > listEnd - body)) return Refuse();
        at = body + size;
      } else if (tag == Tag("indx") || tag == Tag("vprp")) {
        if (!Fits(body, size) || (size & 1)) return Refuse();
        at = body + size;
      } else if (tag == Tag("IDIT") || tag == Tag("dmlh") || tag == Tag("idx1") || tag == Tag("JUNK")) {
        if (tag == Tag("JUNK") && size > 1000000) return;  // the demuxer takes it for the frames' start
        at = padded;
      } else {
        if (!Fits(body, size)) return;
        if (size > 1000000 && ((tag != Tag("strn") && tag != Tag("vedt")) || streams.empty()))
          return;  // the demuxer takes it for the frames' start
        at = padded;
      }
      if (refused_) return;
    }
  }

private:
  bool Count() {
    if (++chunks_ <= kMostChunks) return true;
    refused_ = true;
    return false;
  }
  void Refuse() { refused_ = true; }
  // Whether `size` bytes follow `at`; refuses the file when not.
  bool Fits(int64_t at, int64_t size) {
    if (size <= in_.Size() - at) return true;
    refused_ = true;
    return false;
  }

  // An INFO list's tags, `size` bytes from `start` as the list claims;
  // returns where the demuxer stops reading. Each tag is allocated whole
  // before it is read, so it must fit what follows it in the file.
  int64_t Info(int64_t start, int64_t size) {
    const int64_t end = start + size;
    int64_t cur = start;
    uint8_t h[8];
    while (cur <= end - 8 && Count()) {
      if (!in_.Read(cur, 8, h)) return cur;
      int64_t at = cur + 8;
      int64_t claim = rtl::LeU32(h + 4);
      auto bad = [&] { return claim > end || end - claim < cur || claim == 0xFFFFFFFF; };
      if (bad()) {
        // Read again from one byte earlier, for writers that left a pad
        // byte out.
        if (!in_.Read(cur - 1, 8, h)) return cur;
        at = cur + 7;
        claim = rtl::LeU32(h + 4);
        if (bad()) return at;
      }
      if (rtl::LeU32(h) != 0 && !Fits(at, claim)) return at;
      cur = at + claim + (claim & 1);
    }
    return cur;
  }

  // A camera maker's list: tags of tags, each read up to its own end.
  int64_t Nikon(int64_t at, int64_t end) {
    uint8_t h[8];
    while (at < end && Count() && in_.Read(at, 8, h)) {
      const int64_t size = rtl::LeU32(h + 4);
      at += 8;
      if (rtl::LeU32(h) != Tag("nctg")) {
        at += size;
        continue;
      }
      const int64_t tagEnd = at + size;
      while (at < tagEnd && Count() && in_.Read(at, 4, h)) {
        at += 4;
        at += std::min<int64_t>(rtl::LeU16(h + 2), tagEnd - at);
      }
    }
    return at;
  }

  // Where the demuxer goes on after a stream's format: the chunk's end, a
  // bitmap header's, or a sound format's fields, depending on the stream.
  int64_t StreamFormat(int64_t body, int64_t size, int64_t listEnd, int64_t fsize, bool* described, uint32_t type,
                       bool amv) {
    if (size == 0) return body;
    auto unpadded = [&](int64_t n) {
      if (n & 1) Refuse();
      return body + n;
    };
    if (!described) return unpadded(size);
    if (body < listEnd) size = std::min(size, listEnd - body);
    if (*described) return unpadded(size);
    *described = true;
    uint8_t h[40];
    if (type == Tag("vids") && !amv) {
      if (!in_.Read(body, 40, h)) return body + 40;
      const uint32_t compression = rtl::LeU32(h + 16);
      if (compression == Tag("DXSB") || compression == Tag("DXSA")) return body + 40;
      int64_t extra = 0;
      // The demuxer compares with the file's end, counted from its start.
      if (size > 40 && size < (1 << 30) && size < fsize + in_.Base()) {
        const int64_t esize = rtl::LeU32(h);
        extra = esize == size - 1 && (esize & 1) ? esize - 40 : size - 40;
        if (!Fits(body + 40, extra)) return body;
      }
      return body + 40 + extra + (extra & 1);
    }
    if (type == Tag("auds")) {
      if (size < 14 || !in_.Read(body, 2, h)) return body + size;
      // A sound format shorter than its size field's reach, or one in the
      // form the reader takes more of than the chunk holds.
      if ((size < 18 && (size & 1)) || (size >= 18 && rtl::LeU16(h) == 0x0165)) Refuse();
      return body + size + (size & 1);
    }
    return unpadded(size);
  }

  // The chunks after the frames' list, from `at`: the demuxer reads index
  // chunks and INFO lists there, and steps over all else.
  void AfterFrames(int64_t at) {
    uint8_t h[12];
    while (Count() && in_.Read(at, 8, h)) {
      const uint32_t size = rtl::LeU32(h + 4);
      const int64_t body = at + 8;
      if (rtl::LeU32(h) == Tag("LIST") && in_.Read(body, 4, h + 8) && rtl::LeU32(h + 8) == Tag("INFO"))
        Info(body + 4, static_cast<uint32_t>(size - 4));
      if (refused_) return;
      at = body + size + (size & 1);
    }
  }

  Bytes& in_;
  int chunks_ = 0;
  bool refused_ = false;
};

}  // namespace

bool HeadersFitFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // What cannot be opened here is for libavformat to refuse.
  if (fd < 0) return true;
  bool fits = true;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Bytes in(fd, static_cast<int64_t>(st.st_size));
    const int64_t start = AfterId3Tags(in);
    in.SetBase(std::max<int64_t>(start, 0));
    uint8_t head[12];
    const bool read = in.Read(0, sizeof head, head);
    const uint32_t id = read ? rtl::LeU32(head) : 0, form = read ? rtl::LeU32(head + 8) : 0;
    const bool riff = id == Tag("RIFF"), wave = form == Tag("WAVE");
    Walk walk(in);
    if (start < 0) {
      fits = false;
    } else if (wave && (riff || id == Tag("RIFX") || id == Tag("RF64") || id == Tag("BW64"))) {
      walk.Wave(id, id != Tag("RIFX"));
      fits = !walk.Refused();
    } else if ((riff &&
                (form == Tag("AVI ") || form == Tag("AVIX") || form == Tag("AVI\x19") || form == Tag("AMV "))) ||
               (id == Tag("ON2 ") && form == Tag("ON2f"))) {
      walk.Avi();
      fits = !walk.Refused();
    } else if (riff || id == Tag("RIFX") || id == Tag("RF64") || id == Tag("BW64") || id == Tag("ON2 ")) {
      // Other forms in RIFF's shape: of those libavformat reads, only the
      // picture and CD forms are read without a chunk's claimed size.
      fits = riff && (form == Tag("WEBP") || form == Tag("CDXA"));
    }
  }
  ::close(fd);
  return fits;
}

namespace {

// The demuxers of what the program plays: its recordings and clips of
// cameras and common tools (AVI, ASF, MP4 and QuickTime, Matroska and
// WebM, FLV, MPEG program and transport streams, DV, raw H.264, HEVC,
// MPEG and MPEG-4 video, Ogg), the alarm's sounds (WAVE, MP3 and MP2),
// animations (GIF, APNG), and pictures, each read from its one file: the
// numbered-file reader (held to the one file by its pattern type) and
// every picture demuxer that reads a single picture ("*_pipe"). Not one of
// them opens another file or address because the file names it, as
// playlists, lists of files to join and streaming manifests do: those
// opened what they named with no bound on its pictures, or themselves
// until the descriptors ran out. (The movie demuxer follows references to
// other files only when asked to.)
const std::string& PlayedFormats() {
  static const std::string list = [] {
    std::string names = "avi,asf,mov,matroska,flv,mpeg,mpegts,mpegvideo,dv,h264,hevc,m4v,ogg,wav,mp3,gif,apng,image2";
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
      const std::string name = f->name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0) names += "," + name;
    }
    return names;
  }();
  return list;
}

bool IsHttpAddress(const std::string& path) {
  auto starts = [&](const char* scheme) {
    const size_t n = std::strlen(scheme);
    return path.size() > n && strncasecmp(path.c_str(), scheme, n) == 0;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

int OpenInputFile(AVFormatContext** fmt, const std::string& path) {
  InitLibrary();
  // Only a regular file is read as a clip: a pipe or a device under a
  // clip's name would hold whoever opens it (the window's thread, the
  // start's compression and so Close) until something wrote to it.
  struct stat st {};
  const bool notAFile = !IsHttpAddress(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (notAFile || !HeadersFitFile(path)) {
    avformat_free_context(*fmt);
    *fmt = nullptr;
    return AVERROR_INVALIDDATA;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", PlayedFormats().c_str(), 0);
  // A path is a file's, however it is spelt: never an address or a
  // protocol's instructions ("data:", "subfile,..."). Only an http address
  // the user gave as the video source is read from the network, and then
  // only over HTTP.
  av_dict_set(&options, "protocol_whitelist", IsHttpAddress(path) ? "http,https,tls,tcp" : "file", 0);
  // A picture's name with a number's pattern in it ("shot-%d.jpg") names
  // that picture, not a series of files beside it.
  av_dict_set(&options, "pattern_type", "none", 0);
  const int r = avformat_open_input(fmt, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  return r;
}

bool IsStillPicture(const AVFormatContext* fmt) {
  const std::string name = fmt && fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";
  return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

namespace {

bool IsClipVideo(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

}  // namespace

bool PicturesWithinBound(const AVFormatContext* fmt) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (IsClipVideo(fmt->streams[i]) && (par->width || par->height) && !PictureWithinBound(par->width, par->height))
      return false;
  }
  return true;
}

void BoundPictures(AVCodecContext* ctx) {
  if (ctx) ctx->max_pixels = kMostPicturePixels;
}

namespace {

// libavformat hands the options of avformat_find_stream_info to the
// streams there when it starts, and a stream a demuxer makes on its first
// packet (FLV, MPEG program and transport streams) opens its decoder with
// the options of the first stream still unread, by index, or with
// libavcodec's defaults when that index is past the streams it started
// with: an 8K-by-8K picture went through, and a 200 KB FLV cost a gigabyte
// and seconds before its size was seen. A stream of no kind, added behind
// the demuxer's own, is never read, so a late stream always opens with
// options; and each decoder takes the options it uses out of them, so
// they are armed again before each packet the probe reads (its interrupt
// check comes first in each round). The stream stays, of no kind and
// without packets, for readers to pass over.
//
// Only a demuxer that says it makes streams from packets gets it: the
// others keep a private state per stream, which they read for every
// stream when they read a packet, and the added stream has none (a movie
// with no track ended the program so).
struct ProbeOptions {
  std::vector<AVDictionary*> dicts;
  void Arm() {
    for (AVDictionary*& o : dicts) av_dict_set_int(&o, "max_pixels", kMostPicturePixels, 0);
  }
};

int ArmBeforeEachPacket(void* opaque) {
  static_cast<ProbeOptions*>(opaque)->Arm();
  return 0;
}

constexpr int kNeverReadId = -1;

bool IsNeverRead(const AVStream* st) {
  return st->id == kNeverReadId && st->discard == AVDISCARD_ALL && st->codecpar->codec_type == AVMEDIA_TYPE_UNKNOWN;
}

// avformat_find_stream_info with every decoder it opens held to the bound.
// A stream made while probing whose decoder showed no picture size is
// refused: held to the bound, its decoder tells a picture past it only by
// making none. So is a file that ends the probe with no stream: there is
// nothing in it to play.
int FindStreamInfoWithinBound(AVFormatContext* fmt) {
  const unsigned before = fmt->nb_streams;
  const bool streamsFromPackets = (fmt->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  if (!streamsFromPackets && before == 0) return AVERROR_INVALIDDATA;
  if (streamsFromPackets) {
    AVStream* never = avformat_new_stream(fmt, nullptr);
    if (!never) return AVERROR(ENOMEM);
    never->id = kNeverReadId;
    never->discard = AVDISCARD_ALL;
  }
  ProbeOptions options;
  options.dicts.resize(fmt->nb_streams, nullptr);
  options.Arm();
  const AVIOInterruptCB interrupt = fmt->interrupt_callback;
  fmt->interrupt_callback = {ArmBeforeEachPacket, &options};
  const int r = avformat_find_stream_info(fmt, options.dicts.data());
  fmt->interrupt_callback = interrupt;
  for (AVDictionary*& o : options.dicts) av_dict_free(&o);
  if (r < 0) return r;
  unsigned streams = 0;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    if (IsNeverRead(st)) continue;
    ++streams;
    if (i >= before && IsClipVideo(st) && (st->codecpar->width <= 0 || st->codecpar->height <= 0))
      return AVERROR_INVALIDDATA;
  }
  return streams ? r : AVERROR_INVALIDDATA;
}

}  // namespace

ClipOpening OpenClip(AVFormatContext** fmt, const std::string& path, int* openError, bool stillsHeldElsewhere) {
  *fmt = nullptr;
  const int r = OpenInputFile(fmt, path);
  if (openError) *openError = r < 0 ? r : 0;
  if (r < 0) return ClipOpening::NotOpened;
  // A claim past the bound is refused before any frame is made for it,
  // even to probe; a picture file's is for the picture reader to judge.
  const bool held = !stillsHeldElsewhere || !(IsStillPicture(*fmt) || std::strcmp((*fmt)->iformat->name, "gif") == 0);
  if ((held && !PicturesWithinBound(*fmt)) || FindStreamInfoWithinBound(*fmt) < 0 ||
      (held && !PicturesWithinBound(*fmt))) {
    avformat_close_input(fmt);
    return ClipOpening::StreamsUnread;
  }
  return ClipOpening::Opened;
}

bool ClipHoldsPictures(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (OpenClip(&fmt, path) != ClipOpening::Opened) return false;
  bool pictures = false;
  for (unsigned i = 0; i < fmt->nb_streams && !pictures; ++i) pictures = IsClipVideo(fmt->streams[i]);
  avformat_close_input(&fmt);
  return pictures;
}

}  // namespace mg::ff
