#pragma once
// The notification mode the capture tests run their controls in. The
// controls start in timer mode; VORIX_TEST_NOTIFICATION=thread makes every
// control the fixtures make use the worker thread instead, so the whole
// test program can be run once per mode:
//   VORIX_TEST_NOTIFICATION=thread build-tsan/capture/capture_tests
#include <cstdlib>
#include <cstring>

#include "capture/VidCap.h"

namespace captest {

inline bool WorkerThreadModeUnderTest() {
  const char* mode = std::getenv("VORIX_TEST_NOTIFICATION");
  return mode && std::strcmp(mode, "thread") == 0;
}

inline void ApplyNotificationModeUnderTest(capture::TVidCap& Control) {
  if (WorkerThreadModeUnderTest()) Control.SetNotificationMethod(capture::nm_Thread);
}

// How a fixture sets the mode of the controls it makes. Tests that drive
// the worker's cycles with the virtual clock (a tick per advance, the
// events and tasks on the test's thread) test the timer mode alone and pin
// it; a test of the defaults keeps the control as it was made.
enum class TModeRule { UnderTest, PinTimer, AsMade };

inline void ApplyNotificationMode(capture::TVidCap& Control, TModeRule Rule) {
  switch (Rule) {
    case TModeRule::UnderTest: ApplyNotificationModeUnderTest(Control); break;
    case TModeRule::PinTimer: Control.SetNotificationMethod(capture::nm_Timer); break;
    case TModeRule::AsMade: break;
  }
}

}  // namespace captest
