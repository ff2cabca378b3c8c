#pragma once
// The component's own reference clock for a clip played without sound:
// it runs 652.17391304347826 / value times as fast as the clock under it
// (value 652 is about the normal speed, 326 twice as fast), so the graph's
// sources, paced on it, deliver their frames at the asked speed.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/mg/ReferenceClock.h"

namespace capture {

class IVcClockControl {
public:
  virtual ~IVcClockControl() = default;
  // The rate value; 0 or less is refused with E_INVALIDARG. The time goes
  // on from where it stands, at the new speed.
  virtual mg::HRESULT SetRateValue(int64_t Value) = 0;
};

// 15000/23: the value at which the clock keeps the time of the one below.
inline constexpr double kCustomClockUnit = 652.17391304347826;

// The rate value for a speed ratio, to the nearest integer.
int64_t CustomClockValue(double SpeedRatio);

// A custom clock over Base (the graph's own clock), at the value's speed.
std::shared_ptr<mg::ReferenceClock> CreateCustomClock(std::shared_ptr<mg::ReferenceClock> Base, int64_t Value);

}  // namespace capture
