// The CIFF heap of older camera files: texts, the picture's size, two
// arrays of the maker's settings and the embedded JPEG pictures. The bytes
// come from whatever file the user opens, so every offset, size and count
// is checked against the heap that holds it, sub-heaps must lie strictly
// inside their parent, and the depth and the number of entries visited are
// bounded: no file can make the reader loop, recurse without end or read
// outside the data.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/jpegfilt.h"
#include "imaging/core/tiffiltDir.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

namespace {

// The fixed part of the file: byte order, heap offset, "HEAPCCDR".
constexpr int64_t kCiffHeader = 14;
// A camera's heap tables hold a few dozen entries in three levels.
constexpr uint32_t kMaxCiffEntries = 256;
constexpr int32_t kMaxDepth = 8;
constexpr int32_t kMaxVisits = 4096;
// A preview is at most a screen's size; a header that claims more is not
// decoded (it would only take memory).
constexpr int32_t kMaxPreviewSide = 16384;
constexpr int64_t kMaxPreviewPixels = int64_t{1} << 25;
// Texts and arrays of settings run to tens of bytes in a camera's files;
// longer ones are cut, so that entries pointing again and again at a large
// file cannot make the read take long.
constexpr uint64_t kMaxText = 4096;
constexpr uint64_t kMaxArrayValues = 4096;
// Beyond this nothing is a camera file (as for the decoder).
constexpr int64_t kMaxCiffFile = int64_t{1} << 30;

class TCiffReader {
public:
  TCiffReader(const std::vector<uint8_t>& bytes, bool little) : bytes_(bytes), little_(little) {}

  void ReadHeap(uint64_t offset, uint64_t length, int32_t depth);
  uint32_t HeaderLong(uint64_t at) const { return U32(at); }

  TIOParamsVals* Params = nullptr;
  // The kept arrays of 16-bit values by maker-note tag, as little-endian
  // bytes.
  std::map<uint16_t, std::vector<uint8_t>> MakerTags;
  // The smallest embedded picture so far.
  uint64_t JpegOffset = 0, JpegLength = 0;
  int32_t JpegWidth = std::numeric_limits<int32_t>::max(), JpegHeight = std::numeric_limits<int32_t>::max();

private:
  uint32_t U16(uint64_t at) const { return rtl::U16In(bytes_.data() + at, little_); }
  uint32_t U32(uint64_t at) const { return rtl::U32In(bytes_.data() + at, little_); }
  // Text up to its NUL or the end of the data.
  String Text(const uint8_t* p, uint64_t size) const {
    size = std::min(size, kMaxText);
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, size));
    return String(reinterpret_cast<const char*>(p), end ? static_cast<size_t>(end - p) : size);
  }
  void Entry(uint32_t type, const uint8_t* data, uint64_t at, uint64_t size, bool inEntry, int32_t depth);
  void MeasureJpeg(uint64_t at, uint64_t size);

  const std::vector<uint8_t>& bytes_;
  bool little_;
  int32_t visits_ = 0;
  uint64_t measureBudget_ = bytes_.size() + (uint64_t{1} << 20);
};

void TCiffReader::ReadHeap(uint64_t offset, uint64_t length, int32_t depth) {
  // The table offset is the last four bytes; the table holds the count and
  // ten bytes an entry, all before those four.
  if (depth > kMaxDepth || length < 6 || offset + length > bytes_.size()) return;
  const uint64_t table = U32(offset + length - 4);
  if (table > length - 6) return;
  const uint64_t count = U16(offset + table);
  if (count > kMaxCiffEntries || table + 2 + 10 * count > length - 4) return;
  for (uint64_t i = 0; i < count; ++i) {
    if (++visits_ > kMaxVisits) return;
    const uint64_t e = offset + table + 2 + 10 * i;
    const uint32_t type = U16(e);
    if (type >= 0x4000) {
      // Up to eight bytes kept in the entry itself.
      Entry(type & 0x3FFF, bytes_.data() + e + 2, e + 2, 8, true, depth);
      continue;
    }
    const uint64_t size = U32(e + 2), at = U32(e + 6);
    // Data must lie inside this heap, before its table offset.
    if (at > length - 4 || size > length - 4 - at) continue;
    Entry(type, bytes_.data() + offset + at, offset + at, size, false, depth);
  }
}

void TCiffReader::Entry(uint32_t type, const uint8_t* data, uint64_t at, uint64_t size, bool inEntry, int32_t depth) {
  TIOParamsVals& p = *Params;
  switch (type) {
    case 0x0805: p.ExifImageDescription = Text(data, size); break;
    case 0x080A: {
      p.ExifMake = Text(data, size);
      const uint64_t next = std::min<uint64_t>(p.ExifMake.size() + 1, size);
      p.ExifModel = Text(data + next, size - next);
      break;
    }
    case 0x080B: p.ExifSoftware = Text(data, size); break;
    case 0x1810:
      if (size >= 8) {
        const uint32_t w = U32(at), h = U32(at + 4);
        p.ExifPixelXDimension = static_cast<int32_t>(std::min<uint32_t>(w, std::numeric_limits<int32_t>::max()));
        p.ExifPixelYDimension = static_cast<int32_t>(std::min<uint32_t>(h, std::numeric_limits<int32_t>::max()));
      }
      break;
    case 0x102A:
    case 0x102D: {
      std::vector<uint8_t> values(static_cast<size_t>(std::min(size / 2, kMaxArrayValues) * 2));
      for (size_t i = 0; i < values.size(); i += 2) PutLe16(values.data() + i, U16(at + i));
      MakerTags[type == 0x102A ? 4 : 1] = std::move(values);
      break;
    }
    case 0x2007:
    case 0x2008:
      if (!inEntry) MeasureJpeg(at, size);
      break;
    case 0x2800:
    case 0x2807:
    case 0x3000:
    case 0x3002:
    case 0x3003:
    case 0x3004:
    case 0x300A:
    case 0x300B:
      // A sub-heap lies inside its parent and is strictly smaller, so no
      // chain of them can come back to where it started.
      if (!inEntry) ReadHeap(at, size, depth + 1);
      break;
    default: break;
  }
}

void TCiffReader::MeasureJpeg(uint64_t at, uint64_t size) {
  // The pictures of a camera's file lie apart, so together they are never
  // larger than the file; a file whose entries point at the same large
  // data again and again is measured only until they have been.
  if (size == 0 || size > measureBudget_) return;
  measureBudget_ -= size;
  TIKMemStream ms(bytes_.data() + at, static_cast<int64_t>(size));
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.AbortFlag = &abort;
  TIOParamsVals tp;
  TIKBitmap none;
  ReadJpegStream(&ms, nullptr, &none, false, false, false, false, true, progress, tp);
  if (abort || tp.Width <= 0 || tp.Height <= 0 || tp.Width > kMaxPreviewSide || tp.Height > kMaxPreviewSide ||
      static_cast<int64_t>(tp.Width) * tp.Height > kMaxPreviewPixels)
    return;
  // Smaller both ways than the one kept.
  if (tp.Width < JpegWidth && tp.Height < JpegHeight) {
    JpegWidth = tp.Width;
    JpegHeight = tp.Height;
    JpegOffset = at;
    JpegLength = size;
  }
}

// The maker note: a little-endian directory of SHORT arrays, their values
// after the entries.
void BuildMakerNote(const std::map<uint16_t, std::vector<uint8_t>>& tags, TIKTagsHandler& note) {
  note.Clear();
  if (tags.empty()) return;
  std::vector<uint8_t> out(2 + 12 * tags.size());
  PutLe16(out.data(), static_cast<uint32_t>(tags.size()));
  size_t entry = 2;
  for (const auto& [tag, values] : tags) {
    uint8_t* e = out.data() + entry;
    PutLe16(e, tag);
    PutLe16(e + 2, tiffShort);
    PutLe32(e + 4, static_cast<uint32_t>(values.size() / 2));
    if (values.size() <= 4) {
      std::copy(values.begin(), values.end(), e + 8);
    } else {
      PutLe32(e + 8, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), values.begin(), values.end());
    }
    entry += 12;
  }
  note.Data.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  note.Data.SetPosition(0);
  note.ParseTags();
}

}  // namespace

bool ReadCiffMetadata(rtl::TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  const int64_t left = stream.Size() - start;
  if (left < kCiffHeader || left > kMaxCiffFile) return false;
  // The header first: other files are not read whole for nothing.
  uint8_t head[kCiffHeader];
  bool read = ReadFormatBytes(stream, head, kCiffHeader) == kCiffHeader;
  stream.SetPosition(start);
  const bool ii = head[0] == 'I' && head[1] == 'I', mm = head[0] == 'M' && head[1] == 'M';
  if (!read || (!ii && !mm && std::memcmp(head + 6, "HEAPCCDR", 8) != 0)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  read = ReadFormatBytes(stream, bytes.data(), left) == left;
  stream.SetPosition(start);
  if (!read) return false;

  TCiffReader reader(bytes, !mm);
  reader.Params = &params;
  // The header's second field is where the heap starts; the heap runs to
  // the end of the file.
  const uint64_t heap = reader.HeaderLong(2);
  if (heap < kCiffHeader || heap >= bytes.size()) return false;
  reader.ReadHeap(heap, bytes.size() - heap, 0);

  if (!params.ExifThumbnail) params.ExifThumbnail = std::make_unique<TIKBitmap>();
  params.ExifThumbnail->FreeImage(true);
  if (reader.JpegLength > 0) {
    TIKMemStream ms(bytes.data() + reader.JpegOffset, static_cast<int64_t>(reader.JpegLength));
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.AbortFlag = &abort;
    TIOParamsVals tp;
    ReadJpegStream(&ms, nullptr, params.ExifThumbnail.get(), false, false, false, false, false, progress, tp);
    if (abort) params.ExifThumbnail->FreeImage(true);
  }
  BuildMakerNote(reader.MakerTags, params.ExifMakerNote);
  return true;
}

}  // namespace imaging
