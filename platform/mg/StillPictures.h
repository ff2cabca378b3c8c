#pragma once
// The reader of still pictures the file source plays as clips of one
// frame. The media library's own decoders fill what a damaged picture
// lacks with whatever their buffers held (a JPEG cut short came out green
// below its last whole row), while the program's picture reader shows the
// rows that came and grey below, as its thumbnails do. The program
// installs that reader here, so a picture opened in a player shows what
// its thumbnail shows, and one the reader cannot decode is refused rather
// than shown as whatever the decoder made of it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mg {

// A decoded picture as the frame of an RGB32 video stream: Height
// bottom-up rows of Width pixels, 4 bytes each (blue, green, red, unused).
struct StillPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;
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
