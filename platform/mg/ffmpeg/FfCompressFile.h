#pragma once
// Compressing a finished AVI file into another through the compressor
// filters the recording lists offer, on a graph of its own: a recording
// recovered at start is compressed while the device's preview runs, as a
// stop would have compressed it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mg {
class BaseFilter;
}

namespace mg::ff {

// The compressors by the names the lists show; an empty name copies that
// stream as it is. A compressor the user set up keeps its own settings
// apart from its name: `restoreVideoSettings` puts them into the video
// compressor once it takes the stream, as a stop's compression does, so
// the file comes out with the quality and key frames the user chose.
struct FileCompression {
  std::string videoCompressor;
  std::string audioCompressor;
  std::function<void(const std::shared_ptr<BaseFilter>&)> restoreVideoSettings;
  // How long the reading of the recording may stand still before the job
  // is given up as stuck (milliseconds of the process's clock).
  uint64_t stallLimitMs = 60'000;
};

// Writes `dest` from `source`, an AVI file, with the compressors named.
// It runs with no clock, as fast as the machine allows, and drops nothing.
// False, with `why` said, when a compressor is missing or refuses the
// stream, the file cannot be read or written, the job stood still for
// `stallLimitMs`, or `cancel` was raised; what was written of `dest` is
// then gone. `source` is never changed. `dest` is made new (what lay under
// the name before is removed, never written through), so a link or a pipe
// put there again before it is made fails the job.
bool CompressAviFile(const std::string& source, const std::string& dest, const FileCompression& compression,
                     const std::atomic<bool>* cancel, std::string* why);
// The same into `dest`, a regular file the caller made its own and keeps
// open, emptied first and written only through the descriptor; `destName`
// names it in `why`. On failure what was written stays for the caller to
// remove.
bool CompressAviFile(const std::string& source, int dest, const std::string& destName,
                     const FileCompression& compression, const std::atomic<bool>* cancel, std::string* why);
// Whether `path` names, itself and not through a link, the regular file
// open as `fd`.
bool NamesFile(const std::string& path, int fd);

// A media file's length in seconds, as its header and streams tell it to a
// reader; a negative answer when it does not open.
double MediaFileSeconds(const std::string& path);

}  // namespace mg::ff
