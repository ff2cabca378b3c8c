#pragma once
// What the hosts of the streaming checks share: a form holding the capture
// component on the simulated camera and sound card, recording into a
// folder with sequential names and the first ASF profile at the camera's
// own size, its reports said as LOG lines and its recording events as
// STARTED <file> and COMPLETED <file> ok|failed; and the program's frame
// around it (the FFmpeg filters and the simulated devices in place, the
// commands run, the temporary files freed). Each host adds its own
// recording method and network streaming.
#include <functional>
#include <string>

#include "capture/VcDeviceManager.h"
#include "capture/VcDevices.h"
#include "capture/VidCap.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "tests/e2e/E2eProgram.h"

namespace e2e {

// The first device whose name starts with `name` (the lists may add the
// driver kind after it).
inline int32_t SimDeviceIndex(const capture::TDevices* list, const std::string& name) {
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    if (list->GetName(i).rfind(name, 0) == 0) return i;
  }
  return -1;
}

// The form, made the program's main form, and its capture component.
inline capture::TVidCap* BuildSimStreamingForm(const std::string& caption, const std::string& folder,
                                               const std::string& prefix) {
  using namespace forms;
  auto* form = new TForm(nullptr);
  form->SetCaption(caption);
  form->SetBounds(40, 40, 400, 300);
  auto* vc = new capture::TVidCap(form);
  vc->SetParent(form);
  vc->SetAlign(alClient);
  vc->OnLog = [](TObject*, capture::TLogType, const std::string& severity, const std::string& msg) {
    Say("LOG " + severity + " " + msg);
  };
  vc->OnRecordingStarted = [](TObject*, const String& file) { Say("STARTED " + file); };
  vc->OnRecordingCompleted = [](TObject*, const String& file, bool ok) {
    Say("COMPLETED " + file + (ok ? " ok" : " failed"));
  };
  vc->SetVideoDevice(SimDeviceIndex(capture::VideoCaptureDevices(), "Sim Camera"));
  vc->SetAudioDevice(SimDeviceIndex(capture::AudioCaptureDevices(), "Sim Audio"));
  vc->SetAudioRecording(true);
  vc->SetAudioDeviceRendering(false);
  vc->SetStoragePath(folder);
  vc->SetAutoFileName(capture::fn_Sequential);
  vc->SetAutoFilePrefix(prefix);
  // The first profile at the camera's own size.
  vc->SetASFProfile(0);
  vc->SetASFVideoWidth(-1);
  vc->SetASFVideoHeight(-1);
  Application->SetMainForm(form);
  return vc;
}

// Builds the host's form (once the display is open) and runs its commands.
inline int RunSimStreamingHost(const std::function<void()>& build, std::function<void(const std::string&)> run) {
  if (!OpenDisplay()) return 1;
  mg::ff::RegisterFfmpegFilters();
  mg::sim::InstallSimDevices();
  build();
  const int status = RunCommands(std::move(run));
  // The manager deletes the temporary files it handed out.
  capture::FreeSyncManager();
  mg::sim::UninstallSimDevices();
  return status;
}

}  // namespace e2e
