#pragma once
// The metafile helper's checked walk over an enhanced metafile's records,
// which comes before any library sees them (MetafileRecords.cpp, in
// imaging_metafile_records: linked into the helper, the tests that check
// the walk and its fuzz driver, never into the program).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/metafile/MetafileFormat.h"

namespace imaging::metafile {

// Walks an enhanced metafile's records from the header to the end-of-file
// record and returns a copy fit for the converter: every record lies in the
// file, is at least 8 bytes long and a multiple of 4; the text of text
// records and the face names of fonts have their markup characters (<, >,
// &, quotes) replaced by spaces, as the converter copies them into its
// output as they stand; bitmaps and block transfers this system reads are
// handed on as stretched bitmaps of plain rows of the part they draw (their
// colours looked up in the logical palette chosen where their tables hold
// indices), those combining with what is drawn as the walk's composing
// records, others are left out (MetafileBitmaps.h); the end-of-file
// record ends the copy. Every record is checked, and the end-of-file record
// found, before anything is made of any: empty when the records are
// malformed. A drawing's larger side is `largestSide` pixels: a bitmap's
// part wider or taller than twice that is handed on sampled down to it,
// as no more of it could show.
std::vector<uint8_t> CheckedEnhancedRecords(const uint8_t* data, size_t size, int32_t largestSide = kMaxSide);

}  // namespace imaging::metafile
