#include "platform/mg/SoundPlayer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mg/Devices.h"
#include "platform/mg/Events.h"
#include "platform/mg/Graph.h"
#include "platform/mg/MidiSound.h"
#include "platform/mg/Interfaces.h"
#include "platform/mg/ffmpeg/FfAudioRenderer.h"

namespace mg {

SoundPlayer::SoundPlayer(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

SoundPlayer::~SoundPlayer() { Close(); }

namespace {

// Why a file gave no sound, in words a user can act on: the system's
// reason when the file cannot be reached, else what the file is not.
std::string WhyNotRendered(const std::string& fileName, HRESULT hr) {
  if (fileName.empty()) return "no sound file is chosen";
  if (::access(fileName.c_str(), R_OK) != 0) return std::strerror(errno);
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "it is not a file";
  if (hr == VFW_E_CANNOT_RENDER) return "it holds no sound that can be played";
  return "it cannot be read as a sound file";
}

// A rendered MIDI sound is a WAVE file under a name without an extension
// (the memory file's): its source is the one a `.wav` file gets, loaded
// from that name, and its pins rendered as RenderFile renders a file's.
HRESULT RenderRenderedWave(FilterGraph& graph, const std::string& path, const std::string& name) {
  FilterRegistration reg;
  if (!ClassFactory::FindSourceFor("sound.wav", &reg) || !reg.create) return VFW_E_UNKNOWN_FILE_TYPE;
  const std::shared_ptr<BaseFilter> source = reg.create();
  const auto loader = QueryInterface<IFileSourceFilter>(source);
  if (!loader) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  if (const HRESULT hr = loader->Load(path, nullptr); FAILED(hr)) return hr;
  if (const HRESULT hr = graph.AddFilter(source, name); FAILED(hr)) return hr;
  bool rendered = false;
  for (const auto& pin : source->Pins())
    if (pin->Direction() == PINDIR_OUTPUT && graph.Render(pin) == S_OK) rendered = true;
  return rendered ? S_OK : VFW_E_CANNOT_RENDER;
}

}  // namespace

bool SoundPlayer::Open(std::string* why) {
  Close();
  if (IsMidiFile(fileName_)) {
    std::string whyMidi;
    midi_ = RenderMidi(fileName_, &whyMidi);
    if (!midi_) {
      if (why) *why = whyMidi;
      return false;
    }
  }
  auto graph = FilterGraph::Create();
  if (scheduler_) graph->SetScheduler(scheduler_);
  const HRESULT hr = midi_ ? RenderRenderedWave(*graph, midi_->Path(), fileName_) : graph->RenderFile(fileName_, "");
  if (FAILED(hr)) {
    graph->Abort();
    midi_.reset();
    if (why) *why = WhyNotRendered(fileName_, hr);
    return false;
  }
  graph_ = std::move(graph);
  return true;
}

bool SoundPlayer::Play() {
  if (!graph_) return false;
  // Events of an earlier run must not end this one.
  long code = 0;
  intptr_t p1 = 0, p2 = 0;
  while (graph_->GetEvent(&code, &p1, &p2, 0) == S_OK) graph_->FreeEventParams(code, p1, p2);
  running_ = SUCCEEDED(graph_->Run());
  return running_;
}

bool SoundPlayer::Playing() {
  if (!graph_ || !running_) return false;
  long code = 0;
  intptr_t p1 = 0, p2 = 0;
  while (graph_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    graph_->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) running_ = false;
  }
  return running_;
}

std::string SoundPlayer::Unheard() const {
  if (!graph_ || !running_) return {};
  for (const auto& f : graph_->Filters())
    if (const auto renderer = std::dynamic_pointer_cast<ff::AudioRenderer>(f))
      if (std::string why = renderer->MissingOutput(); !why.empty())
        return "no sound device could be opened (" + why + ")";
  return {};
}

void SoundPlayer::Stop() {
  if (graph_) graph_->Stop();
  running_ = false;
}

void SoundPlayer::Close() {
  Stop();
  graph_.reset();
  midi_.reset();
}

}  // namespace mg
