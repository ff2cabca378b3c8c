/*
 * Reads TIFF directories into a list of entries, answers typed questions about their values, and
 * builds directories to be written back. On the reading side values stay in the stream: a
 * directory keeps the 12-byte entries and fetches longer data on demand, which moves the stream's
 * position. The tags handler holds a directory copied into its own memory as little-endian bytes
 * with offsets counted from its start, and reparses after each change. The writer collects entries
 * first and lays them out in one pass, moving the offsets inside such a block to where it lands.
 * Positions it reports are valid only after that pass.
 */
#include "imaging/core/tiffiltDir.h"
#include "platform/rtl/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

// An unknown type gives 0, so an entry of that type has a value size of 0 and counts as one
// without data. Type 3 gives 2 bytes, type 5 gives 8.
int32_t TiffTypeSize(uint32_t type) {
  static constexpr int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? sizes[type] : 0;
}

// Only the byte order mark is judged here; the identifier is handed back unchecked. On false the
// outputs keep what they had. The stream moves past the bytes read.
bool ReadTiffHeader(rtl::TStream& stream, bool& littleEndian, uint16_t& identifier, uint32_t& firstOffset) {
  uint8_t h[8];
  int64_t got = 0;
  try {
    got = stream.Read(h, 8);
  } catch (...) {
    return false;
  }
  if (got != 8) return false;
  if (h[0] == 'I' && h[1] == 'I') {
    littleEndian = true;
    identifier = rtl::LeU16(h + 2);
    firstOffset = rtl::LeU32(h + 4);
    return true;
  }
  if (h[0] == 'M' && h[1] == 'M') {
    littleEndian = false;
    identifier = rtl::BeU16(h + 2);
    firstOffset = rtl::BeU32(h + 4);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- reading

uint16_t TTiffDirectory::U16(const uint8_t* p) const { return rtl::U16In(p, LittleEndian); }

uint32_t TTiffDirectory::U32(const uint8_t* p) const { return rtl::U32In(p, LittleEndian); }

// All or nothing: a range reaching past the end is refused before the stream moves. The end is
// tested by subtraction, so a huge count cannot overflow the sum. Exceptions of the stream become
// false, which lets the getters fall back instead of raising.
bool TTiffDirectory::ReadAt(int64_t offset, void* to, int64_t count) const {
  if (!Stream || offset < 0 || count < 0) return false;
  try {
    const int64_t at = Base + offset;
    if (at < 0 || at > Stream->Size() || count > Stream->Size() - at) return false;
    Stream->SetPosition(at);
    return Stream->Read(to, count) == count;
  } catch (...) {
    return false;
  }
}

// With offset 8 and 3 entries, the entries are read from 10 and the link to the next directory
// from 46. A link that cannot be read is no failure: NextOffset stays 0, which ends the chain.
bool TTiffDirectory::Load(uint32_t offset) {
  Entries.clear();
  NextOffset = 0;
  uint8_t c[2];
  if (!ReadAt(offset, c, 2)) return false;
  const uint16_t count = U16(c);
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 12);
  if (!raw.empty() && !ReadAt(static_cast<int64_t>(offset) + 2, raw.data(), static_cast<int64_t>(raw.size())))
    return false;
  SetEntries(raw.data(), count);
  uint8_t n[4];
  if (ReadAt(static_cast<int64_t>(offset) + 2 + static_cast<int64_t>(raw.size()), n, 4)) NextOffset = U32(n);
  return true;
}

// `data` must hold 12 bytes for each of the `count` entries; callers make sure of that beforehand.
// Entries keep their order and repeated tags are kept too.
void TTiffDirectory::SetEntries(const uint8_t* data, int32_t count) {
  Entries.clear();
  RefusedTags.clear();
  // The stream's size is asked once: on a file it may cost a system call,
  // and a directory of many entries must not cost one per entry.
  int64_t held = -1;
  try {
    if (Stream) held = Stream->Size();
  } catch (...) {
    held = -1;
  }
  Entries.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 12 * static_cast<size_t>(i);
    TTiffEntry e;
    e.Tag = U16(p);
    e.Type = U16(p + 2);
    e.Count = U32(p + 4);
    // Copied undecoded, because the four bytes are either the values themselves or an offset, and
    // the byte order to apply depends on the type.
    std::memcpy(e.Value, p + 8, 4);
    // A count is checked against the bytes the stream holds before anything
    // loops over it: a few hundred bytes may claim billions of values.
    const int64_t size = ValueSize(e);
    // With Base 0, an offset of 1000 and 500 bytes of values, a stream of 1400 bytes refuses the
    // entry. Without a known size (-1) only entries whose values fit in the four bytes are kept.
    if (size > 4 && (held < 0 || Base + static_cast<int64_t>(FieldLong(e)) + size > held)) {
      RefusedTags.push_back(e.Tag);
      continue;
    }
    Entries.push_back(e);
  }
}

// Tells a tag that was present but dropped for its bad range from one that the directory did not
// have; Find answers null for both.
bool TTiffDirectory::Refused(uint16_t tag) const {
  return std::find(RefusedTags.begin(), RefusedTags.end(), tag) != RefusedTags.end();
}

// The first of several entries with the same tag wins. The pointer goes into Entries and is
// invalid once the directory is loaded or set again.
const TTiffEntry* TTiffDirectory::Find(uint16_t tag) const {
  for (const TTiffEntry& e : Entries)
    if (e.Tag == tag) return &e;
  return nullptr;
}

int64_t TTiffDirectory::ValueSize(const TTiffEntry& e) const {
  return static_cast<int64_t>(e.Count) * TiffTypeSize(e.Type);
}

// An offset only when ValueSize is above 4; otherwise these bytes are the values and the number
// means nothing as a position.
uint32_t TTiffDirectory::FieldLong(const TTiffEntry& e) const { return U32(e.Value); }

int64_t TTiffDirectory::ValueOffset(const TTiffEntry& e) const {
  // -1: the values stand in the entry itself.
  return ValueSize(e) <= 4 ? -1 : static_cast<int64_t>(FieldLong(e));
}

namespace {

// Text, rationals and floating-point types are left out, so the integer getters treat them as if
// the tag were missing.
bool WholeNumberType(uint16_t type) {
  return type == tiffByte || type == tiffShort || type == tiffLong || type == tiffSByte || type == tiffSShort ||
         type == tiffSLong || type == tiffUndefined;
}

}  // namespace

int32_t TTiffDirectory::WholeNumberAt(const uint8_t* b, uint16_t type) const {
  switch (type) {
    case tiffSByte: return static_cast<int8_t>(b[0]);
    case tiffByte:
    case tiffUndefined: return b[0];
    case tiffShort: return U16(b);
    case tiffSShort: return static_cast<int16_t>(U16(b));
    // Callers let only whole number types through, so the two long types arrive here. An unsigned
    // long above 2147483647 turns negative: 0xFFFFFFFF gives -1.
    default: return static_cast<int32_t>(U32(b));
  }
}

int32_t TTiffDirectory::GetElement(uint16_t tag, uint32_t i) const {
  const TTiffEntry* e = Find(tag);
  if (!e || i >= e->Count || !WholeNumberType(e->Type)) return 0;
  const int32_t size = TiffTypeSize(e->Type);
  uint8_t b[4]{};
  if (ValueSize(*e) <= 4) {
    // For two shorts held in the entry, element 1 is taken from bytes 2 and 3.
    std::memcpy(b, e->Value + static_cast<size_t>(size) * i, static_cast<size_t>(size));
  } else if (!ReadAt(static_cast<int64_t>(FieldLong(*e)) + static_cast<int64_t>(size) * i, b, size)) {
    return 0;
  }
  return WholeNumberAt(b, e->Type);
}

// The fallback covers a missing tag, a zero count and an unsuitable type. A value whose read fails
// comes back as 0, as GetElement gives it.
int32_t TTiffDirectory::GetInteger(uint16_t tag, int32_t fallback) const {
  const TTiffEntry* e = Find(tag);
  if (!e || e->Count == 0 || !WholeNumberType(e->Type)) return fallback;
  return GetElement(tag, 0);
}

std::vector<int32_t> TTiffDirectory::GetIntegers(uint16_t tag) const {
  std::vector<int32_t> out;
  const TTiffEntry* e = Find(tag);
  if (!e || !WholeNumberType(e->Type)) return out;
  // One read of what the stream holds, not one per value.
  const std::vector<uint8_t> bytes = GetBytes(tag);
  // Cannot be 0, since the whole number types take 1, 2 or 4 bytes; the division and the loop
  // below rely on it.
  const auto size = static_cast<size_t>(TiffTypeSize(e->Type));
  out.reserve(bytes.size() / size);
  for (size_t at = 0; at + size <= bytes.size(); at += size) out.push_back(WholeNumberAt(bytes.data() + at, e->Type));
  return out;
}

// The fallback stands for a missing tag, an unsuitable type or a failed read, while an index past
// the count gives 0. Whole numbers are accepted as well, because writers may store such a value
// either way.
double TTiffDirectory::GetRational(uint16_t tag, double fallback, uint32_t i) const {
  const TTiffEntry* e = Find(tag);
  if (!e) return fallback;
  if (i >= e->Count) return 0;
  if (WholeNumberType(e->Type)) return GetElement(tag, i);
  const int32_t size = TiffTypeSize(e->Type);
  if (size == 0) return fallback;
  uint8_t b[8]{};
  if (ValueSize(*e) <= 4)
    std::memcpy(b, e->Value + static_cast<size_t>(size) * i, static_cast<size_t>(size));
  else if (!ReadAt(static_cast<int64_t>(FieldLong(*e)) + static_cast<int64_t>(size) * i, b, size))
    return fallback;
  switch (e->Type) {
    case tiffRational: {
      const uint32_t num = U32(b), den = U32(b + 4);
      // A zero denominator counts as 1, so 72/0 gives 72 and not infinity.
      return static_cast<double>(num) / (den == 0 ? 1.0 : static_cast<double>(den));
    }
    case tiffSRational: {
      const auto num = static_cast<int32_t>(U32(b)), den = static_cast<int32_t>(U32(b + 4));
      return static_cast<double>(num) / (den == 0 ? 1.0 : static_cast<double>(den));
    }
    case tiffFloat: {
      const uint32_t bits = U32(b);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case tiffDouble: {
      // The two halves are decoded separately: the high word comes second in a little-endian file
      // and first in a big-endian one.
      const uint64_t hi = U32(LittleEndian ? b + 4 : b), lo = U32(LittleEndian ? b : b + 4);
      const uint64_t bits = hi << 32 | lo;
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default: return fallback;
  }
}

std::vector<uint8_t> TTiffDirectory::GetRange(uint32_t offset, uint32_t count) const {
  try {
    // Compared before the vector is allocated, so that a false count of up to 4 GB does not claim
    // that memory.
    if (!Stream || count > Stream->Size()) return {};
  } catch (...) {
    return {};
  }
  std::vector<uint8_t> out(count);
  if (!ReadAt(offset, out.data(), count)) return {};
  return out;
}

std::vector<uint8_t> TTiffDirectory::GetBytes(uint16_t tag) const {
  const TTiffEntry* e = Find(tag);
  if (!e) return {};
  return GetBytes(*e);
}

// The bytes keep the file's order; callers must swap multi-byte values themselves. An empty result
// means either no values or a failed read, which a comparison with ValueSize tells apart.
std::vector<uint8_t> TTiffDirectory::GetBytes(const TTiffEntry& e) const {
  const int64_t size = ValueSize(e);
  if (size <= 4) return std::vector<uint8_t>(e.Value, e.Value + size);
  std::vector<uint8_t> out;
  try {
    // A count larger than the stream cannot be real.
    if (!Stream || size > Stream->Size()) return {};
  } catch (...) {
    return {};
  }
  out.resize(static_cast<size_t>(size));
  if (!ReadAt(FieldLong(e), out.data(), size)) return {};
  return out;
}

bool TTiffDirectory::GetString(uint16_t tag, String& out) const {
  const TTiffEntry* e = Find(tag);
  // The entry's type is not looked at: its bytes are taken as characters up to the first zero. The
  // limit on the count keeps a damaged entry from producing a giant string.
  if (!e || e->Count > 0xFFFFF) return false;
  const std::vector<uint8_t> bytes = GetBytes(tag);
  if (bytes.empty() && e->Count > 0) return false;
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const void* nul = std::memchr(begin, 0, bytes.size());
  out.assign(begin, nul ? static_cast<const char*>(nul) : begin + bytes.size());
  return true;
}

rtl::WideString TTiffDirectory::GetWideString(uint16_t tag) const {
  const std::vector<uint8_t> bytes = GetBytes(tag);
  rtl::WideString out;
  // Units are read as little-endian whatever the directory's order. This fits AddWide, which
  // stores the text as single bytes that no order conversion touches. An odd last byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = rtl::LeU16(&bytes[i]);
    if (c == 0) break;
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------- writing

int32_t TiffRationalOf(double value, int32_t& denominator) {
  // Starts with six decimals and gives them up while the numerator would not fit: 0.5 becomes
  // 500000/1000000, but 3000 would need 3000000000 and becomes 300000000/100000. Values too large
  // even for denominator 1 are clamped.
  denominator = 1000000;
  while (denominator > 1 && std::fabs(value * denominator) > 2147483640.0) denominator /= 10;
  const double n = std::nearbyint(value * denominator);
  return static_cast<int32_t>(std::clamp(n, -2147483647.0, 2147483647.0));
}

namespace {

void PutTiff16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  PutTiff16(b, v & 0xFFFF);
  PutTiff16(b, v >> 16);
}

// Moves the out-of-line offsets of a self-contained directory by `by`.
void RelocateBlock(uint8_t* block, size_t size, uint32_t by) {
  if (size < 2) return;
  const size_t count = rtl::LeU16(block);
  // The second condition stops at the last entry the block holds completely, whatever count it
  // claims.
  for (size_t i = 0; i < count && 2 + 12 * (i + 1) <= size; ++i) {
    uint8_t* e = block + 2 + 12 * i;
    const uint32_t type = rtl::LeU16(e + 2);
    const uint64_t n = rtl::LeU32(e + 4);
    // Values of up to four bytes stand in the entry, and adding to them would corrupt data, not
    // move an offset.
    if (n * static_cast<uint64_t>(TiffTypeSize(type)) <= 4) continue;
    rtl::PutLe32(e + 8, rtl::LeU32(e + 8) + by);
  }
}

}  // namespace

// Erasing first makes a later call replace what the tag had, including repeated entries brought in
// by AddEntriesOf.
TTiffDirWriter::Item& TTiffDirWriter::Put(uint16_t tag) {
  entries_.erase(tag);
  return entries_.emplace(tag, Item{})->second;
}

void TTiffDirWriter::AddShort(uint16_t tag, int32_t value) { AddShorts(tag, {value}); }

void TTiffDirWriter::AddShorts(uint16_t tag, const std::vector<int32_t>& values) {
  Item& it = Put(tag);
  it = {tiffShort, static_cast<uint32_t>(values.size()), {}};
  for (int32_t v : values) PutTiff16(it.bytes, static_cast<uint32_t>(v));
}

void TTiffDirWriter::AddLong(uint16_t tag, uint32_t value) {
  Item& it = Put(tag);
  it = {tiffLong, 1, {}};
  Put32(it.bytes, value);
}

void TTiffDirWriter::AddRationals(uint16_t tag, const double* values, int32_t count) {
  Item& it = Put(tag);
  it = {tiffRational, static_cast<uint32_t>(count), {}};
  for (int32_t i = 0; i < count; ++i) {
    int32_t den = 1;
    // Unsigned: a negative value has no place here and becomes 0.
    const int32_t num = values[i] > 0 ? TiffRationalOf(values[i], den) : 0;
    Put32(it.bytes, static_cast<uint32_t>(num));
    Put32(it.bytes, static_cast<uint32_t>(den));
  }
}

void TTiffDirWriter::AddRational(uint16_t tag, double value) { AddRationals(tag, &value, 1); }

void TTiffDirWriter::AddSRational(uint16_t tag, double value) {
  Item& it = Put(tag);
  it = {tiffSRational, 1, {}};
  int32_t den = 1;
  const int32_t num = TiffRationalOf(value, den);
  Put32(it.bytes, static_cast<uint32_t>(num));
  Put32(it.bytes, static_cast<uint32_t>(den));
}

// An empty text returns before Put, so an entry already made for the tag stays. The count includes
// the closing zero.
void TTiffDirWriter::AddAscii(uint16_t tag, const String& text) {
  if (text.empty()) return;
  Item& it = Put(tag);
  it = {tiffAscii, static_cast<uint32_t>(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
  it.bytes.push_back(0);
}

// Stored as given: the bytes must already be little-endian and their number must match `count`
// times the type's size, because Write chooses the layout by the bytes and records the count
// unchecked.
void TTiffDirWriter::AddRaw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& bytes) {
  Put(tag) = {type, count, bytes};
}

void TTiffDirWriter::AddWide(uint16_t tag, const rtl::WideString& text) {
  if (text.empty()) return;
  Item& it = Put(tag);
  it = {tiffByte, 0, {}};
  for (char16_t c : text) PutTiff16(it.bytes, c);
  PutTiff16(it.bytes, 0);
  // The count is in bytes, not characters, and includes the terminator: "ab" gives 6.
  it.count = static_cast<uint32_t>(it.bytes.size());
}

void TTiffDirWriter::AddTagsBlock(uint16_t tag, const TIKTagsHandler& tags) {
  // A maker note below one entry's worth of bytes carries nothing.
  if (tags.Data.Size() < 12) return;
  Item& it = Put(tag);
  // The closing true asks Write to relocate the block, whose offsets count from its own start and
  // would point elsewhere in the file.
  it = {tiffUndefined, static_cast<uint32_t>(tags.Data.Size()),
        std::vector<uint8_t>(tags.Data.Memory(), tags.Data.Memory() + tags.Data.Size()), true};
}

void TTiffDirWriter::AddEntriesOf(const TIKTagsHandler& tags) {
  // Entry for entry, a tag named twice included, each with its own values:
  // the copy says what the directory said.
  for (const TTiffEntry& e : tags.Directory.Entries) {
    std::vector<uint8_t> bytes = tags.Directory.GetBytes(e);
    // Values that could not be read in full drop the entry. The others are copied without
    // swapping, so the source directory must be little-endian.
    if (static_cast<int64_t>(bytes.size()) != tags.Directory.ValueSize(e)) continue;
    // Added directly and not through Put, which would erase an earlier entry with the same tag.
    entries_.emplace(e.Tag, Item{e.Type, e.Count, std::move(bytes)});
  }
}

uint32_t TTiffDirWriter::Write(rtl::TStream& stream, int64_t base, uint32_t next) {
  // Directories start at an even offset from `base`, so one zero byte is written first when
  // needed.
  if ((stream.Position() - base) & 1) {
    const uint8_t zero = 0;
    stream.WriteBuffer(&zero, 1);
  }
  const int64_t start = stream.Position();
  // The number of entries fixes where long values begin: a directory at offset 8 with 2 entries
  // puts them at 8 + 2 + 24 + 4 = 38. Entries must not be added after this point.
  const auto count = static_cast<uint32_t>(entries_.size());
  std::vector<uint8_t> dir, values;
  PutTiff16(dir, count);
  // Long values follow the directory and its link, each at an even offset.
  uint32_t valueAt = static_cast<uint32_t>(start - base) + 2 + 12 * count + 4;
  valuePositions_.clear();
  for (auto& [tag, it] : entries_) {
    PutTiff16(dir, tag);
    PutTiff16(dir, it.type);
    Put32(dir, it.count);
    // At this moment `dir` ends just before the four-byte value field, so this is the field's
    // absolute stream position, not counted from `base`. It allows a value or offset to be patched
    // later.
    valuePositions_.emplace(tag, start + static_cast<int64_t>(dir.size()));
    if (it.bytes.size() <= 4) {
      // Short values are padded on the right, so the short 5 is stored as 05 00 00 00.
      std::vector<uint8_t> field = it.bytes;
      field.resize(4, 0);
      dir.insert(dir.end(), field.begin(), field.end());
    } else {
      const uint32_t landsAt = valueAt + static_cast<uint32_t>(values.size());
      Put32(dir, landsAt);
      const size_t from = values.size();
      values.insert(values.end(), it.bytes.begin(), it.bytes.end());
      // Done on the copy in `values`, leaving the item's bytes as they were; moving those would
      // add the shift again at the next Write. A block landing at 500 turns its inner offset 30
      // into 530.
      if (it.relocate) RelocateBlock(values.data() + from, it.bytes.size(), landsAt);
      if (values.size() & 1) values.push_back(0);
    }
  }
  nextLinkPosition_ = start + static_cast<int64_t>(dir.size());
  Put32(dir, next);
  stream.WriteBuffer(dir.data(), static_cast<int64_t>(dir.size()));
  if (!values.empty()) stream.WriteBuffer(values.data(), static_cast<int64_t>(values.size()));
  return static_cast<uint32_t>(start - base);
}

// Refers to the last Write; -1 when that wrote no such tag.
int64_t TTiffDirWriter::ValuePosition(uint16_t tag) const {
  const auto it = valuePositions_.find(tag);
  return it == valuePositions_.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- tags handler

void TIKTagsHandler::ParseTags() {
  // Directory describes the bytes in Data, so each method here that changes Data calls this
  // afterwards. Data shorter than a count leaves it empty.
  Directory.Entries.clear();
  Directory.NextOffset = 0;
  if (Data.Size() < 2) return;
  const uint8_t* p = Data.Memory();
  const int32_t count = rtl::LeU16(p);
  // Only the entries that Data really holds.
  const int32_t fits = static_cast<int32_t>((Data.Size() - 2) / 12);
  Directory.SetEntries(p + 2, std::min(count, fits));
}

void TIKTagsHandler::Clear() {
  Data.Clear();
  ParseTags();
}

// The entries are not copied but parsed again from this object's own bytes.
void TIKTagsHandler::Assign(const TIKTagsHandler& source) {
  Data.Clear();
  if (source.Data.Size() > 0) Data.WriteBuffer(source.Data.Memory(), source.Data.Size());
  Data.SetPosition(0);
  ParseTags();
}

namespace {

// The byte size of the units a type's values swap by.
int32_t SwapUnit(uint16_t type) {
  // Rationals swap as two units of 4. Reversing all 8 bytes would also exchange numerator and
  // denominator.
  switch (type) {
    case tiffShort:
    case tiffSShort: return 2;
    case tiffDouble: return 8;
    case tiffLong:
    case tiffSLong:
    case tiffRational:
    case tiffSRational:
    case tiffFloat: return 4;
    default: return 1;
  }
}

void ToLittleEndian(std::vector<uint8_t>& bytes, uint16_t type, bool fromLittle) {
  const size_t unit = static_cast<size_t>(SwapUnit(type));
  if (fromLittle || unit == 1) return;
  for (size_t i = 0; i + unit <= bytes.size(); i += unit)
    std::reverse(bytes.begin() + static_cast<ptrdiff_t>(i), bytes.begin() + static_cast<ptrdiff_t>(i + unit));
}

// Lays the entries of `dir` out as a self-contained little-endian directory.
void BuildSelfContained(const TTiffDirectory& dir, rtl::TMemoryStream& data) {
  // Entries are gathered before anything is laid out, because the offsets depend on how many
  // survive: unknown types and unreadable values are dropped.
  std::vector<TTiffEntry> kept;
  std::vector<std::vector<uint8_t>> values;
  for (const TTiffEntry& e : dir.Entries) {
    if (e.Type < 1 || e.Type > 12) continue;
    const int64_t size = dir.ValueSize(e);
    std::vector<uint8_t> v;
    if (size <= 4) {
      v.assign(e.Value, e.Value + size);
    } else {
      v = dir.GetBytes(e);
      if (static_cast<int64_t>(v.size()) != size) continue;
    }
    // The swap is applied to the copied values only; the kept entry still has its original field,
    // of which just tag, type and count are used below.
    ToLittleEndian(v, e.Type, dir.LittleEndian);
    kept.push_back(e);
    values.push_back(std::move(v));
  }
  std::vector<uint8_t> out;
  PutTiff16(out, static_cast<uint32_t>(kept.size()));
  // No link to a next directory follows the entries, so with 3 of them the long values start at
  // 38. ParseTags reads the result without expecting a link.
  uint32_t at = 2 + 12 * static_cast<uint32_t>(kept.size());
  std::vector<uint8_t> tail;
  for (size_t i = 0; i < kept.size(); ++i) {
    PutTiff16(out, kept[i].Tag);
    PutTiff16(out, kept[i].Type);
    Put32(out, kept[i].Count);
    if (values[i].size() <= 4) {
      std::vector<uint8_t> field = values[i];
      field.resize(4, 0);
      out.insert(out.end(), field.begin(), field.end());
    } else {
      Put32(out, at + static_cast<uint32_t>(tail.size()));
      tail.insert(tail.end(), values[i].begin(), values[i].end());
    }
  }
  out.insert(out.end(), tail.begin(), tail.end());
  data.Clear();
  data.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  data.SetPosition(0);
}

}  // namespace

// Clears first, so a failure leaves the handler empty and not with its former tags. Directories of
// more than 256 entries are refused.
bool TIKTagsHandler::LoadFrom(const TTiffDirectory& source, uint32_t offset) {
  Clear();
  TTiffDirectory dir(source.Stream, source.LittleEndian, source.Base);
  if (!dir.Load(offset) || dir.Entries.size() > 256) return false;
  BuildSelfContained(dir, Data);
  ParseTags();
  return true;
}

bool TIKTagsHandler::LoadFromTagData(const TTiffDirectory& source, const std::vector<uint8_t>& bytes) {
  Clear();
  if (bytes.size() < 2) return false;
  const uint32_t count = rtl::U16In(bytes.data(), source.LittleEndian);
  if (count == 0 || count > 256 || bytes.size() < 2 + 12 * static_cast<size_t>(count)) return false;
  // The entries come from `bytes`, but their offsets still refer to the source's stream and base,
  // so long values are fetched from there.
  TTiffDirectory dir(source.Stream, source.LittleEndian, source.Base);
  dir.SetEntries(bytes.data() + 2, static_cast<int32_t>(count));
  BuildSelfContained(dir, Data);
  ParseTags();
  return true;
}

// Fills in a value known only after the directory was written, such as a link or a data offset.
// The position is put back, so writing can continue where it was; the value is stored
// little-endian.
void TiffPatchLong(rtl::TStream& stream, int64_t position, uint32_t value) {
  const int64_t back = stream.Position();
  std::vector<uint8_t> b;
  Put32(b, value);
  stream.SetPosition(position);
  stream.WriteBuffer(b.data(), 4);
  stream.SetPosition(back);
}

}  // namespace imaging
