#pragma once
// Finishing an AVI file whose writing was cut off: the muxer completes a
// file's sizes, frame counts and index only at its end, so a recording
// ended by a full disk or by the program's death is left with open sizes
// (0xFFFFFFFF), no index, and possibly half a chunk or a preallocated tail
// of zeros. This walks what was written, keeps every whole chunk, and
// writes the sizes, counts and index for them in place, so the file reads
// as a whole recording of what it holds.
#include <cstdint>
#include <string>

namespace mg::ff {

enum class AviFinish {
  NotAvi,    // not an AVI file (or unreadable): left as it is
  Whole,     // a finished file: left as it is
  Finished,  // cut at its last whole chunk, sizes and counts written
  Failed,    // an AVI file that could not be finished (nothing written to it)
};

struct AviFinishOutcome {
  AviFinish result = AviFinish::NotAvi;
  int64_t chunks = 0;    // stream chunks kept in the last movie list
  int64_t length = 0;    // the file's length afterwards
  bool indexed = false;  // an index was written (the first RIFF only)
};

// Works on an open descriptor (read and write). A file too full to take its
// index (the disk, or the process's file-size limit) gives up its last
// chunks until the index fits.
AviFinishOutcome FinishCutAvi(int fd);
AviFinishOutcome FinishCutAvi(const std::string& path);

}  // namespace mg::ff
