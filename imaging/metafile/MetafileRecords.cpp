// The walk over an enhanced metafile's records that comes before the
// converter sees them (MetafileRecords.h), with what it keeps of the device
// context along the way: the logical palettes, for bitmaps whose colours
// are indices into the one chosen.
#include "imaging/metafile/MetafileRecords.h"

#include <map>
#include <memory>
#include <set>

#include "imaging/metafile/MetafileBitmaps.h"
#include "imaging/metafile/MetafileFormat.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging::metafile {

namespace {

constexpr auto RecU16 = rtl::LeU16;
constexpr auto RecU32 = rtl::LeU32;

// Replaces the markup characters of `count` characters of `width` bytes
// each at `at` (when they lie in the record) by spaces.
void Unmark(uint8_t* record, uint32_t recordSize, uint64_t at, uint64_t count, int width) {
  if (at > recordSize || count > (recordSize - at) / width) return;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* c = record + at + i * width;
    const uint32_t ch = width == 2 ? RecU16(c) : c[0];
    if (ch == '<' || ch == '>' || ch == '&' || ch == '"' || ch == '\'') {
      c[0] = ' ';
      if (width == 2) c[1] = 0;
    }
  }
}

enum : uint32_t {
  kEof = 14,
  kSaveContext = 33,
  kRestoreContext = 34,
  kDeleteObject = 40,
  kSelectPalette = 48,
  kCreatePalette = 49,
  kSetPaletteEntries = 50,
  kResizePalette = 51,
};
constexpr uint32_t kDefaultPaletteObject = 0x8000000Fu;
// Bounds on what a crafted file makes the walk keep: the entries of all
// its palettes together, and the contexts saved.
constexpr size_t kMaxPaletteEntries = size_t{1} << 22;
constexpr size_t kMaxSavedContexts = 65536;

using TPalette = std::shared_ptr<std::vector<uint8_t>>;  // blue, green, red

// The palettes a metafile makes and the one its device context has chosen,
// as the records change them.
class TPalettes {
public:
  TPalettes() : chosen_(std::make_shared<std::vector<uint8_t>>(DefaultPalette())), default_(chosen_) {}

  const std::vector<uint8_t>* Chosen() const { return chosen_.get(); }

  void Record(uint32_t type, const uint8_t* r, uint32_t length) {
    switch (type) {
      case kCreatePalette: {
        if (length < 16) return;
        const uint32_t count = RecU16(r + 14);
        if (16 + uint64_t{count} * 4 > length || !Take(count)) return;
        auto palette = std::make_shared<std::vector<uint8_t>>();
        for (uint32_t i = 0; i < count; ++i)
          palette->insert(palette->end(), {r[18 + 4 * i], r[17 + 4 * i], r[16 + 4 * i]});
        Forget(RecU32(r + 8));
        objects_[RecU32(r + 8)] = palette;
        return;
      }
      case kSetPaletteEntries: {
        if (length < 20) return;
        const auto found = objects_.find(RecU32(r + 8));
        const uint32_t first = RecU32(r + 12), count = RecU32(r + 16);
        if (found == objects_.end() || 20 + uint64_t{count} * 4 > length) return;
        std::vector<uint8_t>& entries = *found->second;
        for (uint64_t i = 0; i < count && (first + i) * 3 + 3 <= entries.size(); ++i) {
          uint8_t* to = entries.data() + (first + i) * 3;
          to[0] = r[22 + 4 * i];
          to[1] = r[21 + 4 * i];
          to[2] = r[20 + 4 * i];
        }
        return;
      }
      case kResizePalette: {
        if (length < 16) return;
        const auto found = objects_.find(RecU32(r + 8));
        const uint32_t count = RecU32(r + 12);
        if (found == objects_.end() || count > 65536) return;
        const size_t now = found->second->size() / 3;
        if (count > now && !Take(count - now)) return;
        // New entries are black.
        found->second->resize(size_t{count} * 3, 0);
        return;
      }
      case kSelectPalette: {
        if (length < 12) return;
        const uint32_t object = RecU32(r + 8);
        if (object == kDefaultPaletteObject) {
          chosen_ = default_;
        } else if (const auto found = objects_.find(object); found != objects_.end()) {
          chosen_ = found->second;
        }
        return;
      }
      case kDeleteObject:
        if (length >= 12) Forget(RecU32(r + 8));
        return;
      case kSaveContext:
        if (saved_.size() < kMaxSavedContexts) saved_.push_back(chosen_);
        return;
      case kRestoreContext: {
        if (length < 12) return;
        // Counted back from the last saved when negative, else the saved
        // context of that number.
        const int32_t which = static_cast<int32_t>(RecU32(r + 8));
        const int64_t depth = static_cast<int64_t>(saved_.size());
        const int64_t keep = which < 0 ? depth + which : int64_t{which} - 1;
        if (keep < 0 || keep >= depth) return;
        chosen_ = saved_[static_cast<size_t>(keep)];
        saved_.resize(static_cast<size_t>(keep));
        return;
      }
      default: return;
    }
  }

private:
  bool Take(size_t entries) {
    if (entries > kMaxPaletteEntries - entriesKept_) return false;
    entriesKept_ += entries;
    return true;
  }
  // A palette chosen or saved stays with the context that holds it.
  void Forget(uint32_t object) { objects_.erase(object); }

  TPalette chosen_, default_;
  std::map<uint32_t, TPalette> objects_;
  std::vector<TPalette> saved_;
  size_t entriesKept_ = 0;
};

// The brushes made of bitmaps, put in the converter's terms: each pattern
// brush as one of plain rows; a monochrome one in the text and background
// colours of the context where it is chosen, made again whenever they
// change while it is chosen (the converter takes the colours of the
// bitmap's table).
class TPatternBrushes {
public:
  enum : uint32_t {
    kSelectObject = 37,
    kCreateBrush = 39,
    kSetTextColour = 24,
    kSetBackColour = 25,
  };

  // The records the walk puts before the record of `type` and after it;
  // false when the record itself is to be left out.
  bool Record(uint32_t type, const uint8_t* r, uint32_t length, size_t& budget, const TBitmapContext& context,
              std::vector<uint8_t>& before, std::vector<uint8_t>& after) {
    switch (type) {
      case kCreateMonoBrush:
      case kCreateDibPatternBrush: {
        if (length < 12) return false;
        const uint32_t object = RecU32(r + 8);
        Forget(object);
        if (!AppendPlainPatternBrush(r, length, state_.text, state_.back, budget, context, before)) return false;
        brushes_.insert(object);
        if (type == kCreateMonoBrush && length <= kMaxMonoBytes - monoBytes_) {
          monoBytes_ += length;
          mono_[object].assign(r, r + length);
        }
        return false;
      }
      case kCreateBrush:
        if (length >= 12) {
          Forget(RecU32(r + 8));
          brushes_.insert(RecU32(r + 8));
        }
        return true;
      case kSelectObject: {
        if (length < 12) return true;
        const uint32_t object = RecU32(r + 8);
        const bool stockBrush = object >= 0x80000000u && (object <= 0x80000005u || object == 0x80000012u);
        if (!stockBrush && !brushes_.count(object)) return true;
        state_.brush = object;
        Remake(context, budget, before, false);
        return true;
      }
      case kSetTextColour:
      case kSetBackColour:
        if (length < 12) return true;
        (type == kSetTextColour ? state_.text : state_.back) = RecU32(r + 8) & 0xFFFFFFu;
        Remake(context, budget, after, true);
        return true;
      case kSaveContext:
        if (saved_.size() < kMaxSavedContexts) saved_.push_back(state_);
        return true;
      case kRestoreContext: {
        if (length < 12) return true;
        const int32_t which = static_cast<int32_t>(RecU32(r + 8));
        const int64_t depth = static_cast<int64_t>(saved_.size());
        const int64_t keep = which < 0 ? depth + which : int64_t{which} - 1;
        if (keep < 0 || keep >= depth) return true;
        state_ = saved_[static_cast<size_t>(keep)];
        saved_.resize(static_cast<size_t>(keep));
        Remake(context, budget, after, true);
        return true;
      }
      case kDeleteObject:
        if (length >= 12) Forget(RecU32(r + 8));
        return true;
      default: return true;
    }
  }

private:
  // The monochrome brush chosen made again in the colours now, and chosen
  // again when `choose`.
  void Remake(const TBitmapContext& context, size_t& budget, std::vector<uint8_t>& out, bool choose) {
    const auto found = mono_.find(state_.brush);
    if (found == mono_.end()) return;
    const std::vector<uint8_t>& r = found->second;
    if (!AppendPlainPatternBrush(r.data(), static_cast<uint32_t>(r.size()), state_.text, state_.back, budget, context,
                                 out) ||
        !choose)
      return;
    const size_t at = out.size();
    out.resize(at + 12);
    rtl::PutLe32(out.data() + at, kSelectObject);
    rtl::PutLe32(out.data() + at + 4, 12);
    rtl::PutLe32(out.data() + at + 8, state_.brush);
  }
  void Forget(uint32_t object) {
    brushes_.erase(object);
    if (const auto found = mono_.find(object); found != mono_.end()) {
      monoBytes_ -= found->second.size();
      mono_.erase(found);
    }
  }

  static constexpr size_t kMaxMonoBytes = size_t{16} << 20;
  struct TState {
    uint32_t text = 0, back = 0xFFFFFF;  // black on white
    uint32_t brush = 0x80000000u;        // the stock white brush
  };
  TState state_;
  std::vector<TState> saved_;
  std::set<uint32_t> brushes_;
  std::map<uint32_t, std::vector<uint8_t>> mono_;
  size_t monoBytes_ = 0;
};

// Whether every record from `at` lies in the file, is at least 8 bytes
// long and a multiple of 4, up to an end-of-file record. Nothing is made
// of any record before the whole file passes: a broken record anywhere
// refuses the file before a bitmap is expanded.
bool RecordsWellFormed(const uint8_t* data, size_t size, size_t at) {
  for (;;) {
    if (size - at < 8) return false;
    const uint32_t type = RecU32(data + at), length = RecU32(data + at + 4);
    // A record shorter than its own type and length would be read again and
    // again by the converter.
    if (length < 8 || length % 4 || length > size - at) return false;
    if (type == kEof) return true;
    at += length;
  }
}

}  // namespace

std::vector<uint8_t> CheckedEnhancedRecords(const uint8_t* data, size_t size, int32_t largestSide) {
  THeaderInfo info;
  if (!ReadHeader(data, size, info) || info.Kind != TKind::Enhanced) return {};
  const uint32_t headerSize = RecU32(data + 4);
  if (headerSize < 88 || headerSize % 4 || headerSize > size) return {};
  if (!RecordsWellFormed(data, size, headerSize)) return {};
  std::vector<uint8_t> out(data, data + headerSize);
  // The converter reads the header's description (characters of two bytes)
  // and pixel format where the header says, as far as it says: in the copy
  // they must lie in the header itself, as each drawing puts other records
  // after it. Either that does not is dropped.
  auto keepWithin = [&](size_t countAt, size_t offsetAt, uint32_t unit) {
    const uint32_t count = RecU32(out.data() + countAt), offset = RecU32(out.data() + offsetAt);
    if (count == 0 || offset < 88 || offset > headerSize || count > (headerSize - offset) / unit) {
      rtl::PutLe32(out.data() + countAt, 0);
      rtl::PutLe32(out.data() + offsetAt, 0);
    }
  };
  keepWithin(64, 68, 2);
  if (headerSize >= 100) keepWithin(88, 92, 1);
  size_t at = headerSize;
  uint32_t records = 1;
  size_t bitmapBudget = kMaxPlainBitmapBytes;
  TPalettes palettes;
  TPatternBrushes brushes;
  std::vector<uint8_t> after;
  TBitmapContext context;
  context.CompositionsLeft = kMaxCompositions;
  context.LargestSide = largestSide;
  // Every record was checked above.
  for (;;) {
    const uint32_t type = RecU32(data + at), length = RecU32(data + at + 4);
    const size_t start = out.size();
    if (CarriesBitmap(type)) {
      // The converter's own bitmap reader reads outside crafted bitmaps:
      // a bitmap this system does not read is left out.
      context.Palette = palettes.Chosen();
      records += AppendPlainBitmapRecord(type, data + at, length, bitmapBudget, context, out);
      at += length;
      continue;
    }
    // The walk's own record never comes from a file.
    if (type == kComposeRecord) {
      at += length;
      continue;
    }
    palettes.Record(type, data + at, length);
    // Brushes made of bitmaps go as plain rows, in front of the record.
    context.Palette = palettes.Chosen();
    after.clear();
    const bool kept = brushes.Record(type, data + at, length, bitmapBudget, context, out, after);
    for (size_t i = start; i + 8 <= out.size(); i += RecU32(out.data() + i + 4)) ++records;
    if (!kept) {
      at += length;
      continue;
    }
    const size_t own = out.size();
    ++records;
    out.insert(out.end(), data + at, data + at + length);
    uint8_t* record = out.data() + own;
    switch (type) {
      case 83:    // text, one byte a character
      case 84: {  // text, two bytes a character
        if (length >= 52) Unmark(record, length, RecU32(record + 48), RecU32(record + 44), type == 84 ? 2 : 1);
        break;
      }
      case 82:  // a font: the face name of 32 characters after the other fields
        if (length >= 12 + 28 + 64) Unmark(record, length, 12 + 28, 32, 2);
        break;
      default: break;
    }
    for (size_t i = 0; i + 8 <= after.size(); i += RecU32(after.data() + i + 4)) ++records;
    out.insert(out.end(), after.begin(), after.end());
    at += length;
    if (type == kEof) break;
  }
  // The header counts what the copy holds.
  rtl::PutLe32(out.data() + 48, static_cast<uint32_t>(out.size()));
  rtl::PutLe32(out.data() + 52, records);
  return out;
}

}  // namespace imaging::metafile
