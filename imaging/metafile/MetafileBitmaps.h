#pragma once
// Device-independent bitmaps in enhanced metafiles, put in the one form the
// converter draws faithfully. The converter refuses a whole file for a
// run-length encoded bitmap, draws colour masks other than its defaults in
// the wrong colours, draws the whole bitmap where a record asks for a part
// of it, draws nothing for bits set to the device, takes the unused fourth
// byte of 32-bit rows for opacity, ignores the opacity of alpha blending,
// and fills black and white transfers with the brush; so the record walk
// hands it every bitmap it can read as a stretched bitmap of the plain rows
// of just the part the record draws, at the same place.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::metafile {

// The most bytes of plain rows the bitmaps of one metafile may grow to:
// run-length encoded bits claim pictures far larger than themselves.
inline constexpr size_t kMaxPlainBitmapBytes = size_t{64} << 20;

// Whether records of `type` carry a bitmap or a block transfer, which
// AppendPlainBitmapRecord hands on.
bool CarriesBitmap(uint32_t type);

// When `record` (a record of `type` carrying a bitmap — a block transfer,
// stretched or not, bits set to the device, alpha blending or stretched
// bits — of `length` bytes, lying whole in memory) draws something this
// system can put in the converter's terms, appends it to `out` and returns
// how many records it appended: a bitmap as a stretched-bitmap record of the part of it that is
// drawn, as plain 24-bit bottom-up rows (32-bit rows with their opacity for
// blending), over the same destination, taking the bytes of those rows
// from `budget`; a transfer that only fills (black, white) as the brush's
// transfer with the stock brush of that colour chosen around it; one that paints the
// brush as a block transfer without a bitmap, which the converter draws.
// None, with `out` as it was,
// for a record that is malformed, of a kind not read here (palette indices,
// embedded compressed pictures, mirrored or out-of-bitmap parts, operations
// on what is already drawn) or beyond the budget: the record walk leaves
// such a record out, as the converter's own reader reads outside crafted
// bitmaps. Operations combining a bitmap with what is drawn are drawn as a
// copy of the bitmap (an inverted copy is drawn as such).
uint32_t AppendPlainBitmapRecord(uint32_t type, const uint8_t* record, uint32_t length, size_t& budget,
                                 std::vector<uint8_t>& out);

}  // namespace imaging::metafile
