#pragma once
// Finishing an ASF file whose writing was cut off: the muxer writes the
// header's file size, packet count and durations only at the file's end,
// so a recording ended by the program's death keeps zeros there (a player
// shows no length and cannot go to its end), its data object claims no
// packets, and its last packet may be half written. This walks the data
// packets, keeps every whole one, and writes the sizes, count and
// durations for them in place.
#include <cstdint>
#include <string>

namespace mg::ff {

enum class AsfFinish {
  NotAsf,    // not an ASF file (or unreadable): left as it is
  Whole,     // a finished file: left as it is
  Finished,  // cut at its last whole packet, sizes, count and durations written
  Failed,    // an ASF file that could not be finished
};

struct AsfFinishOutcome {
  AsfFinish result = AsfFinish::NotAsf;
  int64_t packets = 0;   // whole data packets kept
  int64_t length = 0;    // the file's length afterwards
  int64_t duration = 0;  // what is kept plays for, 100-ns units (the preroll not counted)
};

// Works on an open descriptor (read and write).
AsfFinishOutcome FinishCutAsf(int fd);
AsfFinishOutcome FinishCutAsf(const std::string& path);

}  // namespace mg::ff
