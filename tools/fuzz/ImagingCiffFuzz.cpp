// libFuzzer driver for the CIFF heap reader of older camera files. The
// input is the whole file. Whatever the bytes, nothing may read out of
// bounds, recurse without end or take unbounded memory; the stream's
// position is kept, the maker note holds at most the two arrays, each a
// SHORT array its directory can read back, and a preview is never larger
// than the reader allows.
#include <cstdint>
#include <cstdlib>

#include "imaging/core/ikraw.h"
#include "imaging/core/ikutilsBitmap.h"
#include "imaging/core/ikutilsStreams.h"
#include "imaging/core/tiffiltDir.h"

using namespace imaging;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIKMemStream stream(size ? data : nullptr, static_cast<int64_t>(size));
  TIOParamsVals params;
  const bool read = ReadCiffMetadata(stream, params);
  Check(stream.Position() == 0);
  if (!read) return 0;
  Check(params.ExifThumbnail != nullptr);
  if (!params.ExifThumbnail->IsEmpty())
    Check(params.ExifThumbnail->Width() <= 16384 && params.ExifThumbnail->Height() <= 16384);
  const TIKTagsHandler& note = params.ExifMakerNote;
  Check(note.EntryCount() <= 2);
  for (const TTiffEntry& e : note.Directory.Entries) {
    Check(e.Tag == 1 || e.Tag == 4);
    Check(e.Type == tiffShort);
    Check(note.Directory.GetIntegers(e.Tag).size() == e.Count);
  }
  return 0;
}
