#pragma once
// The graph's time unit (100 ns) as an FFmpeg time base, for the files that
// convert sample times to and from FFmpeg's.
#include "platform/mg/Types.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace mg::ff {

inline constexpr AVRational kHundredNs{1, static_cast<int>(UNITS)};

}  // namespace mg::ff
