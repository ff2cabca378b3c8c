#include "platform/mg/Scheduler.h"

#include <algorithm>
#include <chrono>

#include "platform/mg/ReferenceClock.h"
#include "platform/rtl/Clock.h"

namespace mg {

struct ThreadedScheduler::Shared {
  std::mutex mutex;
  std::condition_variable changed;
};

struct ThreadedScheduler::Worker {
  std::thread thread;
  std::thread::id id;  // set before the thread starts
  Shared* shared = nullptr;
  bool finished = false;  // guarded by shared->mutex
  int inUserCode = 0;     // guarded by shared->mutex
  bool stop = false;      // guarded by shared->mutex
  // CatchUp's stream time, MAX_TIME until it is asked, and whether the
  // source has sent what fell due before it; both guarded by shared->mutex.
  REFERENCE_TIME until = MAX_TIME;
  bool caughtUp = false;
  // Only a device that keeps what it took in has something to catch up,
  // and only on a clock that runs by itself. Set before the thread starts.
  bool catchesUp = false;
};

namespace {
thread_local ThreadedScheduler::Worker* tlsWorker = nullptr;
// How long a stop waits at most for the sources to catch up.
constexpr int kCatchUpAtMostSeconds = 10;
}  // namespace

// ---- UserCodeScope ----------------------------------------------------------------

UserCodeScope::UserCodeScope() : worker_(tlsWorker) {
  if (auto* w = static_cast<ThreadedScheduler::Worker*>(worker_)) {
    std::lock_guard lock(w->shared->mutex);
    ++w->inUserCode;
    w->shared->changed.notify_all();
  }
}

UserCodeScope::~UserCodeScope() {
  if (auto* w = static_cast<ThreadedScheduler::Worker*>(worker_)) {
    std::lock_guard lock(w->shared->mutex);
    --w->inUserCode;
  }
}

// ---- ThreadedScheduler ----------------------------------------------------------------

ThreadedScheduler::ThreadedScheduler() : shared_(std::make_shared<Shared>()) {}

ThreadedScheduler::~ThreadedScheduler() {
  Stop();
  JoinLingering();
}

void ThreadedScheduler::Start(std::vector<ScheduledSource> sources, std::shared_ptr<ReferenceClock> clock,
                              REFERENCE_TIME start) {
  Stop();
  JoinLingering();
  if (!clock) clock = std::make_shared<SystemReferenceClock>();
  std::lock_guard lock(shared_->mutex);
  for (auto& s : sources) {
    auto w = std::make_shared<Worker>();
    w->shared = shared_.get();
    w->catchesUp = s.paced && s.source->FramePeriod() > 0 && s.source->KeepsUnreadSamples() &&
                   !dynamic_cast<ManualClock*>(clock.get()) && !rtl::IsVirtualClockInstalled();
    // The thread waits for the lock we hold, so it sees its id set.
    w->thread = std::thread(&ThreadedScheduler::Loop, shared_, w, s, clock, start);
    w->id = w->thread.get_id();
    workers_.push_back(std::move(w));
  }
}

void ThreadedScheduler::Loop(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> w, ScheduledSource src,
                             std::shared_ptr<ReferenceClock> clock, REFERENCE_TIME start) {
  tlsWorker = w.get();
  const REFERENCE_TIME period = src.source->FramePeriod();
  // Only on a clock that runs by itself: a test that moves its clock by
  // hand (or the process's virtual clock) asks for every frame it passes.
  const bool missesFrames = src.paced && src.source->LiveFrames() && !dynamic_cast<ManualClock*>(clock.get()) &&
                            !rtl::IsVirtualClockInstalled();
  int64_t frame = 0;
  for (;;) {
    REFERENCE_TIME t = 0;
    {
      std::unique_lock lock(shared->mutex);
      if (period > 0) {
        t = frame * period;
        // Paced on the graph clock; re-read it often, since a test's
        // virtual clock moves without waking anyone. Catching up for a
        // stop, what fell due goes at once; the rest never goes.
        for (;;) {
          if (w->stop || !src.paced) break;
          if (w->catchesUp && w->until != MAX_TIME) {
            if (t < w->until) break;
            w->caughtUp = true;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return w->stop; });
            break;
          }
          const REFERENCE_TIME now = clock->Now() - start;
          if (now >= t) break;
          const auto wait = std::chrono::milliseconds(std::clamp<REFERENCE_TIME>((t - now) / MILLISECONDS, 1, 10));
          shared->changed.wait_for(lock, wait);
        }
        // A live source more than a whole frame behind (the graph took
        // longer than a period over earlier frames) goes on with the frame
        // due now: sending the late ones would leave its stream behind
        // the clock for good, and a recording shorter than it ran.
        if (!w->stop && missesFrames) {
          const REFERENCE_TIME late = clock->Now() - start - t;
          if (late >= period) {
            const int64_t missed = late / period;
            frame += missed;
            t = frame * period;
            src.source->FramesMissed(missed);
          }
        }
      } else {
        t = clock->Now() - start;
      }
      if (w->stop) break;
    }
    const HRESULT hr = src.source->PushOne(t);
    ++frame;
    if (hr != S_OK) break;
  }
  tlsWorker = nullptr;
  src = ScheduledSource{};  // let the source go before saying we are done
  std::lock_guard lock(shared->mutex);
  w->finished = true;
  shared->changed.notify_all();
}

void ThreadedScheduler::Stop() {
  std::vector<std::shared_ptr<Worker>> done;
  {
    std::unique_lock lock(shared_->mutex);
    for (auto& w : workers_) w->stop = true;
    shared_->changed.notify_all();
    const auto self = std::this_thread::get_id();
    for (auto& w : workers_) {
      // Wait for the thread to end, unless it sits in user code, which may
      // be waiting for a lock our caller holds, or it is our caller.
      shared_->changed.wait(lock, [&] { return w->finished || w->inUserCode > 0 || w->id == self; });
      if (w->finished)
        done.push_back(std::move(w));
      else
        lingering_.push_back(std::move(w));
    }
    workers_.clear();
  }
  for (auto& w : done) w->thread.join();
}

void ThreadedScheduler::CatchUp(REFERENCE_TIME until) {
  std::unique_lock lock(shared_->mutex);
  for (auto& w : workers_) w->until = until;
  shared_->changed.notify_all();
  const auto self = std::this_thread::get_id();
  // A bound on the real clock: a filter downstream that waits for the
  // stopping thread must not hold the stop for good (the filters' Stop
  // then frees it); the stream then ends where it got to.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCatchUpAtMostSeconds);
  for (auto& w : workers_)
    if (w->catchesUp)
      shared_->changed.wait_until(lock, deadline,
                                  [&] { return w->caughtUp || w->finished || w->inUserCode > 0 || w->id == self; });
}

void ThreadedScheduler::JoinLingering() {
  std::vector<std::shared_ptr<Worker>> list;
  {
    std::lock_guard lock(shared_->mutex);
    list.swap(lingering_);
  }
  for (auto& w : list) {
    if (w->id == std::this_thread::get_id())
      w->thread.detach();  // its own record and the lock stay alive with it
    else
      w->thread.join();
  }
}

size_t ThreadedScheduler::LingeringThreads() {
  std::lock_guard lock(shared_->mutex);
  size_t n = 0;
  for (auto& w : lingering_)
    if (!w->finished) ++n;
  return n;
}

// ---- ManualScheduler ----------------------------------------------------------------------

ManualScheduler::ManualScheduler() : clock_(std::make_shared<ManualClock>()) {}

void ManualScheduler::Start(std::vector<ScheduledSource> sources, std::shared_ptr<ReferenceClock>,
                            REFERENCE_TIME start) {
  entries_.clear();
  for (auto& s : sources) entries_.push_back(Entry{std::move(s), 0, false});
  start_ = start;
  running_ = true;
}

void ManualScheduler::Stop() {
  running_ = false;
  entries_.clear();
}

bool ManualScheduler::PushEntry(Entry& e) {
  const REFERENCE_TIME period = e.src.source->FramePeriod();
  REFERENCE_TIME t = period > 0 ? e.frame * period : StreamTime();
  if (clock_->Current() < start_ + t) clock_->Set(start_ + t);
  const HRESULT hr = e.src.source->PushOne(t);
  ++e.frame;
  if (hr != S_OK) e.ended = true;
  return true;
}

int ManualScheduler::Pump(int rounds) {
  int made = 0;
  for (int r = 0; r < rounds && running_; ++r) {
    for (size_t i = 0; i < entries_.size() && running_; ++i) {
      if (entries_[i].ended) continue;
      PushEntry(entries_[i]);
      ++made;
    }
  }
  return made;
}

int ManualScheduler::AdvanceTo(REFERENCE_TIME t) {
  int made = 0;
  while (running_) {
    Entry* next = nullptr;
    REFERENCE_TIME best = MAX_TIME;
    for (auto& e : entries_) {
      const REFERENCE_TIME period = e.src.source->FramePeriod();
      if (e.ended || period <= 0) continue;
      const REFERENCE_TIME due = e.frame * period;
      if (due < t && due < best) {
        best = due;
        next = &e;
      }
    }
    if (!next) break;
    PushEntry(*next);
    ++made;
  }
  if (running_ && clock_->Current() < start_ + t) clock_->Set(start_ + t);
  return made;
}

}  // namespace mg
