#pragma once
// What the motion-detection window's source files share and nothing else
// uses: the option pages' place and the number edits' reading.
#include <cstdint>

#include "controls/vx/VXSpin.h"

namespace alarms::motionwindow {

// Where every option page sits inside the alarm-mode group.
inline constexpr int kPageLeft = 151, kPageTop = 17, kPageWidth = 329, kPageHeight = 387;

// The number an edit holds, within its limits; text that is no number
// reads as the minimum.
double SpinValue(const controls::TVxSpinEdit* e);
// Its whole part (toward zero), within 32 bits.
int32_t SpinInt(const controls::TVxSpinEdit* e);

}  // namespace alarms::motionwindow
