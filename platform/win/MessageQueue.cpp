// Per-thread queues, posting, sending within and across threads, retrieval
// and dispatch.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <unordered_map>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Threads.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Mdi.h"
#include "platform/win/WindowInternal.h"

namespace win {
namespace detail {

// Held by shared_ptr from both sides, so a sender that gives up after its timeout can return while
// the receiver still has the message queued or is running it.
struct SentMessage {
  HWND hwnd{};
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool unicode = false;
  std::shared_ptr<ThreadQueue> sender;  // null when nobody waits
  // Written under the sender's queue mutex.
  LRESULT result = 0;
  // Set together with result under one lock, so a sender that sees it true under its own mutex
  // also sees the final result.
  bool done = false;
  // Touched only by the receiving thread.
  bool replied = false;
};

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
// Weak pointers keep the registry from prolonging a queue's life: once a thread's queue is gone,
// QueueOfThread answers null even if the entry is still there.
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>& registry() {
  static std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> r;
  return r;
}

// The first answer wins. If a procedure calls ReplyMessage(5) and later returns 7, the sender gets
// 5, because processOneIncoming's closing reply finds replied set. A message from sendNotify has
// no sender and is only marked.
void reply(SentMessage& sm, LRESULT result) {
  if (sm.replied) return;
  sm.replied = true;
  if (!sm.sender) return;
  {
    std::lock_guard lock(sm.sender->mutex);
    sm.result = result;
    sm.done = true;
    sm.sender->changed = true;
  }
  sm.sender->cv.notify_all();
}

// Owns the calling thread's queue. When the thread ends its windows are
// destroyed and senders still waiting on it are answered with 0.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::vector<HWND> mine;
    // Handles are only gathered during the walk, so DestroyWindow runs after it has finished.
    // Child windows are left out because they go with their parents.
    WindowTable().ForEach([&](uintptr_t, const std::shared_ptr<Wnd>& w) {
      if (w->queue == queue && !w->destroying && (IsTopLevel(*w) || IsMessageOnly(*w))) mine.push_back(w->handle);
    });
    for (HWND h : mine) DestroyWindow(h);
    KillThreadTimers(queue->threadId);
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
      // Clearing alive and taking the pending sends happen under one lock. Senders test alive
      // under the same mutex, so a send is either answered below or refused; none can slip in
      // between and wait for ever.
      std::lock_guard lock(queue->mutex);
      queue->alive = false;
      pending.swap(queue->incoming);
    }
    // Answered after the queue's mutex is released, because reply locks the sender's queue and two
    // queue mutexes are not held at once here.
    for (auto& sm : pending) reply(*sm, 0);
    std::lock_guard lock(registryMutex());
    registry().erase(queue->threadId);
  }
};

// Filled by CurrentQueue on first use. Being thread_local, its destructor runs the clean-up on the
// ending thread itself, which is the thread that owns the windows.
thread_local QueueHolder holder;

// A window filter resolved up front (the window and its descendants), so
// matching needs no tree lock while a queue's mutex is held.
struct WindowFilter {
  HWND filter{};
  std::vector<HWND> family;
  explicit WindowFilter(HWND f) : filter(f) {
    // Null (no filter) and -1 (thread messages only) are decided in Matches without a family list.
    if (!f || f == ValueToHandle<HWND>(static_cast<uintptr_t>(-1))) return;
    family.push_back(f);
    EnumChildWindows(
        f,
        [](HWND h, LPARAM p) {
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&family));
  }
  // The family is a snapshot taken when the filter was built, so a child created while a retrieval
  // runs is matched only by the next one.
  bool Matches(HWND hwnd) const {
    if (!filter) return true;
    if (filter == ValueToHandle<HWND>(static_cast<uintptr_t>(-1))) return hwnd == nullptr;
    return std::find(family.begin(), family.end(), hwnd) != family.end();
  }
};

// An outside event source (the X connection) served by one thread's message
// retrieval. A watcher thread polls its descriptor and wakes the owner's
// queue; the owner runs the service before looking at its queue and tells
// the watcher to poll again.
struct ExternalSource {
  std::mutex mutex;
  std::condition_variable cv;
  int fd = -1;
  // The watcher polls stop[0] next to the descriptor; StopWatcher writes a byte to stop[1] to end
  // a poll that has no timeout.
  int stop[2] = {-1, -1};
  std::function<void()> service;
  std::weak_ptr<ThreadQueue> owner;
  DWORD ownerThread = 0;
  bool waiting = false;  // the watcher waits for the owner to serve
  bool quit = false;
  std::thread watcher;

  // Ends the watcher thread and closes its stop pipe.
  void StopWatcher() {
    {
      // The watcher can be blocked in two places: on cv, waiting for the owner to serve, or in
      // poll. The flag with notify_all ends the first, the byte in the pipe ends the second, so
      // both are needed.
      std::lock_guard lock(mutex);
      quit = true;
    }
    cv.notify_all();
    if (stop[1] >= 0) {
      const char b = 1;
      (void)!::write(stop[1], &b, 1);
    }
    // Joined before the pipe is closed, since the watcher still polls stop[0] until it returns.
    // With no watcher running the whole call does nothing harmful: nothing is joinable and both
    // ends are -1.
    if (watcher.joinable()) watcher.join();
    for (int& p : stop)
      if (p >= 0) ::close(p), p = -1;
  }
  // A program that leaves without closing the display must not die at exit
  // on a still-running watcher.
  ~ExternalSource() { StopWatcher(); }
};

ExternalSource& externalSource() {
  static ExternalSource s;
  return s;
}

// Poll keeps reporting a readable descriptor until someone reads it. After waking the owner the
// watcher therefore parks on cv until serveExternal clears waiting; otherwise it would spin and
// flood the queue with wake-ups.
void watchExternal(ExternalSource& s, int fd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply tried again.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    std::shared_ptr<ThreadQueue> q;
    {
      std::unique_lock lock(s.mutex);
      if (s.quit) return;
      // Set before Wake, so that the owner's clearing of it, which may follow at once, is not
      // overwritten.
      s.waiting = true;
      q = s.owner.lock();
    }
    // The owner's queue has gone, so nobody is left to serve the source and the watcher ends.
    if (!q) return;
    Wake(*q);
    // The strong reference is dropped before the wait, so a parked watcher does not keep the
    // owner's queue alive.
    q.reset();
    std::unique_lock lock(s.mutex);
    s.cv.wait(lock, [&] { return !s.waiting || s.quit; });
    if (s.quit) return;
  }
}

// Does nothing on threads other than the owner. The serving flag stops recursion when the service
// itself retrieves messages and so comes back here through fetch.
void serveExternal() {
  static thread_local bool serving = false;
  auto& s = externalSource();
  std::function<void()> service;
  {
    std::lock_guard lock(s.mutex);
    if (!s.service || s.ownerThread != CurrentThreadId() || serving) return;
    // Copied so that it runs without the mutex: the service may call RequestService or
    // SetExternalWaitSource, which lock it too.
    service = s.service;
  }
  serving = true;
  try {
    service();
  } catch (...) {
    serving = false;
    throw;
  }
  serving = false;
  {
    std::lock_guard lock(s.mutex);
    // Lets the watcher poll again, now that the service has had its chance to read the descriptor.
    s.waiting = false;
  }
  s.cv.notify_all();
}

// The bounds are inclusive, and 0 for both means no range filter at all.
bool inRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// Answers whether a message was taken off, not whether a procedure ran. Callers loop on it until
// it returns false to empty the list.
bool processOneIncoming(ThreadQueue& q) {
  std::shared_ptr<SentMessage> sm;
  {
    std::lock_guard lock(q.mutex);
    if (q.incoming.empty()) return false;
    sm = q.incoming.front();
    // The lock ends here, before the procedure is called, because the procedure may post, send or
    // retrieve on this same queue.
    q.incoming.pop_front();
  }
  LRESULT result = 0;
  auto w = FindWnd(sm->hwnd);
  // If the window has gone, or belongs to another queue, the message is still answered, with 0, so
  // that its sender does not stay blocked.
  if (w && w->queue.get() == &q) {
    // Works as a stack: a procedure that itself waits in a send can receive another message, and
    // InSendMessage and ReplyMessage refer to the innermost one at the back.
    q.receiving.push_back(sm);
    result = CallWndProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam, sm->unicode);
    q.receiving.pop_back();
  }
  reply(*sm, result);
  return true;
}

// Text messages whose parameters differ between the encodings.
bool convertsText(UINT msg) {
  return msg == WM_SETTEXT || msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH || msg == WM_NCCREATE || msg == WM_CREATE;
}

// Maps a procedure to true when it takes UTF-16 text and false when it takes ANSI. NoteProc adds
// to it and callWindowProc reads it, both under procKindsMutex.
std::unordered_map<WNDPROC, bool>& procKinds() {
  // The default procedures are of their own kinds from the start, so a
  // caller of the other kind reaches them with its text converted.
  static std::unordered_map<WNDPROC, bool> m{{&DefWindowProcA, false},
                                             {&DefWindowProcW, true},
                                             {&DefMDIChildProcA, false},
                                             {&DefMDIChildProcW, true},
                                             {&DefFrameWindowProcW, true}};
  return m;
}
std::mutex& procKindsMutex() {
  static std::mutex m;
  return m;
}

// Copies `text` into a caller's buffer of `size` units with a terminator,
// cutting at a character boundary; answers the units copied.
LRESULT copyOut(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const size_t n = AnsiCut(text, std::min(text.size(), size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}
LRESULT copyOut(const std::u16string& text, WCHAR* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = std::min(text.size(), size - 1);
  // A cut just before a low surrogate would leave half a pair, so one unit less is copied. With
  // the units 'a', D83D, DE00 and a size of 3, n starts at 2, text[2] is DE00, n drops to 1 and
  // only "a" is copied.
  if (n > 0 && n < text.size() && text[n] >= 0xDC00 && text[n] < 0xE000) --n;
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

// Calls a procedure of the other encoding.
LRESULT invokeConverted(WNDPROC proc, bool procUnicode, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Converted strings and structures are locals of this call, so their pointers are good only
  // until the procedure returns.
  switch (msg) {
    case WM_SETTEXT: {
      if (!lParam) return proc(hwnd, msg, wParam, lParam);
      if (procUnicode) {
        const std::u16string w = AnsiToWide(reinterpret_cast<const char*>(lParam));
        return proc(hwnd, msg, wParam, reinterpret_cast<LPARAM>(w.c_str()));
      }
      const std::string a = WideToAnsi(reinterpret_cast<const WCHAR*>(lParam));
      return proc(hwnd, msg, wParam, reinterpret_cast<LPARAM>(a.c_str()));
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      // Ask for the whole text in the procedure's encoding, then convert.
      const LRESULT units = proc(hwnd, WM_GETTEXTLENGTH, 0, 0);
      if (units < 0) return 0;
      std::u16string wide;
      std::string ansi;
      if (procUnicode) {
        // One unit more than the length, because the size passed with WM_GETTEXT counts the
        // terminator.
        std::u16string buf(static_cast<size_t>(units) + 1, u'\0');
        const LRESULT got = proc(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
        // The procedure's count is not taken at face value: for a length of 5, an answer of 9
        // becomes 5 and -1 becomes 0, so the resize never goes past what was asked for.
        buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, units)));
        ansi = WideToAnsi(buf);
        // The length is measured on the converted text, since a character can take a different
        // number of units in each encoding. The procedure thus receives WM_GETTEXT even when the
        // caller asked only for the length.
        if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(ansi.size());
        return copyOut(ansi, reinterpret_cast<char*>(lParam), wParam);
      }
      std::string buf(static_cast<size_t>(units) + 1, '\0');
      const LRESULT got = proc(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
      buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, units)));
      wide = AnsiToWide(buf.c_str(), buf.size());
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(wide.size());
      return copyOut(wide, reinterpret_cast<WCHAR*>(lParam), wParam);
    }
    case WM_NCCREATE:
    case WM_CREATE: {
      if (!lParam) return proc(hwnd, msg, wParam, lParam);
      if (procUnicode) {
        const auto* a = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CREATESTRUCTW w{a->lpCreateParams, a->hInstance, a->hMenu, a->hwndParent, a->cy, a->cx, a->y, a->x,
                        a->style,          nullptr,      nullptr,  a->dwExStyle};
        const std::u16string name = AnsiToWide(a->lpszName);
        // A class given as an atom is a number in pointer form, not a string. It must not be read
        // as text and is passed on unchanged below.
        const std::u16string cls = IsAtomPointer(a->lpszClass) ? std::u16string() : AnsiToWide(a->lpszClass);
        // A missing name stays null instead of turning into an empty string, so the procedure can
        // still tell the two apart.
        w.lpszName = a->lpszName ? name.c_str() : nullptr;
        w.lpszClass = IsAtomPointer(a->lpszClass) ? reinterpret_cast<const WCHAR*>(a->lpszClass) : cls.c_str();
        return proc(hwnd, msg, wParam, reinterpret_cast<LPARAM>(&w));
      }
      const auto* w = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      CREATESTRUCTA a{w->lpCreateParams, w->hInstance, w->hMenu, w->hwndParent, w->cy, w->cx, w->y, w->x,
                      w->style,          nullptr,      nullptr,  w->dwExStyle};
      const std::string name = w->lpszName ? WideToAnsi(w->lpszName) : std::string();
      const std::string cls = IsAtomPointer(w->lpszClass) ? std::string() : WideToAnsi(w->lpszClass);
      a.lpszName = w->lpszName ? name.c_str() : nullptr;
      a.lpszClass = IsAtomPointer(w->lpszClass) ? reinterpret_cast<const char*>(w->lpszClass) : cls.c_str();
      return proc(hwnd, msg, wParam, reinterpret_cast<LPARAM>(&a));
    }
    default: return proc(hwnd, msg, wParam, lParam);
  }
}

// Decides whether conversion is needed: only when caller and procedure differ in encoding and the
// message is one that convertsText lists. Other messages go through with their parameters
// untouched.
LRESULT invoke(WNDPROC proc, bool procUnicode, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicodeCaller) {
  if (!proc) return 0;
  if (procUnicode == unicodeCaller || !convertsText(msg)) return proc(hwnd, msg, wParam, lParam);
  return invokeConverted(proc, procUnicode, hwnd, msg, wParam, lParam);
}

POINT cursorForMessage() {
  POINT p;
  GetCursorPos(&p);
  return p;
}

bool postToQueue(ThreadQueue& q, const MSG& m) {
  {
    std::lock_guard lock(q.mutex);
    if (!q.alive) return false;
    q.posted.push_back(m);
    q.changed = true;
  }
  q.cv.notify_all();
  return true;
}

// A null window posts to the calling thread's own queue. Time and cursor position are taken now,
// at posting, so GetMessageTime later tells when the message was posted, not when it was
// retrieved.
bool post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MSG m{hwnd, msg, wParam, lParam, rtl::GetTickCount(), cursorForMessage()};
  if (!hwnd) return postToQueue(*CurrentQueue(), m);
  if (hwnd == HWND_BROADCAST) {
    std::vector<std::pair<HWND, std::shared_ptr<ThreadQueue>>> targets;
    {
      // Windows and their queues are collected under the tree lock and posted to after it is
      // released, so no queue mutex is taken inside it. The broadcast reports success whatever
      // happens to the single posts.
      TreeGuard lock(TreeLock());
      for (HWND h : DesktopWnd()->children)
        if (auto w = FindWnd(h)) targets.emplace_back(h, w->queue);
    }
    for (auto& [h, q] : targets) {
      m.hwnd = h;
      if (q) postToQueue(*q, m);
    }
    return true;
  }
  std::shared_ptr<ThreadQueue> q;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed) return false;
    // The shared pointer keeps the queue valid after the tree lock is released. If its thread ends
    // in between, postToQueue finds alive false and the post fails.
    q = w->queue;
  }
  return q && postToQueue(*q, m);
}

// Sends across threads; `timeoutMs` < 0 waits for ever.
LRESULT sendAcross(const std::shared_ptr<ThreadQueue>& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   bool unicode, int64_t timeoutMs, bool* timedOut) {
  auto me = CurrentQueue();
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd, sm->msg = msg, sm->wParam = wParam, sm->lParam = lParam, sm->unicode = unicode;
  sm->sender = me;
  {
    std::lock_guard lock(target->mutex);
    // The target thread has already cleaned up and would never answer, so the send ends at once
    // with 0.
    if (!target->alive) return 0;
    target->incoming.push_back(sm);
    target->changed = true;
  }
  target->cv.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
  // The target's mutex was released before this one is taken. Two threads sending to each other
  // would otherwise lock the two queues in opposite orders.
  std::unique_lock lock(me->mutex);
  while (!sm->done) {
    // Sends to this thread are served while it waits. If A sends to B and B's procedure sends back
    // to A, A handles that here, B can finish, and A gets its answer; without this both would wait
    // for ever. The lock is dropped because processOneIncoming takes it.
    if (!me->incoming.empty()) {
      lock.unlock();
      processOneIncoming(*me);
      lock.lock();
      continue;
    }
    if (timeoutMs < 0) {
      me->cv.wait(lock);
    } else if (me->cv.wait_until(lock, deadline) == std::cv_status::timeout && !sm->done) {
      if (timedOut) *timedOut = true;
      return 0;
    }
  }
  return sm->result;
}

}  // namespace

DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// Calls that worker threads queue for the main thread (Synchronize, Queue)
// wake the main thread's message wait and run from its message retrieval.
void hookMainThreadCalls() {
  // The static initialiser makes the hook go in once per process, even when several threads create
  // their queues at the same time.
  static const bool installed = [] {
    rtl::SetWakeMainThread([] {
      if (auto q = QueueOfThread(rtl::MainThreadID())) {
        {
          std::lock_guard lock(q->mutex);
          // The two kinds of wait watch different things: waitForChange looks at changed,
          // WaitHandlingSentMessages at lookAgain. Both are set so that either one wakes.
          q->changed = true;
          ++q->lookAgain;
        }
        q->cv.notify_all();
      }
    });
    return true;
  }();
  (void)installed;
}

void runMainThreadCalls() {
  static thread_local bool running = false;
  // The running flag keeps a queued call that itself retrieves messages from starting another
  // round inside the first.
  if (running || !rtl::IsMainThread() || !rtl::SynchronizePending()) return;
  running = true;
  try {
    rtl::CheckSynchronize();
  } catch (...) {
    running = false;
    throw;
  }
  running = false;
}

// A thread gets its queue the first time it needs one. Until then QueueOfThread finds nothing for
// it and PostThreadMessage from another thread fails.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!holder.queue) {
    hookMainThreadCalls();
    holder.queue = std::make_shared<ThreadQueue>();
    holder.queue->threadId = CurrentThreadId();
    std::lock_guard lock(registryMutex());
    registry()[holder.queue->threadId] = holder.queue;
  }
  return holder.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(threadId);
  return it == registry().end() ? nullptr : it->second.lock();
}

// The flag is set under the mutex, so a waiter between its test and its sleep cannot miss it.
// Nothing is queued; the thread just runs another retrieval.
void Wake(ThreadQueue& q) {
  {
    std::lock_guard lock(q.mutex);
    q.changed = true;
  }
  q.cv.notify_all();
}

// Input has its own list, which fetch looks at only after the posted messages. Input for a thread
// that has ended is dropped.
void PostInput(ThreadQueue& q, const MSG& m) {
  {
    std::lock_guard lock(q.mutex);
    if (!q.alive) return;
    q.input.push_back(m);
    q.changed = true;
  }
  q.cv.notify_all();
}

void NoteProc(WNDPROC proc, bool unicode) {
  if (!proc) return;
  std::lock_guard lock(procKindsMutex());
  procKinds()[proc] = unicode;
}

// Runs the procedure on the calling thread, so callers first check that the window belongs to that
// thread's queue. The procedure and its encoding are read under the tree lock, which is released
// before the call because the procedure may run for long or change the tree.
LRESULT CallWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicodeCaller) {
  WNDPROC proc;
  bool unicode;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed) return 0;
    proc = w->proc;
    unicode = w->unicode;
  }
  return invoke(proc, unicode, hwnd, msg, wParam, lParam, unicodeCaller);
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> targets;
    {
      TreeGuard lock(TreeLock());
      // Copied so that the tree lock is not held while procedures run. A window destroyed in the
      // meantime is looked up again by the nested Send and skipped.
      targets = DesktopWnd()->children;
    }
    for (HWND h : targets) Send(h, msg, wParam, lParam, unicode);
    return 0;
  }
  std::shared_ptr<ThreadQueue> target;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed) return 0;
    target = w->queue;
  }
  if (!target) return 0;
  // Within one thread a send is a plain call: it does not pass through the queue and so overtakes
  // whatever is posted there.
  if (target == CurrentQueue()) return CallWndProc(hwnd, msg, wParam, lParam, unicode);
  return sendAcross(target, hwnd, msg, wParam, lParam, unicode, -1, nullptr);
}

namespace {

// Takes the next message for the thread under the filter, in the order:
// sent, posted, input, quit, paint, timer.
bool fetch(ThreadQueue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT flags) {
  const bool remove = (flags & PM_REMOVE) != 0;
  const WindowFilter windows(filter);
  // Cleared before any source is looked at, the outside one included: a
  // wake-up that comes while this retrieval runs (the watcher's, once the
  // descriptor turns readable again, or the service's own request for
  // another round) then ends the next wait instead of being lost with the
  // thread asleep and work waiting.
  {
    std::lock_guard lock(q.mutex);
    q.changed = false;
  }
  serveExternal();
  for (;;) {
    while (processOneIncoming(q)) {
    }
    std::unique_lock lock(q.mutex);
    // A send may have come in between the loop above and taking the lock; going round again keeps
    // sent messages ahead of the rest.
    if (!q.incoming.empty()) continue;
    if (rtl::IsMainThread() && rtl::SynchronizePending()) {
      // Cleared first: a call queued while these run wakes the next wait.
      lock.unlock();
      runMainThreadCalls();
      lock.lock();
    }
    bool refused = false;
    for (auto* list : {&q.posted, &q.input}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (!windows.Matches(it->hwnd) || !inRange(it->message, lo, hi)) continue;
        *out = *it;
        if (remove) {
          list->erase(it);
          if (list == &q.input) {
            // Routing runs without the mutex, so the list may change meanwhile and the iterators
            // can no longer be used. That is why a refused key leaves both loops and the search
            // starts afresh.
            lock.unlock();
            refused = !RouteKeyToFocus(*out, q);
            // A refused key still changes the key state: its release must
            // not leave it held.
            NoteInputRetrieved(*out);
          }
        }
        if (!refused) return true;
        break;
      }
      if (refused) break;
    }
    // The refused key is already off the list, so the new round goes on to the next message and
    // does not meet it again.
    if (refused) continue;
    // Quit is a flag, reported only once no posted or input message matches. The window and range
    // filters are not applied to it, and a peek without PM_REMOVE leaves it set.
    if (q.quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, rtl::GetTickCount(), {}};
      if (remove) q.quit = false;
      return true;
    }
    break;
  }
  if (inRange(WM_PAINT, lo, hi)) {
    FlushFramePaints(q);
    // Paint messages are made up on the spot from the window's state, not taken from a list, so
    // PM_REMOVE makes no difference here.
    if (HWND p = FindPaintWindow(q, filter)) {
      *out = MSG{p, WM_PAINT, 0, 0, rtl::GetTickCount(), cursorForMessage()};
      return true;
    }
  }
  if (inRange(WM_TIMER, lo, hi)) {
    if (auto t = TakeDueTimer(q, filter, remove)) {
      *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), rtl::GetTickCount(), cursorForMessage()};
      return true;
    }
  }
  return false;
}

void waitForChange(ThreadQueue& q) {
  std::unique_lock lock(q.mutex);
  // The flag is only read here; fetch clears it when it starts. A change made during or after the
  // last retrieval therefore ends this wait at once.
  if (q.changed) return;
  // With a virtual clock, due times say nothing about real time, so the wait then relies on a
  // wake-up alone.
  if (!rtl::IsVirtualClockInstalled()) {
    lock.unlock();
    const auto due = NextTimerDueFor(q);
    lock.lock();
    // The mutex was released while timers were looked up, so a change may have arrived and has to
    // be checked for again.
    if (q.changed) return;
    if (due) {
      const uint64_t now = rtl::GetTickCount64();
      // With a timer due at 1500 and the clock at 1200 the wait is 300 ms. One already due gives
      // 0, which keeps the unsigned subtraction from wrapping.
      const auto wait = std::chrono::milliseconds(*due > now ? *due - now : 0);
      q.cv.wait_for(lock, wait, [&] { return q.changed; });
      return;
    }
  }
  q.cv.wait(lock, [&] { return q.changed; });
}

BOOL peek(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  if (!msg) return FALSE;
  auto q = CurrentQueue();
  MSG m;
  if (!fetch(*q, &m, hwnd, lo, hi, flags)) return FALSE;
  // Only a removed message becomes the one GetMessageTime and GetMessagePos report. It is stored
  // before the hooks run, so their changes reach the caller but not this copy.
  if (flags & PM_REMOVE) q->last = m;
  RunGetMessageHooks(&m, (flags & PM_REMOVE) != 0);
  *msg = m;
  return TRUE;
}

// Answers -1 for a null message pointer or a filter that is not a window, FALSE for WM_QUIT and
// TRUE otherwise. A loop that tests only for non-zero would take -1 for a message.
BOOL get(MSG* msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  if (hwnd && hwnd != ValueToHandle<HWND>(static_cast<uintptr_t>(-1)) && !IsWindow(hwnd)) return -1;
  auto q = CurrentQueue();
  for (;;) {
    MSG m;
    if (fetch(*q, &m, hwnd, lo, hi, PM_REMOVE)) {
      q->last = m;
      RunGetMessageHooks(&m, true);
      *msg = m;
      return m.message == WM_QUIT ? FALSE : TRUE;
    }
    waitForChange(*q);
  }
}

LRESULT dispatch(const MSG* msg, bool unicode) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // A timer procedure runs for thread timers and for windows alike.
    if (msg->hwnd && !IsWindow(msg->hwnd)) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, rtl::GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto q = CurrentQueue();
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(msg->hwnd);
    // A window is dispatched to only on its own thread; a message for another thread's window, or
    // one that has gone, is dropped with 0.
    if (!w || w->queue != q) return 0;
  }
  ++q->dispatchDepth;
  const LRESULT r = CallWndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, unicode);
  --q->dispatchDepth;
  return r;
}

}  // namespace
}  // namespace detail

using namespace detail;

// Goes through CurrentQueue, so asking for the id also gives the thread a queue that others can
// post to.
DWORD GetCurrentThreadId() { return CurrentQueue()->threadId; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  TreeGuard lock(TreeLock());
  auto w = FindWnd(hwnd);
  if (!w) return 0;
  if (processId) *processId = static_cast<DWORD>(::getpid());
  return w->queue ? w->queue->threadId : 0;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Send(hwnd, msg, wParam, lParam, false);
}
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Send(hwnd, msg, wParam, lParam, true);
}

// Answers 1 when an answer came, with the procedure's own value in *result, and 0 otherwise,
// leaving *result untouched. The limit applies only across threads; a window of the calling thread
// runs to its end.
static LRESULT sendTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, DWORD_PTR* result,
                           bool unicode) {
  std::shared_ptr<ThreadQueue> target;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed) return 0;
    target = w->queue;
  }
  if (!target) return 0;
  LRESULT r;
  if (target == CurrentQueue()) {
    r = CallWndProc(hwnd, msg, wParam, lParam, unicode);
  } else {
    bool timedOut = false;
    // The unsigned limit is widened to 64 bits and so is never negative: even 4294967295 is a
    // finite wait of about 49.7 days, not the endless one that Send asks for with -1.
    r = sendAcross(target, hwnd, msg, wParam, lParam, unicode, timeoutMs, &timedOut);
    if (timedOut) return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  return sendTimeout(hwnd, msg, wParam, lParam, timeoutMs, result, false);
}
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  return sendTimeout(hwnd, msg, wParam, lParam, timeoutMs, result, true);
}

// For a window of the calling thread the procedure has finished by the time this returns. Across
// threads, TRUE means only that the message was queued; with no sender set, its result is
// discarded.
static BOOL sendNotify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  std::shared_ptr<ThreadQueue> target;
  {
    TreeGuard lock(TreeLock());
    auto w = FindWnd(hwnd);
    if (!w || w->destroyed) return FALSE;
    target = w->queue;
  }
  if (!target) return FALSE;
  if (target == CurrentQueue()) {
    CallWndProc(hwnd, msg, wParam, lParam, unicode);
    return TRUE;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd, sm->msg = msg, sm->wParam = wParam, sm->lParam = lParam, sm->unicode = unicode;
  {
    std::lock_guard lock(target->mutex);
    if (!target->alive) return FALSE;
    target->incoming.push_back(sm);
    target->changed = true;
  }
  target->cv.notify_all();
  return TRUE;
}
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return sendNotify(hwnd, msg, wParam, lParam, false);
}
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return sendNotify(hwnd, msg, wParam, lParam, true);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}
// The parameters are stored as given, with no note of the encoding. What they are taken for is
// decided at dispatch, by DispatchMessageA or DispatchMessageW.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = threadId == GetCurrentThreadId() ? CurrentQueue() : QueueOfThread(threadId);
  if (!q) return FALSE;
  // The message has no window, so DispatchMessage does nothing with it; the receiving loop has to
  // handle it itself.
  return postToQueue(*q, MSG{nullptr, msg, wParam, lParam, rtl::GetTickCount(), cursorForMessage()}) ? TRUE : FALSE;
}
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageA(threadId, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard lock(q->mutex);
    // Kept as a flag and not as a queued message, so calling this twice before retrieval yields
    // one WM_QUIT with the later code.
    q->quit = true;
    q->quitCode = exitCode;
    q->changed = true;
  }
  q->cv.notify_all();
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags) { return peek(msg, hwnd, lo, hi, flags); }
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags) { return peek(msg, hwnd, lo, hi, flags); }
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT lo, UINT hi) { return get(msg, hwnd, lo, hi); }
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT lo, UINT hi) { return get(msg, hwnd, lo, hi); }

// Returns at once if something changed since the last retrieval began, and also when a timer falls
// due. It takes no posted message off the queue.
BOOL WaitMessage() {
  auto q = CurrentQueue();
  while (processOneIncoming(*q)) {
  }
  waitForChange(*q);
  return TRUE;
}

namespace {
// The queues of the threads waiting in WaitHandlingSentMessages, for
// NotifyWaiters; the count lets a notification with nobody waiting cost
// one atomic read.
struct Waiters {
  std::mutex mutex;
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  // Changed only with the mutex held, but read without it by NotifyWaiters.
  std::atomic<int> count{0};
};
Waiters& waiters() {
  static Waiters* w = new Waiters;  // notifications may come while statics go
  return *w;
}
}  // namespace

void NotifyWaiters() {
  Waiters& w = waiters();
  // Pairs with the fence after a waiter counts itself in: either this
  // reads its count or it sees the change made before this call.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (w.count.load(std::memory_order_relaxed) == 0) return;
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard lock(w.mutex);
    // Copied so that the list's mutex is not held while the queues' own mutexes are taken.
    queues = w.queues;
  }
  for (auto& q : queues) {
    {
      std::lock_guard lock(q->mutex);
      // A counter and not a flag: every wait compares it with the value it read itself, so a
      // nested wait on the same thread cannot use up the outer one's notification.
      ++q->lookAgain;
    }
    q->cv.notify_all();
  }
}

// Returns only once ready() answers true. It is asked repeatedly, on this thread and with no lock
// held, so it may take locks of its own.
void WaitHandlingSentMessages(const std::function<bool()>& ready, DWORD pollMs) {
  auto q = CurrentQueue();
  if (ready()) return;
  Waiters& w = waiters();
  {
    std::lock_guard lock(w.mutex);
    w.queues.push_back(q);
    ++w.count;
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Takes the thread off the list on each way out, including an exception from ready() or a queued
  // call. One entry is erased per wait, so an outer wait on the same thread stays registered.
  struct Leave {
    Waiters& w;
    ThreadQueue* q;
    ~Leave() {
      std::lock_guard lock(w.mutex);
      auto it = std::find_if(w.queues.begin(), w.queues.end(), [&](auto& e) { return e.get() == q; });
      if (it != w.queues.end()) w.queues.erase(it);
      --w.count;
    }
  } leave{w, q.get()};
  // A poll of 0 becomes 1 ms, which keeps the loop from spinning.
  const auto poll = std::chrono::milliseconds(std::max<DWORD>(pollMs, 1));
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(q->mutex);
      seen = q->lookAgain;
    }
    // Asked after reading the count: a change notified from here on wakes
    // the wait below.
    if (ready()) return;
    while (processOneIncoming(*q)) {
    }
    runMainThreadCalls();
    // The sends and calls just handled may have brought about what is being waited for, so it is
    // asked again before sleeping.
    if (ready()) return;
    // A send, a call queued for this thread or a notification cuts the
    // wait short; what else the queue holds waits for the thread's own
    // loop. Without a poll nothing else wakes it.
    std::unique_lock lock(q->mutex);
    const auto woken = [&] { return !q->incoming.empty() || q->lookAgain != seen; };
    if (pollMs == rtl::INFINITE)
      q->cv.wait(lock, woken);
    else
      q->cv.wait_for(lock, poll, woken);
  }
}

LRESULT DispatchMessageA(const MSG* msg) { return dispatch(msg, false); }
LRESULT DispatchMessageW(const MSG* msg) { return dispatch(msg, true); }

DWORD GetMessageTime() { return CurrentQueue()->last.time; }
DWORD GetMessagePos() {
  const POINT p = CurrentQueue()->last.pt;
  // The position is packed with x in the low word and y in the high one: x 300 and y 200 give 200
  // * 65536 + 300 = 13107500.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// True only while a message from the incoming list is being handled. A send within one thread is a
// direct call and does not count.
BOOL InSendMessage() { return CurrentQueue()->receiving.empty() ? FALSE : TRUE; }
DWORD InSendMessageEx(void*) { return CurrentQueue()->receiving.empty() ? ISMEX_NOSEND : ISMEX_SEND; }

// Lets the waiting sender go on before the procedure has returned. A second call for the same
// message answers FALSE, as does a call outside a sent message.
BOOL ReplyMessage(LRESULT result) {
  auto q = CurrentQueue();
  if (q->receiving.empty() || q->receiving.back()->replied) return FALSE;
  reply(*q->receiving.back(), result);
  return TRUE;
}

static LRESULT callWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  if (!proc) return 0;
  // A procedure that was never noted is taken to use the caller's encoding, so its parameters pass
  // unconverted.
  bool procUnicode = unicode;
  {
    std::lock_guard lock(procKindsMutex());
    if (auto it = procKinds().find(proc); it != procKinds().end()) procUnicode = it->second;
  }
  return invoke(proc, procUnicode, hwnd, msg, wParam, lParam, unicode);
}
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return callWindowProc(proc, hwnd, msg, wParam, lParam, false);
}
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return callWindowProc(proc, hwnd, msg, wParam, lParam, true);
}

// Has to be called on the thread that is to serve the source, as that thread becomes the owner. A
// negative descriptor removes the source.
void SetExternalWaitSource(int fd, std::function<void()> service) {
  auto& s = externalSource();
  // Done before the mutex is taken: StopWatcher locks it too, and the old watcher may need it to
  // finish before it can be joined.
  s.StopWatcher();
  std::lock_guard lock(s.mutex);
  s.quit = false;
  s.waiting = false;
  s.fd = fd;
  s.service = fd >= 0 ? std::move(service) : nullptr;
  if (fd < 0) return;
  s.owner = CurrentQueue();
  s.ownerThread = CurrentThreadId();
  if (::pipe(s.stop) != 0) {
    // Without a stop pipe the watcher could not be ended, so none is started. With the service
    // cleared, serveExternal and RequestService do nothing.
    s.service = nullptr;
    return;
  }
  s.watcher = std::thread(watchExternal, std::ref(s), fd, s.stop[0]);
}

// Makes the owner's next retrieval run the service even if the descriptor is not readable. It may
// be called from the service itself: fetch clears changed before serving, so this request survives
// to end the next wait.
void RequestService() {
  std::shared_ptr<ThreadQueue> q;
  {
    auto& s = externalSource();
    std::lock_guard lock(s.mutex);
    if (!s.service) return;
    q = s.owner.lock();
  }
  if (q) Wake(*q);
}

// Handles what is there without waiting and answers how many messages were dispatched, the quit
// message not counted.
int PumpMessages() {
  int count = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // Retrieval has already cleared the quit flag, so it is set again with the same code for the
      // outer loop to see.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
    ++count;
  }
  return count;
}

}  // namespace win
