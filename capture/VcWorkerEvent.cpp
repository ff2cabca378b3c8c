// The calls in progress of an event the worker raises, and the wait for
// them that an assignment makes.
#include "capture/VcWorkerEvent.h"

#include <algorithm>

#include "platform/rtl/Threads.h"
#include "platform/win/Messages.h"

namespace capture {

void TEventCalls::BeginLocked() const { callers_.push_back(rtl::GetCurrentThreadId()); }

void TEventCalls::End() const {
  const uint32_t self = rtl::GetCurrentThreadId();
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(callers_.begin(), callers_.end(), self);
    if (it != callers_.end()) callers_.erase(it);
  }
  // An assignment may wait for this call to end.
  win::NotifyWaiters();
}

bool TEventCalls::OtherThreadCalling(uint32_t Self) const {
  std::lock_guard lock(mutex_);
  return std::any_of(callers_.begin(), callers_.end(), [Self](uint32_t t) { return t != Self; });
}

void TEventCalls::WaitForOtherThreads() const {
  const uint32_t self = rtl::GetCurrentThreadId();
  if (!OtherThreadCalling(self)) return;
  // Serving a send or a synchronized call, this thread may be what the
  // calling thread waits for: waiting for it in turn could never end.
  if (win::InSendMessage() || rtl::InSynchronizedCall()) return;
  // Sleeps until a call ends (End wakes it), a send or a synchronized call comes.
  win::WaitHandlingSentMessages([&] { return !OtherThreadCalling(self); }, rtl::INFINITE);
}

}  // namespace capture
