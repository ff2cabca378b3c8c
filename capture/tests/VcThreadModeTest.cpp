// The worker-thread notification mode with real threads (run under the
// thread sanitizer too): the tasks that build and tear down graphs at once
// on the GUI thread wait for the worker's cycle instead of overlapping it,
// and a cycle that sends to the GUI thread meanwhile is still answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/VcEngine.h"
#include "capture/tests/VidCapTestUtil.h"
#include "platform/forms/Forms.h"
#include "platform/mg/sim/SimTv.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"

namespace {

using namespace capture;

class VcThreadMode : public captest::VidCapFixture {
protected:
  // A camera whose formats count as found.
  void PlugCamera() {
    SetDiscoveryHooks({[](TVcEngine&) { return true; }, {}, {}, {}});
    PlugCameras(1);
  }
  // Moves the virtual clock on (the worker thread sleeps its period on it)
  // and handles what the GUI thread is sent and queued, until `done` holds
  // or a generous deadline of real time passes; false on the deadline.
  template <class F>
  bool PumpUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      clock.Advance(15);
      rtl::CheckSynchronize(5);
      forms::Application->ProcessMessages();
    }
    return true;
  }
};

// The preview-started event is raised inside a cycle of the worker thread.
// While that cycle runs, the GUI thread stops the preview (an at-once task
// that tears the graph down) and the handler sends the control's window a
// message: the stop must wait for the cycle's end, and the wait must answer
// the send, or the two threads would block each other for good.
TEST_F(VcThreadMode, AGraphTaskWaitsForTheWorkersCycleAndAnswersItsSends) {
  PlugCamera();
  TVidCap* vc = MakeControl();
  vc->SetFrameGrabber(fg_Disabled);
  vc->SetNotificationMethod(nm_Thread);
  TVcEngine& e = *vc->Engine();
  const win::HWND window = vc->Handle();

  std::atomic<bool> inCycle{false};
  rtl::TEvent stopAsked(true, false);
  std::atomic<int32_t> stateAfterSend{-1};
  std::atomic<bool> handlerDone{false};
  vc->OnPreviewStarted = [&](forms::TObject*) {
    inCycle = true;
    stopAsked.WaitFor(20000);
    win::SendMessage(window, win::WM_NULL, 0, 0);
    stateAfterSend = e.State();
    handlerDone = true;
  };

  ASSERT_TRUE(vc->StartPreview());
  ASSERT_TRUE(PumpUntil([&] { return inCycle.load(); })) << "the worker raised the event";
  stopAsked.SetEvent();
  EXPECT_TRUE(vc->Stop());
  EXPECT_TRUE(handlerDone) << "the stop ran after the cycle that raised the event";
  ASSERT_TRUE(PumpUntil([&] { return handlerDone.load(); }));
  EXPECT_EQ(stateAfterSend.load(), es_Preview) << "the graph was still up while the cycle ran";
  EXPECT_EQ(e.State(), es_Idle);
  EXPECT_FALSE(e.GraphActive());
  vc->SetNotificationMethod(nm_Timer);
  ASSERT_TRUE(e.Worker()->WaitThreadParked(10000));
  delete vc;
}

// Starts, recordings and stops in a row while the worker thread does the
// periodic work of each running graph: every start runs and is announced.
TEST_F(VcThreadMode, GraphsRestartedWhileThePeriodicWorkRuns) {
  PlugCamera();
  TVidCap* vc = MakeControl();
  vc->SetNotificationMethod(nm_Thread);
  vc->SetAudioRecording(false);
  vc->SetCompressionMode(cm_NoCompression);
  vc->SetStoragePath((dir_ / "videos").string());
  TVcEngine& e = *vc->Engine();
  std::atomic<int> previews{0}, recordings{0}, completed{0};
  vc->OnPreviewStarted = [&](forms::TObject*) { ++previews; };
  vc->OnRecordingStarted = [&](forms::TObject*, const String&) { ++recordings; };
  vc->OnRecordingCompleted = [&](forms::TObject*, const String&, bool) { ++completed; };

  constexpr int kRounds = 4;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(vc->StartPreview());
    ASSERT_TRUE(PumpUntil([&] { return previews.load() == i + 1; }));
    ASSERT_TRUE(vc->StartRecording());
    ASSERT_TRUE(PumpUntil([&] { return recordings.load() == i + 1; }));
    EXPECT_EQ(e.State(), es_Recording);
    vc->StopRecording();
    ASSERT_TRUE(PumpUntil([&] { return completed.load() == i + 1; }));
    vc->Stop();
  }
  vc->SetNotificationMethod(nm_Timer);
  ASSERT_TRUE(e.Worker()->WaitThreadParked(10000));
  delete vc;
}

// A channel scan without a preview in thread mode: the scan's graph is
// built by the start task on the GUI thread, its steps run on the step
// thread inside the worker's cycle lock, and the last step takes the graph
// down again while the worker goes on with its cycles.
TEST_F(VcThreadMode, AChannelScanStepsOnItsThreadAndLeavesNothingBuilt) {
  mg::sim::TvOptions o;
  o.minChannel = 2;
  o.maxChannel = 4;
  o.signalChannels = {3, 4};
  PlugIn(o, "Sim Device");
  TVidCap* vc = MakeControl();
  vc->SetFrameGrabber(fg_Disabled);
  vc->SetVideoDevice(VideoCaptureDevices()->Count() - 1);
  vc->SetNotificationMethod(nm_Thread);
  vc->SetTVCountryCode(31);
  vc->SetTVInputType(0);
  TVcEngine& e = *vc->Engine();
  std::mutex lock;
  std::vector<int32_t> selected;
  std::atomic<bool> completed{false};
  vc->OnTVChannelSelected = [&](forms::TObject*, const TTVChannelInfo& i) {
    std::lock_guard guard(lock);
    selected.push_back(i.Channel);
  };
  vc->OnTVChannelScanCompleted = [&](forms::TObject*) { completed = true; };

  ASSERT_TRUE(vc->StartTVChannelScan());
  // The last channel's report is raised by the worker after the scan ended,
  // and then the report of the first channel found, where the step after
  // the scan's end leaves the tuner.
  auto reported = [&] {
    std::lock_guard guard(lock);
    const auto last = std::find(selected.begin(), selected.end(), 4);
    return last != selected.end() && std::find(last, selected.end(), 3) != selected.end();
  };
  ASSERT_TRUE(PumpUntil([&] { return completed.load() && !e.Tuner().ScanGraphOwned() && reported(); }));
  EXPECT_EQ(vc->GetTVChannel(), 3);
  {
    std::lock_guard guard(lock);
    for (const int32_t channel : {2, 3, 4})
      EXPECT_NE(std::find(selected.begin(), selected.end(), channel), selected.end()) << channel;
  }
  EXPECT_FALSE(e.Tuner().ScanRunning());
  vc->SetNotificationMethod(nm_Timer);
  ASSERT_TRUE(e.Worker()->WaitThreadParked(10000));
  EXPECT_FALSE(e.GraphActive());
  EXPECT_EQ(e.State(), es_Idle);
  delete vc;
}

// Snapshots are served by the periodic work, on the worker thread in this
// mode: the completion event and the report of a picture that could not be
// written are raised there. The GUI thread clears either handler while the
// worker is inside it; once clearing returns, that call has ended.
TEST_F(VcThreadMode, HandlersASnapshotRaisesOnTheWorkerAreClearedAfterTheirCall) {
  PlugCamera();
  TVidCap* vc = MakeControl();
  vc->SetNotificationMethod(nm_Thread);
  vc->OnLog = nullptr;
  TVcEngine& e = *vc->Engine();
  std::atomic<bool> previewing{false};
  vc->OnPreviewStarted = [&](forms::TObject*) { previewing = true; };
  ASSERT_TRUE(vc->StartPreview());
  ASSERT_TRUE(PumpUntil([&] { return previewing.load(); }));
  // A file where the picture's folder should be: the picture fails and the
  // failure is reported.
  const std::string blocker = (dir_ / "not-a-folder").string();
  std::ofstream(blocker) << "x";

  for (const bool clearTheLog : {false, true}) {
    SCOPED_TRACE(clearTheLog ? "the log" : "the completion");
    std::atomic<bool> entered{false}, clearing{false}, finished{false};
    // Held on the worker until the GUI thread is clearing, then 50 ms
    // longer, a span of real time: a count of yields lasted a millisecond
    // on an idle machine and half a minute on a busy one. Only the first
    // call off the GUI thread is held.
    auto hold = [&] {
      if (rtl::IsMainThread() || entered.exchange(true)) return;
      while (!clearing) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    };
    if (clearTheLog)
      vc->OnLog = [&](forms::TObject*, TLogType, const String&, const String&) { hold(); };
    else
      vc->OnFrameCaptureCompleted = [&](forms::TObject*, const TFrameData&, TFrameCaptureDest, const String&, bool) {
        hold();
      };
    ASSERT_TRUE(vc->CaptureFrameTo(fc_JpegFile, blocker + "/shot.jpg"));
    ASSERT_TRUE(PumpUntil([&] { return entered.load(); })) << "the worker raised the event";
    clearing = true;
    if (clearTheLog)
      vc->OnLog = nullptr;
    else
      vc->OnFrameCaptureCompleted = nullptr;
    EXPECT_TRUE(finished.load()) << "clearing returned before the handler's call ended";
    ASSERT_TRUE(PumpUntil([&] { return !e.Grabbing().CaptureRequestPending(); }));
  }
  vc->Stop();
  vc->SetNotificationMethod(nm_Timer);
  ASSERT_TRUE(e.Worker()->WaitThreadParked(10000));
  delete vc;
}

}  // namespace
