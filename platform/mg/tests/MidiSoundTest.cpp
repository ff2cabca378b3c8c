// MIDI sounds: Standard MIDI Files written here byte by byte (format 0 and
// format 1, a broken one), rendered by fluidsynth on the installed General
// MIDI sound font, and played by the sound player to its end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mg/Graph.h"
#include "platform/mg/MidiSound.h"
#include "platform/mg/Scheduler.h"
#include "platform/mg/SoundPlayer.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolCheck.h"

namespace {

using SmfBytes = std::string;

SmfBytes BigEndian(uint32_t v, int n) {
  SmfBytes b;
  for (int i = n - 1; i >= 0; --i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}

SmfBytes SmfChunk(const char* id, const SmfBytes& body) {
  return SmfBytes(id, 4) + BigEndian(static_cast<uint32_t>(body.size()), 4) + body;
}

// A delta time as a variable-length quantity.
SmfBytes SmfDelta(uint32_t ticks) {
  SmfBytes b(1, static_cast<char>(ticks & 0x7F));
  while (ticks >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (ticks & 0x7F)));
  return b;
}

constexpr int kSmfDivision = 96;  // ticks per quarter note
// 240 beats a minute: a quarter note lasts a quarter of a second, half the
// default tempo's, so a tempo not obeyed shows in the timing.
const SmfBytes kSmfTempo = SmfBytes("\xFF\x51\x03", 3) + BigEndian(250000, 3);
const SmfBytes kSmfEnd = SmfBytes("\xFF\x2F\x00", 3);

// After a second's rest (4 quarters), middle C on an organ (which holds
// its sound, where a piano's fades) for a second.
SmfBytes SmfNotes() {
  return SmfDelta(0) + SmfBytes("\xC0\x13", 2) + SmfDelta(4 * kSmfDivision) + SmfBytes("\x90\x3C\x70", 3) +
         SmfDelta(4 * kSmfDivision) + SmfBytes("\x80\x3C\x00", 3);
}

SmfBytes Smf0() {
  return SmfChunk("MThd", BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(kSmfDivision, 2)) +
         SmfChunk("MTrk", SmfDelta(0) + kSmfTempo + SmfNotes() + SmfDelta(0) + kSmfEnd);
}

// The tempo in a track of its own, the notes in the next.
SmfBytes Smf1() {
  return SmfChunk("MThd", BigEndian(1, 2) + BigEndian(2, 2) + BigEndian(kSmfDivision, 2)) +
         SmfChunk("MTrk", SmfDelta(0) + kSmfTempo + SmfDelta(0) + kSmfEnd) +
         SmfChunk("MTrk", SmfNotes() + SmfDelta(0) + kSmfEnd);
}

struct RenderedWave {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
  // The first frame louder than a whisper, or Frames() when none is.
  size_t FirstLoud() const {
    for (size_t i = 0; i < samples.size(); ++i)
      if (std::abs(int{samples[i]}) > 300) return i / channels;
    return Frames();
  }
};

// Read back as any reader would: the RIFF header's fields, then the data.
RenderedWave ReadRenderedWave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const SmfBytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RenderedWave w;
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0) return w;
  auto le = [&b](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
  };
  w.channels = static_cast<int>(le(22, 2));
  w.rate = static_cast<int>(le(24, 4));
  const uint32_t data = le(40, 4);
  EXPECT_EQ(b.compare(36, 4, "data"), 0);
  EXPECT_EQ(size_t{data} + 44, b.size()) << "the header's length is the data's";
  w.samples.resize(data / 2);
  for (size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = static_cast<int16_t>(le(44 + 2 * i, 2));
  return w;
}

// Sets an environment variable for a case and puts back what was there.
class MidiEnvFor {
public:
  MidiEnvFor(const char* name, const std::string* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~MidiEnvFor() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class MidiSound : public ::testing::Test {
protected:
  void SetUp() override {
    VORIX_NEED_INSTALLED(!mg::FindSoundFont().empty(), "no General MIDI sound font is installed (timgm6mb-soundfont)");
  }
  std::string Write(const std::string& name, const SmfBytes& bytes) {
    const std::string path = temp_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testsupport::TempFolder temp_{"vorix-midi"};
};

// Both formats play the rest and the note at the file's own tempo: the
// note starts a second in (not two, as at the default tempo), and the
// sound ends after its second and the release, not cut at the note's end.
TEST_F(MidiSound, FormatsZeroAndOneRenderAtTheirTempo) {
  struct Case {
    const char* name;
    SmfBytes bytes;
  };
  for (const Case& c : {Case{"zero.mid", Smf0()}, Case{"one.mid", Smf1()}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    EXPECT_TRUE(mg::IsMidiFile(path));
    std::string why;
    const auto rendered = mg::RenderMidi(path, &why);
    ASSERT_TRUE(rendered) << why;
    const RenderedWave w = ReadRenderedWave(rendered->Path());
    ASSERT_EQ(w.rate, 44100);
    ASSERT_EQ(w.channels, 2);
    const double onset = double(w.FirstLoud()) / w.rate, length = double(w.Frames()) / w.rate;
    EXPECT_NEAR(onset, 1.0, 0.1);
    EXPECT_GE(length, 2.0);
    EXPECT_LE(length, 2.0 + mg::kMidiRenderSeconds);
    EXPECT_LE(length, 5.1) << "the tail after the last note outlasts its release";
    size_t loud = 0;
    for (size_t i = w.FirstLoud() * 2; i < std::min(w.samples.size(), size_t(2 * 44100 * 2)); ++i)
      loud += std::abs(int{w.samples[i]}) > 300;
    EXPECT_GT(loud, 44100u / 2) << "the note is not held for its second";
  }
}

// What cannot be played says why, in words the alarm's hint and log show.
TEST_F(MidiSound, UnplayableFilesSayWhy) {
  const SmfBytes smf = Smf0();
  struct Case {
    const char* name;
    SmfBytes bytes;
    const char* why;
  };
  const Case cases[] = {
      {"truncated.mid", smf.substr(0, smf.size() - 12), "it cannot be read as a MIDI file"},
      {"header-only.mid", SmfChunk("MThd", BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(kSmfDivision, 2)),
       "it cannot be read as a MIDI file"},
      {"no-notes.mid",
       SmfChunk("MThd", BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(kSmfDivision, 2)) +
           SmfChunk("MTrk", SmfDelta(0) + kSmfTempo + SmfDelta(0) + kSmfEnd),
       "it holds no sound that can be played"},
      {"garbage.mid", SmfBytes("MThd") + SmfBytes(200, '\xEE'), "it cannot be read as a MIDI file"},
      {"format-2.mid",
       SmfChunk("MThd", BigEndian(2, 2) + BigEndian(1, 2) + BigEndian(kSmfDivision, 2)) +
           SmfChunk("MTrk", SmfNotes() + SmfDelta(0) + kSmfEnd),
       "it cannot be read as a MIDI file"},
      {"two-tracks-in-format-0.mid",
       SmfChunk("MThd", BigEndian(0, 2) + BigEndian(2, 2) + BigEndian(kSmfDivision, 2)) +
           SmfChunk("MTrk", SmfNotes() + SmfDelta(0) + kSmfEnd) + SmfChunk("MTrk", SmfNotes() + SmfDelta(0) + kSmfEnd),
       "it cannot be read as a MIDI file"},
      // Its second chunk claims more than the file holds: fluidsynth's own
      // reader never came back from it.
      {"chunk-past-end.mid",
       SmfBytes("MThd\0\0\0\x06\0\x01\0\x02\0\x60MTMT", 18) + SmfBytes(36, '\xFF') + SmfBytes("\xFC\xFFhd\0\0\0rk", 9),
       "it cannot be read as a MIDI file"},
      // What follows the tracks the header names is not read.
      {"trailing-bytes.mid",
       SmfChunk("MThd", BigEndian(0, 2) + BigEndian(1, 2) + BigEndian(kSmfDivision, 2)) +
           SmfChunk("MTrk", SmfDelta(0) + kSmfTempo + SmfDelta(0) + kSmfEnd) + SmfBytes(5, '\0'),
       "it holds no sound that can be played"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(mg::RenderMidi(Write(c.name, c.bytes), &why));
    EXPECT_EQ(why, c.why);
    mg::SoundPlayer player;
    player.SetFileName(temp_ / c.name);
    why.clear();
    EXPECT_FALSE(player.Open(&why));
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(player.IsOpen());
  }
}

// The sound font: $VORIX_SOUNDFONT alone when set (one not there is no
// sound font, told as such); else the user's own sounds/sf2 folder first.
TEST_F(MidiSound, SoundFontIsFoundWhereTheSystemKeepsThem) {
  const std::string installed = mg::FindSoundFont();
  const std::string midi = Write("zero.mid", Smf0());
  {
    const std::string nowhere = temp_ / "none.sf2";
    MidiEnvFor env("VORIX_SOUNDFONT", &nowhere);
    EXPECT_EQ(mg::FindSoundFont(), "");
    std::string why;
    EXPECT_FALSE(mg::RenderMidi(midi, &why));
    EXPECT_EQ(why,
              "no General MIDI sound font was found to play it (install fluid-soundfont-gm or timgm6mb-soundfont)");
  }
  {
    std::filesystem::create_directories(temp_ / "data/sounds/sf2");
    const std::string own = temp_ / "data/sounds/sf2/mine.sf2";
    std::filesystem::copy_file(installed, own);
    const std::string home = temp_ / "data";
    MidiEnvFor unset("VORIX_SOUNDFONT", nullptr);
    MidiEnvFor env("XDG_DATA_HOME", &home);
    EXPECT_EQ(mg::FindSoundFont(), own);
    std::string why;
    EXPECT_TRUE(mg::RenderMidi(midi, &why)) << why;
    // Not a sound font under a sound font's name: told, not crashed on.
    std::ofstream(own, std::ios::binary | std::ios::trunc) << std::string("RIFF\x04\0\0\0sfbk", 12);
    EXPECT_FALSE(mg::RenderMidi(midi, &why));
    EXPECT_EQ(why, "the sound font " + own + " could not be loaded");
  }
}

// The player plays a MIDI file through the same graph as a WAVE file,
// once to its end (every rendered sample reaches the renderer), and Stop
// and Close end it and let go of the rendered sound.
TEST_F(MidiSound, PlayerPlaysItOnceToItsEnd) {
  mg::ff::RegisterFfmpegFilters();
  mg::ff::AudioRenderer::ForceNullOutput(true);
  struct Restore {
    ~Restore() { mg::ff::AudioRenderer::ForceNullOutput(false); }
  } restore;
  const std::string path = Write("one.mid", Smf1());
  auto openFds = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const size_t fdsBefore = openFds();
  auto scheduler = std::make_shared<mg::ManualScheduler>();
  mg::SoundPlayer player(scheduler);
  player.SetFileName(path);
  std::string why;
  ASSERT_TRUE(player.Open(&why)) << why;
  ASSERT_TRUE(player.Play());
  std::shared_ptr<mg::ff::AudioRenderer> renderer;
  for (const auto& f : player.Graph()->Filters())
    if (auto r = std::dynamic_pointer_cast<mg::ff::AudioRenderer>(f)) renderer = r;
  ASSERT_TRUE(renderer);
  for (int round = 0; round < 100000 && player.Playing(); ++round) scheduler->Pump(1);
  EXPECT_FALSE(player.Playing()) << "the sound never ended";
  const int64_t seconds2 = 2 * 44100 * 4;
  EXPECT_GE(renderer->BytesRendered(), seconds2);
  EXPECT_LE(renderer->BytesRendered(), 6 * 44100 * 4);
  // Played again from the start, then stopped midway.
  ASSERT_TRUE(player.Play());
  scheduler->Pump(3);
  EXPECT_TRUE(player.Playing());
  player.Stop();
  EXPECT_FALSE(player.Playing());
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(openFds(), fdsBefore) << "the rendered sound is kept after Close";
}

}  // namespace
