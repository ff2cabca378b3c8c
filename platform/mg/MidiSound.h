#pragma once
// Standard MIDI Files as alarm sounds. FFmpeg reads no MIDI, so a MIDI
// file is played by a General MIDI synthesizer (fluidsynth, on a sound
// font found where the system keeps them) into a WAVE file held in memory,
// which the sound player then plays as any other sound: same graph, same
// audio output, once to its end. Only fluidsynth reads the file's events.
#include <memory>
#include <string>

namespace mg {

// True when the file opens as a Standard MIDI File does (its header chunk).
bool IsMidiFile(const std::string& path);

// The sound font the synthesizer loads: $VORIX_SOUNDFONT alone when set;
// else the first of one in the user's $XDG_DATA_HOME/sounds/sf2, the
// default fluidsynth was built with, one in sounds/sf2 of each of
// $XDG_DATA_DIRS. In a folder, default-GM.sf2 (Debian's choice among those
// installed), FluidR3_GM.sf2, TimGM6mb.sf2, then any other .sf2. Empty when
// none is there.
std::string FindSoundFont();

// The sound of a MIDI file, rendered once, as a WAVE file (44.1 kHz, 16-bit
// stereo) in memory, reachable by name while this lives.
class RenderedMidi {
public:
  explicit RenderedMidi(int fd) : fd_(fd) {}
  ~RenderedMidi();
  RenderedMidi(const RenderedMidi&) = delete;
  RenderedMidi& operator=(const RenderedMidi&) = delete;
  // A name FFmpeg opens as a file.
  std::string Path() const;

private:
  int fd_;
};

// The sound's length is capped: a file that holds notes for longer is
// rendered to this many seconds.
inline constexpr int kMidiRenderSeconds = 300;

// Renders the file, at most `maxSeconds` of it; null with why (words a user
// can act on) when no sound font is found, the file is no MIDI file
// fluidsynth can read, or it holds no sound.
std::unique_ptr<RenderedMidi> RenderMidi(const std::string& path, std::string* why,
                                         int maxSeconds = kMidiRenderSeconds);

}  // namespace mg
