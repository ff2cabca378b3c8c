#pragma once
// An event of the capture control that the notification worker posts.
//
// Whether such an event has a handler is asked on the thread that posts it
// (the worker, the channel scan's step thread) while the GUI thread may be
// assigning or clearing the handler. A std::function cannot be read on one
// thread while it is written on another, so the member keeps beside it an
// atomic "assigned" flag, set on every assignment, and the posting side
// reads only that flag. Whoever raises the event tests the function itself
// again on its own thread, so a handler cleared after the event was posted
// is not called. In the worker-thread mode the worker raises the events
// itself, and the flag does not make a handler safe to change while that
// thread may be calling it.
//
// It is the std::function it derives from in every other respect: handlers
// are assigned with `=`, cleared with `= nullptr`, tested with `if (OnX)`
// and called with `OnX(...)`.
#include <atomic>
#include <concepts>
#include <type_traits>
#include <utility>

namespace capture {

template <class Function>
class TPostedEvent : public Function {
public:
  TPostedEvent() = default;
  TPostedEvent(const TPostedEvent& Other) : Function(static_cast<const Function&>(Other)) { Mark(); }
  TPostedEvent& operator=(const TPostedEvent& Other) {
    Function::operator=(static_cast<const Function&>(Other));
    Mark();
    return *this;
  }
  // Anything the function takes: a handler, another function, nullptr.
  template <class Handler>
    requires(!std::same_as<std::remove_cvref_t<Handler>, TPostedEvent> &&
             std::is_assignable_v<Function&, Handler &&>)
  TPostedEvent& operator=(Handler&& H) {
    Function::operator=(std::forward<Handler>(H));
    Mark();
    return *this;
  }
  // Swapping behind the flag's back would leave it stale.
  void swap(Function&) = delete;

  // Safe to ask from any thread; true when a handler was assigned last.
  bool Assigned() const { return assigned_.load(std::memory_order_acquire); }

private:
  void Mark() { assigned_.store(static_cast<bool>(static_cast<const Function&>(*this)), std::memory_order_release); }

  std::atomic<bool> assigned_{false};
};

}  // namespace capture
