#pragma once
// The first picture of a video file, decoded: for a recording that has no
// picture of its own beside it (its program ended before one was taken).
#include <cstdint>
#include <string>
#include <vector>

namespace mg::ff {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  // Rows from the top, three bytes a pixel in blue, green, red order.
  std::vector<uint8_t> bgr;
};

// False, with `why` said, when the file has no video stream whose first
// picture decodes.
bool DecodeFirstPicture(const std::string& path, DecodedPicture& out, std::string* why = nullptr);

}  // namespace mg::ff
