#include "platform/mg/MidiSound.h"

#include <dirent.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace mg {

namespace {

constexpr int kMidiRate = 44100;
// A Standard MIDI File of an alarm is a few kilobytes; one past this is
// refused before fluidsynth copies it.
constexpr off_t kMidiFileLimit = 16 << 20;
// After the last event, notes still sound as they are released (and the
// reverb fades): rendered until a block is quiet, at most this long.
constexpr int kMidiTailSeconds = 3;

bool RegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMidiFileLimit;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home)
    folders.emplace_back(home);
  else if (const char* user = std::getenv("HOME"); user && *user)
    folders.push_back(std::string(user) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The sound font of a folder: the GM fonts Debian installs by their names
// first, then any other, in name order so the choice does not change from
// one start to the next.
std::string SoundFontIn(const std::string& folder) {
  for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"})
    if (const std::string path = folder + "/" + name; RegularFile(path)) return path;
  std::vector<std::string> others;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".sf2") == 0 &&
          RegularFile(folder + "/" + name))
        others.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  std::sort(others.begin(), others.end());
  return others.empty() ? std::string() : others.front();
}

std::string FluidDefaultSoundFont() {
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return {};
  std::string path;
  char* value = nullptr;
  if (fluid_settings_dupstr(settings, "synth.default-soundfont", &value) == FLUID_OK && value) path = value;
  fluid_free(value);
  delete_fluid_settings(settings);
  return RegularFile(path) ? path : std::string();
}

// fluidsynth tells what it could not read through its log, which is the
// whole process's: its messages are kept for the thread rendering, and
// dropped elsewhere (they would go to standard error).
thread_local std::string* fluidErrors = nullptr;

void KeepFluidMessage(int level, const char* message, void*) {
  if (fluidErrors && message && (level == FLUID_ERR || level == FLUID_PANIC)) {
    if (!fluidErrors->empty()) *fluidErrors += "; ";
    *fluidErrors += message;
  }
}

void RouteFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
      fluid_set_log_function(level, &KeepFluidMessage, nullptr);
  });
}

// One synthesizer with its sound font loaded serves every rendering: a
// full GM font is over 100 MB, too slow to load for each alarm. It lives
// for the whole process (an alarm may still render while the program
// ends), rebuilt only when another sound font is found.
struct MidiSynth {
  std::mutex mutex;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::string font;
  // The font file as loaded: one replaced under the same name is loaded
  // afresh.
  struct stat loaded {};

  void Free() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
    font.clear();
  }

  bool Load(const std::string& path) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) return false;
    if (synth && font == path && now.st_ino == loaded.st_ino && now.st_dev == loaded.st_dev &&
        now.st_size == loaded.st_size && now.st_mtim.tv_sec == loaded.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == loaded.st_mtim.tv_nsec)
      return fluid_synth_system_reset(synth) == FLUID_OK;
    Free();
    settings = new_fluid_settings();
    if (!settings) return false;
    fluid_settings_setnum(settings, "synth.sample-rate", kMidiRate);
    // The player's time is the samples rendered, not the clock: it runs
    // as fast as the synthesizer renders.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // A full font's samples are not pinned in memory for an alarm sound.
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED) {
      Free();
      return false;
    }
    font = path;
    loaded = now;
    return true;
  }
};

MidiSynth& TheSynth() {
  static MidiSynth* synth = new MidiSynth;
  return *synth;
}

void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WaveHeader(uint8_t (&h)[44], uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, 2, 2);
  PutLe(h + 24, kMidiRate, 4);
  PutLe(h + 28, kMidiRate * 4, 4);
  PutLe(h + 32, 4, 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, dataBytes, 4);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

uint32_t BigEndianAt(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// fluidsynth's file reader can loop without end on chunks that do not fit
// the file (a fuzzed file of 66 bytes held it for good inside one rendering
// call, which would hang the window or the alarm that asked for the sound),
// so the chunk layout is checked here first: a six-byte header of format 0
// (one track) or 1, then chunks that each fit in the file until as many
// tracks as the header names are found; what follows them is not read.
bool ChunksFit(const std::vector<uint8_t>& b) {
  if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0 || BigEndianAt(&b[4], 4) != 6) return false;
  const uint32_t format = BigEndianAt(&b[8], 2), tracks = BigEndianAt(&b[10], 2), division = BigEndianAt(&b[12], 2);
  if (format > 1 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) return false;
  size_t at = 14;
  uint32_t found = 0;
  while (found < tracks) {
    if (b.size() - at < 8) return false;
    const uint32_t length = BigEndianAt(&b[at + 4], 4);
    if (length > b.size() - at - 8) return false;
    if (std::memcmp(&b[at], "MTrk", 4) == 0) ++found;
    at += 8 + size_t{length};
  }
  return true;
}

}  // namespace

bool IsMidiFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[4] = {};
  struct stat st {};
  const bool midi =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, 4) == 4 && std::memcmp(head, "MThd", 4) == 0;
  ::close(fd);
  return midi;
}

std::string FindSoundFont() {
  if (const char* chosen = std::getenv("VORIX_SOUNDFONT")) return RegularFile(chosen) ? chosen : std::string();
  const std::vector<std::string> folders = DataFolders();
  if (!folders.empty())
    if (std::string font = SoundFontIn(folders.front() + "/sounds/sf2"); !font.empty()) return font;
  if (std::string font = FluidDefaultSoundFont(); !font.empty()) return font;
  for (size_t i = 1; i < folders.size(); ++i)
    if (std::string font = SoundFontIn(folders[i] + "/sounds/sf2"); !font.empty()) return font;
  return {};
}

RenderedMidi::~RenderedMidi() { ::close(fd_); }

std::string RenderedMidi::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::unique_ptr<RenderedMidi> RenderMidi(const std::string& path, std::string* why, int maxSeconds) {
  auto fail = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return nullptr;
  };
  std::vector<uint8_t> bytes;
  errno = 0;
  if (!ReadWhole(path, &bytes)) return fail(errno ? std::strerror(errno) : "it cannot be read as a MIDI file");
  if (!ChunksFit(bytes)) return fail("it cannot be read as a MIDI file");
  const std::string font = FindSoundFont();
  if (font.empty())
    return fail("no General MIDI sound font was found to play it (install fluid-soundfont-gm or timgm6mb-soundfont)");

  RouteFluidLog();
  std::string errors;
  fluidErrors = &errors;
  struct Unroute {
    ~Unroute() { fluidErrors = nullptr; }
  } unroute;

  MidiSynth& s = TheSynth();
  std::lock_guard lock(s.mutex);
  if (!s.Load(font)) return fail("the sound font " + font + " could not be loaded");

  const int fd = ::memfd_create("vorix-midi", MFD_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  auto rendered = std::make_unique<RenderedMidi>(fd);

  fluid_player_t* player = new_fluid_player(s.synth);
  if (!player) return fail("the MIDI synthesizer could not be started");
  struct FreePlayer {
    fluid_player_t* p;
    ~FreePlayer() { delete_fluid_player(p); }
  } freePlayer{player};
  if (fluid_player_add_mem(player, bytes.data(), bytes.size()) != FLUID_OK || fluid_player_play(player) != FLUID_OK)
    return fail("it cannot be read as a MIDI file");

  uint8_t header[44];
  WaveHeader(header, 0);
  if (!WriteAll(fd, header, sizeof header)) return fail(std::strerror(errno));
  constexpr int kBlock = 1024;
  int16_t block[2 * kBlock];
  const uint64_t limit = uint64_t{kMidiRate} * static_cast<uint64_t>(std::max(maxSeconds, 1));
  uint64_t frames = 0, tail = 0;
  bool loud = false;
  while (frames < limit) {
    const bool playing = fluid_player_get_status(player) == FLUID_PLAYER_PLAYING;
    if (!playing && tail >= uint64_t{kMidiRate} * kMidiTailSeconds) break;
    if (fluid_synth_write_s16(s.synth, kBlock, block, 0, 2, block, 1, 2) != FLUID_OK)
      return fail("the MIDI synthesizer failed");
    int peak = 0;
    for (const int16_t v : block) peak = std::max(peak, std::abs(int{v}));
    loud = loud || peak > 64;
    if (!playing) {
      // The events are over: what still sounds fades; a quiet block ends it.
      if (peak <= 1) break;
      tail += kBlock;
    }
    if (!WriteAll(fd, block, sizeof block)) return fail(std::strerror(errno));
    frames += kBlock;
  }
  fluid_player_stop(player);
  if (!loud) {
    if (!errors.empty()) return fail("it cannot be read as a MIDI file");
    return fail("it holds no sound that can be played");
  }
  WaveHeader(header, static_cast<uint32_t>(frames * 4));
  if (::pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return fail(std::strerror(errno));
  return rendered;
}

}  // namespace mg
