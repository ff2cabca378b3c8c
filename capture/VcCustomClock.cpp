// The custom clock. A change of speed starts a new stretch at the time
// reached, so the time never jumps and never goes back: a source paced on
// it only waits longer or shorter for its next frame.
#include "capture/VcCustomClock.h"

#include <algorithm>
#include <cmath>

namespace capture {

namespace {

class TVcCustomClock : public mg::ReferenceClock, public IVcClockControl {
public:
  TVcCustomClock(std::shared_ptr<mg::ReferenceClock> base, int64_t value) : base_(std::move(base)) {
    baseOrigin_ = base_->Now();
    origin_ = baseOrigin_;
    speed_ = SpeedOf(value > 0 ? value : CustomClockValue(1.0));
  }

  mg::HRESULT GetTime(mg::REFERENCE_TIME* time) override {
    if (!time) return mg::E_POINTER;
    std::lock_guard lock(mutex_);
    *time = TimeAt(base_->Now());
    return mg::S_OK;
  }

  mg::HRESULT SetRateValue(int64_t value) override {
    if (value <= 0) return mg::E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const mg::REFERENCE_TIME baseNow = base_->Now();
    origin_ = TimeAt(baseNow);
    baseOrigin_ = baseNow;
    speed_ = SpeedOf(value);
    return mg::S_OK;
  }

private:
  static double SpeedOf(int64_t value) { return kCustomClockUnit / static_cast<double>(value); }
  mg::REFERENCE_TIME TimeAt(mg::REFERENCE_TIME baseNow) const {
    const double elapsed = static_cast<double>(baseNow - baseOrigin_);
    return origin_ + static_cast<mg::REFERENCE_TIME>(std::llround(elapsed * speed_));
  }

  std::shared_ptr<mg::ReferenceClock> base_;
  std::mutex mutex_;
  mg::REFERENCE_TIME baseOrigin_ = 0;
  mg::REFERENCE_TIME origin_ = 0;
  double speed_ = 1.0;
};

}  // namespace

int64_t CustomClockValue(double SpeedRatio) {
  if (!(SpeedRatio > 0)) return static_cast<int64_t>(std::nearbyint(kCustomClockUnit));
  // Past a thousandfold either way the value leaves the range where a
  // clock can run at all; it is held at the ends.
  const double value = std::nearbyint(kCustomClockUnit / SpeedRatio);
  return static_cast<int64_t>(std::clamp(value, 1.0, 1e12));
}

std::shared_ptr<mg::ReferenceClock> CreateCustomClock(std::shared_ptr<mg::ReferenceClock> Base, int64_t Value) {
  if (!Base) Base = std::make_shared<mg::SystemReferenceClock>();
  return std::make_shared<TVcCustomClock>(std::move(Base), Value);
}

}  // namespace capture
