#pragma once
// TIFF structures shared by the TIFF filter and the EXIF block: the file
// header, a directory reader with its typed value accessors, and a
// directory builder that lays out entries and their out-of-line values.
// Offsets in a file are counted from a base (the position of its header).
#include <cstdint>
#include <map>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

// TIFF field types.
enum : uint16_t {
  tiffByte = 1,
  tiffAscii = 2,
  tiffShort = 3,
  tiffLong = 4,
  tiffRational = 5,
  tiffSByte = 6,
  tiffUndefined = 7,
  tiffSShort = 8,
  tiffSLong = 9,
  tiffSRational = 10,
  tiffFloat = 11,
  tiffDouble = 12,
};

// Tags both the TIFF filter and the EXIF block read or write.
enum : uint16_t {
  tagCompression = 259,
  tagImageDescription = 270,
  tagStripOffsets = 273,
  tagOrientation = 274,
  tagStripByteCounts = 279,
  tagXResolution = 282,
  tagYResolution = 283,
  tagResolutionUnit = 296,
  tagSoftware = 305,
  tagJpegInterchangeFormat = 513,
  tagJpegInterchangeFormatLength = 514,
  tagExifIfd = 34665,
  tagGpsIfd = 34853,
};

// Bytes per element of a type code, 0 for an unknown code.
int32_t TiffTypeSize(uint32_t type);

// One 12-byte directory entry; the value field keeps its four bytes in file
// order, so a SHORT in it is read like any other value.
struct TTiffEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4]{};
};

// Reads the 8-byte header at the stream's position: true for "II" or "MM";
// `firstOffset` is the first directory's offset from the header.
bool ReadTiffHeader(rtl::TStream& stream, bool& littleEndian, uint16_t& identifier, uint32_t& firstOffset);

// A directory of a TIFF stream and what its entries say. Values are read
// from the stream on demand; anything that lies outside the stream reads as
// absent, never beyond it. An entry whose values would run past the end of
// the stream is left out when the directory is read (its tag is kept in
// RefusedTags): its count is a claim no loop over its values may believe.
class TTiffDirectory {
public:
  TTiffDirectory() = default;
  TTiffDirectory(rtl::TStream* stream, bool littleEndian, int64_t base)
      : Stream(stream), LittleEndian(littleEndian), Base(base) {}

  // Reads the directory at `offset` from the base; false when it does not
  // fit in the stream. NextOffset receives the link to the next one (0
  // when it is missing).
  bool Load(uint32_t offset);
  // Reads `count` entries from `data` (a directory without its count),
  // leaving out those whose values the stream does not hold.
  void SetEntries(const uint8_t* data, int32_t count);
  // Whether the directory named the tag with more values than the stream
  // holds.
  bool Refused(uint16_t tag) const;

  const TTiffEntry* Find(uint16_t tag) const;
  bool Has(uint16_t tag) const { return Find(tag) != nullptr; }
  // The byte position of an entry's values from the base (the value field's
  // own offset when they fit in it), and their byte size.
  int64_t ValueOffset(const TTiffEntry& e) const;
  int64_t ValueSize(const TTiffEntry& e) const;
  uint32_t FieldLong(const TTiffEntry& e) const;

  // A whole number: a SHORT, LONG, BYTE or their signed kinds; `fallback`
  // when the tag is absent or of another type.
  int32_t GetInteger(uint16_t tag, int32_t fallback) const;
  // Element i of a BYTE, SHORT or LONG array (signed kinds too); 0 outside it.
  int32_t GetElement(uint16_t tag, uint32_t i) const;
  std::vector<int32_t> GetIntegers(uint16_t tag) const;
  // Element i of a RATIONAL or SRATIONAL (a zero denominator counts as 1),
  // of a FLOAT or DOUBLE, or of a whole-number type; `fallback` when absent.
  double GetRational(uint16_t tag, double fallback, uint32_t i = 0) const;
  // `count` bytes at `offset` from the base; empty when they are not all
  // in the stream.
  std::vector<uint8_t> GetRange(uint32_t offset, uint32_t count) const;
  // The raw bytes of an entry's values, in file order.
  std::vector<uint8_t> GetBytes(uint16_t tag) const;
  // The same for one entry: a directory may name a tag twice, and a copy of
  // it must carry each entry's own values, not the first one's.
  std::vector<uint8_t> GetBytes(const TTiffEntry& e) const;
  // An ASCII value up to its first NUL; false (and `out` kept) when absent.
  bool GetString(uint16_t tag, String& out) const;
  // A UTF-16LE value of BYTE or UNDEFINED type, up to its first NUL.
  rtl::WideString GetWideString(uint16_t tag) const;

  rtl::TStream* Stream = nullptr;
  bool LittleEndian = true;
  int64_t Base = 0;
  std::vector<TTiffEntry> Entries;
  std::vector<uint16_t> RefusedTags;
  uint32_t NextOffset = 0;

private:
  int32_t WholeNumberAt(const uint8_t* b, uint16_t type) const;
  bool ReadAt(int64_t offset, void* to, int64_t count) const;
  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;
};

// The RATIONAL that stands for a value: the denominator starts at 1,000,000
// and shrinks by tens until value x denominator fits; the numerator is
// rounded.
int32_t TiffRationalOf(double value, int32_t& denominator);

class TIKTagsHandler;

// Builds one little-endian directory. Entries are kept sorted by tag; Write
// lays them out with their long values behind them.
class TTiffDirWriter {
public:
  void AddShort(uint16_t tag, int32_t value);
  void AddShorts(uint16_t tag, const std::vector<int32_t>& values);
  void AddLong(uint16_t tag, uint32_t value);
  void AddRational(uint16_t tag, double value);
  void AddRationals(uint16_t tag, const double* values, int32_t count);
  void AddSRational(uint16_t tag, double value);
  // ASCII with its NUL; nothing for an empty text.
  void AddAscii(uint16_t tag, const String& text);
  // The bytes as they are, of any type.
  void AddRaw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes);
  // A UTF-16LE value with its NUL (BYTE type); nothing for an empty text.
  void AddWide(uint16_t tag, const rtl::WideString& text);
  // A self-contained directory as an UNDEFINED value (the maker note): its
  // out-of-line offsets are moved to where its bytes land.
  void AddTagsBlock(uint16_t tag, const TIKTagsHandler& tags);
  // Every entry of a self-contained directory as an entry of this one, in
  // its order; a tag it names twice is written twice, each entry with its
  // own values. The other adders replace what a tag held.
  void AddEntriesOf(const TIKTagsHandler& tags);
  bool Empty() const { return entries_.empty(); }

  // Writes the directory at the stream's position, made even first, with
  // `next` as its link. Returns its offset from `base`. ValuePosition then
  // gives where a tag's value field went (its first entry's), for links
  // patched afterwards.
  uint32_t Write(rtl::TStream& stream, int64_t base, uint32_t next = 0);
  int64_t ValuePosition(uint16_t tag) const;
  // Where the last Write put the directory's link to the next one.
  int64_t NextLinkPosition() const { return nextLinkPosition_; }

private:
  struct Item {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
    bool relocate = false;
  };
  // The tag's one entry, emptied (any others it had are dropped).
  Item& Put(uint16_t tag);
  // Ordered by tag, as a directory must be; entries of one tag in the
  // order they came.
  std::multimap<uint16_t, Item> entries_;
  std::map<uint16_t, int64_t> valuePositions_;
  int64_t nextLinkPosition_ = -1;
};

// A self-contained little-endian directory (the EXIF maker note, the GPS
// directory): the entry count, the 12-byte entries, then the values that do
// not fit in an entry, with offsets counted from the start of Data. The
// directory reads it like any other.
class TIKTagsHandler {
public:
  TIKTagsHandler() : Directory(&Data, true, 0) {}
  TIKTagsHandler(const TIKTagsHandler&) = delete;
  TIKTagsHandler& operator=(const TIKTagsHandler&) = delete;

  // Reads the count and the entries from Data anew.
  void ParseTags();
  void Clear();
  void Assign(const TIKTagsHandler& source);
  int32_t EntryCount() const { return static_cast<int32_t>(Directory.Entries.size()); }

  // Fills Data from the directory at `offset` of another TIFF stream,
  // converting it to little-endian: entries of unknown type are left out,
  // values that lie outside that stream too. False when no directory of at
  // most 256 entries fits there.
  bool LoadFrom(const TTiffDirectory& source, uint32_t offset);
  // The same from the bytes of a tag's value, whose out-of-line offsets
  // still count from the start of `source`'s stream.
  bool LoadFromTagData(const TTiffDirectory& source, const std::vector<uint8_t>& bytes);

  // Mutable: a stream answers its size only through a non-const call.
  mutable rtl::TMemoryStream Data;
  TTiffDirectory Directory;
};

// Writes a 32-bit little-endian value at an absolute stream position and
// comes back.
void TiffPatchLong(rtl::TStream& stream, int64_t position, uint32_t value);

}  // namespace imaging
