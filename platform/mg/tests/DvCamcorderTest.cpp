// What every DV camcorder answers alike, whatever drives its tape: the
// simulated deck and a FireWire camcorder (over a scripted AV/C unit) run
// the same checks of the transport and time code interfaces: the controls
// none of them offers, the argument checks, and the frame rate and period
// that follow the signal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mg/DvCamcorder.h"
#include "platform/mg/firewire/FwDv.h"
#include "platform/mg/sim/SimDv.h"

namespace {

using namespace mg;

// An AV/C unit that answers from a script, then falls silent.
class DvScriptedUnit : public firewire::AvcUnit {
public:
  explicit DvScriptedUnit(std::vector<std::vector<uint8_t>> answers) : answers_(std::move(answers)) {}
  bool Transact(const std::vector<uint8_t>&, std::vector<uint8_t>* response) override {
    if (answers_.empty()) return false;
    *response = answers_.front();
    answers_.erase(answers_.begin());
    return true;
  }

private:
  std::vector<std::vector<uint8_t>> answers_;
};

class DvIdleReceiver : public firewire::DvReceiver {
public:
  bool Start(firewire::FwDvCamcorder*) override { return true; }
  void Stop() override {}
};

std::shared_ptr<DvCamcorderFilter> SimulatedCamcorder(bool pal) {
  sim::DvOptions o;
  o.pal = pal;
  o.tapeFrames = 100;
  auto dv = std::make_shared<sim::SimDvCamcorder>(std::make_shared<sim::DevicePresence>(), o);
  dv->SetPosition(30);
  return dv;
}

std::shared_ptr<DvCamcorderFilter> FireWireCamcorder(std::vector<std::vector<uint8_t>> answers, size_t firstFrame) {
  auto cam = std::make_shared<firewire::FwDvCamcorder>(std::make_shared<DvScriptedUnit>(std::move(answers)),
                                                       std::make_shared<DvIdleReceiver>());
  if (firstFrame) {
    const std::vector<uint8_t> frame(firstFrame, 0);
    cam->ReceiveFrame(frame.data(), frame.size(), true);
  }
  return cam;
}

struct CamcorderCase {
  const char* name;
  std::function<std::shared_ptr<DvCamcorderFilter>()> make;
  // Whether its tape shuttles at a rate it is given.
  bool shuttles;
};

const CamcorderCase kCamcorders[] = {
    {"simulated", [] { return SimulatedCamcorder(true); }, true},
    {"firewire", [] { return FireWireCamcorder({}, 0); }, false},
};

TEST(DvCamcorder, EveryCamcorderRefusesTheSameControlsAndChecksItsArguments) {
  using Call = std::function<HRESULT(DvCamcorderFilter&)>;
  struct Row {
    const char* what;
    Call call;
    HRESULT expected;
  };
  const Row rows[] = {
      {"capability",
       [](DvCamcorderFilter& c) {
         LONG v;
         double d;
         return c.GetCapability(ED_BASE, &v, &d);
       },
       E_NOTIMPL},
      {"media state set", [](DvCamcorderFilter& c) { return c.put_MediaState(ED_BASE); }, E_NOTIMPL},
      {"media state read",
       [](DvCamcorderFilter& c) {
         LONG v;
         return c.get_MediaState(&v);
       },
       E_NOTIMPL},
      {"local control set", [](DvCamcorderFilter& c) { return c.put_LocalControl(1); }, E_NOTIMPL},
      {"local control read",
       [](DvCamcorderFilter& c) {
         LONG v;
         return c.get_LocalControl(&v);
       },
       E_NOTIMPL},
      {"status",
       [](DvCamcorderFilter& c) {
         LONG v;
         return c.GetStatus(ED_BASE, &v);
       },
       E_NOTIMPL},
      {"basic parameter set",
       [](DvCamcorderFilter& c) { return c.SetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, 1, "x"); },
       E_NOTIMPL},
      {"time code reader mode read",
       [](DvCamcorderFilter& c) {
         LONG v;
         return c.GetTCRMode(ED_BASE, &v);
       },
       E_NOTIMPL},
      {"time code reader mode set", [](DvCamcorderFilter& c) { return c.SetTCRMode(ED_BASE, 1); }, E_NOTIMPL},
      {"VITC line set", [](DvCamcorderFilter& c) { return c.put_VITCLine(20); }, E_NOTIMPL},
      {"VITC line read",
       [](DvCamcorderFilter& c) {
         LONG v;
         return c.get_VITCLine(&v);
       },
       E_NOTIMPL},
      {"basic parameter other than the signal, its text cleared",
       [](DvCamcorderFilter& c) {
         LONG v = 0;
         std::string text = "left over";
         const HRESULT hr = c.GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL + 1, &v, &text);
         return text.empty() ? hr : E_UNEXPECTED;
       },
       E_NOTIMPL},
      {"signal into null",
       [](DvCamcorderFilter& c) { return c.GetTransportBasicParameters(ED_TRANSBASIC_INPUT_SIGNAL, nullptr, nullptr); },
       E_POINTER},
      {"mode into null", [](DvCamcorderFilter& c) { return c.get_Mode(nullptr); }, E_POINTER},
      {"time code into null", [](DvCamcorderFilter& c) { return c.GetTimecode(nullptr); }, E_POINTER},
      {"dropped into null", [](DvCamcorderFilter& c) { return c.GetNumDropped(nullptr); }, E_POINTER},
      {"delivered into null", [](DvCamcorderFilter& c) { return c.GetNumNotDropped(nullptr); }, E_POINTER},
  };
  for (const CamcorderCase& cam : kCamcorders) {
    auto c = cam.make();
    ASSERT_TRUE(c) << cam.name;
    for (const Row& row : rows) EXPECT_EQ(row.call(*c), row.expected) << cam.name << ": " << row.what;
    double rate = 0;
    EXPECT_EQ(c->put_Rate(2.0), cam.shuttles ? S_OK : E_NOTIMPL) << cam.name;
    EXPECT_EQ(c->get_Rate(&rate), cam.shuttles ? S_OK : E_NOTIMPL) << cam.name;
    if (cam.shuttles) {
      EXPECT_EQ(rate, 2.0) << cam.name;
    }
  }
}

TEST(DvCamcorder, TimeCodeRateAndFramePeriodFollowTheSignal) {
  // A TIME CODE response with 00:01:59:24 in it.
  const std::vector<uint8_t> timeCode = {0x0C, 0x20, 0x51, 0x71, 0x24, 0x59, 0x01, 0x00};
  struct Case {
    const char* name;
    std::function<std::shared_ptr<DvCamcorderFilter>()> make;
    HRESULT result;
    uint16_t frameRate;
    uint32_t bcd;
    int64_t tick;
    REFERENCE_TIME period;
  };
  const Case cases[] = {
      {"simulated 625 lines", [] { return SimulatedCamcorder(true); }, S_OK, ED_FORMAT_SMPTE_25,
       sim::DvTimecodeBcd(30, true), 30, 400'000},
      {"simulated 525 lines", [] { return SimulatedCamcorder(false); }, S_OK, ED_FORMAT_SMPTE_30,
       sim::DvTimecodeBcd(30, false), 30, 333'667},
      {"firewire before its first frame", [&] { return FireWireCamcorder({timeCode}, 0); }, S_OK, ED_FORMAT_SMPTE_25,
       0x00015924u, 0, 400'000},
      {"firewire after a 525-line frame", [&] { return FireWireCamcorder({timeCode}, DvFrameBytes(false)); }, S_OK,
       ED_FORMAT_SMPTE_30, 0x00015924u, 0, 333'667},
      // A unit that cannot tell leaves the sample as it was.
      {"firewire unit gone silent", [] { return FireWireCamcorder({}, DvFrameBytes(false)); }, E_FAIL, 7, 0x07u, 7,
       333'667},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cam = c.make();
    TIMECODE_SAMPLE s;
    s.qwTick = 7;
    s.timecode.wFrameRate = 7;
    s.timecode.dwFrames = 7;
    EXPECT_EQ(cam->GetTimecode(&s), c.result);
    EXPECT_EQ(s.timecode.wFrameRate, c.frameRate);
    EXPECT_EQ(s.timecode.dwFrames, c.bcd);
    EXPECT_EQ(s.qwTick, c.tick);
    EXPECT_EQ(cam->FramePeriod(), c.period);
  }
}

}  // namespace
