/*
 * Gives the process one replaceable source of time. The free functions ask CurrentClock on each
 * call, which returns the installed clock or, when there is none, the system one. VirtualClock
 * holds its tick still until Advance moves it from one due tick to the next, telling registered
 * listeners and waking threads blocked in Sleep. The listener list and the virtual time have
 * separate mutexes, which are not held together here, nor while a listener is called.
 */
#include "platform/rtl/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <vector>

namespace rtl {
namespace {

class SystemClock final : public Clock {
public:
  uint64_t TickCount64() override {
    using namespace std::chrono;
    // Ticks come from the steady clock because the wall clock can be set back, which would spoil
    // differences between two readings.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  TDateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const int64_t days =
        detail::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + detail::kDateDelta;
    const double ms = ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
                      static_cast<double>(ts.tv_nsec / 1'000'000);
    // At local noon on 2024-01-01 this is 45292 + 43,200,000 / 86,400,000 = 45292.5.
    return static_cast<double>(days) + ms / 86'400'000.0;
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*> installed{nullptr};

// Built on first use, so a listener can be added even during static initialization.
std::mutex& listenersMutex() {
  static std::mutex m;
  return m;
}
std::vector<ClockListener*>& listeners() {
  static std::vector<ClockListener*> v;
  return v;
}

}  // namespace

void AddClockListener(ClockListener* listener) {
  std::lock_guard lock(listenersMutex());
  listeners().push_back(listener);
}

void RemoveClockListener(ClockListener* listener) {
  std::lock_guard lock(listenersMutex());
  auto& v = listeners();
  v.erase(std::remove(v.begin(), v.end(), listener), v.end());
}

Clock& CurrentClock() {
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : systemClock();
}

// The release store pairs with the acquire load in CurrentClock, so a thread that sees the pointer
// also sees the clock fully constructed.
void SetClock(Clock* clock) { installed.store(clock, std::memory_order_release); }

bool IsVirtualClockInstalled() { return installed.load(std::memory_order_acquire) != nullptr; }

// Keeps the low 32 bits: tick 4,294,967,301 reads as 5.
uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().TickCount64()); }
uint64_t GetTickCount64() { return CurrentClock().TickCount64(); }
TDateTime Now() { return CurrentClock().Now(); }
void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }

VirtualClock::VirtualClock(uint64_t startTick, TDateTime startTime)
    : tick_(startTick), startTick_(startTick), startTime_(startTime), owner_(std::this_thread::get_id()) {}

uint64_t VirtualClock::TickCount64() {
  std::lock_guard lock(mutex_);
  return tick_;
}

TDateTime VirtualClock::Now() {
  std::lock_guard lock(mutex_);
  return startTime_ + static_cast<double>(tick_ - startTick_) / 86'400'000.0;
}

// Moving both bases together makes Now return the new time at the current tick and run on from
// there.
void VirtualClock::SetNow(TDateTime now) {
  std::lock_guard lock(mutex_);
  startTime_ = now;
  startTick_ = tick_;
}

void VirtualClock::Sleep(uint32_t ms) {
  if (std::this_thread::get_id() == owner_) {
    Advance(ms);
    return;
  }
  std::unique_lock lock(mutex_);
  const uint64_t deadline = tick_ + ms;
  // Advance notifies at each stop, which may come before the deadline, so the predicate is tested
  // again on every wake-up.
  changed_.wait(lock, [&] { return tick_ >= deadline; });
}

// From tick 1000, Advance(50) with a listener due at 1020 stops there, tells it, and ends at 1050
// if nothing else falls due.
void VirtualClock::Advance(uint64_t ms) {
  uint64_t target;
  {
    std::lock_guard lock(mutex_);
    target = tick_ + ms;
  }
  // Listeners are called without any lock held: they post messages, run
  // timer procedures and may read the clock or add timers themselves.
  for (;;) {
    std::vector<ClockListener*> snapshot;
    {
      std::lock_guard lock(listenersMutex());
      // Copied afresh on each pass, so listeners added by an OnTick call are seen on the next one.
      snapshot = listeners();
    }
    std::optional<uint64_t> due;
    for (auto* l : snapshot) {
      if (auto d = l->NextDue(); d && (!due || *d < *due)) due = d;
    }
    uint64_t now;
    {
      std::lock_guard lock(mutex_);
      if (!due || *due > target) {
        tick_ = target;
      } else {
        // A listener that is already overdue must not pull the time backwards.
        tick_ = std::max(tick_, *due);
      }
      now = tick_;
    }
    changed_.notify_all();
    if (!due || *due > target) break;
    for (auto* l : snapshot) {
      // Asked again because an earlier listener's OnTick may have changed what this one waits for.
      if (auto d = l->NextDue(); d && *d <= now) l->OnTick(now);
    }
    // A listener that stays due at this tick after being told would loop
    // forever; time has to move on.
    bool stillDue = false;
    for (auto* l : snapshot) {
      if (auto d = l->NextDue(); d && *d <= now) stillDue = true;
    }
    if (stillDue && now == target) break;
    if (stillDue) {
      std::lock_guard lock(mutex_);
      ++tick_;
    }
  }
}

}  // namespace rtl
