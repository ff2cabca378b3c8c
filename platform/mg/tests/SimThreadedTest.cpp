// Simulated devices on real streaming threads, paced by a clock the test
// moves; these run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/mg/tests/SimTestSupport.h"

using namespace mg;
using namespace mg::sim;
using namespace mg::simtest;

namespace {

class CountingSink : public KeepSink {
public:
  HRESULT OnReceive(Pin& pin, MediaSample& s) override {
    KeepSink::OnReceive(pin, s);
    std::lock_guard lock(m_);
    ++count_;
    cv_.notify_all();
    return S_OK;
  }
  void WaitFor(int n) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return count_ >= n; });
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace

TEST(SimThreaded, DevicesStreamWhileTheirControlsChange) {
  auto clock = std::make_shared<ManualClock>();
  auto graph = FilterGraph::Create();
  graph->SetScheduler(std::make_shared<ThreadedScheduler>());
  CameraOptions o;
  o.subtype = MEDIASUBTYPE_RGB32;
  o.width = 160;
  o.height = 120;
  auto cam = std::make_shared<SimCamera>(std::make_shared<DevicePresence>(), o);
  auto card = std::make_shared<SimAudioCard>(std::make_shared<DevicePresence>(), AudioOptions{});
  auto videoSink = std::make_shared<CountingSink>();
  auto audioSink = std::make_shared<CountingSink>();
  graph->AddFilter(cam, "camera");
  graph->AddFilter(card, "sound");
  graph->AddFilter(videoSink, "video");
  graph->AddFilter(audioSink, "audio");
  ASSERT_EQ(graph->ConnectDirect(cam->Output(), videoSink->Input(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(card->Output(), audioSink->Input(), nullptr), S_OK);
  ASSERT_EQ(graph->SetSyncSource(clock), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  for (int k = 1; k <= 10; ++k) {
    // Controls change from this thread while the streaming threads render.
    cam->Set(VideoProcAmp_Brightness, k, VideoProcAmp_Flags_Manual);
    MotionScript script;
    script.MoveBox(0, 0, k * 4, 0, 3);
    cam->SetMotionScript(script);
    card->InputPins()[static_cast<size_t>(k % 5)]->put_Enable(1);
    clock->Advance(SimAudioCard::kBufferPeriod);
    audioSink->WaitFor(k + 1);
    videoSink->WaitFor(3 * k);
  }
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_GE(videoSink->Samples().size(), 30u);
  for (auto& s : videoSink->Samples()) EXPECT_EQ(s.bytes.size(), 160u * 120u * 4u);
}

namespace {

// Takes `busy` periods of the graph clock over the first frame, as a graph
// on a slow machine takes over each of its frames.
class SlowFirstFrameSink : public KeepSink {
public:
  SlowFirstFrameSink(std::shared_ptr<ReferenceClock> clock, REFERENCE_TIME busy)
      : clock_(std::move(clock)), busy_(busy) {}
  HRESULT OnReceive(Pin& pin, MediaSample& s) override {
    KeepSink::OnReceive(pin, s);
    if (!first_.exchange(false)) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    s.GetTime(&start, &stop);
    // The work being modelled: the clock passes while this frame is handled.
    while (clock_->Now() - runStart < start + busy_) std::this_thread::yield();
    return S_OK;
  }
  REFERENCE_TIME runStart = 0;

private:
  std::shared_ptr<ReferenceClock> clock_;
  REFERENCE_TIME busy_;
  std::atomic<bool> first_{true};
};

}  // namespace

// A live device whose frames the graph handles slower than they come
// loses the ones whose time passed meanwhile, as a real one does: the next
// frame is the one due now, stamped with its own time, and the lost ones
// count as dropped. Sent late instead, every later frame would lag the
// clock by as much, and a recording of ten seconds would hold less than two.
TEST(SimThreaded, ALiveDeviceThatFallsBehindGoesOnWithTheFrameDueNow) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<BaseFilter>()> make;
  };
  const Case cases[] = {
      {"camera",
       [] {
         CameraOptions o;
         o.width = 160;
         o.height = 120;
         return std::make_shared<SimCamera>(std::make_shared<DevicePresence>(), o);
       }},
      {"camcorder playing its tape",
       [] {
         DvOptions o;
         o.tapeFrames = 600;
         auto dv = std::make_shared<SimDvCamcorder>(std::make_shared<DevicePresence>(), o);
         dv->put_Mode(ED_MODE_PLAY);
         return dv;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<SystemReferenceClock>();
    auto graph = FilterGraph::Create();
    graph->SetScheduler(std::make_shared<ThreadedScheduler>());
    auto device = c.make();
    auto* source = dynamic_cast<StreamSource*>(device.get());
    auto* counters = dynamic_cast<IAMDroppedFrames*>(device.get());
    ASSERT_TRUE(source && counters);
    const REFERENCE_TIME period = source->FramePeriod();
    auto sink = std::make_shared<SlowFirstFrameSink>(clock, 6 * period);
    graph->AddFilter(device, "device");
    graph->AddFilter(sink, "slow");
    std::shared_ptr<Pin> out;
    for (const auto& p : device->Pins())
      if (p->Direction() == PINDIR_OUTPUT && !out) out = p;
    ASSERT_TRUE(out);
    ASSERT_EQ(graph->ConnectDirect(out, sink->Input(), nullptr), S_OK);
    ASSERT_EQ(graph->SetSyncSource(clock), S_OK);
    sink->runStart = clock->Now();
    ASSERT_EQ(graph->Run(), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink->Samples().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    LONG dropped = 0;
    ASSERT_EQ(counters->GetNumDropped(&dropped), S_OK);
    ASSERT_EQ(graph->Stop(), S_OK);
    const auto samples = sink->Samples();
    ASSERT_GE(samples.size(), 2u);
    // The first frame need not be frame 0: on a busy machine the device's
    // thread may first run a few frames late, and rightly starts with the
    // frame due by then. The second is one due after the busy stretch,
    // not the next one.
    EXPECT_GE(samples[1].start, samples[0].start + 5 * period);
    if (auto dv = std::dynamic_pointer_cast<SimDvCamcorder>(device)) {
      EXPECT_TRUE(samples[1].bytes == dv->TapeFrame(samples[1].start / period)) << "the tape ran on meanwhile";
    } else {
      EXPECT_EQ(samples[1].mediaStart * period, samples[1].start);
    }
    EXPECT_GE(dropped, 4);
  }
}
