#pragma once
// The sound card's speaker line as the program sees it: one mixer,
// installed by the audio backend (or a test), that the capture component
// reads and sets around a graph's run.
#include <cstdint>
#include <memory>

namespace shell {

// A volume per channel, 0..65535, left first.
class SpeakerMixer {
public:
  virtual ~SpeakerMixer() = default;
  // False when there is no mixer or no speaker line.
  virtual bool GetVolume(uint32_t* left, uint32_t* right) = 0;
  virtual bool SetVolume(uint32_t left, uint32_t right) = 0;
};

// The mixer the program uses; nullptr (the default until a backend or a
// test installs one) means there is none.
void SetSpeakerMixer(std::shared_ptr<SpeakerMixer> mixer);
std::shared_ptr<SpeakerMixer> GetSpeakerMixer();

}  // namespace shell
