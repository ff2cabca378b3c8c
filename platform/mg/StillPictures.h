#pragma once
// The reader of still pictures the file source plays as clips of one
// frame. The media library's own decoders fill what a damaged picture
// lacks with whatever their buffers held (a JPEG cut short came out green
// below its last whole row), while the program's picture reader shows the
// rows that came and grey below, as its thumbnails do. The program
// installs that reader here, so a picture opened in a player shows what
// its thumbnail shows, and one the reader cannot decode is refused rather
// than shown as whatever the decoder made of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mg {

// A decoded picture as the frame of an RGB32 video stream: Height
// bottom-up rows of Width pixels, each a word 0x00RRGGBB (in memory blue,
// green, red, unused).
struct StillPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  // Width x Height words once Allocate has sized them.
  std::unique_ptr<uint32_t[]> Pixels;
  size_t PixelCount = 0;

  // Sizes the frame for width x height (both above 0). The words are left
  // as the heap hands them over: a photo's frame is tens of megabytes the
  // reader writes once, and clearing it first would double that work.
  void Allocate(int32_t width, int32_t height);
  // Row y of the picture, counted from its top.
  uint32_t* Row(int32_t y) { return Pixels.get() + static_cast<size_t>(Height - 1 - y) * static_cast<size_t>(Width); }
  size_t Bytes() const { return PixelCount * sizeof(uint32_t); }
};

// Decodes the picture file; false when it cannot. Called on the thread
// that opens the file, any thread.
using StillPictureReader = std::function<bool(const std::string& file, StillPicture& picture)>;

// Replaces the reader (an empty one leaves pictures to the media library).
void SetStillPictureReader(StillPictureReader reader);

enum class StillPictureRead { NoReader, Decoded, Unreadable };
// Asks the installed reader. Decoded only for a picture whose pixels fill
// its size exactly.
StillPictureRead ReadStillPicture(const std::string& file, StillPicture& picture);

}  // namespace mg
