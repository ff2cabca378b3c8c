#pragma once
// Tests whose graphs move only when the test pumps them: every device
// counts as found, each new graph gets a manual scheduler, and recordings
// go to <test folder>/videos. The test's thread pumps the graphs and runs
// the worker's cycles by advancing the virtual clock: timer mode.
#include <memory>
#include <string>

#include "capture/VcDevices.h"
#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/mg/Scheduler.h"

namespace captest {

class ManualGraphFixture : public VidCapFixture {
protected:
  void SetUp() override {
    VidCapFixture::SetUp();
    modeRule = TModeRule::PinTimer;
    capture::SetDiscoveryHooks({[](capture::TVcEngine&) { return true; }, {}, {}, {}});
    capture::SetGraphSchedulerFactory([] { return std::make_shared<mg::ManualScheduler>(); });
    storage = (dir_ / "videos").string();
  }
  static std::shared_ptr<mg::ManualScheduler> Scheduler(const capture::TVcEngine& e) {
    return e.Graph().FilterGraph ? std::dynamic_pointer_cast<mg::ManualScheduler>(e.Graph().FilterGraph->GetScheduler())
                                 : nullptr;
  }
  // A control on the last camera that records its converted pictures,
  // without sound or compression, as <storage>/<prefix>000001.avi, ...
  capture::TVidCap* MakePlainRecorder(capture::TFrameGrabber where, const std::string& prefix) {
    capture::TVidCap* vc = MakeControl();
    vc->SetFrameGrabber(where);
    vc->SetCompressionMode(capture::cm_NoCompression);
    vc->SetAudioRecording(false);
    vc->SetAudioDeviceRendering(false);
    vc->SetRecordingInNativeFormat(false);
    vc->SetStoragePath(storage);
    vc->SetAutoFileName(capture::fn_Sequential);
    vc->SetAutoFilePrefix(prefix);
    vc->SetVideoDevice(capture::VideoCaptureDevices()->Count() - 1);
    return vc;
  }
  // Lets the window messages, the worker's timer and its tasks run.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      forms::Application->ProcessMessages();
      clock.Advance(20);
    }
    forms::Application->ProcessMessages();
  }
  std::string storage;
};

}  // namespace captest
