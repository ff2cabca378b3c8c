#pragma once
// The graph's time unit (100 ns) as an FFmpeg time base, for the files that
// convert sample times to and from FFmpeg's; and a picture's shape as the
// pixel shape FFmpeg states.
#include "platform/mg/Types.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace mg::ff {

inline constexpr AVRational kHundredNs{1, static_cast<int>(UNITS)};

// The pixel shape that shows a width x height picture at x:y; 0:1 (not
// stated) for square pixels or no aspect.
inline AVRational SampleAspectOf(int64_t x, int64_t y, int width, int height) {
  AVRational sar{0, 1};
  if (x <= 0 || y <= 0 || width <= 0 || height <= 0) return sar;
  av_reduce(&sar.num, &sar.den, x * height, y * width, 1 << 16);
  return sar;
}

// The picture aspect a pixel shape gives a width x height picture.
inline bool PictureAspectOf(AVRational sar, int width, int height, int32_t* x, int32_t* y) {
  if (sar.num <= 0 || sar.den <= 0 || width <= 0 || height <= 0) return false;
  int num = 0, den = 0;
  av_reduce(&num, &den, static_cast<int64_t>(sar.num) * width, static_cast<int64_t>(sar.den) * height, 1 << 16);
  *x = num;
  *y = den;
  return true;
}

}  // namespace mg::ff
