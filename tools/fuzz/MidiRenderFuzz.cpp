// libFuzzer driver for MIDI alarm sounds: the bytes are a file the user
// chose as the alarm sound. Our own code only looks at its first four bytes
// (`IsMidiFile`); fluidsynth's player reads the rest, and the synthesizer
// renders its events into the WAVE file the sound player opens, here at
// most two seconds of it so a run stays short. Whatever the bytes, nothing
// may crash or over-read, and a rendering that succeeds is a whole WAVE
// file. Without an installed sound font nothing is rendered.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/mg/MidiSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool haveFont = !mg::FindSoundFont().empty();
  const int fd = ::memfd_create("midi", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (mg::IsMidiFile(path) && haveFont) {
    std::string why;
    if (const auto rendered = mg::RenderMidi(path, &why, 2)) {
      struct stat st {};
      // Two seconds, its release tail, the header and a block past it.
      if (::stat(rendered->Path().c_str(), &st) != 0 || st.st_size < 44 || st.st_size > 44 + 44100 * 4 * 6)
        std::abort();
    } else if (why.empty()) {
      std::abort();
    }
  }
  ::close(fd);
  return 0;
}
