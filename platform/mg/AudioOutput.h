#pragma once
// What the program hears about its sound output. An audio renderer that
// finds no playback device plays to nothing rather than fail its graph
// (build machines and servers have none); the program is told through
// this hook, so the user learns why nothing is heard.
#include <functional>
#include <string>

namespace mg {

// Called with the reason the device could not be opened, on the thread
// that started the graph (any thread): the handler must only note it and
// hand it to its own thread. One call per renderer that starts without a
// device.
using AudioOutputMissingHandler = std::function<void(const std::string& why)>;

// Replaces the handler (an empty one stops the reports).
void SetAudioOutputMissingHandler(AudioOutputMissingHandler handler);
void ReportAudioOutputMissing(const std::string& why);

}  // namespace mg
