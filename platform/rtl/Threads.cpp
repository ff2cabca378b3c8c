/*
 * Runs worker threads, passes calls from them to the main thread, and provides waitable events. A
 * worker's Synchronize or Queue puts a call on one process-wide queue, which the main thread
 * drains through CheckSynchronize or while waiting for a thread to finish. Each TThread shares a
 * State block with its running thread, so the block outlives whichever of the two ends first. The
 * constructor parks the new thread until AfterConstruction, Start or Resume releases it.
 * Suspension is cooperative, taking effect where the thread asks Terminated. Timed event waits
 * follow the virtual clock when one is installed, except on the main thread.
 */
#include "platform/rtl/Threads.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <system_error>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"

namespace rtl {

// ---------------------------------------------------------------------------
// Thread ids

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
  return id;
}

namespace {

std::atomic<uint32_t>& mainThreadId() {
  // Takes the id of whichever thread calls first, so the first call has to come from the main
  // thread.
  static std::atomic<uint32_t> id{GetCurrentThreadId()};
  return id;
}

// Taken during static initialisation, which runs on the thread that starts
// the process, so the main thread is known before any worker can ask.
[[maybe_unused]] const bool kMainThreadTaken = (mainThreadId().load(), true);

}  // namespace

uint32_t MainThreadID() { return mainThreadId().load(std::memory_order_acquire); }
void SetMainThreadId(uint32_t id) { mainThreadId().store(id, std::memory_order_release); }
bool IsMainThread() { return GetCurrentThreadId() == MainThreadID(); }

// ---------------------------------------------------------------------------
// Calls for the main thread

namespace {

struct SyncCall {
  TThreadMethod method;
  // Only a tag that RemoveQueuedEvents compares; it is not dereferenced here.
  TThread* thread = nullptr;
  bool synchronous = false;
  bool done = false;  // guarded by SyncQueue::mutex
  // Written before done is set under the queue's mutex, so a caller that has seen done can read it
  // without the lock.
  std::exception_ptr error;
};

struct SyncQueue {
  std::mutex mutex;
  // Signalled when a call is queued, when a synchronous call is done and
  // when a thread ends (the main thread's WaitFor listens for both).
  std::condition_variable changed;
  std::deque<std::shared_ptr<SyncCall>> calls;
  MainThreadHook hook;
  std::function<void()> wake;
};

SyncQueue& syncQueue() {
  // Never destroyed: detached threads may still queue while the process ends.
  static SyncQueue* queue = new SyncQueue;
  return *queue;
}

void enqueue(std::shared_ptr<SyncCall> call) {
  auto& q = syncQueue();
  MainThreadHook hook;
  std::function<void()> wake;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(std::move(call));
    // Both callbacks are copied under the lock and called after it is released, because either may
    // come back to the queue, whose mutex is not recursive.
    hook = q.hook;
    wake = q.wake;
  }
  q.changed.notify_all();
  if (wake) wake();
  if (hook) hook([] { CheckSynchronize(); });
}

}  // namespace

// Replacing the hook does not recall copies: an enqueue already past its lock may still call the
// old one after this returns. The same holds for SetWakeMainThread.
void SetMainThreadHook(MainThreadHook hook) {
  auto& q = syncQueue();
  std::lock_guard lock(q.mutex);
  q.hook = std::move(hook);
}

void SetWakeMainThread(std::function<void()> wake) {
  auto& q = syncQueue();
  std::lock_guard lock(q.mutex);
  q.wake = std::move(wake);
}

// A call leaves the queue before it runs, so one that is currently running does not count as
// pending.
bool SynchronizePending() {
  auto& q = syncQueue();
  std::lock_guard lock(q.mutex);
  return !q.calls.empty();
}

namespace {
// Synchronized calls the main thread is running, nested ones counted.
thread_local int synchronizedDepth = 0;
}  // namespace

// Counts only synchronous calls taken from the queue. Synchronize on the main thread runs its
// method directly and leaves the depth alone.
bool InSynchronizedCall() { return synchronizedDepth > 0; }

// Runs queued calls until the queue is empty and returns whether any ran. The timeout limits only
// the wait for a first call: 0 does not block, and wake-ups for a finished thread or a completed
// call do not end the wait, since the predicate looks at the queue alone.
bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) {
    throw EThread("CheckSynchronize called from thread " + std::to_string(GetCurrentThreadId()) +
                  ", which is not the main thread");
  }
  auto& q = syncQueue();
  std::unique_lock lock(q.mutex);
  if (q.calls.empty() && timeoutMs != 0) {
    auto pending = [&] { return !q.calls.empty(); };
    if (timeoutMs == INFINITE) {
      q.changed.wait(lock, pending);
    } else {
      q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), pending);
    }
  }
  bool ran = false;
  // One call at a time: a call may itself come back here (a modal loop),
  // and the rest must stay queued when a queued call throws.
  while (!q.calls.empty()) {
    std::shared_ptr<SyncCall> call = std::move(q.calls.front());
    q.calls.pop_front();
    lock.unlock();
    ran = true;
    if (call->synchronous) {
      ++synchronizedDepth;
      try {
        call->method();
      } catch (...) {
        // The exception belongs to the thread blocked in Synchronize, which rethrows it there. A
        // call made by Queue has no one waiting, so its exception leaves CheckSynchronize instead.
        call->error = std::current_exception();
      }
      --synchronizedDepth;
      lock.lock();
      call->done = true;
      q.changed.notify_all();
    } else {
      call->method();
      lock.lock();
    }
  }
  return ran;
}

// Blocks a worker until the main thread has run the method, so the caller must hold no lock that
// the method or the main thread needs meanwhile.
void TThread::Synchronize(TThread* thread, TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto call = std::make_shared<SyncCall>();
  call->method = std::move(method);
  call->thread = thread;
  call->synchronous = true;
  // Passes a copy of the pointer, since this side still needs the call to read done and error.
  enqueue(call);
  auto& q = syncQueue();
  {
    std::unique_lock lock(q.mutex);
    q.changed.wait(lock, [&] { return call->done; });
  }
  if (call->error) std::rethrow_exception(call->error);
}

// Returns without waiting for the method when called from a worker, but on the main thread the
// method runs at once, ahead of anything already queued.
void TThread::Queue(TThread* thread, TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto call = std::make_shared<SyncCall>();
  call->method = std::move(method);
  call->thread = thread;
  enqueue(std::move(call));
}

void TThread::RemoveQueuedEvents(TThread* thread) {
  auto& q = syncQueue();
  std::lock_guard lock(q.mutex);
  // Synchronous calls stay, because their callers are blocked until done is set and would never
  // wake if the call vanished.
  std::erase_if(q.calls, [&](const std::shared_ptr<SyncCall>& c) { return !c->synchronous && c->thread == thread; });
}

// ---------------------------------------------------------------------------
// TThread

struct TThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool idKnown = false;
  bool started = false;
  // Starts out equal to createSuspended. Run needs started set and this cleared before it goes on.
  bool suspended = false;
  bool createSuspended = false;
  uint32_t tid = 0;
  std::thread::id stdId;
  uintptr_t handle = 0;
  std::exception_ptr fatal;
  // Set along with suspended by Suspend, so that Terminated can test for a request without taking
  // the mutex on every poll.
  std::atomic<bool> suspendRequested{false};
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> freeOnTerminate{false};
  std::atomic<uint32_t> returnValue{0};
  std::atomic<int> priority{tpNormal};

  // Reads stdId without the mutex: Run writes it once, before the constructor's wait ends.
  bool onOwnThread() const { return std::this_thread::get_id() == stdId; }
};

TThread::TThread(bool CreateSuspended) : state_(std::make_shared<State>()) {
  state_->createSuspended = CreateSuspended;
  state_->suspended = CreateSuspended;
  try {
    thread_ = std::thread(&TThread::Run, this, state_);
  } catch (const std::system_error& e) {
    throw EThread(String("Thread creation error: ") + e.what());
  }
  state_->handle = static_cast<uintptr_t>(thread_.native_handle());
  std::unique_lock lock(state_->mutex);
  // Waits until Run has recorded its ids, so ThreadID and onOwnThread are valid once the
  // constructor returns. The thread itself stays parked, so Execute cannot start on a half-built
  // object.
  state_->changed.wait(lock, [&] { return state_->idKnown; });
}

TThread::~TThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Freeing itself at the end of its run: nothing left to wait for.
      thread_.detach();
    } else {
      if (!state_->finished) {
        Terminate();
        // A parked or suspended thread would never see the terminate flag, so it is released after
        // the flag is set. One that never started then skips Execute but still goes through
        // DoTerminate.
        Resume();
        WaitUntilFinished();
      }
      thread_.join();
    }
  }
  // Calls queued on behalf of this object may refer to it, so they must not run after it is gone.
  RemoveQueuedEvents(this);
}

// Body of the new thread. It holds its own reference to the state, which keeps the mutex and flags
// alive after the object is destroyed.
void TThread::Run(TThread* self, std::shared_ptr<State> state) {
  {
    std::unique_lock lock(state->mutex);
    state->tid = GetCurrentThreadId();
    state->stdId = std::this_thread::get_id();
    state->idKnown = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->started && !state->suspended; });
  }
  if (!state->terminated) {
    try {
      self->Execute();
    } catch (...) {
      std::lock_guard lock(state->mutex);
      state->fatal = std::current_exception();
    }
  }
  try {
    self->DoTerminate();
  } catch (...) {
    std::lock_guard lock(state->mutex);
    // An exception from Execute takes precedence; one from DoTerminate is kept only when Execute
    // threw none.
    if (!state->fatal) state->fatal = std::current_exception();
  }
  const bool freeSelf = state->freeOnTerminate;
  // From here on the owner may destroy the object: only `state` is touched.
  {
    std::lock_guard lock(state->mutex);
    // Set under the mutex so that a worker in WaitUntilFinished cannot test the flag, miss the
    // notification and then sleep.
    state->finished = true;
  }
  state->changed.notify_all();
  {
    auto& q = syncQueue();
    // The empty critical section closes a gap: the main thread tests finished under this mutex.
    // Passing through it means the main thread either saw the flag or is already waiting when the
    // notification comes.
    std::lock_guard lock(q.mutex);
  }
  syncQueue().changed.notify_all();
  // Runs on the thread itself, so the destructor detaches rather than joins.
  if (freeSelf) delete self;
}

void TThread::AfterConstruction() {
  std::lock_guard lock(state_->mutex);
  // A thread created suspended waits for Start or Resume, and a second call does nothing.
  if (state_->createSuspended || state_->started) return;
  state_->started = true;
  state_->changed.notify_all();
}

void TThread::Start() {
  std::lock_guard lock(state_->mutex);
  if (state_->started) throw EThread("Cannot call Start on a running or finished thread");
  state_->started = true;
  state_->suspended = false;
  state_->suspendRequested = false;
  state_->changed.notify_all();
}

// Also starts a thread that never ran, and unlike Start it does not throw for one already started.
// Suspensions are not counted: one Resume lifts any number of Suspend calls.
void TThread::Resume() {
  std::lock_guard lock(state_->mutex);
  state_->started = true;
  state_->suspended = false;
  state_->suspendRequested = false;
  state_->changed.notify_all();
}

// Called from another thread, this only leaves a request, and the target runs on until it next
// calls Terminated. Called on the thread itself, it blocks at once.
void TThread::Suspend() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->finished) return;
    state_->suspended = true;
    state_->suspendRequested = true;
  }
  if (state_->onOwnThread()) WaitUntilSuspensionLifted();
}

void TThread::WaitUntilSuspensionLifted() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->suspended; });
}

bool TThread::Suspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void TThread::Terminate() {
  state_->terminated = true;
  TerminatedSet();
}

// Doubles as the suspension point, so a loop in Execute that polls it can be paused. Other threads
// asking are not blocked. The flag is read after the wait, so a Terminate made during the
// suspension is seen.
bool TThread::Terminated() {
  if (state_->suspendRequested.load(std::memory_order_acquire) && state_->onOwnThread()) {
    WaitUntilSuspensionLifted();
  }
  return state_->terminated;
}

uint32_t TThread::WaitFor() {
  if (state_->onOwnThread()) throw EThread("A thread cannot wait for itself");
  if (state_->freeOnTerminate) {
    throw EThread("Cannot wait for a thread that frees itself when it ends");
  }
  WaitUntilFinished();
  return state_->returnValue;
}

void TThread::WaitUntilFinished() {
  auto state = state_;
  if (IsMainThread()) {
    auto& q = syncQueue();
    std::unique_lock lock(q.mutex);
    while (!state->finished) {
      if (!q.calls.empty()) {
        lock.unlock();
        // The awaited thread may itself be blocked in Synchronize, for instance for OnTerminate,
        // so waiting without running its calls would deadlock. The lock is released first because
        // CheckSynchronize takes the same mutex.
        CheckSynchronize();
        lock.lock();
        continue;
      }
      q.changed.wait(lock);
    }
  } else {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->finished.load(); });
  }
}

void TThread::DoTerminate() {
  // The thread counts as finished only after the handler returns, so inside the handler Finished
  // is still false.
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

bool TThread::Finished() const { return state_->finished; }
uint32_t TThread::ReturnValue() const { return state_->returnValue; }
void TThread::SetReturnValue(uint32_t value) { state_->returnValue = value; }
bool TThread::FreeOnTerminate() const { return state_->freeOnTerminate; }
void TThread::SetFreeOnTerminate(bool value) { state_->freeOnTerminate = value; }
TThreadPriority TThread::Priority() const { return static_cast<TThreadPriority>(state_->priority.load()); }
void TThread::SetPriority(TThreadPriority value) { state_->priority = value; }
uint32_t TThread::ThreadID() const { return state_->tid; }
uintptr_t TThread::Handle() const { return state_->handle; }

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(state_->mutex);
  return state_->fatal;
}

// ---------------------------------------------------------------------------
// Events

namespace detail {

// What a timed wait blocks on; a virtual clock's advance wakes it.
struct WaitCell {
  std::mutex mutex;
  std::condition_variable changed;
};

struct VirtualDeadline {
  // An absolute tick count, not a duration.
  uint64_t due = 0;
  std::shared_ptr<WaitCell> cell;
  bool expired = false;  // guarded by cell->mutex
};

// One listener for every timed wait under a virtual clock. It is never
// removed, so a clock advancing on another thread can never call into a
// listener that is gone.
class DeadlineBoard final : public ClockListener {
public:
  static DeadlineBoard& Instance() {
    static DeadlineBoard* board = [] {
      auto* b = new DeadlineBoard;
      AddClockListener(b);
      return b;
    }();
    return *board;
  }

  void Add(const std::shared_ptr<VirtualDeadline>& d) {
    std::lock_guard lock(mutex_);
    deadlines_.push_back(d);
  }
  void Remove(const std::shared_ptr<VirtualDeadline>& d) {
    std::lock_guard lock(mutex_);
    std::erase(deadlines_, d);
  }

  // The earliest deadline listed, or no value when nothing waits: with 300 and 120 listed it gives
  // 120.
  std::optional<uint64_t> NextDue() override {
    std::lock_guard lock(mutex_);
    std::optional<uint64_t> due;
    for (const auto& d : deadlines_) {
      if (!due || d->due < *due) due = d->due;
    }
    return due;
  }

  void OnTick(uint64_t now) override {
    std::vector<std::shared_ptr<VirtualDeadline>> expired;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(deadlines_, [&](const std::shared_ptr<VirtualDeadline>& d) {
        // A deadline equal to the current tick has expired: due 500 at tick 500 is taken off the
        // list.
        if (d->due > now) return false;
        expired.push_back(d);
        return true;
      });
    }
    // Cells are locked only after mutex_ is released. WaitFor calls Add while holding its cell's
    // mutex, so taking the two in the opposite order here could deadlock.
    for (const auto& d : expired) {
      {
        std::lock_guard lock(d->cell->mutex);
        d->expired = true;
      }
      d->cell->changed.notify_all();
    }
  }

private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<VirtualDeadline>> deadlines_;
};

}  // namespace detail

// Derives from WaitCell so that a deadline can share ownership of the event's state and wake its
// waiters directly.
struct TEvent::State : detail::WaitCell {
  bool manualReset = true;
  bool signalled = false;
  bool abandoned = false;
};

TEvent::TEvent(bool ManualReset, bool InitialState) : state_(std::make_shared<State>()) {
  state_->manualReset = ManualReset;
  state_->signalled = InitialState;
}

TEvent::~TEvent() {
  {
    std::lock_guard lock(state_->mutex);
    // Waiters hold their own reference to the state, so they can wake after the event is gone and
    // return wrAbandoned.
    state_->abandoned = true;
  }
  state_->changed.notify_all();
}

void TEvent::SetEvent() {
  {
    std::lock_guard lock(state_->mutex);
    state_->signalled = true;
  }
  // Every waiter wakes; with auto reset the first to take the lock consumes
  // the signal and the others wait on.
  state_->changed.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(state_->mutex);
  state_->signalled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  std::shared_ptr<State> st = state_;
  std::unique_lock lock(st->mutex);
  auto ready = [&] { return st->signalled || st->abandoned; };
  // Call with the lock held and ready() true. Abandonment wins over a signal, and only an
  // auto-reset event consumes the signal.
  auto take = [&] {
    if (st->abandoned) return wrAbandoned;
    if (!st->manualReset) st->signalled = false;
    return wrSignaled;
  };
  if (ready()) return take();
  if (Timeout == 0) return wrTimeout;
  if (Timeout == INFINITE) {
    st->changed.wait(lock, ready);
    return take();
  }
  if (IsVirtualClockInstalled() && !IsMainThread()) {
    auto d = std::make_shared<detail::VirtualDeadline>();
    // With the clock at 1000 and a timeout of 250 the deadline is 1250, and a jump straight to
    // 1300 expires it.
    d->due = GetTickCount64() + Timeout;
    d->cell = st;
    auto& board = detail::DeadlineBoard::Instance();
    board.Add(d);
    // The board wakes us at the deadline; the slow real-time poll only
    // covers an advance that raced past before the deadline was listed,
    // and a virtual clock removed while we wait.
    for (;;) {
      st->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return ready() || d->expired; });
      if (ready() || d->expired) break;
      if (!IsVirtualClockInstalled() || GetTickCount64() >= d->due) break;
    }
    lock.unlock();
    board.Remove(d);
    lock.lock();
    // The lock was open during Remove, so the state is tested again: a signal that arrived by now
    // wins over the expired deadline.
    return ready() ? take() : wrTimeout;
  }
  if (st->changed.wait_for(lock, std::chrono::milliseconds(Timeout), ready)) return take();
  return wrTimeout;
}

}  // namespace rtl
