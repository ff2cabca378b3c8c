/*
 * Keeps one process-wide mixer pointer behind a mutex; a reader gets its own shared_ptr copy, so
 * replacing the mixer never destroys one still in use.
 */
#include "platform/shell/SpeakerMixer.h"

#include <mutex>

namespace shell {

namespace {

std::mutex& MixerMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<SpeakerMixer>& CurrentMixer() {
  static std::shared_ptr<SpeakerMixer> m;
  return m;
}

}  // namespace

void SetSpeakerMixer(std::shared_ptr<SpeakerMixer> mixer) {
  std::lock_guard lock(MixerMutex());
  CurrentMixer() = std::move(mixer);
}

std::shared_ptr<SpeakerMixer> GetSpeakerMixer() {
  std::lock_guard lock(MixerMutex());
  return CurrentMixer();
}

}  // namespace shell
