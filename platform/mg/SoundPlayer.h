#pragma once
// A media player for one sound file: the file rendered into a filter graph
// (FFmpeg source and decoder, the ALSA audio renderer), played once to its
// end. A Standard MIDI File is first rendered by a synthesizer into a WAVE
// file in memory (`MidiSound.h`), which the graph plays the same way. It answers the few calls a player control offers:
// a file name, open, play, whether it still plays, stop and close.
#include <memory>
#include <string>

namespace mg {

class FilterGraph;
class RenderedMidi;
class Scheduler;

class SoundPlayer {
public:
  // Without a scheduler the graph runs on its own threads; a test gives a
  // manual one and pumps it.
  explicit SoundPlayer(std::shared_ptr<Scheduler> scheduler = nullptr);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }

  // Builds the graph for the file named (closing one built before); false
  // when the file cannot be rendered, with why in `why` when given.
  bool Open(std::string* why = nullptr);
  // Starts playing from the start; false when nothing is open.
  bool Play();
  // True from Play until the end of the sound, Stop or Close.
  bool Playing();
  // Why the sound Play started is not heard: no sound device could be
  // opened (the graph then plays to nothing, as far as its end). Empty
  // when it is heard, or nothing plays.
  std::string Unheard() const;
  void Stop();
  void Close();
  bool IsOpen() const { return graph_ != nullptr; }
  // The graph while one is open (tests pump and look inside it).
  std::shared_ptr<FilterGraph> Graph() const { return graph_; }

private:
  std::shared_ptr<Scheduler> scheduler_;
  std::shared_ptr<FilterGraph> graph_;
  // The open MIDI file's sound, which the graph reads while it is open.
  std::unique_ptr<RenderedMidi> midi_;
  std::string fileName_;
  bool running_ = false;
};

}  // namespace mg
