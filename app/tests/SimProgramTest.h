#pragma once
// A test of the whole main window over the simulated devices: the program
// starts on its own temporary tree with the simulated camera, camcorder and
// tuner plugged in, and ends with every device unplugged again.
#include <memory>

#include "app/Program.h"
#include "capture/VcDeviceManager.h"
#include "platform/mg/SystemFilters.h"
#include "platform/mg/ffmpeg/FfRegister.h"
#include "platform/mg/sim/SimDevices.h"
#include "platform/win/Messages.h"
#include "state/tests/AppTestUtil.h"

namespace apptest {

class SimProgramTest : public AppTest {
protected:
  void PlugSimDevices() {
    mg::ff::RegisterFfmpegFilters();
    sim_ = mg::sim::SimDeviceProvider::Instance();
    sim_->Clear();
    mg::SystemDeviceEnum::AddProvider(sim_);
    sim_->Reset();
  }

  // Close posts the quit message, which no loop took here; left queued it
  // would end the next case's modal loops.
  void EndProgramAndUnplug() {
    app::EndProgram();
    capture::FreeSyncManager();
    win::MSG msg;
    while (win::PeekMessageA(&msg, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    mg::SystemDeviceEnum::RemoveProvider(sim_);
    sim_->Clear();
  }

  std::shared_ptr<mg::sim::SimDeviceProvider> sim_;
};

}  // namespace apptest
