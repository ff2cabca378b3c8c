// libFuzzer driver for the EXIF block and the TIFF structures under it.
// The input is the TIFF stream of an APP1 "Exif" block (or of a camera RAW
// file): it is read as a block, searched for its header and read as a RAW
// file's metadata; what was read is written again and must read back to
// the same fields, the same maker note and the same GPS directory.
// Whatever the bytes, nothing may read or write out of bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsExif.h"
#include "imaging/core/ikutilsStreams.h"

using namespace imaging;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// An entry's value bytes (a directory may name a tag twice, so entries are
// compared by place, not looked up by tag).
std::vector<uint8_t> EntryBytes(const TTiffDirectory& d, const TTiffEntry& e) {
  const int64_t size = d.ValueSize(e);
  if (size <= 4) return std::vector<uint8_t>(e.Value, e.Value + size);
  return d.GetRange(d.FieldLong(e), static_cast<uint32_t>(size));
}

bool SameTags(const TIKTagsHandler& a, const TIKTagsHandler& b) {
  if (a.EntryCount() != b.EntryCount()) return false;
  for (size_t i = 0; i < static_cast<size_t>(a.EntryCount()); ++i) {
    const TTiffEntry& x = a.Directory.Entries[i];
    const TTiffEntry& y = b.Directory.Entries[i];
    if (x.Tag != y.Tag || x.Type != y.Type || x.Count != y.Count) return false;
    if (EntryBytes(a.Directory, x) != EntryBytes(b.Directory, y)) return false;
  }
  return true;
}

// The GPS directory is written in tag order, as a directory must be; the
// entries of one tag keep theirs.
bool SameEntriesInTagOrder(const TIKTagsHandler& a, const TIKTagsHandler& b) {
  if (a.EntryCount() != b.EntryCount()) return false;
  std::vector<const TTiffEntry*> sorted;
  for (const TTiffEntry& e : a.Directory.Entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TTiffEntry* x, const TTiffEntry* y) { return x->Tag < y->Tag; });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const TTiffEntry& x = *sorted[i];
    const TTiffEntry& y = b.Directory.Entries[i];
    if (x.Tag != y.Tag || x.Type != y.Type || x.Count != y.Count) return false;
    if (EntryBytes(a.Directory, x) != EntryBytes(b.Directory, y)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);

  TIOParamsVals params;
  if (ReadExifBlock(block.data(), static_cast<int64_t>(block.size()), params)) {
    Check(params.HasExif);
    const std::vector<uint8_t> again = BuildExifBlock(params);
    TIOParamsVals back;
    Check(ReadExifBlock(again.data(), static_cast<int64_t>(again.size()), back));
    Check(back.ExifMake == params.ExifMake.substr(0, params.ExifMake.find('\0')));
    Check(back.ExifISOSpeedRatings[0] == (params.ExifISOSpeedRatings[0] & 0xFFFF));
    Check(back.ExifOrientation == (params.TiffOrientation() & 0xFFFF));
    // A maker note that is one writes back entry for entry.
    if (params.ExifMakerNote.Data.Size() >= 12) Check(SameTags(params.ExifMakerNote, back.ExifMakerNote));
    // So does a GPS directory, a tag it names twice included.
    Check(SameEntriesInTagOrder(params.ExifGPS, back.ExifGPS));
  }

  std::vector<uint8_t> exact(data, data + size);
  TIKMemStream stream(exact.empty() ? nullptr : exact.data(), static_cast<int64_t>(exact.size()));
  const int64_t at = FindTiffHeader(stream);
  Check(stream.Position() == 0);
  Check(at < static_cast<int64_t>(size));
  if (at >= 0) {
    stream.SetPosition(at);
    TIOParamsVals raw;
    ReadRawExif(stream, raw);
    Check(stream.Position() == at);
  }
  return 0;
}
