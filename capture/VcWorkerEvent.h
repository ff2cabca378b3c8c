#pragma once
// An event of the capture control that another thread than the GUI thread
// may ask about or raise: the events the notification worker posts (asked
// on the posting thread whether they have a handler) and the events the
// worker's cycle raises (on the worker thread in the worker-thread mode,
// on the channel scan's step thread), while the GUI thread may be
// assigning or clearing their handlers.
//
// A std::function cannot be read on one thread while it is written on
// another, so the member keeps its function under a lock of its own:
// - whether a handler is assigned is an atomic flag set on every
//   assignment, safe to ask from any thread;
// - a call copies the function under the lock and calls the copy outside
//   it, noting meanwhile which thread is calling; a handler cleared before
//   the copy is not called;
// - an assignment (clearing included) waits until no other thread is
//   calling the handler it replaced, so that once `OnX = nullptr` returns
//   the old handler is neither running nor called again, and what it
//   refers to may go. The wait serves the messages and synchronized calls
//   other threads send to the waiting thread, so a handler that sends to
//   the GUI thread while the GUI thread clears it finishes. Only a thread
//   that is itself serving such a send or call does not wait: the thread
//   that sent may be the one in the handler, and it can go on only once
//   the send returns.
// The lock is never held while a handler runs, so a handler may assign
// any event, its own included, and send to other threads.
//
// It is the std::function it derives from in every other respect: handlers
// are assigned with `=`, cleared with `= nullptr`, tested with `if (OnX)`
// and called with `OnX(...)`.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace capture {

// The calls in progress of one event and the wait for them.
class TEventCalls {
public:
  std::mutex& Mutex() const { return mutex_; }
  // With Mutex() held: the calling thread begins a call.
  void BeginLocked() const;
  // Takes Mutex(): the calling thread's call has ended.
  void End() const;
  // Takes Mutex() itself: waits until no thread but the calling one is in a
  // call (see above for the one case it does not wait).
  void WaitForOtherThreads() const;

private:
  bool OtherThreadCalling(uint32_t Self) const;

  mutable std::mutex mutex_;
  mutable std::vector<uint32_t> callers_;  // one entry per call in progress
};

template <class Function>
class TWorkerEvent : public Function {
public:
  using Result = typename Function::result_type;

  TWorkerEvent() = default;
  TWorkerEvent(const TWorkerEvent& Other) : Function(Other.Copy()) { Mark(); }
  TWorkerEvent& operator=(const TWorkerEvent& Other) {
    if (this != &Other) Assign(Other.Copy());
    return *this;
  }
  // Anything the function takes: a handler, another function, nullptr.
  template <class Handler>
  requires(!std::same_as<std::remove_cvref_t<Handler>, TWorkerEvent> &&
           std::is_assignable_v<Function&, Handler&&>) TWorkerEvent&
  operator=(Handler&& H) {
    Function f;
    f = std::forward<Handler>(H);
    Assign(std::move(f));
    return *this;
  }
  // Swapping behind the lock's back would race and leave the flag stale.
  void swap(Function&) = delete;

  // Safe to ask from any thread; true when a handler was assigned last.
  bool Assigned() const { return assigned_.load(std::memory_order_acquire); }
  explicit operator bool() const { return Assigned(); }

  // Calls the handler assigned now; nothing when there is none.
  template <class... Args>
  Result operator()(Args&&... A) const {
    Function f;
    {
      std::lock_guard lock(calls_.Mutex());
      if (!static_cast<const Function&>(*this)) return Result();
      f = static_cast<const Function&>(*this);
      calls_.BeginLocked();
    }
    struct EndCall {
      const TEventCalls& c;
      ~EndCall() { c.End(); }
    } end{calls_};
    return f(std::forward<Args>(A)...);
  }

private:
  Function Copy() const {
    std::lock_guard lock(calls_.Mutex());
    return static_cast<const Function&>(*this);
  }
  void Assign(Function&& F) {
    {
      std::lock_guard lock(calls_.Mutex());
      static_cast<Function&>(*this).swap(F);
      assigned_.store(static_cast<bool>(static_cast<const Function&>(*this)), std::memory_order_release);
    }
    calls_.WaitForOtherThreads();
    // F, the old handler, goes here, after its last call on another thread.
  }
  void Mark() { assigned_.store(static_cast<bool>(static_cast<const Function&>(*this)), std::memory_order_release); }

  std::atomic<bool> assigned_{false};
  TEventCalls calls_;
};

}  // namespace capture
