#include "platform/win/Termination.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/rtl/Threads.h"

namespace win {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the signal handler, which may run on any thread; lock-free so the
// read is async-signal-safe.
std::atomic<int> wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int) {
  const int saved = errno;
  const char b = 1;
  const int fd = wakeWrite.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, &b, 1);
  errno = saved;
}

struct Requests {
  std::mutex mutex;
  std::function<void()> handler;
  int wake[2] = {-1, -1};
  int stop[2] = {-1, -1};
  std::thread watcher;

  // Reads the requests the handler wrote and hands each to the GUI thread.
  void Watch() {
    for (;;) {
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      char buffer[16];
      const ssize_t n = ::read(wake[0], buffer, sizeof buffer);
      for (ssize_t i = 0; i < n; ++i)
        rtl::TThread::Queue(nullptr, [this] {
          std::function<void()> call;
          {
            std::lock_guard lock(mutex);
            call = handler;
          }
          if (call) call();
        });
    }
  }

  void Start() {
    if (watcher.joinable()) return;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (::pipe2(stop, O_CLOEXEC) != 0) {
      for (int& p : wake) ::close(p), p = -1;
      return;
    }
    wakeWrite = wake[1];
    watcher = std::thread([this] { Watch(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
  }

  void Stop() {
    for (int s : kSignals) std::signal(s, SIG_DFL);
    if (!watcher.joinable()) return;
    const char b = 1;
    (void)!::write(stop[1], &b, 1);
    watcher.join();
    wakeWrite = -1;
    for (int* pipe : {wake, stop})
      for (int i = 0; i < 2; ++i) ::close(pipe[i]), pipe[i] = -1;
  }

  ~Requests() { Stop(); }
};

Requests& requests() {
  static Requests r;
  return r;
}

}  // namespace

void SetTerminationRequestHandler(std::function<void()> handler) {
  Requests& r = requests();
  const bool on = static_cast<bool>(handler);
  {
    std::lock_guard lock(r.mutex);
    r.handler = std::move(handler);
  }
  if (on)
    r.Start();
  else
    r.Stop();
}

bool TerminationRequestsTaken() { return wakeWrite.load() >= 0; }

bool RequestTermination() {
  const int fd = wakeWrite.load();
  if (fd < 0) return false;
  const char b = 1;
  (void)!::write(fd, &b, 1);
  return true;
}

}  // namespace win
