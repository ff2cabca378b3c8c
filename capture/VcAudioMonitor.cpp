// The sound heard while recording: the main graph renders what it also
// writes; a recording without sound in its file plays the audio device
// through a small graph of its own, beside the main one.
#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/VcLog.h"
#include "platform/mg/CaptureGraphBuilder.h"
#include "platform/mg/Graph.h"

namespace capture {

void TVcEngine::SetUpAudioMonitoring() {
  SaveSpeakerLevels();
  SelectAudioInput();
  if (state_ != es_Recording || !latched_.AudioDeviceRendering) return;
  // A sound card plays its own inputs through its mixer; anything else
  // (a USB microphone, a camera's sound) is heard only when played.
  if (!Builder().RendersAudio() && !deviceSettings_.Audio[ads_AIsSoundCard].BoolValue) StartAudioMonitorGraph();
  ApplySpeakerLevels();
}

bool TVcEngine::StartAudioMonitorGraph() {
  ReleaseAudioMonitorGraph();
  auto builder = mg::CaptureGraphBuilder::Create();
  auto graph = mg::FilterGraph::Create();
  if (!builder || !graph) return false;
  if (auto scheduler = NewGraphScheduler()) graph->SetScheduler(scheduler);
  std::shared_ptr<mg::IFilterGraph2> graph2 = graph;
  std::shared_ptr<mg::BaseFilter> device;
  TCapDeviceInfo* unused = nullptr;
  int32_t index = AudioDevice;
  const bool ok = builder->SetFiltergraph(graph) == mg::S_OK && graph2 &&
                  BindDevice(graph2, AudioCaptureDevices(), String(), false, unused, false, device, String(), index) &&
                  mg::SUCCEEDED(builder->RenderStream(nullptr, &mg::MEDIATYPE_Audio, device, nullptr, nullptr));
  auto control = ok ? mg::QueryInterface<mg::IMediaControl>(graph) : nullptr;
  if (!control || mg::FAILED(control->Run())) {
    // Nothing of the second graph outlives a failure.
    if (control) control->Stop();
    TraceLine(CF_RED, "audio monitor graph failed");
    return false;
  }
  monitorGraph_ = graph;
  TraceLine(CF_DEFAULT, "audio monitor graph running");
  return true;
}

void TVcEngine::ReleaseAudioMonitorGraph() {
  if (!monitorGraph_) return;
  if (auto control = mg::QueryInterface<mg::IMediaControl>(monitorGraph_)) control->Stop();
  monitorGraph_.reset();
}

}  // namespace capture
