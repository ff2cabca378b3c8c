// The component's own clock over a manual one: the rate value of a speed
// ratio, the speed it gives, and a change of speed that neither jumps nor
// goes back.
#include <gtest/gtest.h>

#include "capture/VcCustomClock.h"

namespace {

using namespace capture;

TEST(VcCustomClock, ValueOfTheSpeedAndTheSpeedOfTheValue) {
  struct Case {
    double ratio;
    int64_t value;
  };
  for (const Case& c : {Case{2.0, 326}, Case{1.0, 652}, Case{0.5, 1304}, Case{0.0, 652}, Case{-1.0, 652}})
    EXPECT_EQ(CustomClockValue(c.ratio), c.value) << c.ratio;
  EXPECT_GE(CustomClockValue(1e9), 1) << "a value the clock can run at";

  auto base = std::make_shared<mg::ManualClock>();
  base->Set(5'000'000);
  auto clock = CreateCustomClock(base, 326);
  auto control = mg::QueryInterface<IVcClockControl>(clock);
  ASSERT_NE(control, nullptr);
  const mg::REFERENCE_TIME t0 = clock->Now();
  base->Advance(10'000'000);
  EXPECT_NEAR(clock->Now() - t0, 20'005'335, 10) << "326 runs at 652.17/326 of the base";
  // Slower from here on: the time goes on from where it stood.
  const mg::REFERENCE_TIME t1 = clock->Now();
  EXPECT_EQ(control->SetRateValue(1304), mg::S_OK);
  EXPECT_EQ(clock->Now(), t1);
  base->Advance(10'000'000);
  EXPECT_NEAR(clock->Now() - t1, 5'001'334, 10);
  EXPECT_EQ(control->SetRateValue(0), mg::E_INVALIDARG);
}

}  // namespace
