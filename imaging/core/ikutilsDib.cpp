/*
 * Moves pictures between the image buffer and the platform's device-independent bitmaps.
 * TIKDibbitmap keeps a DIB section selected into its own device context, so it can be drawn on,
 * while TIKWorkBitmap is a plain heap raster. IKBitmapToDIBHandle packs a rectangle into global
 * memory, and IKBitmapToRGB32Frame spreads a whole picture into 32-bit pixels. The way back runs
 * from DIBHandleToIKDib, which locks the block, to DIBToIKDib, which checks the header and lets
 * DrawDib paint the rows into a TIKDibbitmap.
 */
#include "imaging/core/ikutilsDib.h"

#include <cstring>
#include <vector>

#include "imaging/core/ikformat.h"
#include "imaging/core/ikutils.h"
#include "imaging/core/imgkitprocPixels.h"
#include "platform/win/Dc.h"
#include "platform/win/Dib.h"
#include "platform/win/DrawDib.h"
#include "platform/win/GdiObject.h"

namespace imaging {

TIKDibbitmap::TIKDibbitmap() {
  header_.bmiHeader.biSize = 40;
  header_.bmiHeader.biPlanes = 1;
  header_.bmiHeader.biCompression = win::BI_RGB;
  header_.bmiColors[0] = win::RGBQUAD{0, 0, 0, 0};
  header_.bmiColors[1] = win::RGBQUAD{255, 255, 255, 0};
}

TIKDibbitmap::~TIKDibbitmap() { FreeBits(); }

// Rows are stored bottom up, as a positive biHeight means, so row 0 is the last in memory: at
// height 10 it starts at 9 * rowLength_. The row must lie in 0..height_ - 1.
void* TIKDibbitmap::ScanLine(int32_t row) { return bits_ + static_cast<int64_t>(height_ - row - 1) * rowLength_; }

TIKPixelFormat TIKDibbitmap::PixelFormat() {
  if (bitCount_ == 1) return ikMono1;
  if (bitCount_ == 24) return ikRGB24;
  return ikNoFormat;
}

void TIKDibbitmap::Allocate(int32_t width, int32_t height, TIKPixelFormat format) {
  if (format == ikMono1)
    AllocateBits(width, height, 1);
  else if (format == ikRGB24)
    AllocateBits(width, height, 24);
}

void TIKDibbitmap::AllocateBits(int32_t width, int32_t height, int32_t bitCount) {
  if (width <= 0 || height <= 0) return;
  FreeBits();
  const int64_t row = BitmapRowLength(width, bitCount, 32);
  // A section the 32-bit header cannot describe is one the platform would
  // not make either: the bitmap stays empty, as for any refused section.
  if (row > MaxRasterSize || row * height > MaxRasterSize) return;
  width_ = width;
  height_ = height;
  bitCount_ = bitCount;
  rowLength_ = static_cast<int32_t>(row);
  dc_ = win::CreateCompatibleDC(nullptr);
  auto& h = header_.bmiHeader;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<win::WORD>(bitCount);
  h.biSizeImage = static_cast<win::DWORD>(row * height);
  void* bits = nullptr;
  dibSection_ = win::CreateDIBSection(dc_, reinterpret_cast<const win::BITMAPINFO*>(&header_), win::DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
  // A null bits_ is the sign of a refused section, as the size fields are already set by now.
  bits_ = dibSection_ ? static_cast<uint8_t*>(bits) : nullptr;
  if (dc_ && dibSection_) oldBitmap_ = win::SelectObject(dc_, dibSection_);
}

void TIKDibbitmap::FreeBits() {
  // The order matters: a bitmap cannot be deleted while it is selected into a device context, so
  // the old one goes back first. Clearing the handles lets FreeBits be called again.
  if (dc_ && oldBitmap_) win::SelectObject(dc_, oldBitmap_);
  oldBitmap_ = nullptr;
  if (dibSection_) win::DeleteObject(dibSection_);
  if (dc_) win::DeleteDC(dc_);
  dibSection_ = nullptr;
  dc_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = bitCount_ = rowLength_ = 0;
}

void TIKDibbitmap::Assign(forms::TObject* source) {
  auto* dib = dynamic_cast<TIKDibbitmap*>(source);
  // Assigning to itself must stop here, since AllocateBits would free the bits before they are
  // copied.
  if (!dib || dib == this) return;
  AllocateBits(dib->width_, dib->height_, dib->bitCount_);
  if (bits_ && dib->bits_ && width_ == dib->width_ && height_ == dib->height_) {
    std::memcpy(bits_, dib->bits_, static_cast<size_t>(rowLength_) * height_);
  }
}

TIKWorkBitmap::TIKWorkBitmap(int32_t width, int32_t height, int32_t bitCount) {
  if (width > 0 && height > 0) Allocate(width, height, bitCount);
}

void TIKWorkBitmap::Allocate(int32_t width, int32_t height, int32_t bitCount) {
  // The same layout keeps the buffer and its contents; any other gets fresh bytes that are not
  // cleared, so the caller has to fill them.
  if (width == width_ && height == height_ && bitCount == bitCount_) return;
  FreeBits();
  const int64_t row = width > 0 && bitCount > 0 ? BitmapRowLength(width, bitCount, 32) : 0;
  const int64_t rows = height > 0 ? height : 0;
  if (row > MaxRasterSize || row * rows > MaxRasterSize) {
    throw EIKError("Work bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
                   std::to_string(bitCount) + " bits is too large");
  }
  width_ = width;
  height_ = height;
  bitCount_ = bitCount;
  rowLength_ = static_cast<int32_t>(row);
  if (row * rows > 0) bits_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(row * rows));
}

void TIKWorkBitmap::FreeBits() {
  bits_.reset();
  width_ = height_ = bitCount_ = rowLength_ = 0;
}

// ---------------------------------------------------------------------------
// packed DIBs in global memory

namespace {

// Unlocks the block however the call ends.
struct TGlobalLock {
  explicit TGlobalLock(win::HGLOBAL h) : handle(h), memory(h ? static_cast<uint8_t*>(win::GlobalLock(h)) : nullptr) {}
  ~TGlobalLock() {
    if (memory) win::GlobalUnlock(handle);
  }
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;
  win::HGLOBAL handle;
  uint8_t* memory;
};

// The colour table an 8-bit DIB row of the picture reads through: a gray
// ramp for ikGray8, else the picture's palette (black past its end).
std::vector<uint32_t> DibColourTable(TIKBitmap* source) {
  // The table has 256 entries whatever the palette's length, to fill the 1024 bytes
  // IKBitmapToDIBHandle reserves. Gray 0x80 times 0x010101 gives 0x808080, equal in all three
  // channels.
  std::vector<uint32_t> table(256);
  const bool gray = source->PixelFormat() == ikGray8;
  for (uint32_t i = 0; i < 256; ++i)
    table[i] = gray ? i * 0x010101u : static_cast<uint32_t>(PackRGB(source->GetPaletteColor(static_cast<int32_t>(i))));
  return table;
}

}  // namespace

// Returns a new global block that the caller owns, or null. x2 and y2 are exclusive, and 0 stands
// for the full width or height. The block holds a 40-byte header, the colour table and the rows;
// 100 x 50 pixels at 24 bits take 40 + 50 * 300 + 4 = 15044 bytes.
win::HGLOBAL IKBitmapToDIBHandle(TIKBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!bitmap || bitmap->IsEmpty()) return nullptr;
  TIKBitmap* source = bitmap;
  TIKBitmap converted;
  const TIKPixelFormat format = bitmap->PixelFormat();
  if (format != ikMono1 && format != ikPalette8 && format != ikGray8 && format != ikRGB24) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(ikRGB24);
    if (!converted.IsEmpty()) source = &converted;
  }
  if (x2 == 0) x2 = source->Width();
  if (y2 == 0) y2 = source->Height();
  // Only pixels of the picture: a rectangle reaching past it would read
  // past its rows.
  if (x1 < 0 || y1 < 0 || x2 > source->Width() || y2 > source->Height() || x1 >= x2 || y1 >= y2) return nullptr;
  const int32_t w = x2 - x1, h = y2 - y1;
  const int32_t bpp = source->BitCount();
  if (bpp != 1 && bpp != 8 && bpp != 24) return nullptr;
  const int64_t r = BitmapRowLength(w, bpp, 32);
  const int64_t table = bpp == 1 ? 8 : bpp == 8 ? 1024 : 0;
  const int64_t total = 40 + table + r * h + 4;
  if (r * h > MaxRasterSize) return nullptr;
  win::HGLOBAL block = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, static_cast<size_t>(total));
  if (!block) return nullptr;
  {
    TGlobalLock lock(block);
    uint8_t* p = lock.memory;
    if (!p) {
      // The lock's memory is null here, so its destructor does not touch the freed handle.
      win::GlobalFree(block);
      return nullptr;
    }
    PutLe32(p, 40);
    PutLe32(p + 4, static_cast<uint32_t>(w));
    PutLe32(p + 8, static_cast<uint32_t>(h));
    PutLe16(p + 12, 1);
    PutLe16(p + 14, static_cast<uint32_t>(bpp));
    uint8_t* colours = p + 40;
    if (bpp == 1) {
      std::memset(colours + 4, 255, 4);
    } else if (bpp == 8) {
      const std::vector<uint32_t> table = DibColourTable(source);
      for (size_t i = 0; i < table.size(); ++i) PutLe32(colours + 4 * i, table[i]);
    }
    uint8_t* rows = colours + table;
    const int32_t sourceBytes = source->RowLength();
    // A positive height in the header means bottom-up rows, so the last goes first: with y1 = 10
    // and y2 = 13, rows 12, 11 and 10 land at k = 0, 1 and 2.
    for (int32_t y = y2 - 1, k = 0; y >= y1; --y, ++k) {
      const auto* from = static_cast<const uint8_t*>(source->ScanLine(y));
      uint8_t* to = rows + static_cast<int64_t>(k) * r;
      // At 1 bit x1 may fall inside a byte, so the copy has to work on bits; at 24 bits x1 = 5 is
      // simply byte 15.
      if (bpp == 1)
        CopyBits(to, from, 0, x1, w, sourceBytes);
      else
        std::memcpy(to, from + static_cast<int64_t>(x1) * (bpp / 8), static_cast<size_t>(w) * (bpp / 8));
    }
  }
  return block;
}

// The frame must hold width * height pixels and gets the picture's last row first. Unlike
// IKBitmapToDIBHandle, this converts the caller's own bitmap when its format is not one of the
// four.
void IKBitmapToRGB32Frame(TIKBitmap* bitmap, uint32_t* frame) {
  const TIKPixelFormat format = bitmap->PixelFormat();
  if (format != ikMono1 && format != ikPalette8 && format != ikGray8 && format != ikRGB24)
    bitmap->SetPixelFormat(ikRGB24);
  win::DibFormat rows;
  rows.width = bitmap->Width();
  rows.height = bitmap->Height();
  rows.bitCount = bitmap->BitCount();
  if (rows.bitCount == 1)
    rows.palette = {0x000000u, 0xFFFFFFu};
  else if (rows.bitCount == 8)
    rows.palette = DibColourTable(bitmap);
  // Read only: a picture kept in a temporary file is not written back.
  struct ReadScope {
    TIKBitmap* b;
    TIKDataAccess was;
    ~ReadScope() { b->SetAccess(was); }
  } scope{bitmap, bitmap->Access()};
  // Set only after the conversion above, which has to write, and after scope has saved the earlier
  // mode.
  bitmap->SetAccess(ikaRead);
  const auto width = static_cast<size_t>(rows.width);
  for (int32_t y = 0; y < rows.height; ++y)
    win::DibRowTo32(rows, static_cast<const uint8_t*>(bitmap->ScanLine(y)),
                    frame + static_cast<size_t>(rows.height - 1 - y) * width, rows.width);
}

// Returns the bit count from the header, or 0 when there is none to read. A non-zero result does
// not promise a picture: it also comes back when the header or the rows are refused.
int32_t DIBToIKDib(const uint8_t* packed, int64_t size, TIKDibbitmap* dib, const uint8_t* bits) {
  if (!packed || !dib || size < 40) return 0;
  const uint32_t headerSize = LeU32(packed);
  const auto width = static_cast<int32_t>(LeU32(packed + 4)), height = static_cast<int32_t>(LeU32(packed + 8));
  const int32_t bitCount = LeU16(packed + 14);
  const uint32_t compression = LeU32(packed + 16), used = LeU32(packed + 32);
  if (headerSize < 40 || headerSize > size) return bitCount;
  int64_t offset = -1;
  switch (bitCount) {
    // A zero colour count means the full table: at 8 bits with a 40-byte header the rows start at
    // 40 + 4 * 256 = 1064. The sum is done in 64 bits, so a huge count cannot wrap.
    case 1: offset = headerSize + 4 * int64_t{used ? used : 2}; break;
    case 4: offset = headerSize + 4 * int64_t{used ? used : 16}; break;
    case 8: offset = headerSize + 4 * int64_t{used ? used : 256}; break;
    case 16:
    case 24: offset = headerSize; break;
    case 32:
      if (compression == win::BI_RGB) offset = headerSize;
      // Three 4-byte channel masks are skipped here; other compressions at 32 bits leave offset at
      // -1 and are refused below.
      if (compression == win::BI_BITFIELDS) offset = headerSize + 12;
      break;
    default: break;
  }
  dib->FreeBits();
  if (width <= 0 || height == 0) return bitCount;
  // A negative height marks rows stored top down. Depths other than 1 bit get a 24-bit raster, and
  // the drawing below does the conversion.
  dib->AllocateBits(width, height < 0 ? -height : height, bitCount == 1 ? 1 : 24);
  if (offset < 0 || !dib->Bits()) return bitCount;
  // The header, its table and (unless given apart) the rows must lie in
  // the block the caller handed over.
  const int64_t rows = BitmapRowLength(width, bitCount, 32) * (height < 0 ? -int64_t{height} : height);
  // For example, 10 x 10 pixels at 24 bits need 10 * 32 = 320 bytes, so with a 40-byte header the
  // block must have at least 360.
  if (offset > size || (!bits && rows > size - offset)) return bitCount;
  const win::HDRAWDIB dd = win::DrawDibOpen();
  if (!dd) return bitCount;
  win::DrawDibDraw(dd, dib->DC(), 0, 0, -1, -1, reinterpret_cast<const win::BITMAPINFOHEADER*>(packed),
                   bits ? bits : packed + offset, 0, 0, -1, -1, 0);
  win::DrawDibClose(dd);
  return bitCount;
}

int32_t DIBHandleToIKDib(win::HGLOBAL handle, TIKDibbitmap* dib, const uint8_t* bits) {
  // The lock lasts until the return, after the drawing has read the rows; the handle is not freed
  // here.
  TGlobalLock lock(handle);
  if (!lock.memory) return 0;
  return DIBToIKDib(lock.memory, static_cast<int64_t>(win::GlobalSize(handle)), dib, bits);
}

}  // namespace imaging
