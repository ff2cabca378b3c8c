/*
 * Holds one raster and keeps its geometry, its storage and its rows in step, whichever of three
 * places the pixels live in. Allocation sets width, height and format, derives the row length and
 * checks it against the thread's cap, then picks a file, memory or platform bitmap, letting the
 * memory threshold swap file and memory. Copying and moving between places go through ScanLine,
 * which hides where a row lies. For a platform bitmap, a cached geometry and row table must be
 * refreshed from it before use, because other code can change it. Large heap blocks of freed
 * pictures pass through a small locked pool shared by the threads.
 */
#include "imaging/core/ikutilsBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

#include "imaging/core/ikutils.h"
#include "platform/rtl/LargePages.h"

namespace imaging {

std::atomic<int64_t> DefaultMemoryThreshold{-1};

namespace {

// 32 MiB, used when the amount of available memory is reported as 0; half of 0 would send every
// non-empty memory raster to a file.
constexpr int64_t kFallbackThreshold = 33554432;

// The platform bitmap depth that holds a format in the ikTBitmap location,
// or pfDevice for a format that location cannot hold.
forms::TPixelFormat TBitmapFormatFor(TIKPixelFormat format) {
  switch (format) {
    case ikMono1: return forms::pf1bit;
    case ikPalette8:
    case ikGray8:
    // Sixteen-bit gray is accepted here although only 8 bits fit: PrepareTBitmap then changes the
    // format to ikGray8 and CopyRowsFrom keeps the high bytes.
    case ikGray16: return forms::pf8bit;
    case ikRGB24: return forms::pf24bit;
    default: return forms::pfDevice;
  }
}

[[noreturn]] void RaiseNotInTBitmap(TIKPixelFormat format) {
  throw EIKError(String(IKPixelFormatInfo(format).Name) + " pixel format not allowed when Location=ikTBitmap");
}

}  // namespace

TIKBitmap::TIKBitmap() : fileBuffer_(std::make_unique<TIKFileBuffer>()) {
  const int64_t preset = DefaultMemoryThreshold.load();
  if (preset != -1) {
    // A preset is taken as it is, so 0 is a real threshold and not a request for the default; only
    // -1 means unset.
    memoryThreshold_ = preset;
  } else {
    const int64_t available = AvailablePhysicalMemory();
    memoryThreshold_ = available != 0 ? available / 2 : kFallbackThreshold;
  }
}

TIKBitmap::~TIKBitmap() { FreeImage(true); }

std::unique_ptr<TIKBitmap> TIKBitmap::CreateAsAlpha(int32_t width, int32_t height, TIKLocation location) {
  auto plane = std::make_unique<TIKBitmap>();
  plane->isAlphaPlane_ = true;
  // A plane is read and written as plain 8-bit rows, so it never follows its owner into a platform
  // bitmap.
  plane->location_ = location == ikTBitmap ? ikMemory : location;
  plane->Allocate(width, height, ikGray8);
  plane->FillOpaque();
  return plane;
}

// ---- the per-thread cap ----

namespace {
thread_local int64_t rasterCap = MaxRasterSize;
}

// The new cap replaces the outer one and is not combined with it: inside a cap of 1000 bytes, a
// scope of 5000 allows 5000. Negative values become 0. Scopes must end on the thread that opened
// them, in reverse order, because each restores the thread-local value it found.
TIKRasterCap::TIKRasterCap(int64_t bytes) : previous_(rasterCap) {
  rasterCap = std::clamp<int64_t>(bytes, 0, MaxRasterSize);
}
TIKRasterCap::~TIKRasterCap() { rasterCap = previous_; }
int64_t TIKRasterCap::Current() { return rasterCap; }

// ---- geometry ----

void TIKBitmap::SetGeometry(int32_t width, int32_t height, TIKPixelFormat format) {
  const auto& info = IKPixelFormatInfo(format);
  const int64_t row = width > 0 ? BitmapRowLength(width, info.BitCount, rowAlignment_) : 0;
  // The row first: the product of an unchecked row and height can pass
  // even 64 bits.
  const int64_t most = TIKRasterCap::Current();
  // A row that is already too long stands in for the size, so the multiplication is skipped and
  // the check below still fails. Otherwise 64 bits suffice: a row of 300000 bytes times 30000 rows
  // gives 9000000000, which is above 2147483647 and refused. A negative height counts as 0.
  const int64_t size = row <= MaxRasterSize ? row * std::max(height, 0) : row;
  if (row > most || size > most) {
    // The bitmap is emptied before the throw so that no old raster remains beside a refused size;
    // the alpha plane is left to the caller.
    FreeImage(false);
    width_ = height_ = bitCount_ = channelCount_ = rowLength_ = 0;
    throw EIKError("Image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" + info.Name +
                   ") is too large: " +
                   (row > most ? "a row of " + std::to_string(row) + " bytes" : std::to_string(size) + " bytes") +
                   ", at most " + std::to_string(most) + " bytes are allowed");
  }
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  bitCount_ = info.BitCount;
  channelCount_ = info.ChannelCount;
  // The cast cannot lose bits: the row was checked against a cap that is never above 2147483647.
  rowLength_ = static_cast<int32_t>(row);
}

// Reads the cached fields only. For a wrapped bitmap, call a getter such as Width() first, as
// AssignCommon does, or the answer may be out of date.
bool TIKBitmap::IsEmpty() const { return width_ == 0 || height_ == 0 || rowLength_ == 0 || bitCount_ == 0; }

int32_t TIKBitmap::BitCount() {
  // The refresh can change the format, the palette and the row table as well as the bit count, so
  // a getter is not a pure read in this location.
  if (location_ == ikTBitmap) SyncFromTBitmap();
  return bitCount_;
}
int32_t TIKBitmap::Height() {
  if (location_ == ikTBitmap) SyncFromTBitmap();
  return height_;
}
int32_t TIKBitmap::Width() {
  if (location_ == ikTBitmap) SyncFromTBitmap();
  return width_;
}
TIKPixelFormat TIKBitmap::PixelFormat() {
  if (location_ == ikTBitmap) SyncFromTBitmap();
  return pixelFormat_;
}
int32_t TIKBitmap::RowLength() {
  if (location_ == ikTBitmap) SyncFromTBitmap();
  return rowLength_;
}

void* TIKBitmap::ScanLine(int32_t row) {
  switch (location_) {
    // Memory rows are stored bottom-up. With 3 rows of 8 bytes, row 0 starts at offset 16 and row
    // 2 at offset 0. The row number is not checked, here or in the other locations.
    case ikMemory: return bits_ + static_cast<int64_t>(rowLength_) * (height_ - row - 1);
    case ikFile:
      // At most one row is mapped at a time, so the previous address dies here. The file keeps its
      // rows top-down, unlike the memory raster, so row 2 of 8-byte rows lies at offset 16.
      UnmapRow();
      mappedRow_ = fileBuffer_->Map(Access(), static_cast<int64_t>(row) * rowLength_, rowLength_);
      return mappedRow_;
    case ikTBitmap:
      // The caller may have resized or reformatted the wrapped bitmap,
      // which moves its rows; a stale cache would point at freed memory.
      if (platformBitmap_ && (platformBitmap_->Width() != width_ || platformBitmap_->Height() != height_ ||
                              (!rowCache_.empty() && platformBitmap_->ScanLine(0) != rowCache_[0]))) {
        SyncFromTBitmap();
      }
      return rowCache_[row];
  }
  return nullptr;
}

// ---- palette ----

TRGB TIKBitmap::GetPaletteColor(int32_t index) {
  if (index < 0 || index >= paletteLength_ || !palette_) return TRGB{};
  return palette_[index];
}

void TIKBitmap::SetPaletteColor(int32_t index, const TRGB& color) {
  // An index outside the palette is ignored, which also covers formats without a palette, since
  // their length is 0.
  if (index < 0 || index >= paletteLength_ || !palette_) return;
  palette_[index] = color;
  if (location_ == ikTBitmap) PushPaletteToTBitmap();
}

void TIKBitmap::PushPaletteToTBitmap() {
  // A colour table belongs to an 8-bit bitmap only; in other cases there is nothing to push.
  if (!platformBitmap_ || !palette_ || paletteLength_ == 0 || platformBitmap_->PixelFormat() != forms::pf8bit) return;
  std::vector<uint32_t> table(static_cast<size_t>(paletteLength_));
  for (int32_t i = 0; i < paletteLength_; ++i) table[i] = static_cast<uint32_t>(PackRGB(palette_[i]));
  platformBitmap_->SetColorTable(table);
}

// ---- storage ----

void TIKBitmap::UnmapRow() {
  if (!mappedRow_) return;
  void* row = mappedRow_;
  // The pointer is cleared before the call, so a failing Unmap cannot lead to a second attempt on
  // the same row.
  mappedRow_ = nullptr;
  fileBuffer_->Unmap(row);
}

// A block is owned by heapBlock_ or, when pageBlock_ is set, by the page allocator. If neither
// holds, as with a caller's buffer, the pointers are dropped and nothing is freed.
void TIKBitmap::FreeBitsBlock() {
  heapBlock_.reset();
  if (pageBlock_) PageFree(bitsBlock_);
  pageBlock_ = false;
  bitsBlock_ = nullptr;
  bits_ = nullptr;
}

// Leaves pixelFormat_, location_ and the settings as they were, so a following allocation starts
// from the same location. Calling it on an empty bitmap does no harm.
void TIKBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) alpha_.reset();
  palette_.reset();
  paletteLength_ = 0;
  // The file is deleted next, so a row that cannot be written back loses
  // nothing anyone could read.
  mappedRow_ = nullptr;
  try {
    fileBuffer_->Release();
  } catch (const rtl::Exception&) {
  }
  FreeBitsBlock();
  // Deletes only a bitmap made by PrepareTBitmap; a wrapped one is merely forgotten and stays with
  // its owner.
  ownedPlatformBitmap_.reset();
  platformBitmap_ = nullptr;
  rowCache_.clear();
  width_ = height_ = bitCount_ = channelCount_ = rowLength_ = 0;
  full_ = false;
  platformBitmapNotOwned_ = false;
  memoryNotOwned_ = false;
}

void TIKBitmap::Allocate(int32_t width, int32_t height, TIKPixelFormat format) {
  // A caller's wrapped bitmap is kept and resized in place by PrepareTBitmap. FreeImage would drop
  // the pointer, and the new raster would then land in a private bitmap the caller never sees.
  if (!platformBitmapNotOwned_)
    FreeImage(true);
  else
    alpha_.reset();
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  AllocateBitmapStorage();
}

namespace {

// Blocks of freed pictures of many megabytes, kept for the next picture
// of about their size. Such a block comes straight from the kernel and
// goes straight back to it, so each new camera-sized picture would
// otherwise fault in every page afresh, which costs more than decoding
// some formats does; pictures are mostly read one after another at the
// same size. Two blocks at most are kept, and not more than a few
// pictures' worth of memory.
class TSpareBlocks {
public:
  static constexpr size_t kSmallest = size_t{8} << 20;
  static constexpr size_t kMostKept = size_t{192} << 20;

  // A kept block that holds `size` bytes without wasting more than a
  // quarter of it, or nullptr.
  uint8_t* Take(size_t size) {
    if (size < kSmallest) return nullptr;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      // A spare of 40 MiB serves requests from 30 to 40 MiB: at 30 the waste is 10, exactly a
      // quarter, while at 29 it is 11 and the block is passed over.
      if (spares_[i].size >= size && spares_[i].size - size <= spares_[i].size / 4) {
        uint8_t* block = spares_[i].block;
        kept_ -= spares_[i].size;
        // The last entry fills the gap, so the first count_ entries stay in use and the older of
        // two remains at index 0. Ownership of the block passes to the caller.
        spares_[i] = spares_[--count_];
        return block;
      }
    }
    return nullptr;
  }
  // Keeps the block, the oldest giving way to it; false when it is not
  // kept and the caller frees it.
  bool Keep(uint8_t* block, size_t size) {
    if (size < kSmallest || size > kMostKept) return false;
    uint8_t* dropped[2] = {nullptr, nullptr};
    {
      std::lock_guard lock(mutex_);
      size_t n = 0;
      // Drops from the oldest until there is both a free slot and room. With 60 and 100 MiB kept
      // and 100 arriving, the 60 goes for the slot, then 100 + 100 exceeds 192 and the other goes
      // too. The loop ends because a block above the limit was refused at the top.
      while (count_ > 0 && (count_ == spares_.size() || kept_ + size > kMostKept)) {
        dropped[n++] = spares_[0].block;
        kept_ -= spares_[0].size;
        spares_[0] = spares_[1];
        --count_;
      }
      spares_[count_++] = Spare{block, size};
      kept_ += size;
    }
    // Returned to the kernel outside the lock.
    for (uint8_t* d : dropped) std::free(d);
    return true;
  }

  void GiveBack() {
    std::array<Spare, 2> dropped{};
    {
      std::lock_guard lock(mutex_);
      // Only the first count_ are kept; the rest are stale copies.
      for (size_t i = 0; i < count_; ++i) dropped[i] = spares_[i];
      // Emptied under the same lock that copied the entries, so no other thread can take a block
      // that is about to be freed.
      spares_ = {};
      count_ = 0;
      kept_ = 0;
    }
    for (const Spare& d : dropped) std::free(d.block);
  }

private:
  struct Spare {
    uint8_t* block = nullptr;
    size_t size = 0;
  };
  std::mutex mutex_;
  std::array<Spare, 2> spares_{};
  size_t count_ = 0;
  size_t kept_ = 0;
};

// Never destroyed: a picture freed by a static's destructor at exit
// still hands its block back.
TSpareBlocks& SpareBlocks() {
  static auto* spares = new TSpareBlocks;
  return *spares;
}

}  // namespace

void GiveBackSpareBlocks() { SpareBlocks().GiveBack(); }

void TIKBitmap::FreeBlock::operator()(uint8_t* p) const {
  // Falling back to std::free is right only for blocks from the calloc family, so page blocks must
  // never be put in heapBlock_.
  if (p && !SpareBlocks().Keep(p, size)) std::free(p);
}

void TIKBitmap::AllocateBitmapStorage() {
  // An empty size or no format is not an error: the call returns without storage, and ScanLine
  // must not be used afterwards.
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ikNoFormat) return;
  // Comes before any storage is touched, because it may throw and because the size below needs the
  // row length.
  SetGeometry(width_, height_, pixelFormat_);
  if (pixelFormat_ == ikPalette8) {
    palette_ = std::make_unique<TRGB[]>(256);
    paletteLength_ = 256;
  }
  const int64_t size = static_cast<int64_t>(rowLength_) * height_;
  // The threshold works both ways, and a raster of exactly that size stays where it was asked for.
  // With a threshold of 33554432, a 36000000-byte raster asked for in memory goes to a file, and a
  // 9000000-byte one asked for in a file goes to memory. A platform bitmap is not affected.
  if (location_ == ikFile && size < memoryThreshold_) location_ = ikMemory;
  if (location_ == ikMemory && size > memoryThreshold_) location_ = ikFile;
  switch (location_) {
    case ikFile:
      UnmapRow();
      if (fileBuffer_->AllocateFile("IMG", size)) break;
      // If no file can be had, the raster falls back to memory despite its size, so callers should
      // read Location() afterwards.
      fileBuffer_->Release();
      location_ = ikMemory;
      [[fallthrough]];
    case ikMemory: {
      FreeBitsBlock();
      // The 32 spare bytes make room for moving the start up to the next multiple of 32, a shift
      // of at most 31.
      const size_t blockSize = static_cast<size_t>(size) + 32;
      // Zeroed: row padding that writers copy into files must not carry
      // whatever the heap held before.
      if (allocationKind_ == 1) {
        bitsBlock_ = PageAlloc(blockSize);
        if (!bitsBlock_) throw std::bad_alloc();
        pageBlock_ = true;
      } else if (uint8_t* spare = SpareBlocks().Take(blockSize)) {
        // Cleared as calloc would hand it out: the picture's pages are
        // already the process's, so this costs a pass over memory instead
        // of a fault for every page.
        std::memset(spare, 0, blockSize);
        heapBlock_ = std::unique_ptr<uint8_t[], FreeBlock>(spare, FreeBlock{blockSize});
        bitsBlock_ = spare;
      } else {
        heapBlock_ = std::unique_ptr<uint8_t[], FreeBlock>(static_cast<uint8_t*>(std::calloc(blockSize, 1)),
                                                           FreeBlock{blockSize});
        if (!heapBlock_) throw std::bad_alloc();
        bitsBlock_ = heapBlock_.get();
        rtl::AdviseLargePages(heapBlock_.get(), blockSize);
      }
      const auto address = reinterpret_cast<uintptr_t>(bitsBlock_);
      // An address with remainder 16 moves on by 16. The outer modulo keeps an aligned address in
      // place, where 32 - 0 would otherwise move it by 32. bitsBlock_ keeps the unshifted address,
      // the one that must be freed.
      bits_ = static_cast<uint8_t*>(bitsBlock_) + (32 - address % 32) % 32;
      break;
    }
    case ikTBitmap: PrepareTBitmap(); break;
  }
  // A new raster is zeroed or undefined in content, so it may not claim that its samples are at
  // their maximum.
  full_ = false;
}

void TIKBitmap::PrepareTBitmap() {
  if (!platformBitmap_) {
    ownedPlatformBitmap_ = std::make_unique<forms::TBitmap>();
    platformBitmap_ = ownedPlatformBitmap_.get();
  }
  forms::TBitmap* b = platformBitmap_;
  // The bitmap is cut to one pixel before its format changes, so the change does not work on the
  // old raster; the full size is set last. The old content is gone even if the format is then
  // refused, so SetLocation and AssignCommon test the format beforehand.
  b->SetSize(1, 1);
  b->SetPixelFormat(forms::pfDevice);
  const forms::TPixelFormat depth = TBitmapFormatFor(pixelFormat_);
  if (depth == forms::pfDevice) RaiseNotInTBitmap(pixelFormat_);
  // Also sets pixelFormat_ to ikGray8, which makes the gray colour table below apply and shortens
  // the row length to match 8-bit samples.
  if (pixelFormat_ == ikGray16) SetGeometry(width_, height_, ikGray8);
  b->SetPixelFormat(depth);
  b->SetSize(width_, height_);
  if (pixelFormat_ == ikGray8) SetGrayColorTable(b);
  RebuildRowCache();
}

// The cached addresses hold only until the platform bitmap is resized or reformatted; ScanLine and
// SyncFromTBitmap compare row 0 to notice that.
void TIKBitmap::RebuildRowCache() {
  rowCache_.clear();
  if (!platformBitmap_ || platformBitmap_->Width() <= 0 || platformBitmap_->Height() <= 0) return;
  const int32_t rows = platformBitmap_->Height();
  rowCache_.resize(static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows; ++r) rowCache_[r] = static_cast<uint8_t*>(platformBitmap_->ScanLine(r));
}

void TIKBitmap::SyncFromTBitmap() {
  forms::TBitmap* b = platformBitmap_;
  if (!b) return;
  forms::TPixelFormat depth = b->PixelFormat();
  if (depth != forms::pf1bit && depth != forms::pf8bit && depth != forms::pf24bit) {
    // Rows of any other depth are not as long as the format we would
    // report, so readers and writers would run past them.
    b->SetPixelFormat(forms::pf24bit);
    depth = forms::pf24bit;
  }
  TIKPixelFormat format = ikRGB24;
  if (depth == forms::pf1bit) format = ikMono1;
  // Eight bits alone do not tell gray from palette, so the colour table decides. An alpha plane
  // counts as gray whatever its table says.
  if (depth == forms::pf8bit) format = isAlphaPlane_ || IsGrayColorTable(b) ? ikGray8 : ikPalette8;
  if (b->Width() != width_ || b->Height() != height_ || format != pixelFormat_) {
    SetGeometry(b->Width(), b->Height(), format);
    if (alpha_ && (alpha_->width_ != width_ || alpha_->height_ != height_)) alpha_->Allocate(width_, height_, ikGray8);
    RebuildRowCache();
  } else if (!IsEmpty() && (rowCache_.size() != static_cast<size_t>(height_) || b->ScanLine(0) != rowCache_[0])) {
    RebuildRowCache();
  }
  if (format == ikPalette8) {
    if (!palette_) palette_ = std::make_unique<TRGB[]>(256);
    paletteLength_ = 256;
    const auto table = b->ColorTable();
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
      // Entries carry red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00FF8000 is
      // split into 255, 128 and 0.
      palette_[i] = CreateRGB(static_cast<uint8_t>(table[i] >> 16), static_cast<uint8_t>(table[i] >> 8),
                              static_cast<uint8_t>(table[i]));
    }
  } else {
    // The array may stay allocated; the zero length is what makes the palette accessors treat it
    // as absent.
    paletteLength_ = 0;
  }
}

void TIKBitmap::SetLocation(TIKLocation location) {
  if (location == location_) return;
  if (location == ikTBitmap && !IsEmpty() && TBitmapFormatFor(pixelFormat_) == forms::pfDevice) {
    // Refused before the raster moves, so it stays where it was.
    RaiseNotInTBitmap(pixelFormat_);
  }
  const TIKLocation old = location_;
  TIKBitmap held;
  // The old raster is moved aside without copying, so it can be handed back untouched if the new
  // allocation or the copy throws. Until the copy is done, both rasters exist at once.
  TransferTo(&held);
  try {
    location_ = location;
    // May settle elsewhere than asked: the memory threshold can still swap file and memory.
    Allocate(held.width_, held.height_, held.pixelFormat_);
    if (!IsEmpty()) CopyPixelsFrom(&held);
    const int32_t colors = std::min(paletteLength_, held.paletteLength_);
    if (colors > 0) std::copy_n(held.palette_.get(), colors, palette_.get());
    if (location_ == ikTBitmap) PushPaletteToTBitmap();
  } catch (...) {
    // The half-built raster goes first, then the held one returns with its palette, alpha plane
    // and store, so the caller sees the bitmap as before.
    FreeImage(true);
    held.TransferTo(this);
    location_ = old;
    throw;
  }
  alpha_ = std::move(held.alpha_);
  isAlphaPlane_ = held.isAlphaPlane_;
  full_ = false;
}

// The result stays the property of this object unless it was wrapped, and is null when an empty
// bitmap had nothing to allocate.
forms::TBitmap* TIKBitmap::GetTBitmap() {
  SetLocation(ikTBitmap);
  return platformBitmap_;
}

forms::TCanvas* TIKBitmap::GetCanvas() {
  if (location_ != ikTBitmap) SetLocation(ikTBitmap);
  return platformBitmap_ ? platformBitmap_->Canvas() : nullptr;
}

void TIKBitmap::EncapsulateTBitmap(forms::TBitmap* bitmap, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (!bitmap) return;
  // The bitmap stays the caller's and must outlive its use here. A null bitmap with freeFirst
  // simply empties this one.
  platformBitmap_ = bitmap;
  platformBitmapNotOwned_ = true;
  location_ = ikTBitmap;
  TIKPixelFormat format = pixelFormat_;
  if (bitmap->PixelFormat() == forms::pf1bit) format = ikMono1;
  if (bitmap->PixelFormat() == forms::pf24bit) format = ikRGB24;
  SetGeometry(bitmap->Width(), bitmap->Height(), format);
  // Brings depths the buffer has no format for to 24 bits and an 8-bit
  // bitmap to the format its colour table says.
  SyncFromTBitmap();
}

void TIKBitmap::EncapsulateMemory(void* buffer, int32_t width, int32_t height, TIKPixelFormat format, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (!buffer) return;
  // Checked before the buffer is adopted, since a refused size empties the bitmap.
  SetGeometry(width, height, format);
  location_ = ikMemory;
  // Only a mark for callers to query. After freeFirst the buffer is spared because neither
  // heapBlock_ nor pageBlock_ claims it. No palette is created for ikPalette8 either, so palette
  // colours then read as the default TRGB.
  memoryNotOwned_ = true;
  bits_ = static_cast<uint8_t*>(buffer);
  bitsBlock_ = buffer;
}

void TIKBitmap::TransferTo(TIKBitmap* destination) {
  if (!destination || destination == this) return;
  // Freeing the destination would delete this object if the destination owned it, and a plane
  // receiving its owner's alpha_ would end up owning itself.
  if (destination == alpha_.get() || destination->alpha_.get() == this) {
    throw EIKError("TransferTo cannot move a bitmap into its own alpha plane or owner");
  }
  TIKBitmap& d = *destination;
  d.FreeImage(true);
  d.width_ = width_;
  d.height_ = height_;
  d.bitCount_ = bitCount_;
  d.channelCount_ = channelCount_;
  d.rowLength_ = rowLength_;
  d.pixelFormat_ = pixelFormat_;
  // The mapped row belongs to the file buffer, so the two must move together.
  d.mappedRow_ = mappedRow_;
  d.palette_ = std::move(palette_);
  d.paletteLength_ = paletteLength_;
  d.alpha_ = std::move(alpha_);
  d.isAlphaPlane_ = isAlphaPlane_;
  d.bits_ = bits_;
  d.bitsBlock_ = bitsBlock_;
  d.heapBlock_ = std::move(heapBlock_);
  d.pageBlock_ = pageBlock_;
  d.platformBitmap_ = platformBitmap_;
  d.ownedPlatformBitmap_ = std::move(ownedPlatformBitmap_);
  d.location_ = location_;
  d.full_ = full_;
  d.platformBitmapNotOwned_ = platformBitmapNotOwned_;
  d.memoryNotOwned_ = memoryNotOwned_;
  d.rowCache_ = std::move(rowCache_);
  // These settings travel with the raster, but the memory threshold and the palette capacity stay
  // with each object.
  d.ditherMethod_ = ditherMethod_;
  d.rowAlignment_ = rowAlignment_;
  d.allocationKind_ = allocationKind_;
  d.fileBuffer_ = std::move(fileBuffer_);

  // Other methods use fileBuffer_ without a null check, so the emptied source needs a new one at
  // once.
  fileBuffer_ = std::make_unique<TIKFileBuffer>();
  width_ = height_ = bitCount_ = channelCount_ = rowLength_ = 0;
  pixelFormat_ = ikNoFormat;
  mappedRow_ = nullptr;
  paletteLength_ = 0;
  bits_ = nullptr;
  bitsBlock_ = nullptr;
  pageBlock_ = false;
  platformBitmap_ = nullptr;
  rowCache_.clear();
  full_ = false;
  platformBitmapNotOwned_ = false;
  memoryNotOwned_ = false;
}

// ---- copying ----

void TIKBitmap::CopyRowsFrom(TIKBitmap* source) {
  const int32_t rows = std::min(height_, source->height_);
  if (source->pixelFormat_ == ikGray16 && pixelFormat_ == ikGray8) {
    // A 16-bit gray raster moving where only 8 bits fit keeps its high
    // bytes, not the raw sample bytes.
    const int32_t columns = std::min(width_, source->width_);
    for (int32_t r = 0; r < rows; ++r) {
      auto* to = static_cast<uint8_t*>(ScanLine(r));
      const auto* from = static_cast<const uint16_t*>(source->ScanLine(r));
      // A sample of 0x1234 becomes 0x12, and 65535 becomes 255.
      for (int32_t x = 0; x < columns; ++x) to[x] = static_cast<uint8_t>(from[x] >> 8);
    }
    return;
  }
  // Taking the shorter row lets bitmaps of different width or alignment share a copy. The bytes
  // are not converted, so apart from the 16-bit gray case above, both sides must have the same
  // sample layout.
  const int32_t bytes = std::min(rowLength_, source->rowLength_);
  for (int32_t r = 0; r < rows; ++r) std::memcpy(ScanLine(r), source->ScanLine(r), static_cast<size_t>(bytes));
}

void TIKBitmap::CopyPixelsFrom(TIKBitmap* source) {
  TIKAccessScope scope(source, this);
  if (location_ == ikFile && source->location_ == ikFile && rowLength_ == source->rowLength_ &&
      height_ == source->height_) {
    // Both mapped rows are let go first, so neither file is copied while a row of it is still
    // mapped.
    source->UnmapRow();
    UnmapRow();
    source->fileBuffer_->CopyTo(fileBuffer_.get(), 0, static_cast<int64_t>(rowLength_) * height_);
  } else {
    CopyRowsFrom(source);
  }
}

void TIKBitmap::Assign(forms::TObject* source) {
  if (dynamic_cast<forms::TBitmap*>(source)) {
    CopyFromTBitmap(dynamic_cast<forms::TBitmap*>(source));
    return;
  }
  auto* image = dynamic_cast<TIKBitmap*>(source);
  // Null, a source of another type and the bitmap itself are ignored without an error.
  if (!image || image == this) return;
  AssignCommon(image, true);
}

void TIKBitmap::AssignImage(TIKBitmap* source) {
  if (!source || source == this) return;
  AssignCommon(source, false);
}

void TIKBitmap::AssignCommon(TIKBitmap* source, bool withAlpha) {
  // Read through the getters: a wrapped source may have changed.
  const int32_t width = source->Width();
  const int32_t height = source->Height();
  const TIKPixelFormat format = source->PixelFormat();
  // An empty source leaves this bitmap unchanged; it does not clear it.
  if (source->IsEmpty()) return;
  if (location_ == ikTBitmap) {
    // Tested before anything is altered, so a refused format leaves the old raster in place.
    if (TBitmapFormatFor(format) == forms::pfDevice) RaiseNotInTBitmap(format);
    rowAlignment_ = source->rowAlignment_;
    full_ = source->full_;
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    SetGeometry(width, height, format);
    // Reuses a wrapped bitmap, so the caller's own bitmap receives the picture.
    PrepareTBitmap();
    if (pixelFormat_ == ikPalette8) {
      if (!palette_) palette_ = std::make_unique<TRGB[]>(256);
      paletteLength_ = 256;
    } else {
      paletteLength_ = 0;
    }
  } else {
    FreeImage(withAlpha);
    rowAlignment_ = source->rowAlignment_;
    width_ = width;
    height_ = height;
    pixelFormat_ = format;
    AllocateBitmapStorage();
  }
  CopyPixelsFrom(source);
  if (withAlpha && !isAlphaPlane_) {
    // Creates the plane if needed and calls back into AssignCommon for it. The isAlphaPlane_ test
    // above ends the recursion there, as a plane has no plane of its own.
    if (source->HasAlphaChannel())
      GetAlphaChannel()->Assign(source->alpha_.get());
    else
      RemoveAlphaChannel();
  }
  const int32_t colors = std::min(paletteLength_, source->paletteLength_);
  if (colors > 0) std::copy_n(source->palette_.get(), colors, palette_.get());
  if (location_ == ikTBitmap) PushPaletteToTBitmap();
  if (withAlpha)
    ditherMethod_ = source->ditherMethod_;
  else
    full_ = false;
}

// ---- alpha plane ----

void TIKBitmap::FillOpaque() {
  // Row padding is filled too, because CheckFullyOpaque compares the whole row length and would
  // otherwise stop at a zero padding byte.
  for (int32_t r = 0; r < height_; ++r) std::memset(ScanLine(r), 255, static_cast<size_t>(rowLength_));
  full_ = true;
}

TIKBitmap* TIKBitmap::GetAlphaChannel() {
  if (isAlphaPlane_) return nullptr;
  // Width() and Height() refresh a wrapped bitmap first, so the new plane matches its present
  // size.
  if (!alpha_) alpha_ = CreateAsAlpha(Width(), Height(), location_);
  return alpha_.get();
}

void TIKBitmap::RemoveAlphaChannel() {
  if (!isAlphaPlane_) alpha_.reset();
}

uint8_t TIKBitmap::GetAlphaPixel(int32_t x, int32_t y) {
  // Merely reading creates an opaque plane when there is none, so the first answer is 255 and
  // HasAlphaChannel() is true from then on. The coordinates are not checked.
  TIKBitmap* plane = isAlphaPlane_ ? this : GetAlphaChannel();
  return static_cast<const uint8_t*>(plane->ScanLine(y))[x];
}

void TIKBitmap::SetAlphaPixel(int32_t x, int32_t y, uint8_t value) {
  TIKBitmap* plane = isAlphaPlane_ ? this : GetAlphaChannel();
  static_cast<uint8_t*>(plane->ScanLine(y))[x] = value;
  // Any lower value ends the claim of full opacity for plane and owner. Writing 255 never restores
  // it; that takes CheckFullyOpaque.
  if (value != 255) {
    plane->full_ = false;
    full_ = false;
  }
}

void TIKBitmap::CheckFullyOpaque() {
  const int32_t rows = Height();
  const TIKDataAccess access = Access();
  // Read access keeps file-backed rows from being written back during the scan.
  SetAccess(ikaRead);
  bool full = true;
  for (int32_t r = 0; r < rows && full; ++r) {
    const auto* row = static_cast<const uint8_t*>(ScanLine(r));
    // The scan ends at the first row with a byte below 255; a bitmap without rows counts as full.
    full = std::all_of(row, row + rowLength_, [](uint8_t v) { return v == 255; });
  }
  SetAccess(access);
  full_ = full;
}

}  // namespace imaging
