#include "platform/win/ImageFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/rtl/ByteOrder.h"
#include "platform/win/Dib.h"
#include "platform/win/PngCodec.h"

namespace win {

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WritePng(const Surface& surface, const std::string& path, bool alpha) {
  if (surface.Empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> row(static_cast<size_t>(surface.Width()) * 4);
  bool ok = false;
  {
    PngCodec codec(PngCodec::Direction::Write);
    codec.WriteToFile(file);
    ok = WriteRgbPng(codec, surface.Width(), surface.Height(), alpha, 3, [&](int32_t y) {
      const uint32_t* src = surface.Row(y);
      uint8_t* d = row.data();
      for (int32_t x = 0; x < surface.Width(); ++x) {
        const uint32_t p = src[x];
        *d++ = static_cast<uint8_t>(p >> 16);
        *d++ = static_cast<uint8_t>(p >> 8);
        *d++ = static_cast<uint8_t>(p);
        if (alpha) *d++ = static_cast<uint8_t>(p >> 24);
      }
      return static_cast<const uint8_t*>(row.data());
    });
  }
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

// RLE bits may describe at most this many pixels per byte, and any small
// picture in any number of bytes.
constexpr uint64_t kRlePixelsPerByte = 4096;
constexpr uint64_t kRleFreePixels = 65536;

}  // namespace

bool SavePng(const Surface& surface, const std::string& path) { return WritePng(surface, path, false); }
bool SavePngWithAlpha(const Surface& surface, const std::string& path) { return WritePng(surface, path, true); }

bool IsPngData(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

PngChunkWalk WalkPngChunks(const uint8_t* data, size_t size) {
  // Every step is measured against what is left, so no sum of a declared
  // length and a position can wrap.
  constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
  PngChunkWalk walk;
  size_t at = 8;
  while (at <= size && size - at >= 8) {
    const uint32_t length = rtl::BeU32(data + at);
    const size_t left = size - at - 8;
    if (length > kMaxChunkLength || left < 4 || length > left - 4) {
      walk.fit = false;
      return walk;
    }
    const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
    at += 12 + static_cast<size_t>(length);
    if (end) {
      walk.end = at;
      return walk;
    }
  }
  return walk;
}

std::unique_ptr<Surface> LoadPngFromMemory(const uint8_t* data, size_t size) {
  // libpng takes a chunk too long for its limit as a warning only when
  // the chunk is ancillary, and then allocates and clears the declared
  // length all the same: a few hundred bytes claiming a 2 GB text chunk
  // took 2 GB and half a minute before the data ran out. A chunk that runs
  // past the end could never be read whole, so the picture fails at once
  // instead. Data cut between chunks libpng finds out by itself, without
  // allocating anything the data does not hold.
  if (!IsPngData(data, size) || !WalkPngChunks(data, size).fit) return nullptr;
  PngCodec codec(PngCodec::Direction::Read);
  codec.ReadFromMemory(data, size);
  std::unique_ptr<Surface> result;
  std::vector<png_bytep> rows;
  const bool ok = codec.Run([&] {
    png_structp png = codec.Png();
    png_infop info = codec.Info();
    // libpng allocates a chunk's declared length before reading it: a few
    // bytes claiming a text chunk of a gigabyte took a gigabyte. No chunk
    // is longer than the file, and the metadata we skip needs no more than
    // libpng's usual limit.
    png_set_chunk_malloc_max(png, std::max<size_t>(size, 8000000));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > 65536 || height > 65536) png_error(png, "size");
    if (static_cast<uint64_t>(width) * height > kMaxPicturePixels) png_error(png, "size");
    // Deflate makes at most 1032 bytes of one, so the file's rows (each with
    // its filter byte; an interlaced picture has at least a byte less per
    // row) must come from no more than 1032 times the file's size: a small
    // file that claims a large picture is refused before the picture is
    // allocated, not decoded until its data runs out.
    const uint64_t fileRow = png_get_rowbytes(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const uint64_t packed = static_cast<uint64_t>(height) * (interlaced ? fileRow - 1 : fileRow + 1);
    if (packed > static_cast<uint64_t>(size) * 1032) png_error(png, "size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);  // B, G, R, A in memory: our pixel layout
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != width * 4) png_error(png, "layout");
    result = std::make_unique<Surface>(static_cast<int32_t>(width), static_cast<int32_t>(height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
      rows[y] = reinterpret_cast<png_bytep>(result->Row(static_cast<int32_t>(y)));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  });
  if (!ok) result.reset();
  return result;
}

namespace {

// Which file a path named when it was read.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec changed{};

  static FileIdentity Of(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.changed = st.st_mtim;
    return id;
  }
  bool operator==(const FileIdentity& o) const {
    return size >= 0 && device == o.device && inode == o.inode && size == o.size &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct PrefetchedPng {
  bool done = false;
  FileIdentity file;
  std::unique_ptr<Surface> picture;
};

struct PngPrefetch {
  std::mutex lock;
  std::condition_variable decoded;
  std::map<std::string, PrefetchedPng> files;
};

// Shared with the decoding threads, which may outlive the caller's use.
const std::shared_ptr<PngPrefetch>& Prefetch() {
  static const auto prefetch = std::make_shared<PngPrefetch>();
  return prefetch;
}

}  // namespace

void PrefetchPngFiles(const std::vector<std::string>& paths) {
  std::shared_ptr<PngPrefetch> prefetch = Prefetch();
  std::vector<std::string> wanted;
  {
    std::lock_guard guard(prefetch->lock);
    for (const std::string& path : paths)
      if (prefetch->files.emplace(path, PrefetchedPng{}).second) wanted.push_back(path);
  }
  if (wanted.empty()) return;
  auto decode = [prefetch, wanted] {
    for (const std::string& path : wanted) {
      // Known before the bytes are read: a file changed while it is read
      // is then seen as changed by the one who takes it.
      const FileIdentity file = FileIdentity::Of(path);
      std::vector<uint8_t> data;
      std::unique_ptr<Surface> picture;
      if (ReadWholeFile(path, &data)) picture = LoadPngFromMemory(data.data(), data.size());
      std::lock_guard guard(prefetch->lock);
      auto it = prefetch->files.find(path);
      if (it == prefetch->files.end()) continue;
      it->second.done = true;
      it->second.file = file;
      it->second.picture = std::move(picture);
      prefetch->decoded.notify_all();
    }
  };
  try {
    std::thread(decode).detach();
  } catch (const std::system_error&) {
    decode();  // no thread to spare: decoded now, still taken once
  }
}

std::unique_ptr<Surface> TakePrefetchedPng(const std::string& path, bool* tried) {
  if (tried) *tried = false;
  const std::shared_ptr<PngPrefetch>& prefetch = Prefetch();
  PrefetchedPng entry;
  {
    std::unique_lock guard(prefetch->lock);
    auto it = prefetch->files.find(path);
    if (it == prefetch->files.end()) return nullptr;
    prefetch->decoded.wait(guard, [&] { return it->second.done; });
    entry = std::move(it->second);
    prefetch->files.erase(it);
  }
  if (!(entry.file == FileIdentity::Of(path))) return nullptr;
  if (tried) *tried = true;
  return std::move(entry.picture);
}

std::unique_ptr<Surface> LoadPng(const std::string& path) {
  bool tried = false;
  if (auto picture = TakePrefetchedPng(path, &tried); picture || tried) return picture;
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) return nullptr;
  return LoadPngFromMemory(data.data(), data.size());
}

bool ParseBmp(const uint8_t* data, size_t size, BmpFile* out) {
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = rtl::LeU32(data + 10);
  DibFormat f;
  if (!f.Parse(data + 14, size - 14)) return false;
  // The info block ends where the bits begin; some writers leave the
  // offset zero, in which case the bits follow the colour table.
  const uint32_t headerSize = rtl::LeU32(data + 14);
  size_t infoEnd = 14 + headerSize + f.palette.size() * (headerSize == 12 ? 3 : 4);
  if (f.compression == BI_BITFIELDS && headerSize == 40) infoEnd += 12;
  size_t bitsAt = offBits >= infoEnd && offBits < size ? offBits : infoEnd;
  if (bitsAt > size) return false;
  // The header alone says how much the readers will allocate: check it
  // against the bytes there are before anything is.
  const uint64_t pixels = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
  const size_t present = size - bitsAt;
  if (pixels > kMaxPicturePixels) return false;
  if (f.compression == BI_RLE4 || f.compression == BI_RLE8) {
    // Written out row by row, RLE needs a byte for every 128 pixels at
    // best; only deltas and an early end of the bitmap skip more, leaving
    // index 0. A stream that leaves far more than that to zero is not a
    // picture but a header that lies about one.
    if (pixels > std::max<uint64_t>(kRleFreePixels, static_cast<uint64_t>(present) * kRlePixelsPerByte)) return false;
  } else if (present < f.ImageSize()) {
    // A file cut short keeps its complete rows and the rest read as zero,
    // while most of the picture is there.
    if (present < f.stride || present < f.ImageSize() - present) return false;
  }
  out->info.assign(data + 14, data + std::min(infoEnd, bitsAt));
  out->bits.assign(data + bitsAt, data + size);
  if (out->bits.size() < f.ImageSize() && f.compression != BI_RLE4 && f.compression != BI_RLE8)
    out->bits.resize(f.ImageSize(), 0);
  return true;
}

bool ReadBmpFile(const std::string& path, BmpFile* out) {
  std::vector<uint8_t> data;
  return ReadWholeFile(path, &data) && ParseBmp(data.data(), data.size(), out);
}

std::unique_ptr<Surface> LoadBmpFromMemory(const uint8_t* data, size_t size) {
  BmpFile file;
  if (!ParseBmp(data, size, &file)) return nullptr;
  DibFormat f;
  if (!f.Parse(file.info.data(), file.info.size())) return nullptr;
  auto surface = std::make_unique<Surface>();
  if (!DibToSurface(f, file.bits.data(), file.bits.size(), surface.get())) return nullptr;
  return surface;
}

std::unique_ptr<Surface> LoadBmp(const std::string& path) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) return nullptr;
  return LoadBmpFromMemory(data.data(), data.size());
}

std::vector<uint8_t> EncodeBmp(const Surface& surface, int bitCount) {
  if (bitCount != 32) bitCount = 24;
  DibFormat f;
  f.width = surface.Width();
  f.height = surface.Height();
  f.bitCount = bitCount;
  f.redMask = 0xFF0000, f.greenMask = 0xFF00, f.blueMask = 0xFF, f.alphaMask = 0xFF000000u;
  f.stride = DibStride(f.width, bitCount);
  const size_t image = f.ImageSize();
  std::vector<uint8_t> out(14 + 40 + image, 0);
  out[0] = 'B', out[1] = 'M';
  rtl::PutLe32(&out[2], static_cast<uint32_t>(out.size()));
  rtl::PutLe32(&out[10], 54);
  rtl::PutLe32(&out[14], 40);
  rtl::PutLe32(&out[18], static_cast<uint32_t>(f.width));
  rtl::PutLe32(&out[22], static_cast<uint32_t>(f.height));
  rtl::PutLe16(&out[26], 1);
  rtl::PutLe16(&out[28], static_cast<uint16_t>(bitCount));
  rtl::PutLe32(&out[34], static_cast<uint32_t>(image));
  rtl::PutLe32(&out[38], 3780);  // 96 DPI
  rtl::PutLe32(&out[42], 3780);
  if (image) SurfaceToDib(surface, f, out.data() + 54);
  return out;
}

bool SaveBmp(const Surface& surface, const std::string& path, int bitCount) {
  if (surface.Empty()) return false;
  const std::vector<uint8_t> data = EncodeBmp(surface, bitCount);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace win
