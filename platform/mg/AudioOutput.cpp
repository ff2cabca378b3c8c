#include "platform/mg/AudioOutput.h"

#include <mutex>

namespace mg {

namespace {
std::mutex g_handlerLock;
AudioOutputMissingHandler g_handler;
}  // namespace

void SetAudioOutputMissingHandler(AudioOutputMissingHandler handler) {
  std::lock_guard lock(g_handlerLock);
  g_handler = std::move(handler);
}

void ReportAudioOutputMissing(const std::string& why) {
  AudioOutputMissingHandler handler;
  {
    std::lock_guard lock(g_handlerLock);
    handler = g_handler;
  }
  // Called outside the lock: a handler may replace itself.
  if (handler) handler(why);
}

}  // namespace mg
