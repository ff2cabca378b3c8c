#pragma once
// Device-independent bitmaps in enhanced metafiles, put in the one form the
// converter draws faithfully. The converter refuses a whole file for a
// run-length encoded bitmap, draws colour masks other than its defaults in
// the wrong colours, and draws the whole bitmap where a record asks for a
// part of it; so the record walk hands it every bitmap it can read as the
// plain 24-bit rows of just the part the record draws, at the same place.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::metafile {

// The most bytes of plain rows the bitmaps of one metafile may grow to:
// run-length encoded bits claim pictures far larger than themselves.
inline constexpr size_t kMaxPlainBitmapBytes = size_t{64} << 20;

// When `record` (a stretched-bitmap record of `length` bytes, lying whole in
// memory) holds a bitmap this system reads, appends to `out` the record with
// that bitmap's source part as plain 24-bit bottom-up rows and the same
// destination, takes the bytes of those rows from `budget`, and returns
// true. False, with `out` as it was, for a record that is malformed, of a
// kind not read here (palette indices, embedded compressed pictures,
// mirrored or out-of-bitmap parts) or beyond the budget: the record walk
// leaves such a record out, as the converter's own reader reads outside
// crafted bitmaps.
bool AppendPlainStretchedBitmap(const uint8_t* record, uint32_t length, size_t& budget, std::vector<uint8_t>& out);

}  // namespace imaging::metafile
