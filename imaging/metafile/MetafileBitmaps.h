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

#include "imaging/metafile/MetafileFormat.h"

namespace imaging::metafile {

// The most bytes of plain rows the bitmaps of one metafile may grow to:
// run-length encoded bits claim pictures far larger than themselves.
inline constexpr size_t kMaxPlainBitmapBytes = size_t{64} << 20;

// Whether records of `type` carry a bitmap or a block transfer, which
// AppendPlainBitmapRecord hands on.
bool CarriesBitmap(uint32_t type);

// What the record walk knows when it reaches a record carrying a bitmap:
// the colours of the logical palette chosen at that point (blue, green,
// red; the default palette's twenty when none was chosen), for bitmaps
// whose colour table holds indices into it; and how many more records
// composing with what is already drawn it may still hand on.
struct TBitmapContext {
  const std::vector<uint8_t>* Palette = nullptr;
  uint32_t CompositionsLeft = 0;
  // The drawing's larger side in pixels: a bitmap record's part is read
  // at no more than twice that on either side, sampled where the part is
  // larger (its destination is the same), so that a bitmap claiming
  // millions of pixels costs what the drawing can show of it.
  int32_t LargestSide = kMaxSide;
};

// The twenty colours of the default logical palette, blue, green, red.
std::vector<uint8_t> DefaultPalette();

// The most records composing with what is drawn one metafile hands on:
// each costs the helper a drawing of all that comes before it.
inline constexpr uint32_t kMaxCompositions = 64;

// A record of the walk's own, never passed to the converter, standing
// where a record combines a bitmap, the brush and what is drawn by a
// raster operation other than a copy: the drawing goes as far as it, the
// helper combines what the record asks on the pixels drawn so far, and
// the drawing goes on. Its fields: the type, its length, the operation's
// index byte, then the byte lengths of three lists of records, which
// follow it in this order: records that fill the destination (in black,
// for where the operation reaches), records drawing the source bitmap
// plainly over it (none when the operation takes no source), records
// filling it with the brush (none when it takes no brush).
inline constexpr uint32_t kComposeRecord = 0x56584D43u;  // "CMXV"
inline constexpr uint32_t kComposeFixedPart = 24;

// When `record` (a record of `type` carrying a bitmap — a block transfer,
// stretched or not, bits set to the device, alpha blending or stretched
// bits — of `length` bytes, lying whole in memory) draws something this
// system can put in the converter's terms, appends it to `out` and returns
// how many records it appended: a bitmap as a stretched-bitmap record of the part of it that is
// drawn, as plain 24-bit bottom-up rows (32-bit rows with their opacity for
// blending), over the same destination, taking the bytes of those rows
// (and of an embedded JPEG or PNG picture decoded whole) from `budget`; a
// transfer that only fills (black, white) as the brush's transfer with the
// stock brush of that colour chosen around it; one that paints the brush as
// a block transfer without a bitmap, which the converter draws; one that
// combines the bitmap, the brush and what is drawn otherwise, as a
// composing record (above) while `context` has some left. None, with `out`
// as it was, for a record that is malformed, of a kind not read here
// (mirrored or out-of-bitmap parts, a picture that does not decode) or
// beyond the budget: the record walk leaves such a record out, as the
// converter's own reader reads outside crafted bitmaps. Past the last
// composing record, operations combining a bitmap with what is drawn are
// drawn as a copy of the bitmap and those on what is drawn alone are left
// out.
uint32_t AppendPlainBitmapRecord(uint32_t type, const uint8_t* record, uint32_t length, size_t& budget,
                                 TBitmapContext& context, std::vector<uint8_t>& out);

// The brush records made of a bitmap: a pattern of a device-independent
// bitmap, and a monochrome pattern, whose bits that are 0 take the text
// colour and those that are 1 the background colour where it is used.
inline constexpr uint32_t kCreateMonoBrush = 93;
inline constexpr uint32_t kCreateDibPatternBrush = 94;

// Appends, for a brush record of either kind of `length` bytes, a pattern
// brush record of the same object of plain 24-bit bottom-up rows (the
// record's bytes taken from `budget`): a monochrome pattern in `textColour` and `backColour`
// (0x00BBGGRR), a bitmap's colours looked up as for bitmap records. False,
// with `out` as it was, for a brush not read here, which is left out.
bool AppendPlainPatternBrush(const uint8_t* record, uint32_t length, uint32_t textColour, uint32_t backColour,
                             size_t& budget, const TBitmapContext& context, std::vector<uint8_t>& out);

}  // namespace imaging::metafile
