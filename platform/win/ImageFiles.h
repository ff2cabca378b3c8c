#pragma once
// Reading and writing pictures as files: PNG through libpng and BMP of
// every depth and compression the platform reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Surface.h"
#include "platform/win/Types.h"

namespace win {

// Writes the surface as an opaque 8-bit RGB PNG; the alpha byte is ignored,
// since window surfaces carry whatever drawing left there.
bool SavePng(const Surface& surface, const std::string& path);
// Writes RGBA with the alpha byte as stored (straight, not premultiplied).
bool SavePngWithAlpha(const Surface& surface, const std::string& path);

// Reads any PNG (palette, grey, 16-bit, interlaced, tRNS) into 0xAARRGGBB
// pixels with straight alpha; opaque images get alpha 255. Null on failure.
std::unique_ptr<Surface> LoadPng(const std::string& path);
std::unique_ptr<Surface> LoadPngFromMemory(const uint8_t* data, size_t size);
bool IsPngData(const uint8_t* data, size_t size);

// How a PNG's chunks lie in its data, walked from after the signature to
// the end of IEND and never past it, so that whatever follows a picture
// inside a larger stream is not looked at.
struct PngChunkWalk {
  // False when a chunk declares a length no PNG may have (above 2^31 - 1)
  // or more bytes (its data and CRC) than follow its header. A reader
  // given such data would allocate for bytes that are not there. Data
  // cut between chunks, or inside a chunk's header, still fits.
  bool fit = true;
  // The bytes up to and including IEND's CRC; 0 when the data ends before
  // IEND, or a chunk does not fit.
  size_t end = 0;
};
PngChunkWalk WalkPngChunks(const uint8_t* data, size_t size);

// Reads and decodes these PNG files on a thread of its own, ahead of the
// calls that load them (the start's first pictures, decoded while the
// display opens). LoadPng and TakePrefetchedPng then take a file's picture
// from there, once, if the file is still the one that was read (same
// place, size and time of change); a file changed since is read anew.
void PrefetchPngFiles(const std::vector<std::string>& paths);
// The picture decoded ahead for this file (waiting for it if it is under
// way), as LoadPng would give it; null when none was asked for, it was
// taken already, or the file changed since. A file that was not a
// picture gives null too, and `*tried` (when given) says it was read.
std::unique_ptr<Surface> TakePrefetchedPng(const std::string& path, bool* tried = nullptr);

// A file can declare any size in a few bytes. The readers here refuse a
// picture of more pixels than this (8192 x 8192), and one larger than its
// data can describe, before they allocate anything for it.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;

// A BMP file split into its info block (header + colour table or masks)
// and its pixel bits, as LoadImage and the class library hand them on.
struct BmpFile {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
};
// False for a file that is not a BMP, whose picture is larger than
// kMaxPicturePixels, or whose bits cannot describe the picture: uncompressed
// bits may be cut short (the missing rows read as zero) but must hold at
// least half of the picture, and RLE bits at least one byte per 4096 pixels
// (any number for a picture of up to 65536 pixels).
bool ReadBmpFile(const std::string& path, BmpFile* out);
bool ParseBmp(const uint8_t* data, size_t size, BmpFile* out);

// Decodes a BMP into 32-bit pixels (alpha 0 except for 32-bit files, which
// keep their fourth byte). Null on failure.
std::unique_ptr<Surface> LoadBmp(const std::string& path);
std::unique_ptr<Surface> LoadBmpFromMemory(const uint8_t* data, size_t size);

// Writes a bottom-up BI_RGB BMP of 24 or 32 bits per pixel.
bool SaveBmp(const Surface& surface, const std::string& path, int bitCount = 24);
std::vector<uint8_t> EncodeBmp(const Surface& surface, int bitCount = 24);

}  // namespace win
